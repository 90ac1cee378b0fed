/*
 * Keeps a tree of named groups, each holding an ordered list of typed attributes, with a cursor on
 * one group at a time. The push, pop and setGroup calls move that cursor, and adding, setting,
 * reading and counting apply to the group it stands on, so the same name or index can mean
 * different attributes before and after a move. Add calls append without looking for an equal
 * name, set calls by name update the first match or append, and set calls by index change just
 * what is already there. Values live in the attribute objects, which this class creates, looks up
 * and releases.
 */
#include "engine/io/CAttributes.h"

#include "engine/io/CAttributeImpl.h"
#include "engine/io/CNumbersAttribute.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <utility>

namespace travik::io
{

namespace
{

// Copies text into a caller's buffer, cutting it to fit and ending it with a zero. Both sizes
// count characters, not bytes, which matters for wchar_t. With "hello" (length 5) and size 4,
// count is min(5, 3) = 3 and the buffer ends up as "hel" plus the zero.
template <class Char> void copyCut(const Char* text, std::size_t length, Char* buffer, std::size_t size)
{
    // A size of 0 has to leave here: size - 1 below is unsigned and would wrap to a huge count,
    // and there would be no room even for the final zero.
    if (buffer == nullptr || size == 0)
    {
        return;
    }
    const std::size_t count = std::min(length, size - 1);
    std::copy(text, text + count, buffer);
    buffer[count] = Char(0);
}

} // namespace

// Descendants are released one by one from a work list rather than by
// recursion, so a list read from a file of deeply nested groups cannot
// exhaust the stack when it goes.
void CAttributes::SContext::clear()
{
    // Each attribute in the list carries one reference that belongs to the list, so one drop for
    // each entry balances it.
    for (IAttribute* attribute : Attributes)
    {
        attribute->drop();
    }
    Attributes.clear();
    // The children move into a local list, so this context no longer refers to them while they are
    // being released.
    auto pending = std::move(Children);
    // A moved-from container is valid but its contents are unspecified, so it is emptied
    // explicitly. The root context is used again after a clear and must start with no groups.
    Children.clear();
    while (!pending.empty())
    {
        SContext* context = pending.back();
        pending.pop_back();
        // The grandchildren are taken over before the context is dropped, because it may be gone
        // afterwards. With groups A (holding A1 and A2) and B, the list runs [A, B], then [A],
        // then [A1, A2], and ends empty.
        pending.insert(pending.end(), context->Children.begin(), context->Children.end());
        // The references to these children now belong to the work list. Leaving them here as well
        // would let the context's own clean-up reach the same children a second time.
        context->Children.clear();
        context->drop();
    }
}

// The cursor starts on the root group. Both cursor pointers refer to a member of this very object,
// so a plain memberwise copy would go on pointing into its source. The driver is optional; when
// there is one, a reference is held until the destructor.
CAttributes::CAttributes(video::IVideoDriver* driver)
    : m_root(""), m_current(&m_root), m_attributes(&m_root.Attributes), m_driver(driver)
{
    if (m_driver != nullptr)
    {
        m_driver->grab();
    }
}

CAttributes::~CAttributes()
{
    // The attributes go first, while the driver is still held, because light attributes are
    // created with a pointer to it.
    clear();
    if (m_driver != nullptr)
    {
        m_driver->drop();
    }
}

// The lookup behind every access by name: a linear search of the current group alone, neither its
// parents nor its children. A null name finds nothing. When several attributes share a name the
// earliest added wins, and the later ones can be reached by index only.
IAttribute* CAttributes::getAttributeP(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (IAttribute* attribute : *m_attributes)
    {
        if (attribute->getName() == name)
        {
            return attribute;
        }
    }
    return nullptr;
}

// The lookup behind every access by index. Negative and too large indices both give nullptr, which
// callers turn into a default value or into doing nothing.
IAttribute* CAttributes::getAttributeP(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_attributes->size())
    {
        return nullptr;
    }
    return (*m_attributes)[static_cast<std::size_t>(index)];
}

// Takes over the reference the caller got from new, so callers must not drop the attribute
// themselves. Returning the pointer lets a caller finish the setup in one expression, as the
// addStringAs methods do with setString.
IAttribute* CAttributes::append(IAttribute* attribute)
{
    m_attributes->push_back(attribute);
    return attribute;
}

// The attribute must be in the current group's list: std::find would otherwise yield end(), which
// erase does not accept. Callers meet this by passing what getAttributeP has just returned. Later
// attributes move down one place, so indices obtained earlier may now name a different attribute.
void CAttributes::removeAttribute(IAttribute* attribute)
{
    const auto found = std::find(m_attributes->begin(), m_attributes->end(), attribute);
    m_attributes->erase(found);
    // This gives up the list's reference and may destroy the attribute, so it comes after the
    // entry has left the list.
    attribute->drop();
}

// Shared path of the typed setters by name. An existing attribute keeps its place and its type and
// merely receives the value: a text attribute "size" given the integer 5 stays a text attribute
// whose setInt(5) is called. The make callable runs just when nothing was found, so no object is
// created in vain. Both callables run before this returns, which is why the callers' lambdas can
// capture their arguments by reference.
template <class Make, class Set> void CAttributes::setByName(const char* name, Make make, Set set)
{
    if (IAttribute* attribute = getAttributeP(name))
    {
        set(*attribute);
        return;
    }
    append(make());
}

