// A shape cut into triangles by ear clipping instead of the GLU
// tessellator: each fill style's edges are gathered into closed rings
// (joining open pieces that meet end to start), a style's rings (outlines
// and holes together) are triangulated at once, and strokes come out as
// line strips. Nothing in the display path uses it; a mesh accepter of the
// caller's choice receives the result.
//
// The collector keeps its state in process-wide variables: main thread
// only, one shape at a time.
#pragma once

#include "flash/base/container.h"
#include "flash/flint_types.h"

namespace flint::tesselate_new
{

class mesh_accepter
{
public:
    virtual ~mesh_accepter() = default;
    virtual void begin_triangles(int style, int triangle_count) = 0;
    // Six values per triangle; vertex_count is three per triangle.
    virtual void emit_triangles(const float* coords, int vertex_count) = 0;
    virtual void end_triangles() = 0;
    virtual void emit_line_strip(int style, const float* coords, int point_count) = 0;
    virtual void finish_shape() = 0;
};

// One path as collected; styles are 0-based, -1 for none.
struct path_part
{
    int m_left_style = -1;
    int m_right_style = -1;
    int m_line_style = -1;
    bool m_closed = false;
    bool m_processed = false;
    array<point> m_points;
};

// A tolerance of 0 or less is taken as 1.
void begin_shape(mesh_accepter* accepter, float tolerance);
void begin_path(int left_style, int right_style, int line_style, float x, float y);
void add_line_segment(float x, float y);
// A quadratic curve from the last point; a control point on the anchor is a
// straight line.
void add_curve_segment(float cx, float cy, float ax, float ay);
void end_path();
// Triangulates what was collected, hands it over and forgets the shape.
void end_shape();

} // namespace flint::tesselate_new
