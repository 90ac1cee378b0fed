#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/scene/ISceneNode.h"

namespace travik::scene
{

// An invisible node that only carries a transformation for its children,
// given as a whole matrix.
class IDummyTransformationSceneNode : public ISceneNode
{
public:
    // The matrix last set; changing it through the reference does not move
    // the node.
    virtual core::matrix4& getRelativeTransformationMatrix() = 0;
    // Stores the matrix and places the node at its translation, rotation
    // and scale.
    virtual void setRelativeTransformationMatrix(const core::matrix4& matrix) = 0;

protected:
    using ISceneNode::ISceneNode;
};

} // namespace travik::scene
