// Feeds bytes to the track's texture list reader as the track's database
// archive: the zip directory, the "dependancies.txt" entry (stored or
// deflated) and its lines; then every listed name to the name variants the
// textures are tried under, on each kind of device.
#include "engine/io/CMemoryReadFile.h"
#include "game/track/TrackScene.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    travik::io::IReadFile* archive =
        travik::io::createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.bdae", false);
    const std::vector<std::string> names = TrackScene::ReadTextureList(archive);
    archive->drop();
    std::size_t tries = 0;
    for (const std::string& name : names)
    {
        for (int flags = 0; flags < 4; ++flags)
            tries += TrackScene::TextureAttempts(name, (flags & 1) != 0, (flags & 2) != 0).size();
    }
    return tries == static_cast<std::size_t>(-1) ? 1 : 0;
}
