// The game's side of the Flash runtime: pictures that movies ask for by
// name, found as files made by ImageMagick in the data folder, with the
// game's naming rules; the log and configuration hooks.
#include "UiTestSupport.h"

#include "engine/device/IDevice.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "engine/testing/TestPaths.h"
#include "game/front/Loading.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/T_SWFManager.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// Fixture for the tests below: a game with its strings loaded, a data folder stocked with tiny
// pictures, and shortcuts to the driver and texture manager that the tests inspect.
class Hosting : public ui_test::GameWithStrings
{
protected:
    // The base set-up runs first because the data folder's path and the game object are used right
    // after it.
    void SetUp() override
    {
        GameWithStrings::SetUp();
        std::string command = "cd '" + m_gAppPath + "'";
        // Which names exist decides what each lookup can find: Plain.tga has no "_hires" twin,
        // CarSelect has only that twin, and Loading02 has no plain "_hires" form. The two outside
        // pictures really are written next to the data folder, so a failed request for them shows
        // a refusal, not an absent file.
        for (const char* name : {"Pic.tga", "Pic_hires.tga", "Plain.tga", "Hud.tga", "Hud_hires.tga",
                                 "CarSelect_hires.tga", "Loading02.tga", "Loading02_chinese_hires.tga",
                                 "Loading02_chinese_IPAD_hires.tga", "Loading02_IPAD_hires.tga", "../outside.tga",
                                 "../outside_hires.tga"})
            command += std::string(" && convert -size 2x2 xc:red '") + name + "'";
        // The commands are chained with &&, so one failed conversion stops the test here instead
        // of surfacing later as a puzzling lookup result.
        ASSERT_EQ(std::system(command.c_str()), 0);
        driver = game->m_device->getVideoDriver();
        textures = driver->getTextureManager();
    }

    // Asks for a picture through the hook the movies use and gives back the name of the file
    // chosen, so tests compare names, not pixels. A null texture becomes "(none)".
    std::string load(const char* name)
    {
        auto* texture = static_cast<travik::video::ITexture*>(SwfTextureLoader(name, 16, 16));
        return texture ? texture->getName().c_str() : "(none)";
    }

    travik::video::IVideoDriver* driver = nullptr;
    travik::video::CTextureManager* textures = nullptr;
};

TEST_F(Hosting, PicturesAreLookedForInHighResolutionFirst)
{
    struct Case
    {
        int language;
        int deviceKind;
        const char* requested;
        const char* found;
    };
    // Language and device kind pick the variant. With language 8 and kind 7, Loading02.tga gives
    // the file with both "_chinese" and "_IPAD"; with 1 and 1 it gives the plain file, as no
    // Loading02_hires.tga was made.
    const Case cases[] = {
        {1, 1, "Pic.tga", "Pic_hires.tga"},
        {1, 1, "Plain.tga", "Plain.tga"},
        // Names within the full-size pictures' names stay as they are.
        {1, 1, "Hud.tga", "Hud.tga"},
        {1, 1, "CarSelect_new.tga", "CarSelect_hires.tga"},
        {1, 1, "Missing.tga", "(none)"},
        {8, 1, "Loading02.tga", "Loading02_chinese_hires.tga"},
        {8, 7, "Loading02.tga", "Loading02_chinese_IPAD_hires.tga"},
        {1, 7, "Loading02.tga", "Loading02_IPAD_hires.tga"},
        {1, 1, "Loading02.tga", "Loading02.tga"},
        // Movies name pictures inside the data folder only.
        {1, 1, "../outside.tga", "(none)"},
        {1, 1, "", "(none)"},
    };
    for (const Case& c : cases)
    {
        // Both values are set for every row, so no row depends on the one before it.
        strings->m_language = c.language;
        game->m_deviceType = c.deviceKind;
        EXPECT_EQ(load(c.requested), c.found) << c.requested << " language " << c.language << " kind "
                                              << c.deviceKind;
    }
    EXPECT_EQ(load(nullptr), "(none)");
}

TEST_F(Hosting, TheDriverSettingsComeBack)
{
    // Runs with the settings off and then on: a loader that left them at a fixed value would fail
    // one of the two passes.
    for (bool on : {false, true})
    {
        textures->setFlag(travik::video::ETMF_BIND_ON_CREATE, on);
        driver->setOption(0x2000, on);
        driver->setOption(0x10, on);
        EXPECT_EQ(load("Pic.tga"), "Pic_hires.tga");
        EXPECT_EQ(textures->getFlag(travik::video::ETMF_BIND_ON_CREATE), on);
        EXPECT_EQ((driver->getOptions() & 0x2000) != 0, on);
        EXPECT_EQ((driver->getOptions() & 0x10) != 0, on);
    }
}

