/*
 * Turns an image into a square height field and draws it as patches whose detail falls with the
 * distance from the camera. loadHeightMap fills buffer 0 of m_mesh with unscaled grid vertices and
 * m_renderBuffer with their world-space copy, which the setters for position, rotation and scale
 * rebuild from the grid. On registration the node first picks a level for its patches, then writes
 * the index buffer from those levels, and render draws it. Patches point at their neighbours
 * inside m_patches, so createPatches, which replaces them, must be followed by calculatePatchData.
 */
#include "engine/scene/CTerrainSceneNode.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SViewFrustum.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace travik::scene
{
namespace
{

// What getHeight returns for a point off the terrain; callers have to test for it, since it is an
// ordinary float.
constexpr float OutsideHeight = -999999.9f;
constexpr double RadiansToDegrees = 57.29577951308232;
// Marks a primitive stream that has no indices yet. preRenderIndicesCalculations accepts only the
// 16-bit and 32-bit types, so it does nothing until loadHeightMap has set one of them.
constexpr auto NoIndexType = static_cast<video::E_INDEX_TYPE>(0xFF);
// The largest grid whose vertices 16-bit indices reach; 0xFFFF is left free.
constexpr std::uint32_t Max16BitVertexCount = 65534;

// One vertex value of a stream inside a buffer's client bytes.
struct SStreamAccess
{
    // Borrowed from the buffer. A reset of that buffer replaces the bytes, so an access must be
    // fetched again afterwards and not kept across calls.
    std::uint8_t* base = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t stride = 0;

    bool valid() const { return base != nullptr; }
    // The product is computed as size_t, so a large vertex number times the stride cannot wrap at
    // 32 bits.
    std::uint8_t* at(std::uint32_t vertex) const { return base + offset + static_cast<std::size_t>(vertex) * stride; }

    core::vector3df get3(std::uint32_t vertex) const
    {
        // Values go through memcpy because offset and stride are only byte counts and need not
        // leave the floats aligned.
        float v[3];
        std::memcpy(v, at(vertex), sizeof(v));
        return {v[0], v[1], v[2]};
    }
    void set3(std::uint32_t vertex, const core::vector3df& value) const
    {
        const float v[3] = {value.x, value.y, value.z};
        std::memcpy(at(vertex), v, sizeof(v));
    }
    void set2(std::uint32_t vertex, float u, float v) const
    {
        const float uv[2] = {u, v};
        std::memcpy(at(vertex), uv, sizeof(uv));
    }
    float getY(std::uint32_t vertex) const
    {
        float y;
        // y is the second float of a position, hence the one-float shift. This pair is meant for
        // position streams only.
        std::memcpy(&y, at(vertex) + sizeof(float), sizeof(y));
        return y;
    }
    void setY(std::uint32_t vertex, float y) const { std::memcpy(at(vertex) + sizeof(float), &y, sizeof(y)); }
};

// The stream of the attribute, found by the attribute's own bit: a set
// without it gives an invalid access, never another attribute's bytes.
SStreamAccess streamAccess(video::CVertexStreams& streams, video::E_VERTEX_ATTRIBUTE attribute)
{
    SStreamAccess access;
    video::SVertexStream* stream = streams.getStream(attribute);
    // getStreamsEnd stands for an attribute the set does not have. The other two tests cover
    // streams that have no storage yet, as before the first loadHeightMap.
    if (stream == streams.getStreamsEnd() || stream->Buffer == nullptr || stream->Buffer->getData() == nullptr)
    {
        return access;
    }
    access.base = static_cast<std::uint8_t*>(stream->Buffer->getData());
    access.offset = stream->Offset;
    access.stride = stream->Stride;
    return access;
}

// Reserves the attribute layout but no storage: vertex and index buffers are attached by
// loadHeightMap, once a driver is at hand.
boost::intrusive_ptr<CMeshBuffer> makeBuffer(std::uint32_t mask)
{
    video::CPrimitiveStream primitives;
    primitives.IndexType = NoIndexType;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    return new CMeshBuffer(video::CVertexStreams::allocate(mask), primitives);
}

// The rotation matrix of the quaternion as given (not normalised), rows
// first.
struct SRotation
{
    // A quarter turn about y, q = (0, 0.7071, 0, 0.7071), gives m[0][2] = 1 and m[2][0] = -1, so
    // apply turns (0, 0, 1) into (1, 0, 0).
    float m[3][3];

    explicit SRotation(const core::quaternion& q)
    {
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        m[0][0] = 1 - 2 * y * y - 2 * z * z;
        m[0][1] = 2 * x * y - 2 * z * w;
        m[0][2] = 2 * x * z + 2 * y * w;
        m[1][0] = 2 * x * y + 2 * z * w;
        m[1][1] = 1 - 2 * x * x - 2 * z * z;
        m[1][2] = 2 * y * z - 2 * x * w;
        m[2][0] = 2 * x * z - 2 * y * w;
        m[2][1] = 2 * y * z + 2 * x * w;
        m[2][2] = 1 - 2 * x * x - 2 * y * y;
    }
    core::vector3df apply(const core::vector3df& v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Undoes apply, but only for a unit quaternion: the transpose of a rotation matrix is its
    // inverse, and that no longer holds once the quaternion's length differs from 1.
    core::vector3df applyTransposed(const core::vector3df& v) const
    {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }
};

// Degrees in [0, 360).
float wrapDegrees(double radians)
{
    // One correction is enough because the input comes from atan2 and stays within half a turn
    // either way: -pi/2 becomes -90 and then 270.
    float degrees = static_cast<float>(radians * RadiansToDegrees);
    if (degrees < 0.0f)
        degrees += 360.0f;
    else if (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}

// The same single-step correction for a value already in degrees. It suits the pitch, which lies
// between -90 and 90 before the call.
float wrapDegreesValue(float degrees)
{
    if (degrees < 0.0f)
        degrees += 360.0f;
    else if (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}

// 2^lod; from 31 on the step stays 2^31, far beyond any patch, so the
// shift is always defined.
std::uint32_t lodStep(std::int32_t lod)
{
    // lod must not be negative, as a negative shift is undefined; writePatchIndices returns before
    // this call for such patches.
    return 1u << std::min(lod, 31);
}

// v rounded down to a multiple of 2^lod.
std::uint32_t roundDown(std::uint32_t v, std::int32_t lod)
{
    // Clears the low lod bits: 13 with lod 2 becomes 13 & ~3 = 12. The separate case for 31 and
    // above keeps the shift defined.
    return lod >= 31 ? 0u : v & ~((1u << lod) - 1u);
}

// The weights add up to 1, so heights run from 0 to about 255 before scaling. A pixel with red
// 100, green 200 and blue 50 gives 118 + 30 + 5.5 = 153.5.
float luminance(video::SColor pixel)
{
    const auto r = static_cast<float>(pixel.getRed());
    const auto g = static_cast<float>(pixel.getGreen());
    const auto b = static_cast<float>(pixel.getBlue());
    float height = static_cast<float>(0.59 * g);
    height += static_cast<float>(0.3 * r);
    height += static_cast<float>(0.11 * b);
    return height;
}

} // namespace

// Creates both vertex sets without storage, so the node has no terrain until loadHeightMap
// succeeds. The old camera position starts far away so that an ordinary first camera counts as
// moved.
CTerrainSceneNode::CTerrainSceneNode(const boost::intrusive_ptr<io::IFileSystem>& fileSystem, std::int32_t id,
                                     std::uint32_t vertexAttributeMask, std::int32_t maxLOD,
                                     E_TERRAIN_PATCH_SIZE patchSize, const core::vector3df& position,
                                     const core::quaternion& rotation, const core::vector3df& scale)
    : ISceneNode(id, position, rotation, scale),
      m_oldCameraPosition(-99999.9f, -99999.9f, -99999.9f),
      m_fileSystem(fileSystem)
{
    m_data.Position = position;
    m_data.Rotation = rotation;
    m_data.Scale = scale;
    m_data.PatchSize = patchSize;
    // Patches are counted in vertices but stepped in quads: 17 vertices per side span 16 quads,
    // and adjoining patches share their border vertices.
    m_data.CalcPatchSize = patchSize - 1;
    m_data.MaxLOD = maxLOD;
    m_data.BoundingBox = core::aabbox3d<float>(99999.9f, 99999.9f, 99999.9f, -99999.9f, -99999.9f, -99999.9f);

    m_mesh = new CMesh;
    m_mesh->addMeshBuffer(makeBuffer(vertexAttributeMask), nullptr, nullptr);
    // The same mask as the grid buffer gives both sets the same layout, which the plain memcpy in
    // loadHeightMap needs.
    m_renderBuffer = makeBuffer(vertexAttributeMask);
    // Visibility is decided for each patch in preRenderLODCalculations instead of for the node as
    // a whole.
    setAutomaticCulling(EAC_OFF);
}

CTerrainSceneNode::~CTerrainSceneNode() = default;

bool CTerrainSceneNode::hasBuffer() const
{
    return m_mesh != nullptr && m_mesh->getMeshBufferCount() > 0 && m_mesh->getMeshBuffer(0) != nullptr;
}

// Returns false on failure. Arguments, driver, image and sizes are checked before any member
// changes, so a refused image leaves a terrain loaded earlier as it was. The file is not dropped
// here; that stays with the caller. Calling it again reuses the buffers and replaces their
// contents.
bool CTerrainSceneNode::loadHeightMap(io::IReadFile* file, video::SColor vertexColor, std::int32_t smoothFactor)
{
    if (file == nullptr || !hasBuffer())
    {
        return false;
    }
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    if (textures == nullptr)
    {
        os::Printer::log("Unable to load heightmap: no video driver.", ELL_WARNING);
        return false;
    }
    const std::uint32_t start = os::Timer::getRealTime();
    boost::intrusive_ptr<video::CImage> image = textures->createImageFromFile(file);
    if (image == nullptr || image->width <= 0 || image->height <= 0)
    {
        os::Printer::log("Unable to load heightmap.", ELL_WARNING);
        return false;
    }

    // The grid is square: its side is the image's longer side, the pixels
    // past the shorter one reading as 0. A small file can describe a huge
    // image (a few hundred bytes of PNG for a 4096-pixel row), so the side
    // is bounded before anything is allocated.
    const auto size = static_cast<std::uint32_t>(std::max(image->width, image->height));
    if (size > MaxHeightmapSize)
    {
        os::Printer::logf(ELL_WARNING,
                          "Unable to load heightmap: a %u x %u grid is too large (at most %u x %u vertices).", size,
                          size, MaxHeightmapSize, MaxHeightmapSize);
        return false;
    }
    // The number of times the patch side can be halved: 17 vertices are 16 quads, 2^4, so the
    // limit is 4. Levels run from 0 to MaxLOD - 1, so the coarsest one here steps by 8 and leaves
    // 2 x 2 quads.
    const std::int32_t lodLimit = m_data.PatchSize == ETPS_9    ? 3
                                  : m_data.PatchSize == ETPS_17 ? 4
                                  : m_data.PatchSize == ETPS_33 ? 5
                                  : m_data.PatchSize == ETPS_65 ? 6
                                                                : 7;
    const std::uint64_t vertexCount = static_cast<std::uint64_t>(size) * size;
    // At least 1, so that the division below is defined for any patch size.
    const std::uint64_t step = static_cast<std::uint64_t>(std::max(m_data.CalcPatchSize, 1));
    // Only whole patches count. A side of 257 has 256 quads and gives 16 patches of 16; a side of
    // 256 has 255 and gives 15, and the last 15 rows and columns of quads are not drawn.
    const std::uint64_t patchCount = (size - 1) / step;
    // 255 x 255 = 65025 vertices still fit 16-bit indices, while 256 x 256 = 65536 need 32-bit
    // ones.
    const std::uint32_t indexSize = vertexCount <= Max16BitVertexCount ? 2 : 4;
    // Six indices for each quad at full detail, the most the patches can need together: 16 x 16
    // patches of 256 quads take 393216. Coarser levels use fewer, so the buffer never has to grow
    // while drawing.
    const std::uint64_t indexCount = patchCount * patchCount * step * step * 6;

    const boost::intrusive_ptr<CMeshBuffer> meshBuffer = m_mesh->getMeshBuffer(0);
    video::CVertexStreams& gridStreams = *meshBuffer->vertexStreams;
    video::CVertexStreams& worldStreams = *m_renderBuffer->vertexStreams;
    video::SVertexStream* gridPosition = gridStreams.getStream(video::EVA_POSITION);
    if (gridPosition == gridStreams.getStreamsEnd())
    {
        return false;
    }
    // The stride of the interleaved layout is known before any buffer
    // exists: the sizes are checked before anything changes, so a huge
    // image fails instead of wrapping a 32-bit byte count.
    std::uint64_t stride = 0;
    // All attributes lie in one buffer, so the size of one vertex is the sum of its attributes'
    // sizes.
    for (const video::SVertexStream* s = gridStreams.getStreams(); s != gridStreams.getStreamsEnd(); ++s)
    {
        const auto& defaults = video::detail::SVertexAttributeTypeInspection::Defaults[s->Attribute];
        stride += defaults.ComponentCount * video::detail::getValueTypeSize(defaults.ValueType);
    }
    constexpr std::uint64_t Limit = std::numeric_limits<std::uint32_t>::max();
    if (vertexCount > Limit || stride * vertexCount > Limit || indexCount * indexSize > Limit)
    {
        os::Printer::log("Unable to load heightmap: the grid is too large.", ELL_WARNING);
        return false;
    }

    // Kept for serializeAttributes and for clone, which opens the heightmap again by this name.
    m_heightmapFile = file->getFileName() != nullptr ? file->getFileName() : "";
    m_data.Size = static_cast<std::int32_t>(size);
    // The limit can only lower MaxLOD, and the lowered value stays in place for later loads.
    m_data.MaxLOD = std::min(m_data.MaxLOD, lodLimit);

    // Only the first load creates the buffers. A later one finds them attached and just resets
    // them to the new size.
    if (gridPosition->Buffer == nullptr)
    {
        gridStreams.setupStreams(driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true),
                                 0xFFFFFFFFu);
        worldStreams.setupStreams(
            driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true), 0xFFFFFFFFu);
    }
    const auto bytes = static_cast<std::uint32_t>(stride * vertexCount);
    const boost::intrusive_ptr<video::IBuffer> gridBuffer = gridStreams.getStream(video::EVA_POSITION)->Buffer;
    const boost::intrusive_ptr<video::IBuffer> worldBuffer = worldStreams.getStream(video::EVA_POSITION)->Buffer;
    if (gridBuffer == nullptr || worldBuffer == nullptr)
    {
        return false;
    }
    // The trailing parentheses zero the bytes, so an attribute that the loop below does not write
    // reads as 0.
    gridBuffer->reset(bytes, new std::uint8_t[bytes](), true);
    worldBuffer->reset(bytes, new std::uint8_t[bytes](), true);
    gridStreams.VertexCount = static_cast<std::uint32_t>(vertexCount);
    worldStreams.VertexCount = static_cast<std::uint32_t>(vertexCount);

    video::CPrimitiveStream& primitives = m_renderBuffer->primitiveStream;
    if (primitives.IndexBuffer == nullptr)
    {
        primitives.IndexBuffer = driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        primitives.Offset = 0;
        primitives.IndexCount = 0;
        primitives.VertexStart = 0;
        primitives.VertexEnd = 0;
        primitives.IndexType = video::EIT_16BIT;
        primitives.PrimitiveType = video::EPT_TRIANGLES;
    }

    {
        // Fetched only after the resets above, since earlier pointers would refer to the replaced
        // bytes. An attribute missing from the mask gives an invalid access and is skipped in the
        // loop.
        const SStreamAccess position = streamAccess(gridStreams, video::EVA_POSITION);
        const SStreamAccess texCoord0 = streamAccess(gridStreams, video::EVA_TEXCOORD0);
        const SStreamAccess texCoord1 = streamAccess(gridStreams, video::EVA_TEXCOORD1);
        const SStreamAccess normal = streamAccess(gridStreams, video::EVA_NORMAL);
        const SStreamAccess color = streamAccess(gridStreams, video::EVA_COLOR0);
        const float inc = 1.0f / static_cast<float>(size - 1);
        float u = 0.0f;
        for (std::uint32_t r = 0; r < size; ++r)
        {
            float v = 0.0f;
            for (std::uint32_t c = 0; c < size; ++c)
            {
                const std::uint32_t i = r * size + c;
                // Row r runs along x and reads the image from its right side: with a side of 4,
                // row 0 takes column 3 and row 3 takes column 0. The texture coordinate 1 - u is
                // mirrored in the same way, so a texture laid over the terrain lines up with the
                // heightmap.
                const std::uint32_t column = size - 1 - r;
                const video::SColor pixel = image->getPixel(column, c);
                // Fixes the convention the other methods rely on: vertex r * size + c lies at x =
                // r and z = c, in units of one grid cell.
                position.set3(i, {static_cast<float>(r), luminance(pixel), static_cast<float>(c)});
                if (texCoord0.valid())
                    texCoord0.set2(i, 1.0f - u, v);
                if (texCoord1.valid())
                    texCoord1.set2(i, 1.0f - u, v);
                if (normal.valid())
                    normal.set3(i, {0.0f, 1.0f, 0.0f});
                if (color.valid())
                    std::memcpy(color.at(i), &vertexColor.color, sizeof(vertexColor.color));
                v += inc;
            }
            u += inc;
        }
    }
    // Drops this reference to the pixels before the remaining work, which no longer needs them.
    image = nullptr;

    // Smoothing has to come before the normals, which are computed from the final heights.
    smoothTerrain(smoothFactor);
    calculateNormals();

    // Copies every attribute, normals and texture coordinates included, so it must follow
    // calculateNormals. The loop below then replaces only the positions.
    std::memcpy(worldBuffer->getData(), gridBuffer->getData(), bytes);
    {
        const SStreamAccess grid = streamAccess(gridStreams, video::EVA_POSITION);
        const SStreamAccess world = streamAccess(worldStreams, video::EVA_POSITION);
        for (std::uint32_t i = 0; i < vertexCount; ++i)
        {
            const core::vector3df g = grid.get3(i);
            // No rotation yet: the default pivot is the centre of the unrotated terrain, and that
            // is known only once calculatePatchData has run on these positions.
            world.set3(i, m_data.Position + m_data.Scale * g);
        }
    }

    calculateDistanceThresholds();
    // The order matters: the patches must exist before their boxes are computed, the boxes give
    // the centre, and the centre becomes the pivot. setRotation then rebuilds the world positions
    // around it and requests new levels.
    createPatches();
    calculatePatchData();
    buildPatchTemplates();
    m_data.RotationPivot = m_data.Center;
    setRotation(m_data.Rotation);

    const auto indexType = indexSize == 2 ? video::EIT_16BIT : video::EIT_32BIT;
    const auto indexBytes = static_cast<std::uint32_t>(indexCount * indexSize);
    // Sized for full detail but holding zeros; the real indices are written when the node is
    // registered. A terrain smaller than one patch has no indices and passes null.
    primitives.IndexBuffer->reset(indexBytes, indexBytes != 0 ? new std::uint8_t[indexBytes]() : nullptr, true);
    primitives.IndexType = indexType;
    primitives.IndexCount = static_cast<std::uint32_t>(indexCount);
    primitives.VertexStart = 0;
    primitives.VertexEnd = static_cast<std::uint32_t>(vertexCount);
    gridStreams.updateStates(true);
    worldStreams.updateStates(true);

    os::Printer::logf(ELL_INFORMATION, "Generated terrain data (%dx%d) in %.4f seconds", m_data.Size, m_data.Size,
                      static_cast<double>(os::Timer::getRealTime() - start) / 1000.0);
    return true;
}

bool CTerrainSceneNode::loadHeightMapRAW(io::IReadFile*, std::int32_t, video::SColor, std::int32_t)
{
    return false;
}

// Replaces each inner height by the mean of its four neighbours, leaving out its own value: 10,
// 20, 30 and 40 give 25. Border vertices keep their height, and a factor of 0 or less changes
// nothing.
void CTerrainSceneNode::smoothTerrain(std::int32_t smoothFactor)
{
    const SStreamAccess position = streamAccess(*m_mesh->getMeshBuffer(0)->vertexStreams, video::EVA_POSITION);
    const auto size = static_cast<std::uint32_t>(m_data.Size);
    // Below 3 vertices a side there is no inner vertex, and for a side of 0 the unsigned size - 1
    // would wrap.
    if (!position.valid() || size < 3)
    {
        return;
    }
    for (std::int32_t pass = 0; pass < smoothFactor; ++pass)
    {
        for (std::uint32_t r = 1; r < size - 1; ++r)
        {
            for (std::uint32_t c = 1; c < size - 1; ++c)
            {
                const std::uint32_t i = r * size + c;
                const float sum = position.getY(i - size) + position.getY(i + size) + position.getY(i - 1) +
                                  position.getY(i + 1);
                // Written in place, so the neighbours before this vertex already hold their new
                // values in the same pass. Changing the loop order would change the resulting
                // terrain.
                position.setY(i, sum * 0.25f);
            }
        }
    }
}

// Adds up one unit vector for each triangle of the quads around a vertex and scales the sum to
// length 1. An inner vertex has four quads and so eight triangles, one on an edge four, a corner
// two.
void CTerrainSceneNode::calculateNormals()
{
    video::CVertexStreams& streams = *m_mesh->getMeshBuffer(0)->vertexStreams;
    const SStreamAccess normal = streamAccess(streams, video::EVA_NORMAL);
    const SStreamAccess position = streamAccess(streams, video::EVA_POSITION);
    if (!normal.valid() || !position.valid())
    {
        return;
    }
    const std::int32_t size = m_data.Size;
    const auto at = [&](std::int32_t r, std::int32_t c)
    { return position.get3(static_cast<std::uint32_t>(r * size + c)); };
    const auto contribution = [](const core::vector3df& a, const core::vector3df& b, const core::vector3df& c)
    {
        const core::vector3df B = b - a;
        const core::vector3df C = c - a;
        core::vector3df w(B.z * C.y - B.y * C.z, B.x * C.z - B.z * C.x, B.y * C.x - B.x * C.y);
        const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        // Dividing by the length gives every triangle the same weight whatever its area. A
        // triangle without area stays zero instead of turning into NaN.
        return length != 0.0f ? w / length : w;
    };
    for (std::int32_t r = 0; r < size; ++r)
    {
        for (std::int32_t c = 0; c < size; ++c)
        {
            core::vector3df sum(0, 0, 0);
            std::int32_t count = 0;
            if (r > 0 && c > 0)
            {
                sum += contribution(at(r - 1, c - 1), at(r - 1, c), at(r, c));
                sum += contribution(at(r - 1, c - 1), at(r, c - 1), at(r, c));
                count += 2;
            }
            if (r > 0 && c < size - 1)
            {
                sum += contribution(at(r - 1, c), at(r - 1, c + 1), at(r, c + 1));
                sum += contribution(at(r - 1, c), at(r, c + 1), at(r, c));
                count += 2;
            }
            if (r < size - 1 && c < size - 1)
            {
                sum += contribution(at(r, c + 1), at(r, c), at(r + 1, c + 1));
                sum += contribution(at(r, c + 1), at(r + 1, c + 1), at(r + 1, c));
                count += 2;
            }
            if (r < size - 1 && c > 0)
            {
                sum += contribution(at(r, c - 1), at(r, c), at(r + 1, c));
                sum += contribution(at(r, c - 1), at(r + 1, c), at(r + 1, c - 1));
                count += 2;
            }
            // Only a grid of a single vertex has no quad at all.
            if (count == 0)
            {
                sum = core::vector3df(0, 1, 0);
            }
            else
            {
                const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
                // Contributions can cancel out; the zero sum is then stored as it is rather than
                // divided by zero.
                if (length != 0.0f)
                {
                    sum /= length;
                }
            }
            normal.set3(static_cast<std::uint32_t>(r * size + c), sum);
        }
    }
}

// Rebuilds the world positions from the grid, not from their previous values, so repeated moves
// add up no rounding error. The result is rotation * (Position - pivot + Scale * grid) + pivot;
// without rotation the pivot cancels out and Position + Scale * grid remains.
void CTerrainSceneNode::applyTransformation()
{
    if (!hasBuffer())
    {
        return;
    }
    const SStreamAccess grid = streamAccess(*m_mesh->getMeshBuffer(0)->vertexStreams, video::EVA_POSITION);
    const SStreamAccess world = streamAccess(*m_renderBuffer->vertexStreams, video::EVA_POSITION);
    if (grid.valid() && world.valid())
    {
        const SRotation rotation(m_data.Rotation);
        const core::vector3df offset = m_data.Position - m_data.RotationPivot;
        // Cannot wrap: loadHeightMap refuses a grid whose vertex count exceeds 32 bits.
        const auto count = static_cast<std::uint32_t>(m_data.Size) * static_cast<std::uint32_t>(m_data.Size);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const core::vector3df v = offset + m_data.Scale * grid.get3(i);
            world.set3(i, rotation.apply(v) + m_data.RotationPivot);
        }
    }
    // Thresholds depend on the scale and patch boxes on the world positions, so both are
    // refreshed. calculatePatchData also resets the levels to 0, and callers therefore set
    // m_forceRecalculation.
    calculateDistanceThresholds();
    calculatePatchData();
}

void CTerrainSceneNode::calculateDistanceThresholds()
{
    // Once overrideLODDistance has been called, neither scaling nor a reload recomputes the
    // distances.
    if (m_overrideDistance)
    {
        return;
    }
    m_data.LODDistanceThreshold.clear();
    const float base = static_cast<float>(m_data.PatchSize * m_data.PatchSize) * m_data.Scale.x * m_data.Scale.z;
    for (std::int32_t i = 0; i < m_data.MaxLOD; ++i)
    {
        // The factors are 1, 2, 4, 5, 7 and so on. Thresholds are squared distances: for a
        // PatchSize of 17 and a scale of 1 they are 289, 1156, 4624 and 7225, which means 17, 34,
        // 68 and 85 units.
        const double factor = static_cast<double>(i + 1 + i / 2);
        m_data.LODDistanceThreshold.push_back(factor * factor * static_cast<double>(base));
    }
}

void CTerrainSceneNode::createPatches()
{
    m_data.PatchCount = m_data.CalcPatchSize > 0 ? (m_data.Size - 1) / m_data.CalcPatchSize : 0;
    // Replaces every patch, which leaves the neighbour pointers null until calculatePatchData sets
    // them again.
    m_patches.assign(static_cast<std::size_t>(m_data.PatchCount) * static_cast<std::size_t>(m_data.PatchCount),
                     STerrainPatch{});
}

// Recomputes the boxes, centres and neighbour links of the patches from the world positions, then
// the box and centre of the whole terrain. It needs the patches from createPatches and the current
// world vertices.
void CTerrainSceneNode::calculatePatchData()
{
    m_data.BoundingBox = core::aabbox3d<float>(999999.9f, 999999.9f, 999999.9f, -999999.9f, -999999.9f, -999999.9f);
    const SStreamAccess world = streamAccess(*m_renderBuffer->vertexStreams, video::EVA_POSITION);
    const std::int32_t count = m_data.PatchCount;
    const std::int32_t step = m_data.CalcPatchSize;
    const auto size = static_cast<std::uint32_t>(m_data.Size);
    for (std::int32_t pr = 0; pr < count && world.valid(); ++pr)
    {
        for (std::int32_t pc = 0; pc < count; ++pc)
        {
            STerrainPatch& p = m_patches[static_cast<std::size_t>(pr * count + pc)];
            p.CurrentLOD = 0;
            // Minimum above maximum, so the first vertex added sets both corners.
            p.BoundingBox = core::aabbox3d<float>(1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f);
            // The end is inclusive because neighbours share their border: with a step of 16, patch
            // row 1 covers vertex rows 16 to 32.
            for (std::int32_t r = pr * step; r <= (pr + 1) * step; ++r)
            {
                for (std::int32_t c = pc * step; c <= (pc + 1) * step; ++c)
                {
                    p.BoundingBox.addInternalPoint(
                        world.get3(static_cast<std::uint32_t>(r) * size + static_cast<std::uint32_t>(c)));
                }
            }
            m_data.BoundingBox.addInternalBox(p.BoundingBox);
            p.Center = p.BoundingBox.getCenter();
            // Top and Bottom are the patches one row before and after, Left and Right one column
            // before and after. At the rim the pointer is null, and the index code treats that as
            // no coarser neighbour.
            p.Top = pr > 0 ? &m_patches[static_cast<std::size_t>((pr - 1) * count + pc)] : nullptr;
            p.Bottom = pr < count - 1 ? &m_patches[static_cast<std::size_t>((pr + 1) * count + pc)] : nullptr;
            p.Right = pc < count - 1 ? &m_patches[static_cast<std::size_t>(pr * count + pc + 1)] : nullptr;
            p.Left = pc > 0 ? &m_patches[static_cast<std::size_t>(pr * count + pc - 1)] : nullptr;
        }
    }
    m_data.Center = m_data.BoundingBox.getCenter();
    // The new pivot is not used by the transformation that has just run, but by the next one.
    if (m_useDefaultRotationPivot)
    {
        m_data.RotationPivot = m_data.Center;
    }
}

void CTerrainSceneNode::setPosition(const core::vector3df& position)
{
    m_data.Position = position;
    applyTransformation();
    // The levels were reset to 0, and a camera at rest would otherwise skip the pass that sets
    // them again.
    m_forceRecalculation = true;
}

void CTerrainSceneNode::setRotation(const core::quaternion& rotation)
{
    m_data.Rotation = rotation;
    applyTransformation();
    m_forceRecalculation = true;
}

void CTerrainSceneNode::setScale(const core::vector3df& scale)
{
    m_data.Scale = scale;
    applyTransformation();
    m_forceRecalculation = true;
}

// Stops the pivot from following the centre. The vertices do not move until the next change of
// position, rotation or scale, and a new loadHeightMap puts the pivot back on the centre.
void CTerrainSceneNode::setRotationPivot(const core::vector3df& pivot)
{
    m_useDefaultRotationPivot = false;
    m_data.RotationPivot = pivot;
}

// Materials belong to m_mesh; m_renderBuffer supplies only geometry. render and the registration
// both use index 0.
boost::intrusive_ptr<video::CMaterial> CTerrainSceneNode::getMaterial(std::uint32_t index) const
{
    return m_mesh != nullptr && index < m_mesh->getMeshBufferCount() ? m_mesh->getMaterial(index) : nullptr;
}

std::uint32_t CTerrainSceneNode::getMaterialCount() const
{
    return m_mesh != nullptr ? m_mesh->getMeshBufferCount() : 0;
}

// The range-checked way to a patch. Both indices are tested on their own, since a column past the
// end would otherwise land in the next row.
const CTerrainSceneNode::STerrainPatch* CTerrainSceneNode::patch(std::int32_t row, std::int32_t column) const
{
    if (row < 0 || column < 0 || row >= m_data.PatchCount || column >= m_data.PatchCount)
    {
        return nullptr;
    }
    return &m_patches[static_cast<std::size_t>(row * m_data.PatchCount + column)];
}

// The first argument is used as the patch row, the second as the column. Outside the grid the box
// of the whole terrain is returned.
const core::aabbox3d<float>& CTerrainSceneNode::getBoundingBox(std::int32_t patchX, std::int32_t patchZ) const
{
    const STerrainPatch* p = patch(patchX, patchZ);
    return p != nullptr ? p->BoundingBox : m_data.BoundingBox;
}

void CTerrainSceneNode::setLODOfPatch(std::int32_t patchX, std::int32_t patchZ, std::int32_t lod)
{
    if (const STerrainPatch* p = patch(patchX, patchZ))
    {
        // patch() gives a const pointer, so its distance from the start of m_patches yields the
        // index for the write. The level lasts until the next recalculation replaces it.
        m_patches[static_cast<std::size_t>(p - m_patches.data())].CurrentLOD = lod;
    }
}

void CTerrainSceneNode::setCurrentLODOfPatches(std::int32_t lod)
{
    for (STerrainPatch& p : m_patches)
    {
        p.CurrentLOD = lod;
    }
}

void CTerrainSceneNode::setCurrentLODOfPatches(const std::vector<std::int32_t>& lods)
{
    // A list of another length is accepted: extra entries are ignored, and patches past its end
    // keep their level.
    const std::size_t count = std::min(lods.size(), m_patches.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        m_patches[i].CurrentLOD = lods[i];
    }
}

std::int32_t CTerrainSceneNode::getCurrentLODOfPatches(std::vector<std::int32_t>& lods) const
{
    lods.clear();
    for (const STerrainPatch& p : m_patches)
    {
        lods.push_back(p.CurrentLOD);
    }
    return static_cast<std::int32_t>(m_patches.size());
}

// Takes a plain distance and stores its square, so 50 becomes 2500, ready to compare with
// getLengthSQ. The flag is set before lod is checked, so a call that returns false still stops the
// automatic thresholds.
bool CTerrainSceneNode::overrideLODDistance(std::int32_t lod, double distance)
{
    m_overrideDistance = true;
    if (lod < 0 || lod > m_data.MaxLOD - 1)
    {
        return false;
    }
    if (m_data.LODDistanceThreshold.size() <= static_cast<std::size_t>(lod))
    {
        m_data.LODDistanceThreshold.resize(static_cast<std::size_t>(lod) + 1, 0.0);
    }
    m_data.LODDistanceThreshold[static_cast<std::size_t>(lod)] = distance * distance;
    return true;
}

bool CTerrainSceneNode::onRegisterSceneNode()
{
    ISceneManager* manager = getSceneManager();
    if (manager != nullptr && manager->getActiveCamera() != nullptr)
    {
        // Levels first, since the index pass reads them for each patch and its neighbours. The
        // flag is cleared last, after both have used the new state.
        preRenderLODCalculations();
        preRenderIndicesCalculations();
        m_forceRecalculation = false;
    }
    return true;
}

void CTerrainSceneNode::preRenderLODCalculations()
{
    ISceneManager* manager = getSceneManager();
    ICameraSceneNode* camera = manager->getActiveCamera();
    // Without a material there is nothing to draw with; the patches are
    // still kept up to date.
    const boost::intrusive_ptr<video::CMaterial> material = getMaterial(0);
    if (material != nullptr)
    {
        // Runs before the early return below, so a terrain under a resting camera is still queued.
        // The pointer value 1 is never dereferenced; render only checks that it is not null.
        manager->registerNodeForRendering(this, material, reinterpret_cast<void*>(1), ESNRP_AUTOMATIC, nullptr,
                                          0x7FFFFFFF);
    }

    const core::vector3df cameraPosition = camera->getAbsolutePosition();
    const core::vector3df d = camera->getTarget() - cameraPosition;
    // Looking along +z gives 0 degrees and along +x gives 90.
    const float yaw = wrapDegrees(std::atan2(static_cast<double>(d.x), static_cast<double>(d.z)));
    // The angle is measured from straight up and then shifted by 90: a level view gives 0,
    // straight down gives 90, and straight up gives -90, which wraps to 270.
    const float pitch = wrapDegreesValue(
        static_cast<float>(std::atan2(std::sqrt(static_cast<double>(d.x * d.x + d.z * d.z)), static_cast<double>(d.y)) *
                           RadiansToDegrees) -
        90.0f);
    const float fov = camera->getFOV();

    // The old values change only when the levels are recomputed, so a slow drift adds up until it
    // passes a delta. Yaw going from 359 to 1 counts as a change of 358 and merely causes an extra
    // pass.
    if (!m_forceRecalculation && std::fabs(pitch - m_oldCameraPitch) < m_cameraRotationDelta &&
        std::fabs(yaw - m_oldCameraYaw) < m_cameraRotationDelta &&
        std::fabs(cameraPosition.x - m_oldCameraPosition.x) < m_cameraMovementDelta &&
        std::fabs(cameraPosition.y - m_oldCameraPosition.y) < m_cameraMovementDelta &&
        std::fabs(cameraPosition.z - m_oldCameraPosition.z) < m_cameraMovementDelta &&
        std::fabs(fov - m_oldCameraFOV) < m_cameraFOVDelta)
    {
        return;
    }
    m_oldCameraPosition = cameraPosition;
    m_oldCameraPitch = pitch;
    m_oldCameraYaw = yaw;
    m_oldCameraFOV = fov;

    const SViewFrustum* frustum = camera->getViewFrustum();
    // Without a frustum the box is practically unbounded, so every patch counts as visible.
    const core::aabbox3d<float> view =
        frustum != nullptr ? frustum->boundingBox : core::aabbox3d<float>(-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f);
    // An overridden list can be shorter than MaxLOD, and the loop below must not read past its
    // end.
    const auto levels = static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(m_data.MaxLOD, 0)), m_data.LODDistanceThreshold.size()));
    for (STerrainPatch& p : m_patches)
    {
        const core::aabbox3d<float>& box = p.BoundingBox;
        // Compares box with box, which is cheap and generous: a patch beside the frustum but
        // inside its bounding box is still drawn.
        if (view.minEdge.x <= box.maxEdge.x && view.minEdge.y <= box.maxEdge.y && view.minEdge.z <= box.maxEdge.z &&
            view.maxEdge.x >= box.minEdge.x && view.maxEdge.y >= box.minEdge.y && view.maxEdge.z >= box.minEdge.z)
        {
            if (m_data.MaxLOD <= 0)
            {
                continue;
            }
            const float distance = (cameraPosition - p.Center).getLengthSQ();
            p.CurrentLOD = 0;
            // Searches from the farthest threshold down and takes the first one reached. With 289,
            // 1156, 4624 and 7225, a patch 70 units away has 4900 and gets level 2; anything below
            // 1156 gets level 0.
            for (std::int32_t i = levels - 1; i >= 0; --i)
            {
                if (static_cast<double>(distance) >= m_data.LODDistanceThreshold[static_cast<std::size_t>(i)])
                {
                    p.CurrentLOD = i;
                    break;
                }
            }
        }
        else
        {
            // Makes the index pass skip the patch. As a neighbour it never counts as coarser,
            // because -1 is below every drawn level.
            p.CurrentLOD = -1;
        }
    }
}

