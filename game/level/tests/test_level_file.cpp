// The level-object reader on files written by tools/levelgen (python's
// struct, independent of the reader), the writers' round trips through the
// reader, and the rotation quaternions against scipy's Rotation.
#include "game/level/TrackObject.h"

#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Records = std::vector<std::unique_ptr<TrackObject>>;

// Each test describes a file in JSON, has the tool turn it into bytes and feeds those to the
// reader. Names and values appear in the JSON as text, while the hex and count keys let a test
// store bytes or counts that ordinary values would not give.
class LevelFileTest : public travik::test::TempFolderTest
{
protected:
    // The bytes levelgen writes for the JSON description.
    std::string generate(const std::string& description)
    {
        const auto json = writeFile("level.json", description);
        const auto out = path("level.bin");
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                    "/tools/levelgen/levelgen.py' '" + json.string() + "' '" + out.string() + "'";
        // EXPECT lets the function go on and return a string; ASSERT only works in functions that
        // return nothing.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return readFile(out);
    }

    // Reads the bytes; the file's position afterwards goes to consumed.
    static bool load(const std::string& bytes, Records& records, std::int32_t* consumed = nullptr)
    {
        // The reader sees exactly the bytes given, so a shortened string acts as a file that ends
        // there.
        travik::io::CMemoryReadFile file(bytes.data(), static_cast<std::int32_t>(bytes.size()), "level.bin", false);
        const bool whole = ReadTrackObjects(&file, records);
        if (consumed != nullptr)
        {
            *consumed = file.getPos();
        }
        return whole;
    }
};

// Covers one attribute of each kind with ids that are neither sorted nor equal to their positions,
// followed by an empty record. Reading the second record correctly also shows that the first was
// consumed to its exact end.
TEST_F(LevelFileTest, ReadsEveryAttributeKindAndTheRecordFields)
{
    // The header value is nonzero and the load still succeeds, as the reader ignores that field.
    const std::string bytes = generate(R"({"header": 4660, "objects": [
        {"type": 13, "name": "prop_01", "position": [1.5, -2, 300], "rotation": [10, 20, 30],
         "scale": [1, 2, 3], "attributes": [
            {"kind": "bool", "id": 200, "value": true},
            {"kind": "string", "id": 7, "value": "props/tree.bdae"},
            {"kind": "float", "id": 1, "value": 0.25},
            {"kind": "int", "id": 3, "value": -123456789}]},
        {"type": 0, "name": "", "attributes": []}]})");
    Records records;
    ASSERT_TRUE(load(bytes, records));
    ASSERT_EQ(records.size(), 2u);
    const TrackObject& prop = *records[0];
    EXPECT_EQ(prop.type, 13);
    EXPECT_EQ(prop.name, "prop_01");
    // Exact comparison works because these values, like 0.25 further down, have exact binary
    // forms.
    EXPECT_EQ(prop.position, travik::core::vector3df(1.5f, -2.0f, 300.0f));
    EXPECT_EQ(prop.rotation, travik::core::vector3df(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(prop.scale, travik::core::vector3df(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(prop.attributes.size(), 4u);
    EXPECT_EQ(prop.attributes[0]->id, 200);
    // The id plays no part: position 0 is the bool whatever its id.
    EXPECT_TRUE(prop.GetAttributeBool(0));
    EXPECT_STREQ(prop.GetAttributeString(1), "props/tree.bdae");
    EXPECT_EQ(prop.attributes[2]->kind(), ATTRIBUTE_FLOAT);
    EXPECT_EQ(static_cast<const AttributeFloat&>(*prop.attributes[2]).value, 0.25f);
    EXPECT_EQ(prop.GetAttributeInt(3), -123456789);
    EXPECT_EQ(prop.attributes[3]->id, 3);
    // The file stores an id but no name for an attribute, so the member keeps its empty default.
    EXPECT_TRUE(prop.attributes[3]->name.empty());
    EXPECT_EQ(records[1]->type, 0);
    EXPECT_TRUE(records[1]->attributes.empty());
    // Identity rotation.
    EXPECT_EQ(records[1]->rotationQuat, travik::core::quaternion(0.0f, 0.0f, 0.0f, 1.0f));
}

// Asks all three accessors at every position, so each attribute is read once as its own kind and
// twice as a wrong one. Positions 3 and 255 lie just past and far past the list.
TEST_F(LevelFileTest, AccessorsAnswerTheNoneValueForMissingOrMistypedPositions)
{
    const std::string bytes = generate(R"({"objects": [{"type": 1, "attributes": [
        {"kind": "int", "value": 25}, {"kind": "bool", "value": true}, {"kind": "string", "value": "x"}]}]})");
    Records records;
    ASSERT_TRUE(load(bytes, records));
    const TrackObject& bonus = *records[0];
    // One row per position with the expected answer of each accessor; at most one of the three
    // differs from its none value.
    struct Case
    {
        int position;
        std::int32_t integer;
        bool flag;
        const char* text;
    };
    for (const Case& c : {Case{-1, -1, false, nullptr}, Case{0, 25, false, nullptr}, Case{1, -1, true, nullptr},
                          Case{2, -1, false, "x"}, Case{3, -1, false, nullptr}, Case{255, -1, false, nullptr}})
    {
        // Names the position in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.position);
        EXPECT_EQ(bonus.GetAttributeInt(c.position), c.integer);
        EXPECT_EQ(bonus.GetAttributeBool(c.position), c.flag);
        if (c.text == nullptr)
        {
            EXPECT_EQ(bonus.GetAttributeString(c.position), nullptr);
        }
        else
        {
            EXPECT_STREQ(bonus.GetAttributeString(c.position), c.text);
        }
    }
}

