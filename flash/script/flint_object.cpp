/*
 * Implements script objects: member look-up along the prototype chain, writes with setters and
 * watch handlers, event calls, target paths, and the marking and clearing walks over references,
 * then arrays and the natives of the Object kind. Reads go through get_member; writes go through
 * set_member, which may run script before it stores. Script can change tables or release objects,
 * so the code holds what it uses and finds entries again after such calls. A global layout version
 * and the last look-up hit are shared by all objects, and a change of prototype link has to be
 * announced through member_layout_changed.
 */
#include "flash/script/flint_object.h"

#include "flash/flint_log.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace flint
{

// set_existing_member compares this number before and after a handler runs; if it is unchanged,
// the index in hand still names the same entry.
std::uint64_t s_member_layout_version = 0;
// The object and table index where a look-up or write last met its entry directly. A null holder
// means there is nothing to reuse.
member_hit s_member_hit;

as_object::as_object(player* owner) : m_player(owner)
{
    // A new object may take the place of a freed one a look-up remembered.
    member_layout_changed();
    // An object without a player joins no heap, and this_alive skips it.
    if (owner)
        owner->add_to_heap(this);
}

as_object::~as_object()
{
    // A remembered hit may name this object, so it must not outlive it.
    member_layout_changed();
    if (m_watches)
        destruct(m_watches);
    m_watches = nullptr;
}

const char* as_object::to_string()
{
    return "[object Object]";
}

double as_object::to_number()
{
    double value = 0;
    // The number is read from the object's text; text that doesn't parse gives NaN.
    if (string_to_number(&value, to_string()))
        return value;
    return std::numeric_limits<double>::quiet_NaN();
}

bool as_object::set_standard_member(int, const as_value&)
{
    return false;
}

bool as_object::get_standard_member(int, as_value*)
{
    return false;
}

// The member table stores pointers to names, so the string returned must outlive the entry.
// Constant text is used as it stands; other text is swapped for the player's own copy, or for a
// static one when there is no player.
const rt_string* as_object::intern(const rt_stringi& name)
{
    const rt_string& text = name.to_string();
    if (text.is_constant())
        return &text;
    if (player* owner = m_player.get_ptr())
        return owner->get_const_string(text);
    return get_static_string(text);
}

bool as_object::has_own_member(const rt_stringi& name) const
{
    // Looks at the table alone: built-in methods and inherited members don't count.
    return m_members.find_index(stringi_pointer{&name.to_string()}) >= 0;
}

bool as_object::get_member(const rt_stringi& name, as_value* result)
{
    // Built-in methods win over own members of the same name.
    if (get_builtin(BUILTIN_OBJECT_METHOD, name, result))
        return true;
    const int index = m_members.find_index(stringi_pointer{&name.to_string()});
    if (index >= 0)
    {
        *result = m_members.entry_at(index).second;
        // A property works on a target object; this makes it the one the look-up started from.
        result->set_property_target(this);
        s_member_hit = {this, index};
        return true;
    }
    // Scripts can build prototype chains of any length (a class extended
    // in a loop), so plain objects on the chain are searched in this loop;
    // only an object with its own lookup is asked through its override.
    smart_ptr<as_object> proto(get_proto());
    // The smart pointer keeps the current link alive while its override runs, even if the chain is
    // changed meanwhile.
    while (proto)
    {
        as_object& link = *proto;
        // The test is for exactly as_object. A derived object, such as an array used as a
        // prototype, answers through its own get_member, which can know members that are not in
        // the table.
        const bool plain = typeid(link) == typeid(as_object);
        bool found = false;
        if (!plain)
        {
            found = proto->get_member(name, result);
            // Found by a look-up of its own: nothing to remember.
            s_member_hit.holder = nullptr;
        }
        else
        {
            const int at = proto->m_members.find_index(stringi_pointer{&name.to_string()});
            if (at >= 0)
            {
                *result = proto->m_members.entry_at(at).second;
                s_member_hit = {proto.get_ptr(), at};
                found = true;
            }
        }
        if (found)
        {
            // A property found on the prototype works on the receiver.
            result->set_property_target(this);
            return true;
        }
        // The override's own look-up is taken as the answer for the rest of the chain, so a miss
        // there ends the search.
        if (!plain)
            return false;
        proto = proto->get_proto();
    }
    return false;
}

// An own property takes the write through its setter, and nothing else happens. Otherwise the
// watch handler runs, then notify_set_member, and the value is stored last, so both run while the
// old value is still in place. Each path returns true, even when a read-only member keeps its
// value.
bool as_object::set_member(const rt_stringi& name, const as_value& value)
{
    const rt_string* key_text = intern(name);
    if (!key_text)
        return true;
    const stringi_pointer key{key_text};
    int index = m_members.find_index(key);

    if (index >= 0 && m_members.entry_at(index).second.is_property())
    {
        // Copied out of the table, because the setter may run script that changes the entry.
        as_value property = m_members.entry_at(index).second;
        property.set_property_target(this);
        property.set_property_value(value);
        return true;
    }

    const bool existed = index >= 0;
    if (m_watches)
    {
        auto watch = m_watches->find(rt_stringi(*key_text));
        if (watch != m_watches->end())
        {
            // The handler and its data are held for the call: it may unwatch.
            smart_ptr<as_function> handler = watch->second.handler;
            const as_value user_data = watch->second.user_data;
            as_value old_value;
            if (existed)
                old_value = m_members.entry_at(index).second;
            smart_ptr<as_object> hold(this);
            as_environment env(m_player.get_ptr());
            // Pushed last to first, so the handler receives name, old value, new value and user
            // data, with the name on top of the stack. Its return value is ignored: the value
            // passed to set_member is still the one stored.
            env.push(user_data);
            env.push(value);
            env.push(old_value);
            env.push(as_value(key_text->c_str()));
            as_value ignored;
            const as_value this_value(this);
            (*handler)(fn_call(&ignored, this, &env, 4, env.get_top_index(), key_text->c_str(), &this_value));
        }
    }

    notify_set_member(name, value);

    // The handlers above may have changed the table. The entry found before
    // still answers when it holds the same key (keys are unique); otherwise
    // the key is looked up again.
    const bool same_entry = index >= 0 && index < m_members.entry_total() &&
                            m_members.entry_at(index).is_live() &&
                            m_members.entry_at(index).first.m_string == key_text;
    if (!same_entry)
        index = m_members.find_index(key);
    // existed tells the state before the handlers ran. A member they removed is not brought back;
    // one they created in the meantime is overwritten further down.
    if (existed)
    {
        if (index >= 0 && !m_members.entry_at(index).second.is_read_only())
            m_members.entry_at(index).second = value;
        // Remembered only if a later write may go straight to the entry; set_existing_member tests
        // the same two conditions.
        if (index >= 0 && !m_watches && !m_members.entry_at(index).second.is_property())
            s_member_hit = {this, index};
        return true;
    }
    if (index >= 0)
        m_members.entry_at(index).second = value;
    else
        m_members.add(key, value);
    return true;
}

// A shorter write for an entry already found; index must be a valid entry of this table. False
// means nothing was done and the write still has to go through set_member, which runs the setter
// or watch handler.
bool as_object::set_existing_member(int index, const rt_stringi& name, const as_value& value)
{
    if (m_watches || m_members.entry_at(index).second.is_property())
        return false;
    const std::uint64_t version = s_member_layout_version;
    notify_set_member(name, value);
    // As set_member: the entry found before still answers unless the
    // handler changed the table.
    if (version != s_member_layout_version)
        index = m_members.find_index(stringi_pointer{&name.to_string()});
    // A negative index means the handler removed the member, and the write is dropped.
    if (index >= 0 && !m_members.entry_at(index).second.is_read_only())
        m_members.entry_at(index).second = value;
    return true;
}

void as_object::builtin_member(const rt_stringi& name, const as_value& value)
{
    // The flag goes on a copy, so the caller's value keeps its own flags; bits already set stay
    // set.
    as_value flagged(value);
    flagged.set_flags(static_cast<std::uint8_t>(flagged.get_flags() | as_value::DONT_ENUM));
    set_member(name, flagged);
}

bool as_object::get_ctor(as_value* result) const
{
    // On false, result is left untouched.
    if (!m_ctor.is_function())
        return false;
    *result = m_ctor;
    return true;
}

// Gives this object a fresh prototype and copies the members of the constructor's "prototype" onto
// this object itself. This object's constructor becomes the one passed in, while the constructor
// stored on "prototype" goes to the new link. That way is_instance_of meets the class first and
// its base one step up.
as_object* as_object::create_proto(const as_value& constructor)
{
    smart_ptr<as_object> proto = new as_object(m_player.get_ptr());
    proto->m_self = m_self.get_ptr();
    // A new prototype link can change what a name finds, so earlier look-ups must not be reused.
    member_layout_changed();
    m_proto = proto.get_ptr();

    if (as_object* ctor = constructor.to_object())
    {
        as_value prototype_value;
        ctor->get_member("prototype", &prototype_value);
        // A "prototype" that is no object (F.prototype = 5) has nothing to merge.
        if (as_object* p = prototype_value.to_object())
        {
            // Copying can run setters and watch handlers, which might release the last other
            // reference to p.
            smart_ptr<as_object> hold(p);
            struct saved_member
            {
                rt_string name;
                as_value value;
            };
            // Members already here win over copied ones, but copy_to overwrites them, so they are
            // saved first. With x = 1 here and x = 2 on the prototype, the copy makes x 2 and the
            // loop below puts 1 back.
            array<saved_member> saved;
            for (auto it = m_members.begin(); it != m_members.end(); ++it)
                saved.push_back({*it->first.m_string, it->second});

            p->copy_to(this);

            for (int k = 0; k < saved.size(); ++k)
            {
                const rt_stringi name(saved[k].name);
                as_value found;
                if (!get_member(name, &found))
                    continue;
                // A property that came with the prototype receives the saved value through its
                // setter instead of being replaced. get_member has already made this object its
                // target. Equal values are skipped, so no handler runs for them.
                if (found.is_property() && !saved[k].value.is_property())
                    found.set_property_value(saved[k].value);
                else if (found != saved[k].value)
                    set_member(name, saved[k].value);
            }

            as_value p_ctor;
            if (p->get_ctor(&p_ctor))
                proto->set_ctor(p_ctor);
        }
    }
    set_ctor(constructor);
    return proto.get_ptr();
}

bool as_object::is_instance_of(const as_function* f)
{
    // Walked as a loop: prototype chains come from scripts.
    smart_ptr<as_object> object(this);
    // The limit of 1 << 20, or 1048576 links, ends the walk on a chain that leads back to itself;
    // the answer is then false.
    for (int steps = 0; object && steps < 1 << 20; ++steps)
    {
        smart_ptr<as_function> c = object->m_ctor.to_function();
        // An object without a constructor function counts as made by the global object
        // constructor, so a test against that one still succeeds.
        if (!c)
            c = new as_c_function(nullptr, as_global_object_ctor);
        if (f && f->is(AS_S_FUNCTION) && f == c.get_ptr())
            return true;
        // Script functions match by identity, but C functions by callback, since different wrapper
        // objects can share one callback, as the wrapper made just above does.
        const as_c_function* fn = cast_to<as_c_function>(f);
        const as_c_function* cn = cast_to<as_c_function>(c.get_ptr());
        if (fn && cn && fn->get_callback() == cn->get_callback())
            return true;
        object = object->get_proto();
    }
    return false;
}

void as_object::enumerate(as_environment* env)
{
    // Own members only; the prototype's names are not pushed.
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (it->second.is_enumerable())
            env->push(as_value(it->first.m_string->c_str()));
}

void as_object::copy_to(as_object* target)
{
    if (!target)
        return;
    // Names first: the target's setters may run scripts that change this table.
    array<rt_string> names;
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        names.push_back(*it->first.m_string);
    for (int k = 0; k < names.size(); ++k)
    {
        // Looked up again on each round, because an earlier setter may have removed the member,
        // which is then skipped. The value is copied out before set_member can run more script.
        const int index = m_members.find_index(stringi_pointer{&names[k]});
        if (index < 0)
            continue;
        const as_value value = m_members.entry_at(index).second;
        target->set_member(names[k], value);
    }
}

bool as_object::watch(const rt_stringi& name, as_function* handler, const as_value& user_data)
{
    if (!handler)
        return false;
    // Made on first use, so a null m_watches tells the write paths at once that no handler needs
    // to run.
    if (!m_watches)
        m_watches = new (swf::MemHint_None) hash<rt_stringi, as_watch, stringi_hash_functor<rt_stringi>>;
    if (!m_watches)
        return false;
    as_watch entry;
    entry.handler = handler;
    entry.user_data = user_data;
    m_watches->set(name, entry);
    return true;
}

bool as_object::unwatch(const rt_stringi& name)
{
    if (!m_watches || m_watches->find_index(name) < 0)
        return false;
    // The table stays even when its last watch goes, so set_existing_member still sends writes on
    // this object to set_member.
    m_watches->remove(name);
    return true;
}

bool as_object::on_event(const char* handler_name, const as_value* args, int arg_count)
{
    if (!handler_name || !*handler_name)
        return false;
    as_value handler;
    // False means there is no member of that name; true means the call was made, whatever the
    // handler returned.
    if (!get_member(handler_name, &handler))
        return false;
    // The handler may drop the last other reference to this object.
    smart_ptr<as_object> hold(this);
    as_environment env(m_player.get_ptr());
    // Pushed from last to first, so args[0] ends up on top of the stack, where the index passed to
    // call_method points.
    for (int k = arg_count - 1; k >= 0; --k)
        env.push(args[k]);
    as_value ignored;
    call_method(handler, &env, as_value(this), arg_count, env.get_top_index(), &ignored, "???");
    return true;
}

bool as_object::on_event(const event_id& event)
{
    const array<as_value>* args = event.m_args;
    // The address of the first element is taken only when there is one; otherwise null and a count
    // of 0 are passed.
    return on_event(event.get_function_name().c_str(), args && args->size() ? &(*args)[0] : nullptr,
                    args ? args->size() : 0);
}

// Each segment is looked up as a member of the object reached so far, and the last one must be an
// object or the answer is null. For "/a/b.c" the leading slash moves to the root movie, then "a"
// ends at the slash, "b" at the dot, and "c" gives the result.
as_object* as_object::find_target(const char* path)
{
    // Walked segment by segment in a loop; paths come from movies.
    smart_ptr<as_object> object(this);
    const char* rest = path ? path : "";
    while (object)
    {
        // A null or empty path gives this object, and "a/" gives the object a.
        if (*rest == '\0')
            return object.get_ptr();
        if (*rest == '/')
        {
            player* owner = object->get_player();
            object = owner ? owner->get_root_movie() : nullptr;
            ++rest;
            continue;
        }
        const char* separator = std::strchr(rest, '/');
        if (!separator)
        {
            // A dot separates only when no slash is left in the rest of the path, so in "a.b/c"
            // the first segment is "a.b".
            separator = std::strchr(rest, '.');
            // A doubled dot is not split: ".." is looked up as one name.
            if (separator && separator[1] == '.')
                separator = nullptr;
        }
        as_value member;
        if (!separator)
        {
            if (!object->get_member(rest, &member))
                return nullptr;
            return member.to_object();
        }
        rt_string name;
        name.resize(static_cast<int>(separator - rest));
        std::memcpy(name.data(), rest, static_cast<std::size_t>(separator - rest));
        // The bytes were written through data(), past the string's cached hash, which has to be
        // dropped before the name serves as a key.
        name.invalidate_hash();
        if (!object->get_member(rt_stringi(name), &member) || !member.to_object())
            return nullptr;
        object = member.to_object();
        rest = separator + 1;
    }
    return nullptr;
}

as_object* as_object::find_target(const as_value& path)
{
    if (path.is_string())
        return find_target(path.to_tu_string().c_str());
    // An object is its own target; a value that is neither string nor object gives null.
    if (path.is_object())
        return path.to_object();
    return nullptr;
}

character* as_object::get_root()
{
    player* owner = m_player.get_ptr();
    return owner ? owner->get_root_movie() : nullptr;
}

as_object* as_object::get_global()
{
    player* owner = m_player.get_ptr();
    return owner ? owner->get_global() : nullptr;
}

// Marks what can be reached from this object with the player's current generation. The list of
// pending objects replaces recursion, so a long chain of references can't exhaust the call stack.
// An object that already carries the generation is skipped, which ends the walk on cycles.
void as_object::this_alive()
{
    array<as_object*> pending;
    pending.push_back(this);
    while (pending.size() > 0)
    {
        as_object* object = pending.back();
        pending.resize(pending.size() - 1);
        player* owner = object->m_player.get_ptr();
        if (!owner || object->m_mark == owner->get_generation())
            continue;
        object->m_mark = owner->get_generation();
        object->mark_own_refs(&pending);
    }
}

// Only lists references; this_alive does the marking. An override has to call this one and add the
// values it keeps outside the member table, as as_array does with its elements.
void as_object::mark_own_refs(array<as_object*>* reached)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        if (as_object* object = it->second.to_object())
            reached->push_back(object);
    if (m_proto)
        reached->push_back(m_proto.get_ptr());
    if (as_object* ctor = m_ctor.to_object())
        reached->push_back(ctor);
    // Watch handlers live while they are installed.
    if (m_watches)
        for (auto it = m_watches->begin(); it != m_watches->end(); ++it)
            if (it->second.handler)
                reached->push_back(it->second.handler.get_ptr());
}

