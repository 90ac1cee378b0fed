#include "engine/io/CFileSystem.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/video/CLight.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <string>

namespace
{

using namespace travik;
using namespace travik::io;

class AttributeList : public ::testing::Test
{
protected:
    AttributeList() : m_list(new CAttributes(), false) {}

    boost::intrusive_ptr<CAttributes> m_list;
};

TEST_F(AttributeList, DuplicateNamesAddAndTheFirstAnswers)
{
    m_list->addInt("a", 1, false);
    m_list->addInt("a", 2, true);
    EXPECT_EQ(m_list->getAttributeCount(), 2);
    EXPECT_EQ(m_list->getInt("a"), 1);
    EXPECT_EQ(m_list->findAttribute("a"), 0);
    m_list->setAttribute("a", 5);
    EXPECT_EQ(m_list->getInt(0), 5);
    EXPECT_EQ(m_list->getInt(1), 2);
    m_list->setAttribute(1, 9);
    EXPECT_EQ(m_list->getInt(1), 9);
    EXPECT_STREQ(m_list->getAttributeName(1), "a");

    // Names match exactly: letter case and length count.
    EXPECT_FALSE(m_list->existsAttribute("A"));
    EXPECT_FALSE(m_list->existsAttribute("a "));
    EXPECT_FALSE(m_list->existsAttribute(""));
    EXPECT_FALSE(m_list->existsAttribute(nullptr));
    EXPECT_EQ(m_list->findAttribute("b"), -1);
}

// A lookup by name answers with the name's first attribute through an index
// that follows additions, removals and groups. (Reading a GUI file asks for
// every numbered key of every list line; its cost, linear in the list, is
// timed by BM_AttributeLookupsByName in bench/io.)
TEST_F(AttributeList, LookupsByNameFindTheFirstAttributeThroughChanges)
{
    constexpr int Count = 3000;
    const auto key = [](int i) { return "text" + std::to_string(i); };
    for (int i = 0; i < Count; ++i)
        m_list->addInt(key(i).c_str(), i, false);
    m_list->addInt(key(7).c_str(), -7, false);
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(m_list->getInt(key(i).c_str()), i);
    EXPECT_FALSE(m_list->existsAttribute(key(Count).c_str()));

    // A removal moves the later ones down; they are still found, each at its
    // new place, and a later duplicate stays behind the first.
    m_list->setAttribute(key(5).c_str(), static_cast<const char*>(nullptr));
    EXPECT_EQ(m_list->findAttribute(key(5).c_str()), -1);
    EXPECT_EQ(m_list->findAttribute(key(6).c_str()), 5);
    EXPECT_EQ(m_list->findAttribute(key(Count - 1).c_str()), Count - 2);
    EXPECT_EQ(m_list->getInt(key(7).c_str()), 7);
    m_list->setAttribute(key(7).c_str(), static_cast<const char*>(nullptr));
    EXPECT_EQ(m_list->getInt(key(7).c_str()), -7);
    m_list->addInt(key(5).c_str(), 55, false);
    EXPECT_EQ(m_list->getInt(key(5).c_str()), 55);

    // Each group has its own names.
    m_list->push("inner");
    EXPECT_FALSE(m_list->existsAttribute(key(6).c_str()));
    m_list->addInt(key(6).c_str(), 66, false);
    EXPECT_EQ(m_list->getInt(key(6).c_str()), 66);
    m_list->pop();
    EXPECT_EQ(m_list->getInt(key(6).c_str()), 6);
    m_list->clear();
    EXPECT_FALSE(m_list->existsAttribute(key(6).c_str()));
}

TEST_F(AttributeList, SettingByNameKeepsTheKind)
{
    m_list->setAttribute("b", 1.5f);
    EXPECT_EQ(m_list->getAttributeType("b"), EAT_FLOAT);
    m_list->setAttribute("b", 7);
    EXPECT_EQ(m_list->getFloat("b"), 7.f);
    EXPECT_EQ(m_list->getAttributeType("b"), EAT_FLOAT);
    EXPECT_STREQ(m_list->getAttributeTypeString("b"), L"float");

    // An unrelated kind ignores the value; the attribute stays as it was.
    m_list->setAttribute("b", core::vector3df(1, 2, 3));
    EXPECT_EQ(m_list->getFloat("b"), 7.f);
    m_list->setAttribute("b", "2.5");
    EXPECT_EQ(m_list->getFloat("b"), 2.5f);
    EXPECT_EQ(m_list->getAttributeCount(), 1);

    m_list->setAttribute("v", core::vector3df(1, 2, 3));
    m_list->setAttribute("v", video::SColor(10, 20, 30, 40));
    EXPECT_EQ(m_list->getVector3d("v"), core::vector3df(10 / 255.f, 20 / 255.f, 30 / 255.f));
    m_list->setAttribute("t", L"wide");
    m_list->setAttribute("n", "narrow");
    m_list->setAttribute("flag", true);
    m_list->setAttribute("m", core::matrix4());
    const E_ATTRIBUTE_KIND kinds[] = {EAT_FLOAT, EAT_VECTOR3D, EAT_STRING, EAT_STRING, EAT_BOOL, EAT_MATRIX};
    for (std::int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(m_list->getAttributeType(i), kinds[i]) << i;
        EXPECT_FALSE(m_list->getAttributeType(i) == EAT_UNKNOWN);
    }
}

TEST_F(AttributeList, NullTextRemovesByName)
{
    m_list->addInt("x", 1, false);
    m_list->addString("s", "t", false);
    m_list->addString("w", L"t", false);
    m_list->addInt("y", 2, false);
    m_list->setAttribute("s", static_cast<const char*>(nullptr));
    ASSERT_EQ(m_list->getAttributeCount(), 3);
    EXPECT_STREQ(m_list->getAttributeName(1), "w");
    m_list->setAttribute("w", static_cast<const wchar_t*>(nullptr));
    ASSERT_EQ(m_list->getAttributeCount(), 2);
    EXPECT_EQ(m_list->getInt(1), 2);
    m_list->setAttribute("missing", static_cast<const char*>(nullptr));
    m_list->setAttribute("missing", static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(m_list->getAttributeCount(), 2);
    // There is no removal by index.
    m_list->setAttribute(0, static_cast<const char*>(nullptr));
    m_list->setAttribute(0, static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(m_list->getAttributeCount(), 2);
    m_list->addString("null", static_cast<const char*>(nullptr), false);
    EXPECT_EQ(m_list->getString("null"), "");
}

TEST_F(AttributeList, GroupsAreEnteredAndLeft)
{
    m_list->push(3);
    EXPECT_STREQ(m_list->getGroupName(), "group3");
    m_list->pop();
    m_list->push("layer", 12);
    EXPECT_STREQ(m_list->getGroupName(), "layer12");
    m_list->pop();
    m_list->push("layer", -5);
    EXPECT_STREQ(m_list->getGroupName(), "layer-5");
    m_list->pop();
    m_list->push(3);
    m_list->addInt("x", 1, false);
    m_list->pop();
    EXPECT_EQ(m_list->getGroupsCount(), 3);
    EXPECT_FALSE(m_list->existsAttribute("x"));
    EXPECT_STREQ(m_list->getGroupName(), "");

    // A second writer re-enters the same group and appends.
    m_list->push("group3");
    EXPECT_EQ(m_list->getAttributeCount(), 1);
    m_list->push("inner");
    m_list->addInt("deep", 2, false);
    m_list->pop();
    m_list->pop();
    m_list->setGroup(0);
    EXPECT_STREQ(m_list->getGroupName(), "group3");
    EXPECT_EQ(m_list->getGroupsCount(), 1);
    m_list->setGroup(0);
    EXPECT_EQ(m_list->getInt("deep"), 2);
    m_list->setGroup(0);
    EXPECT_STREQ(m_list->getGroupName(), "inner");

    // Leaving the root and entering a child that is not there stay put.
    m_list->pop();
    m_list->pop();
    m_list->pop();
    m_list->pop();
    EXPECT_STREQ(m_list->getGroupName(), "");
    m_list->setGroup(3);
    EXPECT_STREQ(m_list->getGroupName(), "");

    m_list->push("g");
    m_list->addInt("y", 1, false);
    m_list->clear();
    EXPECT_STREQ(m_list->getGroupName(), "");
    EXPECT_EQ(m_list->getAttributeCount(), 0);
    EXPECT_EQ(m_list->getGroupsCount(), 0);
}

TEST_F(AttributeList, DeeplyNestedGroupsAreReleased)
{
    for (int depth = 0; depth < 200000; ++depth)
    {
        m_list->push("g");
        m_list->addInt("depth", depth, false);
    }
    EXPECT_EQ(m_list->getInt("depth"), 199999);
    m_list->clear();
    EXPECT_EQ(m_list->getGroupsCount(), 0);
    m_list->push("g");
    m_list->push("h");
}

TEST_F(AttributeList, AbsentValuesGiveTheirDefaults)
{
    m_list->addInt("present", 4, false);
    for (const char* name : {"absent", static_cast<const char*>(nullptr)})
    {
        EXPECT_EQ(m_list->getInt(name), 0);
        EXPECT_EQ(m_list->getFloat(name), 0.f);
        EXPECT_FALSE(m_list->getBool(name));
        EXPECT_EQ(m_list->getColor(name).color, 0u);
        EXPECT_EQ(m_list->getColorf(name), video::SColorf(0, 0, 0, 1));
        EXPECT_EQ(m_list->getUserPointer(name), nullptr);
        EXPECT_EQ(m_list->getString(name), "");
        EXPECT_EQ(m_list->getStringW(name), L"");
        EXPECT_TRUE(m_list->getArray(name).empty());
        EXPECT_EQ(m_list->getEnum(name), nullptr);
        EXPECT_EQ(m_list->getVector2di(name), core::vector2di());
        EXPECT_EQ(m_list->getVector3di(name), core::vector3di());
        EXPECT_EQ(m_list->getVector4di(name), core::vector4d<std::int32_t>());
        EXPECT_EQ(m_list->getVector2d(name), core::vector2df());
        EXPECT_EQ(m_list->getVector3d(name), core::vector3df());
        EXPECT_EQ(m_list->getVector4d(name), core::vector4df());
        EXPECT_EQ(m_list->getPosition2d(name), core::position2d<std::int32_t>());
        EXPECT_EQ(m_list->getRect(name), core::rect<std::int32_t>());
        EXPECT_TRUE(m_list->getMatrix(name).getIdentityFlag());
        EXPECT_EQ(m_list->getQuaternion(name), core::quaternion(0, 1, 0, 0));
        EXPECT_EQ(m_list->getBox3d(name), core::aabbox3d<float>(0, 0, 0, 0, 0, 0));
        EXPECT_EQ(m_list->getTriangle3d(name), core::triangle3d<float>());
        EXPECT_EQ(m_list->getLine2d(name), core::line2df(0, 0, 0, 0));
        EXPECT_EQ(m_list->getLine3d(name), core::line3df(0, 0, 0, 0, 0, 0));
        const core::plane3d<float> plane = m_list->getPlane3d(name);
        EXPECT_EQ(plane.normal, core::vector3df(0, 1, 0));
        EXPECT_EQ(plane.d, 0.f);
        EXPECT_TRUE(std::signbit(plane.d));
        EXPECT_EQ(m_list->getAttributeType(name), EAT_UNKNOWN);
        EXPECT_STREQ(m_list->getAttributeTypeString(name), L"unknown");
    }
    for (std::int32_t index : {-1, 1, 1000})
    {
        EXPECT_EQ(m_list->getAttributeType(index), 30);
        EXPECT_STREQ(m_list->getAttributeTypeString(index), L"unknown");
        EXPECT_EQ(m_list->getAttributeName(index), nullptr);
        EXPECT_EQ(m_list->getInt(index), 0);
        EXPECT_EQ(m_list->getQuaternion(index), core::quaternion(0, 1, 0, 0));
        EXPECT_EQ(m_list->getColorf(index), video::SColorf(0, 0, 0, 1));
        EXPECT_EQ(m_list->getEnum(index), nullptr);
        m_list->setAttribute(index, 3);
        m_list->setAttribute(index, "text");
    }
    EXPECT_EQ(m_list->getAttributeCount(), 1);
    EXPECT_EQ(m_list->getInt(0), 4);

    std::uint8_t bytes[2] = {0xEE, 0xEE};
    m_list->getBinaryData("absent", bytes, 2);
    m_list->getBinaryData(-1, bytes, 2);
    EXPECT_EQ(bytes[0], 0xEE);
    char narrow[4] = "xyz";
    m_list->getString("absent", narrow, sizeof narrow);
    EXPECT_STREQ(narrow, "");
    wchar_t wide[4] = L"xyz";
    m_list->getStringW("absent", wide, 4);
    EXPECT_STREQ(wide, L"");
    SStringArray literals{"kept"};
    m_list->getAttributeEnumerationLiteralsOfEnumeration("absent", literals);
    m_list->getAttributeEnumerationLiteralsOfEnumeration("present", literals);
    EXPECT_EQ(literals, SStringArray{"kept"});
}

TEST_F(AttributeList, StringsIntoCallerBuffersAreCutToSize)
{
    m_list->addString("s", "hello", false);
    m_list->addString("w", L"h\x20ACllo", false);
    char narrow[4] = "abc";
    m_list->getString("s", narrow, sizeof narrow);
    EXPECT_STREQ(narrow, "hel");
    char exact[6];
    m_list->getString("s", exact, sizeof exact);
    EXPECT_STREQ(exact, "hello");
    char untouched = 'q';
    m_list->getString("s", &untouched, 0);
    EXPECT_EQ(untouched, 'q');
    m_list->getString("s", nullptr, 10);
    wchar_t wide[3];
    m_list->getStringW("w", wide, 3);
    EXPECT_STREQ(wide, L"h\x20AC");
    m_list->getString("w", narrow, sizeof narrow);
    EXPECT_STREQ(narrow, "h\xAC"
                         "l");
}

TEST_F(AttributeList, Enumerations)
{
    const char* const abc[] = {"a", "b", "c", nullptr};
    m_list->addEnum("two", 2, abc, false);
    EXPECT_STREQ(m_list->getEnum("two"), "c");
    EXPECT_EQ(m_list->getEnum("two", abc), 2);
    m_list->addEnum("five", 5, abc, false);
    EXPECT_STREQ(m_list->getEnum("five"), "");
    EXPECT_EQ(m_list->getEnum("five", abc), -1);
    m_list->addEnum("a", "a", abc, false);
    const char* const upper[] = {"A", "b", nullptr};
    EXPECT_EQ(m_list->getEnum("a", upper), -1);
    EXPECT_EQ(m_list->getEnum("a", nullptr), -1);
    EXPECT_EQ(m_list->getInt("a"), 0);

    SStringArray literals{"old"};
    m_list->getAttributeEnumerationLiteralsOfEnumeration(2, literals);
    EXPECT_EQ(literals, (SStringArray{"a", "b", "c"}));

    m_list->setAttribute("a", "b", abc);
    EXPECT_EQ(m_list->getEnum("a", abc), 1);
    m_list->setAttribute("new", "c", abc);
    EXPECT_EQ(m_list->getEnum(3, abc), 2);
    EXPECT_STREQ(m_list->getEnum(3), "c");
    m_list->setAttribute(3, "a", nullptr);
    EXPECT_EQ(m_list->getEnum(3, abc), 0);
    m_list->setAttribute("two", 0);
    EXPECT_STREQ(m_list->getEnum("two"), "a");

    // Other kinds have no value text.
    m_list->addInt("i", 1, false);
    EXPECT_EQ(m_list->getEnum("i", abc), -1);
}

TEST_F(AttributeList, EveryKindByNameAndByIndex)
{
    const std::uint8_t bytes[] = {1, 2, 0xFF};
    int target = 0;
    m_list->addColor("color", video::SColor(1, 2, 3, 4), false);
    m_list->addColorf("colorf", video::SColorf(0.5f, 0.25f, 0, 1), false);
    m_list->addVector2di("v2i", core::vector2di(1, -2), false);
    m_list->addVector3di("v3i", core::vector3di(1, -2, 3), false);
    m_list->addVector4di("v4i", core::vector4d<std::int32_t>(1, -2, 3, -4), false);
    m_list->addVector2d("v2", core::vector2df(1.5f, 2), false);
    m_list->addVector4d("v4", core::vector4df(1, 2, 3, 4), false);
    m_list->addPosition2d("pos", core::position2d<std::int32_t>(7, 8), false);
    m_list->addRect("rect", core::rect<std::int32_t>(1, 2, 3, 4), false);
    m_list->addQuaternion("q", core::quaternion(0, 0, 1, 0), false);
    m_list->addBox3d("box", core::aabbox3d<float>(-1, -2, -3, 1, 2, 3), false);
    m_list->addPlane3d("plane", core::plane3d<float>(1, 0, 0, 4), false);
    m_list->addTriangle3d("tri", core::triangle3d<float>({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), false);
    m_list->addLine2d("l2", core::line2df(1, 2, 3, 4), false);
    m_list->addLine3d("l3", core::line3df(1, 2, 3, 4, 5, 6), false);
    m_list->addUserPointer("ptr", &target, false);
    m_list->addBinary("bin", bytes, 3, false);
    m_list->addArray("arr", SStringWArray{L"x", L"y"}, false);
    m_list->addBool("bool", true, false);

    EXPECT_EQ(m_list->getColor("color").color, video::SColor(1, 2, 3, 4).color);
    EXPECT_EQ(m_list->getColorf("colorf"), video::SColorf(0.5f, 0.25f, 0, 1));
    EXPECT_EQ(m_list->getVector2di("v2i"), core::vector2di(1, -2));
    EXPECT_EQ(m_list->getVector3di("v3i"), core::vector3di(1, -2, 3));
    EXPECT_EQ(m_list->getVector4di("v4i"), (core::vector4d<std::int32_t>(1, -2, 3, -4)));
    EXPECT_EQ(m_list->getVector2d("v2"), core::vector2df(1.5f, 2));
    EXPECT_EQ(m_list->getVector4d("v4"), core::vector4df(1, 2, 3, 4));
    EXPECT_EQ(m_list->getPosition2d("pos"), core::position2d<std::int32_t>(7, 8));
    EXPECT_EQ(m_list->getRect("rect"), core::rect<std::int32_t>(1, 2, 3, 4));
    EXPECT_EQ(m_list->getQuaternion("q"), core::quaternion(0, 0, 1, 0));
    EXPECT_EQ(m_list->getBox3d("box"), core::aabbox3d<float>(-1, -2, -3, 1, 2, 3));
    EXPECT_EQ(m_list->getPlane3d("plane"), core::plane3d<float>(1, 0, 0, 4));
    EXPECT_EQ(m_list->getTriangle3d("tri").pointB, core::vector3df(1, 0, 0));
    EXPECT_EQ(m_list->getLine2d("l2"), core::line2df(1, 2, 3, 4));
    EXPECT_EQ(m_list->getLine3d("l3"), core::line3df(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(m_list->getUserPointer("ptr"), &target);
    EXPECT_EQ(m_list->getString("bin"), "0102ff");
    std::uint8_t out[3] = {};
    m_list->getBinaryData("bin", out, 3);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(m_list->getArray("arr"), (SStringWArray{L"x", L"y"}));
    EXPECT_TRUE(m_list->getBool("bool"));

    const wchar_t* const typeNames[] = {
        L"color",    L"colorf",      L"vector2di",  L"vector3di",    L"vector4di", L"vector2d", L"vector4d",
        L"position", L"rect",        L"quaternion", L"box3d",        L"plane",     L"triangle", L"line2d",
        L"line3d",   L"userPointer", L"binary",     L"stringwarray", L"bool"};
    for (std::int32_t i = 0; i < m_list->getAttributeCount(); ++i)
    {
        EXPECT_STREQ(m_list->getAttributeTypeString(i), typeNames[i]) << i;
    }

    m_list->setAttribute(2, core::vector2di(5, 6));
    EXPECT_EQ(m_list->getVector2di(2), core::vector2di(5, 6));
    m_list->setAttribute(10, core::aabbox3d<float>(0, 0, 0, 1, 1, 1));
    EXPECT_EQ(m_list->getBox3d(10), core::aabbox3d<float>(0, 0, 0, 1, 1, 1));
    m_list->setAttribute(15, static_cast<void*>(nullptr));
    EXPECT_EQ(m_list->getUserPointer(15), nullptr);
    m_list->setAttribute(16, bytes, 1);
    EXPECT_EQ(m_list->getString(16), "01");
    m_list->setAttribute("bin", bytes, 2);
    EXPECT_EQ(m_list->getString(16), "0102");
    m_list->setAttribute(17, SStringWArray{L"z"});
    EXPECT_EQ(m_list->getArray(17), SStringWArray{L"z"});
    m_list->setAttribute("arr", SStringWArray{});
    EXPECT_TRUE(m_list->getArray(17).empty());
    m_list->setAttribute(18, false);
    EXPECT_FALSE(m_list->getBool(18));

    // Set by name appends new attributes of the value's own kind.
    m_list->setAttribute("newBox", core::aabbox3d<float>(1, 1, 1, 2, 2, 2));
    m_list->setAttribute("newArr", SStringWArray{L"a"});
    m_list->setAttribute("newBin", bytes, 3);
    EXPECT_EQ(m_list->getAttributeType("newBox"), EAT_BBOX);
    EXPECT_EQ(m_list->getAttributeType("newArr"), EAT_STRINGWARRAY);
    EXPECT_EQ(m_list->getAttributeType("newBin"), EAT_BINARY);
}

TEST_F(AttributeList, TextFormsAreParsedOnAdd)
{
    m_list->addStringAsInt("i", L" 42", false);
    m_list->addStringAsFloat("f", L"2.5e-1", false);
    m_list->addStringAsBool("b", L"true", false);
    m_list->addStringAsColor("c", L"ff0000ff", false);
    m_list->addStringAsColorf("cf", L"0.5, 0.25, 1, 1", false);
    m_list->addStringAsMatrix("m", L"2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1", false);
    m_list->addStringAsBox3d("box", L"1", false);
    m_list->addStringAsQuaternion("q", nullptr, false);
    m_list->addStringAsBinary("bin", L"0aFf", false);
    m_list->addStringAsUserPointer("p", L"0x1f", false);
    EXPECT_EQ(m_list->getInt("i"), 42);
    EXPECT_EQ(m_list->getFloat("f"), 0.25f);
    EXPECT_TRUE(m_list->getBool("b"));
    EXPECT_EQ(m_list->getColor("c").color, video::SColor(0, 0, 255, 255).color);
    EXPECT_EQ(m_list->getColorf("cf"), video::SColorf(0.5f, 0.25f, 1, 1));
    EXPECT_EQ(m_list->getMatrix("m").getTranslation(), core::vector3df(1, 2, 3));
    EXPECT_EQ(m_list->getBox3d("box"), core::aabbox3d<float>(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(m_list->getQuaternion("q"), core::quaternion(0, 0, 0, 0));
    std::uint8_t out[2] = {};
    m_list->getBinaryData("bin", out, 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x0F);
    EXPECT_EQ(m_list->getUserPointer("p"), nullptr);
}

TEST_F(AttributeList, LightsWithoutALight)
{
    m_list->addLight("none", nullptr, false);
    m_list->addStringAsLight("text", L"light", false);
    m_list->setAttribute("set", boost::intrusive_ptr<video::CLight>());
    for (std::int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m_list->getAttributeType(i), EAT_LIGHT);
        EXPECT_STREQ(m_list->getAttributeTypeString(i), L"light");
        EXPECT_EQ(m_list->getLight(i), nullptr);
        EXPECT_FALSE(m_list->getBool(i));
        EXPECT_EQ(m_list->getStringW(i), L"");
        // The narrow text names the kind whether or not a light is held.
        EXPECT_EQ(m_list->getString(i), "light");
    }
    m_list->setAttribute(0, boost::intrusive_ptr<video::CLight>());
    EXPECT_EQ(m_list->getLight("none"), nullptr);
    EXPECT_EQ(m_list->getLight("absent"), nullptr);
    EXPECT_EQ(m_list->getLight(7), nullptr);
}

TEST(AttributeListDriver, FileSystemHandsOutEmptyLists)
{
    boost::intrusive_ptr<IFileSystem> fileSystem(new CFileSystem());
    boost::intrusive_ptr<IAttributes> list(fileSystem->createEmptyAttributes(nullptr), false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getReferenceCount(), 1);
    EXPECT_EQ(list->getAttributeCount(), 0);
    EXPECT_EQ(list->getGroupsCount(), 0);
}

} // namespace
