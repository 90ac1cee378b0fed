/*
 * Keeps a list of ints or floats whose length is fixed at construction and converts it to and from
 * whichever kind a caller asks for: colour, vector, rectangle, matrix, text and others. The
 * geometric readers build their result from floatAt and intAt, which convert from the stored
 * number type. Writers break their value into components and hand them to store, which converts
 * the other way and drops what does not fit. m_isFloat tells which of the two vectors is in use,
 * and the length is taken from that one. The colour, vector, matrix and triangle classes at the
 * end override conversions for which copying components in order is not enough.
 */
#include "engine/io/attributes/CNumbersAttribute.h"

#include "engine/core/fast_atof.h"
#include "engine/io/attributes/AttributeText.h"

#include <cmath>
#include <cstdio>

namespace travik::io
{

namespace
{

// Roughly 1/255, so a channel byte of 255 becomes about 1.
constexpr float ChannelScale = 0.003921569f;

// Decides where setString begins to parse. A '.' or '+' in front of a number counts as separator
// text.
bool startsNumber(char c)
{
    return (c >= '0' && c <= '9') || c == '-';
}

// Truncation toward zero into an unsigned word; negative products and NaN
// give 0 and values past the word's range its largest value.
std::uint32_t truncateToUnsigned(float value)
{
    // Written as a negated comparison because NaN fails every comparison; value <= 0.f would let
    // it through to the cast.
    if (!(value > 0.f))
    {
        return 0;
    }
    // The limit is 2^32, which a float holds exactly. Converting a float outside the target's
    // range is undefined, so this test must come before the cast.
    if (value >= 4294967296.0f)
    {
        return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
}

// Colour integers are unsigned words shown as floats, so truncation keeps the
// whole unsigned range as well as the negative ints.
std::int32_t truncateToWord(float value)
{
    if (value < 0.f)
    {
        return truncateToInt(value);
    }
    // The second cast keeps the bit pattern: 4294967040 becomes 0xFFFFFF00, which is -256 as an
    // int.
    return static_cast<std::int32_t>(truncateToUnsigned(value));
}

} // namespace

// Sizes just the vector that m_isFloat selects; the other stays empty. Derived constructors call a
// setter afterwards, which needs the slots to exist because storing does not grow the list.
CNumbersAttribute::CNumbersAttribute(const char* name, std::uint32_t count, bool isFloat, bool creationFlag)
    : IAttribute(name, creationFlag), m_isFloat(isFloat)
{
    if (isFloat)
    {
        m_floats.assign(count, 0.f);
        return;
    }
    m_ints.assign(count, 0);
}

// The length of the array passed in becomes the fixed length of the list.
CNumbersAttribute::CNumbersAttribute(const char* name, const SFloatArray& values, bool creationFlag)
    : IAttribute(name, creationFlag), m_floats(values), m_isFloat(true)
{
}

CNumbersAttribute::CNumbersAttribute(const char* name, const SIntArray& values, bool creationFlag)
    : IAttribute(name, creationFlag), m_ints(values), m_isFloat(false)
{
}

// Delegates first so that four float slots exist before setColor writes to them. During
// construction the call reaches this class's setColor, not an override in a derived class.
CNumbersAttribute::CNumbersAttribute(const char* name, video::SColorf color, bool creationFlag)
    : CNumbersAttribute(name, 4, true, creationFlag)
{
    setColor(color);
}

// The bounds test lets a reader ask for more components than are held: a 4D vector read from two
// values 1, 2 gives 1, 2, 0, 0.
float CNumbersAttribute::floatAt(std::uint32_t index) const
{
    if (index >= count())
    {
        return 0.f;
    }
    return m_isFloat ? m_floats[index] : static_cast<float>(m_ints[index]);
}

std::int32_t CNumbersAttribute::intAt(std::uint32_t index) const
{
    if (index >= count())
    {
        return 0;
    }
    return m_isFloat ? truncateToInt(m_floats[index]) : m_ints[index];
}

// Resets values but keeps the length. Both vectors can be filled without a test, since the unused
// one is empty.
void CNumbersAttribute::clearValues()
{
    std::fill(m_floats.begin(), m_floats.end(), 0.f);
    std::fill(m_ints.begin(), m_ints.end(), 0);
}

// Indexes past the end are dropped, so callers may offer more components than the list holds.
void CNumbersAttribute::store(std::uint32_t index, float value)
{
    if (index >= count())
    {
        return;
    }
    if (m_isFloat)
    {
        m_floats[index] = value;
        return;
    }
    m_ints[index] = truncateToInt(value);
}

// The overload for ints avoids a detour through float when the list holds ints. In a float list,
// magnitudes above 2^24 may be rounded: 16777217 is stored as 16777216.
void CNumbersAttribute::store(std::uint32_t index, std::int32_t value)
{
    if (index >= count())
    {
        return;
    }
    if (m_isFloat)
    {
        m_floats[index] = static_cast<float>(value);
        return;
    }
    m_ints[index] = value;
}

// The element type of values selects the store overload. Writing 1, 2, 3 to a two-slot list keeps
// 1, 2; writing 1, 2 to a four-slot list gives 1, 2, 0, 0.
template <class Values> void CNumbersAttribute::assignValues(const Values& values)
{
    clearValues();
    std::uint32_t index = 0;
    for (const auto value : values)
    {
        store(index++, value);
    }
}

// Gives every slot the same value, so setInt(7) on a rectangle yields 7, 7, 7, 7. No clearing is
// needed first because no slot is skipped.
template <class Value> void CNumbersAttribute::fill(Value value)
{
    for (std::uint32_t i = 0; i < count(); ++i)
    {
        store(i, value);
    }
}

video::SColorf CNumbersAttribute::getColorf() const
{
    if (m_isFloat)
    {
        return video::SColorf(floatAt(0), floatAt(1), floatAt(2), floatAt(3));
    }
    // The float divisor forces float division; 51 becomes 0.2, where int division would give 0.
    return video::SColorf(intAt(0) / 255.f, intAt(1) / 255.f, intAt(2) / 255.f, intAt(3) / 255.f);
}

// Goes through getColorf so that both number types share one path on the 0 to 1 scale. Fractions
// are cut, not rounded: 0.5 gives 127.5 and then 127.
video::SColor CNumbersAttribute::getColor() const
{
    const video::SColorf c = getColorf();
    return video::SColor(truncateToUnsigned(c.r * 255.f), truncateToUnsigned(c.g * 255.f),
                         truncateToUnsigned(c.b * 255.f), truncateToUnsigned(c.a * 255.f));
}

core::stringc CNumbersAttribute::getString() const
{
    core::stringc text;
    for (std::uint32_t i = 0; i < count(); ++i)
    {
        text += m_isFloat ? floatToText(m_floats[i]) : core::int2stringc(m_ints[i]);
        // Separates values without a trailing comma. The setString of this class skips the comma
        // and space again.
        if (i + 1 < count())
        {
            text += ", ";
        }
    }
    return text;
}

bool CNumbersAttribute::getBool() const
{
    for (std::uint32_t i = 0; i < count(); ++i)
    {
        if (m_isFloat ? m_floats[i] != 0.f : m_ints[i] != 0)
        {
            return true;
        }
    }
    return false;
}

core::vector3df CNumbersAttribute::getVector3d() const
{
    return core::vector3df(floatAt(0), floatAt(1), floatAt(2));
}

core::vector4df CNumbersAttribute::getVector4d() const
{
    return core::vector4df(floatAt(0), floatAt(1), floatAt(2), floatAt(3));
}

core::position2d<std::int32_t> CNumbersAttribute::getPosition() const
{
    return core::position2d<std::int32_t>(intAt(0), intAt(1));
}

// Tests the count because intAt would give 0 for a missing corner: the values 10, 20 read as the
// rectangle 10, 20, 10, 20.
core::rect<std::int32_t> CNumbersAttribute::getRect() const
{
    const std::int32_t x0 = intAt(0);
    const std::int32_t y0 = intAt(1);
    return core::rect<std::int32_t>(x0, y0, count() > 2 ? intAt(2) : x0, count() > 3 ? intAt(3) : y0);
}

core::quaternion CNumbersAttribute::getQuaternion() const
{
    return core::quaternion(floatAt(0), floatAt(1), floatAt(2), floatAt(3));
}

core::matrix4 CNumbersAttribute::getMatrix() const
{
    core::matrix4 m;
    // Stops at 16 elements for longer lists; shorter ones leave the remaining elements as the
    // matrix was constructed.
    for (std::uint32_t i = 0; i < count() && i < 16; ++i)
    {
        m[static_cast<int>(i)] = floatAt(i);
    }
    return m;
}

core::triangle3d<float> CNumbersAttribute::getTriangle() const
{
    return core::triangle3d<float>(core::vector3df(floatAt(0), floatAt(1), floatAt(2)),
                                   core::vector3df(floatAt(3), floatAt(4), floatAt(5)),
                                   core::vector3df(floatAt(6), floatAt(7), floatAt(8)));
}

core::vector2df CNumbersAttribute::getVector2d() const
{
    return core::vector2df(floatAt(0), floatAt(1));
}

core::vector2di CNumbersAttribute::getVector2di() const
{
    return core::vector2di(intAt(0), intAt(1));
}

core::vector3di CNumbersAttribute::getVector3di() const
{
    return core::vector3di(intAt(0), intAt(1), intAt(2));
}

core::vector4d<std::int32_t> CNumbersAttribute::getVector4di() const
{
    return core::vector4d<std::int32_t>(intAt(0), intAt(1), intAt(2), intAt(3));
}

core::line2df CNumbersAttribute::getLine2d() const
{
    return core::line2df(floatAt(0), floatAt(1), floatAt(2), floatAt(3));
}

core::line2di CNumbersAttribute::getLine2di() const
{
    return core::line2di(intAt(0), intAt(1), intAt(2), intAt(3));
}

core::line3df CNumbersAttribute::getLine3d() const
{
    return core::line3df(floatAt(0), floatAt(1), floatAt(2), floatAt(3), floatAt(4), floatAt(5));
}

core::line3d<std::int32_t> CNumbersAttribute::getLine3di() const
{
    return core::line3d<std::int32_t>(intAt(0), intAt(1), intAt(2), intAt(3), intAt(4), intAt(5));
}

core::dimension2d<std::int32_t> CNumbersAttribute::getDimension2d() const
{
    return core::dimension2d<std::int32_t>(intAt(0), intAt(1));
}

core::aabbox3d<float> CNumbersAttribute::getBBox() const
{
    return core::aabbox3d<float>(floatAt(0), floatAt(1), floatAt(2), floatAt(3), floatAt(4), floatAt(5));
}

core::plane3d<float> CNumbersAttribute::getPlane() const
{
    return core::plane3d<float>(floatAt(0), floatAt(1), floatAt(2), floatAt(3));
}

SFloatArray CNumbersAttribute::getFloatArray() const
{
    SFloatArray values(count());
    for (std::uint32_t i = 0; i < count(); ++i)
    {
        values[i] = floatAt(i);
    }
    return values;
}

SIntArray CNumbersAttribute::getIntArray() const
{
    SIntArray values(count());
    for (std::uint32_t i = 0; i < count(); ++i)
    {
        values[i] = intAt(i);
    }
    return values;
}

void CNumbersAttribute::setInt(std::int32_t value)
{
    fill(value);
}

void CNumbersAttribute::setFloat(float value)
{
    fill(value);
}

// Clears first, so slots the text does not reach are 0, and null text acts as empty text. For
// three float slots, "1.5, -2" stores 1.5, skips the comma and space, stores -2 and ends with 1.5,
// -2, 0. An int list truncates each parsed number, so "2.9" stores 2.
void CNumbersAttribute::setString(const char* text)
{
    clearValues();
    const char* p = text != nullptr ? text : "";
    for (std::uint32_t i = 0; i < count() && *p != '\0'; ++i)
    {
        while (*p != '\0' && !startsNumber(*p))
        {
            ++p;
        }
        // Trailing separators can use up the text after the loop condition was tested, so the end
        // is checked again before parsing.
        if (*p == '\0')
        {
            return;
        }
        float value = 0.f;
        // The parser returns the place where it stopped, and the next search for a number starts
        // there.
        p = core::fast_atof_move(p, value);
        store(i, value);
    }
}

void CNumbersAttribute::setColor(video::SColorf color)
{
    if (m_isFloat)
    {
        assign({color.r, color.g, color.b, color.a});
        return;
    }
    assign({truncateToInt(color.r * 255.f), truncateToInt(color.g * 255.f), truncateToInt(color.b * 255.f),
            truncateToInt(color.a * 255.f)});
}

void CNumbersAttribute::setColor(video::SColor color)
{
    // The casts give assign signed ints, which match one store overload exactly. Unsigned values
    // would convert equally well to int or float and make that call ambiguous.
    const auto r = static_cast<std::int32_t>(color.getRed());
    const auto g = static_cast<std::int32_t>(color.getGreen());
    const auto b = static_cast<std::int32_t>(color.getBlue());
    const auto a = static_cast<std::int32_t>(color.getAlpha());
    if (m_isFloat)
    {
        assign({r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f});
        return;
    }
    assign({r, g, b, a});
}

void CNumbersAttribute::setVector2d(core::vector2df value)
{
    assign({value.x, value.y});
}

void CNumbersAttribute::setVector3d(core::vector3df value)
{
    assign({value.x, value.y, value.z});
}

void CNumbersAttribute::setVector4d(core::vector4df value)
{
    assign({value.x, value.y, value.z, value.w});
}

void CNumbersAttribute::setPosition(core::position2d<std::int32_t> value)
{
    assign({value.x, value.y});
}

void CNumbersAttribute::setRect(core::rect<std::int32_t> value)
{
    assign({value.x0, value.y0, value.x1, value.y1});
}

void CNumbersAttribute::setQuaternion(core::quaternion value)
{
    assign({value.x, value.y, value.z, value.w});
}

// Reads the matrix by index, so it clears and stores directly instead of using assign. Elements
// beyond a shorter list are dropped.
void CNumbersAttribute::setMatrix(const core::matrix4& value)
{
    clearValues();
    for (std::uint32_t i = 0; i < 16; ++i)
    {
        store(i, value[static_cast<int>(i)]);
    }
}

// Writes points A, B and C in turn, three values each, the layout getTriangle reads back.
void CNumbersAttribute::setTriangle(const core::triangle3d<float>& value)
{
    const core::triangle3d<float>& t = value;
    assign({t.pointA.x, t.pointA.y, t.pointA.z, t.pointB.x, t.pointB.y, t.pointB.z, t.pointC.x, t.pointC.y,
            t.pointC.z});
}

void CNumbersAttribute::setVector2di(core::vector2di value)
{
    assign({value.x, value.y});
}

void CNumbersAttribute::setVector3di(core::vector3di value)
{
    assign({value.x, value.y, value.z});
}

void CNumbersAttribute::setVector4di(core::vector4d<std::int32_t> value)
{
    assign({value.x, value.y, value.z, value.w});
}

void CNumbersAttribute::setLine2d(core::line2df value)
{
    assign({value.start.x, value.start.y, value.end.x, value.end.y});
}

void CNumbersAttribute::setLine2d(core::line2di value)
{
    assign({value.start.x, value.start.y, value.end.x, value.end.y});
}

void CNumbersAttribute::setLine3d(const core::line3df& value)
{
    assign({value.start.x, value.start.y, value.start.z, value.end.x, value.end.y, value.end.z});
}

void CNumbersAttribute::setLine3d(const core::line3d<std::int32_t>& value)
{
    assign({value.start.x, value.start.y, value.start.z, value.end.x, value.end.y, value.end.z});
}

void CNumbersAttribute::setDimension2d(core::dimension2d<std::int32_t> value)
{
    assign({value.width, value.height});
}

// The minimum corner comes first, then the maximum, matching the argument order in getBBox.
void CNumbersAttribute::setBBox(const core::aabbox3d<float>& value)
{
    assign({value.minEdge.x, value.minEdge.y, value.minEdge.z, value.maxEdge.x, value.maxEdge.y,
            value.maxEdge.z});
}

// The normal fills slots 0 to 2 and the constant d slot 3, as getPlane expects.
void CNumbersAttribute::setPlane(const core::plane3d<float>& value)
{
    assign({value.normal.x, value.normal.y, value.normal.z, value.d});
}

// The list keeps its own length and number type, so an int list truncates these floats.
void CNumbersAttribute::setFloatArray(const SFloatArray& values)
{
    assignValues(values);
}

void CNumbersAttribute::setIntArray(const SIntArray& values)
{
    assignValues(values);
}

// Rotates the packed colour left by one byte, moving the top byte to the bottom: 0x80112233
// becomes 0x11223380. The work is done unsigned so that the right shift brings in zeros.
std::int32_t CColorfAttribute::getInt() const
{
    const std::uint32_t word = getColor().color;
    return static_cast<std::int32_t>((word << 8) | (word >> 24));
}

// Goes through unsigned so that a word with its top bit set reads as a positive float. A float has
// 24 significant bits, so large words may lose low bits: 0xFFFFFFFF reads as 4294967296.
float CColorfAttribute::getFloat() const
{
    return static_cast<float>(static_cast<std::uint32_t>(getInt()));
}

void CColorfAttribute::setInt(std::int32_t value)
{
    const auto word = static_cast<std::uint32_t>(value);
    const auto channel = [word](int shift)
    { return static_cast<float>((word >> shift) & 0xFF) * ChannelScale; };
    setColor(video::SColorf(channel(8), channel(16), channel(24), channel(0)));
}

// Accepts the unsigned form that getFloat gives as well as negative ints. 4294967296 is clamped to
// 0xFFFFFFFF and passed on as -1.
void CColorfAttribute::setFloat(float value)
{
    setInt(truncateToWord(value));
}

core::stringw CColorAttribute::getStringW() const
{
    const video::SColor c = getColor();
    char text[16];
    // The zero padding keeps two digits per channel, without which setString could not tell the
    // pairs apart.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.getAlpha(), c.getRed(), c.getGreen(), c.getBlue());
    return core::stringc2stringw(text);
}

// Pairs the text lacks leave their channel 0.
void CColorAttribute::setString(const char* text)
{
    // The zeros matter because sscanf leaves arguments it does not reach untouched. "80ff" gives
    // alpha 128, red 255, green 0 and blue 0; null text gives all zeros.
    unsigned int alpha = 0;
    unsigned int red = 0;
    unsigned int green = 0;
    unsigned int blue = 0;
    if (text != nullptr)
    {
        std::sscanf(text, "%02x%02x%02x%02x", &alpha, &red, &green, &blue);
    }
    setColor(video::SColor(red, green, blue, alpha));
}

// The inherited conversion would copy x, y and z into the first three matrix elements, so the
// vector is set as a translation instead.
core::matrix4 CVector3DAttribute::getMatrix() const
{
    core::matrix4 m;
    m.setTranslation(getVector3d());
    return m;
}

// Turns the upper 3x3 part, taken to be a rotation, into a quaternion; the translation elements
// are not read. Each branch finds one component from a square root and derives the other three by
// dividing by that root, so the branch is chosen to keep the root well away from 0.
core::quaternion CMatrixAttribute::getQuaternion() const
{
    const core::matrix4 m = getMatrix();
    const float trace = m[0] + m[5] + m[10];
    float x;
    float y;
    float z;
    float w;
    // For the identity the trace is 3, so s is 2, w is 1 and x, y and z are 0.
    if (trace > 0.f)
    {
        const float s = std::sqrt(trace + 1.f);
        const float r = 0.5f / s;
        w = s / 2.f;
        x = r * (m[9] - m[6]);
        y = r * (m[2] - m[8]);
        z = r * (m[4] - m[1]);
    }
    else if (m[0] > m[5] && m[0] > m[10])
    {
        const float s = std::sqrt(m[0] - m[5] - m[10] + 1.f);
        const float r = 0.5f / s;
        x = s / 2.f;
        y = r * (m[1] + m[4]);
        z = r * (m[8] + m[2]);
        w = r * (m[9] - m[6]);
    }
    else if (m[5] > m[10])
    {
        const float s = std::sqrt(m[5] - m[0] - m[10] + 1.f);
        const float r = 0.5f / s;
        y = s / 2.f;
        x = r * (m[1] + m[4]);
        z = r * (m[6] + m[9]);
        w = r * (m[2] - m[8]);
    }
    else
    {
        const float s = std::sqrt(m[10] - m[0] - m[5] + 1.f);
        const float r = 0.5f / s;
        z = s / 2.f;
        x = r * (m[2] + m[8]);
        y = r * (m[6] + m[9]);
        w = r * (m[4] - m[1]);
    }
    core::quaternion q(x, y, z, w);
    // Brings the result back to unit length when rounding or scale in the matrix has disturbed it.
    return q.normalize();
}

// The order of the cross product decides which way the normal points; swapping B and C flips it.
// For A (0,0,2), B (1,0,2) and C (0,1,2) the normal is (0,0,-1) and the constant is 2.
core::plane3d<float> CTriangleAttribute::getPlane() const
{
    const core::triangle3d<float> t = getTriangle();
    core::vector3df normal = (t.pointC - t.pointA).crossProduct(t.pointB - t.pointA);
    normal.normalize();
    // The constant is chosen so that normal · p + d is 0 for points on the plane. It needs the
    // normal at unit length, so normalize must run first.
    return core::plane3d<float>(normal, -normal.dotProduct(t.pointA));
}

} // namespace travik::io
