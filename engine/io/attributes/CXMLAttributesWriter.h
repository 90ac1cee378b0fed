#pragma once

#include "engine/io/IAttributes.h"
#include "engine/io/IXMLWriter.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::io
{

class IAttributesWriter
{
public:
    virtual ~IAttributesWriter() = default;
    virtual bool write(IAttributes* attributes) = 0;
};

// Writes an attribute list as XML: inside an enclosing element, one empty
// element per attribute, named after its kind, with its name and its text
// form; child groups as nested "group" elements.
class CXMLAttributesWriter : public IAttributesWriter
{
public:
    // writeXMLHeader asks for the XML declaration first; a null element name
    // means "attributes".
    CXMLAttributesWriter(IXMLWriter* writer, bool writeXMLHeader, const wchar_t* elementName = nullptr);
    ~CXMLAttributesWriter() override;
    CXMLAttributesWriter(const CXMLAttributesWriter&) = delete;
    CXMLAttributesWriter& operator=(const CXMLAttributesWriter&) = delete;

    // Writes the list's current group and everything below it; the current
    // group is the same afterwards.
    bool write(IAttributes* attributes) override;

private:
    void writeGroup(IAttributes* attributes);
    void openGroup(IAttributes* attributes);
    void closeGroup(IAttributes* attributes);
    void writeAttribute(IAttributes* attributes, std::int32_t index);

    boost::intrusive_ptr<IXMLWriter> m_writer;
    bool m_writeXMLHeader;
    const wchar_t* m_elementName;
};

} // namespace travik::io
