#pragma once

namespace travik::scene
{

// Makes slot hold value, a reference-counted object or null. The new object
// is taken before the old one is released, so that setting the object the
// slot already holds leaves it held once.
template <class T> void setCountedSlot(T*& slot, T* value)
{
    if (value != nullptr)
    {
        value->grab();
    }
    if (slot != nullptr)
    {
        slot->drop();
    }
    slot = value;
}

} // namespace travik::scene
