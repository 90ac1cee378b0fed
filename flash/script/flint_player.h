// The player of one movie with its context, and the parts of display
// characters that the script machine and the instance pools need.
#pragma once

#include "flash/loader/flint_character_def.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/script/flint_object.h"

#include <cstdint>

class ZavovoZO;

namespace flint
{

class display_list;
struct render_state;
using display_callback = void (*)(render_state& state, void* user_data);

// A display character: a script object with a place in the display tree (a
// weak parent link, an id, a depth, a name), its local transforms held by
// reference (to the placing tag's values or the shared identities, so that
// placing thousands of shapes copies nothing) and its world transforms,
// cached and recomputed only below the highest changed ancestor.
// What a character shown on a 3D surface asks of that surface
// (flash/render's scene_node).
class scene_link
{
public:
    // The pointer in movie pixels, found on the surface.
    virtual void get_world_mouse(int* x, int* y) = 0;

protected:
    ~scene_link() = default;
};

class character : public as_object
{
public:
    static constexpr int type_code = AS_CHARACTER;

    enum play_state
    {
        PLAY = 0,
        STOP = 1,
    };

    // Values of the character's own once a script, a replacement or the game
    // changes them; also the display callback.
    struct custom
    {
        FLINT_RUNTIME_ALLOCATED
        cxform m_cxform;
        matrix m_matrix;
        effect m_effect;
        display_callback m_callback = nullptr;
        void* m_callback_data = nullptr;
    };

    // What dragging needs; the root clip holds it.
    struct drag_state
    {
        // Weak: a dragged clip may be removed and collected mid-drag.
        weak_ptr<character> m_character;
        bool m_origin_set = false;
        bool m_lock_center = false;
        bool m_bound = false;
        float m_bound_x0 = 0, m_bound_y0 = 0, m_bound_x1 = 0, m_bound_y1 = 0;
        float m_offset_x = 0, m_offset_y = 0;
    };

