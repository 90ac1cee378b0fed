// The message component: user-to-user messages (the game sends invitations,
// type 8), their counts by type, received and sent header lists, bodies and
// removals. A list holds only the messages the answer carries.
#pragma once

#include "online/KavrinWeb.h"

#include <optional>
#include <string>
#include <vector>

class KavrinMessage : public KavrinWebComponent
{
public:
    KavrinMessage();
    ~KavrinMessage() override;

    bool SendGetMessageCount(int types, int r);
    bool SendGetMessageHeader(int types, int r, int a, int c);
    bool SendReadMessage(int id);
    bool SendOnlineMessage(const char* recipient, int type, const char* title, const char* body, bool flag);
    bool SendDeleteMessage(int id);
    bool SendGetMySentMessageCount();
    bool SendGetMySentMessageHeader(int a, int c);
    bool SendReadMySentMessage(int id);
    bool SendDelMySentMessage(int id);
    // The set bits of types (of those in mask), ascending, comma-separated.
    static std::string TypeList(int types, int mask);

    int getMsgListCount() const { return static_cast<int>(m_list.size()); }
    int getMsgID(int i) const;
    int getMsgType(int i) const;
    int getMsgReadState(int i) const;
    const char* getMsgTitle(int i) const;
    const char* getMsgSenderNumber(int i) const;
    const char* getMsgSender(int i) const;
    const char* getMsgDesUserNumberList(int i) const;
    const char* getMsgDesUserNameList(int i) const;
    const char* getMsgCreatedTime(int i) const;
    // The k-th comma-separated recipient (at most 15 characters); empty
    // optional when the list holds no recipients.
    std::optional<std::string> getMsgDesUserName(int i, int k) const;
    std::optional<std::string> getMsgDesUserNumber(int i, int k) const;
    int getMsgCount(int type, int k) const;
    int getMySentMsgCount() const { return m_sentCount; }
    const char* getMsgBody() const { return m_body ? m_body->c_str() : nullptr; }
    int getCurrentMsgID() const { return m_currentId; }
    int getCurrentMsgPosition() const;
    void clearMsgCount();
    void clearMessageList() { m_list.clear(); }

    int OnUpdateSuccess(int functionId) override;

private:
    struct Header
    {
        int id = 0;
        std::optional<int> type;
        std::optional<bool> read;
        std::string title, createdTime;
        std::optional<std::string> senderNumber, senderName, destNumbers, destNames;
    };
    const Header* At(int i) const;
    void ReadList(const std::string& text, bool sent);

    std::vector<Header> m_list;
    int m_currentId = -1;
    std::optional<std::string> m_body;
    int m_counts[6][3] = {};
    int m_sentCount = 0;
};
