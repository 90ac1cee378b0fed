// Vector shapes: the paths of quadratic edges of a shape with its fill and
// line styles, read from the DefineShape tags (and, without styles, from
// font glyphs and the two ends of a morph), hit-tested with an even-odd
// crossing count and drawn from mesh sets that are tessellated per zoom
// range and cached.
#pragma once

#include "flash/base/container.h"
#include "flash/flint_types.h"
#include "flash/loader/flint_character_def.h"
#include "flash/shape/flint_styles.h"

#include <cstdint>

namespace flint
{

class character;
class mesh_set;
class movie_definition_sub;
class player;

// One quadratic segment from the previous anchor (or the path's start);
// straight when the control point equals the anchor.
struct edge
{
    edge() = default;
    // Coordinates that are not finite become 0.
    edge(float cx, float cy, float ax, float ay);
    bool is_straight() const { return m_control_x == m_anchor_x && m_control_y == m_anchor_y; }

    float m_control_x = 0;
    float m_control_y = 0;
    float m_anchor_x = 0;
    float m_anchor_y = 0;
};

// A run of edges drawn with one style selection. Selections are 1-based
// indices into the shape's fill or line styles, 0 for none.
struct path
{
    path() = default;
    path(float start_x, float start_y, int fill_0, int fill_1, int line) { reset(start_x, start_y, fill_0, fill_1, line); }
    void reset(float start_x, float start_y, int fill_0, int fill_1, int line);
    bool is_empty() const { return m_edges.size() == 0; }
    // Even-odd count of the crossings of a ray from the point towards +x.
    bool point_test(float x, float y) const;

    int m_fill_style_0 = 0;
    int m_fill_style_1 = 0;
    int m_line_style = 0;
    float m_start_x = 0;
    float m_start_y = 0;
    array<edge> m_edges;
    // This path begins a new style group (a layer of the mesh set).
    bool m_new_shape = false;
};

class shape_character_def : public character_def
{
public:
    explicit shape_character_def(player* owner = nullptr);
    ~shape_character_def() override;
    // Copies styles, paths, bounds and the stroke flags; the mesh cache is
    // left as it is.
    shape_character_def& operator=(const shape_character_def& other);
    shape_character_def(const shape_character_def&) = delete;

    // A shape tag body after its id (with_styles), or the bit widths and
    // records alone (glyphs and morph ends). Never reads past the tag's end.
    void read(stream* in, int tag_type, bool with_styles = true, movie_definition_sub* definition = nullptr);

    bool display(character* instance) override;
    // Chooses or builds the mesh set for the matrix's scale and draws it with
    // the given styles.
    void display(const matrix& m, const cxform& cx, float pixel_scale, const array<fill_style>& fill_styles,
                 const array<line_style>& line_styles) const;
    bool point_test_local(float x, float y) const override;
    void get_bound(rect* out) const override { *out = m_bound; }
    // The box of every start point and anchor.
    void compute_bound(rect* out) const;

    // The meshes built for the scales the shape was drawn at: a 32-bit
    // count, then each set. Reading replaces the sets only with a whole,
    // sound list; a damaged one is dropped with a log line and the meshes
    // are built again when drawn.
    void output_cached_data(rt_file* out, const cache_options& options) override;
    void input_cached_data(rt_file* in) override;

    // Takes the set over.
    void add_mesh_set(mesh_set* set);
    int get_mesh_set_count() const { return m_cached_mesh_sets.size(); }
    const mesh_set* get_mesh_set(int index) const { return m_cached_mesh_sets[index]; }
    void flush_cache();

    const array<fill_style>& get_fill_styles() const { return m_fill_styles; }
    const array<line_style>& get_line_styles() const { return m_line_styles; }
    const array<path>& get_paths() const { return m_paths; }

    array<fill_style> m_fill_styles;
    array<line_style> m_line_styles;
    array<path> m_paths;
    rect m_bound;
    rect m_edge_bound;
    bool m_uses_non_scaling_strokes = false;
    bool m_uses_scaling_strokes = false;

protected:
    // The parent's pixel scale for an instance (1 without a clip parent).
    static float pixel_scale_of(character* instance);

private:
    player* m_owner;
    // Sorted by decreasing tolerance; drawing a const shape fills it.
    mutable array<mesh_set*> m_cached_mesh_sets;
};

// The largest flattening error allowed on screen, in pixels (1 at start);
// set clamps it to 1e-6 .. 1e6.
float get_curve_max_pixel_error();
void set_curve_max_pixel_error(float pixels);

} // namespace flint
