/*
 * Builds stencil shadow volumes for a mesh from the driver's dynamic lights, draws them in the
 * shadow pass and can write them out as one triangle list. An update brings each usable light into
 * mesh coordinates and fills one record per light and buffer, taking records from the front of the
 * list so that their arrays and buffers are reused from update to update. Each record goes through
 * the same steps: near positions, then the facing or silhouette method, then the buffers that wrap
 * its arrays. Rendering uses only the records the last update filled, so an update must come
 * first; saving runs one itself.
 */
#include "engine/scene/CShadowVolumeSceneNode.h"

#include "engine/core/Printer.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/CWriteFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace travik::scene
{

namespace
{

constexpr std::uint32_t LightPoint = video::ELT_POINT;
constexpr std::uint32_t LightSpot = video::ELT_SPOT;
constexpr std::uint32_t LightDirectional = video::ELT_DIRECTIONAL;

// The facing test: the triangle's normal points towards the light, or the
// light sees it edge-on.
bool facesLight(const core::vector3df& p0, const core::vector3df& p1, const core::vector3df& p2,
                const core::vector3df& lightVector, std::uint32_t lightType)
{
    // The normal follows the winding. With p0 (0,0,0), p1 (1,0,0) and p2 (0,1,0) it is (0,0,1), so
    // a point light at (0,0,5) gives 5 and is faced, while one at (0,0,-5) gives -5 and is not. A
    // triangle without area has a zero normal, gives 0 and so counts as facing.
    const core::vector3df normal = (p1 - p0).crossProduct(p2 - p0);
    // For a point light any corner would give the same sign, since the corners share the
    // triangle's plane, so p0 is enough.
    const core::vector3df towards = lightType == LightDirectional ? lightVector : lightVector - p0;
    return normal.dotProduct(towards) >= 0.0f;
}

} // namespace

// The type bits are tested independently: 0x08 sets all three flags, while 0x20 sets only z-fail,
// which means dynamic geometry and the facing method. The dirty flag starts from m_keepGeometry,
// so that member must stay declared before it.
CShadowVolumeSceneNode::CShadowVolumeSceneNode(video::IVideoDriver* driver,
                                               const boost::intrusive_ptr<const IMesh>& shadowMesh,
                                               std::int32_t id, std::uint32_t type, float extrusion)
    : IShadowVolumeSceneNode(id), m_shadowMesh(shadowMesh), m_extrusion(extrusion),
      m_keepGeometry((type & 0x0Fu) != 0), m_geometryDirty(m_keepGeometry), m_zFail((type & 0xAAu) != 0),
      m_useSilhouette((type & 0xCCu) != 0), m_driver(driver)
{
    // The bounding box is a fixed cube from -1 to 1 that says nothing about how far the volumes
    // reach; culling by it could drop shadows that are in view.
    setAutomaticCulling(EAC_OFF);
    setupMaterials(driver);
}

CShadowVolumeSceneNode::~CShadowVolumeSceneNode()
{
    unSetupMaterials();
}

// The records are kept. The dirty flag makes the next update copy the positions again and
// recompute silhouettes, even for kept geometry.
void CShadowVolumeSceneNode::setShadowMesh(const boost::intrusive_ptr<const IMesh>& mesh)
{
    m_shadowMesh = mesh;
    m_geometryDirty = true;
}

bool CShadowVolumeSceneNode::onRegisterSceneNode()
{
    if (ISceneManager* manager = getSceneManager())
    {
        // The pointer argument only carries the pass number, 1 or 2. It comes back as renderData
        // in render, which turns it into an integer again and must not dereference it.
        manager->registerNodeForRendering(this, nullptr, reinterpret_cast<void*>(1), ESNRP_SHADOW, nullptr,
                                          0x7FFFFFFF);
        if (!m_onePass)
        {
            manager->registerNodeForRendering(this, nullptr, reinterpret_cast<void*>(2), ESNRP_SHADOW, nullptr,
                                              0x7FFFFFFF);
        }
    }
    return true;
}

bool CShadowVolumeSceneNode::load(io::IReadFile*)
{
    return false;
}

// Runs through the lights and, for each one that can cast, through the mesh buffers. Skipped
// lights use up no record, so the record a given light and buffer get can change between updates.
void CShadowVolumeSceneNode::updateShadowVolumes()
{
    // Only the count is reset. The records behind it keep their arrays, buffers and connectivity
    // for the next createShadowVolume calls. Without a mesh or driver the count stays 0 and render
    // draws nothing.
    m_usedVolumes = 0;
    if (m_shadowMesh == nullptr || m_driver == nullptr)
    {
        return;
    }
    const std::uint32_t bufferCount = m_shadowMesh->getMeshBufferCount();
    const ISceneNode* parent = getParent();
    core::matrix4 toMesh = parent != nullptr ? parent->getAbsoluteTransformation() : core::matrix4();
    // Taken before the matrix is inverted, because the range test below compares world positions.
    const core::vector3df origin = toMesh.getTranslation();
    if (!toMesh.isIdentity())
    {
        core::matrix4 inverse;
        if (toMesh.getInverse(inverse))
        {
            toMesh = inverse;
        }
    }
    const auto castFor = [&](const core::vector3df& lightVector, std::uint32_t lightType) {
        for (std::uint32_t b = 0; b < bufferCount; ++b)
        {
            if (const boost::intrusive_ptr<CMeshBuffer> buffer = m_shadowMesh->getMeshBuffer(b))
            {
                createShadowVolume(*buffer, lightVector, lightType);
            }
        }
    };
    const std::uint16_t lightCount = m_driver->getDynamicLightCount();
    for (std::uint16_t i = 0; i < lightCount; ++i)
    {
        const boost::intrusive_ptr<video::CLight> light = m_driver->getDynamicLight(i);
        const core::matrix4* transformation = light != nullptr ? light->getAbsoluteTransformation() : nullptr;
        if (transformation == nullptr)
        {
            continue;
        }
        switch (light->Type)
        {
        case video::ELT_POINT:
        case video::ELT_SPOT: {
            core::vector3df position = transformation->getTranslation();
            // The limit is twice the radius, compared in squares to avoid a root: with radius 10,
            // a light more than 20 units from the parent's origin is skipped, since 4 * 10 * 10 is
            // 400.
            if (!light->CastShadows ||
                (position - origin).getLengthSQ() > 4.0f * light->Radius * light->Radius)
            {
                break;
            }
            toMesh.transformVect(position);
            if (position != core::vector3df(0.0f, 0.0f, 0.0f))
            {
                castFor(position, light->Type);
            }
            break;
        }
        case video::ELT_DIRECTIONAL: {
            // Elements 8 to 10 are the matrix's third axis, used as the direction towards the
            // light. It is only rotated into mesh space, since a direction must not pick up the
            // translation.
            const float* m = transformation->pointer();
            core::vector3df direction(m[8], m[9], m[10]);
            toMesh.rotateVect(direction);
            // A zero direction would project each vertex onto itself and leave a volume without
            // depth.
            if (direction != core::vector3df(0.0f, 0.0f, 0.0f))
            {
                castFor(direction, LightDirectional);
            }
            break;
        }
        default:
            break;
        }
    }
    // Cleared only after all lights are done, because every record of this update has to see the
    // flag. The early return above leaves it set for a later update.
    m_geometryDirty = false;
}

// Gives the far counterpart of a near vertex. For directional lights the callers pass the
// direction already multiplied by the extrusion, so one subtraction is enough. For others, take a
// light at (0,10,0), a vertex at (0,4,0) and extrusion 50: normalised, the vertex moves 50 units
// to (0,-46,0); otherwise it moves 50 times its distance of 6, to (0,-296,0).
core::vector3df CShadowVolumeSceneNode::getProjectedVertex(const core::vector3df& position,
                                                           const core::vector3df& lightPoint,
                                                           std::uint32_t lightType, bool normalise) const
{
    if (lightType == LightDirectional)
    {
        return position - lightPoint;
    }
    core::vector3df d = lightPoint - position;
    if (normalise)
    {
        const float length = d.getLength();
        // A vertex exactly at the light has no direction; d stays zero and the vertex is returned
        // unmoved instead of being divided by zero.
        if (length != 0.0f)
        {
            d /= length;
        }
    }
    return position - d * m_extrusion;
}

// Takes the next record and fills it. Source vertex i owns two slots, 2i for the near position and
// 2i + 1 for the projected one, so indices can be written without any lookup. A call made outside
// updateShadowVolumes adds to the records already in use, because only the update resets the
// count.
void CShadowVolumeSceneNode::createShadowVolume(const CMeshBuffer& meshBuffer, const core::vector3df& lightVector,
                                                std::uint32_t lightType)
{
    const SMeshBufferReader reader(meshBuffer);
    const std::uint32_t vertexCount = reader.vertexCount();
    if (!reader.valid() || vertexCount == 0)
    {
        return;
    }
    if (vertexCount > MaxSourceVertices)
    {
        // Slot 2i + 1 would not fit in 16 bits: such a buffer casts nothing.
        return;
    }
    const std::uint32_t triangleCount = reader.indexCount() / 3;
    const std::uint32_t slots = 2 * vertexCount;
    // Room for the worst case, in which every triangle is lit and shares no edge: 6 indices for
    // its two caps and 3 times 6 for its sides. A mesh of 12 triangles reserves 288. The writers
    // below do not check bounds and rely on this.
    const std::uint32_t indexRoom = 24 * triangleCount;

    if (m_usedVolumes == m_volumes.size())
    {
        m_volumes.emplace_back();
    }
    // The reference is taken after emplace_back, which may move all records to new storage.
    SShadowVolume& volume = m_volumes[m_usedVolumes];
    ++m_usedVolumes;
    // A record is reused only when both its vertex slots and its index room
    // suffice; otherwise its arrays are replaced and its buffers rewrap them.
    const bool fresh = volume.vertexSlots == 0 || volume.vertexSlots < slots || volume.indices.size() < indexRoom;
    volume.indexCount = 0;
    if (fresh)
    {
        // The larger of the old and new sizes is kept, so a record that alternates between buffers
        // does not shrink and grow again.
        volume.vertices.assign(std::max(slots, volume.vertexSlots), core::vector3df(0.0f, 0.0f, 0.0f));
        volume.indices.assign(std::max<std::size_t>(indexRoom, volume.indices.size()), 0);
        volume.vertexSlots = static_cast<std::uint32_t>(volume.vertices.size());
        // An empty range, start above end, that widen can only enlarge. It restarts only with new
        // arrays; a reused record keeps its earlier range, which still lies within its slots.
        volume.vertexStart = 0xFFFF;
        volume.vertexEnd = 0;
    }
    if (!m_keepGeometry || m_geometryDirty || fresh)
    {
        // Only the even slots are filled here; the odd ones are written when a cap or side
        // projects its vertices. Kept geometry skips this copy unless it is dirty or the arrays
        // are new.
        for (std::uint32_t i = 0; i < vertexCount; ++i)
        {
            volume.vertices[2 * i] = reader.position(i);
        }
    }
    if (m_useSilhouette)
    {
        createSilhouetteVolume(boost::intrusive_ptr<const CMeshBuffer>(&meshBuffer), reader, lightVector, lightType,
                               volume, m_zFail);
    }
    else
    {
        createFacingTriangleVolume(reader, lightVector, lightType, volume, m_zFail);
    }
    updateBuffers(volume, fresh);
}

// Makes the GPU-side description match the record's arrays. The buffers are created once per
// record, through m_driver, which must therefore not be null here.
void CShadowVolumeSceneNode::updateBuffers(SShadowVolume& volume, bool fresh)
{
    const std::uint32_t vertexBytes = volume.vertexSlots * static_cast<std::uint32_t>(sizeof(core::vector3df));
    const auto indexBytes = static_cast<std::uint32_t>(volume.indices.size() * sizeof(std::uint16_t));
    if (volume.vertexStreams == nullptr)
    {
        volume.vertexStreams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
        volume.vertexBuffer =
            m_driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, vertexBytes, volume.vertices.data(), false);
        volume.vertexStreams->setupStreams(volume.vertexBuffer, 1u << video::EVA_POSITION);
        volume.vertexStreams->VertexCount = volume.vertexSlots;
        volume.indexBuffer =
            m_driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, indexBytes, volume.indices.data(), false);
        volume.primitiveStream.IndexBuffer = volume.indexBuffer;
        volume.primitiveStream.Offset = 0;
        volume.primitiveStream.IndexType = video::EIT_16BIT;
        volume.primitiveStream.PrimitiveType = video::EPT_TRIANGLES;
    }
    else
    {
        if (fresh)
        {
            // assign may have moved the arrays or changed their size, so both buffers must be
            // pointed at them again before the next draw.
            volume.vertexBuffer->reset(vertexBytes, volume.vertices.data(), false);
            volume.indexBuffer->reset(indexBytes, volume.indices.data(), false);
        }
        if (volume.vertexStreams->VertexCount != volume.vertexSlots)
        {
            volume.vertexStreams->VertexCount = volume.vertexSlots;
        }
    }
    volume.primitiveStream.IndexCount = volume.indexCount;
    // When no triangle was written, vertexStart may still be 0xFFFF, so 0 is passed instead. The
    // end is one past the highest slot used.
    volume.primitiveStream.VertexStart = volume.indexCount != 0 ? volume.vertexStart : 0;
    volume.primitiveStream.VertexEnd = volume.vertexEnd;
}

