/*
 * Builds triangle meshes for basic shapes in whatever vertex format the caller asks for. Each
 * builder works out its vertex and index counts, gets zeroed storage from createMeshBuffer, fills
 * it through the index and vertex writers and passes it to finish, which wraps it in a mesh with a
 * bounding box. The writers do not check bounds, so the counts requested must agree with the
 * triangles and vertices written afterwards. A builder returns null when its storage is refused.
 * The arrow is put together from the cylinder and the cone.
 */
#include "engine/scene/CGeometryCreator.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace travik::scene
{
namespace
{

using core::vector2df;
using core::vector3df;
using video::E_BUFFER_MAP_ACCESS;
using video::SColor;

// 16-bit indices reach 65536 vertices.
constexpr std::uint64_t MaxVertexCount = 65536;

constexpr double Pi = 3.14159265358979323846;

// A new buffer of vertexCount zeroed vertices laid out for the format in one
// interleaved vertex buffer, and indexCount zeroed 16-bit triangle indices.
// Null when the counts do not fit 16-bit indices or the sizes 32 bits.
boost::intrusive_ptr<CMeshBuffer> createMeshBuffer(std::uint32_t format, video::IVideoDriver* driver,
                                                   std::uint64_t vertexCount, std::uint64_t indexCount)
{
    // Counts are 64-bit throughout so that large segment numbers are caught by the test below
    // instead of wrapping round to small, acceptable values.
    const std::uint64_t indexBytes = 2 * indexCount;
    if (driver == nullptr || vertexCount > MaxVertexCount || indexBytes > std::numeric_limits<std::uint32_t>::max())
    {
        return nullptr;
    }
    boost::intrusive_ptr<video::IBuffer> indices = driver->createBuffer(
        video::EBT_INDEX, video::EBU_CLIENT_ONLY, static_cast<std::uint32_t>(indexBytes),
        new std::uint8_t[indexBytes](), true);
    boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(format);
    // The size of a vertex is known only after the streams have been laid out, and laying them out
    // needs the buffer. It is therefore created empty and receives its storage from reset below.
    boost::intrusive_ptr<video::IBuffer> vertices =
        driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
    // Whichever of the three was created is released by its intrusive pointer on this return.
    if (indices == nullptr || streams == nullptr || vertices == nullptr)
    {
        return nullptr;
    }
    const std::uint64_t vertexSize = streams->setupStreams(vertices, 0xFFFFFFFFu);
    streams->VertexCount = static_cast<std::uint32_t>(vertexCount);
    const std::uint64_t vertexBytes = vertexCount * vertexSize;
    vertices->reset(static_cast<std::uint32_t>(vertexBytes), new std::uint8_t[vertexBytes](), true);

    video::CPrimitiveStream primitives;
    primitives.IndexBuffer = indices;
    primitives.IndexCount = static_cast<std::uint32_t>(indexCount);
    primitives.VertexEnd = static_cast<std::uint32_t>(vertexCount);
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    return new CMeshBuffer(streams, primitives);
}

// One attribute of the interleaved vertices, written vertex by vertex; an
// attribute the format lacks takes no writes. The mapping ends with the
// object.
template <class T> class SAttributeWriter
{
public:
    // If the format lacks the attribute or the mapping fails, all members keep their empty
    // defaults and set and get become harmless. The stream is stored only after a successful
    // mapping, so the destructor unmaps exactly what was mapped.
    SAttributeWriter(CMeshBuffer& buffer, video::E_VERTEX_ATTRIBUTE attribute, E_BUFFER_MAP_ACCESS access)
    {
        video::SVertexStream* stream = buffer.vertexStreams->getStream(attribute);
        if (stream == buffer.vertexStreams->getStreamsEnd() || stream->Buffer == nullptr)
        {
            return;
        }
        m_data = static_cast<std::uint8_t*>(stream->mapBuffer(access));
        if (m_data != nullptr)
        {
            m_stream = stream;
            m_stride = stream->Stride;
        }
    }
    ~SAttributeWriter()
    {
        if (m_stream != nullptr)
        {
            m_stream->unmapBuffer();
        }
    }
    // A copy would unmap the same stream a second time when destroyed.
    SAttributeWriter(const SAttributeWriter&) = delete;
    SAttributeWriter& operator=(const SAttributeWriter&) = delete;

    bool present() const { return m_data != nullptr; }
    void set(std::uint32_t vertex, const T& value) const
    {
        if (m_data != nullptr)
        {
            // The data pointer already stands at this attribute in vertex 0, so whole strides lead
            // to the same attribute in later vertices: with a stride of 36, vertex 2 is 72 bytes
            // on. The copy is sizeof(T) bytes with no check of the stream's type, so T has to
            // match the format.
            std::memcpy(m_data + std::size_t{vertex} * m_stride, &value, sizeof(T));
        }
    }
    T get(std::uint32_t vertex) const
    {
        // An absent attribute reads as a zero value.
        T value{};
        if (m_data != nullptr)
        {
            std::memcpy(&value, m_data + std::size_t{vertex} * m_stride, sizeof(T));
        }
        return value;
    }
    // The whole interleaved vertex holding this attribute's value.
    std::uint8_t* vertexBytes(std::uint32_t vertex) const
    {
        // Stepping back by the attribute's offset reaches the start of the vertex. This may be
        // called only when present() is true, since the stream pointer is null otherwise.
        return m_data - m_stream->Offset + std::size_t{vertex} * m_stride;
    }
    std::uint16_t stride() const { return m_stride; }

private:
    video::SVertexStream* m_stream = nullptr;
    std::uint8_t* m_data = nullptr;
    std::uint16_t m_stride = 0;
};

// The four attributes the builders write.
struct SVertexWriter
{
    SVertexWriter(CMeshBuffer& buffer, E_BUFFER_MAP_ACCESS access)
        : Position(buffer, video::EVA_POSITION, access), TexCoord(buffer, video::EVA_TEXCOORD0, access),
          Normal(buffer, video::EVA_NORMAL, access), Color(buffer, video::EVA_COLOR0, access)
    {
    }

    // Texture coordinates are left out because their values differ by builder; those that have
    // them write TexCoord separately.
    void set(std::uint32_t vertex, const vector3df& position, const vector3df& normal, const SColor& color) const
    {
        Position.set(vertex, position);
        Normal.set(vertex, normal);
        Color.set(vertex, color);
    }

    SAttributeWriter<vector3df> Position;
    SAttributeWriter<vector2df> TexCoord;
    SAttributeWriter<vector3df> Normal;
    SAttributeWriter<SColor> Color;
};

// Writes triangles one after another from the start of the index buffer. Corner order decides
// which way a face looks: the cross product of b - a and c - a points out of the surface. For the
// plane, corners 0, 2, 1 give (1, 0, 1) x (1, 0, 0) = (0, 1, 0), which is up.
class SIndexWriter
{
public:
    SIndexWriter(CMeshBuffer& buffer, E_BUFFER_MAP_ACCESS access) : m_map(buffer.primitiveStream, access) {}

    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        std::uint16_t* data = m_map.get();
        // The narrowing loses nothing, because createMeshBuffer refuses more than 65536 vertices
        // and the highest index is thus 65535.
        data[m_next] = static_cast<std::uint16_t>(a);
        data[m_next + 1] = static_cast<std::uint16_t>(b);
        data[m_next + 2] = static_cast<std::uint16_t>(c);
        m_next += 3;
    }
    std::uint16_t at(std::uint32_t i) const { return m_map.get()[i]; }

private:
    video::CPrimitiveStream::SMapBuffer<std::uint16_t> m_map;
    std::uint32_t m_next = 0;
};

// The vector is taken by value, so the caller's own position is not altered when its normal is
// derived from it.
vector3df normalised(vector3df v)
{
    return v.normalize();
}

// Called last by the builders, when the positions that determine the bounding box are in place.
boost::intrusive_ptr<CMesh> finish(const boost::intrusive_ptr<CMeshBuffer>& buffer,
                                   const boost::intrusive_ptr<video::CMaterial>& material = nullptr,
                                   const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map = nullptr)
{
    boost::intrusive_ptr<CMesh> mesh(new CMesh);
    mesh->addMeshBuffer(buffer, material, map);
    mesh->recalculateBoundingBox();
    return mesh;
}

struct STableVertex
{
    vector3df Position;
    vector3df Normal;
    vector2df TexCoord;
};

// The sphere's counts after its limits; none when they leave no sphere.
std::optional<std::pair<std::uint32_t, std::uint32_t>> sphereCounts(std::uint32_t around, std::uint32_t poles)
{
    // Working in 64 bits keeps the product of two large counts from wrapping before it is
    // compared.
    std::uint64_t x = std::max<std::uint32_t>(around, 2);
    std::uint64_t y = std::max<std::uint32_t>(poles, 2);
    // The larger count is cut until (x + 1) * y is at most 0x7FFF, the extra column being the
    // seam. For 1000 around and 100 to the poles, 32767 / 100 = 327, so x becomes 326 and 327 *
    // 100 = 32700. For 200 by 200, y becomes 32767 / 201 = 163.
    if (x * y > 0x7FFF)
    {
        if (x > y)
        {
            const std::uint64_t quotient = 0x7FFF / y;
            // The test for zero keeps the unsigned subtraction from wrapping when y alone exceeds
            // 0x7FFF.
            x = quotient > 0 ? quotient - 1 : 0;
        }
        else
        {
            y = 0x7FFF / (x + 1);
        }
    }
    // Cutting one count cannot help when both are huge: 20000 by 20000 leaves y at 1, and no
    // sphere is made.
    if (x < 2 || y < 2)
    {
        return std::nullopt;
    }
    return std::make_pair(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

} // namespace

boost::intrusive_ptr<CMesh> createPlaneMesh(std::uint32_t format, video::IVideoDriver* driver, float size,
                                            const SColor& color)
{
    // Corners of a unit square centred on the origin in the xz plane; size scales them, so a size
    // of 10 reaches from -5 to 5.
    static const STableVertex meshData[4] = {
        {{-0.5f, 0, -0.5f}, {0, 1, 0}, {1, 1}},
        {{0.5f, 0, -0.5f}, {0, 1, 0}, {1, 0}},
        {{0.5f, 0, 0.5f}, {0, 1, 0}, {0, 0}},
        {{-0.5f, 0, 0.5f}, {0, 1, 0}, {0, 1}},
    };
    boost::intrusive_ptr<CMeshBuffer> buffer = createMeshBuffer(format, driver, 4, 6);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    {
        SIndexWriter indices(*buffer, video::EBMA_WRITE_CLIENT);
        indices.triangle(0, 2, 1);
        indices.triangle(0, 3, 2);
        const SVertexWriter vertices(*buffer, video::EBMA_WRITE_CLIENT);
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            vertices.set(i, meshData[i].Position * size, meshData[i].Normal, color);
            vertices.TexCoord.set(i, meshData[i].TexCoord);
        }
    }
    return finish(buffer);
}

boost::intrusive_ptr<CMesh> createCubeMesh(std::uint32_t format, video::IVideoDriver* driver, float size)
{
    struct SFace
    {
        vector3df Normal;
        vector3df Corners[4];
    };
    // Each face has four corners of its own because a shared corner would need three different
    // normals at once. That makes 6 * 4 = 24 vertices and 6 * 2 * 3 = 36 indices. Corners are
    // listed so that the winding faces along the given normal.
    static const SFace cubeData[6] = {
        {{0, 0, -1}, {{-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}}},
        {{1, 0, 0}, {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}}},
        {{0, 0, 1}, {{0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}}},
        {{-1, 0, 0}, {{-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}}},
        {{0, 1, 0}, {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}}},
        {{0, -1, 0}, {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}}},
    };
    // These go with the corner positions in order and are the same for every face, so each face
    // shows the whole texture.
    static const vector2df corners[4] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
    boost::intrusive_ptr<CMeshBuffer> buffer = createMeshBuffer(format, driver, 24, 36);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    {
        SIndexWriter indices(*buffer, video::EBMA_WRITE_CLIENT);
        const SVertexWriter vertices(*buffer, video::EBMA_WRITE_CLIENT);
        for (std::uint32_t face = 0; face < 6; ++face)
        {
            // Face 2 starts at vertex 8 and is split along one diagonal into (8, 9, 10) and (8,
            // 10, 11).
            const std::uint32_t first = 4 * face;
            indices.triangle(first, first + 1, first + 2);
            indices.triangle(first, first + 2, first + 3);
            for (std::uint32_t corner = 0; corner < 4; ++corner)
            {
                vertices.set(first + corner, cubeData[face].Corners[corner] * size, cubeData[face].Normal,
                             SColor(0xFFFFFFFFu));
                vertices.TexCoord.set(first + corner, corners[corner]);
            }
        }
    }
    return finish(buffer);
}

