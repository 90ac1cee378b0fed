// Button definitions: the state layers (records), the condition actions and
// the sound table read from DefineButton, DefineButton2 and DefineButtonSound.
// The placed instance lives with the display characters.
#pragma once

#include "flash/loader/flint_character_def.h"
#include "flash/loader/flint_execute_tags.h"

#include <cstdint>

namespace flint
{

class movie_definition_sub;
class sound_sample;

// Condition bits of a button action: the mouse transition that runs it, and
// in bits 9 to 15 a key code.
enum button_condition
{
    IDLE_TO_OVER_UP = 0x0001,
    OVER_UP_TO_IDLE = 0x0002,
    OVER_UP_TO_OVER_DOWN = 0x0004,
    OVER_DOWN_TO_OVER_UP = 0x0008,
    OVER_DOWN_TO_OUT_DOWN = 0x0010,
    OUT_DOWN_TO_OVER_DOWN = 0x0020,
    OUT_DOWN_TO_IDLE = 0x0040,
    IDLE_TO_OVER_DOWN = 0x0080,
    OVER_DOWN_TO_IDLE = 0x0100,
    KEY_CODE_MASK = 0xFE00,
    KEY_CODE_SHIFT = 9,
};

// One state layer: a character drawn in some of the up, over and down states,
// or taking part in the hit area.
struct button_record
{
    bool m_has_blend_mode = false;
    bool m_has_filter_list = false;
    bool m_hit_test = false;
    bool m_down = false;
    bool m_over = false;
    bool m_up = false;
    int m_character_id = 0;
    // Resolved from the movie's dictionary by the first instance; the
    // dictionary owns it and outlives the button.
    character_def* m_character_def = nullptr;
    int m_button_layer = 0;
    matrix m_button_matrix;
    cxform m_button_cxform;
    effect m_effect;
    std::uint8_t m_blend_mode = 0;

    // False at the zero flags byte that ends the list (nothing more read).
    bool read(stream* in, int tag_type);
    // Drawn in the mouse state (0 up, 1 down, 2 over).
    bool is_active(int mouse_state) const
    {
        return (mouse_state == 0 && m_up) || (mouse_state == 1 && m_down) || (mouse_state == 2 && m_over);
    }
};

struct button_action
{
    int m_conditions = 0;
    array<smart_ptr<action_bytes>> m_actions;

    // One action list up to the end action, never past end.
    void read(stream* in, int end);
    int key_code() const { return (m_conditions & KEY_CODE_MASK) >> KEY_CODE_SHIFT; }
};

class button_character_definition : public character_def
{
public:
    struct sound_info
    {
        struct envelope_point
        {
            std::uint32_t m_mark44 = 0;
            std::uint16_t m_level0 = 0;
            std::uint16_t m_level1 = 0;
        };
        bool m_no_multiple = false;
        bool m_stop_playback = false;
        bool m_has_envelope = false;
        bool m_has_loops = false;
        bool m_has_out_point = false;
        bool m_has_in_point = false;
        std::uint32_t m_in_point = 0;
        std::uint32_t m_out_point = 0;
        std::uint16_t m_loop_count = 0;
        array<envelope_point> m_envelopes;

        void read(stream* in);
    };
    struct button_sound_def
    {
        std::uint16_t m_sound_id = 0;
        // The movie's dictionary owns the sample.
        sound_sample* m_sam = nullptr;
        sound_info m_sound_style;
    };
    // Entries: roll-out, roll-over, press, release.
    struct sound_table
    {
        FLINT_RUNTIME_ALLOCATED
        button_sound_def m_button_sounds[4];
    };

    button_character_definition() = default;
    ~button_character_definition() override;
    button_character_definition(const button_character_definition&) = delete;
    button_character_definition& operator=(const button_character_definition&) = delete;

    bool is(int type) const override;
    // The one test for buttons: they have no type code of the script's.
    static button_character_definition* from(character_def* def);

    // The rest of a DefineButton (7), DefineButton2 (34) or DefineButtonSound
    // (17) tag after the button's id; any other tag reads nothing. A sound
    // tag replaces (and frees) the table of an earlier one.
    void read(stream* in, int tag_type, movie_definition_sub* movie);

    bool m_menu = false;
    array<button_record> m_button_records;
    array<button_action> m_button_actions;
    sound_table* m_sound = nullptr;

private:
    void read_sounds(stream* in, movie_definition_sub* movie);
};

} // namespace flint