// The two cursor pointers must change together, since m_attributes is a shortcut to the list
// inside m_current. Changing one alone would have group calls and attribute calls work on
// different groups.
void CAttributes::enterContext(SContext* context)
{
    m_current = context;
    m_attributes = &context->Attributes;
}

// Counts the attributes of the current group; those inside its child groups are not included.
// Valid indices run from 0 to this value less one.
std::int32_t CAttributes::getAttributeCount() const
{
    return static_cast<std::int32_t>(m_attributes->size());
}

// Gives nullptr for an index outside the list, so a caller must check before using the result as
// text.
const char* CAttributes::getAttributeName(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getName().c_str() : nullptr;
}

// A missing attribute reports EAT_UNKNOWN.
E_ATTRIBUTE_KIND CAttributes::getAttributeType(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getType() : EAT_UNKNOWN;
}

E_ATTRIBUTE_KIND CAttributes::getAttributeType(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getType() : EAT_UNKNOWN;
}

// Falls back to the text "unknown" rather than a null pointer, so the result can be printed
// without a check.
const wchar_t* CAttributes::getAttributeTypeString(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getTypeString() : L"unknown";
}

const wchar_t* CAttributes::getAttributeTypeString(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getTypeString() : L"unknown";
}

// The typed getters return a default for a missing attribute, which can equal a stored value such
// as 0 or false. This call tells the two cases apart.
bool CAttributes::existsAttribute(const char* name) const
{
    return getAttributeP(name) != nullptr;
}

// Gives the position of the first attribute with this name, or -1. The name search yields a
// pointer, and a second search for that pointer turns it into an index: in a group holding a, b,
// b, asking for "b" gives 1. The index holds for this group only, and until an earlier attribute
// is removed.
std::int32_t CAttributes::findAttribute(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    if (a == nullptr)
    {
        return -1;
    }
    const auto found = std::find(m_attributes->begin(), m_attributes->end(), a);
    return static_cast<std::int32_t>(found - m_attributes->begin());
}

void CAttributes::clear()
{
    m_root.clear();
    // The cursor may have stood on a group that was just released, so it has to return to the root
    // before anything else uses it. The driver reference is kept, and the object can be filled
    // again.
    enterContext(&m_root);
}

// Enters the child group of this name and creates it first if there is none. Pushing the same name
// twice from the same parent therefore leads back to the same group, with the attributes it
// already has. A null name counts as the empty one.
void CAttributes::push(const char* name)
{
    const char* key = name != nullptr ? name : "";
    for (SContext* child : m_current->Children)
    {
        if (child->Name == key)
        {
            enterContext(child);
            return;
        }
    }
    auto* child = new SContext(key, m_current);
    // The parent's child list keeps the reference from new, and SContext::clear is what gives it
    // back.
    m_current->Children.push_back(child);
    enterContext(child);
}

// Joins name and number without a separator: ("item", 3) enters "item3". For the same reason
// ("item", 12) and ("item1", 2) both enter "item12". A null name leaves the number alone as the
// group's name.
void CAttributes::push(const char* name, std::int32_t number)
{
    const core::stringc key = core::stringc(name != nullptr ? name : "") + core::int2stringc(number);
    push(key.c_str());
}

// Uses the fixed prefix, so push(2) enters the group "group2", the same one that push("group2")
// would enter.
void CAttributes::push(std::int32_t number)
{
    push("group", number);
}

// Goes back to the parent and deletes nothing, so the group left behind can be entered again. At
// the root, which has no parent, the call does nothing, and one pop too many goes unreported.
void CAttributes::pop()
{
    if (m_current->Parent != nullptr)
    {
        enterContext(m_current->Parent);
    }
}

// Counts direct children only, not groups nested deeper. It bounds the index that setGroup
// accepts.
std::int32_t CAttributes::getGroupsCount() const
{
    return static_cast<std::int32_t>(m_current->Children.size());
}

// Enters a child by its position, which is the order in which the groups were first pushed.
// Reading all groups means calling setGroup(i) and then pop() for each i. An index out of range
// leaves the cursor where it is, so a pop() after such a call would leave the current group
// instead.
void CAttributes::setGroup(std::uint32_t index)
{
    if (index < m_current->Children.size())
    {
        enterContext(m_current->Children[index]);
    }
}

// The root group answers with its empty name.
const char* CAttributes::getGroupName() const
{
    return m_current->Name.c_str();
}

// Appends even when the name is already present. The flag is handed to the attribute as it is;
// attributes that the set calls create get false.
void CAttributes::addString(const char* name, const char* value, bool flag)
{
    append(new CStringAttribute(name, value, flag));
}

// Text differs from the other types in that a null value removes the attribute. The four cases:
// found with null removes it, found with text updates it, missing with text appends a new string
// attribute, missing with null does nothing.
void CAttributes::setAttribute(const char* name, const char* value)
{
    IAttribute* a = getAttributeP(name);
    if (a != nullptr && value == nullptr)
    {
        removeAttribute(a);
        return;
    }
    if (a != nullptr)
    {
        a->setString(value);
        return;
    }
    if (value != nullptr)
    {
        append(new CStringAttribute(name, value, false));
    }
}

