#pragma once

#include "audio/decoders/native/NativePlaylists.h"
#include "audio/io/MeltoAllocated.h"
#include "audio/io/Stream.h"

#include <cstdint>
#include <map>

namespace melto
{

// Sample formats of the wave data the container holds.
inline constexpr uint16_t kFormatPCM = 1;
inline constexpr uint16_t kFormatMSADPCM = 2;
inline constexpr uint16_t kFormatIMAADPCM = 0x11;

struct NativeFormat
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplingRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

struct NativeChunks
{
    char magic[4] = {};
    uint32_t headerLength = 0;
    unsigned char header[16] = {};
    uint32_t dataOffset = 0;
    NativeFormat format;
};

struct SegmentInfos
{
    uint32_t byteOffset = 0; // from the data offset
    uint32_t byteSize = 0;
    uint32_t frameCount = 0;
};

struct TransitionRule
{
    int32_t type = 0;
    int32_t synchronisation = 0;
    int32_t startMode = 0;
    int32_t fadeWindowEnd = 0;
    float fadeInLength = 0;
    float fadeInTiming = 0;
    float fadeOutLength = 0;
    float fadeOutDelay = 0;
};

struct TransitionParams
{
    int32_t ruleIndex = -1;
    int32_t restart = 0;
};

// The Microsoft ADPCM extension of a container.
struct FmtExtendedInfos
{
    uint16_t samplesPerBlock = 0;
    uint16_t coefficientCount = 0;
    int16_t coefficients[256][2] = {};
};

// Byte-wise, case-sensitive; a shorter name first on a common beginning.
struct StringCompare
{
    bool operator()(const MeltoString& a, const MeltoString& b) const { return a.compare(b) < 0; }
};

// A parsed music container: format, segments with their cue lists,
// playlists, states, rules and the transition table. Every count, index and
// size is checked against the file; a file that breaks any relation is
// refused as a whole.
struct NativeMusic : MeltoAllocated
{
    NativeChunks chunks;
    MeltoVector<SegmentInfos> segments;
    MeltoVector<MeltoVector<int32_t>> cues; // per segment: 0, entry, exit, ..., last
    NativePlaylistsManager playlists;
    MeltoVector<int32_t> statePlaylists;
    MeltoVector<TransitionRule> rules;
    MeltoVector<MeltoVector<TransitionParams>> transitions; // [from][to]
    std::map<MeltoString, int32_t, StringCompare, MeltoAllocator<std::pair<const MeltoString, int32_t>>>
        stateNames;
    FmtExtendedInfos extension;
    bool hasExtension = false;

    // Reads the container from the cursor's stream; false (with a log line)
    // for a file that is refused.
    bool Parse(StreamCursorInterface* stream);

    static constexpr uint32_t kMaxChunkArea = 16 * 1024 * 1024;

private:
    bool ParseArea(const unsigned char* area, uint32_t size);
    bool ParseChunk(const char* tag, const unsigned char* payload, uint32_t size);
    bool ParseTable(const char* tag, const unsigned char* records, int32_t count, uint32_t recordSize);
    bool ParseRecord(const char* tag, const unsigned char* record, int32_t index);
    bool Check(int64_t streamSize);
    void SetImplicitSegmentCues();

    int32_t m_highestSegment = -1;
};

} // namespace melto
