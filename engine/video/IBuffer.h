#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/video/VertexInputEpoch.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

enum E_BUFFER_TYPE : std::uint8_t
{
    EBT_VERTEX = 0,
    EBT_INDEX,
    EBT_PIXEL_PACK,
    EBT_PIXEL_UNPACK,
    EBT_TEXTURE_REFERENCE,
    EBT_COUNT
};

enum E_BUFFER_USAGE : std::uint8_t
{
    EBU_STATIC = 0,
    EBU_DYNAMIC,
    EBU_STREAM,
    EBU_SYSTEM,
    // The data lives only in the client copy: never marked dirty, never
    // uploaded, drawn from client memory.
    EBU_CLIENT_ONLY,
    EBU_COUNT
};

// Access kinds of write mappings, of the driver's mapImpl and of the kind a
// mapping records. Among the write kinds, bit 0 says that the caller also
// reads; 4 and 5 ask for the client copy even when a driver object exists.
enum E_BUFFER_MAP_ACCESS : std::uint8_t
{
    EBMA_READ = 0,
    EBMA_READ_CLIENT,
    EBMA_WRITE,
    EBMA_READ_WRITE,
    EBMA_WRITE_CLIENT,
    EBMA_READ_WRITE_CLIENT
};

enum E_BUFFER_READ_MAP_ACCESS : std::uint8_t
{
    // Whichever copy is current; a driver mapping is allowed.
    EBRMA_READ = 0,
    // The client copy, brought up to date first.
    EBRMA_READ_CLIENT
};

// Bits of a buffer's flag byte.
enum E_BUFFER_FLAG : std::uint8_t
{
    // Reset and destruction free the client copy with array delete.
    EBF_OWNS_DATA = 0x01,
    // The client copy is newer than the driver object.
    EBF_DIRTY = 0x02,
    // The driver object is newer than the client copy.
    EBF_STALE = 0x04,
    EBF_DRIVER_OBJECT = 0x08,
    EBF_DRIVER_FAILED = 0x10,
    // A driver mapping is open and getMappedPtr returns it.
    EBF_DRIVER_MAPPED = 0x20
};

// The five type names, then a null entry.
const char* const* getStringsInternal(E_BUFFER_TYPE*);
// The four usage names, then two nulls: EBU_CLIENT_ONLY has no name.
const char* const* getStringsInternal(E_BUFFER_USAGE*);

// Vertex, index or pixel data with up to two copies: a client copy in ordinary
// memory and an object of the video driver. The flag byte tells which copy is
// newer, so the driver uploads lazily at its next bind and reads back only when
// a caller asks for an up-to-date client copy. Only the video driver makes
// buffers; callers reach the data by mapping.
class IBuffer : public IReferenceCounted
{
public:
    // Mappings of one buffer that may be open at once.
    static constexpr std::uint8_t MaxMappingCount = 0x1F;

    ~IBuffer() override;

    // A write mapping; null when there is nothing to map.
    void* map(E_BUFFER_MAP_ACCESS access);
    // A read mapping; null when there is nothing to map.
    const void* map(E_BUFFER_READ_MAP_ACCESS access) const;
    // Closes one mapping level.
    void unmap() const;

    // Replaces the client copy and the size.
    void reset(std::uint32_t size, void* data, bool takeOwnership);
    // Makes the buffer own a private copy of its client data; true when it
    // copied.
    bool copy();
    // A new buffer of the same driver with the same type, usage, size and
    // contents; null when the driver could not make one.
    boost::intrusive_ptr<IBuffer> clone() const;
    void setUsage(E_BUFFER_USAGE usage);