// Any attribute type can be asked, since the attribute itself supplies the text. A missing one
// gives an empty string.
core::stringc CAttributes::getString(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getString() : core::stringc();
}

// The size counts the closing zero too. A missing attribute still writes to the buffer, leaving an
// empty string there rather than its old contents.
void CAttributes::getString(const char* name, char* buffer, std::size_t size) const
{
    const core::stringc text = getString(name);
    copyCut(text.c_str(), text.size(), buffer, size);
}

core::stringc CAttributes::getString(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getString() : core::stringc();
}

// Here a null value is ignored and removes nothing, unlike in the version by name, so setting by
// index never shifts the other indices.
void CAttributes::setAttribute(std::int32_t index, const char* value)
{
    IAttribute* a = getAttributeP(index);
    if (a != nullptr && value != nullptr)
    {
        a->setString(value);
    }
}

void CAttributes::addString(const char* name, const wchar_t* value, bool flag)
{
    append(new CStringAttribute(name, value, flag));
}

// The wide twin of the char version, with the same removal on null. A bare nullptr would fit both,
// so a caller who wants to remove an attribute has to pass a typed null pointer, such as
// static_cast<const char*>(nullptr).
void CAttributes::setAttribute(const char* name, const wchar_t* value)
{
    IAttribute* a = getAttributeP(name);
    if (a != nullptr && value == nullptr)
    {
        removeAttribute(a);
        return;
    }
    if (a != nullptr)
    {
        a->setString(value);
        return;
    }
    if (value != nullptr)
    {
        append(new CStringAttribute(name, value, false));
    }
}

// The attribute is asked for wide text directly, so the result does not pass through the narrow
// getString.
core::stringw CAttributes::getStringW(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getStringW() : core::stringw();
}

// The size is in wchar_t units, closing zero included, not in bytes; passing sizeof of a wchar_t
// array would overstate the room.
void CAttributes::getStringW(const char* name, wchar_t* buffer, std::size_t size) const
{
    const core::stringw text = getStringW(name);
    copyCut(text.c_str(), text.size(), buffer, size);
}

core::stringw CAttributes::getStringW(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getStringW() : core::stringw();
}

// As with narrow text by index, null is ignored and an index out of range changes nothing.
void CAttributes::setAttribute(std::int32_t index, const wchar_t* value)
{
    IAttribute* a = getAttributeP(index);
    if (a != nullptr && value != nullptr)
    {
        a->setString(value);
    }
}

void CAttributes::addBinary(const char* name, const void* data, std::int32_t length, bool flag)
{
    append(new CBinaryAttribute(name, data, length, flag));
}

// The attribute starts with no data and setString then fills it from the text. It is already in
// the list at that point, so the entry exists whatever the text holds.
void CAttributes::addStringAsBinary(const char* name, const wchar_t* text, bool flag)
{
    append(new CBinaryAttribute(name, nullptr, 0, flag))->setString(text);
}

// With a missing name a new binary attribute is made from data and length; otherwise the existing
// one gets both through setBinary and keeps its own type.
void CAttributes::setAttribute(const char* name, const void* data, std::int32_t length)
{
    setByName(
        name, [&] { return new CBinaryAttribute(name, data, length, false); },
        [&](IAttribute& a) { a.setBinary(data, length); });
}

// Nothing is written when the attribute is missing, and no result reports it. A caller that cannot
// be sure it exists should initialise outData or ask existsAttribute first.
void CAttributes::getBinaryData(const char* name, void* outData, std::int32_t maxLength) const
{
    if (const IAttribute* a = getAttributeP(name))
    {
        a->getBinary(outData, maxLength);
    }
}

void CAttributes::getBinaryData(std::int32_t index, void* outData, std::int32_t maxLength) const
{
    if (const IAttribute* a = getAttributeP(index))
    {
        a->getBinary(outData, maxLength);
    }
}

void CAttributes::setAttribute(std::int32_t index, const void* data, std::int32_t length)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setBinary(data, length);
    }
}

// Stores a whole array of wide strings as one attribute, so it takes up one index in the group
// however many strings it has.
void CAttributes::addArray(const char* name, const SStringWArray& value, bool flag)
{
    append(new CStringWArrayAttribute(name, value, flag));
}

void CAttributes::setAttribute(const char* name, const SStringWArray& value)
{
    setByName(
        name, [&] { return new CStringWArrayAttribute(name, value, false); },
        [&](IAttribute& a) { a.setArray(value); });
}

// A missing attribute gives an empty array, which looks the same as a stored array without
// elements.
SStringWArray CAttributes::getArray(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getArray() : SStringWArray();
}

SStringWArray CAttributes::getArray(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getArray() : SStringWArray();
}

void CAttributes::setAttribute(std::int32_t index, const SStringWArray& value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setArray(value);
    }
}

// The constructor takes no value, so the text and its table of allowed literals follow through
// setEnum on the attribute just appended.
void CAttributes::addEnum(const char* name, const char* value, const char* const* literals, bool flag)
{
    append(new CEnumAttribute(name, flag))->setEnum(value, literals);
}

