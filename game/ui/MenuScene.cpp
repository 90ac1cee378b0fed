/*
 * Builds the menu's 3D scene once in the constructor, then keeps its light and its touchable
 * objects current. Each update turns the light to follow the camera. Each menu reset looks up the
 * current menu's configuration, refills the four object slots and registers their nodes with the
 * picker, and a touch later tests those slots in order. Because nodes are found by name in the
 * scene manager, the scene has to be attached there before a reset can find them. Picking goes
 * through a table of function pointers, each checked for null before it is called.
 */
#include "game/ui/MenuScene.h"

#include "engine/batch/CBatchMesh.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/math/quaternion.h"
#include "engine/device/IDevice.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameTrace.h"
#include "game/camera/Camera.h"
#include "game/fx/BatchGridSceneNodes.h"
#include "game/level/RayCastManager.h"
#include "game/level/SceneHelper.h"
#include "game/front/Loading.h"
#include "game/front/MenuData.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

int aSOConfigData[SELECTABLE_CONFIG_COUNT][4] = {};

namespace
{

// The menus pick through the game's ray-cast manager.
bool menuPickerIsObjectClicked(int x, int y, travik::scene::ISceneNode* node, bool children)
{
    return RayCastManager::GetInstance()->IsObjectClicked(x, y, node, children);
}

void menuPickerRegister(travik::scene::ISceneNode* node)
{
    RayCastManager::GetInstance()->RegisterNodeForRaycasting(node);
}

void menuPickerUnregister(travik::scene::ISceneNode* node)
{
    RayCastManager::GetInstance()->UnregisterNodeForRaycasting(node);
}

} // namespace

MenuScene::Picker MenuScene::s_picker = {&menuPickerIsObjectClicked, &menuPickerRegister, &menuPickerUnregister};

namespace
{

using travik::core::vector3df;

travik::scene::CSceneManager* menuScenes()
{
    Game* game = Game::s_pInstance;
    return game && game->GetDevice() ? game->GetDevice()->getSceneManager() : nullptr;
}

travik::scene::ISceneNode* findNode(const char* name)
{
    travik::scene::CSceneManager* scenes = menuScenes();
    return scenes && name ? scenes->getSceneNodeFromName(name) : nullptr;
}

vector3df normalisedOrZero(const vector3df& v)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Only an exact zero has to be caught, to avoid dividing by zero. A zero vector comes back
    // unchanged, so callers can pass an offset or a view direction that may have vanished.
    if (squared == 0.0f)
        return v;
    const float length = std::sqrt(squared);
    return vector3df(v.x / length, v.y / length, v.z / length);
}

