// The track scene's staged load, on a track written by
// tools/packs/packwriter.py (the packs) and tools/packs/trackarchive.py (the
// databases, with their "dependancies.txt", images and shaders), in the
// game started on the Mesa context of the game tests: the twelve steps one
// per frame, the picture of the loaded track (road, fog towards the
// horizon, sky above it) and the teardown. Expected values come from the
// writers' descriptions and hand computation.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/base/GameIds.h"
#include "game/testing/SampleData.h"
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/GameClock.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/NavLine.h"
#include "game/level/NavLineManager.h"
#include "game/catalog/TrackManager.h"
#include "game/track/TrackScene.h"
#include "game/fx/BatchGridSceneNodes.h"
#include "game/fx/CarsSceneNode.h"
#include "game/fx/LensFlareSceneNode.h"
#include "game/fx/SkyBoxSceneNode.h"

#include <GLES2/gl2.h>
#include "game/level/SceneHelper.h"

#include "game/fx/CWeatherManager.h"
#include "game/fx/PostEffects.h"
#include "game/fx/TrailManager.h"
#include "game/level/SceneObjectManager.h"
#include "game/sound/TrackEngineSounds.h"
#include "game/fx/CustomSceneManager.h"
#include "game/track/CustomSpline.h"
#include "game/track/SoundTriggers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using travik::core::vector3df;

// Weather words: 1 (snow) on Alps, 0 (rain) on Bahamas, 7 (none) on the
// others; the lens flare off on CapeTown only. The Alps record: lens flare on, ambient 0x404040,
// diffuse 0xFFE0C0, fog 0xC8C8D2, light direction (0, -1, 0), level of
// detail 75 %.
const char* const kWritePacks = R"(
sys.path.insert(0, os.path.join(os.path.dirname(p.__file__)))
import trackarchive
for i, name in enumerate(p.TRACK_FILES):
    rec = p.track_record(track_id=i + 1, weather=[1, 0, 7][min(i, 2)], lens_flare_off=1 if i == 2 else 0,
                         ambient=0x404040, diffuse=0xFFE0C0, fog=0xC8C8D2, light_direction=(0, -1, 0), lod=75)
    put(name, p.track_pack(rec))
trackarchive.write('.', 'Alps')
)";

// Runs python in the data folder with the pack writer imported as p and a
// put(name, bytes) helper.
bool runWriters(const std::string& code)
{
    const std::string script = m_gAppPath + "write_track.py";
    std::ofstream(script) << "import sys, os, struct\n"
                          << "sys.path.insert(0, '" << travik::test::sourceDir() << "/tools/packs')\n"
                          << "import packwriter as p\n"
                          << "def put(name, data):\n"
                          << "    open(name, 'wb').write(data)\n"
                          << code << "\n";
    const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 write_track.py";
    return std::system(command.c_str()) == 0;
}

// The live GL buffer objects of the context.
int liveGlBuffers()
{
    int live = 0;
    for (GLuint name = 1; name < 4096; ++name)
    {
        live += glIsBuffer(name) == GL_TRUE ? 1 : 0;
    }
    return live;
}

// The names of the registered textures.
std::set<std::string> textureNames(const travik::video::CTextureManager& textures)
{
    std::set<std::string> names;
    const auto& all = textures.getTextures();
    for (std::uint32_t id = 0; all.getMaxID() != decltype(all.getMaxID())(-1) && id <= all.getMaxID(); ++id)
    {
        if (all.get(static_cast<std::uint16_t>(id)) != nullptr)
        {
            names.insert(all.get(static_cast<std::uint16_t>(id))->getName().c_str());
        }
    }
    return names;
}

int rootChildCount(travik::scene::CSceneManager* manager)
{
    int count = 0;
    for (const auto& child : manager->getRootSceneNode()->getChildren())
    {
        (void)child;
        ++count;
    }
    return count;
}

class TrackSceneLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runWriters(kWritePacks));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
        manager = game->GetSceneManager();
        driver = game->GetDevice()->getVideoDriver();
        m_savedLod = DeviceConfig::s_GameplayFactorLOD;
    }
    void TearDown() override
    {
        DeviceConfig::s_GameplayFactorLOD = m_savedLod;
        std::error_code ignored;
        for (const char* name : {"Alps.bdae", "AlpsCol.bdae", "AlpsNitroLine.bdae", "AlpsExtra.bdae",
                                 "road.tga", "grass.tga", "sky.tga", "lens_flare.tga", "Car_Skidmark.tga",
                                 "Car_SkidmarkTurbo.tga", "Car_Nitro_Streak.tga", "rank_1.tga", "rank_2.tga",
                                 "rank_3.tga", "rank_4.tga", "rank_5.tga", "rank_6.tga"})
        {
            std::filesystem::remove(m_gAppPath + name, ignored);
        }
        std::filesystem::remove_all(m_gAppPath + "shaders", ignored);
        std::filesystem::remove(m_gAppPath + "../outside.tga", ignored);
        Application::DestroyInstance();
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
        {
            const std::string ext = item.path().extension().string();
            if (ext == ".track" || ext == ".py")
                std::filesystem::remove(item.path(), ignored);
        }
    }

    // One frame of the loading screen: the scene as it stands, drawn.
    void frame()
    {
        // The device's run step ticks the timer once a frame.
        travik::os::Timer::tick();
        driver->beginScene();
        manager->drawAll();
        driver->endScene();
    }

    // Runs the race state's steps 1 to 11, one per frame; returns the
    // number of frames each step took.
    std::vector<int> load(TrackScene& scene, int cars)
    {
        std::vector<int> frames(TrackScene::LOADING_STEP_COUNT, 0);
        frames[0] = 1;
        for (int step = 1; step < TrackScene::LOADING_STEP_COUNT; ++step)
        {
            bool next = false;
            while (!next && frames[step] < 100)
            {
                next = scene.RunLoadingStep(step, cars);
                ++frames[step];
                frame();
            }
        }
        return frames;
    }

    Game* game = nullptr;
    travik::scene::CSceneManager* manager = nullptr;
    travik::video::IVideoDriver* driver = nullptr;
    float m_savedLod = 0.0f;
};

