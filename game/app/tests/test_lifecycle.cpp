// Start-up and shut-down of the application and the game, step by step, and
// what the services that exist hold once the start-up is done.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/core/thread/CTaskHandler.h"
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/base/GameTrace.h"
#include "game/base/IOManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/TuningManager.h"
#include "game/career/EventManager.h"
#include "game/career/ProfileManager.h"
#include "game/fx/CWeatherManager.h"
#include "game/level/RayCastManager.h"
#include "game/race/ScriptManager.h"
#include "game/sound/SoundManager.h"
#include "game/base/Accelerometer.h"
#include "game/base/Gyroscope.h"
#include "game/front/StateStack.h"
#include "game/level/NavLineManager.h"
#include "game/catalog/TrackManager.h"
#include "game/car/TrafficManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"
#include "game/app/GameRoot.h"
#include "game/app/MenuRows.h"
#include "netlib/COnline.h"
#include "platform/Feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Each case calls CreateInstance itself, so it can first change the locale, write files or make a
// singleton. The game reports its steps through GameTrace as it runs, and the fixture collects
// them so that a case can compare the order of work as well as the final state.
class Lifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clean-up comes before the listener is set, so nothing it may trace ends up in steps.
        forgetProcessLongManagers();
        removeProfiles();
        // Start-up reads the device language and writes it into the fresh profile, so the locale
        // has to be fixed before CreateInstance. Cases that expect language 1 rest on this line; a
        // case that needs another language sets it again before creating the application.
        nl::platform::feed::setLocale("en", "US");
        // The lambda holds this fixture's address, so it must be taken out again before the
        // fixture goes away.
        GameTrace::SetListener([this](const std::string& step) { steps.push_back(step); });
    }
    void TearDown() override
    {
        // Some cases have already destroyed the application in their body, so DestroyInstance must
        // accept a call with no instance left.
        Application::DestroyInstance();
        // The fixture object dies after TearDown; a step traced later through the old listener
        // would be written into a dead vector.
        GameTrace::SetListener({});
    }

    // The managers the game never destroys live on to the end of the
    // process; each case starts as a new process would.
    static void forgetProcessLongManagers()
    {
        // If these three stayed alive from an earlier case, the next start would find them and
        // leave out their "create" steps, and the comparison with kStartUp would fail.
        Gyroscope::ManageInstance(true);
        TuningManager::ManageInstance(true);
        DecalsManager::ManageInstance(true);
    }

    // Each case starts as a first start: no profile files yet.
    static void removeProfiles()
    {
        // A profile left by an earlier case would no longer be a first start, for which kStartUp
        // lists three saves. The result of std::remove is ignored because a missing file is the
        // normal case.
        for (const char* name : {"profileInit.sav", "profile1.sav", "profile1.bak"})
            std::remove((m_gSavPath + name).c_str());
    }

    // Steps in the order they were traced since SetUp or the last clear(). A case clears it
    // between phases to compare one phase by itself.
    std::vector<std::string> steps;
};

// The order of the start-up: Application::Init around the Game's
// construction (its device, the string manager and the 14 managers in their
// order) and Game::Init, then the profile, language, network and sound.
const std::vector<std::string> kStartUp = {
    "Application::Init",
    "Game::Game",
    "createDevice",
    "StringManager::CreateStringManager",
    "create T_SWFManager",
    "create FlashDataBase",
    "BaseFlashDataBase::InitDB",
    "create RayCastManager",
    "create StateStack",
    "create Accelerometer",
    "create Gyroscope",
    "create ScriptManager",
    "create TrophyManager",
    "create NavLineManager",
    "create TrafficManager",
    "create SoundManager",
    "create CWeatherManager",
    "create IOManager",
    "create ProfileManager",
    "CCpuTaskHandler::init",
    "Game::Init",
    "sMenuData::MenuDataInit",
    "T_SWFManager::SWFInit",
    "StringManager::InitStrings",
    "StringManager::RefreshPacks",
    "create CarManager",
    "CarManager::InitCarMng",
    "TrafficManager::InitCarMng",
    "create EventManager",
    "EventManager::Init",
    "create CareerManager",
    "CareerManager::Init",
    "create TrackManager",
    "TrackManager::Init",
    "create SponsorMng",
    "SponsorMng::IUL_Init",
    "create TuningManager",
    "TuningManager::IUL_Init",
    "create DecalsManager",
    "DecalsManager::IUL_Init",
    "CWeatherManager::InitWeather",
    "PostEffects::PostEffects",
    "ProfileManager::SetCurrentProfile 0",
    "ProfileManager::SaveCurrentProfile", // the first start's snapshot
    "ProfileManager::SetCurrentProfile 1",
    "ProfileManager::SaveCurrentProfile", // a fresh profile and its backup
    "ProfileManager::SaveCurrentProfile", // the device language
    "StringManager::RefreshPacks",
    "COnlineImpl::Initialize",
    "SoundManager::Init",
};

