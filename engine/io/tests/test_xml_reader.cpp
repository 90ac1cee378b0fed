/*
 * Pins down which nodes the XML reader reports, for the 8-bit and the wide character type. Many
 * tests turn the nodes of a short text into one string and compare it with the expected one, often
 * running the same input through both readers. Others look at number parsing, attribute lookup,
 * the format found from the byte-order mark, and the sources and factories that supply the text.
 * Several expectations record behaviour more lenient than strict XML, so making the parser
 * stricter can fail here.
 */
#include "XmlTestSupport.h"
#include "engine/io/xml/CXMLReaderImpl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

using namespace travik::io;
using namespace travik::io::test;

// The nodes string has one entry per node, ended by '|': E: opens an element, E/: is an empty one,
// /: closes, T: is text, C: a comment, D: CDATA and ?: an instruction. The node's name or text
// follows, then its attributes in square brackets.
struct NodeCase
{
    const char* name;
    std::string input;
    std::string nodes;
};

// Both readers must give the same nodes for 7-bit text.
void expectNodes(const NodeCase& c)
{
    NarrowReader narrow = narrowReader(c.input);
    WideReader wide = wideReader(c.input);
    EXPECT_EQ(describe(narrow), units(c.nodes)) << c.name;
    EXPECT_EQ(describe(wide), units(c.nodes)) << c.name;
}

TEST(XmlReader, ElementsTextAndLayout)
{
    // An empty element gives two nodes, so a caller sees a closing for <a/> just as for <a></a>. A
    // lone line feed is dropped as layout, but three blanks count as text. In the case of b c="x",
    // b takes the value and c is lost. The last case gives its length of 8 because a plain literal
    // would end at the zero and leave out the b element.
    const NodeCase cases[] = {
        {"empty element", "<a/>", "E/:a|/:a|"},
        {"empty element with attribute", "<a x=\"1\"/>", "E/:a[x=1]|/:a|"},
        {"space before the slash", "<a x='1' />", "E/:a[x=1]|/:a|"},
        {"line feed is layout", "<a>\n</a>", "E:a|/:a|"},
        {"three blanks are text", "<a>\n  </a>", "E:a|T:\n  |/:a|"},
        {"two characters of text", "<a>xy</a>", "E:a|T:xy|/:a|"},
        {"text before, none after", "x<a/>tail", "T:x|E/:a|/:a|"},
        {"closing tag keeps its space", "<a></a >", "E:a|/:a |"},
        {"nesting", "<r><a></a><b/></r>", "E:r|E:a|/:a|E/:b|/:b|/:r|"},
        {"attributes stay on text", "<a x='1'>t t<!--c--></a>", "E:a[x=1]|T:t t[x=1]|C:c[x=1]|/:a|"},
        {"closing tag clears attributes", "<a x='1'></a>", "E:a[x=1]|/:a|"},
        {"tab and return separate attributes", "<a\tx='1'\ry=\"2\"\n/>", "E/:a[x=1,y=2]|/:a|"},
        {"blanks around the equals sign", "<a x = 'y'/>", "E/:a[x=y]|/:a|"},
        {"name without value takes the next value", "<a b c=\"x\"/>", "E/:a[b=x]|/:a|"},
        {"other quote inside a value", "<a x='say \"hi\"' y=\"it's\"/>", "E/:a[x=say \"hi\",y=it's]|/:a|"},
        {"zero ends the text", std::string("<a>\0<b/>", 8), "E:a|"},
    };
    for (const NodeCase& c : cases)
    {
        expectNodes(c);
    }
}

