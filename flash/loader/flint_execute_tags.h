// The tags a timeline runs frame by frame: place, remove and background
// tags, start-sound tags and script blocks. A timeline plays them on a
// display_target, the interface through which they change the display list.
#pragma once

#include "flash/base/container.h"
#include "flash/base/membuf.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"
#include "flash/script/flint_value.h"

#include <cstdint>

namespace flint
{

class stream;
class execute_tag;
class movie_definition_sub;
class as_object;

// One variable look-up the interpreter remembers for the action at pc: the
// name it looked up with the target it ran on, and the member table entry
// (of holder) that answered, read as a member of receiver. It holds while
// the member layout count is version.
struct lookup_cache_slot
{
    int pc = -1;
    int index = 0;
    const rt_string* name = nullptr;
    const as_object* target = nullptr;
    as_object* holder = nullptr;
    as_object* receiver = nullptr;
    std::uint64_t version = 0;
};

// One filter of a place record: 0 drop shadow, 1 blur, 2 glow (bevels and
// the other kinds are read past). The colour is 0xAARRGGBB, so that its
// bytes lie in memory as blue, green, red, alpha, the order of a colour
// raster's pixels.
struct filter
{
    int m_id = 0;
    std::uint32_t m_color = 0;
    float m_blur_x = 0;
    float m_blur_y = 0;
    // Drop shadow: radians and pixels.
    float m_angle = 0;
    float m_distance = 0;
    // Drop shadow and glow.
    float m_strength = 0;
    bool m_inner = false;
    bool m_knockout = false;
    bool m_composite = false;
    unsigned m_passes = 0;
    // Drop shadow: the byte after its flags, whole; 0x20 draws the source
    // over its shadow.
    std::uint8_t m_flag_byte = 0;
    // Blur: its pass count; glow: 1.
    unsigned m_blur_passes = 0;
};

struct effect
{
    int m_blend_mode = 0;
    array<filter> m_filters;
};

// An 8-bit count, then that many filter records; every known kind is read at
// its real size so the bytes after the list stay in step.
void read_filter_list(stream* in, effect* out);

// Script byte code held for the interpreter: the bytes of a DoAction or
// DoInitAction tag, or of one clip-event handler. Shared by every event of a
// clip-event record.
// A push action the interpreter decoded before: the values it pushed, all
// of kinds that hold no reference (numbers, booleans, undefined, null and
// interned strings), so that their bytes are copies.
struct push_cache_entry
{
    static constexpr int k_max_values = 4;
    as_value values[k_max_values];
    // The last value when it is an interned plain variable name and the
    // record is followed by a get_var.
    const rt_string* name = nullptr;
    int count = 0;
    // The bytes of the whole record, its code and length included.
    int length = 0;
    std::uint8_t padding[16] = {};
};
// A size of a power of two makes an entry's place a shift.
static_assert(sizeof(push_cache_entry) == 128);

class action_bytes : public ref_counted
{
public:
    membuf m_code;
    // The constant strings the code names by index: its constant pool, then
    // the literals the interpreter interned while running it. The strings
    // belong to the player that interned them.
    array<const rt_string*> m_dictionary;
    // Where the constant pool that filled the dictionary starts; -1 until one ran.
    int m_dictionary_position = -1;
    // The remembered look-ups, by pc modulo their count (a power of two);
    // made on the first run.
    array<lookup_cache_slot> m_lookup_cache;
    // The decoded pushes, and for each code offset (up to a cap) the number
    // of the push there among them, 0 for none. The index is made on the
    // first run; both are emptied when the interpreter rewrites a literal.
    array<std::uint16_t> m_push_index;
    array<push_cache_entry> m_pushes;
};

// Reads action records (a code, and for codes from 0x80 a 16-bit length and
// that many bytes) up to and including the end code, never past end; returns
// the bytes read.
int read_action_records(stream* in, int end, membuf* out);

enum event_code
{
    EVENT_PRESS = 1,
    EVENT_RELEASE = 2,
    EVENT_RELEASE_OUTSIDE = 3,
    EVENT_ROLL_OVER = 4,
    EVENT_ROLL_OUT = 5,
    EVENT_DRAG_OVER = 6,
    EVENT_DRAG_OUT = 7,
    EVENT_KEY_PRESS = 8,
    EVENT_INITIALIZE = 9,
    EVENT_LOAD = 10,
    EVENT_UNLOAD = 11,
    EVENT_ENTER_FRAME = 12,
    EVENT_MOUSE_DOWN = 13,
    EVENT_MOUSE_UP = 14,
    EVENT_MOUSE_MOVE = 15,
    EVENT_KEY_DOWN = 16,
    EVENT_KEY_UP = 17,
    EVENT_DATA = 18,
    EVENT_CONSTRUCT = 19,
};

struct swf_event
{
    FLINT_RUNTIME_ALLOCATED
    int m_event = 0;
    int m_key_code = 0;
    smart_ptr<action_bytes> m_handler;
};

// The event code of each clip-event flag bit 0 to 18.
int event_code_of_bit(int bit);

// What the frame tags change: the display list of the clip whose frame plays.
class display_target
{
public:
    virtual ~display_target() = default;
    virtual void add_display_object(int character_id, const rt_string& name, const array<swf_event*>& events,
                                    int depth, bool replace_if_occupied, const cxform* cx, const matrix* m,
                                    const effect* e, float ratio, int clip_depth) = 0;
    virtual void move_display_object(int depth, const cxform* cx, const matrix* m, const effect* e, float ratio,
                                     int clip_depth) = 0;
    virtual void replace_display_object(int character_id, const char* name, int depth, const cxform* cx,
                                        const matrix* m, const effect* e, float ratio, int clip_depth) = 0;
    virtual void remove_display_object(int depth, int character_id) = 0;
    // The latest tag before the frame whose depth id is (depth << 16) | (id & 0xFFFF).
    virtual execute_tag* find_previous_replace_or_add_tag(int frame, int depth, int character_id) = 0;
    virtual float get_background_alpha() = 0;
    virtual void set_background_color(const rgba& color) = 0;
};

class execute_tag
{
public:
    FLINT_RUNTIME_ALLOCATED
    virtual ~execute_tag() = default;
    virtual void execute(display_target*) {}
    virtual void execute_state(display_target* target) { execute(target); }
    virtual void execute_state_reverse(display_target* target, int) { execute_state(target); }
    virtual bool is_remove_tag() const { return false; }
    virtual bool is_action_tag() const { return false; }
    virtual int get_depth_id_of_replace_or_add_tag() const { return -1; }
    virtual int get_depth() const { return -1; }
    virtual bool is_place_tag() const { return false; }
};

// The place records of one definition are carved from shared blocks that
// the definition frees all at once: a large movie holds hundreds of
// thousands of them, and one allocation and one free each cost more than
// reading the record. Blocks grow from 1 KiB to 64 KiB, so that a small
// sprite takes little.
class record_arena
{
public:
    record_arena() = default;
    ~record_arena();
    record_arena(const record_arena&) = delete;
    record_arena& operator=(const record_arena&) = delete;
    // size bytes, 8-byte aligned, valid until the arena goes; null when
    // memory ran out. Inline while the current block has room.
    void* allocate(std::size_t size)
    {
        size = (size + 7) & ~static_cast<std::size_t>(7);
        if (size > m_left)
            return allocate_in_new_block(size);
        void* result = m_free;
        m_free += size;
        m_left -= size;
        return result;
    }

private:
    void* allocate_in_new_block(std::size_t size);

