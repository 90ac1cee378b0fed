// Resolving handles for the engine's operations: read access of the main
// container of the kind, then the object's own mutex.
#pragma once

#include "audio/engine/DataObj.h"
#include "audio/engine/EmitterObj.h"
#include "audio/engine/MeltoEngineInternal.h"

namespace melto
{

template <class F> bool MeltoEngineInternal::WithEmitter(EmitterHandle& handle, F&& operation)
{
    ReadAccess access(m_emitterMainAccess);
    EmitterObj* emitter = GetEmitterObject(handle);
    if (!emitter)
        return false;
    MutexLock lock(emitter->m_mutex);
    operation(*emitter);
    return true;
}

template <class F> bool MeltoEngineInternal::WithData(DataHandle& handle, F&& operation)
{
    ReadAccess access(m_dataMainAccess);
    DataObj* data = GetDataObject(handle);
    if (!data)
        return false;
    operation(*data);
    return true;
}

inline bool InGroups(uint32_t mask, int group)
{
    return group >= 0 && group < kGroupCount && (mask & (1u << group)) != 0;
}

} // namespace melto
