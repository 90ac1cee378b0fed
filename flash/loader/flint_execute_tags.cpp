/*
 * Reads the tags that place, move, replace and remove objects or set the background colour, and
 * plays them on a display target, forwards or in reverse. A place record sits in one arena block
 * of the movie definition, followed by just the optional parts its flags name, each found through
 * a byte offset. Records of bounded size are decoded straight from memory, the others through the
 * stream, and both readers finish by linking the record to the last matrix and colour transform
 * seen at its depth. That link is what lets a move be undone, so tags have to be read in movie
 * order.
 */
#include "flash/loader/flint_execute_tags.h"

#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_tag_loaders.h"

#include <array>

namespace flint
{

namespace
{

// Reads through a 64-byte scratch buffer, so 80 bytes go as 64 and then 16. A count of zero or
// less reads nothing.
void skip_bytes(stream* in, int count)
{
    std::uint8_t scratch[64];
    while (count > 0)
    {
        const int n = count < 64 ? count : 64;
        in->read_bytes(scratch, n);
        count -= n;
    }
}

} // namespace

// Only drop shadow, glow and blur records are stored; the other known kinds are stepped over, so
// the list may end up shorter than the announced count. Records carry no length of their own, so
// each case has to consume exactly its record's bytes or the following ones are read from the
// wrong place.
void read_filter_list(stream* in, effect* out)
{
    const int count = in->read_u8();
    out->m_filters.resize(0);
    // Room for exactly the records announced; none keeps no storage.
    out->m_filters.reserve(count);
    for (int k = 0; k < count; ++k)
    {
        const int kind = in->read_u8();
        filter f;
        f.m_id = kind;
        switch (kind)
        {
        case 0: // drop shadow: colour, blur x/y, angle, distance, strength, flags, flag byte
        case 2: // glow: colour, blur x/y, strength, flags, one byte unused
        {
            rgba c;
            c.read_rgba(in);
            // Packs the colour as ARGB with alpha in the top byte: alpha 255, red 16, green 32,
            // blue 48 become 0xFF102030.
            f.m_color = (std::uint32_t(c.m_a) << 24) | (std::uint32_t(c.m_r) << 16) | (std::uint32_t(c.m_g) << 8) |
                        std::uint32_t(c.m_b);
            f.m_blur_x = in->read_fixed();
            f.m_blur_y = in->read_fixed();
            // Only the drop shadow has these two values; reading them for a glow would eat into
            // its strength and flags.
            if (kind == 0)
            {
                f.m_angle = in->read_fixed();
                f.m_distance = in->read_fixed();
            }
            f.m_strength = static_cast<float>(in->read_s8());
            in->align();
            // The three single bits and the 5-bit count together fill one byte, so the next read
            // starts on a byte boundary.
            f.m_inner = in->read_uint(1) != 0;
            f.m_knockout = in->read_uint(1) != 0;
            f.m_composite = in->read_uint(1) != 0;
            f.m_passes = in->read_uint(5);
            // Consumed for both kinds to keep the stream in step, though just the drop shadow
            // keeps it.
            const std::uint8_t last = in->read_u8();
            if (kind == 0)
                f.m_flag_byte = last;
            else
                f.m_blur_passes = 1;
            out->m_filters.push_back(f);
            break;
        }
        case 1: // blur: blur x/y, passes (5 bits, 3 unused)
            f.m_blur_x = in->read_fixed();
            f.m_blur_y = in->read_fixed();
            in->align();
            f.m_blur_passes = in->read_uint(5);
            // Uses up the rest of the byte that holds the 5-bit pass count.
            in->read_uint(3);
            out->m_filters.push_back(f);
            break;
        case 3: // bevel
            skip_bytes(in, 27);
            break;
        case 4: // gradient glow
        case 7: // gradient bevel
        {
            const int colors = in->read_u8();
            // The size grows by 5 bytes per colour: 3 colours skip 34 bytes.
            skip_bytes(in, colors * 5 + 19);
            break;
        }
        case 5: // convolution
        {
            const int mx = in->read_u8();
            const int my = in->read_u8();
            // The size depends on the two dimensions just read: a 3 by 3 matrix skips 8 + 36 + 4 +
            // 1 = 49 bytes.
            skip_bytes(in, 8 + 4 * mx * my + 4 + 1);
            break;
        }
        case 6: // colour matrix
            skip_bytes(in, 80);
            break;
        default:
            // An unknown record has no known size: the list ends here.
            return;
        }
    }
}

// Appends whole records to out until a zero code, which is copied too, or until end. Returns the
// bytes consumed from the aligned start, which read_clip_actions compares with the announced
// length. The bytes 0x96 03 00 a b c 00 are one record with a 3-byte payload and the terminator,
// so the result is 7.
int read_action_records(stream* in, int end, membuf* out)
{
    in->align();
    const int start = in->get_position();
    while (in->get_position() < end)
    {
        const std::uint8_t code = in->read_u8();
        out->append(&code, 1);
        if (code == 0)
            break;
        // Only codes from 0x80 up are followed by a 16-bit little-endian length and a payload;
        // lower codes are a single byte.
        if (code >= 0x80)
        {
            std::uint8_t length_bytes[2];
            in->read_bytes(length_bytes, 2);
            out->append(length_bytes, 2);
            int length = length_bytes[0] | (length_bytes[1] << 8);
            const int left = end - in->get_position();
            // A payload may not run past end. The count left can even be negative, when the length
            // bytes themselves crossed it, and then nothing is read.
            if (length > left)
                length = left > 0 ? left : 0;
            const int old_size = out->size();
            // The data pointer is fetched after the resize because growing may move the storage;
            // old_size marks where the payload starts.
            if (length > 0 && out->resize(old_size + length))
                in->read_bytes(static_cast<std::uint8_t*>(out->data()) + old_size, length);
        }
    }
    return in->get_position() - start;
}

// Maps a clip-event flag bit to its event code by table position, so the order of the entries must
// follow the bits: bit 0 is load, bit 17 key press, bit 18 construct. Bits outside 0 to 18 give 0.
int event_code_of_bit(int bit)
{
    static const int codes[19] = {EVENT_LOAD,       EVENT_ENTER_FRAME,     EVENT_UNLOAD,    EVENT_MOUSE_MOVE,
                                  EVENT_MOUSE_DOWN, EVENT_MOUSE_UP,        EVENT_KEY_DOWN,  EVENT_KEY_UP,
                                  EVENT_DATA,       EVENT_INITIALIZE,      EVENT_PRESS,     EVENT_RELEASE,
                                  EVENT_RELEASE_OUTSIDE, EVENT_ROLL_OVER, EVENT_ROLL_OUT, EVENT_DRAG_OVER,
                                  EVENT_DRAG_OUT,   EVENT_KEY_PRESS,       EVENT_CONSTRUCT};
    return bit >= 0 && bit < 19 ? codes[bit] : 0;
}

// ---------------------------------------------------------------- place

namespace
{

// Clip-event records until a zero flags value; each record shares one block
// of actions among the events its flags name.
void read_clip_actions(stream* in, int version, array<swf_event*>* events)
{
    const int end = in->get_tag_end_position();
    in->read_u16(); // reserved
    // A summary flags field precedes the records, 4 bytes wide from version 6 and 2 bytes before.
    // It is discarded, since each record names its own events.
    if (version >= 6)
        in->read_u32();
    else
        in->read_u16();
    // Each record consumes at least its flags, so the loop ends at the tag end.
    while (in->get_position() < end)
    {
        in->align();
        const std::uint32_t flags = version >= 6 ? in->read_u32() : in->read_u16();
        if (flags == 0)
            break;
        std::uint32_t length = in->read_u32();
        int key_code = 0;
        // Bit 17, key press, puts a key code byte before the actions. The announced length
        // includes that byte, so it is taken off: a length of 8 leaves 7 bytes of actions. Flags
        // of versions below 6 have 16 bits and never reach this case.
        if (flags & (1u << 17))
        {
            key_code = in->read_u8();
            --length;
        }
        smart_ptr<action_bytes> actions(new action_bytes());
        const int read = read_action_records(in, end, &actions->m_code);
        // A length that disagrees with the bytes read ends the list, because the start of the next
        // record can no longer be relied on. This record adds no events; those of earlier records
        // stay.
        if (static_cast<std::uint32_t>(read) != length)
        {
            log_msg("swf_event::read(), event_length = %d, but read %d\n", static_cast<int>(length), read);
            break;
        }
        // This only logs; the known bits among the flags still become events below.
        if (flags > 0x80000)
            log_msg("swf_event::read() -- unknown event type received, flags = 0x%x\n", flags);
        for (int bit = 0; bit < 19; ++bit)
        {
            if (!(flags & (1u << bit)))
                continue;
            swf_event* ev = new swf_event();
            ev->m_event = event_code_of_bit(bit);
            ev->m_key_code = bit == 17 ? key_code : 0;
            // The events of one record hold the same reference-counted action block, so it lives
            // until the last of them is deleted.
            ev->m_handler = actions;
            events->push_back(ev);
        }
    }
}

// Reserves room for one part; returns its offset.
constexpr std::uint8_t reserve_part(std::size_t* size, std::size_t part_size)
{
    // The offset is the size before the part is added: with a size of 48 and a part of 24 it
    // returns 48 and leaves 72. As callers start from sizeof(place_object_2), no part can get
    // offset 0, which leaves 0 free to mean that the part is absent.
    const std::size_t offset = *size;
    *size += part_size;
    return static_cast<std::uint8_t>(offset);
}

// One shared empty array, so that get_events can return a reference for records without clip
// actions.
const array<swf_event*>& no_events()
{
    static const array<swf_event*> none;
    return none;
}

} // namespace

// Releases the memory only and runs no destructors, so records that own anything must have been
// destroyed before. The next pointer lies inside the block and has to be read before the block is
// freed.
record_arena::~record_arena()
{
    while (m_blocks)
    {
        block* next = m_blocks->m_next;
        free_internal(m_blocks, m_blocks->m_size);
        m_blocks = next;
    }
}

// Starts a fresh block and takes the request from its front; whatever was left in the former block
// is no longer handed out. The block size doubles until the request fits behind the header: from
// 1024, a request of 3000 bytes leads to a block of 4096. A failed allocation returns null and
// leaves the current block in use.
void* record_arena::allocate_in_new_block(std::size_t size)
{
    std::size_t total = m_next_size;
    while (total - sizeof(block) < size)
        total *= 2;
    void* memory = malloc_internal(total);
    if (!memory)
        return nullptr;
    block* fresh = static_cast<block*>(memory);
    fresh->m_next = m_blocks;
    fresh->m_size = total;
    m_blocks = fresh;
    m_free = static_cast<char*>(memory) + sizeof(block);
    m_left = total - sizeof(block);
    // Later blocks grow by doubling until the size reaches 64 KB. A large request raises only its
    // own block's size, not this one beyond the usual step.
    if (m_next_size < 64 * 1024)
        m_next_size *= 2;
    void* result = m_free;
    m_free += size;
    m_left -= size;
    return result;
}

// The parts live inside the record's own arena block, so their destructors are called by hand and
// nothing here frees their memory. The events are separate heap objects owned by the array and
// must be deleted before the array goes.
place_object_2::~place_object_2()
{
    if (rt_string* name = part<rt_string>(m_name_offset))
        name->~rt_string();
    if (effect* e = part<effect>(m_effect_offset))
        e->~effect();
    if (auto* events = part<array<swf_event*>>(m_actions_offset))
    {
        for (int k = 0; k < events->size(); ++k)
            delete (*events)[k];
        events->~array();
    }
}

const array<swf_event*>& place_object_2::get_events() const
{
    const auto* events = part<array<swf_event*>>(m_actions_offset);
    return events ? *events : no_events();
}

place_object_2* place_object_2::read(stream* in, int tag_type, movie_definition_sub* def)
{
    // Offsets are running sums of these sizes, so with each a multiple of 8, any choice of parts
    // keeps every part aligned. A member added to one of these types may trip this check.
    static_assert(sizeof(place_object_2) % 8 == 0 && sizeof(matrix) % 8 == 0 && sizeof(cxform) % 8 == 0 &&
                      sizeof(rt_string) % 8 == 0 && sizeof(effect) % 8 == 0 && sizeof(array<swf_event*>) % 8 == 0,
                  "parts stay 8-byte aligned");
    // Tests the largest record, the one with all parts present.
    static_assert(sizeof(place_object_2) + sizeof(matrix) + sizeof(cxform) + sizeof(rt_string) + sizeof(effect) +
                          sizeof(array<swf_event*>) < 256,
                  "offsets fit a byte");
    // Type 4 has no flags byte, and its colour transform depends on where the tag ends, so it goes
    // through the stream. So do records with a name, class name, filters or clip actions, and
    // those for which peek gives no bytes.
    if (tag_type != 4)
        if (const std::uint8_t* bytes = in->peek(k_in_place_bytes); bytes && has_fixed_size(bytes, tag_type))
        {
            int used = 0;
            place_object_2* record = read_in_place(bytes, tag_type, def, &used);
            // The in-place reader works on the peeked bytes and does not move the stream, so the
            // consumed count is skipped here.
            in->skip(used);
            return record;
        }
    return read_from_stream(in, tag_type, def);
}

place_object_2* place_object_2::read_from_stream(stream* in, int tag_type, movie_definition_sub* def)
{
    // The flags name every part before any is read, so the record is made
    // first and each part read straight into its place in it.
    int flags = 0x0E; // PlaceObject: a character, a matrix and (maybe) a colour transform
    int more = 0;
    if (tag_type != 4)
    {
        flags = in->read_u8();
        if (tag_type == 70)
            more = in->read_u8();
    }
    const bool has_actions = (flags & 0x80) != 0;
    const bool has_name = (flags & 0x20) != 0;
    const bool has_cxform = (flags & 0x08) != 0;
    const bool has_matrix = (flags & 0x04) != 0;
    const bool has_character = (flags & 0x02) != 0;
    const bool move = (flags & 0x01) != 0;
    // Blend mode and filters share one effect part, so either bit is enough to reserve it.
    const bool has_effect = (more & 0x03) != 0; // blend mode or filters

    // Each offset is settled before the allocation, which needs the total size. An absent part
    // takes no room and keeps offset 0.
    std::size_t size = sizeof(place_object_2);
    const std::uint8_t matrix_offset = has_matrix ? reserve_part(&size, sizeof(matrix)) : 0;
    const std::uint8_t cxform_offset = has_cxform ? reserve_part(&size, sizeof(cxform)) : 0;
    const std::uint8_t name_offset = has_name ? reserve_part(&size, sizeof(rt_string)) : 0;
    const std::uint8_t effect_offset = has_effect ? reserve_part(&size, sizeof(effect)) : 0;
    const std::uint8_t actions_offset = has_actions ? reserve_part(&size, sizeof(array<swf_event*>)) : 0;
    void* block = def->m_records.allocate(size);
    if (!block)
        return nullptr;
    place_object_2* record = ::new (block) place_object_2();
    char* base = static_cast<char*>(block);
    record->m_matrix_offset = matrix_offset;
    record->m_cxform_offset = cxform_offset;
    record->m_name_offset = name_offset;
    record->m_effect_offset = effect_offset;
    record->m_actions_offset = actions_offset;
    // Every part the offsets name is constructed here, before any of the tag's values are read, so
    // the destructor finds valid objects whatever the stream then delivers.
    matrix* m = has_matrix ? ::new (base + matrix_offset) matrix() : nullptr;
    cxform* cx = has_cxform ? ::new (base + cxform_offset) cxform() : nullptr;
    rt_string* name = has_name ? ::new (base + name_offset) rt_string() : nullptr;
    effect* e = has_effect ? ::new (base + effect_offset) effect() : nullptr;
    auto* events = has_actions ? ::new (base + actions_offset) array<swf_event*>() : nullptr;

    int depth = 0;
    int character_id = 0;
    int ratio = 0;
    int clip_depth = 0;
    place_type type = PLACE;
    if (tag_type == 4)
    {
        character_id = in->read_u16();
        depth = in->read_u16();
        // The pointers m and cx are not null here: the preset flags 0x0E contain 0x04 for the
        // matrix and 0x08 for the colour transform.
        m->read(in);
        // Without one the colour transform stays the identity.
        if (in->get_position() < in->get_tag_end_position())
            cx->read_rgb(in);
    }
    else
    {
        const bool has_clip_depth = (flags & 0x40) != 0;
        const bool has_ratio = (flags & 0x10) != 0;
        const bool has_image = (more & 0x10) != 0;
        // The image bit implies a class name only when the tag also carries a character.
        const bool has_class_name = (more & 0x08) != 0 || (has_image && has_character);
        const bool has_bitmap_cache = (more & 0x04) != 0;
        const bool has_blend = (more & 0x02) != 0;
        const bool has_filters = (more & 0x01) != 0;
        depth = in->read_u16();
        // The class name and the bitmap-cache byte are not kept, but read past
        // so that the parts after them are read from their own bytes.
        if (has_class_name)
        {
            rt_string class_name;
            in->read_string(&class_name);
        }
        if (has_character)
            character_id = in->read_u16();
        if (has_matrix)
            m->read(in);
        if (has_cxform)
            cx->read_rgba(in);
        if (has_ratio)
            ratio = in->read_u16();
        if (has_name)
            in->read_string(name);
        if (has_clip_depth)
            clip_depth = in->read_u16();
        // Filters come before the blend mode in the tag, although both end up in the same effect.
        if (has_filters)
            read_filter_list(in, e);
        if (has_blend)
            e->m_blend_mode = in->read_u8();
        if (has_bitmap_cache)
            in->read_u8();
        if (has_actions)
            read_clip_actions(in, def->get_version(), events);
        // Low flag bits of 0x07 (matrix, character, move) give REPLACE, 0x05 gives MOVE and 0x06
        // gives PLACE. With neither character nor move the type is PLACE as well.
        type = has_character && move ? REPLACE : move ? MOVE : PLACE;
    }
    record->m_place_type = static_cast<std::uint8_t>(type);
    record->m_ratio = static_cast<std::uint16_t>(ratio);
    record->m_depth = static_cast<std::uint16_t>(depth);
    record->m_character_id = static_cast<std::uint16_t>(character_id);
    record->m_clip_depth = static_cast<std::uint16_t>(clip_depth);
    record->m_tag_type = static_cast<std::int16_t>(tag_type);

    // Uses m_depth, so it has to follow the assignments above. It stores the addresses of m and cx
    // in the definition's tables; they point into this record's block and must stay valid as long
    // as later records refer to them.
    record->link_previous_state(def, m, cx);
    return record;
}

// Remembers the depth's state before this tag and puts this tag's parts in
// its place.
inline void place_object_2::take_previous_state(const matrix*& depth_matrix, const cxform*& depth_cxform,
                                                const matrix* m, const cxform* cx)
{
    // The old pointers are saved before they are overwritten. A part this tag lacks leaves the
    // depth's entry alone, so it carries over: after one tag with matrix A and a second with only
    // a colour transform, a third tag at that depth finds both as its previous state.
    m_previous_matrix = depth_matrix;
    m_previous_cxform = depth_cxform;
    if (m)
        depth_matrix = m;
    if (cx)
        depth_cxform = cx;
}

inline void place_object_2::link_previous_state(movie_definition_sub* def, const matrix* m, const cxform* cx)
{
    // The previous state at this depth, before this tag changes it.
    const int depth = m_depth;
    array<movie_definition_sub::previous_state>& direct = def->m_previous_direct;
    // Common case: the table already reaches this depth. Growing it, and depths beyond its limit,
    // are left to the slow path.
    if (depth < direct.size())
    {
        take_previous_state(direct[depth].m_matrix, direct[depth].m_cxform, m, cx);
        return;
    }
    link_previous_state_slow(def, m, cx);
}

// Depths below k_direct_depths get a slot in the direct table, grown to depth + 1 entries; larger
// ones use the two maps, so that one high depth does not demand a huge table.
void place_object_2::link_previous_state_slow(movie_definition_sub* def, const matrix* m, const cxform* cx)
{
    const int depth = m_depth;
    if (depth < movie_definition_sub::k_direct_depths)
    {
        array<movie_definition_sub::previous_state>& direct = def->m_previous_direct;
        if (depth >= direct.size())
            direct.resize(depth + 1);
        // Checked again because the resize may have failed; the record then keeps no previous
        // state.
        if (depth < direct.size())
            take_previous_state(direct[depth].m_matrix, direct[depth].m_cxform, m, cx);
        return;
    }
    // Both lookups must come before the set calls, or the record would find its own parts as the
    // previous state.
    def->m_previous_matrices.get(depth, &m_previous_matrix);
    def->m_previous_cxforms.get(depth, &m_previous_cxform);
    if (m)
        def->m_previous_matrices.set(depth, m);
    if (cx)
        def->m_previous_cxforms.set(depth, cx);
}

bool place_object_2::has_fixed_size(const std::uint8_t* bytes, int tag_type)
{
    // No name, class name, filters or clip actions.
    const int more = tag_type == 70 ? bytes[1] : 0;
    // Mask 0xA0 covers clip actions (0x80) and name (0x20), mask 0x09 class name (0x08) and
    // filters (0x01); the last test catches the class name implied by an image with a character.
    // The matrix and colour transform may still vary in length, as they are bit-packed.
    return !(bytes[0] & 0xA0) && !(more & 0x09) && !((more & 0x10) && (bytes[0] & 0x02));
}

// Decodes a record from raw bytes without any bounds check. The caller must have has_fixed_size
// accept the bytes first and must guarantee that k_in_place_bytes of them are readable. The order
// of the fields has to match read_from_stream. On success used receives the bytes consumed; if the
// allocation fails the result is null and used is not written.
[[gnu::always_inline]] inline place_object_2* place_object_2::read_in_place(const std::uint8_t* bytes, int tag_type,
                                                     movie_definition_sub* def, int* used)
{
    const int flags = bytes[0];
    const std::uint8_t* at = bytes + 1;
    int more = 0;
    if (tag_type == 70)
        more = *at++;
    // The record's layout for each set of parts (matrix 1, colour
    // transform 2, effect 4), worked out once.
    struct layout
    {
        std::uint8_t matrix_offset = 0;
        std::uint8_t cxform_offset = 0;
        std::uint8_t effect_offset = 0;
        std::uint8_t size = 0;
    };
    // Evaluated at compile time, so choosing a layout at run time is a single table lookup. The
    // parts are reserved in the same order as in read_from_stream.
    static constexpr auto k_layouts = [] {
        std::array<layout, 8> layouts{};
        for (int parts = 0; parts < 8; ++parts)
        {
            std::size_t size = sizeof(place_object_2);
            layout& l = layouts[static_cast<std::size_t>(parts)];
            l.matrix_offset = parts & 1 ? reserve_part(&size, sizeof(matrix)) : 0;
            l.cxform_offset = parts & 2 ? reserve_part(&size, sizeof(cxform)) : 0;
            l.effect_offset = parts & 4 ? reserve_part(&size, sizeof(effect)) : 0;
            l.size = static_cast<std::uint8_t>(size);
        }
        return layouts;
    }();
    const bool has_effect = (more & 0x03) != 0;
    // Shifting the flags right by 2 turns matrix (0x04) into 1 and colour transform (0x08) into 2.
    // Flags 0x0E without an effect select entry 3, and flags 0x06 with a blend mode select entry
    // 5.
    const layout& parts = k_layouts[static_cast<std::size_t>(((flags >> 2) & 3) | (has_effect ? 4 : 0))];
    char* block = static_cast<char*>(def->m_records.allocate(parts.size));
    if (!block)
        return nullptr;
    place_object_2* record = ::new (block) place_object_2();
    record->m_matrix_offset = parts.matrix_offset;
    record->m_cxform_offset = parts.cxform_offset;
    record->m_effect_offset = parts.effect_offset;
    const std::uint8_t matrix_offset = parts.matrix_offset;
    const std::uint8_t cxform_offset = parts.cxform_offset;
    const std::uint8_t effect_offset = parts.effect_offset;
    const bool has_matrix = matrix_offset != 0;
    const bool has_cxform = cxform_offset != 0;
    record->m_tag_type = static_cast<std::int16_t>(tag_type);
    // The two bytes are little-endian: 0x05 0x01 is depth 261.
    record->m_depth = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    at += 2;
    const bool has_character = (flags & 0x02) != 0;
    if (has_character)
    {
        record->m_character_id = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
        at += 2;
    }
    matrix* m = nullptr;
    if (has_matrix)
    {
        m = ::new (block + matrix_offset) matrix();
        bit_cursor bits(at);
        read_matrix(bits, m);
        // Bit-packed parts end anywhere in a byte, but the next field starts on a whole one: 43
        // bits used move the position by 6 bytes.
        at += bits.bytes_begun();
    }
    cxform* cx = nullptr;
    if (has_cxform)
    {
        cx = ::new (block + cxform_offset) cxform();
        bit_cursor bits(at);
        cx->read(bits, true);
        at += bits.bytes_begun();
    }
    if (flags & 0x10)
    {
        record->m_ratio = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
        at += 2;
    }
    if (flags & 0x40)
    {
        record->m_clip_depth = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
        at += 2;
    }
    // Filters were ruled out by has_fixed_size, so an effect here comes from the blend mode bit.
    if (has_effect)
    {
        effect* e = ::new (block + effect_offset) effect();
        if (more & 0x02)
            e->m_blend_mode = *at++;
    }
    if (more & 0x04)
        ++at; // the bitmap-cache byte, not kept
    *used = static_cast<int>(at - bytes);
    const bool move = (flags & 0x01) != 0;
    record->m_place_type = static_cast<std::uint8_t>(has_character && move ? REPLACE : move ? MOVE : PLACE);
    record->link_previous_state(def, m, cx);
    return record;
}

// Beside the record's readers, so that they are compiled into it: a large
// movie has hundreds of thousands of place tags.
void place_object_2_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    // A null record means its allocation failed, and then no tag is added.
    if (place_object_2* tag = place_object_2::read(in, tag_type, def))
        def->add_execute_tag(tag);
}