TEST_F(TrackSceneLoad, TwelveStagesOnePerFrameBuildTheRaceWorld)
{
    // A file one folder above the data folder, named by the list: never read.
    std::ofstream(m_gAppPath + "../outside.tga") << "x";
    travik::video::CTextureManager& textures = *driver->getTextureManager();

    auto* scene = new TrackScene(0);
    game->SetScene(scene);
    EXPECT_STREQ(BaseScene::m_currentScene, "TRACK_SCENE");
    EXPECT_EQ(BaseScene::m_currentTrack, 0);
    // CR LF and LF lines alike, the line without ".tga" left out, the last
    // line read to the end of the file.
    EXPECT_EQ(scene->m_textureNames, (std::vector<std::string>{"road.tga", "grass.tga", "sky.tga",
                                                               "../outside.tga", "missing.tga"}));
    EXPECT_EQ(scene->GetBaseName(), "Alps");

    const std::vector<int> frames = load(*scene, 1);
    // Five names: five frames that load, the sixth ends the stage.
    EXPECT_EQ(frames, (std::vector<int>{1, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));

    // Textures: registered under their upper-case names; the name leaving
    // the data folder and the missing file give nothing.
    for (const char* name : {"ROAD.TGA", "GRASS.TGA", "SKY.TGA"})
    {
        EXPECT_NE(textures.findTexture(name), nullptr) << name;
    }
    for (const char* name : {"../OUTSIDE.TGA", "MISSING.TGA"})
    {
        EXPECT_EQ(textures.findTexture(name), nullptr) << name;
    }

    // Collision world and guide lines from the track's databases.
    ASSERT_NE(CCollisionManager::s_pInstance, nullptr);
    NavLineManager* lines = NavLineManager::ManageInstance(false);
    const int route = lines->GetNavLineIndexByName("CENTER_ROUTE");
    ASSERT_GE(route, 0);
    // A closed line: 90000 out along the road and 90000 back.
    EXPECT_NEAR(lines->GetNavLineLength(route), 180000.0f, 1.0f);

    // Geometry: road, other and low-detail grids, the track root gone.
    EXPECT_EQ(scene->m_trackRoot, nullptr);
    EXPECT_NE(scene->m_roadBatchNode, nullptr);
    EXPECT_NE(scene->m_otherBatchNode, nullptr);
    EXPECT_NE(scene->m_lowResBatchNode, nullptr);
    ASSERT_NE(scene->m_nitroLineNode, nullptr);
    EXPECT_FALSE((scene->m_nitroLineNode->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE));
    EXPECT_EQ(scene->m_nitroLineNode->getParent(), manager->getRootSceneNode());
    EXPECT_NE(scene->m_extraScene, nullptr);
    EXPECT_NE(dynamic_cast<SkyBoxSceneNode*>(scene->m_skyNode), nullptr);

    // Sun from the "track_sun" node; lens flare shown (flag 0).
    EXPECT_EQ(scene->GetSunPosition(), vector3df(1000.0f, 2000.0f, 3000.0f));
    ASSERT_NE(scene->m_lensFlareNode, nullptr);
    EXPECT_TRUE((scene->m_lensFlareNode->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE));
    EXPECT_EQ(scene->m_lensFlareDisabled, 0);
    EXPECT_EQ(scene->m_weatherType, 2) << "weather word 1 is snow";

    // One directional light with the record's colours; its transformation
    // turns its own +Z axis into the direction (0, -1, 0).
    ASSERT_NE(scene->m_lightNode, nullptr);
    int lights = 0;
    for (const auto& child : manager->getRootSceneNode()->getChildren())
    {
        lights += child.getType() == travik::scene::ESNT_LIGHT ? 1 : 0;
    }
    EXPECT_EQ(lights, 1);
    const travik::video::CLight& light =
        *static_cast<travik::scene::CLightSceneNode*>(scene->m_lightNode.get())->getLightData();
    EXPECT_EQ(light.Type, travik::video::ELT_DIRECTIONAL);
    EXPECT_NEAR(light.AmbientColor.r, 64.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(light.DiffuseColor.g, 224.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(light.DiffuseColor.b, 192.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(light.SpecularColor.r, 164.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(light.SpecularColor.a, 1.0f, 1e-6f);
    vector3df turned(0.0f, 0.0f, 1.0f);
    scene->m_lightNode->getAbsoluteTransformation().rotateVect(turned);
    EXPECT_NEAR(turned.x, 0.0f, 1e-5f);
    EXPECT_NEAR(turned.y, -1.0f, 1e-5f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-5f);

    // Fog set 0: density 0.4, the record's colour, start and end.
    auto& globals = *driver->getGlobalMaterialParameterManager();
    float density = 0.0f;
    travik::video::SColor fog;
    travik::core::vector2d<float> startEnd;
    ASSERT_TRUE(globals.getParameter(globals.getId("FogDensity0"), 0u, density));
    ASSERT_TRUE(globals.getParameter(globals.getId("FogColor0"), 0u, fog));
    ASSERT_TRUE(globals.getParameter(globals.getId("FogStartEnd0"), 0u, startEnd));
    EXPECT_FLOAT_EQ(density, 0.4f);
    EXPECT_EQ(fog, travik::video::SColor(200, 200, 210, 255));
    EXPECT_EQ(startEnd, travik::core::vector2d<float>(5000.0f, 100000.0f));

    // Road effects and ranks.
    EXPECT_NE(scene->m_carsNode, nullptr);
    for (const auto& texture : scene->m_trailTextures)
    {
        EXPECT_NE(texture, nullptr);
    }
    for (const auto& texture : scene->m_rankTextures)
    {
        EXPECT_NE(texture, nullptr);
    }
    // The device factor of this device wins over the record's 75 %.
    const float deviceFactor = DeviceConfig::GetDeviceFactorLOD();
    EXPECT_FLOAT_EQ(DeviceConfig::s_GameplayFactorLOD, deviceFactor != -1.0f ? deviceFactor : 0.75f);

    game->SetScene(nullptr);
    delete scene;
    EXPECT_FLOAT_EQ(DeviceConfig::s_GameplayFactorLOD, 0.6f);
}

// The picture of the loaded track from a camera above the road's start,
// looking along it: the road near the bottom, the fog colour towards the
// horizon, the sky above. Then the teardown leaves no node, texture or
// buffer of the race.
TEST_F(TrackSceneLoad, TheLoadedTrackShowsRoadFogAndSkyAndLeavesNothingBehind)
{
    travik::video::CTextureManager& textures = *driver->getTextureManager();
    auto* camera =
        new travik::scene::CCameraSceneNode(-1, {0.0f, 300.0f, -1900.0f}, {0.0f, 300.0f, 0.0f}, false);
    camera->setFarValue(150000.0f);
    camera->setNearValue(10.0f);
    manager->getRootSceneNode()->addChild(camera);
    camera->setSceneManager(manager);
    camera->drop();
    manager->setActiveCamera(camera);
    frame();
    const int nodesBefore = rootChildCount(manager);
    const std::set<std::string> texturesBefore = textureNames(textures);
    const int buffersBefore = liveGlBuffers();

    auto* scene = new TrackScene(0);
    game->SetScene(scene);
    load(*scene, 1);
    DeviceConfig::s_GameplayFactorLOD = 0.0f;
    manager->getRootSceneNode()->updateAbsolutePosition(true);
    driver->setClearColor(travik::video::SColor(255, 0, 255, 255));
    driver->clearBuffers(3);
    frame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<std::uint8_t> pixels(1024 * 600 * 4);
    glReadPixels(0, 0, 1024, 600, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const std::string png = (std::filesystem::temp_directory_path() / "nitrolane_track_scene.png").string();
    // Rows read bottom-up; the PNG is written top-down.
    std::vector<std::uint8_t> flipped(pixels.size());
    for (int y = 0; y < 600; ++y)
    {
        std::copy_n(pixels.begin() + (599 - y) * 1024 * 4, 1024 * 4, flipped.begin() + y * 1024 * 4);
    }
    EXPECT_TRUE(travik::test::writeRgbaPng(png.c_str(), flipped, 1024, 600));
    auto at = [&](int x, int yFromTop)
    {
        const std::size_t i = (static_cast<std::size_t>(yFromTop) * 1024 + x) * 4;
        return std::vector<int>{flipped[i], flipped[i + 1], flipped[i + 2]};
    };
    auto near = [](const std::vector<int>& got, std::vector<int> want, int tolerance)
    {
        for (int c = 0; c < 3; ++c)
        {
            if (std::abs(got[c] - want[c]) > tolerance)
                return false;
        }
        return true;
    };
    // Bottom middle: the road, close enough to be unfogged (grey 128).
    EXPECT_TRUE(near(at(512, 590), {128, 128, 128}, 3)) << "picture in " << png;
    // Top: the sky texture's blue, never fogged.
    EXPECT_TRUE(near(at(512, 20), {40, 90, 230}, 3)) << "picture in " << png;
    // Just below the horizon (the camera looks level: row 300) the road
    // lies tens of thousands of units away, part way into the fog: its
    // colour is road + t (fog - road) with one t for all channels, the
    // fog being the record's (200, 200, 210).
    const std::vector<int> far = at(512, 302);
    const double t = (far[0] - 128) / (200.0 - 128.0);
    EXPECT_GT(t, 0.2) << "picture in " << png;
    EXPECT_LT(t, 0.9) << "picture in " << png;
    EXPECT_NEAR(far[1], 128 + t * (200 - 128), 2.0);
    EXPECT_NEAR(far[2], 128 + t * (210 - 128), 2.0);
    // The grass at the screen's left edge: its fogged rows near the
    // horizon, clean rows near the bottom.
    EXPECT_TRUE(near(at(20, 440), {40, 160, 40}, 3)) << "picture in " << png;
    EXPECT_GT(at(20, 303)[0], at(20, 440)[0] + 20) << "picture in " << png;

    game->SetScene(nullptr);
    delete scene;
    // The track's textures and effects stay with the driver until the next
    // scene releases what nothing holds, as every scene's constructor does.
    // The teardown itself ends the driver's batching, which kept a copy of
    // the last material drawn.
    frame();
    driver->removeUnused();
    EXPECT_EQ(rootChildCount(manager), nodesBefore);
    // Every texture the scene registered is gone, the last one drawn too:
    // the driver's copy of the last batched material (which holds its
    // renderer and textures) goes with the batching state.
    EXPECT_EQ(textureNames(textures), texturesBefore);
    EXPECT_EQ(liveGlBuffers(), buffersBefore);
    EXPECT_EQ(CCollisionManager::s_pInstance, nullptr);
    camera->remove();
}

// Files missing (no extra scene, no lens flare image, no texture list, no
// collision or nitro-line database): the load goes through with the items
// empty; the guide lines are still made, without a floor to lie on.
TEST_F(TrackSceneLoad, MissingOptionalFilesLeaveTheirItemsEmpty)
{
    std::filesystem::remove(m_gAppPath + "AlpsExtra.bdae");
    std::filesystem::remove(m_gAppPath + "AlpsCol.bdae");
    std::filesystem::remove(m_gAppPath + "AlpsNitroLine.bdae");
    std::filesystem::remove(m_gAppPath + "lens_flare.tga");
    ASSERT_EQ(
        std::system(("cd '" + m_gAppPath + "' && /usr/bin/python3 -c \"import sys; sys.path.insert(0, '" +
                     travik::test::sourceDir() + "/tools/packs'); import trackarchive as t; " +
                     "open('Alps.bdae', 'wb').write(t.scene_archive(texture_list=None))\"")
                        .c_str()),
        0);
    auto* scene = new TrackScene(0);
    EXPECT_TRUE(scene->m_textureNames.empty());
    const std::vector<int> frames = load(*scene, 0);
    EXPECT_EQ(frames[1], 1) << "no texture list: the texture stage ends at its first call";
    EXPECT_EQ(scene->m_extraScene, nullptr);
    EXPECT_EQ(scene->m_skyNode, nullptr);
    EXPECT_EQ(scene->m_lensFlareNode, nullptr);
    EXPECT_EQ(scene->m_lensFlareTexture, nullptr);
    EXPECT_EQ(scene->m_nitroLineNode, nullptr);
    EXPECT_EQ(CCollisionManager::s_pInstance, nullptr);
    EXPECT_GE(NavLineManager::ManageInstance(false)->GetNavLineIndexByName("CENTER_ROUTE"), 0);
    EXPECT_NE(scene->m_roadBatchNode, nullptr);
    delete scene;
}

// Loading a scene strips every light of the graph (another scene's too):
// the track scene still takes its own light away safely when it goes.
TEST_F(TrackSceneLoad, ALightStrippedByALaterLoadIsStillTakenAwaySafely)
{
    auto* scene = new TrackScene(0);
    load(*scene, 0);
    ASSERT_NE(scene->m_lightNode, nullptr);
    SceneHelper::RemoveChildNodeType(manager->getRootSceneNode(), travik::scene::ESNT_LIGHT);
    EXPECT_EQ(scene->m_lightNode->getParent(), nullptr);
    delete scene;
}

// A track whose pack cannot be opened: every stage passes without a file.
TEST_F(TrackSceneLoad, ATrackWithoutItsPackLoadsNothing)
{
    std::filesystem::remove(m_gAppPath + "Bahamas.track");
    auto* scene = new TrackScene(1);
    EXPECT_TRUE(scene->m_textureNames.empty());
    EXPECT_EQ(scene->GetBaseName(), "");
    load(*scene, 0);
    EXPECT_EQ(scene->m_roadBatchNode, nullptr);
    EXPECT_EQ(scene->m_trackRoot, nullptr);
    EXPECT_EQ(CCollisionManager::s_pInstance, nullptr);
    delete scene;
}

// The finishing step: weather from the record's word, the lens flare shown
// or hidden by its flag.
TEST_F(TrackSceneLoad, FinishingFollowsTheRecordsWeatherAndLensFlare)
{
    struct Case
    {
        int track;
        int weather;
        bool flareShown;
    };
    for (const Case& c : {Case{0, 2, true}, Case{1, 1, true}, Case{2, 0, false}, Case{3, 0, true}})
    {
        SCOPED_TRACE("track " + std::to_string(c.track));
        TrackScene scene(c.track);
        auto* flare = new LensFlareSceneNode(driver, nullptr, {});
        manager->getRootSceneNode()->addChild(flare);
        flare->drop();
        scene.m_lensFlareNode = flare;
        const int before = CWeatherManager::GetInstance()->GetWeatherType();
        scene.LoadFinalize();
        EXPECT_EQ(scene.m_weatherType, c.weather);
        // The weather manager starts it; a track without weather leaves the
        // weather as it was.
        EXPECT_EQ(CWeatherManager::GetInstance()->GetWeatherType(), c.weather != 0 ? c.weather : before);
        EXPECT_EQ((flare->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0, c.flareShown);
        EXPECT_EQ(scene.m_lensFlareDisabled, c.flareShown ? 0 : 1);
    }
    EXPECT_FLOAT_EQ(DeviceConfig::s_GameplayFactorLOD, 0.6f);
}

class CountedCar : public RaceCar
{
public:
    explicit CountedCar(int& deleted) : m_deleted(deleted) {}
    ~CountedCar() override { ++m_deleted; }
    int& m_deleted;
};

// RemoveCar takes the car out of the race list before deleting it, even
// when asked to keep it there; the others keep their order.
TEST_F(TrackSceneLoad, RemovedCarsLeaveTheRaceListInOrder)
{
    auto* scene = new TrackScene(0);
    int deleted = 0;
    auto* a = new CountedCar(deleted);
    auto* b = new CountedCar(deleted);
    auto* c = new CountedCar(deleted);
    scene->m_cars = {a, b, c};
    EXPECT_EQ(scene->GetPlayerCar(), a);
    EXPECT_EQ(scene->GetCar(-1), nullptr);
    EXPECT_EQ(scene->GetCar(3), nullptr);
    scene->RemoveCar(nullptr, true);
    EXPECT_EQ(scene->GetCarCount(), 3);
    scene->RemoveCar(b, false);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(scene->m_cars, (std::vector<RaceCar*>{a, c}));
    scene->RemoveCar(a, true);
    EXPECT_EQ(scene->m_cars, (std::vector<RaceCar*>{c}));
    delete scene;
    EXPECT_EQ(deleted, 3);
}


// The track scene on the generated sample data set (tools/sampledata, made by
// the build's "sample_data" step): the level objects read from the sample
// track's pack into their kinds, the trails, weather and colour flash set up
// by the load, the engine sound sets chosen for the race cars, and the
// teardown. Expected counts come from the writer's level-object list
// (tools/sampledata/make_sample_data.py) and sound types
// (tools/sampledata/samplecars.py).

class TrackSceneSample : public ::testing::Test
{
protected:
    void SetUp() override
    {
        game_test::copySampleData(m_gAppPath);
        ASSERT_FALSE(HasFatalFailure());
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        ASSERT_NE(Game::s_pInstance, nullptr);
        manager = dynamic_cast<CustomSceneManager*>(Game::s_pInstance->GetSceneManager());
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override
    {
        Application::DestroyInstance();
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
            std::filesystem::remove_all(item.path(), ignored);
    }

    // The race state's steps 1 to 8: textures to the finishing touches.
    void loadTrack(TrackScene& scene)
    {
        for (int step = 1; step <= 8; ++step)
            for (int call = 0; call < 100 && !scene.RunLoadingStep(step, 0); ++call)
            {
            }
    }

    int rootChildren() const
    {
        int count = 0;
        for (const auto& child : manager->getRootSceneNode()->getChildren())
        {
            (void)child;
            ++count;
        }
        return count;
    }

    CustomSceneManager* manager = nullptr;
};

// The level-object file of the sample track: every record in its kind, and
// every object the race plays built in the scene (a bonus, checkpoint,
// crate or trigger without its model would never be taken, passed, broken
// or heard); the level's settings; trails and the colour flash set up. The
// teardown takes the objects, their nodes and the trails away again.
TEST_F(TrackSceneSample, TheSampleTracksLevelObjectsAreBuiltInTheScene)
{
    const int nodesBefore = rootChildren();
    auto* scene = new TrackScene(0);
    Game::s_pInstance->SetScene(scene);
    loadTrack(*scene);

    const SceneObjectManager* objects = SceneObjectManager::Peek();
    ASSERT_NE(objects, nullptr);
    // One level record, rows of three nitro bonuses, three cash bonuses and
    // three breakable crates, the collector race's 24 rows of five items,
    // three checkpoints, a sound trigger, a weather trigger, a shortcut and
    // a traffic line, and the track preview's three camera points.
    const std::map<int, int> expected = {{TOT_LEVEL, 1},          {TOT_BONUS_NITRO, 3},      {TOT_BONUS_CASH, 3},
                                         {TOT_CHECKPOINT, 3},     {TOT_BREAKABLE_OBJECT, 3}, {TOT_SOUND_TRIGGER, 1},
                                         {TOT_WEATHER_TRIGGER, 1}, {TOT_CUSTOM_SPLINE, 1},   {TOT_CUSTOM_TRAFFIC, 1},
                                         {TOT_CAMERA_SCRIPT, 3},  {TOT_COLLECTIBLE_ITEM, 24 * 5}};
    for (int kind = 0; kind < SceneObjectManager::KIND_COUNT; ++kind)
    {
        const auto it = expected.find(kind);
        EXPECT_EQ(objects->GetObj(kind)->SceneObjGetCount(), it != expected.end() ? it->second : 0) << "kind " << kind;
    }
    EXPECT_NE(dynamic_cast<SoundTrigger*>(objects->GetObj(TOT_SOUND_TRIGGER)), nullptr);
    EXPECT_NE(dynamic_cast<SoundSwitch*>(objects->GetObj(TOT_SOUND_SWITCH)), nullptr);
    EXPECT_NE(dynamic_cast<WeatherTrigger*>(objects->GetObj(TOT_WEATHER_TRIGGER)), nullptr);
    EXPECT_NE(dynamic_cast<CustomSpline*>(objects->GetObj(TOT_CUSTOM_SPLINE)), nullptr);
    EXPECT_NE(dynamic_cast<CustomTraffic*>(objects->GetObj(TOT_CUSTOM_TRAFFIC)), nullptr);
    // Every played object has its model's node in the scene (the race
    // puts its own checkpoint kind in place: the race's tests see those).
    for (int kind : {TOT_BONUS_NITRO, TOT_BONUS_CASH, TOT_BREAKABLE_OBJECT, TOT_SOUND_TRIGGER, TOT_WEATHER_TRIGGER})
    {
        BaseSceneObject* objectsOfKind = objects->GetObj(kind);
        for (int i = 0; i < objectsOfKind->SceneObjGetCount(); ++i)
        {
            const sAnimatedObjectItem* item = objectsOfKind->SceneObjGetItem(i);
            ASSERT_NE(item, nullptr) << "kind " << kind << " record " << i;
            ASSERT_NE(item->node, nullptr);
            EXPECT_EQ(item->node->getParent(), manager->getRootSceneNode());
        }
    }
    // The bonuses lie on the road (pinned: taken within 360 units) and come
    // back 5 s after a pick-up; nitro fills 25, cash pays 100.
    BaseSceneObject* nitro = objects->GetObj(TOT_BONUS_NITRO);
    BaseSceneObject* cash = objects->GetObj(TOT_BONUS_CASH);
    EXPECT_FLOAT_EQ(nitro->SceneObjGetRadius(0), 360.0f);
    EXPECT_EQ(nitro->SceneObjGetItem(0)->respawnTime, 5000);
    EXPECT_EQ(nitro->SceneObjGetAttributeInt(0, 0), 25);
    EXPECT_EQ(cash->SceneObjGetAttributeInt(2, cash->SceneObjGetAttributeValue()), 100);
    // The pick-ups' sounds are the sound table's.
    EXPECT_EQ(nitro->SceneObjGetItem(0)->soundId, 52);
    EXPECT_EQ(cash->SceneObjGetItem(0)->soundId, 54);
    // The checkpoints in driving order 1 to 3 (the order's place is 9),
    // each with its model (place 3).
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(objects->GetObj(TOT_CHECKPOINT)->SceneObjGetAttributeInt(i, 9), i + 1);
        EXPECT_STREQ(objects->GetObj(TOT_CHECKPOINT)->SceneObjGetAttributeString(i, 3), "checkpoint.bdae");
    }
    // A crate breaks within 400 units and plays the wooden crate's hit.
    BaseSceneObject* crate = objects->GetObj(TOT_BREAKABLE_OBJECT);
    EXPECT_FLOAT_EQ(crate->SceneObjGetRadius(0), 400.0f);
    EXPECT_STREQ(crate->SceneObjGetAttributeString(0, 5), "sfx_hit_wooden_crate.wav");
    // The tunnel's loop and the far turn's rain.
    auto* sounds = dynamic_cast<SoundTrigger*>(objects->GetObj(TOT_SOUND_TRIGGER));
    EXPECT_EQ(sounds->GetItemSound(0), 88);
    EXPECT_TRUE(sounds->SceneObjGetAlwaysVisible(0));
    auto* weather = dynamic_cast<WeatherTrigger*>(objects->GetObj(TOT_WEATHER_TRIGGER));
    EXPECT_EQ(weather->SceneObjGetAttributeInt(0, weather->SceneObjGetAttributeWeatherType()), 1);
    EXPECT_FLOAT_EQ(weather->SceneObjGetRadius(0), 3000.0f);
    // The level's settings: the sky image, the countryside's ambience,
    // driving on the left (the sample track's traffic keeps to the left).
    ASSERT_NE(objects->GetSkyTexture(), nullptr);
    EXPECT_STREQ(objects->GetSkyTexture(), "sky.tga");
    EXPECT_STREQ(objects->GetAmbiantSound(), "sfx_ambience_countryside.wav");
    EXPECT_TRUE(objects->IsOppositeSideDriving());
    EXPECT_EQ(objects->GetRace().GetSceneManager(), manager);

    // Skid marks and nitro streaks in the trail manager's lists.
    ASSERT_NE(scene->m_skidMarkTrail, nullptr);
    ASSERT_NE(scene->m_nitroTrail, nullptr);
    TrailManager& trails = *manager->GetTrailManager();
    EXPECT_EQ(trails.GetTrails(TRAIL_SKIDMARK), std::vector<Trail*>{scene->m_skidMarkTrail});
    EXPECT_EQ(trails.GetTrails(TRAIL_NITRO), std::vector<Trail*>{scene->m_nitroTrail});

    // The colour flash (the sample's shaders have no "Diffuse Color", so
    // nothing is recoloured): a takedown flash of 1 ms reaches full strength
    // on the next frame and fades back on the one after its end.
    scene->SetTakeDownEffect(true);
    scene->UpdateTrackEffects(16);
    EXPECT_EQ(scene->m_materialEffects.GetRampTimer(), scene->m_materialEffects.GetRampLength());
    scene->SetTakeDownEffect(false);
    scene->UpdateTrackEffects(16);
    EXPECT_EQ(scene->m_materialEffects.GetRampTimer(), 0);
    // Ferovin mode: the post effects' state, once per switch; the race's
    // reset ends it and counts from 0.
    k_isFerovinModeActive = false;
    scene->SetFerovinModeActivated(true, true);
    scene->SetFerovinModeActivated(true, true);
    EXPECT_TRUE(k_isFerovinModeActive);
    EXPECT_EQ(k_FerovinState, 0);
    EXPECT_EQ(scene->GetFerovinActivations(), 1);
    scene->ResetTrackEffects();
    EXPECT_FALSE(scene->IsFerovinActive());
    EXPECT_EQ(k_FerovinState, 1);
    EXPECT_EQ(scene->GetFerovinActivations(), 0);
    k_isFerovinModeActive = false;
    // The stop is stamped on the clock the post effects fade the blur by:
    // at the stop the fade has run 0 ms.
    GameClock::SetSource([] { return 7654321u; });
    scene->SetFerovinModeActivated(true, false);
    scene->SetFerovinModeActivated(false, false);
    EXPECT_EQ(GameClock::Now() - k_FerovinModeTimeToFinish, 0u);
    GameClock::SetSource(nullptr);
    k_isFerovinModeActive = false;
    k_FerovinModeTimeToFinish = 0;

    Game::s_pInstance->SetScene(nullptr);
    delete scene;
    EXPECT_EQ(SceneObjectManager::Peek(), nullptr);
    EXPECT_TRUE(trails.GetTrails(TRAIL_SKIDMARK).empty());
    EXPECT_TRUE(trails.GetTrails(TRAIL_NITRO).empty());
    EXPECT_EQ(rootChildren(), nodesBefore);
}

// The sample cars carry the sound types their writer gives them
// (tools/sampledata/samplecars.py: Car00 type 0, Car01 and Car02 type 1):
// a player's car of type k uses set k, an opponent's set k + 1.
TEST_F(TrackSceneSample, TheSampleCarsSoundTypesChooseTheirSets)
{
    const CarManager& catalogue = *CarManager::GetInstance();
    EXPECT_EQ(catalogue.GetCarInfo(0, 8), 0);
    EXPECT_EQ(catalogue.GetCarInfo(1, 8), 1);
    EXPECT_EQ(catalogue.GetCarInfo(2, 8), 1);
    struct Case
    {
        std::vector<int> cars;
        std::vector<int> sets;
    };
    for (const Case& c : {Case{{1, 2, 0}, {1, 2, 1}}, Case{{0, 1}, {0, 2}}, Case{{2, 0}, {1, 1}}})
    {
        auto* scene = new TrackScene(0);
        Game::s_pInstance->SetScene(scene);
        for (int index : c.cars)
        {
            auto* car = new RaceCar();
            car->m_catalogueIndex = index;
            scene->m_cars.push_back(car);
        }
        scene->InitTrackSound();
        ASSERT_TRUE(scene->HasTrackSound());
        EXPECT_EQ(scene->GetEngineSounds()->GetSoundSets(), c.sets);
        // The sample pack holds sets 0 to 9: every car's model is fed, its
        // engine speed mapped from the set's idle speed (1000) up. Before
        // the count-down only the player's car is heard, unless full sounds
        // are on.
        ASSERT_LE(Game::s_pInstance->GetCurrentMenu(), MENU_RACE_START);
        for (RaceCar* car : scene->m_cars)
            car->m_engineRpm = 2000;
        const bool fullSounds = DeviceConfig::s_useFullSounds;
        DeviceConfig::s_useFullSounds = false;
        scene->SceneUpdateAudio(16);
        EXPECT_EQ(scene->GetEngineSounds()->GetParameters(0).rpm, 1000);
        EXPECT_EQ(scene->GetEngineSounds()->GetParameters(0).state, 2);
        for (int k = 1; k < static_cast<int>(c.cars.size()); ++k)
            EXPECT_EQ(scene->GetEngineSounds()->GetParameters(k).state, 0) << k;
        DeviceConfig::s_useFullSounds = true;
        scene->SceneUpdateAudio(16);
        for (int k = 0; k < static_cast<int>(c.cars.size()); ++k)
            EXPECT_EQ(scene->GetEngineSounds()->GetParameters(k).rpm, 1000) << k;
        DeviceConfig::s_useFullSounds = fullSounds;
        Game::s_pInstance->SetScene(nullptr);
        delete scene;
    }
}

// Every race car's engine sound: the player's car takes its car's sound
// type as the set, every other car the next set, so an opponent in the
// player's own car sounds different; a type of -1 means 8. The sound
// types are set in the catalogue: 0 for car 0, 3 for car 1, -1 for car 2.
TEST_F(TrackSceneSample, RaceCarsGetTheirEngineSoundSets)
{
    CarManager& catalogue = *CarManager::GetInstance();
    catalogue.SetCarInfo(0, 8, 0);
    catalogue.SetCarInfo(1, 8, 3);
    catalogue.SetCarInfo(2, 8, -1);
    struct Case
    {
        std::vector<int> cars;
        std::vector<int> sets;
    };
    for (const Case& c : {Case{{0, 0}, {0, 1}}, Case{{0, 1, 1}, {0, 4, 4}}, Case{{1, 0}, {3, 1}}, Case{{2, 2}, {8, 9}}})
    {
        auto* scene = new TrackScene(0);
        Game::s_pInstance->SetScene(scene);
        for (int index : c.cars)
        {
            auto* car = new RaceCar();
            car->m_catalogueIndex = index;
            scene->m_cars.push_back(car);
        }
        EXPECT_FALSE(scene->HasTrackSound());
        scene->InitTrackSound();
        ASSERT_TRUE(scene->HasTrackSound());
        EXPECT_EQ(scene->GetEngineSounds()->GetSoundSets(), c.sets);
        EXPECT_EQ(scene->GetEngineSounds()->GetCarCount(), static_cast<int>(c.cars.size()));
        // A frame of the sounds with cars standing still.
        scene->SceneUpdateAudio(16);
        scene->UpdateImpactSounds(16);
        EXPECT_FALSE(scene->GetLimiterBounce());
        Game::s_pInstance->SetScene(nullptr);
        delete scene;
    }
}

} // namespace
