// A race car's looks drawn by the engine device's GL driver on Mesa: the
// body texture the car finds on its model's material, painted with the
// car's colours, and a nitro flame coloured by the car's nitro level. Two
// cars share one model: the first paints the model's own texture, the
// second (the model already loaded) paints a private copy, so the first
// keeps its paint. The body texture is compared with painted.png of
// game/car/tests/data/car64, which car_paint_reference.py works out with
// numpy from the same images and colours. The frames are left in the
// temporary folder as race_car_looks*.png.
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "engine/video/textures/CImage.h"
#include "game/app/Application.h"
#include "game/car/CarRaceWorld.h"
#include "game/car/RaceCar.h"
#include "game/car/RaceCarSceneLook.h"
#include "game/fx/TrailManager.h"
#include "game/level/SceneHelper.h"
#include "game/testing/CarPaintOnMesa.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace travik;

constexpr int LooksWidth = game_test::CarPaintFrameWidth;
constexpr int LooksHeight = game_test::CarPaintFrameHeight;

class RaceCarLooksOnMesa : public test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The model's images under the names its textures give.
        const std::filesystem::path data = test::sourceDir() + "/game/car/tests/data/car64";
        const char* copies[][2] = {{"body.tga", "car64_Body.tga"},
                                   {"body_mask.tga", "car64_mask.tga"},
                                   {"rims.tga", "car64_wheel.tga"},
                                   {"rims_mask.tga", "car64_wheelMask.tga"}};
        for (const auto& copy : copies)
            std::filesystem::copy_file(data / copy[0], m_root / copy[1]);
        device = createDevice(video::EDT_OGLES2, {LooksWidth, LooksHeight}, 16, false, false, false, nullptr);
        ASSERT_NE(device, nullptr);
        driver = device->getVideoDriver();
        scene = device->getSceneManager();
        ASSERT_TRUE(device->getFileSystem()->changeWorkingDirectoryTo(m_root.c_str()));
        video::STextureDesc desc;
        desc.Format = video::EPF_B8G8R8A8;
        desc.Width = desc.Height = 64;
        desc.HasMipmaps = true;
        modelBody = driver->getTextureManager()->addTexture("car64_Body.tga", desc, true);
        desc.Width = desc.Height = 16;
        modelRims = driver->getTextureManager()->addTexture("car64_wheel.tga", desc, true);
        ASSERT_NE(modelBody, nullptr);
        ASSERT_NE(modelRims, nullptr);
        scene->addSceneNode("camera")->setPosition({0, 0, -1});
    }
    void TearDown() override
    {
        modelBody = nullptr;
        modelRims = nullptr;
        if (device != nullptr)
            device->drop();
        TempFolderTest::TearDown();
    }

    scene::ISceneNode* part(const char* shape, const char* name, scene::ISceneNode* parent,
                            const boost::intrusive_ptr<video::CMaterial>& material)
    {
        scene::ISceneNode* node = scene->addSceneNode(shape, parent);
        node->setName(name);
        static_cast<scene::IMeshSceneNode*>(node)->getMesh()->setMaterial(0, material, nullptr);
        return node;
    }

    // A model of the car kind: the high-resolution body and back-left rim
    // with the model's textures, and an exhaust flame of one colour.
    scene::ISceneNode* model(float x)
    {
        // The car's one reference; the scene's root holds another.
        auto* root = new scene::CEmptySceneNode(-1);
        root->setSceneManager(scene);
        scene->getRootSceneNode()->addChild(root);
        root->setPosition({x, 0, 3});
        part("cube", "HiRes", root, SceneHelper::CreateGenericTexturedMaterial(driver, modelBody));
        part("cube", "RimHiRes_BL", root, SceneHelper::CreateGenericTexturedMaterial(driver, modelRims))
            ->setScale({0.01f, 0.01f, 0.01f});
        return root;
    }

    scene::ISceneNode* flame(scene::ISceneNode* root)
    {
        const float white[4] = {1, 1, 1, 1};
        scene::ISceneNode* node = part("cube", "ParticleFireL", root, SceneHelper::CreateGenericMaterial(driver, white));
        node->setPosition({1.3f, 0, 0});
        node->setScale({0.5f, 0.5f, 0.5f});
        return node;
    }

    std::vector<std::uint8_t> frame(const char* name)
    {
        driver->beginScene();
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        driver->clearBuffers(3);
        scene->update(0.0f, false);
        scene->drawAll();
        std::vector<std::uint8_t> pixels = readPixels();
        driver->endScene();
        EXPECT_TRUE(test::writeRgbaPng((std::filesystem::temp_directory_path() / name).c_str(), pixels, LooksWidth,
                                       LooksHeight));
        return pixels;
    }

    static std::vector<std::uint8_t> readPixels() { return game_test::readCarPaintFrame(); }

    // The texture drawn unfiltered over the frame's left 64 x 64 pixels.
    std::vector<std::uint8_t> textureFrame(const boost::intrusive_ptr<video::ITexture>& texture)
    {
        driver->beginScene();
        glViewport(0, 0, LooksWidth, LooksHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        game_test::drawTextureUnfiltered(texture, 0, 0, 64, 64);
        std::vector<std::uint8_t> pixels = readPixels();
        driver->endScene();
        return pixels;
    }

    // Pixels of the left 64 columns more than one step from painted.png.
    static int differingFromPainted(const std::vector<std::uint8_t>& pixels)
    {
        return game_test::differingFromCarPicture(pixels, "painted.png", 64);
    }

    static int count(const std::vector<std::uint8_t>& pixels, int r, int g, int b)
    {
        int found = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            found += std::abs(pixels[i] - r) <= 1 && std::abs(pixels[i + 1] - g) <= 1 &&
                     std::abs(pixels[i + 2] - b) <= 1;
        return found;
    }

    // The texture the model's body material shows now.
    static boost::intrusive_ptr<video::ITexture> bodyTexture(const RaceCar& car)
    {
        return SceneHelper::GetNodeTexture(car.m_MeshNodes[3]);
    }

    IDevice* device = nullptr;
    video::IVideoDriver* driver = nullptr;
    scene::CSceneManager* scene = nullptr;
    boost::intrusive_ptr<video::ITexture> modelBody;
    boost::intrusive_ptr<video::ITexture> modelRims;
};

