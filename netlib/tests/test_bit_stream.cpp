/*
 * Checks the bit packing of NetBitStream, first against bytes worked out by hand and then against
 * a separate packer. The hand-written tests fill small streams close to their capacity and compare
 * the cursors, the error word and the bytes, either those written so far or the whole buffer. The
 * last test runs a Python script through a pipe and replays the commands it prints, line by line,
 * on a stream of its own, with the expected results on the same lines.
 */
#include "netlib/NetBitStream.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace netlib::test
{
namespace
{

// A last byte that is only partly written counts as a whole one: three bits give one byte.
std::vector<uint8_t> Content(const NetBitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSizeBytes());
}

// Takes in the bytes past the write cursor too, so that stray bits left there show up in a
// comparison.
std::vector<uint8_t> WholeBuffer(const NetBitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetCapacity());
}

using Bytes = std::vector<uint8_t>;

TEST(NetBitStream, BitsGoMostSignificantFirstAndWideValuesLeastSignificantPieceFirst)
{
    NetBitStream bits(4);
    bits.WriteBit(1);
    bits.WriteBit(0);
    // The 7 travels as a single 1 bit. The bits 1, 0, 1 filled up with zeros make 0xA0.
    bits.WriteBit(7);
    EXPECT_EQ(Content(bits), Bytes{0xA0});
    EXPECT_EQ(bits.GetWriteCursor(), 3u);

    // 17 bits: the pieces 0x45 and 0x23 (8 bits each) and 1 (1 bit).
    NetBitStream wide(4);
    wide.WriteU32(0x12345, 17);
    EXPECT_EQ(WholeBuffer(wide), (Bytes{0x45, 0x23, 0x80, 0x00}));
    EXPECT_EQ(wide.ReadU32(17), 0x12345u);
    EXPECT_EQ(wide.GetError(), 0u);

    // Unaligned: three bits, then a byte straddling bytes 0 and 1.
    NetBitStream straddle(4);
    straddle.WriteByte(5, 3);
    straddle.WriteByte(0xFF, 8);
    straddle.WriteByte(0x1F3, 4); // only the low four bits travel
    // The bits are 101, 11111111 and 0011. They regroup as 10111111 and 1110011 with one zero of
    // padding, which is 0xBF and 0xE6.
    EXPECT_EQ(Content(straddle), (Bytes{0xBF, 0xE6}));
    EXPECT_EQ(straddle.ReadByte(3), 5u);
    EXPECT_EQ(straddle.ReadByte(8), 0xFFu);
    EXPECT_EQ(straddle.ReadByte(4), 3u);
}

TEST(NetBitStream, WriteByteNeedsMoreThanEightFreeBitsAndOverflowIsSticky)
{
    NetBitStream stream(2);
    stream.WriteByte(0xAB, 8);
    EXPECT_EQ(stream.GetError(), 0u);
    // The first byte left exactly 8 of the 16 bits free, and that is one too few for WriteByte.
    // The refused write leaves the cursor where it was.
    stream.WriteByte(0xCD, 8); // only 8 bits free
    EXPECT_EQ(stream.GetError(), uint32_t(NetBitStream::ERROR_OVERFLOW));
    EXPECT_EQ(stream.GetWriteCursor(), 8u);

    // Sticky: even a single bit, for which there is room, is refused.
    stream.WriteBit(1);
    EXPECT_EQ(stream.GetWriteCursor(), 8u);

    // A revert point clears the word; bits can then fill the last byte.
    stream.SetRevertPoint();
    for (int i = 0; i < 8; ++i)
    {
        // Single bits may use the last byte that WriteByte refused. Even steps write 1, so the
        // byte becomes 10101010, or 0xAA.
        stream.WriteBit(i % 2 == 0);
    }
    EXPECT_EQ(stream.GetError(), 0u);
    EXPECT_EQ(Content(stream), (Bytes{0xAB, 0xAA}));
    stream.WriteBit(1);
    EXPECT_EQ(stream.GetError(), uint32_t(NetBitStream::ERROR_OVERFLOW));

    // Revert also clears the word.
    stream.Revert();
    EXPECT_EQ(stream.GetError(), 0u);
    stream.WriteBit(1);
    EXPECT_EQ(stream.GetWriteCursor(), 9u);
}

