#pragma once

#include "engine/scene/CMeshConnectivity.h"
#include "engine/scene/IShadowVolumeSceneNode.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace travik::io
{
class IWriteFile;
}

namespace travik::os
{
// Byte order of a file written by the engine.
enum E_ENDIAN : std::uint32_t
{
    EEN_LITTLE = 0,
    EEN_BIG = 1
};
} // namespace travik::os

namespace travik::scene
{

class CMeshBuffer;

// How a shadow volume node builds and draws its volumes; a bit set reduced to
// three flags: kept geometry (0x0F), z-fail stencil with caps (0xAA) and the
// silhouette method (0xCC).
enum E_SHADOW_VOLUME_TYPE : std::uint32_t
{
    ESV_STATIC_ZPASS_FACING = 0x01,
    ESV_STATIC_ZFAIL_FACING = 0x02,
    ESV_STATIC_ZPASS_SILHOUETTE = 0x04,
    ESV_STATIC_ZFAIL_SILHOUETTE = 0x08,
    ESV_DYNAMIC_ZPASS_FACING = 0x10,
    ESV_DYNAMIC_ZFAIL_FACING = 0x20,
    ESV_DYNAMIC_ZPASS_SILHOUETTE = 0x40,
    ESV_DYNAMIC_ZFAIL_SILHOUETTE = 0x80
};

// Casts a stencil shadow of a mesh from the driver's dynamic lights. It lives
// as a child of the node that casts the shadow and works in that parent's
// coordinates: each update brings every light into the parent's space and
// extrudes one volume per (light, mesh buffer) away from it; the shadow pass
// draws every volume twice into the stencil buffer (front faces counting up,
// back faces counting down), after which the scene manager darkens the
// pixels whose stencil value changed.
class CShadowVolumeSceneNode : public IShadowVolumeSceneNode
{
public:
    // Source buffers beyond this have vertex slots that 16 bits cannot number;
    // they cast no shadow.
    static constexpr std::uint32_t MaxSourceVertices = 32768;

    struct SSilhouette
    {
        explicit SSilhouette(const boost::intrusive_ptr<const CMeshBuffer>& buffer) : connectivity(buffer) {}
        // Faces the light, and the silhouette edges, each oriented along the
        // winding of its light-facing face.
        void createSilhouette(const core::vector3df& lightVector, std::uint32_t lightType,
                              const SMeshBufferReader& reader);

        CMeshConnectivity connectivity;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> silhouetteEdges;
        std::vector<std::uint8_t> faceFacing;
    };

    // One (light, buffer) volume. Its arrays are wrapped, not copied, by
    // client-memory buffers, so refilling a volume moves no data; records
    // move when the list grows but never share an array.
    struct SShadowVolume
    {
        std::unique_ptr<SSilhouette> silhouette;
        core::vector3df silhouetteLight{0.0f, 0.0f, 0.0f};
        std::vector<core::vector3df> vertices;
        std::vector<std::uint16_t> indices;
        std::uint32_t indexCount = 0;
        std::uint32_t vertexSlots = 0;
        boost::intrusive_ptr<video::CVertexStreams> vertexStreams;
        boost::intrusive_ptr<video::IBuffer> vertexBuffer;
        boost::intrusive_ptr<video::IBuffer> indexBuffer;
        video::CPrimitiveStream primitiveStream;
        std::uint16_t vertexStart = 0xFFFF;
        std::uint16_t vertexEnd = 0;

        void widen(std::uint32_t slot)
        {
            vertexStart = static_cast<std::uint16_t>(std::min<std::uint32_t>(vertexStart, slot));
            vertexEnd = static_cast<std::uint16_t>(std::max<std::uint32_t>(vertexEnd, slot + 1));
        }
    };

    CShadowVolumeSceneNode(video::IVideoDriver* driver, const boost::intrusive_ptr<const IMesh>& shadowMesh,
                           std::int32_t id, std::uint32_t type, float extrusion);
    ~CShadowVolumeSceneNode() override;

    // Twice in the shadow pass, with render data 1 and 2.
    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    E_SCENE_NODE_TYPE getType() const override { return ESNT_SHADOW_VOLUME; }

    void setShadowMesh(const boost::intrusive_ptr<const IMesh>& mesh) override;
    void updateShadowVolumes() override;
    // Nothing reads these files: always false.
    bool load(io::IReadFile* file) override;
    // Little-endian into a new file of that name; the bytes written, 0 when
    // the file cannot be made.
    std::uint32_t save(const char* fileName, bool write, const core::matrix4& transformation) override;
    // The current volumes merged into one indexed triangle list in world
    // coordinates (the parent's, or the given matrix without a parent); the
    // bytes the file accepted. 0, writing nothing, when write is false or the
    // merged list needs more than 65,536 positions or indices.
    virtual std::uint32_t save(io::IWriteFile* file, bool write, const core::matrix4& transformation,
                               os::E_ENDIAN order);

    void SetBiasFactor(float bias) { m_biasFactor = bias; }

    // Read access for tools and tests.
    std::uint32_t getUsedVolumeCount() const { return m_usedVolumes; }
    const SShadowVolume& getVolume(std::uint32_t i) const { return m_volumes[i]; }
    bool usesZFail() const { return m_zFail; }

    // Builds one volume for the next record; lightVector is a position for
    // point and spot lights and the direction towards the light for
    // directional ones, in the mesh's coordinates.
    void createShadowVolume(const CMeshBuffer& meshBuffer, const core::vector3df& lightVector,
                            std::uint32_t lightType);

private:
    core::vector3df getProjectedVertex(const core::vector3df& position, const core::vector3df& lightPoint,
                                       std::uint32_t lightType, bool normalise) const;
    void createFacingTriangleVolume(const SMeshBufferReader& reader, const core::vector3df& lightVector,
                                    std::uint32_t lightType, SShadowVolume& volume, bool caps);
    void createSilhouetteVolume(const boost::intrusive_ptr<const CMeshBuffer>& meshBuffer,
                                const SMeshBufferReader& reader, const core::vector3df& lightVector,
                                std::uint32_t lightType, SShadowVolume& volume, bool caps);
    void capTriangle(SShadowVolume& volume, std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
                     const core::vector3df& lightPoint, std::uint32_t lightType);
    void sideQuad(SShadowVolume& volume, std::uint32_t a, std::uint32_t b, const core::vector3df& lightPoint,
                  std::uint32_t lightType, bool caps);
    void updateBuffers(SShadowVolume& volume, bool fresh);

    std::vector<SShadowVolume> m_volumes;
    boost::intrusive_ptr<const IMesh> m_shadowMesh;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> m_edgeScratch;
    std::uint32_t m_usedVolumes = 0;
    core::aabbox3d<float> m_box{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    float m_extrusion;
    bool m_keepGeometry;
    bool m_geometryDirty;
    bool m_zFail;
    bool m_useSilhouette;
    float m_biasFactor = 0.5f;
    boost::intrusive_ptr<video::IVideoDriver> m_driver;
};

} // namespace travik::scene
