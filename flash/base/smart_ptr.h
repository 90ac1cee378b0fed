// Ownership of the runtime's long-lived objects: an intrusive reference count
// (starting at 0: the first smart pointer that takes an object owns it),
// strong pointers, and weak pointers that learn of the object's death through
// a shared alive flag.
#pragma once

#include "flash/flint_allocator.h"

namespace flint
{

// The alive flag shared by an object and every weak pointer to it; freed with
// its last reference.
struct weak_proxy
{
    int m_ref_count = 0;
    bool m_alive = true;

    void add_ref() { ++m_ref_count; }
    void drop_ref();
};

class ref_counted
{
public:
    FLINT_RUNTIME_ALLOCATED

    ref_counted() = default;
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;
    virtual ~ref_counted();

    void add_ref() const { ++m_ref_count; }
    // Destroys the object when the count reaches 0.
    void drop_ref() const;
    int get_ref_count() const { return m_ref_count; }

    weak_proxy* get_weak_proxy() const;
    // Weak pointers taken so far read null from now on, although the object
    // lives on; a later weak pointer gets a fresh proxy.
    void detach_weak_proxy() const;

private:
    mutable int m_ref_count = 0;
    mutable weak_proxy* m_weak_proxy = nullptr;
};

template <class T>
class smart_ptr
{
public:
    smart_ptr() = default;
    smart_ptr(T* object) : m_ptr(object)
    {
        if (m_ptr)
            m_ptr->add_ref();
    }
    smart_ptr(const smart_ptr& other) : smart_ptr(other.m_ptr) {}
    template <class U>
    smart_ptr(const smart_ptr<U>& other) : smart_ptr(other.get_ptr())
    {
    }
    ~smart_ptr()
    {
        if (m_ptr)
            m_ptr->drop_ref();
    }

    smart_ptr& operator=(T* object)
    {
        if (object == m_ptr)
            return *this;
        // The new object is taken before the old one goes, in case the old one
        // owns it.
        if (object)
            object->add_ref();
        T* old = m_ptr;
        m_ptr = object;
        if (old)
            old->drop_ref();
        return *this;
    }
    smart_ptr& operator=(const smart_ptr& other) { return *this = other.m_ptr; }

    T* get_ptr() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    operator T*() const { return m_ptr; }
    bool operator==(const smart_ptr& other) const { return m_ptr == other.m_ptr; }
    bool operator==(const T* other) const { return m_ptr == other; }
    bool operator!=(const smart_ptr& other) const { return m_ptr != other.m_ptr; }
    bool operator!=(const T* other) const { return m_ptr != other; }

private:
    T* m_ptr = nullptr;
};

// Holds one reference on a weak proxy.
class smart_ptr_proxy
{
public:
    smart_ptr_proxy() = default;
    smart_ptr_proxy(weak_proxy* proxy) { *this = proxy; }
    smart_ptr_proxy(const smart_ptr_proxy& other) { *this = other.m_proxy; }
    ~smart_ptr_proxy() { *this = nullptr; }

    smart_ptr_proxy& operator=(weak_proxy* proxy);
    smart_ptr_proxy& operator=(const smart_ptr_proxy& other) { return *this = other.m_proxy; }
    weak_proxy* get_ptr() const { return m_proxy; }

private:
    weak_proxy* m_proxy = nullptr;
};

template <class T>
class weak_ptr
{
public:
    weak_ptr() = default;
    weak_ptr(T* object) { *this = object; }
    weak_ptr(const weak_ptr& other) : m_proxy(other.m_proxy), m_ptr(other.m_ptr) {}
    weak_ptr& operator=(const weak_ptr& other)
    {
        m_proxy = other.m_proxy;
        m_ptr = other.m_ptr;
        return *this;
    }

    weak_ptr& operator=(T* object)
    {
        m_ptr = object;
        if (object)
        {
            weak_proxy* proxy = object->get_weak_proxy();
            if (proxy != m_proxy.get_ptr())
                m_proxy = proxy;
        }
        else
            m_proxy = nullptr;
        return *this;
    }

    // Null once the object has died (or detached its proxy).
    T* get_ptr() const
    {
        if (m_ptr && (!m_proxy.get_ptr() || !m_proxy.get_ptr()->m_alive))
        {
            m_proxy = nullptr;
            m_ptr = nullptr;
        }
        return m_ptr;
    }
    T* operator->() const { return get_ptr(); }
    operator T*() const { return get_ptr(); }

private:
    mutable smart_ptr_proxy m_proxy;
    mutable T* m_ptr = nullptr;
};

} // namespace flint
