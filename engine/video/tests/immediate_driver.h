/*
 * Records what drawing helpers ask of a driver, so that tests can inspect it without a graphics
 * device. Each draw copies vertices, indices and transforms out of the streams at once and notes
 * the material, technique and options current at that moment. Lines, rectangles, framebuffer
 * captures, flushes and the colour mask are kept in public members in the same way. Two free
 * functions at the end build parameter definitions and register a built-in renderer that uses
 * them.
 */
#pragma once

#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <boost/intrusive_ptr.hpp>

#include <cstring>
#include <optional>
#include <vector>

namespace travik::video::test
{

// A null driver that copies what each draw would read (the scratch buffers
// point at the helpers' local arrays only while they draw), and records the
// 2D lines and rectangles it is asked for with the material current then.
class CImmediateDriver : public CNullDriver
{
public:
    struct SDraw
    {
        E_PRIMITIVE_TYPE Type = EPT_POINTS;
        E_INDEX_TYPE IndexType = EIT_8BIT;
        bool Indexed = false;
        std::uint32_t IndexCount = 0;
        std::uint32_t VertexStart = 0;
        std::uint32_t VertexEnd = 0;
        // Empty when the streams lack the attribute or its buffer does not
        // hold the vertex range.
        std::vector<core::vector3d<float>> Positions;
        std::vector<SColor> Colors;
        std::vector<std::uint16_t> Indices;
        // A plain pointer that keeps nothing alive, meant for comparing.
        CMaterial* Material = nullptr;
        std::uint8_t Technique = 255;
        // The address of the driver's own pointer, which can be compared with
        // getMissingAttributeMap to see which map a draw used.
        const boost::intrusive_ptr<CVertexAttributeMap>* AttributeMap = nullptr;
        bool Batching = false;
        core::CMatrix4<float> Transforms[ETS_COUNT];
    };

    struct SRectangle
    {
        core::rect<std::int32_t> Destination;
        core::rect<std::int32_t> Source;
        std::vector<SColor> Colors;
        // Empty when the caller passed no clip rectangle, which differs from an empty rectangle.
        std::optional<core::rect<std::int32_t>> Clip;
        CMaterial* Material = nullptr;
        std::uint8_t Technique = 255;
    };

    struct SLine
    {
        core::position2d<std::int32_t> From;
        core::position2d<std::int32_t> To;
        SColor Color;
    };

    explicit CImmediateDriver(bool missingAttributeStream = false)
        : CNullDriver(nullptr, SDriverParameters{{800, 480}})
    {
        // The feature is chosen before the driver's dependent data is set up on the next line.
        setFeature(EVDF_MISSING_ATTRIBUTE_STREAM, missingAttributeStream);
        initImplementationDependentData();
    }

    void drawImpl(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                  CDriverBinding**) override
    {
        SDraw draw;
        draw.Type = primitives.PrimitiveType;
        draw.IndexType = primitives.IndexType;
        // A draw without an index buffer is recorded as not indexed, and its Indices stay empty.
        draw.Indexed = primitives.IndexBuffer != nullptr;
        draw.IndexCount = primitives.IndexCount;
        draw.VertexStart = primitives.VertexStart;
        draw.VertexEnd = primitives.VertexEnd;
        read(streams.getStream(EVA_POSITION), primitives, draw.Positions);
        read(streams.getStream(EVA_COLOR0), primitives, draw.Colors);
        // Indices are copied as two bytes each, and only if the buffer holds them all. With offset
        // 4 and 6 indices it must have at least 16 bytes; otherwise the list stays empty.
        if (draw.Indexed &&
            primitives.IndexBuffer->getSize() >= primitives.Offset + primitives.IndexCount * 2)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(primitives.IndexBuffer->getData());
            draw.Indices.resize(primitives.IndexCount);
            std::memcpy(draw.Indices.data(), bytes + primitives.Offset, primitives.IndexCount * 2);
        }
        draw.Material = getCurrentMaterial();
        draw.Technique = getCurrentTechnique();
        draw.AttributeMap = getCurrentAttributeMap();
        draw.Batching = hasOption(EVDO_BATCHING);
        for (std::uint32_t state = 0; state < ETS_COUNT; ++state)
        {
            // Copied by value, since the driver's transforms can change before the test looks.
            draw.Transforms[state] = getTransform(static_cast<E_TRANSFORMATION_STATE>(state));
        }
        draws.push_back(std::move(draw));
    }

    // Recorded, then drawn as the interface draws it.
    void draw2DLine(const core::position2d<std::int32_t>& from, const core::position2d<std::int32_t>& to,
                    SColor color) override
    {
        lines.push_back({from, to, color});
        // The qualified call runs the interface's own version, passing over any override in the
        // base class.
        IVideoDriver::draw2DLine(from, to, color);
    }

