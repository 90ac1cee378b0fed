// The listener, the general 3D parameters and the emitters' 3D parameters:
// stored with a changed flag each, handed to the driver by the emitters pass.
#include "audio/engine/MeltoEngineAccess.h"

namespace melto
{

// The value is only stored here; Update3D passes it on at its next run. Calls between two passes
// merge: after (1, 0, 0) and then (2, 0, 0), the driver gets one call, with (2, 0, 0).
void MeltoEngineInternal::Set3DListenerPosition(float x, float y, float z)
{
    MutexLock lock(m_engineMutex);
    m_listener.position = {x, y, z};
    m_3dChanged[ROW_LISTENER_POSITION] = true;
}

void MeltoEngineInternal::Set3DListenerVelocity(float x, float y, float z)
{
    MutexLock lock(m_engineMutex);
    m_listener.velocity = {x, y, z};
    m_3dChanged[ROW_LISTENER_VELOCITY] = true;
}

// Both vectors share one row, so changing either resends the pair. They are stored as given: a
// caller that needs unit or perpendicular vectors must prepare them itself.
void MeltoEngineInternal::Set3DListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz)
{
    MutexLock lock(m_engineMutex);
    m_listener.forward = {fx, fy, fz};
    m_listener.up = {ux, uy, uz};
    m_3dChanged[ROW_LISTENER_ORIENTATION] = true;
}

// Returns the stored value, which the driver has not received yet while the row's flag is still
// set. All three pointers must be valid.
void MeltoEngineInternal::Get3DListenerPosition(float* x, float* y, float* z)
{
    MutexLock lock(m_engineMutex);
    *x = m_listener.position.x;
    *y = m_listener.position.y;
    *z = m_listener.position.z;
}

void MeltoEngineInternal::Get3DListenerVelocity(float* x, float* y, float* z)
{
    MutexLock lock(m_engineMutex);
    *x = m_listener.velocity.x;
    *y = m_listener.velocity.y;
    *z = m_listener.velocity.z;
}

void MeltoEngineInternal::Get3DListenerOrientation(float* fx, float* fy, float* fz, float* ux, float* uy,
                                                   float* uz)
{
    MutexLock lock(m_engineMutex);
    *fx = m_listener.forward.x;
    *fy = m_listener.forward.y;
    *fz = m_listener.forward.z;
    *ux = m_listener.up.x;
    *uy = m_listener.up.y;
    *uz = m_listener.up.z;
}

void MeltoEngineInternal::Set3DGeneralParameteri(int index, int value)
{
    MutexLock lock(m_engineMutex);
    if (index == ROW_DISTANCE_MODEL)
        m_general.distanceModel = value;
    else if (index == ROW_SIMULATION)
        m_general.enable3dSimulation = value;
    else
        return;
    // Reached only for a row handled above, so an unknown index, or one of the float rows, neither
    // writes outside the flag array nor causes a resend.
    m_3dChanged[index] = true;
}

void MeltoEngineInternal::Set3DGeneralParameterf(int index, float value)
{
    MutexLock lock(m_engineMutex);
    if (index == ROW_DOPPLER_FACTOR)
        m_general.dopplerFactor = value;
    else if (index == ROW_SPEED_OF_SOUND)
        m_general.speedOfSound = value;
    else
        return;
    m_3dChanged[index] = true;
}

void MeltoEngineInternal::Set3DGeneralParameter(const Melto3DGeneralParameters& parameters)
{
    MutexLock lock(m_engineMutex);
    m_general = parameters;
    // Flags the whole block, changed or not. This relies on the general rows being consecutive; a
    // general row placed outside this range would be stored but not resent.
    for (int row = ROW_DOPPLER_FACTOR; row <= ROW_SIMULATION; ++row)
        m_3dChanged[row] = true;
}

