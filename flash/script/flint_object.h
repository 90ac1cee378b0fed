// Script objects: a case-insensitive member table with per-member flags, a
// prototype link, a constructor, watch handlers and a weak link to the owning
// player. Every downcast of the runtime goes through the numeric type test.
#pragma once

#include "flash/base/container.h"
#include "flash/script/flint_value.h"

namespace flint
{

class player;
class character;
class as_environment;
struct event_id;

// Type codes answered by is(): a class answers its own code and those of its
// bases; script objects also answer 0.
enum as_type_code
{
    AS_OBJECT = 0,
    AS_CHARACTER = 1,
    AS_SPRITE = 2,
    AS_GENERIC_CHARACTER = 3,
    AS_FUNCTION = 4,
    AS_C_FUNCTION = 5,
    AS_S_FUNCTION = 6,
    AS_3_FUNCTION = 7,
    AS_MOVIE_DEF_IMPL = 8,
    AS_MOVIE_DEFINITION_SUB = 9,
    AS_CHARACTER_DEF = 10,
    AS_SPRITE_DEFINITION = 11,
    AS_SOUND_SAMPLE = 13,
    AS_KEY = 15,
    AS_ARRAY = 16,
    AS_COLOR = 17,
    AS_SOUND = 18,
    AS_FONT = 19,
    AS_CANVAS = 20,
    AS_STAGE = 21,
    AS_SELECTION = 24,
    AS_POINT = 25,
    AS_MATRIX = 26,
    AS_TRANSFORM = 27,
    AS_COLOR_TRANSFORM = 28,
    AS_NETCONNECTION = 29,
    AS_LISTENER = 30,
    AS_DATE = 31,
    AS_EDIT_TEXT = 32,
    AS_BITMAP = 33,
    AS_TEXTFORMAT = 35,
    AS_MCLOADER = 36,
    AS_TIMER = 37,
    AS_EVENT = 39,
    AS_MOUSE_EVENT = 40,
};

class as_object_interface : public ref_counted
{
public:
    virtual bool is(int type_code) const = 0;
};

// The object as T when it answers T's type code, else null.
template <class T>
T* cast_to(as_object_interface* object)
{
    return object && object->is(T::type_code) ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* cast_to(const as_object_interface* object)
{
    return object && object->is(T::type_code) ? static_cast<const T*>(object) : nullptr;
}

// Counts the changes that can move where a name is found: a name added to or
// removed from any member table, an object made or freed, a prototype link
// set, a display-list name indexed or dropped, a built-in table filled. A
// look-up remembered at one count holds for as long as the count stays.
extern std::uint64_t s_member_layout_version;
inline void member_layout_changed()
{
    ++s_member_layout_version;
}

// The member table of an object: every change to its set of names counts.
class member_table : public hash<stringi_pointer, as_value, string_pointer_hash_functor<stringi_pointer>>
{
    using base = hash<stringi_pointer, as_value, string_pointer_hash_functor<stringi_pointer>>;

public:
    void add(const stringi_pointer& key, const as_value& value)
    {
        member_layout_changed();
        base::add(key, value);
    }
    void set(const stringi_pointer& key, const as_value& value)
    {
        member_layout_changed();
        base::set(key, value);
    }
    as_value& operator[](const stringi_pointer& key)
    {
        member_layout_changed();
        return base::operator[](key);
    }
    void remove(const stringi_pointer& key)
    {
        member_layout_changed();
        base::remove(key);
    }
    void clear()
    {
        member_layout_changed();
        base::clear();
    }
    void set_capacity(int n)
    {
        member_layout_changed();
        base::set_capacity(n);
    }
    void set_raw_capacity(int n)
    {
        member_layout_changed();
        base::set_raw_capacity(n);
    }
};

// Where the last member look-up that ended in a member table entry found it:
// the object holding the table (the receiver or a plain prototype) and the
// entry. as_object's look-ups set it; whoever reads it clears it first.
struct member_hit
{
    as_object* holder = nullptr;
    int index = 0;
};
extern member_hit s_member_hit;
// Objects already visited by one collector pass.
using visited_set = hash<as_object*, bool>;

class as_object : public as_object_interface
{
public:
    static constexpr int type_code = AS_OBJECT;

    // Registered in the player's heap when a player is given.
    explicit as_object(player* owner);
    ~as_object() override;

    bool is(int code) const override { return code == AS_OBJECT; }

    virtual const char* to_string();
    virtual double to_number();
    virtual bool to_bool() { return true; }
    virtual const char* _typeof() { return "object"; }
    // Always true; see the assignment rules in the source.
    virtual bool set_member(const rt_stringi& name, const as_value& value);
    virtual bool get_member(const rt_stringi& name, as_value* result);
    // Members known by their standard number (characters answer them).
    virtual bool set_standard_member(int member, const as_value& value);
    virtual bool get_standard_member(int member, as_value* result);
    // Calls the script handler of that name with the arguments (first one
    // first); false when the object has no such member.
    virtual bool on_event(const char* handler_name, const as_value* args = nullptr, int arg_count = 0);
    // The event record as broadcasts send it (buttons read its key code);
    // by default the handler named after the event with the event's arguments.
    virtual bool on_event(const event_id& event);
    virtual void enumerate(as_environment* env);
    virtual as_object* get_proto() { return m_proto.get_ptr(); }
    virtual bool watch(const rt_stringi& name, as_function* handler, const as_value& user_data);
    virtual bool unwatch(const rt_stringi& name);
    // Collector hooks. Both walk the object graph with a work list, never by
    // recursion: scripts build lists and trees of any depth.
    // Drops every reference to dying held by this object and by the objects
    // it reaches (those not yet visited).
    void clear_refs(visited_set* visited, as_object* dying);
    // Marks this object and everything it reaches for the current generation.
    void this_alive();
    // The walk of clear_refs, from the objects already in pending.
    static void clear_refs_walk(array<as_object*>* pending, visited_set* visited, as_object* dying);
    // Drops every object reference the object holds (its player is going away).
    void drop_all_refs() { clear_own_refs(nullptr, nullptr); }
    virtual void copy_to(as_object* target);
    virtual void dump(rt_string& indent);
    virtual void dump();
    virtual character* get_root();
    virtual as_environment* get_environment() { return nullptr; }
    virtual void advance(float /*seconds*/) {}
    virtual void notify_set_member(const rt_stringi& /*name*/, const as_value& /*value*/) {}

    // The assignment set_member makes to the existing member at index of the
    // own table, for a name no override of set_member treats apart; false
    // (nothing done) when the member is a property or the object has watches,
    // which take set_member's own path.
    bool set_existing_member(int index, const rt_stringi& name, const as_value& value);
    // Stores the value with the not-enumerated flag set.
    void builtin_member(const rt_stringi& name, const as_value& value);
    void set_proto(as_object* proto)
    {
        member_layout_changed();
        m_proto = proto;
    }
    void set_ctor(const as_value& ctor) { m_ctor = ctor; }
    // Copies the constructor out when it is a function.
    bool get_ctor(as_value* result) const;
    as_object* create_proto(const as_value& constructor);
    bool is_instance_of(const as_function* constructor);
    as_object* find_target(const char* path);
    as_object* find_target(const as_value& path);
    as_object* get_global();
    player* get_player() const { return m_player.get_ptr(); }
    // True when the own member table holds the name.
    bool has_own_member(const rt_stringi& name) const;
    const member_table& members() const { return m_members; }
    // The table itself, for the built-ins that change member flags.
    member_table& own_members() { return m_members; }
    as_object* get_self() const { return m_self.get_ptr(); }
    void set_self(as_object* self) { m_self = self; }
    int get_mark() const { return m_mark; }
    void set_mark(int mark) { m_mark = mark; }

protected:
    // The object's own references, for the walks above: references to dying
    // (to every object when dying is null) are dropped, the other objects held
    // are appended to reached (when given). Classes with references of their
    // own extend both.
    virtual void clear_own_refs(as_object* dying, array<as_object*>* reached);
    virtual void mark_own_refs(array<as_object*>* reached);
    // Drops the value's object when it is dying (or everything is), else
    // appends it to reached.
    static void clear_value_ref(as_value& value, as_object* dying, array<as_object*>* reached);

    member_table m_members;
    as_value m_ctor;
    struct as_watch
    {
        smart_ptr<as_function> handler;
        as_value user_data;
    };
    hash<rt_stringi, as_watch, stringi_hash_functor<rt_stringi>>* m_watches = nullptr;
    weak_ptr<as_object> m_self;
    smart_ptr<as_object> m_proto;
    weak_ptr<player> m_player;
    int m_mark = 0;

private:
    const rt_string* intern(const rt_stringi& name);
};

// A minimal script array: elements by index, readable as numeric members.
class as_array : public as_object
{
public:
    static constexpr int type_code = AS_ARRAY;
    explicit as_array(player* owner) : as_object(owner) {}
    bool is(int code) const override { return code == AS_ARRAY || code == AS_OBJECT; }
    // The kind's methods first, then own members and the prototype chain,
    // then the element whose index the name spells.
    bool get_member(const rt_stringi& name, as_value* result) override;
    // A name made only of digits (the empty name too, as element 0) stores an
    // element; any other name a member. "length" stores a member that reads
    // never see: the element count stays.
    bool set_member(const rt_stringi& name, const as_value& value) override;
    // Named members first, then the indices 0 to count - 1 as numbers.
    void enumerate(as_environment* env) override;
    // True when the name holds only the characters 0 to 9 (or nothing).
    static bool is_index(const char* name);
    // False for a negative index or one not below the count.
    bool get_element(int index, as_value* result) const;
    // Scripts grow arrays to at most this many elements; beyond it, growth
    // is refused with a log line instead of taking unbounded memory.
    static constexpr int k_max_elements = 1 << 20;
    // Grows the array to index + 1 elements when needed; false for a negative
    // index or one at the element limit (with a log line).
    bool set_element(int index, const as_value& value);
    // Appends a copy; false (with a log line) at the element limit.
    bool push(const as_value& value);
    // Moves the last element into result; false when empty.
    bool pop(as_value* result);
    array<as_value>& elements() { return m_elements; }
    int size() const { return m_elements.size(); }
    const as_value& element(int index) const { return m_elements[index]; }
protected:
    void clear_own_refs(as_object* dying, array<as_object*>* reached) override;
    void mark_own_refs(array<as_object*>* reached) override;

private:
    array<as_value> m_elements;
};

// Natives of the Object kind and the Object constructor.
void as_object_addproperty(const fn_call& call);
void as_object_registerclass(const fn_call& call);
void as_object_hasownproperty(const fn_call& call);
void as_object_watch(const fn_call& call);
void as_object_unwatch(const fn_call& call);
void as_object_add_event_listener(const fn_call& call);
void as_object_dump(const fn_call& call);
void as_global_object_ctor(const fn_call& call);

} // namespace flint