void as_object::clear_refs(visited_set* visited, as_object* dying)
{
    array<as_object*> pending;
    pending.push_back(this);
    clear_refs_walk(&pending, visited, dying);
}

void as_object::clear_refs_walk(array<as_object*>* pending, visited_set* visited, as_object* dying)
{
    // Only references to dying are dropped, and the caller holds dying, so
    // every object in the list stays alive during the walk.
    while (pending->size() > 0)
    {
        as_object* object = pending->back();
        pending->resize(pending->size() - 1);
        // The set ends the walk on cycles and, since the caller passes it in, can also span
        // several walks.
        if (visited->find_index(object) >= 0)
            continue;
        visited->add(object, true);
        object->clear_own_refs(dying, pending);
    }
}

// An object value becomes undefined and a surviving object goes to reached. A property stays a
// property and loses just its target. A null dying drops the reference whatever it refers to.
void as_object::clear_value_ref(as_value& value, as_object* dying, array<as_object*>* reached)
{
    if (as_object* object = value.to_object())
    {
        if (!dying || object == dying)
            value.set_undefined();
        else if (reached)
            reached->push_back(object);
    }
    else if (value.is_property() && (!dying || value.get_property_target() == dying))
        value.set_property_target(nullptr);
}

// Values change in place and no entry is removed, so the names survive and the loop over the table
// stays valid.
void as_object::clear_own_refs(as_object* dying, array<as_object*>* reached)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
        clear_value_ref(it->second, dying, reached);
    if (m_proto)
    {
        if (!dying || m_proto.get_ptr() == dying)
        {
            // Without its prototype this object finds fewer names, so remembered look-ups have to
            // end here too.
            member_layout_changed();
            m_proto = nullptr;
        }
        else if (reached)
            reached->push_back(m_proto.get_ptr());
    }
    clear_value_ref(m_ctor, dying, reached);
    if (m_watches)
        for (auto it = m_watches->begin(); it != m_watches->end(); ++it)
        {
            if (!dying || it->second.handler.get_ptr() == dying)
                it->second.handler = nullptr;
            clear_value_ref(it->second.user_data, dying, reached);
        }
}

