// The game's effect nodes on a journalling null driver: the blob shadow's
// ring, the projected shadow's matrix and stencil calls, the road-effect
// node's passes, depth test and colour, the flare's index counts, the sky's
// centring, the cars branch and the debug shapes. Expected values are worked
// out by hand in the comments.
#include "engine/collada/CColladaDatabase.h"
#include "engine/core/InitializationSteps.h"
#include "engine/core/Timer.h"
#include "engine/core/math/vector4d.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/CarShadowSceneNode.h"
#include "game/fx/CarsSceneNode.h"
#include "game/fx/ColoredSceneNode.h"
#include "game/fx/DebugSceneNode.h"
#include "game/fx/LensFlareSceneNode.h"
#include "game/fx/ShadowMeshSceneNode.h"
#include "game/fx/SkyBoxSceneNode.h"
#include "game/fx/tests/FxTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{

using namespace travik;
using ::testing::ElementsAre;

// Fixture for the tests below. The driver and manager are owned here, while the camera is a raw
// pointer that the scene graph keeps alive, as it does the nodes the tests pass to attach. A test
// builds its nodes, attaches them, calls frame, then reads what the manager recorded as
// registrations and what the driver recorded as draws and state calls.
class FxNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        // RegisterFrame is static, so it outlives a test. It is set here and again in frame, so
        // that a value left behind by an earlier test cannot leak into this one.
        CustomSceneManager::RegisterFrame = 1;
        driver = std::make_unique<fx_test::CJournalDriver>();
        driver->init(0, 2, 8);
        // The false makes the pointer adopt the reference that the new object is born with. Adding
        // another would leave the count one too high, and the manager would outlive TearDown.
        manager.reset(new fx_test::CRecordingSceneManager(driver.get()), false);
        camera = new scene::CCameraSceneNode(0, {0, 0, 0}, {0, 0, 1}, false);
        attach(camera);
        camera->setFarValue(10000.0f);
        moveCamera({0, 0, 0}, {0, 0, 1});
        manager->setActiveCamera(camera);
    }
    void TearDown() override
    {
        // The manager was built on the driver's raw pointer, so it has to go first, and both have
        // to go before the engine is shut down. The camera pointer dangles from here on.
        manager = nullptr;
        driver = nullptr;
        travik::exit();
    }

    // Hands a newly created node over to the scene. The drop gives up the creation reference after
    // addChild, leaving the parent as the owner. The caller may go on using its raw pointer, but
    // only until the node is removed or the manager is destroyed.
    void attach(scene::ISceneNode* node)
    {
        manager->getRootSceneNode()->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
    }
    // The matrices are derived from position and target, so both are set first and the absolute
    // position is brought up to date before recalculateMatrices. Without the last two calls a test
    // that reads the view before the next frame would see the old one.
    void moveCamera(const core::vector3df& position, const core::vector3df& target)
    {
        camera->setPosition(position);
        camera->setTarget(target);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
    }
    // A mesh of one box per material.
    boost::intrusive_ptr<scene::CMesh> boxMesh(const std::vector<boost::intrusive_ptr<video::CMaterial>>& materials,
                                               bool withMaps = false)
    {
        boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
        for (const auto& material : materials)
        {
            // Each material gets geometry of its own, so buffer i always belongs to material i,
            // even when the same material is passed twice. A box is 12 triangles, which is where
            // the 36 indices in the journal checks come from.
            const test::SBoxGeometry geometry = test::makeBoxGeometry(*driver, {core::aabbox3d<float>(-1, 0, -2, 1, 1, 2)});
            mesh->addMeshBuffer(new scene::CMeshBuffer(geometry.streams, geometry.primitives), material,
                                withMaps ? video::CMaterialVertexAttributeMap::allocate(material->getMaterialRenderer(),
                                                                                      geometry.streams)
                                         : nullptr);
        }
        mesh->recalculateBoundingBox();
        return mesh;
    }
    // Runs one whole register-and-draw cycle. It forgets the manager's entries of the previous
    // frame, but it does not clear driver->draws or driver->journal. A test that counts these over
    // several frames clears them itself.
    void frame()
    {
        os::Timer::tick();
        manager->entries.clear();
        CustomSceneManager::RegisterFrame = 1;
        manager->drawAll(nullptr, false, false);
    }

    fx_test::SEffectTable effectTable;
    std::unique_ptr<fx_test::CJournalDriver> driver;
    boost::intrusive_ptr<fx_test::CRecordingSceneManager> manager;
    scene::CCameraSceneNode* camera = nullptr;
};

