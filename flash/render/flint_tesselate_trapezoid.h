// A shape's filled area as trapezoids, one horizontal slab at a time, and
// its strokes as line strips: the edges are kept pointing down, sorted, and
// swept from top to bottom; in each slab the edges are cut to the slab and
// ordered left to right, and the space between two neighbours is filled
// with the style on their inner side. Nothing in the display path uses it;
// a trapezoid accepter of the caller's choice receives the result.
//
// The sweep keeps its state in process-wide variables: main thread only,
// one shape at a time.
#pragma once

#include "flash/flint_types.h"

namespace flint::tesselate
{

struct trapezoid
{
    float m_y0, m_y1;
    float m_lx0, m_lx1;
    float m_rx0, m_rx1;
};

class trapezoid_accepter
{
public:
    virtual ~trapezoid_accepter() = default;
    virtual void emit_trapezoid(int style, const trapezoid& tr) = 0;
    virtual void emit_line_strip(int style, const point* points, int count) = 0;
};

// One straight piece of outline, begin above end; styles 0-based, -1 none.
struct fill_segment
{
    point m_begin;
    point m_end;
    int m_left_style = -1;
    int m_right_style = -1;
    int m_line_style = -1;
};

// A tolerance of 0 or less is taken as 1.
void begin_shape(trapezoid_accepter* accepter, float tolerance);
void begin_path(int left_style, int right_style, int line_style, float x, float y);
void add_line_segment(float x, float y);
void add_curve_segment(float cx, float cy, float ax, float ay);
void end_path();
// Sweeps the segments into trapezoids and forgets the shape.
void end_shape();

} // namespace flint::tesselate
