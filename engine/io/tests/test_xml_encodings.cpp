/*
 * Checks that the XML readers give the same nodes whatever encoding the text arrives in. The tests
 * write UTF-8 text led by a byte-order mark, let iconv turn it into UTF-16 and UTF-32 in both byte
 * orders, and compare the nodes as strings of 32-bit units. The wide reader has to match the
 * decoded UTF-8 result exactly; the 8-bit reader has to match it with the characters it cannot
 * hold replaced.
 */
#include "IoTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

using namespace travik::io;
using namespace travik::io::test;

// Bytes of UTF-8 as code points; only well-formed input is expected here.
std::u32string decodeUtf8(const std::u32string& bytes)
{
    std::u32string out;
    for (std::size_t i = 0; i < bytes.size();)
    {
        // The lead byte tells how many bytes follow, and the mask keeps its own bits. For C3 A9:
        // one extra byte, C3 & 1F = 3, then 3 << 6 | 29 = E9. The units must lie in 0 to 255, as a
        // sign-extended byte would count as a four-byte lead.
        const char32_t lead = bytes[i];
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t point = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            point = (point << 6) | (bytes[i + static_cast<std::size_t>(k)] & 0x3F);
        }
        out += point;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// What an 8-bit reader makes of the characters: those above 255 become '?'.
std::u32string narrowed(std::u32string text)
{
    for (char32_t& c : text)
    {
        c = c > 0xFF ? U'?' : c;
    }
    return text;
}

// The literal is split after \x9F because a hex escape takes in all hex digits that follow, and
// the next letter is an e.
const char Document[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!-- \xCE\xA9mega comment -->\n"
                        "<scene name=\"Caf\xC3\xA9 \xCE\xA9\" size='1.5e2'>\n"
                        "\t<node id=\"1\" label=\"a &amp; b &lt;c&gt;\"/>\n"
                        "\t<text>Gr\xC3\xBC\xC3\x9F"
                        "e, \xE4\xB8\x96\xE7\x95\x8C &quot;quoted&quot;</text>\n"
                        "\t<![CDATA[raw <\xC3\xA9> data]]>\n"
                        "</scene>\n";

class XmlEncodings : public TempFolderTest
{
protected:
    // The document converted by iconv, led by its byte-order mark.
    std::string converted(const char* encoding)
    {
        // The mark is converted with the rest and becomes that of the target encoding; iconv adds
        // none itself for names ending in LE or BE.
        const fs::path source = writeFile("doc.utf8", std::string("\xEF\xBB\xBF") + Document);
        const fs::path target = path(std::string("doc.") + encoding);
        const std::string command = "iconv -f UTF-8 -t " + std::string(encoding) + " '" + source.string() +
                                    "' > '" + target.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return readFile(target);
    }
};

TEST_F(XmlEncodings, EveryEncodingGivesTheSameNodes)
{
    NarrowReader utf8 = narrowReader(Document);
    const std::u32string expected = decodeUtf8(describe(utf8));
    // Pins down a few nodes first, so that the comparisons below do not rest on an empty or
    // wrongly decoded expectation.
    ASSERT_NE(expected.find(U"T:Gr\u00FC\u00DFe, \u4E16\u754C \"quoted\"|"), std::u32string::npos);
    ASSERT_NE(expected.find(U"D:raw <\u00E9> data|"), std::u32string::npos);
    ASSERT_NE(expected.find(U"E:scene[name=Caf\u00E9 \u03A9,size=1.5e2]|"), std::u32string::npos);

    const struct
    {
        const char* encoding;
        E_TEXT_FORMAT format;
    } cases[] = {{"UTF-16LE", ETXF_UTF16_LE},
                 {"UTF-16BE", ETXF_UTF16_BE},
                 {"UTF-32LE", ETXF_UTF32_LE},
                 {"UTF-32BE", ETXF_UTF32_BE}};
    for (const auto& c : cases)
    {
        const std::string bytes = converted(c.encoding);
        WideReader wide = wideReader(bytes);
        NarrowReader narrow = narrowReader(bytes);
        EXPECT_EQ(wide->getSourceFormat(), c.format);
        EXPECT_EQ(describe(wide), expected) << c.encoding;
        // U+00E9 fits into 8 bits and stays one unit, so the result is not UTF-8 here; U+03A9
        // becomes '?'.
        EXPECT_EQ(describe(narrow), narrowed(expected)) << c.encoding;
    }
}

// Characters whose low byte is 0 (U+0100, U+4E00, U+2000) once ended the 8-bit
// reader's text silently; the nodes after them must still come.
TEST_F(XmlEncodings, EightBitReaderReadsPastCharactersItCannotHold)
{
    writeFile("doc.utf8", "\xEF\xBB\xBF<a t=\"\xC4\x80\">\xE4\xB8\x80\xE2\x80\x80x</a><b/>");
    for (const char* encoding : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"})
    {
        const std::string command = std::string("iconv -f UTF-8 -t ") + encoding + " '" +
                                    path("doc.utf8").string() + "' > '" + path("doc.wide").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        NarrowReader narrow = narrowReader(readFile(path("doc.wide")));
        // The attribute value and the first two text characters turn into '?', and the b element
        // shows that reading went on.
        EXPECT_EQ(describe(narrow), U"E:a[t=?]|T:??x[t=?]|/:a|E/:b|/:b|") << encoding;
    }
}

} // namespace
