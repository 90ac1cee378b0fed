/*
 * Checks the string class and the UTF-8 helpers below it against exact bytes, lengths and numbers.
 * The string tests build a text, change it by assignment, append, erase or the wide-character
 * encoders, and look at size, heap capacity, constant flag, cached hash and content after each
 * step. The last tests call the UTF-8 functions directly: the decoder moves a cursor through a
 * text, the encoder moves an index through a buffer. The tests share no state, so each can run
 * alone and in any order.
 */
#include "flash/base/rt_string.h"
#include "flash/base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using flint::rt_string;
using flint::rt_stringi;

TEST(RtString, TextMovesBetweenInlineAndHeapByLength)
{
    rt_string s("abcdefghijklmn"); // 14 bytes: inline
    EXPECT_EQ(s.size(), 14);
    EXPECT_EQ(s.heap_capacity(), 0);

    s += "o"; // 15 bytes: a 16-byte heap buffer
    EXPECT_EQ(s.heap_capacity(), 16);
    EXPECT_STREQ(s.c_str(), "abcdefghijklmno");

    // The terminator counts toward the capacity: 31 bytes and the terminator fill 32 exactly,
    // while the 32nd byte of text needs 33 and moves the buffer up to 48, the next multiple of 16.
    s += "pqrstuvwxyz01234"; // 31 bytes
    EXPECT_EQ(s.size(), 31);
    EXPECT_EQ(s.heap_capacity(), 32);
    s += "5"; // 32 bytes
    EXPECT_EQ(s.heap_capacity(), 48);

    // Removes the 18 letters d to u, so 32 - 18 = 14 bytes are left. That is the longest text held
    // inline in this test, so the edge is checked on the way down as well as on the way up.
    s.erase(3, 18); // back to 14 bytes: inline again, heap buffer freed
    EXPECT_EQ(s.heap_capacity(), 0);
    EXPECT_STREQ(s.c_str(), "abcvwxyz012345");

    rt_string copy(s);
    s = "";
    EXPECT_EQ(s.size(), 0);
    EXPECT_STREQ(copy.c_str(), "abcvwxyz012345");
}

TEST(RtString, AppendingItsOwnTextSurvivesTheBufferMoving)
{
    rt_string s("0123456789");
    // The operand points into the string's own storage, and growing from 10 to 20 bytes moves the
    // text from inline to heap. The source must be read before the old storage is given up.
    s += s.c_str();
    EXPECT_STREQ(s.c_str(), "01234567890123456789");
    s += s.c_str() + 15;
    EXPECT_STREQ(s.c_str(), "0123456789012345678956789");
    // Source and target overlap here: the text moves down over itself by 5 bytes, from 25 to 20.
    s = s.c_str() + 5;
    EXPECT_STREQ(s.c_str(), "56789012345678956789");
    const rt_string& same = s;
    s = same;
    EXPECT_STREQ(s.c_str(), "56789012345678956789");
}

TEST(RtString, NullTextIsEmptyOrIgnored)
{
    rt_string s(nullptr);
    EXPECT_EQ(s.size(), 0);
    s = "kept";
    // Unlike the constructor above, which turns null into an empty text, assigning null leaves the
    // old text in place.
    s = static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.c_str(), "kept");
}

// Worked values: djb2 with xor over the lower-cased bytes, last byte first.
TEST(RtString, CaseInsensitiveHashIsCachedAndTravelsWithCopies)
{
    // With no bytes to mix in, the hash is its start value, 5381.
    EXPECT_EQ(rt_string("").get_hashi(), 5381);
    // 0x874B05 has bit 23 set, so it reads back as a negative number.
    EXPECT_EQ(rt_string("abc").get_hashi() & 0xFFFFFF, 0x874B05);
    EXPECT_EQ(rt_string("ABC").get_hashi(), rt_string("abc").get_hashi());
    EXPECT_EQ(rt_string("abc").get_hashi(), 0x874B05 - 0x1000000);
    EXPECT_FALSE(rt_string("abc") == rt_string("ABC"));
    EXPECT_TRUE(rt_stringi("abc") == rt_stringi("ABC"));
    EXPECT_FALSE(rt_stringi("abc") == rt_stringi("abd"));

    // Worked out with python: h = 5381; h = (h * 33 ^ byte) & 0xFFFFFFFF over
    // the reversed lower-cased bytes; the low 24 bits.
    EXPECT_EQ(rt_string("a").get_hashi(), 0x2B5C4);
    // The low 24 bits are CFA3A7. Bit 23 is set, so sign extension fills the top byte with FF; a
    // hash such as 0x2B5C4 for "a" has that bit clear and stays positive.
    EXPECT_EQ(rt_string("hello").get_hashi(), static_cast<int>(0xFFCFA3A7u));
    EXPECT_EQ(rt_string("HeLLo").get_hashi(), static_cast<int>(0xFFCFA3A7u));

    rt_string text("MixedCase");
    const int hash = text.get_hashi();
    rt_string copy;
    copy = text;
    EXPECT_EQ(copy.get_hashi(), hash);
    // A change of text must drop the cached hash, or the copy would go on reporting the one it
    // took over from text. Erasing the "!" at index 9 restores the nine letters and with them the
    // same hash.
    copy += "!";
    EXPECT_NE(copy.get_hashi(), hash);
    copy.erase(9, 1);
    EXPECT_EQ(copy.get_hashi(), hash);
}

