/*
 * Checks a mesh's box, buffers and clones, then the cache that files animated meshes under
 * lower-cased names, and last the shapes that the cache builds itself. The first cache tests pass
 * a null driver, because filing, finding and removing need none; the shape test runs on its
 * fixture's driver. Meshes are compared by pointer, so a lookup must return the very same object
 * and not an equal one. Reference counts matter as well: a mesh that a local handle still holds
 * counts as in use when the cache cleans up.
 */
#include "engine/scene/CMeshCache.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/video/textures/CImage.h"

#include <string>

namespace meshtest
{
namespace
{

using core::vector3df;

// The default argument is evaluated anew at each call, so two calls without an argument never
// share a frame. Passing null is allowed too and gives an animated mesh without buffers.
boost::intrusive_ptr<SAnimatedMesh> animated(const boost::intrusive_ptr<IMesh>& frame = new CMesh)
{
    return new SAnimatedMesh(frame);
}

TEST(Mesh, BoxesCopiesAndFrames)
{
    boost::intrusive_ptr<CMesh> mesh(new CMesh);
    mesh->recalculateBoundingBox();
    EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3df(0, 0, 0, 0, 0, 0));
    // One buffer: exactly its vertices' box, not joined with the initial box.
    mesh->addMeshBuffer(makeMeshBuffer({{2, 3, 4}, {5, 3, 6}, {2, 7, 4}}, {0, 1, 2}), nullptr, nullptr);
    // A null buffer is ignored, so the count below stays 1.
    mesh->addMeshBuffer(nullptr, nullptr, nullptr);
    EXPECT_EQ(mesh->getMeshBufferCount(), 1u);
    mesh->recalculateBoundingBox();
    EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3df(2, 3, 4, 5, 7, 6));

    // The clone is a mesh of its own that shares the buffers, so a change to a buffer's vertices
    // shows in both. An index past the last buffer gives null.
    const boost::intrusive_ptr<IMesh> copy = mesh->clone();
    EXPECT_EQ(copy->getMeshBuffer(0), mesh->getMeshBuffer(0));
    EXPECT_EQ(copy->getMeshBuffer(1), nullptr);

