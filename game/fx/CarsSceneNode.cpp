/*
 * Admits the cars' branch to each registration walk, except that a CustomSceneManager in the
 * middle of a mid-scene post effect admits it only during its cars pass.
 */
#include "game/fx/CarsSceneNode.h"

#include "game/fx/CustomSceneManager.h"

CarsSceneNode::CarsSceneNode() : ISceneNode(-1, {0, 0, 0}, travik::core::quaternion(), {1, 1, 1})
{
    setAutomaticCulling(travik::scene::EAC_OFF);
}

bool CarsSceneNode::onRegisterSceneNode()
{
    const auto* manager = dynamic_cast<const CustomSceneManager*>(getSceneManager());
    if (manager == nullptr || !manager->m_isPostEffectMidScene)
    {
        return true;
    }
    return manager->m_isCarsPass;
}

travik::scene::E_SCENE_NODE_TYPE CarsSceneNode::getType() const
{
    return travik::scene::ESNT_ANY;
}
