/*
 * Keeps a locked list of events that are copied in, stamped with the network frame and later
 * looked up by id, oldest first. Expired events leave the list only as HasEventOccured walks over
 * them, so polling is also the clean-up. Each change to the list is made under the lock and ends
 * by storing the new size in an atomic count, which lets HasEvents answer without locking.
 */
#include "netlib/CEventQueue.h"

#include "netlib/COnline.h"

#include <algorithm>
#include <cstring>

namespace netlib
{
namespace
{

uint32_t CurrentFrame()
{
    return GetOnline()->GetNetworkFrame();
}

} // namespace

CEvent::CEvent(int32_t id, const void* data, int32_t size) : m_id(id), m_creationFrame(CurrentFrame())
{
    CopyData(data, size);
}

CEvent::CEvent(const CEvent& other) : m_id(other.m_id), m_creationFrame(CurrentFrame())
{
    CopyData(other.m_data.get(), other.m_dataSize);
}

CEvent& CEvent::operator=(const CEvent& other)
{
    if (&other == this)
    {
        return *this;
    }
    // The old data has to go first: CopyData returns early when the other event is empty and would
    // leave it in place.
    m_data.reset();
    m_dataSize = 0;
    m_id = other.m_id;
    m_creationFrame = CurrentFrame();
    CopyData(other.m_data.get(), other.m_dataSize);
    return *this;
}

CEvent::~CEvent() = default;

void CEvent::CopyData(const void* data, int32_t size)
{
    if (!data || size <= 0)
    {
        return;
    }
    m_data.reset(new uint8_t[size]);
    std::memcpy(m_data.get(), data, size);
    m_dataSize = size;
}

CEventQueueBase::~CEventQueueBase()
{
    Clear();
}

bool CEventQueueBase::IsExpired(const CEvent& event, uint32_t frame) const
{
    // The unsigned difference survives a wrap of the frame counter: an event stamped 0xFFFFFFF6 is
    // 20 frames old at frame 10 and expires then.
    return m_lifetime != 0 && frame - event.m_creationFrame >= kLifetimeFrames;
}

void CEventQueueBase::AddEvent(int32_t id, const void* data, int32_t size)
{
    CEvent event(id, data, size);
    CNetMutexLock lock(m_mutex);
    // The list stores a copy, and copying takes a fresh stamp, so the age counts from here.
    m_events.push_back(event);
    m_count = m_events.size();
}

bool CEventQueueBase::HasEventOccured(int32_t id, bool consume)
{
    CNetMutexLock lock(m_mutex);
    uint32_t frame = CurrentFrame();
    bool found = false;
    for (auto it = m_events.begin(); it != m_events.end();)
    {
        if (IsExpired(*it, frame))
        {
            it = m_events.erase(it);
            continue;
        }
        if (it->m_id == id)
        {
            if (consume)
            {
                m_events.erase(it);
            }
            found = true;
            // Events behind the match are not tested for expiry in this call.
            break;
        }
        ++it;
    }
    m_count = m_events.size();
    return found;
}

bool CEventQueueBase::ConsumeEvent(int32_t id)
{
    return HasEventOccured(id, true);
}

void CEventQueueBase::Clear()
{
    CNetMutexLock lock(m_mutex);
    m_events.clear();
    m_count = 0;
}

void CEventQueueBase::Clear(int32_t id)
{
    CNetMutexLock lock(m_mutex);
    m_events.remove_if([id](const CEvent& event) { return event.m_id == id; });
    m_count = m_events.size();
}

int32_t CEventQueueBase::GetEventData(int32_t id, void* buffer, int32_t bufferSize)
{
    if (!buffer || bufferSize <= 0)
    {
        return -1;
    }
    CNetMutexLock lock(m_mutex);
    auto it = std::find_if(m_events.begin(), m_events.end(), [id](const CEvent& event) { return event.m_id == id; });
    if (it == m_events.end() || bufferSize < it->m_dataSize)
    {
        return -1;
    }
    // An event without data gives 0, which callers can tell from the -1 of a failure.
    if (it->m_dataSize > 0)
    {
        std::memcpy(buffer, it->m_data.get(), it->m_dataSize);
    }
    return it->m_dataSize;
}

bool CEventQueueBase::HasEvents() const
{
    return m_count.load() != 0;
}

} // namespace netlib