boost::intrusive_ptr<CMesh> createSphereMesh(std::uint32_t format, video::IVideoDriver* driver, float radius,
                                             std::uint32_t segmentsAround, std::uint32_t segmentsPoleToPole)
{
    // From here on the possibly reduced counts must be used, not the arguments.
    const auto counts = sphereCounts(segmentsAround, segmentsPoleToPole);
    if (!counts)
    {
        return nullptr;
    }
    const std::uint32_t x = counts->first;
    const std::uint32_t y = counts->second;
    // Each ring has one vertex more than it has segments: the last lies on the first but carries u
    // = 1, so that the texture can close. With 16 by 16 segments that is 17 * 16 + 2 = 274
    // vertices and 6 * 16 * 16 = 1536 indices.
    const std::uint32_t n = x + 1;
    boost::intrusive_ptr<CMeshBuffer> buffer =
        createMeshBuffer(format, driver, std::uint64_t{n} * y + 2, std::uint64_t{6} * x * y);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    const SColor color(0x64FFFFFFu);
    // The two pole vertices come after all the rings; in the 16 by 16 case they are 272 and 273.
    const std::uint32_t north = n * y;
    const std::uint32_t south = north + 1;
    {
        SIndexWriter indices(*buffer, video::EBMA_WRITE);
        // Joins each ring to the next with two triangles per segment, which gives y - 1 bands.
        // Upper and lower are the same column in neighbouring rings, n vertices apart.
        for (std::uint32_t band = 0; band + 1 < y; ++band)
        {
            for (std::uint32_t j = 0; j < x; ++j)
            {
                const std::uint32_t upper = n * band + j;
                const std::uint32_t lower = n * (band + 1) + j;
                indices.triangle(lower, upper, upper + 1);
                indices.triangle(lower, upper + 1, lower + 1);
            }
        }
        const std::uint32_t lastRing = n * (y - 1);
        for (std::uint32_t j = 0; j < x; ++j)
        {
            // In the last step j + 1 is the seam vertex, so this fan closes without wrapping back
            // to vertex 0.
            indices.triangle(north, j + 1, j);
            // The last south triangle closes on the ring's first vertex.
            indices.triangle(lastRing + j, j + 1 < x ? lastRing + j + 1 : lastRing, south);
        }
    }
    // Read access is needed as well as write access, since u is read back from the ring above and
    // the seam vertex is copied from the first one.
    const SVertexWriter vertices(*buffer, video::EBMA_READ_WRITE_CLIENT);
    const double stepAround = 6.2831855f / static_cast<float>(x);
    const double stepPoles = 3.1415927f / static_cast<float>(y);
    double ay = 0;
    for (std::uint32_t ring = 0; ring < y; ++ring)
    {
        // The angle advances before it is used, so the first ring lies one step below the north
        // pole, which has its own vertex.
        ay += stepPoles;
        const double sinAy = std::sin(ay);
        double ax = 0;
        for (std::uint32_t column = 0; column < x; ++column)
        {
            const std::uint32_t vertex = n * ring + column;
            const vector3df position(static_cast<float>(radius * std::cos(ax) * sinAy),
                                     static_cast<float>(radius * std::cos(ay)),
                                     static_cast<float>(radius * std::sin(ax) * sinAy));
            const vector3df normal = normalised(position);
            float u = 0;
            if (ring == 0)
            {
                // Straight above or below the centre there is no direction around the axis to take
                // u from, so the middle of the texture is used.
                if (normal.y == -1.0f || normal.y == 1.0f)
                {
                    u = 0.5f;
                }
                else
                {
                    // Dividing by the ring's sine leaves the cosine of the angle around the axis.
                    // Rounding can push it slightly past 1, where acos would return NaN, hence the
                    // clamp.
                    const double cosine = std::clamp(normal.x / sinAy, -1.0, 1.0);
                    // acos covers only half a turn, giving u from 0 to 0.5, and a negative z
                    // selects the other half. At three quarters of a turn the cosine is 0, acos
                    // gives a quarter of the texture, and 1 - 0.25 = 0.75.
                    u = static_cast<float>(std::acos(cosine) * 0.5 * (1.0 / Pi));
                    if (normal.z < 0)
                    {
                        u = 1.0f - u;
                    }
                }
            }
            else
            {
                // Columns share their angle in every ring, so u is taken from the vertex directly
                // above. Rings must therefore be filled from the top down.
                u = vertices.TexCoord.get(vertex - n).x;
            }
            vertices.set(vertex, position, normal, color);
            // v follows the angle from the pole, so with 16 steps the first ring has v = 1/16.
            vertices.TexCoord.set(vertex, vector2df(u, static_cast<float>(ay / Pi)));
            ax += stepAround;
        }
        const std::uint32_t first = n * ring;
        // The seam vertex is a copy of the ring's first vertex with all its attributes, so this
        // has to wait until that vertex is complete.
        std::memcpy(vertices.Position.vertexBytes(first + x), vertices.Position.vertexBytes(first),
                    vertices.Position.stride());
        if (vertices.TexCoord.present())
        {
            // Without u = 1 here the last segment would run from 15/16 back to 0, squeezing the
            // whole texture backwards into one strip.
            vertices.TexCoord.set(first + x, vector2df(1.0f, vertices.TexCoord.get(first).y));
        }
    }
    // All triangles of a cap share one pole vertex, so it can carry only a single u, the middle
    // one.
    vertices.set(north, vector3df(0, radius, 0), vector3df(0, 1, 0), color);
    vertices.TexCoord.set(north, vector2df(0.5f, 0));
    vertices.set(south, vector3df(0, -radius, 0), vector3df(0, -1, 0), color);
    vertices.TexCoord.set(south, vector2df(0.5f, 1));
    return finish(buffer);
}

