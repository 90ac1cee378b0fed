#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/IReadFile.h"

#include <cstdint>
#include <memory>

namespace travik::io
{

// Reads from a block of memory. Clones share the block; when the file owns it,
// the block goes with the last file that shares it, on whichever thread.
class CMemoryReadFile : public IReadFile
{
public:
    // With deleteWhenDropped the file owns the block, which must come from
    // new[] of bytes.
    CMemoryReadFile(const void* memory, std::int32_t size, const char* name, bool deleteWhenDropped);

    std::int32_t read(void* buffer, std::uint32_t count) override;
    bool readAsync(void* buffer, std::uint32_t count, ReadAsyncCallback callback, void* userData) override;
    bool readAsync(void* buffer, std::uint32_t count, std::int32_t position, ReadAsyncCallback callback,
                   void* userData) override;
    bool seek(std::int32_t position, bool relative = false) override;
    IReadFile* clone(bool keepPosition) override;
    std::int32_t getSize() const override { return m_size; }
    std::int32_t getPos() const override { return m_position; }
    const char* getFileName() const override { return m_name.c_str(); }
    const char* getFullPath() const override { return m_name.c_str(); }
    const void* getBuffer(std::uint32_t* position = nullptr) const override;
    bool isAllInMemory() const override { return true; }

    bool isValid() const { return m_memory != nullptr && m_size >= 0; }
    // Points the file at another block; the owner stays as it was.
    void set(const void* memory, std::int32_t size, const char* name);

private:
    using Owner = std::shared_ptr<const void>;

    CMemoryReadFile(const std::uint8_t* memory, Owner owner, std::int32_t size, const core::stringc& name);

    const std::uint8_t* m_memory;
    Owner m_owner;
    std::int32_t m_size;
    std::int32_t m_position = 0;
    core::stringc m_name;
};

// A new memory read file at position 0.
IReadFile* createMemoryReadFile(const void* memory, std::int32_t size, const char* name,
                                bool deleteWhenDropped);

} // namespace travik::io
