// The porting layer: the text helpers' table, the file handles, the clock
// and the 6-bit packing (a property over every length 0 to 64, checked
// against a bit-by-bit model written here, and the alphabet as setting).
#include "online/KvApi.h"
#include "online/tests/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

TEST(Porting, TextHelpersTable)
{
    char field[16];
    struct Case
    {
        int n;
        const char* text;
        int position;
    } cases[] = {{0, "a", 0}, {1, "b", 2}, {2, "", -1}, {3, "d", 5}, {4, "", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(KV_API_PARSE_DATA("a|b||d", field, sizeof field, c.n, '|'), c.position) << c.n;
        EXPECT_STREQ(field, c.text) << c.n;
    }
    // A field longer than the buffer is cut, never overrun.
    char small[4];
    EXPECT_EQ(KV_API_PARSE_DATA("abcdefgh|x", small, sizeof small, 0, '|'), 0);
    EXPECT_STREQ(small, "abc");

    char* copy = nullptr;
    EXPECT_EQ(KV_API_PARSE_DATA_NEW("a|b|c", &copy, 1, '|'), 2);
    EXPECT_STREQ(copy, "b|");
    delete[] copy;
    EXPECT_EQ(KV_API_PARSE_DATA_NEW("a|b|c", &copy, 2, '|'), 4);
    EXPECT_STREQ(copy, "c");
    delete[] copy;
    EXPECT_EQ(KV_API_PARSE_DATA_NEW("a|b|c", &copy, 5, '|'), -1);
    EXPECT_STREQ(copy, "");
    delete[] copy;

    char trim[] = "  ab ";
    EXPECT_STREQ(KV_API_STRTRIM(trim), "ab ");

    char number[40];
    EXPECT_STREQ(KV_API_ITOA(-255, number, 16), "-FF");
    EXPECT_STREQ(KV_API_ITOA(0, number, 10), "0");
    EXPECT_STREQ(KV_API_ITOA(2147483647, number, 36), "ZIK0ZJ");
    EXPECT_STREQ(KV_API_ITOA(-2147483647, number, 2), "-1111111111111111111111111111111");

    const uint32_t address = KV_API_IP_STR2INT("1.2.3.4");
    EXPECT_EQ(address, 0x04030201u);
    EXPECT_STREQ(KV_API_IP_INT2STR(address, number, sizeof number), "1.2.3.4");

    EXPECT_STREQ(KV_API_STRCHRFIND("a,b,c", ',', 2), "c");
    EXPECT_STREQ(KV_API_STRCHRFIND("a,b,", ',', 2), "");
    EXPECT_EQ(KV_API_STRCHRFIND("a,b", ',', 2), nullptr);
    EXPECT_EQ(KV_API_STRCHRFIND("a,b", ',', -1), nullptr);
    EXPECT_STREQ(KV_API_STRCHR("a.b.c", '.', 1), ".b.c");
    EXPECT_STREQ(KV_API_STRCHR("a.b.c", '.', 0), ".c");
    EXPECT_EQ(KV_API_STRCASECMP("Content-LENGTH", "content-length"), 0);
    char lower[8];
    KV_API_TOLOWER("AbZ9", lower);
    EXPECT_STREQ(lower, "abz9");
}

TEST(Porting, EightFileHandlesAtMost)
{
    char folder[] = "/tmp/online_files_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = std::string(folder) + "/f.txt";
    int handles[8];
    for (int& h : handles) {
        h = KV_API_FILE_OPEN(path.c_str(), "w");
        EXPECT_GT(h, 0);
    }
    EXPECT_EQ(KV_API_FILE_OPEN(path.c_str(), "w"), 0);
    EXPECT_EQ(KV_API_FILE_WRITE("hello", 1, 5, handles[0]), 5u);
    for (int h : handles)
        KV_API_FILE_CLOSE(h);
    const int h = KV_API_FILE_OPEN(path.c_str(), "r");
    EXPECT_EQ(KV_API_FILE_GET_LENGTH(h), 5);
    char text[6] = {};
    EXPECT_EQ(KV_API_FILE_READ(text, 1, 5, h), 5u);
    EXPECT_STREQ(text, "hello");
    KV_API_FILE_CLOSE(h);
    std::remove(path.c_str());
    rmdir(folder);
}

namespace {
// The online clock's first reading, taken as the test program starts: what
// it shows does not depend on how long the tests before this one ran.
const int g_onlineClockAtProgramStart = KV_API_GET_TIME();
} // namespace

TEST(Porting, ClockStartsBelowOneSecondAndCanBeReplaced)
{
    // The default clock counts from the whole second of its first call.
    EXPECT_GE(g_onlineClockAtProgramStart, 0);
    EXPECT_LT(g_onlineClockAtProgramStart, 1000);
    const int now = KV_API_GET_TIME();
    EXPECT_GE(now, g_onlineClockAtProgramStart);
    {
        onlinetest::FakeClock clock;
        clock.Set(123456);
        EXPECT_EQ(KV_API_GET_TIME(), 123456);
    }
    EXPECT_GE(KV_API_GET_TIME(), now);
}

namespace {
// The packing written bit by bit: the stream's bit 8j+b is bit b of byte j;
// symbol k takes bits 6k..6k+5.
std::string ModelPack(const std::string& bytes, const std::string& alphabet)
{
    const size_t n = bytes.size();
    if (n == 0)
        return {};
    size_t symbols = (8 * n + 5) / 6 + (n % 3 == 0 ? 1 : 0);
    std::string out;
    for (size_t k = 0; k < symbols; ++k) {
        int value = 0;
        for (int b = 0; b < 6; ++b) {
            const size_t bit = 6 * k + static_cast<size_t>(b);
            if (bit < 8 * n && (static_cast<unsigned char>(bytes[bit / 8]) >> (bit % 8)) & 1)
                value |= 1 << b;
        }
        out += alphabet[static_cast<size_t>(value)];
    }
    return out;
}
} // namespace

TEST(Porting, BlobPacksEveryLengthAndUnpacksBack)
{
    std::mt19937 random(124);
    for (size_t n = 0; n <= 64; ++n) {
        std::string bytes(n, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string blob =
            SSEncDec_ByteArray2Blob(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(blob, ModelPack(bytes, SSEncDec_DefaultAlphabet)) << n;
        EXPECT_EQ(blob.size(), n == 0 ? 0 : (8 * n + 5) / 6 + (n % 3 == 0 ? 1 : 0)) << n;
        EXPECT_EQ(SSEncDec_Blob2ByteArray(blob.data(), blob.size()), bytes) << n;
    }
    EXPECT_EQ(SSEncDec_String2Blob("abc").size(), 5u);
    EXPECT_EQ(SSEncDec_String2Blob("abc").back(), SSEncDec_GetCharFromKeyByIndex(0));
    EXPECT_EQ(SSEncDec_String2Blob("abcd").size(), 6u);
    EXPECT_EQ(SSEncDec_String2Blob("a").size(), 2u);
    EXPECT_EQ(SSEncDec_String2Blob(""), "");
    EXPECT_EQ(SSEncDec_Blob2String(SSEncDec_String2Blob("abc").c_str()), "abc");
}

TEST(Porting, BlobAlphabetIsASetting)
{
    std::string reversed(SSEncDec_DefaultAlphabet);
    std::reverse(reversed.begin(), reversed.end());
    ASSERT_TRUE(SSEncDec_SetAlphabet(reversed.c_str()));
    const std::string bytes = "f|15|i|7|u|anna|";
    EXPECT_EQ(SSEncDec_String2Blob(bytes.c_str()), ModelPack(bytes, reversed));
    EXPECT_EQ(SSEncDec_Blob2String(SSEncDec_String2Blob(bytes.c_str()).c_str()), bytes);
    EXPECT_EQ(SSEncDec_GetKeyFromChar(reversed[5]), 5);
    // Refused: wrong length, a repeated character, one a form field cannot
    // carry as it is.
    EXPECT_FALSE(SSEncDec_SetAlphabet("abc"));
    std::string repeated = reversed;
    repeated[1] = repeated[0];
    EXPECT_FALSE(SSEncDec_SetAlphabet(repeated.c_str()));
    std::string ampersand = reversed;
    ampersand[3] = '&';
    EXPECT_FALSE(SSEncDec_SetAlphabet(ampersand.c_str()));
    EXPECT_EQ(SSEncDec_GetKeyFromChar(reversed[5]), 5);
    ASSERT_TRUE(SSEncDec_SetAlphabet(SSEncDec_DefaultAlphabet));
}

TEST(Porting, Utf8AndSixteenBitText)
{
    // Expected bytes from python: "A\u00e9\u20ac".encode("utf-8").
    const uint16_t units[] = {0x41, 0xE9, 0x20AC};
    unsigned char* bytes = nullptr;
    EXPECT_EQ(TranslateUnicode2Utf8(&bytes, units, 3, true), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "A\xC3\xA9\xE2\x82\xAC");
    uint16_t* back = nullptr;
    EXPECT_EQ(TranslateUtf82Unicode(&back, bytes, 6, true), 3);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), (std::vector<uint16_t>{0x41, 0xE9, 0x20AC, 0}));
    delete[] back;
    delete[] bytes;
    // A lone continuation byte is one sign-extended unit; a sequence cut by
    // the end reads nothing past it.
    const unsigned char odd[] = {0x80, 0xE2, 0x82};
    uint16_t decoded[4];
    EXPECT_EQ(ConvertUTF8ToUnicode(decoded, odd, 3), 2);
    EXPECT_EQ(decoded[0], 0xFF80);
    EXPECT_EQ(decoded[1], 0x2080);
}
