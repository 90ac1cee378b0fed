// Compiling a scene of 100,000 triangles (625 mesh nodes of 160 triangles,
// positions and colours, two materials) into a batch node through the scene
// manager's batch driver: time per compile and the peak memory it adds
// (counter "peakMB", the growth of the process's peak resident size over
// the built scene). Then loading the compiled mesh's batch file from disk;
// bench/batch/read_batch_zip.py times python's zipfile reading every member
// of the same archive ("/tmp/nl-bench-batch.zip") for comparison.
#include "bench/common/DecalDraw.h"
#include "engine/batch/BatchCompiler.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CReadFile.h"
#include "engine/io/CWriteFile.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/CNullDriver.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::scene;

// An SScene holds 25 x 25 mesh nodes, each drawing the buffers of its own SPatch, under one group
// node that is handed to compileBatch. compile() times that call for a given set of options and
// reads the counters off the resulting mesh. The load benchmark compiles once, saves the mesh to
// ArchivePath and then times opening and loading that file. Each benchmark function builds its own
// scene outside the timed loop, and the scene has to outlive the nodes and meshes made from it,
// since they are used with its driver.
constexpr int Columns = 9;
// Columns and Rows count vertices, not quads: 9 x 11 vertices give 8 x 10 quads, or 160 triangles.
constexpr int Rows = 11;
constexpr int NodesPerSide = 25;
constexpr const char* ArchivePath = "/tmp/nl-bench-batch.zip";

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark, so it never falls when memory
    // is freed.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A patch of 8 x 10 quads in the xz plane, in static null-driver buffers.
struct SPatch
{
    SPatch(video::IVideoDriver& driver, float x, float z)
    {
        using namespace video;
        for (int r = 0; r < Rows; ++r)
        {
            for (int c = 0; c < Columns; ++c)
            {
                const int v = r * Columns + c;
                positions[3 * v] = x + static_cast<float>(c);
                // Uneven heights from 0 to 0.4 in steps of 0.1, so the patch is not flat: row 1,
                // column 0 gives 7 % 5 = 2, a height of 0.2.
                positions[3 * v + 1] = static_cast<float>((r * 7 + c * 3) % 5) * 0.1f;
                positions[3 * v + 2] = z + static_cast<float>(r);
                // The product wraps at 32 bits and its upper 24 bits become the colour, so
                // neighbouring vertices differ widely. The top byte is forced to 0xFF.
                colors[v] = 0xFF000000u | static_cast<std::uint32_t>(v * 2654435761u >> 8);
            }
        }
        std::uint32_t i = 0;
        for (int r = 0; r + 1 < Rows; ++r)
        {
            for (int c = 0; c + 1 < Columns; ++c)
            {
                // Vertex a is a quad's corner and b the one a row further on. The first quad has a
                // = 0 and b = 9 and yields the triangles 0, 9, 1 and 1, 9, 10.
                const auto a = static_cast<std::uint16_t>(r * Columns + c);
                const auto b = static_cast<std::uint16_t>(a + Columns);
                for (const std::uint16_t index :
                     {a, b, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 1), b,
                      static_cast<std::uint16_t>(b + 1)})
                {
                    indices[i++] = index;
                }
            }
        }
        streams = CVertexStreams::allocate(getAttributeBit(EVA_COLOR0));
        SVertexStream& position = *streams->getStream(EVA_POSITION);
        position.Buffer = driver.createBuffer(EBT_VERTEX, EBU_STATIC, sizeof positions, positions, false);
        position.ValueType = EVAVT_FLOAT;
        position.ComponentCount = 3;
        position.Stride = 12;
        SVertexStream& color = *streams->getStream(EVA_COLOR0);
        color.Buffer = driver.createBuffer(EBT_VERTEX, EBU_STATIC, sizeof colors, colors, false);
        color.ValueType = EVAVT_UBYTE;
        color.ComponentCount = 4;
        color.Stride = 4;
        streams->VertexCount = Columns * Rows;
        primitives.IndexBuffer = driver.createBuffer(EBT_INDEX, EBU_STATIC, sizeof indices, indices, false);
        primitives.IndexType = EIT_16BIT;
        // 960 bytes of 16-bit indices make 480 indices. VertexEnd below is 99, one past the
        // highest index used.
        primitives.IndexCount = sizeof indices / 2;
        primitives.VertexEnd = Columns * Rows;
        primitives.PrimitiveType = EPT_TRIANGLES;
    }

    // The arrays come before the streams because members are destroyed in reverse order: the
    // buffers made from them are let go first.
    float positions[3 * Columns * Rows] = {};
    std::uint32_t colors[Columns * Rows] = {};
    std::uint16_t indices[6 * (Columns - 1) * (Rows - 1)] = {};
    boost::intrusive_ptr<video::CVertexStreams> streams;
    video::CPrimitiveStream primitives;
};