TEST_F(LevelFileTest, NamesAndStringsEndAtTheirFirstZeroByte)
{
    // "abc\0de" as the name and "ab\0c" as a string; the bool after each
    // shows that every stored byte was consumed.
    const std::string bytes = generate(R"({"objects": [
        {"type": 5, "name_hex": "616263006465", "attributes": [
            {"kind": "string", "value_hex": "61620063"}, {"kind": "bool", "value": true}]},
        {"type": 6, "name": "next"}]})");
    Records records;
    std::int32_t consumed = 0;
    // By the format the file has 102 bytes: 4 in front, 55 for the first record (45 with its six
    // name bytes, 7 for the string, 3 for the bool) and 43 for the second. Skipping only to the
    // zero byte would leave the reader in the middle of a name.
    ASSERT_TRUE(load(bytes, records, &consumed));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->name, "abc");
    EXPECT_STREQ(records[0]->GetAttributeString(0), "ab");
    EXPECT_TRUE(records[0]->GetAttributeBool(1));
    // Comes out right only if the first record was consumed in full.
    EXPECT_EQ(records[1]->name, "next");
    EXPECT_EQ(consumed, static_cast<std::int32_t>(bytes.size()));
}

// The count is overridden while a complete record still follows it, so an empty result comes from
// the count and not from a lack of data. Read as unsigned, -1 would be 65535 and the record would
// load.
TEST_F(LevelFileTest, CountsOfZeroOrLessLoadNothing)
{
    for (const char* count : {"0", "-1", "-32768"})
    {
        SCOPED_TRACE(count);
        const std::string bytes = generate(std::string(R"({"count": )") + count +
                                           R"(, "objects": [{"type": 1, "name": "unread"}]})");
        Records records;
        // A count without records is a whole file, not a damaged one.
        EXPECT_TRUE(load(bytes, records));
        EXPECT_TRUE(records.empty());
    }
}

// 24 is the first code without a kind and 255 the largest a byte holds, while 23 is the last valid
// one. The dropped record has attributes of its own, which must be consumed for the next record to
// start at the right byte.
TEST_F(LevelFileTest, RecordsOfUnknownKindCodesAreReadAndDropped)
{
    const std::string bytes = generate(R"({"objects": [
        {"type": 24, "name": "skipped", "attributes": [{"kind": "string", "value": "zzz"}, {"kind": "int", "value": 3}]},
        {"type": 255, "name": "skipped too"},
        {"type": 23, "name": "weather", "attributes": [{"kind": "int", "value": 9}]}]})");
    Records records;
    // Unknown kinds do not count as damage, so the load still answers true.
    ASSERT_TRUE(load(bytes, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->type, 23);
    EXPECT_EQ(records[0]->name, "weather");
    EXPECT_EQ(records[0]->GetAttributeInt(0), 9);
}

