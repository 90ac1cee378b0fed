// The last steps of a race car's construction on models written by
// tools/bdaegen (parts named as the game names them) and car packs of
// tools/packs: the body's root node with its parts in order and the
// driver's camera point, the projected shadow of the player's car, the
// surface reflection textures found in their name order; the material
// steps on materials of a renderer with the menu techniques; and the
// replay update, which places the cars between recorded states.
#include "RaceTestSupport.h"

#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/DeviceConfig.h"
#include "game/car/ReplayCarState.h"
#include "game/level/SceneHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

namespace
{

using race_test::RaceTest;
using travik::core::vector3df;
using travik::scene::ISceneNode;

// Car 0 a car, car 1 a motorbike (info word 13); both models carry every
// part the body's root takes, the front wheels 160 apart at height 30 and
// 120 forward. The reflection images: surface 0 under all four name forms
// (the first must win), surface 1 under forms 2 and 3, surface 2 under
// forms 3 and 4, surface 3 under form 4 only, surface 4 only under the
// opponent's own car name (which opponents do not use).
const char* const kConstructionFixtures = R"(
sys.path.insert(0, os.path.join(os.path.dirname(p.__file__), '..', 'bdaegen'))
import bdaegen as d
from PIL import Image
for i, name in enumerate(p.TRACK_FILES):
    put(name, p.track_pack(p.track_record(track_id=i + 1)))
put(p.CAR_FILES[0], p.car_pack(p.car_info({0: 100, 11: 1}), attributes=p.car_attribute_words(A), torque=T))
put(p.CAR_FILES[1], p.car_pack(p.car_info({0: 101, 11: 1, 13: 1}), attributes=p.car_attribute_words(A), torque=T))
parts = ['BoxRes', 'LowRes', 'FullRes', 'HiRes', 'Interior', 'InteriorBack', 'Seats', 'SeatsBack', 'Driver',
         'GlowHead', 'GlowReverse', 'GlowStop', 'LightsHeadOn', 'GlassLights', 'LightsStopOn',
         'Rim_FL', 'Rim_FR', 'Rim_BL', 'Rim_BR', 'Wheel_BL', 'Wheel_BR',
         'BrakeL', 'BrakeR', 'ParticleFireL', 'ParticleFireR', 'Damage_Effect']
nodes = [d.quad_node(n) for n in parts]
nodes += [d.quad_node('Wheel_FL', position=(-80.0, 30.0, 120.0)), d.quad_node('Wheel_FR', position=(80.0, 30.0, 120.0))]
for i in (0, 1):
    open('Car%02d_NoMorph.bdae' % i, 'wb').write(d.quad_scene([d.node('Car', children=nodes)]))
colours = {
    'Car00_Alps_Reflection_molvan.tga': 10, 'Car00_Reflection_molvan.tga': 11, 'Alps_Reflection_molvan.tga': 12,
    'Reflection_molvan.tga': 13, 'Car00_Reflection_brick.tga': 20, 'Alps_Reflection_brick.tga': 21,
    'Alps_Reflection_grass.tga': 30, 'Reflection_grass.tga': 31, 'Reflection_sand.tga': 40,
    'Car01_Reflection_snow.tga': 50, 'Reflection_garage.tga': 60}
for name, red in colours.items():
    Image.new('RGBA', (4, 4), (red, 0, 0, 255)).save(name)
)";

const char* const kConstructionFiles[] = {
    "Car00_NoMorph.bdae",       "Car01_NoMorph.bdae",          "Car00_Alps_Reflection_molvan.tga",
    "Car00_Reflection_molvan.tga", "Alps_Reflection_molvan.tga", "Reflection_molvan.tga",
    "Car00_Reflection_brick.tga", "Alps_Reflection_brick.tga",  "Alps_Reflection_grass.tga",
    "Reflection_grass.tga",     "Reflection_sand.tga",         "Car01_Reflection_snow.tga",
    "Reflection_garage.tga",
};