// Adds the near and far cap of one lit triangle. For slots 0, 2 and 4 it writes 0 2 4 and 1 5 3;
// the far cap is reversed so that it faces away from the light and the volume is closed with
// outward winding.
void CShadowVolumeSceneNode::capTriangle(SShadowVolume& volume, std::uint32_t s0, std::uint32_t s1,
                                         std::uint32_t s2, const core::vector3df& lightPoint,
                                         std::uint32_t lightType)
{
    core::vector3df* v = volume.vertices.data();
    for (const std::uint32_t s : {s0, s1, s2})
    {
        // The far slots come first, projected from the near positions as they are before the loop
        // below moves them.
        v[s + 1] = getProjectedVertex(v[s], lightPoint, lightType, true);
    }
    for (const std::uint32_t s : {s0, s1, s2})
    {
        const core::vector3df away = v[s] - lightPoint;
        const float length = away.getLength();
        if (length != 0.0f)
        {
            // Pushes the near cap away from the light by m_biasFactor units, whatever the
            // distance, since dividing by the length makes the step a unit vector.
            v[s] += away * (m_biasFactor / length);
        }
    }
    std::uint16_t* out = volume.indices.data() + volume.indexCount;
    const std::uint32_t written[6] = {s0, s1, s2, s0 + 1, s2 + 1, s1 + 1};
    for (int i = 0; i < 6; ++i)
    {
        out[i] = static_cast<std::uint16_t>(written[i]);
        volume.widen(written[i]);
    }
    volume.indexCount += 6;
}