boost::intrusive_ptr<CMesh> createConeMesh(std::uint32_t format, video::IVideoDriver* driver, float radius,
                                           float length, std::uint32_t segments, const SColor& ringColor,
                                           const SColor& baseColor, float apexOffset)
{
    // The index loops need at least one segment, because m - 1 would wrap round for an empty ring.
    if (segments == 0)
    {
        return nullptr;
    }
    // Each segment puts two points on the ring, so 4 segments give 8 points at 45 degrees. Every
    // point starts one side triangle and one base triangle, which makes 2 * 2 * 3 = 12 indices per
    // segment.
    const std::uint64_t ringCount = std::uint64_t{2} * segments;
    boost::intrusive_ptr<CMeshBuffer> buffer =
        createMeshBuffer(format, driver, ringCount + 2, std::uint64_t{12} * segments);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    const auto m = static_cast<std::uint32_t>(ringCount);
    const std::uint32_t apex = m;
    const std::uint32_t base = m + 1;
    {
        SIndexWriter indices(*buffer, video::EBMA_READ_WRITE_CLIENT);
        for (std::uint32_t j = 0; j + 1 < m; ++j)
        {
            indices.triangle(j, apex, j + 1);
        }
        // The loop stops one short of the ring's end; this triangle joins the last point to the
        // first, as the one after the next loop does for the base.
        indices.triangle(m - 1, apex, 0);
        for (std::uint32_t j = 0; j + 1 < m; ++j)
        {
            indices.triangle(base, j, j + 1);
        }
        indices.triangle(base, m - 1, 0);
    }
    const SVertexWriter vertices(*buffer, video::EBMA_READ_WRITE_CLIENT);
    const float step = 6.2831855f / static_cast<float>(segments);
    const float halfStep = 0.5f * step;
    for (std::uint32_t i = 0; i < segments; ++i)
    {
        const float angle = static_cast<float>(i) * step;
        for (std::uint32_t k = 0; k < 2; ++k)
        {
            // Even vertices lie at the start of a segment and odd ones halfway along it: with 4
            // segments, i = 1 and k = 1 give vertex 3 at 90 + 45 = 135 degrees.
            const float a = k == 0 ? angle : angle + halfStep;
            const vector3df position(radius * std::cos(a), 0, radius * std::sin(a));
            vertices.set(2 * i + k, position, normalised(vector3df(position.x, 0, position.z)), ringColor);
        }
    }
    vertices.set(apex, vector3df(apexOffset, length, 0), vector3df(0, 1, 0), ringColor);
    // No texture coordinates are written for this shape, so a format that has them keeps the zeros
    // from createMeshBuffer. The base colour sits on this one vertex and blends into the ring
    // colour, because the base shares the ring's vertices.
    vertices.set(base, vector3df(0, 0, 0), vector3df(0, -1, 0), baseColor);
    return finish(buffer);
}

