#pragma once

#include "engine/core/memory/SAllocator.h"
#include "engine/io/IWriteFile.h"

#include <cstdint>
#include <vector>

namespace travik::io
{

// Writes into a block of memory that grows as needed; bytes skipped over by
// writing or seeking past the end read as zero.
class CMemoryWriteFile : public IWriteFile
{
public:
    explicit CMemoryWriteFile(std::uint32_t initialCapacity);

    std::int32_t write(const void* data, std::uint32_t count) override;
    void flush() override {}
    bool seek(std::int32_t position, bool relative = false) override;
    std::int32_t getPos() const override { return m_position; }
    const char* getFileName() const override { return "<memory>"; }
    const char* getFullPath() const override { return "<memory>"; }

    const std::uint8_t* getBuffer() const { return m_bytes.data(); }
    std::uint32_t getBufferSize() const { return static_cast<std::uint32_t>(m_bytes.size()); }

private:
    void growTo(std::size_t size, std::size_t capacity);

    std::int32_t m_position = 0;
    std::vector<std::uint8_t, core::SAllocator<std::uint8_t>> m_bytes;
};

} // namespace travik::io
