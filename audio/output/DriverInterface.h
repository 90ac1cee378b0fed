// What the engine sees of an output driver and of the per-emitter sources it
// mixes.
#pragma once

#include "audio/TrackParams.h"

namespace melto
{

struct MeltoVector3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Melto3DGeneralParameters
{
    float dopplerFactor = 1.0f;
    float speedOfSound = 34.029f;
    int distanceModel = 6;
    int enable3dSimulation = 0;
};

struct ListenerParameters
{
    MeltoVector3f position;
    MeltoVector3f velocity;
    MeltoVector3f forward;
    MeltoVector3f up;
};

enum MeltoOutputMode : int
{
};

// Ids of the general and listener parameters a driver takes.
enum DriverParameter3D : int
{
    DRIVER_3D_DOPPLER_FACTOR = 0,
    DRIVER_3D_SPEED_OF_SOUND = 1,
    DRIVER_3D_DISTANCE_MODEL = 2,
    DRIVER_3D_SIMULATION = 3,
    DRIVER_3D_LISTENER_POSITION = 4,
    DRIVER_3D_LISTENER_VELOCITY = 5,
    DRIVER_3D_LISTENER_ORIENTATION = 6,
};

// Ids of a source's 3D parameters.
enum SourceParameter3D : int
{
    SOURCE_3D_RELATIVE = 0,
    SOURCE_3D_MAX_DISTANCE = 1,
    SOURCE_3D_REFERENCE_DISTANCE = 2,
    SOURCE_3D_ROLLOFF = 3,
    SOURCE_3D_CONE_INNER = 4,
    SOURCE_3D_CONE_OUTER = 5,
    SOURCE_3D_CONE_OUTER_GAIN = 6,
    SOURCE_3D_POSITION = 8,
    SOURCE_3D_VELOCITY = 9,
    SOURCE_3D_DIRECTION = 10,
};

// Source states.
enum DriverSourceState : int
{
    SOURCE_UNUSABLE = -1,
    SOURCE_INITIAL = 0,
    SOURCE_PLAYING = 1,
    SOURCE_PAUSED = 2,
    SOURCE_STOPPED = 3,
};

// What the software mixer mixes: signed 16-bit mono or stereo. Anything else
// would sit in a source's queue without ever being consumed.
inline bool MixerPlays(const TrackParams& track)
{
    return track.bitsPerSample == 16 && (track.numChannels == 1 || track.numChannels == 2) &&
           track.samplingRate > 0;
}

class DriverSourceInterface
{
public:
    virtual ~DriverSourceInterface() = default;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Reset() = 0;
    virtual int GetState() = 0;
    virtual int GetByteOffset() = 0;
    virtual void SetByteOffset(int offset) = 0;
    virtual bool NeedData() = 0;
    virtual void UploadData(void* data, int size) = 0;
    virtual void SetGain(float gain) = 0;
    virtual void SetPitch(float pitch) = 0;
    virtual float GetGain() = 0;
    virtual float GetPitch() = 0;
    virtual void Set3DParameter(int id, void* value) = 0;
    virtual void SetDSPParameter(int, void*) {}
    virtual void Update(float) {}
    virtual bool AllowBufferReference() { return false; }
    virtual void FreeDisposableData(int, int&, int&) {}
    virtual void PrintDebug() = 0;
    virtual int GetBufferCount() = 0;
    virtual void Init() = 0;
    virtual void Cleanup() = 0;
};

class DriverInterface
{
public:
    virtual ~DriverInterface() = default;
    virtual void Init(void* parameter) = 0;
    virtual void Shutdown() = 0;
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    virtual void RampOut() {}
    virtual void RampIn() {}
    virtual void Update(float) {}
    virtual void Set3DParameter(int id, void* value) = 0;
    virtual void SetDSPParameter(int, void*) {}
    virtual void SetStaticBusRouting(char*) {}
    virtual void SetDynamicBusRouting(char*) {}
    virtual void SetSFXPresetActive(int, bool, float) {}
    virtual void SetOutputMode(MeltoOutputMode) {}
    virtual int GetOutputMode() { return 1; }
    virtual void PrintDebug() = 0;
    // Track parameters, a buffer count or null, and a priority.
    virtual DriverSourceInterface* CreateDriverSource(void* trackParams, void* bufferCount, int priority) = 0;
    virtual void DestroyDriverSource(DriverSourceInterface* source) = 0;
};

} // namespace melto