// Selects by number in two steps: the attribute is first added with an empty value so that it
// receives the literals, then setInt gets the number.
void CAttributes::addEnum(const char* name, std::int32_t value, const char* const* literals, bool flag)
{
    addEnum(name, "", literals, flag);
    // The last entry is the attribute just added, because append puts new ones at the end. Looking
    // it up by name could find an older attribute with the same name.
    m_attributes->back()->setInt(value);
}

// A new attribute gets its value and literals before it joins the list. An existing one receives
// both again, so the caller supplies the literals on every call.
void CAttributes::setAttribute(const char* name, const char* value, const char* const* literals)
{
    setByName(
        name,
        [&]
        {
            auto* attribute = new CEnumAttribute(name, false);
            attribute->setEnum(value, literals);
            return attribute;
        },
        [&](IAttribute& a) { a.setEnum(value, literals); });
}

// Gives nullptr for a missing attribute, where the text getters give an empty string; the result
// needs a check before use.
const char* CAttributes::getEnum(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getEnum() : nullptr;
}

namespace
{

// Finds the position of the attribute's current enum text in the caller's table, which must end
// with a null pointer, as the loop has no other bound. With {"low", "mid", "high", nullptr} and
// the value "mid", entry 0 differs, entry 1 matches, and the result is 1. The comparison is exact,
// including case, and -1 stands for no match.
std::int32_t findLiteral(const IAttribute* attribute, const char* const* literals)
{
    // Beyond a missing attribute or table, the enum text itself can be null, and strcmp must not
    // be given a null pointer.
    if (attribute == nullptr || literals == nullptr || attribute->getEnum() == nullptr)
    {
        return -1;
    }
    for (std::int32_t i = 0; literals[i] != nullptr; ++i)
    {
        if (std::strcmp(literals[i], attribute->getEnum()) == 0)
        {
            return i;
        }
    }
    return -1;
}

void copyLiterals(const IAttribute* attribute, SStringArray& out)
{
    // The type test is what makes the static_cast valid: getLiterals belongs to CEnumAttribute,
    // and an attribute of another class must not be treated as one. When the test fails, out keeps
    // its earlier contents.
    if (attribute != nullptr && attribute->getType() == EAT_ENUM)
    {
        out = static_cast<const CEnumAttribute*>(attribute)->getLiterals();
    }
}

} // namespace

// Matches against the table passed in, not against the literals stored with the attribute, so the
// number follows the caller's order.
std::int32_t CAttributes::getEnum(const char* name, const char* const* literals) const
{
    return findLiteral(getAttributeP(name), literals);
}

std::int32_t CAttributes::getEnum(std::int32_t index, const char* const* literals) const
{
    return findLiteral(getAttributeP(index), literals);
}

const char* CAttributes::getEnum(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getEnum() : nullptr;
}

// On success the previous contents of out are replaced, not extended. A missing or non-enum
// attribute leaves out untouched, so a reused array can still show an earlier result.
void CAttributes::getAttributeEnumerationLiteralsOfEnumeration(const char* name, SStringArray& out) const
{
    copyLiterals(getAttributeP(name), out);
}

void CAttributes::getAttributeEnumerationLiteralsOfEnumeration(std::int32_t index, SStringArray& out) const
{
    copyLiterals(getAttributeP(index), out);
}

// Both the value and the literals are replaced together; there is no form here that changes the
// text and keeps the table.
void CAttributes::setAttribute(std::int32_t index, const char* value, const char* const* literals)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setEnum(value, literals);
    }
}

// Adding the same name twice keeps both. After addInt("x", 1) and addInt("x", 2) in an empty group
// the count is 2, getInt("x") reads the first and getInt(1) the second, and setAttribute("x", 3)
// changes the first.
void CAttributes::addInt(const char* name, std::int32_t value, bool flag)
{
    append(new CIntAttribute(name, value, flag));
}

// The zero is only a starting value that lets the attribute exist; setString then reads the text
// into it. The addStringAs methods for the other types work the same way, and the attribute's
// class decides how the text is understood.
void CAttributes::addStringAsInt(const char* name, const wchar_t* text, bool flag)
{
    append(new CIntAttribute(name, std::int32_t(), flag))->setString(text);
}

// The type of the argument picks the overload and so the type of a new attribute. A double such as
// 1.5 converts equally well to int, float and bool among the overloads here, so callers need to
// write 1.5f.
void CAttributes::setAttribute(const char* name, std::int32_t value)
{
    setByName(
        name, [&] { return new CIntAttribute(name, value, false); }, [&](IAttribute& a) { a.setInt(value); });
}

// A missing attribute reads as 0, the same as a stored 0.
std::int32_t CAttributes::getInt(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getInt() : 0;
}

std::int32_t CAttributes::getInt(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getInt() : 0;
}

// Changes an attribute that exists and never creates one, as an index carries no name to create it
// with.
void CAttributes::setAttribute(std::int32_t index, std::int32_t value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setInt(value);
    }
}

void CAttributes::addFloat(const char* name, float value, bool flag)
{
    append(new CFloatAttribute(name, value, flag));
}