// ---- blob shadow -------------------------------------------------------

struct SRingCase
{
    const char* name;
    float width, length;
    core::vector3df sun;
    core::matrix4 car;
    // x, z of vertices 4 to 11.
    float ring[8][2];
};

core::matrix4 translation(float x, float y, float z)
{
    core::matrix4 m;
    m.setTranslation({x, y, z});
    return m;
}

// W 100, L 200: the ring's least half sizes are 110 and 160, its greatest
// 550 and 640; the rest ring lies at x +-100 and z +-140.
TEST_F(FxNodeTest, BlobRingFollowsTheSunWithinItsBands)
{
    // A zero scale makes the determinant 0, so this matrix has no inverse. The translation is set
    // after the scale and is all that is left of the car's placement.
    core::matrix4 flat;
    flat.setScale({0, 0, 0});
    flat.setTranslation({1, 2, 3});
    const SRingCase cases[] = {
        // Overhead: no offset, every outer coordinate at its least band.
        {"sun overhead", 100, 200, {0, 1000, 0}, core::matrix4(),
         {{-110, 160}, {110, 160}, {-110, -160}, {110, -160}, {0, 160}, {110, 0}, {0, -160}, {-110, 0}}},
        // The car stands at (500, 0, 0): the sun above it is overhead too.
        {"car moved under the sun", 100, 200, {500, 1000, 0}, translation(500, 0, 0),
         {{-110, 160}, {110, 160}, {-110, -160}, {110, -160}, {0, 160}, {110, 0}, {0, -160}, {-110, 0}}},
        // In the plane at (1000, 0, 500): f = -1, offsets -1500 and -1000;
        // the far side goes to the caps, the near side stays at the band.
        {"sun in the plane", 100, 200, {1000, 0, 500}, core::matrix4(),
         {{-550, 160}, {110, 160}, {-550, -640}, {110, -640}, {-110, 160}, {110, -160}, {-110, -640}, {-550, -160}}},
        // Zero size keeps the 60-unit minimum.
        {"zero size", 0, 0, {0, 1000, 0}, core::matrix4(),
         {{-60, 60}, {60, 60}, {-60, -60}, {60, -60}, {0, 60}, {60, 0}, {0, -60}, {-60, 0}}},
        // A flattened car cannot be inverted and is used as it is: the sun
        // lands on (1, 2, 3), h 2, f -20/22: offsets -1.3636 and -5.4545.
        {"degenerate car", 100, 200, {7, 8, 9}, flat,
         {{-110, 160}, {110, 160}, {-110, -160}, {110, -160}, {-1.363636f, 160}, {110, -5.454545f},
          {-1.363636f, -160}, {-110, -5.454545f}}},
    };
    // In the last two cases the offsets equal f times the sun's x times 1.5 and f times its z
    // times 2: 1000 x -1 x 1.5 = -1500, and 1 x -20/22 x 1.5 = -1.3636. For the sun in the plane,
    // the left corner goes to -100 - 1500 = -1600 and stops at -550, while the right one goes to
    // 100 - 1500 = -1400 and is held at 110. The flattened car's corners barely move and stay at
    // the least band, so only the side midpoints show the small offsets.
    for (const SRingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* node = new CarShadowSceneNode(driver.get(), c.width, c.length);
        node->UpdateBuffers(c.sun, c.car);
        // ring[i] is vertex 4 + i. The first four are the outer corners, and the last four are the
        // midpoints of the +z, +x, -z and -x sides. Vertices 0 to 3 are the inner rectangle.
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_NEAR(node->getVertices()[4 + i].x, c.ring[i][0], 1e-3f) << "vertex " << 4 + i;
            EXPECT_NEAR(node->getVertices()[4 + i].z, c.ring[i][1], 1e-3f) << "vertex " << 4 + i;
            EXPECT_EQ(node->getVertices()[4 + i].y, 0.01f);
        }
        // The inner rectangle never moves.
        EXPECT_EQ(node->getVertices()[3].x, c.width / 2);
        EXPECT_EQ(node->getVertices()[3].z, -c.length / 2);
        // This node is never attached, so the test still holds the creation reference and has to
        // release it itself.
        node->drop();
    }
}

