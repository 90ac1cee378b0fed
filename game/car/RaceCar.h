// The car that races: the player's car, the AI opponents and the remote
// players' cars. Its core is here: construction from the car catalogue
// (model features, colour choice, an abort flag for a car built on another
// thread), the reset and the start grid, lives, rank, the race chronometer
// with the lap line, crashes and the per-frame update; an AI-driven car is
// driven by its AICar.
#pragma once

#include "game/car/Chronometer.h"
#include "game/car/AICar.h"
#include "game/car/CarAppearance.h"
#include "game/car/CarEffects.h"
#include "game/car/LogicCar.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CustomAnimator;
class TrailSceneNode;
struct RaceCarSceneLook;

namespace travik::collada
{
class CMorphingMesh;
}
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
    bool IsDisabled() override { return m_Disabled != 0 || !IsActive(); }

    void PreUpdateCar(int dt) override;
    // The display angles and node, then the level of detail, the model's
    // parts and the nitro flames.
    void GraphicUpdate(int dt) override;
    // Control and driving, then the saved state of the frame.
    void UpdateCar(int dt) override;
    // A changed rank starts the 3000 ms rank-change timer.
    void SetRank(int rank);
    // Lives mode 2 (eliminations): disqualified; other modes: no lives left.
    bool IsOutOfLives() const { return m_livesMode == 2 ? m_disqualified : m_lives <= 0; }

    // Rebuilds the generated paint texture after the graphics context was away.
    void RegenerateTexture() { ++m_regenerations; }

    int m_slot = 0;
    int m_sponsor = -1;
    int m_Rank = 0;
    std::uint8_t m_Disabled = 0;
    int m_CrashCount = 0;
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

    // Model-feature bits from the catalogue record, the short name, and
    // the model: the car's mesh file opened through the engine's file
    // system and built under the race scene's cars node (lights removed).
    // A car whose mesh file is missing keeps a null root node.
    void InitCar(int catalogueIndex) override;
    // The mesh file of a pack's base path (the pack's file name without its
    // extension): "_HiRes"/"_HiResNoMorph" with high-resolution meshes,
    // else the plain or "_NoMorph" model; the morphing one only in a race
    // for a model with rider poses or (with morphing on) damage morphs.
    static std::string MeshFileName(const std::string& basePath, bool hiRes, bool inRace, bool morphing);
    // The base path of the car's model (set by InitCar).
    std::string m_MeshBasePath;
    // Builds the model (InitCar's last step).
    void LoadCarModel();
    void ResetCar() override;
    void ForgetCar(const LogicCar* other) override;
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
    // The name the race shows for the car: its player's in a network race
    // (the name the room showed), else the car's own (the AI cars').
    std::string GetDriverName() const;
    std::string GetRankAsString() const;
    void OnNewLap() override;
    // One life less in lives mode 0 outside the pre-race menus.
    void Die();
    // A crash of this car: a life, the player's crash counts, the player's
    // takedown of another car.
    void OnCrash();
    // Gives back the collectibles this car holds (collector races): they go
    // back on the road for the lap after the one they were taken in.
    void ReleaseCollectedItems() const;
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
    // Repaints the car in colour scheme k (0 to 10, 10 the custom one) of its
    // catalogue record, prepared as at construction.
    void RepaintScheme(int k);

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

    // Contact and takedowns
    // Contact flag of the physics part: leave crash mode.
    static constexpr std::uint32_t COLLISION_LEAVE_CRASH = 0x8000;
    void CollidedWithRaceCar(LogicCar* other) override;
    void CollidedWithTrafficCar(LogicCar* other) override;
    // Routes a new crash (the crash page for the player's car, the takedown
    // page for an AI car the player crashed, else a timed respawn) and puts
    // a car back on the road when its respawn is requested.
    void ManageCollisions(int ms) override;
    bool IsInvincibleVSOtherCar(PhysicCar*) const override;
    bool TestNitroTakedown(LogicCar* other) const;
    bool IsAlignedWithCar(const RaceCar* other) const;
    void UpdateDamageWeight(int part, float weight) override;
    float GetDriverWeight(int pose) const;
    void SetDriverWeight(int pose, float weight);
    void UpdateMotoDriver(int dt);
    float GetSteeringAngleRatio() const;
    // Saves the car's place (position, line, target point, lap) as the
    // point it respawns at.
    void SaveRespawnPoint();
    bool HasRespawnPoint() const { return m_RespawnNavLine != -1; }
    // The nitro gauge (0 to 96) that events and the crash pages change: the
    // physics part's one gauge, which the HUD shows and the AI fills.
    float& NitroGaugeRef() { return m_nitroGauge; }
    // Opponents the player's car took down this race (the race's one count:
    // the end rules, stars, bonuses, HUD, profile and trophies read it).
    int m_TakedownCount = 0;
    travik::core::vector3df m_RespawnPos{0, 0, 0};
    int m_RespawnNavLine = -1;
    int m_RespawnTargetPoint = -1;
    int m_RespawnLap = -1;
    int m_RespawnNavLap = 0;
    // The next respawn keeps the car's speed (set by the crash page).
    bool m_RespawnKeepsVelocity = false;

    // Driving rewards
    static constexpr int CLOSE_TRAFFIC_SLOTS = 7;
    void ManageRewards(int dt);
    void ManageTriggeredReward(int event, bool fire, float);
    bool ManageTimedReward(int& timer, int period, int dt, int event, bool condition, float length, bool fire);
    bool ManageDistanceReward(int event, bool condition, float distance, float& paid);
    void ManageCloseRewards();
    void ManageWhatAJumpReward(int dt);
    void CalculateRecordDistances();
    // Clears the reward state for a new race (the remainders stay).
    void ResetRewards();
    bool IsDriftRewardCondition() const;
    int m_WrongWayTimer = 0;
    int m_PrevLap = 0;
    bool m_NitroAtTakeOff = false;
    bool m_NitroJump = false;
    bool m_Airborne = false;
    float m_JumpDistance = 0;
    bool m_CloseOncoming[CLOSE_TRAFFIC_SLOTS] = {};
    bool m_CloseOvertake[CLOSE_TRAFFIC_SLOTS] = {};
    bool m_CloseArmed[CLOSE_TRAFFIC_SLOTS] = {};
    travik::core::vector3df m_TakeOffPos{0, 0, 0};
    float m_DriftDistance = 0;
    bool m_DriftSoundArmed = true;
    float m_DriftPaid = 0;
    float m_CashRemainder = 0;
    float m_NitroRemainder = 0;
    // The race's drift score and jump distance total (m): the one value each
    // that the end rules, stars, bonuses, HUD, result page and trophies read.
    float m_TotalDrift = 0;
    float m_AirDistance = 0;
    float m_TotalJump = 0;
    // The traffic car of each slot whose near miss was paid: it pays again
    // only once the slot holds another car.
    LogicCar* m_closeRewardPaid[CLOSE_TRAFFIC_SLOTS] = {};
    // The previous position of the record distances; zero for none.
    static travik::core::vector3df s_recordLastPos;

    // Meshes, LOD and morphing
    static constexpr int CAR_MESH_COUNT = 43;
    static constexpr int MORPH_RIDER_SLOT = 4;
    static const char* const CAR_MESH_NAMES[CAR_MESH_COUNT];
    // The position plus one of a target name in a morphing mesh's list, 0
    // when absent. Unset (the game's case), the names are read from the
    // morph record in the database the car's root node was built from.
    static std::function<std::uint32_t(const travik::collada::CMorphingMesh&, const std::string&)>
        s_findMorphTarget;
    // Finds the model's named parts below the root node and fills the wheel
    // records; returns 1.
    int InitMeshNodes();
    // Finds the damage and rider morph targets; returns 1.
    int InitMeshMorph();
    void UpdateLOD();
    // Shows the parts the LOD, lights, damage and view call for, turns the
    // wheels, places the body, the shadow and the rank marker.
    void UpdateMeshes(int dt);
    // -1 beyond the far distance, 0 beyond the middle, 1 beyond the near,
    // else 2 (squared distances of the device's row).
    static int CalculateLOD(float squaredDistance);
    // The rim (front, back) and front wheel rotations for spin angles and a
    // steering angle, in radians.
    static travik::core::quaternion FrontRimRotation(float frontSpin, float steer);
    static travik::core::quaternion BackRimRotation(float rearSpin);
    static travik::core::quaternion FrontWheelRotation(float steer);
    // Turns and scales the rank marker toward a camera.
    void PlaceRankMarker(const travik::core::vector3df& cameraPos, const travik::core::vector3df& cameraTarget);
    float ComputeMeshSteeringAngle() const;
    void DisplayDriver(bool show);
    travik::scene::ISceneNode* m_MeshNodes[CAR_MESH_COUNT] = {};
    travik::scene::ISceneNode* m_BodyRootNode = nullptr;
    travik::scene::ISceneNode* m_ShadowNode = nullptr;
    travik::scene::ISceneNode* m_ShadowMorphNode = nullptr;
    travik::scene::ISceneNode* m_CarShadowNode = nullptr;
    travik::scene::ISceneNode* m_WheelRimNodes[4] = {};
    travik::collada::CMorphingMesh* m_MorphMeshes[5] = {};
    int m_DamageMorphTargets[4][2] = {};
    int m_DriverMorphTargets[12] = {};
    bool m_DriverVisible = true;
    std::uint8_t m_Shown = 1;
    float m_BodyRestHeight = 0;
    float m_BodyVerticalOffset = 0;
    // The state the race runs in is the race state (the shadow plane).
    bool m_meshInRaceState = true;
    // The catalogue marks the model as a motorbike with rider poses.
    bool isMotorbikeWithRider() const;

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
    // ManageCollisions ends the crash mode of such a car at once.
    bool CrashTakenBack() const override { return IsPoweredUp() || (m_collisionFlags & COLLISION_LEAVE_CRASH) != 0; }
    // From the victim's crash on: the takedown page opens a frame after the
    // crash chose it, and a hit on the victim in that frame crashed the
    // player's car for the page to take back (227 km/h down to 13).
    const PhysicCar* TakedownShown() const override
    {
        if (!IsPlayerCar() || m_CrashedCar == this || m_CrashedCar == nullptr)
            return nullptr;
        const bool chosen = m_CrashedCar->m_crashType != CRASH_NONE;
        return (m_collisionFlags & COLLISION_LEAVE_CRASH) != 0 || chosen ? m_CrashedCar : nullptr;
    }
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
    bool m_nitroFlameRestart = false;
    bool m_nitroFlameLooping = false;
    bool m_nitroFlamePending = false;
    bool m_nitroFlameIntro = false;
    bool m_nitroFlameFirstStart = false;
    // The model-feature bits above, set with the car's model.
    std::uint32_t m_nitroFlameFeatures = 0;
    travik::scene::ISceneNode* m_nitroFlameNodes[NITRO_FLAME_COUNT] = {};
    CustomAnimator* m_nitroFlameAnimators[NITRO_FLAME_COUNT] = {};
    // AI
    // The AI driver; an AI-driven car (control type 1) not in crash mode
    // runs AIPreUpdate in place of its own driver.
    AICar m_ai{this};
    void AIPreUpdate(int dt);

    // Appearance: the body and rims textures, the rank marker's texture,
    // the wheel effects (smoke, debris, sparks), the damage and impact
    // effects, the tint of the place the car drives through, the nitro
    // flames' colour and flame particles, the skid marks and nitro streaks
    // and the body's road reflection (RaceCarAppearance.cpp; the trails and
    // the scene nodes of the game's effects in game/race/RaceCarFx.cpp).
    static constexpr int WHEEL_EFFECT_SLOTS = 12;
    static constexpr int CAR_TRAIL_COUNT = 6;
    // Runs once the model hangs under the root node: the parts, morph
    // targets, textures, wheel effects, flames and trails, in that order.
    // meshCached: the model's database was loaded for an earlier car.
    void InitModelParts(int index, bool meshCached);
    int InitBodyTexture(int index);
    int InitWheelTexture(int index);
    void UpdateRankTexture();
    std::size_t GetTextureDataSize(const boost::intrusive_ptr<travik::video::ITexture>& texture) const;
    int GetTextureDataBytesPerPixel(const boost::intrusive_ptr<travik::video::ITexture>& texture) const;
    // Paints the body with the car's three colours and, for a car built with
    // decals, the decal the catalogue keeps chosen for it.
    void PaintCar();
    // The brake and reversing lights follow the brake and reverse inputs.
    void UpdateLights();
    int InitParticles();
    void InvertParticleX(int slot);
    void SetParticleVolume(int slot, float volume);
    void UpdateParticle(int dt, int slot);
    void UpdateCarParticles(int dt);
    void UpdateCarSparks(int dt);
    void UpdateDamageEffects(int dt);
    void UpdateEffects(int dt);
    int InitNitroEffects();
    void SetNitroColor(eNitroLevel level);
    void SetNitroParticleVolume(int index, float volume);
    int InitTrails();
    void UpdateCarTrails(int dt);
    // The body shows the reflection of the surface under its first wheel
    // (or the ferovin mode's).
    void UpdateBodyReflection();
    // Re-applies the damage weights whose change flag is set to every
    // morphing body.
    void UpdateCarDamage();
    // The whole visual update of a frame, in order.
    void AppearanceGraphicUpdate(int dt);
    // The bank and tilt rotation times the surface tremble: how sparks,
    // streaks and flames lean with the car.
    travik::core::quaternion GetEffectLean(int dt);
    // The car's state as the effect rules read it this frame.
    CarEffectState GetEffectState() const;
    // The shadow plane, head glow and soft shadow of the game's effects
    // (defined with the race, which may build the effects' nodes).
    void InitMeshFxNodes();
    void UpdateCarShadowNode();
    void ReleaseTrails();
    // The scene node's constructor and destructor of the effects' scenes.
    struct AppearanceNodes
    {
        AppearanceNodes() = default;
        AppearanceNodes(const AppearanceNodes&) = delete;
        AppearanceNodes& operator=(const AppearanceNodes&) = delete;
        ~AppearanceNodes();
        // Holds a scene built for the car and its animator (either null).
        void Hold(travik::scene::ISceneNode* node, CustomAnimator* animator);
        void ReleaseAll();
        struct Held
        {
            travik::scene::ISceneNode* node;
            CustomAnimator* animator;
        };
        std::vector<Held> held;
        RaceCar* owner = nullptr;
    };
    CarAppearance m_Appearance;
    bool m_CarMeshCached = false;
    RaceCarSceneLook* m_Look = nullptr;
    // Set by the track preview page, cleared by the race-end pages.
    bool m_EffectsOn = true;
    travik::scene::ISceneNode* m_WheelEffectRoots[WHEEL_EFFECT_SLOTS] = {};
    CarParticleSlot m_WheelParticles[WHEEL_EFFECT_SLOTS];
    CarWheelEffects m_WheelEffects;
    CarEffectRandom m_EffectRandom;
    travik::scene::ISceneNode* m_DamageEffectNode = nullptr;
    CustomAnimator* m_DamageEffectAnimator = nullptr;
    travik::scene::ISceneNode* m_ImpactEffectNode = nullptr;
    CustomAnimator* m_ImpactEffectAnimator = nullptr;
    bool m_DamageShown = false;
    float m_SpecularPowerSet = -1.0f;
    float m_ContrastSet = -1.0f;
    CarParticleSlot m_FlameParticles[2];
    float m_FlameVolume[2] = {0.0f, 0.0f};
    CarNitroStreaks m_NitroStreaks;
    TrailSceneNode* m_Trails[CAR_TRAIL_COUNT] = {};
    float m_TrailLevel[CAR_TRAIL_COUNT] = {};
    int m_BodyReflectionIndex = -1;
    // The node whose texture the rank marker's mesh shows.
    travik::scene::ISceneNode* m_RankMesh = nullptr;
    // Last in the block: its destructor takes the effects' scenes down
    // while the rest of the car still stands.
    AppearanceNodes m_AppearanceNodes;
    // Driving in the race: the physics reads the race's menu, its race kind
    // and the engine sound's limiter bounce.
    int GetPhysicMenu() const override { return World().GetCurrentMenu(); }
    int GetPhysicRaceKind() const override { return World().GetRaceKind(); }
    bool IsLimiterBouncing() const override { return World().IsLimiterBouncing(); }
    // Shader values of the reflective materials, for every car.
    static float g_SpecularPower;
    static float g_Contrast;
    // Trails are drawn and updated while the race movies run.
    static bool EnableRaceSWF;

    // Colours, decal frames and lives
    // (RaceCarColours.cpp, RaceCarDecals.cpp; the lives in RaceCar.cpp)
    // Which decals a question is about: the single-image kinds answer 0.
    enum eDecalType : int
    {
        DECAL_TYPE_NONE = -1,
        DECAL_TYPE_FRAME = 0,
        DECAL_TYPE_IMAGE = 1,
    };
    // Power-up flags of the bonuses (none of them acts on the car).
    enum ePowerUpFlag : int
    {
        POWERUP_FLAG_NONE = 0,
        POWERUP_FLAG_BOOST = 1,
        POWERUP_FLAG_EMP = 2,
    };
    // y0 + (x - x0) * (y1 - y0) / (x1 - x0).
    static float InterpolateLinearf(float x0, float x1, float x, float y0, float y1);
    // One body pixel tinted by its overlay mask pixel; premultiplied by the
    // base alpha whenever a real video driver runs (AppHost::m_DriverType).
    static int CalculateOverlayColor(int base, int overlay, CarCustomizeColor* colors);
    static int CalculateRimsColor(int base, int overlay, int c1, int c2, int c3);
    // Placement `module` of frame `frame` as the car pack's records hold it;
    // false (out untouched) for a frame or placement outside the tables.
    bool GetFrameModuleInfo(int frame, int module, DecalFrameModule& out) const;
    // Null outside the frames / the frame's placements.
    const DecalFrame* GetDecalFrame(int frame) const;
    const DecalFrameModule* GetDecalFrameModule(int frame, int module) const;
    // -1 without decal frames; 0 for the types -1 and 1; else the frame count.
    int GetNbDecals(eDecalType type) const;
    // A value up to the frame count (or negative) is stored as it is and
    // names a frame only below the count; a larger one falls back to frame
    // 0, or -1 without frames.
    void SetCurrentDecalFrame(int frame);
    int GetCurrentDecalFrame() const { return m_Appearance.m_CurrentDecalFrame; }
    bool IsActiveDecalImageLocked() const { return m_Appearance.m_DecalImages.IsActiveImageLocked(); }
    void EndCarBodyCustomize() {}
    int GetDamageLevel() const { return 0; }
    // Spark intensity of a wheel-effect slot, clamped to 0..100.
    void SetCarSparkParticle(float x, int index) { m_WheelEffects.SetCarSparkParticle(x, index); }
    // Every particle of the car's twelve particle systems dies at their next
    // update.
    void ClearParticles();
    bool IsEmpActive() const { return (m_PoweredUp & POWERUP_FLAG_EMP) != 0; }
    void SetPowerUp(ePowerUpFlag) {}
    void SetEMPTakedown(float) {}
    void ActivateEmp() {}
    void ManagePowerUps(int, bool) {}
    void ManagerEMPTakedown(int) {}
    void UpdateMotoEffects(int) {}
    void CleanRaceCarData() {}
    bool InitPowerUpEffects() { return true; }

    // Construction steps
    // The steps after the effects, each skipping the parts a model lacks:
    // the projected shadow of the player's car (game/race/RaceCarShadow.cpp),
    // the road-surface reflection textures (in a race the names car_track_
    // surface, car_surface, track_surface, then surface alone; the garage's
    // outside), the body's root node with its parts and the driver's camera
    // point, the window material on high-resolution bodies, and the menu
    // sphere-map techniques of the player's car.
    static constexpr int SURFACE_TEXTURE_COUNT = 15;
    static const char* const SURFACE_TEXTURE_NAMES[SURFACE_TEXTURE_COUNT];
    static const char* const GARAGE_SURFACE_TEXTURE_NAMES[SURFACE_TEXTURE_COUNT];
    void InitCarShadow();
    int InitSurfaceTextures();
    void InitBodyRootNode();
    void UseHiResBodyMaterials();
    void InitMenuBodyMaterials();
    // "minReflection" of the menu body material: 1 when active, else 0.
    void setActiveReflectionOnCar(bool active);
    // The shadow follows the car; a crashing car's shadow lies on the floor
    // triangle under it (game/race/RaceCarShadow.cpp).
    void UpdateMeshShadow();
    void SetShadowGroundTriangle(const travik::core::vector3df& a, const travik::core::vector3df& b,
                                 const travik::core::vector3df& c);
    struct SurfaceTextureSet
    {
        SurfaceTextureSet();
        SurfaceTextureSet(const SurfaceTextureSet&) = delete;
        SurfaceTextureSet& operator=(const SurfaceTextureSet&) = delete;
        ~SurfaceTextureSet();
        boost::intrusive_ptr<travik::video::ITexture>& operator[](int i) { return textures[i]; }
        const boost::intrusive_ptr<travik::video::ITexture>& operator[](int i) const { return textures[i]; }
        boost::intrusive_ptr<travik::video::ITexture> textures[SURFACE_TEXTURE_COUNT];
    };
    struct MenuBodyMaterial
    {
        boost::intrusive_ptr<travik::video::CMaterial> material;
        std::uint8_t technique = 0xFF;
        std::uint16_t parameter = 0xFFFF;
    };
    SurfaceTextureSet m_SurfaceTextures;
    MenuBodyMaterial m_MenuBodyMaterial;
    travik::scene::ISceneNode* m_DriverCamNode = nullptr;

    // Replay
    // A power-up effect slot: the effect node index and two values (the
    // first the effect id, -1 for none).
    struct PowerUpEffectSlot
    {
        int index = 0;
        int id = -1;
        float value = 0.0f;
    };
    // Places the car from the replay's current and next records; the
    // player's car also takes the current record's power-up state.
    void UpdateCarReplay(int dt) override;
    // The records the replay has reached for this car (either may be null).
    void SetReplayRecords(struct ReplayCarState* current, struct ReplayCarState* next);
    // Back to the replay's start: no records, clock 0, slots cleared.
    void ResetReplay();
    struct ReplayCarState* m_ReplayCurrent = nullptr;
    struct ReplayCarState* m_ReplayNext = nullptr;
    PowerUpEffectSlot m_PowerUpSlots[2];

private:
    void discoverShortcut();
};

// The half extents (x, then z) of the shadow a car's shadow-plane node
// casts: its mesh's largest vertex x and z (never below 0), times 1.2.
void getCarShadowBox(travik::scene::ISceneNode* node, float& x, float& z);
