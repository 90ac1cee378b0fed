#include "flash/shape/flint_tesselate.h"

#include "flash/flint_log.h"
#include "flash/loader/flint_mesh_set.h"
#include "flash/shape/flint_shape.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace flint
{

namespace
{

// Halving a curve more often than this gives more points than any screen
// needs; it also ends the flattening of coordinates whose flatness never
// drops below the tolerance (infinities).
constexpr int k_max_curve_depth = 16;

// 16-bit indices reach this many points of one triangle list.
constexpr int k_max_list_points = 65536;

bool same_point(const point& a, const point& b)
{
    return a.m_x == b.m_x && a.m_y == b.m_y;
}

// The tessellator's work on a fill, in steps: at each crossing of two edges
// its sweep passes over the fill's points and, some eight times over, the
// edges that one vertical line may meet (fitted to optimised runs on a busy
// machine, a step costs about 5 ns: 500 random edges, 28,000 crossings, 71
// million steps in 0.4 s; 200 random curves of 75 points, 10,000 crossings,
// 178 million in 0.8 s, and of 150 points 328 million in 2 s; 1,000 random
// edges, 113,000 crossings, 565 million in 2.4 s; 2,000 random edges,
// 468,000 crossings, 4.7 billion in 25 s). A fill that would take more than
// this, a stall of about two seconds, is left out; the count depends on the
// fill alone, so a movie always draws the same.
constexpr long long k_max_fill_steps = 400'000'000;
constexpr long long k_steps_per_active_edge = 8;

// Edge pairs compared, and grid cells filled, while counting crossings at
// most: a fill that needs more is taken as over its step budget.
constexpr long long k_max_crossing_work = 1LL << 24;

struct line_segment
{
    double x0, y0, x1, y1;
};

// Twice the signed area of the triangle a b c.
double orientation(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Whether the two segments cross at a point inside both (touching ends and
// collinear overlaps do not count), and where.
bool crossing(const line_segment& a, const line_segment& b, double* x, double* y)
{
    const double d1 = orientation(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0);
    const double d2 = orientation(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1);
    if (!((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)))
        return false;
    const double d3 = orientation(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0);
    const double d4 = orientation(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1);
    if (!((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0)))
        return false;
    const double t = d3 / (d3 - d4);
    *x = a.x0 + t * (a.x1 - a.x0);
    *y = a.y0 + t * (a.y1 - a.y0);
    return true;
}

// Whether tessellating the edges would take more than k_max_fill_steps
// steps: for each crossing, the points and, weighted, the most edges a
// vertical line meets. The crossings are counted only as far as the budget
// goes: the edges are binned into a grid of about one cell an edge by their
// bounding boxes; pairs sharing a cell are tested, and a crossing counts in
// the cell that holds it, so it counts once.
bool over_step_budget(const std::vector<line_segment>& edges)
{
    const int n = static_cast<int>(edges.size());
    if (n < 4)
        return false;
    double min_x = edges[0].x0, max_x = min_x, min_y = edges[0].y0, max_y = min_y;
    for (const line_segment& e : edges)
    {
        // A point that flattening pushed past the float range leaves the
        // fill uncounted: it goes to the tessellator as it is.
        if (!std::isfinite(e.x0) || !std::isfinite(e.y0) || !std::isfinite(e.x1) || !std::isfinite(e.y1))
            return false;
        min_x = std::min({min_x, e.x0, e.x1});
        max_x = std::max({max_x, e.x0, e.x1});
        min_y = std::min({min_y, e.y0, e.y1});
        max_y = std::max({max_y, e.y0, e.y1});
    }
    if (!std::isfinite(max_x - min_x) || !std::isfinite(max_y - min_y))
        return false;
    // The most edges one vertical line meets (every coordinate is finite).
    std::vector<std::pair<double, int>> ends;
    ends.reserve(2 * static_cast<std::size_t>(n));
    for (const line_segment& e : edges)
    {
        ends.emplace_back(std::min(e.x0, e.x1), -1);
        ends.emplace_back(std::max(e.x0, e.x1), 1);
    }
    std::sort(ends.begin(), ends.end());
    long long active = 0, most_active = 0;
    for (const auto& end : ends)
    {
        active -= end.second;
        most_active = std::max(most_active, active);
    }
    const long long max_crossings = k_max_fill_steps / (n + k_steps_per_active_edge * most_active);
    const int grid = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(n))), 1, 256);
    const double cell_w = max_x > min_x ? (max_x - min_x) / grid : 1.0;
    const double cell_h = max_y > min_y ? (max_y - min_y) / grid : 1.0;
    const auto column = [&](double x) { return std::clamp(static_cast<int>((x - min_x) / cell_w), 0, grid - 1); };
    const auto row = [&](double y) { return std::clamp(static_cast<int>((y - min_y) / cell_h), 0, grid - 1); };
    struct cell_range
    {
        int c0, c1, r0, r1;
    };
    std::vector<cell_range> ranges(n);
    std::vector<int> start(static_cast<std::size_t>(grid) * grid + 1, 0);
    long long entries = 0;
    for (int k = 0; k < n; ++k)
    {
        const line_segment& e = edges[k];
        cell_range& r = ranges[k];
        r = {column(std::min(e.x0, e.x1)), column(std::max(e.x0, e.x1)), row(std::min(e.y0, e.y1)),
             row(std::max(e.y0, e.y1))};
        entries += static_cast<long long>(r.c1 - r.c0 + 1) * (r.r1 - r.r0 + 1);
        if (entries > k_max_crossing_work)
            return true;
        for (int y = r.r0; y <= r.r1; ++y)
            for (int x = r.c0; x <= r.c1; ++x)
                ++start[static_cast<std::size_t>(y) * grid + x + 1];
    }
    for (std::size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    std::vector<int> members(static_cast<std::size_t>(entries));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int k = 0; k < n; ++k)
    {
        const cell_range& r = ranges[k];
        for (int y = r.r0; y <= r.r1; ++y)
            for (int x = r.c0; x <= r.c1; ++x)
                members[fill[static_cast<std::size_t>(y) * grid + x]++] = k;
    }
    long long tests = 0;
    long long crossings = 0;
    for (int y = 0; y < grid; ++y)
    {
        for (int x = 0; x < grid; ++x)
        {
            const std::size_t c = static_cast<std::size_t>(y) * grid + x;
            for (int i = start[c]; i < start[c + 1]; ++i)
            {
                for (int j = i + 1; j < start[c + 1]; ++j)
                {
                    if (++tests > k_max_crossing_work)
                        return true;
                    double cx = 0, cy = 0;
                    if (crossing(edges[members[i]], edges[members[j]], &cx, &cy) && column(cx) == x &&
                        row(cy) == y && ++crossings > max_crossings)
                        return true;
                }
            }
        }
    }
    return false;
}

} // namespace

