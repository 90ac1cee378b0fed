// The base of every level-object kind. One object per kind code holds every
// record of that kind read from the level-object file and, for each record
// naming a mesh, an item: the record's scene node, its animator and its
// run-time state. The base runs an item's whole life: building the node,
// the start / idle / pick-up / respawn cycle, the pick-up sphere test with
// its sound and result, distance and frustum culling with culling groups,
// replay, reset and release. A kind answers configuration questions (which
// attribute position holds what, radius, culling distance) and says what a
// pick-up does.
#pragma once

#include "game/base/GameIds.h"
#include "game/level/CustomAnimator.h"
#include "game/level/SceneObjectServices.h"
#include "game/level/TrackObject.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace travik::scene
{
class ISceneNode;
}

enum eAnimatedObjectState : std::int32_t
{
    OBJ_STATE_START = 0,
    OBJ_STATE_IDLE = 1,
    OBJ_STATE_PICKUP = 2,
    OBJ_STATE_RESPAWN = 3
};

enum eAnimatedObjectBHV : std::int32_t
{
    ANIM_BHV_START = 0,
    ANIM_BHV_IDLE = 1,
    ANIM_BHV_PICKUP = 2,
    ANIM_BHV_AFTER = 3
};

// The mesh files built with scrolling texture coordinates, compared with the
// lower-cased file name; the list ends with "!end".
extern const char* const ANIMATED_UV_OBJECT_NAMES[];

class SceneObjectManager;

struct sAnimatedObjectItem
{
    // Made invisible until the first cull pass decides.
    sAnimatedObjectItem(travik::scene::ISceneNode* node, std::unique_ptr<CustomAnimator> animator, int respawnTime,
                        int soundId, bool active);
    // Takes the animator off the node and the node out of the scene.
    ~sAnimatedObjectItem();
    sAnimatedObjectItem(const sAnimatedObjectItem&) = delete;
    sAnimatedObjectItem& operator=(const sAnimatedObjectItem&) = delete;

    bool isNodeVisible() const;
    void setNodeVisible(bool visible);

    std::int32_t state = OBJ_STATE_START;
    boost::intrusive_ptr<travik::scene::ISceneNode> node;
    std::unique_ptr<CustomAnimator> animator;
    std::int32_t respawnTimer = 0;
    std::int32_t respawnTime = -1;
    std::int32_t soundId = -1;
    bool isActive = false;
    bool isHidden = false;
    bool isCulled = false;
};

// One entry of a recorded replay.
struct AnimatedObjectState
{
    sAnimatedObjectItem* item = nullptr;
    bool picked = false;
    std::int32_t time = 0;
    std::uint16_t index = 0;
    std::uint8_t type = 0;
    std::int32_t carIndex = 0;
    bool replayed = false;
};

class BaseSceneObject
{
public:
    // Squared: 15000 units.
    static constexpr float DEFAULT_CULLING_DISTANCE = 225000000.0f;

    BaseSceneObject() = default;
    // A kind holding these records already, as SceneObjAdd would give them.
    explicit BaseSceneObject(std::vector<std::unique_ptr<TrackObject>> records);
    virtual ~BaseSceneObject();
    BaseSceneObject(const BaseSceneObject&) = delete;
    BaseSceneObject& operator=(const BaseSceneObject&) = delete;

    // Which attribute position holds each common property; -1 for none.
    virtual int SceneObjGetAttributeMeshFile() { return -1; }
    virtual int SceneObjGetAttributeValue() { return -1; }
    virtual int SceneObjGetAttributeRespawnTime() { return -1; }
    virtual int SceneObjGetAttributePinnedOnGround() { return -1; }
    virtual int SceneObjGetAttributeSoundPickup() { return -1; }
    virtual int SceneObjGetAnimIndex(int /*behaviour*/) { return -1; }
    // The pick-up radius in whole units; -1 for none.
    virtual float SceneObjGetRadius(int /*index*/) { return -1.0f; }
    // The clip name of a behaviour; null when the kind has none.
    virtual const char* SceneObjGetAnim(int index, int behaviour);
    virtual bool SceneObjIsAICheckAllowed(int /*index*/) { return true; }
    virtual void SceneObjCreate(bool active, int kindCode);
    virtual void SceneObjReset();
    virtual void SceneObjItemInit(int /*index*/) {}
    virtual void SceneObjUpdate(int kindCode, int elapsed, SceneObjectCar* car);
    virtual bool SceneObjItemUpdate(int index, int elapsed, sAnimatedObjectItem* item, SceneObjectCar* car);
    virtual void SceneObjUpdateReplay(int kindCode, int time, std::vector<AnimatedObjectState>& list);
    virtual bool SceneObjItemUpdateReplay(int time, sAnimatedObjectItem* item, AnimatedObjectState& entry);
    virtual void SceneObjSetAnimBhv(int index, int behaviour);
    virtual void SceneObjUpdateCull();
    virtual float SceneObjGetCullingDistance(int /*index*/) { return DEFAULT_CULLING_DISTANCE; }
    virtual bool SceneObjUpdateButHideMesh() { return false; }
    virtual bool SceneObjGetAlwaysVisible(int /*index*/) { return false; }
    virtual bool SceneObjTypeUsesCullingGroups() { return false; }
    virtual int SceneObjGetCullingGroupID(int /*index*/) { return -1; }
    virtual bool SceneObjIsObjInCurrCullingGroupArray(int group, const std::vector<int>& groups);
    virtual bool SceneObjDisplayInIntro(int /*index*/) { return false; }
    virtual bool SceneObjAlwaysTestPickup(int /*kindCode*/) { return false; }
    virtual void SceneObjDidCollide(int /*index*/, SceneObjectCar* /*car*/) {}
    virtual bool SceneObjUse2DSound(int /*index*/) { return false; }
    virtual void SceneObjDoResult(int /*index*/, SceneObjectCar* /*car*/) {}
    virtual bool SceneObjTestPickup(int elapsed, int index, sAnimatedObjectItem* item, SceneObjectCar* car);
    virtual void SceneObjRotateToPlayer(int index, SceneObjectCar* car);
    virtual void SceneObjAdd(std::unique_ptr<TrackObject> record);
    virtual void SceneObjRelease();
    // A developer's aid: with it on, every record gets a sphere of its
    // pick-up radius (10 when it has none) in this colour (four values of
    // 0 to 255), removed again with the records.
    virtual bool SceneObjShowSphere() { return false; }
    virtual const float* SceneObjShowSphereColor() const;

