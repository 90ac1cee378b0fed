/*
 * Turns the blocks queued on one source into samples added to the mixer's accumulator. UploadData
 * files borrowed blocks at the write index of a ring, FillBuffer consumes them at the read index,
 * and each record's free flag tells a full ring from an empty one when the two indexes meet. A
 * fill settles pitch, step and target gains, then reads blocks directly when the step is exactly
 * 1.0 or goes through the shared work buffer with linear interpolation otherwise. Init has to run
 * before the source is played, as the constructor builds no ring.
 */
#include "audio/output/DriverCallbackInterface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace melto
{

ListenerParameters DriverCallbackSourceInterface::s_listenerParameters;
int DriverCallbackSourceInterface::s_distanceModel = 6;
float DriverCallbackSourceInterface::s_dopplerFactor = 1.0f;
float DriverCallbackSourceInterface::s_alteredSpeedOfSound = 34.029f;
int DriverCallbackSourceInterface::s_enable3dSimulation = 0;
int DriverCallbackSourceInterface::s_driverSampleRate = kMixerSampleRate;
int DriverCallbackSourceInterface::s_driverCallbackPeriod = 2147483647;

namespace
{

// Queued blocks are borrowed bytes; samples are read without assuming alignment.
inline int Load16(const unsigned char* bytes)
{
    int16_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

} // namespace

// The gain ramp of one fill call: a ramp towards the targets at the start,
// and a fade to silence when the queue ends inside the call.
struct DriverCallbackSourceInterface::GainRamp
{
    int fadeStart = 0;
    int fadeLength = 0;
    int rampLength = 0;
    int stepLeft = 0;
    int stepRight = 0;
    int targetLeft = 0;
    int targetRight = 0;
    bool ramped = false;
    int frame = 0; // counted over the whole call

    // Moves the current gains by one output frame.
    void Next(int& left, int& right)
    {
        // The fade step comes from the gain reached at this moment, so the fade starts without a
        // jump. From 16384 over 96 frames the step is -170, which ends at 64 rather than exactly 0
        // because the division drops the remainder.
        if (frame == fadeStart)
        {
            stepLeft = fadeLength ? -std::abs(left / fadeLength) : 0;
            stepRight = fadeLength ? -std::abs(right / fadeLength) : 0;
        }
        if (frame < rampLength || frame >= fadeStart)
        {
            left += stepLeft;
            right += stepRight;
        }
        ++frame;
    }
};

DriverCallbackSourceInterface::DriverCallbackSourceInterface(void* trackParams, void* bufferCount,
                                                             unsigned int id)
{
    if (trackParams)
        m_track = *static_cast<const TrackParams*>(trackParams);
    m_rampLength = static_cast<int>(m_track.samplingRate * 0.003);
    m_bytesPerFrame = m_track.numChannels * (m_track.bitsPerSample / 8);
    m_bufferCount = bufferCount ? *static_cast<const int*>(bufferCount) : 3;
    m_id = id;
}

DriverCallbackSourceInterface::~DriverCallbackSourceInterface()
{
    Cleanup();
}

void DriverCallbackSourceInterface::Init()
{
    MutexLock lock(m_lock);
    m_gain = kQ14One;
    m_targetPitch = kQ14One;
    const int mixerRate = s_driverSampleRate > 0 ? s_driverSampleRate : kMixerSampleRate;
    // Source frames per mixer frame in Q14: 44100 Hz into 32000 Hz gives 22579, about 1.378.
    m_rateRatio = static_cast<int>(
        std::min<int64_t>((static_cast<int64_t>(m_track.samplingRate) * kQ14One) / mixerRate, INT32_MAX));
    m_3d = Source3D{};
    m_dopplerPitch = kQ14One;
    m_readIndex = 0;
    m_writeIndex = 0;
    int built = 0;
    if (m_id != 0 && m_bufferCount > 0 && !m_ring)
    {
        m_ring = static_cast<DriverBuffer*>(MeltoAllocBlock(sizeof(DriverBuffer) * m_bufferCount));
        if (m_ring)
        {
            built = m_bufferCount;
            for (int i = 0; i < built; ++i)
                new (&m_ring[i]) DriverBuffer();
        }
    }
    // From here a count of 0 means there is no ring, and the tests on m_bufferCount elsewhere keep
    // m_ring from being touched.
    m_bufferCount = built;
    if (built == 0)
        m_state = SOURCE_UNUSABLE;
    m_byteOffset = 0;
}

void DriverCallbackSourceInterface::Cleanup()
{
    // Only the ring goes: the blocks its records point to are borrowed. The pointer must be
    // cleared because Init builds a ring only when it finds none.
    MeltoFree(m_ring);
    m_ring = nullptr;
}

void DriverCallbackSourceInterface::Play()
{
    MutexLock lock(m_lock);
    if (m_state != SOURCE_UNUSABLE)
        m_state = SOURCE_PLAYING;
}

void DriverCallbackSourceInterface::Pause()
{
    MutexLock lock(m_lock);
    if (m_state != SOURCE_PLAYING)
        return;
    // Once the source has been mixed, gains of 0 make the next fill after Play ramp up from
    // silence instead of starting with a click.
    m_currentLeftGain = 0;
    m_currentRightGain = 0;
    m_state = SOURCE_PAUSED;
}

void DriverCallbackSourceInterface::Stop()
{
    MutexLock lock(m_lock);
    if (m_state == SOURCE_UNUSABLE)
        return;
    m_state = SOURCE_STOPPED;
    FreeAllBuffer();
    m_currentLeftGain = 0;
    m_currentRightGain = 0;
    m_byteOffset = 0;
}

void DriverCallbackSourceInterface::Reset()
{
    MutexLock lock(m_lock);
    // The test is on the ring, not the state, so a source put out of use by a failed work buffer
    // can come back here, while one without a ring stays unusable.
    if (m_bufferCount == 0)
        return;
    m_state = SOURCE_INITIAL;
    FreeAllBuffer();
    m_byteOffset = 0;
}

int DriverCallbackSourceInterface::GetState()
{
    MutexLock lock(m_lock);
    // A drained queue is reported as stopped while m_state stays at playing, so a late upload
    // carries on without another Play.
    if (m_state == SOURCE_PLAYING && m_ring[m_readIndex].free)
        return SOURCE_STOPPED;
    return m_state;
}

int DriverCallbackSourceInterface::GetByteOffset()
{
    MutexLock lock(m_lock);
    return m_byteOffset;
}

void DriverCallbackSourceInterface::SetByteOffset(int offset)
{
    MutexLock lock(m_lock);
    m_byteOffset = offset;
}

bool DriverCallbackSourceInterface::NeedData()
{
    MutexLock lock(m_lock);
    return m_state != SOURCE_UNUSABLE && m_bufferCount > 0 && m_ring[m_writeIndex].free;
}

void DriverCallbackSourceInterface::UploadData(void* data, int size)
{
    MutexLock lock(m_lock);
    if (m_state == SOURCE_UNUSABLE || size <= 0 || !data || !m_ring[m_writeIndex].free)
        return;
    DriverBuffer& record = m_ring[m_writeIndex];
    // Only the pointer is kept: the block must stay valid until its record is free again.
    record.data = static_cast<unsigned char*>(data);
    record.size = size;
    record.uploadedSize = size;
    record.fraction = 0;
    record.position = 0;
    record.free = false;
    m_writeIndex = (m_writeIndex + 1) % m_bufferCount;
}

void DriverCallbackSourceInterface::SetGain(float gain)
{
    MutexLock lock(m_lock);
    if (gain > 1.0f)
        m_gain = kQ14One;
    else if (!(gain >= 0.0f))
        m_gain = 0;
    else
        m_gain = static_cast<int>(gain * kQ14One);
}

float DriverCallbackSourceInterface::GetGain()
{
    MutexLock lock(m_lock);
    return static_cast<float>(m_gain) / kQ14One;
}

float DriverCallbackSourceInterface::GetPitch()
{
    MutexLock lock(m_lock);
    return static_cast<float>(m_targetPitch) / kQ14One;
}

void DriverCallbackSourceInterface::SetPitch(float pitch)
{
    MutexLock lock(m_lock);
    if (pitch > 2.0f)
        m_targetPitch = 2 * kQ14One;
    else if (!(pitch > 0.0f))
        m_targetPitch = 1;
    else
        m_targetPitch = static_cast<int>(pitch * kQ14One);
    if (m_state != SOURCE_PLAYING)
    {
        m_currentPitch = m_targetPitch;
        return;
    }
    // Spread the change over the mixing passes of one emitter update.
    int64_t f = kQ14One;
    // With a callback period of 327 (20 ms) and an update period of 540, f is 9921, so going from
    // 1.0 to 2.0 moves by 9921 in the first fill and lands on 32768 in the second.
    if (m_updatePeriod > s_driverCallbackPeriod)
        f = (static_cast<int64_t>(s_driverCallbackPeriod) * kQ14One) / m_updatePeriod;
    m_pitchStep = static_cast<int>((static_cast<int64_t>(m_targetPitch - m_currentPitch) * f) >> 14);
}

void DriverCallbackSourceInterface::Update(float seconds)
{
    MutexLock lock(m_lock);
    // A running average that moves an eighth of the way to each new interval: from 540, an update
    // of 0.05 s (819) gives 574. One late update therefore barely changes the pitch steps.
    m_updatePeriod += (static_cast<int>(seconds * kQ14One) - m_updatePeriod) >> 3;
}

int DriverCallbackSourceInterface::GetBufferCount()
{
    MutexLock lock(m_lock);
    return m_bufferCount;
}

void DriverCallbackSourceInterface::SetDriverSampleRate(int rate)
{
    s_driverSampleRate = rate;
}

void DriverCallbackSourceInterface::SetDriverCallbackPeriod(float seconds)
{
    s_driverCallbackPeriod = static_cast<int>(seconds * kQ14One);
}

void DriverCallbackSourceInterface::FreeAllBuffer()
{
    for (int i = 0; i < m_bufferCount; ++i)
        m_ring[i].free = true;
    m_readIndex = 0;
    m_writeIndex = 0;
}

// A looping sound plays on for hours, and a play cursor may be set far past
// the end: past 2^31 - 1 the offset drops whole lengths of the sound, which
// leaves it the same modulo that length (all the play cursor reads of it).
void DriverCallbackSourceInterface::AdvanceByteOffset(int bytes)
{
    int64_t offset = int64_t{m_byteOffset} + bytes;
    const int64_t length = static_cast<int64_t>(m_track.numSamples) * m_bytesPerFrame;
    if (offset > INT32_MAX && length > 0)
        offset %= length;
    m_byteOffset = static_cast<int>(std::min<int64_t>(offset, INT32_MAX));
}

// Whole frames only, so a block of odd size never misaligns the work buffer.
int DriverCallbackSourceInterface::UnreadBytes(const DriverBuffer& record) const
{
    // A 1001-byte stereo block of 4-byte frames counts as 250 frames; a position at or past the
    // end gives 0.
    const int frames = record.size / m_bytesPerFrame - record.position;
    return frames > 0 ? frames * m_bytesPerFrame : 0;
}

void DriverCallbackSourceInterface::ReleaseRecord()
{
    m_ring[m_readIndex].free = true;
    m_readIndex = (m_readIndex + 1) % m_bufferCount;
}

// Adds up whole unplayed frames from the read index to the first free record and never reports
// more than wanted. The -1 is returned before any division by a zero frame size.
int DriverCallbackSourceInterface::GetNbAvailableSamples(int wanted)
{
    if (m_bufferCount == 0 || m_bytesPerFrame <= 0)
        return -1;
    int sum = 0;
    int index = m_readIndex;
    for (int i = 0; i < m_bufferCount; ++i)
    {
        const DriverBuffer& record = m_ring[index];
        if (record.free)
            break;
        const int frames = record.size / m_bytesPerFrame - record.position;
        sum += frames > 0 ? frames : 0;
        if (sum >= wanted)
            return wanted;
        index = (index + 1) % m_bufferCount;
    }
    return sum;
}

void DriverCallbackSourceInterface::FillBuffer(int* mix, int frames)
{
    MutexLock lock(m_lock);
    if (m_state != SOURCE_PLAYING || m_bufferCount == 0 || m_ring[m_readIndex].free)
        return;
    if (m_currentPitch != m_targetPitch)
    {
        // When less than one step is left, landing on the target avoids swinging past it.
        if (std::abs(m_targetPitch - m_currentPitch) < std::abs(m_pitchStep))
            m_currentPitch = m_targetPitch;
        else
            m_currentPitch += m_pitchStep;
    }
    const bool mono = m_track.numChannels == 1;
    m_dopplerPitch = mono ? GetDopplerPitch() : kQ14One;
    const int64_t pitched = (static_cast<int64_t>(m_rateRatio) * m_currentPitch) >> 14;
    // Held within 32 bits: a high rate pitched up must not wrap to a crawl.
    m_step = static_cast<int>(std::clamp<int64_t>((pitched * m_dopplerPitch) >> 14, 1, INT32_MAX));
    if (m_track.bitsPerSample != 16 || (m_track.numChannels != 1 && m_track.numChannels != 2))
        return;
    if (!mono)
    {
        if (m_step == kQ14One)
            FillBufferStereo16NoInter(mix, frames, m_gain);
        else
            FillBufferStereo16(mix, frames, m_gain);
        return;
    }
    const int64_t attenuated = (static_cast<int64_t>(m_gain) * GetDistanceGain()) >> 14;
    // Samples are weighted in 32 bits: 32768 x 4.0 in Q14 is the most a
    // product may reach.
    const int g = static_cast<int>(std::min<int64_t>((attenuated * GetDirectionalGain()) >> 14, kMaxMixGain));
    int left = 0;
    int right = 0;
    GetStereoPanning(&left, &right);
    const int targetLeft = static_cast<int>((static_cast<int64_t>(left) * g) >> 14);
    const int targetRight = static_cast<int>((static_cast<int64_t>(right) * g) >> 14);
    if (m_step == kQ14One)
        FillBufferMono16NoInter(mix, frames, targetLeft, targetRight);
    else
        FillBufferMono16(mix, frames, targetLeft, targetRight);
}

DriverCallbackSourceInterface::GainRamp
DriverCallbackSourceInterface::StartRamp(int available, int frames, int targetLeft, int targetRight)
{
    GainRamp ramp;
    ramp.targetLeft = targetLeft;
    ramp.targetRight = targetRight;
    const int r = m_rampLength;
    if (available >= frames)
    {
        ramp.fadeStart = frames + 1;
        ramp.fadeLength = 0;
    }
    else
    {
        // With a 96-frame ramp and 200 of 512 frames available, the fade starts at frame 104 and
        // ends with the data at 200. With only 50 available it starts at 0 and is 50 long, leaving
        // no room for the opening ramp.
        ramp.fadeStart = available - r > 0 ? available - r : 0;
        ramp.fadeLength = available - r >= 0 ? r : available;
    }
    ramp.rampLength = ramp.fadeStart < r ? ramp.fadeStart : (r < frames ? r : frames);
    if (!m_firstFill)
    {
        m_firstFill = true;
        m_currentLeftGain = targetLeft;
        m_currentRightGain = targetRight;
    }
    else if (ramp.rampLength > 0)
    {
        // Integer division may stop short: 0 to 1000 in 96 frames steps by 10 and reaches 960, and
        // FinishRamp then sets the exact 1000.
        ramp.stepLeft = (targetLeft - m_currentLeftGain) / ramp.rampLength;
        ramp.stepRight = (targetRight - m_currentRightGain) / ramp.rampLength;
    }
    ramp.ramped = ramp.stepLeft != 0 || ramp.stepRight != 0 || available < frames;
    return ramp;
}

void DriverCallbackSourceInterface::FinishRamp(const GainRamp& ramp)
{
    if (!ramp.ramped)
        return;
    m_currentLeftGain = ramp.targetLeft;
    m_currentRightGain = ramp.targetRight;
}

// One source frame per mixer frame, read straight from the queued blocks.
void DriverCallbackSourceInterface::MixFramesNoInter(int* mix, int frames, GainRamp& ramp)
{
    const int channels = m_track.numChannels;
    int left = frames;
    int j = 0;
    while (left > 0)
    {
        DriverBuffer& record = m_ring[m_readIndex];
        if (record.free)
            break;
        int remaining = record.size / m_bytesPerFrame - record.position;
        if (remaining < 0)
            remaining = 0;
        const int count = remaining < left ? remaining : left;
        const unsigned char* bytes =
            record.data + static_cast<std::size_t>(record.position) * m_bytesPerFrame;
        for (int k = 0; k < count; ++k, ++j)
        {
            ramp.Next(m_currentLeftGain, m_currentRightGain);
            const int l = Load16(bytes + static_cast<std::size_t>(k) * m_bytesPerFrame);
            const int r =
                channels == 2 ? Load16(bytes + static_cast<std::size_t>(k) * m_bytesPerFrame + 2) : l;
            mix[2 * j] += (l * m_currentLeftGain) >> 14;
            mix[2 * j + 1] += (r * m_currentRightGain) >> 14;
        }
        AdvanceByteOffset(count * m_bytesPerFrame);
        left -= count;
        // The block outlasts the call, so its record stays at the head with the new position. One
        // that ends exactly here is released at once, which opens its slot to a later upload.
        if (count < remaining)
        {
            record.position += count;
            break;
        }
        ReleaseRecord();
        if (m_ring[m_readIndex].free)
            break;
    }
}

void DriverCallbackSourceInterface::FillBufferMono16NoInter(int* mix, int frames, int targetLeft,
                                                            int targetRight)
{
    DriverBuffer& first = m_ring[m_readIndex];
    // An interpolated fill may have stopped between two frames. Reading directly needs a whole
    // frame, so the position rounds up and less than one frame is skipped.
    if (first.fraction != 0)
    {
        ++first.position;
        first.fraction = 0;
    }
    // The queue has to be measured before mixing releases records, since the fade must be placed
    // ahead of the point where the data ends.
    GainRamp ramp = StartRamp(GetNbAvailableSamples(frames), frames, targetLeft, targetRight);
    MixFramesNoInter(mix, frames, ramp);
    FinishRamp(ramp);
}

void DriverCallbackSourceInterface::FillBufferStereo16NoInter(int* mix, int frames, int target)
{
    // Despite its name the mono routine handles both layouts, through m_track.numChannels.
    FillBufferMono16NoInter(mix, frames, target, target);
}

void DriverCallbackSourceInterface::FillBufferMono16(int* mix, int frames, int targetLeft, int targetRight)
{
    const int channels = m_track.numChannels;
    const int64_t advance = static_cast<int64_t>(frames) * m_step;
    // No more than the queue holds is ever copied: a step far above the
    // mixer rate must not size the work buffer by the distance it covers.
    const int64_t queued = GetNbAvailableSamples(INT32_MAX);
    // A fraction carried in can push the last index up to (advance >> 14) + 1, and interpolation
    // reads one frame further, hence the 3 extra. For 512 frames at step 22579 that is 705 + 3.
    const int wanted = static_cast<int>(std::min(advance >> 14, queued)) + 3;
    DriverCallbackInterface::WorkBuffer& work = DriverCallbackInterface::GetWorkBuffer(wanted * 4);
    if (work.capacity == 0)
    {
        m_state = SOURCE_UNUSABLE;
        return;
    }
    // Taken before GetWorkData, which overwrites the record's fraction with the starting point of
    // the next fill.
    int64_t e = m_ring[m_readIndex].fraction;
    const int copied = GetWorkData(work.data, wanted * m_bytesPerFrame, advance);
    const int copiedFrames = copied / m_bytesPerFrame;
    // A queue that ends inside the call interpolates its last frames towards silence.
    const int spare = work.capacity - copied;
    std::memset(work.data + copied, 0,
                static_cast<std::size_t>(spare < 2 * m_bytesPerFrame ? spare : 2 * m_bytesPerFrame));
    const int64_t usable = (static_cast<int64_t>(copiedFrames) * kQ14One) / m_step;
    int produced = frames;
    // Too little copied data limits the output: 100 frames at step 22579 last 72 output frames,
    // and one is given up for the starting fraction, so 71 are produced.
    if (frames > usable)
        produced = usable > 1 ? static_cast<int>(usable - 1) : 0;
    GainRamp ramp = StartRamp(produced, frames, targetLeft, targetRight);
    // Silent stereo skips the loop only; GetWorkData has already moved the queue on, so the sound
    // keeps its time.
    if (channels == 2 && m_currentLeftGain == 0 && m_currentRightGain == 0 && !ramp.ramped)
        return;
    const unsigned char* x = work.data;
    const int stride = m_bytesPerFrame;
    for (int j = 0; j < produced; ++j, e += m_step)
    {
        ramp.Next(m_currentLeftGain, m_currentRightGain);
        const auto i = static_cast<std::size_t>(e >> 14);
        const int f = static_cast<int>(e & 16383);
        const unsigned char* a = x + i * stride;
        const int l0 = Load16(a);
        // A quarter of the way (f = 4096) from 1000 to 2000 gives 1250.
        const int l = l0 + ((f * (Load16(a + stride) - l0)) >> 14);
        int r = l;
        if (channels == 2)
        {
            const int r0 = Load16(a + 2);
            r = r0 + ((f * (Load16(a + stride + 2) - r0)) >> 14);
        }
        mix[2 * j] += (l * m_currentLeftGain) >> 14;
        mix[2 * j + 1] += (r * m_currentRightGain) >> 14;
    }
    FinishRamp(ramp);
}

void DriverCallbackSourceInterface::FillBufferStereo16(int* mix, int frames, int target)
{
    FillBufferMono16(mix, frames, target, target);
}

// Copies up to bytesWanted bytes into one continuous run and moves the read position by advance, a
// Q14 count of frames. The copy can reach past the advance because interpolation looks ahead, so
// frames copied and frames consumed differ; looked-ahead frames still queued are copied again by
// the next fill.
int DriverCallbackSourceInterface::GetWorkData(unsigned char* destination, int bytesWanted, int64_t advance)
{
    int copied = 0;
    for (;;)
    {
        DriverBuffer& record = m_ring[m_readIndex];
        if (record.free)
            break;
        const int unread = UnreadBytes(record);
        const unsigned char* from = record.data + static_cast<std::size_t>(record.position) * m_bytesPerFrame;
        const int64_t moved = record.fraction + advance;
        if (unread > bytesWanted - copied)
        {
            std::memcpy(destination + copied, from, static_cast<std::size_t>(bytesWanted - copied));
            copied = bytesWanted;
            record.position += static_cast<int>(moved >> 14);
            record.fraction = static_cast<int>(moved & 16383);
            break;
        }
        if (unread > 0)
        {
            std::memcpy(destination + copied, from, static_cast<std::size_t>(unread));
            copied += unread;
        }
        const int64_t reached = record.position + (moved >> 14);
        record.fraction = static_cast<int>(moved & 16383);
        const int frameCount = record.size / m_bytesPerFrame;
        const int next = (m_readIndex + 1) % m_bufferCount;
        record.position = static_cast<int>(std::min<int64_t>(reached, frameCount));
        if (reached >= frameCount)
        {
            // What the block could not cover carries over to the next one: 105.5 frames to move in
            // a block of 100 leaves 5.5, or 90112.
            advance = (reached - frameCount) * kQ14One + record.fraction;
            ReleaseRecord();
            if (m_ring[m_readIndex].free)
                break;
            // The old fraction is already part of advance, so a non-zero one here would be counted
            // on top of it.
            m_ring[m_readIndex].fraction = 0;
            continue;
        }
        // Nothing follows, so the block is given back although up to three looked-ahead frames lie
        // past the read position; the queue then reads as drained.
        if (m_ring[next].free)
        {
            ReleaseRecord();
            break;
        }
        // The interpolation needs the first frame of the next block.
        if (bytesWanted - copied >= m_bytesPerFrame && m_ring[next].size >= m_bytesPerFrame)
        {
            std::memcpy(destination + copied, m_ring[next].data, static_cast<std::size_t>(m_bytesPerFrame));
            copied += m_bytesPerFrame;
        }
        break;
    }
    AdvanceByteOffset(copied);
    return copied;
}

// Takes back up to limit bytes of queued sound from the newest end, leaving what the next three
// passes may read. The first loop walks forward to find where that margin ends; the second walks
// back from the newest record, freeing whole blocks and shortening the last one it reaches.
void DriverCallbackSourceInterface::FreeDisposableData(int limit, int& buffersFreed, int& bytesFreed)
{
    MutexLock lock(m_lock);
    buffersFreed = 0;
    bytesFreed = 0;
    if (limit <= 0 || m_bufferCount == 0)
        return;
    const int64_t rate = s_driverSampleRate;
    // Adding rate once more rounds the period up by one tick: a period of 327 at 32000 Hz gives
    // 328 x 32000 >> 14, or 640 frames a pass.
    const int64_t perPass = (static_cast<int64_t>(s_driverCallbackPeriod) * rate + rate) >> 14;
    const int64_t sourcePerPass = (perPass * m_step + m_step) >> 14;
    // At step 1.0 those 640 frames become 641 source frames, and the margin is 3 x 2 x 642 = 3852
    // bytes for 16-bit mono.
    const int64_t margin = 3LL * m_bytesPerFrame * (sourcePerPass + 1);

    // The record where the safety margin ends, and the byte inside it.
    int marginIndex = -1;
    int64_t marginEnd = 0;
    int64_t sum = 0;
    for (int i = 0, index = m_readIndex; i < m_bufferCount; ++i, index = (index + 1) % m_bufferCount)
    {
        const DriverBuffer& record = m_ring[index];
        if (record.free)
            break;
        const int unread = UnreadBytes(record);
        if (sum + unread > margin)
        {
            marginIndex = index;
            marginEnd = margin - sum + static_cast<int64_t>(record.position) * m_bytesPerFrame;
            break;
        }
        sum += unread;
    }
    // Everything queued lies within the margin: the next passes need all of it.
    if (marginIndex < 0)
        return;

    sum = 0;
    for (int i = 0, index = (m_readIndex + m_bufferCount - 1) % m_bufferCount; i < m_bufferCount;
         ++i, index = (index + m_bufferCount - 1) % m_bufferCount)
    {
        DriverBuffer& record = m_ring[index];
        if (record.free)
            continue;
        sum += UnreadBytes(record);
        // The size this block would keep if exactly limit bytes were given up in all. With three
        // unplayed 4000-byte mono blocks, a margin of 3852 and a limit of 6000, the newest goes
        // whole; the next then has sum 8000 and cut 2000, so it shrinks to 2000 bytes.
        const int64_t cut = sum + static_cast<int64_t>(record.position) * m_bytesPerFrame - limit;
        if (index == marginIndex)
        {
            // The margin wins over the limit, so less than limit may be freed: with a limit of
            // 20000 in the same case, cut is negative here and the head block keeps 3852 bytes.
            const int64_t newSize = marginEnd > cut ? marginEnd : cut;
            bytesFreed += record.size - static_cast<int>(newSize);
            record.size = static_cast<int>(newSize);
            if (newSize == marginEnd && marginEnd == 0)
            {
                record.free = true;
                ++buffersFreed;
                m_writeIndex = index;
            }
            else
                m_writeIndex = (index + 1) % m_bufferCount;
            return;
        }
        if (limit <= sum)
        {
            bytesFreed += record.size - static_cast<int>(cut);
            record.size = static_cast<int>(cut);
            // Newer records are free by now; the next upload has to follow the shortened block, or
            // the play order would break.
            m_writeIndex = (index + 1) % m_bufferCount;
            return;
        }
        bytesFreed += record.size;
        record.free = true;
        ++buffersFreed;
    }
}

} // namespace melto
