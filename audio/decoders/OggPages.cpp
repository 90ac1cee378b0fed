/*
 * Checks the headers of Ogg Vorbis data before it is played. Pages are read through the cursor and
 * verified by checksum, and their segments are joined into packets, from which the identification,
 * comment and setup headers are examined in that order. After that the end of the stream is
 * searched for the last intact page, whose serial number shows whether another logical stream is
 * present and whose granule position gives the length. The public check wraps this sequence and
 * puts the cursor back afterwards.
 */
#include "audio/decoders/OggPages.h"

#include "audio/io/LittleEndian.h"
#include "audio/io/MeltoLog.h"

#include <array>
#include <cstring>
#include <vector>

namespace melto
{

namespace
{

constexpr int kPageHeaderBytes = 27;
constexpr unsigned char kFlagContinued = 0x01;
constexpr unsigned char kFlagFirst = 0x02;
constexpr unsigned char kFlagLast = 0x04;
// Comment headers may carry pictures; anything larger is not a sound file
// worth holding in memory.
constexpr std::size_t kMaxHeaderPacketBytes = 16u << 20;
// The last page is looked for in this many bytes at the end of the stream.
constexpr int kTailBytes = 65536;

// Entry i is what the eight top bits of the register contribute once they are shifted out. Entry 1
// starts as 0x01000000, reaches 0x80000000 after seven shifts and becomes 0x04c11db7 at the
// eighth.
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

// Length of the whole page at the start of the bytes when it lies complete
// within them and its checksum holds; 0 otherwise.
int intactPageLength(const unsigned char* bytes, std::size_t available)
{
    if (available < kPageHeaderBytes || std::memcmp(bytes, "OggS", 4) != 0 || bytes[4] != 0)
        return 0;
    const int segments = bytes[26];
    if (available < static_cast<std::size_t>(kPageHeaderBytes + segments))
        return 0;
    // The largest possible page is 27 + 255 + 255 * 255 = 65307 bytes, so a page of any size fits
    // into the kTailBytes window that lastPage searches.
    int length = kPageHeaderBytes + segments;
    for (int i = 0; i < segments; ++i)
        length += bytes[kPageHeaderBytes + i];
    if (available < static_cast<std::size_t>(length))
        return 0;
    // The checksum is defined over the page with its own field, bytes 22 to 25, taken as zero. It
    // is therefore run in three pieces with four zero bytes in the middle.
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    uint32_t crc = OggPageCrc(0, bytes, 22);
    crc = OggPageCrc(crc, zeros, 4);
    crc = OggPageCrc(crc, bytes + 26, static_cast<std::size_t>(length - 26));
    return crc == ReadU32(bytes + 22) ? length : 0;
}

// One page with header, lacing values and body in a single buffer. body() depends on `segments`
// matching the header, and the pointers from lacing() and body() end with the next readPage into
// the same page.
struct Page
{
    std::vector<unsigned char> bytes;
    int segments = 0;
    unsigned char flags = 0;
    uint32_t serial = 0;

    const unsigned char* lacing() const { return bytes.data() + kPageHeaderBytes; }
    const unsigned char* body() const { return bytes.data() + kPageHeaderBytes + segments; }
};

// Reads the page at the cursor's position; false when it is not a whole page
// whose checksum holds.
bool readPage(StreamCursorInterface* cursor, Page& page)
{
    // Room for the longest header, because the number of lacing values is known only after the
    // first 27 bytes are read.
    page.bytes.resize(kPageHeaderBytes + 255);
    if (cursor->Read(page.bytes.data(), kPageHeaderBytes) != kPageHeaderBytes)
        return false;
    page.segments = page.bytes[26];
    if (cursor->Read(page.bytes.data() + kPageHeaderBytes, page.segments) != page.segments)
        return false;
    int bodyBytes = 0;
    for (int i = 0; i < page.segments; ++i)
        bodyBytes += page.bytes[kPageHeaderBytes + i];
    const int headerBytes = kPageHeaderBytes + page.segments;
    // Resizing keeps the header already read and makes room for the body behind it, as the
    // checksum needs the whole page in one piece.
    page.bytes.resize(static_cast<std::size_t>(headerBytes + bodyBytes));
    if (bodyBytes > 0 && cursor->Read(page.bytes.data() + headerBytes, bodyBytes) != bodyBytes)
        return false;
    if (intactPageLength(page.bytes.data(), page.bytes.size()) == 0)
        return false;
    page.flags = page.bytes[5];
    page.serial = ReadU32(page.bytes.data() + 14);
    return true;
}

// Takes the packets of one logical stream from its pages, in order.
class HeaderPackets
{
public:
    HeaderPackets(StreamCursorInterface* cursor) : m_cursor(cursor) {}