// Gives the vertex number for a point inside a patch, where x counts columns and z counts rows.
// patchX is the patch column and patchZ the row, the reverse of getIndicesForPatch. patchIndex
// must belong to that same patch.
std::uint32_t CTerrainSceneNode::getIndex(std::int32_t patchX, std::int32_t patchZ, std::int32_t patchIndex,
                                          std::uint32_t x, std::uint32_t z) const
{
    const STerrainPatch& p = m_patches[static_cast<std::size_t>(patchIndex)];
    const auto step = static_cast<std::uint32_t>(m_data.CalcPatchSize);
    if (z == 0 && p.Top != nullptr && p.Top->CurrentLOD > p.CurrentLOD)
    {
        // On an edge shared with a coarser patch, a vertex the neighbour does not use would leave
        // a crack, so it moves back to one that is used. If Top has level 2, x = 5 becomes 4 and x
        // = 3 becomes 0.
        x = roundDown(x, p.Top->CurrentLOD);
    }
    else if (z == step && p.Bottom != nullptr && p.Bottom->CurrentLOD > p.CurrentLOD)
    {
        x = roundDown(x, p.Bottom->CurrentLOD);
    }
    if (x == 0 && p.Left != nullptr && p.Left->CurrentLOD > p.CurrentLOD)
    {
        z = roundDown(z, p.Left->CurrentLOD);
    }
    else if (x == step && p.Right != nullptr && p.Right->CurrentLOD > p.CurrentLOD)
    {
        z = roundDown(z, p.Right->CurrentLOD);
    }
    const auto patchSize = static_cast<std::uint32_t>(m_data.PatchSize);
    // A step wider than the patch overshoots its far edge; the point is pulled back onto that
    // edge.
    if (z >= patchSize)
        z = step;
    if (x >= patchSize)
        x = step;
    const auto size = static_cast<std::uint32_t>(m_data.Size);
    // For a side of 257 and a step of 16, patchZ 1, patchX 2, z 4 and x 3 give (16 + 4) * 257 + 32
    // + 3 = 5175.
    return (static_cast<std::uint32_t>(patchZ) * step + z) * size + static_cast<std::uint32_t>(patchX) * step + x;
}

