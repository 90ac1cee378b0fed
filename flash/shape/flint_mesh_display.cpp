// Drawing a mesh set through the render handler.
#include "flash/loader/flint_mesh_set.h"
#include "flash/player/flint_render.h"
#include "flash/shape/flint_styles.h"

namespace flint
{

// Draws the strip first and the triangle list second, each only when it has vertices. Coordinates
// lie flat as x, y pairs, so 8 values are 4 vertices and the size is halved for the handler.
void mesh::display(const fill_style& style, float ratio) const
{
    render_handler* handler = get_render_handler();
    if (m_strip_coords.size() > 0)
    {
        style.apply(0, ratio);
        if (handler)
            handler->draw_mesh_strip(m_strip_coords.data(), m_strip_coords.size() / 2);
    }
    if (m_triangle_coords.size() > 0)
    {
        style.apply(0, ratio);
        if (handler)
            handler->draw_triangle_list(m_triangle_coords.data(), m_triangle_coords.size() / 2,
                                        m_triangle_indices.data(), m_triangle_indices.size());
    }
}

void line_strip::display(const line_style& style, float ratio) const
{
    style.apply(ratio);
    if (render_handler* handler = get_render_handler())
        handler->draw_line_strip(m_coords.data(), m_coords.size() / 2);
}

// Layers are drawn in order, and within a layer the fills go before the lines, so strokes lie over
// their own layer's fills. The styles come from the caller, which lets a morph draw a kept mesh
// with blended colours.
void mesh_set::display(const matrix& m, const cxform& cx, const array<fill_style>& fill_styles,
                       const array<line_style>& line_styles) const
{
    if (render_handler* handler = get_render_handler())
    {
        handler->set_matrix(m);
        handler->set_cxform(cx);
    }
    for (int l = 0; l < m_layers.size(); ++l)
    {
        const layer& current = m_layers[l];
        // A mesh's slot number is its fill style's index, counted from 0; an empty slot is
        // skipped.
        for (int k = 0; k < current.m_meshes.size() && k < fill_styles.size(); ++k)
            if (current.m_meshes[k])
                current.m_meshes[k]->display(fill_styles[k], 1.0f);
        for (int k = 0; k < current.m_line_strips.size(); ++k)
        {
            const line_strip* strip = current.m_line_strips[k];
            // A strip whose style is outside the array is not drawn.
            if (strip->m_style >= 0 && strip->m_style < line_styles.size())
                strip->display(line_styles[strip->m_style], 1.0f);
        }
    }
}

} // namespace flint
