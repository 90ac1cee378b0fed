#pragma once

#include "engine/io/IAttribute.h"

#include <initializer_list>

namespace travik::io
{

using SFloatArray = std::vector<float, core::SAllocator<float>>;
using SIntArray = std::vector<std::int32_t, core::SAllocator<std::int32_t>>;

// A fixed count of ints or floats: the one implementation behind colours,
// vectors, positions, rectangles, matrices, quaternions, boxes, planes,
// triangles and lines. Component i of any value read is value i converted (a
// float to int by truncation toward zero), or 0 past the count; a value
// written first zeroes the list and then fills the common part.
class CNumbersAttribute : public IAttribute
{
public:
    CNumbersAttribute(const char* name, const SFloatArray& values, bool creationFlag);
    CNumbersAttribute(const char* name, const SIntArray& values, bool creationFlag);
    // Four floats: red, green, blue, alpha.
    CNumbersAttribute(const char* name, video::SColorf color, bool creationFlag);

    std::int32_t getInt() const override { return intAt(0); }
    float getFloat() const override { return floatAt(0); }
    // Float lists give values 0 to 3, int lists those divided by 255.
    video::SColorf getColorf() const override;
    video::SColor getColor() const override;
    core::stringc getString() const override;
    core::stringw getStringW() const override { return core::stringc2stringw(getString()); }
    // True when any value is not zero.
    bool getBool() const override;
    core::vector3df getVector3d() const override;
    core::vector4df getVector4d() const override;
    core::position2d<std::int32_t> getPosition() const override;
    // A missing second corner coordinate repeats the first corner's.
    core::rect<std::int32_t> getRect() const override;
    core::quaternion getQuaternion() const override;
    // The identity with element i set to value i for every value held.
    core::matrix4 getMatrix() const override;
    core::triangle3d<float> getTriangle() const override;
    core::vector2df getVector2d() const override;
    core::vector2di getVector2di() const override;
    core::vector3di getVector3di() const override;
    core::vector4d<std::int32_t> getVector4di() const override;
    core::line2df getLine2d() const override;
    core::line2di getLine2di() const override;
    core::line3df getLine3d() const override;
    core::line3d<std::int32_t> getLine3di() const override;
    core::dimension2d<std::int32_t> getDimension2d() const override;
    core::aabbox3d<float> getBBox() const override;
    core::plane3d<float> getPlane() const override;

    void setInt(std::int32_t value) override;
    void setFloat(float value) override;
    // Numbers separated by anything that is neither a digit nor '-'.
    void setString(const char* text) override;
    using IAttribute::setString;
    void setColor(video::SColorf color) override;
    void setColor(video::SColor color) override;
    void setBool(bool value) override { setInt(value ? 1 : 0); }
    void setVector2d(core::vector2df value) override;
    void setVector3d(core::vector3df value) override;
    void setVector4d(core::vector4df value) override;
    void setPosition(core::position2d<std::int32_t> value) override;
    void setRect(core::rect<std::int32_t> value) override;
    void setQuaternion(core::quaternion value) override;
    void setMatrix(const core::matrix4& value) override;
    void setTriangle(const core::triangle3d<float>& value) override;
    void setVector2di(core::vector2di value) override;
    void setVector3di(core::vector3di value) override;
    void setVector4di(core::vector4d<std::int32_t> value) override;
    void setLine2d(core::line2df value) override;
    void setLine2d(core::line2di value) override;
    void setLine3d(const core::line3df& value) override;
    void setLine3d(const core::line3d<std::int32_t>& value) override;
    void setDimension2d(core::dimension2d<std::int32_t> value) override;
    void setBBox(const core::aabbox3d<float>& value) override;
    void setPlane(const core::plane3d<float>& value) override;
    E_ATTRIBUTE_KIND getType() const override { return m_isFloat ? EAT_FLOATARRAY : EAT_INTARRAY; }

    SFloatArray getFloatArray() const;
    SIntArray getIntArray() const;
    void setBoundingBox(const core::aabbox3d<float>& value) { setBBox(value); }
    void setTriangle3d(const core::triangle3d<float>& value) { setTriangle(value); }
    void setVector2d(core::vector2di value) { setVector2di(value); }
    // As many values as both sides have.
    void setFloatArray(const SFloatArray& values);
    void setIntArray(const SIntArray& values);
    bool isNumberList() const { return true; }
    bool isFloat() const { return m_isFloat; }

protected:
    // count zeros of the given number type.
    CNumbersAttribute(const char* name, std::uint32_t count, bool isFloat, bool creationFlag);

    float floatAt(std::uint32_t index) const;
    std::int32_t intAt(std::uint32_t index) const;

private:
    void clearValues();
    void store(std::uint32_t index, float value);
    void store(std::uint32_t index, std::int32_t value);
    // Zeroes the list, then stores the values it has room for.
    template <class Values> void assignValues(const Values& values);
    template <class Value> void assign(std::initializer_list<Value> values) { assignValues(values); }
    template <class Value> void fill(Value value);
    std::uint32_t count() const
    {
        return static_cast<std::uint32_t>(m_isFloat ? m_floats.size() : m_ints.size());
    }

    SIntArray m_ints;
    SFloatArray m_floats;
    bool m_isFloat;
};

// The colour kinds read and write their integer form with alpha in the low
// byte, then red, green and blue.
class CColorfAttribute : public CNumbersAttribute
{
public:
    CColorfAttribute(const char* name, video::SColorf color, bool creationFlag)
        : CNumbersAttribute(name, color, creationFlag)
    {
    }

