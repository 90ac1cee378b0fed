/*
 * Builds and runs one kind of level object from its level records. SceneObjCreate loads a mesh per
 * record and stores the item under the record's index, so one index means the same object in
 * m_objects and m_items, though an item slot can be null. SceneObjUpdateCull sets the culled flag
 * that SceneObjUpdate reads before it steps an item's state machine, whose pickup step leads to
 * the sound and the result. A replay drives the same items from a recorded list and absolute time
 * instead. Cars, camera, sounds and the scene manager are reached through m_race.
 */
#include "game/level/BaseSceneObject.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "game/collision/CCollisionManager.h"
#include "game/base/CustomColladaFactory.h"
#include "game/level/SceneHelper.h"
#include "game/sound/SoundManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

// SceneObjCreate walks this list until it meets "!end", so that entry must stay last. It compares
// against file names already turned to lower case, so a new entry has to be in lower case too.
const char* const ANIMATED_UV_OBJECT_NAMES[] = {
    "turnarrows.bdae",       "turnarrows_short.bdae", "turnarrows_small.bdae", "ice_geizer.bdae",
    "newor_firework2.bdae",  "ice_lavaflow.bdae",     "bah_waterfall01.bdae",  "anim_crowd.bdae",
    "!end",
};

// Gives -1 without a sound manager or a name. PlaySound ignores negative ids, so the result can be
// passed on unchecked.
int SceneObjectRace::GetSoundID(const char* name) const
{
    SoundManager* sounds = SoundManager::Peek();
    return sounds != nullptr && name != nullptr ? sounds->GetSoundID(name) : -1;
}

void SceneObjectRace::PlaySound(int id, const travik::core::vector3df* position)
{
    SoundManager* sounds = SoundManager::Peek();
    if (sounds == nullptr || id < 0)
    {
        return;
    }
    // A null position selects a 2D sound; SceneObjUpdate uses that for objects whose sound has no
    // place in the world.
    if (position != nullptr)
    {
        sounds->Play3D(id, *position, false, 1.0f);
    }
    else
    {
        sounds->Play2D(id, false, 0, false);
    }
}

// Null cars are left out, so the result can be shorter than GetCarCount(). playerPlace counts from
// 1 and is -1 when no player car is among them.
std::vector<SceneObjectCar*> SceneObjectRace::SortCarsByCollectedItems(int& playerPlace) const
{
    std::vector<SceneObjectCar*> cars;
    for (int i = 0; i < GetCarCount(); ++i)
    {
        if (SceneObjectCar* car = GetCar(i))
        {
            cars.push_back(car);
        }
    }
    // The stable sort keeps tied cars in their index order. With 2, 5 and 5 items for cars 0, 1
    // and 2 the order is 1, 2, 0, and a player in car 2 gets place 2.
    std::stable_sort(cars.begin(), cars.end(), [](const SceneObjectCar* a, const SceneObjectCar* b)
                     { return a->GetCollectedItems() > b->GetCollectedItems(); });
    playerPlace = -1;
    for (std::size_t i = 0; i < cars.size() && playerPlace == -1; ++i)
    {
        if (cars[i]->IsPlayerCar())
        {
            playerPlace = static_cast<int>(i) + 1;
        }
    }
    return cars;
}

// One instance, built on the first call and shared by its callers, so a change made through the
// reference is seen by them all.
SceneObjectRace& SceneObjectRace::Neutral()
{
    static SceneObjectRace neutral;
    return neutral;
}

// ---------------------------------------------------------------------------
// Items

sAnimatedObjectItem::sAnimatedObjectItem(travik::scene::ISceneNode* itemNode, std::unique_ptr<CustomAnimator> itemAnimator,
                                         int itemRespawnTime, int itemSoundId, bool active)
    : node(itemNode), animator(std::move(itemAnimator)), respawnTime(itemRespawnTime), soundId(itemSoundId),
      isActive(active)
{
    // An item starts hidden and appears once SceneObjUpdateCull finds it visible.
    setNodeVisible(false);
}

// The animator is taken off the node before the node leaves the scene graph, so it never outlives
// its target here.
sAnimatedObjectItem::~sAnimatedObjectItem()
{
    if (!node)
    {
        return;
    }
    if (animator)
    {
        animator->removeAnimator(node.get());
        animator.reset();
    }
    node->remove();
}

