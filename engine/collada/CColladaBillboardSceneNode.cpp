/*
 * Turns a node and its subtree towards the active camera by supplying a different absolute matrix.
 * Each update takes the normal and up vectors from the billboard record, moves them into world
 * space with the parent's matrix, works out the turn and stores the finished matrix in m_facing.
 * While m_facingCamera is set, getAbsoluteTransformation returns that matrix, and children updated
 * afterwards build on it. The camera's position and view matrix are read during the update, so the
 * result shows the camera as it stood then. Without a camera, a record or a parent the node
 * behaves like its base class.
 */
#include "engine/collada/CColladaBillboardSceneNode.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"

#include <algorithm>
#include <cmath>

namespace travik::collada
{
namespace
{

using core::vector3df;

// A zero vector is returned as it is, which avoids a division by zero.
vector3df normalised(vector3df v)
{
    const float length = v.getLength();
    return length == 0.0f ? v : v * (1.0f / length);
}

// The matrix whose columns are x, y and z, without translation.
core::matrix4 columns(const vector3df& x, const vector3df& y, const vector3df& z)
{
    core::matrix4 m;
    m[0] = x.x;
    m[1] = x.y;
    m[2] = x.z;
    m[4] = y.x;
    m[5] = y.y;
    m[6] = y.z;
    m[8] = z.x;
    m[9] = z.y;
    m[10] = z.z;
    return m;
}

// The rotation by the unit quaternion (axis sin(angle / 2), cos(angle / 2)).
core::matrix4 rotationAbout(const vector3df& axis, float angle)
{
    // The axis must have unit length or be zero; a zero axis gives no rotation, whatever the
    // angle.
    const float s = std::sin(angle / 2.0f);
    const float x = axis.x * s;
    const float y = axis.y * s;
    const float z = axis.z * s;
    const float w = std::cos(angle / 2.0f);
    return columns(vector3df(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
                   vector3df(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
                   vector3df(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)));
}

} // namespace

CBillboardSceneNode::CBillboardSceneNode(const CColladaDatabase& database, const SNode* record)
    : CSceneNode(database, record)
{
}

CBillboardSceneNode::~CBillboardSceneNode() = default;

const SBillboard* CBillboardSceneNode::getBillboard() const
{
    const CResFile* file = m_database.getResFile();
    return m_record && file ? file->get(Ref<SBillboard>{m_record->billboard.value}) : nullptr;
}

const core::matrix4& CBillboardSceneNode::getAbsoluteTransformation() const
{
    return m_facingCamera ? m_facing : CSceneNode::getAbsoluteTransformation();
}

void CBillboardSceneNode::updateAbsolutePosition(bool recursive)
{
    scene::ISceneManager* manager = getSceneManager();
    scene::ICameraSceneNode* camera = manager ? manager->getActiveCamera() : nullptr;
    const SBillboard* data = getBillboard();
    scene::ISceneNode* parent = getParent();
    if (!camera || !data || !parent)
    {
        if (m_facingCamera)
        {
            // The base matrix was not kept up while the node faced a camera.
            m_facingCamera = false;
            m_flags |= ESNF_PARENT_CHANGED;
        }
        CSceneNode::updateAbsolutePosition(recursive);
        return;
    }

    core::matrix4 parentLinear = parent->getAbsoluteTransformation();
    const vector3df p = parentLinear.getTranslation();
    // Only the parent's rotation and scale are wanted here; its position is put back through the
    // place matrix at the end.
    parentLinear.setTranslation(vector3df(0, 0, 0));
    const vector3df e = camera->getAbsolutePosition();
    const float* view = camera->getViewMatrix().pointer();
    // The rows of the view matrix hold the camera's axes in world space. The third is negated to
    // point from the scene towards the viewer.
    const vector3df right(view[0], view[4], view[8]);
    const vector3df cameraUp(view[1], view[5], view[9]);
    const vector3df backward(-view[2], -view[6], -view[10]);

    vector3df a(data->normal[0], data->normal[1], data->normal[2]);
    vector3df b(data->up[0], data->up[1], data->up[2]);
    parentLinear.rotateVect(a);
    parentLinear.rotateVect(b);
    // The parent may scale, so the vectors are brought back to unit length.
    a = normalised(a);
    b = normalised(b);
    // With a normal along z and an up along y this gives c along x and d along y. The vector d is
    // the up direction without its part along the normal, so c, d and a are perpendicular even
    // when up is slanted.
    const vector3df c = normalised(b.crossProduct(a));
    const vector3df d = normalised(a.crossProduct(c));
    const vector3df w = data->alignment == SBillboard::ViewPlane ? backward : normalised(e - p);

    core::matrix4 turn;
    if (data->mode == SBillboard::Axial)
    {
        // Front and viewer direction, both flattened onto the plane across b.
        const vector3df g = normalised(c.crossProduct(b));
        const vector3df f = normalised(b.crossProduct(w).crossProduct(b));
        // Rounding can take the product of two unit vectors slightly past 1, where acos returns
        // NaN.
        float angle = std::acos(std::clamp(g.dotProduct(f), -1.0f, 1.0f));
        // The result of acos lies between 0 and pi and does not tell the direction. With b along
        // y, g along z and f along x, the cross product points along b and the angle stays at +90
        // degrees.
        if (g.crossProduct(f).dotProduct(b) < 0.0f)
        {
            angle = -angle;
        }
        turn = rotationAbout(b, angle);
    }
    else
    {
        vector3df x;
        vector3df y;
        vector3df z;
        if (data->alignment == SBillboard::ViewPlane)
        {
            x = right;
            y = cameraUp;
            z = backward;
        }
        else
        {
            z = w;
            // Using the camera's up vector keeps the node upright on the screen.
            x = normalised(cameraUp.crossProduct(z));
            y = normalised(z.crossProduct(x));
        }
        core::matrix4 inverse(core::matrix4::EM4_NOTHING);
        // Normal and up parallel: no frame to turn, the subtree collapses
        // onto the parent's position.
        if (columns(c, d, a).getInverse(inverse))
        {
            // The inverse takes c, d and a to the unit axes, and the columns take those to x, y
            // and z, so the normal ends up along z.
            turn = columns(x, y, z) * inverse;
        }
        else
        {
            turn = columns(vector3df(0, 0, 0), vector3df(0, 0, 0), vector3df(0, 0, 0));
            // Keeps the parent's translation intact in the product below.
            turn[15] = 1.0f;
        }
    }

    core::matrix4 place;
    place.setTranslation(p);
    // Applied from right to left: the node's own transformation, the parent's rotation and scale,
    // the turn, then the parent's position. The node therefore swings about its parent's origin,
    // not its own.
    m_facing = place * turn * parentLinear * getRelativeTransformation();
    m_facingCamera = true;
    m_flags |= ESNF_ABSOLUTE_CHANGED;
    if (recursive)
    {
        for (const ISceneNode& child : getChildren())
        {
            // Has to come after m_facing and m_facingCamera are set, as the children read this
            // node's matrix.
            const_cast<ISceneNode&>(child).updateAbsolutePosition(true);
        }
    }
}

void CBillboardSceneNode::computeOwnBoundingBox()
{
    CSceneNode::computeOwnBoundingBox();
    const SBillboard* data = getBillboard();
    if (!data)
    {
        return;
    }
    // For corners (-1, 0, 0) and (2, 2, 1) the lengths are 1 and 3, so h is 3.
    const float h = std::max(m_box.minEdge.getLength(), m_box.maxEdge.getLength());
    const vector3df up(data->up[0], data->up[1], data->up[2]);
    float* low[3] = {&m_box.minEdge.x, &m_box.minEdge.y, &m_box.minEdge.z};
    float* high[3] = {&m_box.maxEdge.x, &m_box.maxEdge.y, &m_box.maxEdge.z};
    int axis = -1;
    if (data->mode == SBillboard::Axial)
    {
        // An axial billboard keeps its extent along the axis it turns about, but only if up is
        // exactly a unit axis. An up of (0, 1, 0) leaves y alone and widens x and z; a slanted up
        // widens all three.
        for (int i = 0; i < 3; ++i)
        {
            const vector3df unit(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
            if (up == unit)
            {
                axis = i;
            }
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        if (i != axis)
        {
            *low[i] = -h;
            *high[i] = h;
        }
    }
}

const core::aabbox3d<float>& CBillboardSceneNode::getTransformedBoundingBox() const
{
    if ((m_flags & ESNF_BOX_STALE) == 0)
    {
        return m_worldBox;
    }
    m_worldBox = m_box;
    if (const scene::ISceneNode* parent = getParent())
    {
        // Uses the parent's matrix and not m_facing, so the box does not follow the turn towards
        // the camera. Without a parent it stays equal to m_box.
        parent->getAbsoluteTransformation().transformBoxEx(m_worldBox);
    }
    m_flags &= ~ESNF_BOX_STALE;
    return m_worldBox;
}

} // namespace travik::collada
