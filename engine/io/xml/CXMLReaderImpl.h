#pragma once

#include "engine/core/memory/SAllocator.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IXMLReader.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace travik::io
{

// Hands an engine read file to a reader; holds a reference to the file.
class CTravikXMLFileReadCallBack : public IFileReadCallBack
{
public:
    explicit CTravikXMLFileReadCallBack(IReadFile* file);
    ~CTravikXMLFileReadCallBack() override;
    CTravikXMLFileReadCallBack(const CTravikXMLFileReadCallBack&) = delete;
    CTravikXMLFileReadCallBack& operator=(const CTravikXMLFileReadCallBack&) = delete;

    int read(void* buffer, int sizeToRead) override;
    int getSize() override;

private:
    boost::intrusive_ptr<IReadFile> m_file;
};

// The reader of both widths. The whole source is read and converted to the
// reader's character type once; nodes are then parsed in place, and only the
// current node's name, text and attributes are copied out.
template <class char_type, class super_class>
class CXMLReaderImpl : public ITravikXMLReader<char_type, super_class>
{
public:
    using string_type =
        std::basic_string<char_type, std::char_traits<char_type>, core::SAllocator<char_type>>;

    // Without a source the reader is empty. With deleteCallBack the reader
    // deletes the source once the text is in memory.
    CXMLReaderImpl(IFileReadCallBack* callback, bool deleteCallBack = true);

    bool read() override;
    bool readToNextElement() override;
    E_XML_NODE_TYPE getNodeType() const override { return m_nodeType; }
    int getAttributeCount() const override { return static_cast<int>(m_attributeCount); }
    const char_type* getAttributeName(int index) const override;
    const char_type* getAttributeValue(int index) const override;
    const char_type* getAttributeValue(const char_type* name) const override;
    const char_type* getAttributeValueSafe(const char_type* name) const override;
    int getAttributeValueAsInt(const char_type* name) const override;
    int getAttributeValueAsInt(int index) const override;
    float getAttributeValueAsFloat(const char_type* name) const override;
    float getAttributeValueAsFloat(int index) const override;
    const char_type* getNodeName() const override { return m_nodeName.c_str(); }
    const char_type* getNodeData() const override { return m_nodeName.c_str(); }
    bool isEmptyElement() const override { return m_isEmptyElement; }
    E_TEXT_FORMAT getSourceFormat() const override { return m_sourceFormat; }
    E_TEXT_FORMAT getParserFormat() const override { return m_parserFormat; }

private:
    struct SFreeBlock
    {
        void operator()(void* block) const;
    };
    using TextBlock = std::unique_ptr<void, SFreeBlock>;

    struct SAttribute
    {
        string_type Name;
        string_type Value;
    };

    void loadText(IFileReadCallBack* callback);
    void convertText(TextBlock bytes, std::size_t byteCount);
    template <class unit_type> void adoptUnits(TextBlock bytes, std::size_t offset, std::size_t count);
    template <class unit_type> void swapUnits(unit_type* units, std::size_t count);

    bool parseCurrentNode();
    bool setText(const char_type* begin, const char_type* end);
    void parseClosingElement();
    void skipDefinition();
    void parseCData();
    void parseComment();
    void parseOpeningElement();
    bool parseAttribute();
    void addAttribute(const char_type* nameBegin, const char_type* nameEnd, const char_type* valueBegin,
                      const char_type* valueEnd);
    void replaceEntities(const char_type* begin, const char_type* end, string_type& out) const;
    int matchEntity(const char_type* name, const char_type* end) const;
    const SAttribute* findAttribute(const char_type* name) const;

    // The character at p; 0 at and beyond the end of the text, so that every
    // scan ends there.
    char_type at(const char_type* p) const { return p < m_textEnd ? *p : char_type(0); }
    template <class Stop> const char_type* scanTo(const char_type* p, Stop stop) const;
    void stepOver(char_type c);

    TextBlock m_text;
    const char_type* m_position = nullptr;
    const char_type* m_textBegin = nullptr;
    const char_type* m_textEnd = nullptr;
    E_XML_NODE_TYPE m_nodeType = EXNT_NONE;
    E_TEXT_FORMAT m_sourceFormat = ETXF_ASCII;
    E_TEXT_FORMAT m_parserFormat;
    string_type m_nodeName;
    string_type m_emptyString;
    bool m_isEmptyElement = false;
    // The records stay allocated between elements so that their strings keep
    // their storage; only the first m_attributeCount belong to the current
    // element.
    std::vector<SAttribute, core::SAllocator<SAttribute>> m_attributes;
    std::size_t m_attributeCount = 0;
};

extern template class CXMLReaderImpl<char, IReferenceCounted>;
extern template class CXMLReaderImpl<wchar_t, IReferenceCounted>;

} // namespace travik::io