// The order of the shut-down: the network game, then the Game's destruction
// with its managers in their order, the post effects, the strings, the
// career, and the device last.
const std::vector<std::string> kShutDown = {
    "Application::~Application",
    "COnlineImpl::Destroy",
    "Game::~Game",
    "StateStack::CleanUp",
    "destroy IOManager",
    "T_SWFManager::SWFUninit",
    "destroy T_SWFManager",
    "SoundManager::StopAllSounds",
    "SoundManager::Shutdown",
    "destroy SoundManager",
    "destroy FlashDataBase",
    "destroy RayCastManager",
    "destroy StateStack",
    "destroy Accelerometer",
    "destroy ScriptManager",
    "destroy TrophyManager",
    "destroy NavLineManager",
    "destroy TrafficManager",
    "destroy ProfileManager",
    "destroy CarManager",
    "destroy CWeatherManager",
    "destroy SponsorMng",
    "destroy TrackManager",
    "destroy PostEffects",
    "StringManager::DestroyStringManager",
    "destroy EventManager",
    "destroy CareerManager",
    "release device",
};

// Whole vectors are compared, so a missing, additional or swapped step fails the case just as a
// wrong name does.
TEST_F(Lifecycle, StartUpAndShutDownKeepTheirOrder)
{
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 480, 320);
    EXPECT_EQ(steps, kStartUp);
    // Without the clear, the shut-down list would still begin with all the start-up steps.
    steps.clear();
    Application::DestroyInstance();
    EXPECT_EQ(steps, kShutDown);
}

TEST_F(Lifecycle, StartUpLeavesTheServicesReady)
{
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 480, 320);
    Application* app = Application::s_pInstance;
    ASSERT_NE(app, nullptr);
    Game* game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->m_device, nullptr);
    ASSERT_NE(game->m_device->getVideoDriver(), nullptr);
    EXPECT_EQ(game->m_device->getCreationParameters().DriverType, travik::video::EDT_OGLES2);
    EXPECT_TRUE(app->m_isInitialized);
    EXPECT_EQ(app->m_dataPath, m_gAppPath);
    // The size given to CreateInstance is not the one the game is made for.
    EXPECT_EQ(Game::NATIVE_SCREEN_WIDTH, 1024);
    EXPECT_EQ(Game::NATIVE_SCREEN_HEIGHT, 600);
    EXPECT_EQ(game->m_device->getCreationParameters().WindowSize.width, 1024);
    // The trailing space belongs to the expected text. Wrapping the member in std::string compares
    // characters rather than addresses.
    EXPECT_EQ(std::string(app->m_version), "1.0.2 ");

    // The count is process-wide state: it is 1 while a game lives and is expected back at 0 after
    // its destruction.
    EXPECT_EQ(travik::task::CCpuTaskHandler::ThreadsCount, 1);
    EXPECT_EQ(travik::core::getProcessBufferHeapSize(), 0x80000u);
    EXPECT_TRUE(netlib::GetOnline()->IsInitialized());
    EXPECT_TRUE(T_SWFManager::Peek()->m_initialized);
    const std::string cwd = game->m_device->getFileSystem()->getWorkingDirectory();
    // m_gAppPath ends in a slash, while the file system may report the directory without one. A
    // slash is added when it is missing, so "/data" and "/data/" both compare equal to "/data/".
    EXPECT_EQ(cwd + (cwd.back() == '/' ? "" : "/"), m_gAppPath);
    EXPECT_FALSE(game->m_device->getVideoDriver()->getTextureManager()->getFlag(travik::video::ETMF_KEEP_CLIENT_DATA));

    EXPECT_EQ(DeviceConfig::s_DeviceType, 2);
    EXPECT_EQ(game->m_deviceType, 2);
    EXPECT_NE(game->m_postEffects, nullptr);
    // The first menu is asked for; the state change makes it current.
    EXPECT_EQ(StateStack::Peek()->m_pendingMenu, 1);

    // The profile had no language: the device's (English) is taken and saved.
    const PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ProfileManager::Peek()->GetCurrentProfile(), ProfileManager::PROFILE_PLAYER);
    EXPECT_EQ(profile->GetCurrentLanguage(), 1);
    // The three saves match the three SaveCurrentProfile steps in kStartUp: the first snapshot,
    // the fresh profile, then the language taken from the device.
    EXPECT_EQ(ProfileManager::Peek()->m_saves, 3);
    EXPECT_EQ(StringManager::GetInstance()->m_language, 1);

    // Race set-up of a new game: a normal race, no career event.
    EXPECT_EQ(game->m_raceType, RACE_NORMAL);
    EXPECT_FALSE(game->m_isCareerEvent);
    EXPECT_EQ(game->m_raceInfo.m_laps, 3);
}

