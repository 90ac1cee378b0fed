#pragma once

#include "engine/io/IWriteFile.h"

#include <cstddef>
#include <cstdint>

namespace travik::io
{

// Writes into a block of memory that grows as needed; bytes skipped over by
// writing or seeking past the end read as zero. The block never grows beyond
// MaxSize: a write or seek that would need more, or growth the allocator
// cannot give, is refused with a log line and leaves the file as it was.
class CMemoryWriteFile : public IWriteFile
{
public:
    static constexpr std::size_t MaxSize = std::size_t{1} << 28;

    explicit CMemoryWriteFile(std::uint32_t initialCapacity);
    ~CMemoryWriteFile() override;
    CMemoryWriteFile(const CMemoryWriteFile&) = delete;
    CMemoryWriteFile& operator=(const CMemoryWriteFile&) = delete;

    std::int32_t write(const void* data, std::uint32_t count) override;
    void flush() override {}
    bool seek(std::int32_t position, bool relative = false) override;
    std::int32_t getPos() const override { return m_position; }
    const char* getFileName() const override { return "<memory>"; }
    const char* getFullPath() const override { return "<memory>"; }

    const std::uint8_t* getBuffer() const { return m_bytes; }
    std::uint32_t getBufferSize() const { return static_cast<std::uint32_t>(m_size); }

private:
    bool reserve(std::size_t capacity);
    bool growTo(std::int64_t size);

    std::int32_t m_position = 0;
    std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace travik::io