    character(player* owner, character* parent, int id);
    ~character() override;
    bool is(int code) const override { return code == AS_CHARACTER || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool set_member(const rt_stringi& name, const as_value& value) override;
    bool get_standard_member(int member, as_value* result) override;
    bool set_standard_member(int member, const as_value& value) override;
    void advance(float) override { m_need_advance = false; }

    // The parent, or null; a dead link is cleared first.
    character* get_parent() const { return m_parent.get_ptr(); }
    void set_parent(character* parent) { m_parent = parent; }
    int get_depth() const { return m_depth; }
    void set_depth(int depth) { m_depth = depth; }
    int get_id() const { return m_id; }
    const rt_string& get_name() const { return m_name; }
    // A parent's display list re-indexes the child under its new name.
    void set_name(const char* name);
    void set_name(const rt_string& name) { set_name(name.c_str()); }

    // ---- transforms
    const matrix& get_matrix() const { return *m_matrix_ref; }
    const cxform& get_cxform() const { return *m_cxform_ref; }
    const effect& get_effect() const { return *m_effect_ref; }
    const matrix* get_matrix_ref() const { return m_matrix_ref; }
    const cxform* get_cxform_ref() const { return m_cxform_ref; }
    const effect* get_effect_ref() const { return m_effect_ref; }
    // Point at a shared value (the caller keeps it alive); null means identity.
    // The matrix and colour transform raise their changed flags when the
    // reference changes.
    void set_matrix_ref(const matrix* m);
    void set_cxform_ref(const cxform* cx);
    void set_effect_ref(const effect* e);
    // Gives the character its own copy of the value.
    void set_matrix(const matrix& m);
    void set_cxform(const cxform& cx);
    void set_effect(const effect& e);
    custom* get_custom() const { return m_custom; }
    custom* get_or_create_custom();
    bool matrix_changed() const { return m_matrix_changed; }
    bool cxform_changed() const { return m_cxform_changed; }

    const matrix& get_world_matrix();
    const cxform& get_world_cxform();
    character* get_world_matrix_root_change();
    character* get_world_cxform_root_change();
    virtual void update_world_matrix();
    virtual void update_world_cxform();

    float get_ratio() const { return m_ratio; }
    void set_ratio(float ratio) { m_ratio = ratio; }
    int get_clip_depth() const { return m_clip_depth; }
    void set_clip_depth(int depth) { m_clip_depth = static_cast<std::uint16_t>(depth); }
    bool get_visible() const { return m_visible; }
    // The node that shows this character on a 3D surface, or null; a movie
    // clip linked to one is left out of the screen display, and it and its
    // children find the pointer on the surface.
    scene_link* get_scene_node() const { return m_scene_node; }
    void set_scene_node(scene_link* node) { m_scene_node = node; }
    void set_visible(bool visible) { m_visible = visible; }
    bool get_need_advance() const { return m_need_advance; }
    void set_need_advance(bool on) { m_need_advance = on; }
    // Raises the needs-advance flag here and on every live ancestor.
    void notify_need_advance();

    // ---- display interface
    virtual void display() {}
    virtual void get_bound(rect* bound);
    // In twips; 0 for tiny or undefined sizes.
    virtual float get_width();
    virtual float get_height();
    virtual character_def* get_character_def() { return nullptr; }
    // The top of the tree this character is in (the root clip holds the drag
    // and mouse state).
    virtual character* get_root_movie();
    virtual void get_mouse_state(int* x, int* y, int* buttons);
    virtual void get_drag_state(drag_state* state);
    virtual void set_drag_state(const drag_state&) {}
    virtual bool get_accept_anim_moves() { return true; }
    virtual void execute_frame_tags(int /*frame*/, bool /*state_only*/ = false) {}
    virtual bool goto_frame(int /*frame*/) { return false; }
    virtual int get_current_frame() const { return -1; }
    virtual int get_frame_count() const { return -1; }
    virtual void set_play_state(play_state) {}
    virtual play_state get_play_state() const { return STOP; }
    virtual void construct() {}
    virtual bool has_keypress_event() { return false; }
    // Mouse input: the character under the point (x, y in the parent's
    // coordinates, twips) that takes it, and whether this one takes it.
    virtual character* get_topmost_mouse_entity(float /*x*/, float /*y*/) { return nullptr; }
    virtual bool hit_test(float /*x*/, float /*y*/) { return false; }
    virtual bool can_handle_mouse_event() { return false; }
    virtual bool is_enabled() { return true; }
    // Set once a script assigns a mouse handler member (onPress ...).
    bool get_mouse_handler() const { return m_mouse_handler; }
    void set_mouse_handler(bool on) { m_mouse_handler = on; }
    // The display list of a movie clip; null for the other kinds.
    virtual display_list* get_display_list() { return nullptr; }
    void set_display_callback(display_callback callback, void* data);
    void do_display_callback();
    void do_mouse_drag();

    // Display-list operations used by loadMovie/unloadMovie.
    virtual void remove_display_object(character* /*child*/) {}
    virtual void clear_display_objects() {}
    // Puts an instance of the named movie in this character's place.
    virtual character* replace_me(const char* full_path);

    // Reuse from a pool: the instance takes its new definition and place and
    // starts without script members.
    character_def* get_definition() const { return m_definition.get_ptr(); }
    void set_definition(character_def* definition);
    virtual void recycle(character* parent, int id);
    // Movie clips keep the root they play under.
    virtual void set_root(character* /*root*/) {}
    // Text fields show the text.
    virtual void set_text_value(const char* /*text*/, bool /*html*/) {}
    // Releases every member value and frees the member table.
    void release_members();
    // The exported definition registerClass names gets the constructor; false
    // when there is no such export.
    virtual bool register_class(const char* export_name, as_function* constructor);

private:
    weak_ptr<character> m_parent;
    smart_ptr<character_def> m_definition;
    int m_depth = 0;
    int m_id;
    rt_string m_name;
    const cxform* m_cxform_ref = &cxform::identity;
    const matrix* m_matrix_ref = &matrix::identity;
    const effect* m_effect_ref;
    custom* m_custom = nullptr;
    cxform m_world_cxform;
    matrix m_world_matrix;
    float m_ratio = 0;
    std::uint16_t m_clip_depth = 0;
    bool m_matrix_changed = true;
    bool m_cxform_changed = true;
    bool m_visible = true;
    scene_link* m_scene_node = nullptr;
    bool m_need_advance = true;
    bool m_mouse_handler = false;
};

// What a display callback is handed: the character and copies of its world
// transforms.
struct render_state
{
    character* m_character;
    matrix m_matrix;
    cxform m_cxform;
};

// The shared identity effect: blend mode 0, no filters.
const effect& identity_effect();

// The texture an image file becomes; the engine's loader returns it, null
// when it has none.
using texture_loader_callback = void* (*)(const char* path, int width, int height);
void register_texture_loader_callback(texture_loader_callback callback);
texture_loader_callback get_texture_loader_callback();

class player_context;
class glyph_provider;
class bitmap_glyph_provider;
class root;
class character_def;
class movie_definition_sub;
class rt_file;
class rt_loadlib;

// The Stage object: its "width" and "height" are the current root movie's
// size in pixels; it answers no other member.
class as_stage : public as_object
{
public:
    static constexpr int type_code = AS_STAGE;
    explicit as_stage(player* owner) : as_object(owner) {}
    bool is(int code) const override { return code == AS_STAGE || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
};

// Makes a new display instance of one kind (movie clip, generic character,
// text field) when its pool is empty; installed by the display layer. The
// instance enters the player's heap on construction.
using instance_factory = character* (*)(player* owner, character_def* definition, character* parent, int id);
// Makes the running instance of a loaded movie (its root); installed by the
// display layer.
using movie_instance_factory = smart_ptr<character> (*)(player* owner, movie_definition_sub* definition);

// Opens a movie file: a new file, in its error state when it could not be read.
using file_opener_callback = rt_file* (*)(const char* path);
using fscommand_callback = void (*)(character* movie, const char* command, const char* arguments);

// One movie's script world: the global object, the Stage, the interned
// names, the definitions loaded by path, the object heap with its
// mark-and-sweep collector, and the pools that recycle display instances.
class player : public ref_counted
{
public:
    explicit player(player_context* context = nullptr);
    ~player() override;

