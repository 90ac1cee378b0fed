// Turning a shape's paths into the triangles and line strips of a mesh set
// with the GLU polygon tessellator: one final shape per style gathers the
// flattened contours of a style group, the fills are triangulated with the
// odd winding rule and the lines are copied into strips.
//
// Threads: the vertex records handed to GLU and the GLU tessellator itself
// come from one process-wide pool (tesselator_vertex_pool), so
// tessellations must run on one thread (the runtime's main thread) and never
// inside one another.
#pragma once

#include "flash/base/container.h"
#include "flash/flint_types.h"

#include <cstdint>

typedef struct GLUtesselator GLUtesselator;

namespace flint
{

class mesh_set;
class shape_character_def;

// The vertex records of the tessellator: three doubles each, in chunks that
// never move, so a record's address stays valid while GLU holds it. Reset at
// the start of every flush; it grows by whole chunks and never shrinks.
class tesselator_vertex_pool
{
public:
    static constexpr int chunk_slots = 8192;

    static tesselator_vertex_pool& instance();
    void reset() { m_count = 0; }
    // A record set to (x, y, z), or null when memory ran out.
    double* next(double x, double y, double z);
    int get_count() const { return m_count; }
    // Lends the process's GLU tessellator (made once) to one accepter at a
    // time; null while it is lent, when the borrower makes its own.
    GLUtesselator* borrow_tesselator();
    void give_back(GLUtesselator* tess);

private:
    tesselator_vertex_pool() = default;
    ~tesselator_vertex_pool();
    array<double*> m_chunks;
    int m_count = 0;
    GLUtesselator* m_tesselator = nullptr;
    bool m_lent = false;
};

class tesselator_accepter
{
public:
    tesselator_accepter(bool strip_mode, bool lines_mode, bool abs_geq_two);
    ~tesselator_accepter();
    tesselator_accepter(const tesselator_accepter&) = delete;
    tesselator_accepter& operator=(const tesselator_accepter&) = delete;

    // Empties the input vertices, the output points and the indices.
    void clear();

    static void callback_begin(unsigned int primitive_type, void* accepter);
    static void callback_vertex(void* vertex, void* accepter);
    static void callback_combine(double coords[3], void* neighbours[4], float weights[4], void** out,
                                 void* accepter);
    static void callback_error(unsigned int error, void* accepter);
    static void callback_end_tris(void* accepter);
    static void callback_end_strip(void* accepter);

    int m_primitive_type = 0;
    array<point> m_input_vertices;
    array<point> m_output_points;
    array<std::uint16_t> m_indices;
    bool m_lines_mode;
    bool m_strip_mode;
    GLUtesselator* m_tesselator = nullptr;
    bool m_borrowed = false;
    // While a flush runs: where a triangle list that 16-bit indices can no
    // longer reach is handed early (a new layer takes the rest).
    mesh_set* m_spill_target = nullptr;
    int m_spill_style = 0;
    // Set when triangles had to be left out (no target to hand lists to).
    bool m_overflowed = false;

private:
    // Hands the list so far to the spill target; false without one.
    bool spill();
    void add_split_primitive();
    array<int> m_remap;
};

class final_shape
{
public:
    using segment = array<point>;

    final_shape() = default;
    ~final_shape() { clear_segments(); }
    final_shape(const final_shape&) = delete;
    final_shape& operator=(const final_shape&) = delete;

    void init(bool is_line, int style, float tolerance);
    // Flattens the quadratic curve from (x0, y0) through (cx, cy) to
    // (ax, ay) into the current points.
    void add_curve(float x0, float y0, float cx, float cy, float ax, float ay);
    void add_point(const point& p);
    // Stores the current points as a segment (a fill piece joins a segment
    // it meets) and empties them.
    void end_piece();
    // Tessellates the segments into the mesh set's newest layer and drops
    // them.
    void flush(mesh_set* target, tesselator_accepter* accepter);

    bool m_is_line = false;
    int m_style = 0;
    float m_tolerance = 1.0f;
    array<segment*> m_segments;
    array<point> m_current_points;
    point m_last_point;

private:
    void clear_segments();
    bool join_piece();
};

// Fills the mesh set from the shape's paths; a tolerance of 0 or less is
// taken as 1.
void execute_tesselate(mesh_set* target, const shape_character_def* shape, float tolerance);

} // namespace flint
