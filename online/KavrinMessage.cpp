/*
 * Sends user messages and reads back what the service knows about them, one function number per
 * operation. A Send method packs its arguments into a GET request; when the answer arrives,
 * OnUpdateSuccess picks a parser by the same number and fills the members that the getters read
 * without further traffic. Received and sent headers share one list, and both kinds of body share
 * one string, so the latest answer replaces what the other kind left. Pointers handed out by the
 * getters point into that storage and should be copied before the next answer is processed.
 */
#include "online/KavrinMessage.h"

#include "online/KvApi.h"

#include <algorithm>

namespace {
// The position of a type here is also its row in m_counts, so the order must match the order of
// the fields in the answer to function 74.
constexpr int kTypes[6] = {1, 2, 4, 8, 16, 32};
// Length limit passed for the text pieces of a header record.
constexpr size_t kText = 127;
} // namespace

KavrinMessage::KavrinMessage()
{
    LoadConfig();
    MakeHttp();
}

KavrinMessage::~KavrinMessage() = default;

// Only bits named in kTypes can appear: types 9 with mask 31 gives "1,8", and a value with no bit
// in the mask gives an empty string.
std::string KavrinMessage::TypeList(int types, int mask)
{
    std::string list;
    for (int bit : kTypes)
        if ((types & mask & bit) != 0) {
            if (!list.empty())
                list += ',';
            list += std::to_string(bit);
        }
    return list;
}

// Types -1 means no filter: neither "t" nor "r" is sent then. The mask leaves out type 32, which
// the header request below does let through.
bool KavrinMessage::SendGetMessageCount(int types, int r)
{
    KavrinRequest request('f', 74, m_kgi, GetUID());
    if (types != -1)
        request.Add("t", TypeList(types, 1 | 2 | 4 | 8 | 16).c_str()).Add("r", r);
    return SendByGet(request);
}

bool KavrinMessage::SendGetMessageHeader(int types, int r, int a, int c)
{
    KavrinRequest request('f', 75, m_kgi, GetUID());
    if (types != -1)
        request.Add("t", TypeList(types, 63).c_str());
    // Unlike the count request, "r" goes out here even when types is -1.
    request.Add("r", r).Add("a", a).Add("c", c);
    return SendByGet(request);
}

bool KavrinMessage::SendReadMessage(int id)
{
    // Recorded before sending, so getCurrentMsgID and getCurrentMsgPosition already refer to this
    // message while its body is on the way.
    m_currentId = id;
    return SendByGet(KavrinRequest('f', 76, m_kgi, GetUID()).Add("m", id));
}

bool KavrinMessage::SendOnlineMessage(const char* recipient, int type, const char* title, const char* body, bool flag)
{
    if (!recipient)
        return Refuse(77);
    // Type 8 carries no text: whatever the caller passed, null included, becomes an empty string.
    // Type 1 is refused here, and other types need a title, which may be empty, and a body that is
    // not.
    if (type == 8) {
        title = "";
        body = "";
    } else if (!title || type == 1 || !body || !*body) {
        return Refuse(77);
    }
    return SendByGet(KavrinRequest('f', 77, m_kgi, GetUID())
                         .Add("t", type)
                         .Add("l", title)
                         .Add("o", body)
                         .Add(flag ? "un" : "n", recipient));
}

bool KavrinMessage::SendDeleteMessage(int id) { return SendByGet(KavrinRequest('f', 78, m_kgi, GetUID()).Add("m", id)); }

bool KavrinMessage::SendGetMySentMessageCount() { return SendByGet(KavrinRequest('f', 91, m_kgi, GetUID())); }

bool KavrinMessage::SendGetMySentMessageHeader(int a, int c)
{
    return SendByGet(KavrinRequest('f', 92, m_kgi, GetUID()).Add("a", a).Add("c", c));
}

bool KavrinMessage::SendReadMySentMessage(int id)
{
    m_currentId = id;
    return SendByGet(KavrinRequest('f', 93, m_kgi, GetUID()).Add("m", id));
}

bool KavrinMessage::SendDelMySentMessage(int id)
{
    return SendByGet(KavrinRequest('f', 94, m_kgi, GetUID()).Add("m", id));
}

// The one range check behind the indexed getters. The pointer is good only until m_list is next
// cleared or filled.
const KavrinMessage::Header* KavrinMessage::At(int i) const
{
    return i >= 0 && static_cast<size_t>(i) < m_list.size() ? &m_list[static_cast<size_t>(i)] : nullptr;
}

int KavrinMessage::getMsgID(int i) const
{
    const Header* h = At(i);
    return h ? h->id : -1;
}

int KavrinMessage::getMsgType(int i) const
{
    const Header* h = At(i);
    // A sent header has no type, so -1 can mean that as well as a bad index.
    return h && h->type ? *h->type : -1;
}

int KavrinMessage::getMsgReadState(int i) const
{
    const Header* h = At(i);
    // Unread, unknown (a sent header) and out of range all come back as 0.
    return h && h->read ? (*h->read ? 1 : 0) : 0;
}

const char* KavrinMessage::getMsgTitle(int i) const
{
    const Header* h = At(i);
    return h ? h->title.c_str() : nullptr;
}

