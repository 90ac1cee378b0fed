/*
 * Turns the particles of a system into one vertex buffer that can be drawn in a single call. Every
 * step, applyPRenderData measures the particles' box and view distances and reorders them farthest
 * first. At draw time getRenderData works out how many fit, bakes them from the front of the array
 * and sets the vertex and index counts to match. The PositionBaker template argument decides
 * whether a particle becomes a quad built from the camera axes or a transformed copy of the
 * template mesh. The bakers pass values through static members per particle kind, so bakes of one
 * kind must not overlap. initPRenderDataModel has to run before setRenderBuffer, because only
 * existing streams can take the caller's memory.
 */
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector2d.h"
#include "engine/ps/IParticleSystem.h"
#include "engine/ps/SParticle.h"
#include "engine/ps/TNPSParticle.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterial.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace travik::ps
{

// One drawable mesh made from all particles of a system.
struct PRenderData
{
    PRenderData()
    {
        // Holds only until initPRenderDataModel sets 16-bit indices.
        primitives.IndexType = static_cast<video::E_INDEX_TYPE>(255);
        primitives.PrimitiveType = video::EPT_TRIANGLES;
    }

    // Makes the output streams match the template mesh, laid out interleaved
    // in one buffer.
    void setRenderDataInfo(const scene::CMeshBuffer& mesh)
    {
        const std::uint32_t mask = mesh.vertexStreams->getActiveAttributeMask();
        boost::intrusive_ptr<video::IBuffer> buffer;
        if (vertexStreams)
        {
            // The buffer is carried over even when the streams object is replaced below, so memory
            // already attached to it stays in use after a repeated call.
            buffer = vertexStreams->getStreams()->Buffer;
        }
        // New streams are needed only when the mesh has an attribute the present ones lack. With
        // 0b0011 present and 0b0101 wanted, 0b0101 & ~0b0011 leaves 0b0100, so they are allocated
        // again; extra attributes in the present mask do no harm.
        if (!vertexStreams || (mask & ~vertexStreams->AttributeMask) != 0)
        {
            vertexStreams = video::CVertexStreams::allocate(mask);
        }
        if (!buffer)
        {
            // The buffer starts with size 0 and no memory. Vertices can be baked once
            // setRenderBuffer has given it some.
            buffer =
                new video::CNullDriver::CBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        }
        const std::uint16_t vertexSize = vertexStreams->setupStreams(buffer, mask);
        // A vertex of 36 bytes and a template of 4 vertices make 144 bytes per particle.
        bytesPerParticle = static_cast<std::uint32_t>(vertexSize) * mesh.vertexStreams->VertexCount;
    }

    // Null until setRenderDataInfo has run; the model's methods test this before they bake or
    // attach memory.
    boost::intrusive_ptr<video::CVertexStreams> vertexStreams;
    video::CPrimitiveStream primitives;
    // Output bytes for one copy of the template. Zero means not set up yet or an empty template,
    // and getDrawableCount then draws nothing.
    std::uint32_t bytesPerParticle = 0;
};

// Multiplies v as a row vector, so (1, 0, 0) becomes (m[0], m[1], m[2]). The translation in m[12]
// to m[14] is left out, while a scale in the matrix does take effect.
inline vector3df rotate3x3(const core::CMatrix4<float>& m, const vector3df& v)
{
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

// Expects a unit quaternion; other lengths would distort the result. Used with rotate3x3 it turns
// counterclockwise for a positive angle: z = w = 0.7071 gives m[0] = 0 and m[1] = 1, so (1, 0, 0)
// goes to (0, 1, 0).
inline core::CMatrix4<float> quaternionMatrix(float x, float y, float z, float w)
{
    core::CMatrix4<float> m;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + w * z);
    m[2] = 2 * (x * z - w * y);
    m[4] = 2 * (x * y - w * z);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z + w * x);
    m[8] = 2 * (x * z + w * y);
    m[9] = 2 * (y * z - w * x);
    m[10] = 1 - 2 * (x * x + y * y);
    // The elements were written one by one, so the matrix must not stay marked as an identity, or
    // code that trusts the flag could skip the rotation.
    m.setIdentityFlag(false);
    return m;
}

// Works on its own copy, so a caller can pass particle.velocity or a locked axis without changing
// it.
inline vector3df normalised(vector3df v)
{
    return v.normalize();
}

// v turned by the unit quaternion (q, c): v + 2c (v x q) + 2 ((v x q) x q).
inline vector3df turnByQuaternion(const vector3df& v, const vector3df& q, float c)
{
    // The product is v x q and not q x v, so the turn runs opposite to quaternionMatrix for the
    // same q and c. With q = (0, 0, 0.7071) and c = 0.7071, (1, 0, 0) gives t = (0, -0.7071, 0)
    // and ends at (0, -1, 0).
    const vector3df t = v.crossProduct(q);
    return v + t * (2 * c) + t.crossProduct(q) * 2.0f;
}