    const auto empty = animated(nullptr);
    EXPECT_EQ(empty->getMeshBufferCount(), 0u);
    EXPECT_EQ(empty->getBoundingBox(), core::aabbox3df(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(empty->getMesh(0, 255, -1, -1), nullptr);
    const auto one = animated(mesh);
    EXPECT_EQ(one->getBoundingBox(), mesh->getBoundingBox());
    EXPECT_EQ(one->getMesh(0, 255, -1, -1), mesh);
    // Frames outside the list give no mesh instead of reading past it.
    EXPECT_EQ(one->getMesh(1, 255, -1, -1), nullptr);
    EXPECT_EQ(one->getMesh(-1, 255, -1, -1), nullptr);
    EXPECT_EQ(one->getMeshBuffer(0), mesh->getMeshBuffer(0));
}

TEST(MeshCache, KeysAreLowerCasedAndSorted)
{
    CMeshCache cache(nullptr);
    const auto c = animated();
    const auto b = animated();
    const auto a = animated();
    // Added out of order: the lowered names sort as alpha, mid, zeta.bdae, so the mesh added last
    // gets index 0 and b gets index 1.
    cache.addMesh("Zeta.bdae", c);
    cache.addMesh("mid", b);
    cache.addMesh("ALPHA", a);
    EXPECT_EQ(cache.getMeshCount(), 3u);
    EXPECT_EQ(cache.getMeshByIndex(0), a);
    // The u suffix selects the index overload; a plain 0 could also convert to the pointer
    // overloads.
    EXPECT_STREQ(cache.getMeshFilename(0u), "alpha");
    EXPECT_EQ(cache.getMeshByFilename("zEtA.BDAE"), c);
    EXPECT_EQ(cache.getMeshByFilename("Mid"), b);
    EXPECT_EQ(cache.getMeshByFilename("mi"), nullptr);
    EXPECT_EQ(cache.getMeshByIndex(3), nullptr);
    EXPECT_EQ(cache.getMeshFilename(3u), nullptr);
    EXPECT_EQ(cache.getMeshIndex(static_cast<const IAnimatedMesh*>(b.get())), 1);
    // An entry can be found through its animated mesh or through that mesh's frame 0.
    EXPECT_EQ(cache.getMeshIndex(b->getMesh(0, 255, -1, -1).get()), 1);
    EXPECT_STREQ(cache.getMeshFilename(c->getMesh(0, 255, -1, -1).get()), "zeta.bdae");

    // Bytes 0x80 and above are negative: they sort before ASCII.
    const auto high = animated();
    // The t ends the hex escape because it is no hex digit. As a signed char 0xE9 is -23, below
    // 'a' at 97, so this entry takes index 0 and moves the others up.
    cache.addMesh("\xE9t\xE9", high);
    EXPECT_EQ(cache.getMeshByIndex(0), high);
    EXPECT_EQ(cache.getMeshByFilename("\xE9T\xE9"), high);

    // A renamed entry keeps its capitals, so the same name no longer finds it.
    EXPECT_TRUE(cache.setMeshFilename(static_cast<const IAnimatedMesh*>(b.get()), "Renamed"));
    EXPECT_EQ(cache.getMeshByFilename("Renamed"), nullptr);
    EXPECT_STREQ(cache.getMeshFilename(static_cast<const IAnimatedMesh*>(b.get())), "Renamed");
    EXPECT_FALSE(cache.setMeshFilename(9u, "x"));
    EXPECT_FALSE(cache.setMeshFilename(static_cast<const IAnimatedMesh*>(animated().get()), "x"));
}

TEST(MeshCache, RemovalAndCleanUp)
{
    CMeshCache cache(nullptr);
    const auto shared = animated();
    cache.addMesh("one", shared);
    cache.addMesh("two", shared);
    // Only the first of two entries holding the mesh goes.
    cache.removeMesh(static_cast<const IAnimatedMesh*>(shared.get()));
    ASSERT_EQ(cache.getMeshCount(), 1u);
    EXPECT_STREQ(cache.getMeshFilename(0u), "two");
    cache.removeMesh(shared->getMesh(0, 255, -1, -1).get());
    EXPECT_EQ(cache.getMeshCount(), 0u);

    cache.addMesh("a", animated());
    cache.addMesh("b", animated());
    cache.addMesh("c", animated());
    cache.addMesh("held", shared);
    cache.addMesh("empty", nullptr);
    // The cache alone holds the meshes of a, b and c, so they go, and so does the entry with a
    // null mesh. The local handle keeps shared in use.
    cache.clearUnusedMeshes();
    ASSERT_EQ(cache.getMeshCount(), 1u);
    EXPECT_EQ(cache.getMeshByIndex(0), shared);
    EXPECT_EQ(cache.getMeshIndex(static_cast<const IMesh*>(nullptr)), -1);
    cache.clear();
    // Meshes start without a reference and the handle adds one, so a count of 1 means the cache
    // has released its own.
    EXPECT_EQ(shared->getReferenceCount(), 1);
}

using MeshCacheShapes = DriverTest;

TEST_F(MeshCacheShapes, AddOperationsBuildOnceUnderTheirName)
{
    CMeshCache cache(driver.get());
    const auto sphere = cache.addSphereMesh(0x60003, "Ball", 1, 8, 4);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getFrameCount(), 1u);
    // For the arguments 8 and 4 this is (8 + 1) * 4 + 2 = 38 vertices.
    EXPECT_EQ(sphere->getMeshBuffer(0)->vertexStreams->VertexCount, 9u * 4 + 2);
    // The name is present: the other arguments are ignored.
    EXPECT_EQ(cache.addSphereMesh(0x60003, "ball", 5, 30, 30), sphere);
    // Shapes of different kinds share one set of names, so asking for an arrow under the sphere's
    // name returns the sphere.
    EXPECT_EQ(cache.addArrowMesh(0x60003, "Ball", {}, {}, 4, 4, 5, 3, 1, 2), sphere);

    const auto arrow = cache.addArrowMesh(0x60003, "arrow", {}, {}, 4, 4, 5, 3, 1, 2);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->getMeshBufferCount(), 2u);
    EXPECT_NEAR(arrow->getBoundingBox().maxEdge.y, 5.0f, 1e-6f);
    const auto hills = cache.addHillPlaneMesh(0x60003, "hills", {1, 1}, {2, 2}, nullptr, nullptr, 0, {1, 1}, {1, 1});
    ASSERT_NE(hills, nullptr);

    EXPECT_EQ(cache.addSphereMesh(0x60003, nullptr, 1, 8, 4), nullptr);
    EXPECT_EQ(cache.addTerrainMesh("terrain", nullptr, nullptr, {1, 1}, 1, {1, 1}), nullptr);
    // A failed build adds nothing.
    EXPECT_EQ(cache.addArrowMesh(0x60003, "broken", {}, {}, 0, 4, 5, 3, 1, 2), nullptr);
    // Ball, arrow and hills; the null name, the terrain without images and the broken arrow left
    // no entry.
    EXPECT_EQ(cache.getMeshCount(), 3u);
    EXPECT_FALSE(cache.isMeshLoaded("terrain"));
    EXPECT_TRUE(cache.isMeshLoaded("HILLS"));
}

} // namespace
} // namespace meshtest