// Adds the wall below one edge. The edge must run along the winding of its lit triangle for the
// wall to face outwards: slots 0 and 2 give 0 1 2 and 2 1 3.
void CShadowVolumeSceneNode::sideQuad(SShadowVolume& volume, std::uint32_t a, std::uint32_t b,
                                      const core::vector3df& lightPoint, std::uint32_t lightType, bool caps)
{
    core::vector3df* v = volume.vertices.data();
    // The caps flag doubles as the normalise argument. The far slots are shared with the caps,
    // which project with normalisation, so a different choice here would pull the wall's vertices
    // away from that distance.
    v[a + 1] = getProjectedVertex(v[a], lightPoint, lightType, caps);
    v[b + 1] = getProjectedVertex(v[b], lightPoint, lightType, caps);
    std::uint16_t* out = volume.indices.data() + volume.indexCount;
    const std::uint32_t written[6] = {a, a + 1, b, b, a + 1, b + 1};
    for (int i = 0; i < 6; ++i)
    {
        out[i] = static_cast<std::uint16_t>(written[i]);
        volume.widen(written[i]);
    }
    volume.indexCount += 6;
}

// Treats each lit triangle as a volume of its own, with no need for connectivity. An edge between
// two lit triangles of matching winding gets two walls facing opposite ways, whose stencil counts
// cancel; this costs fill but not correctness.
void CShadowVolumeSceneNode::createFacingTriangleVolume(const SMeshBufferReader& reader,
                                                        const core::vector3df& lightVector, std::uint32_t lightType,
                                                        SShadowVolume& volume, bool caps)
{
    const std::uint32_t triangleCount = reader.indexCount() / 3;
    const core::vector3df lightPoint = lightType == LightDirectional ? lightVector * m_extrusion : lightVector;
    if (m_edgeScratch.capacity() < 3u * triangleCount)
    {
        m_edgeScratch.reserve(3u * triangleCount);
    }
    // clear keeps the capacity, so the list shared by all volumes stops allocating once it has met
    // the largest buffer.
    m_edgeScratch.clear();
    const std::uint16_t* indices = reader.indices();
    const core::vector3df* v = volume.vertices.data();
    for (std::uint32_t t = 0; t < triangleCount; ++t)
    {
        if (!reader.triangleInRange(t))
        {
            continue;
        }
        const std::uint32_t s0 = 2u * indices[3 * t];
        const std::uint32_t s1 = 2u * indices[3 * t + 1];
        const std::uint32_t s2 = 2u * indices[3 * t + 2];
        if (!facesLight(v[s0], v[s1], v[s2], lightVector, lightType))
        {
            continue;
        }
        // The pairs hold slot numbers, already doubled, unlike the silhouette edges, which hold
        // vertex numbers.
        m_edgeScratch.emplace_back(s0, s1);
        m_edgeScratch.emplace_back(s1, s2);
        m_edgeScratch.emplace_back(s2, s0);
        if (caps)
        {
            capTriangle(volume, s0, s1, s2, lightPoint, lightType);
        }
    }
    // The walls wait until all caps are done, so they are projected from the near positions the
    // caps have finished moving.
    for (const auto& [a, b] : m_edgeScratch)
    {
        sideQuad(volume, a, b, lightPoint, lightType, caps);
    }
}

