// What the fuzz targets that play movies share: a render handler that draws
// nothing, a sound handler that accepts every sound (so that the sound
// loaders run too), and the runtime's one-time set-up.
#pragma once

#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_standard.h"

namespace flint_fuzz
{

class null_render_handler : public flint::render_handler
{
};

class null_sound_handler : public flint::sound_handler
{
public:
    int make_sample(const void*, int, int, int, int, bool) override { return ++m_count; }
    void append_stream_data(int, const void*, int) override {}
    void play_sample(int, int) override {}
    void stop_sample(int) override {}
    void release_sample(int) override {}
    int m_count = 0;
};

// No log, every loader and display factory registered, the standard methods
// made, scripts held to 20,000 actions, drawing into nothing.
inline void prepare_player()
{
    flint::register_log_callback(nullptr);
    flint::ensure_loaders_registered();
    flint::standard_method_map_init();
    flint::register_display_factories();
    flint::set_action_limit(20000);
    static null_render_handler handler;
    flint::set_render_handler(&handler);
}

} // namespace flint_fuzz
