#pragma once

#include "engine/scene/IMesh.h"
#include "engine/scene/ISceneNode.h"

namespace travik::scene
{

// A node that shows a mesh; such nodes can be flagged as shadow casters.
class IMeshSceneNode : public ISceneNode
{
public:
    using ISceneNode::ISceneNode;

    virtual void setMesh(const boost::intrusive_ptr<IMesh>& mesh) = 0;
    virtual boost::intrusive_ptr<IMesh> getMesh() const = 0;

    // Flags or clears this node as a caster, then passes the value on.
    void setNodeHierarchyAsShadowCaster(bool caster) override;
};

} // namespace travik::scene
