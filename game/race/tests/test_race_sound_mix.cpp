// What a player hears of the race: the launcher's race on the sample data
// set (the AI at the player's wheel, no opponents), run in real time with the
// game's own clock while the headless PCM sink records the mix to a WAV
// file, measured with sox. With music, effects and voices muted the mix is
// the player's engine heard from the chase camera just behind the car: loud
// and in the middle, second after second, as the car goes round.
#include "engine/testing/TestPaths.h"
#include "game/testing/SampleData.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/app/SampleRaceSession.h"
#include "game/sound/SoundManager.h"
#include "game/front/MenuData.h"
#include "platform/PcmOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Runs a command and returns what it printed (standard error included).
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// sox's RMS levels (dBFS) of the left and right channels of a stretch of
// the file, in samples. A silent stretch is a level too: sox prints "-inf",
// read as minus infinity.
bool rmsLevels(const std::string& wav, long from, long count, double& left, double& right)
{
    const std::string out = run("sox '" + wav + "' -n trim " + std::to_string(from) + "s " + std::to_string(count) +
                                "s stats");
    const std::size_t at = out.find("RMS lev dB");
    if (at == std::string::npos)
        return false;
    std::istringstream line(out.substr(at + 10));
    std::string overall;
    std::string leftText;
    std::string rightText;
    if (!(line >> overall >> leftText >> rightText))
        return false;
    const auto level = [](const std::string& text, double& value)
    {
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        return end != text.c_str() && *end == '\0';
    };
    return level(leftText, left) && level(rightText, right);
}

class RaceSoundMix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        game_test::copySampleData(m_gAppPath, "file00a.bin");
        ASSERT_FALSE(HasFatalFailure());
        // One file per process: two test runs on one machine must not record
        // into each other's file.
        wav = (std::filesystem::temp_directory_path() /
               ("race_sound_mix_" + std::to_string(::getpid()) + ".wav")).string();
        std::filesystem::remove(wav);
        nl::platform::PcmSinkOptions options;
        options.recordPath = wav;
        nl::platform::setPcmSinkOptions(options);
    }
    void TearDown() override
    {
        SampleRaceDevelopment::End();
        SampleRaceDevelopment::Request(false);
        SampleRaceDevelopment::s_options = SampleRaceSession::Options();
        Application::DestroyInstance();
        nl::platform::setPcmSinkOptions({});
        std::error_code ignored;
        std::filesystem::remove(wav, ignored);
        for (const auto& item : std::filesystem::directory_iterator(m_gAppPath, ignored))
            std::filesystem::remove_all(item.path(), ignored);
    }
    // One frame of the main loop at about 60 a second of wall time, the
    // game's clock being the wall clock as on the device.
    void frame(Application* app)
    {
        app->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    std::string wav;
};

TEST_F(RaceSoundMix, ThePlayersEngineIsHeardLoudAndInTheMiddleFromTheChaseCamera)
{
    SampleRaceDevelopment::Request(true);
    SampleRaceDevelopment::s_options.playerByAI = true;
    SampleRaceDevelopment::s_options.opponents = 0;
    SampleRaceDevelopment::s_options.laps = 1;
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    Application* app = Application::s_pInstance;
    Game* game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (game->GetCurrentMenu() != MENU_RACE_NORMAL && std::chrono::steady_clock::now() < deadline)
        frame(app);
    ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_NORMAL) << "the race did not start";
    SoundManager* sounds = game->GetSoundManager();
    for (const int group : {SoundManager::GROUP_MUSIC, SoundManager::GROUP_EFFECTS, SoundManager::GROUP_VOICE})
        sounds->SetVolume(group, 0.0f);
    // Twelve seconds of driving; the first three are left out of the
    // measure (the muted sounds' buffers, and the chase camera settling
    // behind the car as it gets away from the grid).
    const long start = static_cast<long>(nl::platform::pcmSinkFramesWritten());
    const auto drive = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    // Where the recording stood at each frame, and whether the player saw
    // the driving page then: on a crash or takedown page the engine may go
    // quiet for a moment.
    std::vector<std::pair<long, bool>> pages;
    while (std::chrono::steady_clock::now() < drive && game->GetCurrentMenu() >= MENU_RACE_NORMAL &&
           game->GetCurrentMenu() < MENU_RACE_WIN)
    {
        pages.emplace_back(static_cast<long>(nl::platform::pcmSinkFramesWritten()),
                           game->GetCurrentMenu() == MENU_RACE_NORMAL);
        frame(app);
    }
    ASSERT_GE(std::chrono::steady_clock::now(), drive) << "the race left the driving pages, menu " << game->GetCurrentMenu();
    const long end = static_cast<long>(nl::platform::pcmSinkFramesWritten());
    SampleRaceDevelopment::End();
    Application::DestroyInstance();
    nl::platform::setPcmSinkOptions({});

    const std::string rateText = run("soxi -r '" + wav + "'");
    const long rate = std::atol(rateText.c_str());
    ASSERT_GT(rate, 0) << rateText;
    const int seconds = static_cast<int>((end - start) / rate) - 1;
    ASSERT_GE(seconds, 10) << "samples recorded while driving: " << end - start;
    // The engine a few metres before the listener: well above -32 dBFS
    // over the drive, both sides within 2 dB of each other over the drive
    // and within 5 dB second after second (a second where the car swings
    // wide in a turn, the chase camera lagging, leans to one side). Single seconds dip by some 6 dB where the car lifts off
    // or shifts (or where a loaded machine drops frames of the real-time
    // run), so a second is only asked to be clearly audible. A second the
    // player spent partly off the driving page (give or take the quarter
    // second the mix runs ahead of the game) is not asked anything.
    double left = 0;
    double right = 0;
    const auto driving = [&](long from, long to)
    {
        for (const auto& [at, onDrivingPage] : pages)
            if (!onDrivingPage && at >= from - rate / 4 && at < to + rate / 4)
                return false;
        return true;
    };
    int heard = 0;
    double leftPower = 0;
    double rightPower = 0;
    for (int s = 3; s <= seconds; ++s)
    {
        if (!driving(start + s * rate, start + (s + 1) * rate))
            continue;
        ASSERT_TRUE(rmsLevels(wav, start + s * rate, rate, left, right)) << "second " << s;
        leftPower += std::pow(10.0, left / 10.0);
        rightPower += std::pow(10.0, right / 10.0);
        EXPECT_GT(left, -40.0) << "second " << s;
        EXPECT_GT(right, -40.0) << "second " << s;
        if (left > -40.0 && right > -40.0)
            EXPECT_NEAR(left, right, 5.0) << "second " << s;
        ++heard;
    }
    EXPECT_GE(heard, 3) << "too few seconds on the driving page to hear the race";
    // The level of those seconds together.
    EXPECT_GT(10.0 * std::log10(leftPower / std::max(heard, 1)), -32.0);
    EXPECT_GT(10.0 * std::log10(rightPower / std::max(heard, 1)), -32.0);
    std::printf("the drive's level: left %.2f dB, right %.2f dB over %d seconds\n",
                10.0 * std::log10(leftPower / std::max(heard, 1)), 10.0 * std::log10(rightPower / std::max(heard, 1)),
                heard);
    EXPECT_NEAR(10.0 * std::log10(leftPower / std::max(heard, 1)), 10.0 * std::log10(rightPower / std::max(heard, 1)),
                2.0);
}

} // namespace
