#include "engine/scene/CDummyTransformationSceneNode.h"

#include "engine/scene/MatrixDecomposition.h"

namespace travik::scene
{

CDummyTransformationSceneNode::CDummyTransformationSceneNode(std::int32_t id)
    : IDummyTransformationSceneNode(id, core::vector3df(0, 0, 0), core::quaternion(0, 0, 0, 1),
                                    core::vector3df(1, 1, 1)),
      m_matrix(core::matrix4::EM4_IDENTITY), m_box(-1, -1, -1, 1, 1, 1)
{
    declareBaseTransform(typeid(CDummyTransformationSceneNode));
    setAutomaticCulling(EAC_OFF);
}

// The rotation is taken from the axes once their scale is divided out, so
// that a scaled and rotated matrix gives the node the very transformation
// it describes.
void CDummyTransformationSceneNode::setRelativeTransformationMatrix(const core::matrix4& matrix)
{
    m_matrix = matrix;
    const float* m = matrix.pointer();
    setPosition(core::vector3df(m[12], m[13], m[14]));
    const core::vector3df scale = columnLengths(m);
    setRotation(rotationOfColumns(m, scale));
    setScale(scale);
}

ISceneNode* CDummyTransformationSceneNode::clone()
{
    auto* copy = new CDummyTransformationSceneNode(getID());
    copy->cloneMembers(this);
    copy->m_matrix = m_matrix;
    copy->m_box = m_box;
    return copy;
}

} // namespace travik::scene
