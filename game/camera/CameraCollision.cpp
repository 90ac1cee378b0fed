// The garage camera's collision with the garage's floor and walls: an
// engine collision-response animator on the camera node whose world is an
// octree over a collision mesh of the scene.
#include "game/camera/Camera.h"

#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNodeAnimatorCollisionResponse.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "game/level/SceneHelper.h"

bool Camera::AddCollisionAnimator(travik::scene::ISceneNode* root, const char* name, const vector3df& radius,
                                  const vector3df& gravity, const vector3df& translation, float)
{
    using namespace travik::scene;
    ISceneNode* named = root && name ? root->getSceneNodeFromName(name) : nullptr;
    if (!named)
        return true;
    ISceneNode* found = named->getSceneNodeFromType(ESNT_MESH);
    if (!found)
        found = named->getSceneNodeFromType(ESNT_DAE_MESH);
    if (!found)
        found = SceneHelper::GetMeshFromNode(root);
    auto* meshNode = dynamic_cast<IMeshSceneNode*>(found);
    if (!meshNode || !meshNode->getMesh())
        return false;

    // The animator lives on the camera node, which holds it; without a node
    // or the engine's animator factory there is nothing to attach.
    auto* manager = dynamic_cast<CSceneManager*>(GetSceneManager());
    ISceneNodeAnimatorFactory* factory = manager ? manager->getSceneNodeAnimatorFactory(0) : nullptr;
    if (!m_pCamNode || !factory)
        return false;
    for (auto it = m_collisionAnimators.begin(); it != m_collisionAnimators.end(); ++it)
    {
        if (it->name == name)
        {
            m_pCamNode->removeAnimator(it->animator.get());
            m_collisionAnimators.erase(it);
            break;
        }
    }
    ISceneNodeAnimator* created = factory->createSceneNodeAnimator(ESNAT_COLLISION_RESPONSE, m_pCamNode);
    if (!created)
        return false;
    m_collisionAnimators.push_back({name, created});
    if (auto* response = dynamic_cast<ISceneNodeAnimatorCollisionResponse*>(created))
    {
        response->setEllipsoidRadius(radius);
        response->setGravity(gravity);
        response->setEllipsoidTranslation(translation);
        const auto world = travik::adopt(new COctTreeTriangleSelector(meshNode->getMesh(), named, 4, false));
        response->setWorld(world.get());
    }
    created->drop();
    return true;
}
