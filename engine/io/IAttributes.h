#pragma once

#include "engine/io/IAttribute.h"

#include <cstddef>
#include <cstdint>

namespace travik::io
{

// Named, typed values in a tree of named groups: the form in which engine
// objects write and read their settings. Every operation works on the
// current group only. Values are converted between kinds, never refused: a
// read of a name or index that holds no attribute answers a fixed default,
// and a write to a name that holds none appends an attribute of the value's
// own kind. The trailing flag of the add operations is stored with the new
// attribute.
class IAttributes : public IReferenceCounted
{
public:
    virtual std::int32_t getAttributeCount() const = 0;
    // Null for an index outside the current group.
    virtual const char* getAttributeName(std::int32_t index) const = 0;
    // EAT_UNKNOWN when there is no such attribute.
    virtual E_ATTRIBUTE_KIND getAttributeType(const char* name) const = 0;
    virtual E_ATTRIBUTE_KIND getAttributeType(std::int32_t index) const = 0;
    // "unknown" when there is no such attribute.
    virtual const wchar_t* getAttributeTypeString(const char* name) const = 0;
    virtual const wchar_t* getAttributeTypeString(std::int32_t index) const = 0;
    virtual bool existsAttribute(const char* name) const = 0;
    // The first attribute of that name; -1 when there is none.
    virtual std::int32_t findAttribute(const char* name) const = 0;
    // Drops every attribute and group; the root becomes current.
    virtual void clear() = 0;

    // Enters the child group of that name, creating it when there is none.
    virtual void push(const char* name) = 0;
    // The name followed by the decimal number.
    virtual void push(const char* name, std::int32_t number) = 0;
    // "group" followed by the decimal number.
    virtual void push(std::int32_t number) = 0;
    // Back to the parent group; nothing at the root.
    virtual void pop() = 0;
    virtual std::int32_t getGroupsCount() const = 0;
    // Enters child group index; nothing for an index past the last child.
    virtual void setGroup(std::uint32_t index) = 0;
    // "" at the root.
    virtual const char* getGroupName() const = 0;

    virtual void addInt(const char* name, std::int32_t value, bool flag) = 0;
    virtual void addStringAsInt(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, std::int32_t value) = 0;
    virtual std::int32_t getInt(const char* name) const = 0;
    virtual std::int32_t getInt(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, std::int32_t value) = 0;

    virtual void addFloat(const char* name, float value, bool flag) = 0;
    virtual void addStringAsFloat(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, float value) = 0;
    virtual float getFloat(const char* name) const = 0;
    virtual float getFloat(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, float value) = 0;

    // A null text is taken as "".
    virtual void addString(const char* name, const char* value, bool flag) = 0;
    // A null text removes the attribute of that name.
    virtual void setAttribute(const char* name, const char* value) = 0;
    virtual core::stringc getString(const char* name) const = 0;
    // The text cut to fit size bytes and always terminated (nothing at all
    // for a size of 0); "" when there is no such attribute.
    virtual void getString(const char* name, char* buffer, std::size_t size) const = 0;
    virtual core::stringc getString(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const char* value) = 0;

    virtual void addString(const char* name, const wchar_t* value, bool flag) = 0;
    virtual void setAttribute(const char* name, const wchar_t* value) = 0;
    virtual core::stringw getStringW(const char* name) const = 0;
    virtual void getStringW(const char* name, wchar_t* buffer, std::size_t size) const = 0;
    virtual core::stringw getStringW(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const wchar_t* value) = 0;

    virtual void addBinary(const char* name, const void* data, std::int32_t length, bool flag) = 0;
    virtual void addStringAsBinary(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const void* data, std::int32_t length) = 0;
    // Fills maxLength bytes; writes nothing when there is no such attribute.
    virtual void getBinaryData(const char* name, void* outData, std::int32_t maxLength) const = 0;
    virtual void getBinaryData(std::int32_t index, void* outData, std::int32_t maxLength) const = 0;
    virtual void setAttribute(std::int32_t index, const void* data, std::int32_t length) = 0;

    virtual void addArray(const char* name, const SStringWArray& value, bool flag) = 0;
    virtual void setAttribute(const char* name, const SStringWArray& value) = 0;
    virtual SStringWArray getArray(const char* name) const = 0;
    virtual SStringWArray getArray(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const SStringWArray& value) = 0;

    virtual void addBool(const char* name, bool value, bool flag) = 0;
    virtual void addStringAsBool(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, bool value) = 0;
    virtual bool getBool(const char* name) const = 0;
    virtual bool getBool(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, bool value) = 0;

