// Loaded SWF files: the movie definition (header, dictionary, frame lists,
// labels, exports) and the sprite definition (a DefineSprite timeline), both
// filled tag by tag through the process-wide table of tag loaders.
#pragma once

#include "flash/loader/flint_character_def.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/text/flint_font.h"

namespace flint
{

class movie_definition_sub;
class sound_sample;
class rt_file;
class abc_def;
class player;

using loader_function = void (*)(stream* in, int tag_type, movie_definition_sub* def);
// Reads a tag whose bytes lie in memory (its body of length bytes, and at
// least k_in_place_reach bytes from the body's start), without the stream;
// false when the tag is one it leaves to the tag's loader.
using in_place_loader = bool (*)(const std::uint8_t* body, int length, int tag_type, movie_definition_sub* def);
constexpr int k_in_place_reach = 64;

void register_tag_loader(int tag_type, loader_function loader);
// Reads tags of the type in place, when the type's loader is the one given;
// a loader registered later for the type takes them all back.
void register_in_place_loader(int tag_type, loader_function beside, in_place_loader loader);
bool get_tag_loader(int tag_type, loader_function* loader);
bool is_tag_loaders_initialized();
void clears_tag_loaders();
// Fills the table on first use.
void ensure_loaders_registered();

// Decoded images and sounds larger than this are refused (left empty).
constexpr long long k_max_decoded_bytes = 64ll << 20;
// What one movie's decoded images may hold in all: past it, further images
// are left empty (a small file of many compressed blank bitmaps could
// otherwise ask for gigabytes).
constexpr long long k_max_movie_decoded_bytes = 256ll << 20;

class movie_definition_sub : public character_def
{
public:
    static constexpr int type_code = TYPE_MOVIE_DEFINITION_SUB;
    using frame_list = array<execute_tag*>;

    ~movie_definition_sub() override;
    bool is(int type) const override { return type == TYPE_MOVIE_DEFINITION_SUB || type == TYPE_CHARACTER_DEF; }

    virtual int get_version() const = 0;
    virtual float get_width_pixels() const = 0;
    virtual float get_height_pixels() const = 0;
    int get_frame_count() const { return m_frame_count; }
    virtual float get_frame_rate() const = 0;

    // Null for a frame outside the timeline.
    virtual const frame_list* get_playlist(int frame) const = 0;
    virtual const frame_list* get_init_actions(int frame) const = 0;
    virtual bool get_labeled_frame(const char* label, int* frame) const = 0;
    virtual character_def* get_exported_resource(const char* name) const = 0;
    virtual character_def* get_character_def(int id) const = 0;
    virtual font* get_font(int id) const = 0;
    virtual bitmap_character_def* get_bitmap_character(int id) const = 0;
    virtual sound_sample* get_sound_sample(int id) const = 0;

    virtual void add_character(int id, character_def* def) = 0;
    virtual void add_font(int id, font* f) = 0;
    virtual void add_bitmap_character(int id, bitmap_character_def* def) = 0;
    virtual void add_sound_sample(int id, sound_sample* sample) = 0;
    virtual void export_resource(const char* name, character_def* def) = 0;
    virtual void add_frame_name(const char* label) = 0;
    virtual void add_symbol_class(int, const rt_string&) {}
    // A movie keeps one script block: the last DoABC tag's. A sprite keeps none.
    virtual void add_abc(const rt_string&, abc_def*) {}
    virtual void add_scene(int, const rt_string&) {}
    virtual void add_frame_label(int, const rt_string&) {}
    virtual bool has_init_actions() const { return false; }
    virtual int get_create_bitmaps() const { return 0; }
    // Takes bytes of decoded image data from the movie's budget; false, and
    // nothing taken, when they do not fit. Given back when a decode fails.
    virtual bool reserve_decoded_bytes(long long) { return true; }
    virtual void release_decoded_bytes(long long) {}
    // The player the definition was loaded for; null once it is gone.
    virtual player* get_player() const = 0;

    // Tags for a frame past the declared frame count are dropped (logged once
    // per definition): the frame lists have exactly frame-count entries.
    void add_execute_tag(execute_tag* tag)
    {
        // Inline while the frame's list has room (it is given room for as
        // many tags as the frame before holds).
        if (m_loading_frame >= 0 && m_loading_frame < m_playlist.size())
        {
            frame_list& list = m_playlist[m_loading_frame];
            if (list.size() < list.capacity())
            {
                list.push_back(tag);
                return;
            }
        }
        add_to_frame(m_playlist, tag);
    }
    virtual void add_init_action(int sprite_id, execute_tag* tag) = 0;

    int get_loading_frame() const { return m_loading_frame; }
    void show_frame() { ++m_loading_frame; }