const char* KavrinMessage::getMsgCreatedTime(int i) const
{
    const Header* h = At(i);
    return h ? h->createdTime.c_str() : nullptr;
}

// Null stands for a bad index and also for a field this kind of list does not fill: senders exist
// only in received headers, recipients only in sent ones.
#define KAVRIN_MESSAGE_TEXT(getter, field)                                                                            \
    const char* KavrinMessage::getter(int i) const                                                                     \
    {                                                                                                                  \
        const Header* h = At(i);                                                                                       \
        return h && h->field ? h->field->c_str() : nullptr;                                                            \
    }
KAVRIN_MESSAGE_TEXT(getMsgSenderNumber, senderNumber)
KAVRIN_MESSAGE_TEXT(getMsgSender, senderName)
KAVRIN_MESSAGE_TEXT(getMsgDesUserNumberList, destNumbers)
KAVRIN_MESSAGE_TEXT(getMsgDesUserNameList, destNames)
#undef KAVRIN_MESSAGE_TEXT

std::optional<std::string> KavrinMessage::getMsgDesUserName(int i, int k) const
{
    const Header* h = At(i);
    if (!h || !h->destNames)
        return std::nullopt;
    return KavrinField(*h->destNames, k, ',', 15);
}

std::optional<std::string> KavrinMessage::getMsgDesUserNumber(int i, int k) const
{
    const Header* h = At(i);
    if (!h || !h->destNumbers)
        return std::nullopt;
    return KavrinField(*h->destNumbers, k, ',', 15);
}

// Finds the row by type value, not by bit number: type 4 is row 2, while 3 matches nothing and
// gives -1.
int KavrinMessage::getMsgCount(int type, int k) const
{
    if (k < 0 || k > 2)
        return -1;
    for (int t = 0; t < 6; ++t)
        if (kTypes[t] == type)
            return m_counts[t][k];
    return -1;
}

int KavrinMessage::getCurrentMsgPosition() const
{
    // The current id survives a list change, so it may be missing from the list now held; that
    // gives -1.
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].id == m_currentId)
            return static_cast<int>(i);
    return -1;
}

void KavrinMessage::clearMsgCount()
{
    for (auto& row : m_counts)
        for (int& count : row)
            count = 0;
}

void KavrinMessage::ReadList(const std::string& text, bool sent)
{
    // Cleared before the count is looked at, so an answer announcing no messages leaves an empty
    // list instead of the old one.
    clearMessageList();
    const int announced = KV_API_ATOI(KavrinField(text, 1, '|', 31).c_str());
    if (announced <= 0)
        return;
    // At most the messages the answer carries (fields 3 onward).
    const int present = KavrinCount(text, '|') - 3 + (!text.empty() && text.back() != '|' ? 1 : 0);
    // An announced 5 with 2 records present reads 2. The max turns the negative result of a very
    // short answer into 0.
    const int count = std::min(announced, std::max(present, 0));
    const KavrinFields fields(text, '|');
    for (int i = 0; i < count; ++i) {
        const std::string record = fields.Get(3 + i, 255);
        Header h;
        h.id = KV_API_ATOI(KavrinField(record, 0, '^', 31).c_str());
        // The two record layouts differ in order as well as content. Fields not set in a branch
        // stay empty optionals, which is how the getters tell the kinds apart.
        if (sent) {
            h.title = KavrinField(record, 1, '^', kText);
            h.destNumbers = KavrinField(record, 2, '^', kText);
            h.destNames = KavrinField(record, 3, '^', kText);
            h.createdTime = KavrinField(record, 4, '^', kText);
        } else {
            h.type = KV_API_ATOI(KavrinField(record, 1, '^', 31).c_str());
            h.title = KavrinField(record, 2, '^', kText);
            h.senderName = KavrinField(record, 3, '^', kText);
            h.senderNumber = KavrinField(record, 4, '^', kText);
            h.createdTime = KavrinField(record, 5, '^', kText);
            h.read = KV_API_ATOI(KavrinField(record, 6, '^', 31).c_str()) != 0;
        }
        m_list.push_back(std::move(h));
    }
}

int KavrinMessage::OnUpdateSuccess(int functionId)
{
    const std::string text = GetResponseRest();
    switch (functionId) {
    case 74:
        clearMsgCount();
        for (int t = 0; t < 6; ++t) {
            const std::string field = KavrinField(text, t, '|', 31);
            // Piece 0 of each field is skipped. If the third field is "x^5^2^1", row 2 becomes 5,
            // 2, 1, and getMsgCount(4, 0) returns 5.
            for (int k = 0; k < 3; ++k)
                m_counts[t][k] = KV_API_ATOI(KavrinField(field, k + 1, '^', 7).c_str());
        }
        break;
    case 75:
        ReadList(text, false);
        break;
    case 76:
    case 93:
        m_body = text;
        break;
    case 91:
        m_sentCount = KV_API_ATOI(KavrinField(text, 0, '|', 31).c_str());
        break;
    case 92:
        ReadList(text, true);
        break;
    default:
        break;
    }
    // Called last, so the members already hold the new data when the base class handles the
    // success.
    return KavrinWebComponent::OnUpdateSuccess(functionId);
}