// Empty type that fills a template slot of the model. The course of a bake depends on the
// PositionBaker argument.
struct PSNullShaderParametersBaker
{
};

// The newer particle kind has sizes per axis, an atlas rectangle and a spin
// pivot; the first kind has one size and centred quads.
template <class P> constexpr bool IsNewerKind = std::is_same_v<P, TNPSParticle>;

// The scratch values of the billboard bakers. They are static per particle
// kind: two systems of one kind never bake at the same time, and each value
// is recomputed for every particle before use.
template <class P> struct PSBillboardColorBaker
{
    // Copied from the particle once and then written to each of its four corners.
    static inline video::SColor Color{255, 255, 255, 255};
};

template <class P> struct PSBillboardNormalBaker
{
    // Set once per bake by prepare, from the camera, and then shared by every vertex of that bake.
    static inline vector3df Normal{0, 1, 0};
};

template <class P> struct PSBillboardTexCoordsBaker
{
    // Listed in the same order as the corner offsets Position[4..7]. The first particle kind keeps
    // these defaults and shows the whole texture; the newer kind overwrites them from each
    // particle's rectangle.
    static inline core::vector2d<float> TexCoords[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
};

template <class P> struct PSBillboardPositionBaker
{
    // Read at compile time by the bake to choose between bakeBillboards and bakeMeshes, and to
    // decide whether the template copy can be left out.
    static constexpr bool IsBillboard = true;

    // [0] camera up, [1] negated camera forward, [2] right half-axis, [3] up
    // half-axis, [4..7] corner offsets, [8] the last vertex written.
    static inline vector3df Position[9] = {};
    // Offset of the quad's centre from the particle's position. It stays zero for the first kind,
    // which never writes it.
    static inline vector3df Pivot{0, 0, 0};

    // The half-axes of every billboard of this bake, from the camera and the
    // context's axis locks.
    static void prepare(IParticleContext<P>& context, const core::CMatrix4<float>& view)
    {
        // The camera's axes in world space stand in the columns of the view matrix, hence the
        // steps of four. An identity view gives n = (0, 0, -1) and a = (0, 1, 0).
        const vector3df n(-view[2], -view[6], -view[10]);
        vector3df a(view[1], view[5], view[9]);
        PSBillboardNormalBaker<P>::Normal = n;
        Position[0] = a;
        Position[1] = n;
        const core::CMatrix4<float>* world = context.getWorldMatrixPtr();
        for (int axis = 0; axis < 2; ++axis)
        {
            Position[2 + axis] = context.axesFollowWorld && world != nullptr
                                     ? rotate3x3(*world, context.lockedAxis[axis])
                                     : context.lockedAxis[axis];
        }
        // With both axes locked the camera plays no part in the quad's shape. The axes are used at
        // the length the context gives them, so that length scales the quad too.
        if (context.axisLocked[0] && context.axisLocked[1])
        {
            return;
        }
        // Half length, because a corner lies one half-axis to either side of the centre: a size of
        // 1 then gives an edge of 1.
        Position[2] = normalised(a.crossProduct(n)) * 0.5f;
        a.normalize();
        Position[3] = a * 0.5f;
        // The view direction, up to sign, taken before either half-axis is replaced below. Its
        // length is only 0.25, which does not matter since both uses normalise their result.
        const vector3df w = Position[3].crossProduct(Position[2]);
        // With one axis locked, the free one is rebuilt perpendicular to both the locked axis and
        // w. The quad can then only turn about the locked axis to meet the camera.
        if (context.axisLocked[0])
        {
            Position[2] = normalised(context.lockedAxis[0]) * 0.5f;
            Position[3] = normalised(Position[2].crossProduct(w)) * 0.5f;
        }
        if (context.axisLocked[1])
        {
            Position[3] = normalised(context.lockedAxis[1]) * 0.5f;
            Position[2] = normalised(w.crossProduct(Position[3])) * 0.5f;
        }
    }

    // The four corner offsets of one particle.
    static void getPerParticlePosition(const IParticleContext<P>& context, const P& particle)
    {
        // Copies, because Position[2] and Position[3] serve the whole bake and the spin and size
        // below belong to one particle.
        vector3df r = Position[2];
        vector3df u = Position[3];
        if (context.alignToVelocity)
        {
            // The quad's up axis follows the velocity, and the other axis is set perpendicular to
            // it and to the view direction, so the quad shows its face as far as the velocity
            // allows.
            u = normalised(particle.velocity) * 0.5f;
            r = normalised(u.crossProduct(Position[1])) * 0.5f;
        }
        const float theta = particle.spinAngle;
        vector3df pivot;
        if constexpr (IsNewerKind<P>)
        {
            // Doubling turns half-axes into full ones: with r = (0.5, 0, 0), a pivot of (1, 0)
            // moves the centre by (1, 0, 0). It is computed before r and u are scaled, so the
            // particle's size does not change the offset.
            pivot = (r * particle.pivot.x + u * particle.pivot.y) * 2.0f;
        }
        if (theta != 0)
        {
            // The spin turns the quad within its own plane, so the axis is the plane's normal. Of
            // the particle's spinAxis, only the sign of x is used, to choose the direction.
            vector3df axis = normalised(u.crossProduct(r));
            if (particle.spinAxis.x > 0)
            {
                axis = -axis;
            }
            const float c = std::cos(theta / 2);
            const vector3df q = axis * std::sin(theta / 2);
            r = turnByQuaternion(r, q, c);
            u = turnByQuaternion(u, q, c);
            if constexpr (IsNewerKind<P>)
            {
                // The pivot takes the same turn as the axes, which makes the quad swing around the
                // particle's position instead of spinning about its own centre.
                pivot = turnByQuaternion(pivot, q, c);
            }
        }
        if constexpr (IsNewerKind<P>)
        {
            // Sizes are applied after the turn, to axes of half length by default: a size of 2
            // gives a half-axis of 1 and an edge of 2.
            r *= particle.size.x;
            u *= particle.size.y;
            Pivot = pivot;
        }
        else
        {
            r *= particle.size;
            u *= particle.size;
        }
        // The order must match the texture coordinates and the template's indices. With r = (1, 0)
        // and u = (0, 1) the corners are (-1, 1), (-1, -1), (1, -1) and (1, 1).
        Position[4] = u - r;
        Position[5] = -r - u;
        Position[6] = r - u;
        Position[7] = r + u;
    }
};

// A mesh bake rewrites positions only. Colours, normals and texture coordinates come from the
// template copy, so these types hold nothing.
template <class P> struct PSNullColorBaker
{
};
template <class P> struct PSGenericNormalBaker
{
};
template <class P> struct PSGenericTexCoordsBaker
{
};

template <class P> struct PSGenericPositionBaker
{
    static constexpr bool IsBillboard = false;

    // Borrowed from the context by bakeMeshes for the length of one bake and null otherwise. Null
    // means that no world rotation is applied.
    static inline const core::CMatrix4<float>* SceneNodeWorldMat = nullptr;
    // SpinMat and RotMat are refilled by getPerParticlePosition for each particle and read by
    // convertVertexPosition, so the two calls have to stay paired.
    static inline core::CMatrix4<float> SpinMat{};
    static inline core::CMatrix4<float> RotMat{};

    // The newer kind turns its up vector onto the velocity (or the emission
    // direction) when the system asks for it, and spins the other way round.
    static void getPerParticlePosition(const IParticleContext<P>& context, const P& particle)
    {
        if constexpr (IsNewerKind<P>)
        {
            RotMat.makeIdentity();
            const vector3df* up = context.getUpVector();
            if (context.isAlignUp() && up != nullptr)
            {
                // Keeping the alignment follows the current velocity; otherwise the emission
                // direction is used.
                const vector3df d = normalised(context.isKeepAlignUp() ? particle.velocity : particle.direction);
                const vector3df axis = normalised(d.crossProduct(*up));
                // Rounding can push the dot product of two unit vectors slightly past 1, where
                // acos gives NaN; the clamp prevents that. The up vector is not normalised here,
                // so it has to arrive with unit length.
                const float theta = std::acos(std::clamp(up->dotProduct(d), -1.0f, 1.0f));
                // A positive turn about d x up would carry d to up; the minus sign carries up to
                // d. With up = (0, 1, 0) and d = (1, 0, 0) the axis is (0, 0, 1), theta is 90
                // degrees, and the matrix takes (0, 1, 0) to (1, 0, 0).
                const float s = -std::sin(theta / 2);
                RotMat = quaternionMatrix(s * axis.x, s * axis.y, s * axis.z, std::cos(theta / 2));
            }
            SpinMat.makeIdentity();
            const float angle = particle.spinAngle;
            // Zero and negative angles leave SpinMat at the identity. The spin axis is used as
            // given, so it needs unit length for a pure rotation.
            if (angle > 0)
            {
                const float s = -std::sin(angle / 2);
                const vector3df& a = particle.spinAxis;
                SpinMat = quaternionMatrix(s * a.x, s * a.y, s * a.z, std::cos(angle / 2));
            }
        }
        else
        {
            (void)context;
            getPerParticlePosition(particle);
        }
    }

    // The particle's orientation along its velocity (from +Z) and its spin.
    static void getPerParticlePosition(const P& particle)
    {
        RotMat.makeIdentity();
        const vector3df velocity = particle.velocity;
        // This is velocity x (0, 0, 1), written out. A velocity of (2, 0, 0) gives the axis (0,
        // -1, 0) and an angle of 90 degrees, and with the negative sine below (0, 0, 1) turns to
        // (1, 0, 0).
        const vector3df axis = normalised(vector3df(velocity.y, -velocity.x, 0));
        // The axis has no length when the velocity has neither an x nor a y part, as for a
        // particle at rest. RotMat then stays the identity.
        if (axis.getLengthSQ() != 0)
        {
            const vector3df d = normalised(velocity);
            const float theta = std::acos(std::clamp(d.z, -1.0f, 1.0f));
            const float s = -std::sin(theta / 2);
            RotMat = quaternionMatrix(s * axis.x, s * axis.y, s * axis.z, std::cos(theta / 2));
        }
        SpinMat.makeIdentity();
        const float angle = particle.spinAngle;
        if (angle > 0)
        {
            // Same sign rule as in the billboard baker: a positive x reverses the axis. The axis
            // length is not corrected here either.
            const vector3df a = particle.spinAxis.x > 0 ? -particle.spinAxis : particle.spinAxis;
            const float s = std::sin(angle / 2);
            SpinMat = quaternionMatrix(s * a.x, s * a.y, s * a.z, std::cos(angle / 2));
        }
    }

    // Changes v in place, so v must hold the untouched template position. The order matters: size,
    // world rotation, spin, alignment, and the particle's position last, so that none of the
    // rotations moves the particle itself.
    static void convertVertexPosition(const P& particle, vector3df& v)
    {
        if constexpr (IsNewerKind<P>)
        {
            // The product is taken per axis and the pivot comes off after scaling, so it does not
            // grow with the size. A vertex (1, 2, 0) with size (2, 2, 2) and pivot (1, 0, 0)
            // becomes (1, 4, 0).
            v = v * particle.size - particle.pivot;
        }
        else
        {
            v *= particle.size;
        }
        if (SceneNodeWorldMat != nullptr)
        {
            v = rotate3x3(*SceneNodeWorldMat, v);
        }
        // The spin goes first, about the mesh's own axes; the alignment then turns the spun mesh
        // as a whole.
        v = rotate3x3(RotMat, rotate3x3(SpinMat, v));
        v += particle.position;
    }
};

// Turns a system's particles into one vertex buffer: a copy of the template
// per particle, with the attributes that change rewritten.
template <class P> struct CParticleSystemBaker
{
    // Bakes up to `count` particles from the front of the array, as many as
    // every output stream's buffer holds; returns the number baked.
    template <class PositionBaker>
    static std::uint32_t bake(IParticleContext<P>& context, std::uint32_t count,
                              const video::CVertexStreams& source, video::CVertexStreams& output,
                              const core::CMatrix4<float>& view)
    {
        const std::uint32_t vpp = source.VertexCount;
        video::SVertexStream* position = output.getStream(video::EVA_POSITION);
        // Without a position stream and its buffer, or with an empty template, there is nothing to
        // place. The test also keeps vpp from being a zero divisor below.
        if (vpp == 0 || position == output.getStreamsEnd() || !position->Buffer)
        {
            return 0;
        }
        for (const video::SVertexStream* s = output.getStreams(); s != output.getStreamsEnd(); ++s)
        {
            if (s->Buffer)
            {
                // The stream with the least room decides for all of them. Whole particles only:
                // room for 30 vertices at 4 per particle gives 7.
                count = std::min(count, heldVertices(*s) / vpp);
            }
        }
        if (count == 0)
        {
            return 0;
        }
        // A billboard bake rewrites position, normal, texture coordinates and
        // colour of every vertex; only other attributes need the template's.
        constexpr std::uint32_t Rewritten = (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) |
                                            (1u << video::EVA_NORMAL) | (1u << video::EVA_COLOR0);
        // A mesh bake needs a fresh copy every time, since it transforms positions in place and
        // would otherwise transform the previous bake's result again.
        if (!PositionBaker::IsBillboard || (output.getActiveAttributeMask() & ~Rewritten) != 0)
        {
            copyTemplate(source, output, count, vpp);
        }
        if constexpr (PositionBaker::IsBillboard)
        {
            bakeBillboards(context, count, output, view);
        }
        else
        {
            bakeMeshes(context, count, vpp, output);
        }
        return count;
    }

private:
    // The vertices a stream's buffer holds from its offset on.
    static std::uint32_t heldVertices(const video::SVertexStream& stream)
    {
        const std::int64_t size = stream.Buffer->getSize();
        // Read as signed, so that an offset that comes out negative is refused by the check below.
        const std::int64_t offset = static_cast<std::int32_t>(stream.Offset);
        const std::int64_t value = stream.getValueSize();
        // A zero stride would divide by zero below, and a buffer too short for a single value
        // holds no vertex.
        if (stream.Stride == 0 || offset < 0 || size < offset + value)
        {
            return 0;
        }
        // The last vertex needs room for its value only, not for a full stride. With 1000 bytes,
        // offset 0, a value of 12 bytes and stride 36: 988 / 36 = 27, plus 1 makes 28.
        return static_cast<std::uint32_t>(
            std::min<std::int64_t>((size - offset - value) / stream.Stride + 1, 0xFFFFFFFF));
    }

    // Every particle starts as a copy of the template's vertices, stream by
    // stream, so the template may lie out its attributes as it likes.
    static void copyTemplate(const video::CVertexStreams& source, video::CVertexStreams& output,
                             std::uint32_t count, std::uint32_t vpp)
    {
        for (video::SVertexStream* to = output.getStreams(); to != output.getStreamsEnd(); ++to)
        {
            const video::SVertexStream* from = source.getStream(to->Attribute);
            // An attribute is copied only when both sides agree on its format and the template has
            // all vpp vertices. Otherwise the output keeps what its buffer held, since no
            // conversion is done.
            if (!to->Buffer || from == source.getStreamsEnd() || !from->Buffer ||
                from->ValueType != to->ValueType || from->ComponentCount != to->ComponentCount ||
                heldVertices(*from) < vpp)
            {
                continue;
            }
            const std::uint32_t size = to->getValueSize();
            const auto* in = static_cast<const std::uint8_t*>(from->mapBuffer(video::EBRMA_READ));
            auto* out = static_cast<std::uint8_t*>(to->mapBuffer(video::EBMA_WRITE));
            if (in != nullptr && out != nullptr)
            {
                // j counts output vertices across all particles while k starts again for each
                // copy. With 4 vertices per particle, i = 2 and k = 1 write output vertex 9 from
                // template vertex 1.
                std::size_t j = 0;
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    for (std::uint32_t k = 0; k < vpp; ++k, ++j)
                    {
                        std::memcpy(out + j * to->Stride, in + static_cast<std::size_t>(k) * from->Stride,
                                    size);
                    }
                }
            }
            // Each side is unmapped only if its own mapping succeeded, as one may fail without the
            // other.
            if (out != nullptr)
            {
                to->unmapBuffer();
            }
            if (in != nullptr)
            {
                from->unmapBuffer();
            }
        }
    }

    // The stride is in bytes, so the step is made on a byte pointer; indexing T directly would
    // ignore the other attributes in between.
    template <class T> static T* element(T* base, std::uint32_t stride, std::uint32_t index)
    {
        return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(base) +
                                    static_cast<std::size_t>(stride) * index);
    }

    static void bakeBillboards(IParticleContext<P>& context, std::uint32_t count,
                               video::CVertexStreams& output, const core::CMatrix4<float>& view)
    {
        using Positions = PSBillboardPositionBaker<P>;
        video::SVertexStream* positionStream = output.getStream(video::EVA_POSITION);
        video::SVertexStream* normalStream = output.getStream(video::EVA_NORMAL);
        video::SVertexStream* texStream = output.getStream(video::EVA_TEXCOORD0);
        video::SVertexStream* colorStream = output.getStream(video::EVA_COLOR0);
        video::SVertexStream* end = output.getStreamsEnd();
        video::SVertexStream::SMapBuffer<vector3df> positions(*positionStream, video::EBMA_WRITE);
        if (positions.get() == nullptr)
        {
            return;
        }
        const std::uint32_t stride = positionStream->Stride;
        vector3df* normals = nullptr;
        core::vector2d<float>* texCoords = nullptr;
        video::SColor* colors = nullptr;
        // The streams interleaved in the position's buffer are written
        // through its mapping; their offsets place them.
        auto* base = reinterpret_cast<std::uint8_t*>(positions.get()) -
                     static_cast<std::int32_t>(positionStream->Offset);
        // Buffer and stride must both match, so that one index j reaches the same vertex in every
        // stream. A stream that fails the test keeps a null pointer and is not written by the
        // loop.
        const auto interleaved = [&](const video::SVertexStream* stream)
        { return stream != end && stream->Buffer == positionStream->Buffer && stream->Stride == stride; };
        if (interleaved(normalStream))
        {
            // With positions at offset 12 and normals at 0, base lies 12 bytes before the first
            // position and the normals start exactly there.
            normals = reinterpret_cast<vector3df*>(base + static_cast<std::int32_t>(normalStream->Offset));
        }
        if (interleaved(texStream))
        {
            texCoords =
                reinterpret_cast<core::vector2d<float>*>(base + static_cast<std::int32_t>(texStream->Offset));
        }
        if (interleaved(colorStream))
        {
            colors = reinterpret_cast<video::SColor*>(base + static_cast<std::int32_t>(colorStream->Offset));
        }

        // Must come before the loop, as getPerParticlePosition reads the half-axes and the view
        // direction set here.
        Positions::prepare(context, view);
        const vector3df normal = PSBillboardNormalBaker<P>::Normal;
        std::uint32_t j = 0;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const P& particle = context.particles[i];
            if constexpr (IsNewerKind<P>)
            {
                // The rectangle holds two opposite corners, as u, v, u, v. {0.5, 0, 1, 0.5} gives
                // (0.5, 0), (0.5, 0.5), (1, 0.5) and (1, 0), in the order of the corner offsets.
                const float* rect = particle.textureRect;
                core::vector2d<float>* uv = PSBillboardTexCoordsBaker<P>::TexCoords;
                uv[0] = {rect[0], rect[1]};
                uv[1] = {rect[0], rect[3]};
                uv[2] = {rect[2], rect[3]};
                uv[3] = {rect[2], rect[1]};
            }
            PSBillboardColorBaker<P>::Color = particle.color;
            Positions::getPerParticlePosition(context, particle);
            // Four vertices are written per particle whatever the template holds, while count was
            // worked out from the template's VertexCount. A billboard template therefore has to
            // have exactly four vertices.
            for (std::uint32_t k = 0; k < 4; ++k, ++j)
            {
                const vector3df corner = particle.position + Positions::Pivot + Positions::Position[4 + k];
                Positions::Position[8] = corner;
                *element(positions.get(), stride, j) = corner;
                if (normals != nullptr)
                {
                    *element(normals, stride, j) = normal;
                }
                if (texCoords != nullptr)
                {
                    *element(texCoords, stride, j) = PSBillboardTexCoordsBaker<P>::TexCoords[k];
                }
                if (colors != nullptr)
                {
                    *element(colors, stride, j) = PSBillboardColorBaker<P>::Color;
                }
            }
        }
    }

    static void bakeMeshes(IParticleContext<P>& context, std::uint32_t count, std::uint32_t vpp,
                           video::CVertexStreams& output)
    {
        using Positions = PSGenericPositionBaker<P>;
        video::SVertexStream* positionStream = output.getStream(video::EVA_POSITION);
        // Mapped for reading as well, because convertVertexPosition starts from the template
        // positions that copyTemplate has just written.
        video::SVertexStream::SMapBuffer<vector3df> positions(*positionStream, video::EBMA_READ_WRITE);
        if (positions.get() == nullptr)
        {
            return;
        }
        const std::uint32_t stride = positionStream->Stride;
        Positions::SceneNodeWorldMat = context.getWorldMatrixPtr();
        std::uint32_t j = 0;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const P& particle = context.particles[i];
            Positions::getPerParticlePosition(context, particle);
            // j runs on over all particles, in the same layout copyTemplate used, so each vertex
            // is transformed exactly once.
            for (std::uint32_t k = 0; k < vpp; ++k, ++j)
            {
                Positions::convertVertexPosition(particle, *element(positions.get(), stride, j));
            }
        }
        // Cleared so that the static pointer does not outlast the context's matrix.
        Positions::SceneNodeWorldMat = nullptr;
    }
};