// ---- vertex pool

tesselator_vertex_pool& tesselator_vertex_pool::instance()
{
    static tesselator_vertex_pool pool;
    return pool;
}

tesselator_vertex_pool::~tesselator_vertex_pool()
{
    for (int k = 0; k < m_chunks.size(); ++k)
        std::free(m_chunks[k]);
    if (m_tesselator)
        gluDeleteTess(m_tesselator);
}

GLUtesselator* tesselator_vertex_pool::borrow_tesselator()
{
    if (m_lent)
        return nullptr;
    if (!m_tesselator)
        m_tesselator = gluNewTess();
    m_lent = m_tesselator != nullptr;
    return m_tesselator;
}

void tesselator_vertex_pool::give_back(GLUtesselator* tess)
{
    if (tess == m_tesselator)
        m_lent = false;
}

double* tesselator_vertex_pool::next(double x, double y, double z)
{
    const int chunk = m_count / chunk_slots;
    if (chunk >= m_chunks.size())
    {
        double* grown = static_cast<double*>(std::malloc(sizeof(double) * 3 * chunk_slots));
        if (!grown)
            return nullptr;
        m_chunks.push_back(grown);
        if (m_chunks.size() <= chunk)
        {
            std::free(grown);
            return nullptr;
        }
    }
    double* slot = m_chunks[chunk] + 3 * (m_count % chunk_slots);
    ++m_count;
    slot[0] = x;
    slot[1] = y;
    slot[2] = z;
    return slot;
}

// ---- accepter

