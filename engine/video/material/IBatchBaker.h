#pragma once

#include "engine/core/IReferenceCounted.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <map>

namespace travik::video
{
class CMaterial;
class CPrimitiveStream;
class CVertexAttributeMap;
class CVertexStreams;
class IAppendBuffer;
class IVideoDriver;
} // namespace travik::video

namespace travik
{

// Decides for one shader which draws may share a batch and bakes their
// vertices and triangles into an append buffer in the shader's vertex
// layout. This base batches nothing: it has no batch material and finds no
// material compatible, so a driver draws such draws one by one.
class IBatchBaker : public IReferenceCounted
{
public:
    IBatchBaker() : IReferenceCounted(1) {}

    // Writes the vertices [vertexStart, vertexEnd) of the source from
    // destinationVertex on and the triangles [firstPrimitive, endPrimitive)
    // as 16-bit indices from triangle destinationPrimitive on. The maps give
    // the stream index of every attribute.
    virtual void bake(const video::CVertexStreams& sourceStreams,
                      const video::CPrimitiveStream& sourcePrimitives, const video::CMaterial* sourceMaterial,
                      std::uint8_t technique, const std::uint8_t* sourceMap,
                      video::CVertexStreams& destinationStreams,
                      video::CPrimitiveStream& destinationPrimitives, const video::CMaterial* batchMaterial,
                      const std::uint8_t* destinationMap, const video::IVideoDriver* driver,
                      std::uint32_t vertexStart, std::uint32_t vertexEnd, std::uint32_t firstPrimitive,
                      std::uint32_t endPrimitive, std::uint32_t destinationVertex,
                      std::uint32_t destinationPrimitive, std::uint32_t attributeMask);
    // The material batches of this material and technique are drawn with;
    // null when there is none.
    virtual boost::intrusive_ptr<video::CMaterial> getBatchMaterial(const video::CMaterial* material,
                                                                    std::uint8_t technique) const;
    // The attribute map of baked vertices.
    virtual const boost::intrusive_ptr<video::CVertexAttributeMap>& getVertexAttributeMap() const;
    // Lays out the append buffer's streams and stride for baked vertices.
    virtual void configureAppendBuffer(video::IAppendBuffer& buffer) const;
    // Whether draws of the material can join a batch of the batch material.
    virtual bool isCompatible(const video::CMaterial* material, std::uint8_t technique) const;
    // Whether baking the source writes the material's diffuse colour into
    // the vertices as their colour (the shader reads a first colour that the
    // source lacks). A batch holds only such draws or only others: the
    // first kind is drawn with a white diffuse colour, so that the colour is
    // not applied twice.
    virtual bool bakesMaterialColour(const video::CVertexStreams& sourceStreams, const std::uint8_t* sourceMap,
                                     const video::CMaterial* sourceMaterial, std::uint8_t technique) const;
};

// Bakers shared process-wide, each map entry holding one reference.
extern std::map<std::uint32_t, IBatchBaker*> BakerMap;

} // namespace travik