    // Set by SoundStreamHead; released through the sound handler with the
    // definition, unless it stayed -1.
    int m_stream_sound_handle = -1;
    int m_stream_sound_format = 0;
    int m_stream_sound_start_frame = -1;
    bool m_file_attribute_metadata = false;
    bool m_file_attribute_as3 = false;
    bool m_file_attribute_metadata_2 = false;
    // By depth: the last matrix and colour transform a place tag set there.
    // Depths below k_direct_depths sit in a flat table grown to the deepest
    // one used; deeper ones (rare, and up to 65535) in the hashes.
    struct previous_state
    {
        const matrix* m_matrix = nullptr;
        const cxform* m_cxform = nullptr;
    };
    static constexpr int k_direct_depths = 1024;
    array<previous_state> m_previous_direct;
    hash<int, const cxform*> m_previous_cxforms;
    hash<int, const matrix*> m_previous_matrices;
    // Holds the definition's place records.
    record_arena m_records;

protected:
    // Appends to the list of the loading frame, or drops what lies past the
    // last frame; false when dropped.
    bool add_to_frame(array<frame_list>& lists, execute_tag* tag);
    static void delete_frames(array<frame_list>& lists);
    // Called when a tag loop ends with the position after the last tag it
    // read whole (not when it read none).
    virtual void on_tag_read(int) {}
    // Runs the tag loop up to end; the movie's loop stops at an End tag.
    void read_tag_loop(stream* in, int end, bool stop_at_end_tag);

    int m_frame_count = 0;
    int m_loading_frame = 0;
    bool m_stop_loading = false;
    bool m_dropped_logged = false;
    array<frame_list> m_playlist;
};

class movie_def_impl : public movie_definition_sub
{
public:
    static constexpr int type_code = TYPE_MOVIE_DEF_IMPL;

    // The player is held weakly; script blocks give it to their functions.
    explicit movie_def_impl(int create_bitmaps = 0, player* owner = nullptr);
    ~movie_def_impl() override;

    bool is(int type) const override
    {
        return type == TYPE_MOVIE_DEF_IMPL || type == TYPE_MOVIE_DEFINITION_SUB || type == TYPE_CHARACTER_DEF;
    }

    // Takes the input over and reads the header and every tag; a file that is
    // no SWF leaves the definition empty (frame count 0).
    void read(rt_file* input);

    // The cache file: "gsc", the version, one record (16-bit id, then the
    // definition's own data) per dictionary entry, and 0xFFFF. The reader
    // refuses a file of another format or version and stops at an id the
    // dictionary lacks, each with one log line; definitions read before
    // that keep their data.
    static constexpr int k_cache_version = 6;
    void output_cached_data(rt_file* out, const cache_options& options) override;
    void input_cached_data(rt_file* in) override;

    int get_version() const override { return m_version; }
    float get_width_pixels() const override;
    float get_height_pixels() const override;
    float get_frame_rate() const override { return m_frame_rate; }
    void set_frame_rate(float rate) { m_frame_rate = rate; }
    const rect& get_frame_size() const { return m_frame_size; }
    int get_file_bytes() const { return m_file_end; }
    int get_loaded_bytes() const { return m_loaded_bytes; }
    int get_create_bitmaps() const override { return m_create_bitmaps; }
    bool reserve_decoded_bytes(long long bytes) override;
    void release_decoded_bytes(long long bytes) override;
    long long get_decoded_bytes() const { return m_decoded_bytes; }

    const frame_list* get_playlist(int frame) const override;
    const frame_list* get_init_actions(int frame) const override;
    bool get_labeled_frame(const char* label, int* frame) const override;
    character_def* get_exported_resource(const char* name) const override;
    character_def* get_character_def(int id) const override;
    font* get_font(int id) const override;
    bitmap_character_def* get_bitmap_character(int id) const override;
    sound_sample* get_sound_sample(int id) const override;

    void add_character(int id, character_def* def) override;
    void add_font(int id, font* f) override;
    void add_bitmap_character(int id, bitmap_character_def* def) override;
    void add_sound_sample(int id, sound_sample* sample) override;
    void export_resource(const char* name, character_def* def) override;
    void add_frame_name(const char* label) override;
    void add_symbol_class(int id, const rt_string& name) override { m_symbol_classes.set(id, name); }
    void add_abc(const rt_string& name, abc_def* block) override;
    abc_def* get_abc() const { return m_abc.get_ptr(); }
    const rt_string& get_abc_name() const { return m_abc_name; }
    player* get_player() const override;

    // The class of the instance's symbol (the main timeline's is symbol 0):
    // the instance gets one member per trait of the block's instance record
    // at that index, and the class constructor is the result. Null when the
    // symbol has no class, the movie no block or the block no such record.
    as_function* instanciate_class(character* instance) override;
    void add_scene(int offset, const rt_string& name) override { m_scenes.set(offset, name); }
    void add_frame_label(int frame, const rt_string& label) override { m_frame_labels.set(frame, label); }
    void add_init_action(int sprite_id, execute_tag* tag) override;
    bool has_init_actions() const override { return m_has_init_actions; }

