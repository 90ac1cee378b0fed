/*
 * Keeps a list of admitted emitters per bank and decides who gets in and who gives way. An offer
 * first passes the admission test; a full bank that may evict then picks a loser, stops it and
 * puts the newcomer at the end, so each list runs from oldest to newest. Emitters that stopped
 * playing leave in Update. One mutex guards the banks, and an emitter's own mutex is taken inside
 * it; taking the two in the opposite order could deadlock.
 */
#include "audio/engine/PriorityBank.h"

#include "audio/engine/EmitterObj.h"

namespace melto
{

PriorityBankManager::PriorityBankManager(int count) : m_count(count), m_banks(static_cast<std::size_t>(count))
{
}

bool PriorityBankManager::SetPriorityBank(int bank, int minimumPriority, int capacity, int behavior)
{
    MutexLock lock(m_mutex);
    if (bank < 0 || bank >= m_count || capacity < 0 || capacity > kMaxBankCapacity)
        return false;
    PriorityBank& target = m_banks[static_cast<std::size_t>(bank)];
    target.minimumPriority = minimumPriority;
    // Lowering it below the present number evicts nobody: 5 elements under a limit of 2 just count
    // as a full bank.
    target.capacity = capacity;
    target.behavior = behavior;
    // The capacity is only a limit: elements take memory as emitters join.
    return true;
}

int PriorityBankManager::AddPriorityBank(int minimumPriority, int capacity, int behavior)
{
    MutexLock lock(m_mutex);
    if (capacity < 0 || capacity > kMaxBankCapacity)
        return -1;
    PriorityBank bank;
    bank.minimumPriority = minimumPriority;
    bank.capacity = capacity;
    bank.behavior = behavior;
    m_banks.push_back(bank);
    // The count before the increment is the new bank's index: with 3 banks, 3.
    return m_count++;
}

bool PriorityBankManager::Admits(const PriorityBank& bank, int priority) const
{
    if (priority < bank.minimumPriority)
        return false;
    if (static_cast<int>(bank.elements.size()) < bank.capacity)
        return true;
    switch (bank.behavior)
    {
    case BANK_EVICT_OLDEST:
        return true;
    case BANK_EVICT_LOWER:
        for (const auto& element : bank.elements)
            if (element.priority < priority)
                return true;
        return false;
    case BANK_EVICT_LOWER_OR_EQUAL:
        for (const auto& element : bank.elements)
            if (element.priority <= priority)
                return true;
        return false;
    default:
        return false;
    }
}

bool PriorityBankManager::CanAddEmitter(int bank, int priority)
{
    MutexLock lock(m_mutex);
    return bank >= 0 && bank < m_count && Admits(m_banks[static_cast<std::size_t>(bank)], priority);
}

// The element that gives way, by the emitters' current priorities; -1 for none.
int PriorityBankManager::ChooseEvicted(const PriorityBank& bank, int priority) const
{
    // An empty bank gets here when its capacity is 0.
    if (bank.behavior == BANK_EVICT_OLDEST)
        return bank.elements.empty() ? -1 : 0;
    int lowest = -1;
    int equal = -1;
    for (int i = 0; i < static_cast<int>(bank.elements.size()); ++i)
    {
        const int current = bank.elements[static_cast<std::size_t>(i)].emitter->m_priority;
        // The strict comparison keeps the earliest among equals: with 5, 3, 3, 7 and a newcomer of
        // 5, index 1 is chosen.
        if (current < priority &&
            (lowest < 0 || current < bank.elements[static_cast<std::size_t>(lowest)].emitter->m_priority))
            lowest = i;
        if (current == priority && equal < 0)
            equal = i;
    }
    // An equal one gives way only when none is lower: with 7, 5 and a newcomer of 5, index 1 goes
    // under BANK_EVICT_LOWER_OR_EQUAL, nothing under BANK_EVICT_LOWER.
    if (lowest >= 0 || bank.behavior == BANK_EVICT_LOWER)
        return lowest;
    return equal;
}

bool PriorityBankManager::AddEmitter(int bank, EmitterObj* emitter)
{
    MutexLock lock(m_mutex);
    if (!emitter || bank < 0 || bank >= m_count || emitter->m_inBank)
        return false;
    PriorityBank& target = m_banks[static_cast<std::size_t>(bank)];
    if (!Admits(target, emitter->m_priority))
        return false;
    // Having passed Admits, a bank with BANK_REFUSE is known to have room.
    if (target.behavior == BANK_REFUSE || static_cast<int>(target.elements.size()) < target.capacity)
    {
        target.elements.push_back({emitter, emitter->m_priority});
        return true;
    }
    const int evicted = ChooseEvicted(target, emitter->m_priority);
    // Nobody may be found although Admits agreed: it compares priorities from admission, this
    // choice the current ones.
    if (evicted < 0)
        return false;
    EmitterObj* loser = target.elements[static_cast<std::size_t>(evicted)].emitter;
    {
        MutexLock emitterLock(loser->m_mutex);
        loser->m_inBank = false;
        loser->Stop(0.0f);
    }
    target.elements.erase(target.elements.begin() + evicted);
    target.elements.push_back({emitter, emitter->m_priority});
    return true;
}

bool PriorityBankManager::RemoveEmitter(int bank, EmitterObj* emitter)
{
    MutexLock lock(m_mutex);
    if (bank < 0 || bank >= m_count)
        return false;
    auto& elements = m_banks[static_cast<std::size_t>(bank)].elements;
    for (auto it = elements.begin(); it != elements.end(); ++it)
    {
        if (it->emitter == emitter)
        {
            elements.erase(it);
            return true;
        }
    }
    return false;
}

void PriorityBankManager::Update()
{
    MutexLock lock(m_mutex);
    for (PriorityBank& bank : m_banks)
    {
        for (auto it = bank.elements.begin(); it != bank.elements.end();)
        {
            EmitterObj* emitter = it->emitter;
            if (!emitter)
            {
                it = bank.elements.erase(it);
                continue;
            }
            // Held until the end of this pass through the loop, so the playing check and the
            // change of m_inBank are one step for others who take this mutex.
            MutexLock emitterLock(emitter->m_mutex);
            if (emitter->IsPlaying())
            {
                ++it;
                continue;
            }
            emitter->m_inBank = false;
            // erase gives the following element, so only the branch that keeps an emitter
            // advances.
            it = bank.elements.erase(it);
        }
    }
}

int PriorityBankManager::GetDebugInfo(DebugChunk_bank* chunks, int count)
{
    MutexLock lock(m_mutex);
    int filled = 0;
    // Chunk i describes bank i; a zero or negative count writes nothing.
    for (; filled < count && filled < m_count; ++filled)
    {
        const PriorityBank& bank = m_banks[static_cast<std::size_t>(filled)];
        chunks[filled] = {filled, bank.behavior, bank.minimumPriority, bank.capacity,
                          static_cast<int>(bank.elements.size())};
    }
    return filled;
}

} // namespace melto