// Value kind 4 is the first one undefined. The broken record is dropped although its first
// attribute was read in full, and the intact record after it is never reached, because the reader
// cannot tell where the unknown value ends.
TEST_F(LevelFileTest, AnUnknownAttributeKindStopsTheLoadKeepingEarlierRecords)
{
    const std::string bytes = generate(R"({"objects": [
        {"type": 1, "name": "kept", "attributes": [{"kind": "int", "value": 1}]},
        {"type": 2, "name": "broken", "attributes": [{"kind": "int", "value": 2}, {"kind": 4, "raw_hex": "0102"}]},
        {"type": 3, "name": "after"}]})");
    Records records;
    // Has to exist before the load, or the log line would go uncounted.
    travik::test::CLogCatcher log;
    EXPECT_FALSE(load(bytes, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->name, "kept");
    EXPECT_EQ(log.count(travik::ELL_ERROR), 1u);
}

// A file cut anywhere: numbers and vectors it cuts short read as zeros, a
// name or string cut short keeps the bytes that are there (they are read
// into a cleared buffer), nothing is made past the end, nothing is read
// outside the data, and a cut file says so once.
TEST_F(LevelFileTest, CutFilesKeepWhatWasReadAndZeroTheRest)
{
    const std::string bytes = generate(R"({"objects": [
        {"type": 1, "name": "first", "position": [1, 2, 3], "scale": [4, 5, 6],
         "attributes": [{"kind": "int", "value": 77}, {"kind": "string", "value": "mesh.bdae"}]},
        {"type": 12, "name": "second", "position": [7, 8, 9], "attributes": [{"kind": "bool", "value": true}]}]})");
    // Offsets within the first record: type 4, name 5..10, position 11..22,
    // rotation 23..34, scale 35..46, count 47, int 48..53, string 54..65.
    const std::size_t firstEnd = 66;
    // Stops one byte short of the full size, so every length tried is a damaged file, including
    // 66, where the first record is complete but the count still promises a second.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        const std::string part = bytes.substr(0, cut);
        Records records;
        travik::test::CLogCatcher log;
        EXPECT_FALSE(load(part, records));
        EXPECT_EQ(log.count(travik::ELL_ERROR), 1u);
        // Up to 4 bytes there is no record byte. From 5 on the first type byte is present and
        // makes a record, and from 67 on so does the second.
        const std::size_t expected = cut <= 4 ? 0 : cut <= firstEnd ? 1 : 2;
        ASSERT_EQ(records.size(), expected);
        if (expected == 0)
        {
            continue;
        }
        const TrackObject& first = *records[0];
        EXPECT_EQ(first.type, 1);
        // The name's characters start at offset 6, behind the type and length bytes: a cut at 8
        // leaves "fi".
        EXPECT_EQ(first.name, std::string("first").substr(0, cut > 6 ? cut - 6 : 0));
        // x takes bytes 11 to 14, so it needs a cut of at least 15; scale.z ends at byte 46 and
        // needs 47.
        EXPECT_EQ(first.position.x, cut >= 15 ? 1.0f : 0.0f);
        EXPECT_EQ(first.scale.z, cut >= 47 ? 6.0f : 0.0f);
        // Three outcomes: with its kind byte at 48 missing there is no attribute and the accessor
        // gives -1; with that byte but not all of the value the attribute exists and reads 0; from
        // 54 bytes on it reads 77.
        EXPECT_EQ(first.GetAttributeInt(0), cut >= 54 ? 77 : cut >= 49 ? 0 : -1);
        // The kind byte is at 54 and the characters start at 57. Cuts of 55 to 57 therefore give
        // an empty string rather than null, and a cut at 60 gives "mes".
        const char* mesh = first.GetAttributeString(1);
        if (cut <= 54)
            EXPECT_EQ(mesh, nullptr);
        else
            EXPECT_STREQ(mesh, std::string("mesh.bdae").substr(0, cut > 57 ? cut - 57 : 0).c_str());
        if (expected == 2)
        {
            EXPECT_EQ(records[1]->type, 12);
            // The second record starts at 66 and its position at 74, behind type, length and six
            // name bytes; z ends at byte 85, so it needs 86 bytes, which is firstEnd + 20.
            EXPECT_EQ(records[1]->position.z, cut >= firstEnd + 20 ? 9.0f : 0.0f);
        }
    }
}