    // Recorded imports (source URL, id, symbol name).
    struct import_info
    {
        rt_string m_source_url;
        int m_character_id = 0;
        rt_string m_symbol;
    };
    void add_import(const char* source_url, int id, const char* symbol);
    bool in_import_table(int id) const;
    const array<import_info>& get_imports() const { return m_imports; }

    int get_bitmap_info_count() const { return m_bitmap_infos.size(); }
    bitmap_info* get_bitmap_info(int index) const;
    const hash<int, rt_string>& get_symbol_classes() const { return m_symbol_classes; }
    const hash<int, rt_string>& get_scenes() const { return m_scenes; }
    const hash<int, rt_string>& get_frame_labels() const { return m_frame_labels; }
    std::uint8_t m_debug_id[16] = {};

private:
    void on_tag_read(int position) override { m_loaded_bytes = position; }

    hash<int, smart_ptr<character_def>> m_characters;
    hash<int, smart_ptr<font>> m_fonts;
    hash<int, smart_ptr<bitmap_character_def>> m_bitmap_characters;
    hash<int, smart_ptr<sound_sample>> m_sound_samples;
    array<frame_list> m_init_actions;
    hash<rt_stringi, int, stringi_hash_functor<rt_stringi>> m_named_frames;
    hash<rt_stringi, smart_ptr<character_def>, stringi_hash_functor<rt_stringi>> m_exports;
    array<import_info> m_imports;
    array<smart_ptr<bitmap_info>> m_bitmap_infos;
    hash<int, rt_string> m_symbol_classes;
    rt_string m_abc_name;
    smart_ptr<abc_def> m_abc;
    weak_ptr<player> m_player;
    hash<int, rt_string> m_scenes;
    hash<int, rt_string> m_frame_labels;
    int m_create_bitmaps = 0;
    rect m_frame_size;
    float m_frame_rate = 30.0f;
    int m_version = 0;
    int m_loaded_bytes = 0;
    int m_file_end = 0;
    long long m_decoded_bytes = 0;
    bool m_has_init_actions = false;
};

class sprite_definition : public movie_definition_sub
{
public:
    static constexpr int type_code = TYPE_SPRITE_DEFINITION;

    // Without an owning movie: the one-frame definition of an empty clip.
    explicit sprite_definition(movie_definition_sub* owner);
    ~sprite_definition() override;

    bool is(int type) const override
    {
        return type == TYPE_SPRITE_DEFINITION || type == TYPE_MOVIE_DEFINITION_SUB || type == TYPE_CHARACTER_DEF;
    }

    // Reads the rest of a DefineSprite tag after its id.
    void read(stream* in);

    int get_version() const override { return m_owner ? m_owner->get_version() : 0; }
    float get_width_pixels() const override { return 1.0f; }
    float get_height_pixels() const override { return 1.0f; }
    float get_frame_rate() const override { return m_owner ? m_owner->get_frame_rate() : 0.0f; }
    player* get_player() const override { return m_owner ? m_owner->get_player() : nullptr; }

    const frame_list* get_playlist(int frame) const override;
    const frame_list* get_init_actions(int) const override { return nullptr; }
    bool get_labeled_frame(const char* label, int* frame) const override;
    character_def* get_exported_resource(const char* name) const override;
    character_def* get_character_def(int id) const override;
    font* get_font(int id) const override;
    bitmap_character_def* get_bitmap_character(int id) const override;
    sound_sample* get_sound_sample(int id) const override;

    void add_character(int id, character_def* def) override;
    void add_font(int id, font* f) override;
    void add_bitmap_character(int id, bitmap_character_def* def) override;
    void add_sound_sample(int id, sound_sample* sample) override;
    void export_resource(const char* name, character_def* def) override;
    void add_frame_name(const char* label) override;
    void add_init_action(int sprite_id, execute_tag* tag) override;
    bool reserve_decoded_bytes(long long bytes) override { return m_owner->reserve_decoded_bytes(bytes); }
    void release_decoded_bytes(long long bytes) override { m_owner->release_decoded_bytes(bytes); }

private:
    // Not counted: the owning movie holds this sprite in its dictionary.
    movie_definition_sub* m_owner;
    hash<rt_stringi, int, stringi_hash_functor<rt_stringi>> m_named_frames;
};

// Plays the movie through once with drawing and sound switched off, so that
// its definitions compute the data the cache file keeps (for shapes, the
// meshes of the scales they are drawn at). A movie stopped more than ten
// times in a row, or one that does not reach its last frame in the steps a
// forward play needs, is given up.
void precompute_cached_data(movie_def_impl* def);

} // namespace flint