// The save folder's profile files, kept before a test and put back after
// it: a game started on these tracks saves their states in a profile that
// a later game would load.
std::vector<std::pair<std::filesystem::path, std::string>> keepSaves()
{
    std::vector<std::pair<std::filesystem::path, std::string>> kept;
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(m_gSavPath, ignored))
    {
        if (!item.is_regular_file(ignored))
            continue;
        std::ifstream in(item.path(), std::ios::binary);
        kept.emplace_back(item.path(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return kept;
}

void restoreSaves(const std::vector<std::pair<std::filesystem::path, std::string>>& kept)
{
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(m_gSavPath, ignored))
        if (item.is_regular_file(ignored))
            std::filesystem::remove(item.path(), ignored);
    for (const auto& [path, bytes] : kept)
        std::ofstream(path, std::ios::binary) << bytes;
}

class RaceCarConstruction : public RaceTest
{
protected:
    void SetUp() override { m_saves = keepSaves(); }
    void TearDown() override
    {
        RaceTest::TearDown();
        std::error_code ignored;
        for (const char* name : kConstructionFiles)
            std::filesystem::remove(m_gAppPath + name, ignored);
        game_test::removeDataFiles({".track"});
        restoreSaves(m_saves);
    }
    std::vector<std::pair<std::filesystem::path, std::string>> m_saves;
    std::string textureName(const RaceCar& car, int surface) const
    {
        const auto& texture = car.m_SurfaceTextures[surface];
        return texture != nullptr ? texture->getName().c_str() : "";
    }
};

std::vector<ISceneNode*> childrenOf(ISceneNode* node)
{
    std::vector<ISceneNode*> out;
    for (const ISceneNode& child : node->getChildren())
        out.push_back(const_cast<ISceneNode*>(&child));
    return out;
}

TEST_F(RaceCarConstruction, BodyRootShadowAndSurfaceTexturesOfARaceOnTheWritersModels)
{
    start(kConstructionFixtures);
    scene->m_trackIndex = 0; // "Alps.track"
    Game::s_pInstance->m_selection[0] = 0;
    scene->InitLoadCars(2);
    scene->m_aiCarCandidates = {101};
    // A device that draws the projected shadow.
    const bool meshShadow = DeviceConfig::s_useMeshShadow;
    DeviceConfig::s_useMeshShadow = true;
    for (int i = 0; i < 20 && !scene->LoadCars(); ++i)
    {
    }
    DeviceConfig::s_useMeshShadow = meshShadow;
    ASSERT_EQ(scene->m_cars.size(), 2u);
    RaceCar& car = *scene->m_cars[0];
    RaceCar& bike = *scene->m_cars[1];
    ASSERT_NE(car.m_rootNode, nullptr);
    ASSERT_EQ(bike.m_catalogueIndex, 1);

    // The body's root under the car's root, holding its parts in order,
    // then the driver's camera point; a car's wheels stay where they were,
    // a motorbike's move under the body after the lights.
    for (RaceCar* c : {&car, &bike})
    {
        ISceneNode* body = c->m_BodyRootNode;
        ASSERT_NE(body, nullptr);
        EXPECT_STREQ(body->getName(), "m_BodyRootNode");
        EXPECT_EQ(body->getParent(), c->m_rootNode);
        std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 25, 26, 27, 28, 29, 30};
        if (c == &bike)
            for (int part : {9, 10, 11, 12, 13, 14, 15, 16})
                order.push_back(part);
        for (int part : {38, 39, 36, 37, 42})
            order.push_back(part);
        std::vector<ISceneNode*> expected;
        for (int part : order)
        {
            ASSERT_NE(c->m_MeshNodes[part], nullptr) << RaceCar::CAR_MESH_NAMES[part];
            expected.push_back(c->m_MeshNodes[part]);
        }
        expected.push_back(c->m_DriverCamNode);
        EXPECT_EQ(childrenOf(body), expected);
        EXPECT_EQ(c->m_MeshNodes[13]->getParent() == body, c == &bike);
        // Half-way between (-80, 30, 120) and (80, 30, 120), raised by 100
        // and moved 50 along z.
        ASSERT_NE(c->m_DriverCamNode, nullptr);
        EXPECT_EQ(c->m_DriverCamNode->getPosition(), vector3df(0, 130, 170));
        EXPECT_EQ(c->m_DriverCamNode->getParent(), body);
    }

    // The projected shadow: only the player's car, on its "LowRes" mesh,
    // under the scene manager's root.
    travik::scene::CSceneManager* manager = Game::s_pInstance->GetSceneManager();
    ASSERT_NE(car.m_ShadowNode, nullptr);
    EXPECT_EQ(car.m_ShadowMorphNode, nullptr);
    EXPECT_EQ(car.m_ShadowNode->getType(), travik::scene::ESNT_SHADOW_VOLUME);
    EXPECT_EQ(car.m_ShadowNode->getParent(), manager->getRootSceneNode());
    EXPECT_EQ(bike.m_ShadowNode, nullptr);
    EXPECT_EQ(bike.m_ShadowMorphNode, nullptr);

    // Car name, track name, surface; car and surface; track and surface;
    // the surface alone. The opponent looks under the player car's name.
    EXPECT_EQ(textureName(car, 0), "Car00_Alps_Reflection_molvan.tga");
    EXPECT_EQ(textureName(car, 1), "Car00_Reflection_brick.tga");
    EXPECT_EQ(textureName(car, 2), "Alps_Reflection_grass.tga");
    EXPECT_EQ(textureName(car, 3), "Reflection_sand.tga");
    EXPECT_EQ(textureName(car, 4), "");
    EXPECT_EQ(textureName(bike, 0), "Car00_Alps_Reflection_molvan.tga");
    EXPECT_EQ(textureName(bike, 4), "");
    for (int i = 5; i < RaceCar::SURFACE_TEXTURE_COUNT; ++i)
        EXPECT_EQ(textureName(car, i), "") << i;
}