// Marks each face as lit or not, then keeps the edges where light and shade meet. It appends to
// silhouetteEdges without clearing, so the caller has to empty the list first.
void CShadowVolumeSceneNode::SSilhouette::createSilhouette(const core::vector3df& lightVector,
                                                           std::uint32_t lightType, const SMeshBufferReader& reader)
{
    const std::vector<CMeshConnectivity::SFace>& faces = connectivity.getFaces();
    faceFacing.assign(faces.size(), 0);
    const std::uint32_t vertexCount = reader.vertexCount();
    for (std::size_t f = 0; f < faces.size(); ++f)
    {
        const std::uint16_t* i = faces[f].index;
        // A face with an index outside the buffer stays marked 0, so it yields no cap and is never
        // chosen to orient an edge.
        if (i[0] < vertexCount && i[1] < vertexCount && i[2] < vertexCount)
        {
            faceFacing[f] = facesLight(reader.position(i[0]), reader.position(i[1]), reader.position(i[2]),
                                       lightVector, lightType)
                                ? 1
                                : 0;
        }
    }
    for (const CMeshConnectivity::SEdge& edge : connectivity.getEdges())
    {
        std::uint32_t litFace = 0xFFFFFFFFu;
        // An open edge counts when its only face is lit, a shared one when exactly one of its two
        // faces is. A lit square of two triangles keeps its four outer edges and drops the
        // diagonal. Edges with any other face count are left out.
        if (edge.faceCount == 1 && faceFacing[edge.faces[0]] != 0)
        {
            litFace = edge.faces[0];
        }
        else if (edge.faceCount == 2 && faceFacing[edge.faces[0]] != faceFacing[edge.faces[1]])
        {
            litFace = faceFacing[edge.faces[0]] != 0 ? edge.faces[0] : edge.faces[1];
        }
        if (litFace != 0xFFFFFFFFu)
        {
            std::uint16_t a = 0;
            std::uint16_t b = 0;
            CMeshConnectivity::getEdgeOrientation(edge, faces[litFace], a, b);
            silhouetteEdges.emplace_back(a, b);
        }
    }
}