    // The first page, which must open a stream and hold the identification
    // header alone.
    bool ReadFirst(std::vector<unsigned char>& packet)
    {
        if (!readPage(m_cursor, m_page))
            return false;
        // One lacing value means one segment, so this packet has at most 255 bytes; its exact size
        // is checked by identificationFault.
        if (!(m_page.flags & kFlagFirst) || (m_page.flags & (kFlagLast | kFlagContinued)) ||
            m_page.segments != 1)
            return false;
        m_serial = m_page.serial;
        packet.assign(m_page.body(), m_page.body() + m_page.lacing()[0]);
        // Marks the only segment as used, so the first call of Next begins by reading the second
        // page.
        m_segment = 1;
        return true;
    }

    // Joins segments until one is shorter than 255 bytes: a packet of 600 bytes has the lacing
    // values 255, 255 and 90, and one of exactly 255 bytes ends with a 0. The place within the
    // page is kept between calls, because the comment and setup headers may share a page. After
    // false the packet is incomplete and must not be used.
    bool Next(std::vector<unsigned char>& packet)
    {
        packet.clear();
        for (;;)
        {
            if (m_segment == m_page.segments)
            {
                // The stream's last page is used up while a packet is still wanted, so the headers
                // are cut short.
                if (m_page.flags & kFlagLast)
                    return false;
                if (!readPage(m_cursor, m_page) || m_page.serial != m_serial ||
                    (m_page.flags & kFlagFirst))
                    return false;
                // A page continues a packet exactly when one is open.
                if (((m_page.flags & kFlagContinued) != 0) != m_inPacket)
                    return false;
                m_segment = 0;
                m_bodyOffset = 0;
            }
            const int length = m_page.lacing()[m_segment++];
            packet.insert(packet.end(), m_page.body() + m_bodyOffset, m_page.body() + m_bodyOffset + length);
            m_bodyOffset += length;
            m_inPacket = length == 255;
            // Tested after every segment, so a packet that never ends is given up at most 255
            // bytes past the limit.
            if (packet.size() > kMaxHeaderPacketBytes)
                return false;
            if (!m_inPacket)
                return true;
        }
    }

