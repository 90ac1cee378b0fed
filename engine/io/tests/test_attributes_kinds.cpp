#include "engine/core/fast_atof.h"
#include "engine/io/attributes/CAttributeImpl.h"
#include "engine/io/attributes/CNumbersAttribute.h"

#include <boost/intrusive_ptr.hpp>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::io;
using core::stringc;
using core::stringw;

template <class T> boost::intrusive_ptr<T> own(T* attribute)
{
    return boost::intrusive_ptr<T>(attribute, false);
}

TEST(FastAtof, ReadsOnlyWhatItKnows)
{
    struct Case
    {
        const char* text;
        float value;
        int consumed;
    };
    const Case cases[] = {
        {"-0.5", -0.5f, 4},
        {".5", 0.5f, 2},
        {"1.5e2", 150.f, 5},
        {"2.5e-1", 0.25f, 6},
        {" 1", 0.f, 0},
        {"+7", 0.f, 0},
        {"1.5E2", 1.5f, 3},
        {"1e5", 100000.f, 3},
        {"1e-05", 1e-5f, 5},
        {"1.23457e+06", 1234570.f, 11},
        {"-3.40282e+38", -3.40282e38f, 12},
        {"2e", 2.f, 1},
        {"2e+", 2.f, 1},
        {"2ex", 2.f, 1},
        {"2e-x", 2.f, 1},
        {"12abc", 12.f, 2},
        {"-", -0.f, 1},
        {"", 0.f, 0},
        {"3.", 3.f, 2},
        {"4294967296", 4294967296.f, 10},
        {"12345678901.5", 12345678901.5f, 13},
        {"0e400", 0.f, 5},
        {"-0.0e99", -0.f, 7},
    };
    for (const Case& c : cases)
    {
        float value = 99.f;
        const char* end = core::fast_atof_move(c.text, value);
        EXPECT_FLOAT_EQ(value, c.value) << c.text;
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
    }
}

TEST(FastAtof, LongFractionsKeepTheirValueAndAreConsumedWhole)
{
    const char* text = "0.12345678901234567890123;";
    float value = 0.f;
    const char* end = core::fast_atof_move(text, value);
    EXPECT_FLOAT_EQ(value, 0.123456789f);
    EXPECT_EQ(*end, ';');
    EXPECT_FLOAT_EQ(core::fast_atof("-2.000000000000000000001e1"), -20.f);
    // Twelve fraction digits pass 32 bits; the value must not wrap.
    EXPECT_FLOAT_EQ(core::fast_atof("0.999999999999"), 1.f);
}

TEST(FloatText, MatchesPrintfG)
{
    const float values[] = {0.5f,  1.f,     1234567.f, 0.00001f, -7.25f,    3.14159265f, 1e-10f,  123456.f,
                            1e20f, 0.f,     -0.f,      100000.f, 999999.5f, FLT_MAX,     FLT_MIN, 1e-45f,
                            0.1f,  2.5e-5f, 65535.f,   -1e6f,    INFINITY,  -INFINITY};
    for (float value : values)
    {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", static_cast<double>(value));
        auto attribute = own(new CFloatAttribute("f", value, false));
        EXPECT_EQ(attribute->getString(), expected);
        EXPECT_EQ(attribute->getStringW(), core::stringc2stringw(expected));
        if (!std::isfinite(value) || (value != 0.f && std::fabs(value) < FLT_MIN))
        {
            continue;
        }
        // What is written reads back to the value within the six digits.
        auto reread = own(new CFloatAttribute("g", 0.f, false));
        reread->setString(expected);
        EXPECT_NEAR(reread->getFloat(), value, std::fabs(value) * 5e-6f) << expected;
    }
}

TEST(BoolAttribute, Conversions)
{
    auto b = own(new CBoolAttribute("b", true, false));
    EXPECT_EQ(b->getInt(), 1);
    EXPECT_EQ(b->getFloat(), 1.f);
    EXPECT_EQ(b->getStringW(), L"true");
    EXPECT_EQ(b->getString(), "true");
    const std::pair<const char*, bool> texts[] = {{"true", true}, {"True", false}, {"TRUE", false},
                                                  {"1", false},   {"", false},     {"true ", false}};
    for (const auto& [text, expected] : texts)
    {
        b->setString(text);
        EXPECT_EQ(b->getBool(), expected) << text;
    }
    b->setString(L"true");
    EXPECT_TRUE(b->getBool());
    b->setInt(5);
    EXPECT_TRUE(b->getBool());
    b->setFloat(0.f);
    EXPECT_FALSE(b->getBool());
    EXPECT_EQ(b->getStringW(), L"false");
    EXPECT_EQ(b->getType(), EAT_BOOL);
    EXPECT_STREQ(b->getTypeString(), L"bool");
}

