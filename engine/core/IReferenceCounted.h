#pragma once

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>

namespace travik
{

// Intrusive reference count shared by almost every engine object. The count is
// atomic because the worker thread loads textures and preview cars that the main
// thread holds at the same time.
class IReferenceCounted
{
public:
    // Most objects start with the creator's reference (1); objects handed
    // straight to a boost::intrusive_ptr start with 0.
    explicit IReferenceCounted(std::int32_t initialCount = 1) : m_referenceCounter(initialCount) {}
    IReferenceCounted(const IReferenceCounted&) = delete;
    IReferenceCounted& operator=(const IReferenceCounted&) = delete;
    virtual ~IReferenceCounted();

    void grab() const { m_referenceCounter.fetch_add(1, std::memory_order_relaxed); }

    // Returns true when this was the last reference and the object is gone.
    bool drop() const
    {
        if (m_referenceCounter.fetch_sub(1, std::memory_order_acq_rel) != 1)
        {
            return false;
        }
        // The object was created non-const; only the holders see it as const.
        auto* self = const_cast<IReferenceCounted*>(this);
        self->onDelete();
        delete self;
        return true;
    }

    std::int32_t getReferenceCount() const { return m_referenceCounter.load(std::memory_order_acquire); }

protected:
    // Called once, just before deletion, while the object is still whole.
    virtual void onDelete() {}

private:
    mutable std::atomic<std::int32_t> m_referenceCounter;
};

inline void intrusive_ptr_add_ref(const IReferenceCounted* object)
{
    object->grab();
}

inline void intrusive_ptr_release(const IReferenceCounted* object)
{
    object->drop();
}

// Takes over a newly created engine object, whichever count its class starts
// with: the creator's reference (1) passes to the pointer, and an object that
// starts at 0 gets its first reference from it.
template <class T> boost::intrusive_ptr<T> adopt(T* object)
{
    return boost::intrusive_ptr<T>(object, object != nullptr && object->getReferenceCount() == 0);
}

} // namespace travik
