// Feeds bytes to the car pack readers: the first byte picks a decal entry
// (then cut and blended, every frame's pieces, over a small decal image and
// body texture, on a full body and on a 256 x 256 one) or an engine sound set
// (then built into its sound model).
#include "engine/io/CMemoryReadFile.h"
#include "game/car/CarDecals.h"
#include "game/sound/EngineSoundSets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

void CutAndBlend(DecalLayout& layout, int body)
{
    std::vector<std::uint8_t> decal(40 * 24 * 4);
    for (std::size_t k = 0; k < decal.size(); ++k)
        decal[k] = static_cast<std::uint8_t>(k * 37);
    const DecalImageView image{decal.data(), 40, 24, 4};
    std::vector<std::uint32_t> texture(static_cast<std::size_t>(body) * body, 0xff808080u);
    std::vector<std::uint32_t> mask(texture.size(), 0x00ff0000u);
    for (DecalFrame& frame : layout.frames)
    {
        for (DecalFrameModule& placement : frame.modules)
        {
            DecalModule* module = placement.module >= 0 ? &layout.modules[placement.module] : nullptr;
            CutDecalPiece(placement, module, image, body, body, texture.data(), 3, -2);
        }
        BlendDecalPieces(frame, layout.modules, 0, static_cast<int>(frame.modules.size()) - 1, texture.data(), body,
                         body, mask.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const std::uint8_t kind = data[0];
    ++data;
    --size;
    if (kind & 1)
    {
        travik::io::IReadFile* file =
            travik::io::createMemoryReadFile(data, static_cast<std::int32_t>(size), "EngineSoundSets.bin", false);
        EngineSoundSet set;
        if (ReadEngineSoundSet(file, set))
        {
            EngineSoundSetFacts facts;
            EngineSoundBuild build = BuildEngineSound(set, kind & 2 ? 0 : 1, (kind & 4) != 0, facts, 1.0f, nullptr);
            (void)build;
        }
        file->drop();
        return 0;
    }
    DecalLayout layout;
    if (layout.Parse(data, size))
    {
        CutAndBlend(layout, 256);
        DecalLayout again;
        again.Parse(data, size);
        CutAndBlend(again, 300);
    }
    return 0;
}
