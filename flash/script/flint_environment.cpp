/*
 * Resolves the names that running script code reads and writes, and loads files into characters. A
 * plain name is searched in the with scopes from the innermost outwards, then among the local
 * variables, then on the current target; reads go on to the standard names and the global object.
 * Names holding a path are split by parse_path and lead straight to a member of another object.
 * The look-up past the locals can be shortened by a cache slot, which relies on s_member_hit and
 * s_member_layout_version being kept up by the member tables.
 */
#include "flash/script/flint_environment.h"

#include "flash/flint_log.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <cctype>
#include <cstring>
#include <typeinfo>

namespace flint
{

as_environment::as_environment(player* owner) : m_player(owner) {}

as_environment::~as_environment() = default;

// Registers are counted from the end of the array: with four of them, 0 is index 3 and 3 is index
// 0. A number outside the range gives null, so callers have to test the answer.
as_value* as_environment::local_register(int r)
{
    const int index = m_local_register.size() - 1 - r;
    if (r < 0 || index < 0)
        return nullptr;
    return &m_local_register[index];
}

character* as_environment::get_target() const
{
    return cast_to<character>(m_target.get_ptr());
}

// A string is a path seen from the current target, and a string of length zero selects the
// fallback. If the path or the value leads to no character, the current target stays in place.
void as_environment::set_target(const as_value& target, as_object* fallback)
{
    if (target.is_string())
    {
        if (target.to_tu_string().size() == 0)
        {
            set_target(fallback);
            return;
        }
        if (character* found = cast_to<character>(find_target(target.to_tu_string().c_str())))
            set_target(found);
        return;
    }
    if (character* found = cast_to<character>(target.to_object()))
        set_target(found);
}

// Without a target this answers false and leaves result untouched.
bool as_environment::get_member(const rt_stringi& name, as_value* result) const
{
    return m_target ? m_target->get_member(name, result) : false;
}

void as_environment::set_member(const rt_stringi& name, const as_value& value)
{
    if (m_target)
        m_target->set_member(name, value);
}

as_object* as_environment::find_target(const char* path) const
{
    return m_target ? m_target->find_target(path) : nullptr;
}

as_object* as_environment::find_target(const as_value& path) const
{
    return m_target ? m_target->find_target(path) : nullptr;
}

const rt_string& as_environment::frame_slot::empty_name()
{
    // A local static lives until the program ends, so the returned reference can be kept by frame
    // slots of any lifetime.
    static const rt_string empty;
    return empty;
}

// Declaring a name again keeps the value it already has; only a new name starts as undefined.
bool as_environment::declare_local(const rt_string& name)
{
    if (find_local(name, false) >= 0)
        return true;
    return add_local(name, as_value());
}

bool as_environment::set_local(const rt_string& name, const as_value& value)
{
    const int index = find_local(name, false);
    if (index < 0)
        return add_local(name, value);
    m_local_frames[index].m_value = value;
    return true;
}

// Splits at the last colon, or at the last dot if there is no colon: "a.b:c" and "a.b.c" both give
// the path "a.b" and the name "c". Returns false and writes nothing when neither occurs. Either
// output may be null.
bool as_environment::parse_path(const rt_string& path, rt_string* target_path, rt_string* name)
{
    const char* text = path.c_str();
    const char* split = std::strrchr(text, ':');
    if (!split)
        split = std::strrchr(text, '.');
    if (!split)
        return false;
    const char* end = split;
    // "a/:x" names the variable x of a; "/:x" keeps the root's slash.
    if (*split == ':' && end - text >= 2 && end[-1] == '/')
        --end;
    if (target_path)
    {
        rt_string before;
        before.resize(static_cast<int>(end - text));
        std::memcpy(before.data(), text, static_cast<std::size_t>(end - text));
        // The characters were written past the string's own methods, so a hash kept from before
        // would no longer match them.
        before.invalidate_hash();
        *target_path = before;
    }
    if (name)
        *name = split + 1;
    return true;
}


// The answer for a path that cannot be resolved is undefined, without a fall back to the plain
// look-up. The with scopes and locals are not searched for a path, and scope_index is then left
// alone.
as_value as_environment::get_variable(const rt_string& name, const with_stack& scope, int* scope_index) const
{
    if (!name.may_be_path())
        return get_variable_raw(name, scope, scope_index);
    rt_string path;
    rt_string variable;
    if (parse_path(name, &path, &variable))
    {
        as_object* target = find_target(path.c_str());
        if (!target)
        {
            // A path unknown to the target gets a second try from the global object, so that
            // objects kept there can be reached from any target.
            player* owner = get_player();
            if (as_object* global = owner ? owner->get_global() : nullptr)
                target = global->find_target(path.c_str());
        }
        as_value result;
        if (target)
        {
            // Keeps the object alive while its member is read, since a property's getter can run
            // script code.
            smart_ptr<as_object> hold(target);
            as_value found;
            if (target->get_member(variable, &found))
                result = found;
        }
        return result;
    }
    // may_be_path is just a first filter; a name without a separator ends up here as a plain one.
    return get_variable_raw(name, scope, scope_index);
}

as_value as_environment::get_variable_raw(const rt_string& name, const with_stack& scope, int* scope_index) const
{
    // One value is filled and returned on every path, so that it is built in
    // the caller's place without further copies.
    as_value result;
    const rt_stringi& key = rt_stringi::view(name);
    // From the last entry down, so the innermost with block wins over the outer ones.
    for (int k = scope.size() - 1; k >= 0; --k)
    {
        as_object* object = scope[k].m_object.get_ptr();
        if (object && object->get_member(key, &result))
        {
            // Written only on a hit in a with scope, so the caller has to preset it to tell the
            // other cases apart.
            if (scope_index)
                *scope_index = k;
            return result;
        }
    }

    if (m_local_frames.size() > 0)
    {
        const int local = find_local(name, true);
        if (local >= 0)
        {
            result = m_local_frames[local].m_value;
            return result;
        }
    }
    get_variable_past_locals(name, &result);
    return result;
}

namespace
{

// Objects whose member look-up is the plain one (display-list names, own
// members and prototypes, built-in methods, standard members, each fixed by
// the name or counted by the member layout version): a look-up on them that
// ended in a member table entry ends there again while nothing moved.
bool plain_member_lookup(const as_object* object)
{
    // No target at all counts as plain: it cannot hide a name that is then found on the global
    // object.
    if (!object)
        return true;
    // Compares the exact dynamic type. A class derived from one of these may look members up in
    // its own way and is therefore not accepted, which a cast would let through.
    const std::type_info& type = typeid(*object);
    return type == typeid(sprite_instance) || type == typeid(as_object) || type == typeid(character) ||
           type == typeid(generic_character);
}

// Saves the place the last look-up left in s_member_hit, so it must be called before any other
// look-up runs. The name is kept by address, not by its text.
void remember_lookup(lookup_cache_slot* cache, const rt_string& name, const as_object* target,
                     as_object* receiver)
{
    cache->name = &name;
    cache->target = target;
    cache->holder = s_member_hit.holder;
    cache->index = s_member_hit.index;
    cache->receiver = receiver;
    cache->version = s_member_layout_version;
}

} // namespace

// Carries on where the with scopes and locals gave no answer: the target's members, the standard
// names, then the global object. With a cache slot, a hit in a member table is remembered and the
// next call with the same name object goes directly to the entry.
void as_environment::get_variable_past_locals(const rt_string& name, as_value* result_out,
                                              lookup_cache_slot* cache) const
{
    as_value& result = *result_out;
    as_object* target = m_target.get_ptr();
    // All three must match: the same name object, the same target and an unchanged layout version.
    // The version is what allows holder and index to be used unchecked; anything that moves or
    // adds members has to change it.
    if (cache && cache->name == &name && cache->target == target && cache->version == s_member_layout_version)
    {
        result = cache->holder->members().entry_at(cache->index).second;
        // A property has to run on the object the look-up began with, which differs from the
        // holder when the entry sits on a prototype.
        if (result.is_property())
            result.set_property_target(cache->receiver);
        return;
    }
    // Only interned names live as long as the slot.
    if (cache && !name.is_constant())
        cache = nullptr;
    const rt_stringi& key = rt_stringi::view(name);
    if (target)
    {
        // Cleared first, so that a holder set afterwards is known to come from this look-up. If it
        // is still null after a hit, the value came from somewhere other than a member table and
        // is not remembered.
        s_member_hit.holder = nullptr;
        if (target->get_member(key, &result))
        {
            if (cache && s_member_hit.holder && plain_member_lookup(target))
                remember_lookup(cache, name, target, target);
            return;
        }
    }

    player* owner = get_player();
    // Comes after the target's own members, so a member the target answers for wins over these
    // names. Without a player, the root, global and stage are null.
    switch (get_standard_member(key))
    {
    case M_THIS:
        result = as_value(m_target.get_ptr());
        return;
    case M_ROOT:
    case M_LEVEL0:
        result = as_value(owner ? owner->get_root_movie() : nullptr);
        return;
    case M_GLOBAL:
        result = as_value(owner ? owner->get_global() : nullptr);
        return;
    case M_STAGE:
        result = as_value(owner ? owner->get_stage() : nullptr);
        return;
    default:
        break;
    }

    if (as_object* global = owner ? owner->get_global() : nullptr)
    {
        s_member_hit.holder = nullptr;
        if (global->get_member(key, &result))
        {
            // The standard names were told apart above; the target's miss
            // holds as long as its look-up is the plain one.
            if (cache && s_member_hit.holder && plain_member_lookup(target) && plain_member_lookup(global))
                remember_lookup(cache, name, target, global);
            return;
        }
    }
    // A miss is written too, so the caller never reads an older value out of its slot.
    result.set_undefined();
}

// A path must lead from the current target to a character. Otherwise the value is dropped; unlike
// a read, a write does not try the path on the global object.
void as_environment::set_variable(const rt_string& name, const as_value& value, const with_stack& scope)
{
    if (!name.may_be_path())
    {
        set_variable_raw(name, value, scope);
        return;
    }
    rt_string path;
    rt_string variable;
    if (parse_path(name, &path, &variable))
    {
        if (character* target = cast_to<character>(find_target(path.c_str())))
        {
            smart_ptr<as_object> hold(target);
            target->set_member(variable, value);
        }
        return;
    }
    set_variable_raw(name, value, scope);
}

// Assigns to the first place that already knows the name: a with object from the innermost
// outwards, then a local. Failing both, the value goes to the target, existing there or not, and a
// new local is made only when there is no target.
void as_environment::set_variable_raw(const rt_string& name, const as_value& value, const with_stack& scope,
                                      lookup_cache_slot* cache)
{
    const rt_stringi& key = rt_stringi::view(name);
    for (int k = scope.size() - 1; k >= 0; --k)
    {
        as_object* object = scope[k].m_object.get_ptr();
        as_value found;
        if (object && object->get_member(key, &found))
        {
            object->set_member(key, value);
            return;
        }
    }
    const int local = m_local_frames.size() > 0 ? find_local(name, true) : -1;
    if (local >= 0)
    {
        m_local_frames[local].m_value = value;
        return;
    }
    if (m_target)
    {
        // A setter may change the environment's target while it runs, so both the object and the
        // pointer to it are held locally.
        smart_ptr<as_object> hold(m_target);
        as_object* target = m_target.get_ptr();
        // If set_existing_member refuses the remembered entry, the normal assignment below takes
        // over.
        if (cache && cache->name == &name && cache->target == target &&
            cache->version == s_member_layout_version && target->set_existing_member(cache->index, key, value))
            return;
        s_member_hit.holder = nullptr;
        target->set_member(key, value);
        // Remembered when the name went to an existing own member: no
        // standard member of that name took it.
        if (cache && name.is_constant() && s_member_hit.holder == target && plain_member_lookup(target) &&
            get_standard_member(key) == M_INVALID_MEMBER)
            remember_lookup(cache, name, target, target);
        return;
    }
    add_local(name, value);
}

// Removes references to the dying object. Values that refer to it directly become undefined; the
// other objects found on the way are collected in pending.
void as_environment::clear_refs(visited_set* visited, as_object* dying)
{
    if (m_target.get_ptr() == dying)
        m_target = nullptr;
    array<as_object*> pending;
    auto clear = [&](as_value& value) {
        as_object* object = value.to_object();
        if (!object)
            return;
        if (object == dying)
            value.set_undefined();
        else
            pending.push_back(object);
    };
    for (int k = 0; k < m_local_frames.size(); ++k)
        clear(m_local_frames[k].m_value);
    for (int k = 0; k < m_stack.size(); ++k)
        clear(m_stack[k]);
    for (as_value& value : m_global_register)
        clear(value);
    for (int k = 0; k < m_local_register.size(); ++k)
        clear(m_local_register[k]);
    // The collected objects may in turn lead to the dying one, so they are walked as well, with
    // visited recording those already seen.
    as_object::clear_refs_walk(&pending, visited, dying);
}

// Joins workdir and name as they are, so workdir has to end in its own separator: "data/" and
// "a.swf" give "data/a.swf". A refused name leaves result empty; a null name counts as an empty
// one and passes.
bool get_full_url(const char* workdir, const char* file_name, rt_string* result)
{
    *result = "";
    const char* name = file_name ? file_name : "";
    // Only names below the data folder: no root, no drive, no way up.
    if (name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':') || std::strchr(name, '\\') ||
        std::strchr(name, ':'))
        return false;
    for (const char* segment = name; *segment;)
    {
        const char* end = std::strchr(segment, '/');
        const std::size_t length = end ? static_cast<std::size_t>(end - segment) : std::strlen(segment);
        // Compares whole segments, so "a/../b" is refused while a file called "..b" is let
        // through.
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
            return false;
        if (!end)
            break;
        segment = end + 1;
    }
    *result = workdir ? workdir : "";
    *result += name;
    return true;
}

