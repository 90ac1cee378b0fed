// The definition cache file: its layout, the round trip through definitions
// that keep computed data, and the refusals of files it cannot trust.
#include "flash/loader/flint_mesh_set.h"
#include "flash/shape/flint_shape.h"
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

// The ids of a movie made by the SWF writer become the records; a shape
// that was never drawn has no meshes: a count of 0.
TEST_F(CacheFile, RecordsFollowTheLoadedDictionary)
{
    make("w.Movie().add(w.define_shape(3), w.define_shape(700), w.show_frame()).write('m.swf')\n");
    auto def = load("m.swf");
    const std::vector<std::uint8_t> bytes = write_cache(def.get_ptr());
    ASSERT_EQ(bytes.size(), 4u + 2 * (2 + 4) + 2);
    EXPECT_EQ(std::memcmp(bytes.data(), "gsc\x06", 4), 0);
    std::vector<int> ids = {bytes[4] | (bytes[5] << 8), bytes[10] | (bytes[11] << 8)};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{3, 700}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 6, bytes.begin() + 10), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.begin() + 16), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(bytes[16], 0xFF);
    EXPECT_EQ(bytes[17], 0xFF);

    flint_test::log_capture log;
    read_cache(def.get_ptr(), bytes);
    EXPECT_TRUE(log.messages().empty());
}

// Of the dictionary's kinds only shapes carry computed data: a sprite and a
// button are their ids alone, and bitmaps (kept in a table of their own)
// have no record.
TEST_F(CacheFile, OnlyShapesCarryData)
{
    make("m = w.Movie()\n"
         "m.add(w.define_shape(3), w.define_sprite(5, 1, [w.show_frame()]), w.define_button2(7))\n"
         "m.add(w.lossless_from_rows(9, 5, [[(255, 1, 2, 3)]], True), w.show_frame())\n"
         "m.write('m.swf')\n");
    auto def = load("m.swf");
    const std::vector<std::uint8_t> bytes = write_cache(def.get_ptr());
    ASSERT_EQ(bytes.size(), 4u + (2 + 4) + 2 + 2 + 2);
    std::vector<int> ids;
    for (std::size_t at = 4; at + 2 <= bytes.size() - 2;)
    {
        const int id = bytes[at] | (bytes[at + 1] << 8);
        ids.push_back(id);
        at += 2;
        if (id == 3)
        {
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(at),
                                                bytes.begin() + static_cast<long>(at) + 4),
                      std::vector<std::uint8_t>(4, 0));
            at += 4;
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{3, 5, 7}));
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

// The layout of a shape's meshes written with python's struct, independent of
// the writer: f(values) and h(values) are a 32-bit count and 32-bit floats or
// 16-bit unsigned integers; record(id, body) is one cache record.
const char* const k_mesh_layout = "import struct\n"
                                  "def f(v): return struct.pack('<I', len(v)) + struct.pack('<%df' % len(v), *v)\n"
                                  "def h(v): return struct.pack('<I', len(v)) + struct.pack('<%dH' % len(v), *v)\n"
                                  "def u(v): return struct.pack('<I', v)\n"
                                  "def i(v): return struct.pack('<i', v)\n"
                                  "def t(v): return struct.pack('<f', v)\n"
                                  "def record(id, body): return struct.pack('<H', id) + body\n"
                                  "def cache(*records): return b'gsc\\x06' + b''.join(records) + b'\\xff\\xff'\n";

flint::shape_character_def* shape_of(flint::movie_def_impl* def, int id)
{
    return static_cast<flint::shape_character_def*>(def->get_character_def(id));
}

std::vector<float> tolerances(const flint::shape_character_def* shape)
{
    std::vector<float> out;
    for (int k = 0; k < shape->get_mesh_set_count(); ++k)
        out.push_back(shape->get_mesh_set(k)->get_error_tolerance());
    return out;
}

