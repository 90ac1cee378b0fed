// Plays the bytes as a movie through a movie root: frame steps with and
// without catch-up, drawing, scale modes, keys, and every mouse and key
// event sent to the buttons the root clip shows; scripts run under a small
// action limit.
#include "flash/base/rt_file.h"
#include "flash/fuzz/fuzz_player.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_button.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_standard.h"

#include <cstddef>
#include <cstdint>

namespace
{

// Sends every button event to each button on the root clip's list.
void press_buttons(flint::character* movie)
{
    flint::display_list* list = movie ? movie->get_display_list() : nullptr;
    for (int k = 0; list && k < list->size(); ++k)
    {
        flint::smart_ptr<flint::character> ch(list->get_character(k));
        if (!ch || !flint::button_character_definition::from(ch->get_character_def()))
            continue;
        for (int id = 0; id <= flint::event_id::LOAD; ++id)
            ch->on_event(flint::event_id(id, 65));
        flint::rect bound;
        ch->get_bound(&bound);
        ch->hit_test(100.0f, 100.0f);
        // The list may have changed under the handlers.
        if (list != movie->get_display_list())
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        flint_fuzz::prepare_player();
        return true;
    }();
    (void)ready;
    if (size > (1u << 20))
        return 0;
    flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
    def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(size), data));
    {
        flint::smart_ptr<flint::player> owner = new flint::player();
        flint::smart_ptr<flint::root> r = flint::root::create(owner.get_ptr(), def.get_ptr());
        if (!r)
            return 0;
        r->set_display_bounds(0, 0, 640, 360, flint::SCALE_FIT);
        r->display();
        for (int k = 0; k < 8; ++k)
        {
            r->advance(k % 2 ? 0.3f : 1.0f / 24, k % 3 == 0);
            r->notify_key_event(owner.get_ptr(), 37 + k, true);
            r->notify_mouse_state(10 * k, 10 * k, k & 1);
            press_buttons(r->get_root_movie());
            r->display();
        }
        r->set_display_bounds(0, 0, 200, 900, flint::SCALE_FILL);
        if (flint::character* movie = r->get_root_movie())
            movie->clear_display_objects();
        r = nullptr;
    }
    return 0;
}