TEST(XmlReader, CommentsCDataAndInstructions)
{
    // An instruction leaves the name as it was: empty at the start, a after <a>. A comment ends
    // when its brackets balance and loses two characters at either end, the place of the dashes,
    // so <!D [<!E x>]> gives [<!E x. The CDATA opening counts as nine characters, so in <![xxxx]]>
    // it covers both closing square brackets and no text is left.
    const NodeCase cases[] = {
        {"declaration keeps the empty name", "<?xml version=\"1.0\"?><a/>", "?:|E/:a|/:a|"},
        {"instruction keeps the element name", "<a><?pi x?></a>", "E:a|?:a|/:a|"},
        {"comment", "<a><!-- hi --></a>", "E:a|C: hi |/:a|"},
        {"comment counts brackets", "<!D [<!E x>]><a/>", "C:[<!E x|E/:a|/:a|"},
        {"short nodes have empty names", "<!><!-><!--><a/>", "C:|C:|C:|E/:a|/:a|"},
        {"cdata", "<a><![CDATA[<b>&amp; ]x]]></a>", "E:a|D:<b>&amp; ]x|/:a|"},
        {"empty cdata", "<![CDATA[]]><a/>", "D:|E/:a|/:a|"},
        {"cdata end overlapping its opening", "<![xxxx]]><a/>", "D:|E/:a|/:a|"},
    };
    for (const NodeCase& c : cases)
    {
        expectNodes(c);
    }
}

TEST(XmlReader, Entities)
{
    // The five named entities are replaced; &#65; stays as written instead of becoming A.
    // Ampersands close to the end of the text are tried too, where too few characters are left for
    // a whole entity.
    const NodeCase cases[] = {
        {"between letters", "<a>x&amp;y</a>", "E:a|T:x&y|/:a|"},
        {"one character after", "<a>&amp;x</a>", "E:a|T:&x|/:a|"},
        {"unknown and numeric stay", "<a>&foo; &#65;</a>", "E:a|T:&foo; &#65;|/:a|"},
        {"one after the other", "<a>&lt;&gt;</a>", "E:a|T:<>|/:a|"},
        {"ampersand among the last two", "<a>abc&x</a>", "E:a|T:abc&x|/:a|"},
        {"all five in a value", "<a v='&amp;&lt;&gt;&quot;&apos;x'/>", "E/:a[v=&<>\"'x]|/:a|"},
        {"entity cut short", "<a v='&am'/>", "E/:a[v=&am]|/:a|"},
        {"attribute names stay as written", "<a &amp;='1'/>", "E/:a[&amp;=1]|/:a|"},
    };
    for (const NodeCase& c : cases)
    {
        expectNodes(c);
    }
}

// A text that ends inside a node reports that node as far as it goes and
// then ends; nothing is read past the text.
TEST(XmlReader, TextEndingInsideANode)
{
    // A tag cut short leaves the earlier name in place, which is why the element cases report a
    // twice. A cut comment keeps all its text, as there are no closing dashes to take off, while
    // CDATA without its end has an empty name.
    const NodeCase cases[] = {
        {"inside an attribute value", "<a><b x=\"1", "E:a|E:a|"},
        {"before the opening quote", "<a><b x=", "E:a|E:a|"},
        {"inside an attribute name", "<a><b xyz", "E:a|E:a|"},
        {"inside the element name", "<a><bcd", "E:a|E:a|"},
        {"after a lone bracket", "<a><", "E:a|E:a|"},
        {"inside a closing tag", "<a></a", "E:a|/:a|"},
        {"inside an instruction", "<a><?pi", "E:a|?:a|"},
        {"inside a comment", "<a><!-- abc", "E:a|C: abc|"},
        {"inside the cdata opening", "<a><![CD", "E:a|D:a|"},
        {"inside cdata", "<a><![CDATA[abc]]", "E:a|D:|"},
    };
    for (const NodeCase& c : cases)
    {
        expectNodes(c);
    }
}

// Every prefix of every unit width, read by both readers: the sanitizers
// catch any read beyond the text.
TEST(XmlReader, EveryPrefixReadsSafely)
{
    const std::string document = "<?xml version=\"1.0\"?>\n<r a='1' b = \"x&amp;y\">\n\t<e/>text &lt; more"
                                 "<!-- c <x> --><![CDATA[d]]></r >";
    const std::string marks[] = {"", "\xFF\xFE", "\xFE\xFF", std::string("\xFF\xFE\0\0", 4),
                                 std::string("\0\0\xFE\xFF", 4)};
    for (const std::string& mark : marks)
    {
        std::string bytes = mark;
        for (const char c : document)
        {
            // Each character becomes one unit of the mark's width, in either order.
            const std::size_t width = mark.empty() ? 1 : mark.size();
            std::string unit(width, '\0');
            // Little-endian marks begin with FF and put the character in the first byte, the
            // others in the last. For the empty mark, mark[0] is the string's terminating zero and
            // width - 1 is 0, so the character fills the single byte.
            unit[mark[0] == '\xFF' ? 0 : width - 1] = c;
            bytes += unit;
        }
        // Goes byte by byte, so wide units are also cut in the middle, and takes in both the empty
        // and the whole text.
        for (std::size_t length = 0; length <= bytes.size(); ++length)
        {
            NarrowReader narrow = narrowReader(bytes.substr(0, length));
            WideReader wide = wideReader(bytes.substr(0, length));
            EXPECT_EQ(describe(narrow), describe(wide)) << mark.size() << " " << length;
        }
    }
}

