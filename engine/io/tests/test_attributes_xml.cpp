/*
 * Checks that attribute lists survive being written as XML and read back, and that the reader
 * copes with odd, huge or deeply nested input. Most tests build a list, turn it into bytes with
 * writeXml and rebuild it with readXml; others feed hand-written documents straight to the reader.
 * fillReadableKinds and expectSameGroups supply and compare the contents group by group. Cost is
 * checked by counting look-ups or comparing output sizes instead of measuring time, so the results
 * do not depend on the machine.
 */
#include "IoTestSupport.h"
#include "TextureTestSupport.h"
#include "XmlTestSupport.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/io/attributes/CXMLAttributesReader.h"
#include "engine/io/attributes/CXMLAttributesWriter.h"
#include "engine/io/xml/CXMLWriter.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/CLight.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>

namespace
{

using namespace travik;
using namespace travik::io;
using namespace travik::io::test;

using List = boost::intrusive_ptr<CAttributes>;

List newXmlList(video::IVideoDriver* driver = nullptr)
{
    // The pointer adopts the reference the new list starts with, hence false. The driver may be
    // null, in which case texture text cannot be resolved.
    return List(new CAttributes(driver), false);
}

// The list written through an XML writer into memory: UTF-32 little-endian
// bytes.
std::string writeXml(IAttributes* list, bool header, const wchar_t* element = nullptr)
{
    boost::intrusive_ptr<CMemoryWriteFile> file(new CMemoryWriteFile(256), false);
    boost::intrusive_ptr<IXMLWriter> writer(new CXMLWriter(file.get()), false);
    CXMLAttributesWriter attributesWriter(writer.get(), header, element);
    EXPECT_TRUE(attributesWriter.write(list));
    // The length is passed explicitly because UTF-32 text is full of zero bytes; building the
    // string from the pointer alone would stop inside the first character. The copy also outlives
    // the file, which goes away on return.
    return std::string(reinterpret_cast<const char*>(file->getBuffer()), file->getBufferSize());
}

// Joins each four bytes into one character, lowest byte first: 3C 00 00 00 becomes 0x3C, '<'. This
// relies on a wchar_t of 32 bits. Writing the bound as i + 3 < size leaves out an incomplete group
// at the end and stays correct for empty input, where size - 3 would wrap around.
std::wstring units(const std::string& bytes)
{
    std::wstring out;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
    {
        // The step through unsigned char matters where char is signed: the byte 0xFF would
        // otherwise widen to 0xFFFFFFFF and overwrite the higher bytes of the result.
        const auto byte = [&](std::size_t k)
        { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + k])); };
        out += static_cast<wchar_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
    }
    return out;
}

// With onElement set, the XML reader is first moved onto an element and the attributes reader is
// told that it already stands there; the two must go together. A null element name means the
// default, "attributes". The driver goes to the new list, where it resolves texture text during
// the read.
List readXml(const std::string& bytes, bool onElement = false, const wchar_t* element = nullptr,
             video::IVideoDriver* driver = nullptr)
{
    WideReader reader = wideReader(bytes);
    if (onElement)
    {
        reader->readToNextElement();
    }
    List list = newXmlList(driver);
    CXMLAttributesReader attributesReader(reader.get(), onElement, element);
    EXPECT_TRUE(attributesReader.read(list.get()));
    return list;
}

