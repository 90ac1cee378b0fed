// Feeds bytes to the mesh-connectivity reader over a fixed buffer, and
// builds a buffer from the same bytes (positions and 16-bit indices, the
// indices unchecked) whose connectivity, shadow volumes by every method and
// "STSV" file are then made.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshConnectivity.h"
#include "engine/scene/CShadowVolumeSceneNode.h"
#include "engine/video/CLight.h"
#include "engine/video/CNullDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace travik;

namespace
{

// Copies positions of three floats and 16-bit indices into driver buffers and wraps them as a
// triangle list. The caller must supply vertexCount * 12 and indexCount * 2 readable bytes; index
// values are not compared with vertexCount.
boost::intrusive_ptr<scene::CMeshBuffer> makeBuffer(video::IVideoDriver* driver, const std::uint8_t* positions,
                                                    std::uint32_t vertexCount, const std::uint8_t* indices,
                                                    std::uint32_t indexCount)
{
    // The spare byte gives the array at least one byte even when the count is zero.
    auto* vertexBytes = new std::uint8_t[vertexCount * 12 + 1];
    std::memcpy(vertexBytes, positions, vertexCount * 12);
    auto vertices = driver->createBuffer(video::EBT_VERTEX, video::EBU_STATIC, vertexCount * 12, vertexBytes, true);
    auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
    streams->setupStreams(vertices, 1u << video::EVA_POSITION);
    streams->VertexCount = vertexCount;
    auto* indexBytes = new std::uint8_t[indexCount * 2 + 1];
    std::memcpy(indexBytes, indices, indexCount * 2);
    video::CPrimitiveStream primitives;
    primitives.IndexBuffer = driver->createBuffer(video::EBT_INDEX, video::EBU_STATIC, indexCount * 2, indexBytes, true);
    // Taken as counted, so it may be zero or no multiple of three.
    primitives.IndexCount = indexCount;
    primitives.VertexEnd = vertexCount;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    return new scene::CMeshBuffer(streams, primitives);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Set up on the first call and kept for later inputs. The engine set-up must come before the
    // driver, which needs it to register its global parameters.
    static const bool initialised = travik::init();
    static video::CNullDriver* driver = new video::CNullDriver(nullptr, video::SDriverParameters{});
    (void)initialised;

    // The connectivity file, read over a two-triangle buffer.
    static const float square[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    // Both triangles use the edge between vertices 1 and 2, in opposite directions, which gives
    // one shared edge and four outer ones.
    static const std::uint16_t squareIndices[6] = {0, 1, 2, 2, 1, 3};
    static const boost::intrusive_ptr<scene::CMeshBuffer> fixed =
        makeBuffer(driver, reinterpret_cast<const std::uint8_t*>(square), 4,
                   reinterpret_cast<const std::uint8_t*>(squareIndices), 6);
    {
        scene::CMeshConnectivity connectivity(fixed);
        io::IReadFile* file = io::createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.connectivity", false);
        // Whatever load makes of the bytes, save then runs on the state it leaves.
        connectivity.load(file);
        file->drop();
        io::CMemoryWriteFile out(64);
        connectivity.save(&out);
    }

    // Geometry: a vertex count byte, the positions, then indices.
    if (size < 1)
        return 0;
    // The first byte asks for up to 255 vertices, cut to those the input holds in full, so the
    // subtraction below cannot wrap. With 40 bytes and a first byte of 200, 39 / 12 gives 3
    // vertices; 39 - 36 leaves 3 bytes, which make one index and an unused byte.
    const std::uint32_t vertexCount = std::min<std::uint32_t>(data[0], static_cast<std::uint32_t>((size - 1) / 12));
    const std::size_t rest = size - 1 - vertexCount * 12;
    const auto indexCount = static_cast<std::uint32_t>(rest / 2);
    const auto buffer = makeBuffer(driver, data + 1, vertexCount, data + 1 + vertexCount * 12, indexCount);
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    mesh->addMeshBuffer(buffer, nullptr, nullptr);

    auto light = video::CLight::allocate();
    core::matrix4 at;
    at.setTranslation(core::vector3df(0.5f, 7.0f, 0.25f));
    light->setAbsoluteTransformation(at);
    // The driver outlives the input, so the previous call's light is removed first; otherwise
    // lights would pile up from call to call.
    driver->deleteAllDynamicLights();
    driver->addDynamicLight(light);
    boost::intrusive_ptr<scene::CEmptySceneNode> parent = adopt(new scene::CEmptySceneNode(0));
    // Each round passes a single bit, so the methods run one at a time on the same mesh and light.
    for (const std::uint32_t type : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x20u, 0x40u, 0x80u})
    {
        auto* shadow = new scene::CShadowVolumeSceneNode(driver, mesh, -1, type, 10.0f);
        parent->addChild(shadow);
        // Gives up the creator's reference. The calls below rely on the parent's, so removeChild
        // has to come last.
        shadow->drop();
        shadow->updateShadowVolumes();
        // The repeat runs on a node already updated once, with light and mesh unchanged.
        shadow->updateShadowVolumes();
        io::CMemoryWriteFile out(64);
        // Only 0x01 has the lowest bit set, so one file is written big-endian and the other seven
        // little-endian.
        shadow->save(&out, true, core::matrix4(), type & 1 ? os::EEN_BIG : os::EEN_LITTLE);
        parent->removeChild(shadow);
    }
    return 0;
}
