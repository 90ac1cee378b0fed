/*
 * Sorts the records of a loaded track into one handler object per kind code, then drives those
 * handlers through the update, cull, replay, reset and release passes. Small rule functions decide
 * from the code, and for some codes from the current race, which handlers a pass reaches. The race
 * must be set before LoadLevel, because the load rules and the choice of outro scene are read
 * there, while the cull conditions are read again on each pass. Beside the handlers stand the
 * extra scenes, where one index selects the table row, the root node and the animator. They are
 * built hidden at the end of a load and shown on request.
 */
#include "game/level/SceneObjectManager.h"

#include "game/base/GameIds.h"

#include "engine/scene/ISceneNode.h"
#include "game/level/BonusObjects.h"
#include "game/level/CollectibleItem.h"
#include "game/level/SceneObjects.h"
#include "game/level/TriggerObjects.h"
#include "game/base/CustomColladaFactory.h"

#include <cmath>
#include <stdexcept>
#include <utility>

// Rows stand in the order of eExtraBdae, because the same index selects the row, the node and the
// animator. A null name means that the scene has no such node or clip. The two outro rows use the
// same node and clip names, so code that drives one can drive the other by changing the index
// alone.
const SExtraBdae aEXTRA_BDAE[EXTRA_BDAE_COUNT] = {
    {false, "relative_cam.bdae", "relative_cam", "camangle1", "relative_up", nullptr, nullptr, nullptr},
    {false, "carstart.bdae", "racestart_cam", "racestart_anim", nullptr, nullptr, nullptr, nullptr},
    {false, "countdownintro.bdae", "countdown_cam", "countdown_anim", "UpVector", nullptr, nullptr, nullptr},
    {true, "outro.bdae", "outro_cam", "outro_anim", nullptr, "outro_car", "outrocar_anim", "UpNode"},
    {true, "outronowin.bdae", "outro_cam", "outro_anim", nullptr, "outro_car", "outrocar_anim", "UpNode"},
    {true, "anim_1to6.bdae", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

namespace
{

enum : int
{
    // GetKindUpdate returns these values as plain ints, so callers outside this unit see the
    // numbers and they must keep their meaning.
    UPDATE_NONE = 0,
    UPDATE_PLAYER = 1,
    UPDATE_EVERY_CAR = 2
};

// The kinds whose own classes are not built yet run the base's behaviour
// over records without a mesh.
std::unique_ptr<BaseSceneObject> makeKind(int code)
{
    switch (code)
    {
    case TOT_LEVEL:
        return std::make_unique<Level>();
    case TOT_BONUS_NITRO:
        return std::make_unique<BonusNitro>();
    case TOT_NITRO_ACADEMY_BLUE:
        return std::make_unique<NitroAcademyBlue>();
    case TOT_NITRO_ACADEMY_GOLD:
        return std::make_unique<NitroAcademyGold>();
    case TOT_BONUS_POWER:
        return std::make_unique<BonusPower>();
    case TOT_BONUS_CASH:
        return std::make_unique<BonusCash>();
    case TOT_BONUS_EMP:
        return std::make_unique<BonusEMP>();
    case TOT_BONUS_RAGE:
        return std::make_unique<BonusRage>();
    case TOT_COLLECTIBLE_ITEM:
        return std::make_unique<CollectibleItem>();
    case TOT_SCENE_OBJECT:
        return std::make_unique<SceneObject>();
    case TOT_BREAKABLE_OBJECT:
        return std::make_unique<BreakableObject>();
    case TOT_ANIMATED_SCENE_OBJECT:
        return std::make_unique<AnimatedSceneObject>();
    case TOT_TRIGGER_OBJECT:
        return std::make_unique<TriggerObject>();
    case TOT_CONTROLLABLE_ANIMATED_SCENE_OBJECT:
        return std::make_unique<ControllableAnimatedSceneObject>();
    case TOT_JUMP_CAM_TRIGGER:
        return std::make_unique<JumpCamTrigger>();
    case TOT_JUMP_CAM_POSITION:
        return std::make_unique<JumpCamPosition>();
    // Codes without a case, such as TOT_CHECKPOINT, still get an object. No slot is ever left
    // empty, which lets the passes call through m_kinds without a null test.
    default:
        return std::make_unique<BaseSceneObject>();
    }
}

// Tries the node name first and the UID second, so a table entry may hold either. A null name
// gives null, which is how rows without a car node drop out of ExtraBDAEUpdateCar.
travik::scene::ISceneNode* findNode(travik::scene::ISceneNode* root, const char* name)
{
    if (root == nullptr || name == nullptr)
    {
        return nullptr;
    }
    travik::scene::ISceneNode* node = root->getSceneNodeFromName(name);
    return node != nullptr ? node : root->getSceneNodeFromUID(name);
}

} // namespace

travik::core::quaternion SceneObjQuatMultiply(const travik::core::quaternion& a, const travik::core::quaternion& b)
{
    // The constructor takes x, y, z, w, so the real part comes last. The product does not commute:
    // swapping a and b flips the sign of the cross terms, such as a.y * b.z - a.z * b.y.
    return travik::core::quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                    a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                                    a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Uses the half-angle form: the axis is (0, 1, 0) × d = (d.z, 0, -d.x) and c is the cosine of the
// angle. For d = (1, 0, 0), c is 0 and s is about 1.414, giving (0, 0, -0.707, 0.707), a quarter
// turn about z. The result is a unit quaternion only if d has length 1.
travik::core::quaternion SceneObjQuatFromUp(const travik::core::vector3df& d)
{
    const float c = d.y;
    // Already upright, so no turn is needed. The test is >= because rounding in a normalized
    // vector can push d.y slightly above 1.
    if (c >= 1.0f)
    {
        return travik::core::quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // Straight down makes s zero, and the general formula would divide by it. Every horizontal
    // axis gives a shortest half turn here, so the z axis is used, with a real part that is
    // practically zero.
    if (c <= -1.0f)
    {
        return travik::core::quaternion(0.0f, 0.0f, -1.0f, static_cast<float>(std::cos(3.14159265358979323846 / 2)));
    }
    const float s = std::sqrt(2.0f * (1.0f + c));
    return travik::core::quaternion(d.z / s, 0.0f, -d.x / s, s / 2.0f);
}

SceneObjectManager::SceneObjectManager()
{
    for (int code = 0; code < KIND_COUNT; ++code)
    {
        m_kinds[static_cast<std::size_t>(code)] = makeKind(code);
        m_kinds[static_cast<std::size_t>(code)]->SetManager(this);
    }
}

SceneObjectManager::~SceneObjectManager()
{
    // Releasing in the destructor body lets the animators be detached while the nodes, animators
    // and handlers are all still alive, instead of leaving the order to member destruction.
    SceneObjects_Release();
}

void SceneObjectManager::SetRace(SceneObjectRace* race)
{
    // m_race is never null after this, so the other methods use it without a test. The handlers
    // get the same resolved pointer, not the argument.
    m_race = race != nullptr ? race : &SceneObjectRace::Neutral();
    for (auto& kind : m_kinds)
    {
        kind->SetRace(m_race);
    }
}

// The new object receives the race and the manager before it takes the slot. The old object is
// destroyed by the assignment together with what it held, so pointers obtained earlier from GetObj
// for this code become invalid. A null object or a code out of range changes nothing, which keeps
// every slot filled.
void SceneObjectManager::SetKind(int code, std::unique_ptr<BaseSceneObject> kind)
{
    if (code < 0 || code >= KIND_COUNT || !kind)
    {
        return;
    }
    kind->SetRace(m_race);
    kind->SetManager(this);
    m_kinds[static_cast<std::size_t>(code)] = std::move(kind);
}

// Lets one kind reach another through the shared manager. It is defined here because it needs the
// complete SceneObjectManager type, whose header itself includes the base class.
BaseSceneObject* BaseSceneObject::SceneObjGetKind(int code) const
{
    return m_manager != nullptr ? m_manager->GetObj(code) : nullptr;
}

BaseSceneObject* SceneObjectManager::GetObj(int code) const
{
    return code >= 0 && code < KIND_COUNT ? m_kinds[static_cast<std::size_t>(code)].get() : nullptr;
}

const TrackObject* SceneObjectManager::GetSceneObject(int code, int index) const
{
    const BaseSceneObject* kind = GetObj(code);
    if (kind == nullptr || index < 0 || index >= kind->SceneObjGetCount())
    {
        throw std::out_of_range("level object index");
    }
    return kind->SceneObjGetObject(index);
}

// LoadLevel hands the answer to SceneObjCreate once per load, so a later change of race type has
// no effect on kinds already created. In a weekly challenge, for example, the two academy nitro
// kinds get true and the cash bonus gets false.
bool SceneObjectManager::IsKindActive(int code) const
{
    switch (code)
    {
    case TOT_NITRO_ACADEMY_BLUE:
    case TOT_NITRO_ACADEMY_GOLD:
        return m_race->IsWeeklyChallenge();
    case TOT_BONUS_CASH:
        return !m_race->IsWeeklyChallenge();
    case TOT_CHECKPOINT:
        return m_race->GetRaceType() == RACE_TIME_ATTACK || m_race->GetRaceType() == RACE_DUEL;
    case TOT_COLLECTIBLE_ITEM:
        return m_race->GetRaceType() == RACE_COLLECTOR;
    case TOT_LEVEL:
    case TOT_TRIGGER_OBJECT:
    case TOT_CUSTOM_SPLINE:
    case TOT_CUSTOM_TRAFFIC:
    case TOT_JUMP_CAM_POSITION:
    case TOT_CAMERA_SCRIPT:
        return false;
    default:
        return code >= 0 && code < KIND_COUNT;
    }
}

// Takes no account of the race: a kind for which IsKindActive answers false still receives its
// update calls.
int SceneObjectManager::GetKindUpdate(int code)
{
    switch (code)
    {
    case TOT_LEVEL:
    case TOT_TRIGGER_OBJECT:
    case TOT_CUSTOM_SPLINE:
    case TOT_CUSTOM_TRAFFIC:
    case TOT_JUMP_CAM_POSITION:
    case TOT_CAMERA_SCRIPT:
        return UPDATE_NONE;
    case TOT_CHECKPOINT:
    case TOT_ELIMINATION_CHECKPOINT:
    case TOT_COLLECTIBLE_ITEM:
    case TOT_SCENE_OBJECT:
    case TOT_BREAKABLE_OBJECT:
        return UPDATE_EVERY_CAR;
    default:
        return code >= 0 && code < KIND_COUNT ? UPDATE_PLAYER : UPDATE_NONE;
    }
}

// Differs from the load rule on purpose-built cases: checkpoints are culled in every race type,
// while jump camera and weather triggers load but are not culled. A new kind code needs a decision
// in each of the four rule functions, since their defaults accept every valid code.
bool SceneObjectManager::IsKindCulled(int code) const
{
    switch (code)
    {
    case TOT_NITRO_ACADEMY_BLUE:
    case TOT_NITRO_ACADEMY_GOLD:
        return m_race->IsWeeklyChallenge();
    case TOT_BONUS_CASH:
        return !m_race->IsWeeklyChallenge();
    case TOT_COLLECTIBLE_ITEM:
        return m_race->GetRaceType() == RACE_COLLECTOR;
    case TOT_LEVEL:
    case TOT_TRIGGER_OBJECT:
    case TOT_CUSTOM_SPLINE:
    case TOT_CUSTOM_TRAFFIC:
    case TOT_JUMP_CAM_TRIGGER:
    case TOT_JUMP_CAM_POSITION:
    case TOT_CAMERA_SCRIPT:
    case TOT_WEATHER_TRIGGER:
        return false;
    default:
        return code >= 0 && code < KIND_COUNT;
    }
}

bool SceneObjectManager::IsKindReplayed(int code)
{
    switch (code)
    {
    case TOT_LEVEL:
    case TOT_ELIMINATION_CHECKPOINT:
    case TOT_TRIGGER_OBJECT:
    case TOT_CUSTOM_SPLINE:
    case TOT_CUSTOM_TRAFFIC:
    case TOT_CAMERA_SCRIPT:
        return false;
    default:
        return code >= 0 && code < KIND_COUNT;
    }
}

bool SceneObjectManager::LoadLevel(travik::io::IReadFile* file)
{
    std::vector<std::unique_ptr<TrackObject>> records;
    // A null file skips the reading but not the load: the call below still creates all kinds,
    // without new records, and builds the extra scenes, and the result is false.
    const bool whole = file != nullptr && ReadTrackObjects(file, records);
    LoadLevel(std::move(records));
    return whole;
}

void SceneObjectManager::LoadLevel(std::vector<std::unique_ptr<TrackObject>> records)
{
    for (auto& record : records)
    {
        if (!record || record->type >= KIND_COUNT)
        {
            continue;
        }
        // The settings getters read record 0 only, so the first Level record wins and later ones
        // are dropped. The test works because records are added one at a time within this loop.
        if (record->type == TOT_LEVEL && m_kinds[TOT_LEVEL]->SceneObjGetCount() > 0)
        {
            continue;
        }
        if (record->type == TOT_BONUS_CASH && m_race->IsOnlineGame())
        {
            continue;
        }
        m_kinds[record->type]->SceneObjAdd(std::move(record));
    }
    // Creation waits until all records are sorted in, so each kind sees its full set. Kinds that
    // are switched off are called too, with false.
    for (int code = 0; code < KIND_COUNT; ++code)
    {
        m_kinds[static_cast<std::size_t>(code)]->SceneObjCreate(IsKindActive(code), code);
    }
    ExtraBDAELoad();
}

void SceneObjectManager::SceneObjects_Update(int elapsed)
{
    const int cars = m_race->GetCarCount();
    for (int c = 0; c < cars; ++c)
    {
        SceneObjectCar* car = m_race->GetCar(c);
        if (car == nullptr)
        {
            continue;
        }
        for (int code = 1; code < KIND_COUNT; ++code)
        {
            const int update = GetKindUpdate(code);
            if (update == UPDATE_NONE || (update == UPDATE_PLAYER && c != 0))
            {
                continue;
            }
            // Only car 0 carries the elapsed time, so a kind updated for every car does not
            // advance its clock several times a frame. With three cars and elapsed 16, such a kind
            // is called with 16, 0 and 0, while a player-only kind is called once with 16.
            m_kinds[static_cast<std::size_t>(code)]->SceneObjUpdate(code, c == 0 ? elapsed : 0, car);
        }
    }
    SceneObjects_UpdateCull(elapsed);
}

void SceneObjectManager::SceneObjects_UpdateCull(int /*elapsed*/)
{
    for (int code = 0; code < KIND_COUNT; ++code)
    {
        if (IsKindCulled(code))
        {
            m_kinds[static_cast<std::size_t>(code)]->SceneObjUpdateCull();
        }
    }
}

// Takes the place of the car-driven update: states come from the time and the list, and no car is
// involved. The cull pass still follows, as in SceneObjects_Update.
void SceneObjectManager::SceneObjects_UpdateSceneObjectsReplay(int time, std::vector<AnimatedObjectState>& list)
{
    for (int code = 0; code < KIND_COUNT; ++code)
    {
        if (IsKindReplayed(code))
        {
            m_kinds[static_cast<std::size_t>(code)]->SceneObjUpdateReplay(code, time, list);
        }
    }
    SceneObjects_UpdateCull(0);
}

void SceneObjectManager::SceneObjects_Reset()
{
    for (auto& kind : m_kinds)
    {
        kind->SceneObjReset();
    }
}

// The handler objects stay in their slots and only release their contents.
void SceneObjectManager::SceneObjects_Release()
{
    for (auto& kind : m_kinds)
    {
        if (kind)
        {
            kind->SceneObjRelease();
        }
    }
    ExtraBDAEUnLoad();
}

// Null means that the track has no Level record, so callers must test the result.
const char* SceneObjectManager::GetSkyTexture() const
{
    return m_kinds[TOT_LEVEL]->SceneObjGetCount() > 0
               ? m_kinds[TOT_LEVEL]->SceneObjGetAttributeString(0, LEVEL_ATTR_SKY_TEXTURE)
               : nullptr;
}

const char* SceneObjectManager::GetAmbiantSound() const
{
    return m_kinds[TOT_LEVEL]->SceneObjGetCount() > 0
               ? m_kinds[TOT_LEVEL]->SceneObjGetAttributeString(0, LEVEL_ATTR_AMBIENT_SOUND)
               : nullptr;
}

bool SceneObjectManager::IsOppositeSideDriving() const
{
    return m_kinds[TOT_LEVEL]->SceneObjGetAttributeBool(0, LEVEL_ATTR_OPPOSITE_SIDE) != 0;
}

// Loads one of the two outro scenes, chosen by the race's outro flag: with the flag set, scenes 0,
// 1, 2, 3 and 5 are built and 4 is skipped. Slots that already hold a node are left alone, so a
// repeated call only fills gaps.
void SceneObjectManager::ExtraBDAELoad()
{
    const bool outro = m_race->HasOutroFlag();
    CustomColladaFactory* factory = m_race->GetColladaFactory();
    for (int e = 0; e < EXTRA_BDAE_COUNT; ++e)
    {
        if ((e == EXTRA_BDAE_OUTRO && !outro) || (e == EXTRA_BDAE_OUTRO_NO_WIN && outro) ||
            m_extraNodes[static_cast<std::size_t>(e)])
        {
            continue;
        }
        const SExtraBdae& row = aEXTRA_BDAE[e];
        if (factory != nullptr)
        {
            // This flag lives on the factory and affects what it builds next, so it is set for
            // each row before construction and cleared after the loop, to keep the last row's
            // value from reaching later loads.
            factory->m_animatedTexture = row.animatedUV;
        }
        boost::intrusive_ptr<travik::scene::ISceneNode> root =
            SceneObjConstruct(m_race->GetSceneManager(), factory, row.file, nullptr, nullptr, nullptr, true);
        // A scene that fails to build leaves its slot null and the others still load. Showing,
        // hiding or playing it later then does nothing.
        if (!root)
        {
            continue;
        }
        // The animator needs the root pointer, so it is created before the root is moved into its
        // slot. The scene stays hidden until ExtraBDAEActivate.
        m_extraAnimators[static_cast<std::size_t>(e)] = CustomAnimator::createAnimator(root.get(), row.file);
        root->setVisible(false);
        m_extraNodes[static_cast<std::size_t>(e)] = std::move(root);
    }
    if (factory != nullptr)
    {
        factory->m_animatedTexture = false;
    }
}

void SceneObjectManager::ExtraBDAEUnLoad()
{
    for (int e = 0; e < EXTRA_BDAE_COUNT; ++e)
    {
        auto& node = m_extraNodes[static_cast<std::size_t>(e)];
        auto& animator = m_extraAnimators[static_cast<std::size_t>(e)];
        if (node && animator)
        {
            // The animator is detached while its node still exists, and only then destroyed. The
            // node leaves the scene graph before the reference is dropped, since the graph may
            // hold a reference of its own.
            animator->removeAnimator(node.get());
        }
        animator.reset();
        if (node)
        {
            node->remove();
            node.reset();
        }
    }
}

travik::scene::ISceneNode* SceneObjectManager::ExtraBDAEGetNode(int e) const
{
    return e >= 0 && e < EXTRA_BDAE_COUNT ? m_extraNodes[static_cast<std::size_t>(e)].get() : nullptr;
}

CustomAnimator* SceneObjectManager::ExtraBDAEGetAnimator(int e) const
{
    return e >= 0 && e < EXTRA_BDAE_COUNT ? m_extraAnimators[static_cast<std::size_t>(e)].get() : nullptr;
}

void SceneObjectManager::ExtraBDAEActivate(int e, const travik::core::vector3df& position,
                                           const travik::core::quaternion& rotation)
{
    if (travik::scene::ISceneNode* node = ExtraBDAEGetNode(e))
    {
        node->setVisible(true);
        node->setPosition(position);
        node->setRotation(rotation);
    }
}

void SceneObjectManager::ExtraBDAEDeactivate(int e)
{
    if (travik::scene::ISceneNode* node = ExtraBDAEGetNode(e))
    {
        node->setVisible(false);
    }
}

void SceneObjectManager::ExtraBDAELaunchAnim(int e, const char* name, bool loop)
{
    if (CustomAnimator* animator = ExtraBDAEGetAnimator(e))
    {
        animator->setAnimation(name, loop, true);
    }
}

void SceneObjectManager::ExtraBDAELaunchCarAnim(int e)
{
    if (e >= 0 && e < EXTRA_BDAE_COUNT)
    {
        ExtraBDAELaunchAnim(e, aEXTRA_BDAE[e].carAnim, false);
    }
}

// The flag is passed inverted: keepMode false asks the race to switch the camera type. Unlike the
// cut-scene variant, null table names go through unchanged.
void SceneObjectManager::ExtraBDAEChangeCam(int e, const char* clip, bool loop, bool keepMode)
{
    if (e >= 0 && e < EXTRA_BDAE_COUNT)
    {
        m_race->SetAnimatedCamera(!keepMode, aEXTRA_BDAE[e].cameraNode, clip, aEXTRA_BDAE[e].cameraUpNode,
                                  ExtraBDAEGetAnimator(e), loop);
    }
}

void SceneObjectManager::ExtraBDAELaunchCutSceneCam(int e)
{
    if (e < 0 || e >= EXTRA_BDAE_COUNT)
    {
        return;
    }
    const SExtraBdae& row = aEXTRA_BDAE[e];
    m_race->SetCutSceneCamera(row.cameraNode ? row.cameraNode : "", row.cameraAnim ? row.cameraAnim : "",
                              row.cameraUpNode ? row.cameraUpNode : "", ExtraBDAEGetAnimator(e));
}

void SceneObjectManager::ExtraBDAEUpdateCar(int e, SceneObjectCar* car, const travik::core::quaternion& rotation)
{
    travik::scene::ISceneNode* root = ExtraBDAEGetNode(e);
    travik::scene::ISceneNode* carRoot = car != nullptr ? car->GetRootNode() : nullptr;
    if (root == nullptr || carRoot == nullptr)
    {
        return;
    }
    // Only the outro rows name these two nodes, so for every other scene the lookups give null and
    // the car is left where it is.
    travik::scene::ISceneNode* carNode = findNode(root, aEXTRA_BDAE[e].carNode);
    travik::scene::ISceneNode* upNode = findNode(root, aEXTRA_BDAE[e].carUpNode);
    if (carNode == nullptr || upNode == nullptr)
    {
        return;
    }
    const travik::core::vector3df at = carNode->getAbsolutePosition();
    carRoot->setPosition(at);
    travik::core::vector3df d = upNode->getAbsolutePosition() - at;
    // When the two nodes coincide there is no direction to normalize, and dividing by the zero
    // length must be avoided.
    if (d.getLength() != 0.0f)
    {
        d.normalize();
    }
    // The tilt toward the up node is the left factor and the combined turns the right one. The
    // order matters, because exchanging the factors gives a different orientation whenever the
    // tilt and the turn have different axes.
    const travik::core::quaternion up = SceneObjQuatFromUp(d);
    const travik::core::quaternion turn = SceneObjQuatMultiply(carNode->getRotation(), rotation);
    carRoot->setRotation(SceneObjQuatMultiply(up, turn));
}
