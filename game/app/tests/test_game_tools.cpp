// The game's tools without a caller in the game: the car of a race rank, the
// profiling clock, the memory warning drawn through the real driver, and the
// pack lists of the resource folders.
#include "StatesTestSupport.h"

#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "game/level/SceneHelper.h"

#include <filesystem>
#include <queue>
#include <string>
#include <vector>

namespace
{

using states_test::GameFixture;

class GameTools : public GameFixture
{
};

std::vector<std::string> drain(std::queue<std::string> queue)
{
    std::vector<std::string> out;
    for (; !queue.empty(); queue.pop())
        out.push_back(queue.front());
    return out;
}

TEST_F(GameTools, TheCarOfARankAndTheProfilingClock)
{
    EXPECT_EQ(game->GetPlayerByRank(0), nullptr);
    // A race scene whose ranking is the reverse of its slot order.
    class RankedScene : public BaseScene
    {
    public:
        RankedScene() : BaseScene("TRACK_SCENE") {}
        RaceCar* GetCar(int index) const override { return index >= 0 && index < 3 ? cars[index] : nullptr; }
        RaceCar* GetCarByRank(int rank) const override { return rank >= 0 && rank < 3 ? cars[2 - rank] : nullptr; }
        RaceCar* cars[3] = {reinterpret_cast<RaceCar*>(0x10), reinterpret_cast<RaceCar*>(0x20),
                            reinterpret_cast<RaceCar*>(0x30)};
    };
    game->FreeScene();
    auto* scene = new RankedScene;
    game->SetScene(scene);
    EXPECT_EQ(game->GetPlayerByRank(0), scene->cars[2]);
    EXPECT_EQ(game->GetPlayerByRank(2), scene->cars[0]);
    EXPECT_EQ(game->GetPlayerByRank(3), nullptr);
    game->FreeScene();

    // Off, the clock keeps its start; on, it starts at the real time.
    app->m_profilingStart = 7;
    game->GetTimeResetClockForProfiling();
    EXPECT_EQ(app->m_profilingStart, 7u);
    app->m_profiling = true;
    const std::uint32_t before = travik::os::Timer::getRealTime();
    game->GetTimeResetClockForProfiling();
    const std::uint32_t after = travik::os::Timer::getRealTime();
    EXPECT_GE(app->m_profilingStart, before);
    EXPECT_LE(app->m_profilingStart, after);
}

// The memory warning through the game's GL driver on Mesa with the engine's
// built-in materials: one triangle drawn per frame while the level is 0 or
// more and debug drawing is on, and the material it sets up made red.
TEST_F(GameTools, TheMemoryWarningDrawsByItsLevel)
{
    const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 '" + travik::test::sourceDir() +
                                "/tools/bdaegen/defaulteffects.py' .";
    ASSERT_EQ(std::system(command.c_str()), 0);
    travik::video::IVideoDriver* driver = game->GetDevice()->getVideoDriver();
    const auto drawn = [&](int level, bool debug)
    {
        game->m_memoryWarningLevel = level;
        game->m_debugDrawing = debug;
        driver->beginScene();
        game->GameRenderDebug();
        driver->endScene();
        return driver->getPrimitiveCountDrawn(0);
    };
    EXPECT_EQ(drawn(-1, true), 0u);
    EXPECT_EQ(drawn(0, false), 0u);
    EXPECT_EQ(drawn(0, true), 1u);
    EXPECT_EQ(drawn(4, true), 1u);

    travik::video::CMaterialRendererManager* renderers = driver->getMaterialRendererManager();
    const std::uint16_t id = renderers->getBuiltInRenderer(travik::video::EMT_UNLIT_NON_TEXTURED_NO_DEPTH);
    ASSERT_NE(id, 0xFFFF);
    const boost::intrusive_ptr<travik::video::CMaterial> material = renderers->getMaterialInstance(id, false);
    const std::uint16_t color = material->getMaterialRenderer()->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0);
    travik::core::vector4d<float> value;
    ASSERT_TRUE(material->getParameter(color, 0u, value));
    EXPECT_EQ(value, travik::core::vector4d<float>(1.0f, 0.0f, 0.0f, 0.8f));
    // Queued 3D debug lines are drawn by the next frame's debug pass alone,
    // whatever the switch says, and then forgotten (the shared material
    // turns black for them).
    SceneHelper::Draw3DLine({0, 0, 0}, {10, 0, 0}, travik::video::SColor(0xFF0000FFu));
    SceneHelper::Draw3DLine({0, 0, 0}, {0, 10, 0}, travik::video::SColor(0xFF00FF00u));
    EXPECT_EQ(drawn(-1, false), 2u);
    EXPECT_TRUE(SceneHelper::line3DsToDisplay.empty());
    EXPECT_EQ(drawn(-1, false), 0u);