boost::intrusive_ptr<CMesh> createCylinderMesh(std::uint32_t format, video::IVideoDriver* driver, float radius,
                                               float length, std::uint32_t segments, const SColor& color,
                                               bool closeTop, float topOffset)
{
    if (segments == 0)
    {
        return nullptr;
    }
    // Every segment has two columns of a bottom and a top vertex. The side takes 12 indices per
    // segment and the base 6, making 18, and a closed top adds another 6.
    const std::uint64_t sideCount = std::uint64_t{4} * segments;
    boost::intrusive_ptr<CMeshBuffer> buffer = createMeshBuffer(
        format, driver, sideCount + (closeTop ? 2 : 1), std::uint64_t{closeTop ? 24u : 18u} * segments);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    const auto m = static_cast<std::uint32_t>(sideCount);
    const std::uint32_t base = m;
    // This vertex exists only when closeTop is set; otherwise the index lies one past the end and
    // must not be used.
    const std::uint32_t top = m + 1;
    {
        SIndexWriter indices(*buffer, video::EBMA_READ_WRITE_CLIENT);
        // Bottom vertices have even numbers and top vertices odd ones, so k and k + 1 form one
        // column and k + 2 and k + 3 the next. The two triangles after the loop join the last
        // column to the first.
        for (std::uint32_t k = 0; k + 4 <= m; k += 2)
        {
            indices.triangle(k + 2, k, k + 1);
            indices.triangle(k + 2, k + 1, k + 3);
        }
        indices.triangle(0, m - 2, m - 1);
        indices.triangle(0, m - 1, 1);
        for (std::uint32_t k = 0; k + 4 <= m; k += 2)
        {
            indices.triangle(base, k, k + 2);
        }
        indices.triangle(base, m - 2, 0);
        if (closeTop)
        {
            // Starts at 1 to walk the top vertices only, and lists the centre second so that the
            // faces look up where those of the base look down.
            for (std::uint32_t k = 1; k + 3 <= m; k += 2)
            {
                indices.triangle(k, top, k + 2);
            }
            indices.triangle(m - 1, top, 1);
        }
    }
    const SVertexWriter vertices(*buffer, video::EBMA_READ_WRITE_CLIENT);
    const float step = 6.2831855f / static_cast<float>(segments);
    const float halfStep = 0.5f * step;
    const float textureStep = 1.0f / static_cast<float>(segments);
    const float textureHalfStep = 0.5f / static_cast<float>(segments);
    float u = 0;
    for (std::uint32_t i = 0; i < segments; ++i)
    {
        const float angles[2] = {static_cast<float>(i) * step, static_cast<float>(i) * step + halfStep};
        // The texture goes round once: with 4 segments the columns have u = 0, 0.125, 0.25 and so
        // on, while v is 0 at the bottom and 1 at the top.
        const float us[2] = {u, u + textureHalfStep};
        for (std::uint32_t k = 0; k < 2; ++k)
        {
            const float x = radius * std::cos(angles[k]);
            const float z = radius * std::sin(angles[k]);
            const vector3df bottom(x, 0, z);
            // The offset shifts the whole upper ring along x, which slants the cylinder; the top
            // centre below is shifted by the same amount.
            const vector3df upper(x + topOffset, length, z);
            vertices.set(4 * i + 2 * k, bottom, normalised(bottom), color);
            vertices.TexCoord.set(4 * i + 2 * k, vector2df(us[k], 0));
            vertices.set(4 * i + 2 * k + 1, upper, normalised(upper), color);
            vertices.TexCoord.set(4 * i + 2 * k + 1, vector2df(us[k], 1));
        }
        u += textureStep;
    }
    vertices.set(base, vector3df(0, 0, 0), vector3df(0, -1, 0), color);
    vertices.TexCoord.set(base, vector2df(1, 1));
    if (closeTop)
    {
        vertices.set(top, vector3df(topOffset, length, 0), vector3df(0, 1, 0), color);
        vertices.TexCoord.set(top, vector2df(0, 0));
    }
    return finish(buffer);
}

