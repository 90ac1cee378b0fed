/*
 * Prepares a material and a small mesh so that a benchmark can submit the same draw again and
 * again. makeDecalMaterial hands a CDecalShader to makeSinglePassMaterial, which registers it and
 * records a renderer with the driver's manager. SDecalGeometry puts its arrays into static buffers
 * and describes them in streams and primitives, which a draw call takes together. The attributes
 * the shader declares and the streams the geometry fills have to stay the same pair. The driver
 * must already have its shader and renderer managers.
 */
#pragma once
// What the driver benchmarks draw: 50-vertex triangle lists with a position
// and a colour stream, and materials of one pass whose shader reads those two
// attributes, as the game's decal shaders do.
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"

#include <cstdint>

namespace bench
{

class CDecalShader : public travik::video::IShader
{
public:
    CDecalShader(travik::video::IVideoDriver* driver, const char* name) : IShader(0, name, driver)
    {
        using namespace travik::video;
        // The base constructor runs before this member array exists, so the table is filled here
        // and passed on afterwards. The count 2 and the attribute bits below have to change along
        // with it.
        m_attributes[0] = {"Vertex", EVA_POSITION, 0};
        m_attributes[1] = {"Color0", EVA_COLOR0, 1};
        setVertexAttributeDefs(m_attributes, 2, getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_COLOR0));
    }

    void releaseDriverSpecificResources() override {}

private:
    travik::video::SVertexAttributeDef m_attributes[2];
};

// A material of one technique with one pass drawn by the shader.
inline boost::intrusive_ptr<travik::video::CMaterial>
makeSinglePassMaterial(travik::video::IVideoDriver& driver, const boost::intrusive_ptr<travik::video::IShader>& shader,
                       const char* name)
{
    using namespace travik::video;
    driver.getShaderManager()->addShader(shader);
    CMaterialRendererManager& manager = *driver.getMaterialRendererManager();
    // The calls nest: the pass belongs to the open technique and the technique to the open
    // renderer. The material can be allocated only after endMaterialRenderer, whose result is the
    // key for get.
    manager.beginMaterialRenderer(name, true);
    manager.beginTechnique("T", true);
    manager.addRenderPass(boost::intrusive_ptr<const IShader>(shader), {});
    manager.endTechnique(true, 0);
    return CMaterial::allocate(manager.get(manager.endMaterialRenderer()), name);
}

// A material of one technique with one pass drawn by a decal shader.
inline boost::intrusive_ptr<travik::video::CMaterial> makeDecalMaterial(travik::video::IVideoDriver& driver,
                                                                        const char* name)
{
    // The new shader goes straight into an intrusive_ptr, which counts its references, so nothing
    // here deletes it.
    return makeSinglePassMaterial(driver, new CDecalShader(&driver, name), name);
}

// One decal: 50 vertices, 16 triangles, in static driver buffers.
struct SDecalGeometry
{
    static constexpr std::uint32_t VertexCount = 50;
    // 16 triangles of three indices each. The indices run from 0 to 47, so vertices 48 and 49 are
    // in the buffers but in no triangle.
    static constexpr std::uint32_t IndexCount = 48;

    explicit SDecalGeometry(travik::video::IVideoDriver& driver)
    {
        using namespace travik::video;
        for (std::uint32_t i = 0; i < VertexCount; ++i)
        {
            positions[3 * i] = static_cast<float>(i);
            positions[3 * i + 1] = static_cast<float>(i % 7);
            positions[3 * i + 2] = 1.0f;
            colors[i] = 0xFF8040C0u;
        }
        for (std::uint32_t i = 0; i < IndexCount; ++i)
        {
            indices[i] = static_cast<std::uint16_t>(i);
        }
        // Only the colour bit is passed, yet the position stream is dereferenced below, so this
        // relies on allocate providing that one unasked.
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
        streams->VertexCount = VertexCount;
        primitives.IndexBuffer = driver.createBuffer(EBT_INDEX, EBU_STATIC, sizeof indices, indices, false);
        primitives.IndexType = EIT_16BIT;
        primitives.IndexCount = IndexCount;
        primitives.VertexEnd = VertexCount;
        primitives.PrimitiveType = EPT_TRIANGLES;
    }

    ~SDecalGeometry()
    {
        // The buffer references are dropped here, while the arrays they were created from still
        // exist.
        primitives.IndexBuffer = nullptr;
        streams = nullptr;
    }

    float positions[3 * VertexCount] = {};
    std::uint32_t colors[VertexCount] = {};
    std::uint16_t indices[IndexCount] = {};
    boost::intrusive_ptr<travik::video::CVertexStreams> streams;
    travik::video::CPrimitiveStream primitives;
};

} // namespace bench