    game->m_memoryWarningLevel = -1;
    game->m_debugDrawing = false;
    std::filesystem::remove(m_gAppPath + "DefaultEffects.bdae");
    std::filesystem::remove_all(m_gAppPath + "shaders");

    // Green, orange (200, 130, 0), red, repeating.
    struct Colour
    {
        int level;
        std::uint32_t r, g, b;
    };
    const Colour colours[] = {{0, 0, 255, 0}, {1, 200, 130, 0}, {2, 255, 0, 0},
                              {3, 0, 255, 0}, {7, 200, 130, 0}, {302, 255, 0, 0}};
    for (const Colour& c : colours)
    {
        const travik::video::SColor colour = Game::MemoryWarningColor(c.level);
        EXPECT_EQ(colour.getRed(), c.r) << c.level;
        EXPECT_EQ(colour.getGreen(), c.g) << c.level;
        EXPECT_EQ(colour.getBlue(), c.b) << c.level;
        EXPECT_EQ(colour.getAlpha(), 255u) << c.level;
    }
}

// The pack paths of the three kinds; the file system's working folder
// moves into the resource folder, which must exist.
TEST_F(GameTools, ResourceFileListsByKind)
{
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::create_directories(m_gAppPath + "res");
    travik::io::IFileSystem* files = game->GetDevice()->getFileSystem();
    struct Case
    {
        const char* extension;
        std::size_t size;
        const char* first;
        std::size_t at;
        const char* atPath;
    };
    const Case cases[] = {
        {".car", 42, "Car/Car00/Car00.car", 4, "Car/Car04/Car04.car"},
        {".traffic", 9, "TrafficCar/Forklift/Forklift.traffic", 3, "TrafficCar/Taxi/taxi.traffic"},
        {".track", 12, "Track/Alps/Alps.track", 11, "Track/Tokyo/Tokyo.track"},
        {".bdae", 0, nullptr, 0, nullptr},
        {"car", 0, nullptr, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.extension);
        const std::vector<std::string> packs = drain(game->GetResourceFileList("res", c.extension));
        ASSERT_EQ(packs.size(), c.size);
        EXPECT_EQ(std::filesystem::path(files->getWorkingDirectory()),
                  std::filesystem::path(m_gAppPath + "res/"));
        if (c.size == 0)
            continue;
        EXPECT_EQ(packs.front(), c.first);
        EXPECT_EQ(packs[c.at], c.atPath);
    }
    // A folder that cannot be entered gives nothing, whatever the kind.
    EXPECT_TRUE(game->GetResourceFileList("no_such_folder", ".car").empty());
    EXPECT_TRUE(game->GetResourceFileList(nullptr, ".car").empty());
    EXPECT_TRUE(game->GetResourceFileList("res", nullptr).empty());

    game->FileSystemResetWorkingDirectory();
    std::filesystem::current_path(cwd);
    std::filesystem::remove(m_gAppPath + "res");
}

} // namespace