TEST_F(RaceCarLooksOnMesa, CarsOfOneModelKeepTheirOwnPaintAndTheFlameTakesTheNitroColour)
{
    RaceCar first;
    first.m_rootNode = model(-0.7f);
    scene::ISceneNode* fire = flame(first.m_rootNode);
    first.m_nitroFlameNodes[2] = fire;
    // The reference's colours (prepared colours are painted as they are).
    first.m_Colors[0] = 0xE62828;
    first.m_Colors[1] = 0x14C83C;
    first.m_Colors[2] = 0x283CDC;
    first.m_Appearance.m_Driver = driver;
    first.m_Appearance.m_FileSystem = device->getFileSystem();
    first.InitModelParts(0, false);
    // A second car of the model, grey: its paint goes into its own copy.
    RaceCar second;
    second.m_rootNode = model(5.0f);
    second.m_Colors[0] = second.m_Colors[1] = second.m_Colors[2] = 0x808080;
    second.m_Appearance.m_Driver = driver;
    second.m_Appearance.m_FileSystem = device->getFileSystem();
    second.InitModelParts(3, true);
    ASSERT_NE(bodyTexture(second), nullptr);
    EXPECT_STREQ(bodyTexture(second)->getName().c_str(), "car64_Body.tga3");
    EXPECT_STREQ(SceneHelper::GetNodeTexture(second.m_MeshNodes[19])->getName().c_str(), "car64_wheel.tga3");
    // The flame in each level's colour, and none outside the levels.
    struct Level
    {
        eNitroLevel level;
        int r, g, b;
    };
    // The flame colours of the levels, 0..1 each, times 255 (rounded by GL
    // or cut by the 8-bit colour: one step either way).
    const Level levels[] = {{NITRO_LEVEL_1, 116, 80, 255}, {NITRO_LEVEL_2, 99, 255, 120}, {NITRO_LEVEL_3, 32, 120, 255}};
    for (const Level& l : levels)
    {
        first.SetNitroColor(l.level);
        const std::vector<std::uint8_t> pixels = frame("race_car_looks.png");
        EXPECT_GT(count(pixels, l.r, l.g, l.b), 30) << "level " << l.level;
    }
    first.SetNitroColor(NITRO_NONE);
    const std::vector<std::uint8_t> none = frame("race_car_looks_none.png");
    for (const Level& l : levels)
        EXPECT_EQ(count(none, l.r, l.g, l.b), 0);

    // The textures are read back after the scene frames (the raw GL calls
    // below leave the driver's state behind them).
    // The first car of the model wrote into the model's own texture and
    // keeps its paint; the second car's grey is in its copy.
    EXPECT_EQ(bodyTexture(first), modelBody);
    EXPECT_EQ(first.m_Appearance.m_BodyMaskName, "car64_mask.tga");
    EXPECT_EQ(first.m_Appearance.m_RimsMaskName, "car64_wheelMask.tga");
    EXPECT_EQ(differingFromPainted(textureFrame(bodyTexture(first))), 0) << "the second car painted over the first";
    EXPECT_GT(differingFromPainted(textureFrame(bodyTexture(second))), 1000);
}

