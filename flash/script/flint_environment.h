// The state ActionScript 1/2 byte code runs in: the value stack, the four
// global registers, the registers of DefineFunction2 frames, the local
// variables of the active function frames, the current target and a weak link
// to the player; with the variable lookup and assignment orders and the path
// syntax.
#pragma once

#include "flash/base/container.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/script/flint_object.h"

namespace flint
{

// One scope object of a with block and the end offset of its block.
struct with_stack_entry
{
    smart_ptr<as_object> m_object;
    int m_block_end = 0;
    with_stack_entry() = default;
    with_stack_entry(as_object* object, int block_end) : m_object(object), m_block_end(block_end) {}
};
using with_stack = array<with_stack_entry>;

class as_environment
{
public:
    FLINT_RUNTIME_ALLOCATED

    struct frame_slot
    {
        as_value m_value;
        // The name when it is interned (interned strings live as long as
        // their player, longer than any call), held without a copy: a lookup
        // by that same string matches without comparing texts.
        const rt_string* m_source = nullptr;
        // A copy of any other name (rare: names built by a script), from the
        // runtime's memory; none when that ran out.
        struct owned_name
        {
            FLINT_RUNTIME_ALLOCATED
            rt_string text;
            explicit owned_name(const rt_string& name) : text(name) {}
        };
        owned_name* m_owned = nullptr;
        // The name's case-insensitive hash, and whether the slot is a frame
        // barrier (an empty name), kept beside it for the lookups.
        int m_hash = 0;
        bool m_barrier = true;
        frame_slot() = default;
        frame_slot(const rt_string& name, const as_value& value)
            : m_value(value), m_owned(new owned_name(name)), m_hash(name.get_hashi()), m_barrier(name.size() == 0)
        {
        }
        // An interned name, held without a copy.
        frame_slot(const rt_string* interned, const as_value& value)
            : m_value(value), m_source(interned), m_hash(interned->get_hashi()), m_barrier(interned->size() == 0)
        {
        }
        // An interned name that is not empty, whose hash is known.
        frame_slot(const rt_string* interned, int hash, const as_value& value)
            : m_value(value), m_source(interned), m_hash(hash), m_barrier(false)
        {
        }
        frame_slot(const rt_string* interned, as_object* object)
            : m_value(object), m_source(interned), m_hash(interned->get_hashi()), m_barrier(interned->size() == 0)
        {
        }
        frame_slot(const rt_string& name, as_object* object)
            : m_value(object), m_owned(new owned_name(name)), m_hash(name.get_hashi()), m_barrier(name.size() == 0)
        {
        }
        frame_slot(const frame_slot& other)
            : m_value(other.m_value), m_source(other.m_source),
              m_owned(other.m_owned ? new owned_name(other.m_owned->text) : nullptr), m_hash(other.m_hash),
              m_barrier(other.m_barrier)
        {
        }
        frame_slot& operator=(const frame_slot& other)
        {
            if (&other == this)
                return *this;
            m_value = other.m_value;
            m_source = other.m_source;
            delete m_owned;
            m_owned = other.m_owned ? new owned_name(other.m_owned->text) : nullptr;
            m_hash = other.m_hash;
            m_barrier = other.m_barrier;
            return *this;
        }
        ~frame_slot()
        {
            if (m_owned)
                delete m_owned;
        }
        const rt_string& name() const { return m_source ? *m_source : m_owned ? m_owned->text : empty_name(); }

    private:
        static const rt_string& empty_name();
    };

    explicit as_environment(player* owner);
    ~as_environment();
    as_environment(const as_environment&) = delete;
    as_environment& operator=(const as_environment&) = delete;

    player* get_player() const { return m_player.get_ptr(); }

