// Feeds bytes to the level-object reader and reads every attribute of what
// it accepts through the accessors, at every position and one past the end;
// then loads the same bytes into a scene-object manager (no asset files
// exist, so no item is built) and runs its passes and queries.
#include "game/level/SceneObjectManager.h"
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
    travik::io::CMemoryReadFile again(data, static_cast<std::int32_t>(size), "fuzz.bin", false);
    {
        SceneObjectManager manager;
        manager.LoadLevel(&again);
        manager.SceneObjects_Update(16);
        manager.SceneObjects_Reset();
        sum += manager.GetSkyTexture() != nullptr ? 1 : 0;
        sum += manager.GetAmbiantSound() != nullptr ? 1 : 0;
        sum += manager.IsOppositeSideDriving() ? 1 : 0;
        for (int code = 0; code < SceneObjectManager::KIND_COUNT; ++code)
        {
            BaseSceneObject* kind = manager.GetObj(code);
            for (int i = 0; i < kind->SceneObjGetCount(); ++i)
            {
                sum += static_cast<std::size_t>(static_cast<long>(kind->SceneObjGetRadius(i)) + 1);
                if (const char* name = kind->SceneObjGetAnim(i, ANIM_BHV_IDLE))
                {
                    sum += std::strlen(name);
                }
            }
        }
    }
    return sum == 1 ? 1 : 0;
}