// A wide write is not all or nothing. A caller who must not leave half a value behind needs a
// revert point before it.
TEST(NetBitStream, FailedWideWriteKeepsThePiecesBeforeIt)
{
    NetBitStream stream(3);
    stream.WriteU32(0x00ABCDEF, 24); // pieces EF, CD fit; AB finds only 8 bits free
    EXPECT_EQ(stream.GetError(), uint32_t(NetBitStream::ERROR_OVERFLOW));
    EXPECT_EQ(WholeBuffer(stream), (Bytes{0xEF, 0xCD, 0x00}));
}

TEST(NetBitStream, UnderflowReturnsZeroAndKeepsTheReadCursor)
{
    NetBitStream stream(4);
    stream.WriteByte(0x15, 5);
    // Only 5 bits were written, so a read of 8 fails as a whole instead of returning the part that
    // is there.
    EXPECT_EQ(stream.ReadByte(8), 0u);
    EXPECT_EQ(stream.GetError(), uint32_t(NetBitStream::ERROR_UNDERFLOW));
    EXPECT_EQ(stream.GetReadCursor(), 0u);
    // Underflow does not block later reads the way overflow blocks later writes: the word is still
    // set here, and the 5 bits come out.
    EXPECT_EQ(stream.ReadByte(5), 0x15u);

    // Byte reads stop at the content; bit reads only at the capacity.
    uint8_t bytes[2] = {0x11, 0x22};
    // Nothing is left to read, so the target keeps its 0x11 and the cursor stays at 5.
    stream.ReadByteArray(bytes, 1);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(stream.GetReadCursor(), 5u);
    EXPECT_EQ(stream.ReadBit(), 0u);
    EXPECT_EQ(stream.GetReadCursor(), 6u);
    // Moves the read cursor from 6 to 32, the end of the 4 bytes.
    for (int i = 6; i < 32; ++i)
    {
        stream.ReadBit();
    }
    EXPECT_EQ(stream.ReadByte(0), 0u); // at the very end of the buffer

    // Bit reads may pass the content; byte reads there still find nothing.
    NetBitStream past(4);
    past.WriteByte(0x15, 5);
    // Eight single reads from 0 end at bit 8, three past the content, without an error.
    for (int i = 0; i < 8; ++i)
    {
        past.ReadBit();
    }
    EXPECT_EQ(past.GetError(), 0u);
    EXPECT_EQ(past.ReadByte(8), 0u);
    EXPECT_EQ(past.ReadU32(16), 0u);
    EXPECT_EQ(past.GetError(), uint32_t(NetBitStream::ERROR_UNDERFLOW));
    EXPECT_EQ(past.GetReadCursor(), 8u);
    // Clears the error left by the first read of this test, so that the underflow checked below
    // can only come from the ReadBit at bit 32.
    stream.SetRevertPoint();
    EXPECT_EQ(stream.ReadBit(), 0u);
    EXPECT_EQ(stream.GetError(), uint32_t(NetBitStream::ERROR_UNDERFLOW));
    EXPECT_EQ(stream.GetReadCursor(), 32u);
}

TEST(NetBitStream, RevertRestoresTheStreamBitForBit)
{
    NetBitStream stream(6);
    stream.WriteByte(0x5, 3);
    stream.WriteU32(0x1234, 16);
    stream.ReadByte(3);
    stream.SetRevertPoint();
    // Taken over the whole capacity, because Revert must also zero the bits it drops and not just
    // move the cursors back.
    Bytes before = WholeBuffer(stream);

    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    stream.WriteBit(1);
    stream.WriteByteArray_BitSize(junk, 13);
    stream.ReadByte(8);
    // The cursor is at 33 of 48 bits by now, so 40 more overflow and set the word that Revert has
    // to clear.
    stream.WriteByteArray(junk, 5); // does not fit
    ASSERT_NE(stream.GetError(), 0u);

    stream.Revert();
    EXPECT_EQ(stream.GetError(), 0u);
    EXPECT_EQ(stream.GetWriteCursor(), 19u);
    EXPECT_EQ(stream.GetReadCursor(), 3u);
    EXPECT_EQ(WholeBuffer(stream), before);
    // What follows writes onto zeros again.
    stream.WriteByte(0, 5);
    EXPECT_EQ(WholeBuffer(stream), before);
}