// Returns false, with nothing made, when the record needs the stream reader. True means the tag is
// dealt with, even if the allocation failed and no tag was added. The type must not be 4, because
// both helpers expect the body to start with a flags byte.
bool place_object_2::read_tag_in_place(const std::uint8_t* body, int, int tag_type, movie_definition_sub* def)
{
    static_assert(k_in_place_bytes <= k_in_place_reach, "the movie loop holds the bytes the record may take");
    if (!has_fixed_size(body, tag_type))
        return false;
    int used = 0;
    if (place_object_2* tag = read_in_place(body, tag_type, def, &used))
        def->add_execute_tag(tag);
    return true;
}

void place_object_2::execute(display_target* target)
{
    // Scales the 16-bit ratio to 0 to 1: 65535 gives 1.0 and 32768 about 0.5.
    const float ratio = static_cast<float>(m_ratio) / 65535.0f;
    switch (m_place_type)
    {
    case PLACE:
    {
        // The target takes the name by reference, so an unnamed object needs a real empty string
        // to refer to.
        static const rt_string s_empty_name;
        const rt_string* name = get_name();
        target->add_display_object(m_character_id, name ? *name : s_empty_name, get_events(), m_depth,
                                   m_tag_type != 4, get_cxform(), get_matrix(), get_effect(), ratio, m_clip_depth);
        break;
    }
    case MOVE:
        target->move_display_object(m_depth, get_cxform(), get_matrix(), get_effect(), ratio, m_clip_depth);
        break;
    case REPLACE:
        target->replace_display_object(m_character_id, get_name() ? get_name()->c_str() : "", m_depth, get_cxform(),
                                       get_matrix(), get_effect(), ratio, m_clip_depth);
        break;
    }
}