vector3df cross(const vector3df& a, const vector3df& b)
{
    return vector3df(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The menus draw without fog. Only a race's track sets the global fog, so
// before any race it holds the engine's unset values (full fog in the
// "not set" magenta from the first unit on), and after one the track's
// fog: a fogged material the menus show (the player's car is built from
// its race model) would be drawn in either. Fog that starts beyond
// anything the menu camera sees leaves every such material unfogged.
void menuSceneClearFog(travik::video::IVideoDriver* driver)
{
    travik::video::CGlobalMaterialParameterManager* globals =
        driver != nullptr ? driver->getGlobalMaterialParameterManager() : nullptr;
    if (globals == nullptr)
        return;
    // The fog starts at ten times the default far clip distance and ends at twice that, which
    // keeps the start below the end.
    constexpr float kStart = 10.0f * DeviceConfig::DEFAULT_FAR_CLIP_FIXED;
    for (std::uint32_t fog = 0; fog < 4; ++fog)
    {
        // The colour's id; the density's and the start and end's follow it.
        const std::uint16_t colour = driver->getFogParameterId(fog);
        // 0xFFFF marks a fog slot without a parameter. Adding to it would wrap round and write to
        // unrelated ids.
        if (colour == 0xFFFF)
            continue;
        globals->setParameter(static_cast<std::uint16_t>(colour + 1), 0u, 0.0f);
        globals->setParameter(static_cast<std::uint16_t>(colour + 2), 0u,
                              travik::core::vector2d<float>(kStart, 2.0f * kStart));
    }
}

} // namespace

MenuScene::MenuScene(const char* fileName) : BaseScene(fileName)
{
    if (GameTrace::Active())
        GameTrace::Note(std::string("MenuScene::MenuScene ") + (fileName ? fileName : ""));
    m_lightOffset = vector3df(0.0f, 0.0f, 0.0f);
    m_selectionEnabled = true;
    Game* game = Game::s_pInstance;
    travik::scene::CSceneManager* scenes = menuScenes();
    travik::video::IVideoDriver* driver =
        game && game->GetDevice() ? game->GetDevice()->getVideoDriver() : nullptr;

    menuSceneClearFog(driver);

    travik::scene::ISceneNode* root =
        driver && fileName ? travik::collada::CColladaDatabase::constructScene(
                                 driver, fileName, &travik::collada::CColladaDatabase::DefaultFactory)
                           : nullptr;
    Loading::DisplayFrame();
    // A file that gives no scene leaves the menu with the light alone.
    if (root && scenes)
    {
        SceneHelper::RemoveChildNodeType(root, travik::scene::ESNT_LIGHT);
        scenes->getRootSceneNode()->addChild(root);
        // The root node now holds its own reference, so the one from constructScene is given back.
        // The pointer stays usable for as long as the scene graph keeps the node.
        root->drop();
        m_rootNode = root;

        auto* holder = new travik::scene::CEmptySceneNode(-1);
        // The children to merge are collected first and moved afterwards: adding a child to the
        // holder takes it out of the root's list, which would break a loop still walking that
        // list.
        std::vector<travik::scene::ISceneNode*> merged;
        for (const travik::scene::ISceneNode& child : root->getChildren())
            if (!std::strstr(child.getName(), "_node"))
                merged.push_back(const_cast<travik::scene::ISceneNode*>(&child));
        for (travik::scene::ISceneNode* child : merged)
        {
            child->setFlags(child->getFlags() & ~travik::scene::ISceneNode::ESNF_ANIMATED);
            holder->addChild(child);
        }
        if (!holder->getChildren().empty())
        {
            boost::intrusive_ptr<travik::scene::CBatchMesh> mesh(new travik::scene::CBatchMesh);
            auto* batch = new CustomBatchGridSceneNode(travik::core::dimension2d<std::uint32_t>(16, 16), 1, -1, mesh);
            scenes->getRootSceneNode()->addChild(holder);
            // Culling is off during the compile so that objects outside the current view are not
            // left out of the batch. The earlier setting is then put back, whatever it was.
            const bool culling = scenes->isCullingEnabled();
            scenes->setCullingEnabled(false);
            scenes->compile(holder, batch, false, nullptr, nullptr, vector3df(0.0f, 0.0f, 0.0f));
            scenes->setCullingEnabled(culling);
            scenes->getRootSceneNode()->addChild(batch);
            batch->drop();
            m_batchNode = batch;
        }
        // The batch now stands in for the merged objects, so the holder is detached and its
        // creation reference dropped. When nothing was merged it was never attached, no batch
        // exists and m_batchNode stays null.
        holder->remove();
        holder->drop();
        // The clips the camera plays: the menu views and the transitions.
        m_animator = CustomAnimator::createAnimator(root, fileName);
    }
    // The base removes them with the scene.
    m_sceneRoot = m_rootNode;
    m_extraNode2 = m_batchNode;

    // Only the direction of this offset counts, since it is normalised before use: (0, 5000, 0)
    // becomes (0, 1, 0), straight up.
    m_lightOffset = vector3df(0.0f, 5000.0f, 0.0f);
    if (scenes)
    {
        auto* light = new travik::scene::CLightSceneNode(0, vector3df(0.0f, 0.0f, 0.0f),
                                                         travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f), 100000.0f);
        travik::video::CLight& data = *light->getLightData();
        data.Type = travik::video::ELT_DIRECTIONAL;
        data.AmbientColor = travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f);
        data.SpecularColor = travik::video::SColorf(0.0f, 0.0f, 0.0f, 0.0f);
        data.Attenuation = vector3df(1.0f, 0.0f, 0.0f);
        m_lightNode = light;
        // This class declares a member of the same name that hides the base's, so both have to be
        // set for the base to know the light.
        BaseScene::m_lightNode = light;
        aimLight(normalisedOrZero(m_lightOffset));
        scenes->getRootSceneNode()->addChild(light);
        light->drop();
    }
    Loading::DisplayFrame();
}

MenuScene::~MenuScene() = default;

// Builds the shortest rotation from (0, 0, 1) to d without trigonometry. The direction is expected
// at unit length, which makes k the cosine of the angle between the two.
void MenuScene::aimLight(const vector3df& d)
{
    const vector3df z(0.0f, 0.0f, 1.0f);
    const float k = d.x * z.x + d.y * z.y + d.z * z.z;
    travik::core::quaternion q;
    if (k >= 1.0f)
    {
        q = travik::core::quaternion();
    }
    else if (k <= -1.0f)
    {
        // For the opposite direction s would be 0 and the division below would fail. A half turn
        // about any axis perpendicular to z does the job, and a half turn has 0 as its last
        // quaternion component.
        vector3df axis = normalisedOrZero(cross(vector3df(1.0f, 0.0f, 0.0f), z));
        if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
            axis = normalisedOrZero(cross(vector3df(0.0f, 1.0f, 0.0f), z));
        q = travik::core::quaternion(axis.x, axis.y, axis.z, 0.0f);
    }
    else
    {
        // s is twice the cosine of half the angle, so dividing the cross product by it leaves the
        // sine of the half angle along the axis, and s / 2 is the matching cosine. For d = (0, 1,
        // 0), k is 0, s about 1.414 and c is (-1, 0, 0), giving (-0.707, 0, 0, 0.707), a quarter
        // turn.
        const float s = std::sqrt(2.0f * (1.0f + k));
        const vector3df c = cross(z, d);
        q = travik::core::quaternion(c.x / s, c.y / s, c.z / s, s / 2.0f);
    }
    travik::core::matrix4 rotation = q.getMatrix();
    m_lightNode->setAbsoluteTransformation(rotation);
}