// Shape meshes go out in the documented layout and come back into a freshly
// loaded copy of the movie unchanged.
TEST_F(CacheFile, ShapeMeshesRoundTrip)
{
    make("w.Movie().add(w.define_shape(3), w.show_frame()).write('m.swf')\n");
    ASSERT_EQ(run_python(std::string(k_mesh_layout) +
                         "layer1 = u(2) + b'\\0' + b'\\1' + f([0, 0, 20, 0, 0, 20, 20, 20]) + f([0, 0, 40, 0, 0, 40])"
                         " + h([0, 1, 2]) + u(1) + i(0) + f([1.5, 2.5, 3.5, 4.5])\n"
                         "layer2 = u(0) + u(1) + i(2) + f([1.5, 2.5])\n"
                         "shape = u(2) + t(2.5) + u(2) + layer1 + layer2 + t(0.75) + u(0)\n"
                         "open('expected.gsc', 'wb').write(cache(record(3, shape)))\n"),
              0);
    auto source = load("m.swf");
    {
        auto* set = new flint::mesh_set(2.5f);
        set->new_layer();
        const float strip[] = {0, 0, 20, 0, 0, 20, 20, 20};
        set->set_tri_strip(1, strip, 4);
        const float triangle[] = {0, 0, 40, 0, 0, 40};
        const std::uint16_t indices[] = {0, 1, 2};
        set->get_mutable_mesh(1)->set_triangles(triangle, 6, indices, 3);
        const float line[] = {1.5f, 2.5f, 3.5f, 4.5f};
        set->add_line_strip(0, line, 2);
        set->new_layer();
        set->add_line_strip(2, line, 1);
        shape_of(source.get_ptr(), 3)->add_mesh_set(set);
        shape_of(source.get_ptr(), 3)->add_mesh_set(new flint::mesh_set(0.75f));
    }
    const std::vector<std::uint8_t> bytes = write_cache(source.get_ptr());
    const std::string expected = read_text("expected.gsc");
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(expected.begin(), expected.end()));

    auto target = load("m.swf");
    flint_test::log_capture log;
    read_cache(target.get_ptr(), bytes);
    EXPECT_TRUE(log.messages().empty());
    const flint::shape_character_def* shape = shape_of(target.get_ptr(), 3);
    ASSERT_EQ(tolerances(shape), (std::vector<float>{2.5f, 0.75f}));
    const flint::mesh_set::layer& first = shape->get_mesh_set(0)->get_layer(0);
    ASSERT_EQ(first.m_meshes.size(), 2);
    EXPECT_EQ(first.m_meshes[0], nullptr);
    EXPECT_EQ(first.m_meshes[1]->m_triangle_indices.size(), 3);
    EXPECT_EQ(write_cache(target.get_ptr()), bytes);
}

// Shape data that cannot be drawn is dropped with one line and the records
// after it are still read; data cut by the end of the file, however large
// its counts, stops the reading. Either way the shape keeps the meshes it had.
TEST_F(CacheFile, ShapeMeshRefusals)
{
    struct mesh_case
    {
        const char* name;
        const char* shape_3;
        const char* message;
        bool later_record_read;
    };
    const mesh_case cases[] = {
        {"index past the points",
         "u(1) + t(4) + u(1) + u(1) + b'\\1' + f([]) + f([0, 0, 1, 1, 2, 2]) + h([0, 1, 3]) + u(0)",
         "E:cached meshes of shape 3 are damaged; they will be built again\n", true},
        {"negative line style", "u(1) + t(4) + u(1) + u(0) + u(1) + i(-1) + f([1, 2])",
         "E:cached meshes of shape 3 are damaged; they will be built again\n", true},
        {"cut inside a set", "u(1) + t(4) + u(1)", "E:unexpected eof reading cache file (characters); skipping\n",
         false},
        {"set count beyond the file", "u(0xFFFFFFFF)",
         "E:unexpected eof reading cache file (characters); skipping\n", false},
        {"float count beyond the file", "u(1) + t(4) + u(1) + u(1) + b'\\1' + u(0x40000000) + t(1) * 3",
         "E:unexpected eof reading cache file (characters); skipping\n", false},
    };
    make("w.Movie().add(w.define_shape(3), w.define_shape(700), w.show_frame()).write('m.swf')\n");
    for (const mesh_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The shape's record comes first; shape 700's follows unless the file
        // was cut inside shape 3's.
        const bool cut = !c.later_record_read;
        ASSERT_EQ(run_python(std::string(k_mesh_layout) + "bad = record(3, " + c.shape_3 + ")\n" +
                             (cut ? "data = b'gsc\\x06' + bad\n"
                                  : "data = cache(bad, record(700, u(1) + t(6) + u(0)))\n") +
                             "open('case.gsc', 'wb').write(data)\n"),
                  0);
        const std::string text = read_text("case.gsc");
        auto def = load("m.swf");
        shape_of(def.get_ptr(), 3)->add_mesh_set(new flint::mesh_set(9.0f));
        flint_test::log_capture log;
        read_cache(def.get_ptr(), std::vector<std::uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], c.message);
        EXPECT_EQ(tolerances(shape_of(def.get_ptr(), 3)), std::vector<float>{9.0f});
        EXPECT_EQ(tolerances(shape_of(def.get_ptr(), 700)),
                  c.later_record_read ? std::vector<float>{6.0f} : std::vector<float>{});
    }
}

} // namespace