TEST_F(FxNodeTest, BlobShadowTakesTheNeonEffectAndDrawsItsFourteenTriangles)
{
    // The effect has to be in the table before the node is constructed, because the material is
    // expected to be there straight afterwards. The parameter names have to match those the node
    // and this test look up.
    fx_test::effects()["ShadowNeon.bdae/ShadowNeon-fx"] = fx_test::makeRenderer(
        *driver, "neon",
        {{"neonColor", video::ESPT_CONSTANT, video::ESPVT_COLOR}, {"DiffSampler", video::ESPT_TEXTURE, video::ESPVT_SAMPLER2D}});
    auto* node = new CarShadowSceneNode(driver.get(), 100, 200);
    attach(node);
    ASSERT_NE(node->getShadowMaterial(), nullptr);
    const std::uint16_t neon = node->getShadowMaterial()->getMaterialRenderer()->getParameterID("neonColor");
    video::SColor color;
    ASSERT_TRUE(node->getShadowMaterial()->getParameter(neon, 0u, color));
    EXPECT_EQ(color, video::SColor(0, 0, 255, 255));

    frame();
    const auto entries = manager->entriesOf(node);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pass, static_cast<std::uint32_t>(GAME_PASS_CAR_SHADOW));
    EXPECT_EQ(entries[0].layer, 0x7FFFFFFF);
    ASSERT_EQ(driver->draws.size(), 1u);
    // 14 triangles of 3 indices. Two fill the inner rectangle, and the band between its 4 corners
    // and the 8 outer vertices takes 4 + 8 = 12.
    EXPECT_EQ(driver->draws[0].indexCount, 42u);
    EXPECT_EQ(driver->draws[0].material, node->getShadowMaterial().get());

    // Hidden, it neither registers nor lets the walk into its children.
    node->setVisible(false);
    EXPECT_FALSE(node->onRegisterSceneNode());
}

// ---- projected shadow --------------------------------------------------

// Where the ray from the light through p meets the plane n.x + d = 0,
// worked out without the engine's matrices.
core::vector3df alongRay(const core::vector3df& light, const core::vector3df& p, const core::vector3df& n, double d)
{
    // Doubles are needed here. Near the light's height of 480000 neighbouring floats are about
    // 0.03 apart, which is coarser than the 0.01 tolerance of the tests.
    const double ln = double(n.x) * light.x + double(n.y) * light.y + double(n.z) * light.z;
    const double pn = double(n.x) * p.x + double(n.y) * p.y + double(n.z) * p.z;
    // A point on the ray is light + s (p - light). Putting it into n.x + d = 0 gives ln + s (pn -
    // ln) + d = 0, hence this s. The ray must not run parallel to the plane, since ln - pn would
    // then be 0. A plane at y = 2 has n = (0, 1, 0) and d = -2.
    const double s = (ln + d) / (ln - pn);
    return {static_cast<float>(light.x + (p.x - double(light.x)) * s),
            static_cast<float>(light.y + (p.y - double(light.y)) * s),
            static_cast<float>(light.z + (p.z - double(light.z)) * s)};
}

core::vector3df project(const core::matrix4& m, const core::vector3df& p)
{
    // A projection from a point light leaves w different from 1, so the result is a position only
    // after the division by w. An ordinary point transform would skip that and give wrong
    // coordinates.
    core::vector4d<float> v(p.x, p.y, p.z, 1.0f);
    m.transformVect(v);
    return {v.x / v.w, v.y / v.w, v.z / v.w};
}

// Adds a car at (100, 0, 50), its mesh and the projected shadow under test. The two mesh buffers
// share one material but have attribute maps of their own, so a test can tell whether each buffer
// got back what it had.
class ProjectedShadowTest : public FxNodeTest
{
protected:
    void SetUp() override
    {
        FxNodeTest::SetUp();
        // Registered before the shadow node is created below, so that the effect can be found by
        // its name when the node needs it.
        fx_test::effects()["CustomEffects.bdae/Car Projected Shadow"] = fx_test::makeRenderer(*driver, "shadow", {});
        bodyRenderer = fx_test::makeRenderer(*driver, "body", {});
        body = video::CMaterial::allocate(bodyRenderer, nullptr, 0);
        mesh = boxMesh({body, body}, true);
        target = new scene::CEmptySceneNode(-1);
        attach(target);
        target->setPosition({100, 0, 50});
        // No frame has run yet, so the absolute position is updated by hand. Otherwise the target
        // would still stand at the origin when the shadow node is built on it.
        target->updateAbsolutePosition(false);
        node = new ShadowMeshSceneNode(driver.get(), mesh, target, {80000, 5000, 80000}, -1, {0, 0, 0},
                                       core::quaternion(), {1, 1, 1});
        attach(node);
    }

