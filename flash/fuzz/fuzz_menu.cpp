// Plays the bytes as a menu movie through the game's movie handle: touches
// on a grid, direction keys, finds by path and through the search index,
// the hierarchy trace, pages pushed, switched and popped, time steps and
// drawing; scripts run under a small action limit.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/fx/flashfx.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_action.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

class null_render_handler : public flint::render_handler
{
};

class fuzz_menu : public MenuFX
{
};

void install_stdio_files()
{
    flint::host_file_callbacks callbacks;
    callbacks.open = [](const char* path, const char* mode) -> void* { return std::fopen(path, mode); };
    callbacks.read = [](void* dst, int bytes, void* data) {
        return static_cast<int>(std::fread(dst, 1, static_cast<std::size_t>(bytes), static_cast<FILE*>(data)));
    };
    callbacks.write = [](const void*, int, void*) { return 0; };
    callbacks.seek = [](int position, void* data) { return std::fseek(static_cast<FILE*>(data), position, SEEK_SET); };
    callbacks.seek_to_end = [](void* data) { return std::fseek(static_cast<FILE*>(data), 0, SEEK_END); };
    callbacks.tell = [](const void* data) {
        return static_cast<int>(std::ftell(static_cast<FILE*>(const_cast<void*>(data))));
    };
    callbacks.get_eof = [](void* data) { return std::feof(static_cast<FILE*>(data)) != 0; };
    callbacks.close = [](void* data) { return std::fclose(static_cast<FILE*>(data)); };
    flint::register_host_file_callbacks(callbacks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/flint_fuzz_menu_" + std::to_string(getpid()) + ".swf";
    static const bool ready = [] {
        flint::register_log_callback(nullptr);
        install_stdio_files();
        flint::ensure_loaders_registered();
        flint::set_action_limit(20000);
        ZavovoZO::InitializationParameters parameters;
        parameters.create_render_handler = [](void*) -> flint::render_handler* { return new null_render_handler(); };
        ZavovoZO::Initialize(parameters);
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    if (FILE* out = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    else
        return 0;

    fuzz_menu menu;
    // The movie is read whole by the load: the file goes at once, so that no
    // run leaves one behind.
    const bool loaded = menu.Load(path.c_str());
    std::remove(path.c_str());
    if (!loaded)
        return 0;
    MenuFX::State pages[3] = {MenuFX::State("btn_a"), MenuFX::State("page_a"), MenuFX::State("")};
    MenuFX::State* list[3] = {&pages[0], &pages[1], &pages[2]};
    menu.RegisterStates(list, 3);
    const int behaviours[] = {0, 0xD0, 0x90, 0x01 | 0x08, 0x24, 0x40};
    // The index and the list of the previous round, queried after the
    // scripts of this round had the chance to remove what they name.
    ZavovoZO::SearchIndex* snapshot = nullptr;
    for (int round = 0; round < 6; ++round)
    {
        menu.SetInputBehavior(behaviours[round]);
        menu.Update(round == 0 ? 0 : 40, round % 2 == 1);
        if (snapshot)
            if (flint::character* found = snapshot->Find("page_a.btn_a"))
                found->get_name();
        for (int k = 0; k < 12; ++k)
        {
            ZavovoZO::Cursor cursor{static_cast<float>((k * 37) % 300), static_cast<float>((k * 53) % 220), 0.1f * k,
                                    (k / 2) % 2};
            menu.UpdateCursor(cursor, k % 5);
        }
        menu.UpdateInput(1 << (round % 5), 0);
        menu.Find("btn_a");
        menu.Find("a.b.");
        menu.Find("_root.btn_a");
        snapshot = &menu.GetSearchIndex();
        menu.TraceHierarchy(nullptr, round, 0);
        if (round % 3 == 0)
            menu.PushMenu("page_a");
        else if (round % 3 == 1)
            menu.SwitchMenu("btn_a");
        else
            menu.PopMenu();
        menu.Render();
    }
    menu.PopAll();
    menu.Unload();
    return 0;
}
