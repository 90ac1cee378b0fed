/*
 * Declares a streaming XML writer whose calls append to one file in the order they are made. An
 * element written with empty false stays open until the caller passes its name to writeClosingTag;
 * the writer remembers how many elements are open, not what they are called.
 */
#pragma once

#include "engine/io/IWriteFile.h"
#include "engine/io/IXMLWriter.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::io
{

// Writes UTF-32 little-endian XML to a write file, indenting elements with one
// tab per open element. Without a file every operation does nothing.
class CXMLWriter : public IXMLWriter
{
public:
    explicit CXMLWriter(IWriteFile* file);
    ~CXMLWriter() override;
    CXMLWriter(const CXMLWriter&) = delete;
    CXMLWriter& operator=(const CXMLWriter&) = delete;

    void writeXMLHeader() override;
    void writeElement(const wchar_t* name, bool empty = false, const wchar_t* attr1Name = nullptr,
                      const wchar_t* attr1Value = nullptr, const wchar_t* attr2Name = nullptr,
                      const wchar_t* attr2Value = nullptr, const wchar_t* attr3Name = nullptr,
                      const wchar_t* attr3Value = nullptr, const wchar_t* attr4Name = nullptr,
                      const wchar_t* attr4Value = nullptr, const wchar_t* attr5Name = nullptr,
                      const wchar_t* attr5Value = nullptr) override;
    void writeElement(const wchar_t* name, bool empty, std::span<const core::stringw> names,
                      std::span<const core::stringw> values) override;
    void writeComment(const wchar_t* comment) override;
    void writeClosingTag(const wchar_t* name) override;
    void writeText(const wchar_t* text) override;
    void writeLineBreak() override;

private:
    void openElement(const wchar_t* name);
    void writeAttribute(const wchar_t* name, const wchar_t* value);
    void closeElement(bool empty);
    void writeIndentation();
    void writeRaw(const wchar_t* text, std::size_t length);
    void writeRaw(const wchar_t* text);

    boost::intrusive_ptr<IWriteFile> m_file;
    // Goes up by one for a non-empty element and down by one for a closing tag; at zero or below
    // no tabs are written.
    std::int32_t m_depth = 0;
    // Set by writeText and cleared by an element, a closing tag or the header; a line break leaves
    // it as it is.
    bool m_textWrittenLast = false;
};

} // namespace travik::io
