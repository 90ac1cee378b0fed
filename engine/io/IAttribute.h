#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/core/coreUtil.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/line2d.h"
#include "engine/core/math/line3d.h"
#include "engine/core/math/plane3d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/triangle3d.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{
class CLight;
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::io
{

// The kind of an attribute's value; its number is what getType answers.
enum E_ATTRIBUTE_KIND : std::int32_t
{
    EAT_INT = 0,
    EAT_FLOAT = 1,
    EAT_STRING = 2,
    EAT_BOOL = 3,
    EAT_ENUM = 4,
    EAT_COLOR = 5,
    EAT_COLORF = 6,
    EAT_VECTOR2D = 7,
    EAT_VECTOR3D = 8,
    EAT_VECTOR4D = 9,
    EAT_VECTOR2DI = 10,
    EAT_VECTOR3DI = 11,
    EAT_VECTOR4DI = 12,
    EAT_POSITION2D = 13,
    EAT_RECT = 14,
    EAT_MATRIX = 15,
    EAT_QUATERNION = 16,
    EAT_BBOX = 17,
    EAT_PLANE = 18,
    EAT_TRIANGLE3D = 19,
    EAT_LINE2D = 20,
    EAT_LINE3D = 21,
    EAT_STRINGWARRAY = 22,
    EAT_FLOATARRAY = 23,
    EAT_INTARRAY = 24,
    EAT_BINARY = 25,
    EAT_TEXTURE = 26,
    EAT_LIGHT = 27,
    EAT_USER_POINTER = 28,
    EAT_COUNT = 29,
    // What a list answers for an index or a name that holds no attribute.
    EAT_UNKNOWN = 30
};

// The wide type name of a kind ("int", "vector3d" ...); "unknown" for
// anything outside 0 to 28.
const wchar_t* getAttributeTypeName(std::int32_t kind);

using SStringWArray = std::vector<core::stringw, core::SAllocator<core::stringw>>;
using SStringArray = std::vector<core::stringc, core::SAllocator<core::stringc>>;

// One named value of one kind. Every way of reading or writing a value is
// here; a kind implements those that make sense for its value and converts
// between them, and everything else falls back to the fixed answers below
// (reads give a default, writes are ignored).
class IAttribute : public IReferenceCounted
{
public:
    IAttribute(const char* name, bool creationFlag)
        : m_name(name != nullptr ? name : ""), m_creationFlag(creationFlag)
    {
    }

    const core::stringc& getName() const { return m_name; }
    bool getCreationFlag() const { return m_creationFlag; }

    virtual std::int32_t getInt() const { return 0; }
    virtual float getFloat() const { return 0.f; }
    virtual video::SColorf getColorf() const { return video::SColorf(1, 1, 1, 1); }
    virtual video::SColor getColor() const { return video::SColor(0xFFFFFFFFu); }
    // The wide text narrowed byte by byte.
    virtual core::stringc getString() const { return core::stringw2stringc(getStringW()); }
    virtual core::stringw getStringW() const { return core::stringw(); }
    virtual SStringWArray getArray() const { return SStringWArray(); }
    virtual bool getBool() const { return false; }
    virtual void getBinary(void* outData, std::int32_t maxLength) const {}
    virtual core::vector3df getVector3d() const { return core::vector3df(); }
    virtual core::vector4df getVector4d() const { return core::vector4df(); }
    virtual core::position2d<std::int32_t> getPosition() const { return core::position2d<std::int32_t>(); }
    virtual core::rect<std::int32_t> getRect() const { return core::rect<std::int32_t>(); }
    virtual core::quaternion getQuaternion() const { return core::quaternion(); }
    virtual core::matrix4 getMatrix() const { return core::matrix4(); }
    virtual core::triangle3d<float> getTriangle() const { return core::triangle3d<float>(); }
    virtual core::vector2df getVector2d() const { return core::vector2df(); }
    virtual core::vector2di getVector2di() const { return core::vector2di(); }
    virtual core::vector3di getVector3di() const { return core::vector3di(); }
    virtual core::vector4d<std::int32_t> getVector4di() const { return core::vector4d<std::int32_t>(); }
    virtual core::line2df getLine2d() const { return core::line2df(0, 0, 1, 1); }
    virtual core::line2di getLine2di() const { return core::line2di(0, 0, 1, 1); }
    virtual core::line3df getLine3d() const { return core::line3df(0, 0, 0, 1, 1, 1); }
    virtual core::line3d<std::int32_t> getLine3di() const
    {
        return core::line3d<std::int32_t>(0, 0, 0, 1, 1, 1);
    }
    virtual core::dimension2d<std::int32_t> getDimension2d() const
    {
        return core::dimension2d<std::int32_t>();
    }
    virtual core::aabbox3d<float> getBBox() const { return core::aabbox3d<float>(); }
    virtual core::plane3d<float> getPlane() const { return core::plane3d<float>(0.f, 1.f, 0.f, -0.f); }
    // Null; a new reference for the texture kind.
    virtual boost::intrusive_ptr<video::ITexture> getTexture() const;
    // Null; a new reference for the light kind.
    virtual boost::intrusive_ptr<video::CLight> getLight() const;
    // The value text of an enumeration; null for every other kind.
    virtual const char* getEnum() const { return nullptr; }
    virtual void* getUserPointer() const { return nullptr; }

    virtual void setInt(std::int32_t value) {}
    virtual void setFloat(float value) {}
    virtual void setString(const char* text) {}
    // Narrowed byte by byte and passed to the narrow form.
    virtual void setString(const wchar_t* text) { setString(core::stringw2stringc(text).c_str()); }
    virtual void setArray(const SStringWArray& values) {}
    virtual void setColor(video::SColorf color) {}
    virtual void setColor(video::SColor color) {}
    virtual void setBool(bool value) {}
    virtual void setBinary(const void* data, std::int32_t length) {}
    virtual void setVector2d(core::vector2df value) {}
    virtual void setVector3d(core::vector3df value) {}
    virtual void setVector4d(core::vector4df value) {}
    virtual void setPosition(core::position2d<std::int32_t> value) {}
    virtual void setRect(core::rect<std::int32_t> value) {}
    virtual void setQuaternion(core::quaternion value) {}
    virtual void setMatrix(const core::matrix4& value) {}
    virtual void setTriangle(const core::triangle3d<float>& value) {}
    virtual void setVector2di(core::vector2di value) {}
    virtual void setVector3di(core::vector3di value) {}
    virtual void setVector4di(core::vector4d<std::int32_t> value) {}
    virtual void setLine2d(core::line2df value) {}
    virtual void setLine2d(core::line2di value) {}
    virtual void setLine3d(const core::line3df& value) {}
    virtual void setLine3d(const core::line3d<std::int32_t>& value) {}
    virtual void setDimension2d(core::dimension2d<std::int32_t> value) {}
    virtual void setBBox(const core::aabbox3d<float>& value) {}
    virtual void setPlane(const core::plane3d<float>& value) {}
    virtual void setUserPointer(void* value) {}
    // literals: narrow texts ended by a null entry, or null.
    virtual void setEnum(const char* value, const char* const* literals) {}
    virtual void setTexture(const boost::intrusive_ptr<video::ITexture>& texture) {}
    virtual void setLight(const boost::intrusive_ptr<video::CLight>& light) {}

    virtual E_ATTRIBUTE_KIND getType() const = 0;
    virtual const wchar_t* getTypeString() const { return getAttributeTypeName(getType()); }

private:
    core::stringc m_name;
    bool m_creationFlag;
};

} // namespace travik::io
