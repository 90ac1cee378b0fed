#pragma once

#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/material/IBatchBaker.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

class IShader;

// The baker of one shader. Batches are drawn with a material of a private
// one-technique renderer, made from the first material the baker sees and
// given each later batch's render state and parameters. Baked vertices are
// interleaved in the shader's attribute order, in world space.
class CGenericBaker : public IBatchBaker
{
public:
    explicit CGenericBaker(const IShader* shader);
    ~CGenericBaker() override;

    void bake(const CVertexStreams& sourceStreams, const CPrimitiveStream& sourcePrimitives,
              const CMaterial* sourceMaterial, std::uint8_t technique, const std::uint8_t* sourceMap,
              CVertexStreams& destinationStreams, CPrimitiveStream& destinationPrimitives,
              const CMaterial* batchMaterial, const std::uint8_t* destinationMap, const IVideoDriver* driver,
              std::uint32_t vertexStart, std::uint32_t vertexEnd, std::uint32_t firstPrimitive,
              std::uint32_t endPrimitive, std::uint32_t destinationVertex, std::uint32_t destinationPrimitive,
              std::uint32_t attributeMask) override;
    boost::intrusive_ptr<CMaterial> getBatchMaterial(const CMaterial* material,
                                                     std::uint8_t technique) const override;
    const boost::intrusive_ptr<CVertexAttributeMap>& getVertexAttributeMap() const override
    {
        return VertexAttributeMap;
    }
    // Position, normal, tangents and binormals as three floats, texture
    // coordinates as two, colours as four bytes; skinning is dropped.
    void configureAppendBuffer(IAppendBuffer& buffer) const override;
    bool isCompatible(const CMaterial* material, std::uint8_t technique) const override;
    // A source without a first colour, baked for a shader that reads one,
    // gets the material's diffuse colour in its vertices.
    bool bakesMaterialColour(const CVertexStreams& sourceStreams, const std::uint8_t* sourceMap,
                             const CMaterial* sourceMaterial, std::uint8_t technique) const override;

    std::uint16_t getBatchRendererId() const { return BatchRendererId; }

private:
    // The shader of the first pass of the material's technique, this
    // baker's own when the material has none.
    const IShader* getSourceShader(const CMaterial* material, std::uint8_t technique) const;
    // The private renderer, first pass taken from the material's technique.
    bool createBatchRenderer(const CMaterial& material, std::uint8_t technique) const;
    // Copies the parameters the shader binds from the material's technique.
    void initParameters(const CMaterial& material, std::uint8_t technique) const;

    const IShader* Shader;
    boost::intrusive_ptr<CVertexAttributeMap> VertexAttributeMap;
    mutable std::uint16_t BatchRendererId = 0xFFFF;
    mutable boost::intrusive_ptr<CMaterial> BatchMaterial;
};

} // namespace travik::video