// The render-data model: keeps the particles' box and draw order every step
// and bakes them into one vertex buffer when the owner draws.
template <class P, class ShaderParametersBaker, class ColorBaker, class NormalBaker, class PositionBaker,
          class TexCoordsBaker>
class PRenderDataBillboardModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PRenderDataBillboardModel()
    {
        this->registerPParameter(renderMesh, "RenderMesh");
        this->registerPParameter(renderMaterial, "RenderMaterial");
        this->registerPParameter(viewMatrix, "ViewMatrix");
        this->registerPParameter(boundingBox, "BBox");
        this->registerPParameter(allocateBuffer, "AllocateBuffer");
        this->registerPParameter(renderBuffer, "RenderBuffer");
        this->registerPParameter(renderBufferSizeNeeded, "RBufferSizeNeeded");
        this->registerPParameter(outIndexBuffer, "OutIndexBuffer");
    }

    // Prepares the output streams for the template mesh. The material is only
    // handed through, so the mesh alone is enough.
    void initPRenderDataModel() override
    {
        // Without the parameter, or with a value of zero or less, the size needed comes out as 0.
        const std::int32_t* cap = this->template getParameter<std::int32_t>("MaxParticles");
        if (renderMesh == nullptr || !renderMesh->vertexStreams)
        {
            return;
        }
        renderData.setRenderDataInfo(*renderMesh);
        const std::uint64_t particles = cap != nullptr && *cap > 0 ? static_cast<std::uint64_t>(*cap) : 0;
        const std::uint64_t bytes = particles * renderData.bytesPerParticle;
        // The product is formed in 64 bits and capped. 40,000,000 particles of 144 bytes need
        // 5,760,000,000 bytes, which would wrap in 32 bits and report far too small a buffer.
        renderBufferSizeNeeded = bytes <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(bytes) : 0xFFFFFFFFu;
        renderData.primitives.IndexType = video::EIT_16BIT;
        // Nothing is drawn until getRenderData has baked and filled in the real counts.
        renderData.primitives.IndexCount = 0;
        renderData.primitives.VertexStart = 0;
        renderData.primitives.VertexEnd = 0;
        // The index buffer is taken over here only, so outIndexBuffer has to be set before this
        // call.
        renderData.primitives.IndexBuffer = outIndexBuffer;
    }

    // New particles need no preparation, as applyPRenderData computes their sort distance afresh
    // every step.
    void initPRenderData(iterator, iterator) override {}

    void applyPRenderData(iterator first, iterator last) override
    {
        // An inverted box: the first point added sets both edges. Without particles it stays
        // inverted.
        boundingBox = core::aabbox3d<float>(FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
        const vector3df eye(viewMatrix[12], viewMatrix[13], viewMatrix[14]);
        for (iterator p = first; p != last; ++p)
        {
            // The squared distance gives the same order as the distance and spares a square root
            // per particle.
            p->sortDistance = (eye - p->position).getLengthSQ();
            if constexpr (IsNewerKind<P>)
            {
                // The box reaches a full size to each side here, but half a size for the first
                // kind. At x = 10 with size 2 that is 8 to 12 here and 9 to 11 there.
                boundingBox.addInternalPoint(p->position + p->size);
                boundingBox.addInternalPoint(p->position - p->size);
            }
            else
            {
                const float h = p->size / 2;
                boundingBox.addInternalPoint(p->position + vector3df(h, h, h));
                boundingBox.addInternalPoint(p->position - vector3df(h, h, h));
            }
        }
        const core::CMatrix4<float>* world = this->getWorldMatrixPtr();
        if (this->localSpace && world != nullptr)
        {
            // Only the world matrix's translation moves the box; its rotation and scale do not
            // enter.
            const vector3df move((*world)[12], (*world)[13], (*world)[14]);
            boundingBox.minEdge += move;
            boundingBox.maxEdge += move;
        }
        // Comes last, since it needs every sortDistance and may leave first and last pointing into
        // other storage.
        sortFarthestFirst(first, last);
    }

    // The particles the index buffer and the 16-bit vertex range allow; the
    // bake takes no more than the output buffer holds besides.
    std::uint32_t getDrawableCount() const
    {
        if (renderMesh == nullptr || !renderMesh->vertexStreams || !renderData.vertexStreams)
        {
            return 0;
        }
        const std::uint64_t vpp = renderMesh->vertexStreams->VertexCount;
        const std::uint64_t ipp = renderMesh->primitiveStream.IndexCount;
        if (vpp == 0 || ipp == 0 || renderData.bytesPerParticle == 0)
        {
            return 0;
        }
        std::uint64_t count = this->particles.size();
        // 16-bit indices reach vertices 0 to 65535, so a template of 4 vertices allows 16384
        // particles, and one of more than 65536 allows none.
        count = std::min<std::uint64_t>(count, 65536 / vpp);
        // An index takes 2 bytes: with 6 indices per particle, 1200 bytes serve 100 particles.
        // Without an index buffer the count is 0. The model never writes indices, so the buffer
        // must already hold them for every copy.
        count = std::min<std::uint64_t>(count, outIndexBuffer ? outIndexBuffer->getSize() / (ipp * 2) : 0);
        return static_cast<std::uint32_t>(count);
    }

    // Returns a pointer to the model's own member: it stays owned by the model, and the next call
    // changes what it shows.
    PRenderData* getRenderData(int) override
    {
        const std::uint32_t n = getDrawableCount();
        if (renderMesh == nullptr || !renderData.vertexStreams)
        {
            return &renderData;
        }
        const std::uint32_t baked = CParticleSystemBaker<P>::template bake<PositionBaker>(
            *this, n, *renderMesh->vertexStreams, *renderData.vertexStreams, viewMatrix);
        const std::uint32_t vpp = renderMesh->vertexStreams->VertexCount;
        const std::uint32_t ipp = renderMesh->primitiveStream.IndexCount;
        // All counts follow from what was really baked, not from n, so the draw never reaches past
        // the vertices written when the output buffer is the tighter limit.
        renderData.vertexStreams->VertexCount = vpp * baked;
        renderData.primitives.IndexCount = ipp * baked;
        renderData.primitives.VertexStart = 0;
        renderData.primitives.VertexEnd = vpp * baked;
        return &renderData;
    }

    boost::intrusive_ptr<video::CVertexStreams> getRenderVertexStreams() override
    {
        return renderData.vertexStreams;
    }
    std::uint32_t getRenderBufferSizeNeeded() const override { return renderBufferSizeNeeded; }

    // Hands the model caller-owned memory for the output vertices. The model
    // never allocates that memory itself, so it never frees any either.
    void setRenderBuffer(void* memory, std::uint32_t size) override
    {
        // A null pointer is ignored and memory given earlier stays attached.
        if (memory == nullptr)
        {
            return;
        }
        allocateBuffer = false;
        renderBuffer = memory;
        renderBufferSize = size;
        if (renderData.vertexStreams && renderData.vertexStreams->getStreams()->Buffer)
        {
            // The streams share one buffer, so resetting the first stream's buffer serves them
            // all. The caller must keep the memory alive for as long as the model may bake into
            // it.
            renderData.vertexStreams->getStreams()->Buffer->reset(size, memory, false);
        }
    }

    // Not owned: the mesh has to outlive its use here, as every bake reads its streams.
    scene::CMeshBuffer* renderMesh = nullptr;
    boost::intrusive_ptr<video::CMaterial> renderMaterial;
    PRenderData renderData;
    core::CMatrix4<float> viewMatrix;
    core::aabbox3d<float> boundingBox;
    bool allocateBuffer = true;
    void* renderBuffer = nullptr;
    std::uint32_t renderBufferSize = 0;
    // Bytes for MaxParticles copies of the template, capped at 0xFFFFFFFF; the owner can size the
    // memory for setRenderBuffer by it.
    std::uint32_t renderBufferSizeNeeded = 0;
    boost::intrusive_ptr<video::IBuffer> outIndexBuffer;

private:
    // Larger distances first. The keys are radix-sorted with their
    // positions (squared distances are never negative, so their bits order
    // like their values, and a NaN cannot upset the sort) and the records
    // are moved once instead of being swapped while sorting. An order that
    // still holds from the last step costs one pass.
    void sortFarthestFirst(iterator first, iterator last)
    {
        const auto count = static_cast<std::size_t>(last - first);
        bool sorted = true;
        for (std::size_t i = 1; i < count && sorted; ++i)
        {
            // Written as "not greater" so that equal distances, and comparisons with NaN, count as
            // in order. Ranges of zero or one particle never enter the loop and are sorted
            // already.
            sorted = !(first[i].sortDistance > first[i - 1].sortDistance);
        }
        if (sorted)
        {
            return;
        }
        m_order.resize(count);
        m_orderScratch.resize(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &first[i].sortDistance, sizeof bits);
            // Inverting the bits makes an ascending sort put large distances first. 4.0 has the
            // bits 0x40800000 and the key 0xBF7FFFFF; 1.0 has 0x3F800000 and the larger key
            // 0xC07FFFFF.
            m_order[i] = {~bits, static_cast<std::uint32_t>(i)};
        }
        // Three stable passes of 11, 11 and 10 bits, lowest first.
        for (const int shift : {0, 11, 22})
        {
            std::uint32_t counts[2048] = {};
            for (const SSortKey& key : m_order)
            {
                ++counts[(key.key >> shift) & 2047];
            }
            // Turns the counts into start positions: {2, 0, 3} becomes {0, 2, 2}.
            std::uint32_t total = 0;
            for (std::uint32_t& c : counts)
            {
                const std::uint32_t here = c;
                c = total;
                total += here;
            }
            for (const SSortKey& key : m_order)
            {
                // Reading front to back and advancing the slot afterwards keeps keys with equal
                // digits in order. The later passes rely on that to preserve the earlier ones, and
                // particles at equal distance keep their order.
                m_orderScratch[counts[(key.key >> shift) & 2047]++] = key;
            }
            // After each swap m_order holds the latest result, so the next pass and the final copy
            // can both read from it.
            m_order.swap(m_orderScratch);
        }
        // Reserved up front because this storage may become the particle array below; with a
        // smaller capacity, adding particles later could reallocate.
        m_sorted.reserve(this->particles.capacity());
        m_sorted.resize(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            m_sorted[i] = first[m_order[i].index];
        }
        // After the swap, first and last point into m_sorted's storage and no longer into the
        // particle array, so a caller must fetch new iterators before touching particles again.
        if (first == this->particles.data() && count == this->particles.size())
        {
            // The whole array: take the sorted copy over, keeping the
            // reserved capacity on both sides.
            this->particles.swap(m_sorted);
            return;
        }
        // Only part of the array was sorted, so the records go back in place and the iterators
        // stay good.
        std::copy(m_sorted.begin(), m_sorted.end(), first);
    }

    struct SSortKey
    {
        // The inverted bits of the distance; smaller keys come first.
        std::uint32_t key;
        // The particle's place in the range before sorting, used to fetch its record at the end.
        std::uint32_t index;
    };
    // These three vectors are kept between steps only to reuse their storage; their contents mean
    // nothing outside sortFarthestFirst.
    std::vector<SSortKey> m_order;
    std::vector<SSortKey> m_orderScratch;
    std::vector<P> m_sorted;
};

// Draws each particle as a quad of four vertices built from the camera or the locked axes.
template <class P>
using PRenderDataBillboard =
    PRenderDataBillboardModel<P, PSNullShaderParametersBaker, PSBillboardColorBaker<P>,
                              PSBillboardNormalBaker<P>, PSBillboardPositionBaker<P>,
                              PSBillboardTexCoordsBaker<P>>;
// Draws each particle as a copy of the template mesh, scaled, turned and moved to the particle's
// position.
template <class P>
using PRenderDataGeneric =
    PRenderDataBillboardModel<P, PSNullShaderParametersBaker, PSNullColorBaker<P>, PSGenericNormalBaker<P>,
                              PSGenericPositionBaker<P>, PSGenericTexCoordsBaker<P>>;

} // namespace travik::ps