void CAttributes::addStringAsFloat(const char* name, const wchar_t* text, bool flag)
{
    append(new CFloatAttribute(name, float(), flag))->setString(text);
}

// A new attribute is a float one, but an existing integer attribute of this name stays an integer
// attribute and gets the number through setFloat.
void CAttributes::setAttribute(const char* name, float value)
{
    setByName(
        name, [&] { return new CFloatAttribute(name, value, false); },
        [&](IAttribute& a) { a.setFloat(value); });
}

float CAttributes::getFloat(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getFloat() : 0.f;
}

float CAttributes::getFloat(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getFloat() : 0.f;
}

void CAttributes::setAttribute(std::int32_t index, float value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setFloat(value);
    }
}

void CAttributes::addBool(const char* name, bool value, bool flag)
{
    append(new CBoolAttribute(name, value, flag));
}

void CAttributes::addStringAsBool(const char* name, const wchar_t* text, bool flag)
{
    append(new CBoolAttribute(name, bool(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, bool value)
{
    setByName(
        name, [&] { return new CBoolAttribute(name, value, false); },
        [&](IAttribute& a) { a.setBool(value); });
}

// A missing attribute reads as false. For an option that should default to true, ask
// existsAttribute first.
bool CAttributes::getBool(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getBool() : false;
}

bool CAttributes::getBool(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getBool() : false;
}

void CAttributes::setAttribute(std::int32_t index, bool value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setBool(value);
    }
}

void CAttributes::addColor(const char* name, video::SColor value, bool flag)
{
    append(new CColorAttribute(name, value, flag));
}

void CAttributes::addStringAsColor(const char* name, const wchar_t* text, bool flag)
{
    append(new CColorAttribute(name, video::SColor(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, video::SColor value)
{
    setByName(
        name, [&] { return new CColorAttribute(name, value, false); },
        [&](IAttribute& a) { a.setColor(value); });
}

// The fallback is the colour built from a packed value of 0, spelled out rather than left to the
// default constructor.
video::SColor CAttributes::getColor(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getColor() : video::SColor(0u);
}

video::SColor CAttributes::getColor(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getColor() : video::SColor(0u);
}

void CAttributes::setAttribute(std::int32_t index, video::SColor value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setColor(value);
    }
}

void CAttributes::addColorf(const char* name, video::SColorf value, bool flag)
{
    append(new CColorfAttribute(name, value, flag));
}

void CAttributes::addStringAsColorf(const char* name, const wchar_t* text, bool flag)
{
    append(new CColorfAttribute(name, video::SColorf(), flag))->setString(text);
}

// Integer and float colours share the method name setColor on the attribute, and the argument type
// chooses between them. The two differ when creating: this one makes a CColorfAttribute.
void CAttributes::setAttribute(const char* name, video::SColorf value)
{
    setByName(
        name, [&] { return new CColorfAttribute(name, value, false); },
        [&](IAttribute& a) { a.setColor(value); });
}

// The fallback has 1 as its last component, unlike getColor, whose fallback has all bits zero. A
// missing colour therefore does not read the same through the two getters.
video::SColorf CAttributes::getColorf(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getColorf() : video::SColorf(0, 0, 0, 1);
}

video::SColorf CAttributes::getColorf(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getColorf() : video::SColorf(0, 0, 0, 1);
}

void CAttributes::setAttribute(std::int32_t index, video::SColorf value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setColor(value);
    }
}

void CAttributes::addVector2di(const char* name, core::vector2di value, bool flag)
{
    append(new CVector2DIAttribute(name, value, flag));
}

void CAttributes::addStringAsVector2di(const char* name, const wchar_t* text, bool flag)
{
    append(new CVector2DIAttribute(name, core::vector2di(), flag))->setString(text);
}

// Vectors and positions are separate attribute types even when both hold two integers, so whether
// a vector2di or a position2d is passed decides which kind a new attribute becomes.
void CAttributes::setAttribute(const char* name, core::vector2di value)
{
    setByName(
        name, [&] { return new CVector2DIAttribute(name, value, false); },
        [&](IAttribute& a) { a.setVector2di(value); });
}

// The fallback is whatever the vector's default constructor yields. The other vector getters
// follow the same rule.
core::vector2di CAttributes::getVector2di(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getVector2di() : core::vector2di();
}

core::vector2di CAttributes::getVector2di(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getVector2di() : core::vector2di();
}

void CAttributes::setAttribute(std::int32_t index, core::vector2di value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setVector2di(value);
    }
}

void CAttributes::addVector3di(const char* name, core::vector3di value, bool flag)
{
    append(new CVector3DIAttribute(name, value, flag));
}

void CAttributes::addStringAsVector3di(const char* name, const wchar_t* text, bool flag)
{
    append(new CVector3DIAttribute(name, core::vector3di(), flag))->setString(text);
}

// The number of components is part of the attribute's type: a name first set with two components
// keeps its two-component attribute and just receives a setVector3di call.
void CAttributes::setAttribute(const char* name, core::vector3di value)
{
    setByName(
        name, [&] { return new CVector3DIAttribute(name, value, false); },
        [&](IAttribute& a) { a.setVector3di(value); });
}

core::vector3di CAttributes::getVector3di(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getVector3di() : core::vector3di();
}

core::vector3di CAttributes::getVector3di(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getVector3di() : core::vector3di();
}

void CAttributes::setAttribute(std::int32_t index, core::vector3di value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setVector3di(value);
    }
}

// There is no short alias for the four-component integer vector here, so the template type is
// written out; the float version uses vector4df.
void CAttributes::addVector4di(const char* name, core::vector4d<std::int32_t> value, bool flag)
{
    append(new CVector4DIAttribute(name, value, flag));
}

void CAttributes::addStringAsVector4di(const char* name, const wchar_t* text, bool flag)
{
    append(new CVector4DIAttribute(name, core::vector4d<std::int32_t>(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector4d<std::int32_t> value)
{
    setByName(
        name, [&] { return new CVector4DIAttribute(name, value, false); },
        [&](IAttribute& a) { a.setVector4di(value); });
}

core::vector4d<std::int32_t> CAttributes::getVector4di(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getVector4di() : core::vector4d<std::int32_t>();
}

core::vector4d<std::int32_t> CAttributes::getVector4di(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getVector4di() : core::vector4d<std::int32_t>();
}

void CAttributes::setAttribute(std::int32_t index, core::vector4d<std::int32_t> value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setVector4di(value);
    }
}

void CAttributes::addVector2d(const char* name, core::vector2df value, bool flag)
{
    append(new CVector2DAttribute(name, value, flag));
}

void CAttributes::addStringAsVector2d(const char* name, const wchar_t* text, bool flag)
{
    append(new CVector2DAttribute(name, core::vector2df(), flag))->setString(text);
}

// Float vectors go through setVector2d and integer ones through setVector2di. Mixing the two up in
// a lambda could still compile if the vector types convert, so the pair has to be kept matched.
void CAttributes::setAttribute(const char* name, core::vector2df value)
{
    setByName(
        name, [&] { return new CVector2DAttribute(name, value, false); },
        [&](IAttribute& a) { a.setVector2d(value); });
}

core::vector2df CAttributes::getVector2d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getVector2d() : core::vector2df();
}

core::vector2df CAttributes::getVector2d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getVector2d() : core::vector2df();
}

void CAttributes::setAttribute(std::int32_t index, core::vector2df value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setVector2d(value);
    }
}

