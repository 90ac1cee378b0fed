#pragma once

#include "engine/core/IReferenceCounted.h"

#include <cstdint>

namespace travik::io
{

class IReadFile;

// What the reader stands on after a successful read().
enum E_XML_NODE_TYPE : std::int32_t
{
    EXNT_NONE = 0,
    // An opening element, or an empty element (a tag whose name ends with "/").
    EXNT_ELEMENT,
    // A closing tag, or the end reported after an empty element.
    EXNT_ELEMENT_END,
    EXNT_TEXT,
    // Any "<!" that is not followed by "[".
    EXNT_COMMENT,
    EXNT_CDATA,
    // A processing instruction, the XML declaration included.
    EXNT_UNKNOWN
};

// Encodings of XML text, told apart by the byte-order mark.
enum E_TEXT_FORMAT : std::int32_t
{
    // 8-bit text without a byte-order mark.
    ETXF_ASCII = 0,
    // The 8-bit reader's own format.
    ETXF_UTF8,
    ETXF_UTF16_BE,
    ETXF_UTF16_LE,
    ETXF_UTF32_BE,
    // The wide reader's own format.
    ETXF_UTF32_LE
};

// Where a reader takes its bytes from.
class IFileReadCallBack
{
public:
    virtual ~IFileReadCallBack() = default;
    // The number of bytes read; 0 counts as a failure.
    virtual int read(void* buffer, int sizeToRead) = 0;
    virtual int getSize() = 0;
};

// A pull parser over a whole XML text in memory: read() steps to the next node,
// the other operations describe it. Returned strings stay valid until the next
// read().
template <class char_type, class super_class = IReferenceCounted> class ITravikXMLReader : public super_class
{
public:
    // False at the end of the text.
    virtual bool read() = 0;
    // Reads until the node just read is an element; false when the text ends
    // first.
    virtual bool readToNextElement() = 0;
    virtual E_XML_NODE_TYPE getNodeType() const = 0;
    virtual int getAttributeCount() const = 0;
    // Null outside 0 to count - 1.
    virtual const char_type* getAttributeName(int index) const = 0;
    virtual const char_type* getAttributeValue(int index) const = 0;
    // The first attribute of exactly that name; null when none matches.
    virtual const char_type* getAttributeValue(const char_type* name) const = 0;
    // As getAttributeValue, but "" instead of null.
    virtual const char_type* getAttributeValueSafe(const char_type* name) const = 0;
    virtual int getAttributeValueAsInt(const char_type* name) const = 0;
    virtual int getAttributeValueAsInt(int index) const = 0;
    // By name through the C library's conversion, by index through the engine's
    // fast decimal parse; 0 when there is no such attribute.
    virtual float getAttributeValueAsFloat(const char_type* name) const = 0;
    virtual float getAttributeValueAsFloat(int index) const = 0;
    // An element's name, or the text of a text, comment or CDATA node.
    virtual const char_type* getNodeName() const = 0;
    virtual const char_type* getNodeData() const = 0;
    virtual bool isEmptyElement() const = 0;
    virtual E_TEXT_FORMAT getSourceFormat() const = 0;
    virtual E_TEXT_FORMAT getParserFormat() const = 0;
};

using IXMLReader = ITravikXMLReader<wchar_t, IReferenceCounted>;
using IXMLReaderUTF8 = ITravikXMLReader<char, IReferenceCounted>;

// Readers over an open file, which they read whole before they return; one
// reference for the caller, null for a null file.
IXMLReader* createIXMLReader(IReadFile* file);
IXMLReaderUTF8* createIXMLReaderUTF8(IReadFile* file);

} // namespace travik::io
