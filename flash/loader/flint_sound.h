// Movie sounds: the host's sound handler, the sound definitions it holds
// handles for, the start-sound frame tag and the SWF ADPCM decoder.
#pragma once

#include "flash/loader/flint_character_def.h"
#include "flash/loader/flint_execute_tags.h"

#include <cstdint>

namespace flint
{

class sound_handler
{
public:
    enum format_type
    {
        FORMAT_RAW = 0,
        FORMAT_ADPCM = 1,
        FORMAT_MP3 = 2,
        FORMAT_UNCOMPRESSED = 3,
        // 16-bit samples in the machine's order.
        FORMAT_NATIVE16 = 7,
    };

    virtual ~sound_handler() = default;
    virtual int make_sample(const void* data, int size, int sample_count, int format, int rate, bool stereo) = 0;
    virtual int load_sample_file(const char*) { return -1; }
    virtual void append_stream_data(int handle, const void* data, int size) = 0;
    virtual void play_sample(int handle, int loop_count) = 0;
    virtual void set_sample_volume(int, int) {}
    virtual void stop_sample(int handle) = 0;
    virtual void stop_all_samples() {}
    virtual void release_sample(int handle) = 0;
    virtual bool is_ready() { return true; }
    virtual void set_sample_playing(int, bool) {}
    virtual int get_sample_position(int) { return 0; }
};

// Null removes the handler.
void set_sound_handler(sound_handler* handler);
// The handler when one is set and ready, else null.
sound_handler* get_sound_handler();
// The handler as stored, ready or not.
sound_handler* get_stored_sound_handler();

// 5512, 11025, 22050 or 44100 Hz for the 2-bit rate index.
int get_sample_rate(int index);

class sound_sample : public character_def
{
public:
    static constexpr int type_code = TYPE_SOUND_SAMPLE;
    explicit sound_sample(int handle) : m_handle(handle) {}
    ~sound_sample() override;
    bool is(int type) const override { return type == TYPE_SOUND_SAMPLE || type == TYPE_CHARACTER_DEF; }
    int get_handle() const { return m_handle; }

private:
    int m_handle;
};

struct sound_envelope
{
    std::uint32_t m_mark44 = 0;
    std::uint16_t m_level0 = 0;
    std::uint16_t m_level1 = 0;
};

class start_sound_tag : public execute_tag
{
public:
    // Reads the SOUNDINFO record of a StartSound tag.
    void read(stream* in, int handle);
    void execute(display_target*) override;
    void execute_state_reverse(display_target*, int) override {}
    void execute_state(display_target*) override {}
    int get_handle() const { return m_handle; }
    int get_loop_count() const { return m_loop_count; }
    bool is_stop() const { return m_stop; }

private:
    int m_handle = 0;
    int m_loop_count = 0;
    bool m_stop = false;
    array<sound_envelope> m_envelopes;
};

// Decodes SWF ADPCM (the 2-bit code size first, then packets of up to 4096
// samples per channel) into 16-bit samples, interleaved left, right; bits the
// data does not hold read as zero. out holds sample_count × channels samples.
void adpcm_decode(const std::uint8_t* data, int size, int sample_count, bool stereo, std::int16_t* out);

} // namespace flint
