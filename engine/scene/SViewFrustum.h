#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/plane3d.h"
#include "engine/core/math/vector3d.h"

namespace travik::scene
{

// The view volume of a camera: six planes with normals pointing out of the
// volume, the box around the camera position and the four far corners, and
// the camera's matrices indexed like the driver's transformation states.
struct SViewFrustum
{
    enum VFPLANES
    {
        VF_FAR_PLANE = 0,
        VF_NEAR_PLANE,
        VF_LEFT_PLANE,
        VF_RIGHT_PLANE,
        VF_BOTTOM_PLANE,
        VF_TOP_PLANE,
        VF_PLANE_COUNT
    };

    // Matrix slots beyond the driver's three states.
    enum E_MATRIX
    {
        EM_VIEW = 0,
        EM_PROJECTION = 2,
        EM_VIEW_PROJECTION = 3,
        EM_VIEW_INVERSE = 4,
        EM_COUNT = 6
    };

    // A far plane whose normal is shorter than this fraction of the near
    // plane's (a far distance over a million times the near one) is taken
    // to lie at infinity: in floats its row difference is mostly rounding.
    static constexpr float kFarPlaneLimit = 1e-6f;

    // Planes and box from a projection x view matrix whose clip depth runs
    // from 0 at the near plane to w at the far plane. The camera position
    // must be set first: the box grows from it. Without a usable far plane
    // the box is unbounded and the far plane lies at infinity.
    void setFrom(const core::CMatrix4<float>& viewProjection);

    // Outside the frustum's box on some axis: six comparisons that reject
    // most invisible boxes before any plane is looked at.
    bool isOutsideBox(const core::aabbox3d<float>& box) const;
    // The box corner nearest along the plane's normal lies outside the plane.
    bool isOutsidePlane(const core::aabbox3d<float>& box, VFPLANES plane) const;
    // May be visible by the box test and the left, right and far planes;
    // what lies behind the near plane is kept.
    bool intersects3(const core::aabbox3d<float>& box) const;

    core::vector3df cameraPosition;
    core::plane3d<float> planes[VF_PLANE_COUNT] = {{0.0f, 1.0f, 0.0f, -0.0f}, {0.0f, 1.0f, 0.0f, -0.0f},
                                                   {0.0f, 1.0f, 0.0f, -0.0f}, {0.0f, 1.0f, 0.0f, -0.0f},
                                                   {0.0f, 1.0f, 0.0f, -0.0f}, {0.0f, 1.0f, 0.0f, -0.0f}};
    core::aabbox3d<float> boundingBox = core::aabbox3d<float>(-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
    core::CMatrix4<float> matrices[EM_COUNT] = {core::IdentityMatrix, core::IdentityMatrix,
                                                core::IdentityMatrix, core::IdentityMatrix,
                                                core::IdentityMatrix, core::IdentityMatrix};
};

} // namespace travik::scene
