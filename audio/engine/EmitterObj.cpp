#include "audio/engine/EmitterObj.h"

namespace melto
{

EmitterObj::EmitterObj(int64_t id, int priority, int priorityBank, DriverSourceInterface* driverSource,
                       DataObj* data)
    : Handlable(id), m_priority(priority), m_priorityBank(priorityBank), m_driverSource(driverSource),
      m_data(data)
{
}

EmitterObj::~EmitterObj() = default;

void EmitterObj::Update(float) {}

bool EmitterObj::IsDone()
{
    return (m_state == 3 && m_requestedState == 3) || (m_state == 0 && m_requestedState == 0);
}

bool EmitterObj::IsPlaying()
{
    return m_state == 1 || m_requestedState == 1;
}

bool EmitterObj::ShouldDie()
{
    MutexLock lock(m_mutex);
    return (IsDone() && m_referenceCount == 0) || m_needToDie || m_state == -1;
}

void EmitterObj::SetGainModifier(float gain)
{
    MutexLock lock(m_mutex);
    m_gainModifier = gain;
}

} // namespace melto
