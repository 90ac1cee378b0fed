/*
 * Turns XML text into a sequence of nodes that the caller pulls one at a time with read(). The
 * constructor loads the whole source, picks the encoding from a byte order mark and converts the
 * text to units of char_type followed by a zero. The parse methods then move m_position through
 * that text and leave their results in the node type, the node name and the attribute list. The
 * next read() reuses these fields, so pointers handed out by the attribute getters should not be
 * kept across it.
 */
#include "engine/io/xml/CXMLReaderImpl.h"

#include "engine/core/Printer.h"
#include "engine/core/coreUtil.h"
#include "engine/core/fast_atof.h"
#include "engine/core/memory/TravikAlloc.h"
#include "engine/io/IReadFile.h"
#include "engine/io/attributes/AttributeText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace travik::io
{
namespace
{

// Each entry is the character an entity stands for, followed by the name that
// must follow the '&', semicolon included.
constexpr std::string_view Entities[] = {"&amp;", "<lt;", ">gt;", "\"quot;", "'apos;"};

template <class char_type> bool isWhiteSpace(char_type c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A double beyond float's range becomes an infinity rather than an undefined
// conversion.
float toFloat(double value)
{
    // NaN compares false with both limits and reaches the cast, which keeps it NaN.
    if (value > FLT_MAX)
    {
        return HUGE_VALF;
    }
    if (value < -FLT_MAX)
    {
        return -HUGE_VALF;
    }
    return static_cast<float>(value);
}

// Two overloads let the number getters use one call for both string types. The wide one returns a
// pointer into storage, so the caller must keep storage alive while it uses the text; this one
// needs no copy.
const char* narrowed(const core::stringc& text, core::stringc&)
{
    return text.c_str();
}

const char* narrowed(const core::stringw& text, core::stringc& storage)
{
    storage = core::stringw2stringc(text);
    return storage.c_str();
}

// Stands in, in an 8-bit reader, for a character it cannot hold.
constexpr char ReplacementCharacter = '?';

// One unit of the source in the reader's character type: 8-bit source bytes
// are sign-extended, wider units keep their value in a wide reader. An 8-bit
// reader keeps units up to 255 and shows the others as the replacement: their
// low 8 bits alone could be 0, which would end the text there.
template <class char_type, class unit_type> char_type convertUnit(unit_type unit)
{
    if constexpr (sizeof(unit_type) == 1)
    {
        return static_cast<char_type>(static_cast<signed char>(unit));
    }
    else if constexpr (sizeof(char_type) == 1)
    {
        // For example 0x0100 has low bits 0 and becomes '?', while 0xE9 fits and is kept.
        return unit > 0xFF ? ReplacementCharacter : static_cast<char_type>(static_cast<unsigned char>(unit));
    }
    else
    {
        return static_cast<char_type>(unit);
    }
}

// Turns 0x3C00 into 0x003C, which is '<'. The 1-byte version also compiles into the 4-byte branch
// but does not run, since adoptUnits swaps for the big-endian formats alone.
template <class unit_type> unit_type reverseBytes(unit_type unit)
{
    if constexpr (sizeof(unit_type) == 2)
    {
        return __builtin_bswap16(unit);
    }
    else
    {
        return __builtin_bswap32(unit);
    }
}

} // namespace

CTravikXMLFileReadCallBack::CTravikXMLFileReadCallBack(IReadFile* file) : m_file(file) {}

CTravikXMLFileReadCallBack::~CTravikXMLFileReadCallBack() = default;

int CTravikXMLFileReadCallBack::read(void* buffer, int sizeToRead)
{
    // A negative size would turn into a huge count in the cast below.
    if (sizeToRead <= 0)
    {
        return 0;
    }
    return m_file->read(buffer, static_cast<std::uint32_t>(sizeToRead));
}

int CTravikXMLFileReadCallBack::getSize()
{
    return m_file->getSize();
}

// Deleter of TextBlock: the blocks come from TravikAlloc and must go back through the matching
// function, not through delete.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::SFreeBlock::operator()(void* block) const
{
    TravikFree(block);
}

// All reading happens here, so the callback is not needed afterwards and can be deleted at once;
// with deleteCallBack false it remains the caller's. Without a callback there is no text.
template <class char_type, class super_class>
CXMLReaderImpl<char_type, super_class>::CXMLReaderImpl(IFileReadCallBack* callback, bool deleteCallBack)
    : m_parserFormat(sizeof(char_type) == 1 ? ETXF_UTF8 : ETXF_UTF32_LE)
{
    if (callback == nullptr)
    {
        return;
    }
    loadText(callback);
    if (deleteCallBack)
    {
        delete callback;
    }
    // Has to follow loadText, which decides where the text begins: a byte order mark is left out
    // of it.
    m_position = m_textBegin;
}

// Reads the source in one call. A negative size, a failed allocation or a read that delivers
// nothing leaves the reader without text, and read() then returns false.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::loadText(IFileReadCallBack* callback)
{
    const int size = callback->getSize();
    if (size < 0)
    {
        return;
    }
    // Four extra bytes make room for one whole zero unit of the widest kind, 4 bytes.
    TextBlock bytes(TravikAlloc(static_cast<std::size_t>(size) + 4));
    if (!bytes)
    {
        os::Printer::log("Not enough memory to read the XML text", ELL_ERROR);
        return;
    }
    const int got = callback->read(bytes.get(), size);
    if (got <= 0)
    {
        return;
    }
    // A source that delivers less than it announced ends where its bytes end:
    // the rest of the block was never written.
    const std::size_t byteCount = static_cast<std::size_t>(std::min(got, size));
    // The zeros end the text and also let convertText look at four mark bytes when the source is
    // shorter than that.
    std::memset(static_cast<unsigned char*>(bytes.get()) + byteCount, 0, 4);
    convertText(std::move(bytes), byteCount);
}

// The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 one, FF FE, so it must be
// tested first. The format has to be set before adoptUnits runs, because that decides on swapping
// by it. Counts leave out the mark but include the zero padding: a UTF-16 source of 10 bytes has
// total 14 and gives 14 / 2 - 1 = 6 units, four of text and two zeros.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::convertText(TextBlock bytes, std::size_t byteCount)
{
    const auto* mark = static_cast<const unsigned char*>(bytes.get());
    const std::size_t total = byteCount + 4;
    // The block comes from the C allocator and is aligned for any unit, so
    // units after a 2- or 4-byte mark are aligned too.
    if (mark[0] == 0xFF && mark[1] == 0xFE && mark[2] == 0 && mark[3] == 0)
    {
        m_sourceFormat = ETXF_UTF32_LE;
        adoptUnits<std::uint32_t>(std::move(bytes), 4, total / 4 - 1);
    }
    else if (mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF)
    {
        m_sourceFormat = ETXF_UTF32_BE;
        adoptUnits<std::uint32_t>(std::move(bytes), 4, total / 4 - 1);
    }
    else if (mark[0] == 0xFE && mark[1] == 0xFF)
    {
        m_sourceFormat = ETXF_UTF16_BE;
        adoptUnits<std::uint16_t>(std::move(bytes), 2, total / 2 - 1);
    }
    else if (mark[0] == 0xFF && mark[1] == 0xFE)
    {
        m_sourceFormat = ETXF_UTF16_LE;
        adoptUnits<std::uint16_t>(std::move(bytes), 2, total / 2 - 1);
    }
    else
    {
        m_sourceFormat = ETXF_ASCII;
        adoptUnits<char>(std::move(bytes), 0, total);
    }
}

// Makes the units the reader's text. Swapping comes first, since the conversion expects units in
// the machine's order.
template <class char_type, class super_class>
template <class unit_type>
void CXMLReaderImpl<char_type, super_class>::adoptUnits(TextBlock bytes, std::size_t offset,
                                                        std::size_t count)
{
    auto* units = reinterpret_cast<unit_type*>(static_cast<unsigned char*>(bytes.get()) + offset);
    if (m_sourceFormat == ETXF_UTF16_BE || m_sourceFormat == ETXF_UTF32_BE)
    {
        swapUnits(units, count);
    }
    if constexpr (sizeof(unit_type) == sizeof(char_type))
    {
        // Moving the owner does not move the block, so units still points into it. m_text frees
        // the block from its start, while m_textBegin may lie behind the mark.
        m_text = std::move(bytes);
        m_textBegin = reinterpret_cast<const char_type*>(units);
    }
    else
    {
        // Each unit becomes exactly one character, so the count stays the same; one more is added
        // for the closing zero.
        TextBlock converted(TravikAlloc((count + 1) * sizeof(char_type)));
        if (!converted)
        {
            os::Printer::log("Not enough memory to convert the XML text", ELL_ERROR);
            return;
        }
        auto* text = static_cast<char_type*>(converted.get());
        for (std::size_t i = 0; i < count; ++i)
        {
            text[i] = convertUnit<char_type>(units[i]);
        }
        text[count] = 0;
        m_text = std::move(converted);
        m_textBegin = text;
    }
    // The end lies behind the padding zeros, not behind the last real character.
    m_textEnd = m_textBegin + count;
}

// Only the units up to the first 0 are turned round: the text ends there.
template <class char_type, class super_class>
template <class unit_type>
void CXMLReaderImpl<char_type, super_class>::swapUnits(unit_type* units, std::size_t count)
{
    // Zero is the same in both byte orders, so it can be tested before the swap.
    for (std::size_t i = 0; i < count && units[i] != 0; ++i)
    {
        units[i] = reverseBytes(units[i]);
    }
}

template <class char_type, class super_class> bool CXMLReaderImpl<char_type, super_class>::read()
{
    // An element such as <a/> is reported twice: first as an element, then here as its end.
    // Nothing is parsed this time, so the node name is still "a".
    if (m_isEmptyElement)
    {
        m_nodeType = EXNT_ELEMENT_END;
        m_isEmptyElement = false;
        m_attributeCount = 0;
        return true;
    }
    // The null test comes first because the other two need a text. A single remaining unit can
    // only be the closing zero.
    if (m_textBegin == nullptr || m_textEnd - m_position <= 1 || *m_position == 0)
    {
        return false;
    }
    return parseCurrentNode();
}

// Nodes of other types on the way are dropped. When it returns false, the fields still describe
// whatever was read last.
template <class char_type, class super_class> bool CXMLReaderImpl<char_type, super_class>::readToNextElement()
{
    while (read())
    {
        if (m_nodeType == EXNT_ELEMENT)
        {
            return true;
        }
    }
    return false;
}

// Stops at the first character stop accepts, at a zero or at m_textEnd, so callers must check
// which of them ended the scan. The bound is tested before the character is read.
template <class char_type, class super_class>
template <class Stop>
const char_type* CXMLReaderImpl<char_type, super_class>::scanTo(const char_type* p, Stop stop) const
{
    while (p < m_textEnd && *p != 0 && !stop(*p))
    {
        ++p;
    }
    return p;
}

// Does nothing when a scan ran into the end of the text, which keeps m_position from passing it.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::stepOver(char_type c)
{
    if (at(m_position) == c)
    {
        ++m_position;
    }
}

// Handles one node per call. For "abc<d>" the first call reports the text and leaves m_position on
// '<'; the next finds no text before the tag and parses it.
template <class char_type, class super_class> bool CXMLReaderImpl<char_type, super_class>::parseCurrentNode()
{
    const char_type* start = m_position;
    m_position = scanTo(m_position, [](char_type c) { return c == '<'; });
    // Text after the last tag is never reported.
    if (at(m_position) == 0)
    {
        return false;
    }
    if (m_position != start && setText(start, m_position))
    {
        return true;
    }
    // Past the '<': the parse methods below expect m_position on the character after it.
    ++m_position;
    switch (at(m_position))
    {
    case '/':
        parseClosingElement();
        break;
    case '?':
        skipDefinition();
        break;
    case '!':
        // Other declarations, such as a DOCTYPE, take the comment path too.
        if (at(m_position + 1) == '[')
        {
            parseCData();
        }
        else
        {
            parseComment();
        }
        break;
    default:
        parseOpeningElement();
        break;
    }
    return true;
}

// Short runs of white space between tags are layout, not text.
template <class char_type, class super_class>
bool CXMLReaderImpl<char_type, super_class>::setText(const char_type* begin, const char_type* end)
{
    // A line break and one tab are dropped, and the caller goes on to the tag; a line break and
    // two tabs are three characters and become a text node.
    if (end - begin < 3 && std::all_of(begin, end, isWhiteSpace<char_type>))
    {
        return false;
    }
    replaceEntities(begin, end, m_nodeName);
    m_nodeType = EXNT_TEXT;
    return true;
}

// The name is everything between '/' and '>', white space included.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::parseClosingElement()
{
    m_nodeType = EXNT_ELEMENT_END;
    m_isEmptyElement = false;
    m_attributeCount = 0;
    const char_type* nameBegin = ++m_position;
    m_position = scanTo(m_position, [](char_type c) { return c == '>'; });
    m_nodeName.assign(nameBegin, m_position);
    stepOver('>');
}

// Ends at the first '>'. Name and attributes are not touched, so they still belong to an earlier
// node.
template <class char_type, class super_class> void CXMLReaderImpl<char_type, super_class>::skipDefinition()
{
    m_nodeType = EXNT_UNKNOWN;
    m_position = scanTo(m_position, [](char_type c) { return c == '>'; });
    stepOver('>');
}

template <class char_type, class super_class> void CXMLReaderImpl<char_type, super_class>::parseCData()
{
    m_nodeType = EXNT_CDATA;
    // Over "![CDATA[" without looking at it; a text that ends inside it leaves
    // the name as it was.
    for (int i = 0; i < 8; ++i)
    {
        if (at(m_position) == 0)
        {
            return;
        }
        ++m_position;
    }
    const char_type* content = m_position;
    // In "<![CDATA[x]]>" the loop stops on '>', two characters behind the first ']', and the name
    // becomes "x". Looking back two characters is possible because the opening has already been
    // passed. Entities stay as written.
    for (char_type c = at(m_position); c != 0; c = at(++m_position))
    {
        // With "<![CDAT]]>" the eight skipped characters already include the brackets, so content
        // starts on the '>' itself.
        if (c == '>' && m_position[-1] == ']' && m_position[-2] == ']')
        {
            // The "]]" may overlap a malformed opening; the content is then
            // empty rather than of negative length.
            m_nodeName.assign(content, std::max(m_position - 2, content));
            ++m_position;
            return;
        }
    }
    // No closing "]]>" was found: the node is still reported, with an empty name.
    m_nodeName.clear();
}

// Counts angle brackets, starting with the node's own '<', so "<!-- <b> -->" ends at its last '>'
// and a DOCTYPE may contain nested declarations. For "<!--hi-->" the node is 9 characters long and
// the name 9 - 4 - 3 = 2, "hi".
template <class char_type, class super_class> void CXMLReaderImpl<char_type, super_class>::parseComment()
{
    m_nodeType = EXNT_COMMENT;
    const char_type* nodeBegin = m_position - 1;
    ++m_position;
    int depth = 1;
    for (char_type c = at(m_position); c != 0 && depth > 0; c = at(m_position))
    {
        depth += c == '<' ? 1 : (c == '>' ? -1 : 0);
        ++m_position;
    }
    const bool closed = depth == 0;
    // The name lies between "<!--" and "-->"; a node too short for both, or
    // cut off by the end of the text, keeps what there is after the opening.
    const std::ptrdiff_t nameLength = (m_position - nodeBegin) - 4 - (closed ? 3 : 0);
    if (nameLength > 0)
    {
        m_nodeName.assign(nodeBegin + 4, static_cast<std::size_t>(nameLength));
    }
    else
    {
        m_nodeName.clear();
    }
}

// Collects the attributes first and assigns the name last, which is why a tag cut off by the end
// of the text keeps the previous name. The attribute count is reset at the start so that
// addAttribute fills the list from its first slot.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::parseOpeningElement()
{
    m_nodeType = EXNT_ELEMENT;
    m_isEmptyElement = false;
    m_attributeCount = 0;
    const char_type* nameBegin = m_position;
    m_position = scanTo(m_position, [](char_type c) { return c == '>' || isWhiteSpace(c); });
    const char_type* nameEnd = m_position;
    while (at(m_position) != '>')
    {
        const char_type c = at(m_position);
        if (c == 0)
        {
            // The text ends inside the tag: the element ends here and the
            // node keeps its previous name.
            return;
        }
        if (isWhiteSpace(c))
        {
            ++m_position;
            continue;
        }
        // A slash after white space or an attribute, as in <a b="1"/>. The flag makes the next
        // read() report the element's end.
        if (c == '/')
        {
            ++m_position;
            m_isEmptyElement = true;
            break;
        }
        if (!parseAttribute())
        {
            return;
        }
    }
    // In <a/> no white space separates the slash, so the scan took it into the name; it is cut off
    // here.
    if (nameEnd > nameBegin && nameEnd[-1] == '/')
    {
        m_isEmptyElement = true;
        --nameEnd;
    }
    m_nodeName.assign(nameBegin, nameEnd);
    // Steps over the '>', unless the text ended before one came.
    if (at(m_position) != 0)
    {
        ++m_position;
    }
}

// Anything between the name and the opening quote is passed over, so white
// space around '=' is accepted. False when the text ends inside the attribute.
template <class char_type, class super_class> bool CXMLReaderImpl<char_type, super_class>::parseAttribute()
{
    const char_type* nameBegin = m_position;
    m_position = scanTo(m_position, [](char_type c) { return c == '=' || isWhiteSpace(c); });
    const char_type* nameEnd = m_position;
    if (at(m_position) == 0)
    {
        return false;
    }
    m_position = scanTo(m_position + 1, [](char_type c) { return c == '"' || c == '\''; });
    const char_type quote = at(m_position);
    if (quote == 0)
    {
        return false;
    }
    const char_type* valueBegin = ++m_position;
    // Only the quote character that opened the value closes it, so title="it's" keeps its
    // apostrophe.
    m_position = scanTo(m_position, [quote](char_type c) { return c == quote; });
    if (at(m_position) == 0)
    {
        return false;
    }
    addAttribute(nameBegin, nameEnd, valueBegin, m_position);
    ++m_position;
    return true;
}

template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::addAttribute(const char_type* nameBegin,
                                                          const char_type* nameEnd,
                                                          const char_type* valueBegin,
                                                          const char_type* valueEnd)
{
    // Slots are reused from element to element and the list only grows. Entries from
    // m_attributeCount on are left over from earlier elements and must not be read.
    if (m_attributeCount == m_attributes.size())
    {
        m_attributes.emplace_back();
    }
    SAttribute& attribute = m_attributes[m_attributeCount++];
    attribute.Name.assign(nameBegin, nameEnd);
    // Entities are replaced in the value but not in the name.
    replaceEntities(valueBegin, valueEnd, attribute.Value);
}

// Index of the entity whose name starts at name, or -1.
template <class char_type, class super_class>
int CXMLReaderImpl<char_type, super_class>::matchEntity(const char_type* name, const char_type* end) const
{
    for (int i = 0; i < static_cast<int>(std::size(Entities)); ++i)
    {
        // Without its first character the entry is the text expected after '&', for example
        // "amp;". The length is checked before the comparison so that it cannot run past end.
        const std::string_view entity = Entities[i].substr(1);
        if (end - name >= static_cast<std::ptrdiff_t>(entity.size()) &&
            std::equal(entity.begin(), entity.end(), name,
                       [](char e, char_type c) { return static_cast<char_type>(e) == c; }))
        {
            return i;
        }
    }
    return -1;
}

// Unknown entities, numeric references and an '&' among the last two
// characters stay as written.
template <class char_type, class super_class>
void CXMLReaderImpl<char_type, super_class>::replaceEntities(const char_type* begin, const char_type* end,
                                                             string_type& out) const
{
    // Most direct case first: without an '&' the text is copied in one piece.
    const char_type* amp = std::find(begin, end, char_type('&'));
    if (amp == end)
    {
        out.assign(begin, end);
        return;
    }
    out.clear();
    const std::ptrdiff_t length = end - begin;
    const char_type* copied = begin;
    // Copies the stretches between entities. For "a&lt;b" it appends "a", then '<', and continues
    // at "b". Replaced characters are not looked at again, so "&amp;lt;" gives "&lt;".
    while (amp != end && amp - begin < length - 2)
    {
        const int entity = matchEntity(amp + 1, end);
        if (entity < 0)
        {
            out.append(copied, amp + 1);
            copied = amp + 1;
        }
        else
        {
            out.append(copied, amp);
            out.push_back(static_cast<char_type>(Entities[entity][0]));
            // An entry is as long as the entity in the text, since its first character takes the
            // place of the '&'.
            copied = amp + Entities[entity].size();
        }
        amp = std::find(copied, end, char_type('&'));
    }
    out.append(copied, end);
}

// Looks only at the slots of the current element. When a name occurs twice, the first one wins.
template <class char_type, class super_class>
const typename CXMLReaderImpl<char_type, super_class>::SAttribute*
CXMLReaderImpl<char_type, super_class>::findAttribute(const char_type* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (std::size_t i = 0; i < m_attributeCount; ++i)
    {
        if (m_attributes[i].Name.compare(name) == 0)
        {
            return &m_attributes[i];
        }
    }
    return nullptr;
}

// The index is checked against the attribute count, not the size of the list, which may still hold
// older entries. The negative test must come before the cast.
template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeName(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_attributeCount)
    {
        return nullptr;
    }
    return m_attributes[static_cast<std::size_t>(index)].Name.c_str();
}

template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeValue(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_attributeCount)
    {
        return nullptr;
    }
    return m_attributes[static_cast<std::size_t>(index)].Value.c_str();
}