bool sAnimatedObjectItem::isNodeVisible() const
{
    return node && (node->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0;
}

void sAnimatedObjectItem::setNodeVisible(bool visible)
{
    if (node)
    {
        node->setVisible(visible);
    }
}

// ---------------------------------------------------------------------------
// Building scenes

namespace
{

// Walks the tree below root with an explicit stack instead of recursion. The root itself is not
// tested, so it stays even if it is a light.
void removeLightNodes(travik::scene::ISceneNode* root)
{
    std::vector<travik::scene::ISceneNode*> pending{root};
    std::vector<travik::scene::ISceneNode*> lights;
    while (!pending.empty())
    {
        travik::scene::ISceneNode* node = pending.back();
        pending.pop_back();
        for (const travik::scene::ISceneNode& child : node->getChildren())
        {
            // The child list hands out const references, but remove() needs a mutable node. A
            // light is not put on the stack, so nothing below it is searched: it leaves together
            // with its light.
            auto* held = const_cast<travik::scene::ISceneNode*>(&child);
            (child.getType() == travik::scene::ESNT_LIGHT ? lights : pending).push_back(held);
        }
    }
    // Removal waits until the walk is over because it changes the child lists that the loop above
    // iterates.
    for (travik::scene::ISceneNode* light : lights)
    {
        light->remove();
    }
}

// Handles ASCII letters only and so does not depend on the locale.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Cuts the path after its last slash of either kind and lowers the rest:
// "Props/Ice\Ice_Geizer.BDAE" becomes "ice_geizer.bdae". A null attribute or a path ending in a
// slash gives an empty string, which SceneObjCreate takes as an object without a mesh.
std::string SceneObjMeshFileName(const char* attribute)
{
    if (attribute == nullptr)
    {
        return {};
    }
    const char* start = attribute;
    for (const char* p = attribute; *p != '\0'; ++p)
    {
        if (*p == '\\' || *p == '/')
        {
            start = p + 1;
        }
    }
    std::string name;
    for (const char* p = start; *p != '\0'; ++p)
    {
        name.push_back(lowerAscii(*p));
    }
    // Only the last part is kept, so the name cannot climb out of the data
    // folder nor be absolute; a ':' is an ordinary character of a file name
    // here (no drive letters), so "C:mesh.bdae" stays "c:mesh.bdae".
    if (name == "." || name == "..")
    {
        return {};
    }
    return name;
}

// Returns null when the file yields no scene. A null position, rotation or scale leaves the value
// the file gave the root, and without a manager the node is returned unattached.
boost::intrusive_ptr<travik::scene::ISceneNode>
SceneObjConstruct(travik::scene::ISceneManager* manager, CustomColladaFactory* factory, const char* fileName,
                  const travik::core::vector3df* position, const travik::core::quaternion* rotation,
                  const travik::core::vector3df* scale, bool removeLights)
{
    travik::video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    travik::collada::CColladaFactory* hooks = factory;
    boost::intrusive_ptr<travik::scene::ISceneNode> root =
        travik::adopt<travik::scene::ISceneNode>(travik::collada::CColladaDatabase::constructScene(driver, fileName, hooks));
    if (!root)
    {
        return nullptr;
    }
    if (removeLights)
    {
        removeLightNodes(root.get());
    }
    if (position != nullptr)
    {
        root->setPosition(*position);
    }
    if (rotation != nullptr)
    {
        root->setRotation(*rotation);
    }
    if (scale != nullptr)
    {
        root->setScale(*scale);
    }
    if (travik::scene::ISceneNode* sceneRoot = manager != nullptr ? manager->getRootSceneNode() : nullptr)
    {
        sceneRoot->addChild(root.get());
    }
    // Runs after the node has its transform and its parent, since the absolute position depends on
    // both. SceneObjTestPickup reads that position.
    root->updateAbsolutePosition(true);
    return root;
}

// ---------------------------------------------------------------------------
// The kind

BaseSceneObject::BaseSceneObject(std::vector<std::unique_ptr<TrackObject>> records) : m_objects(std::move(records))
{
}

BaseSceneObject::~BaseSceneObject() = default;

// The bounds check that the getters below rely on: a bad index becomes null here and a fallback
// value there. The sign is tested before the cast, as a negative int would turn into a huge
// size_t.
const TrackObject* BaseSceneObject::record(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_objects.size()
               ? m_objects[static_cast<std::size_t>(index)].get()
               : nullptr;
}

// Null means either an index out of range or a record whose mesh was not loaded, so callers must
// test the result even for a valid index.
sAnimatedObjectItem* BaseSceneObject::SceneObjGetItem(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < m_items.size()
               ? m_items[static_cast<std::size_t>(index)].get()
               : nullptr;
}

// A missing record also reads as -1, the value used for "none" in respawn times.
std::int32_t BaseSceneObject::SceneObjGetAttributeInt(int index, int position) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->GetAttributeInt(position) : -1;
}

// A position of -1 is allowed and reads as 0, so a kind without the attribute needs no test at the
// call. The kind is checked before the cast because the attribute list mixes types.
std::uint8_t BaseSceneObject::SceneObjGetAttributeBool(int index, int position) const
{
    const TrackObject* object = record(index);
    if (object == nullptr || position < 0 || static_cast<std::size_t>(position) >= object->attributes.size())
    {
        return 0;
    }
    const Attribute& attribute = *object->attributes[static_cast<std::size_t>(position)];
    return attribute.kind() == ATTRIBUTE_BOOL ? static_cast<const AttributeBool&>(attribute).value : 0;
}

const char* BaseSceneObject::SceneObjGetAttributeString(int index, int position) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->GetAttributeString(position) : nullptr;
}

