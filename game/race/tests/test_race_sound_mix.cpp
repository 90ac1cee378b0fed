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

class RaceSoundMixRecording : public ::testing::Test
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

// One drive of the race as the recording saw it: where the recording stood
// at each frame, whether the player saw the driving page then (on a crash
// or takedown page the engine may go quiet for a moment), and the frame's
// wall time.
struct Drive
{
    struct Frame
    {
        long at = 0;
        bool drivingPage = false;
        std::chrono::steady_clock::time_point wall;
    };
    std::vector<Frame> frames;
    long start = 0;
    long end = 0;
    long rate = 0;
    // Why this drive cannot judge a real-time mix, when it cannot.
    std::string tooBusy;
    // Frames that came late, and the drive's figures for a reader.
    int lateFrames = 0;
    std::string figures;
};

// A frame of the game may take this long (its clock is the wall clock, so
// the race jumps by as much): a busier machine did not run the race as a
// player's device does.
constexpr int kLateFrameMs = 200;
// Seconds of the drive to judge at least (of the nine after the first
// three): fewer made in real time is a machine too busy to tell.
constexpr int kJudgedSeconds = 5;

class RaceSoundMix : public RaceSoundMixRecording
{
protected:
    // The race from its start, twelve seconds of driving recorded.
    void drive(Drive& out)
    {
        SampleRaceDevelopment::Request(true);
        SampleRaceDevelopment::s_options.playerByAI = true;
        SampleRaceDevelopment::s_options.opponents = 0;
        SampleRaceDevelopment::s_options.laps = 1;
        nl::platform::PcmSinkOptions options;
        options.recordPath = wav;
        nl::platform::setPcmSinkOptions(options);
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
        out.start = static_cast<long>(nl::platform::pcmSinkFramesWritten());
        const auto drive = std::chrono::steady_clock::now() + std::chrono::seconds(12);
        while (std::chrono::steady_clock::now() < drive && game->GetCurrentMenu() >= MENU_RACE_NORMAL &&
               game->GetCurrentMenu() < MENU_RACE_WIN)
        {
            out.frames.push_back({static_cast<long>(nl::platform::pcmSinkFramesWritten()),
                                  game->GetCurrentMenu() == MENU_RACE_NORMAL, std::chrono::steady_clock::now()});
            frame(app);
        }
        const bool drove = std::chrono::steady_clock::now() >= drive;
        const int menu = game->GetCurrentMenu();
        out.end = static_cast<long>(nl::platform::pcmSinkFramesWritten());
        SampleRaceDevelopment::End();
        Application::DestroyInstance();
        nl::platform::setPcmSinkOptions({});
        const std::string rateText = run("soxi -r '" + wav + "'");
        out.rate = std::atol(rateText.c_str());
        ASSERT_GT(out.rate, 0) << rateText;
        // How the frames kept to the wall clock, and the recording to the
        // frames: the mix is made in real time.
        int late = 0;
        long longest = 0;
        for (std::size_t i = 1; i < out.frames.size(); ++i)
        {
            const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  out.frames[i].wall - out.frames[i - 1].wall)
                                                  .count());
            longest = std::max(longest, ms);
            late += ms > kLateFrameMs;
        }
        const double wallSeconds =
            out.frames.size() < 2 ? 0.0
                                  : std::chrono::duration<double>(out.frames.back().wall - out.frames.front().wall)
                                        .count();
        const double recorded = static_cast<double>(out.end - out.start) / static_cast<double>(out.rate);
        char figures[200];
        std::snprintf(figures, sizeof figures,
                      "%zu frames, %d of them over %d ms, the longest %ld ms; %.2f s of sound in %.2f s", out.frames.size(),
                      late, kLateFrameMs, longest, recorded, wallSeconds);
        std::printf("the drive: %s\n", figures);
        out.lateFrames = late;
        out.figures = figures;
        if (late * 10 > static_cast<int>(out.frames.size()) || recorded < wallSeconds - 0.5)
            out.tooBusy = figures;
        else if (!drove && late > 0)
            out.tooBusy = std::string("the race left the driving pages (menu ") + std::to_string(menu) + ") after " +
                          figures;
        else
            ASSERT_TRUE(drove) << "the race left the driving pages, menu " << menu << "; " << figures;
    }

    // Whether a second of the recording can be judged: on the driving page
    // (give or take the quarter second the mix runs ahead of the game) and
    // made in real time (every frame of the second on time, by the game's
    // own frame clock: a late frame jumps the race and the engine with it).
    enum Second
    {
        JUDGED,
        OFF_THE_DRIVING_PAGE,
        LATE_FRAME
    };
    Second second(const Drive& d, long from, long to) const
    {
        const Drive::Frame* previous = nullptr;
        const Drive::Frame* first = nullptr;
        const Drive::Frame* last = nullptr;
        Second out = JUDGED;
        for (const Drive::Frame& f : d.frames)
        {
            const bool inSecond = f.at >= from - d.rate / 4 && f.at < to + d.rate / 4;
            if (inSecond && !f.drivingPage)
                return OFF_THE_DRIVING_PAGE;
            if (inSecond && previous != nullptr &&
                std::chrono::duration_cast<std::chrono::milliseconds>(f.wall - previous->wall).count() > kLateFrameMs)
                out = LATE_FRAME;
            if (f.at >= from && f.at < to)
            {
                first = first != nullptr ? first : &f;
                last = &f;
            }
            previous = &f;
        }
        // The sound of the second taken by the sink at the pace it plays it
        // (a mixer that fell behind leaves a gap in the recording).
        if (first != nullptr && last != first)
        {
            const double wall = std::chrono::duration<double>(last->wall - first->wall).count();
            const double sound = static_cast<double>(last->at - first->at) / static_cast<double>(d.rate);
            if (wall > sound * 1.25 + kLateFrameMs / 1000.0)
                out = LATE_FRAME;
        }
        return out;
    }
};