TEST(XmlReader, NumbersByIndexUseTheFastParse)
{
    // The fast parse reads a leading minus but no plus and no blank, so f and g give 0. It knows a
    // small e as exponent but not a capital one, so h stops at 2.5.
    const std::string input =
        "<e a=\"1.5e2\" b=\"1e2\" c=\"-0.25\" d=\"0.1234567890123456789\" e=\"12345678901\" "
        "f=\"+3\" g=\" 4\" h=\"2.5E3\" i=\"1.0e99999999999\" j=\"-2.75\" k=\"1.5e-2\" "
        "l=\"99999999999999999999999.5\"/>";
    NarrowReader narrow = narrowReader(input);
    WideReader wide = wideReader(input);
    ASSERT_TRUE(narrow->read());
    ASSERT_TRUE(wide->read());
    struct Expected
    {
        float value;
        int integer;
    };
    // The rows follow the attributes a to l. Integers are cut towards zero and held at INT_MAX:
    // -2.75 gives -2, and 12345678901 is above the limit of 2147483647.
    const Expected expected[] = {
        {150.f, 150}, {100.f, 100},    {-0.25f, 0}, {0.123456789f, 0},    {12345678901.f, INT_MAX},
        {0.f, 0},     {0.f, 0},        {2.5f, 2},   {HUGE_VALF, INT_MAX}, {-2.75f, -2},
        {0.015f, 0},  {1e23f, INT_MAX}};
    ASSERT_EQ(narrow->getAttributeCount(), 12);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_FLOAT_EQ(narrow->getAttributeValueAsFloat(i), expected[i].value) << i;
        EXPECT_FLOAT_EQ(wide->getAttributeValueAsFloat(i), expected[i].value) << i;
        EXPECT_EQ(narrow->getAttributeValueAsInt(i), expected[i].integer) << i;
    }
    EXPECT_EQ(narrow->getAttributeValueAsFloat(-1), 0.f);
    EXPECT_EQ(narrow->getAttributeValueAsFloat(12), 0.f);
}

TEST(XmlReader, NumbersByNameUseTheCLibrary)
{
    // The same text can give another number by name than by index: +3 is 3 instead of 0, and 2.5E3
    // is 2500 instead of 2.5. Changing a caller from one lookup to the other can therefore change
    // its values.
    NarrowReader narrow =
        narrowReader("<e b=\"1e2\" f=\"+3\" g=\" 4\" h=\"2.5E3\" j=\"-2.75\" x=\"1e400\"/>");
    WideReader wide = wideReader("<e b=\"1e2\" j=\"-2.75\"/>");
    ASSERT_TRUE(narrow->read());
    ASSERT_TRUE(wide->read());
    EXPECT_FLOAT_EQ(narrow->getAttributeValueAsFloat("b"), 100.f);
    EXPECT_FLOAT_EQ(narrow->getAttributeValueAsFloat("f"), 3.f);
    EXPECT_FLOAT_EQ(narrow->getAttributeValueAsFloat("g"), 4.f);
    EXPECT_FLOAT_EQ(narrow->getAttributeValueAsFloat("h"), 2500.f);
    EXPECT_EQ(narrow->getAttributeValueAsFloat("x"), HUGE_VALF);
    EXPECT_EQ(narrow->getAttributeValueAsInt("j"), -2);
    EXPECT_EQ(narrow->getAttributeValueAsInt("x"), INT_MAX);
    EXPECT_FLOAT_EQ(wide->getAttributeValueAsFloat(L"b"), 100.f);
    EXPECT_EQ(wide->getAttributeValueAsInt(L"j"), -2);
    // A missing or null name gives 0, which the caller cannot tell from an attribute that holds 0.
    EXPECT_EQ(narrow->getAttributeValueAsFloat("missing"), 0.f);
    EXPECT_EQ(narrow->getAttributeValueAsFloat(static_cast<const char*>(nullptr)), 0.f);
}

