// ActionScript 1/2 byte code: the buffer shared by every copy (a DoAction
// block, a clip-event handler, and every function defined inside them), its
// dictionary of constant strings, the interpreter loop that runs it, the
// event handler names, and the entry points through which native code calls
// script functions.
#pragma once

#include "flash/loader/flint_execute_tags.h"
#include "flash/script/flint_environment.h"

#include <cstdarg>
#include <cstdint>

namespace flint
{

class action_buffer
{
public:
    // A new empty storage.
    action_buffer();
    // Shares the storage the loader filled.
    explicit action_buffer(action_bytes* storage);
    // A new storage holding a copy of the bytes.
    action_buffer(const unsigned char* data, int size);
    action_buffer(const action_buffer& other) = default;
    action_buffer& operator=(const action_buffer& other) = default;

    int size() const { return m_storage ? m_storage->m_code.size() : 0; }
    const unsigned char* data() const
    {
        return m_storage ? static_cast<const unsigned char*>(m_storage->m_code.data()) : nullptr;
    }
    action_bytes* storage() const { return m_storage.get_ptr(); }
    // Kept for the function-definition test: copies share one storage.
    const action_bytes* shared_block() const { return m_storage.get_ptr(); }
    int get_action_offset() const { return m_action_offset; }
    void set_action_offset(int offset) { m_action_offset = offset; }
    int get_dictionary_size() const { return m_storage ? m_storage->m_dictionary.size() : 0; }
    const rt_string* get_dictionary_entry(int index) const;

    // Fills the dictionary from the constant-pool action at [start, stop);
    // a storage takes its first pool only.
    void process_decl_dict(int start, int stop, player* owner) const;

    // Runs the whole buffer.
    void execute(as_environment* env) const;
    // Runs [start, start + length); a return stores its value in result
    // (when given). function2 tells whether registers are frame registers.
    void execute(as_environment* env, int start, int length, as_value* result, const with_stack& scope,
                 bool is_function2) const;

    // As execute for a script call's body outside with blocks, whose first
    // target the call holds.
    void execute_body(as_environment* env, int start, int length, as_value* result,
                      const smart_ptr<as_object>& starting_target) const;

    // Pushes the null end marker, then the enumerable member names of object.
    static void enumerate(as_environment* env, as_object* object);

private:
    // The interpreter's run of [start, start + length). resume, when not
    // negative, is the action to go on from in a run the straight-line
    // runner began, with the target and the stack height it began with.
    void run_interpreter(as_environment* env, int start, int length, as_value* result, const with_stack& scope,
                         bool is_function2, int resume, const smart_ptr<as_object>* run_target,
                         int run_stack_base) const;

    // A run outside with blocks whose first target is held: in the
    // straight-line runner first when nested, else in the interpreter's loop.
    void run_body(as_environment* env, int start, int length, as_value* result, bool is_function2,
                  const smart_ptr<as_object>& starting_target) const;
    // A nested run outside with blocks, from the straight-line runner.
    void run_nested(as_environment* env, int start, int length, as_value* result, bool is_function2,
                    const smart_ptr<as_object>& starting_target) const;

    smart_ptr<action_bytes> m_storage;
    int m_action_offset = 0;
};

// Runs each buffer of the list in order.
void execute_actions(as_environment* env, const array<action_buffer*>& buffers);

// Actions run by one outermost execute (nested calls included) before the
// run is stopped with an error: byte code can loop for ever. 0 removes the
// cap. The default is large enough for any menu script.
void set_action_limit(long long limit);
long long get_action_limit();

// A run that takes longer than this many milliseconds is stopped, and with it
// every later script of its player: a script that hangs would otherwise stall
// each frame. One log line says so. The clock is read once when an outermost
// run starts and then every k_actions_per_time_check actions. 0 removes the
// budget; the default is one second.
constexpr int k_actions_per_time_check = 1 << 14;
void set_script_time_limit(int milliseconds);
int get_script_time_limit();
// The clock the budget is measured on, in milliseconds; null restores the
// monotonic clock.
using script_clock = std::uint64_t (*)();
void set_script_clock(script_clock clock);

// A mouse, key or clip event: its number names the script handler.
struct event_id
{
    enum id_code
    {
        INVALID = 0, PRESS, RELEASE, RELEASE_OUTSIDE, ROLL_OVER, ROLL_OUT, DRAG_OVER, DRAG_OUT, KEY_PRESS,
        INITIALIZE, LOAD, UNLOAD, ENTER_FRAME, MOUSE_DOWN, MOUSE_UP, MOUSE_MOVE, KEY_DOWN, KEY_UP, DATA,
        CONSTRUCT, SETFOCUS, KILLFOCUS, LOAD_COMPLETE, LOAD_ERROR, LOAD_INIT, LOAD_PROGRESS, LOAD_START,
        EVENT_COUNT
    };
    std::uint8_t m_id = INVALID;
    std::uint8_t m_key_code = 0;
    std::uint16_t m_unused = 0;
    array<as_value>* m_args = nullptr;

    event_id() = default;
    explicit event_id(int id, int key_code = 0)
        : m_id(static_cast<std::uint8_t>(id)), m_key_code(static_cast<std::uint8_t>(key_code))
    {
    }
    // The handler name, e.g. "onEnterFrame"; valid until clear_standard_fnames.
    const rt_string& get_function_name() const;
};
void clear_standard_fnames();

// Calls the named function (a variable path) with this = object and the
// arguments; the text of a string result, else the empty text.
rt_string call_method(as_environment* env, as_object* this_object, const char* method_name,
                      const as_value* args, int nargs);
// As above with the arguments given by a format: %d int, %f double, %s C
// string, %ls wide string; spaces, tabs and commas separate. The text stays
// valid until the next call.
const char* call_method_parsed(as_environment* env, as_object* this_object, const char* method_name,
                               const char* format, ...);
const char* call_method_parsed_v(as_environment* env, as_object* this_object, const char* method_name,
                                 const char* format, std::va_list args);

// The object a plugin library makes for a class name; never any here.
as_object* load_as_plugin(player* owner, const char* name, const array<as_value>& args);

// The native behind the trace action and the global "trace".
void as_global_trace(const fn_call& call);

} // namespace flint
