// What the level objects need of a car and of the race around them, kept
// narrow so that the race's cars, camera, race pages and career answer it
// without the level objects reaching into those subjects. The defaults
// answer as a race with nothing around it would: no cars, the in-race page,
// no flags, every box in view, no sponsor bonus, events and counts dropped,
// sounds through the game's sound manager.
#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <vector>

namespace travik::scene
{
class ISceneManager;
class ISceneNode;
} // namespace travik::scene
class CustomAnimator;
class CustomColladaFactory;
struct CCollisionBody;

// A car as the level objects see it.
class SceneObjectCar
{
public:
    virtual ~SceneObjectCar() = default;

    virtual travik::core::vector3df GetPosition() const = 0;
    // The heading angle in radians, and whether the car drives the track's
    // way (a zero flag turns a bonus by a further half turn).
    virtual float GetHeadingAngle() const = 0;
    virtual bool GetDirectionFlag() const { return true; }
    // Index 0 is the local player.
    virtual int GetPlayerIndex() const = 0;
    bool IsPlayerCar() const { return GetPlayerIndex() == 0; }
    // The nitro gauge, 0 to 96 when full.
    virtual float GetNitro() const = 0;
    virtual void SetNitro(float nitro) = 0;
    // The cash gauge, 0 to 100.
    virtual float GetCashGauge() const = 0;
    virtual void SetCashGauge(float cash) = 0;
    // A hook the cars leave empty.
    virtual void SetPowerUp(int /*flag*/) {}
    virtual travik::scene::ISceneNode* GetRootNode() const { return nullptr; }

    // Scripted props, collectibles, breakables and triggers: the lap the
    // car is in, its speed (with the upgrade factor), the forward component
    // of its velocity, the start boost's timer and state flags, its own
    // collision body (null: nothing touches it), its collected-item count,
    // its navigation line and the along-track distance to a point of a line
    // (negative when the point counts as ahead).
    virtual int GetCurrentLap() const { return 1; }
    virtual float GetCurrentSpeed() const { return 0.0f; }
    virtual void AddForwardVelocity(float /*amount*/) {}
    virtual void SetBoostTimer(int /*ms*/) {}
    virtual void AddStateFlags(std::uint32_t /*flags*/) {}
    virtual CCollisionBody* GetCollisionBody() { return nullptr; }
    virtual int GetCollectedItems() const { return 0; }
    virtual void SetCollectedItems(int /*count*/) {}
    virtual int GetNavLine() const { return 0; }
    virtual float GetDistanceWithPos(int /*line*/, int /*segment*/, const travik::core::vector3df& /*position*/) const
    {
        return 0.0f;
    }
};

// The race around the level objects.
class SceneObjectRace
{
public:
    virtual ~SceneObjectRace() = default;

    virtual int GetCarCount() const { return 0; }
    virtual SceneObjectCar* GetCar(int /*index*/) const { return nullptr; }
    // The kind of the race page on show: 1 before the race and on the lost
    // page, 3 on the won page.
    virtual int GetPageKind() const { return 0; }
    // 2 time attack, 3 duel, 8 collector.
    virtual int GetRaceType() const { return 0; }
    virtual bool IsWeeklyChallenge() const { return false; }
    virtual bool IsOnlineGame() const { return false; }
    // Whether the race type ends on the winning outro scene.
    virtual bool HasOutroFlag() const { return false; }
    // The game camera's node position; false without a camera.
    virtual bool GetCameraPosition(travik::core::vector3df& /*position*/) const { return false; }
    // The camera's frustum test of a world box.
    virtual bool IsBoxInFrustum(const travik::core::aabbox3df& /*box*/) const { return true; }
    // Where level-object scenes are built; null builds them detached.
    virtual travik::scene::ISceneManager* GetSceneManager() const { return nullptr; }
    virtual CustomColladaFactory* GetColladaFactory() const { return nullptr; }

    // Pick-up sounds: through the game's sound manager when it exists.
    virtual int GetSoundID(const char* name) const;
    // At the position, volume 1; without one, as a 2D sound.
    virtual void PlaySound(int id, const travik::core::vector3df* position);

    // The game camera as an animated camera (type 1) on a scene's node and
    // clip; recordType makes type 1 the camera's current type.
    virtual void SetAnimatedCamera(bool /*recordType*/, const char* /*cameraNode*/, const char* /*clip*/,
                                   const char* /*upNode*/, CustomAnimator* /*animator*/, bool /*loop*/)
    {
    }
    // The script manager's cut-scene camera, which the game camera takes
    // over when set up with the node name "getCSCamFromScript".
    virtual void SetCutSceneCamera(const char* /*cameraNode*/, const char* /*clip*/, const char* /*upNode*/,
                                   CustomAnimator* /*animator*/)
    {
    }

    // Career and HUD: the active sponsor's bonus of a kind, a scripted
    // event for a car, the trophies' nitro pick-up count and a car's
    // collected-cash total.
    virtual int GetSponsorBonus(int /*kind*/) const { return 0; }
    virtual void FireScriptedEvent(int /*event*/, int /*carIndex*/, float /*first*/, float /*second*/) {}
    virtual void AddNitroPickup() {}
    virtual void AddCollectedCash(int /*carIndex*/, float /*value*/) {}

    // Scripted props, collectibles, breakables and triggers: the race's lap
    // count; the collected-items margin that the HUD shows; the race's cars
    // not disabled, most collected items first (equal counts in car order),
    // with the 1-based place of the first player car (-1 when none); the
    // player's count of broken objects; a scripted cut-scene; a menu change
    // (32: the jump page); the jump camera's position; and the navigation
    // lines' look-ups (-1 when unknown).
    virtual int GetLapCount() const { return 3; }
    virtual void SetCollectedItemsMargin(int /*margin*/) {}
    virtual std::vector<SceneObjectCar*> SortCarsByCollectedItems(int& playerPlace) const;
    virtual void AddBrokenObject() {}
    virtual void LaunchScriptedCutscene(const char* /*name*/, const travik::core::vector3df& /*position*/,
                                        const char* /*cameraNode*/, const char* /*clip*/, const char* /*upNode*/)
    {
    }
    virtual void SetCurrentMenu(int /*menu*/, bool /*force*/) {}
    virtual void SetJumpCameraPosition(const travik::core::vector3df& /*position*/) {}
    virtual int GetNavLineIndexByName(const char* /*name*/) const { return -1; }
    virtual int GetClosestSegmentToPos(int /*line*/, const travik::core::vector3df& /*position*/) const { return -1; }
    virtual int GetClosestLane(int /*line*/, int /*segment*/, const travik::core::vector3df& /*position*/) const
    {
        return -1;
    }

    // The race with nothing around it.
    static SceneObjectRace& Neutral();
};
