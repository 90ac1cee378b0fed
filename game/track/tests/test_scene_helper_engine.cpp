// The scene helpers that make nodes, materials and textures through a real
// OpenGL ES 2.0 driver on Mesa and a scene manager, and the rank helpers
// over race cars and the car catalogue.
#include "engine/core/InitializationSteps.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/car/RaceCar.h"
#include "game/level/SceneHelper.h"
#include "game/fx/CustomSceneManager.h"
#include "game/track/TrackRoadMaterials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{

using namespace travik;

// Fixture giving each test its own file system, OpenGL ES 2.0 driver and scene manager, built in
// that order because each later object is handed the earlier ones as plain pointers. Tests call
// the helpers with these objects and then read back the nodes, materials or textures that came
// out.
class SceneHelperOnMesa : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        fileSystem = new io::CFileSystem;
        video::SDriverParameters parameters;
        parameters.WindowSize = {32, 32};
        parameters.FileSystem = fileSystem.get();
        // The false tells the smart pointer not to add a reference, so it takes over the one the
        // new driver already carries. Adding another would leave the count one too high, and the
        // driver would outlive TearDown. The manager is taken over the same way.
        driver.reset(static_cast<video::COpenGLES2Driver*>(video::createOpenGLES2Driver(nullptr, parameters)), false);
        // A fatal failure here leaves SetUp and skips the test body, but GoogleTest still runs
        // TearDown. That works because setting an empty pointer to null does nothing, and init
        // still gets its matching exit.
        ASSERT_NE(driver, nullptr);
        manager = boost::intrusive_ptr<CustomSceneManager>(
            new CustomSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr), false);
    }
    void TearDown() override
    {
        // Users go before what they use: the manager was given the driver and the file system, the
        // driver was given the file system. The engine is shut down last, when the fixture no
        // longer holds these objects; left to the fixture's destructor, they would be released
        // after travik::exit.
        manager = nullptr;
        driver = nullptr;
        fileSystem = nullptr;
        travik::exit();
    }
    // Counts direct children of the root, not deeper nodes. Tests compare the number before and
    // after a call, so they do not depend on what the manager puts there itself.
    std::size_t children() const { return manager->getRootSceneNode()->getChildren().size(); }

    // A member, so it is constructed before SetUp makes the driver and lasts until after TearDown
    // has let the driver go.
    scenetest::SBuiltInEffects effects;
    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    boost::intrusive_ptr<video::COpenGLES2Driver> driver;
    boost::intrusive_ptr<CustomSceneManager> manager;
};

TEST_F(SceneHelperOnMesa, GenericTexturesAreClampedWithoutMipMapsAndRemovedByNameOrReference)
{
    // The option has to be on beforehand, or the later check that it comes back would prove
    // nothing. The helper must turn mip-maps off for its own texture without changing what later
    // textures get.
    ASSERT_NE(driver->getOptions() & video::EVDO_GENERATE_MIPMAPS, 0u);
    boost::intrusive_ptr<video::ITexture> texture = SceneHelper::GetGenericTexture(driver.get(), 16, 8, "screen");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelFormat(), video::EPF_R8G8B8A8);
    EXPECT_EQ(texture->getSize().width, 16);
    EXPECT_EQ(texture->getSize().height, 8);
    // Both 0 and 1 are accepted. The filter checks below depend on there being no further level to
    // blend with.
    EXPECT_LE(texture->getMipmapCount(), 1);
    EXPECT_EQ(texture->getWrapS(), video::ETC_CLAMP_TO_EDGE);
    EXPECT_EQ(texture->getWrapT(), video::ETC_CLAMP_TO_EDGE);
    EXPECT_NE(driver->getOptions() & video::EVDO_GENERATE_MIPMAPS, 0u) << "the driver's option comes back";

    // A one-level texture keeps its filter when asked for a mip-map one;
    // the magnification filter changes.
    const video::E_TEXTURE_FILTER_TYPE before = texture->getMinFilter();
    SceneHelper::SetMinMagFilters(texture.get(), video::ETFT_LINEAR_MIPMAP_LINEAR, video::ETFT_NEAREST);
    EXPECT_EQ(texture->getMinFilter(), before);
    EXPECT_EQ(texture->getMagFilter(), video::ETFT_NEAREST);
    // Nearest filtering needs no mip-map level, so this time the minification filter is taken.
    // Together with the call above, this shows that it is the mip-map filter that is refused, not
    // every change of minification.
    SceneHelper::SetMinMagFilters(texture.get(), video::ETFT_NEAREST, video::ETFT_LINEAR);
    EXPECT_EQ(texture->getMinFilter(), video::ETFT_NEAREST);
    EXPECT_EQ(texture->getMagFilter(), video::ETFT_LINEAR);

    video::CTextureManager& textures = *driver->getTextureManager();
    EXPECT_EQ(textures.findTexture("screen"), texture);
    // Unknown names and null references leave everything in place.
    SceneHelper::RemoveTexture(driver.get(), "no such texture", true);
    boost::intrusive_ptr<video::ITexture> none;
    SceneHelper::RemoveTexture(driver.get(), none, true);
    EXPECT_EQ(textures.findTexture("screen"), texture);

    // By reference: the caller's reference goes, and the registry entry.
    SceneHelper::RemoveTexture(driver.get(), texture, false);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(textures.findTexture("screen"), nullptr);

    // By name.
    boost::intrusive_ptr<video::ITexture> named = SceneHelper::GetGenericTexture(driver.get(), 4, 4, "panel");
    ASSERT_NE(named, nullptr);
    // The test gives up its own reference first, so removal by name works on a texture that nobody
    // in the test still holds.
    named = nullptr;
    SceneHelper::RemoveTexture(driver.get(), "panel", true);
    EXPECT_EQ(textures.findTexture("panel"), nullptr);
}