// 32767 is the largest count the field holds. Missing numbers read as zero and 0 is a valid kind
// code, so a reader that trusted the count would go on making empty level records.
TEST_F(LevelFileTest, AHugeCountOverFewRecordsMakesOnlyThoseRecords)
{
    const std::string bytes = generate(R"({"count": 32767, "objects": [{"type": 8, "name": "cp"}]})");
    Records records;
    travik::test::CLogCatcher log;
    EXPECT_FALSE(load(bytes, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->name, "cp");
    EXPECT_EQ(log.count(travik::ELL_ERROR), 1u);
}

// What the attribute writers put out (behind the kind byte a file writer
// adds) is what levelgen writes for the same values, and reads back.
TEST_F(LevelFileTest, AttributeWritersMatchTheToolAndReadBack)
{
    // Longer than the 255 bytes the format can hold, to make the writer cut it.
    const std::string longText(300, 'q');
    std::vector<std::unique_ptr<Attribute>> written;
    {
        auto a = std::make_unique<AttributeInt>();
        a->id = 1;
        a->value = -2;
        written.push_back(std::move(a));
        auto f = std::make_unique<AttributeFloat>();
        f->id = 2;
        f->value = 1234.5f;
        written.push_back(std::move(f));
        auto s = std::make_unique<AttributeString>();
        s->id = 3;
        s->value = "road_light.bdae";
        written.push_back(std::move(s));
        auto b = std::make_unique<AttributeBool>();
        b->id = 4;
        b->value = 1;
        written.push_back(std::move(b));
        auto l = std::make_unique<AttributeString>();
        l->id = 5;
        l->value = longText;
        written.push_back(std::move(l));
        auto e = std::make_unique<AttributeString>();
        // No value is set, so this one is written as a string of length 0.
        e->id = 6;
        written.push_back(std::move(e));
    }
    travik::io::CMemoryWriteFile out(64);
    // The ignored field, then a count of 1 with its low byte first.
    const std::uint8_t header[4] = {0, 0, 1, 0};
    out.write(header, 4);
    // Kind 10 and a name length of 0, so the vectors follow directly.
    const std::uint8_t recordStart[2] = {10, 0};
    out.write(recordStart, 2);
    // Nine zeros for position, rotation and scale; the JSON below asks for a zero scale to match.
    const float vectors[9] = {};
    out.write(vectors, sizeof vectors);
    const auto count = static_cast<std::uint8_t>(written.size());
    out.write(&count, 1);
    for (const auto& attribute : written)
    {
        // The attribute's write starts at the id byte, so the kind has to be put in front here.
        const std::uint8_t kind = attribute->kind();
        out.write(&kind, 1);
        ASSERT_TRUE(attribute->write(&out));
    }
    // Built with an explicit length, as the bytes contain zeros that would end a plain C string.
    const std::string ours(reinterpret_cast<const char*>(out.getBuffer()), out.getBufferSize());
    const std::string tool = generate(R"({"objects": [{"type": 10, "scale": [0, 0, 0], "attributes": [
        {"kind": "int", "id": 1, "value": -2}, {"kind": "float", "id": 2, "value": 1234.5},
        {"kind": "string", "id": 3, "value": "road_light.bdae"}, {"kind": "bool", "id": 4, "value": true},
        {"kind": "string", "id": 5, "value": ")" + longText + R"("}, {"kind": "string", "id": 6, "value": ""}]}]})");
    // Compares byte for byte, which also requires the tool to cut the 300 characters at the same
    // place as the writer.
    EXPECT_EQ(ours, tool);

    Records records;
    ASSERT_TRUE(load(ours, records));
    ASSERT_EQ(records.size(), 1u);
    const TrackObject& item = *records[0];
    ASSERT_EQ(item.attributes.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
    {
        EXPECT_EQ(item.attributes[i]->id, written[i]->id);
        EXPECT_EQ(item.attributes[i]->kind(), written[i]->kind());
    }
    EXPECT_EQ(item.GetAttributeInt(0), -2);
    EXPECT_EQ(static_cast<const AttributeFloat&>(*item.attributes[1]).value, 1234.5f);
    EXPECT_STREQ(item.GetAttributeString(2), "road_light.bdae");
    EXPECT_TRUE(item.GetAttributeBool(3));
    EXPECT_EQ(std::string(item.GetAttributeString(4)), longText.substr(0, 255));
    // An empty string that is present reads as "", whereas null would mean that there is no string
    // at this position.
    EXPECT_STREQ(item.GetAttributeString(5), "");
}