TEST(NetBitStream, UnalignedByteArraysTransferExactlyTheirBits)
{
    const uint8_t source[] = {0xDE, 0xAD, 0xBE, 0xEF};
    // Covers each position within a byte. Offset 3 ends exactly on a byte boundary (3 + 29 = 32),
    // and offset 4 is the first to need a fifth byte.
    for (uint32_t offset = 0; offset < 8; ++offset)
    {
        SCOPED_TRACE(offset);
        // Capacity exactly what is written: a write or read beyond it is an
        // overrun that the address sanitizer reports.
        NetBitStream stream((offset + 29 + 7) / 8);
        stream.WriteByte(0, offset ? offset : 0);
        stream.WriteByteArray_BitSize(source, 29);
        ASSERT_EQ(stream.GetError(), 0u);
        ASSERT_EQ(stream.GetWriteCursor(), offset + 29);
        // Bits 30 to 32 of the source (the low bits of 0xEF) stay behind.
        uint32_t total = offset + 29;
        uint8_t last = stream.GetData()[(total - 1) / 8];
        // The unused low bits of the last byte must be zero. At offset 0 the total is 29, 29 % 8
        // is 5, and 0xFF >> 5 checks the low three. A full last byte shifts by 8 and leaves
        // nothing to check.
        EXPECT_EQ(last & (0xFFu >> (total % 8 ? total % 8 : 8)), 0u);

        stream.ReadByte(offset ? offset : 0);
        uint8_t back[4] = {0x77, 0x77, 0x77, 0x77};
        stream.ReadByteArray_BitSize(back, 29);
        EXPECT_EQ(stream.GetError(), 0u);
        // 29 bits are three bytes and the top five bits of 0xEF, 11101. The other three bits of
        // the target's last byte come back as zeros, not as what 0x77 held there.
        EXPECT_EQ((Bytes{back, back + 4}), (Bytes{0xDE, 0xAD, 0xBE, 0xE8}));
    }
}

TEST(NetBitStream, StringsAreALengthByteAndAtMost255Bytes)
{
    struct Case
    {
        std::string text;
        uint32_t limit;
        uint32_t length;
    };
    // A limit of 0 means no limit of the caller's own. The length byte caps the text at 255 even
    // when the limit is 400.
    const Case cases[] = {{"abc", 0, 3}, {"abcdef", 4, 4}, {std::string(300, 'x'), 0, 255}, {"", 0, 0},
                          {std::string(300, 'y'), 400, 255}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.size());
        NetBitStream stream(300);
        stream.WriteString(c.text.c_str(), c.limit);
        ASSERT_EQ(stream.GetWriteCursor(), 8 * (1 + c.length));
        EXPECT_EQ(stream.GetData()[0], c.length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData() + 1), c.length),
                  c.text.substr(0, c.length));
        EXPECT_EQ(stream.ReadString(), c.text.substr(0, c.length));
    }

    // The text ends at the first zero byte.
    NetBitStream zero(8);
    const uint8_t bytes[] = {0x03, 0x61, 0x00, 0x62};
    zero.SetBuffer(bytes, 4);
    EXPECT_EQ(zero.ReadString(), "a");
    // The read still passes all three announced bytes, 8 + 24 bits, so whatever follows the string
    // stays aligned.
    EXPECT_EQ(zero.GetReadCursor(), 32u);
}

