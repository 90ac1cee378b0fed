// The software mixer: sources that resample their queued 16-bit PCM to the
// mixer rate with gain, 3D attenuation and panning, and the driver side that
// sums them into saturated stereo 16-bit frames. All per-frame arithmetic is
// Q14 fixed point (16384 is 1.0).
#pragma once

#include "audio/TrackParams.h"
#include "audio/engine/MeltoMemory.h"
#include "audio/engine/MeltoMutex.h"
#include "audio/output/DriverInterface.h"

#include <cstdint>
#include <list>

namespace melto
{

constexpr int kQ14One = 16384;
// The largest gain a mono source is mixed with (4.0): every distance, cone
// and user gain together.
constexpr int64_t kMaxMixGain = 4 * kQ14One;
constexpr int kMixerSampleRate = 32000;

// One record of a source's ring: a block borrowed from the emitter.
struct DriverBuffer
{
    unsigned char* data = nullptr;
    int size = 0;         // bytes still valid in the block
    int uploadedSize = 0; // bytes given to UploadData
    int fraction = 0;     // Q14 sub-frame read position, 0..16383
    int position = 0;     // whole frames consumed
    bool free = true;
};

class DriverCallbackSourceInterface : public DriverSourceInterface
{
public:
    // Track parameters, a buffer count or null (3 then), and the driver's id
    // for the source (0 builds no ring).
    DriverCallbackSourceInterface(void* trackParams, void* bufferCount, unsigned int id);
    ~DriverCallbackSourceInterface() override;

    void Play() override;
    void Stop() override;
    void Pause() override;
    void Reset() override;
    int GetState() override;
    int GetByteOffset() override;
    void SetByteOffset(int offset) override;
    bool NeedData() override;
    void UploadData(void* data, int size) override;
    void SetGain(float gain) override;
    void SetPitch(float pitch) override;
    float GetGain() override;
    float GetPitch() override;
    void Set3DParameter(int id, void* value) override;
    void Update(float seconds) override;
    bool AllowBufferReference() override { return true; }
    void FreeDisposableData(int limit, int& buffersFreed, int& bytesFreed) override;
    int GetBufferCount() override;
    void Init() override;
    void Cleanup() override;

    // Adds this source into a mixing buffer of stereo 32-bit frames.
    virtual void FillBuffer(int* mix, int frames);

    // 3D factors of the source against the published listener (Q14).
    int GetDistanceGain() const;
    int GetDirectionalGain() const;
    void GetStereoPanning(int* left, int* right) const;
    int GetDopplerPitch() const;
    void GetNormalizedPosition(float* right, float* up, float* forward) const;

    // Class-wide values set by the mixing pass and the platform driver.
    static void Set3DParameters(const ListenerParameters& listener, const Melto3DGeneralParameters& general);
    static void SetDriverSampleRate(int rate);
    static void SetDriverCallbackPeriod(float seconds);
    static int GetDriverCallbackPeriod() { return s_driverCallbackPeriod; }

    // For tests and the debug print: the Q14 values the last fill used.
    int GetStep() const { return m_step; }
    int GetCurrentLeftGain() const { return m_currentLeftGain; }
    int GetCurrentRightGain() const { return m_currentRightGain; }
    int GetRampLength() const { return m_rampLength; }
    int GetUpdatePeriod() const { return m_updatePeriod; }

protected:
    struct Source3D
    {
        MeltoVector3f position;
        MeltoVector3f velocity;
        MeltoVector3f direction;
        int relative = 0;
        float maxDistance = 3.4028235e38f;
        float referenceDistance = 1.0f;
        float rolloff = 1.0f;
        float coneInner = 360.0f;
        float coneOuter = 360.0f;
        float coneOuterGain = 0.0f;
    };

    struct GainRamp;

    int GetNbAvailableSamples(int wanted);
    int GetWorkData(unsigned char* destination, int bytesWanted, int64_t advance);
    void FillBufferMono16NoInter(int* mix, int frames, int targetLeft, int targetRight);
    void FillBufferMono16(int* mix, int frames, int targetLeft, int targetRight);
    void FillBufferStereo16NoInter(int* mix, int frames, int target);
    void FillBufferStereo16(int* mix, int frames, int target);
    void FreeAllBuffer();

    GainRamp StartRamp(int available, int frames, int targetLeft, int targetRight);
    void FinishRamp(const GainRamp& ramp);
    void MixFramesNoInter(int* mix, int frames, GainRamp& ramp);
    void ReleaseRecord();
    int UnreadBytes(const DriverBuffer& record) const;
    void AdvanceByteOffset(int bytes);

    int m_updatePeriod = 540;
    Mutex m_lock;
    int m_rateRatio = kQ14One;
    TrackParams m_track;
    int m_rampLength = 0;
    bool m_firstFill = false;
    int m_gain = kQ14One;
    int m_currentLeftGain = 0;
    int m_currentRightGain = 0;
    int m_targetPitch = kQ14One;
    int m_currentPitch = kQ14One;
    int m_pitchStep = 0;
    int m_step = kQ14One;
    int m_bufferCount = 3;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    int m_state = SOURCE_INITIAL;
    unsigned int m_id = 0;
    int m_byteOffset = 0;
    int m_bytesPerFrame = 0;
    DriverBuffer* m_ring = nullptr; // m_bufferCount records once built
    Source3D m_3d;
    int m_dopplerPitch = kQ14One;

    static ListenerParameters s_listenerParameters;
    static int s_distanceModel;
    static float s_dopplerFactor;
    static float s_alteredSpeedOfSound;
    static int s_enable3dSimulation;
    static int s_driverSampleRate;
    static int s_driverCallbackPeriod;
};

class DriverCallbackInterface : public DriverInterface
{
public:
    DriverCallbackInterface() = default;
    ~DriverCallbackInterface() override;

    void Init(void* parameter) override;
    void Set3DParameter(int id, void* value) override;
    // Mixes frames into the output while the driver is active.
    virtual void FillBuffer(short* output, int frames);

    // Applies the default general and listener parameters.
    void SetDefaultParameter();
    bool IsActive();

    struct WorkBuffer
    {
        int capacity = 0; // bytes
        unsigned char* data = nullptr;
    };
    struct MixingBuffer
    {
        int capacity = 0; // frames
        int* data = nullptr;
    };
    static WorkBuffer& GetWorkBuffer(int bytes);

protected:
    // The mixing pass; the caller holds the driver lock.
    void _FillBuffer(short* output, int frames);
    void _Set3DParameter(int id, void* value);

    Mutex m_lock;
    bool m_active = false;
    unsigned int m_nextSourceId = 1;
    std::list<DriverCallbackSourceInterface*, MeltoAllocator<DriverCallbackSourceInterface*>> m_sources;
    Melto3DGeneralParameters m_general;
    ListenerParameters m_listener;

    static WorkBuffer m_sWorkBuffer;
    static MixingBuffer m_sMixingBuffer;
};

} // namespace melto