travik::core::vector3df BaseSceneObject::SceneObjGetPosition(int index) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->position : travik::core::vector3df(0, 0, 0);
}

travik::core::vector3df BaseSceneObject::SceneObjGetRotation(int index) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->rotation : travik::core::vector3df(0, 0, 0);
}

travik::core::vector3df BaseSceneObject::SceneObjGetScale(int index) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->scale : travik::core::vector3df(0, 0, 0);
}

travik::core::quaternion BaseSceneObject::SceneObjGetRotationQuat(int index) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->rotationQuat : travik::core::quaternion();
}

// The pointer leads into the record's own string, so it must not be kept beyond SceneObjRelease.
const char* BaseSceneObject::SceneObjGetName(int index) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->name.c_str() : nullptr;
}

int BaseSceneObject::SceneObjGetType(int index) const
{
    const TrackObject* object = record(index);
    return object != nullptr ? object->type : -1;
}

// Unlike SceneObjGetItem, an index out of range throws here. An empty slot within range still
// gives null.
travik::scene::ISceneNode* BaseSceneObject::SceneObjGetSceneNode(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.size())
    {
        throw std::out_of_range("level object item index");
    }
    const sAnimatedObjectItem* item = m_items[static_cast<std::size_t>(index)].get();
    return item != nullptr ? item->node.get() : nullptr;
}

// The kind maps a behaviour to the attribute position that holds the animation's name; -1 means it
// has no such animation, and the result is null.
const char* BaseSceneObject::SceneObjGetAnim(int index, int behaviour)
{
    const int position = SceneObjGetAnimIndex(behaviour);
    return position == -1 ? nullptr : SceneObjGetAttributeString(index, position);
}

// The index picks the record that names the animation, so it must be the item's own slot. Items
// without an animator are left alone.
void BaseSceneObject::playAnim(sAnimatedObjectItem* item, int index, int behaviour, bool loop)
{
    if (item->animator)
    {
        item->animator->setAnimation(SceneObjGetAnim(index, behaviour), loop, false);
    }
}

// A null record is dropped because SceneObjCreate dereferences the entries of m_objects without a
// test.
void BaseSceneObject::SceneObjAdd(std::unique_ptr<TrackObject> record)
{
    if (record)
    {
        m_objects.push_back(std::move(record));
    }
}

