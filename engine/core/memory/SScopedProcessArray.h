#pragma once

#include "engine/core/memory/CProcessBufferHeap.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace travik::core
{

// An array of the calling thread's scratch heap, given back when the scope
// ends. Null when the heap could not give the block.
template <class T> class SScopedProcessArray
{
    static_assert(alignof(T) <= 8, "scratch blocks are 8-byte aligned");

public:
    SScopedProcessArray() = default;
    explicit SScopedProcessArray(std::size_t count) : m_data(take(count)) {}
    ~SScopedProcessArray() { reset(); }
    SScopedProcessArray(const SScopedProcessArray&) = delete;
    SScopedProcessArray& operator=(const SScopedProcessArray&) = delete;

    // Gives back the current block and takes one of count elements.
    void reset(std::size_t count)
    {
        reset();
        m_data = take(count);
    }

    void reset()
    {
        if (m_data != nullptr)
        {
            releaseProcessBuffer(m_data);
        }
        m_data = nullptr;
    }

    T* get() const { return m_data; }
    T& operator[](std::size_t index) const { return m_data[index]; }

private:
    static T* take(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
        {
            return nullptr;
        }
        return static_cast<T*>(allocProcessBuffer(count * sizeof(T)));
    }

    T* m_data = nullptr;
};

// A scratch array shared by several holders: a 32-bit count stands in the word
// just before the elements, and the last holder gives the block back.
template <class T> class SSharedProcessArray
{
    static_assert(alignof(T) <= 8, "scratch blocks are 8-byte aligned");

public:
    SSharedProcessArray() = default;
    explicit SSharedProcessArray(std::size_t count) : m_data(take(count)) {}
    SSharedProcessArray(const SSharedProcessArray& other) : m_data(other.m_data) { grab(); }
    SSharedProcessArray& operator=(const SSharedProcessArray& other)
    {
        if (m_data != other.m_data)
        {
            reset();
            m_data = other.m_data;
            grab();
        }
        return *this;
    }
    ~SSharedProcessArray() { reset(); }

    void reset()
    {
        if (m_data != nullptr && --count() == 0)
        {
            releaseProcessBuffer(reinterpret_cast<std::byte*>(m_data) - Header);
        }
        m_data = nullptr;
    }

    T* get() const { return m_data; }
    T& operator[](std::size_t index) const { return m_data[index]; }
    std::int32_t getReferenceCount() const { return m_data != nullptr ? count() : 0; }

private:
    // Room for the count that keeps the elements at their own alignment.
    static constexpr std::size_t Header = alignof(T) > sizeof(std::int32_t) ? alignof(T)
                                                                            : sizeof(std::int32_t);

    static T* take(std::size_t count)
    {
        if (count > (std::numeric_limits<std::size_t>::max() - Header) / sizeof(T))
        {
            return nullptr;
        }
        auto* block = static_cast<std::byte*>(allocProcessBuffer(Header + count * sizeof(T)));
        if (block == nullptr)
        {
            return nullptr;
        }
        auto* data = reinterpret_cast<T*>(block + Header);
        *reinterpret_cast<std::int32_t*>(reinterpret_cast<std::byte*>(data) - sizeof(std::int32_t)) = 1;
        return data;
    }

    std::int32_t& count() const
    {
        return *reinterpret_cast<std::int32_t*>(reinterpret_cast<std::byte*>(m_data) - sizeof(std::int32_t));
    }

    void grab()
    {
        if (m_data != nullptr)
        {
            ++count();
        }
    }

    T* m_data = nullptr;
};

// Sets whether the calling thread's scratch heap may fall back to the general
// heap for the scope, and restores the previous setting when it ends.
class SScopedEnableProcessBufferHeapExcess
{
public:
    explicit SScopedEnableProcessBufferHeapExcess(bool enabled) : m_saved(isProcessBufferHeapExcessEnabled())
    {
        setProcessBufferHeapExcessEnabled(enabled);
    }
    ~SScopedEnableProcessBufferHeapExcess() { setProcessBufferHeapExcessEnabled(m_saved); }
    SScopedEnableProcessBufferHeapExcess(const SScopedEnableProcessBufferHeapExcess&) = delete;
    SScopedEnableProcessBufferHeapExcess& operator=(const SScopedEnableProcessBufferHeapExcess&) = delete;

private:
    bool m_saved;
};

} // namespace travik::core
