// The terrain's frame pass (the LOD pass and the rebuild of the index list)
// for heightmaps of 129², 257² and 1025² against a memcpy of the index bytes
// the pass writes. The camera moves ten units between frames, so every
// frame runs the LOD pass as well. "AllFine" keeps every patch at LOD 0, the
// largest list; "ByDistance" uses the thresholds of the node.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CTerrainSceneNode.h"
#include "engine/video/CNullDriver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using namespace travik;

// An uncompressed 24-bit BMP of rolling grey hills.
std::vector<std::uint8_t> heightmapBmp(int side)
{
    // BMP rows are padded to a multiple of four bytes. A side of 129 has 387 bytes of pixels, and
    // (387 + 3) & ~3 gives 388.
    const int rowBytes = (side * 3 + 3) & ~3;
    const int dataBytes = rowBytes * side;
    std::vector<std::uint8_t> bmp(54 + static_cast<std::size_t>(dataBytes), 0);
    const auto put32 = [&](int at, std::uint32_t v) { std::memcpy(&bmp[static_cast<std::size_t>(at)], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. Fields not
    // set here stay zero from the vector's fill. put32 copies the value in host byte order, which
    // has to be little-endian for a BMP.
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(side));
    put32(22, static_cast<std::uint32_t>(side));
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, static_cast<std::uint32_t>(dataBytes));
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            // The product of sine and cosine stays within -1 to 1, so the value lies between 0.5
            // and 254.5 and the cast cannot overflow a byte.
            const auto grey = static_cast<std::uint8_t>(127.5 + 127.0 * std::sin(x * 0.05) * std::cos(y * 0.07));
            std::uint8_t* p = &bmp[54 + static_cast<std::size_t>(y * rowBytes + x * 3)];
            p[0] = p[1] = p[2] = grey;
        }
    }
    return bmp;
}

// One terrain, one camera and the manager that draws them together. The manager is given the
// driver's address, so the driver has to outlive it: the destructor body drops the manager before
// the driver member is destroyed.
struct STerrainScene
{
    explicit STerrainScene(int side, bool allFine)
        : driver(nullptr, video::SDriverParameters{{800, 480}}),
          manager(new scene::CSceneManager(&driver, nullptr, nullptr, nullptr, nullptr))
    {
        terrain = new scene::CTerrainSceneNode(nullptr, 0, 1u << video::EVA_POSITION | 1u << video::EVA_TEXCOORD0 |
                                                             1u << video::EVA_NORMAL,
                                               5, scene::ETPS_17, {0, 0, 0}, core::quaternion(0, 0, 0, 1), {1, 1, 1});
        manager->getRootSceneNode()->addChild(terrain);
        // The scene graph keeps the node alive from here on. The terrain member is a plain
        // pointer, valid until the manager is dropped; the camera is handled the same way.
        terrain->drop();
        const std::vector<std::uint8_t> bmp = heightmapBmp(side);
        io::IReadFile* file =
            io::createMemoryReadFile(bmp.data(), static_cast<std::int32_t>(bmp.size()), "hills.bmp", false);
        loaded = terrain->loadHeightMap(file, video::SColor(255, 255, 255, 255), 0);
        file->drop();
        if (allFine)
        {
            // A threshold of 1e9 lies far beyond any distance on these grids, even a squared one,
            // so the coarser levels 1 to 3 are never reached.
            terrain->overrideLODDistance(0, 0.0);
            for (int lod = 1; lod < 4; ++lod)
                terrain->overrideLODDistance(lod, 1e9);
        }
        const float middle = static_cast<float>(side) * 0.5f;
        // The camera stands 300 units up and 100 units outside the edge, looking at the middle of
        // the grid.
        camera = new scene::CCameraSceneNode(0, {middle, 300, -100}, {middle, 0, middle}, false);
        manager->getRootSceneNode()->addChild(camera);
        camera->drop();
        camera->setFarValue(100000.0f);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        manager->setActiveCamera(camera);
    }
    ~STerrainScene() { manager->drop(); }

    // Moves the camera ten units across and runs the node's frame pass.
    void frame(bool odd)
    {
        // The caller has to alternate the flag: +10 and then -10 brings the camera back after two
        // frames, so it never drifts away however many iterations run.
        core::vector3df position = camera->getPosition();
        position.x += odd ? 10.0f : -10.0f;
        camera->setPosition(position);
        camera->updateAbsolutePosition(false);
        terrain->onRegisterSceneNode();
    }

    std::uint32_t indexBytes() const
    {
        // Read after the loop, this gives the size of the last list built, which then stands for
        // every frame in the byte rate.
        const video::CPrimitiveStream& primitives = terrain->getRenderBuffer()->primitiveStream;
        return primitives.IndexCount * video::CPrimitiveStream::getIndexTypeSize(primitives.IndexType);
    }

    video::CNullDriver driver;
    scene::CSceneManager* manager;
    scene::CTerrainSceneNode* terrain = nullptr;
    scene::CCameraSceneNode* camera = nullptr;
    bool loaded = false;
};

void runTerrainFrame(benchmark::State& state, bool allFine)
{
    // The inner block ends the scene's life before travik::exit(), so no engine object is left
    // when the engine shuts down.
    travik::init();
    {
        STerrainScene scene(static_cast<int>(state.range(0)), allFine);
        if (!scene.loaded)
        {
            state.SkipWithError("heightmap not loaded");
        }
        bool odd = false;
        for (auto _ : state)
        {
            scene.frame(odd = !odd);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * scene.indexBytes());
        state.counters["indices"] = scene.terrain->getRenderBuffer()->primitiveStream.IndexCount;
    }
    travik::exit();
}

void BM_TerrainFrameAllFine(benchmark::State& state)
{
    runTerrainFrame(state, true);
}

void BM_TerrainFrameByDistance(benchmark::State& state)
{
    runTerrainFrame(state, false);
}

// The bytes of the all-fine index list of the same grid (32-bit indices
// beyond 65534 vertices), copied once per iteration.
void BM_MemcpyFullIndexList(benchmark::State& state)
{
    const std::size_t side = static_cast<std::size_t>(state.range(0));
    // The side has to be a multiple of 16 plus one. For 129 there are 8 x 8 patches of 16 x 16
    // quads with 6 indices each, 98,304 indices or 196,608 bytes at two bytes an index. A side of
    // 257 has 66,049 vertices and so takes four bytes.
    const std::size_t patches = (side - 1) / 16;
    const std::size_t indexSize = side * side <= 65534 ? 2 : 4;
    const std::size_t bytes = patches * patches * 16 * 16 * 6 * indexSize;
    // Both buffers are filled before the loop, so the first touch of their pages is not timed.
    std::vector<std::uint8_t> from(bytes, 1);
    std::vector<std::uint8_t> to(bytes);
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_TerrainFrameAllFine)->Arg(129)->Arg(257)->Arg(1025)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainFrameByDistance)->Arg(129)->Arg(257)->Arg(1025)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFullIndexList)->Arg(129)->Arg(257)->Arg(1025)->Unit(benchmark::kMicrosecond);

} // namespace
