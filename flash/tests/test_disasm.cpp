// Golden listings of action records and of ActionScript 3 method code; the
// expected texts were written by hand from the record bytes.
#include "abc_test_support.h"

#include "flash/script/abc/flint_disasm.h"

using flint_test::abc_test;

namespace
{

// Cuts the first two characters off each captured message and glues the rest together with no
// separator, so line breaks in a listing come from the messages themselves. A message of fewer
// than two characters would make substr throw.
std::string joined(const flint_test::log_capture& log)
{
    std::string text;
    for (const std::string& m : log.messages())
        text += m.substr(2);
    return text;
}

std::string list_avm1(const std::vector<std::uint8_t>& record, std::size_t end)
{
    // The capture has to exist before the listing runs, since the text is read back from the log.
    flint_test::log_capture log;
    flint::log_disasm(record.data(), record.data() + end);
    return joined(log);
}

TEST(Disasm, ActionRecords)
{
    struct record_case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* listing;
    };
    // Codes from 0x80 up carry a 16-bit little-endian length: 0x99 with FB FF is a signed jump of
    // -5, 0x81 with 10 27 is frame 10000. In push_data each value follows a type byte, and the
    // double stores its high word first, so 00 00 04 40 00 00 00 00 gives 2.5. An unknown type
    // prints only its indent and reading goes on at the next byte. The function2 flag byte 0xA5 is
    // 10100101, read from the top bit as pp, pr, ss, ps, sa, pa, st, pt; pg is the low bit of the
    // byte after it.
    const record_case cases[] = {
        {"stop", {0x07}, "stop           \n"},
        {"end", {0x00}, "<end>          \n"},
        {"unknown with data", {0x90, 0x02, 0x00, 0xAB, 0xCD}, "<unknown>[0x90] 0xAB 0xCD\n"},
        {"unknown short", {0x56}, "<unknown>[0x56]\n"},
        {"goto back", {0x99, 0x02, 0x00, 0xFB, 0xFF}, "goto            -5\n"},
        {"goto_frame", {0x81, 0x02, 0x00, 0x10, 0x27}, "goto_frame      10000\n"},
        {"store_register", {0x87, 0x01, 0x00, 0x03}, "store_register  3\n"},
        {"get_url", {0x83, 0x06, 0x00, 'a', '.', 's', 0, 'b', 0}, "get_url         \"a.sb\"\n"},
        {"push_data",
         {0x96, 34,   0,    0x00, 'h',  'i',  0x00, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x02,
          0x03, 0x04, 0x02, 0x05, 0x01, 0x06, 0x00, 0x00, 0x04, 0x40, 0x00, 0x00, 0x00,
          0x00, 0x07, 0xFD, 0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x09, 0x2C, 0x01},
         "push_data      \n\t\t\"hi\"\n\t\t(float) 1.500000\n\t\tNULL\n\t\tundef\n\t\treg[2]\n\t\tbool(1)\n"
         "\t\t(double) 2.500000\n\t\t(int) -3\n\t\tdict_lookup[4]\n\t\tdict_lookup_lg[300]\n"},
        {"push_data unknown type",
         {0x96, 0x03, 0x00, 0x0C, 0x02, 0x03},
         "push_data      \n\t\t\t\tNULL\n\t\tundef\n"},
        {"decl_dict",
         {0x88, 0x06, 0x00, 0x02, 0x00, 'a', 0, 'b', 0},
         "decl_dict       [2]\n\t\t\"a\"\n\t\t\"b\"\n"},
        {"decl_dict exceeded",
         {0x88, 0x06, 0x00, 0x03, 0x00, 'a', 0, 'b', 0},
         "decl_dict       [3]\n\t\t\"a\"\n\t\t\"b\"\n<disasm error -- length exceeded>\n"},
        {"function2",
         {0x8E, 15, 0, 'f', 0, 2, 0, 3, 0xA5, 0x01, 1, 'a', 0, 2, 'b', 0, 0x10, 0x00},
         "function2      \n\t\tname = 'f', arg_count = 2, reg_count = 3\n"
         "\t\t        pg = 1\n\t\t        pp = 1\n\t\t        pr = 0\n\t\tss = 1, ps = 0\n\t\tsa = 0, pa = "
         "1\n"
         "\t\tst = 0, pt = 1\n\t\targ[0] - reg[1] - 'a'\n\t\targ[1] - reg[2] - 'b'\n\t\tfunction length = "
         "16\n"},
    };
    for (const record_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list_avm1(c.bytes, c.bytes.size()), c.listing);
    }
}