void CAttributes::addVector3d(const char* name, core::vector3df value, bool flag)
{
    append(new CVector3DAttribute(name, value, flag));
}

void CAttributes::addStringAsVector3d(const char* name, const wchar_t* text, bool flag)
{
    append(new CVector3DAttribute(name, core::vector3df(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector3df value)
{
    setByName(
        name, [&] { return new CVector3DAttribute(name, value, false); },
        [&](IAttribute& a) { a.setVector3d(value); });
}

core::vector3df CAttributes::getVector3d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getVector3d() : core::vector3df();
}

core::vector3df CAttributes::getVector3d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getVector3d() : core::vector3df();
}

void CAttributes::setAttribute(std::int32_t index, core::vector3df value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setVector3d(value);
    }
}

void CAttributes::addVector4d(const char* name, core::vector4df value, bool flag)
{
    append(new CVector4DAttribute(name, value, flag));
}

void CAttributes::addStringAsVector4d(const char* name, const wchar_t* text, bool flag)
{
    append(new CVector4DAttribute(name, core::vector4df(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector4df value)
{
    setByName(
        name, [&] { return new CVector4DAttribute(name, value, false); },
        [&](IAttribute& a) { a.setVector4d(value); });
}

core::vector4df CAttributes::getVector4d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getVector4d() : core::vector4df();
}

core::vector4df CAttributes::getVector4d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getVector4d() : core::vector4df();
}

void CAttributes::setAttribute(std::int32_t index, core::vector4df value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setVector4d(value);
    }
}

void CAttributes::addPosition2d(const char* name, core::position2d<std::int32_t> value, bool flag)
{
    append(new CPosition2DAttribute(name, value, flag));
}

void CAttributes::addStringAsPosition2d(const char* name, const wchar_t* text, bool flag)
{
    append(new CPosition2DAttribute(name, core::position2d<std::int32_t>(), flag))->setString(text);
}

// The attribute's own accessors are called setPosition and getPosition, without the 2d suffix used
// by this class.
void CAttributes::setAttribute(const char* name, core::position2d<std::int32_t> value)
{
    setByName(
        name, [&] { return new CPosition2DAttribute(name, value, false); },
        [&](IAttribute& a) { a.setPosition(value); });
}

core::position2d<std::int32_t> CAttributes::getPosition2d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getPosition() : core::position2d<std::int32_t>();
}

core::position2d<std::int32_t> CAttributes::getPosition2d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getPosition() : core::position2d<std::int32_t>();
}

void CAttributes::setAttribute(std::int32_t index, core::position2d<std::int32_t> value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setPosition(value);
    }
}

// The rectangle is handed on as given; nothing at this level reorders or checks its corners.
void CAttributes::addRect(const char* name, core::rect<std::int32_t> value, bool flag)
{
    append(new CRectAttribute(name, value, flag));
}

