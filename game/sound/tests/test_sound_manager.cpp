/*
 * Drives SoundManager through its public calls and checks id lookup, flags, playback rules,
 * volumes, music choice and positions relative to a camera. The fixture starts the engine and a
 * new manager for each of its tests, while the archive folder is shared by the suite. Play, stop
 * and pause calls are mostly followed by pass(), which runs the sound output for a step of time,
 * before the result is asked for. Two tests look at the mixed samples or the device write itself,
 * and the last runs outside the fixture because it needs a folder without an archive.
 */
#include "game/sound/SoundManager.h"

#include "game/sound/tests/SoundTestSupport.h"

#include "engine/core/InitializationSteps.h"
#include "engine/core/math/vector4d.h"
#include "engine/scene/CCameraSceneNode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using travik::core::vector3df;

// The real audio engine over a PCM channel in memory, and a sound archive
// made by the archive writer with sox.
class SoundManagerTest : public ::testing::Test
{
protected:
    // The engine has to be up before the manager is built and initialised; TearDown undoes this in
    // reverse, so the manager goes while the engine still exists.
    void SetUp() override
    {
        soundtest::startEngine();
        manager = std::make_unique<SoundManager>();
        manager->Init(folder(), true);
    }

    void TearDown() override
    {
        manager.reset();
        soundtest::endEngine();
    }

    // The archive is made once for the suite.
    static void SetUpTestSuite()
    {
        std::vector<std::string> entries = {"vfx_ingame_behind_01.wav=1.0", "vfx_ingame_behind_02.wav=1.0",
                                            "vfx_countdown_3.wav=1.0",      "sfx_molvan_roll.wav=0.5",
                                            "m_title.wav=0.5",              "mem_od_sfx_4na_idle.wav=0.5"};
        // Twelve tracks, as many as the ids 590 to 601 that the random music may pick.
        for (int k = 1; k <= 12; ++k)
        {
            entries.push_back("m_electro_" + std::to_string(k) + ".wav=0.3");
        }
        folder() = soundtest::makeArchiveFolder(entries);
    }

    static void TearDownTestSuite()
    {
        // With an error code passed in, a failed removal does not throw out of the suite's
        // teardown.
        std::error_code ignored;
        fs::remove_all(folder(), ignored);
    }

    // The path is built on first use and handed out by reference, so SetUpTestSuite can assign it
    // and the tests read the same string.
    static std::string& folder()
    {
        static std::string path;
        return path;
    }

    // Drops the mixed samples; a test that needs them calls soundtest::pass itself.
    static void pass(double dt = 0.1) { soundtest::pass(dt); }

    std::unique_ptr<SoundManager> manager;
};

// The ids sit on both sides of the range borders: 89 is still an effect and 90 a voice, 495 is
// resident and 496 is not.
TEST_F(SoundManagerTest, FlagsFollowTheIdRanges)
{
    struct SRow
    {
        int id;
        int group;
        bool resident;
        int decoder;
    };
    // Group 1 music, 2 effects, 3 voice, 4 engine; only "mem_od" files are
    // resident; ".wav" decodes with type 1, ".mln" with type 4.
    const SRow rows[] = {{0, 2, false, 1},   {56, 2, false, 4},  {89, 2, false, 1},  {90, 3, false, 1},
                         {255, 3, false, 1}, {256, 4, true, 1},  {495, 4, true, 1},  {496, 4, false, 1},
                         {544, 4, false, 1}, {545, 4, true, 1},  {556, 4, true, 1},  {557, 2, false, 1},
                         {590, 1, false, 1}, {604, 1, false, 4}, {606, 1, false, 1}, {607, 2, false, 1},
                         {630, 4, false, 1}, {631, 3, false, 1}, {634, 3, false, 1}};
    for (const SRow& row : rows)
    {
        // The low four bits hold the group, 0x10 resident, 0x20 its opposite, and bits 12 to 19
        // the decoder. Id 56, with group 2, not resident and decoder 4, has 0x4022 in these
        // fields.
        const std::uint32_t flags = manager->GetSoundInfo(row.id).m_flags;
        EXPECT_EQ(flags & 0xF, static_cast<std::uint32_t>(row.group)) << row.id;
        EXPECT_EQ((flags & 0x10) != 0, row.resident) << row.id;
        EXPECT_EQ((flags & 0x20) != 0, !row.resident) << row.id;
        EXPECT_EQ((flags >> 12) & 0xFF, static_cast<std::uint32_t>(row.decoder)) << row.id;
    }
    // Without full sounds the other cars' engine loops are resident too.
    manager->Init(folder(), false);
    // 496 and 544 are the two ends of the engine range that was not resident above. Effect 557
    // stays out, so the switch does not make everything resident.
    EXPECT_NE(manager->GetSoundInfo(496).m_flags & 0x10, 0u);
    EXPECT_NE(manager->GetSoundInfo(544).m_flags & 0x10, 0u);
    EXPECT_EQ(manager->GetSoundInfo(557).m_flags & 0x10, 0u);
}