tesselator_accepter::tesselator_accepter(bool strip_mode, bool lines_mode, bool abs_geq_two)
    : m_lines_mode(lines_mode), m_strip_mode(strip_mode)
{
    // Strokes never reach the tessellator, so a lines accepter has none.
    if (lines_mode)
        return;
    m_tesselator = tesselator_vertex_pool::instance().borrow_tesselator();
    m_borrowed = m_tesselator != nullptr;
    if (!m_tesselator)
        m_tesselator = gluNewTess();
    if (!m_tesselator)
        return;
    gluTessProperty(m_tesselator, GLU_TESS_WINDING_RULE, abs_geq_two ? GLU_TESS_WINDING_ABS_GEQ_TWO
                                                                     : GLU_TESS_WINDING_ODD);
    gluTessProperty(m_tesselator, GLU_TESS_BOUNDARY_ONLY, lines_mode ? 1.0 : 0.0);
    gluTessCallback(m_tesselator, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&callback_begin));
    gluTessCallback(m_tesselator, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&callback_vertex));
    gluTessCallback(m_tesselator, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&callback_combine));
    gluTessCallback(m_tesselator, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&callback_error));
    gluTessCallback(m_tesselator, GLU_TESS_END_DATA,
                    reinterpret_cast<_GLUfuncptr>(strip_mode ? &callback_end_strip : &callback_end_tris));
}

tesselator_accepter::~tesselator_accepter()
{
    if (m_borrowed)
        tesselator_vertex_pool::instance().give_back(m_tesselator);
    else if (m_tesselator)
        gluDeleteTess(m_tesselator);
}

void tesselator_accepter::clear()
{
    m_input_vertices.clear();
    m_output_points.clear();
    m_indices.clear();
    m_overflowed = false;
}

void tesselator_accepter::callback_begin(unsigned int primitive_type, void* data)
{
    auto* self = static_cast<tesselator_accepter*>(data);
    self->m_primitive_type = static_cast<int>(primitive_type);
    self->m_input_vertices.clear();
}

void tesselator_accepter::callback_vertex(void* vertex, void* data)
{
    auto* self = static_cast<tesselator_accepter*>(data);
    const double* slot = static_cast<const double*>(vertex);
    self->m_input_vertices.push_back(point(static_cast<float>(slot[0]), static_cast<float>(slot[1])));
}

void tesselator_accepter::callback_combine(double coords[3], void*[4], float[4], void** out, void*)
{
    // A vertex carries nothing but its position. When the pool cannot grow
    // the tessellator is given null, which it reports as an error.
    *out = tesselator_vertex_pool::instance().next(coords[0], coords[1], coords[2]);
}

void tesselator_accepter::callback_error(unsigned int, void*) {}

void tesselator_accepter::callback_end_tris(void* data)
{
    auto* self = static_cast<tesselator_accepter*>(data);
    const int n = self->m_input_vertices.size();
    const int type = self->m_primitive_type;
    if (type < 2 || type > 6)
        return;
    const int base = self->m_output_points.size();
    // A list's indices are 16-bit: a primitive that would point past them is
    // taken triangle by triangle into lists that fit.
    if (type >= 4 && base + n > k_max_list_points)
    {
        self->add_split_primitive();
        return;
    }
    for (int k = 0; k < n; ++k)
        self->m_output_points.push_back(self->m_input_vertices[k]);
    const auto index = [base](int k) { return static_cast<std::uint16_t>(base + k); };
    switch (type)
    {
    case 2: // line loop
        if (n > 0)
            self->m_output_points.push_back(self->m_input_vertices[0]);
        break;
    case 4: // triangles
        for (int k = 0; k < n; ++k)
            self->m_indices.push_back(index(k));
        break;
    case 5: // triangle strip
        for (int k = 2; k < n; ++k)
        {
            self->m_indices.push_back(index(k - 2));
            self->m_indices.push_back(index(k - 1));
            self->m_indices.push_back(index(k));
        }
        break;
    case 6: // triangle fan
        for (int k = 2; k < n; ++k)
        {
            self->m_indices.push_back(index(0));
            self->m_indices.push_back(index(k - 1));
            self->m_indices.push_back(index(k));
        }
        break;
    default:
        break;
    }
}

bool tesselator_accepter::spill()
{
    if (!m_spill_target || m_output_points.size() == 0)
        return false;
    if (mesh* m = m_spill_target->get_mutable_mesh(m_spill_style))
        m->set_triangles(&m_output_points[0].m_x, m_output_points.size() * 2, m_indices.data(), m_indices.size());
    // The rest goes to a new layer of its own, drawn right after this one's
    // fills; the lines flushed after it land there too, over both parts.
    m_spill_target->new_layer();
    m_output_points.clear();
    m_indices.clear();
    return true;
}

