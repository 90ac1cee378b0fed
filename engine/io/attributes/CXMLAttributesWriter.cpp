/*
 * Writes an attribute list as XML through the writer it is given, using the list's own current
 * group as the cursor. write() puts the enclosing element around writeGroup(), which opens a
 * group, lists its attributes, goes down into its children in order and closes it again. The
 * helpers read whichever group is current, so setGroup() and pop() have to stay paired.
 */
#include "engine/io/attributes/CXMLAttributesWriter.h"

#include <vector>

namespace travik::io
{

CXMLAttributesWriter::CXMLAttributesWriter(IXMLWriter* writer, bool writeXMLHeader,
                                           const wchar_t* elementName)
    : m_writer(writer), m_writeXMLHeader(writeXMLHeader), m_elementName(elementName)
{
}

CXMLAttributesWriter::~CXMLAttributesWriter() = default;

bool CXMLAttributesWriter::write(IAttributes* attributes)
{
    // A missing writer or list produces no output and still gives true.
    if (m_writer == nullptr || attributes == nullptr)
    {
        return true;
    }
    if (m_writeXMLHeader)
    {
        m_writer->writeXMLHeader();
    }
    const wchar_t* elementName = m_elementName != nullptr ? m_elementName : L"attributes";
    m_writer->writeElement(elementName, false);
    m_writer->writeLineBreak();
    writeGroup(attributes);
    m_writer->writeClosingTag(elementName);
    m_writer->writeLineBreak();
    return true;
}

// The tree is walked with a list of the next child to visit at each open
// level instead of by recursion, so that no depth of nesting can exhaust the
// stack.
void CXMLAttributesWriter::writeGroup(IAttributes* attributes)
{
    openGroup(attributes);
    // The last entry belongs to the current group. For a root with children A and B, and C inside
    // A, the list runs {0}, {1,0}, {1,1,0}, {1,1}, {1}, {2,0}, {2}, {}.
    std::vector<std::int32_t> nextChild{0};
    while (!nextChild.empty())
    {
        if (nextChild.back() < attributes->getGroupsCount())
        {
            // The index moves on before the descent, so coming back to this level continues with
            // the next sibling.
            attributes->setGroup(static_cast<std::uint32_t>(nextChild.back()++));
            openGroup(attributes);
            nextChild.push_back(0);
            continue;
        }
        closeGroup(attributes);
        nextChild.pop_back();
        // The starting group was not entered through setGroup(), so it is not popped either.
        if (!nextChild.empty())
        {
            attributes->pop();
        }
    }
}

// A group's opening element (none for an unnamed group) and its attributes.
void CXMLAttributesWriter::openGroup(IAttributes* attributes)
{
    const core::stringw groupName = core::stringc2stringw(attributes->getGroupName());
    if (!groupName.empty())
    {
        m_writer->writeElement(L"group", false, L"name", groupName.c_str());
        m_writer->writeLineBreak();
    }
    for (std::int32_t i = 0; i < attributes->getAttributeCount(); ++i)
    {
        writeAttribute(attributes, i);
        m_writer->writeLineBreak();
    }
}

void CXMLAttributesWriter::closeGroup(IAttributes* attributes)
{
    // This has to agree with the test in openGroup(), or opening and closing tags would no longer
    // match.
    const char* groupName = attributes->getGroupName();
    if (groupName != nullptr && groupName[0] != 0)
    {
        m_writer->writeClosingTag(L"group");
        m_writer->writeLineBreak();
    }
}

void CXMLAttributesWriter::writeAttribute(IAttributes* attributes, std::int32_t index)
{
    const core::stringw name = core::stringc2stringw(attributes->getAttributeName(index));
    const wchar_t* typeName = attributes->getAttributeTypeString(index);
    if (attributes->getAttributeType(index) != EAT_STRINGWARRAY)
    {
        const core::stringw value = attributes->getStringW(index);
        m_writer->writeElement(typeName, true, L"name", name.c_str(), L"value", value.c_str());
        return;
    }
    const SStringWArray strings = attributes->getArray(index);
    // Both lists run in parallel. The strings "a" and "b" give count="2" value0="a" value1="b",
    // the names readStringArray() looks for.
    std::vector<core::stringw> names{L"name", L"count"};
    std::vector<core::stringw> values{
        name, core::stringc2stringw(core::int2stringc(static_cast<std::int32_t>(strings.size())))};
    for (std::size_t i = 0; i < strings.size(); ++i)
    {
        names.push_back(L"value" + core::stringc2stringw(core::int2stringc(static_cast<std::int32_t>(i))));
        values.push_back(strings[i]);
    }
    m_writer->writeElement(typeName, true, names, values);
}

} // namespace travik::io
