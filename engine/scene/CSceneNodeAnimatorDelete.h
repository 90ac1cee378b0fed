#pragma once

#include "engine/scene/ISceneNodeAnimator.h"

#include <cstdint>

namespace travik::scene
{

class ISceneManager;

// Once the finish time has passed, queues its node on the scene manager's
// deletion queue (again each frame until the node is gone), so the node is
// removed at the manager's next safe point and never while its own
// animators run. A scene being edited keeps its nodes. The scene manager is
// not held: it owns the nodes that hold the animator.
class CSceneNodeAnimatorDelete : public ISceneNodeAnimator
{
public:
    CSceneNodeAnimatorDelete(ISceneManager* manager, std::uint32_t finishTime);

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_DELETION; }

    std::uint32_t getFinishTime() const { return m_finishTime; }

private:
    std::uint32_t m_finishTime;
    ISceneManager* m_sceneManager;
};

} // namespace travik::scene