void tesselator_accepter::add_split_primitive()
{
    const int n = m_input_vertices.size();
    const int type = m_primitive_type;
    // Where each input vertex went in the current list, -1 for not yet.
    m_remap.resize(n);
    for (int k = 0; k < m_remap.size(); ++k)
        m_remap[k] = -1;
    if (m_remap.size() != n)
    {
        m_overflowed = true;
        return;
    }
    const int triangles = type == 4 ? n / 3 : n - 2;
    for (int t = 0; t < triangles; ++t)
    {
        int corner[3];
        if (type == 4)
            corner[0] = 3 * t, corner[1] = 3 * t + 1, corner[2] = 3 * t + 2;
        else if (type == 5)
            corner[0] = t, corner[1] = t + 1, corner[2] = t + 2;
        else
            corner[0] = 0, corner[1] = t + 1, corner[2] = t + 2;
        int missing = 0;
        for (int c : corner)
            missing += m_remap[c] < 0;
        if (m_output_points.size() + missing > k_max_list_points)
        {
            if (!spill())
            {
                m_overflowed = true;
                return;
            }
            for (int k = 0; k < n; ++k)
                m_remap[k] = -1;
        }
        for (int c : corner)
        {
            if (m_remap[c] < 0)
            {
                m_remap[c] = m_output_points.size();
                m_output_points.push_back(m_input_vertices[c]);
            }
            m_indices.push_back(static_cast<std::uint16_t>(m_remap[c]));
        }
    }
}

void tesselator_accepter::callback_end_strip(void* data)
{
    auto* self = static_cast<tesselator_accepter*>(data);
    const array<point>& in = self->m_input_vertices;
    array<point>& out = self->m_output_points;
    const int n = in.size();
    if (n == 0)
        return;
    const bool joining = out.size() > 0;
    if (joining)
    {
        const point last = out.back();
        out.push_back(last);
    }
    switch (self->m_primitive_type)
    {
    case 5: // triangle strip
        if (joining)
            out.push_back(in[0]);
        for (int k = 0; k < n; ++k)
            out.push_back(in[k]);
        break;
    case 6: // triangle fan
        if (joining && n > 1)
            out.push_back(in[1]);
        // 1 0 2 3 covers the first two fan triangles; every further vertex
        // k adds k-1 0 k: two degenerate triangles, then (k-1 0 k), so each
        // fan triangle is covered once.
        if (n >= 3)
        {
            out.push_back(in[1]);
            out.push_back(in[0]);
            out.push_back(in[2]);
            if (n > 3)
                out.push_back(in[3]);
            for (int k = 4; k < n; ++k)
            {
                out.push_back(in[k - 1]);
                out.push_back(in[0]);
                out.push_back(in[k]);
            }
        }
        break;
    case 4: // triangles
        if (joining)
            out.push_back(in[0]);
        for (int k = 0; k + 2 < n; k += 3)
        {
            out.push_back(in[k]);
            out.push_back(in[k + 1]);
            out.push_back(in[k + 2]);
            if (k + 5 < n)
            {
                out.push_back(in[k + 2]);
                out.push_back(in[k + 3]);
            }
        }
        break;
    default:
        break;
    }
}

// ---- final shapes

void final_shape::init(bool is_line, int style, float tolerance)
{
    m_is_line = is_line;
    m_style = style;
    m_tolerance = tolerance;
}

void final_shape::clear_segments()
{
    for (int k = 0; k < m_segments.size(); ++k)
        delete m_segments[k];
    m_segments.clear();
}

void final_shape::add_point(const point& p)
{
    m_current_points.push_back(p);
    m_last_point = p;
}

void final_shape::add_curve(float x0, float y0, float cx, float cy, float ax, float ay)
{
    // Halves the curve while its midpoint lies at least the tolerance off the
    // chord; pieces are visited in order with an explicit stack.
    struct piece
    {
        float x0, y0, cx, cy, ax, ay;
        int depth;
    };
    piece stack[k_max_curve_depth + 2];
    int top = 0;
    stack[top++] = {x0, y0, cx, cy, ax, ay, 0};
    while (top > 0)
    {
        const piece c = stack[--top];
        const float mx = (c.x0 + c.ax) * 0.5f;
        const float my = (c.y0 + c.ay) * 0.5f;
        const float qx = (c.cx + mx) * 0.5f;
        const float qy = (c.cy + my) * 0.5f;
        const float flatness = std::abs(mx - qx) + std::abs(my - qy);
        if (c.depth < k_max_curve_depth && !(m_tolerance > flatness))
        {
            // Second half first on the stack, so the first half comes out
            // first.
            stack[top++] = {qx, qy, (c.cx + c.ax) * 0.5f, (c.cy + c.ay) * 0.5f, c.ax, c.ay, c.depth + 1};
            stack[top++] = {c.x0, c.y0, (c.x0 + c.cx) * 0.5f, (c.y0 + c.cy) * 0.5f, qx, qy, c.depth + 1};
        }
        else
            add_point(point(c.ax, c.ay));
    }
}