// A record whose length runs past the buffer is listed only as far as the
// buffer goes (the sanitizers catch any read past it).
TEST(Disasm, ActionRecordCutByTheBuffer)
{
    struct cut_case
    {
        std::vector<std::uint8_t> bytes;
        // A null listing means the text is not compared; such a case only checks that the call
        // stays inside the buffer.
        const char* listing;
    };
    // Each full length field claims 64 bytes although at most three follow it. The unterminated
    // string still lists as "a", and get_url2, which lacks even its second length byte, lists its
    // name alone.
    const cut_case cases[] = {
        {{0x96, 0x40, 0x00, 0x02, 0x00, 'a'}, "push_data      \n\t\tNULL\n\t\t\"a\"\n"},
        {{0x8E, 0x40, 0x00, 'f'}, nullptr},
        {{0x88, 0x40, 0x00, 0x05}, nullptr},
        {{0x9A, 0x40}, "get_url2       \n"},
    };
    for (const cut_case& c : cases)
    {
        // The bytes sit in their own heap block, so a read past the end leaves the allocation
        // instead of landing in neighbouring data.
        std::vector<std::uint8_t> heap(c.bytes);
        const std::string text = list_avm1(heap, heap.size());
        if (c.listing)
            EXPECT_EQ(text, c.listing);
    }
}

class DisasmAvm2 : public abc_test
{
};

TEST_F(DisasmAvm2, MethodListing)
{
    // The lookupswitch count 2 is followed by three offsets, one more than the count. Multiname
    // index 1 resolves to x, while index 50 lies outside the pool and lists as runtime 50. The
    // unassigned opcode 0x22 takes no operands, so decoding resumes at 0x4F, whose operands are
    // the name index 1 and the argument count 2.
    auto block =
        load("a.qname(0, 'x')\n"
             "m = a.method(name='run')\n"
             "code = bytes([0x10]) + w.s24(-10)\n"
             "code += bytes([0x1B]) + w.s24(5) + w.u30(2) + w.s24(1) + w.s24(2) + w.s24(-3)\n"
             "code += bytes([0x66, 1, 0x66, 50, 0x24, 7, 0x2C, 1, 0x22, 0x4F, 1, 2, 0x40, 0, 0x47])\n"
             "a.body(m, code)\n");
    flint_test::log_capture log;
    // Opcode names go to standard output and operands to the log, so both are captured and
    // compared separately. The unknown opcode shows up in the log only.
    testing::internal::CaptureStdout();
    flint::log_disasm_avm2(block->get_method(0)->get_code(), block.get_ptr());
    const std::string names = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names, ":\tjump\n:\tlookupswitch\n:\tgetproperty\n:\tgetproperty\n:\tpushbyte\n:\tpushstring\n"
                     ":\tcallpropvoid\n:\tnewfunction\n:\treturnvoid\n");
    EXPECT_EQ(joined(log), "\t\toffset: -10\n"
                           "\t\tdefault offset: 5\n\t\toffset 0: 1\n\t\toffset 1: 2\n\t\toffset 2: -3\n"
                           "\t\tmultiname: x\n"
                           "\t\tmultiname: runtime 50\n"
                           "\t\tvalue: 7\n"
                           "\t\tstring: x\n"
                           ":\tunknown opcode 0x22\n"
                           "\t\tmultiname: x\n\t\tcount: 2\n"
                           "\t\tfunction: run\n");
}

// Operands cut by the end of the code, and a case count far beyond it, list
// what is there and stop.
TEST_F(DisasmAvm2, CutOperands)
{
    // The count promises 100001 offsets, but after the first one only two bytes remain, too few
    // for a 24-bit value. They must not be decoded as a new instruction either: 0x10 would add a
    // jump to the names.
    auto block = load("m = a.method()\n"
                      "a.body(m, bytes([0x1B]) + w.s24(1) + w.u30(100000) + w.s24(4) + bytes([0x10, 1]))\n");
    flint_test::log_capture log;
    testing::internal::CaptureStdout();
    flint::log_disasm_avm2(block->get_method(0)->get_code(), block.get_ptr());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ":\tlookupswitch\n");
    EXPECT_EQ(joined(log), "\t\tdefault offset: 1\n\t\toffset 0: 4\n");
}

TEST_F(DisasmAvm2, ClearAndRebuildTheTable)
{
    // The table is shared by all listings in the process, so an earlier test may have filled it.
    // The second call checks that clearing an empty table does no harm.
    flint::clear_disasm();
    flint::clear_disasm();
    EXPECT_EQ(flint::disasm_avm2_table_size(), 0);
    auto block = load("m = a.method()\na.body(m, [0x47])\n");
    // One capture spans both listings, which is why returnvoid is expected twice below.
    testing::internal::CaptureStdout();
    flint::log_disasm_avm2(block->get_method(0)->get_code(), block.get_ptr());
    EXPECT_EQ(flint::disasm_avm2_table_size(), 141);
    flint::clear_disasm();
    EXPECT_EQ(flint::disasm_avm2_table_size(), 0);
    // Listing after a clear has to fill the table again by itself; no separate set-up call exists
    // in this sequence.
    flint::log_disasm_avm2(block->get_method(0)->get_code(), block.get_ptr());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ":\treturnvoid\n:\treturnvoid\n");
    EXPECT_EQ(flint::disasm_avm2_table_size(), 141);
}

} // namespace