TEST(IntAttribute, Conversions)
{
    auto i = own(new CIntAttribute("i", -7, false));
    EXPECT_EQ(i->getStringW(), L"-7");
    EXPECT_TRUE(i->getBool());
    EXPECT_EQ(i->getFloat(), -7.f);
    const std::pair<const char*, int> texts[] = {{" 12", 12},
                                                 {"-7", -7},
                                                 {"abc", 0},
                                                 {"+3x", 3},
                                                 {"2147483647", INT_MAX},
                                                 {"3000000000", INT_MAX},
                                                 {"-3000000000", INT_MIN}};
    for (const auto& [text, expected] : texts)
    {
        i->setString(text);
        EXPECT_EQ(i->getInt(), expected) << text;
    }
    const std::pair<float, int> floats[] = {
        {3.9f, 3}, {-3.9f, -3}, {1e20f, INT_MAX}, {-1e20f, INT_MIN}, {NAN, 0}};
    for (const auto& [value, expected] : floats)
    {
        i->setFloat(value);
        EXPECT_EQ(i->getInt(), expected) << value;
    }
    i->setInt(INT_MIN);
    EXPECT_EQ(i->getString(), "-2147483648");
}

TEST(FloatAttribute, Conversions)
{
    auto f = own(new CFloatAttribute("f", 0.f, false));
    const std::pair<const char*, float> texts[] = {{"-0.5", -0.5f},   {".5", 0.5f}, {"1.5e2", 150.f},
                                                   {"2.5e-1", 0.25f}, {" 1", 0.f},  {"7", 7.f}};
    for (const auto& [text, expected] : texts)
    {
        f->setString(text);
        EXPECT_FLOAT_EQ(f->getFloat(), expected) << text;
    }
    f->setFloat(-2.75f);
    EXPECT_EQ(f->getInt(), -2);
    EXPECT_TRUE(f->getBool());
    f->setFloat(1e20f);
    EXPECT_EQ(f->getInt(), INT_MAX);
    f->setInt(9);
    EXPECT_EQ(f->getStringW(), L"9");
}

TEST(StringAttribute, Conversions)
{
    auto s = own(new CStringAttribute("s", "True", false));
    EXPECT_TRUE(s->getBool());
    s->setString("  42abc");
    EXPECT_EQ(s->getInt(), 42);
    EXPECT_FALSE(s->getBool());
    s->setString("99999999999");
    EXPECT_EQ(s->getInt(), INT_MAX);
    s->setString("-0.5");
    EXPECT_FLOAT_EQ(s->getFloat(), -0.5f);
    s->setInt(-7);
    EXPECT_EQ(s->getString(), "-7");
    s->setFloat(1234567.f);
    EXPECT_EQ(s->getString(), "1.23457e+06");

    // A wide text keeps characters that do not fit a byte; the narrow form
    // keeps their low byte.
    auto w = own(new CStringAttribute("w", L"\x20AC!", false));
    EXPECT_EQ(w->getStringW(), L"\x20AC!");
    EXPECT_EQ(w->getString(), "\xAC!");
    w->setString("abc");
    EXPECT_EQ(w->getStringW(), L"abc");
    auto n = own(new CStringAttribute("n", static_cast<const char*>(nullptr), false));
    EXPECT_EQ(n->getString(), "");
    EXPECT_EQ(n->getType(), EAT_STRING);
}