// Undoes the tag for backward play. A move goes back to the matrix and colour transform linked
// while loading, or to identity where the depth had none. A placement is undone by removing the
// object. A replacement keeps no copy of what it replaced, so the earlier tag that put an object
// at this depth is looked up and its state run again.
void place_object_2::execute_state_reverse(display_target* target, int frame)
{
    switch (m_place_type)
    {
    case MOVE:
        target->move_display_object(m_depth, m_previous_cxform ? m_previous_cxform : &cxform::identity,
                                    m_previous_matrix ? m_previous_matrix : &matrix::identity, get_effect(),
                                    static_cast<float>(m_ratio) / 65535.0f, m_clip_depth);
        break;
    case PLACE:
        // Only type 4 passes its character id; the other types pass -1 and identify the object by
        // depth.
        target->remove_display_object(m_depth, m_tag_type == 4 ? m_character_id : -1);
        break;
    case REPLACE:
        if (execute_tag* previous = target->find_previous_replace_or_add_tag(frame, m_depth, -1))
            previous->execute_state(target);
        else
            log_msg("reverse REPLACE can't find previous replace or add tag(%d, %d)\n", frame, m_depth);
        break;
    }
}

// Packs the depth into the upper 16 bits and the id into the lower 16, giving one key for tags
// that put an object at a depth. Type 4 with depth 5 and id 7 gives 0x00050007; other types use id
// -1, so depth 5 gives 0x0005FFFF. A move puts no object there and answers -1.
int place_object_2::get_depth_id_of_replace_or_add_tag() const
{
    if (m_place_type == MOVE)
        return -1;
    const int id = m_tag_type == 4 ? static_cast<int>(m_character_id) : -1;
    return static_cast<int>((static_cast<std::uint32_t>(m_depth) << 16) | (static_cast<std::uint32_t>(id) & 0xFFFF));
}