    as_object* get_global() const { return m_global.get_ptr(); }
    as_object* get_stage() const { return m_stage.get_ptr(); }
    character* get_root_movie() const { return m_root.get_ptr(); }
    void set_root_movie(character* root) { m_root = root; }
    // The movie root at play (held weakly; it holds the player's root clip).
    root* get_root() const { return m_movie_root.get_ptr(); }
    void set_root(root* movie_root);
    // A key going up or down, passed to the current root (nothing without one).
    void notify_key_event(int key_code, bool down);
    // Gives the key to the global "Key" object (its state and listeners).
    void notify_key_object(int key_code, bool down);
    player_context* get_context() const { return m_context; }
    // The game handle that loaded this movie (not owned); natives and
    // fscommands reach the game through it.
    ZavovoZO* get_owner_fx() const { return m_owner_fx; }
    void set_owner_fx(ZavovoZO* owner) { m_owner_fx = owner; }

    // The interned copy of the name (case-sensitive), carrying the constant flag.
    const rt_string* get_const_string(const rt_string& name);

    // The data folder movies are read from; ends with a separator. Null
    // leaves it unchanged.
    // When set, text fields record the glyph quads they draw and replay them
    // while nothing changed (nothing in the game sets it).
    bool get_use_render_cache() const { return m_use_render_cache; }
    void set_use_render_cache(bool on) { m_use_render_cache = on; }
    const char* get_workdir() const { return m_workdir.c_str(); }
    void set_workdir(const char* folder)
    {
        if (folder)
            m_workdir = folder;
    }
    const rt_string& get_flash_vars() const { return m_flash_vars; }
    // Whether text fields record their glyph quads and replay them.
    bool get_render_caching() const { return m_render_caching; }
    void set_render_caching(bool on) { m_render_caching = on; }
    void set_flash_vars(const rt_string& vars) { m_flash_vars = vars; }
    std::uint64_t get_start_ticks() const { return m_start_ticks; }

    // Definitions by path (letter case ignored); a path loads once per player.
    movie_definition_sub* create_movie(const char* path);
    // The running root of the movie at path, or null.
    smart_ptr<character> load_file(const char* path);
    const stringi_hash<smart_ptr<character_def>>& get_chardef_library() const { return m_library; }

    // Set for good once a script of this player ran past the time budget:
    // the interpreter runs none of its scripts any more.
    void stop_scripts() { m_scripts_stopped = true; }
    bool scripts_stopped() const { return m_scripts_stopped; }

    // Enters the built-in globals; the constructor calls it.
    void action_init();
    void action_clear() {}
    void verbose_parse(bool on);
    void verbose_action(bool on);