// For an index other than the two integer rows' *value is left untouched, so the caller should set
// it beforehand.
void MeltoEngineInternal::Get3DGeneralParameteri(int index, int* value)
{
    MutexLock lock(m_engineMutex);
    if (index == ROW_DISTANCE_MODEL)
        *value = m_general.distanceModel;
}

void MeltoEngineInternal::Get3DGeneralParameterf(int index, float* value)
{
    MutexLock lock(m_engineMutex);
    if (index == ROW_DOPPLER_FACTOR)
        *value = m_general.dopplerFactor;
    else if (index == ROW_SPEED_OF_SOUND)
        *value = m_general.speedOfSound;
}

void MeltoEngineInternal::Get3DGeneralParameter(Melto3DGeneralParameters* parameters)
{
    MutexLock lock(m_engineMutex);
    *parameters = m_general;
}

void MeltoEngineInternal::Update3D()
{
    // Without a driver the flags stay set, so values stored early are handed over by the first
    // pass that finds one.
    if (!m_driver)
        return;
    // The driver takes one pointer per row, so the two vectors are packed into six consecutive
    // floats, forward first. The array lives on the stack and is gone once this call returns.
    float orientation[6] = {m_listener.forward.x, m_listener.forward.y, m_listener.forward.z,
                            m_listener.up.x,      m_listener.up.y,      m_listener.up.z};
    // Indexed by row: the order must match the ROW_ constants and the indices the driver expects.
    // The pointers are untyped, so a swapped pair would compile and be read as the wrong
    // parameter.
    void* values[ENGINE_3D_ROWS] = {&m_general.dopplerFactor,
                                    &m_general.speedOfSound,
                                    &m_general.distanceModel,
                                    &m_general.enable3dSimulation,
                                    &m_listener.position,
                                    &m_listener.velocity,
                                    orientation};
    for (int row = 0; row < ENGINE_3D_ROWS; ++row)
    {
        if (!m_3dChanged[row])
            continue;
        m_driver->Set3DParameter(row, values[row]);
        // Cleared only after the hand-over, so an unchanged row costs no driver call in later
        // passes.
        m_3dChanged[row] = false;
    }
}

// Emitter values bypass m_3dChanged and go straight to the emitter, under its own mutex. A handle
// that no longer resolves makes the call a no-op, as WithEmitter's result is dropped.
void MeltoEngineInternal::Set3DEmitterVector(EmitterHandle& handle, int index, float x, float y, float z)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.Set3DVector(index, x, y, z); });
}

// If the handle does not resolve, x, y and z keep what the caller had in them.
void MeltoEngineInternal::Get3DEmitterVector(EmitterHandle& handle, int index, float* x, float* y, float* z)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.Get3DVector(index, x, y, z); });
}

void MeltoEngineInternal::Set3DEmitterParameteri(EmitterHandle& handle, int index, int value)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.Set3DParameteri(index, value); });
}

void MeltoEngineInternal::Set3DEmitterParameterf(EmitterHandle& handle, int index, float value)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.Set3DParameterf(index, value); });
}

void MeltoEngineInternal::Set3DEmitterParameters(EmitterHandle& handle,
                                                 const Melto3DEmitterParameters& parameters)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.Set3DParameters(parameters); });
}

void MeltoEngineInternal::Get3DEmitterParameteri(EmitterHandle& handle, int index, int* value)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.Get3DParameteri(index, value); });
}

void MeltoEngineInternal::Get3DEmitterParameterf(EmitterHandle& handle, int index, float* value)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { emitter.Get3DParameterf(index, value); });
}

// Copies the whole block under the emitter's mutex, so the caller gets one consistent set, which
// single getters called in turn cannot promise.
void MeltoEngineInternal::Get3DEmitterParameters(EmitterHandle& handle, Melto3DEmitterParameters* parameters)
{
    WithEmitter(handle, [&](EmitterObj& emitter) { *parameters = emitter.m_3d; });
}

} // namespace melto
