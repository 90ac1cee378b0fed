// The user component: what the service keeps about an account (information,
// state, reputation, best score, game list, avatars, a key-value store,
// trophies), account changes, password retrieval (the game's one use), chat
// warning, conditions, and the two news feeds. Every field is copied cut to
// its size; lists hold only the records an answer carries. Passwords go as
// secrets (POST only, never in a URL) and are not kept by the component
// unless the owner calls setPassword.
#pragma once

#include "online/KavrinWeb.h"
#include "online/NewsFeed.h"

#include <string>
#include <vector>

// Keeps the latest answer of each kind in plain members. The send methods return at once, with
// false when the request was turned down. The getters show new values only after Update has
// received an answer and OnUpdateSuccess has stored it. A failed request leaves the former values
// in place. The base class remembers one pending function number, so let one request finish before
// sending the next.
class KavrinUser : public KavrinWebComponent
{
public:
    KavrinUser();
    ~KavrinUser() override;

    // The flag o is sent as 1 or 0. As in the other account calls, the user is the one passed in u
    // and not the component's UID.
    bool sendChangeUserName(const char* u, const char* p, const char* nu, bool o);
    bool sendChangePassword(const char* u, const char* p, const char* np, const char* vp);
    bool sendChangeEmail(const char* u, const char* p, const char* ne);
    bool sendRetrievalPassword(const char* u);
    bool sendGetCountry(const char* u, const char* n, bool nf);
    bool sendChangeCountry(const char* u, const char* p, const char* nc);
    bool sendGetUsedApp(const char* u);
    bool sendGetUserUID(const char* name, bool flag);
    bool sendGetUserGameList(const char* name, int d, int l, bool flag);
    bool sendGetUserState(const char* name, bool flag);
    bool sendGetUserStoreData(const char* k, const char* name, bool flag);
    bool sendSetUserStoreData(const char* k, const char* d);
    bool sendGetReputation(const char* name, bool flag);
    bool sendPointUserReputation(const char* name, int r, bool flag);
    bool sendGetUserBestScore(const char* name, bool flag);
    bool sendGetUserAvatar(const char* name, bool flag);
    bool sendUploadUserAvatar(const char* d);
    bool sendDelUserStoreData(const char* k);
    bool sendGetUserInfo(const char* name, bool flag);
    // Null texts and numbers equal to -1 are left out of the request; at least one field must be
    // given.
    bool sendUpdateUserInfo(const char* email, int emailFlag, const char* country, const char* firstName,
                            const char* lastName, int sex, const char* birthday);
    // The accepted range for rt is 0 to 2, and it decides whether getTrophyIconA, getTrophyIconB
    // or both are filled.
    bool sendGetTrophyIcon(int t, int rt);
    bool sendAwardTrophy(const int* trophies, int count);
    bool sendGetGameTrophyList(int p);
    bool sendGetUserGameTrophyList(int p, const char* name, bool flag);
    bool sendGetAdvRSS(int p);
    bool sendGetAdvAttachment(int a);
    bool sendGetGameIcon(int p, const char* pn);
    bool sendSetUserState(int state);
    bool sendGetGeneralConditions(const char* l);
    bool sendGetChatWarning();
    bool sendDownloadUserAvatar(const char* d);
    bool sendDelUserAvatar(const char* d);
    bool sendGetUserAvatarList();
    bool sendGetPromoRss(const char* u, int y, int nid, const char* l);
    bool sendGetPromoAttachment(const char* u, int a);

