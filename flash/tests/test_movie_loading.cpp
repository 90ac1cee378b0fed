// Loading movies written by the SWF writer: the header, the tag loop, sprite
// timelines and frames past the declared count.
#include "movie_test_support.h"

#include "flash/loader/flint_execute_tags.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define FLINT_TEST_MALLOC_HOOKS 1
#endif
#endif

namespace
{

#ifdef FLINT_TEST_MALLOC_HOOKS
// The most bytes held at once, counted from when watching began.
std::atomic<bool> s_watching{false};
std::atomic<long long> s_live{0};
std::atomic<long long> s_peak{0};

void note_allocation(const volatile void*, std::size_t size)
{
    if (!s_watching)
        return;
    const long long live = s_live += static_cast<long long>(size);
    long long peak = s_peak;
    while (live > peak && !s_peak.compare_exchange_weak(peak, live))
    {
    }
}

void note_free(const volatile void* block)
{
    if (s_watching && __sanitizer_get_ownership(const_cast<const void*>(block)))
        s_live -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(block)));
}
#endif

using namespace flint_test;

using movie_loading = movie_test;

TEST_F(movie_loading, header_fields)
{
    make("w.Movie(version=0, frame_count=0).write('v0.swf')\n"
         "w.Movie(frame_rate=24, frame_size=(0, 10000, 0, 2000)).write('r24.swf')\n"
         "w.Movie(frame_rate=29.5, frame_size=(0, 10001, -20, 2001)).write('r29.swf')\n"
         "w.Movie(version=7, frame_count=3, compressed=True).write('cws.swf')\n"
         "open('len1000.swf','wb').write(w.Movie(compressed=True).to_bytes(declared_length=1000))\n");
    struct row
    {
        const char* file;
        int version, frames;
        float rate, width, height;
    } rows[] = {
        {"v0.swf", 0, 1, 24.0f, 550, 400},
        {"r24.swf", 8, 1, 24.0f, 500, 100},
        {"r29.swf", 8, 1, 29.5f, 501, 102},
        {"cws.swf", 7, 3, 24.0f, 550, 400},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.file);
        auto def = load(r.file);
        EXPECT_EQ(def->get_version(), r.version);
        EXPECT_EQ(def->get_frame_count(), r.frames);
        EXPECT_FLOAT_EQ(def->get_frame_rate(), r.rate);
        EXPECT_FLOAT_EQ(def->get_width_pixels(), r.width);
        EXPECT_FLOAT_EQ(def->get_height_pixels(), r.height);
        ASSERT_NE(def->get_playlist(r.frames - 1), nullptr);
        EXPECT_EQ(def->get_playlist(r.frames), nullptr);
    }
    // Inflated positions start after the 8-byte header.
    EXPECT_EQ(load("len1000.swf")->get_file_bytes(), 992);
}

TEST_F(movie_loading, compressed_loaded_bytes_reach_the_declared_end)
{
    make("m = w.Movie(compressed=True)\n"
         "m.add(w.frame_label('a'), w.show_frame())\n"
         "body = m.body()\n"
         "open('c.swf','wb').write(m.to_bytes())\n"
         "open('len.txt','w').write(str(len(body)))\n");
    auto def = load("c.swf");
    EXPECT_EQ(def->get_loaded_bytes(), std::stoi(read_text("len.txt")));
    EXPECT_EQ(def->get_loaded_bytes(), def->get_file_bytes());
}

TEST_F(movie_loading, refused_files_stay_empty)
{
    make("open('bad.swf','wb').write(b'GWS' + w.Movie().to_bytes()[3:])\n"
         "m = w.Movie(compressed=True)\n"
         "m.add(w.frame_label('x'), w.show_frame())\n"
         "open('short.swf','wb').write(m.to_bytes(declared_length=5))\n");
    log_capture log;
    for (const char* name : {"bad.swf", "short.swf"})
    {
        SCOPED_TRACE(name);
        auto def = load(name);
        EXPECT_EQ(def->get_frame_count(), 0);
        EXPECT_EQ(def->get_playlist(0), nullptr);
        int frame = -1;
        EXPECT_FALSE(def->get_labeled_frame("x", &frame));
    }
    EXPECT_EQ(count_messages(log, "does not start with a SWF header"), 1);
    EXPECT_EQ(count_messages(log, "below its header"), 1);
}

