/*
 * Loads ActionScript 3 methods and runs their byte code on a stack interpreter. While the block is
 * parsed, read takes a method's signature and later read_body its code, exceptions and traits;
 * skip_body walks the same layout without keeping it. A call enters through operator(), which
 * limits the nesting, picks the this object and builds registers and scope for execute. execute
 * then works through the code until returnvoid, the end of the code or an opcode it has no case
 * for. A pop from an empty stack gives a default value instead of stopping the run.
 */
#include "flash/script/abc/flint_avm2.h"

#include "flash/flint_log.h"
#include "flash/script/flint_player.h"

namespace flint
{

int read_vu30(int* value, const std::uint8_t* code, const std::uint8_t* end)
{
    std::uint32_t result = 0;
    int used = 0;
    // The bound keeps the read inside the code; at the end itself the answer is 0 bytes used with
    // a value of 0. 0x85 0x01 gives 5 + 128 = 133 and 2 bytes used, by which the caller moves on.
    while (code + used < end && used < 5)
    {
        const std::uint32_t byte = code[used];
        result |= (byte & 0x7F) << (7 * used);
        ++used;
        if (!(byte & 0x80))
            break;
    }
    *value = static_cast<int>(result);
    return used;
}

as_3_function::as_3_function(abc_def* block, int method_index, player* owner)
    : as_function(owner), m_abc(block), m_method(method_index)
{
    set_self(this);
}

as_3_function::~as_3_function() = default;

void as_3_function::read(abc_input* in)
{
    const int param_count = in->read_count(1);
    m_return_type = in->read_index();
    m_param_types.resize(param_count);
    for (int k = 0; k < m_param_types.size(); ++k)
        m_param_types[k] = in->read_index();
    m_name = in->read_index();
    m_flags = in->read_u8();
    if (m_flags & HAS_OPTIONAL)
    {
        // Options and parameter names are present only under their flags, but once flagged they
        // must be consumed: whatever comes next in the block starts right after them.
        m_options.resize(in->read_count(2));
        for (int k = 0; k < m_options.size(); ++k)
        {
            m_options[k].m_value = in->read_index();
            m_options[k].m_kind = in->read_u8();
        }
    }
    if (m_flags & HAS_PARAM_NAMES)
    {
        // One string index per parameter; debugging aid only.
        for (int k = 0; k < param_count; ++k)
            in->read_index();
    }
}

void as_3_function::read_body(abc_input* in)
{
    abc_def* block = get_block();
    m_max_stack = in->read_index();
    m_local_count = in->read_index();
    m_init_scope_depth = in->read_index();
    m_max_scope_depth = in->read_index();
    int taken = 0;
    const std::uint8_t* code = in->take(in->read_index(), &taken);
    // Emptied first so that a second body for the same method replaces the code and is not
    // appended to it.
    m_code.resize(0);
    m_code.append(code, taken);
    const int exceptions = in->read_count(5);
    m_exception.resize(exceptions);
    for (int k = 0; k < m_exception.size(); ++k)
    {
        m_exception[k] = new except_info();
        m_exception[k]->read(in, block);
    }
    read_traits(in, block, &m_trait);
}

void as_3_function::skip_body(abc_input* in, abc_def* block)
{
    // Stack size, local count and the two scope depths. This walk has to match read_body field for
    // field, or the next body would be read from the wrong place.
    for (int k = 0; k < 4; ++k)
        in->read_index();
    int taken = 0;
    in->take(in->read_index(), &taken);
    const int exceptions = in->read_count(5);
    for (int k = 0; k < exceptions; ++k)
    {
        smart_ptr<except_info> scratch = new except_info();
        scratch->read(in, block);
    }
    array<smart_ptr<traits_info>> traits;
    read_traits(in, block, &traits);
}

namespace
{

// Nested ActionScript 3 calls in progress on the (single) script thread: a
// method that calls itself through a member would otherwise exhaust the
// native stack.
int s_avm2_call_depth = 0;

} // namespace

void as_3_function::operator()(const fn_call& call)
{
    if (s_avm2_call_depth >= k_max_script_call_depth)
    {
        log_error("error: script calls nested deeper than %d, call of '%s' ended\n", k_max_script_call_depth,
                  call.name ? call.name : "");
        return;
    }
    // Counted by constructor and destructor so that each way out of the call takes the depth back
    // down. The refusal above comes before the count and leaves call.result as it was.
    struct depth_guard
    {
        depth_guard() { ++s_avm2_call_depth; }
        ~depth_guard() { --s_avm2_call_depth; }
    } guard;
    // A call may replace the member that held this function.
    smart_ptr<as_function> hold_self(this);

    as_environment* env = call.env;
    if (call.this_ptr && call.this_ptr->get_environment())
        env = call.this_ptr->get_environment();

    as_object* this_object = nullptr;
    if (!call.this_ptr)
        this_object = env ? env->get_target_object() : nullptr;
    else
    {
        this_object = call.this_ptr->get_self();
        if (!this_object)
        {
            call.this_ptr->set_self(nullptr);
            this_object = call.this_ptr;
        }
    }

    // Register 0 is this; the arguments are not placed in registers.
    const int register_count = m_local_count < 0 || m_local_count > 0xFFFF ? 1 : m_local_count + 1;
    // A local count of 3 gives 4 registers; one below 0 or above 0xFFFF gives just register 0, so
    // a count taken from the block cannot ask for a huge array.
    array<as_value> registers;
    registers.resize(register_count);
    if (registers.size() > 0)
        registers[0].set_as_object(this_object);

    array<as_value> scope;
    as_object* global = get_player() ? get_player()->get_global() : nullptr;
    if (global)
    {
        // Searches run from the end, so flash.Events is asked before the global object. When the
        // package has no answer, a value is still pushed in its place.
        scope.push_back(as_value(global));
        as_value flash_package;
        as_value events;
        if (global->get_member("flash", &flash_package))
            flash_package.get_member("Events", &events);
        scope.push_back(events);
    }

    array<as_value> stack;
    execute(registers, stack, scope, call.result);
}

namespace
{

as_value pop_value(array<as_value>& stack)
{
    if (stack.size() == 0)
        return as_value();
    as_value top = stack.back();
    stack.resize(stack.size() - 1);
    return top;
}

// The innermost scope value that answers the name, or -1.
int find_scope(const array<as_value>& scope, const rt_stringi& name, as_value* found)
{
    for (int k = scope.size() - 1; k >= 0; --k)
    {
        if (scope[k].get_member(name, found))
            return k;
    }
    return -1;
}

} // namespace

void as_3_function::execute(array<as_value>& registers, array<as_value>& stack, array<as_value>& scope,
                            as_value* result)
{
    // A strong reference for the whole run: a script call made below could otherwise release the
    // block whose pools are in use.
    smart_ptr<abc_def> block = get_block();
    if (!block)
        return;
    // Keep the code alive even if a call replaces this function's body.
    const membuf code(m_code);
    const std::uint8_t* begin = static_cast<const std::uint8_t*>(code.data());
    const std::uint8_t* end = begin + code.size();
    const std::uint8_t* pc = begin;

    auto operand = [&pc, end]()
    {
        int value = 0;
        pc += read_vu30(&value, pc, end);
        return value;
    };
    auto name_of = [&block](int index) -> rt_stringi
    {
        const rt_string* name = block->get_multiname_name(index);
        return name ? rt_stringi(name->c_str()) : rt_stringi();
    };

    while (pc < end)
    {
        const std::uint8_t opcode = *pc++;
        switch (opcode)
        {
        case 0x24: // pushbyte
        {
            // The operand is one signed byte, not a varint: 0xFF pushes -1.
            const int value = pc < end ? static_cast<std::int8_t>(*pc) : 0;
            if (pc < end)
                ++pc;
            stack.push_back(as_value(value));
            break;
        }
        case 0x2C: // pushstring
        {
            // On a miss the default value is still pushed, since the opcodes that follow count on
            // one more entry.
            as_value pushed;
            if (const rt_string* text = block->get_string(operand()))
                pushed.set_string(text->c_str());
            stack.push_back(pushed);
            break;
        }
        case 0x2D: // pushint
        {
            int value = 0;
            as_value pushed;
            if (block->get_integer(operand(), &value))
                pushed.set_int(value);
            stack.push_back(pushed);
            break;
        }
        case 0x2F: // pushdouble
        {
            double value = 0.0;
            as_value pushed;
            if (block->get_double(operand(), &value))
                pushed.set_double(value);
            stack.push_back(pushed);
            break;
        }
        case 0x30: // pushscope
            scope.push_back(pop_value(stack));
            break;
        case 0x47: // returnvoid
            if (result)
                result->set_undefined();
            return;
        case 0x49: // constructsuper: the base constructor is not run
        {
            const int n = operand();
            // The arguments lie above the object, which the pop after the loop removes. The stack
            // test ends the loop early however large n is.
            for (int k = 0; k < n && stack.size() > 0; ++k)
                pop_value(stack);
            pop_value(stack);
            break;
        }
        case 0x4F: // callpropvoid
        {
            const rt_stringi name = name_of(operand());
            int n = operand();
            if (n < 0 || n > stack.size())
                n = stack.size();
            // With receiver, a, b on the stack and n = 2, b is pushed first and a last, so
            // env.get_top_index() is the position of a. The arguments must be cut off the stack
            // before the receiver can be popped.
            as_environment env(get_player());
            // The first argument (the deepest) ends on top of the call's stack.
            for (int k = stack.size() - 1; k >= stack.size() - n; --k)
                env.push(stack[k]);
            stack.resize(stack.size() - n);
            const as_value receiver = pop_value(stack);
            as_object* object = receiver.to_object();
            as_value method;
            if (object && object->get_member(name, &method))
            {
                as_value ignored;
                call_method(method, &env, receiver, n, env.get_top_index(), &ignored, name.c_str());
            }
            break;
        }
        case 0x5D: // findpropstrict
        case 0x5E: // findproperty
        {
            as_value found;
            // What is pushed is the scope object that has the name, not the value found: a later
            // callpropvoid or initproperty can take it as its target. getlex below pushes the
            // value itself.
            const int index = find_scope(scope, name_of(operand()), &found);
            if (index >= 0)
                stack.push_back(scope[index]);
            else
                stack.push_back(as_value(static_cast<as_object*>(nullptr)));
            break;
        }
        case 0x60: // getlex
        {
            as_value found;
            find_scope(scope, name_of(operand()), &found);
            stack.push_back(found);
            break;
        }
        case 0x66: // getproperty
        {
            const rt_stringi name = name_of(operand());
            const as_value target = pop_value(stack);
            as_value found;
            if (as_object* object = target.to_object())
                object->get_member(name, &found);
            stack.push_back(found);
            break;
        }
        case 0x68: // initproperty
        {
            const rt_stringi name = name_of(operand());
            // The value was pushed last, so it comes off first; swapping the two pops would take
            // the value for the target.
            const as_value value = pop_value(stack);
            const as_value target = pop_value(stack);
            if (as_object* object = target.to_object())
                object->set_member(name, value);
            break;
        }
        case 0xD0: // getlocal_0 to getlocal_3
        case 0xD1:
        case 0xD2:
        case 0xD3:
        {
            // The low two bits are the register number: 0xD2 gives 2. When the method has fewer
            // registers than that, a default value is pushed.
            const int reg = opcode & 3;
            stack.push_back(reg < registers.size() ? registers[reg] : as_value());
            break;
        }
        default:
            log_msg("TODO opcode 0x%02X\n", opcode);
            return;
        }
    }
}

} // namespace flint