// A lookup takes the file name or the upper-case label, and the two may be spelt differently, as
// for 621. It does not need the archive to hold the file: the one for 181 is not among the suite's
// entries.
TEST_F(SoundManagerTest, SoundIdsByEitherName)
{
    EXPECT_EQ(manager->GetSoundID("vfx_ingame_wrecked_06.wav"), 181) << "the first of two ids with the file";
    EXPECT_EQ(manager->GetSoundID("mem_od_sfx_electric_engine_onload_high.wav"), 282);
    EXPECT_EQ(manager->GetSoundID("m_title.wav"), 602);
    EXPECT_EQ(manager->GetSoundID("M_WIN"), 604);
    EXPECT_EQ(manager->GetSoundID("SFX_MENU_INSUFFISENT_FUNDS"), 621);
    EXPECT_EQ(manager->GetSoundID("sfx_menu_insufficient_fund.wav"), 621);
    EXPECT_EQ(manager->GetSoundID("SFX_4NA_IDLE_LOWFI"), 376);
    EXPECT_EQ(manager->GetSoundID("sfx_crashcam_supercar_3.wav"), 589);
    EXPECT_EQ(manager->GetSoundID("no such sound"), -1);
    EXPECT_EQ(manager->GetSoundID(nullptr), -1);
}

// For a sound that is not stored, -1 is also the result of a successful start, so the test has to
// ask IsSoundPlaying, with slot -1, whether it was accepted.
TEST_F(SoundManagerTest, VoiceLinesSpeakOneAtATime)
{
    EXPECT_EQ(manager->Play2D(113, false, 0, false), -1) << "neither loop nor keep: played, not stored";
    pass();
    EXPECT_TRUE(manager->IsSoundPlaying(113, -1));
    manager->Play2D(114, false, 0, false);
    pass();
    EXPECT_FALSE(manager->IsSoundPlaying(114, -1)) << "refused while the first speaks";
    // The countdown voice is not held back.
    manager->Play2D(631, false, 0, false);
    pass();
    EXPECT_TRUE(manager->IsSoundPlaying(631, -1));
    for (int i = 0; i < 15; ++i)
    {
        pass();
    }
    EXPECT_FALSE(manager->IsSoundPlaying(113, -1));
    manager->Play2D(114, false, 0, false);
    pass();
    EXPECT_TRUE(manager->IsSoundPlaying(114, -1));
}

TEST_F(SoundManagerTest, StoredSlotAndStops)
{
    EXPECT_EQ(manager->Play2D(3, true, 0, false), 0);
    pass();
    EXPECT_TRUE(manager->IsSoundPlaying(3, 0));
    EXPECT_EQ(manager->Play2D(3, true, 0, false), -1) << "the slot is busy";
    EXPECT_TRUE(manager->IsSoundPlaying(3, 0)) << "the old emitter plays on";
    // No pass runs between this stop and the next Play2D, so the slot must be given up by the call
    // itself and not when the fade ends.
    manager->Stop(3, 500, -1);
    EXPECT_EQ(manager->Play2D(3, true, 0, false), 0) << "free at once, even while the old one fades";
    EXPECT_FALSE(manager->IsSoundPlaying(3, 1)) << "only slot 0 exists";
    EXPECT_FALSE(manager->IsSoundPlaying(700, -1));
    // A sound whose file the archive does not hold never plays.
    EXPECT_EQ(manager->Play2D(612, true, 0, false), -1);
    // -1 is what GetSoundID gives for an unknown name, so a failed lookup can be passed straight
    // to Play2D.
    EXPECT_EQ(manager->Play2D(-1, true, 0, false), -1);
}

TEST_F(SoundManagerTest, VolumesAndNestedPauses)
{
    // The master volume does not read back as set, 1.0 giving 0.5, while a group volume does.
    manager->SetMasterVolume(1.0f);
    EXPECT_FLOAT_EQ(manager->GetMasterVolume(), 0.5f);
    manager->SetVolume(SoundManager::GROUP_MUSIC, 0.25f);
    EXPECT_FLOAT_EQ(manager->GetVolume(SoundManager::GROUP_MUSIC), 0.25f);

    ASSERT_EQ(manager->Play2D(3, true, 0, false), 0);
    pass();
    // Pauses are counted: two calls bring the count to 2, the first resume leaves 1 and the sound
    // silent, and the second reaches 0 and lets it go on in the same slot.
    manager->PauseAllSounds();
    manager->PauseAllSounds();
    pass();
    EXPECT_FALSE(manager->IsSoundPlaying(3, 0));
    manager->ResumeAllSounds();
    pass();
    EXPECT_FALSE(manager->IsSoundPlaying(3, 0)) << "one pause is still held";
    manager->ResumeAllSounds();
    pass();
    EXPECT_TRUE(manager->IsSoundPlaying(3, 0));
}

