// The bytes are a list of tags the fuzzer edits directly, without having to
// keep a whole movie's framing valid: each record is a selector byte (picking
// one of the tag kinds a movie defines or places its characters with), a
// 16-bit length and the tag's body. The records are wrapped into a movie
// that then places characters 1 to 8 and shows two frames; the movie is
// played through the display layer, so fonts lay out their text, bitmaps
// decode and sounds reach a sound handler that takes them all.
#include "flash/base/rt_file.h"
#include "flash/fuzz/fuzz_player.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_standard.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

// Fonts, texts, bitmaps, sounds, shapes, morphs, buttons, sprites, places
// and the tags that refer to them.
const int k_tags[] = {10, 48, 75, 13, 62, 73, 88, 11, 33, 37, 74, 6,  8,  21, 35, 20, 36, 200, 14, 15, 17, 18,
                      45, 19, 2,  22, 32, 83, 46, 84, 7,  34, 39, 26, 70, 4,  5,  28, 1,  43, 56, 9,  12};

void put_u16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_tag(std::vector<std::uint8_t>& out, int type, const std::uint8_t* body, std::size_t length)
{
    put_u16(out, static_cast<unsigned>(type << 6) | 63);
    put_u16(out, static_cast<unsigned>(length));
    put_u16(out, static_cast<unsigned>(length >> 16));
    out.insert(out.end(), body, body + length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static flint_fuzz::null_sound_handler sounds;
    static const bool ready = [] {
        flint_fuzz::prepare_player();
        flint::set_sound_handler(&sounds);
        return true;
    }();
    (void)ready;
    if (size > (1u << 18))
        return 0;
    // Header: version 8, a length patched below, an empty frame rect, 24
    // frames a second, two frames.
    std::vector<std::uint8_t> movie = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0, 0, 24};
    put_u16(movie, 2);
    std::size_t at = 0;
    while (at + 3 <= size)
    {
        const int type = k_tags[data[at] % (sizeof(k_tags) / sizeof(k_tags[0]))];
        std::size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at)
            length = size - at;
        put_tag(movie, type, data + at, length);
        at += length;
    }
    for (int id = 1; id <= 8; ++id)
    {
        // PlaceObject2 with a character at depth id.
        const std::uint8_t place[] = {0x02, static_cast<std::uint8_t>(id), 0, static_cast<std::uint8_t>(id), 0};
        put_tag(movie, 26, place, sizeof(place));
    }
    put_tag(movie, 1, nullptr, 0);
    put_tag(movie, 1, nullptr, 0);
    put_tag(movie, 0, nullptr, 0);
    const std::uint32_t total = static_cast<std::uint32_t>(movie.size());
    for (int k = 0; k < 4; ++k)
        movie[4 + k] = static_cast<std::uint8_t>(total >> (8 * k));

    flint::smart_ptr<flint::player> owner = new flint::player();
    flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl(0, owner.get_ptr()));
    def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(movie.size()), movie.data()));
    {
        flint::smart_ptr<flint::sprite_instance> root =
            new flint::sprite_instance(owner.get_ptr(), def.get_ptr(), nullptr, nullptr, -1);
        root->set_root(root.get_ptr());
        root->execute_frame_tags(0, false);
        for (int k = 0; k < 4; ++k)
        {
            root->advance(1.0f / 24);
            root->display();
        }
        root->goto_frame(0);
        root->display();
        root->clear_display_objects();
        root = nullptr;
    }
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
