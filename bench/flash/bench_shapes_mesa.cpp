// A menu-sized movie of 200 vector shapes (rectangles with outlines,
// gradient circles of curves, self-intersecting stars, rounded rectangles
// with radial gradients and outlines; make_bench_shapes.py):
//  - tessellating all 200 into mesh sets (flattening, joining, GLU with the
//    odd rule, line strips) beside the same flattened contours fed straight
//    to libGLU with callbacks that only collect the vertices;
//  - a whole frame drawn by the render handler through the GL driver on
//    Mesa's software rasteriser at 1024 x 600 (glFinish included), with the
//    meshes cached and with every shape tessellated again each frame.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_mesh_set.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/render/flint_render_handler_travik.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"
#include "flash/shape/flint_shape.h"
#include "flash/shape/flint_tesselate.h"

#include <GL/glu.h>
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Width and Height size the offscreen surface, the driver's window and the movie's viewport alike,
// so a change here keeps the three in step.
constexpr int Width = 1024;
constexpr int Height = 600;
// Shapes are looked up by the ids 1 to ShapeCount, and both tessellation benchmarks stop with an
// error unless exactly this many are found. The shapes/s counters use it too, so it has to agree
// with what make_bench_shapes.py writes.
constexpr int ShapeCount = 200;
// The tolerance a shape drawn at scale 1 is tessellated with: 0.75 x 20.
constexpr float Tolerance = 15.0f;

// This file's folder, made absolute once: the engine's file system moves the
// working directory (run the benchmark from the build folder).
std::string here()
{
    static const std::string folder = [] {
        const std::string source = __FILE__;
        // The cut keeps the trailing slash, so callers append a file name directly: a source of
        // /src/bench/flash/x.cpp gives /src/bench/flash/.
        return std::filesystem::absolute(source.substr(0, source.rfind('/') + 1)).lexically_normal().string();
    }();
    return folder;
}

// Generates the movie into the folder, reads the whole file into memory and loads it from there. A
// generator that exits with an error gives null, which each caller has to handle.
flint::smart_ptr<flint::movie_def_impl> load_movie(const std::string& folder)
{
    const std::string path = folder + "/shapes.swf";
    const std::string command = "/usr/bin/python3 '" + here() + "make_bench_shapes.py' '" + path + "'";
    if (std::system(command.c_str()) != 0)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    flint::ensure_loaders_registered();
    flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
    def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data()));
    return def;
}

// The cast is unchecked, so every id from 1 to ShapeCount that exists must be a shape. Missing ids
// are left out, which shortens the list. The pointers hold no reference, so callers keep the
// definition alive while they use them.
std::vector<flint::shape_character_def*> shapes_of(flint::movie_def_impl* def)
{
    std::vector<flint::shape_character_def*> out;
    for (int id = 1; id <= ShapeCount; ++id)
        if (auto* s = static_cast<flint::shape_character_def*>(def->get_character_def(id)))
            out.push_back(s);
    return out;
}

// ---- the same contours straight into libGLU

struct raw_output
{
    // Flat x, y pairs: two floats for each vertex the tessellator emits.
    std::vector<float> points;
    // Vertices the tessellator makes at crossings.
    std::vector<std::unique_ptr<double[]>> combined;
};

// The vertex is either a pointer into a contour, as handed to gluTessVertex, or one made by
// raw_combine; both start with x and y. The data is the raw_output given to gluTessBeginPolygon.
void raw_vertex(void* vertex, void* data)
{
    const double* v = static_cast<const double*>(vertex);
    auto* out = static_cast<raw_output*>(data);
    out->points.push_back(static_cast<float>(v[0]));
    out->points.push_back(static_cast<float>(v[1]));
}

// The primitive type is ignored, so the points of triangles, fans and strips run together, and the
// vertex count is not three times the number of triangles.
void raw_begin(GLenum, void*) {}
void raw_end(void*) {}