// Prepares the index lists for a patch at vertex 0, one per level, so that drawing only has to add
// an offset. The lists contain Size and the patch size, so they must be rebuilt when either
// changes. A step of 16 gives five lists of 1536, 384, 96, 24 and 6 indices.
void CTerrainSceneNode::buildPatchTemplates()
{
    m_patchTemplates.clear();
    const auto step = static_cast<std::uint32_t>(m_data.CalcPatchSize);
    const auto size = static_cast<std::uint32_t>(m_data.Size);
    const auto patchSize = static_cast<std::uint32_t>(m_data.PatchSize);
    if (step == 0)
    {
        return;
    }
    // One list per distinct step: from 2^lod >= step on, the patch is one quad.
    for (std::uint32_t s = 1;; s *= 2)
    {
        std::vector<std::uint32_t> indices;
        const auto at = [&](std::uint32_t x, std::uint32_t z)
        { return (z >= patchSize ? step : z) * size + (x >= patchSize ? step : x); };
        for (std::uint32_t z = 0; z < step; z += s)
        {
            for (std::uint32_t x = 0; x < step; x += s)
            {
                const std::uint32_t i11 = at(x, z), i21 = at(x + s, z), i12 = at(x, z + s), i22 = at(x + s, z + s);
                // Two triangles that share the edge from i11 to i22. rewrite in writePatchIndices
                // must keep the same vertex order and the same order of quads, because it
                // overwrites them in place.
                indices.insert(indices.end(), {i12, i11, i22, i22, i11, i21});
            }
        }
        m_patchTemplates.push_back(std::move(indices));
        if (s >= step)
        {
            break;
        }
    }
}

