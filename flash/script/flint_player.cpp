/*
 * Runs the life of one script player: it fills the global object with built-ins, loads movies
 * through a host-supplied opener into a library keyed by path, and recycles display characters.
 * The heap holds counted references to script objects; clear_garbage takes out those without the
 * current mark, while three pools keep retired characters for create_instance to hand out again.
 * Opener, factories, interned static strings, shared libraries and the stack of movies being read
 * are process-wide, so all players share them. The opener and the factories have to be registered
 * before load_file can succeed.
 */
#include "flash/script/flint_player.h"

#include "flash/base/rt_file.h"
#include "flash/base/rt_loadlib.h"
#include "flash/base/rt_random.h"
#include "flash/base/rt_timer.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_array.h"
#include "flash/script/flint_date.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_globals.h"
#include "flash/script/flint_math.h"
#include "flash/player/flint_broadcaster.h"
#include "flash/player/flint_key.h"
#include "flash/player/flint_mcloader.h"
#include "flash/player/flint_package.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sound_object.h"
#include "flash/player/flint_sprite.h"
#include "flash/player/flint_transform.h"
#include "flash/script/flint_standard.h"
#include "flash/script/flint_textformat.h"
#include "flash/text/flint_edit_text.h"

#include <cinttypes>
#include <cstdio>

