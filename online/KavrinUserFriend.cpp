/*
 * Sends the friend requests and keeps the friend list and count that the answers bring. Each call
 * puts the function number and the component's UID in front, and the base class does the sending.
 * When an answer succeeds, OnUpdateSuccess either rebuilds the list from function 61 or stores a
 * bare count from function 73. The indexed getters go through At, which returns null for an index
 * without a record, so they need no range checks of their own.
 */
#include "online/KavrinUserFriend.h"

#include "online/KvApi.h"

#include <algorithm>

KavrinUserFriend::KavrinUserFriend()
{
    // The client made by MakeHttp takes its host and path from the configuration, so the order of
    // these two calls matters.
    LoadConfig();
    MakeHttp();
}

KavrinUserFriend::~KavrinUserFriend() = default;

bool KavrinUserFriend::sendGetUserFriendsCount() { return SendByGet(KavrinRequest('f', 73, m_kgi, GetUID())); }

bool KavrinUserFriend::sendGetUserFriends(int a, int c)
{
    return SendByGet(KavrinRequest('f', 61, m_kgi, GetUID()).Add("a", a).Add("c", c));
}

bool KavrinUserFriend::sendAddUserFriend(const char* name, const char* message, bool flag)
{
    KavrinRequest request('f', 59, m_kgi, GetUID());
    // The name is not checked here: Add marks the request as bad when it is null, and Send then
    // refuses it and tells the observer. The message may be null and is simply left out.
    request.Add(flag ? "un" : "n", name);
    if (message)
        request.Add("m", message);
    return SendByGet(request);
}

bool KavrinUserFriend::sendDelUserFriend(const char* name, bool flag)
{
    return SendByGet(KavrinRequest('f', 60, m_kgi, GetUID()).Add(flag ? "un" : "n", name));
}

// Any nonzero accept is sent as 1, so the service sees just 0 or 1 under "c".
bool KavrinUserFriend::sendConfirmUserFriend(const char* name, int accept, bool flag)
{
    return SendByGet(KavrinRequest('f', 62, m_kgi, GetUID()).Add(flag ? "un" : "n", name).Add("c", accept ? 1 : 0));
}

const KavrinUserFriend::Friend* KavrinUserFriend::At(int i) const
{
    // Both bounds are needed. After a count-only answer m_count may be 12 while no records are
    // stored, and then each index gives null.
    return i >= 0 && static_cast<size_t>(i) < m_friends.size() && i < m_count ? &m_friends[static_cast<size_t>(i)]
                                                                                : nullptr;
}

// Each use defines one text getter: null for a bad index, otherwise a pointer into the stored
// record, which lasts until the list is next cleared or filled.
#define KAVRIN_FRIEND_TEXT(getter, field)                                                                             \
    const char* KavrinUserFriend::getter(int i) const                                                                  \
    {                                                                                                                  \
        const Friend* f = At(i);                                                                                       \
        return f ? f->field.c_str() : nullptr;                                                                         \
    }
KAVRIN_FRIEND_TEXT(GetUserNumber, number)
KAVRIN_FRIEND_TEXT(GetName, name)
KAVRIN_FRIEND_TEXT(GetCountry, country)
KAVRIN_FRIEND_TEXT(GetCurrentGame, currentGame)
KAVRIN_FRIEND_TEXT(GetLanguage, language)
KAVRIN_FRIEND_TEXT(GetAvatarKey, avatarKey)
KAVRIN_FRIEND_TEXT(GetAvatarLastUpdate, avatarLastUpdate)
#undef KAVRIN_FRIEND_TEXT

double KavrinUserFriend::GetReputation(int i) const
{
    const Friend* f = At(i);
    // A negative value marks a bad index, since 0 can be a friend's stored reputation.
    return f ? f->reputation : -1.0;
}