    // The string getters return references to the members, so a caller that needs a value beyond
    // the next answer has to copy it.
    const std::string& getUserName() const { return m_userName; }
    const std::string& getPassword() const { return m_password; }
    const std::string& getEmail() const { return m_email; }
    int getEmailFlag() const { return m_emailFlag; }
    const std::string& getCountry() const { return m_country; }
    const std::string& getFirstName() const { return m_firstName; }
    const std::string& getLastName() const { return m_lastName; }
    int getSex() const { return m_sex; }
    const std::string& getBirthday() const { return m_birthday; }
    int getOnlineTime() const { return m_onlineTime; }
    int getTotalTrophy() const { return m_totalTrophy; }
    int getCurrentUserState() const { return m_userState; }
    int getStateA() const { return m_stateA; }
    const std::string& getStateText() const { return m_stateText; }
    // Two answers write this value: function 67 reads it as a decimal number and function 81 as a
    // whole one. The later answer wins.
    double getUserReputation() const { return m_reputation; }
    int getUserBadReputationCount() const { return m_badReputation; }
    int getUserGoodReputationCount() const { return m_goodReputation; }
    int getUserTrophy() const { return m_trophy; }
    int getUserBestScore() const { return m_bestScore; }
    const std::string& getUserAvatarKey() const { return m_avatarKey; }
    const std::string& getUserAvatarLastUpdate() const { return m_avatarLastUpdate; }
    const std::string& getUserAvatarData() const { return m_avatarData; }
    const std::string& getUserData() const { return m_userData; }
    // After an answer to 63, 65 or 69, an empty string means that no other user's name came with
    // it.
    const std::string& getOtherUserName() const { return m_otherUserName; }
    const std::string& getUserUIDAnswer() const { return m_uidAnswer; }
    const std::string& getChatWarning() const { return m_chatWarning; }
    const std::string& getConditionsD() const { return m_conditionsD; }
    const std::string& getConditionsT() const { return m_conditionsT; }
    const std::string& getGameIcon() const { return m_gameIcon; }
    const std::string& getTrophyIconA() const { return m_trophyIconA; }
    const std::string& getTrophyIconB() const { return m_trophyIconB; }
    const std::string& getAdvAttachment() const { return m_advAttachment; }
    const std::string& getPromoAttachment() const { return m_promoAttachment; }
    const news::rss& getAdvFeed() const { return m_advFeed; }
    const news::rss& getPromoFeed() const { return m_promoFeed; }

    // Valid indexes for the three game getters run from 0 to this number minus 1.
    int getNumberUserGameList() const { return static_cast<int>(m_games.size()); }
    const char* getUserGamePID(int i) const;
    const char* getUserGameName(int i) const;
    int getUserGameTrophy(int i) const;
    int getAvatarCount() const { return static_cast<int>(m_avatars.size()); }
    const char* getAvatarKey(int i) const;
    const char* getAvatarLastUpdate(int i) const;
    int getAvatarStatus(int i) const;

    // Null empties the password. The send methods do not read this member; they take passwords as
    // arguments.
    void setPassword(const char* text) { m_password = text ? text : ""; }
    void clearUserInformation();
    void clearUserState();
    void clearUserGameList();
    void clearAvatarList() { m_avatars.clear(); }
    void processUploadAvatar(const char*) {}
    void processUserTrophy(const std::string& text);

    // Reached from the base class's parser once an answer reports success. An override has to end
    // in the base version, or the observer is not told.
    int OnUpdateSuccess(int functionId) override;

private:
    KavrinRequest Prefix(int functionId, const char* user = nullptr) const;
    // The "n" prefix: the other user's name; the index of the first value.
    int OtherUserPrefix(const std::string& text);
    static void ReadFeed(const std::string& text, news::rss& feed);

    // One '^' record of the game list: "12^Chess^3" is id "12", name "Chess" and 3 trophies. The
    // id stays text because the getter returns it as such.
    struct Game
    {
        std::string id, name;
        int trophies = 0;
    };
    // One record of the avatar list, in the order key, last update, status.
    struct Avatar
    {
        std::string key, lastUpdate;
        int status = 0;
    };

    // Apart from the UID answer and the password, these come from the information answer and are
    // emptied before a new one is read. The country is also set by function 53.
    std::string m_uidAnswer, m_userNumber, m_userName, m_password, m_email, m_country, m_firstName, m_lastName,
        m_birthday;
    int m_emailFlag = 0, m_sex = 0, m_onlineTime = 0, m_totalTrophy = 0;
    std::vector<Game> m_games;
    // Both hold -1 until a state answer supplies them, and return to -1 when the next one comes
    // in.
    int m_stateA = -1, m_userState = -1;
    std::string m_stateText;
    double m_reputation = 0;
    // The best score starts at -1, so "not fetched yet" differs from a score of 0. An empty answer
    // leaves it as it was.
    int m_badReputation = 0, m_goodReputation = 0, m_trophy = 0, m_bestScore = -1;
    // Avatar members come in pairs, one for the current user and one for another, chosen by the
    // "n" prefix of the answer.
    std::string m_avatarKey, m_otherAvatarKey, m_avatarLastUpdate, m_otherAvatarLastUpdate, m_avatarData,
        m_otherAvatarData, m_userData, m_otherUserName, m_gameIcon, m_trophyIconA, m_trophyIconB;
    // Carries rt from sendGetTrophyIcon to the handling of its answer; -1 means that no icon was
    // asked for yet.
    int m_trophyIconKind = -1;
    std::string m_gameIconType;
    int m_gameIconValue = 0;
    // Each feed is handed to its own reader call, so a promo answer does not disturb the other
    // feed.
    news::rss m_advFeed, m_promoFeed;
    std::string m_advAttachment, m_promoAttachment;
    std::vector<Avatar> m_avatars;
    std::string m_chatWarning, m_conditionsD, m_conditionsT;
};
