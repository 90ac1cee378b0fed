/*
 * Lets a test draw through the engine's batching without a graphics device and inspect what comes
 * out at the far end. A shader from addShader goes into makeMaterial, an SGeometry supplies
 * vertices and indices, and its draw() enters the driver by the public call; whatever then reaches
 * CBatchRecordingDriver::drawImpl is kept as an SDrawRecord. The driver has to exist first and
 * outlive the shaders, materials and geometry made with it.
 */
#pragma once

#include "engine/batch/CBatchingFactory.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IAppendBuffer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

namespace travik::video::test
{

// A program reading the given attributes, in that order, with one bindable
// float parameter "Alpha".
class CBatchShader : public IShader
{
public:
    CBatchShader(IVideoDriver* driver, const char* name, std::initializer_list<E_VERTEX_ATTRIBUTE> attributes)
        : IShader(0, name, driver)
    {
        std::uint32_t mask = 0;
        for (const E_VERTEX_ATTRIBUTE attribute : attributes)
        {
            // The last value is the attribute's place in the list, since size() is read before the
            // element is added: 0 for the first, 1 for the second.
            m_attributes.push_back({"a", static_cast<std::uint16_t>(attribute),
                                    static_cast<std::uint16_t>(m_attributes.size())});
            mask |= getAttributeBit(attribute);
        }
        // The array's address is handed over only after the loop, because adding an element could
        // move the storage.
        setVertexAttributeDefs(m_attributes.data(), static_cast<std::uint8_t>(m_attributes.size()), mask);
        m_alpha.Name = "Alpha";
        m_alpha.Type = ESPT_CONSTANT;
        m_alpha.ValueType = ESPVT_FLOAT;
        m_alpha.ArraySize = 1;
        // The definition is a member, so the pointer passed here stays valid as long as the
        // shader.
        setParameterDefs(ESS_STAGE0, &m_alpha, 1, 0);
    }

    void releaseDriverSpecificResources() override {}

private:
    std::vector<SVertexAttributeDef> m_attributes;
    SShaderParameterDef m_alpha;
};

// What reached the concrete driver's drawImpl.
struct SDrawRecord
{
    E_PRIMITIVE_TYPE type;
    std::uint32_t indexCount;
    // Copied from the primitives, so it tells how far into the vertices the draw may reach.
    std::uint32_t vertexEnd;
    bool worldIsIdentity;
    // A plain pointer for comparing with the expected material; the record does not keep it alive.
    CMaterial* material;
    const boost::intrusive_ptr<CVertexAttributeMap>* attributeMap;
    // The first position of the draw, read from its client copy.
    float firstPosition[3];
};

// A null driver with batching installed and the given append buffer sizes,
// recording every draw that reaches it.
class CBatchRecordingDriver : public CNullDriver
{
public:
    // The default index size of 0x2000 bytes holds 4096 indices of 16 bits, and 0x10000 vertex
    // bytes hold 5461 bare positions of 12 bytes.
    explicit CBatchRecordingDriver(std::uint32_t vertexBytes = 0x10000, std::uint32_t indexBytes = 0x2000)
        : CNullDriver(nullptr, SDriverParameters{{800, 480}, vertexBytes, indexBytes})
    {
        setBatchingFactory(getGenericBatchingFactory());
        initImplementationDependentData();
    }

    void drawImpl(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                  CDriverBinding**) override
    {
        // The empty braces zero firstPosition, so a draw without a position buffer is recorded
        // with (0, 0, 0).
        SDrawRecord record{primitives.PrimitiveType,
                           primitives.IndexCount,
                           primitives.VertexEnd,
                           getTransform(ETS_WORLD).getIdentityFlag(),
                           getCurrentMaterial(),
                           getCurrentAttributeMap(),
                           {}};
        const SVertexStream* position = streams.getStream(EVA_POSITION);
        // A stream that is not there is reported as the end pointer, which must not be
        // dereferenced.
        if (position != streams.getStreamsEnd() && position->Buffer != nullptr)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(position->Buffer->getData());
            // Reads the vertex at the stream's offset, not the one the first index names. The copy
            // keeps its value if the buffer is refilled later.
            std::memcpy(record.firstPosition, bytes + position->Offset, sizeof record.firstPosition);
        }
        // Stored before the callback runs, so onDraw already finds this draw at the back of the
        // list.
        draws.push_back(record);
        // Calling an empty std::function would throw.
        if (onDraw)
        {
            onDraw();
        }
    }

    std::vector<SDrawRecord> draws;
    // Runs inside every draw, as the graphics side's state changes do.
    std::function<void()> onDraw;
};