// Every kind that is read back, with values that survive six digits.
void fillReadableKinds(IAttributes* list, int seed)
{
    // The seed makes the values of one group differ from those of another, so a group read into
    // the wrong place shows up in the comparison.
    const float f = static_cast<float>(seed);
    // Seed 3 gives 0xA3 as the last byte. The values include zero and a byte above 0x7F, which
    // would expose code that stops at a terminator or extends the sign.
    const std::uint8_t bytes[] = {0x00, 0x7F, static_cast<std::uint8_t>(0xA0 + seed)};
    // The null ends the list of literals. The index is the seed modulo 2, so odd seeds select "On"
    // and even ones "Off".
    const char* const literals[] = {"Off", "On", nullptr};
    list->addInt("int", -7 * seed, false);
    list->addFloat("float", 0.5f + f, false);
    // The largest float is the exception to surviving six digits: its text stands for a slightly
    // different number, so the round-trip test compares it with a tolerance.
    list->addFloat("huge", FLT_MAX, false);
    list->addFloat("tiny", -2.5e-7f * f, false);
    // These characters have a meaning in XML and have to be escaped on writing and restored on
    // reading.
    list->addString("narrow", "a&b<c>\"d'", false);
    // XML parsers that normalise attribute values turn a literal tab into a space, so this also
    // checks that the tab comes back as a tab.
    list->addString("wide", L"\x20AC\x4E2D tab\tend", false);
    list->addBool("bool", seed % 2 == 0, false);
    list->addEnum("enum", seed % 2, literals, false);
    list->addColor("color", video::SColor(1, 2, 3, static_cast<std::uint32_t>(seed)), false);
    list->addColorf("colorf", video::SColorf(0.5f, 0.25f, 1, f), false);
    list->addVector3d("vector3d", core::vector3df(1, 2.5f, -3 * f), false);
    list->addVector4d("vector4d", core::vector4df(1, 2, 3, f), false);
    list->addPosition2d("position", core::position2d<std::int32_t>(-10, 20 * seed), false);
    list->addRect("rect", core::rect<std::int32_t>(1, 2, 3, seed), false);
    core::matrix4 matrix;
    matrix.setTranslation(core::vector3df(f, 2, 1e7f));
    list->addMatrix("matrix", matrix, false);
    list->addQuaternion("quaternion", core::quaternion(0, 0.6f, 0.8f, 0), false);
    list->addBox3d("box3d", core::aabbox3d<float>(-1, -2, -3, 1, 2, f), false);
    list->addPlane3d("plane", core::plane3d<float>(0, 1, 0, -f), false);
    list->addTriangle3d("triangle", core::triangle3d<float>({0, 0, 1}, {1, 0, 1}, {0, f, 1}), false);
    list->addLine2d("line2d", core::line2df(1, 2, 3, f), false);
    list->addLine3d("line3d", core::line3df(1, 2, 3, 4, 5, f), false);
    list->addArray("stringwarray", SStringWArray{L"one", L"", L"th<r>ee"}, false);
    list->addBinary("binary", bytes, 3, false);
    // Names need the same escaping as values, since both are written as XML attribute values.
    list->addInt("na&me \"quoted\"", seed, false);
}

// Names, kinds, texts and groups of the current groups and all below.
void expectSameGroups(IAttributes* a, IAttributes* b)
{
    EXPECT_STREQ(a->getGroupName(), b->getGroupName());
    // A fatal failure here leaves this call alone. It prevents reading past the shorter list, and
    // the caller still runs its two pops, so both lists stay in step.
    ASSERT_EQ(a->getAttributeCount(), b->getAttributeCount()) << a->getGroupName();
    for (std::int32_t i = 0; i < a->getAttributeCount(); ++i)
    {
        EXPECT_STREQ(a->getAttributeName(i), b->getAttributeName(i));
        EXPECT_EQ(a->getAttributeType(i), b->getAttributeType(i)) << a->getAttributeName(i);
        EXPECT_EQ(a->getStringW(i), b->getStringW(i)) << a->getAttributeName(i);
        EXPECT_EQ(a->getArray(i), b->getArray(i)) << a->getAttributeName(i);
    }
    ASSERT_EQ(a->getGroupsCount(), b->getGroupsCount());
    for (std::int32_t g = 0; g < a->getGroupsCount(); ++g)
    {
        // Both lists step into the same child and leave it together. The recursion depends on each
        // call returning with the current group where it found it.
        a->setGroup(static_cast<std::uint32_t>(g));
        b->setGroup(static_cast<std::uint32_t>(g));
        expectSameGroups(a, b);
        a->pop();
        b->pop();
    }
}

