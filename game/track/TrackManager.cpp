/*
 * Holds one shared object, built on first request in a CustomAlloc block and rebuilt after it has
 * been destroyed.
 */
#include "game/track/TrackManager.h"

#include "app/hooks/AllocHooks.h"

#include <new>

TrackManager* TrackManager::s_instance = nullptr;

TrackManager* TrackManager::GetInstance()
{
    if (!s_instance)
    {
        void* block = CustomAlloc(sizeof(TrackManager));
        if (block)
        {
            GameTrace::Note("create TrackManager");
            s_instance = new (block) TrackManager;
        }
    }
    return s_instance;
}

void TrackManager::DestroyInstance()
{
    if (!s_instance)
        return;
    GameTrace::Note("destroy TrackManager");
    // Placement new built the object, so its destructor runs by hand before the block is freed.
    s_instance->~TrackManager();
    CustomFree(s_instance);
    s_instance = nullptr;
}