bool final_shape::join_piece()
{
    const array<point>& piece = m_current_points;
    const int n = piece.size();
    const point& first = piece[0];
    const point& last = piece[n - 1];
    for (int s = 0; s < m_segments.size(); ++s)
    {
        segment& seg = *m_segments[s];
        const int m = seg.size();
        if (m == 0)
            continue;
        // Pieces that continue a segment are appended in place; those that
        // go before it make a new one.
        segment joined;
        if (same_point(seg[0], last))
        {
            joined.reserve(n - 1 + m);
            for (int k = 0; k < n - 1; ++k)
                joined.push_back(piece[k]);
            for (int k = 0; k < m; ++k)
                joined.push_back(seg[k]);
        }
        else if (same_point(last, seg[m - 1]))
        {
            seg.reserve(m + n - 1);
            for (int k = n - 2; k >= 0; --k)
                seg.push_back(piece[k]);
            return true;
        }
        else if (same_point(seg[m - 1], first))
        {
            seg.resize(m - 1);
            seg.reserve(m - 1 + n);
            for (int k = 0; k < n; ++k)
                seg.push_back(piece[k]);
            return true;
        }
        else if (same_point(seg[0], first))
        {
            joined.reserve(n - 1 + m);
            for (int k = n - 1; k >= 1; --k)
                joined.push_back(piece[k]);
            for (int k = 0; k < m; ++k)
                joined.push_back(seg[k]);
        }
        else
            continue;
        seg = joined;
        return true;
    }
    return false;
}

void final_shape::end_piece()
{
    if (m_current_points.size() == 0)
        return;
    if (m_is_line || !join_piece())
    {
        segment* piece = new segment(m_current_points);
        m_segments.push_back(piece);
        if (m_segments.size() == 0 || m_segments.back() != piece)
            delete piece;
    }
    m_current_points.clear();
}

namespace
{

std::vector<line_segment> contour_edges(const array<final_shape::segment*>& segments)
{
    // The contours as flush feeds them: a closed segment ends its contour,
    // open ones run on into the next, and every contour closes.
    std::vector<line_segment> edges;
    bool have_first = false;
    point first, last;
    const auto close = [&]() {
        if (have_first && !same_point(first, last))
            edges.push_back({last.m_x, last.m_y, first.m_x, first.m_y});
        have_first = false;
    };
    for (int s = 0; s < segments.size(); ++s)
    {
        const final_shape::segment& seg = *segments[s];
        int n = seg.size();
        const bool closed = n > 0 && same_point(seg[0], seg[n - 1]);
        if (closed)
            --n;
        for (int k = 0; k < n; ++k)
        {
            if (have_first)
                edges.push_back({last.m_x, last.m_y, seg[k].m_x, seg[k].m_y});
            else
                first = seg[k], have_first = true;
            last = seg[k];
        }
        if (closed)
            close();
    }
    close();
    return edges;
}

} // namespace

