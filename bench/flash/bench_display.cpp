// Advancing and drawing a movie of about 1000 characters, some of them
// animated clips, with a render handler that draws nothing: the cost of the
// display tree itself per frame, by the number of animated clips.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_standard.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

namespace
{

class null_render_handler : public flint::render_handler
{
};

// The movie with that many animated clips, written by the generator beside
// this file (run the benchmark from the build folder, as display.sh does).
flint::smart_ptr<flint::movie_def_impl> load_movie(int animated, bool scripted = false)
{
    const std::string source = __FILE__;
    const std::string path =
        "/tmp/nl-bench-display-" + std::to_string(animated) + (scripted ? "-scripted" : "") + ".swf";
    const std::string command = "/usr/bin/python3 '" + source.substr(0, source.rfind('/') + 1) +
                                "make_bench_display.py' " + path + " " + std::to_string(animated) +
                                (scripted ? " scripted" : "");
    if (std::system(command.c_str()) != 0)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    flint::ensure_loaders_registered();
    flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
    def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data()));
    return def;
}

int count_characters(flint::character* ch)
{
    int n = 1;
    if (flint::display_list* list = ch->get_display_list())
        for (int k = 0; k < list->size(); ++k)
            n += count_characters(list->get_character(k));
    return n;
}

void BM_AdvanceAndDisplay(benchmark::State& state)
{
    const int animated = static_cast<int>(state.range(0));
    flint::register_log_callback(nullptr);
    flint::standard_method_map_init();
    flint::register_display_factories();
    flint::smart_ptr<flint::movie_def_impl> def = load_movie(animated);
    if (!def || def->get_frame_count() != 1)
    {
        state.SkipWithError("no movie");
        return;
    }
    null_render_handler handler;
    flint::set_render_handler(&handler);
    {
        flint::smart_ptr<flint::player> owner = new flint::player();
        flint::smart_ptr<flint::sprite_instance> root =
            new flint::sprite_instance(owner.get_ptr(), def.get_ptr(), nullptr, nullptr, -1);
        root->set_root(root.get_ptr());
        root->execute_frame_tags(0, false);
        // Settle: the first advances load every clip.
        for (int k = 0; k < 3; ++k)
            root->advance(1.0f / 24);
        state.counters["characters"] = count_characters(root.get_ptr()) - 1;
        // The animated clips must really step: the first one's shape moves.
        if (animated > 0)
        {
            flint::character* clip = root->get_display_list()->get_character(0);
            const int before = clip->get_current_frame();
            root->advance(1.0f / 24);
            if (clip->get_current_frame() == before || !clip->get_display_list()->get_character(0))
            {
                state.SkipWithError("the clips do not animate");
                return;
            }
        }
        for (auto _ : state)
        {
            root->advance(1.0f / 24);
            root->display();
        }
        benchmark::DoNotOptimize(root->get_display_list()->get_character(0)->get_world_matrix());
        root = nullptr;
    }
    flint::set_render_handler(nullptr);
    flint::clear_standard_method_map();
    flint::clear_standard_property_map();
}

// The same movie driven as the game drives it: through its movie root at
// 30 game frames per second for a 24 fps movie, so some calls step no frame
// and one call in sixty runs the collector over every character.
void BM_RootFrame(benchmark::State& state)
{
    const int animated = static_cast<int>(state.range(0));
    flint::register_log_callback(nullptr);
    flint::standard_method_map_init();
    flint::register_display_factories();
    flint::smart_ptr<flint::movie_def_impl> def = load_movie(animated);
    if (!def || def->get_frame_count() != 1)
    {
        state.SkipWithError("no movie");
        return;
    }
    null_render_handler handler;
    flint::set_render_handler(&handler);
    {
        flint::smart_ptr<flint::player> owner = new flint::player();
        flint::smart_ptr<flint::root> r = flint::root::create(owner.get_ptr(), def.get_ptr());
        for (int k = 0; k < 3; ++k)
            r->advance(1.0f / 24);
        state.counters["characters"] = count_characters(r->get_root_movie()) - 1;
        const int generation = owner->get_generation();
        for (auto _ : state)
        {
            r->advance(1.0f / 30);
            r->display();
        }
        state.counters["collections"] = owner->get_generation() - generation;
        benchmark::DoNotOptimize(r->get_root_movie()->get_display_list()->get_character(0)->get_world_matrix());
        r = nullptr;
    }
    flint::set_render_handler(nullptr);
    flint::clear_standard_method_map();
    flint::clear_standard_property_map();
}

// A menu frame: the movie with that many clips that run a script every
// frame, driven through its movie root with the mouse moving over it (input,
// advance with the scripts, display with a handler that draws nothing).
void BM_ScriptedMenuFrame(benchmark::State& state)
{
    const int animated = static_cast<int>(state.range(0));
    flint::register_log_callback(nullptr);
    flint::standard_method_map_init();
    flint::register_display_factories();
    flint::smart_ptr<flint::movie_def_impl> def = load_movie(animated, true);
    if (!def || def->get_frame_count() != 1)
    {
        state.SkipWithError("no movie");
        return;
    }
    null_render_handler handler;
    flint::set_render_handler(&handler);
    {
        flint::smart_ptr<flint::player> owner = new flint::player();
        flint::smart_ptr<flint::root> r = flint::root::create(owner.get_ptr(), def.get_ptr());
        for (int k = 0; k < 3; ++k)
            r->advance(1.0f / 24);
        state.counters["characters"] = count_characters(r->get_root_movie()) - 1;
        int frame = 0;
        for (auto _ : state)
        {
            ++frame;
            r->notify_mouse_state(frame * 7 % 800, frame * 3 % 600, 0);
            r->advance(1.0f / 24);
            r->display();
        }
        // The scripts ran: the clips whose script set its variable.
        int scripted = 0;
        flint::display_list* list = r->get_root_movie()->get_display_list();
        for (int k = 0; list && k < list->size(); ++k)
            if (list->get_character(k)->has_own_member("n"))
                ++scripted;
        state.counters["scripted_clips"] = scripted;
        r = nullptr;
    }
    flint::set_render_handler(nullptr);
    flint::clear_standard_method_map();
    flint::clear_standard_property_map();
}

} // namespace

BENCHMARK(BM_ScriptedMenuFrame)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RootFrame)->Arg(0)->Arg(50)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvanceAndDisplay)->Arg(0)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);
