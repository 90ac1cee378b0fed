// The race car's decal frames: the placements as the car pack's records
// hold them, the frames and their placements, and the current frame.
#include "game/car/RaceCar.h"

#include <cstddef>

bool RaceCar::GetFrameModuleInfo(int frame, int module, DecalFrameModule& out) const
{
    // A frame record is 4 bytes: the placement count, a byte no reader
    // uses, and the first placement's number (16 bits).
    const std::vector<std::uint8_t>& table = m_Appearance.m_DecalFrameTable;
    if (frame < 0 || module < 0 || (static_cast<std::size_t>(frame) + 1) * 4 > table.size())
        return false;
    const std::uint8_t* record = table.data() + static_cast<std::size_t>(frame) * 4;
    const int first = record[2] | record[3] << 8;
    return GetDecalPlacement(m_Appearance.m_DecalPlacements, first + module, out);
}

const DecalFrame* RaceCar::GetDecalFrame(int frame) const
{
    const std::vector<DecalFrame>& frames = m_Appearance.m_DecalFrames;
    if (frame < 0 || static_cast<std::size_t>(frame) >= frames.size())
        return nullptr;
    return &frames[static_cast<std::size_t>(frame)];
}

const DecalFrameModule* RaceCar::GetDecalFrameModule(int frame, int module) const
{
    const DecalFrame* found = GetDecalFrame(frame);
    if (found == nullptr || module < 0 || static_cast<std::size_t>(module) >= found->modules.size())
        return nullptr;
    return &found->modules[static_cast<std::size_t>(module)];
}

int RaceCar::GetNbDecals(eDecalType type) const
{
    const std::vector<DecalFrame>& frames = m_Appearance.m_DecalFrames;
    if (frames.empty())
        return -1;
    if (type == DECAL_TYPE_NONE || type == DECAL_TYPE_IMAGE)
        return 0;
    return static_cast<int>(frames.size());
}

void RaceCar::SetCurrentDecalFrame(int frame)
{
    // A stored value equal to the count, or below -1, names no frame: every
    // user of the current frame checks it against the frames.
    const int count = static_cast<int>(m_Appearance.m_DecalFrames.size());
    if (frame <= count)
        m_Appearance.m_CurrentDecalFrame = frame;
    else
        m_Appearance.m_CurrentDecalFrame = count > 0 ? 0 : -1;
}
