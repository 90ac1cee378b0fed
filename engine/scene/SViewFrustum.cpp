#include "engine/scene/SViewFrustum.h"

#include <cmath>
#include <limits>

namespace travik::scene
{
namespace
{

// Row r of a column-major matrix as a plane (a, b, c, d) with a sign.
core::plane3d<float> row(const float* m, int r, float sign)
{
    return {sign * m[r], sign * m[4 + r], sign * m[8 + r], sign * m[12 + r]};
}

core::plane3d<float> add(const core::plane3d<float>& a, const core::plane3d<float>& b)
{
    return {a.normal + b.normal, a.d + b.d};
}

core::vector3df corner(const core::plane3d<float>& a, const core::plane3d<float>& b,
                       const core::plane3d<float>& c)
{
    core::vector3df point;
    if (!a.getIntersectionWithPlanes(b, c, point))
    {
        return {0.0f, 0.0f, 0.0f};
    }
    return point;
}

} // namespace

void SViewFrustum::setFrom(const core::CMatrix4<float>& viewProjection)
{
    const float* m = viewProjection.pointer();
    planes[VF_FAR_PLANE] = add(row(m, 3, 1.0f), row(m, 2, -1.0f));
    // Clip depth starts at 0, so the near plane is z >= 0 rather than w + z >= 0.
    planes[VF_NEAR_PLANE] = row(m, 2, 1.0f);
    planes[VF_LEFT_PLANE] = add(row(m, 3, 1.0f), row(m, 0, 1.0f));
    planes[VF_RIGHT_PLANE] = add(row(m, 3, 1.0f), row(m, 0, -1.0f));
    planes[VF_BOTTOM_PLANE] = add(row(m, 3, 1.0f), row(m, 1, 1.0f));
    planes[VF_TOP_PLANE] = add(row(m, 3, 1.0f), row(m, 1, -1.0f));
    // Without a far plane (a projection to infinity), or with one so far
    // beyond the near plane that its row difference is lost to rounding, the
    // far plane's normal has no usable length: the view then reaches to
    // infinity along the view direction and the far plane never culls.
    const float nearLength = std::sqrt(planes[VF_NEAR_PLANE].normal.getLengthSQ());
    const float farLength = std::sqrt(planes[VF_FAR_PLANE].normal.getLengthSQ());
    const bool farAtInfinity = !(farLength > nearLength * kFarPlaneLimit);
    for (core::plane3d<float>& plane : planes)
    {
        const float length = std::sqrt(plane.normal.getLengthSQ());
        if (!(length > 0.0f))
        {
            // A plane that cannot be formed culls nothing.
            plane = {0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::infinity()};
            continue;
        }
        const float scale = -1.0f / length;
        plane.normal *= scale;
        plane.d *= scale;
    }
    if (farAtInfinity)
    {
        planes[VF_FAR_PLANE] = {-planes[VF_NEAR_PLANE].normal, -std::numeric_limits<float>::infinity()};
        const float infinity = std::numeric_limits<float>::infinity();
        boundingBox = core::aabbox3d<float>(-infinity, -infinity, -infinity, infinity, infinity, infinity);
        return;
    }

    const core::plane3d<float>& far = planes[VF_FAR_PLANE];
    boundingBox.reset(cameraPosition);
    boundingBox.addInternalPoint(corner(far, planes[VF_TOP_PLANE], planes[VF_LEFT_PLANE]));
    boundingBox.addInternalPoint(corner(far, planes[VF_TOP_PLANE], planes[VF_RIGHT_PLANE]));
    boundingBox.addInternalPoint(corner(far, planes[VF_BOTTOM_PLANE], planes[VF_LEFT_PLANE]));
    boundingBox.addInternalPoint(corner(far, planes[VF_BOTTOM_PLANE], planes[VF_RIGHT_PLANE]));
}

bool SViewFrustum::isOutsideBox(const core::aabbox3d<float>& box) const
{
    const core::aabbox3d<float>& view = boundingBox;
    return box.minEdge.x > view.maxEdge.x || box.maxEdge.x < view.minEdge.x ||
           box.minEdge.y > view.maxEdge.y || box.maxEdge.y < view.minEdge.y ||
           box.minEdge.z > view.maxEdge.z || box.maxEdge.z < view.minEdge.z;
}

bool SViewFrustum::isOutsidePlane(const core::aabbox3d<float>& box, VFPLANES plane) const
{
    const core::plane3d<float>& p = planes[plane];
    const core::vector3df nearest(p.normal.x >= 0.0f ? box.minEdge.x : box.maxEdge.x,
                                  p.normal.y >= 0.0f ? box.minEdge.y : box.maxEdge.y,
                                  p.normal.z >= 0.0f ? box.minEdge.z : box.maxEdge.z);
    return p.normal.dotProduct(nearest) + p.d > 0.0f;
}

bool SViewFrustum::intersects3(const core::aabbox3d<float>& box) const
{
    return !isOutsideBox(box) && !isOutsidePlane(box, VF_LEFT_PLANE) &&
           !isOutsidePlane(box, VF_RIGHT_PLANE) && !isOutsidePlane(box, VF_FAR_PLANE);
}

} // namespace travik::scene
