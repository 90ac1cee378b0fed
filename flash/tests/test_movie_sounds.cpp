// Movie sounds: ADPCM decoded by the format's rule (worked by hand, and
// against the writer's reference decoder), the handler hand-offs, start-sound
// tags and streamed sounds.
#include "movie_test_support.h"

#include <algorithm>
#include <cstring>

namespace
{

using namespace flint_test;

using movie_sounds = movie_test;

// The two sounds cover different edges: the first lets the step index rise and then fall, the
// second drives a sample past the 16-bit limit. The sample counts passed to define_sound include
// the uncoded first sample, so four codes give 5 and two codes give 3.
TEST_F(movie_sounds, adpcm_follows_the_format_rule)
{
    // Two short sounds worked by hand from the rule
    // delta = (step * (2 * magnitude + 1)) >> (n - 1):
    // 4 bits, first sample 0 at step index 0, then codes 0111, 1111, 0000, 0011:
    //   step 7:  +(7 * 15) >> 3 = 13           -> 13, index 0 + 8 = 8
    //   step 16: -(16 * 15) >> 3 = -30         -> -17, index 16
    //   step 34: +(34 * 1) >> 3 = 4            -> -13, index 15
    //   step 31: +(31 * 7) >> 3 = 27           -> 14
    // 3 bits, first sample 32760 at step index 0, codes 011, 111:
    //   step 7:  +(7 * 7) >> 2 = 12   -> 32772, clamped to 32767, index 4
    //   step 11: -(11 * 7) >> 2 = -19 -> 32748
    make("def packed(fields):\n"
         "    b = w.BitWriter()\n"
         "    for n, v in fields:\n"
         "        b.ubits(n, v)\n"
         "    return b.bytes()\n"
         "four = packed([(2, 2), (16, 0), (6, 0), (4, 0b0111), (4, 0b1111), (4, 0b0000), (4, 0b0011)])\n"
         "three = packed([(2, 1), (16, 32760), (6, 0), (3, 0b011), (3, 0b111)])\n"
         "m = w.Movie()\n"
         "m.add(w.define_sound(1, 1, 0, True, False, 5, four), w.define_sound(2, 1, 0, True, False, 3, three))\n"
         "m.add(w.show_frame())\n"
         "m.write('worked.swf')\n");
    recording_sound_handler handler;
    // The scope must be in place before load, because sounds reach the handler while the movie is
    // read. Locals are destroyed in reverse order, so def goes first and can still release its
    // sounds through the handler.
    sound_handler_scope scope(&handler);
    auto def = load("worked.swf");
    ASSERT_EQ(handler.samples.size(), 2u);
    const std::vector<std::vector<std::int16_t>> expected = {{0, 13, -17, -13, 14}, {32760, 32767, 32748}};
    for (std::size_t k = 0; k < expected.size(); ++k)
    {
        const auto& data = handler.samples[k].data;
        // This must stop the test on a mismatch, since the memcpy below copies data.size() bytes
        // into a vector sized from the expected samples, for example 5 samples and 10 bytes.
        ASSERT_EQ(data.size(), expected[k].size() * 2) << k;
        std::vector<std::int16_t> samples(expected[k].size());
        std::memcpy(samples.data(), data.data(), data.size());
        EXPECT_EQ(samples, expected[k]) << k;
    }
}

TEST_F(movie_sounds, adpcm_matches_a_reference_decoder)
{
    // Tones with noise for each code size, decoded again by the writer's own
    // decoder of the format. 4097 samples make a packet of one sample at the end.
    make("import math, random, struct\n"
         "random.seed(3)\n"
         "cases = [(2, False, 4097, 0), (3, True, 5000, 1), (4, False, 4097, 3), (5, True, 9000, 2)]\n"
         "m = w.Movie()\n"
         "for ident, (bits, stereo, count, rate) in enumerate(cases, 1):\n"
         "    chans = [[int(12000 * math.sin(k / (5 + c)) + random.randint(-3000, 3000)) for k in range(count)]\n"
         "             for c in range(2 if stereo else 1)]\n"
         "    data = w.adpcm_encode(chans, bits)\n"
         "    m.add(w.define_sound(ident, 1, rate, True, stereo, count, data))\n"
         "    ref = w.adpcm_decode(data, count, stereo)\n"
         "    open('ref_%d.raw' % ident, 'wb').write(struct.pack('<%dh' % len(ref), *ref))\n"
         "m.add(w.show_frame())\n"
         "m.write('adpcm.swf')\n");
    recording_sound_handler handler;
    sound_handler_scope scope(&handler);
    auto def = load("adpcm.swf");
    ASSERT_EQ(handler.samples.size(), 4u);
    // The rows repeat the script's cases in the same order, with the rate codes written out in
    // hertz: 0 is 5512, 1 is 11025, 2 is 22050 and 3 is 44100. A change to one list needs the same
    // change in the other.
    const struct
    {
        int count;
        bool stereo;
        int rate;
    } rows[] = {{4097, false, 5512}, {5000, true, 11025}, {4097, false, 44100}, {9000, true, 22050}};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k + 1);
        const auto& s = handler.samples[static_cast<std::size_t>(k)];
        // The handler is given decoded 16-bit samples whatever the code size was, so the format is
        // the same for the four sounds.
        EXPECT_EQ(s.format, flint::sound_handler::FORMAT_NATIVE16);
        EXPECT_EQ(s.sample_count, rows[k].count);
        EXPECT_EQ(s.stereo, rows[k].stereo);
        EXPECT_EQ(s.rate, rows[k].rate);
        const std::string ref = read_text("ref_" + std::to_string(k + 1) + ".raw");
        // The count is per channel, so stereo doubles the bytes: 5000 stereo samples take 5000 * 2
        // * 2 = 20000 bytes, and 4097 mono samples take 8194.
        const std::size_t bytes = static_cast<std::size_t>(rows[k].count) * 2 * (rows[k].stereo ? 2 : 1);
        ASSERT_EQ(s.data.size(), bytes);
        ASSERT_EQ(ref.size(), bytes);
        // Both sizes were asserted first, so memcmp stays inside both buffers. The script packs
        // the reference as little-endian, so comparing bytes with native samples presumes a
        // little-endian host.
        EXPECT_EQ(std::memcmp(s.data.data(), ref.data(), bytes), 0);
        ASSERT_NE(def->get_sound_sample(k + 1), nullptr);
        // Handles count up from 1 in the order sounds are created, which here matches the
        // character ids.
        EXPECT_EQ(def->get_sound_sample(k + 1)->get_handle(), k + 1);
    }
    // Dropping the definition is what releases its sounds, and the handler has to be still
    // installed to record it. The handles are sorted so that the check does not depend on release
    // order.
    def = nullptr;
    EXPECT_EQ(sorted(handler.released), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(movie_sounds, handler_hand_offs)
{
    make("m = w.Movie(frame_count=3)\n"
         "pcm = bytes(range(40))\n"
         "m.add(w.sound_stream_block(b'early'))\n"
         "m.add(w.define_sound(1, 3, 2, True, False, 20, pcm), w.define_sound(2, 2, 1, False, True, 7, b'mp3data'))\n"
         "m.add(w.start_sound(1, loops=3), w.start_sound(2, stop=True), w.start_sound(9), w.show_frame())\n"
         "m.add(w.sound_stream_head(3, 3, True, 100), w.show_frame())\n"
         "m.add(w.sound_stream_block(b'abc'), w.sound_stream_block(b''), w.sound_stream_block(b'de'), w.show_frame())\n"
         // A huge count over a few bytes of ADPCM is cut to what the bytes hold.
         "m.add(w.define_sound(3, 1, 0, True, False, 0xFFFFFFFF, b'\\x40' * 30))\n"
         "m.write('sounds.swf')\n");
    recording_sound_handler handler;
    sound_handler_scope scope(&handler);
    log_capture log;
    auto def = load("sounds.swf");
    // Samples follow tag order, so the streamed sound made by the stream head is at index 2,
    // before the sound with id 3 at index 3.
    ASSERT_EQ(handler.samples.size(), 4u);
    EXPECT_EQ(handler.samples[0].format, flint::sound_handler::FORMAT_NATIVE16);
    EXPECT_EQ(handler.samples[0].data.size(), 40u);
    EXPECT_EQ(handler.samples[1].format, flint::sound_handler::FORMAT_MP3);
    // MP3 data is passed on undecoded, byte for byte.
    EXPECT_EQ(std::string(handler.samples[1].data.begin(), handler.samples[1].data.end()), "mp3data");
    // The streamed sound: blocks before the head keep nothing.
    EXPECT_EQ(handler.samples[2].sample_count, 100);
    EXPECT_EQ(handler.samples[2].rate, 44100);
    // The blocks are joined in order and the empty one adds nothing.
    EXPECT_EQ(std::string(handler.samples[2].stream_data.begin(), handler.samples[2].stream_data.end()), "abcde");
    EXPECT_EQ(def->m_stream_sound_handle, 3);
    // Frames count from 0. The head sits in frame 1, but the start frame is that of the first
    // block after it, frame 2.
    EXPECT_EQ(def->m_stream_sound_start_frame, 2);
    // A loose upper bound: 30 bytes hold 240 bits, at most 120 codes of the smallest size, 2 bits,
    // plus the first sample, so 121. The data really selects 3-bit codes, as 0x40 begins with the
    // bits 01, and so holds fewer.
    EXPECT_LE(handler.samples[3].sample_count, 30 * 8 / 2 + 1);
    EXPECT_EQ(handler.samples[3].data.size(), static_cast<std::size_t>(handler.samples[3].sample_count) * 2);

    EXPECT_EQ(count_messages(log, "start_sound_loader: sound_id 9 is not defined"), 1);
    const auto* frame0 = def->get_playlist(0);
    // The start of the undefined sound 9 is logged during load and leaves no entry, so only two of
    // the three tags are in the playlist.
    ASSERT_EQ(frame0->size(), 2);
    recording_target target;
    for (int k = 0; k < 2; ++k)
        (*frame0)[k]->execute(&target);
    // The whole call list is compared, so this also shows that loading played nothing: a
    // start-sound tag acts only when its playlist entry is executed.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"play 1 3", "stop 2"}));

    def = nullptr;
    // Handle 3 belongs to the streamed sound, which is released along with the defined ones.
    EXPECT_EQ(sorted(handler.released), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(movie_sounds, no_stream_sound_releases_nothing)
{
    make("m = w.Movie()\n"
         "m.add(w.show_frame())\n"
         "m.write('plain.swf')\n"
         "s = w.Movie()\n"
         "s.add(w.define_sprite(4, 1, [w.show_frame()]), w.show_frame())\n"
         "s.write('sprite.swf')\n");
    recording_sound_handler handler;
    sound_handler_scope scope(&handler);
    // The result is not kept, so the definition is destroyed at the end of this statement, while
    // the handler can still record a release. A movie without a stream has the handle -1, which
    // must not be passed on; the second file checks the same with a sprite.
    load("plain.swf");
    load("sprite.swf");
    EXPECT_TRUE(handler.released.empty());
}

TEST_F(movie_sounds, without_a_ready_handler)
{
    make("m = w.Movie()\n"
         "m.add(w.define_sound(1, 3, 2, True, False, 20, bytes(40)), w.start_sound(1), w.start_sound(5))\n"
         "m.add(w.sound_stream_head(3, 3, True, 100), w.sound_stream_block(b'abc'), w.show_frame())\n"
         "m.write('s.swf')\n");
    {
        // No handler: sounds are neither stored nor mentioned.
        log_capture log;
        auto def = load("s.swf");
        EXPECT_EQ(def->get_sound_sample(1), nullptr);
        EXPECT_TRUE(def->get_playlist(0)->empty());
        // Even the start of sound 5, which is defined nowhere, goes unreported without a handler.
        EXPECT_TRUE(log.messages().empty());
    }
    // A handler that is not ready still receives DefineSound but no stream.
    recording_sound_handler handler;
    // Has to be set before load, since readiness matters while the tags are read.
    handler.ready = false;
    sound_handler_scope scope(&handler);
    auto def = load("s.swf");
    // Only the defined sound arrives; a stream head that was accepted would have added a second
    // sample.
    ASSERT_EQ(handler.samples.size(), 1u);
    EXPECT_EQ(def->m_stream_sound_handle, -1);
    // Sound 1 exists, so its start tag is kept although the handler is not ready; the tag for
    // sound 5 adds nothing.
    EXPECT_EQ(def->get_playlist(0)->size(), 1);
}

} // namespace
