// Callable script values: native functions wrapping a callback of the
// program, and script functions (the bodies of DefineFunction and
// DefineFunction2) that open a frame of locals and registers around a run of
// their byte code.
#pragma once

#include "flash/script/flint_action.h"

namespace flint
{

// The argument record of every call. Argument k is the stack value at index
// first_arg_bottom_index - k: arguments are pushed last to first.
struct fn_call
{
    as_value* result;
    as_object* this_ptr;
    const as_value* this_value;
    as_environment* env;
    int nargs;
    int first_arg_bottom_index;
    const char* name;

    fn_call(as_value* result_in, as_object* this_in, as_environment* env_in, int nargs_in, int first_in,
            const char* name_in = "???", const as_value* this_value_in = nullptr)
        : result(result_in), this_ptr(this_in), this_value(this_value_in), env(env_in), nargs(nargs_in),
          first_arg_bottom_index(first_in), name(name_in)
    {
    }
    as_value& arg(int k) const { return env->bottom(first_arg_bottom_index - k); }
};

// Runs the byte code [start, start + length) of the buffer in the
// environment, with the scope chain as the initial with-stack, writing the
// return value into result. Without a runner installed the interpreter runs it.
using script_runner = void (*)(const action_buffer& code, as_environment* env, int start, int length,
                               const with_stack& scope, as_value* result, bool is_function2);
void set_script_runner(script_runner runner);

// Nested script calls past this depth end with an error instead of
// exhausting the native stack.
constexpr int k_max_script_call_depth = 256;

class as_function : public as_object
{
public:
    static constexpr int type_code = AS_FUNCTION;
    explicit as_function(player* owner);
    ~as_function() override;

    bool is(int code) const override { return code == AS_FUNCTION || code == AS_OBJECT; }
    const char* to_string() override;
    const char* _typeof() override { return "function"; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool set_member(const rt_stringi& name, const as_value& value) override;

    virtual void operator()(const fn_call& call) = 0;

    as_object* get_prototype() const { return m_prototype.get_ptr(); }

protected:
    void clear_own_refs(as_object* dying, array<as_object*>* reached) override;
    void mark_own_refs(array<as_object*>* reached) override;

    smart_ptr<as_object> m_prototype;
};

class as_c_function : public as_function
{
public:
    static constexpr int type_code = AS_C_FUNCTION;
    as_c_function(player* owner, as_c_function_ptr callback);
    bool is(int code) const override { return code == AS_C_FUNCTION || code == AS_FUNCTION || code == AS_OBJECT; }
    void operator()(const fn_call& call) override;
    as_c_function_ptr get_callback() const { return m_func; }

private:
    as_c_function_ptr m_func;
};

class as_s_function : public as_function
{
public:
    static constexpr int type_code = AS_S_FUNCTION;
    enum preload_flag : std::uint16_t
    {
        PRELOAD_THIS = 0x0001,
        SUPPRESS_THIS = 0x0002,
        PRELOAD_ARGUMENTS = 0x0004,
        SUPPRESS_ARGUMENTS = 0x0008,
        PRELOAD_SUPER = 0x0010,
        SUPPRESS_SUPER = 0x0020,
        PRELOAD_ROOT = 0x0040,
        PRELOAD_PARENT = 0x0080,
        PRELOAD_GLOBAL = 0x0100,
    };
    struct arg_spec
    {
        int m_register = 0;
        rt_string m_name;
        // The player's interned copy of the name (null without a player),
        // used while that player lives: locals named by it are found by
        // address.
        const rt_string* m_interned = nullptr;
        // The name's hash, and whether it is empty.
        int m_hash = 0;
        bool m_empty = true;
    };

    as_s_function(player* owner, const action_buffer& code, int start, const with_stack& scope);
    ~as_s_function() override;
    bool is(int code) const override { return code == AS_S_FUNCTION || code == AS_FUNCTION || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    void operator()(const fn_call& call) override;
    // The call with no this (a plain function call) of a DefineFunction body
    // outside with blocks: the commonest call, run as the call operator runs
    // it, on a short path that the interpreter takes directly. Its nargs
    // arguments are on env's stack, the first at first_arg; false, having
    // done nothing, for any other call (the call operator then takes it).
    bool call_without_this(as_environment* env, int nargs, int first_arg, as_value* result, const char* name);

    // Filled by the interpreter when it defines the function.
    void add_arg(int arg_register, const char* name);
    void set_length(int length) { m_length = length; }
    void set_is_function2() { m_is_function2 = true; }
    void set_local_register_count(std::uint8_t count) { m_local_register_count = count; }
    void set_function2_flags(std::uint16_t flags) { m_function2_flags = flags; }
    void set_target(as_object* target) { m_target = target; }
    const action_buffer& get_action_buffer() const { return m_action_buffer; }
    int get_start() const { return m_start; }

protected:
    // The scope objects of the with blocks around the definition are held
    // by the function.
    void clear_own_refs(as_object* dying, array<as_object*>* reached) override;
    void mark_own_refs(array<as_object*>* reached) override;

private:
    void add_named_locals(as_environment* env, as_environment* caller_env, int nargs, int first_arg,
                          as_object* this_object);

    action_buffer m_action_buffer;
    with_stack m_scope_chain;
    int m_start;
    int m_length = 0;
    array<arg_spec> m_args;
    // Whether an argument is named "this" or "super": only then does the
    // frame look among its arguments before adding those locals.
    bool m_arg_named_this = false;
    bool m_arg_named_super = false;
    // "this" and "super" interned in the player, so that a call's locals
    // hold them without a copy and look-ups match them by address.
    const rt_string* m_this_name = nullptr;
    const rt_string* m_super_name = nullptr;
    bool m_is_function2 = false;
    std::uint8_t m_local_register_count = 0;
    std::uint16_t m_function2_flags = 0;
    weak_ptr<as_object> m_target;
};

// The native behind the "call" method of script functions.
void as_s_function_call(const fn_call& call);

// Calls the method value with the given this and arguments (already on the
// environment's stack); a value that is no function is not called.
void call_method(const as_value& method, as_environment* env, const as_value& this_value, int nargs,
                 int first_arg_bottom_index, as_value* result, const char* name);

} // namespace flint
