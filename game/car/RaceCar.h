// A race car, in its first form: a logic car with the statistics, the rank
// and the disabled flag the race frame reads, a simple line-following
// driver for AI control until the AI driving is built, and the paint
// texture hook the shell calls after the graphics context was away.
#pragma once

#include "game/ai/AICar.h"
#include "game/car/LogicCar.h"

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

    // AI
    // The AI driver; an AI-driven car (control type 1) not in crash mode
    // runs AIPreUpdate in place of its own driver.
    AICar m_ai{this};
    void AIPreUpdate(int dt);

private:
    void driveAlongLine();
};
