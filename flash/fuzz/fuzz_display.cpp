// Plays the bytes as a movie through the display layer: a root clip steps
// its frames, seeks back and forth, and draws with a render handler that
// draws nothing; scripts run under a small action limit.
#include "flash/base/rt_file.h"
#include "flash/fuzz/fuzz_player.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_standard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        flint_fuzz::prepare_player();
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    // The definition gets the player so that script blocks run their
    // constructors with its global object.
    flint::smart_ptr<flint::player> owner = new flint::player();
    flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl(0, owner.get_ptr()));
    def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(size), data));
    {
        flint::smart_ptr<flint::sprite_instance> root =
            new flint::sprite_instance(owner.get_ptr(), def.get_ptr(), nullptr, nullptr, -1);
        root->set_root(root.get_ptr());
        root->execute_frame_tags(0, false);
        const int frames = def->get_frame_count();
        for (int k = 0; k < 12; ++k)
        {
            root->advance(1.0f / 24);
            root->display();
        }
        // Seek to the last frame, back to the first and to the middle.
        root->goto_frame(frames - 1);
        root->goto_frame(0);
        root->goto_frame(frames / 2);
        root->set_play_state(flint::character::PLAY);
        for (int k = 0; k < 4; ++k)
        {
            root->advance(1.0f / 24);
            root->display();
        }
        root->clear_display_objects();
        root = nullptr;
    }
    return 0;
}
