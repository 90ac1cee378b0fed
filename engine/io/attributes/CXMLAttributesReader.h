#pragma once

#include "engine/io/IAttributes.h"
#include "engine/io/IXMLReader.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::io
{

class IAttributesReader
{
public:
    virtual ~IAttributesReader() = default;
    virtual bool read(IAttributes* attributes) = 0;
};

// Reads the XML form that CXMLAttributesWriter writes back into a list.
// Elements of kinds that are not read back are skipped: "vector2d",
// "vector2di", "vector3di", "vector4di", the bare number lists, "light" and
// "userPointer" (a pointer is never taken from a file).
class CXMLAttributesReader : public IAttributesReader
{
public:
    // readCurrentElementOnly says the reader already stands on the enclosing
    // element; a null element name means "attributes".
    CXMLAttributesReader(IXMLReader* reader, bool readCurrentElementOnly,
                         const wchar_t* elementName = nullptr);
    ~CXMLAttributesReader() override;
    CXMLAttributesReader(const CXMLAttributesReader&) = delete;
    CXMLAttributesReader& operator=(const CXMLAttributesReader&) = delete;

    // Clears the list, then reads up to the end of the enclosing element.
    // False only when the reader was said to stand on the enclosing element
    // and stands on another.
    bool read(IAttributes* attributes) override;

private:
    void readElement(IAttributes* attributes);
    void readStringArray(IAttributes* attributes, const char* name);
    void enterGroup(IAttributes* attributes, const char* name);
    void leaveGroup(IAttributes* attributes);

    boost::intrusive_ptr<IXMLReader> m_reader;
    bool m_readCurrentElementOnly;
    const wchar_t* m_elementName;
    // Groups entered, and groups met below the depth limit and left out.
    std::int32_t m_depth = 0;
    std::int32_t m_skippedDepth = 0;
};

} // namespace travik::io