TEST_F(SceneHelperOnMesa, DebugNodesAreMadeUnderTheRootOrTheParent)
{
    const std::size_t before = children();
    scene::ISceneNode* light = SceneHelper::AddGenericLight(manager.get(), core::vector3df(1, 2, 3));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(children(), before + 1);
    EXPECT_EQ(light->getPosition(), core::vector3df(1, 2, 3));
    // The helper returns the base node type, and static_cast checks nothing at run time. The line
    // relies on the helper having made a CLightSceneNode.
    const video::CLight& data = *static_cast<scene::CLightSceneNode*>(light)->getLightData();
    EXPECT_EQ(data.Type, video::ELT_POINT);
    EXPECT_EQ(data.DiffuseColor.r, 1.0f);
    // One step above 30/255 in single precision.
    const float ambient = data.AmbientColor.r;
    // Compared by bits because EXPECT_FLOAT_EQ allows four steps of difference and would accept
    // either neighbour. Dividing 30 by 255 directly rounds to 0x3DF0F0F1, while 30 times the
    // single-precision reciprocal of 255 rounds to 0x3DF0F0F2, the value wanted here.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ambient), 0x3DF0F0F2u);
    EXPECT_EQ(data.Attenuation, core::vector3df(1, 0, 0));

    // The sphere's mesh has radius 5: scaled by 2r/10, radius 3 is 0.6.
    const float red[4] = {1, 0, 0, 1};
    scene::ISceneNode* sphere = SceneHelper::AddSphere(manager.get(), core::vector3df(0, 1, 0), 3.0f, light, red);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getParent(), light);
    EXPECT_FLOAT_EQ(sphere->getScale().x, 0.6f);
    auto* sphereMesh = dynamic_cast<scene::IMeshSceneNode*>(sphere);
    ASSERT_NE(sphereMesh, nullptr);
    const boost::intrusive_ptr<video::CMaterial> sphereMaterial = sphereMesh->getMesh()->getMaterial(0);
    ASSERT_NE(sphereMaterial, nullptr);
    EXPECT_EQ(sphereMaterial->getMaterialRenderer()->getId(),
              driver->getMaterialRendererManager()->getBuiltInRenderer(
                  video::EMT_UNLIT_NON_TEXTURED_BLEND_MATERIAL_COLOR));

    // The cube is scaled by the box's extent, absolute on each axis.
    const core::aabbox3d<float> box(core::vector3df(2, -1, 5), core::vector3df(-2, 3, 4));
    // The parent argument is null, and the check below expects the cube directly under the root.
    // The sphere above was given the light as its parent and went there instead.
    scene::ISceneNode* cube =
        SceneHelper::AddCube(manager.get(), core::vector3df(5, 0, 0), core::vector3df(0, 0, 0), box, nullptr, red);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getParent(), manager->getRootSceneNode());
    // The corners are deliberately not sorted: x runs from 2 to -2, giving 4, y from -1 to 3,
    // giving 4, and z from 5 to 4, giving 1. Without the absolute value, x and z would come out
    // negative and mirror the cube.
    EXPECT_EQ(cube->getScale(), core::vector3df(4, 4, 1));
    EXPECT_EQ(cube->getPosition(), core::vector3df(5, 0, 0));

    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    scene::ISceneNode* named = SceneHelper::AddMeshToScene(manager.get(), mesh, core::vector3df(0, 0, 7), "prop");
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->getName(), "prop");
    EXPECT_EQ(named->getParent(), manager->getRootSceneNode());
    // The returned pointer is borrowed and stays valid just as long as the node hangs in the tree.
    // A count of 2 would mean the helper kept its creation reference, and the node would leak once
    // the root let go.
    EXPECT_EQ(named->getReferenceCount(), 1) << "the root holds the only reference";

    // The catcher has to exist before the failing call to hear its message. A null manager is an
    // expected input: the helper logs an error and returns null.
    travik::test::CLogCatcher log;
    EXPECT_EQ(SceneHelper::AddMeshToScene(nullptr, mesh, core::vector3df(), "x"), nullptr);
    EXPECT_TRUE(log.contains("Error creating node"));
    // Nothing is checked about the printed text. The call passes by getting through a tree that
    // has the sphere two levels below the root, under the light.
    SceneHelper::PrintNodeHierarchy(manager->getRootSceneNode(), 0);
}

