#pragma once

#include "audio/TrackParams.h"
#include "audio/decoders/native/NativeContainer.h"
#include "audio/io/Stream.h"

#include <cstdint>

namespace melto
{

// One segment slot: the segment it plays, its window, loops and fade.
struct SegmentState
{
    int32_t segmentIndex = -1;
    int32_t lifeState = 0; // 1 current, 2 old, 3 dying
    uint32_t bytePosition = 0;
    int32_t framePosition = 0;
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    int32_t loopCount = 1;
    int32_t loopsLeft = 1;
    int32_t endMode = 0;
    int32_t playState = 2; // 0 stop, 1 ended, 2 idle, 3 playing, 4 finishing
    int32_t fadeDelay = 0;
    int32_t fadeLength = 0;
    int32_t fadeRemaining = 0;
    int32_t gainStep = 0;
    int32_t gain = 0x40000000; // Q30
    int32_t decodingBuffer = -1;
    bool resynchronise = false;
};

// Everything that moves while the music plays: what a snapshot saves.
struct NativePlayState
{
    int32_t states[3] = {-1, -1, -1};    // before previous, previous (current), requested
    int32_t playlists[3] = {-1, -1, -1}; // the playlists of those states
    bool restart = true;
    PlaylistElement elements[3]; // before previous, previous (playing), next
    int32_t previousRule = -1;
    int32_t pendingRule = -1;
    int32_t activeSlots = 0;
    SegmentState slots[3]; // dying, old, current
    int32_t trigger = -1;
    int32_t triggerOffset = 0;
    bool hasData = true;
    bool buffersInUse[3] = {};
};

struct NativeSubDecoderState
{
    explicit NativeSubDecoderState(const NativePlaylistsManager& playlists) : playlists(playlists) {}
    NativePlaylistsManager playlists;
    NativePlayState play;
};

// Plays one music container for one emitter: which segment plays, how it
// loops, and how a state change moves the music over (at once or at a cue,
// with cross-fades), up to three segments at a time. The codec variants read
// and decode the segments' samples.
class MeltoNativeSubDecoder : public MeltoAllocated
{
public:
    MeltoNativeSubDecoder(StreamCursorInterface* stream, const NativeMusic* music,
                          NativePlaylistsManager* playlists);
    virtual ~MeltoNativeSubDecoder() = default;

    bool HasData() const { return m_play.hasData; }
    void SetState(int state);
    int Decode(void* buffer, int bytes);
    void EmulateDecode(int bytes);
    void GetState(NativeSubDecoderState& state) const;
    void SetState(const NativeSubDecoderState& state);
    virtual void Reset();
    TrackParams GetTrackParams() const;
    // False when the codec cannot play the format.
    virtual bool IsUsable() const { return true; }

    static void Clean();

    enum Slot
    {
        DYING = 0,
        OLD = 1,
        CURRENT = 2,
    };

protected:
    // Codec operations on a slot. Read and Skip move at most `frames` frames
    // from the slot's frame position on (never past its window) and return
    // how many; 0 when the data gives nothing.
    virtual int ReadFrames(SegmentState& slot, int16_t* out, int frames) = 0;
    virtual int SkipFrames(SegmentState& slot, int frames) = 0;
    // A negative frame means the slot's start frame; -1 past the segment.
    virtual int SeekSlot(SegmentState& slot, int frame) = 0;
    virtual uint32_t GetBytePositionFromSampleOffset(int frame) const = 0;
    virtual int GetDecodingBuffer() { return -1; }
    virtual void ReleaseDecodingBuffer(int) {}
    virtual bool UsesBlocks() const { return false; }

    // The slot's data starts here in the file.
    uint32_t SegmentFileOffset(const SegmentState& slot) const;
    const SegmentInfos& Segment(const SegmentState& slot) const;
    // Puts the stream where the slot reads next.
    bool PositionStream(const SegmentState& slot);

