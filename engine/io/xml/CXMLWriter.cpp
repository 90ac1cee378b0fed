/*
 * Builds XML text piece by piece and sends it to a write file as 32-bit characters. The element
 * methods run openElement, writeAttribute and closeElement in that order, while writeClosingTag
 * ends an element left open; m_depth carries the nesting between calls and sets the indentation.
 * Text and attribute values are escaped by writeText, whereas names go out as given. After the
 * header the writer adds no line breaks of its own, so a laid-out document needs writeLineBreak
 * calls between its elements.
 */
#include "engine/io/xml/CXMLWriter.h"

#include <algorithm>
#include <bit>
#include <cwchar>

namespace travik::io
{
namespace
{

constexpr std::int32_t MaxIndentation = 64;

// The file is UTF-32 little-endian: units are written as they lie in memory.
static_assert(std::endian::native == std::endian::little && sizeof(wchar_t) == 4);

// Gives the replacement for a character that could be read as markup, or null when it can be
// written as it is. The apostrophe needs none because attribute values are put between double
// quotes.
const wchar_t* escapeOf(wchar_t c)
{
    switch (c)
    {
    case L'&':
        return L"&amp;";
    case L'<':
        return L"&lt;";
    case L'>':
        return L"&gt;";
    case L'"':
        return L"&quot;";
    default:
        return nullptr;
    }
}

} // namespace

CXMLWriter::CXMLWriter(IWriteFile* file) : m_file(file) {}

CXMLWriter::~CXMLWriter() = default;

void CXMLWriter::writeXMLHeader()
{
    if (m_file == nullptr)
    {
        return;
    }
    const unsigned char mark[] = {0xFF, 0xFE, 0x00, 0x00};
    m_file->write(mark, sizeof(mark));
    writeRaw(L"<?xml version=\"1.0\"?>");
    writeLineBreak();
    m_textWrittenLast = false;
}

void CXMLWriter::writeElement(const wchar_t* name, bool empty, const wchar_t* attr1Name,
                              const wchar_t* attr1Value, const wchar_t* attr2Name, const wchar_t* attr2Value,
                              const wchar_t* attr3Name, const wchar_t* attr3Value, const wchar_t* attr4Name,
                              const wchar_t* attr4Value, const wchar_t* attr5Name, const wchar_t* attr5Value)
{
    if (m_file == nullptr || name == nullptr)
    {
        return;
    }
    openElement(name);
    writeAttribute(attr1Name, attr1Value);
    writeAttribute(attr2Name, attr2Value);
    writeAttribute(attr3Name, attr3Value);
    writeAttribute(attr4Name, attr4Value);
    writeAttribute(attr5Name, attr5Value);
    closeElement(empty);
}

void CXMLWriter::writeElement(const wchar_t* name, bool empty, std::span<const core::stringw> names,
                              std::span<const core::stringw> values)
{
    if (m_file == nullptr || name == nullptr)
    {
        return;
    }
    openElement(name);
    // Names and values pair up by index, and the shorter span sets the count: three names with two
    // values write two attributes.
    const std::size_t count = std::min(names.size(), values.size());
    for (std::size_t i = 0; i < count; ++i)
    {
        writeAttribute(names[i].c_str(), values[i].c_str());
    }
    closeElement(empty);
}

void CXMLWriter::writeComment(const wchar_t* comment)
{
    if (m_file == nullptr || comment == nullptr)
    {
        return;
    }
    writeRaw(L"<!--");
    writeText(comment);
    writeRaw(L"-->");
}

// A closing tag that follows text on the same line is not indented.
void CXMLWriter::writeClosingTag(const wchar_t* name)
{
    if (m_file == nullptr || name == nullptr)
    {
        return;
    }
    // The depth drops before the indentation is written, so the tag lines up with its opening tag:
    // an element opened at depth 1 raises it to 2 and is closed at 1, again with one tab.
    --m_depth;
    if (m_depth > 0 && !m_textWrittenLast)
    {
        writeIndentation();
    }
    writeRaw(L"</");
    writeRaw(name);
    writeRaw(L">");
    m_file->flush();
    m_textWrittenLast = false;
}

void CXMLWriter::writeText(const wchar_t* text)
{
    if (m_file == nullptr || text == nullptr)
    {
        return;
    }
    core::stringw escaped;
    for (const wchar_t* p = text; *p != 0; ++p)
    {
        // Each source character is looked at once, so the ampersand that begins an escape is not
        // escaped a second time.
        const wchar_t* escape = escapeOf(*p);
        if (escape)
        {
            escaped += escape;
        }
        else
        {
            escaped += *p;
        }
    }
    writeRaw(escaped.data(), escaped.size());
    m_textWrittenLast = true;
}

void CXMLWriter::writeLineBreak()
{
    if (m_file)
    {
        writeRaw(L"\n");
    }
}

void CXMLWriter::openElement(const wchar_t* name)
{
    writeIndentation();
    writeRaw(L"<");
    writeRaw(name);
}

void CXMLWriter::writeAttribute(const wchar_t* name, const wchar_t* value)
{
    if (name == nullptr || value == nullptr)
    {
        return;
    }
    writeRaw(L" ");
    writeRaw(name);
    writeRaw(L"=\"");
    writeText(value);
    writeRaw(L"\"");
}

void CXMLWriter::closeElement(bool empty)
{
    if (empty)
    {
        writeRaw(L" />");
    }
    else
    {
        writeRaw(L">");
        ++m_depth;
    }
    // Attribute values went through writeText and set the flag; without this reset the closing tag
    // of an element with attributes would lose its indentation.
    m_textWrittenLast = false;
}

// Indentation stops growing at a fixed width: at one tab per level, a deeply
// nested document would grow with the square of its depth.
void CXMLWriter::writeIndentation()
{
    if (m_depth > 0)
    {
        const core::stringw tabs(static_cast<std::size_t>(std::min(m_depth, MaxIndentation)), L'\t');
        writeRaw(tabs.data(), tabs.size());
    }
}

// Takes a length in characters and gives the file a byte count, so 5 characters go out as 20
// bytes. m_file is used without a test; callers check it first.
void CXMLWriter::writeRaw(const wchar_t* text, std::size_t length)
{
    if (length > 0)
    {
        m_file->write(text, static_cast<std::uint32_t>(length * sizeof(wchar_t)));
    }
}

void CXMLWriter::writeRaw(const wchar_t* text)
{
    writeRaw(text, std::wcslen(text));
}

} // namespace travik::io
