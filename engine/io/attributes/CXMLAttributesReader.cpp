#include "engine/io/attributes/CXMLAttributesReader.h"

#include "engine/core/Printer.h"

#include <algorithm>
#include <cwchar>
#include <string_view>
#include <vector>

namespace travik::io
{

namespace
{

// Far beyond any list the engine writes; a larger count in a file is taken
// as damage rather than as a reason to allocate without bound.
constexpr std::int32_t MaxArrayCount = 65536;
// Deeper than any list the engine builds; deeper groups in a file are left
// out, with a log line, instead of building a tree of any depth.
constexpr std::int32_t MaxGroupDepth = 256;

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
    {L"texture", &IAttributes::addStringAsTexture},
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
    m_depth = 0;
    m_skippedDepth = 0;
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
            leaveGroup(attributes);
        }
    }
    return true;
}

// Groups below the depth limit are counted but not built, and nothing inside
// them is read.
void CXMLAttributesReader::enterGroup(IAttributes* attributes, const char* name)
{
    if (m_skippedDepth > 0 || m_depth >= MaxGroupDepth)
    {
        if (m_skippedDepth++ == 0)
        {
            os::Printer::logf(ELL_WARNING, "Attribute groups nested deeper than %d are left out",
                              MaxGroupDepth);
        }
        return;
    }
    attributes->push(name);
    ++m_depth;
}

void CXMLAttributesReader::leaveGroup(IAttributes* attributes)
{
    if (m_skippedDepth > 0)
    {
        --m_skippedDepth;
        return;
    }
    if (m_depth > 0)
    {
        --m_depth;
    }
    attributes->pop();
}

void CXMLAttributesReader::readElement(IAttributes* attributes)
{
    const wchar_t* element = m_reader->getNodeName();
    const core::stringc name = core::stringw2stringc(m_reader->getAttributeValueSafe(L"name"));
    const wchar_t* value = m_reader->getAttributeValueSafe(L"value");
    if (equals(element, L"group"))
    {
        enterGroup(attributes, name.c_str());
        return;
    }
    if (m_skippedDepth > 0)
    {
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

namespace
{

// The index n of an attribute named "value" followed by n in plain decimal,
// below the count, or -1.
std::int32_t valueIndex(const wchar_t* name, std::int32_t count)
{
    constexpr std::wstring_view prefix = L"value";
    const std::wstring_view text = name != nullptr ? name : L"";
    if (!text.starts_with(prefix) || text.size() == prefix.size() ||
        (text[prefix.size()] == L'0' && text.size() > prefix.size() + 1))
    {
        return -1;
    }
    std::int64_t index = 0;
    for (const wchar_t c : text.substr(prefix.size()))
    {
        if (c < L'0' || c > L'9' || (index = index * 10 + (c - L'0')) >= count)
        {
            return -1;
        }
    }
    return static_cast<std::int32_t>(index);
}

} // namespace

// Values the element lacks become empty strings. The element's attributes are
// visited once, each "valueN" put in its place (the first of equal names, as a
// lookup by name would find it), so long arrays read in linear time.
void CXMLAttributesReader::readStringArray(IAttributes* attributes, const char* name)
{
    std::int32_t count = std::max(m_reader->getAttributeValueAsInt(L"count"), 0);
    if (count > MaxArrayCount)
    {
        os::Printer::logf(ELL_WARNING, "String array %s: count %d cut to %d", name, count, MaxArrayCount);
        count = MaxArrayCount;
    }
    SStringWArray strings(static_cast<std::size_t>(count));
    std::vector<bool> found(static_cast<std::size_t>(count), false);
    for (std::int32_t i = 0; i < m_reader->getAttributeCount(); ++i)
    {
        const std::int32_t index = valueIndex(m_reader->getAttributeName(i), count);
        if (index >= 0 && !found[static_cast<std::size_t>(index)])
        {
            found[static_cast<std::size_t>(index)] = true;
            strings[static_cast<std::size_t>(index)] = m_reader->getAttributeValue(i);
        }
    }
    attributes->addArray(name, strings, false);
}

} // namespace travik::io
