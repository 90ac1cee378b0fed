/*
 * Drives one playing sound: it moves decoded data from a cursor to a driver source and turns
 * requests into driver calls. Play, Stop, Pause and Resume only set m_requestedState and a gain
 * ramp. Update, called regularly, advances the ramps, reads the driver's real state into m_state,
 * feeds a block at most and then lets ActOnRequest bring the two states together. Gain, pitch, 3D
 * and DSP values are likewise stored first and passed on by Update. An emitter needs its buffers
 * allocated before it can feed.
 */
#include "audio/engine/EmitterObj.h"

#include "audio/decoders/Decoder.h"
#include "audio/decoders/native/DecoderNative.h"
#include "audio/engine/DataObj.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace melto
{

EmitterObj::EmitterObj(int64_t id, int priority, int priorityBank, DriverSourceInterface* driverSource,
                       DecoderCursorInterface* cursor, DataObj* data, int bufferSize)
    : Handlable(id), m_priority(priority), m_priorityBank(priorityBank), m_bufferSize(bufferSize),
      m_driverSource(driverSource), m_cursor(cursor), m_data(data)
{
    const TrackParams* track = cursor ? &cursor->GetTrackParams() : (data ? &data->m_track : nullptr);
    if (!track)
        return;
    // In 64 bits, so large tracks can't overflow. 22050 Hz 16-bit stereo gives 4 * 22050 = 88200
    // bytes per second. The fallback of 1 keeps GetPlayCursor from dividing by zero, and a total
    // of 0 makes it return 0.
    const int64_t frameBytes = static_cast<int64_t>(track->numChannels) * (track->bitsPerSample / 8);
    const int64_t perSecond = frameBytes * track->samplingRate;
    const int64_t total = frameBytes * track->numSamples;
    m_bytesPerSecond = perSecond > 0 && perSecond <= INT_MAX ? static_cast<int>(perSecond) : 1;
    m_totalBytes = total > 0 && total <= INT_MAX ? static_cast<int>(total) : 0;
}

// Only the DSP strings are freed here; the decode buffers need FreeBuffers, which asks the cursor
// who owns them.
EmitterObj::~EmitterObj()
{
    MeltoFree(m_dspCurrent);
    MeltoFree(m_dspPending);
}

void EmitterObj::Play(float fade)
{
    // Coming from a pause, only the target is given; otherwise the fade starts from silence.
    if (m_requestedState == EMITTER_PAUSED)
        m_stateRamp.Restart(1.0f, fade);
    else
        m_stateRamp.Set(0.0f, 1.0f, fade, false);
    m_requestedState = EMITTER_PLAYING;
}

void EmitterObj::Stop(float fade)
{
    if (m_state == EMITTER_PLAYING && m_requestedState == EMITTER_STOP_REQUESTED)
    {
        // A second Stop can shorten the fade but not lengthen it: with 0.8 s left, 0.2 s takes
        // over and 1 s is ignored.
        if (fade < m_stateRamp.duration - m_stateRamp.elapsed)
            m_stateRamp.Restart(0.0f, fade);
        return;
    }
    if (m_state == EMITTER_PLAYING)
    {
        m_requestedState = EMITTER_STOP_REQUESTED;
        m_stateRamp.Restart(0.0f, fade);
        return;
    }
    // Nothing is sounding yet, so there is no fade to wait for.
    m_requestedState = EMITTER_STOP_REQUESTED;
    m_stateRamp.Set(0.0f, 1.0f, 0.0f, true);
}

void EmitterObj::Pause(float fade)
{
    // A pause doesn't replace a pending stop; it can only hasten the fade that is under way.
    if (m_requestedState == EMITTER_PAUSED || m_requestedState == EMITTER_STOP_REQUESTED)
    {
        if (fade < m_stateRamp.duration - m_stateRamp.elapsed)
            m_stateRamp.Restart(0.0f, fade);
        return;
    }
    if (m_requestedState != EMITTER_PLAYING)
        return;
    m_requestedState = EMITTER_PAUSED;
    if (m_state == EMITTER_PLAYING)
        m_stateRamp.Restart(0.0f, fade);
    else
        m_stateRamp.Set(0.0f, 1.0f, 0.0f, true);
}

void EmitterObj::Resume(float fade)
{
    // Passes when a pause is requested, or already in force with no stop requested since. A
    // pending stop is therefore not undone.
    if (m_requestedState != EMITTER_PAUSED &&
        !(m_state == EMITTER_PAUSED && m_requestedState != EMITTER_STOP_REQUESTED))
        return;
    m_requestedState = EMITTER_PLAYING;
    m_stateRamp.Restart(1.0f, fade);
}

int EmitterObj::GetStatus() const
{
    switch (m_state)
    {
    case EMITTER_PLAYING:
        if (m_stateRamp.done)
            return 1;
        // Both values keep the 1 of plain playing and add 16 while ramping toward playing, or 32
        // while fading toward a pause or stop.
        return m_requestedState == EMITTER_PLAYING ? 17 : 33;
    case EMITTER_PAUSED:
        return 2;
    case EMITTER_STOPPED:
    case EMITTER_STOP_REQUESTED:
        return 4;
    default:
        return 0;
    }
}

bool EmitterObj::IsDone() const
{
    // During the fade of a stop m_state is still EMITTER_PLAYING, so an emitter isn't done until
    // the driver has stopped.
    return (m_state == EMITTER_STOP_REQUESTED && m_requestedState == EMITTER_STOP_REQUESTED) ||
           (m_state == EMITTER_STOPPED && m_requestedState == EMITTER_STOPPED);
}

bool EmitterObj::IsPlaying() const
{
    // A request counts before the driver has started.
    return m_state == EMITTER_PLAYING || m_requestedState == EMITTER_PLAYING;
}

bool EmitterObj::ShouldDie()
{
    MutexLock lock(m_mutex);
    return (IsDone() && m_referenceCount == 0) || m_needToDie || m_state == EMITTER_FAILED;
}

void EmitterObj::Update(float dt)
{
    const int startState = m_state;
    if (m_pendingAsyncLoad && m_state != EMITTER_FAILED)
    {
        if (!CompleteAsyncLoad())
            return;
        m_pendingAsyncLoad = false;
    }
    if (!m_driverSource || !m_cursor)
        return;
    if (m_resetRequested)
    {
        m_resetRequested = false;
        m_cursor->Reset();
        m_cursorDry = false;
        // A source that isn't stopped is reset as well, and the remaining work waits for the next
        // Update.
        if (m_driverSource->GetState() != EMITTER_STOPPED)
        {
            m_driverSource->Reset();
            return;
        }
    }
    if (m_requestedLoop != m_loop)
    {
        m_cursor->SetLoop(m_requestedLoop);
        m_loop = m_requestedLoop;
    }
    // Only mono sounds are placed in space; for others the changed flags just stay set.
    if (m_cursor->GetTrackParams().numChannels == 1)
        Update3D();
    // Takes over the newest string. Of several set between two updates, only the last reaches the
    // driver.
    if (m_dspPending)
    {
        MeltoFree(m_dspCurrent);
        m_dspCurrent = m_dspPending;
        m_dspPending = nullptr;
        m_driverSource->SetDSPParameter(0, m_dspCurrent);
    }
    m_driverSource->Update(dt);

    m_userGainRamp.Advance(dt);
    m_stateRamp.Advance(dt);
    // Three independent factors: a modifier of 0.8, a fade at 0.5 and a user gain of 0.5 give 0.2.
    // The driver is called only when the result differs from its own value.
    m_currentGain = m_gainModifier * m_stateRamp.GetValue() * m_userGainRamp.GetValue();
    m_driverGain = m_driverSource->GetGain();
    if (m_driverGain != m_currentGain)
    {
        m_driverSource->SetGain(m_currentGain);
        m_driverGain = m_currentGain;
    }
    m_pitchRamp.Advance(dt);
    m_currentPitch = m_pitchRamp.GetValue();
    m_driverPitch = m_driverSource->GetPitch();
    if (m_driverPitch != m_currentPitch)
    {
        m_driverSource->SetPitch(m_currentPitch);
        m_driverPitch = m_currentPitch;
    }

    // The driver may stop by itself when its queue runs empty. If the cursor still has data, that
    // was merely a late feed: the request stays EMITTER_PLAYING, Feed uploads again and
    // ActOnRequest restarts the source.
    m_state = m_driverSource->GetState();
    if (m_state == EMITTER_STOP_REQUESTED && m_requestedState != EMITTER_STOP_REQUESTED &&
        (m_cursorDry || !m_cursor->HasData()))
    {
        // The sound has ended: the queue ran dry and the cursor has nothing
        // more, whatever length the data declared.
        m_requestedState = EMITTER_STOP_REQUESTED;
        m_resetRequested = true;
        m_restart = true;
    }
    if (m_state == EMITTER_FAILED)
    {
        m_stateChanged = startState != EMITTER_FAILED;
        return;
    }
    // Feeding precedes ActOnRequest so that Play finds data in the queue, and so that FeedNative
    // sees m_restart before Play clears it.
    Feed();
    if (m_state != m_requestedState)
        ActOnRequest();
    if (m_state != startState && m_state != EMITTER_STOPPED)
        m_stateChanged = true;
}

void EmitterObj::ActOnRequest()
{
    switch (m_requestedState)
    {
    case EMITTER_STOPPED:
        // Nothing was asked for, so the request follows the actual state.
        m_requestedState = m_state;
        break;
    case EMITTER_PLAYING:
        m_restart = false;
        m_driverSource->Play();
        m_state = m_driverSource->GetState();
        break;
    case EMITTER_PAUSED:
        // Tried again on each Update until the fade has ended; the same holds for a stop below.
        if (!m_stateRamp.done)
            break;
        m_driverSource->SetGain(0.0f);
        m_driverSource->Pause();
        m_state = m_driverSource->GetState();
        break;
    case EMITTER_STOP_REQUESTED:
        // The source never started, so both states become EMITTER_STOPPED, which IsDone accepts.
        if (m_state == EMITTER_STOPPED)
        {
            m_requestedState = EMITTER_STOPPED;
            break;
        }
        if (!m_stateRamp.done)
            break;
        m_driverSource->Stop();
        m_state = m_driverSource->GetState();
        // Recorded as the requested state. Otherwise the two would differ on the next Update, and
        // IsDone would not see the end.
        if (m_state == EMITTER_STOPPED)
            m_state = EMITTER_STOP_REQUESTED;
        // The next Update rewinds the cursor, so a later Play begins at the start.
        m_restart = true;
        m_resetRequested = true;
        break;
    default:
        // Reached when FeedGeneral finds a slot without memory and requests EMITTER_FAILED;
        // ShouldDie then lets the emitter go.
        m_state = m_requestedState = EMITTER_FAILED;
        break;
    }
}

// Gives the bytes per block, or 0 if the track has no usable size. When both sides can work by
// reference, one block is the whole sound; otherwise it is a quarter of a second. At 22050 Hz in
// 16-bit stereo that is 22050 bytes, cut to 22048 so that it ends on a 4-byte frame.
int EmitterObj::ComputeBufferSize(DriverSourceInterface* source, DecoderCursorInterface* cursor,
                                  bool cutToFrames)
{
    const TrackParams& track = cursor->GetTrackParams();
    const int64_t frameBytes = static_cast<int64_t>(track.numChannels) * (track.bitsPerSample / 8);
    int64_t size = 0;
    bool cut = true;
    if (source->AllowBufferReference() && cursor->AllowBufferReference())
    {
        // The whole sound: its frames, every channel of them.
        size = static_cast<int64_t>(track.numSamples) * frameBytes;
        cut = cutToFrames;
    }
    else
        size = track.samplingRate * frameBytes / 4;
    if (cut && frameBytes > 0)
        size -= size % frameBytes;
    // The largest int that is still whole frames: 2147483644 for frames of 4 bytes.
    if (size > INT_MAX)
        size = INT_MAX - INT_MAX % (frameBytes > 0 ? frameBytes : 1);
    return size > 0 ? static_cast<int>(size) : 0;
}

void EmitterObj::AllocateBuffers()
{
    // Only forgets the pointers. Buffers the emitter already owns have to go through FreeBuffers
    // first.
    m_buffers.clear();
    const bool cursorReferences = m_cursor->AllowBufferReference();
    // A single empty slot, which DecodeRef fills with a pointer to the cursor's data.
    if (cursorReferences)
        m_buffers.push_back(nullptr);
    else
    {
        // If the driver plays straight from these buffers, it gets one more than it queues, so the
        // block being written isn't one it is still playing: a count of 3 makes 4.
        const int wanted = m_driverSource->AllowBufferReference() ? m_driverSource->GetBufferCount() + 1 : 1;
        for (int i = 0; i < wanted; ++i)
        {
            auto* buffer =
                static_cast<unsigned char*>(MeltoAllocBlock(static_cast<std::size_t>(m_bufferSize)));
            // Fewer buffers than wanted are accepted; with none at all the emitter is marked to
            // die.
            if (!buffer)
                break;
            m_buffers.push_back(buffer);
        }
    }
    m_bufferCount = static_cast<int>(m_buffers.size());
    m_currentBuffer = 0;
    if (m_bufferCount == 0)
        m_needToDie = true;
}

void EmitterObj::FreeBuffers()
{
    // Pointers from a referencing cursor aren't the emitter's to free. Call this while m_cursor is
    // still set, since without it nothing is freed.
    if (m_cursor && !m_cursor->AllowBufferReference())
    {
        for (unsigned char* buffer : m_buffers)
            MeltoFree(buffer);
    }
    m_buffers.clear();
    m_bufferCount = 0;
}

bool EmitterObj::CompleteAsyncLoad()
{
    const auto fail = [this]()
    {
        m_state = EMITTER_FAILED;
        m_needToDie = true;
        return false;
    };
    // Data that is still loading is a failure too, so m_pendingAsyncLoad must not reach Update
    // before the load has ended.
    if (!m_data || !m_driverSource || m_data->GetState() != DATA_READY || !m_data->m_stream ||
        !m_data->m_decoder)
        return fail();
    StreamCursorInterface* streamCursor = m_data->m_stream->CreateNewCursor();
    if (!streamCursor)
        return fail();
    m_cursor = m_data->m_decoder->CreateNewCursor(streamCursor);
    if (!m_cursor)
    {
        m_data->m_stream->DestroyCursor(streamCursor);
        return fail();
    }
    // Whole frames, as for emitters made at once: a block that ends inside a
    // frame would start the next one inside it.
    m_bufferSize = ComputeBufferSize(m_driverSource, m_cursor, true);
    if (m_bufferSize <= 0)
    {
        // Given back in the reverse order of creation, and m_cursor is cleared so that nothing
        // uses it later.
        m_data->m_decoder->DestroyCursor(m_cursor);
        m_data->m_stream->DestroyCursor(streamCursor);
        m_cursor = nullptr;
        return fail();
    }
    AllocateBuffers();
    return m_bufferCount > 0;
}

void EmitterObj::Feed()
{
    if (m_decoderType != MELTO_DECODER_NATIVE_MUSIC)
    {
        FeedGeneral(false);
        return;
    }
    FeedNative();
}

void EmitterObj::FeedGeneral(bool nativeSlot)
{
    if (!m_driverSource->NeedData() || !m_cursor->HasData() || m_bufferCount == 0)
        return;
    // A reference, because DecodeRef may put another pointer into the slot. An empty slot is fine
    // only for a cursor that supplies its own memory.
    unsigned char*& slot = m_buffers[static_cast<std::size_t>(m_currentBuffer)];
    if (!slot && (nativeSlot || !m_cursor->AllowBufferReference()))
    {
        m_requestedState = EMITTER_FAILED;
        return;
    }
    void* data = slot;
    const int decoded = m_cursor->DecodeRef(data, m_bufferSize);
    slot = static_cast<unsigned char*>(data);
    // Interactive music may wait in silence for a state change; other data
    // that gives nothing has ended.
    m_cursorDry = decoded <= 0 && !nativeSlot;
    // The slot index stays, so the next attempt uses the same buffer.
    if (decoded <= 0)
        return;
    m_driverSource->UploadData(data, decoded);
    m_currentBuffer = (m_currentBuffer + 1) % m_bufferCount;
}

// Interactive music reacts to a state change as soon as the data already
// handed to the mixer within its safety margin has played.
void EmitterObj::FeedNative()
{
    if (!m_musicStatePending)
    {
        FeedGeneral(true);
        return;
    }
    if (m_restart)
    {
        // Rewinding the cursor drops its queued requests: the stored name
        // makes the music start in the requested state.
        m_cursor->Reset();
        QueueMusicState();
        m_driverSource->Reset();
        m_currentBuffer = 0;
        m_musicStatePending = false;
        FeedGeneral(true);
        return;
    }
    int buffersFreed = 0;
    int bytesFreed = 0;
    // Takes back queued data the mixer doesn't need yet, as far as the cursor is able to rewind.
    m_driverSource->FreeDisposableData(m_cursor->GetRewindLimit(), buffersFreed, bytesFreed);
    m_musicStatePending = false;
    if (bytesFreed <= 0 || m_bufferCount == 0)
    {
        FeedGeneral(true);
        return;
    }
    // Steps back over the freed slots. In C++ the remainder of a negative number is negative,
    // hence the added count: slot 1 of 4 less 2 freed gives -1, then 3.
    m_currentBuffer = ((m_currentBuffer - buffersFreed) % m_bufferCount + m_bufferCount) % m_bufferCount;
    // Moves the cursor back by the same bytes, so the stretch that was taken back is decoded
    // again, now under the new music state.
    m_cursor->Rewind(bytesFreed);
    unsigned char* slot = m_buffers[static_cast<std::size_t>(m_currentBuffer)];
    if (!slot || !m_driverSource->NeedData())
        return;
    const int decoded = m_cursor->Decode(slot, m_bufferSize);
    if (decoded <= 0)
        return;
    m_driverSource->UploadData(slot, decoded);
    m_currentBuffer = (m_currentBuffer + 1) % m_bufferCount;
}

void EmitterObj::SetPlayCursor(float seconds)
{
    if (!m_driverSource || !m_cursor || m_decoderType == MELTO_DECODER_NATIVE_MUSIC)
        return;
    const TrackParams& track = m_cursor->GetTrackParams();
    if (track.numSamples <= 0)
        return;
    // Drops what was queued from the old position.
    m_driverSource->Reset();
    // Negative times become 0, and so does NaN, since the comparison is false for it.
    const double clamped = seconds > 0.0f ? seconds : 0.0;
    // Moments past every frame number become the last one, which no sound reaches.
    const auto frame = static_cast<unsigned int>(std::min(track.samplingRate * clamped, double{UINT_MAX}));
    // At 22050 Hz in 16-bit stereo, 1.5 s is frame 33075 and byte 132300. The driver is given this
    // offset so that GetPlayCursor counts on from the new position.
    const int64_t offset = static_cast<int64_t>(frame) * track.numChannels * (track.bitsPerSample / 8);
    m_driverSource->SetByteOffset(offset <= INT_MAX ? static_cast<int>(offset) : INT_MAX);
    m_cursor->Seek(frame);
    // The cursor may have run dry before the seek; a flag left set would let Update end the sound.
    m_cursorDry = false;
    if (m_requestedState == EMITTER_PAUSED)
        m_requestedState = EMITTER_STOP_REQUESTED;
}

float EmitterObj::GetPlayCursor()
{
    if (m_totalBytes < 1 || !m_driverSource)
        return 0.0f;
    // The remainder brings a looping sound back into its length: byte 5004 of a 4004-byte sound is
    // position 1000.
    return static_cast<float>(m_driverSource->GetByteOffset() % m_totalBytes) /
           static_cast<float>(m_bytesPerSecond);
}

bool EmitterObj::SetMusicStateName(const char* name)
{
    // The name must leave room for its terminator, which makes the strcpy fit.
    if (!name || std::strlen(name) >= sizeof(m_musicStateName))
        return false;
    std::strcpy(m_musicStateName, name);
    // Queued at once, and kept by name because FeedNative has to queue it again after a cursor
    // reset.
    QueueMusicState();
    m_musicStatePending = true;
    return true;
}

void EmitterObj::QueueMusicState()
{
    // Does nothing for other kinds of cursor or when there is none yet.
    if (auto* music = dynamic_cast<DecoderNativeCursor*>(m_cursor))
        music->SetInteractiveMusicState(m_musicStateName);
}

void EmitterObj::SetDSPParameter(int index, const char* value)
{
    // An empty string is ignored, so it can't be used to clear an earlier value.
    if (index != 0 || !value || !*value)
        return;
    const std::size_t length = std::strlen(value) + 1;
    auto* copy = static_cast<char*>(MeltoAllocBlock(length));
    if (!copy)
        return;
    std::memcpy(copy, value, length);
    // Freed only after the copy has succeeded; if memory runs out, the earlier pending value
    // remains.
    MeltoFree(m_dspPending);
    m_dspPending = copy;
}

void EmitterObj::SetDefault3DParameters()
{
    m_3d = Melto3DEmitterParameters{};
    m_position = m_velocity = m_direction = MeltoVector3f{};
    // Marks the defaults for sending, except index 7, which Update3D doesn't pass on.
    for (int i = 0; i < kEmitter3DParameters; ++i)
        m_3dChanged[i] = i != 7;
}

void EmitterObj::Set3DVector(int index, float x, float y, float z)
{
    MeltoVector3f* target = index == SOURCE_3D_POSITION    ? &m_position
                            : index == SOURCE_3D_VELOCITY  ? &m_velocity
                            : index == SOURCE_3D_DIRECTION ? &m_direction
                                                           : nullptr;
    if (!target)
        return;
    *target = {x, y, z};
    m_3dChanged[index] = true;
}

void EmitterObj::Get3DVector(int index, float* x, float* y, float* z) const
{
    const MeltoVector3f* source = index == SOURCE_3D_POSITION    ? &m_position
                                  : index == SOURCE_3D_VELOCITY  ? &m_velocity
                                  : index == SOURCE_3D_DIRECTION ? &m_direction
                                                                 : nullptr;
    // For an unknown index the outputs are left untouched.
    if (!source)
        return;
    *x = source->x;
    *y = source->y;
    *z = source->z;
}

namespace
{

// Maps indices 1 to 7 to their fields and gives null for the rest, which callers use as their
// range check.
float* FloatParameter(Melto3DEmitterParameters& p, int index)
{
    float* fields[] = {&p.maxDistance, &p.referenceDistance, &p.rolloff, &p.coneInner,
                       &p.coneOuter,   &p.coneOuterGain,     &p.unused7};
    return index >= 1 && index <= 7 ? fields[index - 1] : nullptr;
}

} // namespace

void EmitterObj::Set3DParameteri(int index, int value)
{
    if (index != SOURCE_3D_RELATIVE)
        return;
    m_3d.relative = value;
    m_3dChanged[index] = true;
}

void EmitterObj::Set3DParameterf(int index, float value)
{
    float* field = FloatParameter(m_3d, index);
    if (!field)
        return;
    *field = value;
    m_3dChanged[index] = true;
}

bool EmitterObj::Get3DParameteri(int index, int* value) const
{
    if (index != SOURCE_3D_RELATIVE)
        return false;
    *value = m_3d.relative;
    return true;
}

bool EmitterObj::Get3DParameterf(int index, float* value) const
{
    // The cast only lets the lookup be shared; nothing is written through the pointer.
    const float* field = FloatParameter(const_cast<Melto3DEmitterParameters&>(m_3d), index);
    if (!field)
        return false;
    *value = *field;
    return true;
}

void EmitterObj::Set3DParameters(const Melto3DEmitterParameters& parameters)
{
    Set3DParameteri(SOURCE_3D_RELATIVE, parameters.relative);
    // FloatParameter needs a modifiable object, hence the copy. Going through the setters marks
    // the values as changed even if they are equal.
    Melto3DEmitterParameters copy = parameters;
    for (int index = 1; index <= 7; ++index)
        Set3DParameterf(index, *FloatParameter(copy, index));
}

void EmitterObj::Update3D()
{
    for (int index = 0; index < kEmitter3DParameters; ++index)
    {
        if (index == 7 || !m_3dChanged[index])
            continue;
        // What the pointer refers to depends on the index: the relative flag, one float, or three
        // floats for a vector. The vector is a local of this round, so the driver has to read it
        // during the call.
        void* value = nullptr;
        float vector[3];
        if (index == SOURCE_3D_RELATIVE)
            value = &m_3d.relative;
        else if (index < 7)
            value = FloatParameter(m_3d, index);
        else
        {
            Get3DVector(index, &vector[0], &vector[1], &vector[2]);
            value = vector;
        }
        m_driverSource->Set3DParameter(index, value);
        m_3dChanged[index] = false;
    }
}

} // namespace melto