void as_object::dump(rt_string& indent)
{
    // Two spaces are added here and cut off again at the end, so each prototype prints one step
    // deeper and the caller gets its indent back unchanged.
    indent += "  ";
    std::printf("%s*** object 0x%" PRIxPTR " ***\n", indent.c_str(), reinterpret_cast<std::uintptr_t>(this));
    for (auto it = m_members.begin(); it != m_members.end(); ++it)
    {
        const as_value& value = it->second;
        const char* name = it->first.m_string->c_str();
        if (value.is_property())
            continue;
        // An object held by a member is printed as kind and address and not entered, so members
        // that refer to each other cause no endless output.
        if (as_object* object = value.to_object())
        {
            const char* kind = object->is(AS_S_FUNCTION) ? "as_s_function"
                               : object->is(AS_3_FUNCTION) ? "as_3_function"
                               : object->is(AS_FUNCTION)   ? "as_c_function"
                                                           : "as_object";
            std::printf("%s%s: <%s 0x%" PRIxPTR ">\n", indent.c_str(), name, kind, reinterpret_cast<std::uintptr_t>(object));
        }
        else
            std::printf("%s%s: %s\n", indent.c_str(), name, value.to_string());
    }
    if (as_object* proto = get_proto())
        proto->dump(indent);
    indent.resize(indent.size() - 2);
}

