// The area two triangles share, as one triangle strip, found with the GLU
// tessellator's "absolute winding at least two" rule: only what both
// triangles cover has winding two. The render handler clips the shapes of a
// nested mask against the enclosing mask's triangles with it.
//
// Shares the tessellator's process-wide vertex pool: main thread only, never
// inside a shape tessellation.
#pragma once

#include "flash/base/container.h"
#include "flash/flint_types.h"

namespace flint
{

class tesselator_accepter;

class triangle_intersector
{
public:
    triangle_intersector();
    ~triangle_intersector();
    triangle_intersector(const triangle_intersector&) = delete;
    triangle_intersector& operator=(const triangle_intersector&) = delete;

    // a and b point at three points each. On return result holds the common
    // area as one triangle strip (every point after the second closes a
    // triangle with the two before it), or nothing when they do not overlap.
    void process(const point* a, const point* b, array<point>* result);

private:
    tesselator_accepter* m_accepter;
};

} // namespace flint