namespace flint
{

namespace
{

texture_loader_callback s_texture_loader = nullptr;
string_hash<rt_string*>* s_static_strings = nullptr;

// Returns the table's one copy of the text, adding it on first use, so equal strings interned in
// the same table share a pointer. The table's owner frees the copies, and a returned pointer holds
// only until that table is emptied. Null means the copy could not be allocated.
const rt_string* intern_into(string_hash<rt_string*>& table, const rt_string& text)
{
    rt_string* found = nullptr;
    if (table.get(text, &found))
        return found;
    rt_string* copy = new (swf::MemHint_None) rt_string(text);
    if (!copy)
        return nullptr;
    copy->set_constant(true);
    table.add(*copy, copy);
    return copy;
}

} // namespace

character* character::replace_me(const char*)
{
    return nullptr;
}

bool character::register_class(const char*, as_function*)
{
    return false;
}

void register_texture_loader_callback(texture_loader_callback callback)
{
    s_texture_loader = callback;
}

texture_loader_callback get_texture_loader_callback()
{
    return s_texture_loader;
}

void character::set_definition(character_def* definition)
{
    if (m_definition.get_ptr() != definition)
        m_definition = definition;
}

// Clearing through member_table also raises the layout version, so look-ups remembered for the old
// members no longer count as valid.
void character::release_members()
{
    m_members.clear();
}

namespace
{

file_opener_callback s_opener_function = nullptr;
fscommand_callback s_fscommand_handler = nullptr;
bool s_use_cache_files = false;
const char* const s_flint_version = "LINUX";
string_hash<rt_loadlib*>* s_shared_libs = nullptr;
// Indexed by factory_slot: sprite 0, generic character 1, edit text 2. A new kind needs a slot
// there and a larger array here.
instance_factory s_instance_factories[3] = {nullptr, nullptr, nullptr};
movie_instance_factory s_movie_instance_factory = nullptr;

// The movies being read, innermost last: an import of one of them would
// read it again without end.
struct loading_movie
{
    // Part of the match in resolve_import: two players may read the same path without blocking
    // each other.
    player* owner;
    rt_string path;
};
array<loading_movie> s_loading;

// Turns an import's address into a movie for the player whose movie is innermost in s_loading,
// relative to that player's work directory. Null when no movie is being read, when the address
// does not resolve, or when the import would close a circle. Say a imports b and b imports a:
// s_loading holds a and b, the second request matches a at k = 0, and the import is refused.
movie_definition_sub* resolve_import(const char* url)
{
    if (s_loading.size() == 0)
        return nullptr;
    player* owner = s_loading.back().owner;
    rt_string full_path;
    if (!get_full_url(owner->get_workdir(), url, &full_path))
        return nullptr;
    // The whole stack is searched, not just its top, since a circle can run through several
    // movies. The library cannot stop it, because create_movie enters a movie there after reading
    // it.
    for (int k = 0; k < s_loading.size(); ++k)
        if (s_loading[k].owner == owner && rt_string::stricmp(s_loading[k].path.c_str(), full_path.c_str()) == 0)
            return nullptr;
    return owner->create_movie(full_path.c_str());
}

int factory_slot(int kind)
{
    switch (kind)
    {
    case AS_SPRITE: return 0;
    case AS_GENERIC_CHARACTER: return 1;
    case AS_EDIT_TEXT: return 2;
    default: return -1;
    }
}

void as_global_get_version(const fn_call& call)
{
    call.result->set_string(get_flint_version());
}

} // namespace

// Answers width and height from the root movie's definition at each read, so the result follows a
// change of root movie. Any other name gives false without a look at own members or the prototype.
bool as_stage::get_member(const rt_stringi& name, as_value* result)
{
    const bool width = name == "width";
    if (!width && !(name == "height"))
        return false;
    player* owner = get_player();
    character* root = owner ? owner->get_root_movie() : nullptr;
    if (movie_definition_sub* movie = root ? cast_to<movie_definition_sub>(root->get_definition()) : nullptr)
    {
        result->set_double(width ? movie->get_width_pixels() : movie->get_height_pixels());
        return true;
    }
    // Without a movie the size set at construction stands.
    return as_object::get_member(name, result);
}

// The global object must exist before action_init, which stores the built-ins in it. The context
// keeps a plain pointer to the player, which the destructor takes out again.
player::player(player_context* context) : m_context(context)
{
    m_global = new as_object(this);
    as_object* stage = new as_stage(this);
    m_stage = stage;
    stage->set_member("width", as_value(1));
    stage->set_member("height", as_value(1));
    action_init();
    if (m_context)
        m_context->m_players.push_back(this);
    // Movies that ask for random numbers get a different sequence each run.
    const int skip = static_cast<int>(rt_timer::get_systime() & 0xFF);
    // The low byte of the system time gives 0 to 255 draws to discard; a time of 1000, for
    // instance, skips 232.
    for (int k = 0; k < skip; ++k)
        rt_random::next_random();
}

// The order matters: pools, root and global let go first, then clear_heap makes the remaining
// objects drop what they hold. Only then is the library checked, so that references from heap
// objects do not show up as leaked definitions. The interned strings are freed last, after the
// objects that may use them.
player::~player()
{
    clear_unused_instances();
    m_root = nullptr;
    m_global = nullptr;
    if (m_context)
    {
        array<player*>& players = m_context->m_players;
        for (int k = 0; k < players.size(); ++k)
            if (players[k] == this)
            {
                players.remove(k);
                break;
            }
    }
    clear_heap();
    clear_library();
    m_stage = nullptr;
    for (auto it = m_const_strings.begin(); it != m_const_strings.end(); ++it)
        destruct(it->second);
    m_const_strings.clear();
}

// Stores the built-ins with the not-enumerated flag, so they stay out of a script's listing of the
// global object. Objects made here, such as Key, survive collection because the walk from the
// global object reaches them.
void player::action_init()
{
    m_start_ticks = rt_timer::get_ticks();
    as_object* global = m_global.get_ptr();
    global->set_mark(m_generation);
    auto native = [](as_c_function_ptr function) {
        as_value value;
        value.set_as_c_function(function);
        return value;
    };
    // The built-in classes add their constructors and objects as they come.
    global->builtin_member("trace", native(as_global_trace));
    global->builtin_member("Object", native(as_global_object_ctor));
    global->builtin_member("String", native(as_global_string_ctor));
    global->builtin_member("Number", native(as_global_number_ctor));
    global->builtin_member("Boolean", native(as_global_boolean_ctor));
    global->builtin_member("getVersion", native(as_global_get_version));
    // Member names ignore case, so scripts that write Math find this entry too.
    global->builtin_member("math", as_value(math_init(this)));
    global->builtin_member("Array", array_init(this));
    global->builtin_member("parseInt", native(as_global_parse_int));
    global->builtin_member("parseFloat", native(as_global_parse_float));
    global->builtin_member("isNaN", native(as_global_isnan));
    global->builtin_member("Date", native(as_global_date_ctor));
    global->builtin_member("ASSetPropFlags", native(as_global_assetpropflags));
    global->builtin_member("setInterval", native(as_global_setinterval));
    global->builtin_member("clearInterval", native(as_global_clearinterval));
    global->builtin_member("getActiveController", native(as_global_get_active_controller));
    global->builtin_member("TextFormat", native(as_global_textformat_ctor));
    global->builtin_member("TextField", native(as_global_textfield_ctor));
    global->builtin_member("Color", native(as_global_color_ctor));
    global->builtin_member("Sound", native(as_global_sound_ctor));
    global->builtin_member("NetConnection", native(as_global_netconnection_ctor));
    global->builtin_member("NetStream", native(as_global_netstream_ctor));
    global->builtin_member("AsBroadcaster", as_value(broadcaster_init(this)));
    global->builtin_member("flash", as_value(flash_init(this)));
    global->builtin_member("MovieClip", native(as_global_movieclip_ctor));
    global->builtin_member("Key", as_value(key_init(this)));
    global->builtin_member("MovieClipLoader", native(as_global_mcloader_ctor));
    global->builtin_member("Selection", as_value(selection_init(this)));
    as_value version;
    version.set_tu_string(*get_const_string("flint"));
    global->builtin_member("$version", version);
}

void player::verbose_parse(bool on)
{
    set_verbose_parse(on);
}

void player::verbose_action(bool on)
{
    set_verbose_action(on);
}

// The string belongs to this player and lasts until its destructor; get_static_string serves text
// that must outlive a player.
const rt_string* player::get_const_string(const rt_string& name)
{
    return intern_into(m_const_strings, name);
}

character* player::replace_with_image(character*, void*)
{
    return nullptr;
}

// Gives the library's movie for the path, reading it on first request; a null path counts as an
// empty one. The returned pointer is not counted for the caller: the library's reference keeps the
// movie alive. A failure to open leaves no library entry, so a later call tries again.
movie_definition_sub* player::create_movie(const char* path)
{
    const rt_stringi key(path ? path : "");
    smart_ptr<character_def> existing;
    // A path already in the library returns here, before any file is opened. An entry that is not
    // a movie gives null.
    if (m_library.get(key, &existing))
        return cast_to<movie_definition_sub>(existing.get_ptr());
    if (!s_opener_function)
    {
        log_error("error: no file opener function; can't create movie.\tSee flint::register_file_opener_callback\n");
        return nullptr;
    }
    rt_file* in = s_opener_function(key.c_str());
    if (!in)
    {
        log_error("failed to open '%s'; can't create movie.\n", key.c_str());
        return nullptr;
    }
    if (in->get_error() != 0)
    {
        log_error("error: file opener can't open '%s'\n", key.c_str());
        destruct(in);
        return nullptr;
    }
    ensure_loaders_registered();
    smart_ptr<movie_def_impl> definition = new movie_def_impl(0, this);
    // Pushed before the read and popped after it, since imports met while reading come back into
    // create_movie through resolve_import. Nested reads push and pop in pairs, so the innermost
    // movie is the last entry.
    s_loading.push_back(loading_movie{this, key.to_string()});
    set_import_resolver(resolve_import);
    definition->read(in);
    s_loading.resize(s_loading.size() - 1);
    if (s_use_cache_files)
    {
        // The suffix is added to the full name: intro.swf looks for intro.swf.gsc through the same
        // opener. A missing or unreadable cache is passed over silently and the movie stays as
        // read.
        rt_string cache_path = key.to_string();
        cache_path += ".gsc";
        if (rt_file* cache = s_opener_function(cache_path.c_str()))
        {
            if (cache->get_error() == 0)
                definition->input_cached_data(cache);
            destruct(cache);
        }
    }
    m_library.set(key, definition.get_ptr());
    return definition.get_ptr();
}

void player::set_root(root* movie_root)
{
    m_movie_root = movie_root;
}

void player::notify_key_event(int key_code, bool down)
{
    if (root* r = get_root())
        r->notify_key_event(this, key_code, down);
}

void player::notify_key_object(int key_code, bool down)
{
    as_value value;
    // Key is looked up by name at each event, so a script that replaces it with another kind of
    // object makes the cast fail and the event ends in the log.
    as_key* key = m_global && m_global->get_member("Key", &value) ? cast_to<as_key>(value.to_object()) : nullptr;
    if (!key)
    {
        log_error("flint::notify_key_event(): no Key built-in\n");
        return;
    }
    // Keeps the object alive through the call even if its last other reference goes meanwhile.
    smart_ptr<as_key> hold(key);
    if (down)
        key->set_key_down(key_code);
    else
        key->set_key_up(key_code);
}

// Each call makes a new instance, though calls with the same path share one definition from the
// library. Null when the movie can't be created, no movie factory is registered, or the factory
// gives nothing.
smart_ptr<character> player::load_file(const char* path)
{
    movie_definition_sub* definition = create_movie(path);
    if (!definition)
    {
        std::fprintf(stderr, "error: can't create a movie from '%s'\n", path ? path : "");
        return nullptr;
    }
    smart_ptr<character> root = s_movie_instance_factory ? s_movie_instance_factory(this, definition) : nullptr;
    if (!root)
    {
        std::fprintf(stderr, "error: can't create movie instance\n");
        return nullptr;
    }
    return root;
}

void player::clear_library()
{
    for (auto it = m_library.begin(); it != m_library.end(); ++it)
    {
        character_def* definition = it->second.get_ptr();
        // The library itself accounts for one reference, so a count of 3 is reported as 2. This is
        // a report only: a definition held elsewhere lives on after the library lets go.
        if (definition && definition->get_ref_count() > 1)
        {
            std::printf("memory leaks is found out: on exit movie_definition_sub ref_count > 1\n");
            std::printf("this = 0x%" PRIxPTR ", ref_count = %d\n", reinterpret_cast<std::uintptr_t>(definition),
                        definition->get_ref_count() - 1);
        }
    }
    m_library.clear();
}

bool player::heap_contains(const as_object* object) const
{
    for (int k = 0; k < m_heap.size(); ++k)
        if (m_heap[k].get_ptr() == object)
            return true;
    return false;
}

// Marks what the global object reaches, then takes every object without the current mark out of
// the heap. The pass does not advance m_generation, and an object that the global object does not
// reach stays only if it already bears the current mark.
void player::clear_garbage()
{
    if (m_global)
        m_global->this_alive();
    for (int k = m_heap.size() - 1; k >= 0; --k)
    {
        // The swap below cannot cause this by itself, as it removes one slot per step; the test
        // covers a heap that became shorter in some other way during the walk.
        if (k >= m_heap.size())
            continue;
        smart_ptr<as_object> object = m_heap[k];
        if (!object || object->get_mark() == m_generation)
            continue;
        // Beside the heap and this walk, someone else holds it: cut the
        // references back to it so that cycles through it can go.
        if (object->get_ref_count() > 2)
        {
            // Take two unreachable objects A and B that refer to each other. At A the count is 3:
            // heap, this walk and B. The walk from A makes B drop A, so A is freed once its slot
            // and the local reference go, and that releases its hold on B.
            visited_set visited;
            object->clear_refs(&visited, object.get_ptr());
        }
        // The last object fills the gap, so removal is cheap but heap order is not kept. Going
        // from the end down, the moved object has already been looked at: with 5 objects and k =
        // 2, number 4 moves to 2 and the walk goes on at 1.
        m_heap[k] = m_heap.back();
        m_heap.resize(m_heap.size() - 1);
    }
}

void player::clear_heap()
{
    // Each object lets go of everything it holds, which breaks every cycle
    // scripts made; objects held outside then outlive the heap harmlessly.
    for (int k = 0; k < m_heap.size(); ++k)
        if (m_heap[k])
            m_heap[k]->drop_all_refs();
    m_heap.clear();
}

void player::set_instance_factory(int kind, instance_factory factory)
{
    const int slot = factory_slot(kind);
    if (slot >= 0)
        s_instance_factories[slot] = factory;
}

void player::set_movie_instance_factory(movie_instance_factory factory)
{
    s_movie_instance_factory = factory;
}

// Makes an instance through the kind's factory when the pool is empty, else reuses the pool's last
// one. The kind must be one that factory_slot knows, as its result is used as an index unchecked;
// the three callers below pass just those. The root is applied to reused sprites only, since the
// factory takes no root.
character* player::create_instance(array<smart_ptr<character>>& pool, int kind, character_def* definition,
                                   character* root, character* parent, int id)
{
    if (pool.size() == 0)
    {
        instance_factory factory = s_instance_factories[factory_slot(kind)];
        return factory ? factory(this, definition, parent, id) : nullptr;
    }
    character* instance = pool.back().get_ptr();
    if (kind == AS_SPRITE)
        instance->set_root(root);
    instance->set_definition(definition);
    instance->recycle(parent, id);
    // Only the pool holds it: an earlier pass took it out of the heap.
    if (instance->get_ref_count() == 1)
        m_heap.push_back(instance);
    // Without the current mark, the next collection could take the reused instance out of the heap
    // before the global object reaches it.
    instance->set_mark(m_generation);
    // The heap holds it now, so leaving the pool does not free it.
    pool.resize(pool.size() - 1);
    return instance;
}

character* player::create_sprite_instance(character_def* definition, character* root, character* parent, int id)
{
    return create_instance(m_sprite_pool, AS_SPRITE, definition, root, parent, id);
}

character* player::create_generic_character(character_def* definition, character* parent, int id)
{
    return create_instance(m_generic_pool, AS_GENERIC_CHARACTER, definition, nullptr, parent, id);
}

character* player::create_edit_text_character(character_def* definition, character* parent, int id)
{
    return create_instance(m_text_pool, AS_EDIT_TEXT, definition, nullptr, parent, id);
}

// Retires a character into the pool of its kind, where create_instance picks it up later. Kinds
// without a pool only lose their weak links and keep their members.
void player::notify_unused_instance(character* instance)
{
    if (!instance)
        return;
    // Keeps the instance alive while references to it are dropped below.
    smart_ptr<character> hold(instance);
    // Weak links to the old use (a child's parent, a script's target) read
    // null from here on.
    instance->detach_weak_proxy();
    if (instance->is(AS_GENERIC_CHARACTER))
    {
        // A pooled character would otherwise keep its definition alive for as long as it waits.
        instance->set_definition(nullptr);
        m_generic_pool.push_back(instance);
    }
    else if (instance->is(AS_EDIT_TEXT))
    {
        instance->set_text_value("", false);
        m_text_pool.push_back(instance);
    }
    else if (instance->is(AS_SPRITE))
        m_sprite_pool.push_back(instance);
    else
        return;
    instance->release_members();
    visited_set visited;
    // With the instance passed as the dying object, it and the objects it reaches drop their
    // references to it, so cycles back to a pooled character are cut. Its references to other
    // objects are not touched by this walk.
    instance->clear_refs(&visited, instance);
}

// Drops the pools' references only; an instance that the heap or someone else still holds lives
// on.
void player::clear_unused_instances()
{
    m_sprite_pool.clear();
    m_generic_pool.clear();
    m_text_pool.clear();
}

void register_file_opener_callback(file_opener_callback opener)
{
    s_opener_function = opener;
}

file_opener_callback get_file_opener_callback()
{
    return s_opener_function;
}

void register_fscommand_callback(fscommand_callback handler)
{
    s_fscommand_handler = handler;
}

fscommand_callback get_fscommand_callback()
{
    return s_fscommand_handler;
}

// Affects movies read from now on; one already in the library is returned without a look for its
// cache.
void set_use_cache_files(bool on)
{
    s_use_cache_files = on;
}

const char* get_flint_version()
{
    return s_flint_version;
}

// The table is made on first use and owns the libraries put in it. The reference is good until
// clear_shared_libs, after which the next call starts an empty table.
string_hash<rt_loadlib*>& get_shared_libs()
{
    if (!s_shared_libs)
        s_shared_libs = new string_hash<rt_loadlib*>();
    return *s_shared_libs;
}

void clear_shared_libs()
{
    if (!s_shared_libs)
        return;
    for (auto it = s_shared_libs->begin(); it != s_shared_libs->end(); ++it)
        delete it->second;
    delete s_shared_libs;
    s_shared_libs = nullptr;
}

// Shared by all players and kept until clear_static_strings. Null when the table or the copy can't
// be allocated.
const rt_string* get_static_string(const rt_string& text)
{
    if (!s_static_strings)
        s_static_strings = new (swf::MemHint_None) string_hash<rt_string*>;
    return s_static_strings ? intern_into(*s_static_strings, text) : nullptr;
}

// Every pointer get_static_string gave out is dead after this; a later call there builds a new
// table.
void clear_static_strings()
{
    if (!s_static_strings)
        return;
    for (auto it = s_static_strings->begin(); it != s_static_strings->end(); ++it)
        destruct(it->second);
    destruct(s_static_strings);
    s_static_strings = nullptr;
}

} // namespace flint