TEST(AttributesXml, WriterLayout)
{
    List list = newXmlList();
    list->addInt("Id", 5, false);
    list->push("sub");
    list->addFloat("x", 0.5f, false);
    list->pop();
    // Each level of nesting adds one tab: the float sits inside the group, so it has two. A group
    // becomes an element around its contents, while a value is a single empty element named after
    // its kind.
    EXPECT_EQ(units(writeXml(list.get(), false)), L"<attributes>\n"
                                                  L"\t<int name=\"Id\" value=\"5\" />\n"
                                                  L"\t<group name=\"sub\">\n"
                                                  L"\t\t<float name=\"x\" value=\"0.5\" />\n"
                                                  L"\t</group>\n"
                                                  L"</attributes>\n");

    List empty = newXmlList();
    EXPECT_EQ(units(writeXml(empty.get(), false, L"scene")), L"<scene>\n</scene>\n");
    // The header starts with the byte order mark 0xFEFF. What follows it is deliberately searched,
    // not compared whole, so the test does not fix the header's exact wording.
    const std::wstring withHeader = units(writeXml(empty.get(), true));
    EXPECT_EQ(withHeader.substr(0, 2), L"\xFEFF<");
    EXPECT_NE(withHeader.find(L"<attributes>\n</attributes>\n"), std::wstring::npos);

    List arrays = newXmlList();
    arrays->addArray("names", SStringWArray{L"a", L"b", L"c"}, false);
    arrays->addArray("none", SStringWArray{}, false);
    // An array is spread over numbered attributes after its count. An empty one writes the count
    // alone, which keeps it apart from an array that is missing.
    EXPECT_EQ(units(writeXml(arrays.get(), false)),
              L"<attributes>\n"
              L"\t<stringwarray name=\"names\" count=\"3\" value0=\"a\" value1=\"b\" value2=\"c\" />\n"
              L"\t<stringwarray name=\"none\" count=\"0\" />\n"
              L"</attributes>\n");
}

TEST(AttributesXml, EveryReadableKindRoundTripsTwoGroupsDeep)
{
    List list = newXmlList();
    fillReadableKinds(list.get(), 1);
    list->push("outer");
    fillReadableKinds(list.get(), 2);
    list->push("inner");
    fillReadableKinds(list.get(), 3);
    // Back in "outer", so that "inner2" becomes a sibling of "inner" and not its child. The next
    // two pops leave "inner2" and then "outer", which puts "second" at the top level. "inner2"
    // stays empty to check that a group without contents survives.
    list->pop();
    list->push("inner2");
    list->pop();
    list->pop();
    list->push("second");
    fillReadableKinds(list.get(), 4);
    list->pop();

    List read = readXml(writeXml(list.get(), true));
    // The read must end at the top group, since the comparison starts from the current group of
    // both lists.
    EXPECT_STREQ(read->getGroupName(), "");
    expectSameGroups(list.get(), read.get());

    // The values themselves, not only their texts, come back.
    read->setGroup(0);
    // The second step goes from "outer" to "inner", which was filled with seed 3. The expected
    // values follow from that: -7 * 3 is -21, -2.5e-7 * 3 is -7.5e-7, and 3 % 2 is 1, the literal
    // "On".
    read->setGroup(0);
    EXPECT_STREQ(read->getGroupName(), "inner");
    EXPECT_EQ(read->getInt("int"), -21);
    // Six significant digits can be off by up to five units in the seventh, a relative error of at
    // most 5e-6, which is the tolerance used.
    EXPECT_NEAR(read->getFloat("huge"), FLT_MAX, FLT_MAX * 5e-6f);
    EXPECT_FLOAT_EQ(read->getFloat("tiny"), -7.5e-7f);
    EXPECT_EQ(read->getStringW("wide"), L"\x20AC\x4E2D tab\tend");
    EXPECT_EQ(read->getString("narrow"), "a&b<c>\"d'");
    EXPECT_STREQ(read->getEnum("enum"), "On");
    EXPECT_EQ(read->getColor("color").color, video::SColor(1, 2, 3, 3).color);
    EXPECT_EQ(read->getMatrix("matrix").getTranslation(), core::vector3df(3, 2, 1e7f));
    EXPECT_EQ(read->getQuaternion("quaternion"), core::quaternion(0, 0.6f, 0.8f, 0));
    EXPECT_EQ(read->getRect("rect"), core::rect<std::int32_t>(1, 2, 3, 3));
    EXPECT_EQ(read->getArray("stringwarray"), (SStringWArray{L"one", L"", L"th<r>ee"}));
    std::uint8_t bytes[3] = {};
    read->getBinaryData("binary", bytes, 3);
    EXPECT_EQ(bytes[2], 0xA3);
    EXPECT_EQ(read->getInt("na&me \"quoted\""), 3);

    // The writer leaves the current group where it was.
    writeXml(read.get(), false);
    EXPECT_STREQ(read->getGroupName(), "inner");
}

