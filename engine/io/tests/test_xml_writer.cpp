/*
 * Checks the text the XML writer puts out: indentation, escaping, attributes and what happens on
 * null arguments. Most tests write through the fixture's writer into a memory file and compare its
 * contents, read back as 32-bit units, with the exact text expected. One test passes the output
 * through iconv, xmllint and Python's parser and then through the project's own reader, and the
 * last one makes writers and readers through the file system. Indentation depends on the order of
 * the calls, since the writer keeps track of open elements and of what came before.
 */
#include "IoTestSupport.h"
#include "XmlTestSupport.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/xml/CXMLWriter.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace travik::io;
using namespace travik::io::test;
using travik::core::stringw;

// A writer over a memory file, and the file's bytes read back as 32-bit
// little-endian units.
class XmlWriter : public TempFolderTest
{
protected:
    // The new objects come with one reference, which the false hands over without adding another;
    // with an extra one they would not be freed.
    XmlWriter() : m_file(new CMemoryWriteFile(256), false), m_writer(new CXMLWriter(m_file.get()), false) {}

    std::string bytes() const
    {
        return std::string(reinterpret_cast<const char*>(m_file->getBuffer()), m_file->getBufferSize());
    }

    std::u32string written() const
    {
        const std::string raw = bytes();
        std::u32string out;
        // Written as i + 3 < size because size - 3 would wrap around on an empty file. The bytes
        // FF FE 00 00 give the unit U+FEFF.
        for (std::size_t i = 0; i + 3 < raw.size(); i += 4)
        {
            // Goes through unsigned char, since a signed FF would widen to FFFFFFFF and cover the
            // higher bytes.
            const auto byte = [&](std::size_t k)
            { return static_cast<char32_t>(static_cast<unsigned char>(raw[i + k])); };
            out += byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        }
        return out;
    }

    // Declared before the writer, whose initializer needs the file to exist already.
    boost::intrusive_ptr<CMemoryWriteFile> m_file;
    boost::intrusive_ptr<IXMLWriter> m_writer;
};

TEST_F(XmlWriter, HeaderIndentationAndEmptyElements)
{
    m_writer->writeXMLHeader();
    m_writer->writeElement(L"a");
    m_writer->writeLineBreak();
    m_writer->writeElement(L"b", true, L"x", L"1");
    m_writer->writeLineBreak();
    m_writer->writeClosingTag(L"a");
    EXPECT_EQ(bytes().substr(0, 4), std::string("\xFF\xFE\0\0", 4));
    // Leaves out the byte-order mark, which is one unit. The header ends its own line, while the
    // other breaks come from writeLineBreak; the tab stands for the one element still open.
    EXPECT_EQ(written().substr(1), U"<?xml version=\"1.0\"?>\n<a>\n\t<b x=\"1\" />\n</a>");
}

TEST_F(XmlWriter, EscapesFourCharacters)
{
    // Values are written in double quotes, so the single quote can stay as it is.
    m_writer->writeElement(L"e", true, L"v", L"&<>\"'");
    m_writer->writeText(L"a&b");
    EXPECT_EQ(written(), U"<e v=\"&amp;&lt;&gt;&quot;'\" />a&amp;b");
}

TEST_F(XmlWriter, ClosingTagAfterTextOrCommentIsNotIndented)
{
    // A closing tag straight after text or a comment gets no tab, which would otherwise become
    // part of the content. The tag of c follows a line break instead and is indented to the depth
    // of its opening tag.
    m_writer->writeElement(L"r");
    m_writer->writeLineBreak();
    m_writer->writeElement(L"a");
    m_writer->writeText(L"t");
    m_writer->writeClosingTag(L"a");
    m_writer->writeLineBreak();
    m_writer->writeElement(L"b");
    m_writer->writeComment(L"c<");
    m_writer->writeClosingTag(L"b");
    m_writer->writeLineBreak();
    m_writer->writeElement(L"c");
    m_writer->writeLineBreak();
    m_writer->writeClosingTag(L"c");
    m_writer->writeLineBreak();
    m_writer->writeClosingTag(L"r");
    EXPECT_EQ(written(), U"<r>\n\t<a>t</a>\n\t<b><!--c&lt;--></b>\n\t<c>\n\t</c>\n</r>");
}

TEST_F(XmlWriter, AttributePairsAndLists)
{
    // The pairs are (a, null), (null, 1) and (b, 2); one with a missing half is left out and the
    // next is still written.
    m_writer->writeElement(L"e", true, L"a", nullptr, nullptr, L"1", L"b", L"2");
    // With three names and two values the shorter list decides, so z is dropped.
    const std::vector<stringw> names = {L"x", L"y", L"z"};
    const std::vector<stringw> values = {L"1", L"2"};
    m_writer->writeElement(L"f", false, names, values);
    // Without a name there is no tag to write, so its attributes are dropped as well.
    m_writer->writeElement(nullptr, true, L"a", L"1");
    m_writer->writeClosingTag(nullptr);
    m_writer->writeText(nullptr);
    m_writer->writeComment(nullptr);
    EXPECT_EQ(written(), U"<e b=\"2\" /><f x=\"1\" y=\"2\">");
}