    E_BUFFER_TYPE getType() const { return m_type; }
    E_BUFFER_USAGE getUsage() const { return m_usage; }
    std::uint32_t getSize() const { return m_size; }
    void* getData() const { return m_data; }
    std::uint8_t getFlags() const { return m_flags; }
    bool hasFlags(std::uint8_t mask) const { return (m_flags & mask) == mask; }
    // Low five bits: open mappings; high three bits: the access kind recorded
    // by the outermost one.
    std::uint8_t getMappingState() const { return m_mappingState; }
    std::uint8_t getMappingCount() const { return m_mappingState & MaxMappingCount; }
    E_BUFFER_MAP_ACCESS getMappingAccess() const
    {
        return static_cast<E_BUFFER_MAP_ACCESS>(m_mappingState >> 5);
    }

    // Driver side. Creates the driver object when missing and uploads a dirty
    // client copy; with releaseClientData, drops the client copy afterwards.
    virtual void bindImpl(bool releaseClientData) = 0;
    // Destroys the driver object, so that the next bind recreates and refills
    // it.
    virtual void unbindImpl() = 0;
    // Called with kind 0 (read) or 2 and 3 (write); leaves the mapping state at
    // one level with an access kind and returns the contents.
    virtual void* mapImpl(E_BUFFER_MAP_ACCESS access) const = 0;
    // Ends a driver mapping and clears EBF_DRIVER_MAPPED.
    virtual void unmapImpl() const = 0;
    // The pointer of the open driver mapping.
    virtual void* getMappedPtr() const = 0;
    virtual boost::intrusive_ptr<IBuffer> cloneImpl() const = 0;

protected:
    // For driver subclasses. The flag byte starts as given (drivers pass
    // their owns-data argument); data handed over with a size is dirty
    // unless the buffer is client-only.
    IBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size, void* data, std::uint8_t flags);

    // New contents (EBF_DIRTY) move the vertex input epoch: drivers that
    // skip setting up unchanged arrays must upload them first.
    void setFlags(std::uint8_t mask) const
    {
        if ((mask & EBF_DIRTY) != 0)
            noteVertexInputChange();
        m_flags = static_cast<std::uint8_t>(m_flags | mask);
    }
    void clearFlags(std::uint8_t mask) const { m_flags = static_cast<std::uint8_t>(m_flags & ~mask); }
    void setMappingState(std::uint8_t count, E_BUFFER_MAP_ACCESS access) const
    {
        m_mappingState = static_cast<std::uint8_t>((count & MaxMappingCount) | (access << 5));
    }
    // Sets EBF_DIRTY unless the buffer is client-only.
    void markDirty() const;

private:
    // A further level of an open mapping, or null when the count is full.
    void* nestMapping() const;
    void* mapClientCopy(E_BUFFER_MAP_ACCESS access) const;
    void synchroniseClientCopy() const;
    void freeOwnedData();

    void* m_data = nullptr;
    std::uint32_t m_size = 0;
    E_BUFFER_TYPE m_type;
    E_BUFFER_USAGE m_usage;
    mutable std::uint8_t m_flags;
    mutable std::uint8_t m_mappingState = 0;
};

// A write mapping for the length of a scope.
class SMapBufferWrite
{
public:
    SMapBufferWrite(boost::intrusive_ptr<IBuffer> buffer, E_BUFFER_MAP_ACCESS access);
    ~SMapBufferWrite();
    SMapBufferWrite(const SMapBufferWrite&) = delete;
    SMapBufferWrite& operator=(const SMapBufferWrite&) = delete;

    void* get() const { return m_data; }

private:
    boost::intrusive_ptr<IBuffer> m_buffer;
    void* m_data;
};

// A read mapping for the length of a scope.
class SMapBufferRead
{
public:
    SMapBufferRead(boost::intrusive_ptr<const IBuffer> buffer, E_BUFFER_READ_MAP_ACCESS access);
    ~SMapBufferRead();
    SMapBufferRead(const SMapBufferRead&) = delete;
    SMapBufferRead& operator=(const SMapBufferRead&) = delete;

    const void* get() const { return m_data; }

private:
    boost::intrusive_ptr<const IBuffer> m_buffer;
    const void* m_data;
};

} // namespace travik::video
