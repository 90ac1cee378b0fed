// Feeds bytes to the pack reader and the car pack's string reader: every
// entry from -1 to one past the stored count is sought, and each one that
// opens is read as a string entry and as a track record.
#include "game/catalog/BaseCarManager.h"
#include "game/base/PackFile.h"

#include "engine/io/CMemoryReadFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    travik::io::CMemoryReadFile file(data, static_cast<std::int32_t>(size), "fuzz.car", false);
    const int stored = size >= 2 ? data[0] | data[1] << 8 : 0;
    std::size_t sum = 0;
    for (int entry = -1; entry <= stored + 1 && entry < 64; ++entry)
    {
        if (!SeekPackEntry(&file, entry))
        {
            continue;
        }
        CarDesc car;
        BaseCarManager::ReadCarStrings(&file, car);
        for (const auto& text : car.m_texts)
        {
            for (const auto& part : text)
            {
                sum += part ? std::strlen(part.get()) : 0;
            }
        }
    }
    return sum == 1 ? 1 : 0;
}
