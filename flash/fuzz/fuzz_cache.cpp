// Reads the bytes as a movie's definition cache file into a dictionary of
// shapes (ids 1 to 3) and a bitmap (id 4), then writes the cache back out
// and reads that into a second copy, which must take it without a message.
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_mesh_set.h"
#include "flash/shape/flint_shape.h"
#include "flash/loader/flint_movie_def.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

int s_messages = 0;

flint::smart_ptr<flint::movie_def_impl> make_movie()
{
    flint::smart_ptr<flint::movie_def_impl> def = new flint::movie_def_impl();
    for (int id = 1; id <= 3; ++id)
    {
        auto* shape = new flint::shape_character_def();
        shape->set_id(id);
        def->add_character(id, shape);
    }
    def->add_character(4, new flint::bitmap_character(flint::bitmap_info::create_empty()));
    return def;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    flint::register_log_callback([](bool, const char*) { ++s_messages; });
    flint::smart_ptr<flint::movie_def_impl> first = make_movie();
    {
        flint::rt_file in(flint::rt_file::memory_buffer, static_cast<int>(size), data);
        first->input_cached_data(&in);
    }
    // What was taken is sound: it goes out and comes back without a word.
    flint::rt_file out(flint::rt_file::memory_buffer);
    first->output_cached_data(&out, flint::cache_options());
    const flint::membuf* bytes = out.get_memory_buffer();
    flint::smart_ptr<flint::movie_def_impl> second = make_movie();
    flint::rt_file again(flint::rt_file::memory_buffer, bytes->size(), bytes->data());
    s_messages = 0;
    second->input_cached_data(&again);
    if (s_messages != 0)
        std::abort();
    return 0;
}