// A file read through callbacks that remember how far it was read.
struct counted_file
{
    std::string bytes;
    int position = 0;
    int furthest = 0;
    // An input that cannot go to its end cannot tell its length; one that
    // cannot seek can be read once only.
    bool tells_length = true;
    bool seeks = true;

    static int read(void* dst, int n, void* data)
    {
        auto* f = static_cast<counted_file*>(data);
        n = std::max(0, std::min(n, static_cast<int>(f->bytes.size()) - f->position));
        std::memcpy(dst, f->bytes.data() + f->position, static_cast<std::size_t>(n));
        f->position += n;
        f->furthest = std::max(f->furthest, f->position);
        return n;
    }
    static int seek(int to, void* data)
    {
        auto* f = static_cast<counted_file*>(data);
        if (!f->seeks)
            return flint::rt_file::SEEK_FAILED;
        f->position = std::clamp(to, 0, static_cast<int>(f->bytes.size()));
        return f->position == to ? 0 : flint::rt_file::SEEK_FAILED;
    }
    static int seek_to_end(void* data)
    {
        auto* f = static_cast<counted_file*>(data);
        if (!f->tells_length || !f->seeks)
            return flint::rt_file::SEEK_FAILED;
        f->position = static_cast<int>(f->bytes.size());
        return 0;
    }
    static int tell(const void* data) { return static_cast<const counted_file*>(data)->position; }
    static bool eof(void* data)
    {
        auto* f = static_cast<counted_file*>(data);
        return f->position >= static_cast<int>(f->bytes.size());
    }
    static int close(void*) { return 0; }

    flint::rt_file* open() { return new flint::rt_file(this, read, nullptr, seek, seek_to_end, tell, eof, close); }
};

// A compressed body is inflated as its bytes come, no further than the
// header's declared length or one byte past the 256 MiB a movie may inflate
// to. A body that really inflates to 2 GiB (zeros after a valid start, 2 MiB
// of file) is refused once that byte came: the compressed bytes read are
// those of 257 MiB of zeros and one 4096-byte read more, an eighth of the
// file. Headers that overstate their length, up to 4 GiB, load what their
// small bodies hold, and a header that declares less than its body holds is
// read to its declared end only.
TEST_F(movie_loading, compressed_movies_are_inflated_no_further_than_their_budget)
{
    make("import struct, zlib\n"
         "m = w.Movie(compressed=True)\n"
         "m.add(w.frame_label('x'), w.show_frame())\n"
         "c = zlib.compressobj(9)\n"
         "start = c.compress(m.body()) + c.flush(zlib.Z_FULL_FLUSH)\n"
         "# After a full flush the same bytes compress alike: one block, repeated.\n"
         "zeros = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)\n"
         "bomb = start + zeros * 2048\n"
         "assert len(zlib.decompressobj().decompress(bomb, len(m.body()) + (3 << 20))) == len(m.body()) + (3 << 20)\n"
         "open('bomb2g.swf','wb').write(b'CWS' + bytes([8]) + struct.pack('<I', 8 + len(m.body()) + (2048 << 20)) + bomb)\n"
         "open('bomb_read.txt','w').write(str(8 + len(start) + 257 * len(zeros) + 4096))\n"
         "open('huge.swf','wb').write(m.to_bytes(declared_length=(256 << 20) + 9))\n"
         "open('claim4g.swf','wb').write(m.to_bytes(declared_length=0xFFFFFFFF))\n"
         "open('declared.swf','wb').write(b'CWS' + bytes([8]) + struct.pack('<I', 8 + len(m.body())) + bomb)\n"
         "open('len.txt','w').write(str(len(m.body())))\n");
    install_stdio_host_files();
    flint::ensure_loaders_registered();
    log_capture log;
    const int body = std::stoi(read_text("len.txt"));
    const struct
    {
        const char* name;
        int frames;
        int file_bytes;
        int loaded_bytes;
        int furthest;
    } rows[] = {
        {"bomb2g.swf", 0, 0, 0, std::stoi(read_text("bomb_read.txt"))},
        // Loading stops before an End tag short of the declared end.
        {"huge.swf", 1, (256 << 20) + 1, body - 2, 1 << 20},
        {"claim4g.swf", 1, 0x7FFFFFFF, body - 2, 1 << 20}, // the declared 2^32 - 9, as far as an int goes
        {"declared.swf", 1, body, body, 8 + 2 * 4096},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        counted_file file{read_text(r.name)};
        flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
        def->read(file.open());
        EXPECT_EQ(def->get_frame_count(), r.frames);
        EXPECT_LE(file.furthest, r.furthest) << "compressed bytes read";
        if (!r.frames)
            continue;
        int frame = -1;
        EXPECT_TRUE(def->get_labeled_frame("x", &frame));
        EXPECT_EQ(frame, 0);
        EXPECT_EQ(def->get_loaded_bytes(), r.loaded_bytes);
        EXPECT_EQ(def->get_file_bytes(), r.file_bytes);
    }
    EXPECT_EQ(count_messages(log, "inflates to more than the 268435456 bytes a movie may inflate to"), 1);
    EXPECT_EQ(count_messages(log, "hit stream-end tag, but not at the end of the file yet"), 2);
}

