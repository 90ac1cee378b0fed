#pragma once

#include "engine/collada/IColladaObject.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/scene/CEmptySceneNode.h"

namespace travik::collada
{

// A transform node made from a node record: it remembers the record (id,
// scope id, user property, initial transform) and takes its box from the
// database meshes below it.
class CSceneNode : public scene::CEmptySceneNode, public collada::IObject
{
public:
    CSceneNode(const CColladaDatabase& database, const SNode* record);
    ~CSceneNode() override;

    const char* getUID() const override;
    const char* getScopeID() const override;
    const void* getUserProperty() const override;
    const char* getUserPropertyStr() const override;
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_NODE; }
    void resetTransform(bool recursive) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }

    const SNode* getRecord() const { return m_record; }
    // The box in this node's space: the union of its database children's
    // boxes, each taken through the child's relative transform (database
    // nodes first computing their own); unchanged without such a child.
    void computeBoundingBox();
    // The union of the world boxes of the meshes below, reached through
    // database nodes; false and the box untouched when there is none.
    bool computeBoundingBox(core::aabbox3d<float>& box) const;

protected:
    void setTransformFromRecord();
    // This node's box from its children's, once their own boxes are ready.
    virtual void computeOwnBoundingBox();

    const SNode* m_record;
    core::aabbox3d<float> m_box;
};

} // namespace travik::collada
