/*
 * Turns script byte code into readable text for two different machines. An ActionScript 1/2 record
 * is matched by its first byte against a static table, and its payload is read through a bounded
 * reader that stops at the record's declared length or the end of the data, whichever comes first.
 * An ActionScript 3 method is walked instruction by instruction with a table kept on the heap:
 * each entry prints its own operands and returns the length that moves the walk on. That table is
 * the state shared between calls: the first listing fills it, clear_disasm empties it, and a
 * listing after that fills it again. Nothing here locks the table, so a listing and a clear must
 * not overlap.
 */
#include "flash/script/abc/flint_disasm.h"

#include "flash/flint_log.h"
#include "flash/script/abc/flint_abc.h"
#include "flash/script/abc/flint_avm2.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

namespace flint
{

namespace
{

// Selects how log_disasm prints a record's payload. The choice matters only for codes from 0x80
// up, because lower codes return before the format is looked at.
enum avm1_format
{
    FMT_NONE = 0,
    FMT_STR = 1,
    FMT_HEX = 2,
    FMT_U8 = 3,
    FMT_U16 = 4,
    FMT_S16 = 5,
    FMT_PUSH_DATA = 6,
    FMT_DECL_DICT = 7,
    FMT_FUNCTION2 = 8,
};

// One row of the ActionScript 1/2 table; a row whose id is 0 ends the search.
struct inst_info
{
    int m_action_id;
    const char* m_instruction;
    int m_arg_format;
};

// Searched from the top until a row matches or the row with id 0 is reached, so that row must stay
// last: a row placed after it would never be found. Code 0 itself still gets the name "<end>",
// since the match is tested before the end.
const inst_info s_instruction_table[] = {
    {0x04, "next_frame", FMT_NONE},
    {0x05, "prev_frame", FMT_NONE},
    {0x06, "play", FMT_NONE},
    {0x07, "stop", FMT_NONE},
    {0x08, "toggle_qlty", FMT_NONE},
    {0x09, "stop_sounds", FMT_NONE},
    {0x0A, "add", FMT_NONE},
    {0x0B, "sub", FMT_NONE},
    {0x0C, "mul", FMT_NONE},
    {0x0D, "div", FMT_NONE},
    {0x0E, "equ", FMT_NONE},
    {0x0F, "lt", FMT_NONE},
    {0x10, "and", FMT_NONE},
    {0x11, "or", FMT_NONE},
    {0x12, "not", FMT_NONE},
    {0x13, "str_eq", FMT_NONE},
    {0x14, "str_len", FMT_NONE},
    {0x15, "substr", FMT_NONE},
    {0x17, "pop", FMT_NONE},
    {0x18, "floor", FMT_NONE},
    {0x1C, "get_var", FMT_NONE},
    {0x1D, "set_var", FMT_NONE},
    {0x20, "set_target_exp", FMT_NONE},
    {0x21, "str_cat", FMT_NONE},
    {0x22, "get_prop", FMT_NONE},
    {0x23, "set_prop", FMT_NONE},
    {0x24, "dup_sprite", FMT_NONE},
    {0x25, "rem_sprite", FMT_NONE},
    {0x26, "trace", FMT_NONE},
    {0x27, "start_drag", FMT_NONE},
    {0x28, "stop_drag", FMT_NONE},
    {0x29, "str_lt", FMT_NONE},
    {0x2B, "cast_object", FMT_NONE},
    {0x30, "random", FMT_NONE},
    {0x31, "mb_length", FMT_NONE},
    {0x32, "ord", FMT_NONE},
    {0x33, "chr", FMT_NONE},
    {0x34, "get_timer", FMT_NONE},
    {0x35, "substr_mb", FMT_NONE},
    {0x36, "ord_mb", FMT_NONE},
    {0x37, "chr_mb", FMT_NONE},
    {0x3A, "delete", FMT_NONE},
    {0x3B, "delete_all", FMT_NONE},
    {0x3C, "set_local", FMT_NONE},
    {0x3D, "call_func", FMT_NONE},
    {0x3E, "return", FMT_NONE},
    {0x3F, "mod", FMT_NONE},
    {0x40, "swfnew", FMT_NONE},
    {0x41, "decl_local", FMT_NONE},
    {0x42, "decl_array", FMT_NONE},
    {0x43, "decl_obj", FMT_NONE},
    {0x44, "type_of", FMT_NONE},
    {0x45, "get_target", FMT_NONE},
    {0x46, "enumerate", FMT_NONE},
    {0x47, "add_t", FMT_NONE},
    {0x48, "lt_t", FMT_NONE},
    {0x49, "eq_t", FMT_NONE},
    {0x4A, "number", FMT_NONE},
    {0x4B, "string", FMT_NONE},
    {0x4C, "dup", FMT_NONE},
    {0x4D, "swap", FMT_NONE},
    {0x4E, "get_member", FMT_NONE},
    {0x4F, "set_member", FMT_NONE},
    {0x50, "inc", FMT_NONE},
    {0x51, "dec", FMT_NONE},
    {0x52, "call_method", FMT_NONE},
    {0x53, "new_method", FMT_NONE},
    {0x54, "is_inst_of", FMT_NONE},
    {0x55, "enum_object", FMT_NONE},
    {0x60, "bit_and", FMT_NONE},
    {0x61, "bit_or", FMT_NONE},
    {0x62, "bit_xor", FMT_NONE},
    {0x63, "shl", FMT_NONE},
    {0x64, "asr", FMT_NONE},
    {0x65, "lsr", FMT_NONE},
    {0x66, "eq_strict", FMT_NONE},
    {0x67, "gt_t", FMT_NONE},
    {0x68, "gt_str", FMT_NONE},
    {0x69, "extends", FMT_NONE},
    {0x81, "goto_frame", FMT_U16},
    {0x83, "get_url", FMT_STR},
    {0x87, "store_register", FMT_U8},
    {0x88, "decl_dict", FMT_DECL_DICT},
    {0x8A, "wait_for_frame", FMT_HEX},
    {0x8B, "set_target", FMT_STR},
    {0x8C, "goto_frame_lbl", FMT_STR},
    {0x8D, "wait_for_fr_exp", FMT_HEX},
    {0x8E, "function2", FMT_FUNCTION2},
    {0x94, "with", FMT_U16},
    {0x96, "push_data", FMT_PUSH_DATA},
    {0x99, "goto", FMT_S16},
    {0x9A, "get_url2", FMT_HEX},
    {0x9B, "func", FMT_HEX},
    {0x9D, "branch_if_true", FMT_S16},
    {0x9E, "call_frame", FMT_HEX},
    {0x9F, "goto_frame_exp", FMT_HEX},
    {0x00, "<end>", FMT_NONE},
};

// Bounded reads over one record's data: past the end they give zeros and
// set the flag.
struct record_reader
{
    // Next byte to read; it only moves forward and never passes end.
    const std::uint8_t* p;
    const std::uint8_t* end;
    // Stays set once a read has hit the end, so a caller can make several reads and test it once
    // afterwards.
    bool exceeded = false;