TEST(BinaryText, HexDecodingAndEncoding)
{
    struct Case
    {
        const char* text;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"0aFf", {0x0A, 0x0F}}, {"00ab7f", {0x00, 0xAB}},     {"00ab7f", {0x00, 0xAB, 0x7F, 0x00, 0x00}},
        {"abc", {0xAB, 0xC0}},  {"zz12", {0x00, 0x12, 0x00}}, {"", {0x00}},
    };
    for (const Case& c : cases)
    {
        auto s = own(new CStringAttribute("s", c.text, false));
        std::vector<std::uint8_t> out(c.expected.size(), 0xEE);
        s->getBinary(out.data(), static_cast<std::int32_t>(out.size()));
        EXPECT_EQ(out, c.expected) << c.text;
    }

    const std::uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    auto binary = own(new CBinaryAttribute("b", bytes, 3, false));
    EXPECT_EQ(binary->getString(), "00ab7f");
    EXPECT_EQ(binary->getType(), EAT_BINARY);
    EXPECT_STREQ(binary->getTypeString(), L"binary");
    std::uint8_t untouched = 0xEE;
    binary->getBinary(&untouched, 0);
    binary->getBinary(&untouched, -1);
    EXPECT_EQ(untouched, 0xEE);
    auto empty = own(new CBinaryAttribute("e", nullptr, 5, false));
    EXPECT_EQ(empty->getString(), "");

    // Bytes given to a wide text come back out of it.
    auto wide = own(new CStringAttribute("w", L"", false));
    wide->setBinary(bytes, 3);
    EXPECT_EQ(wide->getStringW(), L"00ab7f");
    std::uint8_t out[3] = {};
    wide->getBinary(out, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), std::vector<std::uint8_t>(bytes, bytes + 3));
}

TEST(EnumAttribute, Conversions)
{
    const char* const literals[] = {"Off", "On", nullptr};
    auto e = own(new CEnumAttribute("e", false));
    e->setEnum("on", literals);
    EXPECT_EQ(e->getInt(), 1);
    EXPECT_FLOAT_EQ(e->getFloat(), 1.f);
    EXPECT_STREQ(e->getEnum(), "on");
    EXPECT_EQ(e->getStringW(), L"on");
    e->setInt(5);
    EXPECT_STREQ(e->getEnum(), "");
    EXPECT_EQ(e->getInt(), -1);
    EXPECT_TRUE(e->getBool());
    e->setInt(-1);
    EXPECT_STREQ(e->getEnum(), "");
    e->setFloat(1.7f);
    EXPECT_STREQ(e->getEnum(), "On");
    e->setString("off");
    EXPECT_EQ(e->getInt(), 0);
    EXPECT_FALSE(e->getBool());

    e->setEnum("On", literals);
    EXPECT_EQ(e->getLiterals().size(), 4u);
    EXPECT_EQ(e->getInt(), 1);
    e->setEnum("x", nullptr);
    EXPECT_EQ(e->getLiterals().size(), 4u);
    EXPECT_STREQ(e->getEnum(), "x");
}

TEST(UserPointerAttribute, WrittenButNeverReadFromText)
{
    int target = 0;
    auto p = own(new CUserPointerAttribute("p", &target, false));
    EXPECT_EQ(p->getUserPointer(), &target);
    EXPECT_TRUE(p->getBool());
    EXPECT_EQ(p->getStringW(), L"");
    p->setString("0x1f");
    p->setString(L"31");
    EXPECT_EQ(p->getUserPointer(), &target);

    p->setUserPointer(reinterpret_cast<void*>(std::uintptr_t{0x123456789ABCull}));
    EXPECT_EQ(p->getInt(), static_cast<std::int32_t>(0x56789ABC));
    char buffer[32];
    p->getString(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "0x123456789abc");
    char small[5];
    p->getString(small, sizeof small);
    EXPECT_STREQ(small, "0x12");
    p->setUserPointer(nullptr);
    EXPECT_FALSE(p->getBool());
}