void final_shape::flush(mesh_set* target, tesselator_accepter* accepter)
{
    tesselator_vertex_pool& pool = tesselator_vertex_pool::instance();
    pool.reset();
    accepter->clear();
    if (accepter->m_lines_mode)
    {
        // Strokes never reach the tessellator: their points become one strip.
        accepter->m_primitive_type = 3;
        for (int s = 0; s < m_segments.size(); ++s)
        {
            const segment& seg = *m_segments[s];
            for (int k = 0; k < seg.size(); ++k)
                accepter->m_input_vertices.push_back(seg[k]);
        }
        tesselator_accepter::callback_end_tris(accepter);
        if (accepter->m_output_points.size() > 1)
            target->add_line_strip(m_style, &accepter->m_output_points[0].m_x, accepter->m_output_points.size());
    }
    else if (accepter->m_tesselator && m_segments.size() > 0 && over_step_budget(contour_edges(m_segments)))
        log_error("shape fill %d would take the tessellator more than %lld steps; it is not drawn\n", m_style,
                  k_max_fill_steps);
    else if (accepter->m_tesselator && m_segments.size() > 0)
    {
        GLUtesselator* tess = accepter->m_tesselator;
        accepter->m_spill_target = accepter->m_strip_mode ? nullptr : target;
        accepter->m_spill_style = m_style;
        gluTessBeginPolygon(tess, accepter);
        gluTessBeginContour(tess);
        bool fed = true;
        for (int s = 0; s < m_segments.size() && fed; ++s)
        {
            const segment& seg = *m_segments[s];
            int n = seg.size();
            const bool closed = n > 0 && same_point(seg[0], seg[n - 1]);
            if (closed)
                --n;
            for (int k = 0; k < n; ++k)
            {
                double* slot = pool.next(seg[k].m_x, seg[k].m_y, 0.0);
                if (!slot)
                {
                    fed = false;
                    break;
                }
                gluTessVertex(tess, slot, slot);
            }
            if (closed)
            {
                gluTessEndContour(tess);
                gluTessBeginContour(tess);
            }
        }
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        accepter->m_spill_target = nullptr;
        if (accepter->m_overflowed)
            log_error("shape fill %d has more triangles than 16-bit indices reach; the rest is not drawn\n",
                      m_style);
        const int count = accepter->m_output_points.size();
        if (count > 0)
        {
            if (accepter->m_strip_mode)
                target->set_tri_strip(m_style, &accepter->m_output_points[0].m_x, count);
            else if (mesh* m = target->get_mutable_mesh(m_style))
                m->set_triangles(&accepter->m_output_points[0].m_x, count * 2, accepter->m_indices.data(),
                                 accepter->m_indices.size());
        }
    }
    accepter->m_output_points.clear();
    clear_segments();
}

// ---- the shape

namespace
{

// The final shape a 1-based selection names, or null for none (0) and for a
// selection beyond the styles.
final_shape* selected(array<final_shape>& shapes, int selection)
{
    return selection > 0 && selection <= shapes.size() ? &shapes[selection - 1] : nullptr;
}

} // namespace

void execute_tesselate(mesh_set* target, const shape_character_def* shape, float tolerance)
{
    if (!(tolerance > 0))
        tolerance = 1.0f;
    tesselator_accepter fill_accepter(false, false, false);
    tesselator_accepter line_accepter(false, true, false);
    const array<path>& paths = shape->get_paths();
    const int fill_count = shape->get_fill_styles().size() > 0 ? shape->get_fill_styles().size() : 1;
    array<final_shape> fills;
    fills.resize(fill_count);
    array<final_shape> lines;
    lines.resize(shape->get_line_styles().size());
    if (fills.size() != fill_count || lines.size() != shape->get_line_styles().size())
        return;
    for (int k = 0; k < fills.size(); ++k)
        fills[k].init(false, k, tolerance);
    for (int k = 0; k < lines.size(); ++k)
        lines[k].init(true, k, tolerance);

    target->new_layer();
    for (int j = 0; j < paths.size(); ++j)
    {
        const path& current = paths[j];
        if (current.is_empty())
            continue;
        bool ends_layer = false;
        bool later_edges = false;
        for (int k = j + 1; k < paths.size(); ++k)
        {
            if (paths[k].m_new_shape)
                ends_layer = true;
            if (!paths[k].is_empty())
            {
                later_edges = true;
                break;
            }
        }
        final_shape* slots[3] = {selected(fills, current.m_fill_style_0), selected(fills, current.m_fill_style_1),
                                 selected(lines, current.m_line_style)};
        for (final_shape* fs : slots)
        {
            if (!fs)
                continue;
            const point start(current.m_start_x, current.m_start_y);
            fs->m_last_point = start;
            fs->add_point(start);
            for (int e = 0; e < current.m_edges.size(); ++e)
            {
                const edge& ed = current.m_edges[e];
                if (ed.is_straight())
                    fs->add_point(point(ed.m_anchor_x, ed.m_anchor_y));
                else
                    fs->add_curve(fs->m_last_point.m_x, fs->m_last_point.m_y, ed.m_control_x, ed.m_control_y,
                                  ed.m_anchor_x, ed.m_anchor_y);
            }
            fs->end_piece();
        }
        if (ends_layer || !later_edges)
        {
            for (int k = 0; k < fills.size(); ++k)
                fills[k].flush(target, &fill_accepter);
        }
        for (int k = 0; k < lines.size(); ++k)
            lines[k].flush(target, &line_accepter);
        if (ends_layer)
            target->new_layer();
    }
}

} // namespace flint