TEST_F(RaceCarConstruction, AnAbortFlagSetBeforeTheStepsLeavesThemUndone)
{
    start(kConstructionFixtures);
    const std::atomic<bool> abort{true};
    RaceCar car(0, scene.get(), 0, true, CONTROL_TYPE_PLAYER, false, false, nullptr, -1, nullptr, &abort);
    EXPECT_TRUE(car.m_constructionAborted);
    ASSERT_NE(car.m_rootNode, nullptr);
    EXPECT_EQ(car.m_BodyRootNode, nullptr);
    EXPECT_EQ(car.m_ShadowNode, nullptr);
    EXPECT_EQ(car.m_DriverCamNode, nullptr);
    EXPECT_EQ(car.m_SurfaceTextures[0], nullptr);
}

// A renderer of three techniques ("Main" and the two menu sphere maps)
// with two texture parameters and "minReflection".
boost::intrusive_ptr<travik::video::CMaterialRenderer> sphereMapRenderer(travik::video::IVideoDriver* driver)
{
    using namespace travik;
    static video::SShaderParameterDef texture;
    static video::SShaderParameterDef reflection;
    static video::SShaderParameterDef minReflection;
    texture.Name = "Texture";
    texture.Type = video::ESPT_TEXTURE;
    texture.ValueType = video::ESPVT_SAMPLER2D;
    texture.Offset = 0;
    reflection = texture;
    reflection.Name = "Reflection";
    reflection.Offset = texture.getByteSize();
    minReflection.Name = "minReflection";
    minReflection.Type = video::ESPT_CONSTANT;
    minReflection.ValueType = video::ESPVT_FLOAT;
    minReflection.Offset = reflection.Offset + reflection.getByteSize();
    const video::SShaderParameterDef* defs[] = {&texture, &reflection, &minReflection};
    video::detail::material_renderer_manager::STechniqueList list;
    for (const char* name : {"Main", "customspheremap_opaque_menu", "customspheremap_trans_menu"})
    {
        video::detail::material_renderer_manager::SBuiltPass pass;
        pass.Shader = new scenetest::CTableShader(driver);
        list.Techniques.push_back({name, {pass}});
    }
    const std::uint16_t sources[] = {0, 0, 0};
    return driver->getMaterialRendererManager()->addMaterialRenderer(
        "sphere_map_test", list, 3, defs, minReflection.Offset + minReflection.getByteSize(), 3, sources);
}

float minReflectionOf(const travik::video::CMaterial& material)
{
    float value = -1.0f;
    const auto& renderer = material.getMaterialRenderer();
    material.getParameter(renderer->getParameterID("minReflection", 0), 0u, value);
    return value;
}