// GLU needs this callback wherever contours cross, as in the stars, and later passes the returned
// pointer to raw_vertex. Each vertex therefore has its own allocation: when the vector grows, only
// the owning pointers move and the coordinates stay put.
void raw_combine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data)
{
    auto* output = static_cast<raw_output*>(data);
    output->combined.emplace_back(new double[3]{coords[0], coords[1], coords[2]});
    *out = output->combined.back().get();
}

// Every fill style's flattened contours (one per path side), and every
// line path's points, at the bench's tolerance.
struct contours
{
    // Fill style n is stored at index n - 1. Points are triples of doubles because gluTessVertex
    // reads three coordinates.
    std::vector<std::vector<std::vector<double>>> fills; // style -> contour -> x, y, z ...
    std::vector<std::vector<float>> lines;
};

// Splits a quadratic curve until its midpoint q is nearer than Tolerance to the chord's midpoint
// m, adding the x and y distances. From (0, 0) by control (40, 40) to (80, 0), m is (40, 0) and q
// is (40, 20): 20 is not below 15, so it splits. Each half then measures 5 and is emitted as its
// end point, giving (40, 20) and (80, 0). The start point is never emitted; the caller already has
// it.
void flatten(std::vector<double>* out, float x0, float y0, float cx, float cy, float ax, float ay, int depth = 0)
{
    const float mx = (x0 + ax) / 2, my = (y0 + ay) / 2, qx = (cx + mx) / 2, qy = (cy + my) / 2;
    // The depth limit caps one curve at 65536 pieces. It also ends the recursion for a NaN
    // coordinate, since the negated comparison then asks for a split every time.
    if (depth < 16 && !(Tolerance > std::fabs(mx - qx) + std::fabs(my - qy)))
    {
        // The first half must go first, so that the points come out in order along the curve.
        flatten(out, x0, y0, (x0 + cx) / 2, (y0 + cy) / 2, qx, qy, depth + 1);
        flatten(out, qx, qy, (cx + ax) / 2, (cy + ay) / 2, ax, ay, depth + 1);
        return;
    }
    out->insert(out->end(), {ax, ay, 0.0});
}

contours contours_of(const flint::shape_character_def* s)
{
    contours c;
    // At least one slot is made, even for a shape without fill styles.
    c.fills.resize(static_cast<std::size_t>(std::max(1, s->m_fill_styles.size())));
    for (int p = 0; p < s->m_paths.size(); ++p)
    {
        const flint::path& path = s->m_paths[p];
        if (path.is_empty())
            continue;
        std::vector<double> points{path.m_start_x, path.m_start_y, 0.0};
        float x = path.m_start_x, y = path.m_start_y;
        for (int e = 0; e < path.m_edges.size(); ++e)
        {
            const flint::edge& ed = path.m_edges[e];
            if (ed.is_straight())
                points.insert(points.end(), {ed.m_anchor_x, ed.m_anchor_y, 0.0});
            else
                flatten(&points, x, y, ed.m_control_x, ed.m_control_y, ed.m_anchor_x, ed.m_anchor_y);
            // An edge stores only its control and anchor points, so the pen position is carried
            // along as the start of the next curve.
            x = ed.m_anchor_x;
            y = ed.m_anchor_y;
        }
        // Style numbers count from 1, and 0 or a number past the list is skipped. A path with
        // different fills on its two sides bounds both, so its contour is copied into each.
        for (int fill : {path.m_fill_style_0, path.m_fill_style_1})
            if (fill > 0 && fill <= static_cast<int>(c.fills.size()))
                c.fills[static_cast<std::size_t>(fill - 1)].push_back(points);
        if (path.m_line_style > 0)
        {
            std::vector<float> line;
            for (std::size_t k = 0; k < points.size(); k += 3)
                line.insert(line.end(), {static_cast<float>(points[k]), static_cast<float>(points[k + 1])});
            c.lines.push_back(line);
        }
    }
    return c;
}