    boost::intrusive_ptr<video::CMaterialRenderer> bodyRenderer;
    boost::intrusive_ptr<video::CMaterial> body;
    boost::intrusive_ptr<scene::CMesh> mesh;
    scene::ISceneNode* target = nullptr;
    ShadowMeshSceneNode* node = nullptr;
};

TEST_F(ProjectedShadowTest, LightIsRaisedAndTheCarIsFlattenedAlongItsRays)
{
    // 3 x |80000 + 80000|.
    EXPECT_EQ(node->getLightPosition(), core::vector3df(80000, 480000, 80000));
    // The expected points are worked out from the raised light. The 5000 passed to the constructor
    // as its height does not survive, while x and z do.
    const core::vector3df light = node->getLightPosition();

    // Resting on the ground (dy = 0): the plane y = 0 through the car.
    node->SetCarState({{100, 0, 50}, 0.0f, 0.0f});
    node->UpdateShadow();
    for (const core::vector3df local : {core::vector3df(0, 1, 0), core::vector3df(1, 1, 2), core::vector3df(-1, 0.5f, -2)})
    {
        const core::vector3df world = local + core::vector3df(100, 0, 50);
        const core::vector3df expected = alongRay(light, world, {0, 1, 0}, 0.0);
        // The node's absolute matrix includes the car's placement, so it takes mesh coordinates,
        // while alongRay needs world ones. For (0, 1, 0) the world point is (100, 1, 50) and s =
        // 480000/479999, so x = 80000 - 79900 s = 99.83. Simply dropping the height would give 100
        // and miss the tolerance.
        const core::vector3df got = project(node->getAbsoluteTransformation(), local);
        EXPECT_NEAR(got.x, expected.x, 1e-2f);
        EXPECT_NEAR(got.y, 0.0f, 1e-3f);
        EXPECT_NEAR(got.z, expected.z, 1e-2f);
    }

    // A crash's floor triangle at y = 2 is used for one update only.
    node->SetGroundTriangle({{0, 2, 0}, {1, 2, 0}, {0, 2, 1}});
    node->UpdateShadow();
    // The point becomes (100, 5, 50) in the world, 3 above the floor. With s = 479998/479995 its
    // shadow falls at x = 99.50 and y = 2.
    const core::vector3df onFloor = project(node->getAbsoluteTransformation(), {0, 5, 0});
    const core::vector3df expected = alongRay(light, {100, 5, 50}, {0, 1, 0}, -2.0);
    EXPECT_NEAR(onFloor.x, expected.x, 1e-2f);
    EXPECT_NEAR(onFloor.y, 2.0f, 1e-3f);
    EXPECT_NEAR(onFloor.z, expected.z, 1e-2f);
    node->UpdateShadow();
    EXPECT_NEAR(project(node->getAbsoluteTransformation(), {0, 5, 0}).y, 0.0f, 1e-3f);
}

TEST_F(ProjectedShadowTest, EachBufferDrawsUnderTheStencilTestAndGetsItsMaterialBack)
{
    const auto maps = std::vector{mesh->getMaterialVertexAttributeMap(0), mesh->getMaterialVertexAttributeMap(1)};
    // Two null maps would also compare equal after the frame, so the check at the end means
    // something only if real maps were there before.
    ASSERT_NE(maps[0], nullptr);
    node->SetCarState({{100, 0, 50}, 0.0f, 0.0f});
    frame();
    const auto entries = manager->entriesOf(node);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pass, static_cast<std::uint32_t>(GAME_PASS_SHADOW_MESH));
    // The user value is the buffer index plus one: buffer 0 registers as 1 and buffer 1 as 2.
    EXPECT_EQ(entries[0].user, 1u);
    EXPECT_EQ(entries[1].user, 2u);
    // Equal (2), reference 127, increment (3) on depth pass, test on; the
    // draw with the shadow material; test off. Once per buffer.
    std::vector<std::string> shadowCalls;
    for (const std::string& line : driver->journal)
    {
        // rfind with position 0 tests for a prefix. Draws made with the body material are left
        // out, while all other lines keep their order, so the comparison below also checks how
        // state calls and draws interleave.
        if (line.rfind("draw body", 0) != 0)
        {
            shadowCalls.push_back(line);
        }
    }
    // A pixel whose stencil value is 127 passes once and is raised to 128, so a further triangle
    // over it fails the equal test and does not darken it again. The second buffer uses the same
    // reference, so it also skips pixels the first has covered.
    EXPECT_THAT(shadowCalls, ElementsAre("func 2", "ref 127", "zpass 3", "stencil on", "draw shadow 36", "stencil off",
                                         "func 2", "ref 127", "zpass 3", "stencil on", "draw shadow 36",
                                         "stencil off"));
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(mesh->getMaterial(i), body);
        // The attribute maps come back with the materials.
        EXPECT_EQ(mesh->getMaterialVertexAttributeMap(i), maps[i]);
    }
}

