// The race car's parts that are scene nodes of the game's effects: the dark
// road-effect plane under the player's car with its soft shadow, the
// coloured head glow, the four skid marks and the two nitro streaks. They
// are members of the race car, built here because the cars stand below the
// effects' folder and the race above both.
#include "game/car/RaceCar.h"

#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/car/RaceCarSceneLook.h"
#include "game/fx/CarShadowSceneNode.h"
#include "game/fx/ColoredSceneNode.h"
#include "game/fx/Trail.h"

#include <algorithm>

using travik::core::quaternion;
using travik::core::vector3df;
using travik::scene::ISceneNode;

namespace
{
constexpr int kFxShadowPlane = 31;
constexpr int kFxGlowHead = 25;
// First of four consecutive m_MeshNodes slots: wheel 0 hangs its skid strip from slot 32 and wheel
// 3 from slot 35.
constexpr int kFxWheelAnchor = 32;
constexpr int kFxBrakeL = 38;
constexpr int kFxBrakeR = 39;
// Red, green, blue and alpha, in the order UpdateCarTrails reads them.
constexpr std::uint8_t kFerovinNitroTrail[4] = {0, 100, 255, 255};

// The mesh of a part's "daem" node, null without one.
boost::intrusive_ptr<travik::scene::IMesh> fxPartMesh(ISceneNode* part)
{
    // A null part, a part without such a node and a failed cast all end in null, on which
    // InitMeshFxNodes leaves the part as it is.
    ISceneNode* found = part != nullptr ? part->getSceneNodeFromType(travik::scene::ESNT_DAE_MESH) : nullptr;
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(found);
    return meshNode != nullptr ? meshNode->getMesh() : nullptr;
}

// Puts made in the place of the part under the car's root node; the root
// holds it.
template <class Node> Node* fxReplacePart(ISceneNode* root, ISceneNode* part, Node* made)
{
    // The root must take its reference before drop gives up the one from new, or the node would be
    // destroyed here. The caller then has to overwrite the part's m_MeshNodes slot, which still
    // points at the removed node.
    root->addChild(made);
    made->drop();
    part->remove();
    return made;
}
} // namespace

void RaceCar::InitMeshFxNodes()
{
    if (m_rootNode == nullptr)
        return;
    const int menu = World().GetCurrentMenu();
    ISceneNode* plane = m_MeshNodes[kFxShadowPlane];
    // The player's car in the race state (the garage's menus 19 and 20 keep
    // the model's own plane).
    if (IsPlayerCar() && plane != nullptr && m_scene != nullptr && m_meshInRaceState && menu != MENU_GARAGE &&
        menu != MENU_GARAGE_CAR_VIEW)
    {
        // This pointer keeps the mesh alive while the part it came from is removed.
        if (const boost::intrusive_ptr<travik::scene::IMesh> mesh = fxPartMesh(plane))
        {
            auto* road = new RoadEffectSceneNode(mesh, -1, vector3df(0, 0, 0), quaternion(), vector3df(1, 1, 1));
            road->setDiffuseColor(0, 0, 0, 255);
            fxReplacePart(m_rootNode, plane, road);
            m_MeshNodes[kFxShadowPlane] = road;
            road->setScale(vector3df(1.2f, 1.2f, 1.2f));
            Game* game = Game::s_pInstance;
            travik::scene::CSceneManager* manager = game != nullptr ? game->GetSceneManager() : nullptr;
            // A two-wheeler keeps the road plane but gets no soft shadow, so its m_CarShadowNode
            // is not set here.
            if ((m_modelFeatures & CARFLAG_TWO_WHEELER) == 0 && manager != nullptr &&
                manager->getVideoDriver() != nullptr)
            {
                float x = 0.0f;
                float z = 0.0f;
                getCarShadowBox(road, x, z);
                auto* shadow = new CarShadowSceneNode(manager->getVideoDriver(), x, z);
                m_rootNode->addChild(shadow);
                shadow->drop();
                m_CarShadowNode = shadow;
            }
        }
    }
    // Unlike the plane, the head glow is replaced for AI cars too and in whatever menu is current.
    ISceneNode* glow = m_MeshNodes[kFxGlowHead];
    if (glow != nullptr)
    {
        if (const boost::intrusive_ptr<travik::scene::IMesh> mesh = fxPartMesh(glow))
        {
            auto* colored = new ColoredSceneNode(mesh, -1, vector3df(0, 0, 0), quaternion(), vector3df(1, 1, 1));
            fxReplacePart(m_rootNode, glow, colored);
            m_MeshNodes[kFxGlowHead] = colored;
        }
    }
}