void CAttributes::addStringAsRect(const char* name, const wchar_t* text, bool flag)
{
    append(new CRectAttribute(name, core::rect<std::int32_t>(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, core::rect<std::int32_t> value)
{
    setByName(
        name, [&] { return new CRectAttribute(name, value, false); },
        [&](IAttribute& a) { a.setRect(value); });
}

core::rect<std::int32_t> CAttributes::getRect(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getRect() : core::rect<std::int32_t>();
}

core::rect<std::int32_t> CAttributes::getRect(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getRect() : core::rect<std::int32_t>();
}

void CAttributes::setAttribute(std::int32_t index, core::rect<std::int32_t> value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setRect(value);
    }
}

void CAttributes::addMatrix(const char* name, const core::matrix4& value, bool flag)
{
    append(new CMatrixAttribute(name, value, flag));
}

void CAttributes::addStringAsMatrix(const char* name, const wchar_t* text, bool flag)
{
    append(new CMatrixAttribute(name, core::matrix4(), flag))->setString(text);
}

// Matrices are passed by reference and the lambdas capture that reference, so nothing is copied on
// the way to the attribute's constructor or setMatrix.
void CAttributes::setAttribute(const char* name, const core::matrix4& value)
{
    setByName(
        name, [&] { return new CMatrixAttribute(name, value, false); },
        [&](IAttribute& a) { a.setMatrix(value); });
}

core::matrix4 CAttributes::getMatrix(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getMatrix() : core::matrix4();
}

core::matrix4 CAttributes::getMatrix(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getMatrix() : core::matrix4();
}

void CAttributes::setAttribute(std::int32_t index, const core::matrix4& value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setMatrix(value);
    }
}

void CAttributes::addQuaternion(const char* name, core::quaternion value, bool flag)
{
    append(new CQuaternionAttribute(name, value, flag));
}

void CAttributes::addStringAsQuaternion(const char* name, const wchar_t* text, bool flag)
{
    append(new CQuaternionAttribute(name, core::quaternion(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, core::quaternion value)
{
    setByName(
        name, [&] { return new CQuaternionAttribute(name, value, false); },
        [&](IAttribute& a) { a.setQuaternion(value); });
}

// The fallback is written out as (0, 1, 0, 0) and does not come from the default constructor that
// addStringAsQuaternion starts from. Both getters must keep the same numbers, or a missing
// attribute would read differently by name and by index.
core::quaternion CAttributes::getQuaternion(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getQuaternion() : core::quaternion(0, 1, 0, 0);
}

core::quaternion CAttributes::getQuaternion(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getQuaternion() : core::quaternion(0, 1, 0, 0);
}

void CAttributes::setAttribute(std::int32_t index, core::quaternion value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setQuaternion(value);
    }
}

void CAttributes::addBox3d(const char* name, const core::aabbox3d<float>& value, bool flag)
{
    append(new CBBoxAttribute(name, value, flag));
}

void CAttributes::addStringAsBox3d(const char* name, const wchar_t* text, bool flag)
{
    append(new CBBoxAttribute(name, core::aabbox3d<float>(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::aabbox3d<float>& value)
{
    setByName(
        name, [&] { return new CBBoxAttribute(name, value, false); },
        [&](IAttribute& a) { a.setBBox(value); });
}

// A missing box reads as six zeros, a box of no extent at the origin. Merging such a result into
// other bounds would pull in the origin, so check existsAttribute first where that matters.
core::aabbox3d<float> CAttributes::getBox3d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getBBox() : core::aabbox3d<float>(0, 0, 0, 0, 0, 0);
}

core::aabbox3d<float> CAttributes::getBox3d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getBBox() : core::aabbox3d<float>(0, 0, 0, 0, 0, 0);
}

void CAttributes::setAttribute(std::int32_t index, const core::aabbox3d<float>& value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setBBox(value);
    }
}

void CAttributes::addPlane3d(const char* name, const core::plane3d<float>& value, bool flag)
{
    append(new CPlaneAttribute(name, value, flag));
}

void CAttributes::addStringAsPlane3d(const char* name, const wchar_t* text, bool flag)
{
    append(new CPlaneAttribute(name, core::plane3d<float>(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::plane3d<float>& value)
{
    setByName(
        name, [&] { return new CPlaneAttribute(name, value, false); },
        [&](IAttribute& a) { a.setPlane(value); });
}

// As with quaternions, the fallback is given explicitly, here as 0, 1, 0 and a negative zero,
// which compares equal to 0. The version by index repeats it and has to stay the same.
core::plane3d<float> CAttributes::getPlane3d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getPlane() : core::plane3d<float>(0.f, 1.f, 0.f, -0.f);
}

core::plane3d<float> CAttributes::getPlane3d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getPlane() : core::plane3d<float>(0.f, 1.f, 0.f, -0.f);
}

void CAttributes::setAttribute(std::int32_t index, const core::plane3d<float>& value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setPlane(value);
    }
}

void CAttributes::addTriangle3d(const char* name, const core::triangle3d<float>& value, bool flag)
{
    append(new CTriangleAttribute(name, value, flag));
}

void CAttributes::addStringAsTriangle3d(const char* name, const wchar_t* text, bool flag)
{
    append(new CTriangleAttribute(name, core::triangle3d<float>(), flag))->setString(text);
}

// The three points travel as a single value, so an update replaces the whole triangle; changing
// one corner means reading it, editing the copy and setting it again.
void CAttributes::setAttribute(const char* name, const core::triangle3d<float>& value)
{
    setByName(
        name, [&] { return new CTriangleAttribute(name, value, false); },
        [&](IAttribute& a) { a.setTriangle(value); });
}

core::triangle3d<float> CAttributes::getTriangle3d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getTriangle() : core::triangle3d<float>();
}

core::triangle3d<float> CAttributes::getTriangle3d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getTriangle() : core::triangle3d<float>();
}

void CAttributes::setAttribute(std::int32_t index, const core::triangle3d<float>& value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setTriangle(value);
    }
}

