// Feeds bytes to the ActionScript 3 block reader, then lists and runs every
// method body it found. The runs use scope and register arrays of their own
// (no player), so only the interpreter's own handling of operands, pools and
// stacks is exercised.
#include "flash/flint_log.h"
#include "flash/script/abc/flint_abc.h"
#include "flash/script/abc/flint_avm2.h"
#include "flash/script/abc/flint_disasm.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    flint::register_log_callback(nullptr);
    flint::smart_ptr<flint::abc_def> block = new flint::abc_def(nullptr);
    block->read(data, static_cast<int>(size));
    block->find_instance("x");
    block->get_class_constructor("x");
    for (int k = 0; k < block->m_method.size(); ++k)
    {
        flint::as_3_function* function = block->m_method[k].get_ptr();
        if (function->get_code().size() <= 256)
            flint::log_disasm_avm2(function->get_code(), block.get_ptr());
        flint::array<flint::as_value> registers;
        registers.resize(4);
        flint::array<flint::as_value> stack;
        flint::array<flint::as_value> scope;
        scope.push_back(flint::as_value(static_cast<flint::as_object*>(function)));
        flint::as_value result;
        function->execute(registers, stack, scope, &result);
    }
    // The same bytes as one action record.
    flint::log_disasm(data, data + size);
    return 0;
}