void BM_TessellateMenuShapes(benchmark::State& state)
{
    flint::register_log_callback(nullptr);
    const auto folder = std::filesystem::temp_directory_path() / "nl-bench-shapes";
    std::filesystem::create_directories(folder);
    flint::smart_ptr<flint::movie_def_impl> def = load_movie(folder.string());
    // A failed load becomes an empty list, so the one count check below covers both a missing
    // movie and missing shapes.
    const std::vector<flint::shape_character_def*> shapes = def ? shapes_of(def.get_ptr()) : std::vector<flint::shape_character_def*>();
    if (shapes.size() != ShapeCount)
    {
        state.SkipWithError("no movie");
        return;
    }
    std::int64_t triangles = 0;
    for (auto _ : state)
    {
        // Reset on each pass, so the counter reports the triangles of one pass and not the sum
        // over all iterations.
        triangles = 0;
        for (const flint::shape_character_def* s : shapes)
        {
            // A new set for each shape means every pass tessellates from nothing.
            flint::mesh_set set(Tolerance);
            flint::execute_tesselate(&set, s, Tolerance);
            for (int l = 0; l < set.get_layer_count(); ++l)
                for (int m = 0; m < set.get_layer(l).m_meshes.size(); ++m)
                    if (const flint::mesh* mesh = set.get_layer(l).m_meshes[m])
                        triangles += mesh->m_triangle_indices.size() / 3;
            benchmark::DoNotOptimize(set.get_layer_count());
        }
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    // The value is per iteration and is scaled by their number before dividing by the time: a pass
    // of 10 ms reports 20000 shapes/s.
    state.counters["shapes/s"] = benchmark::Counter(ShapeCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TessellateMenuShapes)->Unit(benchmark::kMillisecond);

void BM_TessellateMenuShapesRawGlu(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / "nl-bench-shapes";
    std::filesystem::create_directories(folder);
    flint::register_log_callback(nullptr);
    flint::smart_ptr<flint::movie_def_impl> def = load_movie(folder.string());
    const std::vector<flint::shape_character_def*> shapes = def ? shapes_of(def.get_ptr()) : std::vector<flint::shape_character_def*>();
    if (shapes.size() != ShapeCount)
    {
        state.SkipWithError("no movie");
        return;
    }
    GLUtesselator* tess = gluNewTess();
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // The _DATA variants hand each callback the pointer given to gluTessBeginPolygon, which is how
    // the plain functions reach their raw_output without a global.
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&raw_begin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&raw_vertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&raw_end));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&raw_combine));
    std::int64_t vertices = 0;
    for (auto _ : state)
    {
        vertices = 0;
        for (const flint::shape_character_def* s : shapes)
        {
            // Flattening is part of the work on both sides.
            contours c = contours_of(s);
            for (auto& style : c.fills)
            {
                if (style.empty())
                    continue;
                // Has to outlive gluTessEndPolygon, because it owns the crossing vertices that GLU
                // still points to.
                raw_output out;
                gluTessBeginPolygon(tess, &out);
                for (auto& contour : style)
                {
                    gluTessBeginContour(tess);
                    // Each triple is passed twice, as the coordinates and as the pointer
                    // raw_vertex gets back. The contour must not be resized before the polygon
                    // ends.
                    for (std::size_t k = 0; k + 2 < contour.size(); k += 3)
                        gluTessVertex(tess, &contour[k], &contour[k]);
                    gluTessEndContour(tess);
                }
                // GLU does the tessellating here, once all contours are known, and calls back with
                // the vertices.
                gluTessEndPolygon(tess);
                vertices += static_cast<std::int64_t>(out.points.size() / 2);
                benchmark::DoNotOptimize(out.points.data());
            }
            benchmark::DoNotOptimize(c.lines.data());
        }
    }
    gluDeleteTess(tess);
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["shapes/s"] = benchmark::Counter(ShapeCount, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TessellateMenuShapesRawGlu)->Unit(benchmark::kMillisecond);

