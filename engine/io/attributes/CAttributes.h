/*
 * Declares a store of named, typed values kept as a tree of groups, read and written through
 * whichever group is current. push and pop move m_current through that tree, and a lookup by name
 * then goes through the group's FirstByName index to a place in its Attributes. The typed calls
 * come in families (add, get and set, by name or by index), and the private templates near the end
 * give those families their common shapes. Because the current group is shared state, the same
 * name can give another value after a push, so the order of calls matters. Attributes and child
 * groups are reference counted, and the group that contains them holds the reference.
 */
#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/IAttributes.h"

#include <boost/intrusive_ptr.hpp>

#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace travik::io
{

// The attribute list: a tree of groups, each holding its attributes in the
// order they were added. Lookups by name take the first exact match of the
// current group, found through an index of each name's first attribute, so
// that reading a file whose elements ask for every one of their numbered
// keys stays linear in the file.
class CAttributes : public IAttributes
{
public:
    // The list holds a reference to the driver (null allowed) for the texture
    // and light values it creates.
    explicit CAttributes(video::IVideoDriver* driver = nullptr);
    // Destroying m_root runs ~SContext and so SContext::clear, which is what takes the tree apart;
    // the groups below need no separate walk from here.
    ~CAttributes() override;

    // An index is a position in a group's vector, not a lasting handle. Removing an attribute
    // moves the later ones down by one, so an index kept from before a removal can point at a
    // different attribute or past the end.
    std::int32_t getAttributeCount() const override;
    const char* getAttributeName(std::int32_t index) const override;
    // By name only the first attribute of that name can be reached. After adding "a", "b" and "a"
    // again, the name "a" means index 0, and the attribute at index 2 is reachable only through
    // the overloads that take an index.
    E_ATTRIBUTE_KIND getAttributeType(const char* name) const override;
    E_ATTRIBUTE_KIND getAttributeType(std::int32_t index) const override;
    const wchar_t* getAttributeTypeString(const char* name) const override;
    const wchar_t* getAttributeTypeString(std::int32_t index) const override;
    bool existsAttribute(const char* name) const override;
    std::int32_t findAttribute(const char* name) const override;
    void clear() override;
    // A literal 0 as the only argument picks the overload taking a number, since int matches
    // exactly, while nullptr picks the one taking a name.
    void push(const char* name) override;
    void push(const char* name, std::int32_t number) override;
    void push(std::int32_t number) override;
    // Pair each push with a pop. Later lookups start from m_current, so a forgotten pop sends them
    // to the wrong group without an error. m_root is the top of the tree, so from there no group
    // is left to return to.
    void pop() override;
    std::int32_t getGroupsCount() const override;
    // The parameter is unsigned although getGroupsCount returns a signed number, so a -1 passed
    // here arrives as 4294967295.
    void setGroup(std::uint32_t index) override;
    const char* getGroupName() const override;
    // The add calls take the flag from the caller, but setAttribute has no such parameter. When a
    // set by name has to create the attribute, the flag therefore comes from inside the class.
    void addInt(const char* name, std::int32_t value, bool flag) override;
    void addStringAsInt(const char* name, const wchar_t* text, bool flag) override;
    // The static type of the value chooses the kind of attribute, so be exact at the call. A
    // double such as 1.5 converts equally well to int, float and bool and does not compile; write
    // 1.5f. A pointer to const that fits no other overload converts to bool and would be stored as
    // a truth value.
    void setAttribute(const char* name, std::int32_t value) override;
    std::int32_t getInt(const char* name) const override;
    std::int32_t getInt(std::int32_t index) const override;
    void setAttribute(std::int32_t index, std::int32_t value) override;
    void addFloat(const char* name, float value, bool flag) override;
    void addStringAsFloat(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, float value) override;
    float getFloat(const char* name) const override;
    float getFloat(std::int32_t index) const override;
    void setAttribute(std::int32_t index, float value) override;
    void addString(const char* name, const char* value, bool flag) override;
    void setAttribute(const char* name, const char* value) override;
    core::stringc getString(const char* name) const override;
    void getString(const char* name, char* buffer, std::size_t size) const override;
    core::stringc getString(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const char* value) override;
    void addString(const char* name, const wchar_t* value, bool flag) override;
    void setAttribute(const char* name, const wchar_t* value) override;
    core::stringw getStringW(const char* name) const override;
    void getStringW(const char* name, wchar_t* buffer, std::size_t size) const override;
    core::stringw getStringW(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const wchar_t* value) override;
    void addBinary(const char* name, const void* data, std::int32_t length, bool flag) override;
    void addStringAsBinary(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, const void* data, std::int32_t length) override;
    // maxLength bounds what may be written to outData. The call returns nothing, so a caller that
    // needs the number of bytes has to learn it some other way.
    void getBinaryData(const char* name, void* outData, std::int32_t maxLength) const override;
    void getBinaryData(std::int32_t index, void* outData, std::int32_t maxLength) const override;
    void setAttribute(std::int32_t index, const void* data, std::int32_t length) override;
    void addArray(const char* name, const SStringWArray& value, bool flag) override;
    void setAttribute(const char* name, const SStringWArray& value) override;
    SStringWArray getArray(const char* name) const override;
    SStringWArray getArray(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const SStringWArray& value) override;
    void addBool(const char* name, bool value, bool flag) override;
    void addStringAsBool(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, bool value) override;
    bool getBool(const char* name) const override;
    bool getBool(std::int32_t index) const override;
    void setAttribute(std::int32_t index, bool value) override;
    // The literals come without a count, so the array itself must mark where it ends. A literal 0
    // as the value selects the overload taking a number, and nullptr the one taking text.
    void addEnum(const char* name, const char* value, const char* const* literals, bool flag) override;
    void addEnum(const char* name, std::int32_t value, const char* const* literals, bool flag) override;
    void setAttribute(const char* name, const char* value, const char* const* literals) override;
    const char* getEnum(const char* name) const override;
    // The literals argument decides the result type: with it getEnum gives a number, without it
    // the text.
    std::int32_t getEnum(const char* name, const char* const* literals) const override;
    std::int32_t getEnum(std::int32_t index, const char* const* literals) const override;
    const char* getEnum(std::int32_t index) const override;
    void getAttributeEnumerationLiteralsOfEnumeration(const char* name, SStringArray& out) const override;
    void getAttributeEnumerationLiteralsOfEnumeration(std::int32_t index, SStringArray& out) const override;
    void setAttribute(std::int32_t index, const char* value, const char* const* literals) override;
    void addColor(const char* name, video::SColor value, bool flag) override;
    void addStringAsColor(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, video::SColor value) override;
    video::SColor getColor(const char* name) const override;
    video::SColor getColor(std::int32_t index) const override;
    void setAttribute(std::int32_t index, video::SColor value) override;
    void addColorf(const char* name, video::SColorf value, bool flag) override;
    void addStringAsColorf(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, video::SColorf value) override;
    video::SColorf getColorf(const char* name) const override;
    video::SColorf getColorf(std::int32_t index) const override;
    void setAttribute(std::int32_t index, video::SColorf value) override;
    void addVector2di(const char* name, core::vector2di value, bool flag) override;
    void addStringAsVector2di(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::vector2di value) override;
    core::vector2di getVector2di(const char* name) const override;
    core::vector2di getVector2di(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::vector2di value) override;
    void addVector3di(const char* name, core::vector3di value, bool flag) override;
    void addStringAsVector3di(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::vector3di value) override;
    core::vector3di getVector3di(const char* name) const override;
    core::vector3di getVector3di(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::vector3di value) override;
    void addVector4di(const char* name, core::vector4d<std::int32_t> value, bool flag) override;
    void addStringAsVector4di(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::vector4d<std::int32_t> value) override;
    core::vector4d<std::int32_t> getVector4di(const char* name) const override;
    core::vector4d<std::int32_t> getVector4di(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::vector4d<std::int32_t> value) override;
    void addVector2d(const char* name, core::vector2df value, bool flag) override;
    void addStringAsVector2d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::vector2df value) override;
    core::vector2df getVector2d(const char* name) const override;
    core::vector2df getVector2d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::vector2df value) override;
    void addVector3d(const char* name, core::vector3df value, bool flag) override;
    void addStringAsVector3d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::vector3df value) override;
    core::vector3df getVector3d(const char* name) const override;
    core::vector3df getVector3d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::vector3df value) override;
    void addVector4d(const char* name, core::vector4df value, bool flag) override;
    void addStringAsVector4d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::vector4df value) override;
    core::vector4df getVector4d(const char* name) const override;
    core::vector4df getVector4d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::vector4df value) override;
    void addPosition2d(const char* name, core::position2d<std::int32_t> value, bool flag) override;
    void addStringAsPosition2d(const char* name, const wchar_t* text, bool flag) override;
    // core::position2d and core::vector2d must remain distinct types. If one became an alias of
    // the other, this overload and the one for core::vector2di would have the same signature and
    // the class would not compile.
    void setAttribute(const char* name, core::position2d<std::int32_t> value) override;
    core::position2d<std::int32_t> getPosition2d(const char* name) const override;
    core::position2d<std::int32_t> getPosition2d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::position2d<std::int32_t> value) override;
    void addRect(const char* name, core::rect<std::int32_t> value, bool flag) override;
    void addStringAsRect(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::rect<std::int32_t> value) override;
    core::rect<std::int32_t> getRect(const char* name) const override;
    core::rect<std::int32_t> getRect(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::rect<std::int32_t> value) override;
    void addMatrix(const char* name, const core::matrix4& value, bool flag) override;
    void addStringAsMatrix(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, const core::matrix4& value) override;
    core::matrix4 getMatrix(const char* name) const override;
    core::matrix4 getMatrix(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const core::matrix4& value) override;
    void addQuaternion(const char* name, core::quaternion value, bool flag) override;
    void addStringAsQuaternion(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::quaternion value) override;
    core::quaternion getQuaternion(const char* name) const override;
    core::quaternion getQuaternion(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::quaternion value) override;
    void addBox3d(const char* name, const core::aabbox3d<float>& value, bool flag) override;
    void addStringAsBox3d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, const core::aabbox3d<float>& value) override;
    core::aabbox3d<float> getBox3d(const char* name) const override;
    core::aabbox3d<float> getBox3d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const core::aabbox3d<float>& value) override;
    void addPlane3d(const char* name, const core::plane3d<float>& value, bool flag) override;
    void addStringAsPlane3d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, const core::plane3d<float>& value) override;
    core::plane3d<float> getPlane3d(const char* name) const override;
    core::plane3d<float> getPlane3d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const core::plane3d<float>& value) override;
    void addTriangle3d(const char* name, const core::triangle3d<float>& value, bool flag) override;
    void addStringAsTriangle3d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, const core::triangle3d<float>& value) override;
    core::triangle3d<float> getTriangle3d(const char* name) const override;
    core::triangle3d<float> getTriangle3d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const core::triangle3d<float>& value) override;
    void addLine2d(const char* name, core::line2df value, bool flag) override;
    void addStringAsLine2d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, core::line2df value) override;
    core::line2df getLine2d(const char* name) const override;
    core::line2df getLine2d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, core::line2df value) override;
    void addLine3d(const char* name, const core::line3df& value, bool flag) override;
    void addStringAsLine3d(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, const core::line3df& value) override;
    core::line3df getLine3d(const char* name) const override;
    core::line3df getLine3d(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const core::line3df& value) override;
    void addTexture(const char* name, const boost::intrusive_ptr<video::ITexture>& value, bool flag) override;
    void addStringAsTexture(const char* name, const wchar_t* text, bool flag) override;
    // Pass an intrusive_ptr, not a raw pointer. A raw video::ITexture* converts to void* by a
    // standard conversion, which beats the converting constructor of intrusive_ptr, so it would
    // land in the user pointer overload. The same holds for lights.
    void setAttribute(const char* name, const boost::intrusive_ptr<video::ITexture>& value) override;
    // The returned intrusive_ptr carries its own reference, so the texture stays valid for the
    // caller even after the attribute is changed or removed.
    boost::intrusive_ptr<video::ITexture> getTexture(const char* name) const override;
    boost::intrusive_ptr<video::ITexture> getTexture(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const boost::intrusive_ptr<video::ITexture>& value) override;
    void addLight(const char* name, const boost::intrusive_ptr<video::CLight>& value, bool flag) override;
    void addStringAsLight(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, const boost::intrusive_ptr<video::CLight>& value) override;
    boost::intrusive_ptr<video::CLight> getLight(const char* name) const override;
    boost::intrusive_ptr<video::CLight> getLight(std::int32_t index) const override;
    void setAttribute(std::int32_t index, const boost::intrusive_ptr<video::CLight>& value) override;
    // A void* tells nothing about the object behind it, so no reference can be taken through it
    // and it cannot be deleted properly. Whoever adds it must keep the object alive for as long as
    // the pointer may be read back and used.
    void addUserPointer(const char* name, void* value, bool flag) override;
    void addStringAsUserPointer(const char* name, const wchar_t* text, bool flag) override;
    void setAttribute(const char* name, void* value) override;
    void* getUserPointer(const char* name) const override;
    void* getUserPointer(std::int32_t index) const override;
    void setAttribute(std::int32_t index, void* value) override;

    // A group: its attributes and child groups, each holding one reference.
    struct SContext : IReferenceCounted
    {
        // Sets the link upwards only. The code that creates a child must also enter it in the
        // parent's Children and ChildrenByName, or the parent can neither find nor release it.
        explicit SContext(const char* name, SContext* parent = nullptr) : Name(name), Parent(parent) {}
        ~SContext() override { clear(); }
        // FirstByName has to be emptied together with Attributes: once an attribute is released, a
        // key viewing its name dangles, and the next lookup could compare against freed memory.
        void clear();

        // ChildrenByName keeps its own copy of the name as key, so changing Name on a group
        // already entered there would leave it filed under the old name.
        core::stringc Name;
        // Holds pointers rather than objects, so when the vector grows only the pointers move. The
        // attributes and their names stay where they are, which keeps the views in FirstByName
        // valid.
        std::vector<IAttribute*, core::SAllocator<IAttribute*>> Attributes;
        // Each name's first attribute, by its place in Attributes; the keys
        // view the attributes' own names, which never change.
        std::unordered_map<std::string_view, std::int32_t, std::hash<std::string_view>, std::equal_to<>,
                           core::SAllocator<std::pair<const std::string_view, std::int32_t>>>
            FirstByName;
        // Keeps the children in sequence for access by number and accounts for the one reference
        // to each; ChildrenByName repeats the same pointers without a second reference. Add to and
        // remove from both together. Map keys are unique, so of two siblings with equal names only
        // one could be found by name.
        std::vector<SContext*, core::SAllocator<SContext*>> Children;
        // The same children by name, so that entering one of many siblings
        // does not compare with every one of them.
        std::map<core::stringc, SContext*, std::less<>,
                 core::SAllocator<std::pair<const core::stringc, SContext*>>>
            ChildrenByName;
        // A plain pointer without a reference, because the parent already holds one on the child
        // and a counted link back would form a cycle that never gets released. It is valid only
        // while the parent lives.
        SContext* Parent;
    };