    // Stack: index 0 is the bottom.
    [[gnu::always_inline]] void push(const as_value& value) { m_stack.push_back(value); }
    // Pushes an interned string without copying its text.
    [[gnu::always_inline]] void push_constant(const rt_string* text)
    {
        // Built in its slot: no value is copied.
        m_stack.emplace_back(as_value::constant_string_tag(), text);
    }
    // Numbers and booleans, built in their slots.
    [[gnu::always_inline]] void push_number(double value) { m_stack.emplace_back(value); }
    [[gnu::always_inline]] void push_bool(bool value) { m_stack.emplace_back(value); }
    [[gnu::always_inline]] as_value pop()
    {
        if (m_stack.size() == 0)
            return as_value();
        as_value value = m_stack.back();
        m_stack.pop_back();
        return value;
    }
    [[gnu::always_inline]] as_value& top(int distance) { return m_stack[m_stack.size() - 1 - distance]; }
    as_value& bottom(int index) { return m_stack[index]; }
    [[gnu::always_inline]] void drop(int count)
    {
        // Mostly one value, dropped without the loop.
        if (count == 1 && m_stack.size() > 0)
        {
            m_stack.pop_back();
            return;
        }
        if (count == 2 && m_stack.size() > 1)
        {
            m_stack.pop_back();
            m_stack.pop_back();
            return;
        }
        const int size = m_stack.size() - count;
        m_stack.resize(size < 0 ? 0 : size);
    }
    int get_top_index() const { return m_stack.size() - 1; }
    // The stack's storage itself, for the interpreter's straight-line runner:
    // it keeps the top in a register and writes the size back before it
    // calls anything that may look at the stack.
    array<as_value>& raw_stack() { return m_stack; }
    int get_stack_size() const { return m_stack.size(); }
    void set_stack_size(int size) { m_stack.resize(size); }

    as_value& global_register(int index) { return m_global_register[index]; }
    // Register r of the innermost DefineFunction2 frame, null outside the array.
    as_value* local_register(int r);
    void add_local_registers(int count) { m_local_register.resize(m_local_register.size() + count); }
    void drop_local_registers(int count) { m_local_register.resize(m_local_register.size() - count); }
    int local_register_count() const { return m_local_register.size(); }
    // The register count the innermost DefineFunction2 frame declared; its
    // registers 0 to count - 1 exist, the others read undefined.
    int get_function2_register_count() const { return m_function2_register_count; }
    void set_function2_register_count(int count) { m_function2_register_count = count; }

    character* get_target() const;
    as_object* get_target_object() const { return m_target.get_ptr(); }
    void set_target(as_object* target) { m_target = target; }
    // SetTarget by value; fallback is the target the running code started with.
    void set_target(const as_value& target, as_object* fallback);

    bool get_member(const rt_stringi& name, as_value* result) const;
    void set_member(const rt_stringi& name, const as_value& value);
    as_object* find_target(const char* path) const;
    as_object* find_target(const as_value& path) const;

    as_value get_variable(const rt_string& name, const with_stack& scope, int* scope_index = nullptr) const;
    as_value get_variable_raw(const rt_string& name, const with_stack& scope, int* scope_index = nullptr) const;
    // The rest of the look-up after the with-scope and the locals missed:
    // the target, the standard names, then _global (undefined when none has it).
    // With a cache slot, a look-up it remembers is answered from it, and one
    // that ends in a member table entry is remembered.
    void get_variable_past_locals(const rt_string& name, as_value* result,
                                  lookup_cache_slot* cache = nullptr) const;
    // The look-up the slot remembers for this name and target, when it still
    // holds: inline, so that the interpreter answers it without a call.
    [[gnu::always_inline]] bool get_remembered(const rt_string& name, const lookup_cache_slot* cache,
                                               as_value* result) const
    {
        const as_value* held = remembered_member(name, cache);
        if (!held)
            return false;
        *result = *held;
        if (result->is_property())
            result->set_property_target(cache->receiver);
        return true;
    }
    // The member table entry the slot remembers for this name and target,
    // when it still holds, read in place: valid only until a script runs or
    // a member table changes.
    [[gnu::always_inline]] const as_value* remembered_member(const rt_string& name,
                                                             const lookup_cache_slot* cache) const
    {
        if (!cache || cache->name != &name || cache->target != m_target.get_ptr() ||
            cache->version != s_member_layout_version)
            return nullptr;
        return &cache->holder->members().entry_at(cache->index).second;
    }
    // The assignment the slot remembers for this name and target, when it
    // still holds and no local can take the name first.
    [[gnu::always_inline]] bool set_remembered(const rt_string& name, const as_value& value,
                                               const lookup_cache_slot* cache)
    {
        if (!cache || cache->name != &name || m_local_frames.size() > 0 || !m_target ||
            cache->target != m_target.get_ptr() || cache->version != s_member_layout_version)
            return false;
        smart_ptr<as_object> hold(m_target);
        return hold->set_existing_member(cache->index, rt_stringi::view(name), value);
    }
    void set_variable(const rt_string& name, const as_value& value, const with_stack& scope);
    void set_variable_raw(const rt_string& name, const as_value& value, const with_stack& scope,
                          lookup_cache_slot* cache = nullptr);

