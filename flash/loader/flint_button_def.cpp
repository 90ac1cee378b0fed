/*
 * Parses button tags into the layers, actions and sounds of a button definition. The entry point
 * is button_character_definition::read, which branches on the tag type: a sound tag fills only the
 * sound table, while the two defining tags read the layer records and then the actions. The fields
 * are packed without names or markers, so each reader must consume them in exactly the stream's
 * order, or all that follows is misread. A sound tag is read by a separate call and leaves the
 * records and actions as they are.
 */
#include "flash/loader/flint_button_def.h"

#include "flash/flint_allocator.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"

namespace flint
{

namespace
{

// A button answers this code from is(); it is no type of the script's.
constexpr int k_button_code = -17;

constexpr int k_define_button = 7;
constexpr int k_define_button_sound = 17;
constexpr int k_define_button2 = 34;

} // namespace

bool button_record::read(stream* in, int tag_type)
{
    const int flags = in->read_u8();
    if (flags == 0)
        return false;
    // A flags byte of 0x0B, for example, sets the hit test, over and up. The blend and filter
    // flags are stored for either tag, but their data is read only for DefineButton2.
    m_has_blend_mode = (flags & 0x20) != 0;
    m_has_filter_list = (flags & 0x10) != 0;
    m_hit_test = (flags & 0x08) != 0;
    m_down = (flags & 0x04) != 0;
    m_over = (flags & 0x02) != 0;
    m_up = (flags & 0x01) != 0;
    m_character_id = in->read_u16();
    m_button_layer = in->read_u16();
    m_button_matrix.read(in);
    if (tag_type == k_define_button2)
    {
        m_button_cxform.read_rgba(in);
        if (m_has_filter_list)
            read_filter_list(in, &m_effect);
        if (m_has_blend_mode)
        {
            m_blend_mode = in->read_u8();
            m_effect.m_blend_mode = m_blend_mode;
        }
    }
    return true;
}

void button_action::read(stream* in, int end)
{
    smart_ptr<action_bytes> bytes(new action_bytes());
    read_action_records(in, end, &bytes->m_code);
    m_actions.push_back(bytes);
}

void button_character_definition::sound_info::read(stream* in)
{
    m_in_point = m_out_point = 0;
    m_loop_count = 0;
    // Skips two bits, so that the six flags after them fill the rest of the byte. A byte of 0x05
    // means loops and an in point are present, so four bytes and then two follow.
    in->read_uint(2);
    m_stop_playback = in->read_bool();
    m_no_multiple = in->read_bool();
    m_has_envelope = in->read_bool();
    m_has_loops = in->read_bool();
    m_has_out_point = in->read_bool();
    m_has_in_point = in->read_bool();
    if (m_has_in_point)
        m_in_point = in->read_u32();
    if (m_has_out_point)
        m_out_point = in->read_u32();
    if (m_has_loops)
        m_loop_count = in->read_u16();
    // Emptied first, so that reading into a used object doesn't append to old points.
    m_envelopes.resize(0);
    if (m_has_envelope)
    {
        const int count = in->read_u8();
        for (int k = 0; k < count; ++k)
        {
            envelope_point p;
            p.m_mark44 = in->read_u32();
            p.m_level0 = in->read_u16();
            p.m_level1 = in->read_u16();
            m_envelopes.push_back(p);
        }
    }
}

button_character_definition::~button_character_definition()
{
    delete m_sound;
}

button_character_definition* button_character_definition::from(character_def* def)
{
    // The cast relies on k_button_code being answered by this class alone; another definition type
    // returning it would be miscast.
    return def && def->is(k_button_code) ? static_cast<button_character_definition*>(def) : nullptr;
}

bool button_character_definition::is(int type) const
{
    return type == k_button_code || type == TYPE_CHARACTER_DEF;
}

void button_character_definition::read(stream* in, int tag_type, movie_definition_sub* movie)
{
    const int end = in->get_tag_end_position();
    if (tag_type == k_define_button_sound)
    {
        read_sounds(in, movie);
        return;
    }
    if (tag_type != k_define_button && tag_type != k_define_button2)
        return;

    int action_offset_position = 0;
    int action_offset = 0;
    if (tag_type == k_define_button2)
    {
        m_menu = in->read_u8() != 0;
        // Noted before the offset is read, because the offset counts from its own field: a field
        // at 100 holding 30 puts the first action at 130.
        action_offset_position = in->get_position();
        action_offset = in->read_u16();
    }
    // A list that lacks its zero byte ends with the tag.
    while (in->get_position() < end)
    {
        button_record record;
        if (!record.read(in, tag_type))
            break;
        m_button_records.push_back(record);
    }

    if (tag_type == k_define_button)
    {
        button_action action;
        // DefineButton stores no condition, so its single action list, right after the records, is
        // given the release transition.
        action.m_conditions = OVER_DOWN_TO_OVER_UP;
        action.read(in, end);
        m_button_actions.push_back(action);
        return;
    }
    // An offset of zero means there are no actions, and one that points to or past the tag end is
    // ignored.
    if (action_offset <= 0 || action_offset_position + action_offset >= end)
        return;
    in->set_position(action_offset_position + action_offset);
    // Each record names the next by a positive offset, so the walk moves
    // forward and ends at the tag end at the latest.
    while (in->get_position() < end)
    {
        const int record_position = in->get_position();
        const int next_offset = in->read_u16();
        button_action action;
        action.m_conditions = in->read_u16();
        action.read(in, end);
        m_button_actions.push_back(action);
        // The offset counts from the start of this record, and zero marks the last one. A record
        // at 130 with offset 25 leads to 155, wherever the reading of its actions stopped.
        if (next_offset == 0 || record_position + next_offset >= end)
            break;
        in->set_position(record_position + next_offset);
    }
}

void button_character_definition::read_sounds(stream* in, movie_definition_sub* movie)
{
    // A later table replaces an earlier one, which is freed here.
    sound_table* table = new sound_table();
    for (button_sound_def& entry : table->m_button_sounds)
    {
        entry.m_sound_id = in->read_u16();
        // An entry with id zero carries no style data; reading one here would swallow the next
        // entry's id.
        if (entry.m_sound_id == 0)
            continue;
        // Without a movie the sample stays null, but the style is still read to keep the stream in
        // step.
        entry.m_sam = movie ? movie->get_sound_sample(entry.m_sound_id) : nullptr;
        entry.m_sound_style.read(in);
    }
    // The old table is freed only after the new one has been read in full.
    delete m_sound;
    m_sound = table;
}

} // namespace flint