TEST_F(Hosting, TheRuntimeReadsButNeverWritesTheGamesFiles)
{
    flint::rt_file file("Pic.tga", "rb");
    ASSERT_EQ(file.get_error(), 0);
    EXPECT_EQ(file.write_bytes("xx", 2), 0);
    EXPECT_EQ(file.go_to_end(), 0);
    // The end is reported straight after the seek, with no read attempted, unlike feof in the C
    // library.
    EXPECT_TRUE(file.get_eof());
    EXPECT_EQ(file.set_position(-5), flint::rt_file::SEEK_FAILED);
    // This file exists, so the error comes from its path leading out of the data folder.
    flint::rt_file outside("../outside.tga", "rb");
    EXPECT_NE(outside.get_error(), 0);
}

TEST_F(Hosting, MessagesAreDroppedAndConfigurationGivesTheDefault)
{
    EXPECT_EQ(flint::get_log_callback(), &LogCallback);
    EXPECT_EQ(std::string(GetConfigValue("swf", "main_menu.swf").c_str()), "main_menu.swf");
    // A null default comes back as an empty string.
    EXPECT_EQ(std::string(GetConfigValue(nullptr, nullptr).c_str()), "");
}

// A race's loading screen shows the picture of the track to come, whatever
// name its movie asks for; a menu's loading screen keeps the movie's names.
TEST_F(Hosting, ARaceLoadingScreenShowsThePictureOfTheTrackToCome)
{
    // Moscow (the eighth track) holds id 5; the others have no pack.
    const std::string tools = travik::test::sourceDir() + "/tools";
    // The Python script sits in double quotes for the shell and uses single quotes inside. It
    // writes a track pack with id 5 and a movie whose bitmap, character 4, is exported as Pic.tga,
    // the name the loading screen will ask for.
    const std::string command =
        "cd '" + m_gAppPath + "' && convert -size 2x2 xc:blue Moscow_loading_hires.tga && /usr/bin/python3 -c \"" +
        "import sys; sys.path[:0] = ['" + tools + "/swfwriter', '" + tools + "/packs']; " +
        "import swfwriter as w, packwriter as p; " +
        "open('Moscow.track', 'wb').write(p.track_pack(p.track_record(track_id=5))); " +
        "m = w.Movie(); m.add(w.lossless_from_rows(4, 5, [[(255, 1, 2, 3)] * 2] * 2, True), " +
        "w.export_assets([(4, 'Pic.tga')]), w.show_frame()); m.write('loading.swf')\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The manager is rebuilt after the pack is written, so that its Init can find the new track.
    TrackManager::DestroyInstance();
    TrackManager::GetInstance()->Init();

    game->GetFlashDB()->WriteToDB<double>(FDB_trackID, 5.0);
    Loading::Start(true);
    // The replacement of names is already over once Start returns, so later movies get their own
    // pictures.
    EXPECT_FALSE(Loading::IsOverWriteTexture());
    EXPECT_NE(textures->findTexture("Moscow_loading_hires.tga"), nullptr);
    EXPECT_EQ(textures->findTexture("Pic_hires.tga"), nullptr);
    Loading::Stop();

    // An unknown track falls back to the name the movie gave.
    game->GetFlashDB()->WriteToDB<double>(FDB_trackID, 9.0);
    Loading::Start(true);
    EXPECT_NE(textures->findTexture("Pic.tga"), nullptr);
    // The fallback takes the movie's name literally: Pic_hires.tga exists in the folder but is not
    // used for a race.
    EXPECT_EQ(textures->findTexture("Pic_hires.tga"), nullptr);
    Loading::Stop();

    // The known track is set again, so only the false argument can explain the different picture.
    game->GetFlashDB()->WriteToDB<double>(FDB_trackID, 5.0);
    Loading::Start(false);
    EXPECT_NE(textures->findTexture("Pic_hires.tga"), nullptr);
    Loading::Stop();

    for (const char* name : {"loading.swf", "Moscow_loading_hires.tga", "Moscow.track"})
        std::filesystem::remove(m_gAppPath + name);
}

} // namespace
