#include "flash/script/flint_action.h"

#include "flash/base/rt_loadlib.h"
#include "flash/base/rt_random.h"
#include "flash/base/rt_timer.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_sound.h"
#include "flash/player/flint_fscommand.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_standard.h"
#include "flash/script/flint_player.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace flint
{

namespace
{

constexpr int k_max_with_depth = 8;
// Values a script may leave on its stack. Compiled code stays far below it
// (an array literal pushes its elements first); a loop that pushes and never
// pops would otherwise take all memory before the action cap ends it.
constexpr int k_max_stack_values = 1 << 20;
// Code offsets past this are not indexed for decoded pushes (the index takes
// two bytes an offset).
constexpr int k_max_push_index = 1 << 18;
// Runs nested inside one another: function calls (capped on their own) and
// the natives that run frame code on the spot, such as calling a frame
// whose code calls that frame again.
constexpr int k_max_run_depth = 2 * k_max_script_call_depth;

long long s_action_limit = 200000000;
// The outermost run counts the actions of every nested run.
int s_run_depth = 0;
long long s_actions_left = 0;
bool s_limit_reached = false;

std::uint64_t monotonic_milliseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int s_time_limit = 1000;
script_clock s_clock = monotonic_milliseconds;
// When the outermost run started, and the actions since the clock was last read.
std::uint64_t s_run_started = 0;
int s_actions_since_clock = 0;

// The checks above run once a batch of actions, not for every action: the
// interpreter only counts s_countdown down, and the batch ends before either
// the action cap or the next clock reading is due (or at once when a run is
// stopped), where check_batch settles both counts.
int s_batch = 0;
int s_countdown = 0;

void start_batch()
{
    long long batch = 0x7FFFFFFF;
    if (s_action_limit > 0 && s_actions_left < batch)
        batch = s_actions_left;
    if (s_time_limit > 0 && k_actions_per_time_check - 1 - s_actions_since_clock < batch)
        batch = k_actions_per_time_check - 1 - s_actions_since_clock;
    s_batch = static_cast<int>(batch < 0 ? 0 : batch);
    s_countdown = s_batch;
}

// Every run stops until the outermost one returns.
void stop_runs()
{
    s_limit_reached = true;
    s_countdown = -1;
}

// The action after a batch: settles the batch, then runs the checks for this
// action. False when the run stops here.
bool check_batch(player* owner)
{
    if (s_limit_reached)
    {
        s_countdown = -1;
        return false;
    }
    s_actions_left -= s_batch;
    s_actions_since_clock += s_batch;
    s_batch = 0;
    if (s_action_limit > 0 && --s_actions_left < 0)
    {
        stop_runs();
        log_error("error: script ran %lld actions without ending; stopped\n", s_action_limit);
        return false;
    }
    if (s_time_limit > 0 && ++s_actions_since_clock >= k_actions_per_time_check)
    {
        s_actions_since_clock = 0;
        if (s_clock() - s_run_started >= static_cast<std::uint64_t>(s_time_limit))
        {
            stop_runs();
            if (owner)
                owner->stop_scripts();
            log_error("error: script ran longer than %d ms; the movie's scripts are stopped\n", s_time_limit);
            return false;
        }
    }
    start_batch();
    return true;
}

array<rt_string>* s_event_names = nullptr;

// Numbers leave the interpreter as 32-bit integers: truncated toward zero,
// clamped to the range, NaN giving 0.
int to_int(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

// The remainder of a / b (b not 0) as fmod gives it. Whole numbers within
// 32 bits, what scripts mostly divide, take the integer remainder, which is
// then exact; its sign is the dividend's, as fmod's is (-7 % 7 is -0).
double number_modulo(double a, double b)
{
    if (a >= -2147483648.0 && a <= 2147483647.0 && b >= -2147483648.0 && b <= 2147483647.0)
    {
        const std::int64_t ia = static_cast<std::int64_t>(a);
        const std::int64_t ib = static_cast<std::int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b)
            return std::copysign(static_cast<double>(ia % ib), a);
    }
    return std::fmod(a, b);
}

int read_u16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

int read_s16(const unsigned char* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::uint32_t read_u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Makes sure at least count values are on the stack: missing operands read
// undefined, as if popped from an empty stack. They are added below the
// values present.
void need_slow(as_environment* env, int count)
{
    const int have = env->get_stack_size();
    const int shift = count - have;
    env->set_stack_size(count);
    for (int k = have - 1; k >= 0; --k)
        env->bottom(k + shift) = env->bottom(k);
    for (int k = 0; k < shift; ++k)
        env->bottom(k).set_undefined();
}

inline void need(as_environment* env, int count)
{
    if (env->get_stack_size() < count)
        need_slow(env, count);
}

// The count taken from the stack, clamped to the values below the operands.
int clamp_count(as_environment* env, int count, int operands)
{
    const int available = env->get_stack_size() - operands;
    if (count < 0)
        return 0;
    return count > available ? (available > 0 ? available : 0) : count;
}

const rt_string& string_view(const as_value& value)
{
    return value.to_tu_string();
}

std::string text_of(const as_value& value)
{
    rt_string buffer;
    return value.to_string(buffer).c_str();
}

// A name taken from the stack, usable after its slot changes: interned names
// are used in place, other texts are copied.
class stack_name
{
public:
    explicit stack_name(const as_value& value)
    {
        const rt_string& text = value.to_tu_string();
        if (text.is_constant())
            m_name = &text;
        else
        {
            m_copy = text;
            m_name = &m_copy;
        }
    }
    const rt_string& get() const { return *m_name; }

private:
    const rt_string* m_name;
    rt_string m_copy;
};

void set_text(as_value& slot, const std::string& text)
{
    slot = as_value(text.c_str());
}

// A script that declares more locals than an environment holds stops, as
// one that runs too long does.
void stop_for_locals()
{
    if (!s_limit_reached)
        log_error("error: script declared more than %d locals; stopped\n", as_environment::k_max_locals);
    stop_runs();
}

void log_todo(int opcode)
{
    log_error("todo opcode: %02X\n", opcode);
}

const rt_string* intern(player* owner, const char* text)
{
    return owner ? owner->get_const_string(rt_string(text)) : get_static_string(rt_string(text));
}

// A called name whose value is no function: an object's constructor stands
// in for it ("super" first builds the object's prototype and becomes the
// call's this); what is still no function is reported.
void resolve_non_function(as_value& function, as_value& this_value, const rt_string& name)
{
    as_value ctor;
    if (as_object* object = function.to_object(); object && object->get_ctor(&ctor))
    {
        if (name == "super")
        {
            object->create_proto(ctor);
            this_value = function;
        }
        function = ctor;
    }
    if (!function.is_function())
        log_error("error in call_function: '%s' is not a function\n", name.c_str());
}

// The text of a record's payload up to its first zero byte (or its end).
std::string payload_text(const unsigned char* payload, int length)
{
    int end = 0;
    while (end < length && payload[end] != 0)
        ++end;
    return std::string(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(end));
}

} // namespace

void set_action_limit(long long limit)
{
    s_action_limit = limit < 0 ? 0 : limit;
}

long long get_action_limit()
{
    return s_action_limit;
}

void set_script_time_limit(int milliseconds)
{
    s_time_limit = milliseconds < 0 ? 0 : milliseconds;
}

int get_script_time_limit()
{
    return s_time_limit;
}

void set_script_clock(script_clock clock)
{
    s_clock = clock ? clock : monotonic_milliseconds;
}

action_buffer::action_buffer() : m_storage(new action_bytes()) {}

action_buffer::action_buffer(action_bytes* storage) : m_storage(storage ? storage : new action_bytes()) {}

action_buffer::action_buffer(const unsigned char* data, int size) : m_storage(new action_bytes())
{
    if (data && size > 0)
        m_storage->m_code.append(data, size);
}

const rt_string* action_buffer::get_dictionary_entry(int index) const
{
    if (!m_storage || index < 0 || index >= m_storage->m_dictionary.size())
        return nullptr;
    return m_storage->m_dictionary[index];
}

void action_buffer::process_decl_dict(int start, int stop, player* owner) const
{
    action_bytes* storage = m_storage.get_ptr();
    if (!storage || storage->m_dictionary_position == start)
        return;
    if (storage->m_dictionary_position != -1)
    {
        log_error("error: process_decl_dict(%d, %d): decl_dict was already processed at %d\n", start, stop,
                  storage->m_dictionary_position);
        return;
    }
    const unsigned char* code = data();
    if (stop > size())
        stop = size();
    storage->m_dictionary_position = start;
    const int count = start + 5 <= stop ? read_u16(code + start + 3) : 0;
    array<const rt_string*>& dictionary = storage->m_dictionary;
    dictionary.resize(count);
    int position = start + 5;
    for (int k = 0; k < count; ++k)
    {
        int end = position;
        while (end < stop && code[end] != 0)
            ++end;
        if (end >= stop)
        {
            log_error("error: action buffer dict length exceeded\n");
            const rt_string* invalid = intern(owner, "<invalid>");
            for (; k < count; ++k)
                dictionary[k] = invalid;
            return;
        }
        dictionary[k] = intern(owner, reinterpret_cast<const char*>(code + position));
        position = end + 1;
    }
}

void action_buffer::execute(as_environment* env) const
{
    execute(env, 0, size(), nullptr, with_stack(), false);
}

void action_buffer::enumerate(as_environment* env, as_object* object)
{
    as_value end_marker;
    end_marker.set_as_object(nullptr);
    env->push(end_marker);
    if (object)
        object->enumerate(env);
}

void execute_actions(as_environment* env, const array<action_buffer*>& buffers)
{
    for (int k = 0; k < buffers.size(); ++k)
        if (buffers[k])
            buffers[k]->execute(env);
}

namespace
{

// Reads the payload of a function definition; false when it does not fit.
struct function_header
{
    const char* name = "";
    int param_count = 0;
    int register_count = 0;
    int flags = 0;
    int params_start = 0;
    int body_length = 0;
};

bool read_function_header(const unsigned char* code, int begin, int end, bool function2, function_header* out,
                          array<as_s_function::arg_spec>* params)
{
    int p = begin;
    auto read_string = [&](const char** text) {
        int q = p;
        while (q < end && code[q] != 0)
            ++q;
        if (q >= end)
            return false;
        *text = reinterpret_cast<const char*>(code + p);
        p = q + 1;
        return true;
    };
    if (!read_string(&out->name) || p + 2 > end)
        return false;
    out->param_count = read_u16(code + p);
    p += 2;
    if (function2)
    {
        if (p + 3 > end)
            return false;
        out->register_count = code[p];
        out->flags = read_u16(code + p + 1);
        p += 3;
    }
    for (int k = 0; k < out->param_count; ++k)
    {
        as_s_function::arg_spec param;
        if (function2)
        {
            if (p >= end)
                return false;
            param.m_register = code[p++];
        }
        const char* name = nullptr;
        if (!read_string(&name))
            return false;
        if (params)
        {
            param.m_name = name;
            params->push_back(param);
        }
    }
    if (p + 2 > end)
        return false;
    out->body_length = read_u16(code + p);
    return true;
}

} // namespace

namespace
{

// What the straight-line runner needs of the run it works for.
struct simple_run
{
    as_environment* env;
    const unsigned char* code;
    const array<const rt_string*>* dictionary;
    lookup_cache_slot* lookups;
    int lookup_mask;
    std::uint16_t* push_index;
    int push_index_size;
    array<push_cache_entry>* pushes;
    int start;
    int stop;
    as_value* result;
    bool is_function2;
};

// The name a get_var or set_var takes from the stack, when it is an
// interned plain name (no path): only then is it looked up here.
[[gnu::always_inline]] inline const rt_string* simple_name(const as_value& value)
{
    if (!value.is_constant_string())
        return nullptr;
    const rt_string& text = value.to_tu_string();
    return text.is_constant_plain_name() ? &text : nullptr;
}

// The slot of the action at pc in a run's remembered look-ups, emptied when
// another action had it.
[[gnu::always_inline]] inline lookup_cache_slot* runner_lookup_slot(lookup_cache_slot* lookups, int mask, int pc)
{
    if (!lookups)
        return nullptr;
    lookup_cache_slot* slot = &lookups[pc & mask];
    if (slot->pc != pc)
    {
        slot->pc = pc;
        slot->name = nullptr;
    }
    return slot;
}

// The runner's call_func of a function named by an interned plain name, on
// the environment's own stack; false when the switch takes the action.
[[gnu::noinline]] bool run_simple_call(const simple_run& run, int pc)
{
    as_environment* const env = run.env;
    if (env->get_stack_size() < 2 || !env->top(1).is_number())
        return false;
    const rt_string* call_name = simple_name(env->top(0));
    if (!call_name)
        return false;
    const int nargs = clamp_count(env, to_int(env->top(1).to_number()), 2);
    const int size_before = env->get_stack_size();
    as_value function;
    // The call's this: null, unless a constructor stands in for the called
    // value.
    static const as_value s_null_this(as_value::null_tag{});
    const as_value* this_value = &s_null_this;
    as_value resolved_this;
    // The function is read where it is held, without a copy, when it is a
    // local or a remembered member: a reference to it is taken before the
    // call runs anything.
    const as_value* callee = &function;
    // As get_var: a local, else the target and on.
    const int local = env->local_frame_count() > 0 ? env->find_local(*call_name, true) : -1;
    if (local >= 0)
        callee = &env->local_slot(local).m_value;
    else
    {
        lookup_cache_slot* slot = runner_lookup_slot(run.lookups, run.lookup_mask, pc);
        const as_value* held = env->remembered_member(*call_name, slot);
        if (held && !held->is_property())
            callee = held;
        else if (!env->get_remembered(*call_name, slot, &function))
            env->get_variable_past_locals(*call_name, &function, slot);
    }
    as_function* called = callee->to_function();
    if (!called)
    {
        if (callee != &function)
            function = *callee;
        resolved_this = s_null_this;
        resolve_non_function(function, resolved_this, *call_name);
        this_value = &resolved_this;
        called = function.to_function();
    }
    // As call_method, with the function already at hand.
    as_value call_result;
    if (called)
    {
        const smart_ptr<as_function> hold(called);
        // A script function called with no this takes its short path here.
        as_s_function* script = this_value == &s_null_this ? cast_to<as_s_function>(called) : nullptr;
        if (!script || !script->call_without_this(env, nargs, size_before - 3, &call_result, call_name->c_str()))
            (*called)(fn_call(&call_result, this_value->to_object(), env, nargs, size_before - 3, call_name->c_str(),
                              this_value));
    }
    env->set_stack_size(size_before - nargs - 1);
    env->top(0) = call_result;
    return true;
}

// The runner's get_var past a plain value it read in place: held is the
// local or remembered member found (null for neither); the result replaces
// the name on top of the environment's own stack.
[[gnu::noinline]] void run_simple_get_var(as_environment* env, const rt_string& name, const as_value* held,
                                          lookup_cache_slot* slot)
{
    as_value found;
    if (held)
        found = *held;
    if (held && slot && found.is_property())
        found.set_property_target(slot->receiver);
    if (!held)
        env->get_variable_past_locals(name, &found, slot);
    env->top(0) = found;
}

// The runner's set_var of a value that holds a reference, or that no
// remembered assignment takes, on the environment's own stack.
[[gnu::noinline]] void run_simple_set_var(as_environment* env, const rt_string& name, lookup_cache_slot* slot)
{
    const as_value value = env->top(0);
    env->drop(2);
    if (!env->set_remembered(name, value, slot))
        env->set_variable_raw(name, value, with_stack(), slot);
}

// Makes room on a stack for count more values, and half its size again;
// nothing changes when there is no memory.
[[gnu::noinline]] void grow_stack(array<as_value>& stack, int count)
{
    const long long wanted = static_cast<long long>(stack.size()) + count + stack.size() / 2;
    stack.reserve(wanted > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(wanted));
}

// The runner's store_register, on the environment's own stack.
[[gnu::noinline]] void run_simple_store_register(const simple_run& run, int r)
{
    as_environment* const env = run.env;
    const as_value value = env->get_stack_size() > 0 ? env->top(0) : as_value();
    if (run.is_function2)
    {
        // Registers past the frame's count do not exist.
        if (r < env->get_function2_register_count())
            if (as_value* slot = env->local_register(r))
                *slot = value;
    }
    else
        env->global_register(r) = value;
}

// Runs, from pc on, the actions that scripts spend most of their time in
// (pushes, arithmetic and comparison, variables by interned plain names,
// calls of functions so named, registers, jumps, returns), each exactly as
// the interpreter's switch runs it, while their operands are of the kinds
// they read without side effects (numbers, interned names, constants);
// returns the offset of the first action it leaves to the switch (which
// then runs that one action), or stop. Runs only outside with blocks. The
// action count is kept as the main loop keeps it.
//
// The stack's top and the action count are kept in locals: the stack's size
// and the count are written back (flush) before anything is called that may
// run a script or look at them, and read again (reload) after. Each action
// goes straight from its code to its handler through one table.
[[gnu::noinline]] int run_simple_actions(const simple_run& run, int pc)
{
    // Filled on the first run (scripts run on one thread): every code the
    // runner does not take goes to the switch.
    static const void* handlers[256];
    if (!handlers[0])
    {
        for (const void*& handler : handlers)
            handler = &&op_other;
        handlers[0x0A] = &&op_add;
        handlers[0x0B] = &&op_sub;
        handlers[0x0C] = &&op_mul;
        handlers[0x0D] = &&op_div;
        handlers[0x0F] = &&op_lt;
        handlers[0x17] = &&op_pop;
        handlers[0x1C] = &&op_get_var;
        handlers[0x1D] = &&op_set_var;
        handlers[0x3D] = &&op_call_func;
        handlers[0x3E] = &&op_return;
        handlers[0x3F] = &&op_mod;
        handlers[0x87] = &&op_store_register;
        handlers[0x96] = &&op_push;
        handlers[0x99] = &&op_goto;
        handlers[0x9D] = &&op_branch_if_true;
    }
    as_environment* const env = run.env;
    const unsigned char* const code = run.code;
    const int stop = run.stop;
    lookup_cache_slot* const lookups = run.lookups;
    const int lookup_mask = run.lookup_mask;
    array<as_value>& stack = env->raw_stack();
    as_value* base = nullptr;
    as_value* sp = nullptr;
    as_value* limit = nullptr;
    int countdown = 0;
    // A literal string the switch runs is added to the dictionary, by a
    // nested run too: it is read again with the stack.
    const rt_string* const* dictionary = nullptr;
    int dictionary_size = 0;
    // The end of the record at pc, for actions with a payload.
    int next = 0;
    // The name a get_var looks up.
    const rt_string* name = nullptr;
    auto reload = [&]() {
        dictionary = run.dictionary->data();
        dictionary_size = run.dictionary->size();
        base = stack.data();
        sp = base + stack.size();
        limit = base + stack.capacity();
        countdown = s_countdown;
    };
    auto flush = [&]() {
        stack.set_size_unchecked(static_cast<int>(sp - base));
        s_countdown = countdown;
    };
    // Room for count more values on the stack, which grows when it lacks it;
    // false when there was no memory. Compared in bytes: a count of values
    // would take a division. Inline at each use, or the stack top leaves its
    // register.
    auto make_room = [&](int count) __attribute__((always_inline)) {
        if (reinterpret_cast<const char*>(limit) - reinterpret_cast<const char*>(sp) >=
            static_cast<std::ptrdiff_t>(count) * static_cast<std::ptrdiff_t>(sizeof(as_value)))
            return true;
        flush();
        grow_stack(stack, count);
        reload();
        return limit - sp >= count;
    };
    // An action left to the switch is not counted here.
    auto leave = [&](int at) {
        ++countdown;
        flush();
        return at;
    };
    // Both operands of a binary action are numbers.
    auto two_numbers = [&]() { return sp - base >= 2 && sp[-2].is_number() && sp[-1].is_number(); };
    reload();

// The main loop settles the batch and the stopped runs. The action is
// counted before it runs, as there, for the runs it may start.
#define FLINT_NEXT_ACTION(at)                                                                                         \
    do                                                                                                                \
    {                                                                                                                 \
        pc = (at);                                                                                                    \
        if (pc >= stop || countdown <= 0)                                                                             \
            goto finish;                                                                                              \
        --countdown;                                                                                                  \
        goto* handlers[code[pc]];                                                                                     \
    } while (false)
// The end of a record with a payload; one cut short is the switch's.
#define FLINT_READ_RECORD()                                                                                           \
    do                                                                                                                \
    {                                                                                                                 \
        if (pc + 3 > stop)                                                                                            \
            return leave(pc);                                                                                         \
        next = pc + 3 + read_u16(code + pc + 1);                                                                      \
        if (next > stop)                                                                                              \
            return leave(pc);                                                                                         \
    } while (false)

    FLINT_NEXT_ACTION(pc);

op_push: // constants, dictionary strings and registers
{
    // A push decoded before copies its values' bytes.
    if (const int known = pc < run.push_index_size ? run.push_index[pc] : 0; known > 0)
    {
        const push_cache_entry& decoded = run.pushes->data()[known - 1];
        // Its record is the one decoded: only where the range ends may differ.
        next = pc + decoded.length;
        if (next > stop)
            return leave(pc);
        if (!make_room(push_cache_entry::k_max_values))
            return leave(pc);
        // Copies of known size are a few moves each, not a call.
        auto copy = [&](int k) {
            std::memcpy(static_cast<void*>(sp + k), static_cast<const void*>(&decoded.values[k]), sizeof(as_value));
        };
        static_assert(push_cache_entry::k_max_values == 4);
        switch (decoded.count)
        {
        case 4: copy(3); [[fallthrough]];
        case 3: copy(2); [[fallthrough]];
        case 2: copy(1); [[fallthrough]];
        case 1: copy(0); [[fallthrough]];
        default: break;
        }
        sp += decoded.count;
        // A get_var of the name just pushed, the commonest pair, runs on
        // without reading the name again.
        if (decoded.name && next < stop && countdown > 0)
        {
            --countdown;
            pc = next;
            name = decoded.name;
            goto get_var_of_name;
        }
        FLINT_NEXT_ACTION(next);
    }
    FLINT_READ_RECORD();
    // Every item takes a byte at least: room for them all is made first, so
    // that no item checks it.
    if (!make_room(next - pc - 3))
        return leave(pc);
    as_value* const first = sp;
    int p = pc + 3;
    bool simple = true;
    // Registers are read anew on every run.
    bool constant = true;
    while (p < next)
    {
        const int type = code[p];
        const unsigned char* item = code + p + 1;
        // The commonest item first: a dictionary string by a byte index.
        if (type == 8)
        {
            const rt_string* text = p + 1 < next && item[0] < dictionary_size ? dictionary[item[0]] : nullptr;
            if (!text)
            {
                simple = false;
                break;
            }
            new (sp++) as_value(as_value::constant_string_tag(), text);
            p += 2;
            continue;
        }
        // Then a whole number.
        if (type == 7)
        {
            if (p + 5 > next)
            {
                simple = false;
                break;
            }
            new (sp++) as_value(static_cast<double>(static_cast<std::int32_t>(read_u32(item))));
            p += 5;
            continue;
        }
        const int left = next - p - 1;
        int item_length = 1;
        switch (type)
        {
        case 1:
            if (left < 4)
                simple = false;
            else
            {
                const std::uint32_t bits = read_u32(item);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                new (sp++) as_value(static_cast<double>(value));
                item_length = 5;
            }
            break;
        case 2:
            new (sp++) as_value(static_cast<as_object*>(nullptr));
            break;
        case 3:
            new (sp++) as_value();
            break;
        case 4: {
            // Registers: a frame's that exist, else undefined; the four
            // global ones outside function2 frames. A property (whose copy
            // runs its getter) is left to the switch.
            const int r = left < 1 ? 256 : item[0];
            const as_value* source = nullptr;
            constant = false;
            if (run.is_function2 && r < 256)
            {
                if (r < env->get_function2_register_count())
                    source = env->local_register(r);
            }
            else if (r <= 3)
                source = &env->global_register(r);
            else
            {
                simple = false;
                break;
            }
            if (source && source->is_property())
            {
                simple = false;
                break;
            }
            if (source)
                new (sp++) as_value(*source);
            else
                new (sp++) as_value();
            item_length = 2;
            break;
        }
        case 5:
            if (left < 1)
                simple = false;
            else
            {
                new (sp++) as_value(item[0] != 0);
                item_length = 2;
            }
            break;
        case 6:
            if (left < 8)
                simple = false;
            else
            {
                const std::uint64_t bits = (static_cast<std::uint64_t>(read_u32(item)) << 32) | read_u32(item + 4);
                double value;
                std::memcpy(&value, &bits, sizeof value);
                new (sp++) as_value(value);
                item_length = 9;
            }
            break;
        case 7:
            if (left < 4)
                simple = false;
            else
            {
                new (sp++) as_value(static_cast<double>(static_cast<std::int32_t>(read_u32(item))));
                item_length = 5;
            }
            break;
        case 9:
        case 10: {
            const int index = left < 2 ? -1 : read_u16(item);
            const rt_string* text = index >= 0 && index < dictionary_size ? dictionary[index] : nullptr;
            if (!text)
            {
                simple = false;
                break;
            }
            item_length = type == 10 ? (text->size() + 2 > 3 ? text->size() + 2 : 3) : 3;
            if (item_length > next - p)
            {
                simple = false;
                break;
            }
            new (sp++) as_value(as_value::constant_string_tag(), text);
            break;
        }
        default:
            // Literal strings (interned on their first run) and unknown
            // types go to the switch.
            simple = false;
            break;
        }
        if (!simple)
            break;
        p += item_length;
    }
    if (!simple)
    {
        // Nothing of it stays: the switch runs the whole action.
        while (sp > first)
            (--sp)->~as_value();
        return leave(pc);
    }
    if (constant && pc < run.push_index_size && sp - first <= push_cache_entry::k_max_values &&
        run.pushes->size() < 0xFFFF)
    {
        push_cache_entry entry;
        entry.count = static_cast<int>(sp - first);
        for (int k = 0; k < entry.count; ++k)
            entry.values[k] = first[k];
        // The code after the record is read once: a rewrite of it forgets
        // every decoded push.
        entry.name = entry.count > 0 && next < run.stop && run.code[next] == 0x1C ? simple_name(sp[-1]) : nullptr;
        entry.length = next - pc;
        run.pushes->push_back(entry);
        if (run.pushes->size() > 0 && run.pushes->back().count == entry.count)
            run.push_index[pc] = static_cast<std::uint16_t>(run.pushes->size());
    }
    FLINT_NEXT_ACTION(next);
}

// The operands of arithmetic, comparisons and branches are numbers or
// booleans, which hold nothing: they are dropped without their destructors.
op_add:
    if (!two_numbers())
        return leave(pc);
    sp[-2].set_double(sp[-2].to_number() + sp[-1].to_number());
    --sp;
    FLINT_NEXT_ACTION(pc + 1);
op_sub:
    if (!two_numbers())
        return leave(pc);
    sp[-2].set_double(sp[-2].to_number() - sp[-1].to_number());
    --sp;
    FLINT_NEXT_ACTION(pc + 1);
op_mul:
    if (!two_numbers())
        return leave(pc);
    sp[-2].set_double(sp[-2].to_number() * sp[-1].to_number());
    --sp;
    FLINT_NEXT_ACTION(pc + 1);
op_div:
    if (!two_numbers())
        return leave(pc);
    sp[-2].set_double(sp[-2].to_number() / sp[-1].to_number());
    --sp;
    FLINT_NEXT_ACTION(pc + 1);
op_lt:
    if (!two_numbers())
        return leave(pc);
    sp[-2].set_bool(sp[-2].to_number() < sp[-1].to_number());
    --sp;
    FLINT_NEXT_ACTION(pc + 1);
op_mod:
{
    if (!two_numbers())
        return leave(pc);
    const double b = sp[-1].to_number();
    const double a = sp[-2].to_number();
    --sp;
    if (b != 0)
        sp[-1].set_double(number_modulo(a, b));
    else
        sp[-1].set_undefined();
    FLINT_NEXT_ACTION(pc + 1);
}
op_pop:
    if (sp > base)
        (--sp)->~as_value();
    FLINT_NEXT_ACTION(pc + 1);

op_get_var:
    if (sp == base)
        return leave(pc);
    name = simple_name(sp[-1]);
    if (!name)
        return leave(pc);
get_var_of_name: // the name on top is known to be an interned plain name
{
    const as_value* held = nullptr;
    lookup_cache_slot* slot = nullptr;
    if (env->local_frame_count() > 0)
    {
        const int local = env->find_local(*name, true);
        if (local >= 0)
            held = &env->local_slot(local).m_value;
    }
    if (!held)
    {
        slot = runner_lookup_slot(lookups, lookup_mask, pc);
        held = env->remembered_member(*name, slot);
    }
    // The name it replaces holds nothing. A plain value is copied as it is;
    // any other copy may call out, on a settled stack.
    if (held && held->is_plain_value())
    {
        sp[-1] = *held;
        FLINT_NEXT_ACTION(pc + 1);
    }
    flush();
    run_simple_get_var(env, *name, held, slot);
    reload();
    FLINT_NEXT_ACTION(pc + 1);
}

op_set_var:
{
    if (sp - base < 2)
        return leave(pc);
    name = simple_name(sp[-2]);
    if (!name)
        return leave(pc);
    lookup_cache_slot* slot = runner_lookup_slot(lookups, lookup_mask, pc);
    // A remembered assignment runs no script and looks at no stack (watched
    // members and properties are left to the full path, and the member's
    // set notice only marks handlers), so a value that holds nothing is
    // stored from its stack slot without a copy, the stack kept in locals.
    if (sp[-1].is_plain_value() && env->set_remembered(*name, sp[-1], slot))
    {
        sp -= 2;
        FLINT_NEXT_ACTION(pc + 1);
    }
    flush();
    run_simple_set_var(env, *name, slot);
    reload();
    FLINT_NEXT_ACTION(pc + 1);
}

op_call_func: // of a function named by an interned plain name
{
    flush();
    const bool ran = run_simple_call(run, pc);
    reload();
    if (!ran)
        return leave(pc);
    FLINT_NEXT_ACTION(pc + 1);
}

op_store_register:
{
    FLINT_READ_RECORD();
    if (next - pc - 3 < 1)
        FLINT_NEXT_ACTION(next);
    const int r = code[pc + 3];
    if (!run.is_function2 && r > 3)
        return leave(pc);
    flush();
    run_simple_store_register(run, r);
    reload();
    FLINT_NEXT_ACTION(next);
}

op_goto:
{
    FLINT_READ_RECORD();
    if (next - pc - 3 < 2)
        return leave(pc);
    const int target = next + read_s16(code + pc + 3);
    // Jumps that end the run or go back past the stack cap, and their
    // messages, are the switch's.
    if (target < run.start || target > stop || (target <= pc && sp - base > k_max_stack_values))
        return leave(pc);
    FLINT_NEXT_ACTION(target);
}

op_branch_if_true:
{
    FLINT_READ_RECORD();
    if (next - pc - 3 < 2)
        return leave(pc);
    if (sp == base || !(sp[-1].is_bool() || sp[-1].is_number()))
        return leave(pc);
    const bool taken = sp[-1].to_bool();
    const int target = next + read_s16(code + pc + 3);
    if (taken && (target < run.start || target > stop || (target <= pc && sp - base > k_max_stack_values)))
        return leave(pc);
    --sp;
    FLINT_NEXT_ACTION(taken ? target : next);
}

op_return:
{
    // A plain value goes to a result that holds none without a copy.
    if (sp > base && sp[-1].is_plain_value() && (!run.result || run.result->is_plain_value()))
    {
        --sp;
        if (run.result)
            *run.result = *sp;
        flush();
        return stop;
    }
    flush();
    as_value value = env->pop();
    if (run.result)
        *run.result = value;
    return stop;
}

op_other:
    return leave(pc);

finish:
    flush();
    return pc;

#undef FLINT_NEXT_ACTION
#undef FLINT_READ_RECORD
}

} // namespace

namespace
{

// The stop of a run of [start, start + length) in a buffer of buffer_size
// bytes, and its start made no less than 0.
[[gnu::always_inline]] inline int run_stop(int* start, int length, int buffer_size)
{
    if (*start < 0)
        *start = 0;
    const long long stop = static_cast<long long>(*start) + (length > 0 ? length : 0);
    return stop > buffer_size ? buffer_size : static_cast<int>(stop);
}

// The run over a storage's code in [start, stop): its remembered look-ups
// (about one slot for every four bytes, at most 1,024) and its index of
// decoded pushes (by offset up to a cap) are made on its first run.
[[gnu::always_inline]] inline simple_run prepare_run(action_bytes& storage, as_environment* env, int start, int stop,
                                                     as_value* result, bool is_function2)
{
    const int buffer_size = storage.m_code.size();
    array<lookup_cache_slot>& lookup_cache = storage.m_lookup_cache;
    if (lookup_cache.size() == 0)
    {
        int slots = 8;
        while (slots < 1024 && slots * 4 < buffer_size)
            slots *= 2;
        lookup_cache.resize(slots);
    }
    array<std::uint16_t>& push_index = storage.m_push_index;
    if (push_index.size() == 0 && buffer_size > 0)
        push_index.resize(buffer_size < k_max_push_index ? buffer_size : k_max_push_index);
    return simple_run{env,
                      static_cast<const unsigned char*>(storage.m_code.data()),
                      &storage.m_dictionary,
                      lookup_cache.size() > 0 ? &lookup_cache[0] : nullptr,
                      lookup_cache.size() - 1,
                      push_index.data(),
                      push_index.size(),
                      &storage.m_pushes,
                      start,
                      stop,
                      result,
                      is_function2};
}

} // namespace

[[gnu::always_inline]] inline void action_buffer::run_nested(as_environment* env, int start, int length,
                                                             as_value* result, bool is_function2,
                                                             const smart_ptr<as_object>& starting_target) const
{
    const int stack_base = env->get_stack_size();
    const int stop = run_stop(&start, length, size());
    ++s_run_depth;
    const int pc = run_simple_actions(prepare_run(*m_storage, env, start, stop, result, is_function2), start);
    --s_run_depth;
    if (pc < stop)
        run_interpreter(env, start, length, result, with_stack(), is_function2, pc, &starting_target, stack_base);
    else
        env->set_target(starting_target.get_ptr());
}

[[gnu::always_inline]] inline void action_buffer::run_body(as_environment* env, int start, int length,
                                                           as_value* result, bool is_function2,
                                                           const smart_ptr<as_object>& starting_target) const
{
    // The interpreter's loop is entered only for an action the runner
    // leaves, or to report a run nested too deep or a stack past its cap.
    if (s_run_depth > 0 && s_run_depth < k_max_run_depth)
    {
        player* owner = env->get_player();
        if (owner && owner->scripts_stopped())
            return;
        if (env->get_stack_size() <= k_max_stack_values)
        {
            run_nested(env, start, length, result, is_function2, starting_target);
            return;
        }
    }
    run_interpreter(env, start, length, result, with_stack(), is_function2, -1, nullptr, -1);
}

void action_buffer::execute(as_environment* env, int start, int length, as_value* result, const with_stack& scope,
                            bool is_function2) const
{
    if (!env || !m_storage)
        return;
    // A nested run outside with blocks (the body of every script call, the
    // commonest run) starts in the straight-line runner from a small frame.
    if (s_run_depth > 0 && scope.size() == 0)
    {
        // Hold the storage: a script may drop the last other copy while it runs.
        smart_ptr<action_bytes> hold(m_storage);
        run_body(env, start, length, result, is_function2, smart_ptr<as_object>(env->get_target_object()));
        return;
    }
    run_interpreter(env, start, length, result, scope, is_function2, -1, nullptr, -1);
}

void action_buffer::execute_body(as_environment* env, int start, int length, as_value* result,
                                 const smart_ptr<as_object>& starting_target) const
{
    // The caller holds the function, and so this code.
    if (env && m_storage)
        run_body(env, start, length, result, false, starting_target);
}

namespace
{

// The object, class, timeline, clip and address actions, with the loop's
// operands. Their locals live in this function's frame, not in the loop's:
// a frame that calls itself through call_frame stacks up one loop frame for
// every nested run, up to the run nesting limit.
[[gnu::noinline]] void run_object_action(int opcode, as_environment* env, player* owner, const with_stack& local_scope,
                                         const unsigned char* payload, int payload_length)
{
    switch (opcode)
    {
    // -------------------------------------------- objects and classes
    case 0x3A: // delete
    {
        need(env, 2);
        const stack_name name(env->top(0));
        smart_ptr<as_object> object = env->top(1).to_object();
        env->drop(1);
        bool deleted = false;
        as_value found;
        // A deleted member stays, holding undefined.
        if (object && object->get_member(name.get(), &found))
        {
            object->set_member(name.get(), as_value());
            deleted = true;
        }
        env->top(0).set_bool(deleted);
        break;
    }
    case 0x3B: // delete_all
    {
        need(env, 1);
        const stack_name name(env->top(0));
        bool deleted = false;
        if (!env->get_variable_raw(name.get(), local_scope).is_undefined())
        {
            as_value found;
            if (env->find_local(name.get(), false) >= 0)
            {
                env->set_local(name.get(), as_value());
                deleted = true;
            }
            else if (env->get_member(name.get(), &found))
            {
                env->set_member(name.get(), as_value());
                deleted = true;
            }
        }
        env->top(0).set_bool(deleted);
        break;
    }
    case 0x40: // swfnew
    {
        need(env, 2);
        const as_value class_name = env->pop();
        const int nargs = clamp_count(env, to_int(env->pop().to_number()), 0);
        const std::string name = text_of(class_name);
        const as_value constructor = env->get_variable(rt_string(name.c_str()), local_scope);
        const int first = env->get_top_index();
        as_value created;
        as_function* function = constructor.to_function();
        if (function && function->is(AS_C_FUNCTION))
        {
            call_method(constructor, env, as_value(static_cast<as_object*>(nullptr)), nargs, first, &created,
                        "new");
        }
        else if (function && function->is(AS_S_FUNCTION))
        {
            smart_ptr<as_object> object = new as_object(owner);
            object->create_proto(constructor)->set_self(object.get_ptr());
            as_value ignored;
            call_method(constructor, env, as_value(object.get_ptr()), nargs, first, &ignored, name.c_str());
            object->set_ctor(constructor);
            created = as_value(object.get_ptr());
        }
        else
        {
            array<as_value> args;
            for (int k = 0; k < nargs; ++k)
                args.push_back(env->top(k));
            smart_ptr<as_object> object = load_as_plugin(owner, string_view(class_name).c_str(), args);
            if (object)
                created = as_value(object.get_ptr());
            else
                log_error("can't create object with unknown class '%s'\n", name.c_str());
        }
        // A new object is reachable only from the stack: the next collection
        // must not take it for garbage.
        if (as_object* object = created.to_object(); object && owner)
            object->set_mark(owner->get_generation());
        env->drop(nargs);
        env->push(created);
        break;
    }
    case 0x53: // new_method
    {
        need(env, 3);
        const as_value method_name = env->pop();
        const as_value object_value = env->pop();
        const int nargs = clamp_count(env, to_int(env->pop().to_number()), 0);
        const int first = env->get_top_index();
        smart_ptr<as_object> created;
        auto construct = [&](const as_value& function) {
            as_function* f = function.to_function();
            if (f && f->is(AS_C_FUNCTION))
            {
                as_value result;
                call_method(function, env, as_value(static_cast<as_object*>(nullptr)), nargs, first, &result,
                            "???");
                created = result.to_object();
                return true;
            }
            if (f && f->is(AS_S_FUNCTION))
            {
                created = new as_object(owner);
                created->create_proto(function)->set_self(created.get_ptr());
                as_value ignored;
                call_method(function, env, as_value(created.get_ptr()), nargs, first, &ignored, "???");
                return true;
            }
            return false;
        };
        // With no method name (undefined or empty) the object itself is the
        // constructor, as compilers emit for "new (expression)(...)".
        const bool unnamed =
            method_name.is_undefined() || (method_name.is_string() && string_view(method_name).length() == 0);
        if (!construct(method_name))
        {
            if (unnamed)
                construct(object_value);
            else if (as_object* object = object_value.to_object())
            {
                as_value member;
                if (object->get_member(string_view(method_name), &member))
                    construct(member);
            }
        }
        if (created && owner)
            created->set_mark(owner->get_generation());
        env->drop(nargs);
        as_value pushed;
        pushed.set_as_object(created.get_ptr());
        env->push(pushed);
        break;
    }
    case 0x42: // decl_array
    {
        need(env, 1);
        const int count = clamp_count(env, to_int(env->pop().to_number()), 0);
        smart_ptr<as_array> elements = new as_array(owner);
        for (int k = 0; k < count; ++k)
            elements->set_element(k, env->top(k));
        env->drop(count);
        env->push(as_value(elements.get_ptr()));
        break;
    }
    case 0x69: // extends
    {
        need(env, 2);
        const as_value super_class = env->top(0);
        const as_value sub_class = env->top(1);
        env->drop(2);
        as_object* super_object = super_class.to_object();
        as_object* sub_object = sub_class.to_object();
        // Compilers give two objects; anything else would leave a class
        // half built, so it changes nothing.
        if (!super_object || !sub_object)
            break;
        as_value prototype;
        super_object->get_member("prototype", &prototype);
        smart_ptr<as_object> inherited = new as_object(owner);
        inherited->set_proto(prototype.to_object());
        inherited->set_ctor(super_class);
        sub_object->set_member("prototype", as_value(inherited.get_ptr()));
        break;
    }
    case 0x54: // is_inst_of
    {
        need(env, 2);
        const as_value constructor = env->pop();
        env->top(0).set_bool(env->top(0).is_instance_of(constructor.to_function()));
        break;
    }
    case 0x2B: // cast_object
    {
        need(env, 2);
        const as_value object = env->pop();
        const as_value constructor = env->top(0);
        as_value cast;
        cast.set_as_object(nullptr);
        if (as_object* o = object.to_object(); o && o->is_instance_of(constructor.to_function()))
            cast = object;
        env->top(0) = cast;
        break;
    }

    // ------------------------------------------- timeline and clips
    // These act on the target character; code run for a plain object has
    // none, and then they are skipped.
    case 0x04: // next_frame
    case 0x05: // prev_frame
        if (character* target = env->get_target())
            target->goto_frame(target->get_current_frame() + (opcode == 0x04 ? 1 : -1));
        break;
    case 0x06: // play
    case 0x07: // stop
        if (character* target = env->get_target())
            target->set_play_state(opcode == 0x06 ? character::PLAY : character::STOP);
        break;
    case 0x81: // goto_frame
        if (character* target = env->get_target(); target && payload_length >= 2)
            target->goto_frame(read_u16(payload));
        break;
    case 0x8C: // goto_frame_lbl
        if (sprite_instance* clip = cast_to<sprite_instance>(env->get_target()))
            clip->goto_labeled_frame(payload_text(payload, payload_length).c_str());
        break;
    case 0x9F: // goto_frame_exp
    {
        need(env, 1);
        const as_value frame = env->pop();
        const int flags = payload_length >= 1 ? payload[0] : 0;
        sprite_instance* clip = cast_to<sprite_instance>(env->get_target());
        if (!clip)
            break;
        bool went = false;
        if (frame.is_string())
        {
            int labeled = -1;
            movie_definition_sub* def = clip->get_movie_definition();
            double number = 0;
            if (def && def->get_labeled_frame(frame.to_tu_string().c_str(), &labeled))
            {
                clip->goto_frame(labeled);
                went = true;
            }
            else if (string_to_number(&number, frame.to_tu_string().c_str()))
            {
                // Unlike the text form of gotoAndPlay, the number is the
                // frame index itself.
                clip->goto_frame(to_int(number));
                went = true;
            }
        }
        else if (frame.is_number() && !std::isnan(frame.to_number()))
        {
            clip->goto_frame(to_int(frame.to_number()));
            went = true;
        }
        if (went)
            clip->set_play_state(flags == 0 ? character::STOP : character::PLAY);
        break;
    }
    case 0x22: // get_prop
    {
        need(env, 2);
        const int number = to_int(env->top(0).to_number());
        smart_ptr<character> ch = cast_to<character>(env->find_target(env->top(1)));
        as_value value;
        if (ch)
            get_property(ch.get_ptr(), number, &value);
        env->top(1) = value;
        env->drop(1);
        break;
    }
    case 0x23: // set_prop
    {
        need(env, 3);
        smart_ptr<character> ch = cast_to<character>(env->find_target(env->top(2)));
        const int number = to_int(env->top(1).to_number());
        const as_value value = env->top(0);
        env->drop(3);
        if (ch)
            set_property(ch.get_ptr(), number, value);
        break;
    }
    case 0x24: // dup_sprite
    {
        need(env, 3);
        const as_value source_value = env->top(2);
        const std::string new_name = text_of(env->top(1));
        const int depth = to_int(env->top(0).to_number());
        env->drop(3);
        smart_ptr<sprite_instance> source = cast_to<sprite_instance>(source_value.to_object());
        if (!source)
            source = cast_to<sprite_instance>(
                env->get_variable(rt_string(text_of(source_value).c_str()), local_scope).to_object());
        if (source)
            source->clone_display_object(new_name.c_str(), depth);
        break;
    }
    case 0x25: // rem_sprite
    {
        need(env, 1);
        smart_ptr<character> ch = cast_to<character>(env->find_target(env->top(0)));
        env->drop(1);
        if (ch)
            if (sprite_instance* parent = cast_to<sprite_instance>(ch->get_parent()))
                parent->remove_display_object(ch.get_ptr());
        break;
    }
    case 0x27: // start_drag
    {
        need(env, 3);
        character::drag_state state;
        state.m_character = cast_to<character>(env->find_target(env->top(0)));
        if (!state.m_character)
            log_error("error: start_drag of invalid target '%s'.\n", env->top(0).to_string());
        state.m_lock_center = env->top(1).to_bool();
        state.m_bound = env->top(2).to_bool();
        if (state.m_bound)
        {
            need(env, 7);
            state.m_bound_x0 = static_cast<float>(env->top(6).to_number());
            state.m_bound_y0 = static_cast<float>(env->top(5).to_number());
            state.m_bound_x1 = static_cast<float>(env->top(4).to_number());
            state.m_bound_y1 = static_cast<float>(env->top(3).to_number());
            env->drop(4);
        }
        else
        {
            state.m_bound_x1 = 1;
            state.m_bound_y1 = 1;
        }
        env->drop(3);
        character* target = env->get_target();
        if (character* root = target ? target->get_root_movie() : nullptr; root && state.m_character)
            root->set_drag_state(state);
        break;
    }
    case 0x28: // stop_drag
        if (character* target = env->get_target())
            if (sprite_instance* root = cast_to<sprite_instance>(target->get_root_movie()))
                root->stop_drag();
        break;
    case 0x83: // get_url
    {
        const std::string url = payload_text(payload, payload_length);
        const std::size_t url_end = url.size() + 1;
        const std::string target =
            url_end < static_cast<std::size_t>(payload_length)
                ? payload_text(payload + url_end, payload_length - static_cast<int>(url_end))
                : std::string();
        dispatch_get_url(env, url.c_str(), as_value(target.c_str()), target.c_str());
        break;
    }
    case 0x9A: // get_url2
    {
        need(env, 2);
        const as_value target = env->top(0);
        const std::string url = text_of(env->top(1));
        const std::string target_text = text_of(target);
        env->drop(2);
        dispatch_get_url(env, url.c_str(), target, target_text.c_str());
        break;
    }
    case 0x09: // stop_sounds
        if (sound_handler* sound = get_sound_handler())
            sound->stop_all_samples();
        break;
    default:
        break;
    }
}

} // namespace

void action_buffer::run_interpreter(as_environment* env, int start, int length, as_value* result,
                                    const with_stack& scope, bool is_function2, int resume,
                                    const smart_ptr<as_object>* run_target, int run_stack_base) const
{
    player* owner = env->get_player();
    // A player whose script hung runs none any more.
    if (resume < 0 && owner && owner->scripts_stopped())
        return;
    // Hold the storage: a script may drop the last other copy while it runs.
    smart_ptr<action_bytes> hold(m_storage);
    struct depth_guard
    {
        depth_guard()
        {
            if (s_run_depth++ == 0)
            {
                s_actions_left = s_action_limit;
                s_limit_reached = false;
                s_actions_since_clock = 0;
                if (s_time_limit > 0)
                    s_run_started = s_clock();
                start_batch();
            }
        }
        ~depth_guard() { --s_run_depth; }
    } guard;
    if (s_run_depth > k_max_run_depth)
    {
        if (!s_limit_reached)
            log_error("error: scripts nested deeper than %d runs; stopped\n", k_max_run_depth);
        stop_runs();
        return;
    }

    unsigned char* code = static_cast<unsigned char*>(m_storage->m_code.data());
    const int buffer_size = size();
    const int stop = run_stop(&start, length, buffer_size);
    const simple_run simple = prepare_run(*m_storage, env, start, stop, result, is_function2);
    lookup_cache_slot* const lookups = simple.lookups;
    const int lookup_mask = simple.lookup_mask;
    // The slot of the action at pc, emptied when another action had it.
    auto lookup_slot = [lookups, lookup_mask](int at) -> lookup_cache_slot* {
        return runner_lookup_slot(lookups, lookup_mask, at);
    };

    // A run the runner began holds its first target and stack height.
    const int stack_base = run_stack_base >= 0 ? run_stack_base : env->get_stack_size();
    with_stack local_scope(scope);
    smart_ptr<as_object> starting_target = run_target ? *run_target : smart_ptr<as_object>(env->get_target_object());
    rt_string scratch;

    // The stack can only grow past its cap in a loop: code run straight
    // through pushes at most a value a byte. So it is checked when a run
    // starts and on every jump back; true when the run stops here.
    auto stack_overflowed = [env, stack_base]() {
        if (env->get_stack_size() <= k_max_stack_values)
            return false;
        stop_runs();
        log_error("error: script stack grew past %d values; stopped\n", k_max_stack_values);
        if (env->get_stack_size() > stack_base)
            env->set_stack_size(stack_base);
        return true;
    };

    // A run resumed after the runner goes on from the action it left: the
    // stack was checked when the run began and is checked on jumps back.
    int pc = resume >= 0 ? resume : stack_overflowed() ? stop : start;
    while (pc < stop)
    {
        // Outside with blocks the common actions run in the straight-line
        // runner; the switch below takes the one it stops at.
        if (local_scope.size() == 0)
        {
            pc = run_simple_actions(simple, pc);
            if (pc >= stop)
                break;
        }
        if (--s_countdown < 0 && !check_batch(owner))
            break;

        while (local_scope.size() > 0 && pc >= local_scope.back().m_block_end)
            local_scope.resize(local_scope.size() - 1);

        const int opcode = code[pc];
        int next = pc + 1;
        int payload_length = 0;
        const unsigned char* payload = nullptr;
        if (opcode >= 0x80)
        {
            if (pc + 3 > stop)
                break;
            payload_length = read_u16(code + pc + 1);
            payload = code + pc + 3;
            next = pc + 3 + payload_length;
            // A record that runs past the range is cut off: nothing of it runs.
            if (next > stop)
                break;
        }

        switch (opcode)
        {
        case 0x00:
            // The end action leaves the target as the code set it.
            return;

        // ------------------------------------------------------- arithmetic
        case 0x0A: // add
        case 0x0B: // sub
        case 0x0C: // mul
        case 0x0D: // div
        {
            need(env, 2);
            const double a = env->top(1).to_number();
            const double b = env->top(0).to_number();
            double r = 0;
            switch (opcode)
            {
            case 0x0A: r = a + b; break;
            case 0x0B: r = a - b; break;
            case 0x0C: r = a * b; break;
            default: r = a / b; break;
            }
            env->top(1).set_double(r);
            env->drop(1);
            break;
        }
        case 0x0E: // equ
        case 0x49: // eq_t
        case 0x66: // eq_strict
        {
            need(env, 2);
            const bool equal = env->top(1) == env->top(0);
            env->top(1).set_bool(equal);
            env->drop(1);
            break;
        }
        case 0x0F: // lt
        {
            need(env, 2);
            const bool less = env->top(1).to_number() < env->top(0).to_number();
            env->top(1).set_bool(less);
            env->drop(1);
            break;
        }
        case 0x10: // and
        {
            need(env, 2);
            const bool r = env->top(1).to_bool() && env->top(0).to_bool();
            env->top(1).set_bool(r);
            env->drop(1);
            break;
        }
        case 0x11: // or
        {
            need(env, 2);
            const bool r = env->top(1).to_bool() || env->top(0).to_bool();
            env->top(1).set_bool(r);
            env->drop(1);
            break;
        }
        case 0x12: // not
            need(env, 1);
            env->top(0).set_bool(!env->top(0).to_bool());
            break;
        case 0x13: // str_eq
        {
            need(env, 2);
            const bool equal = string_view(env->top(1)) == string_view(env->top(0));
            env->top(1).set_bool(equal);
            env->drop(1);
            break;
        }
        case 0x14: // str_len
        {
            need(env, 1);
            const rt_string& text = string_view(env->top(0));
            env->top(0).set_int(rt_string::utf8_char_count(text.c_str(), text.size()));
            break;
        }
        case 0x15: // substr
        {
            need(env, 3);
            const int count = to_int(env->top(0).to_number());
            const int index = to_int(env->top(1).to_number());
            const std::string text = string_view(env->top(2)).c_str();
            const long long text_length = static_cast<long long>(text.size());
            long long first = static_cast<long long>(index) - 1;
            if (first > text_length)
                first = text_length;
            if (first < 0)
                first = 0;
            long long n = text_length - first;
            if (count < n)
                n = count;
            // A negative count gives the empty text.
            if (n < 0)
                n = 0;
            env->drop(2);
            set_text(env->top(0), text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(n)));
            break;
        }
        case 0x17: // pop
            if (env->get_stack_size() > 0)
                env->drop(1);
            break;
        case 0x18: // floor
            need(env, 1);
            env->top(0).set_int(to_int(std::floor(env->top(0).to_number())));
            break;
        case 0x21: // str_cat
        {
            need(env, 2);
            std::string text = string_view(env->top(1)).c_str();
            text += string_view(env->top(0)).c_str();
            set_text(env->top(1), text);
            env->drop(1);
            break;
        }
        case 0x29: // str_lt
        case 0x68: // gt_str
        {
            need(env, 2);
            const int order = std::strcmp(string_view(env->top(1)).c_str(), string_view(env->top(0)).c_str());
            env->top(1).set_bool(opcode == 0x29 ? order < 0 : order > 0);
            env->drop(1);
            break;
        }
        case 0x30: // random
        {
            need(env, 1);
            int limit = to_int(env->top(0).to_number());
            if (limit < 1)
                limit = 1;
            env->top(0).set_double(static_cast<double>(rt_random::next_random() % static_cast<std::uint32_t>(limit)));
            break;
        }
        case 0x32: // ord
        {
            need(env, 1);
            const char* text = env->top(0).to_string(scratch).c_str();
            env->top(0).set_int(static_cast<signed char>(text[0]));
            break;
        }
        case 0x33: // chr
        {
            need(env, 1);
            const char byte[2] = {static_cast<char>(to_int(env->top(0).to_number()) & 0xFF), 0};
            env->top(0) = as_value(byte);
            break;
        }
        case 0x34: // get_timer
        {
            const std::uint64_t now = rt_timer::get_ticks();
            const std::uint64_t since = owner ? owner->get_start_ticks() : now;
            env->push(as_value(static_cast<double>(now - since)));
            break;
        }
        case 0x3E: // return
        {
            as_value value = env->pop();
            if (result)
                *result = value;
            pc = stop;
            continue;
        }
        case 0x3F: // mod
        {
            need(env, 2);
            // A number is read in place; other values are popped first, as
            // their conversion may run script code.
            double b;
            if (env->top(0).is_number())
            {
                b = env->top(0).to_number();
                env->drop(1);
            }
            else
                b = env->pop().to_number();
            const double a = env->top(0).to_number();
            if (b != 0)
                env->top(0).set_double(number_modulo(a, b));
            else
                env->top(0).set_undefined();
            break;
        }
        case 0x44: // type_of
        {
            need(env, 1);
            const char* name = env->top(0)._typeof();
            env->top(0) = as_value(name ? name : "");
            break;
        }
        case 0x47: // add_t
        {
            need(env, 2);
            as_value& a = env->top(1);
            const as_value& b = env->top(0);
            if (a.is_string() || b.is_string())
            {
                std::string text = text_of(a);
                text += text_of(b);
                set_text(a, text);
            }
            else
                a.set_double(a.to_number() + b.to_number());
            env->drop(1);
            break;
        }
        case 0x48: // lt_t
        case 0x67: // gt_t
        {
            need(env, 2);
            const as_value& a = env->top(1);
            const as_value& b = env->top(0);
            bool r;
            if (!a.is_string())
            {
                const double x = a.to_number();
                const double y = b.to_number();
                r = opcode == 0x48 ? x < y : x > y;
            }
            else
            {
                const int order = std::strcmp(string_view(a).c_str(), string_view(b).c_str());
                r = opcode == 0x48 ? order < 0 : order > 0;
            }
            env->top(1).set_bool(r);
            env->drop(1);
            break;
        }
        case 0x4A: // number
            need(env, 1);
            env->top(0).set_double(env->top(0).to_number());
            break;
        case 0x4B: // string
        {
            need(env, 1);
            const std::string text = text_of(env->top(0));
            set_text(env->top(0), text);
            break;
        }
        case 0x4C: // dup
        {
            need(env, 1);
            const as_value copy = env->top(0);
            env->push(copy);
            break;
        }
        case 0x4D: // swap
        {
            need(env, 2);
            const as_value top = env->top(0);
            env->top(0) = env->top(1);
            env->top(1) = top;
            break;
        }
        case 0x50: // inc
        case 0x51: // dec
            need(env, 1);
            env->top(0).set_double(env->top(0).to_number() + (opcode == 0x50 ? 1 : -1));
            break;
        case 0x60: // bit_and
        case 0x61: // bit_or
        case 0x62: // bit_xor
        case 0x63: // shl
        case 0x64: // asr
        {
            need(env, 2);
            const int a = to_int(env->top(1).to_number());
            const int b = to_int(env->top(0).to_number());
            const int count = b & 255;
            int r = 0;
            switch (opcode)
            {
            case 0x60: r = a & b; break;
            case 0x61: r = a | b; break;
            case 0x62: r = a ^ b; break;
            case 0x63:
                r = count < 32 ? static_cast<int>(static_cast<std::uint32_t>(a) << count) : 0;
                break;
            default: r = a >> (count < 32 ? count : 31); break;
            }
            env->top(1).set_int(r);
            env->drop(1);
            break;
        }
        case 0x65: // lsr
        {
            need(env, 2);
            const double a = env->top(1).to_number();
            const int count = to_int(env->top(0).to_number()) & 255;
            std::uint32_t u = 0;
            if (a >= 4294967295.0)
                u = 0xFFFFFFFFu;
            else if (a > 0)
                u = static_cast<std::uint32_t>(a);
            u = count < 32 ? u >> count : 0;
            env->top(1).set_int(static_cast<int>(u));
            env->drop(1);
            break;
        }

        // ---------------------------------------------------- unsupported
        case 0x08: // toggle quality
        case 0x2A: // throw
        case 0x2C:
        case 0x31: // multi-byte length
        case 0x35: // multi-byte substring
        case 0x37: // multi-byte chr
        case 0x45: // get target
            log_todo(opcode);
            break;

        // -------------------------------------------- variables and calls
        case 0x1C: // get_var
        {
            need(env, 1);
            const stack_name name(env->top(0));
            // Plain names outside with blocks: a local is read in place, any
            // other name goes on with the target without a second search.
            if (local_scope.size() == 0 && !name.get().may_be_path())
            {
                if (env->local_frame_count() > 0)
                {
                    const int local = env->find_local(name.get(), true);
                    if (local >= 0)
                    {
                        env->top(0) = env->local_slot(local).m_value;
                        break;
                    }
                }
                lookup_cache_slot* const slot = lookup_slot(pc);
                // A remembered look-up reads no script code: its answer goes
                // straight into the name's stack slot.
                if (env->get_remembered(name.get(), slot, &env->top(0)))
                    break;
                as_value found;
                env->get_variable_past_locals(name.get(), &found, slot);
                env->top(0) = found;
                break;
            }
            env->top(0) = env->get_variable(name.get(), local_scope);
            break;
        }
        case 0x1D: // set_var
        {
            need(env, 2);
            const stack_name name(env->top(1));
            const as_value value = env->top(0);
            env->drop(2);
            if (name.get().may_be_path())
                env->set_variable(name.get(), value, local_scope);
            else
            {
                lookup_cache_slot* const slot = local_scope.size() == 0 ? lookup_slot(pc) : nullptr;
                if (!env->set_remembered(name.get(), value, slot))
                    env->set_variable_raw(name.get(), value, local_scope, slot);
            }
            break;
        }
        case 0x3C: // set_local
        {
            need(env, 2);
            const stack_name name(env->top(1));
            const as_value value = env->top(0);
            env->drop(2);
            if (!env->set_local(name.get(), value))
                stop_for_locals();
            break;
        }
        case 0x41: // decl_local
        {
            need(env, 1);
            const rt_string name = string_view(env->top(0));
            env->drop(1);
            if (!env->declare_local(name))
                stop_for_locals();
            break;
        }
        case 0x26: // trace
        {
            need(env, 1);
            const int index = env->get_top_index();
            as_value ignored;
            fn_call call(&ignored, nullptr, env, 1, index, "trace");
            as_global_trace(call);
            env->drop(1);
            break;
        }
        case 0x3D: // call_func
        {
            need(env, 2);
            const as_value name = env->top(0);
            const int nargs = clamp_count(env, to_int(env->top(1).to_number()), 2);
            const int size_before = env->get_stack_size();
            as_value function;
            as_value this_value;
            this_value.set_as_object(nullptr);
            // The name lives in the copy of its value taken above.
            static const rt_string s_unknown_name("?");
            const rt_string* call_name = &s_unknown_name;
            smart_ptr<as_object> previous_target;
            bool target_changed = false;
            if (!name.is_string())
                function = name;
            else
            {
                call_name = &string_view(name);
                int scope_index = -1;
                if (local_scope.size() == 0 && !call_name->may_be_path())
                {
                    // As get_var: a local, else the target and on.
                    const int local =
                        env->local_frame_count() > 0 ? env->find_local(*call_name, true) : -1;
                    if (local >= 0)
                        function = env->local_slot(local).m_value;
                    else
                    {
                        lookup_cache_slot* const slot = lookup_slot(pc);
                        if (!env->get_remembered(*call_name, slot, &function))
                            env->get_variable_past_locals(*call_name, &function, slot);
                    }
                }
                else
                    function = env->get_variable(*call_name, local_scope, &scope_index);
                // A function found in a with-scope of a clip runs with that
                // clip as its target.
                if (scope_index >= 0 && scope_index < local_scope.size())
                    if (character* ch = cast_to<character>(local_scope[scope_index].m_object.get_ptr()))
                    {
                        previous_target = env->get_target_object();
                        env->set_target(ch);
                        target_changed = true;
                    }
                if (!function.is_function())
                    resolve_non_function(function, this_value, *call_name);
            }
            as_value call_result;
            call_method(function, env, this_value, nargs, size_before - 3, &call_result, call_name->c_str());
            if (target_changed)
                env->set_target(previous_target.get_ptr());
            env->set_stack_size(size_before - nargs - 1);
            env->top(0) = call_result;
            break;
        }
        case 0x52: // call_method
        {
            need(env, 3);
            const rt_string method_name = env->top(0).is_string() ? string_view(env->top(0)) : rt_string();
            const bool name_undefined = env->top(0).is_undefined();
            const as_value object = env->top(1);
            const int nargs = clamp_count(env, to_int(env->top(2).to_number()), 3);
            const int size_before = env->get_stack_size();
            as_value call_result;
            as_value method;
            if (method_name.size() > 0 && object.get_member(method_name, &method))
                call_method(method, env, object, nargs, size_before - 4, &call_result, method_name.c_str());
            else if (!name_undefined && method_name.size() > 0)
                log_error("error: can't find method %s\n", method_name.c_str());
            else if (object.is_function())
                call_method(object, env, object, nargs, size_before - 4, &call_result, method_name.c_str());
            else
            {
                // The form in which a class calls its super-constructor: the
                // object's own constructor runs on it.
                as_object* target = object.to_object();
                as_value ctor;
                if (target && target->get_self() && target->get_ctor(&ctor))
                {
                    target->create_proto(ctor);
                    call_method(ctor, env, object, nargs, size_before - 4, &call_result, method_name.c_str());
                }
                else
                {
                    if (target)
                        target->set_self(nullptr);
                    log_error("error: call_method can't call constructor 0x%" PRIxPTR ".%s\n",
                              reinterpret_cast<std::uintptr_t>(target), method_name.c_str());
                }
            }
            env->set_stack_size(size_before - nargs - 2);
            env->top(0) = call_result;
            break;
        }
        case 0x4E: // get_member
        {
            need(env, 2);
            const as_value object = env->top(1);
            const rt_string name = env->top(0).to_string(scratch);
            as_value found;
            if (as_object* target = object.to_object())
            {
                if (!target->get_member(name, &found))
                {
                    as_value resolve;
                    if (target->get_member("__resolve", &resolve) && resolve.is_function())
                    {
                        env->push(env->top(0));
                        call_method(resolve, env, object, 1, env->get_top_index(), &found, "__resolve");
                        env->drop(1);
                    }
                }
            }
            else if (object.get_member(string_view(env->top(0)), &found) && found.is_property())
            {
                as_value evaluated;
                found.get_property(object, &evaluated);
                found = evaluated;
            }
            env->top(1) = found;
            env->drop(1);
            break;
        }
        case 0x4F: // set_member
        {
            need(env, 3);
            const as_value object = env->top(2);
            const as_value value = env->top(0);
            rt_string name;
            if (env->top(1).is_number() && !std::isnan(env->top(1).to_number()))
                name = env->top(1).to_string(scratch);
            else
                name = string_view(env->top(1));
            env->drop(3);
            if (as_object* target = object.to_object())
                target->set_member(name, value);
            break;
        }
        case 0x43: // decl_obj
        {
            need(env, 1);
            int pairs = to_int(env->pop().to_number());
            if (pairs > env->get_stack_size() / 2)
                pairs = env->get_stack_size() / 2;
            smart_ptr<as_object> object = new as_object(owner);
            for (int k = 0; k < pairs; ++k)
            {
                object->set_member(string_view(env->top(1)), env->top(0));
                env->drop(2);
            }
            env->push(as_value(object.get_ptr()));
            break;
        }
        case 0x46: // enumerate
        {
            need(env, 1);
            const as_value variable = env->get_variable(string_view(env->top(0)), local_scope);
            env->drop(1);
            enumerate(env, variable.to_object());
            break;
        }
        case 0x55: // enum_object
        {
            const as_value object = env->pop();
            enumerate(env, object.to_object());
            break;
        }
        case 0x20: // set_target_exp
        {
            const as_value target = env->pop();
            env->set_target(target, starting_target.get_ptr());
            break;
        }
        case 0x8B: // set_target
        {
            int end = 0;
            while (end < payload_length && payload[end] != 0)
                ++end;
            const std::string name(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(end));
            env->set_target(as_value(name.c_str()), starting_target.get_ptr());
            break;
        }

        // ------------------------------------------------ records with data
        case 0x87: // store_register
        {
            if (payload_length < 1)
                break;
            const int r = payload[0];
            const as_value value = env->get_stack_size() > 0 ? env->top(0) : as_value();
            if (is_function2)
            {
                // Registers past the frame's count do not exist.
                if (r < env->get_function2_register_count())
                    if (as_value* slot = env->local_register(r))
                        *slot = value;
            }
            else if (r <= 3)
                env->global_register(r) = value;
            else
                log_error("store_register[%d] -- register out of bounds!", r);
            break;
        }
        case 0x88: // decl_dict
            process_decl_dict(pc, next, owner);
            break;
        case 0x96: // push_data
        {
            int p = pc + 3;
            const int end = next;
            while (p < end)
            {
                const int type = code[p];
                const int left = end - p - 1;
                const unsigned char* item = code + p + 1;
                int item_length = 1;
                bool cut = false;
                switch (type)
                {
                case 0: {
                    int q = 0;
                    while (q < left && item[q] != 0)
                        ++q;
                    if (q >= left)
                    {
                        cut = true;
                        break;
                    }
                    if (q == 0)
                    {
                        env->push_constant(intern(owner, ""));
                        item_length = 2;
                        break;
                    }
                    const rt_string* text = intern(owner, reinterpret_cast<const char*>(item));
                    array<const rt_string*>& dictionary = m_storage->m_dictionary;
                    const int k = dictionary.size();
                    if (k <= 0xFFFF)
                    {
                        // Cached in the code itself: later runs push the
                        // dictionary entry without interning again.
                        dictionary.push_back(text);
                        // The code changes: pushes decoded from it are forgotten.
                        array<std::uint16_t>& push_index = m_storage->m_push_index;
                        for (int e = 0; e < push_index.size(); ++e)
                            push_index[e] = 0;
                        m_storage->m_pushes.resize(0);
                        code[p] = 10;
                        code[p + 1] = static_cast<unsigned char>(k & 0xFF);
                        code[p + 2] = static_cast<unsigned char>(k >> 8);
                    }
                    env->push_constant(text);
                    item_length = q + 2;
                    break;
                }
                case 1:
                    if (left < 4)
                    {
                        cut = true;
                        break;
                    }
                    {
                        const std::uint32_t bits = read_u32(item);
                        float value;
                        std::memcpy(&value, &bits, sizeof value);
                        env->push(as_value(static_cast<double>(value)));
                    }
                    item_length = 5;
                    break;
                case 2: {
                    as_value null_value;
                    null_value.set_as_object(nullptr);
                    env->push(null_value);
                    break;
                }
                case 3:
                    env->push(as_value());
                    break;
                case 4: {
                    if (left < 1)
                    {
                        cut = true;
                        break;
                    }
                    const int r = item[0];
                    as_value value;
                    if (is_function2)
                    {
                        if (r < env->get_function2_register_count())
                            if (as_value* slot = env->local_register(r))
                                value = *slot;
                    }
                    else if (r <= 3)
                        value = env->global_register(r);
                    else
                        log_error("push register[%d] -- register out of bounds!\n", r);
                    env->push(value);
                    item_length = 2;
                    break;
                }
                case 5:
                    if (left < 1)
                    {
                        cut = true;
                        break;
                    }
                    env->push(as_value(item[0] != 0));
                    item_length = 2;
                    break;
                case 6: {
                    if (left < 8)
                    {
                        cut = true;
                        break;
                    }
                    const std::uint64_t bits = (static_cast<std::uint64_t>(read_u32(item)) << 32) | read_u32(item + 4);
                    double value;
                    std::memcpy(&value, &bits, sizeof value);
                    env->push(as_value(value));
                    item_length = 9;
                    break;
                }
                case 7:
                    if (left < 4)
                    {
                        cut = true;
                        break;
                    }
                    env->push(as_value(static_cast<double>(static_cast<std::int32_t>(read_u32(item)))));
                    item_length = 5;
                    break;
                case 8:
                case 9:
                case 10: {
                    const int index_bytes = type == 8 ? 1 : 2;
                    if (left < index_bytes)
                    {
                        cut = true;
                        break;
                    }
                    const int index = type == 8 ? item[0] : read_u16(item);
                    item_length = 1 + index_bytes;
                    // The storage is held for the run; its dictionary may
                    // grow while it runs, so it is read here each time.
                    const array<const rt_string*>& dictionary = m_storage->m_dictionary;
                    const rt_string* text = index < dictionary.size() ? dictionary[index] : nullptr;
                    if (!text)
                    {
                        log_error("error: dict_lookup(%d) is out of bounds!\n", index);
                        env->push(as_value(0));
                        break;
                    }
                    if (type == 10)
                        item_length = text->size() + 2 > 3 ? text->size() + 2 : 3;
                    env->push_constant(text);
                    break;
                }
                default:
                    break;
                }
                if (cut || item_length > end - p)
                    break;
                p += item_length;
            }
            break;
        }
        case 0x99: // goto
        {
            if (payload_length < 2)
                break;
            const int target = next + read_s16(payload);
            // A jump outside the range ends the run.
            pc = target < start || target > stop || (target <= pc && stack_overflowed()) ? stop : target;
            continue;
        }
        case 0x9D: // branch_if_true
        {
            bool taken;
            if (env->get_stack_size() > 0 && (env->top(0).is_bool() || env->top(0).is_number()))
            {
                taken = env->top(0).to_bool();
                env->drop(1);
            }
            else
                taken = env->pop().to_bool();
            if (!taken || payload_length < 2)
                break;
            const int target = next + read_s16(payload);
            if (target > stop)
                log_error("branch to offset %d -- this section only runs to %d\n", target, stop);
            pc = target < start || target > stop || (target <= pc && stack_overflowed()) ? stop : target;
            continue;
        }
        case 0x94: // with
        {
            const as_value scope_value = env->pop();
            if (payload_length < 2)
                break;
            if (local_scope.size() < k_max_with_depth)
                local_scope.push_back(with_stack_entry(scope_value.to_object(), next + read_u16(payload)));
            break;
        }
        case 0x8D: // wait_for_frame_expression
            if (env->get_stack_size() > 0)
                env->drop(1);
            break;
        case 0x9B: // func
        case 0x8E: // function2
        {
            const bool function2 = opcode == 0x8E;
            function_header header;
            array<as_s_function::arg_spec> params;
            if (!read_function_header(code, pc + 3, next, function2, &header, &params))
                break;
            long long body_end = static_cast<long long>(next) + header.body_length;
            if (body_end > buffer_size)
                body_end = buffer_size;
            const int body_length = static_cast<int>(body_end - next);
            const rt_string name = header.name;
            as_value existing;
            if (name.size() > 0 && env->get_member(name, &existing))
            {
                as_s_function* defined = cast_to<as_s_function>(existing.to_object());
                if (defined && defined->get_action_buffer().storage() == m_storage.get_ptr() &&
                    defined->get_start() == next)
                {
                    pc = static_cast<int>(body_end);
                    continue;
                }
            }
            smart_ptr<as_s_function> function = new as_s_function(owner, *this, next, local_scope);
            function->set_target(env->get_target_object());
            for (int k = 0; k < params.size(); ++k)
                function->add_arg(function2 ? params[k].m_register : 0, params[k].m_name.c_str());
            function->set_length(body_length);
            if (function2)
            {
                function->set_is_function2();
                function->set_local_register_count(static_cast<std::uint8_t>(header.register_count));
                function->set_function2_flags(static_cast<std::uint16_t>(header.flags));
            }
            if (name.size() == 0)
                env->push(as_value(function.get_ptr()));
            else
                env->set_member(name, as_value(function.get_ptr()));
            pc = static_cast<int>(body_end);
            continue;
        }
        // The object, class, timeline, clip and address actions run in a
        // function of their own; call_frame stays here.
        case 0x3A: // delete
        case 0x3B: // delete_all
        case 0x40: // swfnew
        case 0x53: // new_method
        case 0x42: // decl_array
        case 0x69: // extends
        case 0x54: // is_inst_of
        case 0x2B: // cast_object
        case 0x04: // next_frame
        case 0x05: // prev_frame
        case 0x06: // play
        case 0x07: // stop
        case 0x81: // goto_frame
        case 0x8C: // goto_frame_lbl
        case 0x9F: // goto_frame_exp
        case 0x22: // get_prop
        case 0x23: // set_prop
        case 0x24: // dup_sprite
        case 0x25: // rem_sprite
        case 0x27: // start_drag
        case 0x28: // stop_drag
        case 0x83: // get_url
        case 0x9A: // get_url2
        case 0x09: // stop_sounds
            run_object_action(opcode, env, owner, local_scope, payload, payload_length);
            break;
        case 0x9E: // call_frame
        {
            need(env, 1);
            const as_value frame = env->pop();
            if (sprite_instance* clip = cast_to<sprite_instance>(env->get_target()))
                clip->call_frame_actions(frame);
            break;
        }
        default:
            // Other actions below 0x80 do nothing; records are skipped.
            break;
        }
        pc = next;
    }
    env->set_target(starting_target.get_ptr());
}

// ---------------------------------------------------------------- events

const rt_string& event_id::get_function_name() const
{
    static const char* const names[EVENT_COUNT] = {
        "INVALID",        "onPress",          "onRelease",     "onRelease_Outside", "onRoll_Over",   "onRoll_Out",
        "onDrag_Over",    "onDrag_Out",       "onKeyPress",    "onInitialize",      "onLoad",        "onUnload",
        "onEnterFrame",   "onMouseDown",      "onMouseUp",     "onMouseMove",       "onKeyDown",     "onKeyUp",
        "onData",         "onConstruct",      "onSetFocus",    "onKillFocus",       "onLoadComplete", "onLoadError",
        "onLoadInit",     "onLoadProgress",   "onLoadStart",
    };
    if (!s_event_names)
    {
        s_event_names = new array<rt_string>();
        s_event_names->reserve(EVENT_COUNT);
        for (int k = 0; k < EVENT_COUNT; ++k)
            s_event_names->push_back(rt_string(names[k]));
    }
    const int index = m_id < EVENT_COUNT ? m_id : 0;
    return (*s_event_names)[index];
}

void clear_standard_fnames()
{
    delete s_event_names;
    s_event_names = nullptr;
}

// ---------------------------------------------------------------- calls

rt_string call_method(as_environment* env, as_object* this_object, const char* method_name, const as_value* args,
                      int nargs)
{
    if (!env)
        return rt_string();
    const int size_before = env->get_stack_size();
    for (int k = nargs - 1; k >= 0; --k)
        env->push(args[k]);
    const as_value function = env->get_variable(rt_string(method_name ? method_name : ""), with_stack());
    as_value result;
    call_method(function, env, as_value(this_object), nargs > 0 ? nargs : 0, env->get_top_index(), &result,
                method_name ? method_name : "");
    env->set_stack_size(size_before);
    return result.is_string() ? result.to_tu_string() : rt_string();
}

const char* call_method_parsed(as_environment* env, as_object* this_object, const char* method_name,
                               const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const char* result = call_method_parsed_v(env, this_object, method_name, format, args);
    va_end(args);
    return result;
}

const char* call_method_parsed_v(as_environment* env, as_object* this_object, const char* method_name,
                                 const char* format, std::va_list args)
{
    static rt_string s_result;
    s_result = "";
    if (!env)
        return s_result.c_str();
    const char* name = method_name ? method_name : "";
    const char* fmt = format ? format : "";
    const int size_before = env->get_stack_size();
    for (const char* p = fmt; *p;)
    {
        const char c = *p;
        if (c == '%')
        {
            const char kind = p[1];
            if (kind == 0)
                break;
            if (kind == 'd')
                env->push(as_value(va_arg(args, int)));
            else if (kind == 'f')
                env->push(as_value(va_arg(args, double)));
            else if (kind == 's')
            {
                const char* text = va_arg(args, const char*);
                env->push(as_value(text ? text : ""));
            }
            else if (kind == 'l')
            {
                const char after = p[2];
                if (after == 0)
                    break;
                if (after == 's')
                {
                    const wchar_t* text = va_arg(args, const wchar_t*);
                    env->push(as_value(text ? text : L""));
                }
                else
                    log_error("call_method_parsed('%s','%s') -- invalid fmt '%%l%c'\n", name, fmt, after);
                p += 3;
                continue;
            }
            else
                log_error("call_method_parsed('%s','%s') -- invalid fmt '%%%c'\n", name, fmt, kind);
            p += 2;
            continue;
        }
        if (c != ' ' && c != '\t' && c != ',')
            log_error("call_method_parsed('%s','%s') -- invalid char '%c'\n", name, fmt, c);
        ++p;
    }
    // The first argument goes on top.
    const int pushed = env->get_stack_size() - size_before;
    for (int a = size_before, b = env->get_top_index(); a < b; ++a, --b)
    {
        const as_value swap = env->bottom(a);
        env->bottom(a) = env->bottom(b);
        env->bottom(b) = swap;
    }
    const as_value function = env->get_variable(rt_string(name), with_stack());
    as_value result;
    call_method(function, env, as_value(this_object), pushed, env->get_top_index(), &result, "???");
    env->set_stack_size(size_before);
    s_result = result.is_string() ? result.to_tu_string() : rt_string();
    return s_result.c_str();
}

as_object* load_as_plugin(player* owner, const char* name, const array<as_value>& args)
{
    string_hash<rt_loadlib*>& libraries = get_shared_libs();
    const rt_string key(name ? name : "");
    rt_loadlib* library = nullptr;
    if (!libraries.get(key, &library))
    {
        library = new rt_loadlib(key.c_str());
        libraries.add(key, library);
    }
    using module_init = as_object* (*)(player*, const array<as_value>&);
    void* entry = library ? library->get_function("flint_module_init") : nullptr;
    return entry ? reinterpret_cast<module_init>(entry)(owner, args) : nullptr;
}

void as_global_trace(const fn_call& call)
{
    if (call.nargs < 1)
        return;
    rt_string buffer;
    log_msg("%s\n", call.arg(0).to_string(buffer).c_str());
}

} // namespace flint