TEST(AttributesXml, KindsThatAreNotReadBackAreSkipped)
{
    List list = newXmlList();
    int target = 0;
    list->addVector2d("v2", core::vector2df(1, 2), false);
    list->addVector2di("v2i", core::vector2di(1, 2), false);
    list->addVector3di("v3i", core::vector3di(1, 2, 3), false);
    list->addVector4di("v4i", core::vector4d<std::int32_t>(1, 2, 3, 4), false);
    list->addUserPointer("ptr", &target, false);
    list->addLight("light", nullptr, false);
    list->addInt("kept", 1, false);
    // Every kind is written, including those the reader does not take back. The searches below
    // confirm this for three of them, so the single attribute left after reading is the reader's
    // choice and not a gap in the output.
    const std::string bytes = writeXml(list.get(), true);
    EXPECT_NE(units(bytes).find(L"<vector2d name=\"v2\" value=\"1, 2\" />"), std::wstring::npos);
    EXPECT_NE(units(bytes).find(L"<userPointer name=\"ptr\" value=\"\" />"), std::wstring::npos);
    EXPECT_NE(units(bytes).find(L"<light name=\"light\" value=\"\" />"), std::wstring::npos);
    List read = readXml(bytes);
    ASSERT_EQ(read->getAttributeCount(), 1);
    EXPECT_STREQ(read->getAttributeName(0), "kept");
}

// Textures are written as the text that names them and read back through the
// driver: found while registered, loaded again from their file once not.
TEST(AttributesXml, TexturesRoundTripThroughTheDriver)
{
    const RegistryPtr driver = newRegistryDriver();
    const TexturePtr floor = driver->makeTexture(video::test::makeDesc(8, 8, false), "floor");
    driver->add(floor, "textures/floor.png");
    List list = newXmlList(driver.get());
    list->addTexture("floorTex", floor, false);
    list->addTexture("none", nullptr, false);
    list->push("inner");
    list->addTexture("nested", floor, false);
    list->pop();
    const std::string bytes = writeXml(list.get(), true);
    EXPECT_NE(units(bytes).find(L"<texture name=\"floorTex\" value=\"textures/floor.png;floor\" />"),
              std::wstring::npos);
    EXPECT_NE(units(bytes).find(L"<texture name=\"none\" value=\"\" />"), std::wstring::npos);

    List read = readXml(bytes, false, nullptr, driver.get());
    // The nested texture belongs to the inner group and is not counted here.
    ASSERT_EQ(read->getAttributeCount(), 2);
    EXPECT_EQ(read->getTexture("floorTex"), floor);
    EXPECT_EQ(read->getAttributeType("none"), EAT_TEXTURE);
    EXPECT_EQ(read->getTexture("none"), nullptr);
    read->push("inner");
    EXPECT_EQ(read->getTexture("nested"), floor);
    EXPECT_EQ(driver->loads, 0);

    // The registry lets go, but the local pointer keeps the old texture alive. Its address
    // therefore cannot be reused, and the inequality below really means a new object.
    driver->remove(floor);
    driver->loadableFiles.insert("textures/floor.png");
    List reloaded = readXml(bytes, false, nullptr, driver.get());
    const TexturePtr loaded = reloaded->getTexture("floorTex");
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, floor);
    EXPECT_EQ(loaded->getName(), "floor");
    reloaded->push("inner");
    // The first mention loads the file and the loaded texture becomes findable by name, so the
    // second mention shares it. That is why two mentions cost one load.
    EXPECT_EQ(reloaded->getTexture("nested"), loaded);
    EXPECT_EQ(driver->loads, 1);
    reloaded->pop();
    // The reloaded texture has the same path and name as the old one, so the bytes match although
    // the object differs.
    EXPECT_EQ(writeXml(reloaded.get(), true), bytes);

    // Without a driver the element still makes a texture attribute, empty.
    List alone = readXml(bytes);
    EXPECT_EQ(alone->getAttributeType("floorTex"), EAT_TEXTURE);
    EXPECT_EQ(alone->getTexture("floorTex"), nullptr);
}

