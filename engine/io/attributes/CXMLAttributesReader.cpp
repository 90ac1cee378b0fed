#include "engine/io/attributes/CXMLAttributesReader.h"

#include "engine/core/Printer.h"

#include <algorithm>
#include <cwchar>

namespace travik::io
{

namespace
{

// Far beyond any list the engine writes; a larger count in a file is taken
// as damage rather than as a reason to allocate without bound.
constexpr std::int32_t MaxArrayCount = 65536;

using AddStringAs = void (IAttributes::*)(const char*, const wchar_t*, bool);

struct SElementKind
{
    const wchar_t* Name;
    AddStringAs Add;
};

// Kinds whose "value" text is handed to the list as it stands.
const SElementKind ValueKinds[] = {
    {L"color", &IAttributes::addStringAsColor},
    {L"colorf", &IAttributes::addStringAsColorf},
    {L"float", &IAttributes::addStringAsFloat},
    {L"int", &IAttributes::addStringAsInt},
    {L"bool", &IAttributes::addStringAsBool},
    {L"vector3d", &IAttributes::addStringAsVector3d},
    {L"vector4d", &IAttributes::addStringAsVector4d},
    {L"position", &IAttributes::addStringAsPosition2d},
    {L"rect", &IAttributes::addStringAsRect},
    {L"matrix", &IAttributes::addStringAsMatrix},
    {L"quaternion", &IAttributes::addStringAsQuaternion},
    {L"box3d", &IAttributes::addStringAsBox3d},
    {L"plane", &IAttributes::addStringAsPlane3d},
    {L"triangle", &IAttributes::addStringAsTriangle3d},
    {L"line2d", &IAttributes::addStringAsLine2d},
    {L"line3d", &IAttributes::addStringAsLine3d},
    // Written lists of bytes come back rather than being lost on the way.
    {L"binary", &IAttributes::addStringAsBinary},
};

bool equals(const wchar_t* a, const wchar_t* b)
{
    return a != nullptr && b != nullptr && std::wcscmp(a, b) == 0;
}

} // namespace

CXMLAttributesReader::CXMLAttributesReader(IXMLReader* reader, bool readCurrentElementOnly,
                                           const wchar_t* elementName)
    : m_reader(reader), m_readCurrentElementOnly(readCurrentElementOnly), m_elementName(elementName)
{
}

CXMLAttributesReader::~CXMLAttributesReader() = default;

bool CXMLAttributesReader::read(IAttributes* attributes)
{
    if (attributes == nullptr)
    {
        return false;
    }
    attributes->clear();
    if (m_reader == nullptr)
    {
        return true;
    }
    const wchar_t* elementName = m_elementName != nullptr ? m_elementName : L"attributes";
    if (m_readCurrentElementOnly && !equals(m_reader->getNodeName(), elementName))
    {
        return false;
    }
    while (m_reader->read())
    {
        const E_XML_NODE_TYPE type = m_reader->getNodeType();
        if (type == EXNT_ELEMENT)
        {
            readElement(attributes);
        }
        else if (type == EXNT_ELEMENT_END && equals(m_reader->getNodeName(), elementName))
        {
            return true;
        }
        else if (type == EXNT_ELEMENT_END && equals(m_reader->getNodeName(), L"group"))
        {
            attributes->pop();
        }
    }
    return true;
}

void CXMLAttributesReader::readElement(IAttributes* attributes)
{
    const wchar_t* element = m_reader->getNodeName();
    const core::stringc name = core::stringw2stringc(m_reader->getAttributeValueSafe(L"name"));
    const wchar_t* value = m_reader->getAttributeValueSafe(L"value");
    if (equals(element, L"group"))
    {
        attributes->push(name.c_str());
        return;
    }
    if (equals(element, L"enum"))
    {
        attributes->addEnum(name.c_str(), core::stringw2stringc(value).c_str(), nullptr, false);
        return;
    }
    if (equals(element, L"string"))
    {
        attributes->addString(name.c_str(), value, false);
        return;
    }
    if (equals(element, L"stringwarray"))
    {
        readStringArray(attributes, name.c_str());
        return;
    }
    for (const SElementKind& kind : ValueKinds)
    {
        if (equals(element, kind.Name))
        {
            (attributes->*kind.Add)(name.c_str(), value, false);
            return;
        }
    }
}

// Values the element lacks become empty strings.
void CXMLAttributesReader::readStringArray(IAttributes* attributes, const char* name)
{
    std::int32_t count = std::max(m_reader->getAttributeValueAsInt(L"count"), 0);
    if (count > MaxArrayCount)
    {
        os::Printer::logf(ELL_WARNING, "String array %s: count %d cut to %d", name, count, MaxArrayCount);
        count = MaxArrayCount;
    }
    SStringWArray strings;
    strings.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
    {
        const core::stringw key = L"value" + core::stringc2stringw(core::int2stringc(i));
        strings.emplace_back(m_reader->getAttributeValueSafe(key.c_str()));
    }
    attributes->addArray(name, strings, false);
}

} // namespace travik::io
