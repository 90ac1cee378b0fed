/*
 * Calls the procedural shape creators and compares the vertices and triangles they produce with
 * numbers worked out by hand. Each test passes the fixture's video driver to a creator, takes a
 * buffer from the returned mesh and reads it back through helpers that return the 16-bit indices
 * or one typed vertex attribute. The first test sweeps shape sizes up to and past what 16-bit
 * indices can address, where a null mesh is the expected answer. The others build small shapes
 * whose single corners, normals, texture coordinates and index runs can be listed.
 */
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/video/textures/CImage.h"

#include <cmath>
#include <functional>
#include <string>

namespace meshtest
{
namespace
{

using core::vector2df;
using core::vector3df;
using video::SColor;

// Position, first texture coordinates, normal and first colour.
constexpr std::uint32_t FullFormat = 0x60003;

using GeometryTest = DriverTest;

TEST_F(GeometryTest, CountsAndBoxesOfEveryShape)
{
    // The lambdas in the table capture this local by reference, which works because all of them
    // run inside this test.
    video::IVideoDriver* d = driver.get();
    const SColor red(255, 0, 0);
    // Counts worked by hand from the shapes' formulas; -1: no mesh.
    const struct
    {
        std::string name;
        // The build is deferred until the loop runs it, so a failure inside a creator is reported
        // under the name of its own case.
        std::function<boost::intrusive_ptr<CMesh>()> build;
        // Signed and 64 bits wide, so that -1 can mark a refused shape and no expected count
        // wraps. The vertex formulas are (X + 1) * Y + 2 for a sphere, 2S + 2 for a cone, 4S + 1
        // for an open cylinder with one more when closed, and (W + 1) * (H + 1) for a hill plane.
        // A cone of 32767 thus needs exactly 65536 vertices, the most that 16-bit indices reach;
        // 32768 would need 65538 and is refused.
        std::int64_t vertices;
        // Three per triangle: 6XY for a sphere, 12S for a cone, 18S for an open and 24S for a
        // closed cylinder, and 6WH for a hill plane. A closed cylinder of 3 gives 72, and a 0 x 4
        // hill plane has 5 vertices but no triangle.
        std::int64_t indices;
    } cases[] = {
        {"plane", [&] { return createPlaneMesh(FullFormat, d, 10, red); }, 4, 6},
        {"cube", [&] { return createCubeMesh(FullFormat, d, 2); }, 24, 36},
        // Counts below 2 become 2.
        {"sphere 0x1", [&] { return createSphereMesh(FullFormat, d, 1, 0, 1); }, 8, 24},
        // 200 x 200 > 32767: Y = 32767 / 201 = 163.
        {"sphere 200x200", [&] { return createSphereMesh(FullFormat, d, 1, 200, 200); }, 201 * 163 + 2,
         6 * 200 * 163},
        // X > Y: X = 32767 / 200 - 1 = 162.
        {"sphere 300x200", [&] { return createSphereMesh(FullFormat, d, 1, 300, 200); }, 163 * 200 + 2,
         6 * 162 * 200},
        // 65536 x 65536 wraps to 0 in 32 bits and would skip the limit.
        {"sphere 65536x65536", [&] { return createSphereMesh(FullFormat, d, 1, 65536, 65536); }, -1, -1},
        // X > Y but 32767 / Y is 0: no sphere is left.
        {"sphere 131072x32768", [&] { return createSphereMesh(FullFormat, d, 1, 131072, 32768); }, -1, -1},
        {"cone 1", [&] { return createConeMesh(FullFormat, d, 1, 2, 1, red, red, 0); }, 4, 12},
        {"cone 5", [&] { return createConeMesh(FullFormat, d, 1, 2, 5, red, red, 0); }, 12, 60},
        {"cone 0", [&] { return createConeMesh(FullFormat, d, 1, 2, 0, red, red, 0); }, -1, -1},
        {"cone 32767", [&] { return createConeMesh(0, d, 1, 2, 32767, red, red, 0); }, 65536, 12 * 32767},
        {"cone 32768", [&] { return createConeMesh(0, d, 1, 2, 32768, red, red, 0); }, -1, -1},
        {"cylinder 3 open", [&] { return createCylinderMesh(FullFormat, d, 1, 2, 3, red, false, 0); }, 13, 54},
        {"cylinder 3 closed", [&] { return createCylinderMesh(FullFormat, d, 1, 2, 3, red, true, 0); }, 14, 72},
        {"cylinder 0", [&] { return createCylinderMesh(FullFormat, d, 1, 2, 0, red, true, 0); }, -1, -1},
        {"cylinder 16383 closed", [&] { return createCylinderMesh(0, d, 1, 2, 16383, red, true, 0); }, 65534,
         24 * 16383},
        {"cylinder 16384 open", [&] { return createCylinderMesh(0, d, 1, 2, 16384, red, false, 0); }, -1, -1},
        {"hill plane 2x3",
         [&] { return createHillPlaneMesh(FullFormat, d, {1, 1}, {2, 3}, nullptr, nullptr, 0, {1, 1}, {1, 1}); }, 12,
         36},
        {"hill plane 0x4",
         [&] { return createHillPlaneMesh(FullFormat, d, {1, 1}, {0, 4}, nullptr, nullptr, 0, {1, 1}, {1, 1}); }, 5, 0},
        {"hill plane 255x255",
         [&] { return createHillPlaneMesh(0, d, {1, 1}, {255, 255}, nullptr, nullptr, 0, {1, 1}, {1, 1}); }, 65536,
         6 * 255 * 255},
        {"hill plane 256x255",
         [&] { return createHillPlaneMesh(0, d, {1, 1}, {256, 255}, nullptr, nullptr, 0, {1, 1}, {1, 1}); }, -1, -1},
        // W + 1 wraps to 0 in 32 bits, which would give an empty mesh.
        {"hill plane 2^32-1 x 0",
         [&] {
             // With H = 0 the vertex count is W + 1 alone, so the wrap to 0 would slip under a
             // limit checked in 32 bits.
             return createHillPlaneMesh(0, d, {1, 1}, {0xFFFFFFFFu, 0}, nullptr, nullptr, 0, {1, 1}, {1, 1});
         },
         -1, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const boost::intrusive_ptr<CMesh> mesh = c.build();
        if (c.vertices < 0)
        {
            // A refused size must give a null mesh, not an empty or shortened one. The sphere is
            // the shape that shortens instead: 200 x 200 is cut down and still built.
            EXPECT_EQ(mesh, nullptr);
            continue;
        }
        // Fatal, because the lines below dereference the mesh; the same holds for the buffer count
        // before buffer 0 is fetched.
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
        const CMeshBuffer& buffer = *mesh->getMeshBuffer(0);
        EXPECT_EQ(buffer.vertexStreams->VertexCount, c.vertices);
        // The draw range has to cover the whole vertex stream, so its end is compared with the
        // same count.
        EXPECT_EQ(buffer.primitiveStream.VertexEnd, c.vertices);
        EXPECT_EQ(buffer.primitiveStream.IndexCount, c.indices);
        EXPECT_EQ(buffer.primitiveStream.IndexType, video::EIT_16BIT);
        EXPECT_EQ(buffer.primitiveStream.PrimitiveType, video::EPT_TRIANGLES);
        for (const std::uint16_t index : indices16(buffer))
        {
            // An index at or past the vertex count would read outside the stream. The fatal form
            // stops at the first bad index, where a large sphere could otherwise report up to
            // 195600 failures.
            ASSERT_LT(index, c.vertices);
        }
        // The creators leave the material slot unset, even though the buffer is complete.
        EXPECT_EQ(mesh->getMaterial(0), nullptr);
    }
}

TEST_F(GeometryTest, PlaneAndCubeFollowTheirTables)
{
    const auto plane = createPlaneMesh(FullFormat, driver.get(), 10, SColor(1, 2, 3, 4));
    // Size 10 is the full edge length, centred on the origin in x and z, so the box runs from -5
    // to 5 and has no height.
    EXPECT_EQ(plane->getBoundingBox(), core::aabbox3df(-5, 0, -5, 5, 0, 5));
    const CMeshBuffer& planeBuffer = *plane->getMeshBuffer(0);
    // Two triangles that share the diagonal from corner 0 to corner 2.
    EXPECT_EQ(indices16(planeBuffer), (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(attribute<vector3df>(planeBuffer, video::EVA_POSITION, 1), vector3df(5, 0, -5));
    EXPECT_EQ(attribute<vector2df>(planeBuffer, video::EVA_TEXCOORD0, 3), vector2df(0, 1));
    EXPECT_EQ(attribute<SColor>(planeBuffer, video::EVA_COLOR0, 2), SColor(1, 2, 3, 4));
    // The plane's winding faces its normal.
    for (std::uint32_t i = 0; i < 6; i += 3)
    {
        const std::vector<std::uint16_t> index = indices16(planeBuffer);
        const vector3df a = attribute<vector3df>(planeBuffer, video::EVA_POSITION, index[i]);
        const vector3df b = attribute<vector3df>(planeBuffer, video::EVA_POSITION, index[i + 1]);
        const vector3df c = attribute<vector3df>(planeBuffer, video::EVA_POSITION, index[i + 2]);
        // Each triangle covers half of the 10 x 10 square, so this y is 100 for one order of the
        // corners and -100 for the other. A positive value means the order a, b, c agrees with a
        // normal pointing up.
        EXPECT_GT((b - a).crossProduct(c - a).y, 0);
    }

    const auto cube = createCubeMesh(FullFormat, driver.get(), 2);
    // As with the plane, the size is the whole edge: 2 gives -1 to 1 on each axis.
    EXPECT_EQ(cube->getBoundingBox(), core::aabbox3df(-1, -1, -1, 1, 1, 1));
    const CMeshBuffer& cubeBuffer = *cube->getMeshBuffer(0);
    const std::vector<std::uint16_t> cubeIndices = indices16(cubeBuffer);
    // Every face owns four vertices and six indices, which is what lets the faces have separate
    // normals at a shared corner. Face 5 therefore starts at index 5 * 6 = 30 and uses vertices 5
    // * 4 = 20 to 23.
    EXPECT_EQ(std::vector<std::uint16_t>(cubeIndices.begin() + 30, cubeIndices.end()),
              (std::vector<std::uint16_t>{20, 21, 22, 20, 22, 23}));
    // Face 4 (top): its third corner, normal, texture corner and white.
    EXPECT_EQ(attribute<vector3df>(cubeBuffer, video::EVA_POSITION, 18), vector3df(-1, 1, -1));
    EXPECT_EQ(attribute<vector3df>(cubeBuffer, video::EVA_NORMAL, 18), vector3df(0, 1, 0));
    EXPECT_EQ(attribute<vector2df>(cubeBuffer, video::EVA_TEXCOORD0, 18), vector2df(0, 0));
    // The cube creator takes no colour argument, so the colour is its own constant.
    EXPECT_EQ(attribute<SColor>(cubeBuffer, video::EVA_COLOR0, 18), SColor(0xFFFFFFFFu));
}

TEST_F(GeometryTest, SphereRingsPolesAndSeam)
{
    // X = 8 around, Y = 4 rings: N = 9 vertices per ring, poles 36 and 37.
    const auto sphere = createSphereMesh(FullFormat, driver.get(), 2, 8, 4);
    const CMeshBuffer& buffer = *sphere->getMeshBuffer(0);
    for (std::uint32_t ring = 0; ring < 4; ++ring)
    {
        for (std::uint32_t column = 0; column < 8; ++column)
        {
            // Vertices are stored ring by ring, so a vertex is found at 9 * ring + column. The
            // ninth column of each ring is left out here and checked below as the seam.
            const vector2df uv = attribute<vector2df>(buffer, video::EVA_TEXCOORD0, 9 * ring + column);
            EXPECT_NEAR(uv.x, column / 8.0f, 1e-3f) << ring << " " << column;
            // Ring 0 is already one step below the north pole, hence ring + 1: v runs 0.25, 0.5,
            // 0.75 and 1.
            EXPECT_NEAR(uv.y, (ring + 1) / 4.0f, 1e-6f);
        }
        // Column 8 repeats the position of column 0 but has u = 1 instead of 0. Without this extra
        // vertex the last quad would run its texture backwards from 0.875 to 0. The positions must
        // be exactly equal, or a crack could open along the seam.
        const vector2df seam = attribute<vector2df>(buffer, video::EVA_TEXCOORD0, 9 * ring + 8);
        EXPECT_EQ(seam.x, 1.0f);
        EXPECT_EQ(attribute<vector3df>(buffer, video::EVA_POSITION, 9 * ring + 8),
                  attribute<vector3df>(buffer, video::EVA_POSITION, 9 * ring));
    }
    // Ring 0 at pi / 4, column 2 at pi / 2: (0, 2 cos, 2 sin) of pi / 4.
    expectNear(attribute<vector3df>(buffer, video::EVA_POSITION, 2), vector3df(0, 1.4142135f, 1.4142135f));
    // The normal is the position divided by the radius: 1.4142135 / 2 = 0.7071068.
    expectNear(attribute<vector3df>(buffer, video::EVA_NORMAL, 2), vector3df(0, 0.70710678f, 0.70710678f));
    // The last ring lies on the south pole.
    expectNear(attribute<vector3df>(buffer, video::EVA_POSITION, 27 + 3), vector3df(0, -2, 0));
    // The poles follow the four rings, north at 9 * 4 = 36 and south at 37. Each is a single
    // vertex, so its u can only be a compromise, 0.5.
    EXPECT_EQ(attribute<vector3df>(buffer, video::EVA_POSITION, 36), vector3df(0, 2, 0));
    EXPECT_EQ(attribute<vector2df>(buffer, video::EVA_TEXCOORD0, 36), vector2df(0.5f, 0));
    EXPECT_EQ(attribute<vector3df>(buffer, video::EVA_NORMAL, 37), vector3df(0, -1, 0));
    EXPECT_EQ(attribute<vector2df>(buffer, video::EVA_TEXCOORD0, 37), vector2df(0.5f, 1));
    EXPECT_EQ(attribute<SColor>(buffer, video::EVA_COLOR0, 37), SColor(0x64FFFFFFu));
    const std::vector<std::uint16_t> index = indices16(buffer);
    // First band quad, then the first north/south pair and the closing
    // south triangle on the ring's first vertex.
    EXPECT_EQ(std::vector<std::uint16_t>(index.begin(), index.begin() + 6),
              (std::vector<std::uint16_t>{9, 0, 1, 9, 1, 10}));
    // Four rings leave three bands of 8 quads with 6 indices each, which is 144. The pole
    // triangles add 2 * 8 * 3 = 48, giving the 6 * 8 * 4 = 192 of the count formula.
    const std::size_t poles = 6 * 8 * 3;
    // North and south triangles alternate, one of each per column, so six indices cover column 0
    // at both poles.
    EXPECT_EQ(std::vector<std::uint16_t>(index.begin() + poles, index.begin() + poles + 6),
              (std::vector<std::uint16_t>{36, 1, 0, 27, 28, 37}));
    // 34 is column 7 of the last ring. The triangle closes on 27 and not on the seam vertex 35,
    // which has the same position but another u.
    EXPECT_EQ(std::vector<std::uint16_t>(index.end() - 3, index.end()), (std::vector<std::uint16_t>{34, 27, 37}));
}

TEST_F(GeometryTest, ConeCylinderAndArrow)
{
    const SColor ring(10, 20, 30);
    const SColor base(40, 50, 60);
    const auto cone = createConeMesh(FullFormat, driver.get(), 1, 2, 1, ring, base, 0.5f);
    const CMeshBuffer& coneBuffer = *cone->getMeshBuffer(0);
    // S = 1 gives a ring of two vertices, 0 and 1, then the apex 2 and the base centre 3. The
    // first two triangles are the sides and the last two the base.
    EXPECT_EQ(indices16(coneBuffer), (std::vector<std::uint16_t>{0, 2, 1, 1, 2, 0, 3, 0, 1, 3, 1, 0}));
    expectNear(attribute<vector3df>(coneBuffer, video::EVA_POSITION, 1), vector3df(-1, 0, 0));
    // The last argument, 0.5, shifts the apex sideways along x; the base stays where it is.
    EXPECT_EQ(attribute<vector3df>(coneBuffer, video::EVA_POSITION, 2), vector3df(0.5f, 2, 0));
    EXPECT_EQ(attribute<SColor>(coneBuffer, video::EVA_COLOR0, 2), ring);
    EXPECT_EQ(attribute<SColor>(coneBuffer, video::EVA_COLOR0, 3), base);
    EXPECT_EQ(attribute<vector3df>(coneBuffer, video::EVA_NORMAL, 3), vector3df(0, -1, 0));
    // The cone writes no texture coordinates.
    EXPECT_EQ(attribute<vector2df>(coneBuffer, video::EVA_TEXCOORD0, 0), vector2df(0, 0));

    // S = 2: side vertices 0-7, base centre 8, top centre 9.
    const auto cylinder = createCylinderMesh(FullFormat, driver.get(), 1, 3, 2, ring, true, 0);
    const CMeshBuffer& cylinderBuffer = *cylinder->getMeshBuffer(0);
    const std::vector<std::uint16_t> index = indices16(cylinderBuffer);
    // The four columns around each hold a bottom vertex with an even index and a top one with an
    // odd index. The last side quad wraps back to 0 and 1, since there is no seam column here. The
    // second row is the base fan around 8, and the third, the top fan around 9, exists only
    // because the cylinder is closed.
    EXPECT_EQ(index, (std::vector<std::uint16_t>{2, 0, 1, 2, 1, 3, 4, 2, 3, 4, 3, 5, 6, 4, 5, 6, 5, 7, 0, 6, 7, 0, 7, 1,
                                                 8, 0, 2, 8, 2, 4, 8, 4, 6, 8, 6, 0, //
                                                 1, 9, 3, 3, 9, 5, 5, 9, 7, 7, 9, 1}));
    // Vertex 6 is the bottom of column 3, so u = 3 / 4.
    EXPECT_EQ(attribute<vector2df>(cylinderBuffer, video::EVA_TEXCOORD0, 6), vector2df(0.75f, 0));
    EXPECT_EQ(attribute<vector2df>(cylinderBuffer, video::EVA_TEXCOORD0, 8), vector2df(1, 1));
    expectNear(attribute<vector3df>(cylinderBuffer, video::EVA_POSITION, 3), vector3df(0, 3, 1));
    // The normal is the normalised position, not a purely radial one: (0, 3, 1) divided by the
    // square root of 10.
    expectNear(attribute<vector3df>(cylinderBuffer, video::EVA_NORMAL, 3), vector3df(0, 0.9486833f, 0.3162278f));

    const auto arrow = createArrowMesh(FullFormat, driver.get(), 4, 4, 5, 3, 1, 2, ring, base);
    ASSERT_EQ(arrow->getMeshBufferCount(), 2u);
    const core::aabbox3df box = arrow->getBoundingBox();
    // The head width 2 is used as a radius, so x and z span -2 to 2. The total height 5 puts a
    // head of height 2 on a shaft of height 3.
    expectNear(box.minEdge, vector3df(-2, 0, -2));
    expectNear(box.maxEdge, vector3df(2, 5, 2));
    // The head's base centre sits on the shaft's top and takes the shaft colour.
    const CMeshBuffer& head = *arrow->getMeshBuffer(1);
    // The head has 4 subdivisions, so its ring takes vertices 0 to 7, the apex 8 and the base
    // centre 9.
    EXPECT_EQ(attribute<vector3df>(head, video::EVA_POSITION, 9), vector3df(0, 3, 0));
    EXPECT_EQ(attribute<SColor>(head, video::EVA_COLOR0, 9), ring);
    // A head with 0 subdivisions cannot be built, and then the whole arrow is null, not a shaft
    // alone.
    EXPECT_EQ(createArrowMesh(FullFormat, driver.get(), 4, 0, 5, 3, 1, 2, ring, base), nullptr);
    EXPECT_EQ(createTerrainMesh(nullptr, nullptr, {1, 1}, 1, driver.get(), {1, 1}, false), nullptr);
}

TEST_F(GeometryTest, HillPlaneHeightsNormalsAndMaterial)
{
    // 4 x 4 unit tiles: px and pz run -2 .. 2; sin(px pi / 2) cos(pz pi / 2)
    // is 1 at px = 1, pz = 0, the vertex x = 3, y = 2 (index 3 * 5 + 2).
    const auto hills = createHillPlaneMesh(FullFormat, driver.get(), {1, 1}, {4, 4}, nullptr, nullptr, 3, {1, 1},
                                           {2, 4});
    const CMeshBuffer& buffer = *hills->getMeshBuffer(0);
    // The height argument 3 scales the wave, which is 1 here, so y is 3. The y of a tile corner in
    // the grid becomes z in space.
    expectNear(attribute<vector3df>(buffer, video::EVA_POSITION, 17), vector3df(1, 3, 0));
    expectNear(attribute<vector3df>(buffer, video::EVA_POSITION, 0), vector3df(-2, 0, -2));
    // Texture (u, 1 - v): u = 3 * 2 / 4, v = 2 * 4 / 4.
    EXPECT_EQ(attribute<vector2df>(buffer, video::EVA_TEXCOORD0, 17), vector2df(1.5f, -1.0f));
    const std::vector<std::uint16_t> index = indices16(buffer);
    // Neighbours along z differ by 1 and along x by 5, so the first tile has corners 0, 1, 5 and
    // 6, split along the diagonal from 1 to 5.
    EXPECT_EQ(std::vector<std::uint16_t>(index.begin(), index.begin() + 6),
              (std::vector<std::uint16_t>{0, 1, 5, 1, 6, 5}));

    // Flat: every normal up; a hill count below 0.01 acts as 1.
    const auto flat =
        createHillPlaneMesh(FullFormat, driver.get(), {2, 1}, {3, 2}, nullptr, nullptr, 0, {0.005f, 1}, {1, 1});
    // 3 x 2 tiles have 4 * 3 = 12 vertices.
    for (std::uint32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(attribute<vector3df>(*flat->getMeshBuffer(0), video::EVA_NORMAL, i), vector3df(0, 1, 0));
    }
    // Three tiles of width 2 span 6 units in x, and two of width 1 span 2 in z, both centred on
    // the origin.
    EXPECT_EQ(flat->getBoundingBox(), core::aabbox3df(-3, 0, -1, 3, 0, 1));
    const auto tiny = createHillPlaneMesh(FullFormat, driver.get(), {1, 1}, {4, 4}, nullptr, nullptr, 3,
                                          {0.005f, 0.001f}, {2, 4});
    // Both hill counts are below 0.01 and act as 1, so the vertex must equal the one of the first
    // mesh exactly.
    EXPECT_EQ(attribute<vector3df>(*tiny->getMeshBuffer(0), video::EVA_POSITION, 17),
              attribute<vector3df>(buffer, video::EVA_POSITION, 17));
}

} // namespace
} // namespace meshtest
