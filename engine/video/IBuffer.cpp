/*
 * Keeps the client copy and the driver copy of a buffer consistent while callers map, replace,
 * clone or retype it. The outermost map picks a copy from the flags, and nested maps return the
 * same pointer until the last level closes. Client writes set the dirty flag for a later bind,
 * while a stale client copy is refreshed before a client read. The scope helpers at the end pair a
 * successful map with one unmap.
 */
#include "engine/video/IBuffer.h"

#include "engine/core/Printer.h"

#include <cstring>
#include <utility>

namespace travik::video
{

namespace
{

const char* const BufferTypeNames[] = {"Vertex", "Index", "Pixel Pack", "Pixel Unpack", "Texture Reference",
                                       nullptr};
const char* const BufferUsageNames[] = {"Static", "Dynamic", "Stream", "System", nullptr, nullptr};

} // namespace

const char* const* getStringsInternal(E_BUFFER_TYPE*)
{
    return BufferTypeNames;
}

const char* const* getStringsInternal(E_BUFFER_USAGE*)
{
    return BufferUsageNames;
}

IBuffer::IBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size, void* data, std::uint8_t flags)
    : IReferenceCounted(0), m_data(data), m_size(size), m_type(type), m_usage(usage), m_flags(flags)
{
    if (size != 0 && data != nullptr)
    {
        markDirty();
    }
}

IBuffer::~IBuffer()
{
    reset(0, nullptr, true);
}

void IBuffer::markDirty() const
{
    if (m_usage != EBU_CLIENT_ONLY)
    {
        setFlags(EBF_DIRTY);
    }
}

void* IBuffer::nestMapping() const
{
    const std::uint8_t count = getMappingCount();
    // The count has five bits; an increment past 31 would carry into the access kind stored above
    // it.
    if (count == MaxMappingCount)
    {
        os::Printer::log("IBuffer::map", "too many nested mappings", ELL_ERROR);
        return nullptr;
    }
    m_mappingState = static_cast<std::uint8_t>(m_mappingState + 1);
    return hasFlags(EBF_DRIVER_MAPPED) ? getMappedPtr() : m_data;
}

void* IBuffer::mapClientCopy(E_BUFFER_MAP_ACCESS access) const
{
    if (m_data != nullptr)
    {
        setMappingState(1, access);
    }
    return m_data;
}

void* IBuffer::map(E_BUFFER_MAP_ACCESS access)
{
    if (getMappingCount() != 0)
    {
        return nestMapping();
    }
    // Kinds 2 and 3 go to the driver object when there is one; 4 and 5 do so only without a client
    // copy. Bit 0 carries over: kind 5 becomes 3 and kind 4 becomes 2.
    if (hasFlags(EBF_DRIVER_OBJECT) && (access < EBMA_WRITE_CLIENT || m_data == nullptr))
    {
        return mapImpl((access & 1) != 0 ? EBMA_READ_WRITE : EBMA_WRITE);
    }
    if (m_data == nullptr)
    {
        return nullptr;
    }
    markDirty();
    return mapClientCopy(access);
}

void IBuffer::synchroniseClientCopy() const
{
    const void* source = mapImpl(EBMA_READ);
    // Without driver contents the client copy stays marked stale.
    if (source != nullptr)
    {
        // A driver that maps its client copy hands back the same bytes.
        if (source != m_data)
        {
            std::memcpy(m_data, source, m_size);
        }
        clearFlags(EBF_STALE);
    }
    else
    {
        os::Printer::log("IBuffer::map", "could not read back the driver copy", ELL_WARNING);
    }
    // Closing the driver mapping and zeroing the state lets the calling map open its own client
    // mapping at level one.
    if (hasFlags(EBF_DRIVER_MAPPED))
    {
        unmapImpl();
    }
    m_mappingState = 0;
}

const void* IBuffer::map(E_BUFFER_READ_MAP_ACCESS access) const
{
    if (getMappingCount() != 0)
    {
        return nestMapping();
    }
    if (access == EBRMA_READ_CLIENT && m_data != nullptr)
    {
        if (hasFlags(EBF_STALE))
        {
            synchroniseClientCopy();
        }
        return mapClientCopy(EBMA_READ_CLIENT);
    }
    // A dirty client copy is newer than the driver object, so mapping the driver here would return
    // old bytes.
    if (hasFlags(EBF_DIRTY) || !hasFlags(EBF_DRIVER_OBJECT))
    {
        return mapClientCopy(static_cast<E_BUFFER_MAP_ACCESS>(access));
    }
    return mapImpl(EBMA_READ);
}