    // literals: narrow texts ended by a null entry.
    virtual void addEnum(const char* name, const char* value, const char* const* literals, bool flag) = 0;
    // The literal at that position, or "" when there is none.
    virtual void addEnum(const char* name, std::int32_t value, const char* const* literals, bool flag) = 0;
    virtual void setAttribute(const char* name, const char* value, const char* const* literals) = 0;
    // The value text; null when there is no such attribute.
    virtual const char* getEnum(const char* name) const = 0;
    // The position of the value text among the literals (exact compare); -1
    // when it is not there or there is no such attribute.
    virtual std::int32_t getEnum(const char* name, const char* const* literals) const = 0;
    virtual std::int32_t getEnum(std::int32_t index, const char* const* literals) const = 0;
    virtual const char* getEnum(std::int32_t index) const = 0;
    // Leaves out as it was unless the attribute is an enumeration.
    virtual void getAttributeEnumerationLiteralsOfEnumeration(const char* name, SStringArray& out) const = 0;
    virtual void getAttributeEnumerationLiteralsOfEnumeration(std::int32_t index,
                                                              SStringArray& out) const = 0;
    virtual void setAttribute(std::int32_t index, const char* value, const char* const* literals) = 0;

    virtual void addColor(const char* name, video::SColor value, bool flag) = 0;
    virtual void addStringAsColor(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, video::SColor value) = 0;
    virtual video::SColor getColor(const char* name) const = 0;
    virtual video::SColor getColor(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, video::SColor value) = 0;

    virtual void addColorf(const char* name, video::SColorf value, bool flag) = 0;
    virtual void addStringAsColorf(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, video::SColorf value) = 0;
    virtual video::SColorf getColorf(const char* name) const = 0;
    virtual video::SColorf getColorf(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, video::SColorf value) = 0;

    virtual void addVector2di(const char* name, core::vector2di value, bool flag) = 0;
    virtual void addStringAsVector2di(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::vector2di value) = 0;
    virtual core::vector2di getVector2di(const char* name) const = 0;
    virtual core::vector2di getVector2di(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::vector2di value) = 0;

    virtual void addVector3di(const char* name, core::vector3di value, bool flag) = 0;
    virtual void addStringAsVector3di(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::vector3di value) = 0;
    virtual core::vector3di getVector3di(const char* name) const = 0;
    virtual core::vector3di getVector3di(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::vector3di value) = 0;

    virtual void addVector4di(const char* name, core::vector4d<std::int32_t> value, bool flag) = 0;
    virtual void addStringAsVector4di(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::vector4d<std::int32_t> value) = 0;
    virtual core::vector4d<std::int32_t> getVector4di(const char* name) const = 0;
    virtual core::vector4d<std::int32_t> getVector4di(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::vector4d<std::int32_t> value) = 0;

