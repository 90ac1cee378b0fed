// Reference-counted engine objects, the handles callers hold on them, and the
// id-ordered containers the engine keeps them in.
#pragma once

#include "audio/engine/MeltoMemory.h"
#include "audio/engine/MeltoMutex.h"

#include <cstdint>
#include <functional>
#include <map>

namespace melto
{

class MeltoEngineInternal;

class Handlable
{
public:
    explicit Handlable(int64_t id) : m_id(id) {}
    virtual ~Handlable() = default;
    Handlable(const Handlable&) = delete;
    Handlable& operator=(const Handlable&) = delete;

    virtual void Retain();
    // Never destroys the object: the update passes do.
    virtual void Release();

    int64_t GetId() const { return m_id; }
    int GetReferenceCount();
    // For callers that already hold the object's mutex.
    int GetReferenceCountLocked() const { return m_referenceCount; }
    int GetCacheSlot() const { return m_cacheSlot; }
    void SetCacheSlot(int slot) { m_cacheSlot = slot; }

protected:
    int64_t m_id;
    int m_referenceCount = 0;
    int m_cacheSlot = 0;

public:
    Mutex m_mutex;
};

class Handle
{
public:
    virtual ~Handle() = default;
    virtual int64_t GetId() const { return m_id; }
    virtual Handlable* GetObjectPointer() const { return m_object; }
    virtual void GetTimeStamp(unsigned& stamp, unsigned& slot) const;
    virtual void SetTimeStamp(unsigned stamp, unsigned slot);

    bool operator==(const Handle& other) const { return m_id == other.m_id; }
    // True while the engine this handle was made by still exists.
    bool EngineExists() const { return m_engine && *m_engine; }
    MeltoEngineInternal* GetEngine() const { return m_engine ? *m_engine : nullptr; }

protected:
    Handle() = default;
    Handle(int64_t id, MeltoEngineInternal** engine, Handlable* object, unsigned stamp, unsigned slot)
        : m_id(id), m_cacheStamp(stamp), m_cacheSlot(slot), m_object(object), m_engine(engine)
    {
    }
    Handle(const Handle&) = default;
    Handle& operator=(const Handle&) = default;

    int64_t m_id = -1;
    unsigned m_cacheStamp = 0;
    unsigned m_cacheSlot = 0;
    Handlable* m_object = nullptr;
    MeltoEngineInternal** m_engine = nullptr;
};

class EmitterHandle : public Handle
{
public:
    EmitterHandle() = default;
    EmitterHandle(int64_t id, MeltoEngineInternal** engine, Handlable* object, unsigned stamp, unsigned slot);
    EmitterHandle(const EmitterHandle& other);
    EmitterHandle& operator=(const EmitterHandle& other);
    ~EmitterHandle() override;
};

class DataHandle : public Handle
{
public:
    DataHandle() = default;
    DataHandle(int64_t id, MeltoEngineInternal** engine, Handlable* object, unsigned stamp, unsigned slot);
    DataHandle(const DataHandle& other);
    DataHandle& operator=(const DataHandle& other);
    ~DataHandle() override;
};

struct HandleIdCompStruct
{
    bool operator()(int64_t a, int64_t b) const { return a < b; }
};

class HandlableContainer
{
public:
    using Map = std::map<int64_t, Handlable*, HandleIdCompStruct,
                         MeltoAllocator<std::pair<const int64_t, Handlable*>>>;

    HandlableContainer() = default;
    ~HandlableContainer() { Clear(); }
    HandlableContainer(const HandlableContainer&) = delete;
    HandlableContainer& operator=(const HandlableContainer&) = delete;

    // Inserts the object under its id, or replaces the entry of that id.
    void Add(Handlable* object);
    Handlable* Find(int64_t id) const;
    // Removes the entry and hands its object back undestroyed.
    Handlable* Detach(int64_t id);
    void Erase(int64_t id);
    void Clear();
    // Adds every object of the other container; the other is not changed.
    void Merge(const HandlableContainer& other);
    int64_t GetFreeHandleId() { return m_nextId++; }
    bool Empty() const { return m_objects.empty(); }
    std::size_t Size() const { return m_objects.size(); }
    // Forgets every entry without destroying the objects.
    void Release() { m_objects.clear(); }

    Map::const_iterator begin() const { return m_objects.begin(); }
    Map::const_iterator end() const { return m_objects.end(); }

private:
    Map m_objects;
    int64_t m_nextId = 1;
};

} // namespace melto
