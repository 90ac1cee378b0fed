#include "engine/io/DataScramble.h"
#include "engine/testing/RandomBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace travik::io::datascramble
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// Worked by hand: each stored byte is plain ^ state; the next state is the
// state rotated left by 3, plus the plain byte, plus 0x3D (mod 256). For "a:b\n"
// under 0xA7: 61^A7 = C6, state rotl(A7) = 3D, 3D+61+3D = DB; 3A^DB = E1,
// rotl(DB) = DE, DE+3A+3D = 55; 62^55 = 37, rotl(55) = AA, AA+62+3D = 49;
// 0A^49 = 43.
struct SMapCase
{
    std::uint8_t key;
    Bytes plain;
    Bytes stored;
};

const SMapCase MapCases[] = {
    {0xA7, {'a', ':', 'b', '\n'}, {0xC6, 0xE1, 0x37, 0x43}},
    {0x00, {0x00, 0x00, 0x00}, {0x00, 0x3D, 0x26}},
    {0xFF, {0xFF}, {0x00}},
    {0x5A, {}, {}},
};

TEST(DataScramble, MapBytesMatchTheWorkedTable)
{
    for (const SMapCase& c : MapCases)
    {
        Bytes bytes = c.plain;
        scrambleMap(bytes.data(), bytes.size(), c.key);
        EXPECT_EQ(bytes, c.stored) << "key " << int(c.key);
        unscrambleMap(bytes.data(), bytes.size(), c.key);
        EXPECT_EQ(bytes, c.plain) << "key " << int(c.key);
    }
}

// The head offsets are 3B 91 5E C7; only the first four bytes of a file move,
// wherever the block handed over starts.
TEST(DataScramble, HeadBytesMatchTheWorkedTable)
{
    const struct
    {
        std::uint32_t position;
        Bytes plain;
        Bytes stored;
    } cases[] = {
        {0, {0x00, 0x10, 0xF0, 0x50, 0x99}, {0x3B, 0xA1, 0x4E, 0x17, 0x99}},
        {2, {0xF0, 0x50, 0x99}, {0x4E, 0x17, 0x99}},
        {3, {0xFF}, {0xC6}},
        {4, {0x12, 0x34}, {0x12, 0x34}},
    };
    for (const auto& c : cases)
    {
        Bytes bytes = c.plain;
        alterHead(bytes.data(), bytes.size(), c.position);
        EXPECT_EQ(bytes, c.stored) << "at " << c.position;
        restoreHead(bytes.data(), bytes.size(), c.position);
        EXPECT_EQ(bytes, c.plain) << "at " << c.position;
    }
}

TEST(DataScramble, ChangedPlainByteChangesEveryLaterStoredByte)
{
    const std::string random = ::travik::test::randomBytes(4096, 11);
    Bytes plain(random.begin(), random.end());
    Bytes first = plain;
    scrambleMap(first.data(), first.size(), MapKey);
    plain[100] ^= 0x01;
    Bytes second = plain;
    scrambleMap(second.data(), second.size(), MapKey);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 100, second.begin()));
    for (std::size_t i = 100; i < plain.size(); ++i)
    {
        ASSERT_NE(first[i], second[i]) << i;
    }
    unscrambleMap(second.data(), second.size(), MapKey);
    EXPECT_EQ(second, plain);
}

} // namespace
} // namespace travik::io::datascramble