// A frame of the movie on Mesa: range 0 keeps the meshes, 1 tessellates
// every shape again before each frame.
void BM_DrawMenuShapesMesa(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    here();
    // Saved because the file system below moves the whole process into the temporary folder; it is
    // restored at the end for whatever runs next.
    const std::filesystem::path working = std::filesystem::current_path();
    if (!std::getenv("NL_BENCH_SHAPES_PNG"))
        flint::register_log_callback(nullptr);
    const auto folder = std::filesystem::temp_directory_path() / "nl-bench-shapes";
    std::filesystem::create_directories(folder);
    const std::string effects = "/usr/bin/python3 '" + here() + "../../tools/bdaegen/flinteffects.py' '" +
                                folder.string() + "'";
    // The engine is started once for the process (the asset databases need
    // it) and left running.
    static const bool started = (travik::init(), true);
    (void)started;
    // Declared before the driver and the databases, so the context is destroyed after their
    // handles are released.
    travik::test::COffscreenGL gl(Width, Height);
    if (!gl.valid() || std::system(effects.c_str()) != 0)
    {
        state.SkipWithError("no Mesa context or effects file");
        return;
    }
    auto files = travik::adopt(new travik::io::CFileSystem);
    files->changeWorkingDirectoryTo(folder.c_str());
    travik::video::SDriverParameters parameters;
    parameters.WindowSize = {Width, Height};
    parameters.FileSystem = files.get();
    auto driver = travik::adopt(travik::video::createOpenGLES2Driver(nullptr, parameters));
    auto databases = travik::adopt(new travik::collada::CResFileManager(files.get(), driver->getTextureManager()));
    // The two clear calls at the end undo this, after the inner block has released the movie, its
    // root and the player.
    flint::standard_method_map_init();
    flint::register_display_factories();
    {
        // The handler comes first, as in the game: gradient images and
        // bitmaps are made as its textures while the movie loads.
        flint::render_handler_travik handler(driver.get());
        // Registers the address of a local, so every way out of this block must set the handler
        // back to null first.
        flint::set_render_handler(&handler);
        flint::smart_ptr<flint::movie_def_impl> def = load_movie(folder.string());
        if (!def)
        {
            state.SkipWithError("no movie");
            flint::set_render_handler(nullptr);
            return;
        }
        const std::vector<flint::shape_character_def*> shapes = shapes_of(def.get_ptr());
        flint::smart_ptr<flint::player> owner(new flint::player());
        flint::smart_ptr<flint::root> movie_root = flint::root::create(owner.get_ptr(), def.get_ptr());
        movie_root->set_display_viewport(0, 0, Width, Height);
        movie_root->advance(0.0f);
        // Drawn once before the timing starts, so that range 0 measures frames whose meshes
        // already exist.
        movie_root->display();
        glFinish();
        // NL_BENCH_SHAPES_PNG=file keeps a picture of the frame to look at.
        if (const char* picture = std::getenv("NL_BENCH_SHAPES_PNG"))
            travik::test::writeRgbaPng(picture, gl.readPixels(), Width, Height);
        for (auto _ : state)
        {
            // The flush is inside the timed loop, so its cost counts towards the cold figure.
            if (cold)
                for (flint::shape_character_def* s : shapes)
                    s->flush_cache();
            driver->clearBuffers(3);
            movie_root->display();
            // Waits until the drawing is complete; without it the time would cover little more
            // than issuing the commands.
            glFinish();
        }
        handler.reset();
        flint::set_render_handler(nullptr);
    }
    flint::clear_standard_method_map();
    flint::clear_standard_property_map();
    std::filesystem::current_path(working);
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is used because Mesa's software rasteriser can work in threads of its own, whose
// processor time the main thread's clock does not show.
BENCHMARK(BM_DrawMenuShapesMesa)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