TEST_F(SoundManagerTest, RandomMusicNeverRepeatsTheLastThree)
{
    // seed 0: 0 * 1664525 + 1013904223 = 1013904223, >> 16 = 15470, and
    // 15470 mod 12 = 2: the first track is 592.
    manager->SetRandomSeed(0);
    manager->SetRandomMusic();
    EXPECT_EQ(manager->GetCurrentMusic(), 592);
    std::vector<int> chosen{manager->GetCurrentMusic()};
    for (int i = 0; i < 200; ++i)
    {
        manager->SetRandomMusic();
        const int track = manager->GetCurrentMusic();
        ASSERT_GE(track, 590);
        ASSERT_LE(track, 601);
        // The second bound keeps the index inside the list during the first rounds: with one
        // earlier choice, just that one is compared.
        for (std::size_t back = 1; back <= 3 && back <= chosen.size(); ++back)
        {
            EXPECT_NE(track, chosen[chosen.size() - back]) << "choice " << i;
        }
        chosen.push_back(track);
    }
    EXPECT_EQ(manager->GetRecentRandomTracks().size(), 3u);
    // Random tracks loop; one that stopped is followed by another.
    pass();
    const int playing = manager->GetCurrentMusic();
    // Six passes make 0.6 s, twice the 0.3 given to each of these tracks in the archive, so a
    // track that did not loop would have been replaced by the update.
    for (int i = 0; i < 6; ++i)
    {
        pass();
    }
    manager->RandomMusicUpdate();
    EXPECT_EQ(manager->GetCurrentMusic(), playing);
    manager->Stop(playing, 0, -1);
    pass();
    manager->RandomMusicUpdate();
    EXPECT_NE(manager->GetCurrentMusic(), playing);
    // A fixed track leaves random mode, and nothing replaces it.
    manager->SetMusicTrack(604);
    // The archive has no file for 604, so it is not sounding, yet the update leaves it as the
    // current track. In random mode a silent track would be followed by another.
    EXPECT_FALSE(manager->IsRandomMusic());
    manager->RandomMusicUpdate();
    EXPECT_EQ(manager->GetCurrentMusic(), 604);
    manager->StopAllSounds();
    EXPECT_EQ(manager->GetCurrentMusic(), -1);
}

TEST_F(SoundManagerTest, PositionsInTheCameraFrame)
{
    travik::init();
    {
        // The false given to the pointer makes it take over the reference the new camera starts
        // with, without adding one. The inner block releases the camera before travik::exit.
        boost::intrusive_ptr<travik::scene::CCameraSceneNode> camera(
            new travik::scene::CCameraSceneNode(-1, vector3df(10, 0, 0), vector3df(10, 0, 50), false), false);
        camera->setUpVector(vector3df(0, 1, 0));
        camera->updateAbsolutePosition(false);
        // The camera stands at x 10 and looks along +z, so (10, 0, 30) becomes (0, 0, 30): its own
        // position is taken off and z is the distance ahead.
        const vector3df ahead = SoundManager::RelativeToCamera(*camera, vector3df(10, 0, 30));
        EXPECT_NEAR(ahead.x, 0, 1e-5);
        EXPECT_NEAR(ahead.y, 0, 1e-5);
        EXPECT_NEAR(ahead.z, 30, 1e-4);
        const vector3df above = SoundManager::RelativeToCamera(*camera, vector3df(10, 7, 0));
        EXPECT_NEAR(above.x, 0, 1e-5);
        EXPECT_NEAR(above.y, 7, 1e-5);
        EXPECT_NEAR(above.z, 0, 1e-5);
    }
    travik::exit();
}

// A sound started on the game's thread while the output thread waits inside
// the device write (a full device holds it up to a fragment's time): the
// call returns without waiting for the device.
TEST_F(SoundManagerTest, Play3DReturnsWhileTheDeviceWriteIsBlocked)
{
    auto* driver = static_cast<melto::DriverQSA*>(melto::MeltoEngine::m_internal->GetDriver());
    ASSERT_NE(driver, nullptr);
    melto::test::WriteGate& gate = melto::test::WriteGate::get();
    // The gate is closed before the thread starts, so the write cannot slip through before the
    // test is watching.
    gate.close();
    std::thread output([&] { driver->DoCallback(); });
    // The result is kept and asserted only after the join: a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the program.
    const bool writing = gate.waitForWriter();

    int slot = -1;
    const bool returnedWhileBlocked =
        gate.returnsWhileHeld([&] { slot = manager->Play3D(3, vector3df(-4, 0, 10), true, 1.0f); });
    output.join();
    ASSERT_TRUE(writing) << "the output thread never reached the device write";
    EXPECT_TRUE(returnedWhileBlocked) << "starting a sound waited on the device write";
    EXPECT_EQ(slot, 0);
    pass();
    EXPECT_TRUE(manager->IsSoundPlaying(3, 0));
    manager->Stop(3, 0, -1);
}

