/*
 * Counts references on objects and on the alive flags shared with their weak pointers. An object
 * holds one reference on its proxy and clears the flag before dropping it, so a proxy still held
 * by weak pointers outlives the object and reads as dead.
 */
#include "flash/base/smart_ptr.h"

#include <new>

namespace flint
{

void weak_proxy::drop_ref()
{
    if (--m_ref_count <= 0)
        destruct(this);
}

ref_counted::~ref_counted()
{
    if (m_weak_proxy)
    {
        m_weak_proxy->m_alive = false;
        m_weak_proxy->drop_ref();
        m_weak_proxy = nullptr;
    }
}

void ref_counted::drop_ref() const
{
    if (--m_ref_count == 0)
        delete this;
}

weak_proxy* ref_counted::get_weak_proxy() const
{
    // The proxy is made on first request, so an object without weak pointers carries none.
    if (!m_weak_proxy)
    {
        m_weak_proxy = new (swf::MemHint_None) weak_proxy;
        if (m_weak_proxy)
            m_weak_proxy->add_ref();
    }
    return m_weak_proxy;
}

void ref_counted::detach_weak_proxy() const
{
    if (!m_weak_proxy)
        return;
    m_weak_proxy->m_alive = false;
    m_weak_proxy->drop_ref();
    m_weak_proxy = nullptr;
}

smart_ptr_proxy& smart_ptr_proxy::operator=(weak_proxy* proxy)
{
    if (proxy == m_proxy)
        return *this;
    if (proxy)
        proxy->add_ref();
    weak_proxy* old = m_proxy;
    m_proxy = proxy;
    if (old)
        old->drop_ref();
    return *this;
}

} // namespace flint