void IBuffer::unmap() const
{
    if (getMappingCount() > 1)
    {
        m_mappingState = static_cast<std::uint8_t>(m_mappingState - 1);
        return;
    }
    if (hasFlags(EBF_DRIVER_MAPPED))
    {
        unmapImpl();
    }
    m_mappingState = 0;
}

void IBuffer::freeOwnedData()
{
    if (hasFlags(EBF_OWNS_DATA) && m_data != nullptr)
    {
        delete[] static_cast<std::uint8_t*>(m_data);
    }
    m_data = nullptr;
}

void IBuffer::reset(std::uint32_t size, void* data, bool takeOwnership)
{
    if (size == 0)
    {
        if (hasFlags(EBF_OWNS_DATA) && m_data != nullptr)
        {
            markDirty();
        }
        freeOwnedData();
        m_size = 0;
        setFlags(EBF_OWNS_DATA);
        clearFlags(EBF_STALE);
        return;
    }
    // When the caller passes the current pointer it must not be freed, since it stays in use; only
    // size and ownership change.
    if (data != m_data)
    {
        freeOwnedData();
        m_data = data;
        // Null data with an unchanged size brings no new bytes, so it does not set the dirty flag.
        if (data != nullptr || size != m_size)
        {
            markDirty();
        }
    }
    m_size = size;
    if (data == nullptr)
    {
        setFlags(EBF_OWNS_DATA);
        clearFlags(EBF_STALE);
    }
    else if (takeOwnership)
    {
        setFlags(EBF_OWNS_DATA);
    }
    else
    {
        clearFlags(EBF_OWNS_DATA);
    }
}

bool IBuffer::copy()
{
    // An owned client copy is private already; without one there is nothing
    // to detach from.
    if (hasFlags(EBF_OWNS_DATA) || m_size == 0 || m_data == nullptr)
    {
        return false;
    }
    auto* bytes = new std::uint8_t[m_size];
    std::memcpy(bytes, m_data, m_size);
    m_data = bytes;
    setFlags(EBF_OWNS_DATA);
    return true;
}

boost::intrusive_ptr<IBuffer> IBuffer::clone() const
{
    boost::intrusive_ptr<IBuffer> result = cloneImpl();
    if (result == nullptr || m_data == nullptr || !hasFlags(EBF_OWNS_DATA))
    {
        return result;
    }
    // No two buffers may own the same memory: an owned copy is duplicated.
    if (result->m_data == m_data || !result->hasFlags(EBF_OWNS_DATA))
    {
        auto* bytes = new std::uint8_t[m_size];
        std::memcpy(bytes, m_data, m_size);
        // The pointer may be this buffer's own memory. It is dropped first, or reset would free
        // that memory when the result is flagged as its owner.
        result->m_data = nullptr;
        result->reset(m_size, bytes, true);
    }
    return result;
}

void IBuffer::setUsage(E_BUFFER_USAGE usage)
{
    if (usage == m_usage)
    {
        return;
    }
    // The driver object belongs to the old usage. Destroying it makes the next bind build another,
    // and the dirty mark below has it filled from the client copy.
    if (hasFlags(EBF_DRIVER_OBJECT))
    {
        unbindImpl();
    }
    m_usage = usage;
    noteVertexInputChange();
    if (m_data != nullptr)
    {
        markDirty();
    }
}

SMapBufferWrite::SMapBufferWrite(boost::intrusive_ptr<IBuffer> buffer, E_BUFFER_MAP_ACCESS access)
    : m_buffer(std::move(buffer)), m_data(m_buffer != nullptr ? m_buffer->map(access) : nullptr)
{
}

SMapBufferWrite::~SMapBufferWrite()
{
    // A failed map opened no level, so unmapping here would close a level that belongs to another
    // caller.
    if (m_data != nullptr)
    {
        m_buffer->unmap();
    }
}

SMapBufferRead::SMapBufferRead(boost::intrusive_ptr<const IBuffer> buffer, E_BUFFER_READ_MAP_ACCESS access)
    : m_buffer(std::move(buffer)), m_data(m_buffer != nullptr ? m_buffer->map(access) : nullptr)
{
}

SMapBufferRead::~SMapBufferRead()
{
    if (m_data != nullptr)
    {
        m_buffer->unmap();
    }
}

} // namespace travik::video