    // Named locals one environment holds at most, over all its frames: every
    // variable lookup walks them, so a script declaring names in a loop
    // would otherwise slow every later lookup down without end. The adders
    // return false for a new name past the limit (frame barriers always go
    // in).
    static constexpr int k_max_locals = 4096;
    // Inline: every variable lookup inside a call walks the frames first.
    [[gnu::always_inline]] int find_local(const rt_string& name, bool ignore_barrier) const
    {
        // The cached hashes tell most different names apart without comparing
        // their texts (they ignore case, so equal texts always have equal hashes).
        // A slot copied from this very string matches at once.
        const int hash = name.get_hashi();
        const frame_slot* const slots = m_local_frames.size() > 0 ? &m_local_frames[0] : nullptr;
        for (int k = m_local_frames.size() - 1; k >= 0; --k)
        {
            const frame_slot& slot = slots[k];
            if (slot.m_barrier)
            {
                if (!ignore_barrier)
                    return -1;
                continue;
            }
            if (slot.m_source == &name)
                return k;
            if (slot.m_hash == hash && (&slot.name() == &name || slot.name() == name))
                return k;
        }
        return -1;
    }
    bool declare_local(const rt_string& name);
    // Inline: every script call adds several locals.
    [[gnu::always_inline]] bool add_local(const rt_string& name, const as_value& value)
    {
        const int index = m_local_frames.size();
        if (index >= k_max_locals && name.size() > 0)
            return false;
        // Built in place.
        if (name.is_constant())
            return m_local_frames.emplace_back(&name, value);
        return m_local_frames.emplace_back(name, value);
    }
    // As add_local for a name interned, not empty, with its hash known (a
    // script function's arguments).
    [[gnu::always_inline]] bool add_named_local(const rt_string* interned, int hash, const as_value& value)
    {
        if (m_local_frames.size() >= k_max_locals)
            return false;
        return m_local_frames.emplace_back(interned, hash, value);
    }
    // A frame barrier: an unnamed undefined local, built in its slot.
    void add_frame_barrier() { m_local_frames.emplace_back(); }
    // As add_local with an object value, built in its slot.
    [[gnu::always_inline]] bool add_local_object(const rt_string& name, as_object* object)
    {
        if (m_local_frames.size() >= k_max_locals && name.size() > 0)
            return false;
        if (name.is_constant())
            return m_local_frames.emplace_back(&name, object);
        return m_local_frames.emplace_back(name, object);
    }
    bool set_local(const rt_string& name, const as_value& value);
    int local_frame_count() const { return m_local_frames.size(); }
    void set_local_frame_count(int count) { m_local_frames.resize(count); }
    const frame_slot& local_slot(int index) const { return m_local_frames[index]; }

    // Splits a variable path into the target path and the variable name;
    // false for a plain name.
    static bool parse_path(const rt_string& path, rt_string* target_path, rt_string* name);

    void clear_refs(visited_set* visited, as_object* dying);

    // loadMovie/unloadMovie into the target the value names; the new
    // instance, or null.
    character* load_file(const char* file_name, const as_value& target);

private:
    array<as_value> m_stack;
    as_value m_global_register[4];
    array<as_value> m_local_register;
    int m_function2_register_count = 0;
    smart_ptr<as_object> m_target;
    array<frame_slot> m_local_frames;
    weak_ptr<player> m_player;
};

// The movie file name under the player's data folder. Names from movies may
// only reach below it: an absolute name, a drive letter, a backslash or a ".."
// segment is refused (false, result cleared).
bool get_full_url(const char* workdir, const char* file_name, rt_string* result);
// 1 .swf, 2 .jpg, 3 .3ds (any case), 0 otherwise.
int get_file_type(const char* file_name);

} // namespace flint