    struct block
    {
        block* m_next;
        std::size_t m_size;
    };
    block* m_blocks = nullptr;
    char* m_free = nullptr;
    std::size_t m_left = 0;
    std::size_t m_next_size = 1024;
};

// One allocation: this header, then only the parts the tag carries (matrix,
// colour transform, name, effect, clip actions), found by byte offsets from
// the start of the record (0: absent). A MOVE that carries a matrix costs the
// header and that matrix.
class place_object_2 : public execute_tag
{
public:
    enum place_type
    {
        PLACE = 0,
        MOVE = 1,
        REPLACE = 2,
    };

    ~place_object_2() override;
    // Records live in their definition's record arena, which frees them:
    // deleting one only runs its destructor.
    static void operator delete(void*) noexcept {}

    // Reads one PlaceObject, PlaceObject2 or PlaceObject3 record (clip
    // actions as the definition's version has them); the definition's
    // by-depth tables give and then take the previous state. Null when
    // memory ran out.
    static place_object_2* read(stream* in, int tag_type, movie_definition_sub* def);
    // The in-place reader of PlaceObject2 and PlaceObject3 tags (see
    // in_place_loader): tags with parts of variable size are left to read().
    static bool read_tag_in_place(const std::uint8_t* body, int length, int tag_type, movie_definition_sub* def);