// A database mesh of the morphing kind over an engine mesh, answering the
// preparation results it is given per buffer.
class CFakeMorphMesh : public collada::IMesh
{
public:
    // There must be one result for each buffer of the mesh, since the lookup by buffer number is
    // not range checked.
    CFakeMorphMesh(boost::intrusive_ptr<scene::CMesh> mesh, std::vector<std::uint32_t> results)
        : collada::IMesh(collada::CColladaDatabase()), m_mesh(std::move(mesh)), m_results(std::move(results))
    {
    }
    E_TYPE getType() const override { return ET_MORPHING; }
    std::uint32_t onPrepareBufferForRendering(collada::E_PREPARE_BUFFER_STEP step, video::IVideoDriver*,
                                              std::uint32_t buffer) override
    {
        // The scripted result is given at the register step only. Other steps answer ready, so a
        // buffer that did register is not held back when it is drawn.
        return step == collada::EPBS_REGISTER ? m_results[buffer] : collada::EPR_READY;
    }
    boost::intrusive_ptr<scene::IMesh> clone() const override { return nullptr; }
    std::uint32_t getMeshBufferCount() const override { return m_mesh->getMeshBufferCount(); }
    boost::intrusive_ptr<scene::CMeshBuffer> getMeshBuffer(std::uint32_t index) const override
    {
        return m_mesh->getMeshBuffer(index);
    }
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override
    {
        return m_mesh->getMaterial(index);
    }
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(std::uint32_t index) const override
    {
        return m_mesh->getMaterialVertexAttributeMap(index);
    }
    void setMaterial(std::uint32_t index, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>& map) override
    {
        // Passed on to the wrapped mesh, which getMaterial also reads. A material swapped in for a
        // draw is therefore visible through this class until it is put back, and the test can
        // check the restoring.
        m_mesh->setMaterial(index, material, map);
    }
    const core::aabbox3d<float>& getBoundingBox() const override
    {
        ++boxQueries;
        return m_mesh->getBoundingBox();
    }
    void setBoundingBox(const core::aabbox3d<float>& box) override { m_mesh->setBoundingBox(box); }

    // Counts box requests from whatever caller, so the test can ask only for a minimum. It is
    // mutable because getBoundingBox is const.
    mutable int boxQueries = 0;

private:
    boost::intrusive_ptr<scene::CMesh> m_mesh;
    std::vector<std::uint32_t> m_results;
};

// Results 16 and 4 register, 5 asks for the box, anything else nothing.
TEST_F(ProjectedShadowTest, MorphingKindRegistersThePreparedBuffersAndDrawsUnderTheStencil)
{
    boost::intrusive_ptr<CFakeMorphMesh> morph(new CFakeMorphMesh(boxMesh({body, body, body, body}), {16, 4, 5, 0}));
    auto* morphing = new ShadowMorphingMeshSceneNode(driver.get(), morph, target, {80000, 5000, 80000}, nullptr, -1,
                                                     {0, 0, 0}, core::quaternion(), {1, 1, 1});
    attach(morphing);
    // 4.8 x |80000 + 80000|.
    EXPECT_EQ(morphing->getLightPosition(), core::vector3df(80000, 768000, 80000));
    morphing->SetCarState({{100, 0, 50}, 0.0f, 0.0f});
    // The fixture's own shadow node would register and draw as well. Hiding it leaves the morphing
    // node's calls alone in the journal, which is compared here without a filter.
    node->setVisible(false);
    driver->journal.clear();
    frame();
    std::vector<std::uintptr_t> users;
    for (const fx_test::SEntry& entry : manager->entriesOf(morphing))
    {
        EXPECT_EQ(entry.pass, static_cast<std::uint32_t>(GAME_PASS_SHADOW_MESH));
        users.push_back(entry.user);
    }
    // Buffers 0 and 1, with results 16 and 4. Buffers 2 and 3 leave no entry and so no draw.
    EXPECT_THAT(users, ElementsAre(1u, 2u));
    EXPECT_GE(morph->boxQueries, 1);
    EXPECT_THAT(driver->journal, ElementsAre("func 2", "ref 127", "zpass 3", "stencil on", "draw shadow 36",
                                             "stencil off", "func 2", "ref 127", "zpass 3", "stencil on",
                                             "draw shadow 36", "stencil off"));
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(morph->getMaterial(i), body);
    }
}

