// The race car's decal frames with their module lookups, its lives and
// disqualification under the race rules, its level of detail, rank and
// spark intensities: small pieces of the race car kept apart from its
// construction and update.
#pragma once

#include "game/car/DecalImages.h"

#include <cstdint>
#include <vector>

enum eDecalType
{
    DECAL_TYPE_NONE = -1,
    DECAL_TYPE_FRAME = 0,
    DECAL_TYPE_IMAGE = 1,
};

// The decal entry's records as read from the car pack.
struct DecalFrameRecord
{
    std::uint8_t moduleCount = 0;
    std::uint16_t firstModule = 0;
};

class RaceCarDecals
{
public:
    static constexpr int ModuleRecordSize = 6;

    // False, leaving out untouched, when the frame or its module names no
    // record of the entry.
    bool GetFrameModuleInfo(int frame, int module, DecalFrameModule& out) const;
    const std::vector<DecalFrameModule>* GetDecalFrame(int frame) const;
    const DecalFrameModule* GetDecalFrameModule(int frame, int module) const;
    int GetNbDecals(int type) const;
    void SetCurrentDecalFrame(int frame);
    int GetCurrentDecalFrame() const { return m_currentFrame; }
    bool IsActiveDecalImageLocked() const { return m_images.IsLocked(); }
    void EndCarBodyCustomize() {}

    std::vector<std::vector<DecalFrameModule>> m_frames;
    std::vector<std::uint8_t> m_moduleRecords; // 6 bytes each
    std::vector<DecalFrameRecord> m_frameRecords;
    DecalImageManager m_images;
    int m_currentFrame = -1;
};

// The lives rule of one side of a race (player or AI).
struct LivesRule
{
    int mode = 0;
    int lives = 0;
};

class RaceCarLives
{
public:
    static constexpr int CONTROL_AI = 1;
    void InitLives(int controlType, const LivesRule& playerSide, const LivesRule& aiSide);
    void SetLives(int n);
    void ExtraLife();
    void Disqualify() { m_disqualified = true; }
    bool IsDisqualified() const { return m_disqualified; }
    bool IsOutOfLives() const;

    int m_livesMode = 0;
    int m_lives = 0;
    bool m_disqualified = false;
};

// -1 not drawn, 0 box, 1 low, 2 full, from the squared camera distance and
// the device type's row (an unknown type reads row 0).
int CalculateLOD(float d2, int deviceType);

class RaceCarStatus
{
public:
    static constexpr int SparkCount = 4;
    static constexpr int RankChangeMs = 3000;
    void SetRank(int rank);
    // Indices outside the spark slots are ignored.
    void SetCarSparkParticle(float x, int index);

    int m_rank = -1;
    int m_rankTimer = 0;
    float m_sparks[SparkCount] = {};
};