void CShadowVolumeSceneNode::createSilhouetteVolume(const boost::intrusive_ptr<const CMeshBuffer>& meshBuffer,
                                                    const SMeshBufferReader& reader,
                                                    const core::vector3df& lightVector, std::uint32_t lightType,
                                                    SShadowVolume& volume, bool caps)
{
    // A silhouette describes one buffer: after the mesh changed, a record
    // lands on another buffer and its connectivity is built anew.
    const bool otherBuffer = volume.silhouette != nullptr && volume.silhouette->connectivity.getBuffer() != meshBuffer;
    if (volume.silhouette == nullptr || otherBuffer)
    {
        volume.silhouette = std::make_unique<SSilhouette>(meshBuffer);
        volume.silhouette->connectivity.creatEdgeList(m_keepGeometry);
    }
    SSilhouette& silhouette = *volume.silhouette;
    // The facing marks and edges can be reused only while buffer, light and geometry are
    // unchanged. A new silhouette is caught by the size test, as its faceFacing is still empty.
    // Dynamic geometry is recomputed each time.
    if (otherBuffer || silhouette.faceFacing.size() != silhouette.connectivity.getFaceCount() ||
        lightVector != volume.silhouetteLight || m_geometryDirty || !m_keepGeometry)
    {
        silhouette.silhouetteEdges.clear();
        silhouette.createSilhouette(lightVector, lightType, reader);
        volume.silhouetteLight = lightVector;
    }
    const core::vector3df lightPoint = lightType == LightDirectional ? lightVector * m_extrusion : lightVector;
    if (caps)
    {
        // Caps come from all lit faces, not just those on the outline, because z-fail counting
        // needs a closed volume.
        const std::vector<CMeshConnectivity::SFace>& faces = silhouette.connectivity.getFaces();
        for (std::size_t f = 0; f < faces.size(); ++f)
        {
            if (silhouette.faceFacing[f] != 0)
            {
                capTriangle(volume, 2u * faces[f].index[0], 2u * faces[f].index[1], 2u * faces[f].index[2],
                            lightPoint, lightType);
            }
        }
    }
    for (const auto& [a, b] : silhouette.silhouetteEdges)
    {
        // Silhouette edges hold vertex numbers; doubling them gives the near slots.
        sideQuad(volume, 2u * a, 2u * b, lightPoint, lightType, caps);
    }
}

