/*
 * Keeps named, typed values in a tree of groups and gives access to them by name or by position. A
 * cursor, m_current, selects one group; push, pop and setGroup move it, and lookups, additions and
 * counts see that group alone. Each group holds its attributes in order of addition, beside an
 * index from a name to the first attribute bearing it. The many typed methods are thin: they name
 * a kind, a setter or a getter and leave the work to add, read, writeNamed and writeAt. Groups own
 * their attributes and child groups through one reference each, released by clear.
 */
#include "engine/io/attributes/CAttributes.h"

#include "engine/io/attributes/CAttributeImpl.h"
#include "engine/io/attributes/CNumbersAttribute.h"
#include "engine/video/CLight.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <type_traits>
#include <utility>

namespace travik::io
{

namespace
{

// Copies as much of the text as fits and terminates it; size counts characters of the buffer's own
// type, not bytes. A null buffer or a size of 0 is left alone.
template <class Char> void copyCut(const Char* text, std::size_t length, Char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
    {
        return;
    }
    // One place is kept for the terminator: "hello" into a buffer of 4 gives "hel". The
    // subtraction cannot wrap, since a size of 0 has already returned.
    const std::size_t count = std::min(length, size - 1);
    std::copy(text, text + count, buffer);
    buffer[count] = Char(0);
}

// Finds the attribute's text in the caller's literals, not in those the attribute holds. The array
// must end with a null entry, which stops the loop.
std::int32_t findLiteral(const IAttribute* attribute, const char* const* literals)
{
    if (attribute == nullptr || literals == nullptr || attribute->getEnum() == nullptr)
    {
        return -1;
    }
    for (std::int32_t i = 0; literals[i] != nullptr; ++i)
    {
        // Letter case counts here, while CEnumAttribute::getInt ignores it. A value "Low" against
        // the literal "low" gives -1 from this search but a position from getInt.
        if (std::strcmp(literals[i], attribute->getEnum()) == 0)
        {
            return i;
        }
    }
    return -1;
}

void copyLiterals(const IAttribute* attribute, SStringArray& out)
{
    // The type check is what makes the cast below valid, so EAT_ENUM must be reported by
    // CEnumAttribute or a class derived from it. For other kinds, and for no attribute, out keeps
    // what it held.
    if (attribute != nullptr && attribute->getType() == EAT_ENUM)
    {
        out = static_cast<const CEnumAttribute*>(attribute)->getLiterals();
    }
}

} // namespace

// Descendants are released one by one from a work list rather than by
// recursion, so a list read from a file of deeply nested groups cannot
// exhaust the stack when it goes.
void CAttributes::SContext::clear()
{
    // The list holds one reference to each attribute, taken over when add created it. An attribute
    // that someone else has also grabbed outlives this call.
    for (IAttribute* attribute : Attributes)
    {
        attribute->drop();
    }
    Attributes.clear();
    FirstByName.clear();
    ChildrenByName.clear();
    // The child groups move to the work list, and the member is then cleared explicitly, so this
    // group holds none of them while they are being released.
    auto pending = std::move(Children);
    Children.clear();
    while (!pending.empty())
    {
        SContext* context = pending.back();
        pending.pop_back();
        // The grandchildren must be taken over before their parent is dropped. For a root holding
        // A, and A holding B, the list goes from [A] to [B] to empty.
        pending.insert(pending.end(), context->Children.begin(), context->Children.end());
        // Ownership has passed to the work list; emptying the group's own list keeps its children
        // from being released a second time when the group goes.
        context->Children.clear();
        context->drop();
    }
}

// The root group is a member with an empty name and is not allocated like the others, so m_current
// has a group to point at from the start and is never null.
CAttributes::CAttributes(video::IVideoDriver* driver) : m_root(""), m_current(&m_root), m_driver(driver) {}

CAttributes::~CAttributes()
{
    clear();
}

IAttribute* CAttributes::getAttributeP(const char* name) const
{
    // A null or unknown name becomes index -1, which the overload below turns into a null pointer.
    // Callers therefore need a single null check for either form of lookup.
    return getAttributeP(findAttribute(name));
}

IAttribute* CAttributes::getAttributeP(std::int32_t index) const
{
    // The sign is tested before the cast to an unsigned type. The pointer returned is borrowed: it
    // stays valid only while the list, or another holder, keeps its reference.
    if (index < 0 || static_cast<std::size_t>(index) >= m_current->Attributes.size())
    {
        return nullptr;
    }
    return m_current->Attributes[static_cast<std::size_t>(index)];
}

void CAttributes::removeAttribute(IAttribute* attribute)
{
    auto& attributes = m_current->Attributes;
    // The attribute must be in the current group, since erase needs a place that std::find has
    // really found. writeText meets this by looking the attribute up in the same group just
    // before.
    attributes.erase(std::find(attributes.begin(), attributes.end(), attribute));
    // The places after it moved down: the index is made again (removals are
    // rare, a null text given by name).
    auto& index = m_current->FirstByName;
    index.clear();
    for (std::size_t i = 0; i < attributes.size(); ++i)
    {
        // emplace leaves an existing entry alone, so going from front to back keeps the first of
        // equal names. Removing the first "a" from a, b, a leaves b at 0 and a at 1.
        index.emplace(attributes[i]->getName(), static_cast<std::int32_t>(i));
    }
    // The reference is given up last, once neither the list nor the index refers to the attribute.
    attribute->drop();
}

// Every kind is built from its name, its value's parts and the flag; the
// texture and light kinds also hold the driver, and an enumeration takes its
// value and literals once it exists.
template <class Kind, class... Values>
IAttribute* CAttributes::make(const char* name, bool flag, const Values&... values) const
{
    // The branch is chosen at compile time, so each kind needs only the constructor its own branch
    // calls. The argument order is fixed: name, value parts, the driver where one is taken, then
    // the flag.
    if constexpr (std::is_same_v<Kind, CTextureAttribute> || std::is_same_v<Kind, CLightAttribute>)
    {
        return new Kind(name, values..., m_driver.get(), flag);
    }
    else if constexpr (std::is_same_v<Kind, CEnumAttribute>)
    {
        // The attribute is created empty, and setEnum then takes the value text and the literals
        // together, so whatever add returns already has its literals.
        IAttribute* attribute = new Kind(name, flag);
        attribute->setEnum(values...);
        return attribute;
    }
    else
    {
        return new Kind(name, values..., flag);
    }
}

template <class Kind, class... Values>
IAttribute* CAttributes::add(const char* name, bool flag, const Values&... values)
{
    // No search for the name is made: add appends even when the name is taken. Code that wants to
    // replace a value goes through writeNamed instead.
    IAttribute* attribute = make<Kind>(name, flag, values...);
    // The list takes over the reference that came with creation. The pointer returned below is for
    // immediate use by the caller, such as setting a text, and must not be dropped by it.
    m_current->Attributes.push_back(attribute);
    // A name already present keeps answering with its first attribute.
    m_current->FirstByName.emplace(attribute->getName(),
                                   static_cast<std::int32_t>(m_current->Attributes.size() - 1));
    return attribute;
}

template <class Key, class Value>
Value CAttributes::read(Key key, Value (IAttribute::*getter)() const,
                        std::type_identity_t<Value> fallback) const
{
    // The key's type picks the lookup, by name or by index. The call through the member pointer is
    // still virtual, so the kind that is actually stored does the conversion.
    const IAttribute* attribute = getAttributeP(key);
    // The fallback takes no part in deducing Value, which comes from the getter alone; that is why
    // callers can pass a plain nullptr or 0.
    return attribute != nullptr ? (attribute->*getter)() : fallback;
}

template <class Kind, class... Args>
void CAttributes::writeNamed(const char* name, void (IAttribute::*setter)(Args...),
                             std::type_identity_t<Args>... values)
{
    // An attribute that exists keeps its kind and converts the new value itself. Writing 2.7f to a
    // name that holds an int attribute stores 2 and does not turn it into a float attribute.
    if (IAttribute* attribute = getAttributeP(name))
    {
        (attribute->*setter)(values...);
        return;
    }
    // Reached only when the name is not in the current group; the same name in a parent or child
    // group is not considered. Attributes made this way carry a false flag.
    add<Kind>(name, false, values...);
}

template <class... Args>
void CAttributes::writeAt(std::int32_t index, void (IAttribute::*setter)(Args...),
                          std::type_identity_t<Args>... values)
{
    // Unlike the form by name, an index outside the list writes nothing and adds nothing, since
    // there would be no name to give a new attribute.
    if (IAttribute* attribute = getAttributeP(index))
    {
        (attribute->*setter)(values...);
    }
}

// A null text removes the attribute; a text for a name that holds none adds
// a string attribute of the text's width.
template <class Char> void CAttributes::writeText(const char* name, const Char* value)
{
    if (value != nullptr)
    {
        // setString exists for narrow and wide text, so its address alone is ambiguous; naming the
        // parameter type selects the overload of the right width.
        writeNamed<CStringAttribute, const Char*>(name, &IAttribute::setString, value);
        return;
    }
    // Only the first attribute of that name goes. If a second one bears the same name, it becomes
    // the one that later lookups find.
    if (IAttribute* attribute = getAttributeP(name))
    {
        removeAttribute(attribute);
    }
}

std::int32_t CAttributes::getAttributeCount() const
{
    // Counts the attributes directly in the current group. A loop over indices has to stay in one
    // group, and removing an attribute shifts the positions after it down by one.
    return static_cast<std::int32_t>(m_current->Attributes.size());
}

const char* CAttributes::getAttributeName(std::int32_t index) const
{
    const IAttribute* a = getAttributeP(index);
    // Null marks an index outside the list, so a caller can tell it from an attribute whose name
    // is empty.
    return a != nullptr ? a->getName().c_str() : nullptr;
}

E_ATTRIBUTE_KIND CAttributes::getAttributeType(const char* name) const
{
    // EAT_UNKNOWN stands for a missing attribute, so the type can be asked for without checking
    // first that the name exists.
    return read(name, &IAttribute::getType, EAT_UNKNOWN);
}

E_ATTRIBUTE_KIND CAttributes::getAttributeType(std::int32_t index) const
{
    return read(index, &IAttribute::getType, EAT_UNKNOWN);
}

const wchar_t* CAttributes::getAttributeTypeString(const char* name) const
{
    // The fallback is the same word that getAttributeTypeName gives for a kind outside its table.
    return read(name, &IAttribute::getTypeString, L"unknown");
}

const wchar_t* CAttributes::getAttributeTypeString(std::int32_t index) const
{
    return read(index, &IAttribute::getTypeString, L"unknown");
}

bool CAttributes::existsAttribute(const char* name) const
{
    // This is the way to tell a missing attribute from one that holds the fallback value, such as
    // an int that really is 0.
    return findAttribute(name) >= 0;
}

std::int32_t CAttributes::findAttribute(const char* name) const
{
    // Null has to be caught here because a string_view cannot be built from a null pointer.
    if (name == nullptr)
    {
        return -1;
    }
    const auto found = m_current->FirstByName.find(std::string_view(name));
    if (found == m_current->FirstByName.end())
    {
        return -1;
    }
    // The index is that of the first attribute with this name. It holds for the current group
    // only, and only until an attribute is removed or the list is cleared.
    return found->second;
}

void CAttributes::clear()
{
    m_root.clear();
    // The cursor may have been in a child group that has just been released, so it has to return
    // to the root, the one group that survives.
    m_current = &m_root;
}

void CAttributes::push(const char* name)
{
    // A null name is treated as the empty one, so both lead to the same child group.
    const std::string_view key = name != nullptr ? name : "";
    const auto found = m_current->ChildrenByName.find(key);
    // Entering a name again returns to the existing group, and further attributes are appended
    // there. Within one parent, child names are therefore unique.
    if (found != m_current->ChildrenByName.end())
    {
        m_current = found->second;
        return;
    }
    // The new group starts with the reference that its parent's Children list owns. The parent
    // pointer is what pop follows back.
    auto* child = new SContext(core::stringc(key).c_str(), m_current);
    m_current->Children.push_back(child);
    // The key is taken from the child's own name, which lasts as long as the child does, and not
    // from the caller's text.
    m_current->ChildrenByName.emplace(child->Name, child);
    m_current = child;
}

void CAttributes::push(const char* name, std::int32_t number)
{
    // The number is appended without a separator: ("item", 3) enters "item3", the same group that
    // push("item3") enters. A name ending in a digit can meet another pair, as ("a1", 2) and ("a",
    // 12) both give "a12".
    const core::stringc key = core::stringc(name != nullptr ? name : "") + core::int2stringc(number);
    push(key.c_str());
}

void CAttributes::push(std::int32_t number)
{
    // Shorthand for unnamed, numbered groups: push(0) enters "group0".
    push("group", number);
}

void CAttributes::pop()
{
    // The root has no parent, so a pop too many leaves the cursor there. Each push or successful
    // setGroup needs one pop to get back to where it began.
    if (m_current->Parent != nullptr)
    {
        m_current = m_current->Parent;
    }
}

std::int32_t CAttributes::getGroupsCount() const
{
    return static_cast<std::int32_t>(m_current->Children.size());
}

void CAttributes::setGroup(std::uint32_t index)
{
    // Groups are numbered in the order they were first pushed. An index past the end leaves the
    // cursor where it is, so a pop afterwards would leave the current group; check against
    // getGroupsCount first.
    if (index < m_current->Children.size())
    {
        m_current = m_current->Children[index];
    }
}

const char* CAttributes::getGroupName() const
{
    // The root answers with an empty name. The pointer refers to the group's own text and is good
    // only until the group is released.
    return m_current->Name.c_str();
}

void CAttributes::addString(const char* name, const char* value, bool flag)
{
    // Adds a second attribute if the name is taken, and lookups by name go on finding the first.
    // The narrow overload makes an attribute that holds narrow text.
    add<CStringAttribute>(name, flag, value);
}

void CAttributes::setAttribute(const char* name, const char* value)
{
    // Null is a request to remove the attribute here, not an empty text; pass "" to keep the
    // attribute with nothing in it.
    writeText(name, value);
}

core::stringc CAttributes::getString(const char* name) const
{
    // Works on every kind, because each answers with its own text form; a missing name gives an
    // empty text.
    return read(name, &IAttribute::getString, core::stringc());
}

void CAttributes::getString(const char* name, char* buffer, std::size_t size) const
{
    const core::stringc text = getString(name);
    // For a missing name the buffer receives an empty, terminated text, so it can be read without
    // a further check.
    copyCut(text.c_str(), text.size(), buffer, size);
}

core::stringc CAttributes::getString(std::int32_t index) const
{
    return read(index, &IAttribute::getString, core::stringc());
}

void CAttributes::setAttribute(std::int32_t index, const char* value)
{
    // By index, null is ignored and does not remove the attribute as it does by name, so the
    // positions a caller is looping over do not shift.
    if (value != nullptr)
    {
        writeAt<const char*>(index, &IAttribute::setString, value);
    }
}

void CAttributes::addString(const char* name, const wchar_t* value, bool flag)
{
    // The attribute made here holds wide text, and narrow writes to it are widened; characters
    // that a narrow text could not carry survive as long as they are written and read wide.
    add<CStringAttribute>(name, flag, value);
}

void CAttributes::setAttribute(const char* name, const wchar_t* value)
{
    writeText(name, value);
}

core::stringw CAttributes::getStringW(const char* name) const
{
    return read(name, &IAttribute::getStringW, core::stringw());
}

void CAttributes::getStringW(const char* name, wchar_t* buffer, std::size_t size) const
{
    const core::stringw text = getStringW(name);
    // The size is in wchar_t units: a buffer declared as wchar_t[16] passes 16, not its size in
    // bytes.
    copyCut(text.c_str(), text.size(), buffer, size);
}

core::stringw CAttributes::getStringW(std::int32_t index) const
{
    return read(index, &IAttribute::getStringW, core::stringw());
}

void CAttributes::setAttribute(std::int32_t index, const wchar_t* value)
{
    if (value != nullptr)
    {
        writeAt<const wchar_t*>(index, &IAttribute::setString, value);
    }
}

void CAttributes::addBinary(const char* name, const void* data, std::int32_t length, bool flag)
{
    // The bytes are turned into hex text at once, so the caller's memory is not referred to after
    // this call.
    add<CBinaryAttribute>(name, flag, data, length);
}

void CAttributes::addStringAsBinary(const char* name, const wchar_t* text, bool flag)
{
    // The text must already be hex digits, for it is stored and not encoded: "0aff" reads back as
    // the bytes 0a and ff. The attribute is first made from no data, then given the text.
    add<CBinaryAttribute>(name, flag, nullptr, 0)->setString(text);
}

void CAttributes::setAttribute(const char* name, const void* data, std::int32_t length)
{
    // If the name holds a string attribute, that one takes the bytes as hex digits and goes on
    // reporting itself as a string.
    writeNamed<CBinaryAttribute>(name, &IAttribute::setBinary, data, length);
}

void CAttributes::getBinaryData(const char* name, void* outData, std::int32_t maxLength) const
{
    // A missing attribute leaves outData untouched, whereas a string or binary attribute fills all
    // maxLength bytes, with zeros past its data. Callers that may ask for a missing name should
    // clear the buffer first.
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
    writeAt(index, &IAttribute::setBinary, data, length);
}

void CAttributes::addArray(const char* name, const SStringWArray& value, bool flag)
{
    // The array attribute keeps its own copy of the values, and getArray returns another, so
    // changing a returned array has no effect until it is set again.
    add<CStringWArrayAttribute>(name, flag, value);
}

void CAttributes::setAttribute(const char* name, const SStringWArray& value)
{
    writeNamed<CStringWArrayAttribute>(name, &IAttribute::setArray, value);
}

SStringWArray CAttributes::getArray(const char* name) const
{
    return read(name, &IAttribute::getArray, SStringWArray());
}

SStringWArray CAttributes::getArray(std::int32_t index) const
{
    return read(index, &IAttribute::getArray, SStringWArray());
}

void CAttributes::setAttribute(std::int32_t index, const SStringWArray& value)
{
    writeAt(index, &IAttribute::setArray, value);
}

void CAttributes::addEnum(const char* name, const char* value, const char* const* literals, bool flag)
{
    // The value text is stored without being checked against the literals; a text that matches
    // none makes the attribute's own getInt give -1.
    add<CEnumAttribute>(name, flag, value, literals);
}

void CAttributes::addEnum(const char* name, std::int32_t value, const char* const* literals, bool flag)
{
    // setInt turns a position into text and so needs the literals, which make has supplied by
    // then. With "low", "mid", "high", the value 1 stores "mid" and 5 stores an empty text.
    add<CEnumAttribute>(name, flag, "", literals)->setInt(value);
}

void CAttributes::setAttribute(const char* name, const char* value, const char* const* literals)
{
    // An enumeration already under this name gets the literals added behind those it holds;
    // passing null literals changes only its value text.
    writeNamed<CEnumAttribute>(name, &IAttribute::setEnum, value, literals);
}

const char* CAttributes::getEnum(const char* name) const
{
    // The text belongs to the attribute. Copy it before writing to the attribute or removing it,
    // as either can make the pointer invalid.
    return read(name, &IAttribute::getEnum, nullptr);
}

std::int32_t CAttributes::getEnum(const char* name, const char* const* literals) const
{
    // Gives the position in the array passed in, which may be ordered differently from the
    // attribute's own literals; getInt gives the position among the latter. No match and no
    // attribute both give -1.
    return findLiteral(getAttributeP(name), literals);
}

std::int32_t CAttributes::getEnum(std::int32_t index, const char* const* literals) const
{
    return findLiteral(getAttributeP(index), literals);
}

const char* CAttributes::getEnum(std::int32_t index) const
{
    return read(index, &IAttribute::getEnum, nullptr);
}

void CAttributes::getAttributeEnumerationLiteralsOfEnumeration(const char* name, SStringArray& out) const
{
    // For an enumeration the list replaces what out held; otherwise out is unchanged, so pass an
    // empty one to be able to tell.
    copyLiterals(getAttributeP(name), out);
}

void CAttributes::getAttributeEnumerationLiteralsOfEnumeration(std::int32_t index, SStringArray& out) const
{
    copyLiterals(getAttributeP(index), out);
}

void CAttributes::setAttribute(std::int32_t index, const char* value, const char* const* literals)
{
    writeAt(index, &IAttribute::setEnum, value, literals);
}

void CAttributes::addInt(const char* name, std::int32_t value, bool flag)
{
    add<CIntAttribute>(name, flag, value);
}

void CAttributes::addStringAsInt(const char* name, const wchar_t* text, bool flag)
{
    // All the addStringAs methods work this way: an attribute of the wanted kind is made with a
    // starting value, then given the text. The kind is thus fixed by the method called, not
    // guessed from the text.
    add<CIntAttribute>(name, flag, std::int32_t())->setString(text);
}

void CAttributes::setAttribute(const char* name, std::int32_t value)
{
    writeNamed<CIntAttribute>(name, &IAttribute::setInt, value);
}

std::int32_t CAttributes::getInt(const char* name) const
{
    // The stored kind converts: a string "12" gives 12, a true flag 1, a float 2.9 gives 2. A
    // missing name gives 0 as well.
    return read(name, &IAttribute::getInt, 0);
}

std::int32_t CAttributes::getInt(std::int32_t index) const
{
    return read(index, &IAttribute::getInt, 0);
}

void CAttributes::setAttribute(std::int32_t index, std::int32_t value)
{
    writeAt(index, &IAttribute::setInt, value);
}

void CAttributes::addFloat(const char* name, float value, bool flag)
{
    add<CFloatAttribute>(name, flag, value);
}

void CAttributes::addStringAsFloat(const char* name, const wchar_t* text, bool flag)
{
    // The zero is only a starting value, replaced when the text is read.
    add<CFloatAttribute>(name, flag, float())->setString(text);
}

void CAttributes::setAttribute(const char* name, float value)
{
    // Creates a float attribute only for a new name. On a string attribute the value becomes text
    // with six significant digits, so 0.1234567f is kept as "0.123457".
    writeNamed<CFloatAttribute>(name, &IAttribute::setFloat, value);
}

float CAttributes::getFloat(const char* name) const
{
    return read(name, &IAttribute::getFloat, 0.f);
}

float CAttributes::getFloat(std::int32_t index) const
{
    // An enumeration answers with its position as a float, and a string with the number its text
    // begins with.
    return read(index, &IAttribute::getFloat, 0.f);
}

void CAttributes::setAttribute(std::int32_t index, float value)
{
    writeAt(index, &IAttribute::setFloat, value);
}

void CAttributes::addBool(const char* name, bool value, bool flag)
{
    add<CBoolAttribute>(name, flag, value);
}

void CAttributes::addStringAsBool(const char* name, const wchar_t* text, bool flag)
{
    add<CBoolAttribute>(name, flag, bool())->setString(text);
}

void CAttributes::setAttribute(const char* name, bool value)
{
    writeNamed<CBoolAttribute>(name, &IAttribute::setBool, value);
}

bool CAttributes::getBool(const char* name) const
{
    // Numbers count as true when they are not zero; a string attribute is true only for the word
    // "true", in any letter case, so the text "1" gives false.
    return read(name, &IAttribute::getBool, false);
}

bool CAttributes::getBool(std::int32_t index) const
{
    return read(index, &IAttribute::getBool, false);
}

void CAttributes::setAttribute(std::int32_t index, bool value)
{
    writeAt(index, &IAttribute::setBool, value);
}

void CAttributes::addColor(const char* name, video::SColor value, bool flag)
{
    add<CColorAttribute>(name, flag, value);
}

void CAttributes::addStringAsColor(const char* name, const wchar_t* text, bool flag)
{
    add<CColorAttribute>(name, flag, video::SColor())->setString(text);
}

void CAttributes::setAttribute(const char* name, video::SColor value)
{
    // setColor takes either colour type, so the parameter type is named to choose the SColor
    // overload; without it the address would be ambiguous.
    writeNamed<CColorAttribute, video::SColor>(name, &IAttribute::setColor, value);
}

video::SColor CAttributes::getColor(const char* name) const
{
    // The fallback is built from 0 explicitly and does not depend on what the default constructor
    // of SColor sets.
    return read(name, &IAttribute::getColor, video::SColor(0u));
}

video::SColor CAttributes::getColor(std::int32_t index) const
{
    return read(index, &IAttribute::getColor, video::SColor(0u));
}

void CAttributes::setAttribute(std::int32_t index, video::SColor value)
{
    writeAt<video::SColor>(index, &IAttribute::setColor, value);
}

void CAttributes::addColorf(const char* name, video::SColorf value, bool flag)
{
    add<CColorfAttribute>(name, flag, value);
}

void CAttributes::addStringAsColorf(const char* name, const wchar_t* text, bool flag)
{
    add<CColorfAttribute>(name, flag, video::SColorf())->setString(text);
}

void CAttributes::setAttribute(const char* name, video::SColorf value)
{
    // The same setter name as for SColor, with the other overload selected. An attribute made by
    // addColor keeps its kind when a SColorf is written to it.
    writeNamed<CColorfAttribute, video::SColorf>(name, &IAttribute::setColor, value);
}

video::SColorf CAttributes::getColorf(const char* name) const
{
    // The fallback has 1 as its last component, so a missing colour here is not all zeros, unlike
    // the one from getColor.
    return read(name, &IAttribute::getColorf, video::SColorf(0, 0, 0, 1));
}

video::SColorf CAttributes::getColorf(std::int32_t index) const
{
    return read(index, &IAttribute::getColorf, video::SColorf(0, 0, 0, 1));
}

void CAttributes::setAttribute(std::int32_t index, video::SColorf value)
{
    writeAt<video::SColorf>(index, &IAttribute::setColor, value);
}

void CAttributes::addVector2di(const char* name, core::vector2di value, bool flag)
{
    // The methods ending in "di" use integer kinds, and those ending in plain "d" have float kinds
    // of their own. The reported type follows the method that first created the attribute.
    add<CVector2DIAttribute>(name, flag, value);
}

void CAttributes::addStringAsVector2di(const char* name, const wchar_t* text, bool flag)
{
    add<CVector2DIAttribute>(name, flag, core::vector2di())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector2di value)
{
    // Setter and getter come in pairs by type: a value written through setVector2di is meant to be
    // read with getVector2di, and another getter leaves the conversion to the stored kind.
    writeNamed<CVector2DIAttribute>(name, &IAttribute::setVector2di, value);
}

core::vector2di CAttributes::getVector2di(const char* name) const
{
    return read(name, &IAttribute::getVector2di, core::vector2di());
}

core::vector2di CAttributes::getVector2di(std::int32_t index) const
{
    return read(index, &IAttribute::getVector2di, core::vector2di());
}

void CAttributes::setAttribute(std::int32_t index, core::vector2di value)
{
    writeAt(index, &IAttribute::setVector2di, value);
}

void CAttributes::addVector3di(const char* name, core::vector3di value, bool flag)
{
    add<CVector3DIAttribute>(name, flag, value);
}

void CAttributes::addStringAsVector3di(const char* name, const wchar_t* text, bool flag)
{
    add<CVector3DIAttribute>(name, flag, core::vector3di())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector3di value)
{
    writeNamed<CVector3DIAttribute>(name, &IAttribute::setVector3di, value);
}

core::vector3di CAttributes::getVector3di(const char* name) const
{
    // A default vector is returned for a missing name, which looks the same as a stored vector of
    // that value.
    return read(name, &IAttribute::getVector3di, core::vector3di());
}

core::vector3di CAttributes::getVector3di(std::int32_t index) const
{
    return read(index, &IAttribute::getVector3di, core::vector3di());
}

void CAttributes::setAttribute(std::int32_t index, core::vector3di value)
{
    writeAt(index, &IAttribute::setVector3di, value);
}

void CAttributes::addVector4di(const char* name, core::vector4d<std::int32_t> value, bool flag)
{
    add<CVector4DIAttribute>(name, flag, value);
}

void CAttributes::addStringAsVector4di(const char* name, const wchar_t* text, bool flag)
{
    add<CVector4DIAttribute>(name, flag, core::vector4d<std::int32_t>())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector4d<std::int32_t> value)
{
    // If the name already holds an attribute of another kind, that kind's own setVector4di decides
    // what becomes of the four numbers.
    writeNamed<CVector4DIAttribute>(name, &IAttribute::setVector4di, value);
}

core::vector4d<std::int32_t> CAttributes::getVector4di(const char* name) const
{
    return read(name, &IAttribute::getVector4di, core::vector4d<std::int32_t>());
}

core::vector4d<std::int32_t> CAttributes::getVector4di(std::int32_t index) const
{
    return read(index, &IAttribute::getVector4di, core::vector4d<std::int32_t>());
}

void CAttributes::setAttribute(std::int32_t index, core::vector4d<std::int32_t> value)
{
    writeAt(index, &IAttribute::setVector4di, value);
}

void CAttributes::addVector2d(const char* name, core::vector2df value, bool flag)
{
    add<CVector2DAttribute>(name, flag, value);
}

void CAttributes::addStringAsVector2d(const char* name, const wchar_t* text, bool flag)
{
    add<CVector2DAttribute>(name, flag, core::vector2df())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector2df value)
{
    // The float counterpart of the integer form above; it differs in the kind created and the
    // setter called, not in how the name is looked up.
    writeNamed<CVector2DAttribute>(name, &IAttribute::setVector2d, value);
}

core::vector2df CAttributes::getVector2d(const char* name) const
{
    return read(name, &IAttribute::getVector2d, core::vector2df());
}

core::vector2df CAttributes::getVector2d(std::int32_t index) const
{
    return read(index, &IAttribute::getVector2d, core::vector2df());
}

void CAttributes::setAttribute(std::int32_t index, core::vector2df value)
{
    writeAt(index, &IAttribute::setVector2d, value);
}

void CAttributes::addVector3d(const char* name, core::vector3df value, bool flag)
{
    add<CVector3DAttribute>(name, flag, value);
}

void CAttributes::addStringAsVector3d(const char* name, const wchar_t* text, bool flag)
{
    add<CVector3DAttribute>(name, flag, core::vector3df())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector3df value)
{
    writeNamed<CVector3DAttribute>(name, &IAttribute::setVector3d, value);
}

core::vector3df CAttributes::getVector3d(const char* name) const
{
    return read(name, &IAttribute::getVector3d, core::vector3df());
}

core::vector3df CAttributes::getVector3d(std::int32_t index) const
{
    return read(index, &IAttribute::getVector3d, core::vector3df());
}

void CAttributes::setAttribute(std::int32_t index, core::vector3df value)
{
    // As with the other forms by index, a position outside the current group's list is ignored.
    writeAt(index, &IAttribute::setVector3d, value);
}

void CAttributes::addVector4d(const char* name, core::vector4df value, bool flag)
{
    add<CVector4DAttribute>(name, flag, value);
}

void CAttributes::addStringAsVector4d(const char* name, const wchar_t* text, bool flag)
{
    add<CVector4DAttribute>(name, flag, core::vector4df())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::vector4df value)
{
    writeNamed<CVector4DAttribute>(name, &IAttribute::setVector4d, value);
}

core::vector4df CAttributes::getVector4d(const char* name) const
{
    return read(name, &IAttribute::getVector4d, core::vector4df());
}

core::vector4df CAttributes::getVector4d(std::int32_t index) const
{
    return read(index, &IAttribute::getVector4d, core::vector4df());
}

void CAttributes::setAttribute(std::int32_t index, core::vector4df value)
{
    writeAt(index, &IAttribute::setVector4d, value);
}

void CAttributes::addPosition2d(const char* name, core::position2d<std::int32_t> value, bool flag)
{
    add<CPosition2DAttribute>(name, flag, value);
}

void CAttributes::addStringAsPosition2d(const char* name, const wchar_t* text, bool flag)
{
    add<CPosition2DAttribute>(name, flag, core::position2d<std::int32_t>())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::position2d<std::int32_t> value)
{
    // A position is a kind of its own beside vector2di, although both hold two integers, and is
    // reported as such by getAttributeType.
    writeNamed<CPosition2DAttribute>(name, &IAttribute::setPosition, value);
}

core::position2d<std::int32_t> CAttributes::getPosition2d(const char* name) const
{
    return read(name, &IAttribute::getPosition, core::position2d<std::int32_t>());
}

core::position2d<std::int32_t> CAttributes::getPosition2d(std::int32_t index) const
{
    return read(index, &IAttribute::getPosition, core::position2d<std::int32_t>());
}

void CAttributes::setAttribute(std::int32_t index, core::position2d<std::int32_t> value)
{
    writeAt(index, &IAttribute::setPosition, value);
}

void CAttributes::addRect(const char* name, core::rect<std::int32_t> value, bool flag)
{
    add<CRectAttribute>(name, flag, value);
}

void CAttributes::addStringAsRect(const char* name, const wchar_t* text, bool flag)
{
    add<CRectAttribute>(name, flag, core::rect<std::int32_t>())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::rect<std::int32_t> value)
{
    writeNamed<CRectAttribute>(name, &IAttribute::setRect, value);
}

core::rect<std::int32_t> CAttributes::getRect(const char* name) const
{
    // A missing name gives a default rectangle; test with existsAttribute where an absent
    // rectangle has to mean something else.
    return read(name, &IAttribute::getRect, core::rect<std::int32_t>());
}

core::rect<std::int32_t> CAttributes::getRect(std::int32_t index) const
{
    return read(index, &IAttribute::getRect, core::rect<std::int32_t>());
}

void CAttributes::setAttribute(std::int32_t index, core::rect<std::int32_t> value)
{
    writeAt(index, &IAttribute::setRect, value);
}

void CAttributes::addMatrix(const char* name, const core::matrix4& value, bool flag)
{
    add<CMatrixAttribute>(name, flag, value);
}

void CAttributes::addStringAsMatrix(const char* name, const wchar_t* text, bool flag)
{
    add<CMatrixAttribute>(name, flag, core::matrix4())->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::matrix4& value)
{
    // The setter's parameter type is deduced from IAttribute::setMatrix, and the value is then
    // converted to it, so this call needs no change if the setter takes its matrix by value or by
    // reference.
    writeNamed<CMatrixAttribute>(name, &IAttribute::setMatrix, value);
}

core::matrix4 CAttributes::getMatrix(const char* name) const
{
    return read(name, &IAttribute::getMatrix, core::matrix4());
}

core::matrix4 CAttributes::getMatrix(std::int32_t index) const
{
    return read(index, &IAttribute::getMatrix, core::matrix4());
}

void CAttributes::setAttribute(std::int32_t index, const core::matrix4& value)
{
    writeAt(index, &IAttribute::setMatrix, value);
}

void CAttributes::addQuaternion(const char* name, core::quaternion value, bool flag)
{
    add<CQuaternionAttribute>(name, flag, value);
}

void CAttributes::addStringAsQuaternion(const char* name, const wchar_t* text, bool flag)
{
    add<CQuaternionAttribute>(name, flag, core::quaternion())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::quaternion value)
{
    writeNamed<CQuaternionAttribute>(name, &IAttribute::setQuaternion, value);
}

core::quaternion CAttributes::getQuaternion(const char* name) const
{
    // The fallback is spelled out as (0, 1, 0, 0) and is not the default quaternion that
    // addStringAsQuaternion starts from. Code relying on another value for a missing name has to
    // check for the name first.
    return read(name, &IAttribute::getQuaternion, core::quaternion(0, 1, 0, 0));
}

core::quaternion CAttributes::getQuaternion(std::int32_t index) const
{
    return read(index, &IAttribute::getQuaternion, core::quaternion(0, 1, 0, 0));
}

void CAttributes::setAttribute(std::int32_t index, core::quaternion value)
{
    writeAt(index, &IAttribute::setQuaternion, value);
}

void CAttributes::addBox3d(const char* name, const core::aabbox3d<float>& value, bool flag)
{
    add<CBBoxAttribute>(name, flag, value);
}

void CAttributes::addStringAsBox3d(const char* name, const wchar_t* text, bool flag)
{
    add<CBBoxAttribute>(name, flag, core::aabbox3d<float>())->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::aabbox3d<float>& value)
{
    writeNamed<CBBoxAttribute>(name, &IAttribute::setBBox, value);
}

core::aabbox3d<float> CAttributes::getBox3d(const char* name) const
{
    // Six zeros give a box with both corners at the origin, whatever box the default constructor
    // would make. The form by index returns the same.
    return read(name, &IAttribute::getBBox, core::aabbox3d<float>(0, 0, 0, 0, 0, 0));
}

core::aabbox3d<float> CAttributes::getBox3d(std::int32_t index) const
{
    return read(index, &IAttribute::getBBox, core::aabbox3d<float>(0, 0, 0, 0, 0, 0));
}

void CAttributes::setAttribute(std::int32_t index, const core::aabbox3d<float>& value)
{
    writeAt(index, &IAttribute::setBBox, value);
}

void CAttributes::addPlane3d(const char* name, const core::plane3d<float>& value, bool flag)
{
    add<CPlaneAttribute>(name, flag, value);
}

void CAttributes::addStringAsPlane3d(const char* name, const wchar_t* text, bool flag)
{
    add<CPlaneAttribute>(name, flag, core::plane3d<float>())->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::plane3d<float>& value)
{
    writeNamed<CPlaneAttribute>(name, &IAttribute::setPlane, value);
}

core::plane3d<float> CAttributes::getPlane3d(const char* name) const
{
    // The last argument is negative zero: it compares equal to 0 but keeps its sign when printed.
    // Both getPlane3d forms share these values, so change them together.
    return read(name, &IAttribute::getPlane, core::plane3d<float>(0.f, 1.f, 0.f, -0.f));
}

core::plane3d<float> CAttributes::getPlane3d(std::int32_t index) const
{
    return read(index, &IAttribute::getPlane, core::plane3d<float>(0.f, 1.f, 0.f, -0.f));
}

void CAttributes::setAttribute(std::int32_t index, const core::plane3d<float>& value)
{
    writeAt(index, &IAttribute::setPlane, value);
}

void CAttributes::addTriangle3d(const char* name, const core::triangle3d<float>& value, bool flag)
{
    add<CTriangleAttribute>(name, flag, value);
}

void CAttributes::addStringAsTriangle3d(const char* name, const wchar_t* text, bool flag)
{
    add<CTriangleAttribute>(name, flag, core::triangle3d<float>())->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::triangle3d<float>& value)
{
    writeNamed<CTriangleAttribute>(name, &IAttribute::setTriangle, value);
}

core::triangle3d<float> CAttributes::getTriangle3d(const char* name) const
{
    // Returns a copy, so altering the triangle afterwards does not reach the attribute; write it
    // back with setAttribute.
    return read(name, &IAttribute::getTriangle, core::triangle3d<float>());
}

core::triangle3d<float> CAttributes::getTriangle3d(std::int32_t index) const
{
    return read(index, &IAttribute::getTriangle, core::triangle3d<float>());
}

void CAttributes::setAttribute(std::int32_t index, const core::triangle3d<float>& value)
{
    writeAt(index, &IAttribute::setTriangle, value);
}

void CAttributes::addLine2d(const char* name, core::line2df value, bool flag)
{
    add<CLine2dAttribute>(name, flag, value);
}

void CAttributes::addStringAsLine2d(const char* name, const wchar_t* text, bool flag)
{
    add<CLine2dAttribute>(name, flag, core::line2df())->setString(text);
}

void CAttributes::setAttribute(const char* name, core::line2df value)
{
    // Naming core::line2df fixes the setter's signature to the one that takes the line by value.
    writeNamed<CLine2dAttribute, core::line2df>(name, &IAttribute::setLine2d, value);
}

core::line2df CAttributes::getLine2d(const char* name) const
{
    return read(name, &IAttribute::getLine2d, core::line2df());
}

core::line2df CAttributes::getLine2d(std::int32_t index) const
{
    return read(index, &IAttribute::getLine2d, core::line2df());
}

void CAttributes::setAttribute(std::int32_t index, core::line2df value)
{
    writeAt<core::line2df>(index, &IAttribute::setLine2d, value);
}

void CAttributes::addLine3d(const char* name, const core::line3df& value, bool flag)
{
    add<CLine3dAttribute>(name, flag, value);
}

void CAttributes::addStringAsLine3d(const char* name, const wchar_t* text, bool flag)
{
    add<CLine3dAttribute>(name, flag, core::line3df())->setString(text);
}

void CAttributes::setAttribute(const char* name, const core::line3df& value)
{
    // Here the setter's parameter is a const reference, and it has to be named in exactly that
    // form for the member pointer to match.
    writeNamed<CLine3dAttribute, const core::line3df&>(name, &IAttribute::setLine3d, value);
}

core::line3df CAttributes::getLine3d(const char* name) const
{
    return read(name, &IAttribute::getLine3d, core::line3df());
}

core::line3df CAttributes::getLine3d(std::int32_t index) const
{
    return read(index, &IAttribute::getLine3d, core::line3df());
}

void CAttributes::setAttribute(std::int32_t index, const core::line3df& value)
{
    writeAt<const core::line3df&>(index, &IAttribute::setLine3d, value);
}

void CAttributes::addTexture(const char* name, const boost::intrusive_ptr<video::ITexture>& value, bool flag)
{
    // The attribute shares ownership of the texture through the counted pointer, and make hands it
    // the driver, which it needs to turn a text into a texture.
    add<CTextureAttribute>(name, flag, value);
}

void CAttributes::addStringAsTexture(const char* name, const wchar_t* text, bool flag)
{
    // The null pointer is the starting texture. Reading the text can find or load one through the
    // driver; if that yields nothing, the attribute still exists and holds no texture.
    add<CTextureAttribute>(name, flag, nullptr)->setString(text);
}

void CAttributes::setAttribute(const char* name, const boost::intrusive_ptr<video::ITexture>& value)
{
    // A null texture is stored as a value and does not remove the attribute, in contrast to a null
    // text.
    writeNamed<CTextureAttribute>(name, &IAttribute::setTexture, value);
}

boost::intrusive_ptr<video::ITexture> CAttributes::getTexture(const char* name) const
{
    // Null can mean a missing name, an attribute of a kind without textures, or a texture
    // attribute that holds none; getAttributeType tells these apart.
    return read(name, &IAttribute::getTexture, nullptr);
}

boost::intrusive_ptr<video::ITexture> CAttributes::getTexture(std::int32_t index) const
{
    return read(index, &IAttribute::getTexture, nullptr);
}

void CAttributes::setAttribute(std::int32_t index, const boost::intrusive_ptr<video::ITexture>& value)
{
    writeAt(index, &IAttribute::setTexture, value);
}

void CAttributes::addLight(const char* name, const boost::intrusive_ptr<video::CLight>& value, bool flag)
{
    add<CLightAttribute>(name, flag, value);
}

void CAttributes::addStringAsLight(const char* name, const wchar_t* text, bool flag)
{
    // A light cannot be made from text, so this leaves an attribute that has its name and kind but
    // holds no light; setAttribute can supply one later.
    add<CLightAttribute>(name, flag, nullptr)->setString(text);
}

void CAttributes::setAttribute(const char* name, const boost::intrusive_ptr<video::CLight>& value)
{
    writeNamed<CLightAttribute>(name, &IAttribute::setLight, value);
}

boost::intrusive_ptr<video::CLight> CAttributes::getLight(const char* name) const
{
    // The counted pointer returned keeps the light alive even if the attribute is removed or the
    // list cleared afterwards.
    return read(name, &IAttribute::getLight, nullptr);
}

boost::intrusive_ptr<video::CLight> CAttributes::getLight(std::int32_t index) const
{
    return read(index, &IAttribute::getLight, nullptr);
}

void CAttributes::setAttribute(std::int32_t index, const boost::intrusive_ptr<video::CLight>& value)
{
    writeAt(index, &IAttribute::setLight, value);
}

void CAttributes::addUserPointer(const char* name, void* value, bool flag)
{
    // The pointer is stored as it is, with no reference taken: the caller has to keep the object
    // alive for as long as the pointer may be read back and used.
    add<CUserPointerAttribute>(name, flag, value);
}

void CAttributes::addStringAsUserPointer(const char* name, const wchar_t* text, bool flag)
{
    // Text is not turned into a pointer, so the attribute stays null; it keeps the name and kind
    // in place until a pointer is set by code.
    add<CUserPointerAttribute>(name, flag, nullptr)->setString(text);
}

void CAttributes::setAttribute(const char* name, void* value)
{
    writeNamed<CUserPointerAttribute>(name, &IAttribute::setUserPointer, value);
}

void* CAttributes::getUserPointer(const char* name) const
{
    // The type of the object is not recorded, so the caller must cast back to the same type that
    // was stored. A missing name and a stored null both give null.
    return read(name, &IAttribute::getUserPointer, nullptr);
}

void* CAttributes::getUserPointer(std::int32_t index) const
{
    return read(index, &IAttribute::getUserPointer, nullptr);
}

void CAttributes::setAttribute(std::int32_t index, void* value)
{
    // Replacing the pointer does nothing to the object the old one referred to; releasing that
    // stays with the caller.
    writeAt(index, &IAttribute::setUserPointer, value);
}
} // namespace travik::io