TEST_F(RaceSoundMix, ThePlayersEngineIsHeardLoudAndInTheMiddleFromTheChaseCamera)
{
    // A machine too busy to run the race in real time (other programs hold
    // the cores: this entry runs alone only among the tests) says so, and
    // the drive is measured again.
    Drive d;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        d = Drive();
        drive(d);
        ASSERT_FALSE(HasFatalFailure());
        if (d.tooBusy.empty() && d.rate > 0)
        {
            // Too few seconds to judge, where frames came late: a late frame
            // jumps the race (a car that jumps a second and more may well
            // crash), so the seconds off the driving page are the busy
            // machine's too.
            int judged = 0;
            const int recorded = static_cast<int>((d.end - d.start) / d.rate) - 1;
            for (int s = 3; s <= recorded; ++s)
                judged += second(d, d.start + s * d.rate, d.start + (s + 1) * d.rate) == JUDGED;
            if (judged < kJudgedSeconds && d.lateFrames > 0)
                d.tooBusy = "only " + std::to_string(judged) + " seconds to judge, " + d.figures;
        }
        if (d.tooBusy.empty())
            break;
        std::printf("attempt %d: the machine was too busy to make the mix in real time (%s)%s\n", attempt,
                    d.tooBusy.c_str(), attempt < 3 ? "; measuring again" : "");
    }
    if (!d.tooBusy.empty())
        GTEST_SKIP() << "the machine was too busy three times to make the race's mix in real time: " << d.tooBusy;
    const long rate = d.rate;
    const long start = d.start;
    const int seconds = static_cast<int>((d.end - start) / rate) - 1;
    ASSERT_GE(seconds, 10) << "samples recorded while driving: " << d.end - start;
    // The engine a few metres before the listener: well above -32 dBFS
    // over the drive, both sides within 2 dB of each other over the drive
    // and within 5 dB second after second but for one second of the drive,
    // which may lean up to 8 dB (where the car swings wide in a turn or is
    // pushed aside by a rival, the chase camera lagging: 5.75 dB seen in a
    // sound run; an engine panned off the middle leans in every second). Single
    // seconds dip by some 6 dB where the car lifts off or shifts, so a
    // second is only asked to be clearly audible. A second the player spent
    // partly off the driving page, or in which a frame came late, is not
    // asked anything.
    double left = 0;
    double right = 0;
    int heard = 0;
    int leaning = 0;
    double leftPower = 0;
    double rightPower = 0;
    for (int s = 3; s <= seconds; ++s)
    {
        if (second(d, start + s * rate, start + (s + 1) * rate) != JUDGED)
            continue;
        ASSERT_TRUE(rmsLevels(wav, start + s * rate, rate, left, right)) << "second " << s;
        leftPower += std::pow(10.0, left / 10.0);
        rightPower += std::pow(10.0, right / 10.0);
        EXPECT_GT(left, -40.0) << "second " << s;
        EXPECT_GT(right, -40.0) << "second " << s;
        if (left > -40.0 && right > -40.0)
        {
            EXPECT_NEAR(left, right, 8.0) << "second " << s;
            if (std::abs(left - right) > 5.0)
            {
                ++leaning;
                std::printf("second %d leans: left %.2f dB, right %.2f dB\n", s, left, right);
            }
        }
        ++heard;
    }
    EXPECT_LE(leaning, 1) << "seconds whose sides differ by more than 5 dB";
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
