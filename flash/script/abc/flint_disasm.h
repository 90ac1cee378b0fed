// Diagnostic listings of script byte code: one ActionScript 1/2 action record,
// or the code of one ActionScript 3 method against its block. Both write
// through the runtime log; the ActionScript 3 listing writes its
// instruction-name lines to standard output.
#pragma once

#include "flash/base/container.h"
#include "flash/base/membuf.h"

#include <cstdint>

namespace flint
{

class abc_def;

// Lists the action record at data, reading no byte at or past end (a record
// whose length runs past end is listed as far as it goes).
void log_disasm(const std::uint8_t* data, const std::uint8_t* end);

// Lists the whole code buffer of a method of the block.
void log_disasm_avm2(const membuf& code, const abc_def* block);

// Frees the ActionScript 3 instruction table; the next listing builds it again.
void clear_disasm();

// The number of entries of the ActionScript 3 instruction table (0 until the
// first listing and after clear_disasm).
int disasm_avm2_table_size();

struct inst_info_avm2
{
    enum arg_format
    {
        ARG_END = 0,
        ARG_MULTINAME = 1,
        ARG_NAMESPACE = 2,
        ARG_BYTE = 3,
        ARG_SHORT = 4,
        ARG_INT = 5,
        ARG_UINT = 6,
        ARG_DOUBLE = 7,
        ARG_STRING = 8,
        ARG_COUNT = 9,
        ARG_CLASSINFO = 10,
        ARG_FUNCTION = 11,
        ARG_EXCEPTION = 12,
        ARG_REGISTER = 13,
        ARG_SLOTINDEX = 14,
        ARG_OFFSET = 15,
        ARG_OFFSETLIST = 16,
    };

    explicit inst_info_avm2(const char* name) : m_name(name) {}
    // The formats follow the name, ended by ARG_END.
    inst_info_avm2(const char* name, int first, ...);

    // Lists the operands of the instruction whose opcode is at code; returns
    // its length in bytes, opcode included, never reaching past end.
    int process(const abc_def* block, const std::uint8_t* code, const std::uint8_t* end) const;

    const char* m_name;
    array<int> m_arg_types;
};

} // namespace flint