TEST(NetBitStream, CopiesCompareAndExportTheirContent)
{
    NetBitStream small(2);
    small.WriteByte(0x1F5, 8);
    small.WriteBit(1);
    NetBitStream large(64);
    large.WriteByte(0xF5, 8);
    large.WriteBit(1);
    large.ReadBit();
    // Capacity and read cursor differ here and play no part in the comparison.
    EXPECT_TRUE(small == large);
    large.WriteBit(0);
    // The tenth bit is a zero and both streams still hold 0xF5 0x80, so the number of bits must
    // count as well as the bytes.
    EXPECT_FALSE(small == large);

    uint8_t out[4] = {};
    EXPECT_EQ(small.GetBuffer(out, 4), 2);
    EXPECT_EQ((Bytes{out, out + 2}), (Bytes{0xF5, 0x80}));
    // Two bytes do not fit in one. The result is then -1, not a shortened copy.
    EXPECT_EQ(small.GetBuffer(out, 1), -1);

    // Assignment grows the target's buffer to the source's capacity.
    NetBitStream copy(1);
    copy = large;
    EXPECT_EQ(copy.GetCapacity(), 64u);
    EXPECT_TRUE(copy == large);
    EXPECT_EQ(copy.GetReadCursor(), 1u);
    NetBitStream constructed(large);
    EXPECT_TRUE(constructed == large);

    // Appending a stream at an unaligned position.
    NetBitStream joined(8);
    joined.WriteBit(1);
    joined.WriteStream(small);
    // A stream appended to itself must take only the bits it held at the start: 1 + 9 = 10 bits
    // become 20. The pattern 1111101011 twice over gives 0xFA 0xFE 0xB0.
    joined.WriteStream(joined);
    EXPECT_EQ(joined.GetWriteCursor(), 20u);
    EXPECT_EQ(Content(joined), (Bytes{0xFA, 0xFE, 0xB0}));
}

TEST(NetBitStream, SetBufferRefusesMoreThanTheCapacity)
{
    NetBitStream stream(2);
    const uint8_t bytes[3] = {1, 2, 3};
    // A refused buffer leaves no partial copy behind: the cursor and the bytes stay at zero.
    EXPECT_FALSE(stream.SetBuffer(bytes, 3));
    EXPECT_EQ(stream.GetWriteCursor(), 0u);
    EXPECT_EQ(WholeBuffer(stream), (Bytes{0, 0}));
    EXPECT_TRUE(stream.SetBuffer(bytes, 2));
    // SetBuffer makes the bytes readable content. The first byte is the low piece, hence 0x0201.
    EXPECT_EQ(stream.ReadU32(16), 0x0201u);
}

TEST(NetBitStream, ArrayOfStreamsCopiesInIndexOrder)
{
    NetBitStreamArray array(3, 4);
    array.GetStream(0)->WriteByte(0x5, 3);
    array.GetStream(2)->WriteByte(0x3, 2);
    NetBitStream joined(4);
    // Stream 1 is empty and adds nothing, and no stream is padded to a byte: 101 and 11 join to
    // 10111, or 0xB8.
    array.CopyAllStreams(joined);
    EXPECT_EQ(Content(joined), Bytes{0xB8});
    array.ClearAllStreams();
    EXPECT_EQ(array.GetStream(0)->GetWriteCursor(), 0u);
}

// Random programs of writes, reads and roll-backs, checked command by
// command against a packer written with python integers.
Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    // A lone dash stands for no bytes, because an empty field would be lost when the line is split
    // at spaces.
    if (hex == "-")
    {
        return bytes;
    }
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Returns all that the script prints, or an empty string when it cannot be started or fails. The
// caller asserts on that, so a missing interpreter fails the test instead of skipping it.
std::string RunReference(uint32_t seed)
{
    std::string command = std::string("/usr/bin/python3 ") + travik::test::sourceDir() +
                          "/netlib/tests/bitstream_reference.py --cases 600 --seed " + std::to_string(seed);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        return {};
    }
    std::string output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    {
        output.append(chunk, got);
    }
    // The exit status is checked so that the output of a script that died halfway is not taken for
    // a full run.
    return pclose(pipe) == 0 ? output : std::string();
}