boost::intrusive_ptr<CMesh>
createHillPlaneMesh(std::uint32_t format, video::IVideoDriver* driver, const core::dimension2d<float>& tileSize,
                    const core::dimension2d<std::uint32_t>& tileCount,
                    const boost::intrusive_ptr<video::CMaterial>& material,
                    const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map, float hillHeight,
                    const core::dimension2d<float>& hillCount, const core::dimension2d<float>& textureRepeatCount)
{
    const std::uint32_t columns = tileCount.width;
    const std::uint32_t rows = tileCount.height;
    // A grid needs one more line of vertices than tiles each way. 255 by 255 tiles give exactly
    // 65536 vertices and fit, while 256 by 256 would need 66049 and return null.
    const std::uint64_t vertexCount = (std::uint64_t{columns} + 1) * (std::uint64_t{rows} + 1);
    boost::intrusive_ptr<CMeshBuffer> buffer =
        createMeshBuffer(format, driver, vertexCount, std::uint64_t{6} * columns * rows);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    // Counts below 0.01, negative ones included, are treated as a single hill.
    const float hillsX = hillCount.width < 0.01f ? 1.0f : hillCount.width;
    const float hillsZ = hillCount.height < 0.01f ? 1.0f : hillCount.height;
    const float halfX = static_cast<float>(columns) * tileSize.width / 2;
    const float halfZ = static_cast<float>(rows) * tileSize.height / 2;
    const float stepU = columns != 0 ? textureRepeatCount.width / static_cast<float>(columns) : 0.0f;
    const float stepV = rows != 0 ? textureRepeatCount.height / static_cast<float>(rows) : 0.0f;
    const float pi = static_cast<float>(Pi);
    {
        const SVertexWriter vertices(*buffer, video::EBMA_WRITE_CLIENT);
        float xw = 0;
        float u = 0;
        for (std::uint32_t x = 0; x <= columns; ++x)
        {
            float yh = 0;
            float v = 0;
            for (std::uint32_t y = 0; y <= rows; ++y)
            {
                // Shifting by half the extent centres the plane on the origin.
                const float px = xw - halfX;
                const float pz = yh - halfZ;
                // Across the full width the sine goes through hillsX whole periods. With one hill
                // and a half width of 20, px = 10 gives sin(pi / 2) = 1, so at pz = 0 the height
                // is hillHeight itself.
                const float height = hillHeight == 0.0f ? 0.0f
                                                        : hillHeight * std::sin(px * hillsX * pi / halfX) *
                                                              std::cos(pz * hillsZ * pi / halfZ);
                // Vertices are numbered along z first, then along x, and the index loop below
                // depends on this layout.
                const std::uint32_t vertex = x * (rows + 1) + y;
                vertices.Position.set(vertex, vector3df(px, height, pz));
                vertices.TexCoord.set(vertex, vector2df(u, 1.0f - v));
                vertices.Color.set(vertex, SColor(0xFFFFFFFFu));
                yh += tileSize.height;
                v += stepV;
            }
            xw += tileSize.width;
            u += stepU;
        }
    }
    SIndexWriter indices(*buffer, video::EBMA_WRITE);
    for (std::uint32_t x = 0; x < columns; ++x)
    {
        for (std::uint32_t y = 0; y < rows; ++y)
        {
            // With 3 rows, tile x = 1, y = 2 has a = 6 and b = 10, the same row one column further
            // on. Its triangles are (6, 7, 10) and (7, 11, 10).
            const std::uint32_t a = x * (rows + 1) + y;
            const std::uint32_t b = a + rows + 1;
            indices.triangle(a, a + 1, b);
            indices.triangle(a + 1, b + 1, b);
        }
    }
    // Each vertex keeps the face normal of the last triangle using it,
    // oriented as the winding faces (+y on a flat plane).
    const SVertexWriter vertices(*buffer, video::EBMA_READ_WRITE);
    if (vertices.Normal.present())
    {
        // Normals come from the finished positions and indices, so this step has to follow both
        // loops above. It is skipped when the format has no normals.
        const std::uint32_t indexCount = buffer->primitiveStream.IndexCount;
        for (std::uint32_t i = 0; i < indexCount; i += 3)
        {
            const std::uint32_t corner[3] = {indices.at(i), indices.at(i + 1), indices.at(i + 2)};
            const vector3df p0 = vertices.Position.get(corner[0]);
            const vector3df normal =
                normalised((vertices.Position.get(corner[1]) - p0).crossProduct(vertices.Position.get(corner[2]) - p0));
            for (const std::uint32_t vertex : corner)
            {
                vertices.Normal.set(vertex, normal);
            }
        }
    }
    return finish(buffer, material, map);
}

