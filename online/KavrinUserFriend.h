// The friends component: the friend count and list, friend requests,
// confirmations and removals. The list holds only the friends whose fields
// the answer carries, whatever count it announces.
#pragma once

#include "online/KavrinWeb.h"

#include <string>
#include <vector>

// Function 73 fills the count alone and function 61 fills both count and records, so
// GetFriendsCount may be larger than the number of friends that can be read. Check the getters'
// results for null or -1, not just the index.
class KavrinUserFriend : public KavrinWebComponent
{
public:
    KavrinUserFriend();
    ~KavrinUserFriend() override;

    bool sendGetUserFriendsCount();
    bool sendGetUserFriends(int a, int c);
    bool sendAddUserFriend(const char* name, const char* message, bool flag);
    bool sendDelUserFriend(const char* name, bool flag);
    bool sendConfirmUserFriend(const char* name, int accept, bool flag);

    int GetFriendsCount() const { return m_count; }
    const char* GetUserNumber(int i) const;
    const char* GetName(int i) const;
    const char* GetCountry(int i) const;
    const char* GetCurrentGame(int i) const;
    const char* GetLanguage(int i) const;
    const char* GetAvatarKey(int i) const;
    const char* GetAvatarLastUpdate(int i) const;
    double GetReputation(int i) const;
    int GetBadReputationCount(int i) const;
    int GetGoodReputationCount(int i) const;
    int GetState(int i) const;
    int GetTrophy(int i) const;
    int GetTotalTrophyScore(int i) const;
    void clearFriendsList();

    int OnUpdateSuccess(int functionId) override;

private:
    struct Friend
    {
        std::string number, name, country, currentGame, language, avatarKey, avatarLastUpdate;
        double reputation = 0;
        int bad = 0, good = 0, state = 0, trophy = 0, totalTrophy = 0;
    };
    // The pointer belongs to m_friends and must not be kept across a change of the list.
    const Friend* At(int i) const;
    void processFriendsList(const std::string& text);

    // After a list answer this equals m_friends.size(); after a count answer it is the service's
    // number and the vector is empty.
    int m_count = 0;
    std::vector<Friend> m_friends;
};