// Judges by the last four characters, ignoring case: 1 for .swf, 2 for .jpg, 3 for .3ds and 0 for
// the rest.
int get_file_type(const char* file_name)
{
    const std::size_t length = file_name ? std::strlen(file_name) : 0;
    // At least one character must stand before the extension, which also keeps tail inside the
    // string.
    if (length < 5)
        return 0;
    const char* tail = file_name + length - 4;
    if (rt_string::stricmp(tail, ".swf") == 0)
        return 1;
    if (rt_string::stricmp(tail, ".jpg") == 0)
        return 2;
    if (rt_string::stricmp(tail, ".3ds") == 0)
        return 3;
    return 0;
}

// Replaces the character target_value points to with the content of a file. Null is returned when
// nothing was loaded, which includes an empty name: that one unloads the target.
character* as_environment::load_file(const char* file_name, const as_value& target_value)
{
    // Held by a smart pointer, because removing the target from its parent may give up the last
    // other reference.
    smart_ptr<character> target = cast_to<character>(find_target(target_value));
    if (!target)
        return nullptr;
    const char* name = file_name ? file_name : "";
    if (*name == '\0')
    {
        // A character without a parent cannot be taken off a display list, so its own content is
        // cleared instead.
        if (character* parent = target->get_parent())
            parent->remove_display_object(target.get_ptr());
        else
            target->clear_display_objects();
        return nullptr;
    }

    player* owner = get_player();
    rt_string full_path;
    if (!get_full_url(owner ? owner->get_workdir() : "", name, &full_path))
    {
        log_error("error: refused to load '%s': only names below the data folder can be loaded\n", name);
        return nullptr;
    }
    // Movies are passed on at once, before the parent test below, so that test applies to images
    // alone.
    switch (get_file_type(full_path.c_str()))
    {
    case 2:
        log_msg("flint is not linked to jpeglib -- can't load jpeg image data!\n");
        return nullptr;
    case 3:
        log_msg("flint is not linked to lib3ds -- can't load 3DS file\n");
        return nullptr;
    case 1:
        return target->replace_me(full_path.c_str());
    default:
        break;
    }
    if (!target->get_parent())
    {
        log_msg("character can't replace _root\n");
        return nullptr;
    }
    // Any other extension is offered to the host's texture loader. With no loader set, texture
    // stays null and the target is left as it is.
    void* texture = nullptr;
    if (texture_loader_callback loader = get_texture_loader_callback())
        texture = loader(full_path.c_str(), 0, 0);
    if (!texture || !owner)
        return nullptr;
    return owner->replace_with_image(target.get_ptr(), texture);
}

} // namespace flint
