// The unlock state of a numbered set of goods (sponsors, tuning items,
// decals): one state word per item, read and written by the unlock
// processing, the profile and the menus.
#pragma once

#include <cstdint>
#include <vector>

class IUnlockable
{
public:
    enum eState
    {
        STATE_LOCKED = 0,
        STATE_OPEN = 1,
        STATE_NEW = 2,
        STATE_CUP_LOCKED = 3,
        STATE_COMPLETED = 4,
        STATE_ACTIVE = 5,
    };

    virtual ~IUnlockable() = default;
    // Sizes the state array for the item count, every state 0.
    virtual void IUL_Init() = 0;
    virtual int IUL_GetCount() const { return m_count; }
    // The low 16 bits of the item's state, sign-extended; 0 for an item
    // outside the set (a number read from a save or a data file).
    virtual std::int16_t IUL_GetState(int item) const
    {
        return valid(item) ? static_cast<std::int16_t>(m_states[static_cast<std::size_t>(item)]) : 0;
    }
    // Ignored for an item outside the set.
    virtual void IUL_SetState(int item, int state)
    {
        if (valid(item))
            m_states[static_cast<std::size_t>(item)] = state;
    }

protected:
    void InitStates(int count)
    {
        m_states.assign(static_cast<std::size_t>(count), 0);
        m_count = count;
    }
    bool valid(int item) const { return item >= 0 && item < m_count; }

    std::vector<std::int32_t> m_states;
    std::int32_t m_count = 0;
};
