/*
 * Turns a music container into checked tables. Parse() reads the fixed header, loads the chunk
 * area in one block and lets ParseArea() walk it; ParseChunk() stores the format and extension
 * itself and passes record tables on to ParseTable(), which sizes the target and calls
 * ParseRecord() for each record. Segments must come before cues and states before transitions,
 * while other references between tables wait for Check(), which runs when all chunks are read. Cue
 * lists are completed last. A refusal can leave the object partly filled, so it is usable only
 * after Parse() returned true.
 */
#include "audio/decoders/native/NativeContainer.h"

#include "audio/io/LittleEndian.h"

#include "audio/io/MeltoLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace melto
{

namespace
{

// A "Stat" record's minimum of 32 bytes is a 4-byte playlist index followed by a name field of
// this length.
constexpr int kStateNameBytes = 28;
constexpr float kLongestFadeSeconds = 3600.0f;

// The bits are copied because reading them through a cast pointer would break the aliasing rules.
// The result can be NaN or infinite, which fadeSeconds() rejects for rules.
float f32(const unsigned char* p)
{
    const uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool isTag(const char* tag, const char* expected)
{
    return std::memcmp(tag, expected, 4) == 0;
}

// The smallest record each table takes; shorter records refuse the file.
uint32_t recordBytes(const char* tag)
{
    const struct
    {
        const char* tag;
        uint32_t bytes;
    } sizes[] = {{"Segm", 24}, {"Cues", 12}, {"Grps", 24}, {"Grpe", 32},
                 {"Rule", 36}, {"Plst", 8},  {"Stat", 32}, {"Trsn", 16}};
    for (const auto& size : sizes)
    {
        if (isTag(tag, size.tag))
            return size.bytes;
    }
    // Zero marks a tag that is not a record table; ParseChunk() skips such a chunk.
    return 0;
}

// Lets a unique_ptr return MeltoAlloc() memory through MeltoFree(), so every early return in
// Parse() frees the chunk area.
struct FreeBlock
{
    void operator()(unsigned char* block) const { MeltoFree(block); }
};

// Always returns false, so a check can log and fail in one expression, as in "condition ||
// refuse(why)".
bool refuse(const char* why)
{
    MeltoLog("music container refused: %s", why);
    return false;
}

bool fadeSeconds(float seconds)
{
    return std::isfinite(seconds) && std::fabs(seconds) <= kLongestFadeSeconds;
}

} // namespace

bool NativeMusic::Parse(StreamCursorInterface* stream)
{
    if (!stream)
        return false;
    const int64_t streamSize = StreamCursorSize(stream);
    if (stream->Tell() != 0)
        stream->Seek(0, MELTO_STREAM_SEEK_SET);
    unsigned char start[8];
    if (stream->Read(start, 8) != 8 || std::memcmp(start, "MelN", 4) != 0)
        return refuse("no \"MelN\" magic");
    std::memcpy(chunks.magic, start, 4);
    chunks.headerLength = ReadU32(start + 4);
    if (chunks.headerLength != sizeof(chunks.header))
        return refuse("the header length is not 16");
    if (stream->Read(chunks.header, sizeof(chunks.header)) != sizeof(chunks.header))
        return refuse("the header is cut short");
    chunks.dataOffset = ReadU32(chunks.header + 12);
    // Computed in 64 bits so that a small dataOffset turns negative instead of wrapping: 20 gives
    // -12 and is refused. The area starts at byte 24, so a dataOffset of 1000 gives 968 bytes,
    // ending at 992; the eight bytes before the audio data are not read here.
    const int64_t areaSize = int64_t{chunks.dataOffset} - 16 - chunks.headerLength;
    if (areaSize <= 0 || areaSize > kMaxChunkArea || 24 + areaSize > streamSize)
        return refuse("the chunk area is empty or does not fit the file");
    std::unique_ptr<unsigned char, FreeBlock> area(static_cast<unsigned char*>(MeltoAlloc(areaSize)));
    if (!area)
        return refuse("out of memory for the chunk area");
    if (stream->Read(area.get(), static_cast<int>(areaSize)) != areaSize)
        return refuse("the chunk area is cut short");
    if (!ParseArea(area.get(), static_cast<uint32_t>(areaSize)) || !Check(streamSize))
        return false;
    SetImplicitSegmentCues();
    return true;
}

bool NativeMusic::ParseArea(const unsigned char* area, uint32_t size)
{
    for (uint32_t at = 0; at + 8 <= size;)
    {
        const char* tag = reinterpret_cast<const char*>(area + at);
        const uint32_t chunkSize = ReadU32(area + at + 4);
        // The loop condition keeps size - at - 8 from wrapping, whereas adding chunkSize to at
        // could overflow. Chunks follow each other without padding, and fewer than eight bytes
        // left at the end are ignored.
        if (chunkSize > size - at - 8)
            return refuse("a chunk runs past the chunk area");
        if (!ParseChunk(tag, area + at + 8, chunkSize))
            return false;
        at += 8 + chunkSize;
    }
    return true;
}

bool NativeMusic::ParseChunk(const char* tag, const unsigned char* payload, uint32_t size)
{
    if (isTag(tag, "Afmt"))
    {
        if (size < 12)
            return refuse("\"Afmt\" is shorter than 12 bytes");
        // The sample width is fixed at 16 rather than read; bytes 10 and 11 of the payload must be
        // there but are not used. A later "Afmt" replaces an earlier one.
        chunks.format = {ReadU16(payload), ReadU16(payload + 2), ReadU32(payload + 4), ReadU16(payload + 8),
                         16};
        return true;
    }
    if (isTag(tag, "Msae"))
    {
        if (size < 4)
            return refuse("\"Msae\" is cut short");
        extension.samplesPerBlock = ReadU16(payload);
        extension.coefficientCount = ReadU16(payload + 2);
        // Each pair takes four bytes after the two counts, so 7 pairs need 4 + 28 = 32 bytes.
        if (extension.coefficientCount == 0 || extension.coefficientCount > 256 ||
            size < 4u + 4u * extension.coefficientCount)
            return refuse("\"Msae\" holds no pairs, more than 256 or fewer than it says");
        for (int i = 0; i < extension.coefficientCount; ++i)
        {
            extension.coefficients[i][0] = static_cast<int16_t>(ReadU16(payload + 4 + 4 * i));
            extension.coefficients[i][1] = static_cast<int16_t>(ReadU16(payload + 6 + 4 * i));
        }
        hasExtension = true;
        return true;
    }
    const uint32_t minimum = recordBytes(tag);
    // Unknown chunks are skipped, not refused.
    if (minimum == 0)
        return true;
    if (size < 4)
        return refuse("a record table without its count");
    const int32_t count = ReadS32(payload);
    if (count <= 0)
        return refuse("a record table with no records");
    // The record size follows from the payload, so longer records are accepted and their extra
    // bytes ignored: a "Segm" of 116 bytes with 4 records gives 112 / 4 = 28, of which the first
    // 24 are the required part. A count too large for the payload gives a size below the minimum
    // and is refused before ParseTable() allocates anything for it.
    const uint32_t recordSize = (size - 4) / static_cast<uint32_t>(count);
    if (recordSize < minimum)
        return refuse("records shorter than their kind");
    return ParseTable(tag, payload + 4, count, recordSize);
}

// Sizes the target of a table, then reads its records. The count is above zero here, so a filled
// target shows that the table was already seen. "Cues", "Grps" and "Grpe" have no such test and
// may come in several chunks.
bool NativeMusic::ParseTable(const char* tag, const unsigned char* records, int32_t count,
                             uint32_t recordSize)
{
    if (isTag(tag, "Segm"))
    {
        if (!segments.empty())
            return refuse("a second \"Segm\"");
        segments.resize(static_cast<std::size_t>(count));
        // Every cue list starts with frame 0; SetImplicitSegmentCues() relies on that entry.
        cues.assign(static_cast<std::size_t>(count), MeltoVector<int32_t>(1, 0));
    }
    else if (isTag(tag, "Plst"))
    {
        if (playlists.GetNbPlaylists() > 0)
            return refuse("a second \"Plst\"");
        playlists.Init(count);
    }
    else if (isTag(tag, "Rule"))
    {
        if (!rules.empty())
            return refuse("a second \"Rule\"");
        rules.resize(static_cast<std::size_t>(count));
    }
    else if (isTag(tag, "Stat"))
    {
        if (!statePlaylists.empty())
            return refuse("a second \"Stat\"");
        statePlaylists.assign(static_cast<std::size_t>(count), -1);
    }
    else if (isTag(tag, "Trsn"))
    {
        // The number of rows comes from the states, not from this table's count, which is the
        // number of cells.
        if (statePlaylists.empty() || !transitions.empty())
            return refuse("\"Trsn\" before \"Stat\", or twice");
        transitions.resize(statePlaylists.size());
    }
    for (int32_t i = 0; i < count; ++i)
    {
        if (!ParseRecord(tag, records + static_cast<std::size_t>(i) * recordSize, i))
            return false;
    }
    return playlists.IsValid() || refuse("the playlists do not hold together");
}

// Stores one record. ParseChunk() has made sure that r has at least recordBytes(tag) bytes, so the
// fixed offsets below stay inside the record. The index is used only by tables that ParseTable()
// sized to their count.
bool NativeMusic::ParseRecord(const char* tag, const unsigned char* r, int32_t index)
{
    if (isTag(tag, "Segm"))
    {
        segments[index] = {ReadU32(r), ReadU32(r + 4), ReadU32(r + 8)};
        // The upper bound matters because cue frames are signed: the last frame is later computed
        // as an int32_t.
        return (segments[index].frameCount > 0 && segments[index].frameCount <= INT32_MAX) ||
               refuse("a segment without frames");
    }
    if (isTag(tag, "Cues"))
    {
        const int32_t segment = ReadS32(r + 4);
        const int32_t frame = ReadS32(r + 8);
        // With no "Segm" read yet there are no segments, so any cue is refused. Valid frames run
        // from 0 to frameCount - 1.
        if (segment < 0 || segment >= static_cast<int32_t>(segments.size()) || frame < 0 ||
            static_cast<uint32_t>(frame) >= segments[segment].frameCount)
            return refuse("a cue outside its segment");
        cues[segment].push_back(frame);
        return true;
    }
    if (isTag(tag, "Plst"))
    {
        playlists.AddPlaylist(index, {ReadS32(r), ReadS32(r + 4)});
        return true;
    }
    if (isTag(tag, "Grps"))
    {
        playlists.AddGroup(
            {ReadS32(r), ReadS32(r + 4), ReadS32(r + 8), ReadS32(r + 12), ReadS32(r + 16), ReadS32(r + 20)});
        return true;
    }
    if (isTag(tag, "Grpe"))
    {
        const PlaylistElementInfos element{ReadS32(r),      ReadS32(r + 4),  ReadS32(r + 8),
                                           ReadS32(r + 12), ReadS32(r + 16), ReadS32(r + 20),
                                           ReadS32(r + 24), ReadS32(r + 28)};
        if (element.segmentIndex < 0)
            return refuse("an element without a segment");
        // The segment table may still follow, so only the highest index is kept and Check()
        // compares it with the table's size.
        m_highestSegment = std::max(m_highestSegment, element.segmentIndex);
        playlists.AddPlaylistElement(element);
        return true;
    }
    if (isTag(tag, "Rule"))
    {
        rules[index] = {ReadS32(r),  ReadS32(r + 4), ReadS32(r + 8), ReadS32(r + 12),
                        f32(r + 16), f32(r + 20),    f32(r + 24),    f32(r + 28)};
        const TransitionRule& rule = rules[index];
        return (fadeSeconds(rule.fadeInLength) && fadeSeconds(rule.fadeInTiming) &&
                fadeSeconds(rule.fadeOutLength) && fadeSeconds(rule.fadeOutDelay)) ||
               refuse("a rule with a fade that is not a number of seconds");
    }
    if (isTag(tag, "Stat"))
    {
        statePlaylists[index] = ReadS32(r);
        const char* name = reinterpret_cast<const char*>(r + 4);
        // A name that fills the whole field has no terminator, hence strnlen. If two states share
        // a name, the later one is found by it.
        stateNames.insert_or_assign(MeltoString(name, strnlen(name, kStateNameBytes)), index);
        return true;
    }
    // "Trsn": the row of the from-state lists its to-states in order.
    const int32_t from = ReadS32(r);
    if (from < 0 || from >= static_cast<int32_t>(transitions.size()))
        return refuse("a transition from a state that does not exist");
    transitions[from].push_back({ReadS32(r + 8), ReadS32(r + 12)});
    return true;
}

// Tests what a single record cannot show: the format as a whole, and indexes and sizes that depend
// on other tables or on the file's length.
bool NativeMusic::Check(int64_t streamSize)
{
    const NativeFormat& f = chunks.format;
    const bool adpcm = f.formatTag == kFormatIMAADPCM || f.formatTag == kFormatMSADPCM;
    if (f.formatTag != kFormatPCM && !adpcm)
        return refuse("the audio format is not PCM, IMA ADPCM or Microsoft ADPCM");
    if (f.channels == 0 || f.channels > (f.formatTag == kFormatMSADPCM ? 2 : 8) || f.samplingRate == 0 ||
        f.samplingRate > 384000)
        return refuse("channels or sampling rate out of range");
    if (f.formatTag == kFormatPCM && f.blockAlign != 2 * f.channels)
        return refuse("PCM frames that are not 16-bit samples");
    // A block opens with a header for each channel, 4 bytes in IMA and 7 in Microsoft ADPCM, so
    // stereo needs at least 8 or 14 bytes.
    const int minimumBlock = f.formatTag == kFormatIMAADPCM ? 4 * f.channels : 7 * f.channels;
    if (adpcm && f.blockAlign < minimumBlock)
        return refuse("blocks shorter than their headers");
    if (f.formatTag == kFormatMSADPCM && (!hasExtension || extension.samplesPerBlock == 0))
        return refuse("Microsoft ADPCM without its \"Msae\" extension");
    if (segments.empty() || m_highestSegment >= static_cast<int32_t>(segments.size()))
        return refuse("an element names a segment that does not exist");
    for (const SegmentInfos& segment : segments)
    {
        // Widening the first operand makes the whole sum 64-bit, so three large 32-bit values
        // cannot wrap and pass.
        if (int64_t{chunks.dataOffset} + segment.byteOffset + segment.byteSize > streamSize)
            return refuse("a segment's data lies past the end of the file");
    }
    if (!playlists.IsValid() || playlists.GetNbPlaylists() == 0 || statePlaylists.empty())
        return refuse("no playlists or no states");
    for (int32_t playlist : statePlaylists)
    {
        if (playlist < 0 || playlist >= playlists.GetNbPlaylists())
            return refuse("a state plays a playlist that does not exist");
    }
    if (transitions.size() != statePlaylists.size())
        return refuse("no transition table");
    for (const auto& row : transitions)
    {
        // The table must be square: 3 states need 9 records, three for each from-state. Rows grow
        // by push_back, so a missing or surplus record shows up here.
        if (row.size() != statePlaylists.size())
            return refuse("a transition row without one cell per state");
        for (const TransitionParams& cell : row)
        {
            // An index of -1 is allowed and names no rule.
            if (cell.ruleIndex < -1 || cell.ruleIndex >= static_cast<int32_t>(rules.size()))
                return refuse("a transition names a rule that does not exist");
        }
    }
    return true;
}

// Every list becomes: frame 0, entry cue, exit cue, further cues, last frame.
void NativeMusic::SetImplicitSegmentCues()
{
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        MeltoVector<int32_t>& list = cues[i];
        const int32_t last = static_cast<int32_t>(segments[i].frameCount) - 1;
        // The count leaves out the leading 0. In a segment of 1000 frames, no cues give 0, 0, 999,
        // 999; a single cue at 200 gives 0, 200, 999, 999; cues at 200 and 800 give 0, 200, 800,
        // 999. Each list therefore has at least four entries. Running this twice would append
        // further entries.
        const std::size_t fromFile = list.size() - 1;
        if (fromFile == 0)
            list.push_back(0);
        if (fromFile <= 1)
            list.push_back(last);
        list.push_back(last);
    }
}

} // namespace melto