TEST(RtString, ConstantFlagIsClearedInCopiesButKeptByAssignmentTarget)
{
    rt_string name("onEnterFrame");
    name.set_constant(true);
    const rt_string copy(name);
    EXPECT_FALSE(copy.is_constant());
    rt_string target("x");
    target.set_constant(true);
    // Assignment brings over the text but not the flag: copy is not constant, yet target stays so.
    // Code that marks a string as constant can therefore assign to it without marking it again.
    target = copy;
    EXPECT_TRUE(target.is_constant());
    EXPECT_EQ(name.get_hashi(), copy.get_hashi());
}

TEST(RtString, CharacterPositionsCountCharactersNotBytes)
{
    const char* hello = "h\xC3\xA9llo"; // 6 bytes, 5 characters
    EXPECT_EQ(rt_string::utf8_char_count(hello, 6), 5);
    // The limit is in bytes, and a character counts once its first byte lies inside it: byte 1
    // starts the two-byte letter, which ends at byte 3.
    EXPECT_EQ(rt_string::utf8_char_count(hello, 2), 2); // the second character crosses the limit
    EXPECT_EQ(rt_string::utf8_char_count(hello, 0), 0);

    const rt_string word(hello);
    // Positions are in characters. Position 1 decodes C3 A9 to 0xE9, a negative position is taken
    // as 0, and position 5, just past the last character, gives 0.
    EXPECT_EQ(word.utf8_char_at(1), 0xE9u);
    EXPECT_EQ(word.utf8_char_at(-3), static_cast<std::uint32_t>('h'));
    EXPECT_EQ(word.utf8_char_at(5), 0u);
    // The end position is exclusive: 1 to 3 takes characters 1 and 2, which are three bytes here.
    // An end beyond the text stops at the terminator.
    EXPECT_STREQ(word.utf8_substring(1, 3).c_str(), "\xC3\xA9l");
    EXPECT_STREQ(word.utf8_substring(2, 2).c_str(), "");
    EXPECT_STREQ(rt_string("abc").utf8_substring(1, 100).c_str(), "bc");
    // A start that is never reached gives the empty text.
    EXPECT_STREQ(rt_string("abc").utf8_substring(2, 1).c_str(), "");
    EXPECT_STREQ(rt_string("abc").utf8_substring(5, 9).c_str(), "");

    EXPECT_STREQ(rt_string("MiXeD \xE2\x82\xAC").utf8_to_lower().c_str(), "mixed \xE2\x82\xAC");
    EXPECT_STREQ(rt_string("MiXeD").utf8_to_upper().c_str(), "MIXED");
}

