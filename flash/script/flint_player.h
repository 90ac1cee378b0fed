// The player of one movie with its context, and the parts of display
// characters that the script machine and the instance pools need.
#pragma once

#include "flash/loader/flint_character_def.h"
#include "flash/script/flint_object.h"

#include <cstdint>

namespace flint
{

// A display character as the script machine sees it: a script object with a
// parent, a depth, an id and a name, answering the path members ("_parent",
// "..", "_root" ...).
class character : public as_object
{
public:
    static constexpr int type_code = AS_CHARACTER;

    character(player* owner, character* parent, int id);
    bool is(int code) const override { return code == AS_CHARACTER || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool get_standard_member(int member, as_value* result) override;

    character* get_parent() const { return m_parent.get_ptr(); }
    void set_parent(character* parent) { m_parent = parent; }
    int get_depth() const { return m_depth; }
    void set_depth(int depth) { m_depth = depth; }
    int get_id() const { return m_id; }
    const rt_string& get_name() const { return m_name; }
    void set_name(const char* name) { m_name = name; }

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
};

// The texture an image file becomes; the engine's loader returns it, null
// when it has none.
using texture_loader_callback = void* (*)(const char* path, int width, int height);
void register_texture_loader_callback(texture_loader_callback callback);
texture_loader_callback get_texture_loader_callback();

class player_context;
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
    player_context* get_context() const { return m_context; }

    // The interned copy of the name (case-sensitive), carrying the constant flag.
    const rt_string* get_const_string(const rt_string& name);

    // The data folder movies are read from; ends with a separator. Null
    // leaves it unchanged.
    const char* get_workdir() const { return m_workdir.c_str(); }
    void set_workdir(const char* folder)
    {
        if (folder)
            m_workdir = folder;
    }
    const rt_string& get_flash_vars() const { return m_flash_vars; }
    void set_flash_vars(const rt_string& vars) { m_flash_vars = vars; }
    std::uint64_t get_start_ticks() const { return m_start_ticks; }

    // Definitions by path (letter case ignored); a path loads once per player.
    movie_definition_sub* create_movie(const char* path);
    // The running root of the movie at path, or null.
    smart_ptr<character> load_file(const char* path);
    const stringi_hash<smart_ptr<character_def>>& get_chardef_library() const { return m_library; }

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
    static void set_movie_instance_factory(movie_instance_factory factory);

private:
    character* create_instance(array<smart_ptr<character>>& pool, int kind, character_def* definition,
                               character* root, character* parent, int id);
    void clear_library();

    array<smart_ptr<as_object>> m_heap;
    string_hash<rt_string*> m_const_strings;
    int m_generation = 1;
    smart_ptr<as_object> m_global;
    smart_ptr<as_object> m_stage;
    std::uint64_t m_start_ticks = 0;
    smart_ptr<character> m_root;
    rt_string m_workdir;
    stringi_hash<smart_ptr<character_def>> m_library;
    rt_string m_flash_vars;
    player_context* m_context = nullptr;
    array<smart_ptr<character>> m_sprite_pool;
    array<smart_ptr<character>> m_generic_pool;
    array<smart_ptr<character>> m_text_pool;
};

// What several players share: the list of live players (not owned).
class player_context : public ref_counted
{
public:
    player_context() = default;
    ~player_context() override = default;
    const array<player*>& get_players() const { return m_players; }

private:
    friend class player;
    array<player*> m_players;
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