// Does nothing for a car that InitMeshFxNodes gave no soft shadow, since the cast of a null node
// is null. Without a look the sun position falls back to the origin.
void RaceCar::UpdateCarShadowNode()
{
    auto* shadow = dynamic_cast<CarShadowSceneNode*>(m_CarShadowNode);
    if (shadow == nullptr || m_rootNode == nullptr)
        return;
    shadow->UpdateBuffers(m_Look != nullptr ? m_Look->sunPosition : vector3df(0, 0, 0),
                          m_rootNode->getAbsoluteTransformation());
}

// Builds the strips anew: slots 0 to 3 for the wheels, 4 and 5 for the nitro streaks. The result
// is 1 even when nothing is built; the slots are then null and UpdateCarTrails leaves at its first
// test.
int RaceCar::InitTrails()
{
    // Releasing first lets this run again without leaving old strips in the scene or in their
    // trails' lists.
    ReleaseTrails();
    std::fill(std::begin(m_TrailLevel), std::end(m_TrailLevel), 0.0f);
    // The car's teardown takes the trails out of their lists.
    m_AppearanceNodes.owner = this;
    if (m_Look == nullptr || m_scene == nullptr)
        return 1;
    // After drop the parent holds the node and m_Trails keeps a plain pointer. With a null trail
    // the node still exists but joins no list.
    const auto make = [this](int slot, ISceneNode* parent, TrailSceneNode* node, Trail* trail)
    {
        parent->addChild(node);
        node->drop();
        node->setVisible(true);
        m_Trails[slot] = node;
        if (trail != nullptr)
            trail->AddTrailSceneNode(node);
    };
    for (int wheel = 0; wheel < 4; ++wheel)
        if (ISceneNode* anchor = m_MeshNodes[kFxWheelAnchor + wheel])
            make(wheel, anchor, new TrailSceneNode(), m_Look->skidTrail);
    // The streaks come as a pair: a model with just one of the two nodes gets neither.
    if (m_MeshNodes[kFxBrakeL] != nullptr && m_MeshNodes[kFxBrakeR] != nullptr)
    {
        if (m_Look->nitroTrail != nullptr)
        {
            m_Look->nitroTrail->SetTailFade(true);
            m_Look->nitroTrail->SetHeadSmoothing(true);
        }
        make(4, m_MeshNodes[kFxBrakeL], new TrailSceneNode(0.25f, false), m_Look->nitroTrail);
        make(5, m_MeshNodes[kFxBrakeR], new TrailSceneNode(0.25f, true), m_Look->nitroTrail);
    }
    return 1;
}

void RaceCar::ReleaseTrails()
{
    for (TrailSceneNode*& node : m_Trails)
    {
        if (node == nullptr)
            continue;
        // The trail must forget the node before remove, which may destroy it and would leave a
        // dead pointer in the trail's list.
        if (node->m_trail != nullptr)
            node->m_trail->RemoveTrailSceneNode(node);
        node->remove();
        node = nullptr;
    }
}