// Writes one patch to out and returns the number of indices, or 0 for a patch out of view. out
// needs room for 6 * step * step entries. Index may be 16 bits wide only if the grid's vertex
// count allows it, since the casts would cut off larger numbers.
template <class Index>
std::uint32_t CTerrainSceneNode::writePatchIndices(Index* out, std::int32_t row, std::int32_t column) const
{
    const std::int32_t patchIndex = row * m_data.PatchCount + column;
    const STerrainPatch& p = m_patches[static_cast<std::size_t>(patchIndex)];
    const std::int32_t lod = p.CurrentLOD;
    if (m_patchTemplates.empty() || lod < 0)
    {
        return 0;
    }
    const std::vector<std::uint32_t>& pattern =
        m_patchTemplates[std::min(static_cast<std::size_t>(lod), m_patchTemplates.size() - 1)];
    const auto step = static_cast<std::uint32_t>(m_data.CalcPatchSize);
    const auto size = static_cast<std::uint32_t>(m_data.Size);
    const std::uint32_t base = static_cast<std::uint32_t>(row) * step * size + static_cast<std::uint32_t>(column) * step;
    const auto count = static_cast<std::uint32_t>(pattern.size());
    const std::uint32_t* from = pattern.data();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        out[i] = static_cast<Index>(base + from[i]);
    }
    const auto coarser = [&](const STerrainPatch* neighbour)
    { return neighbour != nullptr && neighbour->CurrentLOD > lod; };
    // The usual case, with no coarser neighbour, needs no more than the copied list.
    if (!coarser(p.Top) && !coarser(p.Bottom) && !coarser(p.Left) && !coarser(p.Right))
    {
        return count;
    }
    // The quads along the border are written again with their edge
    // vertices moved onto the coarser neighbour's.
    const std::uint32_t s = lodStep(lod);
    const std::uint32_t quads = std::max(step / s, 1u);
    const auto rewrite = [&](std::uint32_t qx, std::uint32_t qz)
    {
        const std::uint32_t x = qx * s;
        const std::uint32_t z = qz * s;
        // Quads lie row by row, six indices each: with 8 quads a side, the quad qx = 3, qz = 7
        // starts at 6 * (7 * 8 + 3) = 354.
        Index* quad = out + 6 * (qz * quads + qx);
        const auto i11 = static_cast<Index>(getIndex(column, row, patchIndex, x, z));
        const auto i21 = static_cast<Index>(getIndex(column, row, patchIndex, x + s, z));
        const auto i12 = static_cast<Index>(getIndex(column, row, patchIndex, x, z + s));
        const auto i22 = static_cast<Index>(getIndex(column, row, patchIndex, x + s, z + s));
        quad[0] = i12;
        quad[1] = i11;
        quad[2] = i22;
        quad[3] = i22;
        quad[4] = i11;
        quad[5] = i21;
    };
    for (std::uint32_t qz = 0; qz < quads; ++qz)
    {
        // The first and last rows touch Top and Bottom over their full width; in the rows between,
        // only the two end quads touch Left and Right.
        if (qz == 0 || qz == quads - 1)
        {
            for (std::uint32_t qx = 0; qx < quads; ++qx)
                rewrite(qx, qz);
        }
        else
        {
            rewrite(0, qz);
            if (quads > 1)
                rewrite(quads - 1, qz);
        }
    }
    // The count stays the same after the rewrite: triangles whose corners were moved together have
    // no area but are still in the list.
    return count;
}

