#include "game/career/UnlockManager.h"

const int UnlockManager::s_priorities[KIND_COUNT] = {3, 4, 5, 1, 0, 6, 2};

void UnlockManager::UnlockInit()
{
    for (int i = 0; i < KIND_COUNT; ++i)
        m_priority[i] = s_priorities[i];
    ClearAllUnlock();
}

void UnlockManager::SortUnlockedItem()
{
    if (m_queue.size() < 2)
        return;
    // An exchange of neighbours only when strictly out of order keeps equal
    // priorities in place; each pass moves at least one notice, so the
    // passes end after at most the queue's length.
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (std::size_t i = 1; i < m_queue.size(); ++i)
        {
            if (m_priority[m_queue[i].m_type] < m_priority[m_queue[i - 1].m_type])
            {
                std::swap(m_queue[i], m_queue[i - 1]);
                swapped = true;
            }
        }
    }
}

void UnlockManager::PopFirstUnlock()
{
    if (!m_queue.empty())
        m_queue.erase(m_queue.begin());
}

void UnlockManager::PopLastUnlock()
{
    if (!m_queue.empty())
        m_queue.pop_back();
}

bool UnlockManager::IsTypeUnlock(UnlockType kind) const
{
    for (const UnlockInfos& notice : m_queue)
        if (notice.m_type == kind)
            return true;
    return false;
}