// A race whose page the test chooses.
class LooksWorld : public CarRaceWorld
{
public:
    int GetRaceKind() const override { return raceKind; }
    bool IsFerovinMode() const override { return ferovin; }
    int raceKind = 2;
    bool ferovin = false;
};

// The streaks of a boosting player's car drawn from above: two bands
// behind the brake lights while the boost runs, gone once a crash clears
// them. The skid marks and rank marker take what the car's state calls for.
TEST_F(RaceCarLooksOnMesa, NitroStreaksFollowTheBoostAndTheRankMarkerItsRank)
{
    const int savedDriverType = Application::m_DriverType;
    Application::m_DriverType = 1;
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    const boost::intrusive_ptr<video::ITexture> plain = driver->getTextureManager()->addTexture(
        "white", adopt(new video::CImage(video::EPF_R8G8B8A8, {4, 4}, white.data(), false, true)), true);
    TrailManager trails(scene);
    RaceCarSceneLook look;
    look.skidTrail = trails.AddTrail(24, plain, 48, 24, TRAIL_SKIDMARK, false);
    look.nitroTrail = trails.AddTrail(24, plain, 80, 24, TRAIL_NITRO, false);
    // Rank textures, and reflections standing right after them.
    for (int i = 0; i < RaceCarSceneLook::RANK_TEXTURES; ++i)
        look.rankTextures[i] = driver->getTextureManager()->addTexture(
            ("rank_" + std::to_string(i + 1) + ".tga").c_str(),
            adopt(new video::CImage(video::EPF_R8G8B8A8, {4, 4}, white.data(), false, true)), true);
    for (auto& reflection : look.reflectionTextures)
        reflection = plain;
    LooksWorld world;

    RaceCar car;
    car.m_scene = &world;
    car.m_carIndex = 0; // the race's first car: the player's
    car.m_controlType = CONTROL_TYPE_PLAYER;
    auto* root = new scene::CEmptySceneNode(-1);
    scene->getRootSceneNode()->addChild(root);
    car.m_rootNode = root;
    const char* anchors[] = {"ParticleWheelFL", "ParticleWheelFR", "ParticleWheelBL", "ParticleWheelBR", "BrakeL",
                             "BrakeR"};
    const float sideOf[] = {-90, 90, -90, 90, -300, 300};
    for (int i = 0; i < 6; ++i)
    {
        auto* anchor = new scene::CEmptySceneNode(-1);
        anchor->setName(anchors[i]);
        anchor->setPosition({sideOf[i], 0, i < 2 ? 150.0f : -150.0f});
        root->addChild(anchor);
        anchor->drop();
    }
    part("cube", "Rank", root, SceneHelper::CreateGenericTexturedMaterial(driver, plain))->setScale({0, 0, 0});
    RaceCarSceneLook::s_current = &look;
    car.InitModelParts(0, false);
    RaceCarSceneLook::s_current = nullptr;
    ASSERT_EQ(car.m_Look, &look);
    for (TrailSceneNode* node : car.m_Trails)
        ASSERT_NE(node, nullptr);
    EXPECT_EQ(look.skidTrail->GetNodes().size(), 4u);
    EXPECT_EQ(look.nitroTrail->GetNodes().size(), 2u);

    // Boosting at 100 km/h on mud, driving north.
    car.m_lod = 2;
    car.m_speed = 100.0f;
    car.m_inputFlags |= PhysicCar::INPUT_ACCELERATE;
    car.m_nitroLevel = NITRO_LEVEL_2;
    for (auto& wheel : car.m_wheels)
        wheel.surface = 9;
    const auto drive = [&](int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            root->setPosition({0.0f, 0.0f, -600.0f + 50.0f * static_cast<float>(i)});
            root->updateAbsolutePosition(true);
            car.UpdateCarTrails(100);
            trails.Update();
        }
    };
    drive(25);
    // Full in 333 ms: alpha 255, level 2's band and colour (100, 255, 120).
    for (int side : {4, 5})
    {
        const TrailSceneNode& streak = *car.m_Trails[side];
        EXPECT_TRUE(streak.IsVisibleNode());
        EXPECT_EQ(streak.m_alpha, 255);
        EXPECT_EQ(streak.m_red, 100);
        EXPECT_EQ(streak.m_green, 255);
        EXPECT_EQ(streak.m_blue, 120);
        EXPECT_FLOAT_EQ(streak.m_uA, 0.44921875f);
        EXPECT_FLOAT_EQ(streak.m_uB, 0.56640625f);
    }
    // Mud draws its skid marks at 50 whatever the slide.
    for (int wheel = 0; wheel < 4; ++wheel)
        EXPECT_EQ(car.m_Trails[wheel]->m_alpha, 50);

    const auto draw = [&](const char* name)
    {
        driver->beginScene();
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        driver->clearBuffers(3);
        driver->setTransform(video::ETS_PROJECTION, core::buildProjectionMatrixOrtho(2400.0f, 1600.0f, 1.0f, 2000.0f));
        driver->setTransform(video::ETS_VIEW, core::buildCameraLookAtMatrix(core::vector3df(0, 1000, 0),
                                                                            core::vector3df(0, 0, 0),
                                                                            core::vector3df(0, 0, 1)));
        trails.Render(TRAIL_NITRO);
        std::vector<std::uint8_t> pixels = readPixels();
        driver->endScene();
        EXPECT_TRUE(test::writeRgbaPng((std::filesystem::temp_directory_path() / name).c_str(), pixels, LooksWidth,
                                       LooksHeight));
        return pixels;
    };
    // Green where a streak lies: the left band on the frame's one half,
    // the right band on the other (seen from above, x runs one way).
    // Lit where a streak lies (the engine's built-in trail material draws
    // the texture, white here, without the segments' colours).
    const auto green = [](const std::vector<std::uint8_t>& pixels, int from, int to)
    {
        int found = 0;
        for (int y = 0; y < LooksHeight; ++y)
            for (int x = from; x < to; ++x)
                found += pixels[(static_cast<std::size_t>(y) * LooksWidth + x) * 4 + 1] > 128;
        return found;
    };
    const std::vector<std::uint8_t> boosting = draw("race_car_looks_streaks.png");
    EXPECT_GT(green(boosting, 0, LooksWidth / 2), 20);
    EXPECT_GT(green(boosting, LooksWidth / 2, LooksWidth), 20);
    EXPECT_EQ(green(boosting, LooksWidth / 2 - 3, LooksWidth / 2 + 3), 0) << "drawn between the streaks";

    // The rank marker shows its rank's texture; a rank without a texture
    // keeps the shown one; another page hides it.
    car.m_Rank = 3;
    car.UpdateRankTexture();
    scene::ISceneNode* rankMesh = SceneHelper::GetMeshFromNode(car.m_MeshNodes[40]);
    EXPECT_EQ(SceneHelper::GetNodeTexture(rankMesh), look.rankTextures[2]);
    car.m_Rank = 9;
    car.UpdateRankTexture();
    EXPECT_EQ(SceneHelper::GetNodeTexture(rankMesh), look.rankTextures[2]);
    world.raceKind = 4;
    car.UpdateRankTexture();
    EXPECT_FALSE((rankMesh->getFlags() & scene::ISceneNode::ESNF_VISIBLE) != 0);

    // A crash clears all six trails; nothing is drawn any more.
    world.raceKind = 2;
    car.m_collisionFlags |= PhysicCar::COLLISION_CRASH_MODE;
    drive(1);
    for (TrailSceneNode* node : car.m_Trails)
        EXPECT_FALSE(node->IsVisibleNode());
    EXPECT_EQ(green(draw("race_car_looks_crashed.png"), 0, LooksWidth), 0);

    // The brake and reversing lights follow their inputs.
    car.m_inputFlags = PhysicCar::INPUT_BRAKE | PhysicCar::INPUT_REVERSE;
    car.UpdateLights();
    EXPECT_EQ(car.m_lightFlags & 6u, 6u);
    car.m_inputFlags = 0;
    car.UpdateLights();
    EXPECT_EQ(car.m_lightFlags & 6u, 0u);

    car.ReleaseTrails();
    EXPECT_TRUE(look.skidTrail->GetNodes().empty());
    EXPECT_TRUE(look.nitroTrail->GetNodes().empty());
    Application::m_DriverType = savedDriverType;
}

} // namespace