// Two- and three-dimensional lines are separate attribute types with their own accessors,
// setLine2d and setLine3d.
void CAttributes::addLine2d(const char* name, core::line2df value, bool flag)
{
    append(new CLine2dAttribute(name, value, flag));
}

void CAttributes::addStringAsLine2d(const char* name, const wchar_t* text, bool flag)
{
    append(new CLine2dAttribute(name, core::line2df(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, core::line2df value)
{
    setByName(
        name, [&] { return new CLine2dAttribute(name, value, false); },
        [&](IAttribute& a) { a.setLine2d(value); });
}

core::line2df CAttributes::getLine2d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getLine2d() : core::line2df();
}

core::line2df CAttributes::getLine2d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getLine2d() : core::line2df();
}

void CAttributes::setAttribute(std::int32_t index, core::line2df value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setLine2d(value);
    }
}

void CAttributes::addLine3d(const char* name, const core::line3df& value, bool flag)
{
    append(new CLine3dAttribute(name, value, flag));
}

void CAttributes::addStringAsLine3d(const char* name, const wchar_t* text, bool flag)
{
    append(new CLine3dAttribute(name, core::line3df(), flag))->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::line3df& value)
{
    setByName(
        name, [&] { return new CLine3dAttribute(name, value, false); },
        [&](IAttribute& a) { a.setLine3d(value); });
}

// A missing line gives the default-constructed one, which a caller cannot tell from a stored line
// of the same value.
core::line3df CAttributes::getLine3d(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getLine3d() : core::line3df();
}

core::line3df CAttributes::getLine3d(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getLine3d() : core::line3df();
}

void CAttributes::setAttribute(std::int32_t index, const core::line3df& value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setLine3d(value);
    }
}

// Lights are the one type whose attribute also needs the driver given to this list's constructor.
// That driver may be null, and is then passed on as null.
void CAttributes::addLight(const char* name, const boost::intrusive_ptr<video::CLight>& value, bool flag)
{
    append(new CLightAttribute(name, value, m_driver, flag));
}

// The attribute starts without a light, and setString on it has the text and the driver to work
// with.
void CAttributes::addStringAsLight(const char* name, const wchar_t* text, bool flag)
{
    append(new CLightAttribute(name, nullptr, m_driver, flag))->setString(text);
}

// An empty pointer is passed on as a value: it does not remove the attribute, as a null text
// would.
void CAttributes::setAttribute(const char* name, const boost::intrusive_ptr<video::CLight>& value)
{
    setByName(
        name, [&] { return new CLightAttribute(name, value, m_driver, false); },
        [&](IAttribute& a) { a.setLight(value); });
}

// The result holds a reference of its own, so the light stays alive for the caller even if the
// attribute is removed or the list cleared. A missing attribute gives an empty pointer, so test it
// before use.
boost::intrusive_ptr<video::CLight> CAttributes::getLight(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getLight() : nullptr;
}

boost::intrusive_ptr<video::CLight> CAttributes::getLight(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getLight() : nullptr;
}

void CAttributes::setAttribute(std::int32_t index, const boost::intrusive_ptr<video::CLight>& value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setLight(value);
    }
}

// The pointer is handed on without being dereferenced and without taking a reference, so the
// caller looks after the lifetime of what it points to.
void CAttributes::addUserPointer(const char* name, void* value, bool flag)
{
    append(new CUserPointerAttribute(name, value, flag));
}

void CAttributes::addStringAsUserPointer(const char* name, const wchar_t* text, bool flag)
{
    append(new CUserPointerAttribute(name, nullptr, flag))->setString(text);
}

// Null is a value like any other here and is stored; removing an attribute is left to the text
// overloads.
void CAttributes::setAttribute(const char* name, void* value)
{
    setByName(
        name, [&] { return new CUserPointerAttribute(name, value, false); },
        [&](IAttribute& a) { a.setUserPointer(value); });
}

// The type of the pointed-to object is not recorded at this level, so the caller must cast back to
// the type it stored. Null can mean a missing attribute as well as a stored null.
void* CAttributes::getUserPointer(const char* name) const
{
    const IAttribute* a = getAttributeP(name);
    return a != nullptr ? a->getUserPointer() : nullptr;
}

void* CAttributes::getUserPointer(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    return a != nullptr ? a->getUserPointer() : nullptr;
}

void CAttributes::setAttribute(std::int32_t index, void* value)
{
    if (IAttribute* a = getAttributeP(index))
    {
        a->setUserPointer(value);
    }
}
} // namespace travik::io
