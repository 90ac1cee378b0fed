// One method of an ActionScript 3 block: a script function with its
// signature and body, run by a small stack machine that knows straight-line
// code only (constants, locals, scopes, name look-up, property reads and
// initialisation, calls whose result is dropped). Any other opcode is logged
// and ends the run.
#pragma once

#include "flash/base/membuf.h"
#include "flash/script/abc/flint_abc.h"
#include "flash/script/flint_function.h"

namespace flint
{

// Decodes one varint operand of at most 5 bytes from code, never reading at
// or past end; returns the bytes used (0 when code is already at the end).
int read_vu30(int* value, const std::uint8_t* code, const std::uint8_t* end);

class as_3_function : public as_function
{
public:
    static constexpr int type_code = AS_3_FUNCTION;

    as_3_function(abc_def* block, int method_index, player* owner);
    ~as_3_function() override;

    bool is(int code) const override
    {
        return code == AS_3_FUNCTION || code == AS_FUNCTION || code == AS_OBJECT;
    }

    // The method signature and the method body as they stand in the block.
    void read(abc_input* in);
    void read_body(abc_input* in);
    // Consumes a method body without keeping it (a body for no method).
    static void skip_body(abc_input* in, abc_def* block);

    void operator()(const fn_call& call) override;
    // Runs the code from its first byte with the given state.
    void execute(array<as_value>& registers, array<as_value>& stack, array<as_value>& scope,
                 as_value* result);

    abc_def* get_block() const { return m_abc.get_ptr(); }
    int get_method_index() const { return m_method; }
    int get_name() const { return m_name; }
    int get_flags() const { return m_flags; }
    int get_param_count() const { return m_param_types.size(); }
    int get_option_count() const { return m_options.size(); }
    int get_local_count() const { return m_local_count; }
    const membuf& get_code() const { return m_code; }
    int get_exception_count() const { return m_exception.size(); }
    int get_trait_count() const { return m_trait.size(); }

    enum flag
    {
        NEED_ARGUMENTS = 0x01,
        NEED_ACTIVATION = 0x02,
        NEED_REST = 0x04,
        HAS_OPTIONAL = 0x08,
        SET_DXNS = 0x40,
        HAS_PARAM_NAMES = 0x80,
    };

private:
    // Weak: the block holds its functions, and a strong link back would keep
    // both alive for ever. A function whose block is gone runs nothing.
    weak_ptr<abc_def> m_abc;
    int m_return_type = 0;
    array<int> m_param_types;
    int m_name = 0;
    int m_flags = 0;
    array<option_detail> m_options;
    int m_method;
    int m_max_stack = 0;
    int m_local_count = 0;
    int m_init_scope_depth = 0;
    int m_max_scope_depth = 0;
    membuf m_code;
    array<smart_ptr<except_info>> m_exception;
    array<smart_ptr<traits_info>> m_trait;
};

} // namespace flint
