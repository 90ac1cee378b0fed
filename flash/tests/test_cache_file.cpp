// The definition cache file: its layout, the round trip through definitions
// that keep computed data, and the refusals of files it cannot trust.
#include "movie_test_support.h"

#include <algorithm>
#include <cstring>

using flint_test::movie_test;

namespace
{

// A definition with computed data: a 32-bit count, then that many bytes.
class meshy_def : public flint::character_def
{
public:
    std::vector<std::uint8_t> data;

    void output_cached_data(flint::rt_file* out, const flint::cache_options&) override
    {
        const std::uint32_t n = static_cast<std::uint32_t>(data.size());
        out->write_bytes(&n, 4);
        out->write_bytes(data.data(), static_cast<int>(data.size()));
    }
    void input_cached_data(flint::rt_file* in) override
    {
        std::uint32_t n = 0;
        in->read_bytes(&n, 4);
        data.assign(n < 4096 ? n : 0, 0);
        in->read_bytes(data.data(), static_cast<int>(data.size()));
    }
};

std::vector<std::uint8_t> write_cache(flint::movie_def_impl* def)
{
    flint::rt_file out(flint::rt_file::memory_buffer);
    def->output_cached_data(&out, flint::cache_options());
    const flint::membuf* bytes = out.get_memory_buffer();
    const auto* p = static_cast<const std::uint8_t*>(bytes->data());
    return std::vector<std::uint8_t>(p, p + bytes->size());
}

void read_cache(flint::movie_def_impl* def, const std::vector<std::uint8_t>& bytes)
{
    flint::rt_file in(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data());
    def->input_cached_data(&in);
}

class CacheFile : public movie_test
{
protected:
    // A movie whose dictionary holds definitions with data under the ids.
    flint::smart_ptr<flint::movie_def_impl>
    movie(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& defs)
    {
        flint::smart_ptr<flint::movie_def_impl> def = new flint::movie_def_impl();
        for (const auto& [id, data] : defs)
        {
            meshy_def* d = new meshy_def();
            d->data = data;
            def->add_character(id, d);
        }
        return def;
    }
    static const std::vector<std::uint8_t>& data_of(flint::movie_def_impl* def, int id)
    {
        return static_cast<meshy_def*>(def->get_character_def(id))->data;
    }
};

TEST_F(CacheFile, EmptyDictionaryWritesSixBytes)
{
    flint::smart_ptr<flint::movie_def_impl> def = new flint::movie_def_impl();
    EXPECT_EQ(write_cache(def.get_ptr()), (std::vector<std::uint8_t>{'g', 's', 'c', 6, 0xFF, 0xFF}));
}

// The ids of a movie made by the SWF writer become the records, each with
// nothing after it (their definitions compute nothing).
TEST_F(CacheFile, RecordsFollowTheLoadedDictionary)
{
    make("w.Movie().add(w.define_shape(3), w.define_shape(700), w.show_frame()).write('m.swf')\n");
    auto def = load("m.swf");
    const std::vector<std::uint8_t> bytes = write_cache(def.get_ptr());
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(std::memcmp(bytes.data(), "gsc\x06", 4), 0);
    std::vector<int> ids = {bytes[4] | (bytes[5] << 8), bytes[6] | (bytes[7] << 8)};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{3, 700}));
    EXPECT_EQ(bytes[8], 0xFF);
    EXPECT_EQ(bytes[9], 0xFF);

    flint_test::log_capture log;
    read_cache(def.get_ptr(), bytes);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(CacheFile, RoundTrip)
{
    auto source = movie({{1, {1, 2, 3}}, {2, {}}, {40000, {9}}});
    const std::vector<std::uint8_t> bytes = write_cache(source.get_ptr());
    EXPECT_EQ(bytes.size(), 4u + 3 * 2 + 4 * 3 + 4 + 2);

    // Ids of 0x8000 and above go in as their low 16 bits and are looked up
    // as the signed value the reader takes them for.
    auto target = movie({{1, {}}, {2, {7}}, {40000 - 65536, {}}});
    flint_test::log_capture log;
    read_cache(target.get_ptr(), bytes);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(data_of(target.get_ptr(), 1), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(data_of(target.get_ptr(), 2).empty());
    EXPECT_EQ(data_of(target.get_ptr(), 40000 - 65536), (std::vector<std::uint8_t>{9}));
}

// Each refusal is one log line; records read before a failure keep their data.
TEST_F(CacheFile, Refusals)
{
    struct refusal_case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
        std::vector<std::uint8_t> data_of_1;
    };
    const refusal_case cases[] = {
        {"format",
         {'g', 's', 'x', 6, 0xFF, 0xFF},
         "E:cache file does not have the correct format; skipping\n",
         {}},
        {"short", {'g', 's'}, "E:cache file does not have the correct format; skipping\n", {}},
        {"version 5",
         {'g', 's', 'c', 5, 0xFF, 0xFF},
         "E:cached data is version 5, but we require version 6; skipping\n",
         {}},
        {"sync",
         {'g', 's', 'c', 6, 1, 0, 1, 0, 0, 0, 8, 9, 0, 1, 0, 0, 0, 5, 0xFF, 0xFF},
         "E:sync error in cache file (reading characters)!  Skipping rest of cache data.\n",
         {8}},
        {"no end marker",
         {'g', 's', 'c', 6, 1, 0, 2, 0, 0, 0, 4, 5},
         "E:unexpected eof reading cache file (characters); skipping\n",
         {4, 5}},
        {"cut id", {'g', 's', 'c', 6, 1}, "E:unexpected eof reading cache file (characters); skipping\n", {}},
    };
    for (const refusal_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto def = movie({{1, {}}, {2, {}}});
        flint_test::log_capture log;
        read_cache(def.get_ptr(), c.bytes);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], c.message);
        EXPECT_EQ(data_of(def.get_ptr(), 1), c.data_of_1);
    }
}

} // namespace
