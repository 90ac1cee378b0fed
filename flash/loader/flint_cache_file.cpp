// The definition cache file beside a movie: computed data of its definitions
// (shape meshes), written once and read back after loading.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"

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

} // namespace flint
