// The game's managers that exist once: created on first use in memory of the
// game's allocation hooks, destroyed on request, and null in between.
#pragma once

#include "game/base/GameTrace.h"
#include "platform/hooks/AllocHooks.h"

#include <new>
#include <typeinfo>

template <class T> class Singleton
{
public:
    virtual ~Singleton() = default;

    // With false: the instance, created when there is none (null only when
    // memory runs out). With true: the instance is destroyed and null is
    // returned.
    static T* ManageInstance(bool destroy)
    {
        if (destroy)
        {
            if (m_sInstance)
            {
                if (GameTrace::Active())
                    GameTrace::Note("destroy " + GameTrace::TypeName(typeid(T).name()));
                T* instance = m_sInstance;
                instance->~T();
                CustomFree(instance);
                m_sInstance = nullptr;
            }
            return nullptr;
        }
        if (!m_sInstance)
        {
            void* block = CustomAlloc(sizeof(T));
            if (!block)
                return nullptr;
            if (GameTrace::Active())
                GameTrace::Note("create " + GameTrace::TypeName(typeid(T).name()));
            m_sInstance = new (block) T;
        }
        return m_sInstance;
    }

    static T* GetInstance() { return ManageInstance(false); }
    // The instance if there is one, without creating it.
    static T* Peek() { return m_sInstance; }

    static inline T* m_sInstance = nullptr;
};