TEST(RtString, WideTextEncodesUnitByUnit)
{
    const std::uint16_t units16[] = {'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
    rt_string out("old text that is long enough for the heap");
    // The encoder replaces what the string held and reads units up to the zero, so each array must
    // end with one.
    rt_string::encode_utf8_from_wchar(&out, units16);
    // Surrogates are encoded on their own, not combined.
    EXPECT_STREQ(out.c_str(), "A\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");

    const std::uint32_t units32[] = {0x1F600, 0x80000000u, 'z', 0};
    // 0x80000000 is too large to encode and adds no bytes, but it does not end the text: four
    // bytes for the first code and one for z make 5.
    rt_string::encode_utf8_from_wchar(&out, units32);
    EXPECT_STREQ(out.c_str(), "\xF0\x9F\x98\x80z");
    EXPECT_EQ(out.size(), 5);

    rt_string appended("x");
    // The casts choose between the 16-bit and the 32-bit overload.
    appended.append_wide_char(static_cast<std::uint16_t>(0x3A9));
    appended.append_wide_char(static_cast<std::uint32_t>(0x10FFFF));
    EXPECT_STREQ(appended.c_str(), "x\xCE\xA9\xF4\x8F\xBF\xBF");
}

TEST(RtString, PrintfCutsAt499Bytes)
{
    const std::string long_text(600, 'q');
    const rt_string out = flint::string_printf("%s", long_text.c_str());
    EXPECT_EQ(out.size(), 499);
    EXPECT_STREQ(flint::string_printf("%d-%s", 42, "x").c_str(), "42-x");
}

// One table of sequences: the codes the decoder gives up to the end of the
// text, and how many bytes the cursor advanced in all.
TEST(Utf8, DecoderTableOfMalformedAndBoundarySequences)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::uint32_t> codes;
        std::size_t consumed;
    };
    // A malformed sequence gives one 0xFFFD for the whole of it, not one for each byte. A wrong
    // byte that could start a character is read again: C3 28 gives 0xFFFD and then the bracket.
    // Codes above U+10FFFF come back as they are. A sequence cut off by the end of the text gives
    // no code, though its bytes are consumed.
    const Case cases[] = {
        {"ascii", "Az", {'A', 'z'}, 2},
        {"two-byte", "\xC3\xA9", {0xE9}, 2},
        {"bad continuation", "\xC3\x28", {0xFFFD, '('}, 2},
        {"overlong two-byte", "\xC0\x80", {0xFFFD}, 2},
        {"overlong three-byte", "\xE0\x80\xAF", {0xFFFD}, 3},
        {"overlong four-byte", "\xF0\x80\x80\x80", {0xFFFD}, 4},
        {"surrogate", "\xED\xA0\x80", {0xFFFD}, 3},
        {"U+FFFE", "\xEF\xBF\xBE", {0xFFFD}, 3},
        {"U+FFFF", "\xEF\xBF\xBF", {0xFFFD}, 3},
        {"last three-byte", "\xEF\xBF\xBD", {0xFFFD}, 3},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", {0x10FFFF}, 4},
        {"four-byte beyond U+10FFFF", "\xF7\xBF\xBF\xBF", {0x1FFFFF}, 4},
        {"five-byte", "\xF8\x88\x80\x80\x80", {0x200000}, 5},
        {"six-byte", "\xFC\x84\x80\x80\x80\x80", {0x4000000}, 6},
        {"overlong six-byte", "\xFC\x80\x80\x80\x80\xAF", {0xFFFD}, 6},
        {"stray continuation", "\x80" "a", {0xFFFD, 'a'}, 2},
        {"byte FE", "\xFE" "b", {0xFFFD, 'b'}, 2},
        {"byte FF", "\xFF", {0xFFFD}, 1},
        {"truncated at the end", "a\xE2\x82", {'a'}, 3},
        {"truncated before a letter", "\xE2\x82" "A", {0xFFFD, 'A'}, 3},
        {"empty", "", {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const char* cursor = c.bytes.c_str();
        std::vector<std::uint32_t> codes;
        // The bound ends the loop even if the decoder keeps returning codes; the longest rows need
        // three calls, two codes and the final 0.
        for (int guard = 0; guard < 16; ++guard)
        {
            const std::uint32_t code = flint::decode_next_unicode_character(&cursor);
            if (code == 0)
                break;
            codes.push_back(code);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.bytes.c_str()), c.consumed);
        EXPECT_EQ(*cursor, 0) << "the cursor stays on the terminator";
    }
}

TEST(Utf8, EncoderTable)
{
    struct Case
    {
        std::uint32_t code;
        std::string bytes;
    };
    // The rows sit on both sides of each change of length, such as 0x7FF with two bytes and 0x800
    // with three. 0xD800 is encoded although the decoder answers its bytes with 0xFFFD, so not
    // every code makes the round trip.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0x80000000u, ""},
        {0xFFFFFFFFu, ""},
    };
    for (const Case& c : cases)
    {
        char buffer[8] = {};
        // Starting at 1 shows that the encoder writes at the index it is given and moves it on.
        // Six bytes from there still fit in the buffer, and a refused code leaves the index at 1,
        // which reads as empty text.
        int index = 1;
        flint::encode_unicode_character(buffer, &index, c.code);
        EXPECT_EQ(std::string(buffer + 1, static_cast<std::size_t>(index - 1)), c.bytes) << std::hex << c.code;
    }
}

TEST(Utf8, FormatUtfTextInsertsNoBreakSpacesAndReplacesTheMarker)
{
    char out[64];
    // The space before a colon or question mark becomes C2 A0, one byte more, so out must have
    // room for the growth. The marker becomes character 17, the break character of the text
    // fields. The expected literal is split because c would otherwise be read as part of the hex
    // escape.
    flint::format_utf_text("Oui : non ? a b#c", out, '#');
    EXPECT_STREQ(out, "Oui\xC2\xA0: non\xC2\xA0? a b\x11" "c");
}