    // Creates the items of a kind whose records need no load rule.
    void SceneObjCreate() { SceneObjCreate(false, m_type); }

    int SceneObjGetCount() const { return static_cast<int>(m_objects.size()); }
    // The value at a position of record i: the int (-1 for a position of
    // -1), the bool's stored byte 0 to 255 (0 for -1), the string (null for
    // -1). A record outside the list, a position past its attributes or an
    // attribute of another kind gives the same answers.
    std::int32_t SceneObjGetAttributeInt(int index, int position) const;
    std::uint8_t SceneObjGetAttributeBool(int index, int position) const;
    const char* SceneObjGetAttributeString(int index, int position) const;
    travik::core::vector3df SceneObjGetPosition(int index) const;
    travik::core::vector3df SceneObjGetRotation(int index) const;
    travik::core::vector3df SceneObjGetScale(int index) const;
    travik::core::quaternion SceneObjGetRotationQuat(int index) const;
    const TrackObject* SceneObjGetObject(int index) const { return record(index); }
    const char* SceneObjGetName(int index) const;
    int SceneObjGetType(int index) const;
    // Item i's node; throws std::out_of_range past the items, null for a
    // record without one.
    travik::scene::ISceneNode* SceneObjGetSceneNode(int index) const;
    // Item i, or null (no mesh, or outside the list).
    sAnimatedObjectItem* SceneObjGetItem(int index) const;

    void SetRace(SceneObjectRace* race) { m_race = race != nullptr ? race : &SceneObjectRace::Neutral(); }
    // The manager holding this kind, through which a kind reads another's
    // records (triggers, camera markers); null outside a manager.
    void SetManager(const SceneObjectManager* manager) { m_manager = manager; }
    // The kind object of a code in the same manager, or null.
    BaseSceneObject* SceneObjGetKind(int code) const;
    SceneObjectRace& GetRace() const { return *m_race; }
    int GetKindCode() const { return m_type; }

protected:
    const TrackObject* record(int index) const;
    void playAnim(sAnimatedObjectItem* item, int index, int behaviour, bool loop);

    std::int32_t m_type = -1;
    std::vector<std::unique_ptr<sAnimatedObjectItem>> m_items;
    std::vector<std::unique_ptr<TrackObject>> m_objects;
    std::int32_t m_updateType = -1;
    SceneObjectRace* m_race = &SceneObjectRace::Neutral();
    const SceneObjectManager* m_manager = nullptr;
    // The debug spheres of SceneObjShowSphere.
    std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> m_debugSpheres;
};

// Builds a level-object or extra scene: the file's scene through the asset
// factory (the engine's own for null), under the scene manager's root when
// there is one, placed at position (when given) with the rotation and scale,
// its lights taken out when asked. Null when the file builds nothing.
boost::intrusive_ptr<travik::scene::ISceneNode>
SceneObjConstruct(travik::scene::ISceneManager* manager, CustomColladaFactory* factory, const char* fileName,
                  const travik::core::vector3df* position, const travik::core::quaternion* rotation,
                  const travik::core::vector3df* scale, bool removeLights);

// The file name of a mesh attribute, as safe to open: the part after its
// last '\\' or '/', lower-cased; empty for a name that is empty, "." or ".."
// after that. A ':' is kept: it names no drive here.
std::string SceneObjMeshFileName(const char* attribute);
