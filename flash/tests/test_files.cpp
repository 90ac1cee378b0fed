/*
 * Checks byte buffers and the file objects layered on them, from plain memory up to read-ahead and
 * zlib decompression. A buffered file or an inflater pulls its bytes from a source file and moves
 * that file's position, so the source must outlive it and its position shows how much was fetched.
 * Seek results differ by kind: memory and stdio files return a status with 0 for success, while
 * the two wrappers return the position reached. Opening by path depends on process-wide host
 * callbacks, which must be installed first.
 */
#include "flash/base/membuf.h"
#include "flash/base/rt_file.h"
#include "flash/base/zlib_adapter.h"
#include "flint_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

using flint::membuf;
using flint::rt_file;

namespace
{

// Reads from the current position, without rewinding, until a call returns zero or less. A short
// final piece is kept, so 5 bytes read in chunks of 3 arrive as 3 and 2. The chunk must be
// positive.
std::string read_all(rt_file& file, int chunk)
{
    std::string out;
    std::string buffer(static_cast<std::size_t>(chunk), '\0');
    for (;;)
    {
        const int got = file.read_bytes(buffer.data(), chunk);
        if (got <= 0)
            break;
        out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return out;
}

} // namespace

TEST(Membuf, CapacityRoundsUpTo256AndBuffersCompareByBytes)
{
    EXPECT_EQ(membuf::capacity(0), 256);
    EXPECT_EQ(membuf::capacity(1), 256);
    EXPECT_EQ(membuf::capacity(256), 256);
    EXPECT_EQ(membuf::capacity(257), 512);
    // Rounding 0x7FFFFFFF up to a multiple of 256 gives 2^31, which does not fit an int, so the
    // result is -1.
    EXPECT_EQ(membuf::capacity(0x7FFFFFFF), -1);

    membuf a("abc", 3);
    EXPECT_EQ(a.get_capacity(), 256);
    a.append(a.data(), 3); // its own bytes
    EXPECT_EQ(a, membuf("abcabc", 6));
    const std::string block(256, 'q');
    membuf full(block.data(), 256);
    // Growing from 256 to 512 bytes needs new storage while the argument still points into the old
    // block, so that block must stay readable until the bytes are copied.
    full.append(full.data(), 256); // its own bytes, while the storage moves
    EXPECT_EQ(full, membuf((block + block).data(), 512));
    const char view_bytes[] = "xyz";
    // A read-only buffer refers to the caller's bytes. Copy construction and assignment are
    // checked separately, as each must produce a writable buffer with the same content.
    const membuf view(membuf::read_only, view_bytes, 3);
    EXPECT_FALSE(membuf(view).is_read_only());
    membuf copy;
    copy = view;
    EXPECT_FALSE(copy.is_read_only());
    EXPECT_EQ(copy, view);
    EXPECT_NE(copy, a);
    copy.shrink();
    EXPECT_EQ(copy.get_capacity(), 3);
}

TEST(MemoryFile, SeeksClampAndReadsStopAtTheEnd)
{
    rt_file file(rt_file::memory_buffer);
    EXPECT_EQ(file.write_bytes("0123456789", 10), 10);

    struct Case
    {
        int seek;
        int result;
        int position;
    };
    // With ten bytes stored, position 10 is a valid seek to the end. Positions -1 and 11 return 4,
    // yet still move the file to the nearest limit, 0 or 10.
    for (const Case& c : {Case{-1, 4, 0}, Case{11, 4, 10}, Case{10, 0, 10}, Case{3, 0, 3}})
    {
        EXPECT_EQ(file.set_position(c.seek), c.result) << c.seek;
        EXPECT_EQ(file.get_position(), c.position) << c.seek;
    }
    file.set_position(10);
    // End of file is reported as soon as the position reaches the size, without a failed read
    // first.
    EXPECT_TRUE(file.get_eof());
    file.set_position(8);
    char out[4] = {};
    EXPECT_EQ(file.read_bytes(out, 4), 2);
    EXPECT_EQ(std::string(out, 2), "89");

    file.set_position(8);
    // Two bytes overwrite 8 and 9 and two extend the file, giving a size of 12.
    EXPECT_EQ(file.write_bytes("WXYZ", 4), 4);
    file.go_to_end();
    EXPECT_EQ(file.get_position(), 12);
    EXPECT_EQ(std::string(static_cast<char*>(file.get_memory_buffer()->data()), 12), "01234567WXYZ");

    const char bytes[] = "fixed";
    // A file over caller-supplied bytes refuses writes and leaves its position alone, so the read
    // below still starts at the first byte.
    rt_file view(rt_file::memory_buffer, 5, bytes);
    EXPECT_EQ(view.write_bytes("xx", 2), 0);
    EXPECT_STREQ(bytes, "fixed");
    EXPECT_EQ(read_all(view, 2), "fixed");
}

TEST(MemoryFile, StringsAndCopies)
{
    rt_file file(rt_file::memory_buffer);
    file.write_string("ab");
    EXPECT_EQ(file.get_position(), 3);
    // Unlike write_string, printf stores no terminating zero, so "50%" takes three bytes and the
    // file ends up 12 bytes long.
    file.printf("%d%%", 50);
    file.write_bytes("abcdef", 6);
    file.set_position(0);

    char text[8];
    EXPECT_EQ(file.read_string(text, 8, 0), 2);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(file.read_string(text, 8, '%'), 2);
    EXPECT_STREQ(text, "50");
    // No '!' turns up within the four bytes allowed. The call consumes all four, moving from 6 to
    // 10, but keeps only three because the last place holds the terminator.
    EXPECT_EQ(file.read_string(text, 4, '!'), -1);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(file.get_position(), 10);

    file.set_position(0);
    membuf rest;
    file.copy_to(&rest);
    EXPECT_EQ(rest.size(), 12);
    rt_file target(rt_file::memory_buffer);
    file.set_position(6);
    EXPECT_EQ(target.copy_bytes(&file, 6), 6);
    EXPECT_EQ(std::string(static_cast<char*>(target.get_memory_buffer()->data()), 6), "abcdef");

    membuf part;
    part.resize(4);
    file.set_position(0);
    file.read_fully(part, 100); // never beyond the buffer's size
    // The literal is split so that the zero and the digit 5 are not read as one octal escape.
    // memcmp is used because the data contains a zero byte.
    EXPECT_EQ(std::memcmp(part.data(), "ab\0" "5", 4), 0);
}

class FileTest : public flint_test::temp_folder_test
{
};

TEST_F(FileTest, PathsOpenThroughTheHostCallbacks)
{
    // With empty callbacks an open must fail cleanly, and a read on the failed file returns 0
    // without touching the null buffer.
    flint::register_host_file_callbacks({});
    rt_file none(path("missing").c_str(), "rb");
    EXPECT_EQ(none.get_error(), rt_file::OPEN_FAILED);
    EXPECT_EQ(none.read_bytes(nullptr, 10), 0);

    flint_test::install_stdio_host_files();
    rt_file missing(path("missing").c_str(), "rb");
    EXPECT_EQ(missing.get_error(), rt_file::OPEN_FAILED);

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(path("five")) << "hello";
    rt_file file(path("five").c_str(), "rb");
    ASSERT_EQ(file.get_error(), rt_file::NO_ERROR);
    EXPECT_EQ(read_all(file, 3), "hello");
    EXPECT_TRUE(file.get_eof());
    EXPECT_EQ(file.close(), 0);

    FILE* raw = std::fopen(path("five").c_str(), "rb");
    rt_file stdio_file(raw, true);
    EXPECT_EQ(stdio_file.set_position(1), 0);
    EXPECT_EQ(read_all(stdio_file, 100), "ello");

    // fopen returns null here, so the wrapper has to take a null handle, report the failed open
    // and still allow read and close.
    rt_file unopened(std::fopen(path("missing").c_str(), "rb"), true);
    EXPECT_EQ(unopened.get_error(), rt_file::OPEN_FAILED);
    EXPECT_EQ(unopened.read_bytes(nullptr, 4), 0);
    EXPECT_EQ(unopened.close(), 0);
}

// The read-ahead window over a 5000-byte file.
TEST(ReadAhead, WindowRefillsAndSeeksWithinWhatItHolds)
{
    std::string bytes(5000, '\0');
    // k * 7 alone repeats every 256 bytes, which would hide a read from the wrong window. The k /
    // 256 term separates them: byte 0 is 0, byte 4096 is 16.
    for (int k = 0; k < 5000; ++k)
        bytes[static_cast<std::size_t>(k)] = static_cast<char>(k * 7 + k / 256);
    rt_file source(rt_file::memory_buffer, 5000, bytes.data());
    std::unique_ptr<rt_file> buffered(flint::get_buffered_file(&source));

    char out[4096];
    EXPECT_EQ(buffered->read_bytes(out, 3), 3);
    EXPECT_EQ(buffered->get_position(), 3);
    // 3 + 4093 uses up the 4096-byte window exactly, so no refill may happen yet. The next read
    // fetches the remaining 904 bytes.
    EXPECT_EQ(buffered->read_bytes(out, 4093), 4093);
    EXPECT_EQ(source.get_position(), 4096) << "one window read so far";
    EXPECT_EQ(buffered->read_bytes(out, 10), 10);
    EXPECT_EQ(source.get_position(), 5000) << "refilled once";
    EXPECT_EQ(std::memcmp(out, bytes.data() + 4096, 10), 0);

    EXPECT_EQ(buffered->set_position(4100), 4100);
    EXPECT_EQ(source.get_position(), 5000) << "inside the second window";
    EXPECT_EQ(buffered->read_bytes(out, 2), 2);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 4100, 2), 0);

    buffered->set_position(4999);
    EXPECT_EQ(buffered->read_bytes(out, 10), 1);
    EXPECT_EQ(out[0], bytes[4999]);
    EXPECT_TRUE(buffered->get_eof());

    EXPECT_EQ(buffered->set_position(17), 17) << "outside: the window restarts";
    EXPECT_EQ(buffered->read_bytes(out, 5), 5);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 17, 5), 0);
    EXPECT_EQ(buffered->write_bytes("x", 1), 0);
}

