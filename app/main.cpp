// The launcher: the only place that reads command-line options. It picks the
// platform backend, the frame limit and the root folder (which becomes the
// working directory, under which the data and save folders lie), then calls
// the game's entry point.
#include "app/shell/QNGame.h"
#include "game/base/GameClock.h"
#include "game/race/SampleRaceSession.h"
#include "platform/Platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

int usage()
{
    std::fprintf(stderr, "usage: nitrolane [--headless] [--frames N] [--root DIR] [--race [--ai]]\n");
    return 2;
}

bool parseCount(const char* text, int& count)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1000000000L)
        return false;
    count = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    auto backend = nl::platform::Backend::Desktop;
    int frames = 0;
    std::string root;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--headless")
            backend = nl::platform::Backend::Headless;
        else if (option == "--frames" && i + 1 < argc && parseCount(argv[i + 1], frames))
            ++i;
        else if (option == "--root" && i + 1 < argc)
            root = argv[++i];
        else if (option == "--race")
            SampleRaceDevelopment::Request(true); // development: straight into a race
        else if (option == "--ai")
            SampleRaceDevelopment::s_options.playerByAI = true;
        else
            return usage();
    }
    if (!root.empty() && chdir(root.c_str()) != 0)
    {
        std::fprintf(stderr, "nitrolane: cannot enter %s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    // The save folder is the one place the game writes; make sure it exists.
    mkdir("data", 0755);
    nl::platform::setBackend(backend);
    nl::platform::setFrameLimit(frames);
    // Headless frames come as fast as Mesa draws them: the game's time runs
    // at 60 frames a second of presented frames instead, so a run of N frames
    // plays N/60 seconds of the game whatever the machine.
    if (backend == nl::platform::Backend::Headless)
        GameClock::SetSource([] {
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(nl::platform::trace().framesPosted) * 1000u / 60u);
        });
    return NitrolaneMain();
}