TEST(AttributesXml, StringArraysTakeWhatTheElementHolds)
{
    struct Case
    {
        const char* element;
        SStringWArray expected;
    };
    // The count alone decides the length. With count 4 and values 0 and 2 present, the result is
    // "a", empty, "c", empty. Values at or beyond the count are dropped, and a negative or absent
    // count gives an empty array, yet the attribute itself is still created.
    const Case cases[] = {
        {R"(<stringwarray name="s" count="3" value0="a" value1="b" value2="c"/>)", {L"a", L"b", L"c"}},
        {R"(<stringwarray name="s" count="0" value0="a"/>)", {}},
        {R"(<stringwarray name="s" count="4" value0="a" value2="c"/>)", {L"a", L"", L"c", L""}},
        {R"(<stringwarray name="s" count="-3" value0="a"/>)", {}},
        {R"(<stringwarray name="s" value0="a"/>)", {}},
        {R"(<stringwarray name="s" count="1" value1="b"/>)", {L""}},
    };
    for (const Case& c : cases)
    {
        List read = readXml(std::string("<attributes>") + c.element + "</attributes>");
        ASSERT_EQ(read->getAttributeCount(), 1) << c.element;
        EXPECT_EQ(read->getAttributeType(0), EAT_STRINGWARRAY);
        EXPECT_EQ(read->getArray("s"), c.expected) << c.element;
    }
    // The count comes from the document and cannot be believed: two billion strings would exhaust
    // memory. The reader caps the array at 65536 entries and still fills in the values it finds.
    List huge = readXml(R"(<attributes><stringwarray name="s" count="2000000000" value0="a"/></attributes>)");
    const SStringWArray strings = huge->getArray("s");
    EXPECT_EQ(strings.size(), 65536u);
    EXPECT_EQ(strings.front(), L"a");
}

// Forwards to a real reader and counts the look-ups by attribute name, each of
// which searches the current element's attributes from the start.
class CCountingReader : public IXMLReader
{
public:
    explicit CCountingReader(IXMLReader* reader) : m_reader(reader) {}

    bool read() override { return m_reader->read(); }
    bool readToNextElement() override { return m_reader->readToNextElement(); }
    E_XML_NODE_TYPE getNodeType() const override { return m_reader->getNodeType(); }
    int getAttributeCount() const override { return m_reader->getAttributeCount(); }
    const wchar_t* getAttributeName(int index) const override { return m_reader->getAttributeName(index); }
    const wchar_t* getAttributeValue(int index) const override { return m_reader->getAttributeValue(index); }
    // Look-ups by name are counted because their cost grows with the number of attributes on the
    // element. The overloads that take an index are passed on uncounted, so a reader that walks
    // the attributes by position adds nothing.
    const wchar_t* getAttributeValue(const wchar_t* name) const override
    {
        ++lookups;
        return m_reader->getAttributeValue(name);
    }
    const wchar_t* getAttributeValueSafe(const wchar_t* name) const override
    {
        ++lookups;
        return m_reader->getAttributeValueSafe(name);
    }
    int getAttributeValueAsInt(const wchar_t* name) const override
    {
        ++lookups;
        return m_reader->getAttributeValueAsInt(name);
    }
    int getAttributeValueAsInt(int index) const override { return m_reader->getAttributeValueAsInt(index); }
    float getAttributeValueAsFloat(const wchar_t* name) const override
    {
        ++lookups;
        return m_reader->getAttributeValueAsFloat(name);
    }
    float getAttributeValueAsFloat(int index) const override
    {
        return m_reader->getAttributeValueAsFloat(index);
    }
    const wchar_t* getNodeName() const override { return m_reader->getNodeName(); }
    const wchar_t* getNodeData() const override { return m_reader->getNodeData(); }
    bool isEmptyElement() const override { return m_reader->isEmptyElement(); }
    E_TEXT_FORMAT getSourceFormat() const override { return m_reader->getSourceFormat(); }
    E_TEXT_FORMAT getParserFormat() const override { return m_reader->getParserFormat(); }