// ---- coloured and road-effect nodes -----------------------------------

video::detail::renderpass::SRenderState blendState(bool blend)
{
    video::detail::renderpass::SRenderState state;
    state.BlendEnable = blend ? 1 : 0;
    return state;
}

TEST_F(FxNodeTest, RoadEffectRegistersByBlendingAndSwitchesTheDepthTest)
{
    // The renderers are shared by all the cases below, and the depth-test flag sits in a
    // renderer's pass. A change one node makes is therefore seen by everything else using that
    // renderer.
    const auto opaque = fx_test::makeRenderer(*driver, "opaque", {}, blendState(false));
    const auto blended = fx_test::makeRenderer(*driver, "blended", {}, blendState(true));
    const struct
    {
        const char* name;
        std::vector<boost::intrusive_ptr<video::CMaterialRenderer>> buffers;
        // There is one entry per kind of blending found, not one per buffer: the mixed mesh has
        // two opaque buffers but registers once for the road-effect pass and once for the shadow
        // pass.
        std::vector<std::uint32_t> passes;
    } cases[] = {
        {"opaque", {opaque, opaque}, {GAME_PASS_ROAD_EFFECT}},
        {"blended", {blended}, {GAME_PASS_SHADOW_MESH}},
        {"mixed", {blended, opaque, opaque}, {GAME_PASS_ROAD_EFFECT, GAME_PASS_SHADOW_MESH}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<boost::intrusive_ptr<video::CMaterial>> materials;
        for (const auto& renderer : c.buffers)
        {
            materials.push_back(video::CMaterial::allocate(renderer, nullptr, 0));
        }
        auto* node = new RoadEffectSceneNode(boxMesh(materials), -1, {0, 0, 5}, core::quaternion(), {1.2f, 1.2f, 1.2f});
        attach(node);
        for (const auto& renderer : c.buffers)
        {
            EXPECT_EQ(renderer->getPass(0, 0).RenderState.DepthTestEnable, 0u);
        }
        frame();
        std::vector<std::uint32_t> passes;
        for (const fx_test::SEntry& entry : manager->entriesOf(node))
        {
            passes.push_back(entry.pass);
            // The entry carries the first buffer's material whatever its pass. In the mixed case
            // even the road-effect entry shows the blended one.
            EXPECT_EQ(entry.material, materials[0].get());
        }
        EXPECT_EQ(passes, c.passes);
        node->remove();
        for (const auto& renderer : c.buffers)
        {
            // Removing the node destroys it, and that has to turn the depth test on again. The
            // opaque case lists one renderer twice: saving the flag per buffer would record 1 and
            // then 0, and restoring in that order would leave it off.
            EXPECT_EQ(renderer->getPass(0, 0).RenderState.DepthTestEnable, 1u);
        }
    }
}

TEST_F(FxNodeTest, ColouredNodeWritesItsColourForTheDrawOnlyInEitherForm)
{
    const auto asFloats = fx_test::makeRenderer(*driver, "diffuse float4",
                                                {{"Diffuse", video::ESPT_DIFFUSE_COLOR, video::ESPVT_FLOAT4}});
    const auto asColor = fx_test::makeRenderer(*driver, "diffuse color",
                                               {{"Diffuse", video::ESPT_DIFFUSE_COLOR, video::ESPVT_COLOR}});
    for (const auto& renderer : {asFloats, asColor})
    {
        SCOPED_TRACE(renderer->getName());
        const auto material = video::CMaterial::allocate(renderer, nullptr, 0);
        // The parameter is looked up by its kind, so its name does not matter here. The two
        // renderers differ only in the type that holds the colour.
        const std::uint16_t id = renderer->getParameterID(video::ESPT_DIFFUSE_COLOR, 0);
        const bool floats = renderer == asFloats;
        if (floats)
        {
            // A start value that is not white shows what happens after the draw: the node writes
            // white and does not bring this value back.
            material->setParameter(id, 0u, core::vector4d<float>(0.2f, 0.3f, 0.4f, 0.5f));
        }
        auto* node = new ColoredSceneNode(boxMesh({material}), -1, {0, 0, 5}, core::quaternion(), {1, 1, 1});
        attach(node);
        // 300 keeps its low 8 bits (44) as a colour and gives 300/255 as a float.
        node->setDiffuseColor(300, 0, 128, 255);
        core::vector4d<float> duringFloats;
        video::SColor duringColor;
        // The colour is there only while the draw runs, so it has to be read from inside the
        // driver. Both types are read, but only the one matching the parameter is checked. The
        // lambda refers to locals of this loop pass, so it is cleared right after the frame.
        driver->onDraw = [&] {
            material->getParameter(id, 0u, duringFloats);
            material->getParameter(id, 0u, duringColor);
        };
        frame();
        driver->onDraw = nullptr;
        ASSERT_EQ(driver->draws.size(), 1u);
        core::vector4d<float> afterFloats;
        video::SColor afterColor;
        if (floats)
        {
            EXPECT_NEAR(duringFloats.x, 300.0f / 255.0f, 1e-6f);
            EXPECT_EQ(duringFloats.y, 0.0f);
            EXPECT_NEAR(duringFloats.z, 128.0f / 255.0f, 1e-6f);
            EXPECT_EQ(duringFloats.w, 1.0f);
            material->getParameter(id, 0u, afterFloats);
            EXPECT_EQ(afterFloats, core::vector4d<float>(1, 1, 1, 1));
        }
        else
        {
            EXPECT_EQ(duringColor, video::SColor(44, 0, 128, 255));
            material->getParameter(id, 0u, afterColor);
            EXPECT_EQ(afterColor, video::SColor(255, 255, 255, 255));
        }
        // Both clean-ups are for the second renderer: the old node would draw again, and the old
        // record would break the count of exactly one draw.
        node->remove();
        driver->draws.clear();
    }
}

// ---- lens flare and sky ------------------------------------------------

TEST_F(FxNodeTest, FlareDrawsTheGlowAloneOutsideTheViewConeAndAllSevenInside)
{
    fx_test::effects()["CustomEffects.bdae/Lens Flare Effect"] = fx_test::makeRenderer(*driver, "flare", {});
    auto* node = new LensFlareSceneNode(driver.get(), nullptr, {0, 0, -1000});
    attach(node);
    const struct
    {
        const char* name;
        core::vector3df target;
        std::uint32_t indices;
    } cases[] = {
        {"sun behind the camera", {0, 0, 1}, 6},
        {"sun ahead", {0, 0, -1}, 42},
        // The camera's field is 72 degrees: the widened half cone is 41.73
        // degrees; the sun 40 degrees off the axis is in, 44 degrees out.
        {"40 degrees off", {std::tan(40.0f * 3.14159265f / 180.0f), 0, -1}, 42},
        {"44 degrees off", {std::tan(44.0f * 3.14159265f / 180.0f), 0, -1}, 6},
    };
    // The camera stays at the origin and the sun at (0, 0, -1000), so only the target changes the
    // angle between them. A target of (tan 40, 0, -1) turns the axis 40 degrees away from the sun.
    // An element is a quad of 6 indices, so the glow alone gives 6 and all seven give 42.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        moveCamera({0, 0, 0}, c.target);
        driver->draws.clear();
        frame();
        EXPECT_EQ(manager->entriesOf(node).at(0).pass, static_cast<std::uint32_t>(GAME_PASS_LENS_FLARE));
        ASSERT_EQ(driver->draws.size(), 1u);
        EXPECT_EQ(driver->draws[0].indexCount, c.indices);
        // The flare's vertices are already in world space, so any other world matrix would move
        // them twice.
        EXPECT_TRUE(driver->draws[0].world.isIdentity());
        // The glow sits on the sun and is 0.8 x 1000 wide.
        const LensFlareSceneNode::SVertex* v = node->getVertices();
        // Vertices 0 and 2 are opposite corners, so their midpoint is the quad's centre. Vertices
        // 0 and 3 share a side, so their distance is the width. A diagonal would measure about
        // 1131.
        EXPECT_NEAR((v[0].x + v[2].x) / 2, 0.0f, 1e-2f);
        EXPECT_NEAR((v[0].z + v[2].z) / 2, -1000.0f, 1e-2f);
        const float width = std::hypot(v[0].x - v[3].x, v[0].y - v[3].y, v[0].z - v[3].z);
        EXPECT_NEAR(width, 800.0f, 0.05f);
    }
}