private:
    // Turns the name into a place through the current group's FirstByName, then the place into a
    // pointer from Attributes. The result is borrowed: it takes no reference and is good only
    // until the attribute is removed. A std::string_view must not be built from a null name, so
    // null has to be dealt with before the index is asked.
    IAttribute* getAttributeP(const char* name) const;
    // The index is signed and comes from callers, so both ends of the range matter: used directly
    // as a vector offset, -1 would become the largest std::size_t.
    IAttribute* getAttributeP(std::int32_t index) const;
    // Removal has to keep the index true. With "a", "b", "a" the index holds a at 0 and b at 1;
    // taking out the first leaves b at 0 and a at 1. Changing the number stored for "a" is not
    // enough, because its key views the name inside the removed attribute. The entry must be
    // erased while that name is still alive and inserted again with a view of the surviving
    // attribute's name.
    void removeAttribute(IAttribute* attribute);

    // The shared shapes of the typed operations: build, append, read with a
    // fallback, write by name (adding when there is none) and write by index.
    template <class Kind, class... Values>
    IAttribute* make(const char* name, bool flag, const Values&... values) const;
    // Kind cannot be deduced and must be named at the call; the value types follow from the
    // arguments. Appending must not overwrite an existing FirstByName entry, since the index
    // promises the first attribute: with "a" at 0, another "a" added at place 2 leaves the entry
    // at 0.
    template <class Kind, class... Values>
    IAttribute* add(const char* name, bool flag, const Values&... values);
    // Key is const char* or std::int32_t, matching the two getAttributeP overloads, so one body
    // serves both kinds of lookup. Value is deduced from the getter alone, because
    // std::type_identity_t keeps the fallback out of deduction; a fallback of 0 thus converts to
    // float for a float getter instead of causing a conflict.
    template <class Key, class Value>
    Value read(Key key, Value (IAttribute::*getter)() const, std::type_identity_t<Value> fallback) const;
    // Kind is the attribute type to create when the name is not found, and is given explicitly.
    // Args come from the setter's signature only, so the values convert to what the setter
    // expects, and a parameter it takes by reference is passed on by reference.
    template <class Kind, class... Args>
    void writeNamed(const char* name, void (IAttribute::*setter)(Args...),
                    std::type_identity_t<Args>... values);
    // Has no Kind, unlike writeNamed: an index carries no name under which a missing attribute
    // could be added, so this can only change one that exists.
    template <class... Args>
    void writeAt(std::int32_t index, void (IAttribute::*setter)(Args...),
                 std::type_identity_t<Args>... values);
    // One body for both text widths, char and wchar_t, that setAttribute accepts by name.
    template <class Char> void writeText(const char* name, const Char* value);

    // Held by value, so its life ends with the list and not with its reference count. m_current
    // and the Parent of top-level groups can point into this very object, so a memberwise copy of
    // the list would still refer to the source.
    SContext m_root;
    // Borrowed, with no reference of its own. Before the group it points to, or one above it, is
    // released, it must be moved to a group that stays.
    SContext* m_current;
    // Members are destroyed in reverse order, so this reference is given up before m_root releases
    // what is still in the tree.
    boost::intrusive_ptr<video::IVideoDriver> m_driver;
};

} // namespace travik::io