// Null means there is no such attribute; an attribute with an empty value gives an empty string.
template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeValue(const char_type* name) const
{
    const SAttribute* attribute = findAttribute(name);
    return attribute ? attribute->Value.c_str() : nullptr;
}

// For callers that do not tell a missing attribute from an empty one.
template <class char_type, class super_class>
const char_type* CXMLReaderImpl<char_type, super_class>::getAttributeValueSafe(const char_type* name) const
{
    const SAttribute* attribute = findAttribute(name);
    return attribute ? attribute->Value.c_str() : m_emptyString.c_str();
}

// Goes through float, which holds whole numbers exactly only up to 16777216. A missing attribute
// counts as 0.
template <class char_type, class super_class>
int CXMLReaderImpl<char_type, super_class>::getAttributeValueAsInt(const char_type* name) const
{
    return truncateToInt(getAttributeValueAsFloat(name));
}

template <class char_type, class super_class>
int CXMLReaderImpl<char_type, super_class>::getAttributeValueAsInt(int index) const
{
    return truncateToInt(getAttributeValueAsFloat(index));
}

// strtod gives 0 for text that does not start with a number, the same result as for a missing
// attribute.
template <class char_type, class super_class>
float CXMLReaderImpl<char_type, super_class>::getAttributeValueAsFloat(const char_type* name) const
{
    const SAttribute* attribute = findAttribute(name);
    if (attribute == nullptr)
    {
        return 0.f;
    }
    // Must live until the conversion is done, because a wide value is narrowed into it.
    core::stringc storage;
    return toFloat(std::strtod(narrowed(attribute->Value, storage), nullptr));
}