// Streams compressed by python's zlib: a 100-byte one and a long one of mixed
// text and noise, each followed by bytes that are not part of the stream.
TEST_F(FileTest, InflaterReadsRewindsAndLeavesTheSourceAfterTheStream)
{
    // The seed is fixed so that each run gets the same data. In bad.z a 2-byte zlib header and a
    // 5-byte stored-block header precede the first block's data, whose length sits in bytes 3 and
    // 4. The flipped byte belongs to the complement of the second block's length, so exactly the
    // first block decodes, and bad.len records its size.
    ASSERT_EQ(run_python(R"(
import random, zlib
random.seed(7)
small = bytes(range(100))
big = b''.join(random.choice([b'frame label %d ' % i, bytes(random.getrandbits(8) for _ in range(40))])
              for i in range(12000))
open('small.bin', 'wb').write(small)
open('small.z', 'wb').write(zlib.compress(small) + b'TAIL')
open('big.bin', 'wb').write(big)
open('big.z', 'wb').write(zlib.compress(big, 9))
# Stored blocks; the second block's length check is broken.
bad = bytearray(zlib.compress(big, 0))
first = bad[3] | bad[4] << 8
bad[2 + 5 + first + 3] ^= 0xFF
open('bad.z', 'wb').write(bytes(bad))
open('bad.len', 'w').write(str(first))
)"),
              0);
    flint_test::install_stdio_host_files();
    {
        rt_file source(path("small.z").c_str(), "rb");
        std::unique_ptr<rt_file> inflater(flint::zlib_adapter::make_inflater(&source));
        char out[200];
        EXPECT_EQ(inflater->read_bytes(out, 200), 100);
        EXPECT_TRUE(inflater->get_eof());
        // Compressed data cannot be read backwards, so this seek starts decoding again and
        // discards ten bytes, leaving 90.
        EXPECT_EQ(inflater->set_position(10), 10);
        EXPECT_EQ(inflater->get_position(), 10);
        EXPECT_FALSE(inflater->get_eof());
        EXPECT_EQ(inflater->read_bytes(out, 200), 90);
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 10);
        // The inflater reads input ahead of what it decodes and repositions the source when
        // destroyed, so it must go before the tail is read.
        inflater.reset();
        char tail[5] = {};
        EXPECT_EQ(source.read_bytes(tail, 4), 4) << "closing gives back the unused input";
        EXPECT_STREQ(tail, "TAIL");
    }
    {
        const std::string expected = read_text("big.bin");
        rt_file source(path("big.z").c_str(), "rb");
        std::unique_ptr<rt_file> inflater(flint::zlib_adapter::make_inflater(&source));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole large text.
        EXPECT_TRUE(read_all(*inflater, 1000) == expected);
        std::mt19937 random(3);
        for (int k = 0; k < 30; ++k)
        {
            const int position = static_cast<int>(random() % expected.size());
            const int length = static_cast<int>(random() % 9000);
            ASSERT_EQ(inflater->set_position(position), position);
            std::string got(static_cast<std::size_t>(length), '\0');
            const int n = inflater->read_bytes(got.data(), length);
            // A read near the end may come up short. substr cuts the expected text at the same
            // place, so a short count anywhere else fails the comparison.
            ASSERT_TRUE(got.substr(0, static_cast<std::size_t>(n)) ==
                        expected.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length)));
        }
        EXPECT_EQ(inflater->go_to_end(), static_cast<int>(expected.size()));
        // A forward seek past the end stops at the decoded size and returns that, not the
        // requested position.
        EXPECT_EQ(inflater->set_position(static_cast<int>(expected.size()) + 50), static_cast<int>(expected.size()));
    }
    {
        const std::string expected = read_text("big.bin");
        rt_file source(path("bad.z").c_str(), "rb");
        std::unique_ptr<rt_file> inflater(flint::zlib_adapter::make_inflater(&source));
        const std::string got = read_all(*inflater, 4096);
        EXPECT_EQ(got.size(), std::stoul(read_text("bad.len"))) << "a damaged stream stops at the damage";
        EXPECT_TRUE(got == expected.substr(0, got.size()));
        char out[16];
        EXPECT_EQ(inflater->read_bytes(out, 16), 0);
        // The position after the error is noted because a forward seek must return it unchanged.
        const int stuck = inflater->get_position();
        EXPECT_EQ(inflater->set_position(stuck + 100), stuck) << "no forward progress after an error";
        EXPECT_EQ(inflater->set_position(5), 5) << "a backward seek clears the error and starts over";
        EXPECT_EQ(inflater->read_bytes(out, 16), 16);
        EXPECT_EQ(std::string(out, 16), expected.substr(5, 16));
    }
}