    // Mutable because the counted look-ups are const in the interface.
    mutable int lookups = 0;

private:
    WideReader m_reader;
};

// A long array is read by visiting the element's attributes once, not by
// searching them again for every value; values out of order, repeated or
// written with leading zeros are placed as a search by name would place them.
TEST(AttributesXml, LongStringArraysAreReadInOnePass)
{
    // The count equals the reader's cap of 65536, so this is the longest array it will build.
    std::string element = R"(<stringwarray name="s" count="65536")";
    // Values are written from the highest number down, so code that assumes ascending order would
    // misplace them.
    for (int i = 65535; i >= 0; --i)
    {
        element += " value" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    }
    // A search by name finds the first match, so the repeated value7 must lose to the earlier
    // "v7". The name "value010" differs from "value10", so "padded" must not land in entry 10 even
    // though both end in the same number.
    element += R"( value7="second" value010="padded"/>)";
    WideReader wide = wideReader("<attributes>" + element + "</attributes>");
    boost::intrusive_ptr<CCountingReader> counting(new CCountingReader(wide.get()), false);
    List list = newXmlList();
    CXMLAttributesReader reader(counting.get(), false);
    ASSERT_TRUE(reader.read(list.get()));
    const SStringWArray strings = list->getArray("s");
    ASSERT_EQ(strings.size(), 65536u);
    for (const std::size_t i : {0u, 7u, 10u, 65535u})
    {
        EXPECT_EQ(std::wstring(strings[i].c_str()), L"v" + std::to_wstring(i)) << i;
    }
    // A search for each value would need at least 65536 look-ups. The bound leaves room for the
    // few that fetch the name and the count.
    EXPECT_LT(counting->lookups, 16);
}

// Siblings are found by name among many: each group is entered once, and a
// name met again enters the group it already has. (Compared with every
// sibling in turn, reading these took over ten minutes with the sanitizers,
// beyond the test run's time limit; found by name it takes seconds.) The
// reader asks each element's attributes a fixed number of times, so a read
// that went back over earlier siblings shows in the count of look-ups.
TEST(AttributesXml, ManySiblingGroups)
{
    constexpr int Groups = 200000;
    std::string document = "<attributes>";
    for (int i = 0; i < Groups; ++i)
    {
        document += "<group name=\"g" + std::to_string(i) + "\"><int name=\"n\" value=\"" +
                    std::to_string(i) + "\"/></group>";
    }
    // The name g5 is met a second time after 200000 groups. It has to enter the existing sixth
    // group and add "again" there, which is why the group count below stays at Groups.
    document += R"(<group name="g5"><int name="again" value="1"/></group></attributes>)";
    WideReader wide = wideReader(document);
    boost::intrusive_ptr<CCountingReader> counting(new CCountingReader(wide.get()), false);
    List list = newXmlList();
    CXMLAttributesReader reader(counting.get(), false);
    ASSERT_TRUE(reader.read(list.get()));
    // Two elements per group, a few look-ups each.
    EXPECT_LT(counting->lookups, 4 * 2 * (Groups + 1));
    ASSERT_EQ(list->getGroupsCount(), Groups);
    for (const int i : {0, 5, Groups - 1})
    {
        list->setGroup(static_cast<std::uint32_t>(i));
        EXPECT_EQ(list->getGroupName(), "g" + std::to_string(i));
        EXPECT_EQ(list->getInt("n"), i);
        EXPECT_EQ(list->existsAttribute("again"), i == 5);
        list->pop();
    }
    // If the index of names outlived the groups, pushing "g5" now could lead to a group that no
    // longer exists.
    list->clear();
    list->push("g5");
    EXPECT_EQ(list->getAttributeCount(), 0) << "a cleared list starts its groups afresh";
}