// The texture archives are mounted with folders and case ignored.
TEST_F(Lifecycle, TextureArchivesAreMountedAtStartUp)
{
    // The archive must exist before CreateInstance, since mounting happens during start-up. Its
    // entry is cars/Paint_Red.txt but it is opened below as paint_red.txt, so the lookup succeeds
    // only if both the folder and the case are disregarded.
    const std::string command = "cd '" + m_gAppPath +
                                "' && /usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('carTextures.zip', 'w'); "
                                "z.writestr('cars/Paint_Red.txt', 'red'); z.close()\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    travik::io::IFileSystem* files = Game::s_pInstance->m_device->getFileSystem();
    travik::io::IReadFile* file = files->createAndOpenFile("paint_red.txt");
    ASSERT_NE(file, nullptr);
    // Four zeroed bytes: three are filled by the read and the last stays as the terminator that
    // EXPECT_STREQ needs.
    char text[4] = {};
    EXPECT_EQ(file->read(text, 3), 3);
    EXPECT_STREQ(text, "red");
    // The caller owns the reference returned by createAndOpenFile and gives it back while the
    // game's file system still exists.
    file->drop();
    // A leftover archive would be mounted by the cases that run after this one.
    std::remove((m_gAppPath + "carTextures.zip").c_str());
}

// One application serves all rows: the locale changes under it, so GetDeviceLanguage has to read
// the current locale on each call instead of keeping the one from start-up. Unlisted, one-letter
// and empty codes must all give -1.
TEST_F(Lifecycle, DeviceLanguageTable)
{
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    const struct
    {
        const char* code;
        int index;
    } cases[] = {{"en", 1}, {"fr", 2}, {"de", 3}, {"es", 4}, {"it", 5}, {"ja", 6},
                 {"pt", 7}, {"zh", 8}, {"ko", 9}, {"nl", -1}, {"e", -1}, {"", -1}};
    for (const auto& c : cases)
    {
        // The country is the same meaningless "XX" in each row, so the result depends on the
        // language code alone.
        nl::platform::feed::setLocale(c.code, "XX");
        EXPECT_EQ(Application::s_pInstance->GetDeviceLanguage(), c.index) << c.code;
    }
}

TEST_F(Lifecycle, UnknownDeviceLanguageLeavesTheStringLanguage)
{
    // This replaces the "en" from SetUp and has to come before CreateInstance, which reads the
    // language while starting. "nl" maps to -1 in the table above.
    nl::platform::feed::setLocale("nl", "NL");
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    EXPECT_EQ(Game::s_pInstance->GetCurrentProfile()->GetCurrentLanguage(), -1);
    // English, which the game's start loaded, stays in force.
    EXPECT_EQ(StringManager::GetInstance()->m_language, 1);
}

