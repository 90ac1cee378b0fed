// String pack files from bytes: read into the 15 tables (every table wanted,
// then every other one, then all again without unloading first), and every
// string of every table looked up and read to its end.
#include "engine/io/CMemoryReadFile.h"
#include "game/base/StringManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

std::size_t readAll(const StringPack* packs)
{
    std::size_t total = 0;
    for (int table = 0; table < StringManager::TABLE_COUNT; ++table)
        for (int index = -1; index <= packs[table].m_count; ++index)
            total += std::strlen(packs[table].GetString(index));
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    StringPack packs[StringManager::TABLE_COUNT];
    std::uint8_t wanted[StringManager::WANTED_FLAGS] = {};
    const int passes[3][2] = {{1, 1}, {2, 1}, {1, 0}};
    volatile std::size_t sink = 0;
    for (const auto& pass : passes)
    {
        for (int table = 0; table < StringManager::TABLE_COUNT; ++table)
            wanted[table] = table % pass[0] == 0;
        auto* file = new travik::io::CMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.bar", false);
        StringManager::ReadPackFile(file, packs, wanted, pass[1]);
        file->drop();
        sink = sink + readAll(packs);
    }
    return 0;
}