// Treats m_lightOffset as given in the camera's level frame: x runs along r, y is world up and z
// runs along f, from the target towards the camera. With f = (0, 0, 1), r is (1, 0, 0), and an
// offset of (3, 0, 4) aims the light along (0.6, 0, 0.8). A purely vertical offset gives the same
// direction for every camera.
void MenuScene::SceneUpdate(int dt)
{
    BaseScene::SceneUpdate(dt);
    if (!m_lightNode)
        return;
    const Game* game = Game::s_pInstance;
    const Camera* camera = game ? game->GetCamera() : nullptr;
    const travik::scene::ICameraSceneNode* node = camera ? camera->GetCameraNode() : nullptr;
    vector3df f(0.0f, 0.0f, 0.0f);
    if (node)
    {
        const vector3df c = node->getPosition();
        const vector3df t = node->getTarget();
        // The height is left out so that tilting the camera does not tilt the light. Without a
        // camera, or with one looking straight down, f stays zero and only the offset's y part
        // counts.
        f = normalisedOrZero(vector3df(c.x - t.x, 0.0f, c.z - t.z));
    }
    const vector3df r(f.z, 0.0f, -f.x);
    const vector3df d = normalisedOrZero(vector3df(m_lightOffset.x * r.x + m_lightOffset.z * f.x,
                                                   m_lightOffset.x * r.y + m_lightOffset.y + m_lightOffset.z * f.y,
                                                   m_lightOffset.x * r.z + m_lightOffset.z * f.z));
    aimLight(d);
    travik::video::CLight& data = *m_lightNode->getLightData();
    // The colours are written again on every update, so a change made to them elsewhere lasts only
    // until the next one.
    data.AmbientColor = travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f);
    data.DiffuseColor = travik::video::SColorf(0.0f, 0.0f, 0.0f, 1.0f);
    data.SpecularColor = travik::video::SColorf(0.0f, 0.0f, 0.0f, 1.0f);
}

void MenuScene::SceneOnMenuReset(bool force)
{
    BaseScene::SceneOnMenuReset(force);
    SetUpSelectableObjects();
}

void MenuScene::SceneOnTouch(int kind, int x, int y, int)
{
    // Only touch kind 2 picks. Other kinds end here, as does any touch while a camera transition
    // has selection switched off.
    if (kind != 2 || !m_selectionEnabled)
        return;
    bool children = false;
    for (sSelectableObject* record : m_selectableObjects)
    {
        if (!record || !record->nodeName)
            continue;
        travik::scene::ISceneNode* node = findNode(record->nodeName);
        if (record->pickWithChildren)
            children = true;
        // The first slot that is hit ends the search, so the slot order decides between
        // overlapping objects. A record without a callback still uses up the touch.
        if (node && s_picker.isObjectClicked && s_picker.isObjectClicked(x, y, node, children))
        {
            if (record->callback)
                record->callback(static_cast<eTouchEvents>(kind), record);
            return;
        }
    }
}

// Has to run again whenever the current menu changes, as the slots otherwise keep the previous
// menu's records. The records belong to the shared table; the slots only point into it.
void MenuScene::SetUpSelectableObjects()
{
    const Game* game = Game::s_pInstance;
    const int config = MenuRow(game ? game->GetCurrentMenu() : 0).selectConfig;
    for (int slot = 0; slot < 4; ++slot)
    {
        sSelectableObject*& record = m_selectableObjects[slot];
        // The old node is unregistered before the slot is overwritten, since the record's name is
        // the only way back to it.
        if (record && record->nodeName && s_picker.unregisterNode)
            s_picker.unregisterNode(findNode(record->nodeName));
        record = nullptr;
        // A menu whose configuration is out of range gets index 0 for each slot, which leaves them
        // all empty.
        const int index = config >= 0 && config < SELECTABLE_CONFIG_COUNT ? aSOConfigData[config][slot] : 0;
        if (index > 0 && index < SELECTABLE_OBJECT_COUNT)
            record = &aSelectableObjData[index];
        travik::scene::ISceneNode* node = record && record->nodeName ? findNode(record->nodeName) : nullptr;
        if (node && s_picker.registerNode)
            s_picker.registerNode(node);
    }
}

void MenuScene::OnTransitionCamAnimBegin()
{
    // Picking stays off until OnTransitionCamAnimEnd, so each begin needs its end.
    m_selectionEnabled = false;
}

void MenuScene::OnTransitionCamAnimEnd()
{
    BaseScene::OnTransitionCamAnimEnd();
    m_selectionEnabled = true;
}