// A refused body is not kept: where the header declares more than the 256
// MiB budget, the body is counted first, so refusing the 2 GiB body holds no
// memory for it, and a movie whose small body fits is inflated again into a
// block of its size. Only an input that cannot seek (read once) holds the
// body while it inflates, grown by doubling up to the budget (its last step
// holds half the budget and the whole at once), and the byte that tells the
// body is over the budget is not inflated into a block grown past it.
TEST_F(movie_loading, refused_bodies_past_the_budget_are_not_kept)
{
#ifndef FLINT_TEST_MALLOC_HOOKS
    GTEST_SKIP() << "needs the sanitizer's allocation hooks";
#else
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free) != 0;
    ASSERT_TRUE(hooked);
    make("import struct, zlib\n"
         "m = w.Movie(compressed=True)\n"
         "m.add(w.frame_label('x'), w.show_frame())\n"
         "c = zlib.compressobj(9)\n"
         "start = c.compress(m.body()) + c.flush(zlib.Z_FULL_FLUSH)\n"
         "zeros = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)\n"
         "bomb = start + zeros * 2048\n"
         "open('bomb2g.swf','wb').write(b'CWS' + bytes([8]) + struct.pack('<I', 8 + len(m.body()) + (2048 << 20)) + bomb)\n"
         "open('bomb_read.txt','w').write(str(8 + len(start) + 257 * len(zeros) + 4096))\n"
         "open('huge.swf','wb').write(m.to_bytes(declared_length=(256 << 20) + 9))\n");
    flint::ensure_loaders_registered();
    log_capture log;
    const long long budget = 256ll << 20;
    const int bomb_read = std::stoi(read_text("bomb_read.txt"));
    const struct
    {
        const char* name;
        bool tells_length;
        bool seeks;
        int frames;
        long long most_held;
        int furthest;
    } rows[] = {
        {"bomb2g.swf", true, true, 0, 16 << 20, bomb_read},
        {"bomb2g.swf", false, true, 0, 16 << 20, bomb_read},
        {"bomb2g.swf", false, false, 0, budget + budget / 2 + (16 << 20), bomb_read},
        {"huge.swf", false, true, 1, 16 << 20, 1 << 20},
        {"huge.swf", false, false, 1, 16 << 20, 1 << 20},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(std::string(r.name) + (r.tells_length ? "" : ", no length") + (r.seeks ? "" : ", no seek"));
        counted_file file{read_text(r.name)};
        file.tells_length = r.tells_length;
        file.seeks = r.seeks;
        flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
        s_live = 0;
        s_peak = 0;
        s_watching = true;
        def->read(file.open());
        s_watching = false;
        EXPECT_EQ(def->get_frame_count(), r.frames);
        EXPECT_LE(s_peak.load(), r.most_held) << "bytes held at once";
        EXPECT_LE(file.furthest, r.furthest) << "compressed bytes read";
        int frame = -1;
        EXPECT_EQ(def->get_labeled_frame("x", &frame), r.frames == 1);
    }
    EXPECT_EQ(count_messages(log, "inflates to more than the 268435456 bytes a movie may inflate to"), 3);
#endif
}

