/*
 * Creates and destroys the one StringManager; repeating either call does nothing, and GetInstance
 * gives null before creation and after destruction.
 */
#include "game/ui/StringManager.h"

StringManager* StringManager::s_instance = nullptr;

void StringManager::CreateStringManager()
{
    if (s_instance)
        return;
    GameTrace::Note("StringManager::CreateStringManager");
    s_instance = new StringManager;
}

void StringManager::DestroyStringManager()
{
    if (!s_instance)
        return;
    GameTrace::Note("StringManager::DestroyStringManager");
    delete s_instance;
    s_instance = nullptr;
}
