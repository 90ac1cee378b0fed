#pragma once

#include "engine/core/SColor.h"
#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace travik::io
{
class IFileSystem;
class IReadFile;
} // namespace travik::io

namespace travik::scene
{

class CMesh;
class CMeshBuffer;

// Vertices per side of one terrain patch.
enum E_TERRAIN_PATCH_SIZE : std::int32_t
{
    ETPS_9 = 9,
    ETPS_17 = 17,
    ETPS_33 = 33,
    ETPS_65 = 65,
    ETPS_129 = 129
};

// A square grid of vertices made from a heightmap image. The grid is placed
// in the world once (position, rotation about a pivot, scale) into a render
// buffer drawn with the identity world matrix; every frame with an active
// camera each patch gets a level of detail from its distance to the camera,
// patches outside the view's box are dropped, and one index list is rebuilt
// in which the edges between patches of different detail are stitched.
//
// Vertex (row r, column c) has the index r * size + c and the grid position
// (r, height, c); row r reads the image's column size - 1 - r.
//
// The node registers and draws only once its mesh has a material
// (getMesh()->setMaterial(0, ...)); until then it keeps its patches up to
// date but is never drawn.
class CTerrainSceneNode : public ISceneNode
{
public:
    struct STerrainPatch
    {
        // -1: not drawn this frame; otherwise the step is 2^CurrentLOD.
        std::int32_t CurrentLOD = -1;
        core::aabbox3d<float> BoundingBox;
        core::vector3df Center;
        STerrainPatch* Top = nullptr;    // previous row
        STerrainPatch* Bottom = nullptr; // next row
        STerrainPatch* Right = nullptr;  // next column
        STerrainPatch* Left = nullptr;   // previous column
    };

    struct STerrainData
    {
        std::int32_t Size = 0;
        core::vector3df Position;
        core::quaternion Rotation;
        core::vector3df RotationPivot;
        core::vector3df Scale;
        core::vector3df Center;
        std::int32_t PatchSize = 0;
        std::int32_t CalcPatchSize = 0;
        std::int32_t PatchCount = 0;
        std::int32_t MaxLOD = 0;
        core::aabbox3d<float> BoundingBox;
        std::vector<double> LODDistanceThreshold;
    };

    // The vertex-attribute mask picks the streams of both buffers: position
    // always, then any of TexCoord0, TexCoord1, Normal and Color0.
    CTerrainSceneNode(const boost::intrusive_ptr<io::IFileSystem>& fileSystem, std::int32_t id,
                      std::uint32_t vertexAttributeMask, std::int32_t maxLOD, E_TERRAIN_PATCH_SIZE patchSize,
                      const core::vector3df& position, const core::quaternion& rotation,
                      const core::vector3df& scale);
    ~CTerrainSceneNode() override;

    // The largest grid side loadHeightMap builds: about a million vertices.
    static constexpr std::uint32_t MaxHeightmapSize = 1025;

    // Builds the whole terrain from the image; false, changing nothing, for
    // a null file, an unreadable image, an image whose longer side is beyond
    // MaxHeightmapSize (said in the log) or a node whose scene manager has no
    // video driver. The image's longer side sets the grid size; pixels past
    // the shorter side read as 0.
    bool loadHeightMap(io::IReadFile* file, video::SColor vertexColor, std::int32_t smoothFactor);
    // Raw heightmaps are not read.
    bool loadHeightMapRAW(io::IReadFile* file, std::int32_t bitsPerPixel, video::SColor vertexColor,
                          std::int32_t smoothFactor);
    // Spreads the texture coordinates of the render buffer scale times over
    // the grid; nothing for a mask without texture coordinates.
    void scaleTexture(float scale1, float scale2);
    // World height of the surface under world (x, z); -999999.9 outside the
    // grid.
    float getHeight(float x, float z) const;

