// Feeds bytes to the level-object reader and reads every attribute of what
// it accepts through the accessors, at every position and one past the end.
#include "game/level/TrackObject.h"

#include "engine/io/CMemoryReadFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    travik::io::CMemoryReadFile file(data, static_cast<std::int32_t>(size), "fuzz.bin", false);
    std::vector<std::unique_ptr<TrackObject>> records;
    ReadTrackObjects(&file, records);
    std::size_t sum = 0;
    for (const auto& record : records)
    {
        sum += record->name.size();
        const int count = static_cast<int>(record->attributes.size());
        for (int position = -1; position <= count; ++position)
        {
            sum += static_cast<std::size_t>(record->GetAttributeInt(position));
            sum += record->GetAttributeBool(position) ? 1 : 0;
            if (const char* text = record->GetAttributeString(position))
            {
                sum += std::strlen(text);
            }
        }
    }
    return sum == 1 ? 1 : 0;
}
