// Priority banks: how many emitters of a bank play at once, and which one
// gives way when a full bank is offered another.
#pragma once

#include "audio/engine/MeltoMemory.h"
#include "audio/engine/MeltoMutex.h"

#include <vector>

namespace melto
{

class EmitterObj;

// What a full bank does with a new emitter.
enum PriorityBankBehavior : int
{
    BANK_EVICT_OLDEST = 0,
    BANK_EVICT_LOWER = 1,
    BANK_EVICT_LOWER_OR_EQUAL = 2,
    BANK_REFUSE = 3,
};

// The largest capacity a bank takes.
constexpr int kMaxBankCapacity = 536870911;

struct PriorityBankElement
{
    EmitterObj* emitter = nullptr;
    int priority = 0; // at admission
};

struct PriorityBank
{
    int minimumPriority = -2147483647;
    int capacity = 2147483647;
    int behavior = BANK_REFUSE;
    std::vector<PriorityBankElement, MeltoAllocator<PriorityBankElement>> elements;
};

struct DebugChunk_bank
{
    int index = 0;
    int behavior = 0;
    int minimumPriority = 0;
    int capacity = 0;
    int admitted = 0;
};

class PriorityBankManager
{
public:
    explicit PriorityBankManager(int count);

    // False for an index outside the banks or a capacity outside 0..536870911.
    bool SetPriorityBank(int bank, int minimumPriority, int capacity, int behavior);
    // The new bank's index, or -1.
    int AddPriorityBank(int minimumPriority, int capacity, int behavior);
    bool CanAddEmitter(int bank, int priority);
    // Admits the emitter, evicting another one when the bank's behaviour says so.
    bool AddEmitter(int bank, EmitterObj* emitter);
    bool RemoveEmitter(int bank, EmitterObj* emitter);
    // Drops every emitter that no longer counts as playing.
    void Update();
    // Fills at most count chunks; returns how many.
    int GetDebugInfo(DebugChunk_bank* chunks, int count);

private:
    bool Admits(const PriorityBank& bank, int priority) const;
    int ChooseEvicted(const PriorityBank& bank, int priority) const;

    int m_count;
    std::vector<PriorityBank, MeltoAllocator<PriorityBank>> m_banks;
    Mutex m_mutex;
};

} // namespace melto
