// The queue of unlock notices a career event produces (cars, tuning items,
// decals, cups, sponsors, tracks). The unlock page sorts it into a fixed
// order of kinds and shows the notices first in, first out.
#pragma once

#include "game/base/Singleton.h"

#include <cstdint>
#include <map>
#include <vector>

enum UnlockType : std::int32_t
{
    UNLOCK_CAR = 0,
    UNLOCK_TUNING = 1,
    UNLOCK_DECAL = 2,
    UNLOCK_EVENT = 3,
    UNLOCK_CUP = 4,
    UNLOCK_SPONSOR = 5,
    UNLOCK_TRACK = 6,
};

struct UnlockInfos
{
    UnlockType m_type;
    std::int32_t m_id;
};

class UnlockManager : public Singleton<UnlockManager>
{
public:
    static constexpr int KIND_COUNT = 7;
    // Display priority by kind, lower first.
    static const int s_priorities[KIND_COUNT];

    // Fills the priority map and empties the queue.
    void UnlockInit();
    void AddUnlockedItem(UnlockInfos notice) { m_queue.push_back(notice); }
    // Stable: notices of equal priority keep their queueing order. A kind
    // without a priority counts as 0.
    void SortUnlockedItem();
    // Null on an empty queue; valid until the queue changes.
    UnlockInfos* GetFirstUnlock() { return m_queue.empty() ? nullptr : &m_queue.front(); }
    void PopFirstUnlock();
    void PopLastUnlock();
    bool IsTypeUnlock(UnlockType kind) const;
    void ClearAllUnlock() { std::vector<UnlockInfos>().swap(m_queue); }

    std::vector<UnlockInfos> m_queue;
    std::map<int, int> m_priority;
};
