// One playing instance of a data source: a decoder cursor, a ring of PCM
// buffers and a driver source, driven towards the state the caller asked for.
#pragma once

#include "audio/engine/Handle.h"
#include "audio/engine/LinearRamp.h"
#include "audio/output/DriverInterface.h"

#include <vector>

namespace melto
{

class DataObj;
class DecoderCursorInterface;

// Emitter and driver-source states.
enum EmitterState : int
{
    EMITTER_FAILED = -1,
    EMITTER_STOPPED = 0,
    EMITTER_PLAYING = 1,
    EMITTER_PAUSED = 2,
    EMITTER_STOP_REQUESTED = 3,
};

// Emitter 3D parameter indices.
constexpr int kEmitter3DParameters = 11;
constexpr int kMusicStateNameSize = 34; // with the terminating NUL

struct Melto3DEmitterParameters
{
    int relative = 1;
    float maxDistance = 3.4028235e38f;
    float referenceDistance = 1000.0f;
    float rolloff = 1.0f;
    float coneInner = 360.0f;
    float coneOuter = 360.0f;
    float coneOuterGain = 0.0f;
    float unused7 = 3.4028235e38f;
};

class EmitterObj : public Handlable
{
public:
    EmitterObj(int64_t id, int priority, int priorityBank, DriverSourceInterface* driverSource,
               DecoderCursorInterface* cursor, DataObj* data, int bufferSize);
    ~EmitterObj() override;

    // Requests; the caller holds the emitter's mutex.
    void Play(float fade);
    void Stop(float fade);
    void Pause(float fade);
    void Resume(float fade);

    // One emitters pass, under the emitter's mutex.
    void Update(float dt);
    int GetStatus() const;
    bool IsDone() const;
    bool IsPlaying() const;
    // (done and no handle) or need to die or failed; takes the mutex.
    bool ShouldDie();

    // Buffer size for a cursor on a driver source: the whole sound when both
    // can reference memory, a quarter second otherwise; whole frames when cut.
    static int ComputeBufferSize(DriverSourceInterface* source, DecoderCursorInterface* cursor,
                                 bool cutToFrames);
    // Allocates the buffers; marks the emitter to die when none could be.
    void AllocateBuffers();
    // Makes cursor and buffers of an emitter created asynchronously.
    bool CompleteAsyncLoad();
    void FreeBuffers();

    void SetPlayCursor(float seconds);
    float GetPlayCursor();
    // Copies a music state name of at most 33 characters and queues it on the
    // native music cursor; false for a longer one.
    bool SetMusicStateName(const char* name);
    void SetDSPParameter(int index, const char* value);

    void SetDefault3DParameters();
    void Set3DVector(int index, float x, float y, float z);
    void Get3DVector(int index, float* x, float* y, float* z) const;
    void Set3DParameteri(int index, int value);
    void Set3DParameterf(int index, float value);
    bool Get3DParameteri(int index, int* value) const;
    bool Get3DParameterf(int index, float* value) const;
    void Set3DParameters(const Melto3DEmitterParameters& parameters);
    // Hands the changed 3D parameters to the driver source.
    void Update3D();

    bool m_pendingAsyncLoad = false;
    int m_bytesPerSecond = 1;
    int m_totalBytes = 0;
    int m_group = 0;
    int m_priority = 0;
    int m_priorityBank = 0;
    bool m_inBank = false;
    float m_driverGain = 1.0f;
    float m_currentGain = 1.0f;
    float m_lastRequestedGain = 1.0f;
    float m_gainModifier = 1.0f;
    LinearRamp m_userGainRamp{0.0f, 1.0f, 0.0f, 0.0f, true};
    LinearRamp m_stateRamp{0.0f, 1.0f, 0.0f, 0.0f, true};
    float m_driverPitch = 1.0f;
    float m_currentPitch = 1.0f;
    LinearRamp m_pitchRamp{0.0f, 1.0f, 0.0f, 0.0f, true};
    bool m_loop = false;
    bool m_requestedLoop = false;
    int m_state = EMITTER_STOPPED;
    int m_requestedState = EMITTER_STOPPED;
    bool m_stateChanged = false;
    bool m_resetRequested = false;
    // The cursor's last decode gave nothing although it claimed data: once
    // the queue has played, the sound is over.
    bool m_cursorDry = false;

    MeltoVector3f m_position;
    MeltoVector3f m_direction;
    MeltoVector3f m_velocity;
    Melto3DEmitterParameters m_3d;
    bool m_3dChanged[kEmitter3DParameters] = {};

    char* m_dspCurrent = nullptr;
    char* m_dspPending = nullptr;

    std::vector<unsigned char*, MeltoAllocator<unsigned char*>> m_buffers;
    int m_currentBuffer = 0;
    int m_bufferCount = 0;
    int m_bufferSize = 0;
    DriverSourceInterface* m_driverSource = nullptr;
    DecoderCursorInterface* m_cursor = nullptr;
    DataObj* m_data = nullptr;
    bool m_needToDie = false;
    bool m_autoKillAfterDone = false;
    int m_userData = -1;
    int m_decoderType = 0;
    bool m_musicStatePending = false;
    bool m_restart = true;
    char m_musicStateName[kMusicStateNameSize] = {};

private:
    void Feed();
    void FeedGeneral(bool nativeSlot);
    void FeedNative();
    // Hands the stored state name to the cursor when it plays native music.
    void QueueMusicState();
    void ActOnRequest();
};

} // namespace melto
