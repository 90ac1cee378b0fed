// The definition cache file beside a movie: computed data of its definitions
// (shape meshes), written once and read back after loading.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"

#include <cmath>
#include <cstdint>

namespace flint
{

namespace
{

void write_u16(rt_file* out, std::uint16_t value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF),
                                   static_cast<std::uint8_t>(value >> 8)};
    out->write_bytes(bytes, 2);
}

} // namespace

void movie_def_impl::output_cached_data(rt_file* out, const cache_options& options)
{
    const char header[4] = {'g', 's', 'c', static_cast<char>(k_cache_version)};
    out->write_bytes(header, 4);
    for (auto it = m_characters.begin(); it != m_characters.end(); ++it)
    {
        write_u16(out, static_cast<std::uint16_t>(it->first & 0xFFFF));
        if (character_def* def = it->second.get_ptr())
            def->output_cached_data(out, options);
    }
    write_u16(out, 0xFFFF);
}

void movie_def_impl::input_cached_data(rt_file* in)
{
    std::uint8_t header[4] = {};
    in->read_bytes(header, 4);
    if (header[0] != 'g' || header[1] != 's' || header[2] != 'c')
    {
        log_error("cache file does not have the correct format; skipping\n");
        return;
    }
    if (header[3] != k_cache_version)
    {
        log_error("cached data is version %d, but we require version %d; skipping\n", header[3],
                  k_cache_version);
        return;
    }
    // Every record moves the file on by at least its id, so the loop ends at
    // the end of the file at the latest.
    while (true)
    {
        if (in->get_error())
        {
            log_error("error reading cache file (characters); skipping\n");
            return;
        }
        if (in->get_eof())
        {
            log_error("unexpected eof reading cache file (characters); skipping\n");
            return;
        }
        std::uint8_t bytes[2] = {};
        if (in->read_bytes(bytes, 2) != 2)
        {
            log_error("unexpected eof reading cache file (characters); skipping\n");
            return;
        }
        const int id = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
        if (id == -1)
            return;
        character_def* def = get_character_def(id);
        if (!def)
        {
            log_error("sync error in cache file (reading characters)!  Skipping rest of cache data.\n");
            return;
        }
        def->input_cached_data(in);
    }
}

namespace
{

// Steps of precompute_cached_data: 0.01 s each.
constexpr float k_precompute_step = 0.01f;
// A movie stopped this many times in a row is given up.
constexpr int k_precompute_kicks = 10;

// The steps a movie that plays forward needs to reach its last frame, with
// room for the kicks and jumps; a movie whose scripts hold it back longer is
// given up rather than played for ever.
long long precompute_step_limit(const movie_def_impl* def)
{
    const float rate = def->get_frame_rate();
    const double frame_time = rate > 0.0f ? 1.0 / rate : 1.0;
    const double per_frame = std::ceil(frame_time / k_precompute_step) + 1.0;
    const double limit = (static_cast<double>(def->get_frame_count()) + 2 * k_precompute_kicks + 2) * per_frame * 2.0;
    return limit < 1e8 ? static_cast<long long>(limit) : 100000000ll;
}

} // namespace

void precompute_cached_data(movie_def_impl* def)
{
    if (!def)
        return;
    // Nothing is drawn or heard while the movie plays through.
    render_handler* saved_render = get_render_handler();
    sound_handler* saved_sound = get_stored_sound_handler();
    set_render_handler(nullptr);
    set_sound_handler(nullptr);
    // The play-through's root takes the player's root over while it lives;
    // a movie the player was already playing gets it back.
    player* owner = def->get_player();
    smart_ptr<character> playing_movie = owner ? owner->get_root_movie() : nullptr;
    weak_ptr<root> playing_root = owner ? owner->get_root() : nullptr;
    {
        smart_ptr<root> movie = root::create(owner, def);
        if (!movie)
            log_error("error: precompute_cached_data can't create instance of movie\n");
        const long long limit = movie ? precompute_step_limit(def) : 0;
        int kicks = 0;
        for (long long step = 0; movie; ++step)
        {
            if (step >= limit)
            {
                log_error("precompute_cached_data: the movie does not reach its last frame; stopping after %lld "
                          "steps\n",
                          step);
                break;
            }
            const int last = movie->get_current_frame();
            movie->advance(k_precompute_step, false);
            movie->display();
            const int current = movie->get_current_frame();
            if (current == def->get_frame_count() - 1)
                break;
            if (movie->get_play_state() == character::STOP)
            {
                movie->goto_frame(last + 1);
                movie->set_play_state(character::PLAY);
                if (++kicks > k_precompute_kicks)
                    break;
            }
            else if (current < last)
            {
                log_msg("loop back; jumping to frame %d\n", last);
                movie->goto_frame(last + 1);
            }
            else
                kicks = 0;
        }
    }
    if (owner)
    {
        owner->set_root_movie(playing_movie.get_ptr());
        owner->set_root(playing_root.get_ptr());
    }
    set_render_handler(saved_render);
    set_sound_handler(saved_sound);
}

} // namespace flint