    uint32_t Serial() const { return m_serial; }

private:
    StreamCursorInterface* m_cursor;
    Page m_page;
    int m_segment = 0;
    int m_bodyOffset = 0;
    // True while the last segment taken was a full 255 bytes; it outlives the page so that the
    // next page's continued flag can be compared with it.
    bool m_inPacket = false;
    uint32_t m_serial = 0;
};

// The size is tested first, so the type byte and the six letters can be read from a packet of any
// length.
bool hasVorbisTag(const std::vector<unsigned char>& packet, unsigned char type)
{
    return packet.size() >= 7 && packet[0] == type && std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}

// Gives null for an acceptable header, otherwise the reason that goes to the log. The exact size
// of 30 makes all the fixed offsets below readable.
const char* identificationFault(const std::vector<unsigned char>& packet)
{
    if (packet.size() != 30 || !hasVorbisTag(packet, 1))
        return "no identification header";
    if (ReadU32(packet.data() + 7) != 0)
        return "unknown Vorbis version";
    if (packet[11] == 0 || ReadU32(packet.data() + 12) == 0)
        return "no channels or a sampling rate of 0";
    // Both block sizes are stored as powers of two in one byte: 0xB8 means a short block of 2^8 =
    // 256 and a long one of 2^11 = 2048 samples.
    const int shortLog = packet[28] & 15;
    const int longLog = packet[28] >> 4;
    if (shortLog < 6 || longLog > 13 || shortLog > longLog)
        return "invalid block sizes";
    if (!(packet[29] & 1))
        return "identification header without its framing bit";
    return nullptr;
}

// Every length in the comment header must lie within the packet.
const char* commentFault(const std::vector<unsigned char>& packet)
{
    if (!hasVorbisTag(packet, 3))
        return "no comment header";
    std::size_t at = 7;
    const std::size_t size = packet.size();
    // Reads a 32-bit length, moves `at` past it and tells whether that many bytes follow. `at`
    // never passes `size`, so the subtractions cannot wrap; the callers keep this by skipping only
    // lengths that passed.
    const auto lengthFits = [&](uint64_t& length)
    {
        if (size - at < 4)
            return false;
        length = ReadU32(packet.data() + at);
        at += 4;
        return length <= size - at;
    };
    uint64_t length = 0;
    if (!lengthFits(length))
        return "damaged vendor string";
    at += static_cast<std::size_t>(length);
    uint64_t count = 0;
    if (size - at < 4)
        return "damaged comment count";
    count = ReadU32(packet.data() + at);
    at += 4;
    // Every comment needs at least its 4-byte length, so 40 remaining bytes allow 10 comments at
    // most. This bounds the loop before it starts.
    if (count > (size - at) / 4)
        return "more comments than the header holds";
    for (uint64_t i = 0; i < count; ++i)
    {
        if (!lengthFits(length))
            return "damaged comment length";
        at += static_cast<std::size_t>(length);
    }
    if (at >= size || !(packet[at] & 1))
        return "comment header without its framing bit";
    return nullptr;
}

// The serial number and granule position of the last intact page that starts
// in the stream's last bytes; false when there is none.
bool lastPage(StreamCursorInterface* cursor, uint32_t& serial, int64_t& granule)
{
    if (cursor->Seek(0, MELTO_STREAM_SEEK_END) != 0)
        return false;
    const int64_t size = int64_t{cursor->Tell()} + 1;
    const int64_t windowStart = size > kTailBytes ? size - kTailBytes : 0;
    if (cursor->Seek(static_cast<int>(windowStart), MELTO_STREAM_SEEK_SET) != 0)
        return false;
    std::vector<unsigned char> tail(static_cast<std::size_t>(size - windowStart));
    const int got = cursor->Read(tail.data(), static_cast<int>(tail.size()));
    if (got < kPageHeaderBytes)
        return false;
    // Searches backwards, so the first hit is the last page. The letters "OggS" inside audio data
    // fail the checksum, and a page cut off at the end of the file is passed over for the one
    // before it.
    for (int at = got - kPageHeaderBytes; at >= 0; --at)
    {
        if (tail[static_cast<std::size_t>(at)] == 'O' &&
            intactPageLength(tail.data() + at, static_cast<std::size_t>(got - at)) > 0)
        {
            serial = ReadU32(tail.data() + at + 14);
            // The 64-bit granule position is little-endian and put together from its low half at
            // byte 6 and its high half at byte 10.
            granule = static_cast<int64_t>(ReadU32(tail.data() + at + 6)) |
                      static_cast<int64_t>(ReadU32(tail.data() + at + 10)) << 32;
            return true;
        }
    }
    return false;
}

OggVorbisCheck checkFromHere(StreamCursorInterface* cursor, int64_t& lastGranule)
{
    const auto damaged = [](const char* why)
    {
        MeltoLog("Ogg Vorbis data refused: %s", why);
        return OggVorbisCheck::Damaged;
    };
    HeaderPackets packets(cursor);
    std::vector<unsigned char> packet;
    if (!packets.ReadFirst(packet))
        return damaged("the first page is not an intact page opening a Vorbis stream");
    if (const char* fault = identificationFault(packet))
        return damaged(fault);
    if (!packets.Next(packet))
        return damaged("the comment header's pages are damaged");
    if (const char* fault = commentFault(packet))
        return damaged(fault);
    if (!packets.Next(packet))
        return damaged("the setup header's pages are damaged");
    if (!hasVorbisTag(packet, 5))
        return damaged("no setup header");
    uint32_t lastSerial = 0;
    int64_t granule = -1;
    // Finding no intact last page is no refusal: the headers were good, and lastGranule keeps the
    // -1 its caller set, for an unknown length.
    if (!lastPage(cursor, lastSerial, granule))
        return OggVorbisCheck::Playable;
    if (lastSerial != packets.Serial())
    {
        MeltoLog("Ogg Vorbis data refused: chained or multiplexed streams are not played");
        return OggVorbisCheck::Chained;
    }
    lastGranule = granule;
    return OggVorbisCheck::Playable;
}

} // namespace

// Takes the value so far and returns the new one, so a page can be summed in pieces with the
// result of one call passed to the next. The table is built once, on the first call.
uint32_t OggPageCrc(uint32_t crc, const unsigned char* bytes, std::size_t count)
{
    static const std::array<uint32_t, 256> table = makeCrcTable();
    for (std::size_t i = 0; i < count; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xff];
    return crc;
}

OggVorbisCheck CheckOggVorbisHeaders(StreamCursorInterface* cursor, int64_t& lastGranule)
{
    lastGranule = -1;
    if (!cursor)
        return OggVorbisCheck::Damaged;
    // The check reads the headers and then jumps to the end of the stream, so the position is
    // restored whatever the result.
    const int start = cursor->Tell();
    const OggVorbisCheck result = checkFromHere(cursor, lastGranule);
    cursor->Seek(start, MELTO_STREAM_SEEK_SET);
    return result;
}

} // namespace melto
