#pragma once

// The real audio engine without its threads over a PCM channel in memory,
// driven pass by pass on a clock of the test's own, and sound archives made
// by the archive writer with sox.
#include "audio/engine/MeltoEngine.h"
#include "audio/engine/MeltoEngineInternal.h"
#include "audio/engine/MeltoTime.h"
#include "audio/io/FileSystem.h"
#include "audio/output/DriverQSA.h"
#include "audio/testing/FakePcm.h"
#include "audio/testing/RunCommand.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace soundtest
{

inline double& clock()
{
    static double now = 1000.0;
    return now;
}

// Starts the engine fresh for each test: no threads, the clock above, the
// PCM channel in memory.
inline void startEngine()
{
    melto::test::FakePcm::reset();
    melto::MeltoEngineInternal::SetDriverFactory([]() -> melto::DriverInterface* {
        return melto::MeltoNew<melto::DriverQSA>(melto::test::FakePcm::api(), false);
    });
    melto::MeltoEngine::SetStartThreads(false);
    melto::SetMeltoClock([]() { return clock(); });
    melto::FileSystemInterface::DestroyInstance();
}

inline void endEngine()
{
    melto::MeltoEngine::DestroyMeltoEngine();
    melto::FileSystemInterface::DestroyInstance();
    melto::MeltoEngineInternal::SetDriverFactory(nullptr);
    melto::MeltoEngine::SetStartThreads(true);
    melto::SetMeltoClock(nullptr);
}

// One pass of the engine's work, dt seconds on, and the dt seconds it
// mixes (stereo, interleaved).
inline std::vector<short> pass(double dt = 0.1)
{
    clock() += dt;
    melto::MeltoEngine::GetMeltoEngine()->UpdateThreaded();
    const int frames = static_cast<int>(std::lround(32000.0 * dt));
    std::vector<short> mixed(static_cast<std::size_t>(frames) * 2);
    static_cast<melto::DriverQSA*>(melto::MeltoEngine::m_internal->GetDriver())->FillBuffer(mixed.data(), frames);
    return mixed;
}

// A fresh folder holding "file00a.bin" with the given entries (see
// tools/soundarchive/make_sound_archive.py); empty on failure.
inline std::string makeArchiveFolder(const std::vector<std::string>& entries)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "nl-sound-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
    {
        return {};
    }
    const std::string folder = pattern + "/";
    std::string command = "python3 " + travik::test::sourceDir() + "/tools/soundarchive/make_sound_archive.py " +
                          folder + "file00a.bin";
    for (const std::string& entry : entries)
    {
        command += " " + entry;
    }
    const std::string printed = melto::test::runCommand(command);
    if (!fs::exists(folder + "file00a.bin"))
    {
        ADD_FAILURE() << printed;
        return {};
    }
    return folder;
}

} // namespace soundtest