// Menu techniques, the garage's reflection in the second texture, and the
// window material in place of the body's on a high-resolution body.
TEST_F(RaceCarConstruction, MaterialStepsOnTheirNamedMaterials)
{
    using namespace travik;
    start(kConstructionFixtures);
    travik::scene::CSceneManager* manager = Game::s_pInstance->GetSceneManager();
    video::IVideoDriver* driver = manager->getVideoDriver();
    const boost::intrusive_ptr<video::CMaterialRenderer> renderer = sphereMapRenderer(driver);
    ASSERT_NE(renderer, nullptr);
    const auto body = video::CMaterial::allocate(renderer, "Car_Body_Refl");
    const auto window = video::CMaterial::allocate(renderer, "Car_Window_Refl");
    const auto tyres = video::CMaterial::allocate(renderer, "Tyres");
    // The model: a root with "HiRes" (body and tyres), "Glass" (window) and
    // the four interior nodes and the driver.
    RaceCar car;
    car.m_isPlayerCar = 1;
    auto* root = new travik::scene::CEmptySceneNode(-1);
    manager->getRootSceneNode()->addChild(root);
    car.m_rootNode = root; // the car's reference
    const auto meshNode = [&](const char* name, std::vector<boost::intrusive_ptr<video::CMaterial>> materials)
    {
        boost::intrusive_ptr<travik::scene::CMesh> mesh(new travik::scene::CMesh);
        for (const auto& material : materials)
            mesh->addMeshBuffer(new travik::scene::CMeshBuffer(nullptr, video::CPrimitiveStream()), material,
                                nullptr);
        ISceneNode* node = SceneHelper::AddMeshToScene(manager, mesh, vector3df(), name);
        root->addChild(node);
        return node;
    };
    car.m_MeshNodes[3] = meshNode("HiRes", {body, tyres});
    ISceneNode* glass = meshNode("Glass", {window});
    for (int part = 4; part <= 8; ++part)
        car.m_MeshNodes[part] = meshNode(RaceCar::CAR_MESH_NAMES[part], {tyres});

    // A menu car: the garage's reflection on every surface and in every
    // material's second texture.
    car.InitSurfaceTextures();
    for (int i = 0; i < RaceCar::SURFACE_TEXTURE_COUNT; ++i)
        EXPECT_EQ(textureName(car, i), "Reflection_garage.tga") << i;
    for (const auto& material : {body, window, tyres})
    {
        boost::intrusive_ptr<video::ITexture> second;
        ASSERT_TRUE(material->getParameter(1, 0u, second));
        EXPECT_EQ(second, car.m_SurfaceTextures[0]);
    }

    // The menu techniques of the player's car.
    const std::uint8_t opaque = renderer->getTechniqueID("customspheremap_opaque_menu");
    const std::uint8_t trans = renderer->getTechniqueID("customspheremap_trans_menu");
    ASSERT_EQ(opaque, 1);
    ASSERT_EQ(trans, 2);
    car.InitMenuBodyMaterials();
    EXPECT_EQ(body->getTechnique(), opaque);
    EXPECT_EQ(minReflectionOf(*body), 1.0f);
    EXPECT_EQ(window->getTechnique(), trans);
    EXPECT_EQ(minReflectionOf(*window), 0.8f);
    EXPECT_EQ(tyres->getTechnique(), 0);
    EXPECT_EQ(car.m_MenuBodyMaterial.material, body);
    EXPECT_EQ(car.m_MenuBodyMaterial.technique, opaque);
    // Source one (1), destination one minus the source's alpha (5).
    const video::SRenderPass& pass = renderer->getPass(trans, 0);
    EXPECT_EQ(pass.RenderState.getPackedWord() & 0xFF, 0x51u);
    EXPECT_EQ(pass.RenderStateDirty, 1);
    EXPECT_EQ(renderer->getPass(opaque, 0).RenderState.getPackedWord() & 0xFF, 0x01u) << "ONE, ZERO";
    car.setActiveReflectionOnCar(false);
    EXPECT_EQ(minReflectionOf(*body), 0.0f);

    // In a race with high-resolution meshes and no interior: the window
    // material takes the body's place in "HiRes" only, the interior and
    // (not a motorbike) the driver are hidden.
    const int menuLod = DeviceConfig::s_MenuCarLOD;
    const bool interior = DeviceConfig::s_DrawInteriorIngameplay;
    DeviceConfig::s_MenuCarLOD = 3;
    DeviceConfig::s_DrawInteriorIngameplay = false;
    car.m_scene = scene.get();
    car.UseHiResBodyMaterials();
    car.m_scene = nullptr;
    DeviceConfig::s_MenuCarLOD = menuLod;
    DeviceConfig::s_DrawInteriorIngameplay = interior;
    auto* hiRes = dynamic_cast<travik::scene::IMeshSceneNode*>(car.m_MeshNodes[3]);
    ASSERT_NE(hiRes, nullptr);
    EXPECT_EQ(hiRes->getMesh()->getMaterial(0), window);
    EXPECT_EQ(hiRes->getMesh()->getMaterial(1), tyres);
    EXPECT_EQ(dynamic_cast<travik::scene::IMeshSceneNode*>(glass)->getMesh()->getMaterial(0), window);
    for (int part = 4; part <= 8; ++part)
        EXPECT_EQ(car.m_MeshNodes[part]->getFlags() & ISceneNode::ESNF_VISIBLE, 0u) << part;
}