TEST_F(XmlWriter, WithoutAFileNothingIsWritten)
{
    CXMLWriter writer(nullptr);
    // Goes through the different kinds of output, as each call has to cope with the missing file.
    writer.writeXMLHeader();
    writer.writeElement(L"a", false, L"x", L"1");
    writer.writeText(L"t");
    writer.writeComment(L"c");
    writer.writeLineBreak();
    writer.writeClosingTag(L"a");
    EXPECT_EQ(m_file->getBufferSize(), 0u);
}

// The output, turned into UTF-8 by iconv, must be well-formed for xmllint and
// give back what was written, both through python's parser and our own reader.
TEST_F(XmlWriter, OutputIsAcceptedByOtherTools)
{
    m_writer->writeXMLHeader();
    m_writer->writeElement(L"scene", false, L"name", L"Caf\u00E9 & \u03A9 <\"q\">", L"quote", L"it's");
    m_writer->writeLineBreak();
    m_writer->writeElement(L"node", true, L"id", L"7");
    m_writer->writeLineBreak();
    m_writer->writeComment(L"note");
    m_writer->writeLineBreak();
    m_writer->writeElement(L"text");
    m_writer->writeText(L"a < b && c > \u4E16");
    m_writer->writeClosingTag(L"text");
    m_writer->writeLineBreak();
    m_writer->writeClosingTag(L"scene");
    m_writer->writeLineBreak();

    const fs::path raw = writeFile("out.utf32", bytes());
    const fs::path utf8 = path("out.xml");
    // Plain UTF-32 lets iconv take the byte order from the mark, so writeXMLHeader has to be the
    // first call above.
    const std::string convert = "iconv -f UTF-32 -t UTF-8 '" + raw.string() + "' > '" + utf8.string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const std::string lint = "xmllint --noout '" + utf8.string() + "'";
    EXPECT_EQ(std::system(lint.c_str()), 0);

    const std::string script =
        "import sys, xml.etree.ElementTree as T\n"
        "r = T.parse(sys.argv[1]).getroot()\n"
        "sys.stdout.write('|'.join([r.get('name'), r.get('quote'), r.find('node').get('id'),"
        " r.find('text').text]))\n";
    const fs::path scriptFile = writeFile("dump.py", script);
    const fs::path dump = path("dump.txt");
    const std::string run =
        "/usr/bin/python3 '" + scriptFile.string() + "' '" + utf8.string() + "' > '" + dump.string() + "'";
    ASSERT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(readFile(dump), "Caf\xC3\xA9 & \xCE\xA9 <\"q\">|it's|7|a < b && c > \xE4\xB8\x96");

    // Reads the raw UTF-32, not the converted copy. Line breaks and tabs give no nodes here: at
    // most two blanks, a line feed and one tab, stand between tags, and the reader drops them as
    // layout.
    WideReader reader = wideReader(bytes());
    EXPECT_EQ(describe(reader),
              U"?:|E:scene[name=Caf\u00E9 & \u03A9 <\"q\">,quote=it's]|E/:node[id=7]|/:node|"
              U"C:note|E:text|T:a < b && c > \u4E16|/:text|/:scene|");
}

TEST_F(XmlWriter, FileSystemMakesReadersAndWriters)
{
    const boost::intrusive_ptr<CFileSystem> fileSystem(new CFileSystem());
    EXPECT_EQ(fileSystem->createXMLWriter(path("missing/out.xml").c_str()), nullptr);
    EXPECT_EQ(fileSystem->createXMLReader(path("missing.xml").c_str()), nullptr);
    EXPECT_EQ(fileSystem->createXMLReaderUTF8(path("missing.xml").c_str()), nullptr);
    EXPECT_EQ(fileSystem->createXMLReader(static_cast<IReadFile*>(nullptr)), nullptr);
    EXPECT_EQ(fileSystem->createXMLReaderUTF8(static_cast<IReadFile*>(nullptr)), nullptr);

    const std::string name = path("out.xml").string();
    {
        // The block ends the writer's life, so that it lets go of the file before the readers open
        // it.
        const boost::intrusive_ptr<IXMLWriter> writer(fileSystem->createXMLWriter(name.c_str()), false);
        ASSERT_TRUE(writer);
        writer->writeXMLHeader();
        writer->writeElement(L"a", true, L"x", L"1");
    }
    const WideReader wide(fileSystem->createXMLReader(name.c_str()), false);
    const NarrowReader narrow(fileSystem->createXMLReaderUTF8(name.c_str()), false);
    ASSERT_TRUE(wide && narrow);
    // Found from the mark that writeXMLHeader put at the start of the file.
    EXPECT_EQ(wide->getSourceFormat(), ETXF_UTF32_LE);
    ASSERT_TRUE(wide->readToNextElement());
    EXPECT_STREQ(wide->getAttributeValue(L"x"), L"1");
    ASSERT_TRUE(narrow->readToNextElement());
    EXPECT_STREQ(narrow->getNodeName(), "a");
}

} // namespace