// Packs the visible patches one after another into the shared index buffer. It runs at each
// registration with an active camera, even if the levels did not change.
void CTerrainSceneNode::preRenderIndicesCalculations()
{
    video::CPrimitiveStream& primitives = m_renderBuffer->primitiveStream;
    if ((primitives.IndexType != video::EIT_16BIT && primitives.IndexType != video::EIT_32BIT) ||
        primitives.IndexBuffer == nullptr)
    {
        return;
    }
    void* mapped = primitives.IndexBuffer->map(video::EBMA_WRITE);
    if (mapped == nullptr)
    {
        return;
    }
    auto* bytes = static_cast<std::uint8_t*>(mapped) + primitives.Offset;
    // Counts indices, not bytes; the typed pointers below turn it into the right address for
    // either width.
    std::uint32_t n = 0;
    const std::int32_t count = m_data.PatchCount;
    for (std::int32_t pr = 0; pr < count; ++pr)
    {
        for (std::int32_t pc = 0; pc < count; ++pc)
        {
            if (m_patches[static_cast<std::size_t>(pr * count + pc)].CurrentLOD < 0)
            {
                continue;
            }
            if (primitives.IndexType == video::EIT_16BIT)
            {
                n += writePatchIndices(reinterpret_cast<std::uint16_t*>(bytes) + n, pr, pc);
            }
            else
            {
                n += writePatchIndices(reinterpret_cast<std::uint32_t*>(bytes) + n, pr, pc);
            }
        }
    }
    // render draws just this many, so indices left behind by a frame with more detail are ignored.
    primitives.IndexCount = n;
    primitives.IndexBuffer->unmap();
}