// Where the camera draws a point across the screen: -1 at the left edge,
// 1 at the right.
float screenX(const travik::scene::CCameraSceneNode& camera, vector3df point)
{
    // The point is a copy, so transforming it in place leaves the caller's value alone.
    camera.getViewMatrix().transformVect(point);
    travik::core::vector4df clip(point.x, point.y, point.z, 1.0f);
    camera.getProjectionMatrix().transformVect(clip);
    // Dividing by w brings x into the -1 to 1 range. The sign can be relied on just for points
    // ahead of the camera, since w changes sign behind it; the test below asks at step 0 only.
    return clip.x / clip.w;
}

// A car going past the camera on one side, from ahead to behind, heard
// through the mix: louder on the side of the screen it is drawn on.
TEST_F(SoundManagerTest, ACarPassingOnOneSideIsLouderOnThatChannel)
{
    travik::init();
    {
        boost::intrusive_ptr<travik::scene::CCameraSceneNode> camera(
            new travik::scene::CCameraSceneNode(-1, vector3df(10, 1, 0), vector3df(10, 1, 50), false), false);
        camera->setUpVector(vector3df(0, 1, 0));
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        // The camera is at x 10, so both cars pass 4 units to the side. Looking along +z with y
        // up, larger x is drawn on the left.
        const struct
        {
            const char* side;
            float worldX;
            bool drawnLeft;
        } passes[] = {{"left", 14.0f, true}, {"right", 6.0f, false}};
        for (const auto& c : passes)
        {
            SCOPED_TRACE(c.side);
            double left = 0;
            double right = 0;
            // The car moves 6 units a step: z is 24 at step 0, 0 beside the camera at step 4, and
            // -18 at step 7.
            const auto at = [&](int step) { return vector3df(c.worldX, 0.5f, 24.0f - 6.0f * step); };
            // Checks the table's side against the projection first, so that a wrong expectation is
            // not taken for a wrong mix.
            ASSERT_EQ(screenX(*camera, at(0)) < 0, c.drawnLeft);
            ASSERT_GE(manager->Play3D(3, SoundManager::RelativeToCamera(*camera, at(0)), true, 1.0f), 0);
            for (int step = 0; step < 8; ++step)
            {
                // The position is set before the pass, so each 0.1 s is mixed with the car where
                // that step puts it.
                manager->Update3DPos(3, SoundManager::RelativeToCamera(*camera, at(step)), -1);
                const std::vector<short> mixed = soundtest::pass(0.1);
                for (std::size_t i = 0; i + 1 < mixed.size(); i += 2)
                {
                    // Samples alternate left and right. The sums are doubles because one
                    // full-scale square is about 1.07e9, and two would already overflow a 32-bit
                    // int.
                    left += static_cast<double>(mixed[i]) * mixed[i];
                    right += static_cast<double>(mixed[i + 1]) * mixed[i + 1];
                }
            }
            // The stop and the pass after it clear the slot, so the second side starts afresh and
            // adds nothing from the first.
            manager->Stop(3, 0, -1);
            pass();
            ASSERT_GT(left + right, 0.0) << "the car was not heard";
            // 3 dB: the side it passes on carries twice the other's energy.
            if (c.drawnLeft)
                EXPECT_GT(left, 2.0 * right);
            else
                EXPECT_GT(right, 2.0 * left);
        }
    }
    travik::exit();
}

// A data folder without the sound archive: the game runs silent, and the
// start-up's one line about the archive is all that is said (a failed load
// of each sound at each play filled a race's console before).
TEST(SoundManagerWithoutArchive, NoSoundIsLookedForAndNothingIsSaid)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("sounds_without_archive_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    soundtest::startEngine();
    {
        SoundManager manager;
        manager.Init(folder.string() + "/", true);
        const int idle = manager.GetSoundID("mem_od_sfx_4na_idle.wav");
        ASSERT_GE(idle, 0);
        // Capturing starts after Init, so the start-up line is not counted, and spans three rounds
        // because a message might come at a repeated play.
        testing::internal::CaptureStderr();
        for (int round = 0; round < 3; ++round)
        {
            EXPECT_EQ(manager.Play2D(idle, true, 0, false), -1);
            EXPECT_EQ(manager.Play3D(idle, vector3df(0, 0, 5), true, 1.0f), -1);
            manager.LoadSound(idle);
            soundtest::pass(0.05);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "");
        EXPECT_FALSE(manager.IsSoundPlaying(idle, -1));
    }
    soundtest::endEngine();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
