/*
 * Drives one mixing pass: the sources add their samples into a 32-bit stereo accumulator, which is
 * then saturated into the 16-bit output. FillBuffer holds the driver lock for the whole pass, and
 * the listener and general values stored by _Set3DParameter are handed to the sources before they
 * mix. The accumulator and the work buffer are static, so all driver objects share them; both grow
 * on demand and are given back by Init and the destructor.
 */
#include "audio/output/DriverCallbackInterface.h"

#include <cstring>

namespace melto
{

DriverCallbackInterface::WorkBuffer DriverCallbackInterface::m_sWorkBuffer;
DriverCallbackInterface::MixingBuffer DriverCallbackInterface::m_sMixingBuffer;

DriverCallbackInterface::~DriverCallbackInterface()
{
    MeltoFree(m_sWorkBuffer.data);
    MeltoFree(m_sMixingBuffer.data);
    m_sWorkBuffer = WorkBuffer{};
    m_sMixingBuffer = MixingBuffer{};
}

void DriverCallbackInterface::Init(void*)
{
    MeltoFree(m_sWorkBuffer.data);
    MeltoFree(m_sMixingBuffer.data);
    // Capacity must drop to 0 together with the block, or the next pass would take the freed
    // memory for a buffer that is large enough.
    m_sWorkBuffer = WorkBuffer{};
    m_sMixingBuffer = MixingBuffer{};
}

void DriverCallbackInterface::SetDefaultParameter()
{
    Melto3DGeneralParameters general;
    _Set3DParameter(DRIVER_3D_DOPPLER_FACTOR, &general.dopplerFactor);
    _Set3DParameter(DRIVER_3D_SPEED_OF_SOUND, &general.speedOfSound);
    _Set3DParameter(DRIVER_3D_DISTANCE_MODEL, &general.distanceModel);
    _Set3DParameter(DRIVER_3D_SIMULATION, &general.enable3dSimulation);
    float zero[3] = {0.0f, 0.0f, 0.0f};
    _Set3DParameter(DRIVER_3D_LISTENER_POSITION, zero);
    _Set3DParameter(DRIVER_3D_LISTENER_VELOCITY, zero);
    float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    _Set3DParameter(DRIVER_3D_LISTENER_ORIENTATION, orientation);
}

bool DriverCallbackInterface::IsActive()
{
    MutexLock lock(m_lock);
    return m_active;
}

void DriverCallbackInterface::Set3DParameter(int id, void* value)
{
    MutexLock lock(m_lock);
    _Set3DParameter(id, value);
}

void DriverCallbackInterface::_Set3DParameter(int id, void* value)
{
    if (!value)
        return;
    // The id decides what value points to: one float, one int, three floats for a vector, or six
    // for the orientation (forward, then up). The caller must match them, since the type cannot be
    // checked here.
    const auto* f = static_cast<const float*>(value);
    switch (id)
    {
    case DRIVER_3D_DOPPLER_FACTOR:
        m_general.dopplerFactor = *f;
        break;
    case DRIVER_3D_SPEED_OF_SOUND:
        m_general.speedOfSound = *f;
        break;
    case DRIVER_3D_DISTANCE_MODEL:
        m_general.distanceModel = *static_cast<const int*>(value);
        break;
    case DRIVER_3D_SIMULATION:
        m_general.enable3dSimulation = *static_cast<const int*>(value);
        break;
    case DRIVER_3D_LISTENER_POSITION:
        m_listener.position = {f[0], f[1], f[2]};
        break;
    case DRIVER_3D_LISTENER_VELOCITY:
        m_listener.velocity = {f[0], f[1], f[2]};
        break;
    case DRIVER_3D_LISTENER_ORIENTATION:
        m_listener.forward = {f[0], f[1], f[2]};
        m_listener.up = {f[3], f[4], f[5]};
        break;
    default:
        break;
    }
}

void DriverCallbackInterface::FillBuffer(short* output, int frames)
{
    // An inactive driver leaves output as it was, so the caller cannot count on silence there.
    MutexLock lock(m_lock);
    if (m_active)
        _FillBuffer(output, frames);
}

DriverCallbackInterface::WorkBuffer& DriverCallbackInterface::GetWorkBuffer(int bytes)
{
    if (m_sWorkBuffer.capacity >= bytes && m_sWorkBuffer.data)
        return m_sWorkBuffer;
    // Old contents are not carried over. A failed allocation leaves capacity 0, which callers must
    // test before writing.
    MeltoFree(m_sWorkBuffer.data);
    m_sWorkBuffer.data = static_cast<unsigned char*>(MeltoAllocBlock(static_cast<std::size_t>(bytes)));
    m_sWorkBuffer.capacity = m_sWorkBuffer.data ? bytes : 0;
    return m_sWorkBuffer;
}

void DriverCallbackInterface::_FillBuffer(short* output, int frames)
{
    if (frames <= 0)
        return;
    DriverCallbackSourceInterface::Set3DParameters(m_listener, m_general);
    if (m_sMixingBuffer.capacity < frames || !m_sMixingBuffer.data)
    {
        MeltoFree(m_sMixingBuffer.data);
        m_sMixingBuffer.data =
            static_cast<int*>(MeltoAllocBlock(static_cast<std::size_t>(frames) * 2 * sizeof(int)));
        m_sMixingBuffer.capacity = m_sMixingBuffer.data ? frames : 0;
        if (!m_sMixingBuffer.data)
            return;
    }
    int* mix = m_sMixingBuffer.data;
    // Sources add to what is there, so the last pass has to be wiped.
    std::memset(mix, 0, static_cast<std::size_t>(frames) * 2 * sizeof(int));
    for (DriverCallbackSourceInterface* source : m_sources)
        source->FillBuffer(mix, frames);
    for (int i = 0; i < frames * 2; ++i)
    {
        const int value = mix[i];
        // Two sources at 30000 and 10000 sum to 40000, which becomes 32767; a plain cast would
        // wrap it to -25536.
        output[i] = static_cast<short>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
    }
}

} // namespace melto
