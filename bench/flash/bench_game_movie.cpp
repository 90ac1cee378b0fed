// The game's movie handle: Find on a tree of 2,020 characters (the path of
// the last, deepest character, and a name that is nowhere), and one full
// menu frame (a touch, the time step and drawing with a render handler that
// draws nothing) on the display benchmark's movie of about 1000 characters,
// whose animated clips may also run a script every frame.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/fx/menufx.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Times the movie handle on generated movies: repeated Find calls, and whole frames of cursor
// input, Update and Render. Each benchmark runs a Python generator that writes a movie under /tmp,
// sets up the runtime, loads the movie through the handle, runs the timed loop and finalizes the
// runtime. The movie is read through the stdio callbacks registered here, so they have to be in
// place before Load. An unexpected Find result, or clip scripts that did not run, is reported as
// an error.
class game_movie_render_handler : public flint::render_handler
{
};

// Registers itself as its own listener, so the events a run causes are counted without a second
// object. FS commands are accepted and dropped.
class bench_fx : public ZavovoZO, public ZavovoZO::EventListener
{
public:
    bench_fx() { SetEventListener(this); }
    void OnEvent(Event&) override { ++events; }
    void OnFSCommand(const char*, const char*) override {}
    int events = 0;
};

// Maps the runtime's file access onto C stdio. The pointer that open returns is a FILE*, null when
// fopen fails, and the callbacks that use it cast it back.
void install_stdio_files()
{
    flint::host_file_callbacks callbacks;
    callbacks.open = [](const char* path, const char* mode) -> void* { return std::fopen(path, mode); };
    callbacks.read = [](void* dst, int bytes, void* data) {
        // An item size of 1 makes fread return a count of bytes, which is short at the end of the
        // file.
        return static_cast<int>(std::fread(dst, 1, static_cast<std::size_t>(bytes), static_cast<FILE*>(data)));
    };
    callbacks.write = [](const void*, int, void*) { return 0; };
    callbacks.seek = [](int position, void* data) { return std::fseek(static_cast<FILE*>(data), position, SEEK_SET); };
    callbacks.seek_to_end = [](void* data) { return std::fseek(static_cast<FILE*>(data), 0, SEEK_END); };
    callbacks.tell = [](const void* data) {
        return static_cast<int>(std::ftell(static_cast<FILE*>(const_cast<void*>(data))));
    };
    // feof turns true only after a read has tried to go past the end, not when the position merely
    // reaches it.
    callbacks.get_eof = [](void* data) { return std::feof(static_cast<FILE*>(data)) != 0; };
    callbacks.close = [](void* data) { return std::fclose(static_cast<FILE*>(data)); };
    flint::register_host_file_callbacks(callbacks);
}

// Runs a generator beside this file; false when it fails.
bool generate(const std::string& script, const std::string& arguments)
{
    const std::string source = __FILE__;
    // The script's path is quoted, so a folder name with spaces stays one word; the arguments are
    // not, so the shell splits "x.swf 50 scripted" into three.
    const std::string command =
        "/usr/bin/python3 '" + source.substr(0, source.rfind('/') + 1) + script + "' " + arguments;
    return std::system(command.c_str()) == 0;
}

// Called by each benchmark after its generator has succeeded, and paired with Finalize at its end.
void start_runtime()
{
    flint::register_log_callback(nullptr);
    install_stdio_files();
    flint::ensure_loaders_registered();
    ZavovoZO::InitializationParameters parameters;
    parameters.create_render_handler = [](void*) -> flint::render_handler* { return new game_movie_render_handler(); };
    ZavovoZO::Initialize(parameters);
}

void BM_FindInTree(benchmark::State& state)
{
    const std::string path = "/tmp/nl-bench-game-tree.swf";
    if (!generate("make_bench_game.py", path))
    {
        state.SkipWithError("no movie");
        return;
    }
    start_runtime();
    {
        bench_fx fx;
        if (!fx.Load(path.c_str()))
        {
            state.SkipWithError("no movie");
            ZavovoZO::Finalize();
            return;
        }
        fx.Update(0, false);
        const char* query = state.range(0) == 0 ? "group19.row9.item8" : "nowhere";
        const bool expect_found = state.range(0) == 0;
        // Checked once before timing, so that a path that fails to resolve is not timed as a
        // successful search. After SkipWithError the loop below runs no iterations.
        if ((fx.Find(query) != nullptr) != expect_found)
            state.SkipWithError("unexpected result");
        for (auto _ : state)
            benchmark::DoNotOptimize(fx.Find(query));
        state.counters["characters"] = fx.FindCharacters(fx.GetFlashRoot(), nullptr, 0).size() - 1;
        state.SetLabel(query);
    }
    ZavovoZO::Finalize();
}

void BM_MenuFrame(benchmark::State& state)
{
    const int animated = static_cast<int>(state.range(0));
    const bool scripted = state.range(1) != 0;
    // Both arguments are part of the name, so the variants do not overwrite each other's movie:
    // {50, 1} gives nl-bench-game-menu-50-scripted.swf.
    const std::string path = "/tmp/nl-bench-game-menu-" + std::to_string(animated) + (scripted ? "-scripted" : "") +
                             ".swf";
    if (!generate("make_bench_display.py",
                  path + " " + std::to_string(animated) + (scripted ? " scripted" : "")))
    {
        state.SkipWithError("no movie");
        return;
    }
    start_runtime();
    {
        bench_fx fx;
        if (!fx.Load(path.c_str()))
        {
            state.SkipWithError("no movie");
            ZavovoZO::Finalize();
            return;
        }
        fx.SetInputBehavior(0xD0);
        fx.Update(0, false);
        ZavovoZO::Cursor cursor{10, 10, 0, 0};
        int frame = 0;
        for (auto _ : state)
        {
            // A finger going down and up every few frames while moving.
            cursor.x = static_cast<float>(10 + (frame % 50) * 8);
            // Each state lasts four frames: 0 for frames 0 to 3, 1 for frames 4 to 7. Meanwhile x
            // climbs from 10 to 402 at frame 49 and returns to 10 at frame 50.
            cursor.state = (frame / 4) % 2;
            fx.UpdateCursor(cursor, 0);
            fx.Update(33, false);
            fx.Render();
            ++frame;
        }
        state.counters["events"] = fx.events;
        if (scripted)
        {
            // The clips' scripts ran: every frame counted n up by one.
            flint::as_value count;
            flint::character* clip = fx.Find("anim0");
            // The Update before the loop may have run the script too, so n may exceed the number
            // of timed frames but must not fall below it.
            if (!clip || !clip->get_member("n", &count) || count.to_number() < frame)
                state.SkipWithError("the clips' scripts did not run");
            state.SetLabel("scripted");
        }
    }
    ZavovoZO::Finalize();
}

} // namespace

BENCHMARK(BM_FindInTree)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The pairs are the number of animated clips and whether they run a script.
BENCHMARK(BM_MenuFrame)
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({200, 0})
    ->Args({50, 1})
    ->Unit(benchmark::kMicrosecond);