// Returns the number of indices, -1 for a bad patch or level, and -2 if the current level is asked
// for with lod = -1 while the patch is out of view. patchX is the row here and patchZ the column.
std::int32_t CTerrainSceneNode::getIndicesForPatch(std::vector<std::uint32_t>& indices, std::int32_t patchX,
                                                   std::int32_t patchZ, std::int32_t lod)
{
    if (patch(patchX, patchZ) == nullptr || lod < -1 || lod > m_data.MaxLOD - 1)
    {
        return -1;
    }
    std::vector<std::int32_t> saved;
    if (lod != -1)
    {
        getCurrentLODOfPatches(saved);
        // Setting every patch to the same level means no neighbour is coarser, so the result has
        // no adjusted edges. The real levels are put back before returning.
        setCurrentLODOfPatches(lod);
    }
    else
    {
        lod = patch(patchX, patchZ)->CurrentLOD;
    }
    std::int32_t result = -2;
    if (lod >= 0)
    {
        // Larger than needed: a PatchSize of 17 reserves 1734 entries, while full detail fills
        // 1536. Callers must use the returned count, not the size of the vector.
        indices.assign(static_cast<std::size_t>(m_data.PatchSize) * static_cast<std::size_t>(m_data.PatchSize) * 6, 0);
        result = static_cast<std::int32_t>(writePatchIndices(indices.data(), patchX, patchZ));
    }
    if (!saved.empty())
    {
        setCurrentLODOfPatches(saved);
    }
    return result;
}