TEST(BaseAttribute, DefaultsOfUnsupportedReads)
{
    auto a = own(new CStringWArrayAttribute("a", SStringWArray{L"x", L"y"}, false));
    EXPECT_EQ(a->getArray(), (SStringWArray{L"x", L"y"}));
    EXPECT_EQ(a->getStringW(), L"");
    EXPECT_EQ(a->getColor().color, 0xFFFFFFFFu);
    EXPECT_EQ(a->getColorf(), video::SColorf(1, 1, 1, 1));
    EXPECT_EQ(a->getQuaternion(), core::quaternion(0, 0, 0, 1));
    EXPECT_TRUE(a->getMatrix().getIdentityFlag());
    EXPECT_EQ(a->getBBox(), core::aabbox3d<float>(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(a->getLine2d(), core::line2df(0, 0, 1, 1));
    EXPECT_EQ(a->getLine3di(), core::line3d<std::int32_t>(0, 0, 0, 1, 1, 1));
    const core::plane3d<float> plane = a->getPlane();
    EXPECT_EQ(plane.normal, core::vector3df(0, 1, 0));
    EXPECT_TRUE(std::signbit(plane.d));
    EXPECT_EQ(a->getEnum(), nullptr);
    EXPECT_EQ(a->getUserPointer(), nullptr);
    a->setInt(3);
    a->setArray(SStringWArray{L"z"});
    EXPECT_EQ(a->getArray(), SStringWArray{L"z"});
    EXPECT_STREQ(a->getTypeString(), L"stringwarray");
}

TEST(NumberText, ReadAndWritten)
{
    struct Case
    {
        const char* text;
        core::vector3df expected;
    };
    const Case cases[] = {
        {"1, 2.5, -3", {1, 2.5f, -3}},
        {"1 2", {1, 2, 0}},
        {"", {0, 0, 0}},
        {"x=4;y=5;z=6", {4, 5, 6}},
        {"1.5e2 2.5e-1", {150, 0.25f, 0}},
        {"1e5 2", {100000, 2, 0}},
        {"1.23457e+06, 2e-05, 7", {1234570, 2e-5f, 7}},
        {"2e, 3", {2, 3, 0}},
        {"+7", {7, 0, 0}},
        {"1 2 3 4 5", {1, 2, 3}},
        {"-", {-0.f, 0, 0}},
        {".5", {5, 0, 0}},
    };
    auto v = own(new CVector3DAttribute("v", core::vector3df(9, 9, 9), false));
    for (const Case& c : cases)
    {
        v->setString(c.text);
        EXPECT_EQ(v->getVector3d(), c.expected) << c.text;
    }
    v->setString(L"1, 2.5, -3");
    EXPECT_EQ(v->getString(), "1, 2.5, -3");
    EXPECT_EQ(v->getStringW(), L"1, 2.5, -3");

    auto vi = own(new CVector2DIAttribute("vi", core::vector2di(), false));
    vi->setString("3.9, -3.9");
    EXPECT_EQ(vi->getVector2di(), core::vector2di(3, -3));
    EXPECT_EQ(vi->getString(), "3, -3");
    auto vi3 = own(new CVector3DIAttribute("v3", core::vector3di(1, -2, 3), false));
    EXPECT_EQ(vi3->getVector3di(), core::vector3di(1, -2, 3));
    vi3->setVector3di(core::vector3di(4, 5, 6));
    EXPECT_EQ(vi3->getString(), "4, 5, 6");
    auto vi4 = own(new CVector4DIAttribute("v4", core::vector4d<std::int32_t>(1, 2, 3, 4), false));
    EXPECT_EQ(vi4->getVector4di(), (core::vector4d<std::int32_t>(1, 2, 3, 4)));
}

TEST(NumberConversions, ComponentsAcrossKinds)
{
    auto position = own(new CPosition2DAttribute("p", core::position2d<std::int32_t>(10, 20), false));
    EXPECT_EQ(position->getRect(), core::rect<std::int32_t>(10, 20, 10, 20));
    EXPECT_EQ(position->getVector4d(), core::vector4df(10, 20, 0, 0));
    EXPECT_EQ(position->getInt(), 10);
    EXPECT_TRUE(position->getBool());

    auto rect = own(new CRectAttribute("r", core::rect<std::int32_t>(1, 2, 3, 4), false));
    rect->setString("10 20");
    EXPECT_EQ(rect->getRect(), core::rect<std::int32_t>(10, 20, 0, 0));
    rect->setPosition(core::position2d<std::int32_t>(5, 6));
    EXPECT_EQ(rect->getRect(), core::rect<std::int32_t>(5, 6, 0, 0));
    rect->setFloat(2.9f);
    EXPECT_EQ(rect->getString(), "2, 2, 2, 2");
    rect->setBool(false);
    EXPECT_FALSE(rect->getBool());

    auto box = own(new CBBoxAttribute("b", core::aabbox3d<float>(1, 2, 3, 4, 5, 6), false));
    EXPECT_EQ(box->getBBox(), core::aabbox3d<float>(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(box->getLine3d(), core::line3df(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(box->getVector4d(), core::vector4df(1, 2, 3, 4));
    EXPECT_EQ(box->getType(), EAT_BBOX);

    auto line = own(new CLine2dAttribute("l", core::line2df(1.5f, 2, 3, 4), false));
    EXPECT_EQ(line->getLine2di(), core::line2di(1, 2, 3, 4));
    line->setLine2d(core::line2di(7, 8, 9, 10));
    EXPECT_EQ(line->getLine2d(), core::line2df(7, 8, 9, 10));

    auto plane = own(new CPlaneAttribute("pl", core::plane3d<float>(0, 0, 1, -2), false));
    EXPECT_EQ(plane->getPlane(), core::plane3d<float>(0, 0, 1, -2));
    plane->setMatrix(core::matrix4());
    EXPECT_EQ(plane->getVector4d(), core::vector4df(1, 0, 0, 0));

    SIntArray ints{1, 2, 3};
    auto list = own(new CNumbersAttribute("ints", ints, false));
    EXPECT_EQ(list->getType(), EAT_INTARRAY);
    EXPECT_STREQ(list->getTypeString(), L"intlist");
    list->setFloatArray(SFloatArray{4.5f, -5.5f});
    EXPECT_EQ(list->getIntArray(), (SIntArray{4, -5, 0}));
    EXPECT_EQ(list->getFloatArray(), (SFloatArray{4.f, -5.f, 0.f}));
    auto floats = own(new CNumbersAttribute("floats", SFloatArray{0.5f}, false));
    EXPECT_EQ(floats->getType(), EAT_FLOATARRAY);
    EXPECT_TRUE(floats->isFloat());
    EXPECT_EQ(floats->getColorf(), video::SColorf(0.5f, 0, 0, 0));
}

TEST(ColourAttributes, WordsHexAndFloats)
{
    auto red = own(new CColorAttribute("c", video::SColor(255, 0, 0, 255), false));
    EXPECT_EQ(red->getStringW(), L"ffff0000");
    EXPECT_EQ(red->getString(), "1, 0, 0, 1");
    EXPECT_EQ(red->getInt(), 65535);
    EXPECT_EQ(red->getColor().color, 0xFF0000FFu);
    EXPECT_EQ(red->getType(), EAT_COLOR);

    struct Case
    {
        const char* text;
        std::uint32_t word;
    };
    // Pairs are alpha, red, green, blue; missing pairs leave their channel 0.
    const Case cases[] = {
        {"ff0000ff", video::SColor(0, 0, 255, 255).color},
        {"80402010", video::SColor(0x40, 0x20, 0x10, 0x80).color},
        {"80", video::SColor(0, 0, 0, 0x80).color},
        {"8040", video::SColor(0x40, 0, 0, 0x80).color},
        {"", 0u},
        {"zz", 0u},
    };
    for (const Case& c : cases)
    {
        auto colour = own(new CColorAttribute("c", video::SColor(0xFFFFFFFFu), false));
        colour->setString(c.text);
        EXPECT_EQ(colour->getColor().color, c.word) << c.text;
    }

    red->setInt(255);
    EXPECT_EQ(red->getColor().color, video::SColor(0, 0, 0, 255).color);
    red->setInt(65535);
    EXPECT_EQ(red->getColor().color, 0xFF0000FFu);
    red->setFloat(65535.f);
    EXPECT_EQ(red->getColor().color, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(red->getFloat(), 65535.f);
    red->setFloat(4278190080.f);
    EXPECT_EQ(red->getColor().color, video::SColor(0, 0, 255, 0).color);

    auto colourf = own(new CColorfAttribute("f", video::SColorf(0.5f, 0.25f, 1, 1), false));
    EXPECT_EQ(colourf->getStringW(), L"0.5, 0.25, 1, 1");
    EXPECT_EQ(colourf->getType(), EAT_COLORF);
    colourf->setColor(video::SColorf(2.f, -1.f, 0.5f, 1.f));
    EXPECT_EQ(colourf->getColor().color, video::SColor(254, 0, 127, 255).color);
    colourf->setColor(video::SColor(255, 0, 51, 0));
    EXPECT_EQ(colourf->getColorf(), video::SColorf(1.f, 0.f, 0.2f, 0.f));

    auto ints = own(new CVector4DIAttribute("i", core::vector4d<std::int32_t>(), false));
    ints->setColor(video::SColor(1, 2, 3, 4));
    EXPECT_EQ(ints->getString(), "1, 2, 3, 4");
    EXPECT_EQ(ints->getColor().color, video::SColor(1, 2, 3, 4).color);
    ints->setColor(video::SColorf(0.5f, 1.f, 0.f, 1.f));
    EXPECT_EQ(ints->getString(), "127, 255, 0, 255");
}

// This engine's rotation matrices are the transposes of GLM's.
glm::mat4 expectedRotation(const core::quaternion& q)
{
    return glm::transpose(glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)));
}

TEST(MatrixAndQuaternion, ConvertBothWays)
{
    auto identity = own(new CMatrixAttribute("m", core::matrix4(), false));
    EXPECT_EQ(identity->getQuaternion(), core::quaternion(0, 0, 0, 1));

    auto unit = own(new CQuaternionAttribute("q", core::quaternion(0, 0, 0, 1), false));
    const core::matrix4 fromUnit = unit->getMatrix();
    EXPECT_FALSE(fromUnit.getIdentityFlag());
    EXPECT_TRUE(fromUnit.isIdentity());

    const core::quaternion rotations[] = {core::quaternion(1, 2, 3, 4).normalize(),
                                          core::quaternion(-0.5f, 0.5f, 0.5f, -0.5f),
                                          core::quaternion(1, 0, 0, 0),
                                          core::quaternion(0, 1, 0, 0),
                                          core::quaternion(0, 0, 1, 0),
                                          core::quaternion(0.1f, -0.7f, 0.2f, 0.1f).normalize(),
                                          core::quaternion(3, 0.2f, -0.1f, 0.3f).normalize(),
                                          core::quaternion(0.1f, 0.2f, -4, 0.3f).normalize()};
    for (const core::quaternion& q : rotations)
    {
        auto quaternion = own(new CQuaternionAttribute("q", q, false));
        const core::matrix4 m = quaternion->getMatrix();
        const glm::mat4 expected = expectedRotation(q);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(m[i], glm::value_ptr(expected)[i], 1e-5f) << i;
        }
        auto matrix = own(new CMatrixAttribute("m", m, false));
        const core::quaternion back = matrix->getQuaternion();
        const float sign = back.dotProduct(q) < 0 ? -1.f : 1.f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
    }

    auto vector3 = own(new CVector3DAttribute("v", core::vector3df(1, 2, 3), false));
    const core::matrix4 translation = vector3->getMatrix();
    EXPECT_FALSE(translation.getIdentityFlag());
    EXPECT_EQ(translation.getTranslation(), core::vector3df(1, 2, 3));
    EXPECT_EQ(translation[0], 1.f);
    auto vector2 = own(new CVector2DAttribute("v", core::vector2df(1, 2), false));
    EXPECT_TRUE(vector2->getMatrix().getIdentityFlag());
    auto vector4 = own(new CVector4DIAttribute("v", core::vector4d<std::int32_t>(1, 2, 3, 4), false));
    EXPECT_TRUE(vector4->getMatrix().getIdentityFlag());

    // A short list fills only the first elements of the identity.
    auto rect = own(new CRectAttribute("r", core::rect<std::int32_t>(5, 6, 7, 8), false));
    const core::matrix4 partial = rect->getMatrix();
    EXPECT_FALSE(partial.getIdentityFlag());
    EXPECT_EQ(partial[0], 5.f);
    EXPECT_EQ(partial[3], 8.f);
    EXPECT_EQ(partial[5], 1.f);
    core::matrix4 written;
    written[7] = 7.f;
    auto matrix = own(new CMatrixAttribute("m", written, false));
    EXPECT_EQ(matrix->getString(), "1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1, 0, 0, 0, 0, 1");
}

TEST(TriangleAttribute, ReadsAsPlane)
{
    struct Case
    {
        core::triangle3d<float> triangle;
        core::plane3d<float> plane;
    };
    const Case cases[] = {
        {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {0, 0, -1, 1}},
        {{{0, 2, 0}, {0, 2, 1}, {1, 2, 0}}, {0, -1, 0, 2}},
        {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 0, -0.f}},
    };
    for (const Case& c : cases)
    {
        auto triangle = own(new CTriangleAttribute("t", c.triangle, false));
        EXPECT_EQ(triangle->getTriangle(), c.triangle);
        const core::plane3d<float> plane = triangle->getPlane();
        EXPECT_TRUE(plane.normal.equals(c.plane.normal, 1e-6f));
        EXPECT_FLOAT_EQ(plane.d, c.plane.d);
    }
    auto triangle = own(new CTriangleAttribute("t", core::triangle3d<float>(), false));
    triangle->setString("0 0 0  0 0 3  4 0 0");
    EXPECT_TRUE(triangle->getPlane().normal.equals(core::vector3df(0, -1, 0), 1e-6f));
}

} // namespace