    StreamCursorInterface* m_stream;
    const NativeMusic* m_music;
    NativePlaylistsManager* m_playlists;
    NativeFormat m_format;
    NativePlayState m_play;

private:
    int Frames(float seconds) const;
    int32_t Cue(int segment, int entry) const;
    int32_t LastFrame(int segment) const;
    int32_t ExitCue(const SegmentState& slot) const { return Cue(slot.segmentIndex, 2); }
    int32_t FadeCue(int synchronisation, const SegmentState& slot) const;
    const TransitionRule* PendingRule() const;

    void InterpretTransitionRule();
    void UpdateSegmentsStates();
    void ApplyTransitionRule(const TransitionRule& rule);
    int GetNextDyingSegmentLifeState() const;
    bool IsExtraSegmentNeeded(const TransitionRule* rule) const;
    void UpdateDyingSegmentState(const TransitionRule* rule);
    void UpdateOldSegmentState(const TransitionRule* rule);
    void UpdateCurrentSegmentState(const TransitionRule* rule, bool added);
    void SetFadeIn(const TransitionRule* rule);
    void SetNextTrigger();
    void ShiftHistory();
    void SwapOldAndCurrentSegments();

    int Play(void* buffer, int frames, bool emulate);
    int DecodeSegment(int slot, int16_t* out, int frames, bool emulate);
    bool EndOfWindow(int slot);
    int MixMultipleSegments(int16_t* out, int frames, bool emulate);
    void MixSegmentInBuffer(int slot, const int16_t* samples, int frames, bool emulate);
    void StopSegment(int slot);

    static int32_t* s_pMixingBuffer;
    static std::size_t s_nbMixingBufferBytes;
};

class MeltoNativeSubDecoderPCM : public MeltoNativeSubDecoder
{
public:
    using MeltoNativeSubDecoder::MeltoNativeSubDecoder;

protected:
    int ReadFrames(SegmentState& slot, int16_t* out, int frames) override;
    int SkipFrames(SegmentState& slot, int frames) override;
    int SeekSlot(SegmentState& slot, int frame) override;
    uint32_t GetBytePositionFromSampleOffset(int frame) const override;

private:
    int WholeFrames(const SegmentState& slot, int frames) const;
};

// IMA and Microsoft ADPCM: whole blocks are decoded into the slot's own
// buffer (three buffers, one per sounding slot).
class MeltoNativeSubDecoderADPCM : public MeltoNativeSubDecoder
{
public:
    MeltoNativeSubDecoderADPCM(StreamCursorInterface* stream, const NativeMusic* music,
                               NativePlaylistsManager* playlists);
    ~MeltoNativeSubDecoderADPCM() override;

    void Reset() override;
    bool IsUsable() const override { return m_raw != nullptr; }

protected:
    int ReadFrames(SegmentState& slot, int16_t* out, int frames) override;
    int SkipFrames(SegmentState& slot, int frames) override;
    int SeekSlot(SegmentState& slot, int frame) override;
    uint32_t GetBytePositionFromSampleOffset(int frame) const override;
    int GetDecodingBuffer() override;
    void ReleaseDecodingBuffer(int index) override;
    bool UsesBlocks() const override { return true; }

private:
    struct Buffer
    {
        int16_t* samples = nullptr;
        int count = 0;
        int readIndex = 0;
    };

    // Reads and decodes the block at the slot's byte position; its first
    // frame is given. Without `decode` only the counts move.
    void DecodeBlock(SegmentState& slot, int firstFrame, bool decode);
    // Decodes the block that holds the slot's frame position again.
    void Resynchronise(SegmentState& slot, bool decode);
    int Move(SegmentState& slot, int16_t* out, int frames, bool decode);

    int m_framesPerBlock = 0;
    int m_maxFrames = 0;
    int m_rawBytes = 0;
    unsigned char* m_raw = nullptr;
    Buffer m_buffers[3];
};

} // namespace melto