float CTerrainSceneNode::getHeight(float x, float z) const
{
    if (!hasBuffer())
    {
        return 0.0f;
    }
    const SStreamAccess grid = streamAccess(*m_mesh->getMeshBuffer(0)->vertexStreams, video::EVA_POSITION);
    const core::vector3df p = SRotation(m_data.Rotation).applyTransposed(core::vector3df(x, 0.0f, z));
    const float gx = (p.x - m_data.Position.x) / m_data.Scale.x;
    const float gz = (p.z - m_data.Position.z) / m_data.Scale.z;
    const float fx = std::floor(gx);
    const float fz = std::floor(gz);
    // The last cell that still has a vertex on its far side: with a Size of 257 it is 255, so a
    // point exactly on the far border counts as outside.
    const std::int32_t last = m_data.Size - 2;
    // Compared as floats first: a NaN or a far coordinate never reaches the
    // integer conversion.
    if (!grid.valid() || !(fx >= 0.0f && fz >= 0.0f && fx <= static_cast<float>(last) &&
                           fz <= static_cast<float>(last)))
    {
        return OutsideHeight;
    }
    const auto X = static_cast<std::uint32_t>(fx);
    const auto Z = static_cast<std::uint32_t>(fz);
    const auto size = static_cast<std::uint32_t>(m_data.Size);
    const float dx = gx - static_cast<float>(X);
    const float dz = gz - static_cast<float>(Z);
    const float a = grid.getY(X * size + Z);
    const float b = grid.getY((X + 1) * size + Z);
    const float c = grid.getY(X * size + Z + 1);
    const float d = grid.getY((X + 1) * size + Z + 1);
    // Each cell is split along the diagonal from a to d, just as the full-detail quads are, so the
    // height lies on the drawn triangles. With a = 0, b = 10, c = 20, d = 30, dx = 0.75 and dz =
    // 0.25, the first branch gives 5 + 7.5 = 12.5.
    const float h = dx > dz ? a + (d - b) * dz + (b - a) * dx : a + (d - c) * dx + (c - a) * dz;
    return m_data.Position.y + h * m_data.Scale.y;
}

