// CPU cost per frame of a track-like field of 2,000 boxes in four materials
// under a camera that drives across it, drawn two ways through the scene
// manager on a driver whose graphics side only counts: one batch grid node
// (four batches, 16 x 16 cells, segments culled per cell and per box), and
// one mesh node per box (each culled by the manager and drawn by itself).
// Both draw the boxes in view; the counters give the draw calls per frame.
#include "bench/common/DecalDraw.h"
#include "engine/batch/CBatchGridSceneNode.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/core/Timer.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/video/CNullDriver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::scene;
using namespace travik::video;

// SField builds the same boxes for both benchmarks and puts them into the scene either as one grid
// node or as a mesh node per box. drawField() then times frame(), which moves the camera one step
// and draws the whole scene through the manager. What reaches the graphics side ends in
// CCountingDriver, which adds to a counter, so the time measured is that of culling and
// submitting. The counters are totals divided by the number of frames.
constexpr int SegmentCount = 2000;
constexpr int MaterialCount = 4;

class CCountingDriver : public CNullDriver
{
public:
    CCountingDriver() : CNullDriver(nullptr, SDriverParameters{{800, 480}}) { init(0, 2, 8); }

    // The geometry and bindings are ignored; one call counts as one draw, however many boxes it
    // covers.
    void drawImpl(const CVertexStreams&, const CPrimitiveStream&, CDriverBinding**) override { ++draws; }

    std::uint64_t draws = 0;
};

boost::intrusive_ptr<CMeshBuffer> makeBuffer(IVideoDriver& driver, const std::vector<core::aabbox3d<float>>& boxes)
{
    travik::test::SBoxGeometry geometry = travik::test::makeBoxGeometry(driver, boxes);
    return new CMeshBuffer(geometry.streams, geometry.primitives);
}

struct SField
{
    explicit SField(bool batched)
    {
        travik::init();
        driver = std::make_unique<CCountingDriver>();
        manager.reset(new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
        for (int m = 0; m < MaterialCount; ++m)
        {
            materials[m] = bench::makeDecalMaterial(*driver, ("field" + std::to_string(m)).c_str());
        }
        // Boxes along a 1000 x 1000 area, as buildings beside roads.
        std::mt19937 random(2000);
        std::uniform_real_distribution<float> place(0.0f, 1000.0f);
        std::uniform_real_distribution<float> size(2.0f, 20.0f);
        std::vector<core::aabbox3d<float>> boxes[MaterialCount];
        for (int i = 0; i < SegmentCount; ++i)
        {
            const float x = place(random), z = place(random);
            // Boxes are dealt out in turn, 500 to each material. The braces fix the order of the
            // random calls as width, height, depth; heights run from 4 to 40.
            boxes[i % MaterialCount].push_back({x, 0.0f, z, x + size(random), size(random) * 2.0f, z + size(random)});
        }
        if (batched)
        {
            boost::intrusive_ptr<CBatchMesh> mesh(new CBatchMesh);
            for (int m = 0; m < MaterialCount; ++m)
            {
                const std::uint32_t batch = mesh->addBatch();
                for (std::size_t b = 0; b < boxes[m].size(); ++b)
                {
                    // One segment per box, with its 8 vertices and 36 indices (12 triangles). The
                    // call names no batch, so a material's segments are added before the next
                    // addBatch(). They must match the boxes that makeBuffer() puts into the shared
                    // buffer: 4000 vertices and 18000 indices per material.
                    mesh->addSegment(8, 36, 0);
                }
                mesh->setBuffer(batch, makeBuffer(*driver, boxes[m]), materials[m]);
            }
            grid = new CBatchGridSceneNode({16, 16}, 1, -1, mesh);
            attach(grid);
            // Runs after attach(), when the node already has its parent and its scene manager.
            grid->setup(false, driver.get());
        }
        else
        {
            for (int m = 0; m < MaterialCount; ++m)
            {
                for (const core::aabbox3d<float>& box : boxes[m])
                {
                    boost::intrusive_ptr<CMesh> mesh(new CMesh);
                    // A buffer for this box alone; only the material is shared with other nodes.
                    mesh->addMeshBuffer(makeBuffer(*driver, {box}), materials[m], nullptr);
                    mesh->recalculateBoundingBox();
                    attach(new CMeshSceneNode(mesh, 0, {0, 0, 0}, {}, {1, 1, 1}));
                }
            }
        }
        camera = new CCameraSceneNode(0, {0, 10, 0}, {1, 10, 1}, false);
        attach(camera);
        camera->setFarValue(250.0f);
        manager->setActiveCamera(camera);
    }

    ~SField()
    {
        // The manager goes first, and the nodes it holds with it, while the materials and the
        // driver still exist. The raw camera and grid pointers are dead from here on.
        manager = nullptr;
        for (auto& m : materials)
            m = nullptr;
        driver = nullptr;
        travik::exit();
    }

    void attach(ISceneNode* node)
    {
        manager->getRootSceneNode()->addChild(node);
        node->setSceneManager(manager.get());
        // The parent now holds the node, so the creator's reference is dropped. Callers may keep
        // using the raw pointer while the manager lives.
        node->drop();
    }

    // The camera drives round a circle across the field, one step a frame.
    void frame(std::uint64_t step)
    {
        // Half a degree per step, so the circle closes after 720 frames. Step 0 puts the eye at
        // (850, 12, 500) looking along +z, and step 180 at (500, 12, 850) looking along -x, which
        // is the direction of travel, tilted slightly down.
        const float a = static_cast<float>(step % 720) * (6.2831853f / 720.0f);
        const core::vector3df eye(500.0f + 350.0f * std::cos(a), 12.0f, 500.0f + 350.0f * std::sin(a));
        const core::vector3df ahead(-std::sin(a), -0.05f, std::cos(a));
        camera->setPosition(eye);
        camera->setTarget(eye + ahead);
        // Brings the camera's absolute position up to date before drawAll(), so the frame is drawn
        // from the new place.
        camera->updateAbsolutePosition(false);
        os::Timer::tick();
        manager->drawAll();
    }

    std::unique_ptr<CCountingDriver> driver;
    boost::intrusive_ptr<CSceneManager> manager;
    boost::intrusive_ptr<CMaterial> materials[MaterialCount];
    CCameraSceneNode* camera = nullptr;
    CBatchGridSceneNode* grid = nullptr;
};

void drawField(benchmark::State& state, bool batched)
{
    SField field(batched);
    // Both variants start from step 0 and so follow the same path.
    std::uint64_t step = 0;
    for (auto _ : state)
    {
        field.frame(step++);
    }
    state.counters["drawCallsPerFrame"] =
        static_cast<double>(field.driver->draws) / static_cast<double>(state.iterations());
    // The grid pointer stays null when the boxes are separate nodes, and the counter is then left
    // out.
    if (field.grid != nullptr)
    {
        state.counters["indicesCopiedPerFrame"] = static_cast<double>(field.grid->getCopiedIndexCount()) /
                                                  static_cast<double>(state.iterations());
    }
}

void BM_FieldBatchGrid(benchmark::State& state)
{
    drawField(state, true);
}
BENCHMARK(BM_FieldBatchGrid)->Unit(benchmark::kMicrosecond);

void BM_FieldNodeByNode(benchmark::State& state)
{
    drawField(state, false);
}
BENCHMARK(BM_FieldNodeByNode)->Unit(benchmark::kMicrosecond);

} // namespace