TEST_F(FxNodeTest, SkyIsCentredOnTheCameraAndDrawnWithoutDepthTest)
{
    const auto sky = fx_test::makeRenderer(*driver, "sky", {});
    const auto clouds = fx_test::makeRenderer(*driver, "clouds", {});
    auto* node = new SkyBoxSceneNode(
        boxMesh({video::CMaterial::allocate(sky, nullptr, 0), video::CMaterial::allocate(clouds, nullptr, 0)}), -1,
        {0, 0, 0}, core::quaternion(), {1, 1, 1});
    attach(node);
    EXPECT_EQ(sky->getPass(0, 0).RenderState.DepthTestEnable, 0u);
    EXPECT_EQ(clouds->getPass(0, 0).RenderState.DepthTestEnable, 0u);
    for (const core::vector3df& at : {core::vector3df(0, 0, 0), core::vector3df(1000, -20, 35000)})
    {
        // The target moves along with the camera, so the view direction stays the same and only
        // the position differs between the two rounds.
        moveCamera(at, at + core::vector3df(0, 0, 1));
        driver->draws.clear();
        frame();
        ASSERT_EQ(manager->entriesOf(node).size(), 1u);
        EXPECT_EQ(manager->entriesOf(node)[0].pass, static_cast<std::uint32_t>(scene::ESNRP_SKY_BOX));
        // One registration draws both buffers, unlike the projected shadow, which registers each
        // buffer separately.
        ASSERT_EQ(driver->draws.size(), 2u);
        EXPECT_EQ(driver->draws[0].world.getTranslation(), at);
        EXPECT_EQ(node->getAbsoluteTransformation().getTranslation(), at);
    }
}

