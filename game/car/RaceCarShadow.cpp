// The projected shadow of the player's race car: the car's mesh flattened
// onto the ground from the sun, on the second morphing body of a car with
// damage morphing and on the "LowRes" mesh otherwise. A member of the race
// car built here, beside its other nodes of the game's effects.
#include "game/car/RaceCar.h"

#include "engine/collada/CColladaMorphingMesh.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/car/RaceCarSceneLook.h"
#include "game/fx/ShadowMeshSceneNode.h"
#include "game/level/SceneHelper.h"

using travik::core::vector3df;
using travik::scene::ISceneNode;

namespace
{
constexpr int kShadowLowRes = 1;
constexpr int kShadowMorphBody = 1;
// The garage's menu builds no projected shadow.
constexpr int kShadowNoMenu = MENU_GARAGE;
} // namespace

void RaceCar::InitCarShadow()
{
    if (!IsPlayerCar() || m_scene == nullptr || !DeviceConfig::s_useMeshShadow || m_rootNode == nullptr ||
        m_ShadowNode != nullptr || m_ShadowMorphNode != nullptr)
        return;
    Game* game = Game::s_pInstance;
    if (game == nullptr || game->GetCurrentMenu() == kShadowNoMenu || World().GetCurrentMenu() == kShadowNoMenu)
        return;
    travik::scene::CSceneManager* manager = game->GetSceneManager();
    travik::video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (driver == nullptr)
        return;
    const vector3df light = m_Look != nullptr ? m_Look->sunPosition : vector3df(0, 0, 0);
    ISceneNode* made = nullptr;
    if (DeviceConfig::s_useCarMorphMesh && (m_modelFeatures & CARFLAG_DAMAGE_MORPH) != 0 &&
        m_MorphMeshes[kShadowMorphBody] != nullptr)
    {
        const boost::intrusive_ptr<travik::collada::IMesh> mesh(m_MorphMeshes[kShadowMorphBody]);
        made = m_ShadowMorphNode = new ShadowMorphingMeshSceneNode(
            driver, mesh, m_rootNode, light, nullptr, -1, vector3df(0, 0, 0), travik::core::quaternion(),
            vector3df(1, 1, 1));
    }
    else
    {
        ISceneNode* lowRes = m_MeshNodes[kShadowLowRes];
        auto* meshNode =
            dynamic_cast<travik::scene::IMeshSceneNode*>(lowRes != nullptr ? SceneHelper::GetMeshFromNode(lowRes)
                                                                            : nullptr);
        const boost::intrusive_ptr<travik::scene::IMesh> mesh = meshNode != nullptr ? meshNode->getMesh() : nullptr;
        if (mesh == nullptr)
            return;
        made = m_ShadowNode = new ShadowMeshSceneNode(driver, mesh, m_rootNode, light, -1, vector3df(0, 0, 0),
                                                      travik::core::quaternion(), vector3df(1, 1, 1));
    }
    manager->getRootSceneNode()->addChild(made);
    made->setSceneManager(manager);
    // The car keeps the reference it was built with; its teardown takes the
    // node out of the scene and drops it.
    m_AppearanceNodes.Hold(made, nullptr);
}

void RaceCar::UpdateMeshShadow()
{
    const ProjectedCarShadow::SCarState state{m_position, m_groundHeight, m_position.y};
    if (auto* shadow = dynamic_cast<ShadowMeshSceneNode*>(m_ShadowNode))
        shadow->SetCarState(state);
    if (auto* shadow = dynamic_cast<ShadowMorphingMeshSceneNode*>(m_ShadowMorphNode))
        shadow->SetCarState(state);
}

void RaceCar::SetShadowGroundTriangle(const vector3df& a, const vector3df& b, const vector3df& c)
{
    const travik::core::triangle3df triangle(a, b, c);
    if (auto* shadow = dynamic_cast<ShadowMorphingMeshSceneNode*>(m_ShadowMorphNode))
        shadow->SetGroundTriangle(triangle);
    else if (auto* shadow = dynamic_cast<ShadowMeshSceneNode*>(m_ShadowNode))
        shadow->SetGroundTriangle(triangle);
}
