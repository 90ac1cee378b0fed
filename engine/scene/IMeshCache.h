#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/scene/IAnimatedMesh.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CImage;
class CMaterial;
class CMaterialVertexAttributeMap;
} // namespace travik::video

namespace travik::scene
{

// Animated meshes kept under file names for the scene manager. Meshes are
// looked up by identity through plain pointers; the cache holds the references.
class IMeshCache : public IReferenceCounted
{
public:
    virtual void addMesh(const char* name, const boost::intrusive_ptr<IAnimatedMesh>& mesh) = 0;
    virtual void removeMesh(const IAnimatedMesh* mesh) = 0;
    virtual void removeMesh(const IMesh* mesh) = 0;
    virtual std::uint32_t getMeshCount() const = 0;
    virtual std::int32_t getMeshIndex(const IAnimatedMesh* mesh) const = 0;
    virtual std::int32_t getMeshIndex(const IMesh* mesh) const = 0;
    virtual boost::intrusive_ptr<IAnimatedMesh> getMeshByIndex(std::uint32_t index) = 0;
    virtual boost::intrusive_ptr<IAnimatedMesh> getMeshByFilename(const char* name) = 0;
    virtual const char* getMeshFilename(std::uint32_t index) const = 0;
    virtual const char* getMeshFilename(const IAnimatedMesh* mesh) const = 0;
    virtual const char* getMeshFilename(const IMesh* mesh) const = 0;
    virtual bool setMeshFilename(std::uint32_t index, const char* name) = 0;
    virtual bool setMeshFilename(const IAnimatedMesh* mesh, const char* name) = 0;
    virtual bool setMeshFilename(const IMesh* mesh, const char* name) = 0;
    virtual bool isMeshLoaded(const char* name) = 0;
    virtual void clear() = 0;
    // Drops the entries nothing outside the cache holds.
    virtual void clearUnusedMeshes() = 0;

    // The mesh under the name when there is one, else a new one built and
    // added under it; null for a null name or a failed build.
    virtual boost::intrusive_ptr<IAnimatedMesh>
    addHillPlaneMesh(std::uint32_t format, const char* name, const core::dimension2d<float>& tileSize,
                     const core::dimension2d<std::uint32_t>& tileCount,
                     const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map, float hillHeight,
                     const core::dimension2d<float>& hillCount,
                     const core::dimension2d<float>& textureRepeatCount) = 0;
    virtual boost::intrusive_ptr<IAnimatedMesh>
    addTerrainMesh(const char* name, const boost::intrusive_ptr<video::CImage>& texture,
                   const boost::intrusive_ptr<video::CImage>& heightmap, const core::dimension2d<float>& stretchSize,
                   float maxHeight, const core::dimension2d<std::int32_t>& defaultVertexBlockSize) = 0;
    virtual boost::intrusive_ptr<IAnimatedMesh>
    addArrowMesh(std::uint32_t format, const char* name, video::SColor shaftColor, video::SColor headColor,
                 std::uint32_t shaftSegments, std::uint32_t headSegments, float totalHeight, float shaftHeight,
                 float shaftRadius, float headRadius) = 0;
    virtual boost::intrusive_ptr<IAnimatedMesh> addSphereMesh(std::uint32_t format, const char* name, float radius,
                                                              std::uint32_t segmentsAround,
                                                              std::uint32_t segmentsPoleToPole) = 0;
};

} // namespace travik::scene