// Writes only the copy that is drawn. The grid keeps its unscaled coordinates, and loadHeightMap
// copies those over again, so scaling has to come after loading. With scale1 = 4, u runs from 1
// down to -3 and v from 0 to 4.
void CTerrainSceneNode::scaleTexture(float scale1, float scale2)
{
    video::CVertexStreams& streams = *m_renderBuffer->vertexStreams;
    if ((streams.AttributeMask & 0x1FFFEu) == 0)
    {
        return;
    }
    m_textureScale1 = scale1;
    m_textureScale2 = scale2;
    const SStreamAccess texCoord0 = streamAccess(streams, video::EVA_TEXCOORD0);
    const SStreamAccess texCoord1 = streamAccess(streams, video::EVA_TEXCOORD1);
    const auto size = static_cast<std::uint32_t>(m_data.Size);
    const float a1 = scale1 / static_cast<float>(size - 1);
    const float a2 = scale2 / static_cast<float>(size - 1);
    float xval = 0.0f;
    float x2val = 0.0f;
    for (std::uint32_t r = 0; r < size; ++r)
    {
        float zval = 0.0f;
        float z2val = 0.0f;
        for (std::uint32_t c = 0; c < size; ++c)
        {
            const std::uint32_t i = r * size + c;
            if (texCoord0.valid())
                texCoord0.set2(i, 1.0f - xval, zval);
            if (texCoord1.valid())
            {
                // A second scale of 0 would give every vertex the same coordinate, so the second
                // set then follows the first.
                if (scale2 == 0.0f)
                    texCoord1.set2(i, 1.0f - xval, zval);
                else
                    texCoord1.set2(i, 1.0f - x2val, z2val);
            }
            zval += a1;
            z2val += a2;
        }
        xval += a1;
        x2val += a2;
    }
}

void CTerrainSceneNode::render(void* renderData)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if ((getFlags() & ESNF_VISIBLE) == 0 || driver == nullptr || manager->getActiveCamera() == nullptr ||
        !hasBuffer())
    {
        return;
    }
    // The vertices are already in world space; the node's own transform on top would move them
    // twice.
    driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    const boost::intrusive_ptr<video::CMaterial> material = getMaterial(0);
    // Draws only for the entry queued by preRenderLODCalculations, the one that carries a non-null
    // pointer.
    if (renderData == nullptr || material == nullptr)
    {
        return;
    }
    const std::uint8_t technique = material->getTechnique();
    const boost::intrusive_ptr<video::CMaterialVertexAttributeMap> map = m_mesh->getMaterialVertexAttributeMap(0);
    // The map may have been built for a renderer with fewer techniques; an index past its count
    // must not reach getMaps.
    const bool mapHasTechnique = map != nullptr && technique < map->getMaterialRenderer()->getTechniqueCount();
    driver->setMaterial(material, technique, mapHasTechnique ? map->getMaps(technique) : nullptr);
    driver->draw(*m_renderBuffer->vertexStreams, m_renderBuffer->primitiveStream, &m_renderBuffer->binding,
                 m_renderBuffer.get());
}

void CTerrainSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->addString("Heightmap", m_heightmapFile.c_str(), false);
    out->addFloat("TextureScale1", m_textureScale1, false);
    out->addFloat("TextureScale2", m_textureScale2, false);
}

void CTerrainSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    const core::stringc heightmap = in->getString("Heightmap");
    float scale1 = in->getFloat("TextureScale1");
    float scale2 = in->getFloat("TextureScale2");
    // A name equal to the stored one does not load the heightmap again.
    if (!heightmap.empty() && m_heightmapFile != heightmap.c_str())
    {
        io::IReadFile* file = m_fileSystem != nullptr ? m_fileSystem->createAndOpenFile(heightmap.c_str()) : nullptr;
        if (file != nullptr)
        {
            // The colour and the smoothing factor are not among the attributes saved here, so a
            // restored terrain starts white and unsmoothed. loadHeightMap does not drop the file,
            // hence the drop after it.
            loadHeightMap(file, video::SColor(255, 255, 255, 255), 0);
            file->drop();
        }
        else
        {
            os::Printer::log("could not open heightmap", heightmap.c_str(), ELL_WARNING);
        }
    }
    // A scale near 0 would collapse the texture to a single point, so it is read as 1.
    if (std::fabs(scale1) < 1e-6f)
        scale1 = 1.0f;
    if (std::fabs(scale2) < 1e-6f)
        scale2 = 1.0f;
    if (std::fabs(scale1 - m_textureScale1) > 1e-6f || std::fabs(scale2 - m_textureScale2) > 1e-6f)
    {
        scaleTexture(scale1, scale2);
    }
    ISceneNode::deserializeAttributes(in, options);
}

// Builds a separate terrain by loading the heightmap file again, and shares only the materials.
// The copy gets a MaxLOD of 4 and ETPS_17 whatever this node uses. With a parent, the child list
// keeps the copy alive and the returned pointer is only borrowed; without one, the caller owns it.
CTerrainSceneNode* CTerrainSceneNode::clone(ISceneNode* newParent)
{
    if (newParent == nullptr)
    {
        newParent = getParent();
    }
    auto* copy = new CTerrainSceneNode(m_fileSystem, getID(), m_renderBuffer->vertexStreams->AttributeMask, 4,
                                       ETPS_17, m_data.Position, m_data.Rotation, m_data.Scale);
    copy->cloneMembers(this);
    // The copy reads its heightmap through this node's scene manager.
    copy->setSceneManager(newParent != nullptr ? newParent->getSceneManager() : getSceneManager());
    if (m_fileSystem != nullptr && !m_heightmapFile.empty())
    {
        if (io::IReadFile* file = m_fileSystem->createAndOpenFile(m_heightmapFile.c_str()))
        {
            copy->loadHeightMap(file, video::SColor(255, 255, 255, 255), 0);
            file->drop();
        }
    }
    // Must follow the load, which fills in unscaled texture coordinates.
    copy->scaleTexture(m_textureScale1, m_textureScale2);
    const std::uint32_t buffers = std::min(m_mesh->getMeshBufferCount(), copy->m_mesh->getMeshBufferCount());
    for (std::uint32_t i = 0; i < buffers; ++i)
    {
        if (m_mesh->getMeshBuffer(i) != nullptr && copy->m_mesh->getMeshBuffer(i) != nullptr)
        {
            copy->m_mesh->setMaterial(i, m_mesh->getMaterial(i), m_mesh->getMaterialVertexAttributeMap(i));
        }
    }
    if (newParent != nullptr)
    {
        newParent->addChild(copy);
        // Gives up the reference from new, which addChild has made unnecessary.
        copy->drop();
    }
    return copy;
}

} // namespace travik::scene
