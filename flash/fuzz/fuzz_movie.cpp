// Loads the bytes as a movie file, then plays every frame's tags of the movie
// and of each sprite on a target that accepts everything, forward and back.
#include "flash/base/rt_file.h"
#include "flash/fuzz/fuzz_player.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"

#include <cstddef>
#include <cstdint>

namespace
{

class null_target : public flint::display_target
{
public:
    void add_display_object(int, const flint::rt_string& name, const flint::array<flint::swf_event*>& events, int,
                            bool, const flint::cxform*, const flint::matrix*, const flint::effect*, float,
                            int) override
    {
        m_touched += name.size() + events.size();
    }
    void move_display_object(int, const flint::cxform*, const flint::matrix*, const flint::effect*, float,
                             int) override
    {
    }
    void replace_display_object(int, const char*, int, const flint::cxform*, const flint::matrix*,
                                const flint::effect*, float, int) override
    {
    }
    void remove_display_object(int, int) override {}
    flint::execute_tag* find_previous_replace_or_add_tag(int, int, int) override { return nullptr; }
    float get_background_alpha() override { return 1.0f; }
    void set_background_color(const flint::rgba&) override {}
    int m_touched = 0;
};


void play_frames(flint::movie_definition_sub* def, null_target* target)
{
    for (int frame = 0; frame < def->get_frame_count(); ++frame)
    {
        if (const auto* list = def->get_playlist(frame))
            for (int k = 0; k < list->size(); ++k)
            {
                (*list)[k]->execute(target);
                (*list)[k]->execute_state_reverse(target, frame);
                (*list)[k]->get_depth_id_of_replace_or_add_tag();
            }
        if (const auto* list = def->get_init_actions(frame))
            for (int k = 0; k < list->size(); ++k)
                (*list)[k]->execute(target);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static flint_fuzz::null_sound_handler sounds;
    static const bool ready = [] {
        flint::register_log_callback(nullptr);
        flint::ensure_loaders_registered();
        flint::set_sound_handler(&sounds);
        return true;
    }();
    (void)ready;
    flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
    def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(size), data));
    null_target target;
    play_frames(def.get_ptr(), &target);
    // Sprites are at most a few hundred ids in a small input.
    for (int id = 0; id < 1024; ++id)
        if (auto* sprite = flint::cast_to<flint::sprite_definition>(def->get_character_def(id)))
            play_frames(sprite, &target);
    for (int k = 0; k < def->get_bitmap_info_count(); ++k)
        def->get_bitmap_info(k)->get_width();
    return 0;
}

// Bitmaps may decode to tens of megabytes; a small quarantine keeps the freed
// ones from filling the fuzzer's memory limit.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=64";
}
