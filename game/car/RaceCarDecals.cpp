#include "game/car/RaceCarDecals.h"

#include "game/base/DeviceConfig.h"

#include <algorithm>

bool RaceCarDecals::GetFrameModuleInfo(int frame, int module, DecalFrameModule& out) const
{
    // Frame and module numbers come from pack data: a record outside the
    // entry answers none instead of reading past it.
    if (frame < 0 || module < 0 || static_cast<std::size_t>(frame) >= m_frameRecords.size())
        return false;
    const std::size_t k = static_cast<std::size_t>(m_frameRecords[frame].firstModule) + static_cast<std::size_t>(module);
    if ((k + 1) * ModuleRecordSize > m_moduleRecords.size())
        return false;
    const std::uint8_t* r = m_moduleRecords.data() + k * ModuleRecordSize;
    out.m_rectangle = r[0] + (r[5] >> 6) * 256;
    out.m_x = static_cast<std::int16_t>(r[1] | (r[2] << 8));
    out.m_y = static_cast<std::int16_t>(r[3] | (r[4] << 8));
    out.m_flags = r[5];
    return true;
}

const std::vector<DecalFrameModule>* RaceCarDecals::GetDecalFrame(int frame) const
{
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_frames.size())
        return nullptr;
    return &m_frames[frame];
}

const DecalFrameModule* RaceCarDecals::GetDecalFrameModule(int frame, int module) const
{
    const std::vector<DecalFrameModule>* modules = GetDecalFrame(frame);
    if (!modules || module < 0 || static_cast<std::size_t>(module) >= modules->size())
        return nullptr;
    return &(*modules)[module];
}

int RaceCarDecals::GetNbDecals(int type) const
{
    if (m_frames.empty())
        return -1;
    if (type == DECAL_TYPE_NONE || type == DECAL_TYPE_IMAGE)
        return 0;
    return static_cast<int>(m_frames.size());
}

void RaceCarDecals::SetCurrentDecalFrame(int frame)
{
    const int count = static_cast<int>(m_frames.size());
    if (frame <= count)
        m_currentFrame = frame;
    else
        m_currentFrame = count > 0 ? 0 : -1;
}

void RaceCarLives::InitLives(int controlType, const LivesRule& playerSide, const LivesRule& aiSide)
{
    m_disqualified = false;
    const LivesRule& rule = controlType == CONTROL_AI ? aiSide : playerSide;
    m_livesMode = rule.mode;
    m_lives = rule.lives;
}

void RaceCarLives::SetLives(int n)
{
    if (m_livesMode == 0)
        m_lives = n;
}

void RaceCarLives::ExtraLife()
{
    if (m_livesMode == 0)
        ++m_lives;
}

bool RaceCarLives::IsOutOfLives() const
{
    if (m_livesMode == 2)
        return m_disqualified;
    return m_lives <= 0;
}

int CalculateLOD(float d2, int deviceType)
{
    if (deviceType < 0 || deviceType >= DeviceConfig::DEVICE_TYPE_COUNT)
        deviceType = 0;
    const float* row = DeviceConfig::aLODTable[deviceType];
    if (d2 > row[0])
        return -1;
    if (d2 > row[1])
        return 0;
    if (d2 > row[2])
        return 1;
    return 2;
}

void RaceCarStatus::SetRank(int rank)
{
    if (rank != m_rank)
    {
        m_rank = rank;
        m_rankTimer = RankChangeMs;
    }
}

void RaceCarStatus::SetCarSparkParticle(float x, int index)
{
    if (index < 0 || index >= SparkCount)
        return;
    m_sparks[index] = std::clamp(x, 0.0f, 100.0f);
}