TEST_F(movie_loading, tag_loop_logs_unknown_tags_and_stops_at_an_early_end)
{
    make("m = w.Movie(frame_count=2)\n"
         "m.add(w.tag(71, b'abc'), w.tag(87, b'\\0' * 70), w.tag(71), w.frame_label('one'), w.show_frame())\n"
         "m.add(w.end_tag(), w.frame_label('after'), w.tag(87, b'12345'), w.show_frame())\n"
         "open('early.swf','wb').write(m.to_bytes())\n"
         "pre = w.Movie(frame_count=2)\n"
         "pre.add(*m.tags[:5])\n"
         "open('before_end.txt','w').write(str(len(pre.body(end=False)) + 8))\n");
    log_capture log;
    auto def = load("early.swf");
    EXPECT_EQ(count_messages(log, "*** no tag loader for type 71"), 2);
    EXPECT_EQ(count_messages(log, "*** no tag loader for type 87"), 1);
    EXPECT_EQ(count_messages(log, "hit stream-end tag"), 1);
    int frame = -1;
    EXPECT_TRUE(def->get_labeled_frame("ONE", &frame));
    EXPECT_EQ(frame, 0);
    EXPECT_FALSE(def->get_labeled_frame("after", &frame));
    // The loaded bytes stop before the End tag.
    EXPECT_EQ(def->get_loaded_bytes(), std::stoi(read_text("before_end.txt")));
}

TEST_F(movie_loading, labels_in_the_main_timeline_and_in_sprites)
{
    make("inner = [w.frame_label('s'), w.show_frame(), w.frame_label('S'), w.show_frame(),\n"
         "         w.end_tag(), w.frame_label('late'), w.define_shape(9), w.show_frame()]\n"
         "m = w.Movie(frame_count=2)\n"
         "m.add(w.define_shape(3), w.frame_label('dup'), w.show_frame(), w.frame_label('dup'))\n"
         "m.add(w.define_sprite(5, 3, inner), w.define_sprite(6, 0, [w.show_frame()]), w.show_frame())\n"
         "m.write('labels.swf')\n");
    log_capture log;
    auto def = load("labels.swf");
    // The main timeline keeps both entries quietly; which one a lookup meets
    // is the table's choice.
    int frame = -1;
    EXPECT_TRUE(def->get_labeled_frame("DUP", &frame));
    EXPECT_TRUE(frame == 0 || frame == 1);
    EXPECT_EQ(count_messages(log, "dup"), 0);

    auto* sprite = flint::cast_to<flint::sprite_definition>(def->get_character_def(5));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->get_frame_count(), 3);
    EXPECT_EQ(count_messages(log, "frame name already assigned to frame 0; overriding"), 1);
    EXPECT_TRUE(sprite->get_labeled_frame("s", &frame));
    EXPECT_EQ(frame, 1);
    // An End tag inside a sprite does not end the sprite's loop.
    EXPECT_TRUE(sprite->get_labeled_frame("late", &frame));
    EXPECT_EQ(frame, 2);
    // Definitions inside a sprite are refused; the sprite asks its movie.
    EXPECT_EQ(count_messages(log, "add_character tag appears in sprite tags!"), 1);
    EXPECT_EQ(def->get_character_def(9), nullptr);
    EXPECT_EQ(sprite->get_character_def(3), def->get_character_def(3));
    EXPECT_FLOAT_EQ(sprite->get_frame_rate(), def->get_frame_rate());
    EXPECT_FALSE(def->get_labeled_frame("late", &frame));

    auto* one = flint::cast_to<flint::sprite_definition>(def->get_character_def(6));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->get_frame_count(), 1);

    flint::smart_ptr<flint::sprite_definition> empty(new flint::sprite_definition(nullptr));
    EXPECT_EQ(empty->get_frame_count(), 1);
    EXPECT_EQ(empty->get_playlist(0)->size(), 1);
    EXPECT_EQ(empty->get_version(), 0);
    EXPECT_FLOAT_EQ(empty->get_frame_rate(), 0.0f);
}