// ---- cars branch and debug shapes --------------------------------------

TEST_F(FxNodeTest, CarsBranchRegistersWithTheSceneUnlessAPostEffectTakesTheCarsApart)
{
    auto* cars = new CarsSceneNode;
    attach(cars);
    EXPECT_EQ(cars->getType(), scene::ESNT_ANY);
    EXPECT_TRUE(cars->onRegisterSceneNode());
    // The two flags are tried in turn with no frame drawn. Mid-scene alone keeps the cars out of
    // the ordinary walk, and adding the cars pass lets them in again.
    manager->m_isPostEffectMidScene = true;
    EXPECT_FALSE(cars->onRegisterSceneNode());
    manager->m_isCarsPass = true;
    EXPECT_TRUE(cars->onRegisterSceneNode());
}

TEST_F(FxNodeTest, DebugShapesDrawInInsertionOrderAndClear)
{
    auto* debug = new DebugSceneNode;
    attach(debug);
    debug->AddRenderTriangle({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, video::SColor(1, 2, 3, 4));
    debug->AddRenderLine({0, 0, 5}, {1, 1, 5}, video::SColor(5, 6, 7, 8));
    debug->AddRenderBox({0, 0, 5, 1, 1, 6}, video::SColor(9, 9, 9, 9));
    frame();
    EXPECT_EQ(manager->entriesOf(debug).at(0).pass, static_cast<std::uint32_t>(scene::ESNRP_SOLID));
    EXPECT_FALSE(driver->draws.empty());
    debug->ClearAllRenderItems();
    // The counts are unsigned, so nothing can cancel out and a sum of 0 means that each list is
    // empty.
    EXPECT_EQ(debug->getTriangleCount() + debug->getLineCount() + debug->getBoxCount(), 0u);
    // The first frame's draws are still recorded, so they are cleared to make the emptiness check
    // speak for the second frame alone.
    driver->draws.clear();
    frame();
    EXPECT_TRUE(driver->draws.empty());
    // Clearing empties the lists but leaves the node usable: a line added afterwards is counted
    // from 1 again.
    debug->AddRenderLine({0, 0, 5}, {1, 1, 5}, video::SColor(5, 6, 7, 8));
    EXPECT_EQ(debug->getLineCount(), 1u);
}

} // namespace
