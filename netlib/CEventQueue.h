#pragma once

#include "netlib/CNetMutex.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

namespace netlib
{

// One queued event: an id and an optional owned copy of its data, stamped
// with the network frame in which it was made.
class CEvent
{
public:
    CEvent(int32_t id, const void* data, int32_t size);
    // Copies carry their own copy of the data and the current frame's stamp.
    CEvent(const CEvent& other);
    CEvent& operator=(const CEvent& other);
    virtual ~CEvent();

    int32_t m_id = 0;
    std::unique_ptr<uint8_t[]> m_data;
    int32_t m_dataSize = 0;
    uint32_t m_creationFrame = 0;

private:
    void CopyData(const void* data, int32_t size);
};

// Producers append events, consumers poll them by id once per frame. With a
// lifetime, an event nobody consumed is dropped 20 network frames after it
// was queued. Each queue has its own lock, so the transport's receiver
// thread may add events while the main thread searches.
class CEventQueueBase
{
public:
    static constexpr uint32_t kLifetimeFrames = 20;

    explicit CEventQueueBase(uint32_t lifetime) : m_lifetime(lifetime) {}
    virtual ~CEventQueueBase();
    CEventQueueBase(const CEventQueueBase&) = delete;
    CEventQueueBase& operator=(const CEventQueueBase&) = delete;

    virtual void AddEvent(int32_t id, const void* data, int32_t size);
    virtual bool HasEventOccured(int32_t id, bool consume);
    virtual bool ConsumeEvent(int32_t id);
    virtual void Clear();
    virtual void Clear(int32_t id);
    // Copies the data of the oldest event with the id, expired or not, and
    // returns its size; -1 when there is no such event or the buffer cannot
    // hold the data.
    virtual int32_t GetEventData(int32_t id, void* buffer, int32_t bufferSize);
    // Expired events still count. Takes no lock.
    virtual bool HasEvents() const;

private:
    bool IsExpired(const CEvent& event, uint32_t frame) const;

    CNetMutex m_mutex;
    std::list<CEvent> m_events;
    std::atomic<size_t> m_count{0};
    uint32_t m_lifetime;
};

template <typename E, uint32_t N> class CEventQueue : public CEventQueueBase
{
public:
    CEventQueue() : CEventQueueBase(N) {}

    using CEventQueueBase::AddEvent;
    void AddEvent(E id) { CEventQueueBase::AddEvent(int32_t(id), nullptr, 0); }
    void Clear() override { CEventQueueBase::Clear(); }
    using CEventQueueBase::Clear;
};

} // namespace netlib