    std::int32_t getInt() const override;
    float getFloat() const override;
    void setInt(std::int32_t value) override;
    void setFloat(float value) override;
    E_ATTRIBUTE_KIND getType() const override { return EAT_COLORF; }
};

// A colour word whose wide text is eight hex digits: alpha, red, green, blue.
class CColorAttribute : public CColorfAttribute
{
public:
    CColorAttribute(const char* name, video::SColor color, bool creationFlag)
        : CColorfAttribute(name, video::SColorf(color), creationFlag)
    {
    }

    core::stringw getStringW() const override;
    void setString(const char* text) override;
    using IAttribute::setString;
    E_ATTRIBUTE_KIND getType() const override { return EAT_COLOR; }
};

// A fixed kind, count and number type; the vector kinds but "vector3d" read as
// the identity matrix.
template <E_ATTRIBUTE_KIND Kind, std::uint32_t Count, bool IsFloat>
class TNumbersAttribute : public CNumbersAttribute
{
public:
    TNumbersAttribute(const char* name, bool creationFlag)
        : CNumbersAttribute(name, Count, IsFloat, creationFlag)
    {
    }

    E_ATTRIBUTE_KIND getType() const override { return Kind; }
};

template <E_ATTRIBUTE_KIND Kind, std::uint32_t Count, bool IsFloat>
class TVectorAttribute : public TNumbersAttribute<Kind, Count, IsFloat>
{
public:
    using TNumbersAttribute<Kind, Count, IsFloat>::TNumbersAttribute;

    core::matrix4 getMatrix() const override { return core::matrix4(); }
};

class CVector2DAttribute : public TVectorAttribute<EAT_VECTOR2D, 2, true>
{
public:
    CVector2DAttribute(const char* name, core::vector2df value, bool creationFlag)
        : TVectorAttribute(name, creationFlag)
    {
        setVector2d(value);
    }
};

// Reads as a translation matrix.
class CVector3DAttribute : public TNumbersAttribute<EAT_VECTOR3D, 3, true>
{
public:
    CVector3DAttribute(const char* name, core::vector3df value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setVector3d(value);
    }

    core::matrix4 getMatrix() const override;
};

class CVector4DAttribute : public TVectorAttribute<EAT_VECTOR4D, 4, true>
{
public:
    CVector4DAttribute(const char* name, core::vector4df value, bool creationFlag)
        : TVectorAttribute(name, creationFlag)
    {
        setVector4d(value);
    }
};

class CVector2DIAttribute : public TVectorAttribute<EAT_VECTOR2DI, 2, false>
{
public:
    CVector2DIAttribute(const char* name, core::vector2di value, bool creationFlag)
        : TVectorAttribute(name, creationFlag)
    {
        setVector2di(value);
    }
};

class CVector3DIAttribute : public TVectorAttribute<EAT_VECTOR3DI, 3, false>
{
public:
    CVector3DIAttribute(const char* name, core::vector3di value, bool creationFlag)
        : TVectorAttribute(name, creationFlag)
    {
        setVector3di(value);
    }
};

class CVector4DIAttribute : public TVectorAttribute<EAT_VECTOR4DI, 4, false>
{
public:
    CVector4DIAttribute(const char* name, core::vector4d<std::int32_t> value, bool creationFlag)
        : TVectorAttribute(name, creationFlag)
    {
        setVector4di(value);
    }
};

class CPosition2DAttribute : public TNumbersAttribute<EAT_POSITION2D, 2, false>
{
public:
    CPosition2DAttribute(const char* name, core::position2d<std::int32_t> value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setPosition(value);
    }
};

class CRectAttribute : public TNumbersAttribute<EAT_RECT, 4, false>
{
public:
    CRectAttribute(const char* name, core::rect<std::int32_t> value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setRect(value);
    }
};

// Reads as a quaternion.
class CMatrixAttribute : public TNumbersAttribute<EAT_MATRIX, 16, true>
{
public:
    CMatrixAttribute(const char* name, const core::matrix4& value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setMatrix(value);
    }

    core::quaternion getQuaternion() const override;
};

// Reads as a rotation matrix.
class CQuaternionAttribute : public TNumbersAttribute<EAT_QUATERNION, 4, true>
{
public:
    CQuaternionAttribute(const char* name, core::quaternion value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setQuaternion(value);
    }

    core::matrix4 getMatrix() const override { return getQuaternion().getMatrix(); }
};

class CBBoxAttribute : public TNumbersAttribute<EAT_BBOX, 6, true>
{
public:
    CBBoxAttribute(const char* name, const core::aabbox3d<float>& value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setBBox(value);
    }
};

class CPlaneAttribute : public TNumbersAttribute<EAT_PLANE, 4, true>
{
public:
    CPlaneAttribute(const char* name, const core::plane3d<float>& value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setPlane(value);
    }
};

// Reads as the plane through its three points.
class CTriangleAttribute : public TNumbersAttribute<EAT_TRIANGLE3D, 9, true>
{
public:
    CTriangleAttribute(const char* name, const core::triangle3d<float>& value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setTriangle(value);
    }

    core::plane3d<float> getPlane() const override;
};

class CLine2dAttribute : public TNumbersAttribute<EAT_LINE2D, 4, true>
{
public:
    CLine2dAttribute(const char* name, core::line2df value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setLine2d(value);
    }
};

class CLine3dAttribute : public TNumbersAttribute<EAT_LINE3D, 6, true>
{
public:
    CLine3dAttribute(const char* name, const core::line3df& value, bool creationFlag)
        : TNumbersAttribute(name, creationFlag)
    {
        setLine3d(value);
    }
};

} // namespace travik::io