TEST_F(movie_loading, tags_past_the_declared_frames_are_dropped_once)
{
    make("m = w.Movie(frame_count=1)\n"
         "m.add(w.do_action(b'\\x07\\0'), w.show_frame())\n"
         "m.add(w.do_action(b'\\x06\\0'), w.do_init_action(4, b'\\0'), w.place_object(1, 1), w.show_frame())\n"
         "m.add(w.define_sprite(4, 1, [w.show_frame(), w.place_object(1, 2), w.do_action(b'\\0')]))\n"
         "m.write('extra.swf')\n");
    log_capture log;
    auto def = load("extra.swf");
    ASSERT_EQ(def->get_playlist(0)->size(), 1);
    EXPECT_TRUE((*def->get_playlist(0))[0]->is_action_tag());
    EXPECT_TRUE(def->get_init_actions(0)->empty());
    EXPECT_FALSE(def->has_init_actions());
    auto* sprite = flint::cast_to<flint::sprite_definition>(def->get_character_def(4));
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->get_playlist(0)->empty());
    // One line for the movie, one for the sprite.
    EXPECT_EQ(count_messages(log, "declared frames; its tags are dropped"), 2);
}

TEST_F(movie_loading, deeply_nested_sprites_are_refused_without_reading_them)
{
    // 200000 DefineSprite tags, each inside the one before.
    make("n = 200000\n"
         "parts = []\n"
         "for i in range(n):\n"
         "    parts.append(w.u16((39 << 6) | 63) + w.u32(4 + 10 * (n - 1 - i)) + w.u16(i % 60000 + 1) + w.u16(1))\n"
         "m = w.Movie()\n"
         "m.add(b''.join(parts), w.frame_label('after'), w.show_frame())\n"
         "m.write('nested.swf')\n");
    log_capture log;
    auto def = load("nested.swf");
    ASSERT_NE(flint::cast_to<flint::sprite_definition>(def->get_character_def(1)), nullptr);
    EXPECT_EQ(def->get_character_def(2), nullptr);
    EXPECT_EQ(count_messages(log, "add_character tag appears in sprite tags!"), 1);
    int frame = -1;
    EXPECT_TRUE(def->get_labeled_frame("after", &frame));
}

TEST_F(movie_loading, truncated_files_end_the_loop)
{
    make("body = w.Movie().body(end=False)\n"
         // A sprite whose tag claims far more bytes than the file holds.
         "sprite = w.u16((39 << 6) | 63) + w.u32(100000) + w.u16(7) + w.u16(2) + w.frame_label('in')\n"
         "open('sprite.swf','wb').write(b'FWS' + w.u8(8) + w.u32(200000) + body + sprite)\n"
         // A file that ends one byte into a tag header.
         "tail = w.frame_label('ok') + b'\\x80'\n"
         "open('header.swf','wb').write(b'FWS' + w.u8(8) + w.u32(5000) + body + tail)\n"
         "m = w.Movie(compressed=True)\n"
         "m.add(w.frame_label('z'))\n"
         "data = m.to_bytes(end=False, declared_length=100000)\n"
         "open('cws_cut.swf','wb').write(data[:-3])\n");
    log_capture log;
    auto sprite_movie = load("sprite.swf");
    auto* sprite = flint::cast_to<flint::sprite_definition>(sprite_movie->get_character_def(7));
    ASSERT_NE(sprite, nullptr);
    int frame = -1;
    EXPECT_TRUE(sprite->get_labeled_frame("in", &frame));

    auto header = load("header.swf");
    EXPECT_TRUE(header->get_labeled_frame("ok", &frame));
    EXPECT_EQ(count_messages(log, "no tag loader"), 0);
    // The lone byte is no tag: nothing was defined from it.
    EXPECT_EQ(header->get_character_def(0), nullptr);

    load("cws_cut.swf");
}

TEST_F(movie_loading, counts_in_a_tag_cut_by_the_file_end_stop_at_the_end)
{
    // Scene and label data whose tag claims far more bytes than the file
    // holds, with 4,294,967,295 scenes: the loop reads what the file has,
    // not nothing four billion times.
    make("body = w.Movie().body(end=False)\n"
         "scenes = w.u16((86 << 6) | 63) + w.u32(100000) + b'\\xff\\xff\\xff\\xff\\x0f' + b'\\x00first\\x00'\n"
         "open('scenes.swf','wb').write(b'FWS' + w.u8(8) + w.u32(200000) + body + scenes)\n");
    auto movie = load("scenes.swf");
    ASSERT_NE(movie, nullptr);
}

} // namespace
