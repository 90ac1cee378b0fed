#include "audio/engine/DataObj.h"

#include "audio/decoders/Decoder.h"
#include "audio/decoders/DecoderRaw.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <algorithm>
#include <climits>

namespace melto
{

DataObj::DataObj(int64_t id, int group, int state) : Handlable(id), m_group(group), m_state(state) {}

DataObj::~DataObj()
{
    delete m_decoder;
    delete m_stream;
}

bool DataObj::ShouldDie()
{
    MutexLock lock(m_mutex);
    return (m_emitters.empty() && m_referenceCount == 0) || m_needToDie || GetState() == DATA_FAILED;
}

void DataObj::Update() {}

void DataObj::RegisterEmitter(int64_t emitterId)
{
    MutexLock lock(m_mutex);
    m_emitters.push_back(emitterId);
}

void DataObj::UnregisterEmitter(int64_t emitterId)
{
    MutexLock lock(m_mutex);
    auto found = std::find(m_emitters.begin(), m_emitters.end(), emitterId);
    if (found != m_emitters.end())
        m_emitters.erase(found);
}

int64_t DataObj::GetLastEmitter()
{
    MutexLock lock(m_mutex);
    return m_emitters.empty() ? -1 : m_emitters.back();
}

int DataObj::GetState()
{
    MutexLock lock(m_stateMutex);
    return m_state;
}

void DataObj::SetState(int state)
{
    MutexLock lock(m_stateMutex);
    m_state = state;
}

} // namespace melto