TEST(XmlReader, AttributeLookups)
{
    // A repeated name is kept: the two a attributes have index 0 and 2, but lookup by name reaches
    // the first. Index 3 is one past the end.
    NarrowReader reader = narrowReader("<e a=\"1\" B=\"2\" a=\"3\"/>");
    ASSERT_TRUE(reader->read());
    EXPECT_STREQ(reader->getAttributeValue("a"), "1") << "the first of that name";
    EXPECT_EQ(reader->getAttributeValue("b"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(reader->getAttributeValue(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(reader->getAttributeValueSafe("b"), "");
    EXPECT_STREQ(reader->getAttributeValueSafe("B"), "2");
    EXPECT_EQ(reader->getAttributeValue(-1), nullptr);
    EXPECT_EQ(reader->getAttributeValue(3), nullptr);
    EXPECT_EQ(reader->getAttributeName(3), nullptr);
    EXPECT_STREQ(reader->getAttributeName(2), "a");
    EXPECT_STREQ(reader->getNodeData(), "e");
}

TEST(XmlReader, ReadToNextElementSkipsOtherNodes)
{
    NarrowReader reader = narrowReader("<?x?><r>text<a/><!--c--><b></b></r>");
    std::string names;
    while (reader->readToNextElement())
    {
        names += reader->getNodeName();
    }
    EXPECT_EQ(names, "rab");
}

TEST(XmlReader, FormatsFromTheByteOrderMark)
{
    struct FormatCase
    {
        std::string bytes;
        E_TEXT_FORMAT format;
        bool readsNode;
    };
    // Lengths are given because the texts contain zeros: 2 + 4 * 2 = 10 and 4 + 4 * 4 = 20 bytes.
    // The UTF-32 little-endian mark FF FE 00 00 starts with the UTF-16 one, so the longer mark has
    // to win.
    const FormatCase cases[] = {
        {"<a/>", ETXF_ASCII, true},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), ETXF_UTF16_LE, true},
        {std::string("\xFE\xFF\0<\0a\0/\0>", 10), ETXF_UTF16_BE, true},
        {std::string("\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 20), ETXF_UTF32_LE, true},
        {std::string("\0\0\xFE\xFF\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 20), ETXF_UTF32_BE, true},
        // The zeros after a two-byte file make it look like UTF-32.
        {"\xFF\xFE", ETXF_UTF32_LE, false},
    };
    for (const FormatCase& c : cases)
    {
        NarrowReader narrow = narrowReader(c.bytes);
        WideReader wide = wideReader(c.bytes);
        EXPECT_EQ(narrow->getSourceFormat(), c.format);
        EXPECT_EQ(wide->getSourceFormat(), c.format);
        // The parser format describes the reader's own character type and stays the same whatever
        // the source holds; the wide one relies on a 32-bit little-endian wchar_t.
        EXPECT_EQ(narrow->getParserFormat(), ETXF_UTF8);
        EXPECT_EQ(wide->getParserFormat(), ETXF_UTF32_LE);
        EXPECT_EQ(describe(narrow), c.readsNode ? U"E/:a|/:a|" : U"") << c.format;
        EXPECT_EQ(describe(wide), c.readsNode ? U"E/:a|/:a|" : U"") << c.format;
    }
}

TEST(XmlReader, EightBitMarkIsText)
{
    // The UTF-8 mark is not taken off, unlike the UTF-16 and UTF-32 ones, so the first read()
    // gives a text node and not the element.
    const std::string input = "\xEF\xBB\xBF<a/>";
    NarrowReader narrow = narrowReader(input);
    WideReader wide = wideReader(input);
    EXPECT_EQ(narrow->getSourceFormat(), ETXF_ASCII);
    EXPECT_EQ(describe(narrow), units("T:\xEF\xBB\xBF|E/:a|/:a|"));
    ASSERT_TRUE(wide->read());
    EXPECT_EQ(wide->getNodeType(), EXNT_TEXT);
    EXPECT_EQ(std::wstring(wide->getNodeName()), (std::wstring{-17, -69, -65})) << "bytes are sign-extended";
}

TEST(XmlReader, NarrowReaderReplacesWideCharactersAbove255)
{
    // U+03A9 and U+00E9 as UTF-16 big-endian.
    const std::string input("\xFE\xFF\0<\0a\0>\x03\xA9\0\xE9\0x\0<\0/\0a\0>", 22);
    NarrowReader narrow = narrowReader(input);
    WideReader wide = wideReader(input);
    // The low byte of U+03A9 alone would be A9, a different character, hence the '?'. U+00E9
    // becomes the single byte E9, not its two UTF-8 bytes.
    EXPECT_EQ(describe(narrow), units("E:a|T:?\xE9x|/:a|"));
    EXPECT_EQ(describe(wide), U"E:a|T:\u03A9\u00E9x|/:a|");
}

// Announces one size and delivers other bytes, to play a source that fails or falls short. read()
// keeps no position and copies from the start at each call, so it suits a reader that fetches its
// text in one go.
class CFixedSource : public IFileReadCallBack
{
public:
    CFixedSource(int size, std::string bytes, int* deleted) : m_size(size), m_bytes(bytes), m_deleted(deleted)
    {
    }
    ~CFixedSource() override { ++*m_deleted; }
    int read(void* buffer, int sizeToRead) override
    {
        const int count = std::min(sizeToRead, static_cast<int>(m_bytes.size()));
        std::memcpy(buffer, m_bytes.data(), static_cast<std::size_t>(count));
        return count;
    }
    int getSize() override { return m_size; }

private:
    int m_size;
    std::string m_bytes;
    // Not owned; the counter must outlive the source, whose destructor writes to it.
    int* m_deleted;
};

TEST(XmlReader, SourcesWithoutText)
{
    int deleted = 0;
    using Reader = CXMLReaderImpl<char, travik::IReferenceCounted>;
    Reader none(nullptr);
    Reader negative(new CFixedSource(-1, "<a/>", &deleted), true);
    Reader empty(new CFixedSource(4, "", &deleted), true);
    EXPECT_FALSE(none.read());
    EXPECT_FALSE(negative.read());
    EXPECT_FALSE(empty.read());
    // All three readers still exist at this point, so the two sources were deleted without waiting
    // for the readers' destructors.
    EXPECT_EQ(deleted, 2);

    CFixedSource kept(4, "<a/>", &deleted);
    // The source lives on the stack, so the reader must be told not to delete it.
    Reader reader(&kept, false);
    EXPECT_EQ(deleted, 2) << "a source the reader does not own stays";
    EXPECT_TRUE(reader.read());
    EXPECT_STREQ(reader.getNodeName(), "a");
}

// A source that delivers less than it announced is read as far as it goes.
TEST(XmlReader, ShortReadEndsTheText)
{
    int deleted = 0;
    // Announces 4096 bytes and delivers 8; the rest of the buffer must not show up as text.
    CXMLReaderImpl<wchar_t, travik::IReferenceCounted> reader(new CFixedSource(4096, "<a>x</a>", &deleted),
                                                              true);
    std::wstring names;
    while (reader.read())
    {
        names += reader.getNodeName();
        names += L'|';
    }
    EXPECT_EQ(names, L"a|x|a|");
}

TEST(XmlReader, FactoriesReadTheFileAtOnce)
{
    EXPECT_EQ(createIXMLReader(nullptr), nullptr);
    EXPECT_EQ(createIXMLReaderUTF8(nullptr), nullptr);
    const std::string bytes = "<a/>";
    IReadFile* file = createMemoryReadFile(bytes.data(), 4, "a.xml", false);
    IXMLReaderUTF8* reader = createIXMLReaderUTF8(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getReferenceCount(), 1);
    EXPECT_EQ(file->getReferenceCount(), 1) << "the text is read at once and the file let go";
    // Dropped before the first read(), which has to work without the file.
    file->drop();
    EXPECT_TRUE(reader->read());
    EXPECT_STREQ(reader->getNodeName(), "a");
    reader->drop();
}

} // namespace