void as_object::dump()
{
    rt_string indent;
    dump(indent);
}

bool as_array::is_index(const char* name)
{
    // A sign or a point makes the name an ordinary one, so "-1" and "1.5" never reach the
    // elements.
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

namespace
{

// The decimal value of a name of digits; one past the element limit when it
// is larger (no such element exists or may be made).
int index_of_digits(const char* name)
{
    long long value = 0;
    for (const char* c = name; *c; ++c)
    {
        // Builds the value digit by digit: "37" gives 3, then 3 * 10 + 7 = 37. Stopping once the
        // limit is passed keeps value from overflowing, however long the name is.
        value = value * 10 + (*c - '0');
        if (value > as_array::k_max_elements)
            return as_array::k_max_elements + 1;
    }
    return static_cast<int>(value);
}

} // namespace

bool as_array::get_member(const rt_stringi& name, as_value* result)
{
    if (get_builtin(BUILTIN_ARRAY_METHOD, name, result))
    {
        result->set_property_target(this);
        return true;
    }
    // Named members come first: a name of digits reaches the elements only if no built-in, own or
    // inherited member has it.
    if (as_object::get_member(name, result))
        return true;
    return is_index(name.c_str()) && get_element(index_of_digits(name.c_str()), result);
}

bool as_array::set_member(const rt_stringi& name, const as_value& value)
{
    // An index set_element refuses, such as one past the limit, falls through and is stored as a
    // named member, where get_member finds it by name.
    if (is_index(name.c_str()) && set_element(index_of_digits(name.c_str()), value))
        return true;
    return as_object::set_member(name, value);
}

void as_array::enumerate(as_environment* env)
{
    as_object::enumerate(env);
    // Element indexes follow the names and are pushed as numbers, including those of elements
    // never assigned.
    for (int k = 0; k < m_elements.size(); ++k)
        env->push(as_value(k));
}

bool as_array::get_element(int index, as_value* result) const
{
    if (index < 0 || index >= m_elements.size())
        return false;
    *result = m_elements[index];
    return true;
}

bool as_array::set_element(int index, const as_value& value)
{
    if (index < 0)
        return false;
    if (index >= k_max_elements)
    {
        log_error("error: array grows past %d elements\n", k_max_elements);
        return false;
    }
    // Writing past the end grows the array: index 4 on two elements gives a size of 5, with
    // elements 2 and 3 at their default value.
    if (index >= m_elements.size())
        m_elements.resize(index + 1);
    // Checked again in case resize could not grow the array.
    if (index >= m_elements.size())
        return false;
    m_elements[index] = value;
    return true;
}

bool as_array::push(const as_value& value)
{
    // The same bound as in set_element: the highest index is k_max_elements - 1.
    if (m_elements.size() >= k_max_elements)
    {
        log_error("error: array grows past %d elements\n", k_max_elements);
        return false;
    }
    m_elements.push_back(value);
    return true;
}

bool as_array::pop(as_value* result)
{
    // On an empty array, result is left untouched.
    if (m_elements.size() == 0)
        return false;
    *result = m_elements[m_elements.size() - 1];
    m_elements.resize(m_elements.size() - 1);
    return true;
}

void as_array::clear_own_refs(as_object* dying, array<as_object*>* reached)
{
    as_object::clear_own_refs(dying, reached);
    // Elements stay in place and only lose their value, so the indexes of the others don't shift.
    for (int k = 0; k < m_elements.size(); ++k)
        clear_value_ref(m_elements[k], dying, reached);
}

void as_array::mark_own_refs(array<as_object*>* reached)
{
    as_object::mark_own_refs(reached);
    // Elements are outside the member table, so the base pass doesn't see them; an object held
    // only by an array would go unmarked without this loop.
    for (int k = 0; k < m_elements.size(); ++k)
        if (as_object* object = m_elements[k].to_object())
            reached->push_back(object);
}

// Natives of the Object kind.

void as_object_addproperty(const fn_call& call)
{
    if (call.nargs != 3 || !call.this_ptr)
    {
        call.result->set_bool(false);
        return;
    }
    // Takes a name and two accessors, and needs exactly three arguments. Stored through
    // builtin_member, the property carries the flag that keeps it out of enumeration.
    smart_ptr<as_property> property = new as_property(call.arg(1), call.arg(2));
    as_value value;
    value.set_property(property.get_ptr());
    const rt_string name = call.arg(0).to_tu_string();
    call.this_ptr->builtin_member(name, value);
    call.result->set_bool(true);
}

void as_object_registerclass(const fn_call& call)
{
    call.result->set_bool(false);
    if (call.nargs != 2)
        return;
    const rt_string name = call.arg(0).to_tu_string();
    character* target = call.env ? call.env->get_target() : nullptr;
    as_function* constructor = call.arg(1).to_function();
    if (!target || !target->register_class(name.c_str(), constructor))
    {
        log_msg("can't find exported resource '%s'\n", name.c_str());
        return;
    }
    // A second argument that is no function still reaches register_class; the script gets false
    // even when that call succeeds.
    if (!constructor)
        return;
    call.result->set_bool(true);
}

void as_object_hasownproperty(const fn_call& call)
{
    if (call.nargs != 1 || !call.this_ptr)
    {
        call.result->set_bool(false);
        return;
    }
    call.result->set_bool(call.this_ptr->has_own_member(call.arg(0).to_tu_string()));
}

void as_object_watch(const fn_call& call)
{
    if (call.nargs < 2 || !call.this_ptr)
    {
        call.result->set_bool(false);
        return;
    }
    // The user data is optional, and a default value stands in for it. A second argument that is
    // no function makes watch return false.
    const as_value user_data = call.nargs > 2 ? call.arg(2) : as_value();
    call.result->set_bool(call.this_ptr->watch(call.arg(0).to_tu_string(), call.arg(1).to_function(), user_data));
}

void as_object_unwatch(const fn_call& call)
{
    if (call.nargs != 1 || !call.this_ptr)
    {
        call.result->set_bool(false);
        return;
    }
    call.result->set_bool(call.this_ptr->unwatch(call.arg(0).to_tu_string()));
}

void as_object_add_event_listener(const fn_call&)
{
}

void as_object_dump(const fn_call& call)
{
    if (call.this_ptr)
        call.this_ptr->dump();
}

void as_global_object_ctor(const fn_call& call)
{
    // Without an environment the new object has no player and so joins no heap.
    player* owner = call.env ? call.env->get_player() : nullptr;
    call.result->set_as_object(new as_object(owner));
}

} // namespace flint