struct SScene
{
    SScene()
    {
        travik::init();
        // The false takes over the reference that the new object already carries; adding another
        // would keep the driver alive after the destructor clears this pointer.
        driver.reset(new video::CNullDriver(nullptr, video::SDriverParameters{{800, 480}}), false);
        driver->setBatchingFactory(video::getGenericBatchingFactory());
        manager.reset(new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
        materials[0] = bench::makeDecalMaterial(*driver, "first");
        materials[1] = bench::makeDecalMaterial(*driver, "second");
        group = new CEmptySceneNode(1);
        manager->getRootSceneNode()->addChild(group);
        group->setSceneManager(manager.get());
        // Gives up the creator's reference. From here the root node keeps the group alive, and the
        // raw pointer is good for as long as the manager is.
        group->drop();
        for (int i = 0; i < NodesPerSide; ++i)
        {
            for (int j = 0; j < NodesPerSide; ++j)
            {
                // Patches are 8 units wide and 10 deep, so these steps lay them edge to edge. Each
                // sits behind a unique_ptr, which keeps its arrays in place while the vector
                // grows.
                patches.push_back(std::make_unique<SPatch>(*driver, i * 8.0f, j * 10.0f));
                boost::intrusive_ptr<CMesh> mesh(new CMesh);
                mesh->addMeshBuffer(new CMeshBuffer(patches.back()->streams, patches.back()->primitives),
                                    materials[(i / 5 + j / 5) % 2], nullptr);
                mesh->recalculateBoundingBox();
                auto* node = new CMeshSceneNode(mesh, 0, {0, 0, 0}, {}, {1, 1, 1});
                group->addChild(node);
                node->setSceneManager(manager.get());
                node->drop();
            }
        }
        manager->update(0.0f, false);
    }

    ~SScene()
    {
        // Everything is released by hand, users before what they use, because the members' own
        // destructors would run only after travik::exit().
        manager = nullptr;
        patches.clear();
        materials[0] = materials[1] = nullptr;
        driver = nullptr;
        travik::exit();
    }

    boost::intrusive_ptr<video::CNullDriver> driver;
    boost::intrusive_ptr<CSceneManager> manager;
    boost::intrusive_ptr<video::CMaterial> materials[2];
    std::vector<std::unique_ptr<SPatch>> patches;
    ISceneNode* group = nullptr;
};

void compile(benchmark::State& state, const SBatchCompileOptions& options)
{
    SScene scene;
    // Taken once the scene stands, so its memory is not counted. As the peak covers the whole
    // process, a compile that stays below an earlier peak adds 0.
    const double before = peakMegabytes();
    std::uint32_t batches = 0;
    std::uint32_t segments = 0;
    std::uint64_t triangles = 0;
    for (auto _ : state)
    {
        boost::intrusive_ptr<CBatchSceneNode> node =
            compileBatch(*scene.manager, scene.group, nullptr, false, nullptr, nullptr, options);
        const CBatchMesh& mesh = *node->getBatchMesh();
        batches = mesh.getBatchCount();
        segments = mesh.getSegmentCount();
        // Starts again in each iteration, so the counters describe one compile and not the sum of
        // them all.
        triangles = 0;
        for (std::uint32_t b = 0; b < batches; ++b)
        {
            triangles += mesh.getBatch(b).MeshBuffer->primitiveStream.IndexCount / 3;
        }
        benchmark::DoNotOptimize(node.get());
    }
    state.counters["batches"] = batches;
    state.counters["segments"] = segments;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["peakMB"] = peakMegabytes() - before;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(triangles));
}

void BM_CompileWholeDraws(benchmark::State& state)
{
    compile(state, {});
}
BENCHMARK(BM_CompileWholeDraws)->Unit(benchmark::kMillisecond);

void BM_CompileInGridCells(benchmark::State& state)
{
    SBatchCompileOptions options;
    // A patch of 8 x 10 units covers the area of four such cells, while the height of 100 leaves
    // the patches undivided vertically.
    options.CellSize = core::vector3df(4.0f, 100.0f, 5.0f);
    compile(state, options);
}
BENCHMARK(BM_CompileInGridCells)->Unit(benchmark::kMillisecond);

void BM_LoadBatchFile(benchmark::State& state)
{
    SScene scene;
    {
        boost::intrusive_ptr<CBatchSceneNode> node =
            compileBatch(*scene.manager, scene.group, nullptr, false, nullptr, nullptr, {});
        boost::intrusive_ptr<io::IWriteFile> file = adopt(io::createWriteFile(ArchivePath, false));
        if (file == nullptr || !node->getBatchMesh()->save(file.get(), scene.driver.get(), 0, false))
        {
            state.SkipWithError("cannot write the archive");
            return;
        }
    }
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        boost::intrusive_ptr<io::IReadFile> file = adopt(io::createReadFile(ArchivePath));
        boost::intrusive_ptr<CBatchMesh> mesh(new CBatchMesh);
        if (file == nullptr || !mesh->load(file.get(), scene.driver.get()))
        {
            state.SkipWithError("cannot read the archive");
            return;
        }
        // Counts the size of the archive on disk, not of the data unpacked from it.
        bytes += file->getSize();
        benchmark::DoNotOptimize(mesh.get());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_LoadBatchFile)->Unit(benchmark::kMillisecond);

} // namespace