    void draw2DRectangle(const core::rect<std::int32_t>& destination, const core::rect<std::int32_t>& source,
                         const SColor* colors, const core::rect<std::int32_t>* clip) override
    {
        // The rectangle is only recorded; nothing is passed on to be drawn. Colors and Clip start
        // empty and are filled below if given.
        SRectangle rectangle{destination, source, {}, {}, getCurrentMaterial(), getCurrentTechnique()};
        if (colors != nullptr)
        {
            // A non-null pointer must refer to four colours. They are copied because the array
            // belongs to the caller.
            rectangle.Colors.assign(colors, colors + 4);
        }
        if (clip != nullptr)
        {
            rectangle.Clip = *clip;
        }
        rectangles.push_back(rectangle);
    }

    void flush() override { ++flushes; }

    struct SCapture
    {
        ITexture* Texture;
        core::position2d<std::int32_t> Position;
        core::rect<std::int32_t> Area;
        std::uint8_t Level;
        E_TEXTURE_CUBE_MAP_FACE Face;
    };
    bool captureFramebufferImpl(const boost::intrusive_ptr<ITexture>& texture,
                                const core::position2d<std::int32_t>& position,
                                const core::rect<std::int32_t>& area, std::uint8_t level,
                                E_TEXTURE_CUBE_MAP_FACE face, bool) override
    {
        // Reports success without touching the texture, so the caller goes on as after a real
        // capture.
        captures.push_back({texture.get(), position, area, level, face});
        return true;
    }

    void setColorMask(bool red, bool green, bool blue, bool alpha) override
    {
        // Holds the latest mask as red, green, blue, alpha. It is empty until the first call.
        colorMask = {red, green, blue, alpha};
    }

    using IVideoDriver::setFeature;
    // The attribute map that draws with the one-vertex streams.
    const boost::intrusive_ptr<CVertexAttributeMap>* getMissingAttributeMap() const
    {
        return &MissingAttributeMaps[0];
    }

    std::vector<SDraw> draws;
    std::vector<SLine> lines;
    std::vector<SRectangle> rectangles;
    std::vector<SCapture> captures;
    std::vector<bool> colorMask;
    int flushes = 0;

private:
    // Copies the element of each vertex in the draw's range from one stream. A missing stream,
    // buffer or data, or a range the buffer does not cover, leaves the output empty.
    template <class T>
    static void read(const SVertexStream* stream, const CPrimitiveStream& primitives, std::vector<T>& out)
    {
        if (stream == nullptr || stream->Buffer == nullptr || stream->Buffer->getData() == nullptr ||
            !stream->holdsVertices(primitives.VertexStart, primitives.VertexEnd, sizeof(T)))
        {
            return;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(stream->Buffer->getData()) + stream->Offset;
        // The end is exclusive and the first copied value belongs to VertexStart, so a range from
        // 2 to 5 gives three values.
        for (std::uint32_t i = primitives.VertexStart; i < primitives.VertexEnd; ++i)
        {
            T value;
            // Vertex i starts at the stream's offset plus i strides: offset 12, stride 16 and
            // vertex 2 give byte 44. The index is widened first so that the product is computed in
            // std::size_t.
            std::memcpy(&value, bytes + std::size_t{i} * stream->Stride, sizeof(T));
            out.push_back(value);
        }
    }
};

// Registers a renderer with the given parameter definitions (no techniques)
// as the built-in renderer of the type.
inline std::uint16_t addBuiltIn(IVideoDriver& driver, E_MATERIAL_TYPE type, const char* name,
                                std::vector<SShaderParameterDef> definitions)
{
    // Any offsets set by the caller are overwritten. Definitions are packed in order, so sizes 16
    // and 4 give offsets 0 and 16 and a total of 20.
    std::uint32_t offset = 0;
    std::vector<const SShaderParameterDef*> pointers;
    for (SShaderParameterDef& definition : definitions)
    {
        definition.Offset = offset;
        offset += definition.getByteSize();
        // The pointers stay valid because definitions is this function's own copy and is not
        // resized.
        pointers.push_back(&definition);
    }
    CMaterialRendererManager& manager = *driver.getMaterialRendererManager();
    boost::intrusive_ptr<CMaterialRenderer> renderer = manager.addMaterialRenderer(
        name, {}, static_cast<std::uint16_t>(pointers.size()), pointers.data(), offset, 0, nullptr);
    if (renderer == nullptr)
    {
        // Returned when the renderer could not be added; the built-in type is then left as it was.
        return InvalidParameterId;
    }
    manager.setBuiltInRenderer(type, renderer->getId());
    return renderer->getId();
}

// Makes one entry for addBuiltIn, which assigns the offset later. The array size keeps its
// default.
inline SShaderParameterDef parameter(const char* name, E_SHADER_PARAMETER_TYPE type,
                                     E_SHADER_PARAMETER_VALUE_TYPE valueType)
{
    SShaderParameterDef definition;
    definition.Name = name;
    definition.Type = type;
    definition.ValueType = valueType;
    return definition;
}

} // namespace travik::video::test
