#pragma once

// Mesh buffers made by hand, readers of what the geometry builders wrote, and
// the driver set-up they need.
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/testing/RecordingDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace meshtest
{

using namespace travik;
using namespace travik::scene;

// The null driver registers global parameters, which need the engine's
// process set-up.
class DriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        driver = std::make_unique<video::test::CCountingDriver>();
    }
    void TearDown() override
    {
        driver.reset();
        travik::exit();
    }

    std::unique_ptr<video::test::CCountingDriver> driver;
};

// A buffer of float positions and indices of the given width; no indices
// when the list is empty.
inline boost::intrusive_ptr<CMeshBuffer> makeMeshBuffer(const std::vector<core::vector3df>& positions,
                                                        const std::vector<std::uint32_t>& indices,
                                                    video::E_INDEX_TYPE indexType = video::EIT_16BIT,
                                                    video::E_PRIMITIVE_TYPE type = video::EPT_TRIANGLES)
{
    auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
    video::test::fillStream(*streams, video::EVA_POSITION, video::EVAVT_FLOAT, 3, positions.data(),
                            static_cast<std::uint32_t>(positions.size()));
    streams->VertexCount = static_cast<std::uint32_t>(positions.size());
    video::CPrimitiveStream primitives;
    primitives.PrimitiveType = type;
    primitives.IndexType = indexType;
    primitives.VertexEnd = static_cast<std::uint32_t>(positions.size());
    primitives.IndexCount = static_cast<std::uint32_t>(indices.empty() ? positions.size() : indices.size());
    if (!indices.empty())
    {
        const std::uint32_t width = video::CPrimitiveStream::getIndexTypeSize(indexType);
        auto buffer = video::test::makeBuffer(static_cast<std::uint32_t>(indices.size() * width), video::EBU_STATIC,
                                              video::EBT_INDEX);
        auto* bytes = static_cast<std::uint8_t*>(buffer->getData());
        for (std::size_t i = 0; i < indices.size(); ++i)
        {
            // Little-endian: the low bytes of each index, width bytes long.
            std::memcpy(bytes + i * width, &indices[i], width);
        }
        primitives.IndexBuffer = buffer;
    }
    return new CMeshBuffer(streams, primitives);
}

inline boost::intrusive_ptr<CMesh> makeMesh(const std::vector<boost::intrusive_ptr<CMeshBuffer>>& buffers)
{
    boost::intrusive_ptr<CMesh> mesh(new CMesh);
    for (const auto& buffer : buffers)
    {
        mesh->addMeshBuffer(buffer, nullptr, nullptr);
    }
    mesh->recalculateBoundingBox();
    return mesh;
}

// Value of an attribute of vertex k, read straight from the client copy.
template <class T> T attribute(const CMeshBuffer& buffer, video::E_VERTEX_ATTRIBUTE which, std::uint32_t vertex)
{
    const video::SVertexStream* stream = buffer.vertexStreams->getStream(which);
    T value{};
    std::memcpy(&value,
                static_cast<const std::uint8_t*>(stream->Buffer->getData()) + stream->Offset +
                    std::size_t{vertex} * stream->Stride,
                sizeof(T));
    return value;
}

inline std::vector<std::uint16_t> indices16(const CMeshBuffer& buffer)
{
    const auto* data = static_cast<const std::uint16_t*>(buffer.primitiveStream.IndexBuffer->getData());
    return std::vector<std::uint16_t>(data, data + buffer.primitiveStream.IndexCount);
}

inline void expectNear(const core::vector3df& actual, const core::vector3df& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace meshtest