// The replay: each car between its current and next record by the replay
// clock, turning the short way round; the player's car shows the record's
// power-up state. Contacts, laps and ranks are left as they were.
TEST_F(RaceCarConstruction, TheReplayPlacesCarsBetweenTheirRecords)
{
    start("car(0, 1)\ncar(1, 1)");
    load(2);
    ASSERT_EQ(scene->m_cars.size(), 2u);
    constexpr float deg = 3.14159265f / 180.0f;
    ReplayCarState records[2][2];
    for (int c = 0; c < 2; ++c)
    {
        const float x = 1000.0f * static_cast<float>(c);
        records[c][0] = {0, {x, 0, 0}, {0, 350 * deg, 0}, 100.0f, 1, 2, 7};
        records[c][1] = {100, {x + 1000, 50, 0}, {0, 10 * deg, 0}, 200.0f, 0, 0, -1};
        scene->m_cars[static_cast<std::size_t>(c)]->ResetReplay();
        scene->m_cars[static_cast<std::size_t>(c)]->SetReplayRecords(&records[c][0], &records[c][1]);
    }
    RaceCar& player = *scene->m_cars[0];
    RaceCar& other = *scene->m_cars[1];
    const int lap = player.m_currentLap;
    scene->m_replay = true;
    scene->SceneUpdateNormal(50, 50);
    EXPECT_NEAR(player.m_position.x, 500.0f, 1e-3f);
    EXPECT_NEAR(player.m_position.y, 25.0f, 1e-3f);
    EXPECT_NEAR(other.m_position.x, 1500.0f, 1e-3f);
    // 350 to 10 degrees through 0: half-way is 0 (or 360).
    const float yaw = std::fmod(player.m_rotation.y + 0.5f * deg, 360 * deg) - 0.5f * deg;
    EXPECT_NEAR(yaw, 0.0f, 1e-3f);
    EXPECT_NEAR(player.m_speed, 150.0f, 1e-3f);
    EXPECT_EQ(player.m_PoweredUp, 1);
    EXPECT_EQ(player.m_PowerUpSlots[0].index, 2);
    EXPECT_EQ(player.m_PowerUpSlots[0].id, 7);
    EXPECT_EQ(other.m_PoweredUp, 0);
    EXPECT_EQ(other.m_PowerUpSlots[0].id, -1);
    EXPECT_EQ(player.m_currentLap, lap);
    // Past the next record the car holds it.
    scene->SceneUpdateNormal(100, 100);
    EXPECT_NEAR(player.m_position.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(player.m_speed, 200.0f, 1e-3f);
    // Without records nothing moves.
    player.ResetReplay();
    scene->SceneUpdateNormal(50, 50);
    EXPECT_NEAR(player.m_position.x, 1000.0f, 1e-3f);
    EXPECT_EQ(player.m_PoweredUp, 0);
}

} // namespace
