/*
 * Feeds both triangles as two contours of one GLU polygon to a tessellator kept as long as the
 * object, then copies the collected points into the caller's array.
 */
#include "flash/render/flint_triangle_intersector.h"

#include "flash/flint_allocator.h"
#include "flash/shape/flint_tesselate.h"

#include <GL/glu.h>

namespace flint
{

triangle_intersector::triangle_intersector()
    : m_accepter(new (swf::MemHint_None) tesselator_accepter(true, false, true))
{
}

triangle_intersector::~triangle_intersector()
{
    destruct(m_accepter);
}

void triangle_intersector::process(const point* a, const point* b, array<point>* result)
{
    result->clear();
    if (!m_accepter || !m_accepter->m_tesselator || !a || !b)
        return;
    tesselator_vertex_pool& pool = tesselator_vertex_pool::instance();
    // Slots from an earlier call are given up here; those handed out below must stay untouched
    // until gluTessEndPolygon, since GLU holds the pointers.
    pool.reset();
    m_accepter->clear();
    GLUtesselator* tess = m_accepter->m_tesselator;

    const auto feed = [&](const point& p) {
        if (double* slot = pool.next(p.m_x, p.m_y, 0.0))
            gluTessVertex(tess, slot, slot);
    };
    // Opposite windings would cancel to 0 where the triangles overlap: the
    // second is then fed backwards. A degenerate triangle keeps its order.
    const auto turn = [](const point* t) {
        return (t[1].m_y - t[0].m_y) * (t[2].m_x - t[0].m_x) - (t[1].m_x - t[0].m_x) * (t[2].m_y - t[0].m_y);
    };
    // For (0,0),(1,0),(0,1) turn gives -1 and for (0,0),(0,1),(1,0) it gives 1; the product is
    // negative, so b is fed as points 2, 1, 0.
    const bool reverse = turn(a) * turn(b) < 0.0f;

    gluTessBeginPolygon(tess, m_accepter);
    gluTessBeginContour(tess);
    for (int k = 0; k < 3; ++k)
        feed(a[k]);
    gluTessEndContour(tess);
    gluTessBeginContour(tess);
    for (int k = 0; k < 3; ++k)
        feed(b[reverse ? 2 - k : k]);
    gluTessEndContour(tess);
    gluTessEndPolygon(tess);

    const array<point>& out = m_accepter->m_output_points;
    result->resize(out.size());
    for (int k = 0; k < out.size() && k < result->size(); ++k)
        (*result)[k] = out[k];
    m_accepter->m_output_points.clear();
}

} // namespace flint