// Runs once per registered pass. The two passes apply opposite stencil operations, so a pixel that
// enters and leaves a volume equally often ends where it began.
void CShadowVolumeSceneNode::render(void* renderData)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (driver == nullptr || m_usedVolumes == 0)
    {
        return;
    }
    const ISceneNode* parent = getParent();
    // The vertices are in the parent's coordinates, so the parent's matrix takes them to the
    // world.
    driver->setTransform(video::ETS_WORLD, parent != nullptr ? parent->getAbsoluteTransformation() : core::matrix4());
    const auto pass = reinterpret_cast<std::uintptr_t>(renderData);
    const std::uint8_t* techniques = m_zFail ? TechniqueZFail : TechniqueZPass;
    if (Material != nullptr && (pass == 1 || pass == 2))
    {
        Material->setTechnique(techniques[pass - 1]);
    }
    driver->setMaterial(Material, Material != nullptr ? Material->getTechnique() : video::InvalidTechnique, nullptr);
    // The effect's render states cull and keep depth; the stencil counts
    // what a render state cannot say. Depth pass: the first pass draws the
    // front faces, counting up where they pass the depth test, the second
    // the back faces, counting down. Depth fail: the first draws the back
    // faces, counting up where they fail it, the second the front faces,
    // counting down.
    const bool first = pass != 2;
    // Wrapping matters because volumes overlap in any order: a count decremented from 0 becomes
    // 255 and a later increment returns it to 0, where a clamped count would keep an error.
    const video::E_STENCIL_OP count = first == !m_zFail ? video::ESO_INCREMENT_WRAP : video::ESO_DECREMENT_WRAP;
    driver->setStencilTestEnable(true);
    driver->setStencilFunc(video::ECF_ALWAYS);
    driver->setStencilFuncMask(0xFF);
    driver->setStencilMask(0xFF);
    driver->setStencilOpFail(video::ESO_KEEP);
    driver->setStencilOpZFail(m_zFail ? count : video::ESO_KEEP);
    driver->setStencilOpZPass(m_zFail ? video::ESO_KEEP : count);
    for (std::uint32_t i = 0; i < m_usedVolumes; ++i)
    {
        const SShadowVolume& volume = m_volumes[i];
        if (volume.indexCount != 0)
        {
            driver->draw(*volume.vertexStreams, volume.primitiveStream, nullptr, nullptr);
        }
    }
    // The operations go back to keep and the test is switched off, so later draws leave the counts
    // alone; the function and masks stay as set above.
    driver->setStencilOpZFail(video::ESO_KEEP);
    driver->setStencilOpZPass(video::ESO_KEEP);
    driver->setStencilTestEnable(false);
}