// ---------------------------------------------------------------- remove

void remove_object_2::read(stream* in, int tag_type)
{
    // Only type 5 stores an id, and it comes before the depth; for other types m_id keeps its
    // initial value.
    if (tag_type == 5)
        m_id = in->read_u16();
    m_depth = in->read_u16();
}

void remove_object_2::execute_state_reverse(display_target* target, int frame)
{
    // Undoing a removal means bringing the object back, so the tag that last placed or replaced it
    // at this depth is run again.
    if (execute_tag* previous = target->find_previous_replace_or_add_tag(frame, m_depth, m_id))
        previous->execute_state(target);
    else
        log_msg("reverse REMOVE can't find previous replace or add tag(%d, %d)\n", frame, m_depth);
}

// ---------------------------------------------------------------- background

void set_background_color::read(stream* in)
{
    m_color.read_rgb(in);
    // The tag has no alpha, so the colour starts out opaque until execute sets the real value.
    m_color.m_a = 255;
}

void set_background_color::execute(display_target* target)
{
    // The alpha belongs to the target and is fetched on every run, overwriting the stored one.
    // Adding 0.5 rounds to nearest: an alpha of 0.5 gives 128.
    m_color.m_a = static_cast<int>(target->get_background_alpha() * 255.0f + 0.5f);
    target->set_background_color(m_color);
}

} // namespace flint
