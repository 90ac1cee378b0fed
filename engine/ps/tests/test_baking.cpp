// Baking particles into vertices: billboard corners from the camera, axis
// locks, spin and velocity alignment, the mesh particles' orientation, the
// box and the back-to-front order; for the newer kind also sizes per axis,
// the atlas cell, the pivot and the up vector. Rotations are checked against values
// computed with scipy's Rotation (noted beside each).
#include "engine/ps/PSFirstKind.h"
#include "engine/ps/PSNewerKind.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace travik::ps::test
{
namespace
{

using System = IParticleSystem<SParticle>;
constexpr std::uint32_t BillboardMask = 0x60003;

// Callers hand over arrays made with new[] and keep no pointer of their own to them.
boost::intrusive_ptr<video::IBuffer> clientBuffer(video::E_BUFFER_TYPE type, std::uint32_t size, void* data)
{
    return new video::CNullDriver::CBuffer(type, video::EBU_CLIENT_ONLY, size, data, true);
}

// A template mesh: the quad of the billboards, or a few loose vertices for
// mesh particles.
boost::intrusive_ptr<scene::CMeshBuffer>
makeTemplate(std::uint32_t mask, const std::vector<vector3df>& positions, std::uint32_t indexCount)
{
    // The vertex buffer starts out empty because its size depends on the stride, and the stride is
    // known only after setupStreams has laid the streams out for the mask. The data follows
    // through reset below.
    boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(mask);
    const boost::intrusive_ptr<video::IBuffer> vertices = clientBuffer(video::EBT_VERTEX, 0, nullptr);
    const std::uint16_t stride = streams->setupStreams(vertices, mask);
    const auto count = static_cast<std::uint32_t>(positions.size());
    // The trailing () zeroes the array, so whatever a vertex holds besides its position starts at
    // zero.
    auto* data = new std::uint8_t[count * stride]();
    for (std::uint32_t k = 0; k < count; ++k)
    {
        // Each position goes to the very start of its vertex, so this relies on a layout with the
        // position at offset 0. A mask that put another attribute first would need the stream's
        // Offset added here.
        std::memcpy(data + k * stride, &positions[k], sizeof(vector3df));
    }
    vertices->reset(count * stride, data, true);
    streams->VertexCount = count;
    video::CPrimitiveStream primitives;
    // Two bytes per index, to match EIT_16BIT below. The indices are all zero: the tests look at
    // how many indices come out, not at their values.
    primitives.IndexBuffer = clientBuffer(video::EBT_INDEX, indexCount * 2, new std::uint16_t[indexCount]());
    primitives.IndexCount = indexCount;
    primitives.VertexEnd = count;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;
    return new scene::CMeshBuffer(streams, primitives);
}

// What bake() reads back, one entry per baked vertex. The normals stay empty when the vertex
// layout has no normal stream.
struct SBaked
{
    std::vector<vector3df> positions;
    std::vector<vector3df> normals;
};

// Fixture for the first kind. A test calls prepare(), adds its particles by hand, steps with
// update(0) and only then calls bake(), since the step is what sorts the particles and refreshes
// the box that the bake and the checks rely on.
class Baking : public ::testing::Test
{
protected:
    // Builds a fresh system with output room for cap particles. Tests with a table call it once
    // per case, so no lock, spin or particle carries over from one case to the next.
    void prepare(bool billboards, std::int32_t cap, boost::intrusive_ptr<scene::CMeshBuffer> mesh)
    {
        m_mesh = std::move(mesh);
        m_system.reset(createFirstKindSystem(billboards));
        m_system->setParameter("MaxParticles", cap);
        // With no births, the particles present are just those a test adds.
        m_system->setParameter("BirthRate", 0.0f);
        m_system->setParameter<scene::CMeshBuffer*>("RenderMesh", m_mesh.get());
        // The index buffer is sized for the cap: 4 billboards of 6 indices make 24 indices, or 48
        // bytes.
        const std::uint32_t indices = cap * m_mesh->primitiveStream.IndexCount;
        m_system->setParameter("OutIndexBuffer",
                               clientBuffer(video::EBT_INDEX, indices * 2, new std::uint16_t[indices]()));
        m_system->init();
        // The size is asked for after the cap and the mesh are set and init() has run. The vector
        // must not be resized afterwards, because the system is given its raw pointer.
        m_memory.assign(m_system->getRenderBufferSizeNeeded(), 0);
        m_system->setRenderBuffer(m_memory.data(), static_cast<std::uint32_t>(m_memory.size()));
    }

    // Puts a particle straight into the list, past the MaxParticles setting, which lets a test
    // hold more particles than the output has room for. Use the returned reference before the next
    // add(), as another push_back may move the particles.
    SParticle& add(const vector3df& position, float size)
    {
        SParticle p;
        p.position = position;
        p.size = size;
        p.baseSize = size;
        // Far longer than the zero-length steps the tests take, so no particle runs out of life.
        p.lifetime = 100;
        m_system->particles.push_back(p);
        return m_system->particles.back();
    }

    // Lets the system bake, then reads the vertices back from m_memory by each stream's offset and
    // stride. It is valid only while m_memory is still the render buffer, so not after a test has
    // set another one.
    SBaked bake()
    {
        PRenderData* data = m_system->getRenderData(0);
        SBaked out;
        const video::CVertexStreams& streams = *data->vertexStreams;
        const video::SVertexStream* position = streams.getStream(video::EVA_POSITION);
        const video::SVertexStream* normal = streams.getStream(video::EVA_NORMAL);
        for (std::uint32_t v = 0; v < streams.VertexCount; ++v)
        {
            vector3df p;
            std::memcpy(&p, m_memory.data() + position->Offset + v * position->Stride, sizeof p);
            out.positions.push_back(p);
            // A lookup for an attribute the layout lacks gives the end of the streams, which must
            // not be read through.
            if (normal != streams.getStreamsEnd())
            {
                std::memcpy(&p, m_memory.data() + normal->Offset + v * normal->Stride, sizeof p);
                out.normals.push_back(p);
            }
        }
        return out;
    }

    // The system gets this mesh as a raw pointer. Being declared before m_system, it is destroyed
    // after it.
    boost::intrusive_ptr<scene::CMeshBuffer> m_mesh;
    std::unique_ptr<System> m_system;
    std::vector<std::uint8_t> m_memory;
};

// Compares each component by itself. A failure is reported at these lines rather than at the
// caller, which is why the tables with named cases use SCOPED_TRACE.
void expectNear(const vector3df& actual, const vector3df& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The corners of one billboard at the origin from its right and up half-axes
// already scaled by its size, in the order the quad's vertices take them.
std::vector<vector3df> corners(const vector3df& r, const vector3df& u)
{
    // For r = (-1, 0, 0) and u = (0, 1, 0) this gives (1, 1, 0), (1, -1, 0), (-1, -1, 0), (-1, 1,
    // 0).
    return {u - r, -r - u, r - u, r + u};
}

TEST_F(Baking, ABillboardFacesTheCameraWithItsSizeAsEdge)
{
    // The four template positions are left at their default: the expected corners come from the
    // camera and the particle's size alone.
    prepare(true, 4, makeTemplate(BillboardMask, std::vector<vector3df>(4), 6));
    add({1, 2, 3}, 2);
    m_system->update(0.0f);
    // The box reaches half the size to each side of the position: size 2 at (1, 2, 3) gives 1 ± 1,
    // 2 ± 1 and 3 ± 1.
    const core::aabbox3d<float>& box = *m_system->getParameter<core::aabbox3d<float>>("BBox");
    EXPECT_EQ(box.minEdge, vector3df(0, 1, 2));
    EXPECT_EQ(box.maxEdge, vector3df(2, 3, 4));
    const SBaked baked = bake();
    ASSERT_EQ(baked.positions.size(), 4u);
    // Identity view: right is -x (up x forward), up is +y, normal -z.
    const std::vector<vector3df> expected = corners({-1, 0, 0}, {0, 1, 0});
    for (std::uint32_t k = 0; k < 4; ++k)
    {
        expectNear(baked.positions[k], vector3df(1, 2, 3) + expected[k]);
        EXPECT_EQ(baked.normals[k], vector3df(0, 0, -1));
    }
}

TEST_F(Baking, TheEmptySystemKeepsTheEmptyBoxAndDrawsNothing)
{
    prepare(true, 4, makeTemplate(BillboardMask, std::vector<vector3df>(4), 6));
    m_system->update(0.0f);
    const core::aabbox3d<float>& box = *m_system->getParameter<core::aabbox3d<float>>("BBox");
    // Minimum above maximum is the usual start for a box grown point by point, so a reader of BBox
    // has to expect this inverted box when there are no particles.
    EXPECT_EQ(box.minEdge, vector3df(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(box.maxEdge, vector3df(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(m_system->getRenderData(0)->primitives.IndexCount, 0u);
}

TEST_F(Baking, TheFarthestParticleIsDrawnFirst)
{
    prepare(true, 8, makeTemplate(BillboardMask, std::vector<vector3df>(4), 6));
    auto* view = m_system->getParameter<core::CMatrix4<float>>("ViewMatrix");
    // The translation is taken as the eye itself, not as the inverse of a view transform. From z =
    // 10 the distances of the particles below are 5, 30, 1, 10 and 20, which gives the order -20,
    // 30, 0, 5, 9. Both sides of the eye count, as the distance has no sign.
    view->setTranslation({0, 0, 10});
    for (const float z : {5.0f, -20.0f, 9.0f, 0.0f, 30.0f})
    {
        add({0, 0, z}, 1);
    }
    m_system->update(0.0f);
    // Read before the bake: update() has already reordered the particle list itself.
    std::vector<float> order;
    for (const SParticle& p : m_system->particles)
    {
        order.push_back(p.position.z);
    }
    EXPECT_EQ(order, (std::vector<float>{-20, 30, 0, 5, 9}));
    const SBaked baked = bake();
    // Five particles of four vertices each. Vertex 0 belongs to the first particle drawn and
    // vertex 19 to the last, and each billboard lies flat in z here, so its corners keep the
    // particle's z.
    ASSERT_EQ(baked.positions.size(), 20u);
    EXPECT_NEAR(baked.positions[0].z, -20, 1e-6);
    EXPECT_NEAR(baked.positions[19].z, 9, 1e-6);
}

TEST_F(Baking, AxisLocksAndVelocityAlignmentSetTheHalfAxes)
{
    struct SCase
    {
        const char* name;
        bool lock0, lock1, align;
        vector3df axis0, axis1, velocity;
        // The right and up half-axes, worked out by hand from the camera
        // (up +y, forward +z) and the locks.
        vector3df right, up;
    };
    // Half of one component of a unit diagonal: (1, 1, 0) normalised is about (0.707, 0.707, 0),
    // so h is about 0.354.
    const float h = std::sqrt(0.5f) / 2;
    // A locked axis is used by direction only: lengths 2 and 3 both end as half-axes of 0.5. With
    // one lock the other axis stays perpendicular to it and to the forward: up (1, 1, 0) gives
    // right (-1, 1, 0), and right (1, 0, 1) gives up (0, -1, 0), before scaling. Under velocity
    // alignment the velocity's direction becomes the up axis. A particle at rest has no direction,
    // so its four corners collapse onto its position instead of turning into NaN.
    const SCase cases[] = {
        {"axis 1 locked", false, true, false, {}, {1, 1, 0}, {}, {-h, h, 0}, {h, h, 0}},
        {"axis 0 locked", true, false, false, {1, 0, 1}, {}, {}, {h, 0, h}, {0, -0.5f, 0}},
        {"both locked, as stored", true, true, false, {0, 0, 2}, {0, 3, 0}, {}, {0, 0, 0.5f}, {0, 0.5f, 0}},
        {"aligned to the velocity", false, true, true, {}, {}, {0, 2, 0}, {-0.5f, 0, 0}, {0, 0.5f, 0}},
        {"aligned, standing still", false, true, true, {}, {}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        prepare(true, 1, makeTemplate(BillboardMask, std::vector<vector3df>(4), 6));
        if (c.lock0)
        {
            m_system->lockAxis(0, c.axis0);
        }
        if (c.lock1)
        {
            m_system->lockAxis(1, c.axis1);
        }
        m_system->alignToVelocity = c.align;
        add({0, 0, 0}, 1).velocity = c.velocity;
        m_system->update(0.0f);
        const SBaked baked = bake();
        const std::vector<vector3df> expected = corners(c.right, c.up);
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            expectNear(baked.positions[k], expected[k]);
        }
    }
}

TEST_F(Baking, SpinTurnsTheBillboardOneWayOrTheOtherBySpinAxis)
{
    // scipy: Rotation.from_rotvec(-pi/2 * [0, 0, 1]).apply([-0.5, 0, 0]) =
    // (0, 0.5, 0) and .apply([0, 0.5, 0]) = (0.5, 0, 0); about [0, 0, -1]
    // they are (0, -0.5, 0) and (-0.5, 0, 0).
    struct SCase
    {
        float axisX;
        vector3df right, up;
    };
    // Only the sign of the spin axis's x differs between the cases, and it reverses the turn. The
    // half-axes are listed for size 1, while the particle has size 2, hence the factor 2 below.
    for (const SCase& c : {SCase{-1, {0, 0.5f, 0}, {0.5f, 0, 0}}, SCase{1, {0, -0.5f, 0}, {-0.5f, 0, 0}}})
    {
        prepare(true, 1, makeTemplate(BillboardMask, std::vector<vector3df>(4), 6));
        SParticle& p = add({0, 0, 0}, 2);
        p.spinAngle = static_cast<float>(M_PI / 2);
        p.spinAxis = {c.axisX, 0, 0};
        m_system->update(0.0f);
        const SBaked baked = bake();
        const std::vector<vector3df> expected = corners(c.right * 2, c.up * 2);
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            expectNear(baked.positions[k], expected[k]);
        }
    }
}

TEST_F(Baking, MeshParticlesFollowTheirVelocityAndSpin)
{
    // The second vertex is the first one negated, so their baked points must mirror each other
    // about the particle: 10 ± 1.0079418 in x and -3 ± 1.3899566 in z.
    const std::vector<vector3df> vertices = {{0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    prepare(false, 3, makeTemplate(0x20003, vertices, 3));
    // An eye that puts the turning particle farther, so it is baked first.
    m_system->getParameter<core::CMatrix4<float>>("ViewMatrix")->setTranslation({0, 0, 200});
    // All of this particle's fields are set before the next add(), which may invalidate the
    // reference. The velocity has length 3 and z component 2, hence the acos(2/3) below: the
    // mesh's +z is turned onto the velocity, after the spin.
    SParticle& turning = add({10, 0, -3}, 2);
    turning.velocity = {1, 2, 2};
    turning.spinAngle = 0.7f;
    turning.spinAxis = {0.6f, 0, 0.8f};
    // A negative spin angle gives no spin, whatever the particle before it had.
    SParticle& still = add({0, 0, 100}, 1);
    still.spinAngle = -1;
    still.spinAxis = {0, 1, 0};
    m_system->update(0.0f);
    // The checks below take vertices 0 to 2 as the turning particle's, so a wrong order has to
    // stop the test here.
    ASSERT_EQ(m_system->particles[0].position.z, -3);
    const SBaked baked = bake();
    ASSERT_EQ(baked.positions.size(), 6u);
    // scipy: with t = acos(2/3), a = normalise(2, -1, 0):
    // Rotation.from_quat([*(-sin(t/2) a), cos(t/2)]) applied after
    // Rotation.from_quat([*(sin(0.35) (-0.6, 0, -0.8)), cos(0.35)]) to the
    // vertices times 2, plus (10, 0, -3).
    expectNear(baked.positions[0], {11.0079418f, 0.2281968f, -1.6100434f});
    expectNear(baked.positions[1], {8.9920582f, -0.2281968f, -4.3899566f});
    expectNear(baked.positions[2], {11.5083286f, 0.697158f, -3.4887898f});
    for (std::uint32_t k = 0; k < 3; ++k)
    {
        // Size 1 and no turn: the template's vertices are merely moved to the particle.
        expectNear(baked.positions[3 + k], vertices[k] + vector3df(0, 0, 100));
    }
}

// Covers output that is too small for the particles, then the rules for replacing the render
// buffer.
TEST_F(Baking, TheBakeNeverWritesPastItsOutputBuffer)
{
    prepare(true, 2, makeTemplate(BillboardMask, std::vector<vector3df>(4), 6));
    for (int i = 0; i < 5; ++i)
    {
        add({static_cast<float>(i), 0, 0}, 1);
    }
    m_system->update(0.0f);
    // Five particles, room (buffer and indices) for two.
    PRenderData* data = m_system->getRenderData(0);
    // Two whole billboards: 2 x 4 vertices and 2 x 6 indices.
    EXPECT_EQ(data->vertexStreams->VertexCount, 8u);
    EXPECT_EQ(data->primitives.IndexCount, 12u);

    // Caller memory is never the model's to free; a null pointer changes nothing.
    std::vector<std::uint8_t> other(64);
    m_system->setRenderBuffer(nullptr, 100);
    // The null call above must leave the earlier pointer in place, even though it came with a
    // size.
    EXPECT_EQ(*m_system->getParameter<void*>("RenderBuffer"), m_memory.data());
    m_system->setRenderBuffer(other.data(), 64);
    // Taking the caller's buffer leaves AllocateBuffer off.
    EXPECT_FALSE(*m_system->getParameter<bool>("AllocateBuffer"));
    // Position and normal alone take 24 bytes a vertex, so one billboard needs at least 96. As 64
    // bytes cannot hold it, nothing is baked, not even some of its vertices.
    EXPECT_EQ(m_system->getRenderData(0)->vertexStreams->VertexCount, 0u);
}

// The newer kind through the same bake: sizes and pivots come from the
// models' settings, so each step recomputes them from the particle's base size.
class NewerBaking : public ::testing::Test
{
protected:
    // Same order of calls as in the first fixture, with the cap fixed at 2. SizeScale is set to
    // one on each axis so that the size a step computes equals the base size given to add().
    void prepare(bool billboards, boost::intrusive_ptr<scene::CMeshBuffer> mesh)
    {
        m_mesh = std::move(mesh);
        m_system.reset(createNewerKindSystem(billboards));
        m_system->setParameter("MaxParticles", 2);
        m_system->setParameter("BirthRate", 0.0f);
        m_system->setParameter("SizeScale", vector3df(1, 1, 1));
        m_system->setParameter<scene::CMeshBuffer*>("RenderMesh", m_mesh.get());
        const std::uint32_t indices = 2 * m_mesh->primitiveStream.IndexCount;
        m_system->setParameter("OutIndexBuffer",
                               clientBuffer(video::EBT_INDEX, indices * 2, new std::uint16_t[indices]()));
        m_system->init();
        m_memory.assign(m_system->getRenderBufferSizeNeeded(), 0);
        m_system->setRenderBuffer(m_memory.data(), static_cast<std::uint32_t>(m_memory.size()));
    }

    // Sets only the base size, because the step derives the actual size from it. The reference is
    // good until the next add().
    TNPSParticle& add(const vector3df& position, const vector3df& size)
    {
        TNPSParticle p;
        p.position = position;
        p.baseSize = size;
        p.lifetime = 100;
        m_system->particles.push_back(p);
        return m_system->particles.back();
    }

    // Each call asks the system for its render data again and then copies one attribute out of
    // m_memory. T must match the attribute's stored type, and the attribute must be part of the
    // template's mask, as the lookup is not checked here.
    template <class T> std::vector<T> read(video::E_VERTEX_ATTRIBUTE attribute)
    {
        const video::CVertexStreams& streams = *m_system->getRenderData(0)->vertexStreams;
        const video::SVertexStream* stream = streams.getStream(attribute);
        std::vector<T> out(streams.VertexCount);
        for (std::uint32_t v = 0; v < streams.VertexCount; ++v)
        {
            std::memcpy(&out[v], m_memory.data() + stream->Offset + v * stream->Stride, sizeof(T));
        }
        return out;
    }

    boost::intrusive_ptr<scene::CMeshBuffer> m_mesh;
    std::unique_ptr<IParticleSystem<TNPSParticle>> m_system;
    std::vector<std::uint8_t> m_memory;
};

TEST_F(NewerBaking, ABillboardTakesItsEdgesPerAxisItsPivotAndItsAtlasCell)
{
    // Identity view: right half-axis R = (-0.5, 0, 0), up U = (0, 0.5, 0).
    // Size (2, 1): edges 2 R and U. Pivot setting (0.5, 1) at full size:
    // offset 2 (0.5 R + 1 U) = (-0.5, 1, 0). A quarter spin with the spin
    // axis's x not positive turns (x, y) into (y, -x), the pivot with them.
    struct SCase
    {
        float spin;
        vector3df right, up, pivot;
    };
    for (const SCase& c : {SCase{0, {-1, 0, 0}, {0, 0.5f, 0}, {-0.5f, 1, 0}},
                           SCase{static_cast<float>(M_PI / 2), {0, 1, 0}, {0.5f, 0, 0}, {1, 0.5f, 0}}})
    {
        prepare(true, makeTemplate(BillboardMask, std::vector<vector3df>(4), 6));
        m_system->setParameter("SpinPivotPoint", vector3df(0.5f, 1, 0));
        TNPSParticle& p = add({1, 2, 3}, {2, 1, 1});
        p.spinAngle = c.spin;
        p.spinAxis = {-1, 0, 0};
        // Left, top, right and bottom of the cell, going by the corners expected below: the
        // corners on the -right side take 0.25 and those on the +up side take 0.5 as their second
        // coordinate.
        const float cell[4] = {0.25f, 0.5f, 0.5f, 1.0f};
        std::memcpy(p.textureRect, cell, sizeof cell);
        m_system->update(0.0f);
        const core::aabbox3d<float>& box = *m_system->getParameter<core::aabbox3d<float>>("BBox");
        // Here the box reaches the full size to each side, per axis: 1 ± 2, 2 ± 1 and 3 ± 1 for
        // size (2, 1, 1). It is the same for both spins.
        EXPECT_EQ(box.minEdge, vector3df(-1, 1, 2));
        EXPECT_EQ(box.maxEdge, vector3df(3, 3, 4));
        const std::vector<vector3df> positions = read<vector3df>(video::EVA_POSITION);
        const std::vector<core::vector2d<float>> uv = read<core::vector2d<float>>(video::EVA_TEXCOORD0);
        ASSERT_EQ(positions.size(), 4u);
        const std::vector<vector3df> expected = corners(c.right, c.up);
        const core::vector2d<float> expectedUv[4] = {{0.25f, 0.5f}, {0.25f, 1}, {0.5f, 1}, {0.5f, 0.5f}};
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            // For billboards the pivot offset is added to the position; the mesh particles in the
            // next test subtract theirs.
            expectNear(positions[k], vector3df(1, 2, 3) + c.pivot + expected[k]);
            EXPECT_EQ(uv[k], expectedUv[k]);
        }
    }
}

TEST_F(NewerBaking, MeshParticlesScalePerAxisLessThePivotAndTurnTheirUpOntoTheVelocity)
{
    // A quarter turn about z the negative way takes (x, y) to (y, -x): the
    // up vector (0, 1, 0) onto a velocity along +x, and the spin of a
    // quarter about (0, 0, 1) likewise.
    struct SCase
    {
        const char* name;
        bool alignUp;
        float spin;
        vector3df size, pivot, vertex, expected;
    };
    // The vertex is scaled first and the pivot is then taken off unscaled: in y, 1 x 2 - 0.2 =
    // 1.8, where scaling afterwards would give 1.6. In the second case (0, 0.5, 0) is stretched to
    // (0, 1, 0) before the turn brings it to (1, 0, 0).
    const SCase cases[] = {
        {"scaled, less the pivot", false, 0, {1, 2, 3}, {0.1f, 0.2f, 0.3f}, {1, 1, 1}, {0.9f, 1.8f, 2.7f}},
        {"up turned onto the velocity", true, 0, {1, 2, 1}, {}, {0, 0.5f, 0}, {1, 0, 0}},
        {"spun", false, static_cast<float>(M_PI / 2), {1, 1, 1}, {}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A single vertex and a single index are enough, since only the position is checked.
        prepare(false, makeTemplate(0x20003, {c.vertex}, 1));
        m_system->setParameter("SpinPivotPoint", c.pivot);
        m_system->setParameter("UpVector", vector3df(0, 1, 0));
        m_system->setParameter("AlignUpToVelocity", c.alignUp ? 1 : 0);
        m_system->setParameter("KeepAlignUpToVelocity", 1);
        TNPSParticle& p = add({10, 20, 30}, c.size);
        // Every case moves along +x, yet only the one with AlignUpToVelocity set turns for it. The
        // first case would fail if velocity alone turned these particles.
        p.velocity = {1, 0, 0};
        p.spinAngle = c.spin;
        p.spinAxis = {0, 0, 1};
        m_system->update(0.0f);
        const std::vector<vector3df> positions = read<vector3df>(video::EVA_POSITION);
        ASSERT_EQ(positions.size(), 1u);
        expectNear(positions[0], vector3df(10, 20, 30) + c.expected);
    }
}

} // namespace
} // namespace travik::ps::test