std::uint32_t CShadowVolumeSceneNode::save(const char* fileName, bool write, const core::matrix4& transformation)
{
    if (!write)
    {
        return 0;
    }
    // Made in memory first: a volume the file cannot hold leaves no file
    // behind, not even an empty one.
    io::CMemoryWriteFile bytes(256);
    if (save(&bytes, write, transformation, os::EEN_LITTLE) == 0)
    {
        return 0;
    }
    io::IWriteFile* file = io::createWriteFile(fileName, false);
    if (file == nullptr)
    {
        return 0;
    }
    // The result is what the file took, which can be less than the buffer held.
    const std::int32_t written = file->write(bytes.getBuffer(), bytes.getBufferSize());
    file->drop();
    return written > 0 ? static_cast<std::uint32_t>(written) : 0;
}

namespace
{

// Writes values in the file's byte order and adds up what the file took.
class COrderedWriter
{
public:
    COrderedWriter(io::IWriteFile* file, bool big) : m_file(file), m_big(big) {}

    void bytes(const void* data, std::uint32_t count)
    {
        const std::int32_t written = m_file->write(data, count);
        m_total += written > 0 ? static_cast<std::uint32_t>(written) : 0;
    }
    // Writes the value's bits unchanged, floats included. Bytes are swapped only for big-endian
    // output, which takes the host to be little-endian: 0x1234 goes out as 34 12, or as 12 34 when
    // big. Single bytes must go through bytes instead.
    template <class T> void value(T v)
    {
        static_assert(sizeof(T) == 2 || sizeof(T) == 4);
        using U = std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>;
        U u = std::bit_cast<U>(v);
        if (m_big)
        {
            if constexpr (sizeof(U) == 2)
            {
                u = __builtin_bswap16(u);
            }
            else
            {
                u = __builtin_bswap32(u);
            }
        }
        bytes(&u, sizeof(u));
    }
    std::uint32_t total() const { return m_total; }

private:
    io::IWriteFile* m_file;
    bool m_big;
    std::uint32_t m_total = 0;
};

} // namespace

