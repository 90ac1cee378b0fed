#pragma once

#include "engine/collada/IColladaObject.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/scene/CCameraSceneNode.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::collada
{

// A scene camera set up from a camera record. With a target node it looks at
// that node's position every frame, else 100 units along its local -Z axis.
class CCameraSceneNode : public scene::CCameraSceneNode, public IObject
{
public:
    CCameraSceneNode(const CColladaDatabase& database, const SCamera* record);
    ~CCameraSceneNode() override;

    bool onRegisterSceneNode() override;
    const char* getUID() const override { return m_uid.c_str(); }
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_CAMERA; }
    const scene::ISceneNode* getTargetNode() const override { return m_targetNode.get(); }
    scene::ISceneNode* getTargetNode() override { return m_targetNode.get(); }
    // The root sets it when it attaches its cameras, and clears it when it
    // goes, since a target is often an ancestor of its camera.
    void setTargetNode(scene::ISceneNode* node) { m_targetNode = node; }
    const SCamera* getCameraData() const { return m_cameraData; }

private:
    boost::intrusive_ptr<scene::ISceneNode> m_targetNode;
    const SCamera* m_cameraData;
};

} // namespace travik::collada