TEST(NetBitStream, RandomProgramsMatchAnIndependentPacker)
{
    uint32_t seed = std::random_device()();
    // The seed is new on each run. The trace prints it with a failure, so the same programs can be
    // made again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string vectors = RunReference(seed);
    ASSERT_FALSE(vectors.empty());

    std::istringstream lines(vectors);
    std::string line;
    std::unique_ptr<NetBitStream> stream;
    int lineNumber = 0;
    int checks = 0;
    while (std::getline(lines, line))
    {
        ++lineNumber;
        SCOPED_TRACE(std::to_string(lineNumber) + ": " + line.substr(0, 80));
        std::istringstream in(line);
        std::string op;
        in >> op;
        uint64_t a = 0, b = 0;
        std::string hex;
        if (op == "case")
        {
            in >> a;
            // Each case starts with a new stream of the given capacity. The other commands use it
            // unchecked, so a case line has to come first.
            stream = std::make_unique<NetBitStream>(uint32_t(a));
        }
        else if (op == "wbit")
        {
            in >> a;
            stream->WriteBit(uint32_t(a));
        }
        else if (op == "wbyte" || op == "wu32")
        {
            in >> a >> b;
            // The line gives the number of bits before the value, while the calls take the value
            // first.
            op == "wbyte" ? stream->WriteByte(uint32_t(b), uint32_t(a)) : stream->WriteU32(uint32_t(b), uint32_t(a));
        }
        else if (op == "wbits")
        {
            in >> a >> hex;
            Bytes bytes = FromHex(hex);
            stream->WriteByteArray_BitSize(bytes.data(), uint32_t(a));
        }
        else if (op == "wstr")
        {
            in >> a >> hex;
            Bytes bytes = FromHex(hex);
            stream->WriteString(std::string(bytes.begin(), bytes.end()).c_str(), uint32_t(a));
        }
        else if (op == "rbit")
        {
            in >> a;
            ASSERT_EQ(stream->ReadBit(), a);
        }
        else if (op == "rbyte" || op == "ru32")
        {
            in >> a >> b;
            ASSERT_EQ(op == "rbyte" ? stream->ReadByte(uint32_t(a)) : stream->ReadU32(uint32_t(a)), b);
        }
        else if (op == "rbits")
        {
            in >> a >> hex;
            // A fill pattern, so that a failed read can be seen to leave the target untouched. The
            // size is rounded up: 13 bits need 2 bytes.
            Bytes untouched((a + 7) / 8, 0x5A);
            Bytes got = untouched;
            stream->ReadByteArray_BitSize(got.data(), uint32_t(a));
            ASSERT_EQ(got, hex == "fail" ? untouched : FromHex(hex));
        }
        else if (op == "rstr")
        {
            in >> hex;
            Bytes expected = FromHex(hex);
            ASSERT_EQ(stream->ReadString(), std::string(expected.begin(), expected.end()));
        }
        else if (op == "save")
        {
            stream->SetRevertPoint();
        }
        else if (op == "revert")
        {
            stream->Revert();
        }
        else if (op == "reset")
        {
            stream->Reset();
        }
        else if (op == "check")
        {
            uint64_t error = 0, write = 0, read = 0;
            in >> error >> write >> read >> hex;
            ASSERT_EQ(stream->GetError(), error);
            ASSERT_EQ(stream->GetWriteCursor(), write);
            ASSERT_EQ(stream->GetReadCursor(), read);
            // Compares the full capacity, so a difference past the write cursor is caught at the
            // command that caused it and not when later bits land there.
            ASSERT_EQ(WholeBuffer(*stream), FromHex(hex));
            ++checks;
        }
        else
        {
            // A command added to the script alone fails here instead of being passed over.
            FAIL() << "unknown command";
        }
    }
    // Guards against a run that passes because the script printed hardly any check lines.
    EXPECT_GT(checks, 1000);
}

} // namespace
} // namespace netlib::test