    bool done() const { return p >= end; }
    int u8()
    {
        if (p >= end)
        {
            exceeded = true;
            return 0;
        }
        return *p++;
    }
    int u16()
    {
        // The low byte is read in a statement of its own because C++ leaves the order of the
        // operands of | open; two reads in one expression could swap the bytes. Bytes 34 12 give
        // 0x1234.
        const int low = u8();
        return low | (u8() << 8);
    }
    std::uint32_t u32()
    {
        // Low half first, again in its own statement. The halves are made unsigned so that
        // shifting the upper one by 16 cannot overflow a signed int.
        const std::uint32_t low = static_cast<std::uint32_t>(u16());
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    // A zero-terminated text, cut at the end of the data (exceeded is then set).
    const char* text(char* buffer, int capacity)
    {
        int n = 0;
        while (true)
        {
            if (p >= end)
            {
                exceeded = true;
                break;
            }
            const char c = static_cast<char>(*p++);
            if (c == 0)
                break;
            // Characters that don't fit are still consumed but not stored, so the reader ends up
            // behind the terminating zero and the next field starts at the right byte. A 400-byte
            // buffer keeps 399 characters.
            if (n < capacity - 1)
                buffer[n++] = c;
        }
        buffer[n] = 0;
        return buffer;
    }
};

// Lists the items of a push record until its data runs out. The type byte alone decides how many
// bytes follow, so an item read with the wrong width would shift all later ones. An unknown type
// takes up just its type byte, and the byte after it is read as the next type.
void list_push_data(record_reader& in)
{
    log_msg("\n");
    char text[400];
    while (!in.done())
    {
        log_msg("\t\t");
        const int type = in.u8();
        switch (type)
        {
        case 0:
            log_msg("\"%s\"\n", in.text(text, sizeof text));
            break;
        case 1:
            // The four bytes are reinterpreted as a float, not converted from an integer; the
            // widening to double is what %f expects.
            log_msg("(float) %f\n", static_cast<double>(std::bit_cast<float>(in.u32())));
            break;
        case 2:
            log_msg("NULL\n");
            break;
        case 3:
            log_msg("undef\n");
            break;
        case 4:
            log_msg("reg[%d]\n", in.u8());
            break;
        case 5:
            log_msg("bool(%d)\n", in.u8());
            break;
        case 6:
        {
            // Stored high word first.
            const std::uint64_t high = in.u32();
            // Each half is itself little-endian. Bytes 00 00 F0 3F 00 00 00 00 give a high half of
            // 0x3FF00000 and a low half of 0, which is the double 1.0.
            const std::uint64_t low = in.u32();
            log_msg("(double) %f\n", std::bit_cast<double>((high << 32) | low));
            break;
        }
        case 7:
            log_msg("(int) %d\n", static_cast<int>(in.u32()));
            break;
        // Types 8 and 9 differ only in the width of the index, one byte or two. The index is
        // printed as it is, since the dictionary is not at hand here.
        case 8:
            log_msg("dict_lookup[%d]\n", in.u8());
            break;
        case 9:
            log_msg("dict_lookup_lg[%d]\n", in.u16());
            break;
        default:
            break;
        }
    }
}

// Lists a function2 header in stored order: name, argument count, register count, two flag bytes,
// a register and a name for each argument, then the body length. The body lies after the record
// and is not part of this data.
void list_function2(record_reader& in)
{
    char name[400];
    in.text(name, sizeof name);
    // Each field is read into its own local before printing, as the order in which call arguments
    // are evaluated is not fixed and would scramble the reads.
    const int arg_count = in.u16();
    const int reg_count = in.u8();
    log_msg("\n\t\tname = '%s', arg_count = %d, reg_count = %d\n", name, arg_count, reg_count);
    // The interpreter reads these two bytes as one 16-bit value, so flags is its low byte and
    // flags2 its high byte. Of flags2 only bit 0 is shown. With flags 0x2A, bits 5, 3 and 1 are
    // set, so ss, sa and st print 1 and the other values taken from flags print 0.
    const int flags = in.u8();
    const int flags2 = in.u8();
    log_msg(
        "\t\t        pg = %d\n\t\t        pp = %d\n\t\t        pr = %d\n\t\tss = %d, ps = %d\n\t\tsa = %d, "
        "pa = %d\n\t\tst = %d, pt = %d\n",
        flags2 & 1, (flags >> 7) & 1, (flags >> 6) & 1, (flags >> 5) & 1, (flags >> 4) & 1, (flags >> 3) & 1,
        (flags >> 2) & 1, (flags >> 1) & 1, flags & 1);
    // The count comes from the data and can be as high as 65535, so the loop also ends when the
    // bytes do.
    for (int k = 0; k < arg_count && !in.done(); ++k)
    {
        // Read ahead of the call because the register byte stands before the name in the record.
        // The name buffer can be reused, the function's own name having been printed already.
        const int reg = in.u8();
        log_msg("\t\targ[%d] - reg[%d] - '%s'\n", k, reg, in.text(name, sizeof name));
    }
    log_msg("\t\tfunction length = %d\n", in.u16());
}

} // namespace

// Prints the name of the action, then its payload in the format its row asks for. Just one record
// is listed; stepping to the next one is up to the caller.
void log_disasm(const std::uint8_t* data, const std::uint8_t* end)
{
    // Past this test at least one byte can be read, which the look-up of data[0] relies on.
    if (!data || data >= end)
        return;
    const int action_id = data[0];
    const inst_info* info = nullptr;
    for (const inst_info& row : s_instruction_table)
    {
        if (row.m_action_id == action_id)
        {
            info = &row;
            break;
        }
        if (row.m_action_id == 0)
            break;
    }
    // An unknown code keeps this default, so its payload is still shown as raw bytes.
    int format = FMT_HEX;
    if (info)
    {
        log_msg("%-15s", info->m_instruction);
        format = info->m_arg_format;
    }
    else
        log_msg("<unknown>[0x%02X]", action_id);

    // Codes below 0x80 are a single byte with no length field; reading one here would take bytes
    // of the following action.
    if (action_id < 0x80)
    {
        log_msg("\n");
        return;
    }
    // If the two length bytes are cut off, the missing ones read as zero and the reader stops at
    // end, leaving an empty body.
    record_reader header{data + 1, end};
    const int length = header.u16();
    const std::uint8_t* body = header.p;
    // The payload is cut to what is really there: a declared length of 10 with 4 bytes left lists
    // 4 bytes.
    record_reader in{body, body + length <= end ? body + length : end};

    switch (format)
    {
    // Zero bytes are skipped instead of ending the text, so a record holding several strings, such
    // as the address and target of get_url, shows them joined: "a", 0, "b", 0 prints "ab". Bytes
    // beyond the buffer are read and dropped.
    case FMT_STR:
    {
        char text[400];
        int n = 0;
        while (!in.done())
        {
            const int c = in.u8();
            if (c != 0 && n < static_cast<int>(sizeof text) - 1)
                text[n++] = static_cast<char>(c);
        }
        text[n] = 0;
        log_msg(" \"%s\"\n", text);
        break;
    }
    case FMT_HEX:
        while (!in.done())
            log_msg(" 0x%02X", in.u8());
        log_msg("\n");
        break;
    case FMT_U8:
        log_msg(" %d\n", in.u8());
        break;
    case FMT_U16:
        log_msg(" %d\n", in.u16());
        break;
    // Jump distances are signed and count from the end of the record. Going through a 16-bit type
    // restores the sign: 0xFFFB is read as 65531 and printed as -5.
    case FMT_S16:
        log_msg(" %d\n", static_cast<std::int16_t>(in.u16()));
        break;
    case FMT_PUSH_DATA:
        list_push_data(in);
        break;
    case FMT_DECL_DICT:
    {
        const int count = in.u16();
        log_msg(" [%d]\n", count);
        char text[400];
        // The count is not checked against the record's length; the exceeded flag ends the loop
        // instead. A last string without its terminating zero sets the flag too, and the error
        // line is printed in its place.
        for (int k = 0; k < count; ++k)
        {
            in.text(text, sizeof text);
            if (in.exceeded)
            {
                log_msg("<disasm error -- length exceeded>\n");
                break;
            }
            log_msg("\t\t\"%s\"\n", text);
        }
        break;
    }
    case FMT_FUNCTION2:
        list_function2(in);
        break;
    default:
        log_msg("\n");
        break;
    }
}

// ---------------------------------------------------------------- AVM2

namespace
{

// Maps an opcode to its entry and owns the entries through raw pointers. Null until the first
// listing; after clear_disasm the map still exists but is empty, so users must check both cases.
hash<int, inst_info_avm2*>* s_instr = nullptr;

// Frees the table at program exit.
struct table_owner
{
    // The entries go first, because deleting the map alone would free none of them.
    ~table_owner()
    {
        clear_disasm();
        delete s_instr;
        s_instr = nullptr;
    }
} s_table_owner;

// Passes ownership of info to the table. Each opcode needs an object of its own: one shared by two
// opcodes would be deleted twice by clear_disasm.
void add(int opcode, inst_info_avm2* info)
{
    s_instr->set(opcode, info);
}

// Fills the table, which the caller has found missing or empty. An instruction without operands
// uses the constructor that takes just a name; the others list their operand formats in stored
// order and close with 0, which is ARG_END.
void build_table()
{
    using I = inst_info_avm2;
    // An emptied map is reused, so it is allocated only when there is none.
    if (!s_instr)
        s_instr = new hash<int, inst_info_avm2*>();
    const int MN = I::ARG_MULTINAME;
    const int REG = I::ARG_REGISTER;
    const int OFF = I::ARG_OFFSET;
    const int CNT = I::ARG_COUNT;
    add(0x03, new I("throw"));
    add(0x04, new I("getsuper", MN, 0));
    add(0x05, new I("setsuper"));
    add(0x06, new I("dxns"));
    add(0x07, new I("dxnslate"));
    add(0x08, new I("kill", REG, 0));
    add(0x09, new I("label"));
    const char* branches[] = {"ifnlt", "ifnle", "ifngt", "ifnge", "jump", "iftrue",     "iffalse",   "ifeq",
                              "ifne",  "iflt",  "ifle",  "ifgt",  "ifge", "ifstricteq", "ifstrictne"};
    // The names stand in opcode order from 0x0C to 0x1A, so a name's position is its code: "jump"
    // at index 4 becomes 0x10. Inserting a name would shift all those behind it.
    for (int k = 0; k < 15; ++k)
        add(0x0C + k, new I(branches[k], OFF, 0));
    add(0x1B, new I("lookupswitch", I::ARG_OFFSETLIST, 0));
    add(0x1C, new I("pushwith"));
    add(0x1D, new I("popscope"));
    add(0x1E, new I("nextname"));
    add(0x1F, new I("hasnext"));
    add(0x20, new I("pushnull"));
    add(0x21, new I("pushundefined"));
    add(0x23, new I("nextvalue"));
    add(0x24, new I("pushbyte", I::ARG_BYTE, 0));
    add(0x25, new I("pushshort", I::ARG_SHORT, 0));
    add(0x26, new I("pushtrue"));
    add(0x27, new I("pushfalse"));
    add(0x28, new I("pushnan"));
    add(0x29, new I("pop"));
    add(0x2A, new I("dup"));
    add(0x2B, new I("swap"));
    add(0x2C, new I("pushstring", I::ARG_STRING, 0));
    add(0x2D, new I("pushint", I::ARG_INT, 0));
    add(0x2E, new I("pushuint", I::ARG_UINT, 0));
    add(0x2F, new I("pushdouble", I::ARG_DOUBLE, 0));
    add(0x30, new I("pushscope"));
    add(0x31, new I("pushnamespace", I::ARG_NAMESPACE, 0));
    add(0x32, new I("hasnext2", REG, REG, 0));
    add(0x40, new I("newfunction", I::ARG_FUNCTION, 0));
    add(0x41, new I("call", CNT, 0));
    add(0x42, new I("construct", CNT, 0));
    add(0x43, new I("callmethod", I::ARG_SHORT, CNT, 0));
    add(0x44, new I("callstatic", I::ARG_FUNCTION, CNT, 0));
    add(0x45, new I("callsuper", MN, CNT, 0));
    add(0x46, new I("callproperty", MN, CNT, 0));
    add(0x47, new I("returnvoid"));
    add(0x48, new I("returnvalue"));
    add(0x49, new I("constructsuper", CNT, 0));
    add(0x4A, new I("constructprop", MN, CNT, 0));
    add(0x4C, new I("callproplex", MN, CNT, 0));
    add(0x4E, new I("callsupervoid", MN, CNT, 0));
    add(0x4F, new I("callpropvoid", MN, CNT, 0));
    add(0x55, new I("newobject", CNT, 0));
    add(0x56, new I("newarray", CNT, 0));
    add(0x57, new I("newactivation"));
    add(0x58, new I("newclass", I::ARG_CLASSINFO, 0));
    add(0x59, new I("getdescendants", MN, 0));
    add(0x5A, new I("newcatch", I::ARG_EXCEPTION, 0));
    add(0x5D, new I("findpropstrict", MN, 0));
    add(0x5E, new I("findproperty", MN, 0));
    add(0x60, new I("getlex", MN, 0));
    add(0x61, new I("setproperty", MN, 0));
    add(0x62, new I("getlocal", REG, 0));
    add(0x63, new I("setlocal", REG, 0));
    add(0x64, new I("getglobalscope"));
    add(0x65, new I("getscopeobject", I::ARG_BYTE, 0));
    add(0x66, new I("getproperty", MN, 0));
    add(0x68, new I("initproperty", MN, 0));
    add(0x6A, new I("deleteproperty", MN, 0));
    add(0x6C, new I("getslot", I::ARG_SLOTINDEX, 0));
    add(0x6D, new I("setslot", I::ARG_SLOTINDEX, 0));
    add(0x6E, new I("getglobalslot", I::ARG_SLOTINDEX, 0));
    add(0x6F, new I("setglobalslot", I::ARG_SLOTINDEX, 0));
    add(0x70, new I("convert_s"));
    add(0x71, new I("esc_xelem"));
    add(0x72, new I("esc_xattr"));
    add(0x73, new I("convert_i"));
    add(0x74, new I("convert_u"));
    add(0x75, new I("convert_d"));
    add(0x76, new I("convert_b"));
    add(0x77, new I("convert_o"));
    add(0x78, new I("checkfilter"));
    add(0x80, new I("coerce", MN, 0));
    add(0x82, new I("coerce_a"));
    add(0x85, new I("coerce_s"));
    add(0x86, new I("astype", MN, 0));
    add(0x87, new I("astypelate", MN, 0));
    add(0x90, new I("negate"));
    add(0x91, new I("increment"));
    add(0x92, new I("inclocal", REG, 0));
    add(0x93, new I("decrement"));
    add(0x94, new I("declocal", REG, 0));
    add(0x95, new I("typeof"));
    add(0x96, new I("not"));
    add(0x97, new I("bitnot"));
    const char* arithmetic[] = {"add",          "subtract", "multiply",   "divide",       "modulo", "lshift",
                                "rshift",       "urshift",  "bitand",     "bitor",        "bitxor", "equals",
                                "strictequals", "lessthan", "lessequals", "greaterequals"};
    // Position gives the opcode here as well, from 0xA0 on: "bitxor" at index 10 becomes 0xAA.
    for (int k = 0; k < 16; ++k)
        add(0xA0 + k, new I(arithmetic[k]));
    add(0xB1, new I("instanceof"));
    add(0xB2, new I("istype", MN, 0));
    add(0xB3, new I("istypelate"));
    add(0xB4, new I("in"));
    add(0xC0, new I("increment_i"));
    add(0xC1, new I("decrement_i"));
    add(0xC2, new I("inclocal_i", REG, 0));
    add(0xC3, new I("declocal_i", REG, 0));
    add(0xC4, new I("negate_i"));
    add(0xC5, new I("add_i"));
    add(0xC6, new I("subtract_i"));
    add(0xC7, new I("multiply_i"));
    add(0xD0, new I("getlocal_0"));
    add(0xD1, new I("getlocal_1"));
    add(0xD2, new I("getlocal_2"));
    add(0xD3, new I("getlocal_3"));
    add(0xD4, new I("setlocal_0"));
    add(0xD5, new I("setlocal_1"));
    add(0xD6, new I("setlocal_2"));
    add(0xD7, new I("setlocal_3"));
    // Formats may repeat; process takes them from left to right, so their order must match the
    // order of the operands in the code.
    add(0xEF, new I("debug", I::ARG_BYTE, I::ARG_STRING, I::ARG_BYTE, I::ARG_SHORT, 0));
    add(0xF0, new I("debugline", I::ARG_SHORT, 0));
    add(0xF1, new I("debugfile", I::ARG_STRING, 0));
}

// A signed 24-bit little-endian offset; false when the code ends first.
bool read_s24(const std::uint8_t*& p, const std::uint8_t* end, int* value)
{
    // With fewer than three bytes left, p jumps to the end, so loops that test p against end
    // finish and the leftover bytes are not taken for something else.
    if (end - p < 3)
    {
        p = end;
        *value = 0;
        return false;
    }
    // Bit 23 is the sign and is copied into the top byte. Bytes FB FF FF give 0xFFFFFB, which is
    // extended to 0xFFFFFFFB, that is -5.
    std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16);
    if (bits & 0x800000)
        bits |= 0xFF000000u;
    *value = static_cast<int>(bits);
    p += 3;
    return true;
}

// Look-ups in the block may yield null, and a null pointer must not reach a %s.
const char* text_or_empty(const rt_string* text)
{
    return text ? text->c_str() : "";
}

} // namespace

// Collects formats up to ARG_END, which is not stored. The closing 0 is required in every call:
// without it va_arg would read arguments that were never passed.
inst_info_avm2::inst_info_avm2(const char* name, int first, ...) : m_name(name)
{
    va_list args;
    va_start(args, first);
    for (int format = first; format != ARG_END; format = va_arg(args, int))
        m_arg_types.push_back(format);
    va_end(args);
}

// Prints one line or more for an operand and moves p behind it. The result counts the opcode byte
// and so is at least 1, which keeps the walk in log_disasm_avm2 moving. Both block and the opcode
// byte must be valid on entry.
int inst_info_avm2::process(const abc_def* block, const std::uint8_t* code, const std::uint8_t* end) const
{
    const std::uint8_t* p = code + 1;
    // Reads one variable-length number and advances by the bytes it used. At the end of the code
    // no byte is used and p stays where it is.
    auto varint = [&p, end]()
    {
        int value = 0;
        p += read_vu30(&value, p, end);
        return value;
    };
    // The test against end is made before each operand, so an instruction cut short lists only the
    // operands that are there. It also guarantees the one byte that ARG_BYTE reads directly.
    for (int k = 0; k < m_arg_types.size() && p < end; ++k)
    {
        switch (m_arg_types[k])
        {
        case ARG_MULTINAME:
        {
            const int index = varint();
            // An index outside the block's table has no name to look up, so the bare number is
            // shown.
            if (index >= 0 && index < block->m_multiname.size())
                log_msg("\t\tmultiname: %s\n", text_or_empty(block->get_multiname_name(index)));
            else
                log_msg("\t\tmultiname: runtime %i\n", index);
            break;
        }
        case ARG_NAMESPACE:
        {
            const namespac* ns = block->get_namespace(varint());
            log_msg("\t\tnamespace: %s\n", text_or_empty(ns ? block->get_string(ns->m_name) : nullptr));
            break;
        }
        case ARG_BYTE:
            log_msg("\t\tvalue: %i\n", *p++);
            break;
        // Despite its name this operand is a variable-length number, not two fixed bytes.
        case ARG_SHORT:
            log_msg("\t\tvalue: %i\n", varint());
            break;
        case ARG_INT:
        {
            // Starts at zero so that there is a defined number to print even if the look-up stores
            // nothing; the unsigned and double cases do the same.
            int value = 0;
            block->get_integer(varint(), &value);
            log_msg("\t\tvalue: %i\n", value);
            break;
        }
        case ARG_UINT:
        {
            unsigned int value = 0;
            block->get_uinteger(varint(), &value);
            log_msg("\t\tvalue: %ui\n", value);
            break;
        }
        case ARG_DOUBLE:
        {
            double value = 0.0;
            block->get_double(varint(), &value);
            log_msg("\t\tvalue: %f\n", value);
            break;
        }
        case ARG_STRING:
            log_msg("\t\tstring: %s\n", text_or_empty(block->get_string(varint())));
            break;
        case ARG_COUNT:
            log_msg("\t\tcount: %i\n", varint());
            break;
        case ARG_CLASSINFO:
            log_msg("\t\tclass: %i\n", varint());
            break;
        case ARG_FUNCTION:
        {
            // The function prints by name: its name is an index into the block's strings, and a
            // method that isn't found gives an empty text.
            const as_3_function* function = block->get_method(varint());
            log_msg("\t\tfunction: %s\n",
                    text_or_empty(function ? block->get_string(function->get_name()) : nullptr));
            break;
        }
        case ARG_EXCEPTION:
            log_msg("\t\texception: %i\n", varint());
            break;
        case ARG_REGISTER:
            log_msg("\t\tregister: %i\n", varint());
            break;
        case ARG_SLOTINDEX:
            log_msg("\t\tslot index: %i\n", varint());
            break;
        case ARG_OFFSET:
        {
            int offset = 0;
            if (read_s24(p, end, &offset))
                log_msg("\t\toffset: %i\n", offset);
            break;
        }
        case ARG_OFFSETLIST:
        {
            int offset = 0;
            if (!read_s24(p, end, &offset))
                break;
            log_msg("\t\tdefault offset: %i\n", offset);
            // The stored count is one less than the number of offsets, hence the <= in the loop: a
            // count of 2 lists offsets 0, 1 and 2. Compared as unsigned, a negative count becomes
            // a huge one, and the loop then ends when read_s24 runs out of bytes.
            const int cases = varint();
            // Stop at the end of the code whatever the case count says.
            for (long long c = 0; c <= static_cast<unsigned int>(cases) && read_s24(p, end, &offset); ++c)
                log_msg("\t\toffset %i: %i\n", static_cast<int>(c), offset);
            break;
        }
        default:
            break;
        }
    }
    return static_cast<int>(p - code);
}

// Walks the code from its first byte to its last without following jumps, so data or unreachable
// code between instructions is decoded like the rest.
void log_disasm_avm2(const membuf& code, const abc_def* block)
{
    if (!block)
        return;
    // The size is tested as well as the pointer, because clear_disasm leaves an empty map behind.
    if (!s_instr || s_instr->size() == 0)
        build_table();
    const std::uint8_t* begin = static_cast<const std::uint8_t*>(code.data());
    const std::uint8_t* end = begin + code.size();
    const std::uint8_t* p = begin;
    while (p < end)
    {
        inst_info_avm2* info = nullptr;
        if (!s_instr->get(*p, &info) || !info)
        {
            // The operand length of an unknown opcode can't be known, so the walk moves on by one
            // byte; any operands it had are then read as opcodes until the listing falls back into
            // step.
            log_msg(":\tunknown opcode 0x%02X\n", *p);
            ++p;
            continue;
        }
        std::printf(":\t%s\n", info->m_name);
        // The name goes straight to standard output while the operands go through the log, so it
        // is flushed at once to keep it from lingering in the buffer behind its operand lines.
        std::fflush(stdout);
        if (info->m_arg_types.size() == 0)
            ++p;
        else
            p += info->process(block, p, end);
    }
}

void clear_disasm()
{
    if (!s_instr)
        return;
    // The map holds plain pointers, so the entries are deleted before clear drops the last
    // references to them.
    for (auto it = s_instr->begin(); it != s_instr->end(); ++it)
        delete it->second;
    // The map itself is kept; its size of 0 is what makes the next listing build the table again.
    s_instr->clear();
}

int disasm_avm2_table_size()
{
    return s_instr ? s_instr->size() : 0;
}

} // namespace flint
