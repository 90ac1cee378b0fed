// A race car, in its first form: a logic car with the statistics, the rank
// and the disabled flag the race frame reads, a simple line-following
// driver for AI control until the AI driving is built, and the paint
// texture hook the shell calls after the graphics context was away.
#pragma once

#include "game/car/LogicCar.h"

class CustomAnimator;
namespace travik::scene
{
class ISceneNode;
}

class RaceCar : public LogicCar
{
public:
    // A car of the given catalogue index; slot is its index in the race.
    RaceCar(int catalogueIndex, CarRaceWorld* scene, int slot, bool player, eControlType control, int* tuning,
            int sponsor);
    // A garage car without a race (the menus' car view).
    RaceCar();

    void SetDamageWeight(int i, float w) override { m_damageWeight[i & 1] = w; }
    float GetDamageWeight(int i) override { return m_damageWeight[i & 1]; }
    bool IsDisabled() override { return m_disabled != 0 || !IsActive(); }

    void PreUpdateCar(int dt) override;
    // Control and driving, then the saved state of the frame.
    void UpdateCar(int dt) override;
    // A crashed car is put back on the road once its crash time is over.
    void ManageCollisions(int ms) override;
    void CollidedWithTrafficCar(LogicCar* other) override;
    // Places the car at the start of its grid place's start line (or, on a
    // track without one, on the centre route behind the start, two cars a
    // row), facing along it.
    void SetToStartingPosition(int place, bool, bool);
    void SetRank(int rank) { m_rank = rank; }
    bool IsOutOfLives() const { return m_livesMode != 0 && m_lives <= 0; }

    // Rebuilds the generated paint texture after the graphics context was away.
    void RegenerateTexture() { ++m_regenerations; }

    int m_slot = 0;
    int m_sponsor = -1;
    int m_rank = 0;
    std::uint8_t m_disabled = 0;
    int m_takedowns = 0;
    int m_wrecks = 0;
    float m_jumpDistance = 0;
    float m_driftDistance = 0;
    int m_collectedItems = 0;
    int m_livesMode = 0;
    int m_lives = 0;
    float m_navLineDistance = 0;
    int m_regenerations = 0;
    static constexpr int CRASH_TIME = 2000; // ms before a crashed car is put back

    // Nitro: the level with its network message and the window in which a
    // boost takes opponents down, the boosting tests, and the exhaust-flame
    // animations while the car boosts.
    static constexpr int NITRO_FLAME_COUNT = 8;
    // Model features that change the flames: pair (0, 1) stays shown while
    // its animations run; the level flames have intro, loop and end clips.
    static constexpr std::uint32_t NITRO_FEATURE_KEEP_START_FLAMES = 0x4;
    static constexpr std::uint32_t NITRO_FEATURE_FLAME_CLIPS = 0x10;
    void SetNitroLevel(eNitroLevel level) override;
    int GetNitroLevel(bool visual) const override;
    bool IsNitroBoosting(bool visual) const override;
    unsigned GetNitroTime() const { return static_cast<unsigned>(m_NitroTime); }
    bool IsPoweredUp() const override { return (m_PoweredUp & 1) != 0; }
    // An AI car shows its nitro for 4000 ms after a level change.
    bool ShouldShowNitroVisual() const;
    // Per frame, from the car's graphic update.
    void UpdateNitro(int dt);
    // The speed the AI aims for (km/h); the visual boosting test compares it
    // with the car's speed.
    virtual float GetNitroAITargetSpeed() const { return 0.0f; }
    int m_PoweredUp = 0;
    int m_NitroTime = 0;
    int m_NitroFlameIndex = 0;
    int m_ShownNitroLevel = -1;
    int m_TimeSinceNitroChange = 4001;
    int m_NitroBoostTime = 1001;
    float m_NitroTakedownSpeed = 0.0f;
    int m_NitroTakedownTime = 0;
    bool m_nitroFlameRestart = false;
    bool m_nitroFlameLooping = false;
    bool m_nitroFlamePending = false;
    bool m_nitroFlameIntro = false;
    bool m_nitroFlameFirstStart = false;
    // The model-feature bits above, set with the car's model.
    std::uint32_t m_nitroFlameFeatures = 0;
    travik::scene::ISceneNode* m_nitroFlameNodes[NITRO_FLAME_COUNT] = {};
    CustomAnimator* m_nitroFlameAnimators[NITRO_FLAME_COUNT] = {};

private:
    void driveAlongLine();
};