void RaceCar::UpdateCarTrails(int dt)
{
    // Slot 0 stands for the whole set: when it is null, the streaks and the body reflection are
    // skipped as well.
    if (m_Trails[0] == nullptr)
        return;
    const CarEffectState state = GetEffectState();
    const bool crash = (m_collisionFlags & COLLISION_CRASH_MODE) != 0;
    // This clears the strips but does not return. The skid section below may raise the wheel
    // levels again, and the next call zeroes them here before they can show a strip.
    if (m_lod < 1 || crash || state.raceKind != 2)
    {
        for (int i = 0; i < CAR_TRAIL_COUNT; ++i)
        {
            if (m_Trails[i] == nullptr)
                continue;
            m_Trails[i]->TrailSceneNodeReset();
            m_Trails[i]->setVisible(false);
            m_TrailLevel[i] = 0.0f;
        }
        // The streak levels are cleared too, because they are copied back into m_TrailLevel
        // further down.
        m_NitroStreaks.level[0] = m_NitroStreaks.level[1] = 0.0f;
    }
    // Visibility follows the levels left by the previous call: a wheel level going from 0 to 1
    // below shows its strip one call later.
    for (int i = 0; i < CAR_TRAIL_COUNT; ++i)
    {
        TrailSceneNode* node = m_Trails[i];
        if (node == nullptr)
            continue;
        const bool visible = m_TrailLevel[i] > 0.0f;
        if (visible != node->IsVisibleNode())
        {
            // A strip shown again never joins the one it left.
            if (visible)
                node->TrailSceneNodeReset();
            node->setVisible(visible);
        }
    }

    // Skid marks.
    if (AppHost::m_DriverType != 0 || state.ferovin)
    {
        for (int wheel = 0; wheel < 4; ++wheel)
        {
            TrailSceneNode* node = m_Trails[wheel];
            if (node == nullptr)
                continue;
            // The level only keeps the strip shown; how strong the mark looks comes from the alpha
            // set below.
            m_TrailLevel[wheel] = 1.0f;
            const CarSkidColor color = CarSkidMarkColor(state, wheel, m_EffectRandom);
            // Without setColor the strip keeps its last colour, while its alpha is still renewed.
            if (color.setColor)
            {
                node->m_red = color.r;
                node->m_green = color.g;
                node->m_blue = color.b;
            }
            node->m_alpha = color.a;
        }
    }

    // Nitro streaks and their flames.
    if (state.raceKind == 2)
    {
        const quaternion lean = GetEffectLean(dt);
        // Read once so that the boost test and the nitro level below use the same flag for both
        // sides.
        const bool visual = ShouldShowNitroVisual();
        for (int side = 0; side < 2; ++side)
        {
            TrailSceneNode* node = m_Trails[4 + side];
            if (node == nullptr)
                continue;
            node->setRotation(lean);
            if (travik::collada::IParticleSystemSceneNode* flame = m_FlameParticles[side].GetSystem())
                static_cast<ISceneNode*>(flame)->setRotation(lean);
            // Here the streak has a fixed colour and skips the level and flame volume updates.
            // With its level at 0, the loop above hides it in each call, so it must be shown again
            // here.
            if (state.ferovin)
            {
                node->m_red = kFerovinNitroTrail[0];
                node->m_green = kFerovinNitroTrail[1];
                node->m_blue = kFerovinNitroTrail[2];
                node->m_alpha = kFerovinNitroTrail[3];
                node->setVisible(true);
                continue;
            }
            const CarStreakFrame frame =
                m_NitroStreaks.Update(side, IsNitroBoosting(visual), state, dt, m_EffectRandom);
            // Copied after Update has run for this side; the next call's visibility loop reads it.
            m_TrailLevel[4 + side] = m_NitroStreaks.level[side];
            m_FlameVolume[side] = frame.flameVolume;
            SetNitroParticleVolume(side, frame.flameVolume);
            // Hides the strip in this call instead of waiting for the next visibility loop, and
            // skips the colours.
            if (frame.cleared)
            {
                node->m_alpha = 0;
                node->TrailSceneNodeReset();
                node->setVisible(false);
                continue;
            }
            const int level = GetNitroLevel(visual);
            // The level indexes the colour and offset tables, so a value outside 0 to 2 leaves the
            // last colours in place.
            if (level >= 0 && level <= 2)
            {
                m_FlameParticles[side].SetDiffuseColor(aNitroBoostColors[level]);
                node->m_uA = aNitroBoostOffsets[level][0];
                node->m_uB = aNitroBoostOffsets[level][1];
                node->m_red = aNitroTrailColors[level][0];
                node->m_green = aNitroTrailColors[level][1];
                node->m_blue = aNitroTrailColors[level][2];
            }
            // Clamped before narrowing to a byte, where 300 would wrap to 44 and -1 to 255.
            node->m_alpha = static_cast<std::uint8_t>(std::clamp(frame.alpha, 0, 255));
        }
    }

    // The body's reflection of the road (before the race, driving, crashed).
    UpdateBodyReflection();
}
