/*
 * Turns a call on a function value into a native callback or a run of byte code, and reports the
 * objects a function holds to the reference clearing and marking passes. A script call without a
 * this object is first offered to a short path; the call operator does the full work when that
 * path declines. Both paths share one depth count, open a frame behind a barrier, fill it from the
 * caller's stack, run the body, then cut the stack and the locals back to the sizes recorded
 * before. Arguments, length, flags and target must be set on a script function before its first
 * call, since the frame is built from them.
 */
#include "flash/script/flint_function.h"

#include "flash/flint_log.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace flint
{

namespace
{

// While this is null the action buffer executes bodies itself. Once set, it also turns off the
// short path, so that each script call reaches the runner through the call operator.
script_runner s_runner = nullptr;
// Script calls in progress on the (single) script thread.
int s_call_depth = 0;

} // namespace

void set_script_runner(script_runner runner)
{
    s_runner = runner;
}

as_function::as_function(player* owner) : as_object(owner)
{
    m_prototype = new as_object(owner);
}

as_function::~as_function() = default;

const char* as_function::to_string()
{
    // One buffer serves all functions: the returned text holds only until the next call of this
    // method, so a caller that needs it longer must copy it.
    static char text[50];
    std::snprintf(text, sizeof text, "<function 0x%" PRIxPTR ">", reinterpret_cast<std::uintptr_t>(this));
    return text;
}

bool as_function::get_member(const rt_stringi& name, as_value* result)
{
    // Answered from the field before the member table is asked, so a table entry of the same name
    // would never be seen. The setter below intercepts the same name to keep the two in step.
    if (name == "prototype")
    {
        result->set_as_object(m_prototype.get_ptr());
        return true;
    }
    return as_object::get_member(name, result);
}

bool as_function::set_member(const rt_stringi& name, const as_value& value)
{
    if (name == "prototype")
    {
        m_prototype = value.to_object();
        return true;
    }
    return as_object::set_member(name, value);
}

// A null dying object means that all references are dropped; otherwise only a reference to that
// object is. A reference that survives is handed to the caller through reached, which may be null
// here, unlike in mark_own_refs.
void as_function::clear_own_refs(as_object* dying, array<as_object*>* reached)
{
    as_object::clear_own_refs(dying, reached);
    if (!m_prototype)
        return;
    if (!dying || m_prototype.get_ptr() == dying)
        m_prototype = nullptr;
    else if (reached)
        reached->push_back(m_prototype.get_ptr());
}

void as_function::mark_own_refs(array<as_object*>* reached)
{
    as_object::mark_own_refs(reached);
    if (m_prototype)
        reached->push_back(m_prototype.get_ptr());
}

as_c_function::as_c_function(player* owner, as_c_function_ptr callback) : as_function(owner), m_func(callback) {}

void as_c_function::operator()(const fn_call& call)
{
    // Without a callback the call does nothing and the result keeps the value the caller gave it.
    if (m_func)
        m_func(call);
}

namespace
{

// The names of the locals every plain script call adds.
const rt_string s_this_name("this");
const rt_string s_super_name("super");

} // namespace

as_s_function::as_s_function(player* owner, const action_buffer& code, int start, const with_stack& scope)
    : as_function(owner), m_action_buffer(code), m_scope_chain(scope), m_start(start)
{
    m_self = this;
    // Without an owner both interned names stay null, and calls fall back to the file's static
    // strings.
    if (owner)
    {
        m_this_name = owner->get_const_string(s_this_name);
        m_super_name = owner->get_const_string(s_super_name);
    }
}

as_s_function::~as_s_function() = default;

void as_s_function::clear_own_refs(as_object* dying, array<as_object*>* reached)
{
    as_function::clear_own_refs(dying, reached);
    for (int k = 0; k < m_scope_chain.size(); ++k)
    {
        smart_ptr<as_object>& scope = m_scope_chain[k].m_object;
        if (!scope)
            continue;
        // Only the object is cleared. The entry stays in the chain with its block end, so the
        // other entries keep their positions.
        if (!dying || scope.get_ptr() == dying)
            scope = nullptr;
        else if (reached)
            reached->push_back(scope.get_ptr());
    }
}

void as_s_function::mark_own_refs(array<as_object*>* reached)
{
    as_function::mark_own_refs(reached);
    for (int k = 0; k < m_scope_chain.size(); ++k)
        if (m_scope_chain[k].m_object)
            reached->push_back(m_scope_chain[k].m_object.get_ptr());
}

// The order of these calls is the order of the parameters: the k-th one added receives argument k.
// The hash and the empty flag are worked out once here so that a call need not repeat it.
void as_s_function::add_arg(int arg_register, const char* name)
{
    arg_spec desc;
    desc.m_register = arg_register;
    desc.m_name = name;
    m_arg_named_this = m_arg_named_this || desc.m_name == "this";
    m_arg_named_super = m_arg_named_super || desc.m_name == "super";
    if (player* owner = get_player())
        desc.m_interned = owner->get_const_string(desc.m_name);
    desc.m_hash = desc.m_name.get_hashi();
    desc.m_empty = desc.m_name.size() == 0;
    m_args.push_back(desc);
}

bool as_s_function::get_member(const rt_stringi& name, as_value* result)
{
    // Built-in function methods are looked up first, so they win over members of the same name,
    // including those set by a script.
    if (get_builtin(BUILTIN_FUNCTION_METHOD, name, result))
        return true;
    return as_function::get_member(name, result);
}

// The locals of a frame without registers: the arguments by name, read
// from the caller's stack (which nothing changes until the body runs), then
// this. A fresh frame holds only the arguments: without one named "this",
// this is added without a search.
[[gnu::always_inline]] inline void as_s_function::add_named_locals(as_environment* env,
                                                                   as_environment* caller_env, int nargs,
                                                                   int first_arg, as_object* this_object)
{
    // The interned names live as long as the player. The count and the names
    // are read once: the compiler cannot tell that the stores into the new
    // slots leave them alone.
    const bool interned = get_player() != nullptr;
    // The smaller of the parameter and argument counts, never below 0. With 3 parameters and 2
    // arguments it is 2, and the third name gets no local at all; a negative nargs gives 0.
    const int named = m_args.size() < nargs ? m_args.size() : (nargs > 0 ? nargs : 0);
    const arg_spec* const params = m_args.data();
    for (int k = 0; k < named; ++k)
    {
        const arg_spec& param = params[k];
        // Arguments lie downwards from the first: with first_arg 7, argument 0 is at index 7 and
        // argument 1 at index 6. The reference stays good while locals are added, even when both
        // environments are the same, because locals live in another array than the stack.
        const as_value& value = caller_env->bottom(first_arg - k);
        // The quick adder marks its slot as no barrier without looking at the name, so an empty
        // name has to go through add_local, which derives that flag from the name's size.
        if (interned && param.m_interned && !param.m_empty)
            env->add_named_local(param.m_interned, param.m_hash, value);
        else
            env->add_local(interned && param.m_interned ? *param.m_interned : param.m_name, value);
    }
    const rt_string& this_name = interned && m_this_name ? *m_this_name : s_this_name;
    if (m_arg_named_this)
        env->set_local(this_name, as_value(this_object));
    else
        env->add_local_object(this_name, this_object);
}

// Takes no reference to the function itself, so the caller must keep it alive until this returns:
// the body can drop the last other reference, and the members are still read while it runs.
bool as_s_function::call_without_this(as_environment* env, int nargs, int first_arg, as_value* result,
                                      const char* name)
{
    // Each of these needs something this path does not set up: registers, an initial with-stack,
    // or the installed runner. All refusals come before the depth count or the environment is
    // touched, so the call operator can start afresh.
    if (m_is_function2 || m_scope_chain.size() != 0 || s_runner || !env)
        return false;
    // The defining target lives for the call; a function defined on a
    // timeline that runs in that timeline's own environment takes the
    // general path.
    smart_ptr<as_object> defining_target = m_target.get_ptr();
    if (character* target = cast_to<character>(defining_target.get_ptr()))
    {
        // The same test as in step 4 of the call operator, and the two must agree. A target at
        // depth 0 that has a parent or an id other than -1 keeps the caller's environment; one at
        // depth 0 with no parent and id -1 does not, nor does one at any other depth.
        const bool keep_caller_env = target->get_depth() == 0 && (target->get_parent() || target->get_id() != -1);
        if (!keep_caller_env)
            if (as_environment* own = target->get_environment(); own && own != env)
                return false;
    }
    // With 256 calls in progress the next one is refused. It still returns true, meaning dealt
    // with; false would send the call operator on to log the same error again.
    if (s_call_depth >= k_max_script_call_depth)
    {
        log_error("error: script calls nested deeper than %d, call of '%s' ended\n", k_max_script_call_depth,
                  name ? name : "");
        return true;
    }
    ++s_call_depth;
    // This is the caller's target, which is also the body's first target.
    const smart_ptr<as_object> this_object = env->get_target_object();

    // The frame: the arguments, then this.
    const int frame_count = env->local_frame_count();
    // find_local walks from the newest slot down and stops at a barrier, so this must go in before
    // the arguments: it hides the caller's locals from the body.
    env->add_frame_barrier();
    add_named_locals(env, env, nargs, first_arg, this_object.get_ptr());

    // Measured with the arguments still on the stack, so they remain there after the call for the
    // caller to drop. If the height is 5 and the body leaves 8 values, the stack is cut back to 5.
    const int stack_height = env->get_stack_size();
    const int outer_register_count = env->get_function2_register_count();
    m_action_buffer.execute_body(env, m_start, m_length, result, this_object);
    env->set_function2_register_count(outer_register_count);

    env->set_stack_size(stack_height);
    env->set_local_frame_count(frame_count);
    --s_call_depth;
    return true;
}

void as_s_function::operator()(const fn_call& call)
{
    if (!call.this_ptr)
    {
        // The body may release the last other reference to this function, for example by
        // overwriting the variable that held it.
        smart_ptr<as_function> hold_self(this);
        if (call_without_this(call.env, call.nargs, call.first_arg_bottom_index, call.result, call.name))
            return;
    }
    if (s_call_depth >= k_max_script_call_depth)
    {
        log_error("error: script calls nested deeper than %d, call of '%s' ended\n", k_max_script_call_depth,
                  call.name ? call.name : "");
        return;
    }
    // A guard rather than a plain decrement, because the function can still return early below
    // when no environment is found.
    struct depth_guard
    {
        depth_guard() { ++s_call_depth; }
        ~depth_guard() { --s_call_depth; }
    } guard;
    smart_ptr<as_function> hold_self(this);

    // 1. The defining target lives for the call.
    smart_ptr<as_object> defining_target = m_target.get_ptr();

    // 2. The environment: a movie clip's own when called on one.
    as_environment* env = call.env;
    // The environment is picked in rising priority: the caller's, then that of the this object,
    // then in step 4 that of the defining timeline. Arguments are still read through call.env,
    // whichever one wins.
    if (call.this_ptr)
        if (as_environment* own = call.this_ptr->get_environment())
            env = own;

    // 3. This.
    smart_ptr<as_object> this_object = call.this_ptr;
    // Has to come before step 4: the default this is the target of the calling environment, not of
    // the timeline the body may be moved to.
    if (!this_object && env)
        this_object = env->get_target_object();
    if (call.this_ptr)
        if (as_object* self = call.this_ptr->get_self())
            this_object = self;

    // 4. Functions defined on a timeline run in that timeline.
    if (character* target = cast_to<character>(defining_target.get_ptr()))
    {
        const bool keep_caller_env = target->get_depth() == 0 && (target->get_parent() || target->get_id() != -1);
        if (!keep_caller_env)
            if (as_environment* own = target->get_environment())
                env = own;
    }
    if (!env)
        return;

    // Arguments are read from the caller's stack, which nothing changes
    // until the body runs.
    const int nargs = call.nargs > 0 ? call.nargs : 0;
    auto args = [&call](int k) -> const as_value& { return call.arg(k); };

    // 5. The frame barrier.
    const int frame_count = env->local_frame_count();
    env->add_frame_barrier();

    // The interned argument names live as long as the player.
    const bool interned = get_player() != nullptr;
    // One more than the declared count, so a function declaring 4 registers adds 5. The same
    // number must be dropped at the end, or the outer frame's registers would no longer be at the
    // end of the array.
    const int register_block = m_is_function2 ? m_local_register_count + 1 : 0;
    as_object* super = call.this_ptr ? call.this_ptr->get_proto() : nullptr;
    if (m_is_function2)
    {
        env->add_local_registers(register_block);
        for (int k = 0; k < m_args.size() && k < nargs; ++k)
        {
            // Register 0 stands for no register: such an argument becomes a named local instead. A
            // register number outside the array is skipped.
            if (m_args[k].m_register != 0)
            {
                if (as_value* slot = env->local_register(m_args[k].m_register))
                    *slot = args(k);
            }
            else
                env->add_local(interned && m_args[k].m_interned ? *m_args[k].m_interned : m_args[k].m_name, args(k));
        }

        smart_ptr<as_array> arguments;
        // The array is left out only when it is suppressed and not preloaded: flags 0x0008 build
        // none, while 0x000C build it for the register alone. It takes all passed arguments,
        // including those beyond the declared parameters.
        if ((m_function2_flags & PRELOAD_ARGUMENTS) || !(m_function2_flags & SUPPRESS_ARGUMENTS))
        {
            arguments = new as_array(env->get_player());
            for (int k = 0; k < nargs; ++k)
                arguments->set_element(k, args(k));
        }

        int next = 1;
        // Preloaded values fill registers from 1 upwards in the fixed order of the tests below, so
        // reordering those would break compiled bodies. Flags 0x0041 put this in register 1 and
        // the root movie in register 2. They are written after the arguments and replace one that
        // was given the same register.
        auto preload = [&](const as_value& value) {
            if (as_value* slot = env->local_register(next))
                *slot = value;
            ++next;
        };
        if (m_function2_flags & PRELOAD_THIS)
            preload(as_value(this_object.get_ptr()));
        if (m_function2_flags & PRELOAD_ARGUMENTS)
            preload(as_value(arguments.get_ptr()));
        if ((m_function2_flags & PRELOAD_SUPER) && call.this_ptr)
            preload(as_value(super));
        if (m_function2_flags & PRELOAD_ROOT)
        {
            player* owner = env->get_player();
            preload(as_value(owner ? owner->get_root_movie() : nullptr));
        }
        if (m_function2_flags & PRELOAD_PARENT)
            preload(env->get_variable("_parent", with_stack()));
        if (m_function2_flags & PRELOAD_GLOBAL)
        {
            player* owner = get_player();
            preload(as_value(owner ? owner->get_global() : nullptr));
        }

        // Named locals depend only on the suppress flags, so a value can be in a register and
        // under its name at once.
        if (!(m_function2_flags & SUPPRESS_THIS))
            env->add_local("this", as_value(this_object.get_ptr()));
        if (!(m_function2_flags & SUPPRESS_ARGUMENTS))
            env->add_local("arguments", as_value(arguments.get_ptr()));
        if (!(m_function2_flags & SUPPRESS_SUPER) && call.this_ptr)
            env->add_local("super", as_value(super));
    }
    else
    {
        add_named_locals(env, call.env, nargs, call.first_arg_bottom_index, this_object.get_ptr());
        if (call.this_ptr)
        {
            const rt_string& super_name = interned && m_super_name ? *m_super_name : s_super_name;
            // The search is needed only when a parameter has this name. The local exists only for
            // calls with a this object, as its value is that object's proto.
            if (m_arg_named_super)
                env->set_local(super_name, as_value(super));
            else
                env->add_local(super_name, as_value(super));
        }
    }

    // 8. The body.
    const int stack_height = env->get_stack_size();
    const int outer_register_count = env->get_function2_register_count();
    if (m_is_function2)
        env->set_function2_register_count(m_local_register_count);
    if (s_runner)
        s_runner(m_action_buffer, env, m_start, m_length, m_scope_chain, call.result, m_is_function2);
    else
        m_action_buffer.execute(env, m_start, m_length, call.result, m_scope_chain, m_is_function2);
    env->set_function2_register_count(outer_register_count);

    // 9. Close the frame.
    env->set_stack_size(stack_height);
    // The count was taken before the barrier went in, so this removes the barrier, the arguments
    // and any local the body declared in one step.
    env->set_local_frame_count(frame_count);
    if (register_block)
        env->drop_local_registers(register_block);
}

void as_s_function_call(const fn_call& call)
{
    if (call.nargs < 1 || !call.this_ptr)
        return;
    smart_ptr<as_object> function = call.this_ptr->get_self();
    if (!function)
        return;
    as_environment env(call.env ? call.env->get_player() : nullptr);
    // Argument 0 is the new this, so the rest are copied last to first, as calls expect. With
    // nargs 3, argument 2 lands at index 0 and argument 1 at index 1, the top, which is then
    // passed as the first of 2 arguments.
    for (int k = call.nargs - 1; k >= 1; --k)
        env.push(call.arg(k));
    const as_value this_value = call.arg(0).is_object() ? call.arg(0) : as_value();
    // A separate result, so that the caller's is set to undefined when the callee writes nothing.
    as_value result;
    call_method(as_value(function.get_ptr()), &env, this_value, call.nargs - 1, env.get_top_index(), &result, "call");
    *call.result = result;
}

void call_method(const as_value& method, as_environment* env, const as_value& this_value, int nargs,
                 int first_arg_bottom_index, as_value* result, const char* name)
{
    // The strong pointer keeps the function alive during the call, even if the value it came from
    // is overwritten. When the value is no function, the result is left as it was.
    smart_ptr<as_function> function = method.to_function();
    if (!function)
        return;
    (*function)(fn_call(result, this_value.to_object(), env, nargs, first_arg_bottom_index, name, &this_value));
}

} // namespace flint
