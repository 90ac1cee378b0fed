// Morph shapes: a start and an end shape whose styles, bounds and edges are
// blended at an instance's ratio each time it is drawn; the blend is
// tessellated again whenever the ratio changes.
#pragma once

#include "flash/shape/flint_shape.h"

namespace flint
{

class morph2_character_def : public shape_character_def
{
public:
    explicit morph2_character_def(player* owner = nullptr);
    ~morph2_character_def() override;

    using shape_character_def::display;

    // A DefineMorphShape (46) or DefineMorphShape2 (84) body after its id.
    void read(stream* in, int tag_type, bool with_styles, movie_definition_sub* definition);
    bool display(character* instance) override;
    // Blends the styles, bounds and paths at t into this shape's own (what
    // display does before it draws).
    void blend(float t);
    // Blends at the ratio and draws; the mesh is built again only when the
    // ratio differs from the last one drawn.
    void display(const matrix& m, const cxform& cx, float pixel_scale, float ratio);

    shape_character_def* get_start_shape() const { return m_start_shape; }
    shape_character_def* get_end_shape() const { return m_end_shape; }
    const mesh_set* get_mesh() const { return m_mesh; }

    std::uint32_t m_end_edges_offset = 0;
    int m_fill_style_count = 0;
    int m_line_style_count = 0;
    float m_last_ratio = -1.0f;

private:
    shape_character_def* m_start_shape;
    shape_character_def* m_end_shape;
    mesh_set* m_mesh = nullptr;
};

} // namespace flint
