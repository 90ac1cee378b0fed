// The shape behind a clip's drawing methods: paths, fills and line styles
// added at run time with a pen. Every change empties the mesh cache, and the
// bounds follow the start points and anchors drawn so far.
#pragma once

#include "flash/shape/flint_shape.h"

namespace flint
{

class canvas : public shape_character_def
{
public:
    static constexpr int type_code = 20;

    explicit canvas(player* owner = nullptr);
    bool is(int type) const override { return type == type_code || type == TYPE_CHARACTER_DEF; }

    // Coordinates in twips.
    void move_to(float x, float y);
    void line_to(float x, float y);
    void curve_to(float cx, float cy, float ax, float ay);
    void begin_fill(const rgba& color);
    void end_fill();
    void set_line_style(std::uint16_t width, const rgba& color);
    // Starts a path at the pen with the current styles; a new layer begins a
    // style group drawn over the earlier ones.
    void add_path(bool new_layer);
    // Adds a straight edge back to the start of the current path when it
    // does not end there.
    void close_path();

    float m_pen_x = 0;
    float m_pen_y = 0;
    int m_current_fill = 0;
    int m_current_line = 0;
    int m_current_path = -1;

private:
    void add_edge(const edge& e);
    // Grows the bounds (empty until the first edge) over the point.
    void widen_bound(float x, float y);
    bool m_has_bound = false;
};

} // namespace flint