    virtual void addVector2d(const char* name, core::vector2df value, bool flag) = 0;
    virtual void addStringAsVector2d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::vector2df value) = 0;
    virtual core::vector2df getVector2d(const char* name) const = 0;
    virtual core::vector2df getVector2d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::vector2df value) = 0;

    virtual void addVector3d(const char* name, core::vector3df value, bool flag) = 0;
    virtual void addStringAsVector3d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::vector3df value) = 0;
    virtual core::vector3df getVector3d(const char* name) const = 0;
    virtual core::vector3df getVector3d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::vector3df value) = 0;

    virtual void addVector4d(const char* name, core::vector4df value, bool flag) = 0;
    virtual void addStringAsVector4d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::vector4df value) = 0;
    virtual core::vector4df getVector4d(const char* name) const = 0;
    virtual core::vector4df getVector4d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::vector4df value) = 0;

    virtual void addPosition2d(const char* name, core::position2d<std::int32_t> value, bool flag) = 0;
    virtual void addStringAsPosition2d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::position2d<std::int32_t> value) = 0;
    virtual core::position2d<std::int32_t> getPosition2d(const char* name) const = 0;
    virtual core::position2d<std::int32_t> getPosition2d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::position2d<std::int32_t> value) = 0;

    virtual void addRect(const char* name, core::rect<std::int32_t> value, bool flag) = 0;
    virtual void addStringAsRect(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::rect<std::int32_t> value) = 0;
    virtual core::rect<std::int32_t> getRect(const char* name) const = 0;
    virtual core::rect<std::int32_t> getRect(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::rect<std::int32_t> value) = 0;

    virtual void addMatrix(const char* name, const core::matrix4& value, bool flag) = 0;
    virtual void addStringAsMatrix(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const core::matrix4& value) = 0;
    virtual core::matrix4 getMatrix(const char* name) const = 0;
    virtual core::matrix4 getMatrix(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const core::matrix4& value) = 0;

    virtual void addQuaternion(const char* name, core::quaternion value, bool flag) = 0;
    virtual void addStringAsQuaternion(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::quaternion value) = 0;
    virtual core::quaternion getQuaternion(const char* name) const = 0;
    virtual core::quaternion getQuaternion(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::quaternion value) = 0;

    virtual void addBox3d(const char* name, const core::aabbox3d<float>& value, bool flag) = 0;
    virtual void addStringAsBox3d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const core::aabbox3d<float>& value) = 0;
    virtual core::aabbox3d<float> getBox3d(const char* name) const = 0;
    virtual core::aabbox3d<float> getBox3d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const core::aabbox3d<float>& value) = 0;

    virtual void addPlane3d(const char* name, const core::plane3d<float>& value, bool flag) = 0;
    virtual void addStringAsPlane3d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const core::plane3d<float>& value) = 0;
    virtual core::plane3d<float> getPlane3d(const char* name) const = 0;
    virtual core::plane3d<float> getPlane3d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const core::plane3d<float>& value) = 0;

    virtual void addTriangle3d(const char* name, const core::triangle3d<float>& value, bool flag) = 0;
    virtual void addStringAsTriangle3d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const core::triangle3d<float>& value) = 0;
    virtual core::triangle3d<float> getTriangle3d(const char* name) const = 0;
    virtual core::triangle3d<float> getTriangle3d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const core::triangle3d<float>& value) = 0;

    virtual void addLine2d(const char* name, core::line2df value, bool flag) = 0;
    virtual void addStringAsLine2d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, core::line2df value) = 0;
    virtual core::line2df getLine2d(const char* name) const = 0;
    virtual core::line2df getLine2d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, core::line2df value) = 0;

    virtual void addLine3d(const char* name, const core::line3df& value, bool flag) = 0;
    virtual void addStringAsLine3d(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const core::line3df& value) = 0;
    virtual core::line3df getLine3d(const char* name) const = 0;
    virtual core::line3df getLine3d(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const core::line3df& value) = 0;

    // A texture's text names the file it was loaded from and the name it is
    // registered under, "file;name" ("<null>" for a texture from no file);
    // reading it finds the registered texture or loads the file again
    // through the list's driver. No texture, or no driver, is the empty text.
    virtual void addTexture(const char* name, const boost::intrusive_ptr<video::ITexture>& value,
                            bool flag) = 0;
    virtual void addStringAsTexture(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const boost::intrusive_ptr<video::ITexture>& value) = 0;
    virtual boost::intrusive_ptr<video::ITexture> getTexture(const char* name) const = 0;
    virtual boost::intrusive_ptr<video::ITexture> getTexture(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const boost::intrusive_ptr<video::ITexture>& value) = 0;

    // Lights are written as the text "light" and not read back from text.
    virtual void addLight(const char* name, const boost::intrusive_ptr<video::CLight>& value, bool flag) = 0;
    virtual void addStringAsLight(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, const boost::intrusive_ptr<video::CLight>& value) = 0;
    virtual boost::intrusive_ptr<video::CLight> getLight(const char* name) const = 0;
    virtual boost::intrusive_ptr<video::CLight> getLight(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, const boost::intrusive_ptr<video::CLight>& value) = 0;

    // The pointer is kept as it is; its text is never read back into a
    // pointer, so a list read from a file holds none.
    virtual void addUserPointer(const char* name, void* value, bool flag) = 0;
    virtual void addStringAsUserPointer(const char* name, const wchar_t* text, bool flag) = 0;
    virtual void setAttribute(const char* name, void* value) = 0;
    virtual void* getUserPointer(const char* name) const = 0;
    virtual void* getUserPointer(std::int32_t index) const = 0;
    virtual void setAttribute(std::int32_t index, void* value) = 0;
};

// Settings that callers pass through to the objects that read and write
// themselves; their meaning belongs to those objects.
struct SAttributeReadWriteOptions
{
    std::int32_t Flags = 0;
};

// An object that writes its settings into an attribute list and reads them
// back. Both do nothing unless the object says otherwise.
class IAttributeExchangingObject : public virtual IReferenceCounted
{
public:
    virtual void serializeAttributes(IAttributes* out, SAttributeReadWriteOptions* options) const {}
    virtual void deserializeAttributes(IAttributes* in, SAttributeReadWriteOptions* options) {}
};

} // namespace travik::io