// Parses with fast_atof where the lookup by name uses strtod, so a change to number handling has
// to consider both.
template <class char_type, class super_class>
float CXMLReaderImpl<char_type, super_class>::getAttributeValueAsFloat(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_attributeCount)
    {
        return 0.f;
    }
    core::stringc storage;
    return core::fast_atof(narrowed(m_attributes[static_cast<std::size_t>(index)].Value, storage));
}

// The member definitions are in this source file, so other files can link only against the
// versions instantiated here. A further character type needs its own line.
template class CXMLReaderImpl<char, IReferenceCounted>;
template class CXMLReaderImpl<wchar_t, IReferenceCounted>;

// The reader takes over the callback and deletes it after loading. The text is read completely
// before this returns.
IXMLReader* createIXMLReader(IReadFile* file)
{
    if (file == nullptr)
    {
        return nullptr;
    }
    return new CXMLReaderImpl<wchar_t, IReferenceCounted>(new CTravikXMLFileReadCallBack(file), true);
}

IXMLReaderUTF8* createIXMLReaderUTF8(IReadFile* file)
{
    if (file == nullptr)
    {
        return nullptr;
    }
    return new CXMLReaderImpl<char, IReferenceCounted>(new CTravikXMLFileReadCallBack(file), true);
}

} // namespace travik::io