// Builds the items for the records present at the call. A record with no mesh name or a failed
// load gets no item, yet it still goes through SceneObjItemInit and the sphere step. The kind code
// is kept because SceneObjItemUpdate asks for it later.
void BaseSceneObject::SceneObjCreate(bool active, int kindCode)
{
    m_type = kindCode;
    for (int i = 0; i < SceneObjGetCount(); ++i)
    {
        const int meshPosition = SceneObjGetAttributeMeshFile();
        const char* meshAttribute = meshPosition >= 0 ? SceneObjGetAttributeString(i, meshPosition) : nullptr;
        const std::string fileName = SceneObjMeshFileName(meshAttribute);
        if (!fileName.empty())
        {
            const TrackObject& object = *m_objects[static_cast<std::size_t>(i)];
            travik::core::vector3df position = object.position;
            const travik::core::vector3df scale = object.scale;
            // Only the local copy of the position goes to the floor test. The record keeps the
            // position from the level, which culling and pickup sounds go on using.
            if (SceneObjGetAttributeBool(i, SceneObjGetAttributePinnedOnGround()) != 0 &&
                CCollisionManager::s_pInstance != nullptr)
            {
                CCollisionManager::s_pInstance->TestFloorRay(position, 5000.0f, 5000.0f, true, nullptr, false);
            }
            CustomColladaFactory* factory = m_race->GetColladaFactory();
            bool scrolling = false;
            for (const char* const* name = ANIMATED_UV_OBJECT_NAMES; std::strcmp(*name, "!end") != 0; ++name)
            {
                scrolling = scrolling || fileName == *name;
            }
            // The flag lives in the shared factory and has to be set before the load, which is
            // when the factory's hooks are used.
            if (factory != nullptr && scrolling)
            {
                factory->m_animatedTexture = true;
            }
            boost::intrusive_ptr<travik::scene::ISceneNode> node =
                SceneObjConstruct(m_race->GetSceneManager(), factory, fileName.c_str(), &position,
                                  &object.rotationQuat, &scale, true);
            // Cleared whether or not the load worked, so that the next object does not inherit the
            // setting.
            if (factory != nullptr)
            {
                factory->m_animatedTexture = false;
            }
            if (node)
            {
                int soundId = -1;
                const int soundPosition = SceneObjGetAttributeSoundPickup();
                const char* soundName = soundPosition != -1 ? SceneObjGetAttributeString(i, soundPosition) : nullptr;
                if (soundName != nullptr && *soundName != '\0')
                {
                    soundId = m_race->GetSoundID(soundName);
                }
                // The result can be null, so the animator is tested before each use.
                std::unique_ptr<CustomAnimator> animator = CustomAnimator::createAnimator(node.get(), fileName.c_str());
                const int respawnPosition = SceneObjGetAttributeRespawnTime();
                // A respawn time of -1 means the object does not come back after a pickup.
                const int respawnTime = respawnPosition == -1 ? -1 : SceneObjGetAttributeInt(i, respawnPosition);
                // Grows only for records that got a node, so m_items can be shorter than
                // m_objects. If only records 0 and 2 of five load into an empty list, it ends with
                // three slots and slot 1 is null.
                if (m_items.size() < static_cast<std::size_t>(i) + 1)
                {
                    m_items.resize(static_cast<std::size_t>(i) + 1);
                }
                auto item = std::make_unique<sAnimatedObjectItem>(node.get(), std::move(animator), respawnTime,
                                                                  soundId, active);
                if (item->animator)
                {
                    // Played once, not looped, so that it can end and let SceneObjItemUpdate move
                    // the item on to idle.
                    item->animator->setAnimation(SceneObjGetAnim(i, ANIM_BHV_START), false, false);
                }
                m_items[static_cast<std::size_t>(i)] = std::move(item);
            }
        }
        // Called for each record, with or without an item, so an implementation has to cope with a
        // null SceneObjGetItem(i).
        SceneObjItemInit(i);
        if (SceneObjShowSphere())
        {
            // A negative radius is drawn as 10, so an object without a pickup range can still be
            // seen.
            const float radius = SceneObjGetRadius(i);
            auto* manager = dynamic_cast<travik::scene::CSceneManager*>(m_race->GetSceneManager());
            if (travik::scene::ISceneNode* sphere =
                    SceneHelper::AddSphere(manager, m_objects[static_cast<std::size_t>(i)]->position,
                                           radius < 0.0f ? 10.0f : radius, nullptr, SceneObjShowSphereColor()))
            {
                // Kept so that SceneObjRelease can take the spheres out of the scene again.
                m_debugSpheres.emplace_back(sphere);
            }
        }
    }
}

const float* BaseSceneObject::SceneObjShowSphereColor() const
{
    // Static because the caller receives a pointer to it after the method has returned.
    static const float colour[4] = {128.0f, 255.0f, 255.0f, 255.0f};
    return colour;
}

// Brings used, hidden and switched-off items back to their start. isCulled is left as it is until
// the next SceneObjUpdateCull.
void BaseSceneObject::SceneObjReset()
{
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
    {
        sAnimatedObjectItem* item = SceneObjGetItem(i);
        if (item == nullptr)
        {
            continue;
        }
        item->state = OBJ_STATE_START;
        item->respawnTimer = 0;
        playAnim(item, i, ANIM_BHV_START, false);
        item->isActive = true;
        item->isHidden = false;
    }
}

