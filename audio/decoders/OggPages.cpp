#include "audio/decoders/OggPages.h"

#include "audio/io/LittleEndian.h"

#include <array>
#include <cstring>

namespace melto
{

namespace
{

constexpr int kPageHeaderBytes = 27;

std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ 0x04c11db7u : value << 1;
        table[i] = value;
    }
    return table;
}

// Reads one page and checks it; 1 for a good page, 0 at the clean end of
// the stream, -1 for anything else.
int checkPage(StreamCursorInterface* cursor)
{
    unsigned char header[kPageHeaderBytes + 255];
    const int got = cursor->Read(header, kPageHeaderBytes);
    if (got == 0)
        return 0;
    if (got != kPageHeaderBytes || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
        return -1;
    const int segments = header[26];
    if (cursor->Read(header + kPageHeaderBytes, segments) != segments)
        return -1;
    int bodyBytes = 0;
    for (int i = 0; i < segments; ++i)
        bodyBytes += header[kPageHeaderBytes + i];
    const uint32_t stored = ReadU32(header + 22);
    std::memset(header + 22, 0, 4);
    uint32_t crc = OggPageCrc(0, header, static_cast<std::size_t>(kPageHeaderBytes + segments));
    unsigned char body[255 * 255];
    if (cursor->Read(body, bodyBytes) != bodyBytes && bodyBytes > 0)
        return -1;
    crc = OggPageCrc(crc, body, static_cast<std::size_t>(bodyBytes));
    return crc == stored ? 1 : -1;
}

} // namespace

uint32_t OggPageCrc(uint32_t crc, const unsigned char* bytes, std::size_t count)
{
    static const std::array<uint32_t, 256> table = makeCrcTable();
    for (std::size_t i = 0; i < count; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xff];
    return crc;
}

bool OggPagesIntact(StreamCursorInterface* cursor)
{
    if (!cursor)
        return false;
    const int start = cursor->Tell();
    int pages = 0;
    int result = 0;
    while ((result = checkPage(cursor)) == 1)
        ++pages;
    cursor->Seek(start, MELTO_STREAM_SEEK_SET);
    return result == 0 && pages > 0;
}

} // namespace melto
