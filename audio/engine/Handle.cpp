/*
 * Counts references to engine objects on behalf of the handles callers hold, and stores such
 * objects in maps keyed by id. Making or copying an EmitterHandle or DataHandle adds a reference,
 * and destroying or overwriting one drops it, provided the engine still exists. The counting goes
 * through the engine by id, except that a new handle with an object pointer retains that object
 * directly. Dropping a reference does not destroy the object; a container deletes its objects in
 * Erase and Clear.
 */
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
    // Stops at zero, so a surplus release cannot make the count negative: 1 goes to 0, and a
    // further call leaves 0.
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

namespace
{

// The engine's reference operations of each handle kind.
void RetainByLookup(MeltoEngineInternal& engine, EmitterHandle& handle)
{
    engine.IncreaseEmitterObjectRefCount(handle);
}

void RetainByLookup(MeltoEngineInternal& engine, DataHandle& handle)
{
    engine.IncreaseDataObjectRefCount(handle);
}

void ReleaseByLookup(MeltoEngineInternal& engine, EmitterHandle& handle)
{
    engine.DecreaseEmitterObjectRefCount(handle);
}

void ReleaseByLookup(MeltoEngineInternal& engine, DataHandle& handle)
{
    engine.DecreaseDataObjectRefCount(handle);
}

// A handle made from its parts retains its object: directly when it has a
// pointer, otherwise by looking its id up.
template <class H> void RetainNew(H& handle)
{
    if (!handle.EngineExists())
        return;
    if (Handlable* object = handle.GetObjectPointer())
        object->Retain();
    else
        RetainByLookup(*handle.GetEngine(), handle);
}

// Goes by id even when the handle carries a pointer, so copying does not dereference the object
// here.
template <class H> void RetainCopy(H& handle)
{
    if (handle.EngineExists())
        RetainByLookup(*handle.GetEngine(), handle);
}

template <class H> void ReleaseOld(H& handle)
{
    if (handle.EngineExists())
        ReleaseByLookup(*handle.GetEngine(), handle);
}

} // namespace

EmitterHandle::EmitterHandle(int64_t id, MeltoEngineInternal** engine, Handlable* object, unsigned stamp,
                             unsigned slot)
    : Handle(id, engine, object, stamp, slot)
{
    RetainNew(*this);
}

EmitterHandle::EmitterHandle(const EmitterHandle& other) : Handle(other)
{
    RetainCopy(*this);
}

EmitterHandle& EmitterHandle::operator=(const EmitterHandle& other)
{
    // Releasing first on self-assignment could drop the last reference to the very object being
    // kept.
    if (this == &other)
        return *this;
    // Must precede the base assignment, which overwrites the id the old reference is looked up by.
    ReleaseOld(*this);
    Handle::operator=(other);
    RetainCopy(*this);
    return *this;
}

EmitterHandle::~EmitterHandle()
{
    ReleaseOld(*this);
}

DataHandle::DataHandle(int64_t id, MeltoEngineInternal** engine, Handlable* object, unsigned stamp,
                       unsigned slot)
    : Handle(id, engine, object, stamp, slot)
{
    RetainNew(*this);
}

DataHandle::DataHandle(const DataHandle& other) : Handle(other)
{
    RetainCopy(*this);
}

DataHandle& DataHandle::operator=(const DataHandle& other)
{
    if (this == &other)
        return *this;
    ReleaseOld(*this);
    Handle::operator=(other);
    RetainCopy(*this);
    return *this;
}

DataHandle::~DataHandle()
{
    ReleaseOld(*this);
}

void HandlableContainer::Add(Handlable* object)
{
    // A replaced object is forgotten, not deleted.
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
    // The entry leaves the map before its object is destroyed.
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
    // Both containers now hold the same pointers and would both delete them, so one has to be
    // emptied with Release before it is cleared or destroyed.
    for (const auto& entry : other.m_objects)
        Add(entry.second);
}

} // namespace melto