boost::intrusive_ptr<CMesh> createArrowMesh(std::uint32_t format, video::IVideoDriver* driver,
                                            std::uint32_t shaftSegments, std::uint32_t headSegments,
                                            float totalHeight, float shaftHeight, float shaftRadius,
                                            float headRadius, SColor shaftColor, SColor headColor)
{
    // The top stays open because the head's base covers it. The cone's base takes the shaft colour
    // for its centre.
    boost::intrusive_ptr<CMesh> shaft =
        createCylinderMesh(format, driver, shaftRadius, shaftHeight, shaftSegments, shaftColor, false, 0);
    boost::intrusive_ptr<CMesh> head = createConeMesh(format, driver, headRadius, totalHeight - shaftHeight,
                                                      headSegments, headColor, shaftColor, 0);
    // If either part cannot be built there is no arrow; the part that succeeded is released with
    // its pointer.
    if (shaft == nullptr || head == nullptr)
    {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < head->getMeshBufferCount(); ++i)
    {
        boost::intrusive_ptr<CMeshBuffer> buffer = head->getMeshBuffer(i);
        {
            const SAttributeWriter<vector3df> positions(*buffer, video::EVA_POSITION, video::EBMA_READ_WRITE);
            for (std::uint32_t vertex = 0; vertex < buffer->vertexStreams->VertexCount; ++vertex)
            {
                vector3df position = positions.get(vertex);
                // The cone is built standing on y = 0 and has to be lifted onto the shaft. With a
                // total height of 1 and a shaft of 0.6, the head is 0.4 tall and ends up between
                // 0.6 and 1.
                position.y += shaftHeight;
                positions.set(vertex, position);
            }
        }
        // The shaft's mesh takes over the head's buffer as a further part, so the arrow keeps
        // separate buffers for shaft and head.
        shaft->addMeshBuffer(buffer, nullptr, nullptr);
    }
    // The box computed when the shaft was finished did not include the head.
    shaft->recalculateBoundingBox();
    return shaft;
}

boost::intrusive_ptr<CMesh> createTerrainMesh(const boost::intrusive_ptr<video::CImage>&,
                                              const boost::intrusive_ptr<video::CImage>&,
                                              const core::dimension2d<float>&, float, video::IVideoDriver*,
                                              const core::dimension2d<std::int32_t>&, bool)
{
    return nullptr;
}

} // namespace travik::scene