    void execute(display_target* target) override;
    void execute_state_reverse(display_target* target, int frame) override;
    int get_depth_id_of_replace_or_add_tag() const override;
    int get_depth() const override { return m_depth; }
    bool is_place_tag() const override { return true; }

    // Parts absent from the tag read as null.
    const matrix* get_matrix() const { return part<matrix>(m_matrix_offset); }
    const cxform* get_cxform() const { return part<cxform>(m_cxform_offset); }
    const effect* get_effect() const { return part<effect>(m_effect_offset); }
    const rt_string* get_name() const { return part<rt_string>(m_name_offset); }
    // Empty when the tag has no clip actions.
    const array<swf_event*>& get_events() const;
    place_type get_place_type() const { return static_cast<place_type>(m_place_type); }
    int get_character_id() const { return m_character_id; }
    int get_ratio() const { return m_ratio; }
    int get_clip_depth() const { return m_clip_depth; }
    int get_tag_type() const { return m_tag_type; }
    const matrix* get_previous_matrix() const { return m_previous_matrix; }
    const cxform* get_previous_cxform() const { return m_previous_cxform; }

private:
    place_object_2() = default;
    // Flags, the second flag byte of a PlaceObject3, and the parts of fixed
    // size: at most 55 bytes, plus the 8 that a bit field's load reaches.
    static constexpr int k_in_place_bytes = 64;
    // Whether the tag, from its flags on, has no part of variable size.
    static bool has_fixed_size(const std::uint8_t* bytes, int tag_type);
    // Such a tag read from memory (k_in_place_bytes from its flags on);
    // *used is the bytes its fields took.
    static place_object_2* read_in_place(const std::uint8_t* bytes, int tag_type, movie_definition_sub* def,
                                         int* used);
    // Any tag, field by field through the stream.
    [[gnu::noinline]] static place_object_2* read_from_stream(stream* in, int tag_type, movie_definition_sub* def);
    // Takes the depth's previous matrix and colour transform and leaves
    // this record's own (when it has them) in their place.
    void link_previous_state(movie_definition_sub* def, const matrix* m, const cxform* cx);
    // A depth past the flat table's end.
    void link_previous_state_slow(movie_definition_sub* def, const matrix* m, const cxform* cx);
    void take_previous_state(const matrix*& depth_matrix, const cxform*& depth_cxform, const matrix* m,
                             const cxform* cx);

    template <class T>
    T* part(std::uint8_t offset) const
    {
        return offset ? reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + offset)
                      : nullptr;
    }

    std::uint8_t m_name_offset = 0;
    std::uint8_t m_cxform_offset = 0;
    std::uint8_t m_matrix_offset = 0;
    std::uint8_t m_effect_offset = 0;
    std::uint8_t m_actions_offset = 0;
    std::uint8_t m_place_type = PLACE;
    std::uint16_t m_ratio = 0;
    std::uint16_t m_depth = 0;
    std::uint16_t m_character_id = 0;
    std::uint16_t m_clip_depth = 0;
    std::int16_t m_tag_type = 0;
    // Point into earlier records of the same definition, which live as long.
    const matrix* m_previous_matrix = nullptr;
    const cxform* m_previous_cxform = nullptr;
};

class remove_object_2 : public execute_tag
{
public:
    void read(stream* in, int tag_type);
    void execute(display_target* target) override { target->remove_display_object(m_depth, m_id); }
    void execute_state_reverse(display_target* target, int frame) override;
    bool is_remove_tag() const override { return true; }
    int get_depth() const override { return m_depth; }
    int get_character_id() const { return m_id; }

private:
    int m_depth = -1;
    int m_id = -1;
};

class set_background_color : public execute_tag
{
public:
    void read(stream* in);
    void execute(display_target* target) override;
    const rgba& get_color() const { return m_color; }

private:
    rgba m_color{255, 255, 255, 255};
};

// DoAction: the tag's byte code, run by the interpreter when the frame plays.
class do_action_tag : public execute_tag
{
public:
    bool is_action_tag() const override { return true; }
    smart_ptr<action_bytes> m_actions;
    // DoInitAction names the sprite whose initialisation it is.
    int m_sprite_id = -1;
};

} // namespace flint
