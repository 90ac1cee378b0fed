/*
 * Turns a movie's sound definitions and start-sound tags into calls on one host-supplied handler,
 * kept in a file-wide pointer. Loading a definition reads its header and body, expands ADPCM to
 * 16-bit samples, passes the result to the handler and stores the returned handle in a character
 * of the movie. Loading a start tag finds that character by id, so the definition has to come
 * first, and copies its handle into a frame tag. Running the frame tag plays or stops that handle.
 * Without a stored handler no sound is defined and a frame tag does nothing.
 */
#include "flash/loader/flint_sound.h"

#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_tag_loaders.h"

#include <algorithm>

namespace flint
{

namespace
{

// Borrowed from the host: nothing here deletes it, so the host keeps it alive for as long as it is
// set.
sound_handler* s_sound_handler = nullptr;

// Indexed by the running step index of adpcm_decode, which is clamped to 0..88 to stay inside
// these 89 entries.
const int k_step_table[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Changes to the step index, looked up by a code's magnitude, one table per code size. A code of n
// bits has n − 1 magnitude bits, hence 2, 4, 8 and 16 entries. Small magnitudes shrink the next
// step and large ones grow it.
const int k_index_2[2] = {-1, 2};
const int k_index_3[4] = {-1, -1, 2, 4};
const int k_index_4[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
const int k_index_5[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};

// MSB-first bits over a byte buffer; bits past its end read as zero.
class bit_reader
{
public:
    // The size is widened before the multiplication, since the bit count of a large buffer does
    // not fit an int.
    bit_reader(const std::uint8_t* data, int size) : m_data(data), m_bits(static_cast<long long>(size) * 8) {}
    std::uint32_t read(int count)
    {
        std::uint32_t value = 0;
        for (int k = 0; k < count; ++k, ++m_pos)
        {
            int bit = 0;
            if (m_pos < m_bits)
                bit = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
            value = (value << 1) | static_cast<std::uint32_t>(bit);
        }
        return value;
    }
    // Sign extension by flipping the sign bit and subtracting it again: with 16 bits, 0xFFFE
    // becomes 0x7FFE, and taking 0x8000 away gives −2. The count must be 1 to 32.
    std::int32_t read_signed(int count)
    {
        const std::uint32_t v = read(count);
        const std::uint32_t sign = 1u << (count - 1);
        return static_cast<std::int32_t>((v ^ sign) - sign);
    }

private:
    const std::uint8_t* m_data;
    long long m_bits;
    long long m_pos = 0;
};

} // namespace

void set_sound_handler(sound_handler* handler)
{
    s_sound_handler = handler;
}

sound_handler* get_sound_handler()
{
    return s_sound_handler && s_sound_handler->is_ready() ? s_sound_handler : nullptr;
}

sound_handler* get_stored_sound_handler()
{
    return s_sound_handler;
}

int get_sample_rate(int index)
{
    static const int rates[4] = {5512, 11025, 22050, 44100};
    // The mask keeps the lookup inside the table whatever index is passed.
    return rates[index & 3];
}

sound_sample::~sound_sample()
{
    // A sample can be destroyed after the host has removed its handler; the lookup then gives null
    // and the release is skipped.
    if (sound_handler* handler = get_sound_handler())
        handler->release_sample(m_handle);
}

void adpcm_decode(const std::uint8_t* data, int size, int sample_count, bool stereo, std::int16_t* out)
{
    bit_reader bits(data, size);
    // The two stored bits give 0 to 3, so a code is 2 to 5 bits wide.
    const int n = static_cast<int>(bits.read(2)) + 2;
    const int* index_table = n == 2 ? k_index_2 : n == 3 ? k_index_3 : n == 4 ? k_index_4 : k_index_5;
    const int channels = stereo ? 2 : 1;
    const std::uint32_t sign_bit = 1u << (n - 1);
    int done = 0;
    while (done < sample_count)
    {
        int sample[2] = {0, 0};
        int index[2] = {0, 0};
        // Each packet starts afresh with a raw 16-bit sample and a 6-bit step index per channel.
        // Six bits reach 63 at most, so the index needs no clamp here.
        for (int c = 0; c < channels; ++c)
        {
            sample[c] = bits.read_signed(16);
            index[c] = static_cast<int>(bits.read(6));
            out[done * channels + c] = static_cast<std::int16_t>(sample[c]);
        }
        ++done;
        // The raw sample is already counted, so 4095 more complete a packet of 4096. The minimum
        // stops a last, shorter packet before it writes past out.
        const int packet_end = std::min(sample_count, done + 4095);
        for (; done < packet_end; ++done)
        {
            for (int c = 0; c < channels; ++c)
            {
                const std::uint32_t code = bits.read(n);
                const int magnitude = static_cast<int>(code & (sign_bit - 1));
                // The format's rule, one product and one shift:
                // (step × (2 × magnitude + 1)) >> (n − 1). Summing halved
                // steps instead truncates each halving and comes out lower.
                const int step = k_step_table[index[c]];
                // With 4-bit codes, index 0 and code 5, the step is 7 and delta is (7 × 11) >> 3 =
                // 9. The index then rises by 4, and the next step is 11.
                const int delta = (step * (2 * magnitude + 1)) >> (n - 1);
                sample[c] += (code & sign_bit) ? -delta : delta;
                sample[c] = std::clamp(sample[c], -32768, 32767);
                index[c] = std::clamp(index[c] + index_table[magnitude], 0, 88);
                out[done * channels + c] = static_cast<std::int16_t>(sample[c]);
            }
        }
    }
}

void define_sound_loader(stream* in, int, movie_definition_sub* def)
{
    const int id = in->read_u16();
    int format = static_cast<int>(in->read_uint(4));
    const int rate = static_cast<int>(in->read_uint(2));
    const bool sample_16bit = in->read_bool();
    const bool stereo = in->read_bool();
    std::uint32_t sample_count = in->read_u32();
    // A handler that is stored but not ready still gets its sounds defined; with none stored, the
    // body is left unread.
    sound_handler* handler = get_stored_sound_handler();
    if (!handler)
        return;
    membuf stored;
    const int left = read_tag_rest(in, &stored, static_cast<int>(k_max_decoded_bytes));

    membuf decoded;
    const membuf* data = &stored;
    if (format == sound_handler::FORMAT_ADPCM)
    {
        const int channels = stereo ? 2 : 1;
        // Every sample after a packet's first takes at least 2 bits a
        // channel: a count the data cannot hold is cut to what it can.
        const long long most = static_cast<long long>(left) * 8 / (2 * channels) + 1;
        // Ten bytes of mono data allow at most 80 / 2 + 1 = 41 samples, however many the header
        // declares.
        if (sample_count > most)
            sample_count = static_cast<std::uint32_t>(most);
        const long long bytes = static_cast<long long>(sample_count) * 2 * channels;
        if (bytes > k_max_decoded_bytes || !decoded.resize(static_cast<int>(bytes)))
        {
            log_error("sound %d: %lld decoded bytes refused; sound left out\n", id, bytes);
            return;
        }
        adpcm_decode(static_cast<const std::uint8_t*>(stored.data()), left, static_cast<int>(sample_count), stereo,
                     static_cast<std::int16_t*>(decoded.data()));
        data = &decoded;
        format = sound_handler::FORMAT_NATIVE16;
    }
    else if (format == sound_handler::FORMAT_UNCOMPRESSED && sample_16bit)
        format = sound_handler::FORMAT_NATIVE16;
    // Both buffers are local, so the data pointer is valid only during this call.
    const int handle = handler->make_sample(data->data(), data->size(), static_cast<int>(sample_count), format,
                                            get_sample_rate(rate), stereo);
    sound_sample* sample = new sound_sample(handle);
    sample->set_id(id);
    def->add_sound_sample(id, sample);
}

void start_sound_tag::read(stream* in, int handle)
{
    m_handle = handle;
    // This and the next six reads make up one flag byte. The optional fields follow in the reverse
    // order of their flags: in point, out point, loops, envelope.
    in->read_uint(2);
    m_stop = in->read_bool();
    in->read_bool(); // no multiple
    const bool has_envelope = in->read_bool();
    const bool has_loops = in->read_bool();
    const bool has_out = in->read_bool();
    const bool has_in = in->read_bool();
    if (has_in)
        in->read_u32();
    if (has_out)
        in->read_u32();
    if (has_loops)
        m_loop_count = in->read_u16();
    if (has_envelope)
    {
        const int points = in->read_u8();
        // The tag's end also stops the loop, so a count larger than the data adds no points beyond
        // the tag.
        for (int k = 0; k < points && in->get_position() < in->get_tag_end_position(); ++k)
        {
            sound_envelope e;
            e.m_mark44 = in->read_u32();
            e.m_level0 = in->read_u16();
            e.m_level1 = in->read_u16();
            m_envelopes.push_back(e);
        }
    }
}

void start_sound_tag::execute(display_target*)
{
    // Looked up on every run, so a handler changed after loading takes effect here.
    sound_handler* handler = get_stored_sound_handler();
    if (!handler)
        return;
    if (m_stop)
        handler->stop_sample(m_handle);
    else
        handler->play_sample(m_handle, m_loop_count);
}

void start_sound_loader(stream* in, int, movie_definition_sub* def)
{
    const int id = in->read_u16();
    if (sound_sample* sample = def->get_sound_sample(id))
    {
        start_sound_tag* tag = new start_sound_tag();
        // The handle is copied into the tag now; running it needs no further lookup by id.
        tag->read(in, sample->get_handle());
        def->add_execute_tag(tag);
    }
    else if (get_stored_sound_handler())
        log_error("start_sound_loader: sound_id %d is not defined\n", id);
}

} // namespace flint
