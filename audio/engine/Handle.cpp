#include "audio/engine/Handle.h"

#include "audio/engine/MeltoEngineInternal.h"

namespace melto
{

void Handlable::Retain()
{
    MutexLock lock(m_mutex);
    ++m_referenceCount;
}

void Handlable::Release()
{
    MutexLock lock(m_mutex);
    if (m_referenceCount > 0)
        --m_referenceCount;
}

int Handlable::GetReferenceCount()
{
    MutexLock lock(m_mutex);
    return m_referenceCount;
}

void Handle::GetTimeStamp(unsigned& stamp, unsigned& slot) const
{
    stamp = m_cacheStamp;
    slot = m_cacheSlot;
}

void Handle::SetTimeStamp(unsigned stamp, unsigned slot)
{
    m_cacheStamp = stamp;
    m_cacheSlot = slot;
}

EmitterHandle::EmitterHandle(int64_t id, MeltoEngineInternal** engine, Handlable* object, unsigned stamp,
                             unsigned slot)
    : Handle(id, engine, object, stamp, slot)
{
    if (!EngineExists())
        return;
    if (m_object)
        m_object->Retain();
    else
        RetainObject();
}

EmitterHandle::EmitterHandle(const EmitterHandle& other) : Handle(other)
{
    RetainObject();
}

EmitterHandle& EmitterHandle::operator=(const EmitterHandle& other)
{
    if (this == &other)
        return *this;
    if (EngineExists())
        GetEngine()->DecreaseEmitterObjectRefCount(*this);
    Handle::operator=(other);
    RetainObject();
    return *this;
}

EmitterHandle::~EmitterHandle()
{
    if (EngineExists())
        GetEngine()->DecreaseEmitterObjectRefCount(*this);
}

void EmitterHandle::RetainObject()
{
    if (EngineExists())
        GetEngine()->IncreaseEmitterObjectRefCount(*this);
}

DataHandle::DataHandle(int64_t id, MeltoEngineInternal** engine, Handlable* object, unsigned stamp,
                       unsigned slot)
    : Handle(id, engine, object, stamp, slot)
{
    if (!EngineExists())
        return;
    if (m_object)
        m_object->Retain();
    else
        RetainObject();
}

DataHandle::DataHandle(const DataHandle& other) : Handle(other)
{
    RetainObject();
}

DataHandle& DataHandle::operator=(const DataHandle& other)
{
    if (this == &other)
        return *this;
    if (EngineExists())
        GetEngine()->DecreaseDataObjectRefCount(*this);
    Handle::operator=(other);
    RetainObject();
    return *this;
}

DataHandle::~DataHandle()
{
    if (EngineExists())
        GetEngine()->DecreaseDataObjectRefCount(*this);
}

void DataHandle::RetainObject()
{
    if (EngineExists())
        GetEngine()->IncreaseDataObjectRefCount(*this);
}

void HandlableContainer::Add(Handlable* object)
{
    m_objects[object->GetId()] = object;
}

Handlable* HandlableContainer::Find(int64_t id) const
{
    auto found = m_objects.find(id);
    return found == m_objects.end() ? nullptr : found->second;
}

Handlable* HandlableContainer::Detach(int64_t id)
{
    auto found = m_objects.find(id);
    if (found == m_objects.end())
        return nullptr;
    Handlable* object = found->second;
    m_objects.erase(found);
    return object;
}

void HandlableContainer::Erase(int64_t id)
{
    MeltoDelete(Detach(id));
}

void HandlableContainer::Clear()
{
    for (auto& entry : m_objects)
        MeltoDelete(entry.second);
    m_objects.clear();
}

void HandlableContainer::Merge(const HandlableContainer& other)
{
    for (const auto& entry : other.m_objects)
        Add(entry.second);
}

} // namespace melto