// The number getters use -1 for a bad index, for the same reason.
#define KAVRIN_FRIEND_NUMBER(getter, field)                                                                           \
    int KavrinUserFriend::getter(int i) const                                                                          \
    {                                                                                                                  \
        const Friend* f = At(i);                                                                                       \
        return f ? f->field : -1;                                                                                      \
    }
KAVRIN_FRIEND_NUMBER(GetBadReputationCount, bad)
KAVRIN_FRIEND_NUMBER(GetGoodReputationCount, good)
KAVRIN_FRIEND_NUMBER(GetState, state)
KAVRIN_FRIEND_NUMBER(GetTrophy, trophy)
KAVRIN_FRIEND_NUMBER(GetTotalTrophyScore, totalTrophy)
#undef KAVRIN_FRIEND_NUMBER

void KavrinUserFriend::clearFriendsList()
{
    // The list and the count are reset together, so At does not accept an index for a record that
    // is gone.
    m_friends.clear();
    m_count = 0;
}

// Reads the count from field 1 and one friend from each field starting at 3. An empty answer or a
// count of 0 or less leaves the list empty.
void KavrinUserFriend::processFriendsList(const std::string& text)
{
    clearFriendsList();
    if (text.empty())
        return;
    const int announced = KV_API_ATOI(KavrinField(text, 1, '|', 31).c_str());
    if (announced <= 0)
        return;
    // Friends the answer announces but does not carry are not made up: the
    // count is capped at the fields present.
    const int present = KavrinCount(text, '|') - 3 + (text.back() == '|' ? 0 : 1);
    // "x|5|y|A|B|" has 5 bars and ends in one, so 5 - 3 + 0 = 2 friends are present and the
    // announced 5 becomes 2. "x|5" gives 1 - 3 + 1 = -1, which is raised to 0.
    m_count = std::min(announced, std::max(present, 0));
    const KavrinFields fields(text, '|');
    for (int i = 0; i < m_count; ++i) {
        // The record is cut to 511 characters before it is split, so in an overlong one the last
        // fields come out short or empty.
        const std::string record = fields.Get(3 + i, 511);
        Friend f;
        f.number = KavrinField(record, 0, '^', 127);
        f.name = KavrinField(record, 1, '^', 127);
        f.country = KavrinField(record, 2, '^', 127);
        // Field 3 has its own commas inside the '^' record: "4.5,2,30" is the reputation, then the
        // bad and the good count.
        const std::string reputation = KavrinField(record, 3, '^', 255);
        f.reputation = KV_API_ATOF(KavrinField(reputation, 0, ',', 127).c_str());
        f.bad = KV_API_ATOI(KavrinField(reputation, 1, ',', 31).c_str());
        f.good = KV_API_ATOI(KavrinField(reputation, 2, ',', 31).c_str());
        f.totalTrophy = KV_API_ATOI(KavrinField(record, 4, '^', 31).c_str());
        f.state = KV_API_ATOI(KavrinField(record, 5, '^', 31).c_str());
        f.currentGame = KavrinField(record, 6, '^', 127);
        f.trophy = KV_API_ATOI(KavrinField(record, 7, '^', 31).c_str());
        // The language is cut to 2 characters, so a longer tag such as "en-US" is stored as "en".
        f.language = KavrinField(record, 8, '^', 2);
        f.avatarKey = KavrinField(record, 9, '^', 31);
        f.avatarLastUpdate = KavrinField(record, 10, '^', 31);
        m_friends.push_back(std::move(f));
    }
}

int KavrinUserFriend::OnUpdateSuccess(int functionId)
{
    const std::string text = GetResponseRest();
    if (functionId == 61) {
        processFriendsList(text);
    } else if (functionId == 73) {
        // The old records go first, because clearing also sets the count to 0. The new count then
        // stands without records behind it, so the getters return null or -1 until function 61
        // fills the list.
        clearFriendsList();
        m_count = KV_API_ATOI(KavrinField(text, 0, '|', 7).c_str());
    }
    // The observer is called from here, after the list is complete.
    return KavrinWebComponent::OnUpdateSuccess(functionId);
}