void BaseSceneObject::SceneObjUpdate(int kindCode, int elapsed, SceneObjectCar* car)
{
    m_updateType = kindCode;
    if (car == nullptr)
    {
        return;
    }
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
    {
        sAnimatedObjectItem* item = SceneObjGetItem(i);
        if (item == nullptr)
        {
            continue;
        }
        // Tested before the culled check, so kinds that ask for it notice a car even while the
        // object is out of view.
        if (SceneObjAlwaysTestPickup(kindCode) && SceneObjTestPickup(elapsed, i, item, car))
        {
            SceneObjDidCollide(i, car);
        }
        // A culled item takes no state step, so its respawn timer stands still. Scene and
        // breakable objects that were already used are switched off here, and SceneObjUpdateCull
        // then treats them as culled without measuring the distance.
        if (item->isCulled)
        {
            const int type = SceneObjGetType(i);
            if (item->isActive && (type == TOT_SCENE_OBJECT || type == TOT_BREAKABLE_OBJECT) &&
                item->state == OBJ_STATE_RESPAWN)
            {
                item->isActive = false;
            }
            continue;
        }
        if (!car->IsPlayerCar() && !SceneObjIsAICheckAllowed(i))
        {
            continue;
        }
        // True only on the step from idle to pickup, so the sound and the result below happen once
        // per pickup and not on each step the car stays in range.
        if (!SceneObjItemUpdate(i, elapsed, item, car))
        {
            continue;
        }
        if (item->soundId != -1 && car->IsPlayerCar())
        {
            const travik::core::vector3df position = SceneObjGetPosition(i);
            m_race->PlaySound(item->soundId, SceneObjUse2DSound(i) ? nullptr : &position);
        }
        SceneObjDoResult(i, car);
    }
}

// The cycle is start, idle, pickup, respawn and back to start. Only the step from idle to pickup
// returns true; the caller takes that as the moment to give the result.
bool BaseSceneObject::SceneObjItemUpdate(int index, int elapsed, sAnimatedObjectItem* item, SceneObjectCar* car)
{
    if (item->respawnTimer > 0)
    {
        // Stops at zero instead of going negative: 100 left with 16 elapsed gives 84, and 10 left
        // with 16 elapsed gives 0.
        item->respawnTimer = elapsed >= item->respawnTimer ? 0 : item->respawnTimer - elapsed;
    }
    switch (item->state)
    {
    case OBJ_STATE_IDLE:
        // On page 1, which SceneObjUpdateCull treats as the intro, only sound triggers and sound
        // switches can be set off.
        if (m_type != TOT_SOUND_TRIGGER && m_type != TOT_SOUND_SWITCH && m_race->GetPageKind() == 1)
        {
            return false;
        }
        if (!SceneObjTestPickup(elapsed, index, item, car))
        {
            return false;
        }
        item->state = OBJ_STATE_PICKUP;
        playAnim(item, index, ANIM_BHV_PICKUP, false);
        return true;
    case OBJ_STATE_PICKUP:
        // Waits for the pickup animation to finish. An item without an animator moves on at its
        // next step.
        if (item->animator && !item->animator->isAnimEnded())
        {
            return false;
        }
        item->state = OBJ_STATE_RESPAWN;
        {
            // An object with an "after" animation stays in view and loops it, while one without a
            // name for it disappears.
            const char* after = SceneObjGetAnim(index, ANIM_BHV_AFTER);
            if (after != nullptr && *after != '\0')
            {
                playAnim(item, index, ANIM_BHV_AFTER, true);
            }
            else
            {
                item->isHidden = true;
            }
        }
        // The wait starts when the pickup animation ends, not at the touch: 800 of animation and a
        // respawn time of 5000 bring the object back after about 5800.
        item->respawnTimer = item->respawnTime;
        return false;
    case OBJ_STATE_RESPAWN:
        // With -1 the item stays in this state until it is reset; with 0 it returns at the next
        // step.
        if (item->respawnTime != -1 && item->respawnTimer <= 0)
        {
            item->isHidden = false;
            item->state = OBJ_STATE_START;
            playAnim(item, index, ANIM_BHV_START, false);
        }
        return false;
    // Covers the start state and any value not listed. Until the start animation has ended the
    // item cannot be picked up through this state machine.
    default:
        if (!item->animator || item->animator->isAnimEnded())
        {
            item->state = OBJ_STATE_IDLE;
            playAnim(item, index, ANIM_BHV_IDLE, true);
        }
        return false;
    }
}

