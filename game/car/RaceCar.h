// The car that races: the player's car, the AI opponents and the remote
// players' cars. Its core is here: construction from the car catalogue
// (model features, colour choice, an abort flag for a car built on another
// thread), the reset and the start grid, lives, rank, the race chronometer
// with the lap line, crashes and the per-frame update. AI driving is still a
// simple line-following rule until the AI driving is built.
#pragma once

#include "game/car/Chronometer.h"
#include "game/car/LogicCar.h"

#include <atomic>
#include <string>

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
    // A changed rank starts the 3000 ms rank-change timer.
    void SetRank(int rank);
    // Lives mode 2 (eliminations): disqualified; other modes: no lives left.
    bool IsOutOfLives() const { return m_livesMode == 2 ? m_disqualified : m_lives <= 0; }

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

    // Race core --------------------------------------------------------------
    // Built for a race or a menu: the player-quality flag marks the car
    // built at full quality (index 0 in a race); opponent is the reverse in
    // races; the network player's name and colours replace the catalogue's
    // when given; a set abort flag (written by another thread) stops the
    // construction between steps, leaving a car its builder deletes.
    struct RaceCarNetInfo
    {
        std::string name;
        std::int32_t colors[3] = {};
        bool hasColors = false;
    };
    RaceCar(int catalogueIndex, CarRaceWorld* scene, int slot, bool player, eControlType control, bool opponent,
            bool decals, int* tuning, int sponsor, const RaceCarNetInfo* netInfo, const std::atomic<bool>* abort);
    static constexpr std::int32_t DEFAULT_COLORS[3] = {0x9B1616, 0xF5F5F5, 0x808080};
    static constexpr int NAV_LINE_SLOTS = 33;
    static constexpr int START_SLOTS = 6;
    static constexpr int RANK_CHANGE_TIME = 3000;
    // The scripted event of a shortcut the profile had not recorded.
    static constexpr int SCRIPT_EVENT_SHORTCUT = 24;

    // Model-feature bits from the catalogue record.
    void InitCar(int catalogueIndex) override;
    void ResetCar() override;
    void InitLives();
    void SetLives(int lives);
    void ExtraLife();
    void Disqualify() { m_disqualified = true; }
    bool IsDisqualified() const { return m_disqualified; }
    // A slot in 0..5 is kept as the start slot (others keep the stored
    // one); resets the car, then stands it on its slot's start line ("start
    // N_customspline") at the first point facing the second, or with
    // atEnd at the last point facing away from the one before it. On a
    // track without start lines: the centre route behind the start, two
    // cars a row. With centreLine the car then follows the centre route.
    void SetToStartingPosition(int slot, bool centreLine, bool atEnd);
    void SetName(const char* name) { m_Name = name != nullptr ? name : ""; }
    std::string GetLocalizedCarName() const;
    std::string GetRankAsString() const;
    void OnNewLap() override;
    // One life less in lives mode 0 outside the pre-race menus.
    void Die();
    // A crash of this car: a life, the player's crash counts, the player's
    // takedown of another car.
    void OnCrash();
    // Gives back the collectibles this car holds (collector races).
    void ReleaseCollectedItems() const {}
    // The colour index chosen for a catalogue record with `count` colour
    // triplets: a draw over them, 0 for the player's car or outside the
    // race state, the slot under the one-car-model rule, and for index 0
    // always the record's chosen colour.
    static int ChooseColorIndex(int catalogueIndex, int slot, bool player, bool inRace, bool oneCarModel);
    // The three colours of colour index k of the record (the defaults
    // without colours).
    static void GetCatalogueColors(int catalogueIndex, int k, std::int32_t (&out)[3]);
    // The paint preparation of catalogue colours (all cars but id 22).
    static std::int32_t PrepareCarColor(std::int32_t rgb);

    CarChronometer m_Chrono;
    int m_StartSlot = 0;
    int m_ColorIndex = 0;
    std::int32_t m_Colors[3] = {DEFAULT_COLORS[0], DEFAULT_COLORS[1], DEFAULT_COLORS[2]};
    char m_PlayerName[16] = {};
    std::string m_Name;
    bool m_IsOpponent = false;
    bool m_Decals = false;
    std::uint32_t m_modelFeatures = 0;
    bool m_disqualified = false;
    int m_BumpTimer = 0;
    float m_NitroTakedownSpeed = 0;
    int m_NitroTakedownTime = 0;
    bool m_VisitedNavLines[NAV_LINE_SLOTS] = {};
    int m_RankChangeTimer = 0;
    int m_ShownRank = -1;
    int m_checkpointCount = 0;
    // Collected cash-bonus value (scripted cash) of this race.
    float m_cashBonus = 0;
    RaceCar* m_CrashedCar = nullptr;
    // The construction stopped at the abort flag.
    bool m_constructionAborted = false;

private:
    void driveAlongLine();
    void discoverShortcut();
};
