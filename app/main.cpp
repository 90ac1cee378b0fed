// The launcher: the only place that reads command-line options. It picks the
// platform backend, the frame limit and the root folder (which becomes the
// working directory, under which the data and save folders lie), then calls
// the game's entry point.
#include "app/shell/FrameClock.h"
#include "app/shell/FrameShot.h"
#include "app/shell/MenuStandIns.h"
#include "app/shell/QNGame.h"
#include "app/shell/Screen.h"
#include "game/base/GameTrace.h"
#include "game/app/SampleRaceSession.h"
#include "platform/Feed.h"
#include "platform/Platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GLES2/gl2.h>

namespace
{

const char* const kUsage =
    "usage: nitrolane [--headless] [--frames N] [--root DIR] [--shot N FILE.png]... "
    "[--touch N X Y]... [--trace] [--race] [--ai] [--laps N] [--fixed-step] [--help]\n";

// A command line the launcher cannot take: what was wrong, then the usage.
int refuse(const std::string& what)
{
    std::fprintf(stderr, "nitrolane: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// Frames to write to PNG files (--shot), by frame number.
struct Shot
{
    int frame;
    std::string path;
};
std::vector<Shot> s_shots;
// A picture asked for and not written (or its frame never drawn): the run
// then ends with status 1, so that a script can tell it got none.
bool s_shotMissed = false;
// The last frame the screen was about to present.
int s_lastFrame = 0;

// Scripted touches (--touch): a press before frame N, its release a frame
// later.
struct ScriptedTouch
{
    int frame;
    int x;
    int y;
};
std::vector<ScriptedTouch> s_touches;

void beforeSwap(int frame)
{
    for (const ScriptedTouch& touch : s_touches)
    {
        if (touch.frame == frame)
            nl::platform::feed::touch(nl::platform::feed::TouchPress, 0, touch.x, touch.y);
        if (touch.frame + 1 == frame)
            nl::platform::feed::touch(nl::platform::feed::TouchRelease, 0, touch.x, touch.y);
    }
}

void takeShots(int frame)
{
    s_lastFrame = frame;
    beforeSwap(frame);
    for (const Shot& shot : s_shots)
        if (shot.frame == frame)
        {
            GLint viewport[4] = {};
            glGetIntegerv(GL_VIEWPORT, viewport);
            const bool written = WriteFrameShot(shot.path.c_str(), viewport[2], viewport[3]);
            s_shotMissed = s_shotMissed || !written;
            std::fprintf(stderr, "nitrolane: frame %d %s %s\n", frame, written ? "written to" : "not written to",
                         shot.path.c_str());
        }
}

bool parseCoordinate(const char* text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 100000L)
        return false;
    value = static_cast<int>(v);
    return true;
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
    int shot = 0;
    int x = 0;
    int y = 0;
    std::string root;
    bool fixedStep = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        // The option's values, when the command line holds them: the
        // launcher names the option and what it wants when it does not.
        const auto values = [&](int count) { return i + count < argc; };
        const auto quoted = [](const char* text) { return std::string("'") + text + "'"; };
        if (option == "--help" || option == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        else if (option == "--headless")
            backend = nl::platform::Backend::Headless;
        else if (option == "--frames")
        {
            if (!values(1) || !parseCount(argv[i + 1], frames))
                return refuse("--frames wants the number of frames to run (a whole number from 1), not " +
                              (values(1) ? quoted(argv[i + 1]) : std::string("nothing")));
            ++i;
        }
        else if (option == "--shot")
        {
            if (!values(2) || !parseCount(argv[i + 1], shot) || argv[i + 2][0] == '\0')
                return refuse("--shot wants N FILE.png: the frame to write (a whole number from 1) and the "
                              "PNG file to write it to");
            s_shots.push_back({shot, argv[i + 2]});
            i += 2;
        }
        else if (option == "--touch")
        {
            if (!values(3) || !parseCount(argv[i + 1], shot) || !parseCoordinate(argv[i + 2], x) ||
                !parseCoordinate(argv[i + 3], y))
                return refuse("--touch wants N X Y: the frame to touch before (a whole number from 1) and the "
                              "point in window pixels (whole numbers from 0)");
            s_touches.push_back({shot, x, y});
            i += 3;
        }
        else if (option == "--trace")
        {
            GameTrace::SetListener([](const std::string& step) { std::fprintf(stderr, "trace: %s\n", step.c_str()); });
            Screen::s_showEglInfo = true;
        }
        else if (option == "--fixed-step")
            fixedStep = true;
        else if (option == "--root")
        {
            if (!values(1) || argv[i + 1][0] == '\0')
                return refuse("--root wants the root folder (DIR, under which app/native/data/ and data/ lie)");
            root = argv[++i];
        }
        else if (option == "--race")
            SampleRaceDevelopment::Request(true); // development: straight into a race
        else if (option == "--ai")
            SampleRaceDevelopment::s_options.playerByAI = true;
        else if (option == "--laps")
        {
            if (!values(1) || !parseCount(argv[i + 1], SampleRaceDevelopment::s_laps))
                return refuse("--laps wants the number of laps of every race (a whole number from 1), not " +
                              (values(1) ? quoted(argv[i + 1]) : std::string("nothing")));
            SampleRaceDevelopment::s_options.laps = SampleRaceDevelopment::s_laps;
            ++i;
        }
        else
            return refuse("unknown option " + quoted(argv[i]));
    }
    // Shot paths are taken as given, before the root folder is entered.
    for (Shot& item : s_shots)
        if (!item.path.empty() && item.path[0] != '/')
        {
            char here[4096];
            if (getcwd(here, sizeof(here)))
                item.path = std::string(here) + "/" + item.path;
        }
    if (!s_shots.empty() || !s_touches.empty())
        Screen::s_beforeSwap = &takeShots;
    RegisterLauncherMenuStandIns();
    if (!root.empty() && chdir(root.c_str()) != 0)
    {
        std::fprintf(stderr, "nitrolane: cannot enter %s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    // The save folder "data" is the one place the game writes; the game makes
    // it once its data lets it start.
    nl::platform::setBackend(backend);
    nl::platform::setFrameLimit(frames);
    // Headless frames come as fast as Mesa draws them: the game's time runs
    // at 60 frames a second of presented frames instead, so a run of N frames
    // plays N/60 seconds of the game whatever the machine; the engine's
    // timer (animations, shader time, the post effects) runs on the same
    // frames, so two runs draw the same pictures. --fixed-step does the same
    // in a window (tests that count frames).
    if (backend == nl::platform::Backend::Headless || fixedStep)
        UseFrameClock();
    int status = NitrolaneMain();
    for (const Shot& item : s_shots)
        if (item.frame > s_lastFrame)
        {
            std::fprintf(stderr, "nitrolane: frame %d not written to %s: the run ended after frame %d\n", item.frame,
                         item.path.c_str(), s_lastFrame);
            s_shotMissed = true;
        }
    if (status == 0 && s_shotMissed)
        status = 1;
    return status;
}