bool BaseSceneObject::SceneObjTestPickup(int /*elapsed*/, int index, sAnimatedObjectItem* item, SceneObjectCar* car)
{
    const float radius = SceneObjGetRadius(index);
    // The exact value -1 switches the pickup test off for the object.
    if (radius == -1.0f || item == nullptr || !item->node || car == nullptr)
    {
        return false;
    }
    // The square in double: file radii can be large enough to overflow an int.
    const double r = std::trunc(static_cast<double>(radius));
    const travik::core::vector3df a = car->GetPosition();
    // Uses the node's position, not the record's, so an object pinned to the ground is tested
    // where its mesh was put.
    const travik::core::vector3df b = item->node->getAbsolutePosition();
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    // Comparing squares avoids a root, and the edge itself is outside. A radius of 2.9 is cut to
    // 2, so a car 1.9 away is in range (4 > 3.61) and one 2 away is not.
    return r * r > dx * dx + dy * dy + dz * dz;
}

void BaseSceneObject::SceneObjRotateToPlayer(int index, SceneObjectCar* car)
{
    sAnimatedObjectItem* item = SceneObjGetItem(index);
    if (item == nullptr || !item->node || car == nullptr)
    {
        return;
    }
    // Turns the object about the y axis by the negated heading, plus half a turn when the
    // direction flag is off.
    double a = -static_cast<double>(car->GetHeadingAngle());
    if (!car->GetDirectionFlag())
    {
        a += 3.14159265358979323846;
    }
    // A quaternion holds the sine and cosine of half the angle. Heading 0 with the flag off gives
    // a = pi and so about (0, 1, 0, 0), half a turn. This replaces any rotation the node had.
    item->node->setRotation(travik::core::quaternion(0.0f, static_cast<float>(std::sin(a / 2)), 0.0f,
                                                     static_cast<float>(std::cos(a / 2))));
}

// Loops the animation without touching the item's state, so the next state change can replace it.
void BaseSceneObject::SceneObjSetAnimBhv(int index, int behaviour)
{
    sAnimatedObjectItem* item = index < SceneObjGetCount() ? SceneObjGetItem(index) : nullptr;
    if (item != nullptr)
    {
        playAnim(item, index, behaviour, true);
    }
}

bool BaseSceneObject::SceneObjIsObjInCurrCullingGroupArray(int group, const std::vector<int>& groups)
{
    for (int seen : groups)
    {
        if (seen == group)
        {
            return true;
        }
    }
    return false;
}