// Runs all angles through one Python process, then compares line by line in the same order. It
// needs scipy installed for the interpreter at that path.
TEST_F(LevelFileTest, RotationQuaternionsMatchScipy)
{
    // Covers single axes, mixed angles, a middle angle of 90 degrees where the outer two axes line
    // up, and angles outside one turn: -721 is the same rotation as -1.
    const std::vector<travik::core::vector3df> angles = {
        {0, 0, 0},     {0, 90, 0},      {90, 0, 0},     {0, 0, 90},   {30, 40, 50},
        {-45, 10, 170}, {180, 180, 180}, {359, -721, 12}, {0.5f, 0, 0}, {90, 90, 90}};
    std::ostringstream list;
    for (const auto& a : angles)
    {
        list << a.x << ' ' << a.y << ' ' << a.z << '\n';
    }
    writeFile("angles.txt", list.str());
    // In scipy, lower-case 'xyz' means turns about the fixed axes, x first, then y, then z; upper
    // case would mean axes that turn along. as_quat gives x, y, z, w, and nine decimals are finer
    // than the tolerance used below.
    const std::string script =
        "import sys\n"
        "from scipy.spatial.transform import Rotation\n"
        "for line in open(sys.argv[1]):\n"
        "    q = Rotation.from_euler('xyz', [float(v) for v in line.split()], degrees=True).as_quat()\n"
        "    print(*('%.9f' % v for v in q))\n";
    writeFile("quat.py", script);
    const std::string command = "/usr/bin/python3 '" + path("quat.py").string() + "' '" + path("angles.txt").string() +
                                "' > '" + path("quats.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream expected(readFile(path("quats.txt")));
    for (const auto& a : angles)
    {
        SCOPED_TRACE(testing::Message() << a.x << ' ' << a.y << ' ' << a.z);
        double x = 0, y = 0, z = 0, w = 0;
        // Stops the test if the script printed fewer lines than there are angles, instead of
        // comparing against zeros.
        ASSERT_TRUE(expected >> x >> y >> z >> w);
        const travik::core::quaternion q = EulerDegreesToQuaternion(a);
        // scipy picks w >= 0; the same rotation may come with all signs flipped.
        const double sign = (q.w * w + q.x * x + q.y * y + q.z * z) < 0 ? -1.0 : 1.0;
        // The sign comes from the dot product of the two quaternions, so it also holds when w is
        // close to 0 and its own sign says little.
        EXPECT_NEAR(q.x, sign * x, 1e-6);
        EXPECT_NEAR(q.y, sign * y, 1e-6);
        EXPECT_NEAR(q.z, sign * z, 1e-6);
        EXPECT_NEAR(q.w, sign * w, 1e-6);
    }
    // A check that does not depend on scipy: half of 90 degrees is 45, whose sine and cosine are
    // both 0.70711. The tolerance leaves room for the rounding to 0.7071.
    const travik::core::quaternion half = EulerDegreesToQuaternion({0, 90, 0});
    EXPECT_NEAR(half.y, 0.7071, 5e-5);
    EXPECT_NEAR(half.w, 0.7071, 5e-5);
}

} // namespace
