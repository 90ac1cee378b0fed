// The drawable geometry of a shape at one flattening tolerance: layers (one
// per style group of the shape) of filled meshes by fill style and line
// strips. The tessellator (flash/shape/) fills mesh sets and draws them
// (flash/shape/flint_mesh_display.cpp); this file holds the data and its
// form in the movie's cache file.
#pragma once

#include "flash/base/container.h"

#include <cstdint>

namespace flint
{

class rt_file;
class fill_style;
class line_style;
struct matrix;
struct cxform;

// The filled geometry of one fill style in one layer.
class mesh
{
public:
    // Appends the points and the indices (which count from the mesh's first
    // point) of a triangle list.
    void set_triangles(const float* coords, int coord_count, const std::uint16_t* indices, int index_count);

    // x and y of each point of one triangle strip.
    array<float> m_strip_coords;
    // x and y of each point of an indexed triangle list, three indices a
    // triangle.
    array<float> m_triangle_coords;
    array<std::uint16_t> m_triangle_indices;

    // Selects the style and draws the strip, then the triangle list.
    void display(const fill_style& style, float ratio) const;
};

class line_strip
{
public:
    line_strip() = default;
    line_strip(int style, const float* coords, int point_count);

    // 0-based line style index.
    int m_style = -1;
    array<float> m_coords;

    void display(const line_style& style, float ratio) const;
};

class mesh_set
{
public:
    struct layer
    {
        layer() = default;
        // Layers own their meshes and strips and are never copied.
        layer(const layer&) = delete;
        layer& operator=(const layer&) = delete;
        ~layer();

        // By 0-based fill style; null where the style has no geometry.
        array<mesh*> m_meshes;
        array<line_strip*> m_line_strips;
    };

    explicit mesh_set(float error_tolerance = 0.0f) : m_error_tolerance(error_tolerance) {}

    float get_error_tolerance() const { return m_error_tolerance; }
    int get_layer_count() const { return m_layers.size(); }
    const layer& get_layer(int index) const { return m_layers[index]; }

    // Building, always on the newest layer (new_layer makes the first).
    void new_layer();
    void expand_styles_to_include(int style);
    mesh* get_mutable_mesh(int style);
    void set_tri_strip(int style, const float* points, int point_count);
    void add_line_strip(int style, const float* points, int point_count);

    // Draws every layer in order, each with its fills before its lines.
    // Geometry whose style lies beyond the arrays given is not drawn.
    void display(const matrix& m, const cxform& cx, const array<fill_style>& fill_styles,
                 const array<line_style>& line_styles) const;

    // The cache file's form: the tolerance, the layer count, then per layer
    // the mesh count with each mesh as a presence byte and its arrays, and
    // the line strips as style and points. All little-endian; an array is a
    // 32-bit count and its elements.
    void output_cached_data(rt_file* out) const;
    // False when the file ends inside the set (the set is left partly
    // read). A set read whole but unfit to draw (a negative line style, or a
    // triangle index past its mesh's points, which drawing would read
    // outside the array) sets damaged.
    bool input_cached_data(rt_file* in, bool* damaged);

private:
    float m_error_tolerance;
    array<layer> m_layers;
};

} // namespace flint