// Works in two passes. The first judges each item alone and notes the culling groups that have an
// item in view; the second shows the culled members of those groups.
void BaseSceneObject::SceneObjUpdateCull()
{
    travik::core::vector3df camera(0, 0, 0);
    // The origin set above stands in if the race does not fill in a camera position.
    m_race->GetCameraPosition(camera);
    const int page = m_race->GetPageKind();
    const bool groups = SceneObjTypeUsesCullingGroups();
    std::vector<int> seenGroups;
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
    {
        sAnimatedObjectItem* item = SceneObjGetItem(i);
        if (item == nullptr)
        {
            continue;
        }
        bool visible = false;
        // This branch hides the mesh but leaves isCulled as it was last set.
        if (page == 3 || (page == 1 && !SceneObjDisplayInIntro(i)))
        {
            visible = false;
        }
        else if (SceneObjGetAlwaysVisible(i))
        {
            item->isCulled = false;
            visible = true;
        }
        else if (!item->isActive || item->isHidden)
        {
            // An active item hidden after its pickup counts as not culled, because SceneObjUpdate
            // has to keep running its respawn timer. Only an inactive one is culled here.
            item->isCulled = !item->isActive;
            visible = false;
        }
        else
        {
            const travik::core::vector3df position = SceneObjGetPosition(i);
            const double dx = static_cast<double>(position.x) - camera.x;
            const double dy = static_cast<double>(position.y) - camera.y;
            const double dz = static_cast<double>(position.z) - camera.z;
            // The left side is a squared distance, so SceneObjGetCullingDistance must return a
            // square as well: 90000 for a limit of 300 units.
            if (dx * dx + dy * dy + dz * dz >= static_cast<double>(SceneObjGetCullingDistance(i)))
            {
                visible = false;
            }
            else if (item->animator && !item->animator->isAnimEnded())
            {
                // Within the distance, a running animation skips the frustum test. The item stays
                // unculled, so the state step that waits for the animation's end goes on running.
                visible = true;
            }
            else
            {
                // Needs a node, which the items made by SceneObjCreate have. The box is moved to
                // the record's position before it is tested.
                travik::core::aabbox3df box = item->node->getBoundingBox();
                box.minEdge += position;
                box.maxEdge += position;
                visible = m_race->IsBoxInFrustum(box);
            }
            item->isCulled = !visible;
            // Only items that passed the distance and view tests mark their group; an always
            // visible item does not.
            if (groups && !item->isCulled)
            {
                const int group = SceneObjGetCullingGroupID(i);
                if (group != -1 && !SceneObjIsObjInCurrCullingGroupArray(group, seenGroups))
                {
                    seenGroups.push_back(group);
                }
            }
        }
        // Hides only the mesh. isCulled keeps its result, so SceneObjUpdate still handles the
        // item.
        if (SceneObjUpdateButHideMesh())
        {
            item->setNodeVisible(false);
        }
        else if (visible != item->isNodeVisible())
        {
            item->setNodeVisible(visible);
        }
    }
    if (!groups)
    {
        return;
    }
    // A second pass is needed because the visible member may come late in the list. If items 0 and
    // 4 share group 7 and only 4 is in view, item 0 was culled before the group was noted, and it
    // is shown here.
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
    {
        sAnimatedObjectItem* item = SceneObjGetItem(i);
        if (item == nullptr || !item->isCulled)
        {
            continue;
        }
        const int group = SceneObjGetCullingGroupID(i);
        if (group != -1 && SceneObjIsObjInCurrCullingGroupArray(group, seenGroups))
        {
            item->isCulled = false;
            item->setNodeVisible(true);
        }
    }
}

// The list mixes kinds, so entries of another kind are skipped. The sound plays only for a pickup
// by the player's car, on the step that first passes it.
void BaseSceneObject::SceneObjUpdateReplay(int kindCode, int time, std::vector<AnimatedObjectState>& list)
{
    for (AnimatedObjectState& entry : list)
    {
        if (entry.type != kindCode || entry.item == nullptr)
        {
            continue;
        }
        if (!SceneObjItemUpdateReplay(time, entry.item, entry))
        {
            continue;
        }
        SceneObjectCar* car = m_race->GetCar(entry.carIndex);
        if (entry.item->soundId != -1 && car != nullptr && car->IsPlayerCar() && entry.item->node)
        {
            const travik::core::vector3df position = entry.item->node->getAbsolutePosition();
            m_race->PlaySound(entry.item->soundId, &position);
        }
    }
}

bool BaseSceneObject::SceneObjItemUpdateReplay(int time, sAnimatedObjectItem* item, AnimatedObjectState& entry)
{
    // Switched on at each step, so that going back in time brings a picked object back.
    item->isActive = true;
    // Time is absolute, so a replay can jump either way. At exactly the pickup time the item is
    // still idle.
    if (entry.picked && entry.time < time)
    {
        if (item->animator)
        {
            item->animator->setAnimation(SceneObjGetAnim(entry.index, ANIM_BHV_PICKUP), false, false);
            // The animation is placed by the time since the pickup: a pickup at 4000 seen at 4500
            // jumps to 500. When jumpTo returns true the item is switched off.
            if (item->animator->jumpTo(time - entry.time))
            {
                item->isActive = false;
            }
        }
        // The old flag is read before it is set, so true comes back once per pickup even though
        // this branch runs on each later step.
        const bool first = !entry.replayed;
        entry.replayed = true;
        return first;
    }
    playAnim(item, entry.index, ANIM_BHV_IDLE, true);
    // Cleared before the pickup time, so playing the same stretch again reports the pickup again.
    entry.replayed = false;
    return false;
}

// The spheres are removed by hand, while clearing m_items runs the item destructors, which take
// the meshes out of the scene. Item pointers held elsewhere, as in a replay list, dangle after
// this call.
void BaseSceneObject::SceneObjRelease()
{
    for (const boost::intrusive_ptr<travik::scene::ISceneNode>& sphere : m_debugSpheres)
    {
        sphere->remove();
    }
    m_debugSpheres.clear();
    m_items.clear();
    m_objects.clear();
    m_objects.shrink_to_fit();
}