std::uint32_t CShadowVolumeSceneNode::save(io::IWriteFile* file, bool write, const core::matrix4& transformation,
                                           os::E_ENDIAN order)
{
    if (!write || file == nullptr)
    {
        return 0;
    }
    // Refreshes the records, so the file shows the lights and parent as they are now.
    updateShadowVolumes();

    // Merge first, so that a list the 16-bit numbering cannot hold is
    // refused before a byte is written.
    const ISceneNode* parent = getParent();
    const core::matrix4& world = parent != nullptr ? parent->getAbsoluteTransformation() : transformation;
    std::uint64_t slotTotal = 0;
    std::uint64_t indexTotal = 0;
    for (std::uint32_t r = 0; r < m_usedVolumes; ++r)
    {
        // Counts the slots a record has allocated, not just those its indices use, so this is an
        // upper bound on the positions written.
        slotTotal += m_volumes[r].vertexSlots;
        indexTotal += m_volumes[r].indexCount;
    }
    if (slotTotal > 65536 || indexTotal > 65536)
    {
        os::Printer::logf(ELL_WARNING, "Shadow volume save: %llu vertex slots and %llu indices do not fit a file",
                          static_cast<unsigned long long>(slotTotal), static_cast<unsigned long long>(indexTotal));
        return 0;
    }
    // Maps each slot of the joined records to its position in the file; 0xFFFF marks a slot not
    // met yet.
    std::vector<std::uint16_t> outputOf(static_cast<std::size_t>(slotTotal), 0xFFFF);
    std::vector<core::vector3df> positions;
    std::vector<std::uint16_t> indices;
    indices.reserve(static_cast<std::size_t>(indexTotal));
    std::uint32_t base = 0;
    for (std::uint32_t r = 0; r < m_usedVolumes; ++r)
    {
        const SShadowVolume& volume = m_volumes[r];
        for (std::uint32_t i = 0; i < volume.indexCount; ++i)
        {
            // Each record numbers its slots from 0, so base shifts them apart: after a first
            // record of 8 slots, index 3 of the second is slot 11.
            const std::uint32_t slot = base + volume.indices[i];
            if (outputOf[slot] == 0xFFFF)
            {
                core::vector3df p;
                world.transformVect(p, volume.vertices[volume.indices[i]]);
                // Positions are numbered in order of first use and stored once; slots no index
                // refers to are left out.
                outputOf[slot] = static_cast<std::uint16_t>(positions.size());
                positions.push_back(p);
            }
            indices.push_back(outputOf[slot]);
        }
        base += volume.vertexSlots;
    }

    COrderedWriter out(file, order == os::EEN_BIG);
    out.bytes("STSV", 4);
    // Written in the chosen order, this value lets a reader tell from its first byte, 0x12 or
    // 0x34, how to read the rest.
    out.value(std::uint16_t{0x1234});
    const std::uint8_t zFail = m_zFail ? 1 : 0;
    out.bytes(&zFail, 1);
    // This is the node's fixed box, not the bounds of the positions that follow.
    for (const float f : {m_box.minEdge.x, m_box.minEdge.y, m_box.minEdge.z, m_box.maxEdge.x, m_box.maxEdge.y,
                          m_box.maxEdge.z})
    {
        out.value(f);
    }
    out.value(static_cast<std::uint32_t>(positions.size()));
    for (const core::vector3df& p : positions)
    {
        out.value(p.x);
        out.value(p.y);
        out.value(p.z);
    }
    out.value(static_cast<std::uint32_t>(indices.size()));
    for (const std::uint16_t index : indices)
    {
        out.value(index);
    }
    out.value(std::uint16_t{0});
    out.value(static_cast<std::uint16_t>(positions.size()));
    // With every byte accepted this is 43 + 12 per position + 2 per index: one capped triangle has
    // 6 positions and 24 indices, which makes 163.
    return out.total();
}

} // namespace travik::scene