    // The target's parent puts a display instance of the texture in place of
    // the target; null until bitmaps can be shown.
    virtual character* replace_with_image(character* target, void* texture);

    // ---- object heap and collector
    int get_generation() const { return m_generation; }
    void add_to_heap(as_object* object) { m_heap.push_back(object); }
    int heap_size() const { return m_heap.size(); }
    bool heap_contains(const as_object* object) const;
    // Starts a pass: from here every object counts as unreached until the
    // holders mark it.
    void set_as_garbage() { ++m_generation; }
    // Marks from _global, then drops the heap's reference to every object
    // left unmarked, breaking the cycles through it first.
    void clear_garbage();
    // Teardown: every object lets go of what it holds; the heap empties.
    void clear_heap();

    // ---- instance pools
    character* create_sprite_instance(character_def* definition, character* root, character* parent, int id);
    character* create_generic_character(character_def* definition, character* parent, int id);
    character* create_edit_text_character(character_def* definition, character* parent, int id);
    // Takes back an instance that left its display list for reuse.
    void notify_unused_instance(character* instance);
    void clear_unused_instances();
    int pooled_instances() const { return m_sprite_pool.size() + m_generic_pool.size() + m_text_pool.size(); }

    static void set_instance_factory(int kind, instance_factory factory);

    // Shared by every display list of this player: the snapshot each list's
    // advance walks, and the blend modes of the clips being drawn.
    array<smart_ptr<character>>& get_advance_stack() { return m_advance_stack; }
    array<int>& get_blend_mode_stack() { return m_blend_mode_stack; }
    static void set_movie_instance_factory(movie_instance_factory factory);

private:
    character* create_instance(array<smart_ptr<character>>& pool, int kind, character_def* definition,
                               character* root, character* parent, int id);
    void clear_library();

    array<smart_ptr<as_object>> m_heap;
    string_hash<rt_string*> m_const_strings;
    bool m_use_render_cache = false;
    int m_generation = 1;
    smart_ptr<as_object> m_global;
    smart_ptr<as_object> m_stage;
    std::uint64_t m_start_ticks = 0;
    smart_ptr<character> m_root;
    weak_ptr<root> m_movie_root;
    rt_string m_workdir;
    stringi_hash<smart_ptr<character_def>> m_library;
    rt_string m_flash_vars;
    player_context* m_context = nullptr;
    ZavovoZO* m_owner_fx = nullptr;
    bool m_scripts_stopped = false;
    bool m_render_caching = false;
    array<smart_ptr<character>> m_sprite_pool;
    array<smart_ptr<character>> m_generic_pool;
    array<smart_ptr<character>> m_text_pool;
    array<smart_ptr<character>> m_advance_stack;
    array<int> m_blend_mode_stack;
};

// What several players share: the list of live players (not owned).
class player_context : public ref_counted
{
public:
    player_context();
    ~player_context() override;
    player_context(const player_context&) = delete;
    player_context& operator=(const player_context&) = delete;
    const array<player*>& get_players() const { return m_players; }

    // The FreeType glyph provider the context's text draws with (owned).
    glyph_provider* get_glyph_provider() const { return m_glyph_provider; }
    // Takes the provider over, destroying the one held before.
    void set_glyph_provider(glyph_provider* provider);
    // The ".fnt" provider, asked before the FreeType one (owned).
    bitmap_glyph_provider* get_bitmap_glyph_provider() const { return m_bitmap_glyph_provider; }
    void set_bitmap_glyph_provider(bitmap_glyph_provider* provider);

private:
    friend class player;
    array<player*> m_players;
    glyph_provider* m_glyph_provider = nullptr;
    bitmap_glyph_provider* m_bitmap_glyph_provider = nullptr;
};

// ---- process-wide settings
void register_file_opener_callback(file_opener_callback opener);
file_opener_callback get_file_opener_callback();
void register_fscommand_callback(fscommand_callback handler);
fscommand_callback get_fscommand_callback();
void set_use_cache_files(bool on);
const char* get_flint_version();
string_hash<rt_loadlib*>& get_shared_libs();
void clear_shared_libs();

// The process-wide interned copy of the text, carrying the constant flag.
const rt_string* get_static_string(const rt_string& text);
void clear_static_strings();

} // namespace flint