// A renderer without the combined-texture techniques leaves every material
// as it was.
TEST_F(SceneHelperOnMesa, TechniqueSwitchKeepsMaterialsWhoseRendererLacksTheTechnique)
{
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    scene::ISceneNode* node = SceneHelper::AddMeshToScene(manager.get(), mesh, core::vector3df(), "n");
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    // The sphere hangs below a node whose mesh has no buffers, so the walk has to get past a mesh
    // without materials before it meets this one.
    scene::ISceneNode* sphere = SceneHelper::AddSphere(manager.get(), core::vector3df(), 1.0f, node, grey);
    const boost::intrusive_ptr<video::CMaterial> material =
        dynamic_cast<scene::IMeshSceneNode*>(sphere)->getMesh()->getMaterial(0);
    const std::uint8_t technique = material->getTechnique();
    RecursiveSetNodeTechnique(manager->getRootSceneNode());
    EXPECT_EQ(material->getTechnique(), technique);
    // A null root is allowed and ends the walk at once.
    RecursiveSetNodeTechnique(nullptr);
}

// Plain and alpha-tested materials take their combined-texture technique
// with the old first pass's blending and a white "env-color"; reflections
// and renderers without the wanted technique keep theirs.
TEST_F(SceneHelperOnMesa, TechniqueSwitchCarriesTheBlendingOver)
{
    video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
    // The renderer is built from a pointer to this definition, and the driver is released in
    // TearDown, after the locals of the test body are gone. Static storage keeps the definition
    // valid through all of that.
    static video::SShaderParameterDef envColor;
    envColor.Name = "env-color";
    envColor.Type = video::ESPT_CONSTANT;
    envColor.ValueType = video::ESPVT_COLORF;
    envColor.Offset = 0;
    const video::SShaderParameterDef* defs[] = {&envColor};
    video::detail::material_renderer_manager::STechniqueList list;
    video::detail::material_renderer_manager::SBuiltPass blended;
    blended.Shader = new scenetest::CTableShader(driver.get());
    blended.RenderState.BlendEnable = 1;
    blended.RenderState.BlendFactorSrc = video::EBF_SRC_ALPHA;
    blended.RenderState.BlendFactorDest = video::EBF_ONE_MINUS_SRC_ALPHA;
    blended.RenderState.BlendColor = video::SColor(0x80402010u);
    // Left as constructed. The blend values expected at the end are set on the "Main" pass alone,
    // so finding them on the other technique shows that they were carried over.
    video::detail::material_renderer_manager::SBuiltPass plain;
    plain.Shader = new scenetest::CTableShader(driver.get());
    list.Techniques.push_back({"Main", {blended}});
    list.Techniques.push_back({"col-tex-comb", {plain}});
    const std::uint16_t sources[] = {0, 0};
    const boost::intrusive_ptr<video::CMaterialRenderer> renderer = renderers.addMaterialRenderer(
        "combined", list, 1, defs, envColor.getByteSize(), 2, sources);
    ASSERT_NE(renderer, nullptr);
    // Technique ids follow the order in which the list was filled: "Main" is 0, which new
    // materials start with, and "col-tex-comb" is 1. The later checks against 0 mean that a
    // material was not switched.
    const std::uint8_t combined = renderer->getTechniqueID("col-tex-comb");
    ASSERT_EQ(combined, 1);

    // All three materials share one renderer, so their names alone decide how the walk treats
    // them.
    const boost::intrusive_ptr<video::CMaterial> body = video::CMaterial::allocate(renderer, "body");
    const boost::intrusive_ptr<video::CMaterial> glass = video::CMaterial::allocate(renderer, "glass_reflection");
    const boost::intrusive_ptr<video::CMaterial> leaf = video::CMaterial::allocate(renderer, "leaf_alphatest");
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    scene::ISceneNode* node = SceneHelper::AddMeshToScene(manager.get(), mesh, core::vector3df(), "car");
    for (const auto& material : {body, glass, leaf})
    {
        // The node keeps the same mesh object, so buffers added after the node was made are still
        // found. They carry no geometry, because the walk looks at materials and nothing is drawn.
        mesh->addMeshBuffer(new scene::CMeshBuffer(nullptr, video::CPrimitiveStream()), material, nullptr);
    }
    // Below another node: the walk reaches the whole tree.
    RecursiveSetNodeTechnique(manager->getRootSceneNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(body->getTechnique(), combined);
    EXPECT_EQ(glass->getTechnique(), 0) << "reflections keep their technique";
    EXPECT_EQ(leaf->getTechnique(), 0) << "no \"col-tex-comb-alpha\" technique";
    // The blending lands in the renderer's pass, not in the material, so every material using this
    // technique of the renderer shares it. The pass must be marked dirty along with the new state.
    const video::SRenderPass& pass = renderer->getPass(combined, 0);
    EXPECT_EQ(pass.RenderState.BlendEnable, 1u);
    EXPECT_EQ(pass.RenderState.BlendFactorSrc, video::EBF_SRC_ALPHA);
    EXPECT_EQ(pass.RenderState.BlendFactorDest, video::EBF_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(pass.RenderState.BlendColor, video::SColor(0x80402010u));
    EXPECT_EQ(pass.RenderStateDirty, 1);
    video::SColorf env;
    ASSERT_TRUE(body->getParameter(renderer->getParameterID("env-color"), 0u, env));
    EXPECT_EQ(env.r, 1.0f);
    EXPECT_EQ(env.a, 1.0f);
}

} // namespace

// The track's road tables: a material holding a reflecting road texture
// among at least two texture names goes once into the specular road list
// with its own technique and "road_lm"; a material with a single name, or
// none reflecting, stays out. Each recorded material gets its combined
// technique noted while keeping its own. The frame's road step switches
// the list to "road_lm" with the sun's direction while the lens flare is
// on and back while it is off.
TEST_F(SceneHelperOnMesa, SpecularRoadMaterialsAreFoundOnceAndFollowTheLensFlare)
{
    video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
    static video::SShaderParameterDef defs[5];
    const char* names[] = {"diffuse-sampler", "detail-sampler", "specular-sampler", "noise-sampler", "sun-position"};
    std::uint32_t offset = 0;
    // Each definition starts where the previous one ended, so after the loop offset holds the
    // total parameter size that addMaterialRenderer is given. The samplers come first and take ids
    // 0 to 3; the sun's vector takes id 4.
    for (int i = 0; i < 5; ++i)
    {
        defs[i].Name = names[i];
        defs[i].Type = i < 4 ? video::ESPT_TEXTURE : video::ESPT_CONSTANT;
        defs[i].ValueType = i < 4 ? video::ESPVT_SAMPLER2D : video::ESPVT_FLOAT3;
        defs[i].Offset = offset;
        offset += defs[i].getByteSize();
    }
    const video::SShaderParameterDef* table[] = {&defs[0], &defs[1], &defs[2], &defs[3], &defs[4]};
    video::detail::material_renderer_manager::STechniqueList list;
    video::detail::material_renderer_manager::SBuiltPass pass;
    pass.Shader = new scenetest::CTableShader(driver.get());
    // The three techniques share one pass, since the test tells them apart by id and never by how
    // they would draw.
    list.Techniques.push_back({"Main", {pass}});
    list.Techniques.push_back({"road_lm", {pass}});
    list.Techniques.push_back({"col-tex-comb", {pass}});
    const std::uint16_t sources[] = {0, 0};
    const boost::intrusive_ptr<video::CMaterialRenderer> renderer =
        renderers.addMaterialRenderer("road", list, 5, table, offset, 2, sources);
    ASSERT_NE(renderer, nullptr);

    auto texture = [&](const char* name) { return SceneHelper::GetGenericTexture(driver.get(), 4, 4, name); };
    // The textures matter by name alone. This is the reflecting one, and its name is given with a
    // leading "./".
    const auto molvan = texture("./Alps_Molvan.tga");
    const auto asphalt = texture("asphalt.tga");
    const auto noise = texture("fakespec.tga");
    auto material = [&](const char* name, std::initializer_list<boost::intrusive_ptr<video::ITexture>> textures)
    {
        const boost::intrusive_ptr<video::CMaterial> m = video::CMaterial::allocate(renderer, name);
        // Counting up from 0 fills the samplers in the order they were defined, so the position in
        // the list decides which sampler a texture goes to.
        std::uint16_t id = 0;
        for (const auto& t : textures)
            m->setParameter(id++, 0u, t);
        return m;
    };
    // The first sampler is not looked at: the reflecting name must be among
    // the others, beside a second name.
    const auto road = material("road", {asphalt, molvan, asphalt});
    // With the first sampler passed over, "single" has one name left and is refused for that.
    // "first" has two left, but neither reflects. "glass_reflection" has asphalt and the
    // reflecting one left, so it qualifies just as the road does.
    const auto single = material("single", {asphalt, molvan});
    const auto firstOnly = material("first", {molvan, asphalt, asphalt});
    const auto mirror = material("glass_reflection", {asphalt, asphalt, molvan});
    boost::intrusive_ptr<scene::CMesh> mesh(new scene::CMesh);
    scene::ISceneNode* node = SceneHelper::AddMeshToScene(manager.get(), mesh, core::vector3df(), "road_mesh");
    ASSERT_NE(node, nullptr);
    // The road sits in two buffers, and the mesh is walked twice below, once from the root and
    // once from its own node. That makes four meetings, which must still give one entry.
    for (const auto& m : {road, single, firstOnly, mirror, road})
        mesh->addMeshBuffer(new scene::CMeshBuffer(nullptr, video::CPrimitiveStream()), m, nullptr);

    // The tables are globals shared by the whole test program. Entries from an earlier test would
    // upset the sizes checked below.
    ClearTrackMaterialTables();
    constructMaterialInfo(manager->getRootSceneNode(), origMaterialInfo);
    constructMaterialInfo(node, origMaterialInfo);
    const std::uint8_t roadLm = renderer->getTechniqueID("road_lm");
    ASSERT_EQ(specRoadMats.size(), 2u) << "the road once (though met four times) and the reflection";
    EXPECT_EQ(specRoadMats[0], road);
    EXPECT_EQ(specRoadMats[1], mirror);
    // The three lists run in parallel: one index gives a material, the technique to go back to and
    // the technique to switch to. Entries must be added and removed together.
    EXPECT_EQ(specRoadMatsDefaultID, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(specRoadMatsTechID, (std::vector<std::uint8_t>{roadLm, roadLm}));
    // Records: every material but the reflection, with the combined
    // technique noted and the own one kept.
    EXPECT_EQ(origMaterialInfo.size(), 3u);
    // The count is checked before operator[] is used, because operator[] inserts an empty record
    // for a missing key and the reads below would then look at that.
    ASSERT_EQ(origMaterialInfo.count(road), 1u);
    EXPECT_EQ(origMaterialInfo[road].ferovinTechnique, renderer->getTechniqueID("col-tex-comb"));
    EXPECT_EQ(origMaterialInfo[road].baseTechnique, 0);
    EXPECT_EQ(origMaterialInfo[road].color, video::SColor(255, 255, 255, 255));
    EXPECT_EQ(road->getTechnique(), 0);

    // Set-up: "road_lm" with the noise texture; the found list emptied.
    SetupSpecularRoadMaterials(noise);
    // This is a different list from specRoadMats, whose entries have to survive the set-up for the
    // per-frame switching below.
    EXPECT_TRUE(specMaterials.empty());
    EXPECT_EQ(road->getTechnique(), roadLm);
    boost::intrusive_ptr<video::ITexture> bound;
    ASSERT_TRUE(road->getParameter(renderer->getParameterID("noise-sampler"), 0u, bound));
    EXPECT_EQ(bound, noise);

    // The argument works the opposite way to what a reader may expect: true means the flare is off
    // and puts the road back on technique 0, false selects "road_lm".
    UpdateSpecularRoad(true);
    EXPECT_EQ(road->getTechnique(), 0) << "lens flare off: the own technique";
    UpdateSpecularRoad(false);
    EXPECT_EQ(road->getTechnique(), roadLm);
    core::vector3df sun;
    ASSERT_TRUE(road->getParameter(renderer->getParameterID("sun-position"), 0u, sun));
    EXPECT_FLOAT_EQ(sun.x, 0.7915792f);
    EXPECT_FLOAT_EQ(sun.z, 0.46114928f);

    // The tables let go of the materials.
    const int held = road->getReferenceCount();
    ClearTrackMaterialTables();
    // The exact count is left open, because the local pointer and the mesh's buffers still hold
    // the material. It is enough that clearing gives some references back.
    EXPECT_LT(road->getReferenceCount(), held);
    EXPECT_TRUE(specRoadMats.empty());
    EXPECT_TRUE(origMaterialInfo.empty());
}
