#pragma once

#include "engine/collada/CColladaSceneNode.h"

namespace travik::collada
{

// The billboard data a node record may carry.
struct SBillboard
{
    // 2 turns about `up` only; anything else turns freely.
    std::uint32_t mode;
    // 2 aligns with the view plane; anything else points at the viewer.
    std::uint32_t alignment;
    float normal[3];
    float up[3];

    static constexpr std::uint32_t Axial = 2;
    static constexpr std::uint32_t ViewPlane = 2;
};
static_assert(sizeof(SBillboard) == 32);

// A database node that turns its whole subtree toward the active camera each
// time its world transform is computed, freely or about its up axis. Its box
// is widened to hold the subtree in every such orientation.
class CBillboardSceneNode : public CSceneNode
{
public:
    CBillboardSceneNode(const CColladaDatabase& database, const SNode* record);
    ~CBillboardSceneNode() override;

    // The parent's box transform: the node's own turn is left out, as the
    // box already holds every orientation.
    const core::aabbox3d<float>& getTransformedBoundingBox() const override;
    // Recomputed on every call while a camera is active, moved or not.
    void updateAbsolutePosition(bool recursive) override;
    const core::matrix4& getAbsoluteTransformation() const override;

    // Null when the record has no usable billboard data.
    const SBillboard* getBillboard() const;

protected:
    void computeOwnBoundingBox() override;

private:
    // The turned transform; the base's own matrix is used while no camera is
    // active.
    core::matrix4 m_facing;
    bool m_facingCamera = false;
    mutable core::aabbox3d<float> m_worldBox;
};

} // namespace travik::collada