    const core::aabbox3d<float>& getBoundingBox() const override { return m_data.BoundingBox; }
    // The box of patch (row patchX, column patchZ); the terrain's box for a
    // patch outside the grid.
    const core::aabbox3d<float>& getBoundingBox(std::int32_t patchX, std::int32_t patchZ) const;
    // Nothing for a patch outside the grid.
    void setLODOfPatch(std::int32_t patchX, std::int32_t patchZ, std::int32_t lod);
    void setCurrentLODOfPatches(std::int32_t lod);
    void setCurrentLODOfPatches(const std::vector<std::int32_t>& lods);
    std::int32_t getCurrentLODOfPatches(std::vector<std::int32_t>& lods) const;
    // The indices of patch (row patchX, column patchZ) at the LOD (-1: its
    // current one), unstitched unless the current LOD is asked for; -1 for
    // a bad patch or LOD, -2 for a patch not drawn.
    std::int32_t getIndicesForPatch(std::vector<std::uint32_t>& indices, std::int32_t patchX, std::int32_t patchZ,
                                    std::int32_t lod = 0);
    // Fixes the squared distance of one LOD for the node's lifetime.
    bool overrideLODDistance(std::int32_t lod, double distance);
    void setRotationPivot(const core::vector3df& pivot);

    const core::vector3df& getPosition() const override { return m_data.Position; }
    void setPosition(const core::vector3df& position) override;
    const core::quaternion& getRotation() const override { return m_data.Rotation; }
    void setRotation(const core::quaternion& rotation) override;
    const core::vector3df& getScale() const override { return m_data.Scale; }
    void setScale(const core::vector3df& scale) override;

    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override;
    E_SCENE_NODE_TYPE getType() const override { return ESNT_TERRAIN; }

    bool onRegisterSceneNode() override;
    void render(void* renderData) override;

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // A copy that loads the heightmap file again; a null parent stands for
    // this node's parent, which then holds the copy's only reference.
    virtual CTerrainSceneNode* clone(ISceneNode* newParent);
    using ISceneNode::clone;
    virtual const boost::intrusive_ptr<CMeshBuffer>& getRenderBuffer() const { return m_renderBuffer; }

    // The grid-space mesh; its material 0 is the one the terrain is drawn with.
    const boost::intrusive_ptr<CMesh>& getMesh() const { return m_mesh; }
    const STerrainData& getTerrainData() const { return m_data; }
    const std::string& getHeightmapFileName() const { return m_heightmapFile; }
    std::int32_t getPatchCount() const { return m_data.PatchCount; }

private:
    bool hasBuffer() const;
    void smoothTerrain(std::int32_t smoothFactor);
    void calculateNormals();
    void applyTransformation();
    void calculateDistanceThresholds();
    void createPatches();
    void calculatePatchData();
    void preRenderLODCalculations();
    void preRenderIndicesCalculations();
    std::uint32_t getIndex(std::int32_t patchX, std::int32_t patchZ, std::int32_t patchIndex, std::uint32_t x,
                           std::uint32_t z) const;
    // The unstitched index list of one patch at each distinct step, relative
    // to the patch's first vertex.
    void buildPatchTemplates();
    // Writes one patch's triangles at out and returns the number written.
    template <class Index>
    std::uint32_t writePatchIndices(Index* out, std::int32_t row, std::int32_t column) const;
    const STerrainPatch* patch(std::int32_t row, std::int32_t column) const;

    STerrainData m_data;
    std::vector<STerrainPatch> m_patches;
    std::vector<std::vector<std::uint32_t>> m_patchTemplates;
    boost::intrusive_ptr<CMesh> m_mesh;
    boost::intrusive_ptr<CMeshBuffer> m_renderBuffer;
    bool m_overrideDistance = false;
    bool m_useDefaultRotationPivot = true;
    bool m_forceRecalculation = false;
    core::vector3df m_oldCameraPosition;
    float m_oldCameraPitch = -99999.9f;
    float m_oldCameraYaw = -99999.9f;
    float m_oldCameraFOV = 0.0f;
    float m_cameraMovementDelta = 10.0f;
    float m_cameraRotationDelta = 1.0f;
    float m_cameraFOVDelta = 0.1f;
    float m_textureScale1 = 1.0f;
    float m_textureScale2 = 1.0f;
    std::string m_heightmapFile;
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
};

} // namespace travik::scene