// Registers a shader with the driver's shader manager, so that it has a
// baker.
inline boost::intrusive_ptr<IShader> addShader(IVideoDriver& driver, const char* name,
                                               std::initializer_list<E_VERTEX_ATTRIBUTE> attributes)
{
    boost::intrusive_ptr<IShader> shader(new CBatchShader(&driver, name, attributes));
    driver.getShaderManager()->addShader(shader);
    return shader;
}

// A renderer of one technique with one pass of the shader in the render
// state, registered under name, and a material of it with Alpha set.
inline boost::intrusive_ptr<CMaterial> makeMaterial(IVideoDriver& driver, const char* name,
                                                    const boost::intrusive_ptr<IShader>& shader, float alpha,
                                                    const detail::renderpass::SRenderState& state = {})
{
    CMaterialRendererManager& manager = *driver.getMaterialRendererManager();
    // A renderer already registered under the name is reused, and then shader and state are
    // ignored. Tests that need another shader or render state therefore need another name.
    std::uint16_t id = manager.getId(name);
    if (id == CMaterialRendererManager::InvalidId)
    {
        // The calls nest: renderer, technique, pass, then the ends in reverse. A failed
        // expectation marks the test as failed but lets the setup go on.
        EXPECT_TRUE(manager.beginMaterialRenderer(name, true));
        EXPECT_TRUE(manager.beginTechnique("T", true));
        EXPECT_TRUE(manager.addRenderPass(boost::intrusive_ptr<const IShader>(shader), state));
        manager.endTechnique(true, 0);
        id = manager.endMaterialRenderer();
    }
    boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(manager.get(id), name);
    // Alpha belongs to the material and not to the renderer, so two materials of one name can
    // differ in it.
    material->setParameter(material->getMaterialRenderer()->getParameterID("Alpha"), 0u, alpha);
    return material;
}

// Vertices at (i, 2i, 3i) for i from 0 and their primitives: a triangle
// list over every vertex (16-bit indices unless unindexed), or another type.
struct SGeometry
{
    SGeometry(IVideoDriver& driver, std::uint32_t vertexCount, E_PRIMITIVE_TYPE type = EPT_TRIANGLES,
              bool indexed = true, E_INDEX_TYPE indexType = EIT_16BIT)
        : streams(CVertexStreams::allocate(0u))
    {
        auto* positions = new float[3 * std::size_t{vertexCount}];
        for (std::uint32_t i = 0; i < vertexCount; ++i)
        {
            positions[3 * i] = static_cast<float>(i);
            positions[3 * i + 1] = static_cast<float>(2 * i);
            positions[3 * i + 2] = static_cast<float>(3 * i);
        }
        SVertexStream& position = *streams->getStream(EVA_POSITION);
        // Three floats of 4 bytes give the 12 bytes per vertex.
        position.Buffer = driver.createBuffer(EBT_VERTEX, EBU_STATIC, 12 * vertexCount, positions, false);
        // The member takes the array over, so the memory given to createBuffer lives as long as
        // the geometry.
        owned.reset(positions);
        position.ValueType = EVAVT_FLOAT;
        position.ComponentCount = 3;
        position.Stride = 12;
        streams->VertexCount = vertexCount;

        primitives.PrimitiveType = type;
        primitives.VertexEnd = vertexCount;
        // A triangle list is cut to whole triangles: 10 vertices give 9 indices. Other types get
        // one index per vertex.
        const std::uint32_t indexCount = type == EPT_TRIANGLES ? vertexCount / 3 * 3 : vertexCount;
        primitives.IndexCount = indexCount;
        // Without indices the count set above still stands, while the index buffer stays unset.
        if (!indexed)
        {
            return;
        }
        const std::uint32_t indexSize = CPrimitiveStream::getIndexTypeSize(indexType);
        indices.assign(std::size_t{indexCount} * indexSize, 0);
        for (std::uint32_t i = 0; i < indexCount; ++i)
        {
            if (indexSize == 2)
            {
                // Sixteen bits reach up to index 65535; larger geometry needs the 32-bit type.
                const auto index = static_cast<std::uint16_t>(i);
                std::memcpy(indices.data() + 2 * i, &index, 2);
                continue;
            }
            std::memcpy(indices.data() + 4 * i, &i, 4);
        }
        // The vector must keep its size from here on, as the buffer was created from its storage.
        primitives.IndexBuffer = driver.createBuffer(
            EBT_INDEX, EBU_STATIC, static_cast<std::uint32_t>(indices.size()), indices.data(), false);
        primitives.IndexType = indexType;
    }

    void draw(IVideoDriver& driver) const { driver.draw(*streams, primitives, nullptr, nullptr); }

    // Declared before streams and primitives, so the two arrays are destroyed after the objects
    // that refer to the buffers made from them.
    std::unique_ptr<float[]> owned;
    std::vector<std::uint8_t> indices;
    boost::intrusive_ptr<CVertexStreams> streams;
    CPrimitiveStream primitives;
};

} // namespace travik::video::test
