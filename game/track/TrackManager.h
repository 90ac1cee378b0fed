// The track records, in their first form: none are loaded.
#pragma once

#include "game/base/GameTrace.h"

class TrackManager
{
public:
    // Created on first use.
    static TrackManager* GetInstance();
    // Destroys the manager; the next GetInstance makes a new one.
    static void DestroyInstance();
    static TrackManager* Peek() { return s_instance; }

    virtual ~TrackManager() = default;
    void Init() { GameTrace::Note("TrackManager::Init"); }
    int GetTrackIdxFromId(int) const { return -1; }

private:
    static TrackManager* s_instance;
};
