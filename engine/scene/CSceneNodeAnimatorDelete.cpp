/*
 * Passes the node to the scene manager's deletion queue on frames later than the finish time,
 * unless the manager's parameters mark the scene as being edited.
 */
#include "engine/scene/CSceneNodeAnimatorDelete.h"

#include "engine/io/IAttributes.h"
#include "engine/scene/ISceneManager.h"

namespace travik::scene
{

CSceneNodeAnimatorDelete::CSceneNodeAnimatorDelete(ISceneManager* manager, std::uint32_t finishTime)
    : m_finishTime(finishTime), m_sceneManager(manager)
{
}

void CSceneNodeAnimatorDelete::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    // The finish time itself is still too early: with 1000, the node is queued from 1001 on.
    if (node == nullptr || timeMs <= m_finishTime || m_sceneManager == nullptr)
    {
        return;
    }
    const io::IAttributes* parameters = m_sceneManager->getParameters();
    if (parameters != nullptr && parameters->existsAttribute("TRAVIK_Editor") &&
        parameters->getBool("TRAVIK_Editor"))
    {
        return;
    }
    m_sceneManager->addToDeletionQueue(node);
}

ISceneNodeAnimator* CSceneNodeAnimatorDelete::createClone()
{
    // The copy keeps the same absolute finish time rather than starting a new delay.
    return new CSceneNodeAnimatorDelete(m_sceneManager, m_finishTime);
}

} // namespace travik::scene
