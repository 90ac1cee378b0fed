/*
 * Turns a set of closed outlines into triangles by ear clipping. The points of all paths go into
 * one vertex array linked as rings, and the coordinates of reflex corners go into a grid. The
 * array is sorted from left to right, separate rings are joined by bridges into one, and the array
 * is sorted again. A sweep over the sorted array then cuts off one ear after another and appends
 * its corners to the output. The working state lives for one call, and its links are array
 * indices, so each reordering must rewrite them.
 */
#include "flash/render/flint_ear_clip.h"

#include <algorithm>
#include <numeric>

namespace flint
{

// Has no state of its own: the methods are static and share a tristate. The io parameter supplies
// the path type, read through size() and an index, and the output type, which needs size(),
// reserve() and push_back().
template <class coord_t, class io> class ear_clip_wrapper
{
public:
    static constexpr int active = 0;
    static constexpr int removed = 2;

    // One corner of an outline. The links are indices into tristate::verts and form a closed ring;
    // a clipped corner links to itself.
    struct poly_vert
    {
        coord_t x, y;
        int next, prev;
        int state;
    };
    // One input outline. The range from first up to, but not including, end follows the loading
    // order and holds until the first sort, whereas leftmost is remapped by each sort.
    struct path_info
    {
        int first = -1;
        int end = -1;
        int leftmost = -1;
    };
    struct edge_box
    {
        coord_t min_x, min_y, max_x, max_y;
        bool rising;
        // Number of the last bridge query that looked at this edge. An edge listed in several grid
        // cells is thus tested once per query.
        int last_query;
        // The edge itself, for the crossing test.
        coord_t x0, y0, x1, y1;
    };

    struct tristate
    {
        typename io::output* out = nullptr;
        std::vector<poly_vert> verts;
        std::vector<path_info> paths;
        index_box<coord_t> bound;
        // Points to a grid local to compute_triangulation_impl, so it must not be used after that
        // call returns.
        grid_index_point<coord_t, bool>* reflex = nullptr;
        int next_ear = 0;
    };

    // Appends to out without clearing it. A negative step_limit means no limit, 0 yields no
    // triangles, and a positive one stops after that many ears. Outlines must run with their
    // interior on the left, since a positive cross product is taken as a convex corner throughout.
    static void compute_triangulation_impl(typename io::output* out, int path_count,
                                           const typename io::path* paths, int step_limit,
                                           typename io::output* debug_edges)
    {
        tristate ts;
        ts.out = out;
        int total = 0;
        for (int p = 0; p < path_count; ++p)
            total += paths[p].size() / 2;
        // Each join adds two vertices and n paths need n - 1 joins: two paths of 4 points end up
        // with 8 + 4 - 2 = 10.
        ts.verts.reserve(static_cast<std::size_t>(std::max(0, total + 2 * path_count - 2)));
        bool any = false;
        for (int p = 0; p < path_count; ++p)
        {
            // Two coordinates make a point, so an odd one left at the end is ignored.
            const int points = paths[p].size() / 2;
            if (points < 1)
                continue;
            path_info info;
            info.first = static_cast<int>(ts.verts.size());
            for (int k = 0; k < points; ++k)
            {
                const int index = static_cast<int>(ts.verts.size());
                // The links at both ends of the path point outside it here and are closed into a
                // ring after the loop. A path of one point ends up linked to itself.
                const poly_vert v{paths[p][2 * k], paths[p][2 * k + 1], index + 1, index - 1, active};
                ts.verts.push_back(v);
                if (!any)
                {
                    ts.bound = {v.x, v.y, v.x, v.y};
                    any = true;
                }
                ts.bound.m_min_x = std::min(ts.bound.m_min_x, v.x);
                ts.bound.m_min_y = std::min(ts.bound.m_min_y, v.y);
                ts.bound.m_max_x = std::max(ts.bound.m_max_x, v.x);
                ts.bound.m_max_y = std::max(ts.bound.m_max_y, v.y);
                // Ties in x go to the lower y, then to the earlier point, which is the order of
                // sort_and_remap. After sorting, leftmost is therefore the lowest index of its
                // path.
                if (info.leftmost < 0 || v.x < ts.verts[static_cast<std::size_t>(info.leftmost)].x ||
                    (v.x == ts.verts[static_cast<std::size_t>(info.leftmost)].x &&
                     v.y < ts.verts[static_cast<std::size_t>(info.leftmost)].y))
                    info.leftmost = index;
            }
            info.end = static_cast<int>(ts.verts.size());
            ts.verts[static_cast<std::size_t>(info.end - 1)].next = info.first;
            ts.verts[static_cast<std::size_t>(info.first)].prev = info.end - 1;
            ts.paths.push_back(info);
        }
        if (ts.verts.empty())
            return;

        int x_cells, y_cells;
        grid_index_pick_good_grid_size(&x_cells, &y_cells, ts.bound, static_cast<int>(ts.verts.size()) / 2, 0.707f);
        grid_index_point<coord_t, bool> reflex(ts.bound, x_cells, y_cells);
        ts.reflex = &reflex;
        // This runs before sorting, while first and end are still valid. The grid keeps
        // coordinates instead of indices, so later sorting and joining do not disturb it.
        for (const path_info& info : ts.paths)
        {
            if (info.end - info.first <= 2)
                continue;
            for (int k = info.first; k < info.end; ++k)
            {
                const poly_vert& v = vert(ts, k);
                const poly_vert& p = vert(ts, v.prev);
                const poly_vert& n = vert(ts, v.next);
                // Straight corners count as reflex too. With p (0,0), v (1,0) and n (1,1) the
                // value is 1 and v is left out; walked the other way round it is -1 and v is
                // inserted.
                if (static_cast<double>(v.x - p.x) * (n.y - p.y) - static_cast<double>(v.y - p.y) * (n.x - p.x) <= 0)
                    reflex.insert(v.x, v.y, true);
            }
        }

        // Joining reads a lower index as a position further left, so the sort has to come first.
        sort_and_remap(&ts);
        if (ts.paths.size() > 1)
        {
            join_paths_into_one_poly(&ts);
            // The bridge copies were appended at the end. Sorting again brings them next to their
            // twins, which find_ear_vertex relies on to collect coincident vertices.
            sort_and_remap(&ts);
        }
        // Records the joined outline, bridges included, as x, y pairs of both edge ends, before
        // clipping changes the links.
        if (debug_edges)
            for (const poly_vert& v : ts.verts)
                if (v.state == active)
                {
                    const poly_vert& n = vert(ts, v.next);
                    for (const coord_t c : {v.x, v.y, n.x, n.y})
                        debug_edges->push_back(c);
                }

        // A ring of n vertices gives n - 2 triangles of six coordinates, so 10 vertices need 48.
        // The lower bound of 2 keeps the unsigned subtraction from wrapping.
        out->reserve(out->size() + static_cast<int>(std::max<std::size_t>(ts.verts.size(), 2) - 2) * 6);
        int ears = 0;
        const int count = static_cast<int>(ts.verts.size());
        // Here i is the candidate tip B. A rejected tip is passed over, but a clipped ear moves i
        // back, because its neighbours may now be ears. Each step back has removed a vertex, so
        // the sweep ends.
        for (int i = 0; i < count;)
        {
            if (step_limit >= 0 && ears >= step_limit)
                break;
            const int b = i;
            const int a = vert(ts, b).prev;
            ++i;
            // A vertex that is its own neighbour has no ear to give.
            if (vert(ts, b).state == removed || a == b)
                continue;
            const int c = find_ear_vertex(ts, a, b);
            if (c < 0)
                continue;
            ++ears;
            if (vert(ts, c).prev != b)
            {
                // C sits in a run elsewhere: cut it out of its place and
                // make it B's neighbour.
                const int c_prev = vert(ts, c).prev;
                // The old predecessor of C lies at B's position too. Swapping the two next links
                // therefore leaves the edges where they were, although it can split a ring in two
                // or merge two rings.
                const int b_next = vert(ts, b).next;
                vert(ts, c_prev).next = b_next;
                vert(ts, b_next).prev = c_prev;
                vert(ts, b).next = c;
                vert(ts, c).prev = b;
            }
            poly_vert& vb = vert(ts, b);
            vb.state = removed;
            // Linking the clipped vertex to itself lets later scans over coincident vertices
            // recognise it as removed through its neighbours.
            vb.next = vb.prev = b;
            vert(ts, a).next = c;
            vert(ts, c).prev = a;
            i = std::min({i, a, b, c});
            // Vertices at the same position are judged together, so the sweep resumes at the first
            // of them.
            while (i > 0 && same_position(vert(ts, i - 1), vert(ts, i)))
                --i;
            if (c != a && c != b)
                for (const int k : {a, b, c})
                {
                    out->push_back(vert(ts, k).x);
                    out->push_back(vert(ts, k).y);
                }
        }
    }

private:
    static poly_vert& vert(tristate& ts, int k) { return ts.verts[static_cast<std::size_t>(k)]; }
    static const poly_vert& vert(const tristate& ts, int k) { return ts.verts[static_cast<std::size_t>(k)]; }
    static bool same_position(const poly_vert& a, const poly_vert& b) { return a.x == b.x && a.y == b.y; }
    // (b - a) x (c - a), in double precision.
    static double cross(const poly_vert& a, const poly_vert& b, coord_t cx, coord_t cy)
    {
        // Positive when c lies to the left of the line from a to b: (0,0), (2,0), (1,1) gives 2.
        // The operands are widened before subtracting, so the differences are not rounded to
        // coord_t.
        return (static_cast<double>(b.x) - a.x) * (static_cast<double>(cy) - a.y) -
               (static_cast<double>(b.y) - a.y) * (static_cast<double>(cx) - a.x);
    }
    static double cross(const poly_vert& a, const poly_vert& b, const poly_vert& c) { return cross(a, b, c.x, c.y); }

    // Orders the vertices by x, then y (then their old order), and rewrites
    // every link through the old-to-new map.
    static void sort_and_remap(tristate* ts)
    {
        const std::size_t n = ts->verts.size();
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int l, int r) {
            const poly_vert& a = ts->verts[static_cast<std::size_t>(l)];
            const poly_vert& b = ts->verts[static_cast<std::size_t>(r)];
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        std::vector<int> new_index(n);
        // Inverts the order: order {2, 0, 1} means old vertex 2 comes first, giving new_index {1,
        // 2, 0}.
        for (std::size_t k = 0; k < n; ++k)
            new_index[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
        std::vector<poly_vert> sorted(n);
        for (std::size_t k = 0; k < n; ++k)
        {
            poly_vert v = ts->verts[static_cast<std::size_t>(order[k])];
            v.next = new_index[static_cast<std::size_t>(v.next)];
            v.prev = new_index[static_cast<std::size_t>(v.prev)];
            sorted[k] = v;
        }
        ts->verts.swap(sorted);
        for (path_info& p : ts->paths)
            if (p.leftmost >= 0)
                p.leftmost = new_index[static_cast<std::size_t>(p.leftmost)];
    }

    // Whether the segments (a, b) and (c, d) cross at a point inside both;
    // touching and collinear contacts do not count.
    static bool crosses(coord_t ax, coord_t ay, coord_t bx, coord_t by, coord_t cx, coord_t cy, coord_t dx,
                        coord_t dy)
    {
        const auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
            const double v = (qx - px) * (ry - py) - (qy - py) * (rx - px);
            return v > 0 ? 1 : v < 0 ? -1 : 0;
        };
        const int s1 = side(ax, ay, bx, by, cx, cy);
        const int s2 = side(ax, ay, bx, by, dx, dy);
        const int s3 = side(cx, cy, dx, dy, ax, ay);
        const int s4 = side(cx, cy, dx, dy, bx, by);
        // The signs must be strictly opposite on both tests, and a zero from a touching end fails
        // them. A bridge can therefore share its end points with outline edges without being
        // blocked by them.
        return s1 * s2 < 0 && s3 * s4 < 0;
    }

    // Links each further path to a vertex before it in sorted order. Paths are taken by leftmost
    // vertex, so every index below that vertex belongs to a path already joined, and a bridge
    // always merges two separate rings.
    static void join_paths_into_one_poly(tristate* ts)
    {
        std::stable_sort(ts->paths.begin(), ts->paths.end(),
                         [](const path_info& a, const path_info& b) { return a.leftmost < b.leftmost; });
        int x_cells, y_cells;
        grid_index_pick_good_grid_size(&x_cells, &y_cells, ts->bound, static_cast<int>(ts->verts.size()), 0.707f);
        const std::size_t cell_count = static_cast<std::size_t>(x_cells) * static_cast<std::size_t>(y_cells);
        std::vector<std::vector<int>> cells(cell_count);
        std::vector<edge_box> edges;
        // Stays empty: it serves to translate coordinates into cell numbers for the edge lists in
        // cells.
        grid_index_point<coord_t, bool> mapper(ts->bound, x_cells, y_cells);
        // Lists the edge in each cell its bounding box covers, so a query over a bridge's box
        // meets any edge that could cross the bridge.
        const auto add_edge = [&](coord_t x0, coord_t y0, coord_t x1, coord_t y1) {
            edge_box e{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1),
                       static_cast<double>(x1 - x0) * (y1 - y0) > 0, -1, x0, y0, x1, y1};
            edges.push_back(e);
            int cx0, cy0, cx1, cy1;
            mapper.get_containing_cell_clamped(e.min_x, e.min_y, &cx0, &cy0);
            mapper.get_containing_cell_clamped(e.max_x, e.max_y, &cx1, &cy1);
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx)
                    cells[static_cast<std::size_t>(cy) * x_cells + cx].push_back(static_cast<int>(edges.size()) - 1);
        };
        for (const poly_vert& v : ts->verts)
        {
            const poly_vert& n = vert(*ts, v.next);
            add_edge(v.x, v.y, n.x, n.y);
        }
        int query = 0;
        // Whether a known edge crosses the segment from a to b. The box comparison discards most
        // distant edges before the costlier crossing test.
        const auto blocked = [&](const poly_vert& a, const poly_vert& b) {
            ++query;
            int cx0, cy0, cx1, cy1;
            mapper.get_containing_cell_clamped(std::min(a.x, b.x), std::min(a.y, b.y), &cx0, &cy0);
            mapper.get_containing_cell_clamped(std::max(a.x, b.x), std::max(a.y, b.y), &cx1, &cy1);
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx)
                    for (const int k : cells[static_cast<std::size_t>(cy) * x_cells + cx])
                    {
                        edge_box& e = edges[static_cast<std::size_t>(k)];
                        if (e.last_query == query)
                            continue;
                        e.last_query = query;
                        if (e.max_x < std::min(a.x, b.x) || e.min_x > std::max(a.x, b.x) ||
                            e.max_y < std::min(a.y, b.y) || e.min_y > std::max(a.y, b.y))
                            continue;
                        if (crosses(a.x, a.y, b.x, b.y, e.x0, e.y0, e.x1, e.y1))
                            return true;
                    }
            return false;
        };
        for (std::size_t p = 1; p < ts->paths.size(); ++p)
        {
            const int v = ts->paths[p].leftmost;
            if (v <= 0)
                continue;
            // Stays the choice when every candidate is blocked, so the path is joined in any case.
            int w = v - 1;
            // Walks back from the nearest vertex in sorted order and takes the first one in clear
            // view.
            for (int candidate = v - 1; candidate >= 0; --candidate)
                if (!blocked(vert(*ts, candidate), vert(*ts, v)))
                {
                    w = candidate;
                    break;
                }
            // Both outer neighbours are read before relinking, which also makes a path of one
            // point work. The ring then runs w, v, around the path to v_prev, v_copy, w_copy,
            // w_next: the bridge is walked once in each direction.
            const int v_prev = vert(*ts, v).prev;
            const int w_next = vert(*ts, w).next;
            const int v_copy = static_cast<int>(ts->verts.size());
            const int w_copy = v_copy + 1;
            // Taken by value, because push_back may move the array.
            poly_vert vc = vert(*ts, v);
            poly_vert wc = vert(*ts, w);
            vc.prev = v_prev;
            vc.next = w_copy;
            wc.prev = v_copy;
            wc.next = w_next;
            ts->verts.push_back(vc);
            ts->verts.push_back(wc);
            vert(*ts, w).next = v;
            vert(*ts, v).prev = w;
            vert(*ts, v_prev).next = v_copy;
            vert(*ts, w_next).prev = w_copy;
            const poly_vert& a = vert(*ts, w);
            const poly_vert& b = vert(*ts, v);
            // Bridges of later paths must not cross this one. One entry covers both directions,
            // and existing edges keep their positions.
            add_edge(a.x, a.y, b.x, b.y);
        }
    }

    // The third vertex of an ear at B coming from A, or -1.
    static int find_ear_vertex(const tristate& ts, int a, int b)
    {
        const poly_vert& va = vert(ts, a);
        const poly_vert& vb = vert(ts, b);
        // A and B coincide, so there is no angle to test and B is removed with a zero-area
        // triangle. With just two vertices left in the ring there is nothing to cut.
        if (same_position(va, vb))
        {
            const int n = vb.next;
            return n == a ? -1 : n;
        }
        // The run of vertices at B's position, neighbours in sorted order.
        int first = b;
        while (first > 0 && same_position(vert(ts, first - 1), vb))
            --first;
        int end = b + 1;
        while (end < static_cast<int>(ts.verts.size()) && same_position(vert(ts, end), vb))
            ++end;

        int c = -1;
        for (int r = first; r < end; ++r)
        {
            const int n = vert(ts, r).next;
            const poly_vert& vn = vert(ts, n);
            // Skips clipped vertices, which link to themselves, and corners that are straight or
            // turn right.
            if (vn.state == removed || !(cross(va, vb, vn) > 0))
                continue;
            // Prefers the edge furthest to the left, which makes the narrowest ear. With A (0,0)
            // and B (2,0), C (3,1) gives way to (1,1), since the cross product is 2.
            if (c < 0 || cross(vb, vert(ts, c), vn) >= 0)
                c = n;
        }
        if (c < 0)
            return -1;
        const poly_vert& vc = vert(ts, c);

        // Checks the edges arriving at B's position. One that comes from between the directions to
        // A and C, or along the side to C, would run into the ear. With A (0,0), B (2,0) and C
        // (1,1), a predecessor at (0,1) gives 1 and rejects the ear.
        for (int r = first; r < end; ++r)
        {
            const poly_vert& p = vert(ts, vert(ts, r).prev);
            if (p.state == removed || same_position(p, va) || same_position(p, vc) || !(cross(va, vb, p) > 0))
                continue;
            if (!(cross(va, vb, vc) > 0 && cross(vb, vc, p) < 0))
                return -1;
        }

        // Net number of outline edges running from A to B and from B to C. The two directions of a
        // bridge cancel out, so an ear with neither side left over is rejected.
        int count_a = 0;
        int count_c = 0;
        for (int r = first; r < end; ++r)
        {
            const poly_vert& run = vert(ts, r);
            const poly_vert& p = vert(ts, run.prev);
            if (p.state == removed)
                continue;
            const poly_vert& n = vert(ts, run.next);
            if (same_position(p, vc))
                --count_c;
            else if (same_position(p, va))
                ++count_a;
            if (same_position(n, vc))
                ++count_c;
            else if (same_position(n, va))
                --count_a;
        }
        if (!(count_a > 0 || count_c > 0))
            return -1;

        index_box<coord_t> box{std::min({va.x, vb.x, vc.x}), std::min({va.y, vb.y, vc.y}),
                               std::max({va.x, vb.x, vc.x}), std::max({va.y, vb.y, vc.y})};
        bool inside = false;
        // Testing reflex points is enough: if an outline vertex lies within the triangle, a reflex
        // one does too.
        ts.reflex->for_each_in(box, [&](const typename grid_index_point<coord_t, bool>::entry& q) {
            if (inside)
                return;
            // Corners are compared by position, because grid entries carry no index and several
            // vertices can share a corner.
            const bool corner = (q.x == va.x && q.y == va.y) || (q.x == vb.x && q.y == vb.y) ||
                                (q.x == vc.x && q.y == vc.y);
            if (corner || q.x < box.m_min_x || q.x > box.m_max_x || q.y < box.m_min_y || q.y > box.m_max_y)
                return;
            // Points on a side count as inside, so an ear that merely touches a reflex corner is
            // refused as well.
            if (cross(va, vb, q.x, q.y) >= 0 && cross(vb, vc, q.x, q.y) >= 0 && cross(vc, va, q.x, q.y) >= 0)
                inside = true;
        });
        return inside ? -1 : c;
    }
};

namespace ear_clip_triangulate
{

// Leaves out unchanged when out or paths is null or there are no paths. debug_edges may be null,
// which skips the outline dump.
void compute(array<float>* out, int path_count, const array<float>* paths, int step_limit, array<float>* debug_edges)
{
    if (!out || path_count <= 0 || !paths)
        return;
    ear_clip_wrapper<float, ear_clip_array_io<float>>::compute_triangulation_impl(out, path_count, paths, step_limit,
                                                                                  debug_edges);
}

} // namespace ear_clip_triangulate

} // namespace flint
