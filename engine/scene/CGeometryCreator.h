#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/scene/CMesh.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CImage;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{

// Builders of simple shapes, y up, each in one mesh buffer of 16-bit
// triangle indices. The format is a mask of vertex attributes; positions
// are always written, texture coordinates ("TexCoord0"), normals and
// colours ("Color0") where the shape has them and the mask asks for them.
// A builder whose shape would need more than 65536 vertices, or a cone or
// cylinder of zero segments, gives null.

// Square of side size in the xz plane, facing +y; 4 vertices, 6 indices.
boost::intrusive_ptr<CMesh> createPlaneMesh(std::uint32_t format, video::IVideoDriver* driver, float size,
                                            const video::SColor& color);
// Cube of side size centred on the origin; 24 vertices, 36 indices.
boost::intrusive_ptr<CMesh> createCubeMesh(std::uint32_t format, video::IVideoDriver* driver, float size);
// X segments around, Y from pole to pole, both at least 2 and with X times Y
// cut down to 32767; (X + 1) Y + 2 vertices, 6 X Y indices.
boost::intrusive_ptr<CMesh> createSphereMesh(std::uint32_t format, video::IVideoDriver* driver, float radius,
                                             std::uint32_t segmentsAround, std::uint32_t segmentsPoleToPole);
// Base ring in the xz plane, apex at (apexOffset, length, 0); 2 S + 2
// vertices, 12 S indices.
boost::intrusive_ptr<CMesh> createConeMesh(std::uint32_t format, video::IVideoDriver* driver, float radius,
                                           float length, std::uint32_t segments, const video::SColor& ringColor,
                                           const video::SColor& baseColor, float apexOffset);
// 4 S + 1 vertices and 18 S indices, or 4 S + 2 and 24 S with a closed top.
boost::intrusive_ptr<CMesh> createCylinderMesh(std::uint32_t format, video::IVideoDriver* driver, float radius,
                                               float length, std::uint32_t segments, const video::SColor& color,
                                               bool closeTop, float topOffset);
// W by H tiles centred on the origin, heights t sin(..) cos(..); (W + 1)(H + 1)
// vertices, 6 W H indices; the buffer takes the material and map.
boost::intrusive_ptr<CMesh>
createHillPlaneMesh(std::uint32_t format, video::IVideoDriver* driver, const core::dimension2d<float>& tileSize,
                    const core::dimension2d<std::uint32_t>& tileCount,
                    const boost::intrusive_ptr<video::CMaterial>& material,
                    const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map, float hillHeight,
                    const core::dimension2d<float>& hillCount, const core::dimension2d<float>& textureRepeatCount);
// A cylinder with a cone on top, in two buffers, up to totalHeight.
boost::intrusive_ptr<CMesh> createArrowMesh(std::uint32_t format, video::IVideoDriver* driver,
                                            std::uint32_t shaftSegments, std::uint32_t headSegments,
                                            float totalHeight, float shaftHeight, float shaftRadius,
                                            float headRadius, video::SColor shaftColor, video::SColor headColor);
// Terrain meshes are not built: always null.
boost::intrusive_ptr<CMesh> createTerrainMesh(const boost::intrusive_ptr<video::CImage>& texture,
                                              const boost::intrusive_ptr<video::CImage>& heightmap,
                                              const core::dimension2d<float>& stretchSize, float maxHeight,
                                              video::IVideoDriver* driver,
                                              const core::dimension2d<std::int32_t>& defaultVertexBlockSize,
                                              bool debugBorders);

} // namespace travik::scene