TEST_F(Lifecycle, AfterDestructionEverySingletonIsNullAndASecondGameStartsFresh)
{
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    // Non-zero values are put in so that the zero read after the second start proves a new object
    // and not the old one kept.
    Game::s_pInstance->GetAccelerometer()->moved(1.0f, 2.0f, 3.0f);
    // Start-up leaves menu 1 pending; this call makes it current, which the assertion below
    // confirms. Otherwise the later check for menu 0 would prove nothing.
    Game::s_pInstance->GetStateStack()->DoStateChange();
    // The results of these three getters are dropped; the calls count for their effect. None of
    // the three managers has a step in kStartUp, so the shut-down is exercised here after they
    // have been asked for as well.
    Game::s_pInstance->GetRaceManager();
    Game::s_pInstance->GetMinimapManager();
    Game::s_pInstance->GetSceneObjMgr();
    ASSERT_EQ(Game::s_pInstance->GetCurrentMenu(), 1);
    Application::DestroyInstance();

    EXPECT_EQ(Application::s_pInstance, nullptr);
    EXPECT_EQ(Game::s_pInstance, nullptr);
    // Peek is used for these checks because GetInstance can create the object, as it does for the
    // accelerometer in a later case, and would hide a missing destruction.
    EXPECT_EQ(T_SWFManager::Peek(), nullptr);
    EXPECT_EQ(FlashDataBase::Peek(), nullptr);
    EXPECT_EQ(RayCastManager::Peek(), nullptr);
    EXPECT_EQ(StateStack::Peek(), nullptr);
    EXPECT_EQ(Accelerometer::Peek(), nullptr);
    EXPECT_EQ(ScriptManager::Peek(), nullptr);
    EXPECT_EQ(NavLineManager::Peek(), nullptr);
    EXPECT_EQ(TrafficManager::Peek(), nullptr);
    EXPECT_EQ(SoundManager::Peek(), nullptr);
    EXPECT_EQ(CWeatherManager::Peek(), nullptr);
    EXPECT_EQ(IOManager::Peek(), nullptr);
    EXPECT_EQ(ProfileManager::Peek(), nullptr);
    EXPECT_EQ(EventManager::Peek(), nullptr);
    EXPECT_EQ(CareerManager::Peek(), nullptr);
    EXPECT_EQ(TrackManager::Peek(), nullptr);
    // StringManager is checked through GetInstance, which here has to return null after the
    // destruction instead of making a new manager.
    EXPECT_EQ(StringManager::GetInstance(), nullptr);
    EXPECT_EQ(travik::task::CCpuTaskHandler::ThreadsCount, 0);
    // These three are never destroyed by the game.
    EXPECT_NE(Gyroscope::Peek(), nullptr);
    EXPECT_NE(TuningManager::Peek(), nullptr);
    EXPECT_NE(DecalsManager::Peek(), nullptr);

    // The second start repeats the preparation from SetUp: the three survivors would suppress
    // their "create" steps, and the profile files saved by the first start would make this one no
    // longer a first start. Clearing steps comes last, so the shut-down and this clean-up stay out
    // of the comparison.
    forgetProcessLongManagers();
    removeProfiles();
    steps.clear();
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    EXPECT_EQ(steps, kStartUp);
    const Accelerometer* accelerometer = Game::s_pInstance->GetAccelerometer();
    EXPECT_EQ(accelerometer->x, 0.0f);
    EXPECT_EQ(Game::s_pInstance->GetCurrentMenu(), 0);
    EXPECT_EQ(travik::task::CCpuTaskHandler::ThreadsCount, 1);
}

TEST_F(Lifecycle, ASingletonMadeBeforeTheGameIsKept)
{
    // GetInstance creates the accelerometer with no game present; the start-up must then adopt
    // this object.
    Accelerometer* early = Accelerometer::GetInstance();
    early->moved(4.0f, 5.0f, 6.0f);
    // Drops the step traced by the early creation, so the count below covers the start-up alone.
    steps.clear();
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "create Accelerometer"), 0);
    EXPECT_EQ(Game::s_pInstance->GetAccelerometer(), early);
    // The same address would not rule out a reset; the surviving 5.0 shows the values were left
    // alone too.
    EXPECT_EQ(early->y, 5.0f);
}

TEST_F(Lifecycle, CreatingTheGameAgainDestroysTheFirstCompletely)
{
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    steps.clear();
    // Called with a game already running and without going through Application, so the trace is
    // expected to begin at the Game's destructor.
    GameRoot::CreateGame();
    const auto destroyed = std::find(steps.begin(), steps.end(), "release device");
    const auto built = std::find(steps.begin(), steps.end(), "Game::Game");
    // Both must be found before they are compared: if "Game::Game" were missing, its iterator
    // would be end() and the order check would pass for the wrong reason.
    ASSERT_NE(destroyed, steps.end());
    ASSERT_NE(built, steps.end());
    // "release device" is the last step in kShutDown, so finding it ahead of "Game::Game" means
    // the old game was gone before the new one began. Two games at once would share the
    // singletons.
    EXPECT_LT(destroyed, built);
    EXPECT_EQ(steps.front(), "Game::~Game");
    EXPECT_NE(Game::s_pInstance, nullptr);
}

// The game's resource factory is a member of the game: a resource-file
// manager that outlives the game must not keep pointing at it.
TEST_F(Lifecycle, AResourceManagerOutlivingTheGameForgetsItsFactory)
{
    using travik::collada::CResFileManager;
    // The test owns this manager, made before the game so that start-up finds it registered as
    // Inst. It stays alive past DestroyInstance, which is what lets the factory pointer be read
    // afterwards.
    const auto manager = travik::adopt(new CResFileManager(nullptr, nullptr));
    ASSERT_EQ(CResFileManager::Inst, manager.get());
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    // The pointer leads into the Game object itself, so it would dangle once the game is
    // destroyed; the default factory it must return to is a static member and does not depend on
    // the game.
    EXPECT_EQ(manager->getResFactory(), &Game::s_pInstance->m_resFactory);
    Application::DestroyInstance();
    EXPECT_EQ(manager->getResFactory(), &CResFileManager::DefaultResFactory);
}

} // namespace
