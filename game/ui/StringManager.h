// The localised strings, in their first form: the manager exists and keeps
// the language; the string packs come with the strings.
#pragma once

#include "game/base/GameTrace.h"

class StringManager
{
public:
    // The language index of the game's languages (1 English ... 9 Korean).
    int m_language = 0;

    static void CreateStringManager();
    static void DestroyStringManager();
    static StringManager* GetInstance() { return s_instance; }

    void InitStrings(int) { GameTrace::Note("StringManager::InitStrings"); }
    void RefreshPacks(int) { GameTrace::Note("StringManager::RefreshPacks"); }
    // The text of a string id; "" until packs are loaded, null for -1.
    const char* GetString(int id) const { return id == -1 ? nullptr : ""; }

private:
    static StringManager* s_instance;
};