// Nested groups are written without recursion, with output that grows in step
// with the depth; reading them back builds at most 256 levels and says so.
TEST(AttributesXml, DeeplyNestedGroupsAreWrittenAndReadSafely)
{
    // Builds a chain in which each group holds the next one and an int with its own level. Popping
    // as often as it pushed returns to the top, where "after" is added, so that value is written
    // behind the whole chain.
    const auto nested = [](int depth)
    {
        List list = newXmlList();
        for (int i = 0; i < depth; ++i)
        {
            list->push(("g" + std::to_string(i)).c_str());
            list->addInt("level", i, false);
        }
        for (int i = 0; i < depth; ++i)
        {
            list->pop();
        }
        list->addInt("after", 7, false);
        return list;
    };
    const std::string shallow = writeXml(nested(2000).get(), true);
    const std::string deep = writeXml(nested(20000).get(), true);
    // Ten times the depth may give about ten times the output, with a little extra because the
    // higher numbers have more digits. Indenting each line by its full depth would grow with the
    // square of the depth, about a hundredfold, so the indentation has to be bounded.
    EXPECT_LT(deep.size(), 11 * shallow.size());

    // The catcher has to exist before the read in order to see its message. It is created after
    // the writes, so messages from those are not counted.
    travik::test::CLogCatcher logger;
    List read = readXml(deep);
    // One message for the whole document, although 20000 - 256 = 19744 levels are left out.
    EXPECT_EQ(logger.texts().size(), 1u);
    EXPECT_EQ(read->getInt("after"), 7) << "the list goes on after the groups left out";
    int depth = 0;
    // Follows the first child down until there is none. The level stored in each group must equal
    // the number of steps taken, which shows that the outermost 256 levels were kept, in order and
    // without gaps.
    while (read->getGroupsCount() > 0)
    {
        read->setGroup(0);
        EXPECT_EQ(read->getInt("level"), depth) << depth;
        ++depth;
    }
    EXPECT_EQ(depth, 256);
}

TEST(AttributesXml, EnclosingElementAndStrayInput)
{
    const std::string document = R"(<root>
        <int name="before" value="1"/>
        <attributes>
            <int value="2"/>
            <unknown name="u" value="3"/>
            <group><float name="f" value="0.5"/></group>
            <group name="empty"/>
            <int name="after" value="4"/>
        </attributes>
        <int name="outside" value="5"/>
    </root>)";

    // Without the flag the reader starts at the beginning, so "before" is taken although it
    // precedes the element. Reading ends where the attributes element closes, so "outside" is not
    // reached. The int without a name is kept under an empty name and the unknown kind is skipped,
    // which leaves three attributes.
    List all = readXml(document);
    ASSERT_EQ(all->getAttributeCount(), 3);
    EXPECT_STREQ(all->getAttributeName(0), "before");
    EXPECT_STREQ(all->getAttributeName(1), "");
    EXPECT_EQ(all->getInt(1), 2);
    EXPECT_EQ(all->getInt("after"), 4);
    EXPECT_FALSE(all->existsAttribute("outside"));
    // The group without a name and the empty group both count, and the self-closing one must not
    // swallow "after", which was found at the top level above.
    ASSERT_EQ(all->getGroupsCount(), 2);
    all->setGroup(0);
    EXPECT_STREQ(all->getGroupName(), "");
    EXPECT_EQ(all->getFloat("f"), 0.5f);

    // Standing on another element with the flag set: refused, list emptied.
    WideReader reader = wideReader(document);
    // Puts the reader on the root element, whose name is not the default one expected when the
    // element name is null.
    reader->readToNextElement();
    List refused = newXmlList();
    refused->addInt("old", 1, false);
    CXMLAttributesReader onRoot(reader.get(), true, nullptr);
    EXPECT_FALSE(onRoot.read(refused.get()));
    EXPECT_EQ(refused->getAttributeCount(), 0);

    // With a custom element name, reading stops at the end of that element, so "b", which follows
    // it, is left out.
    List custom =
        readXml(R"(<mine><int name="a" value="1"/></mine><int name="b" value="2"/>)", true, L"mine");
    EXPECT_EQ(custom->getAttributeCount(), 1);
    EXPECT_EQ(custom->getInt("a"), 1);
}

} // namespace
