// A thread that runs one callback about every 33 ms until it is stopped.
#pragma once

#include "audio/engine/MeltoMutex.h"

#include <pthread.h>

namespace melto
{

class MeltoThread
{
public:
    using Callback = void (*)(void*, void*);

    // With a null callback no thread is created and the thread is not running.
    MeltoThread(Callback callback, void* first, void* second, const char* name);
    ~MeltoThread();
    MeltoThread(const MeltoThread&) = delete;
    MeltoThread& operator=(const MeltoThread&) = delete;

    // Stops the loop and joins the thread.
    void Stop();
    bool IsRunning();
    const char* GetName() const { return m_name; }

    // Milliseconds to sleep after a pass that started at `start` and ended at
    // `end`, when the previous pass started at `previous` (seconds): 66 less
    // the period and the work, held within 1..33.
    static int SleepMilliseconds(double previous, double start, double end);

private:
    static void* Loop(void* self);

    Callback m_callback;
    void* m_first;
    void* m_second;
    Mutex m_mutex;
    bool m_updateEnabled = true;
    bool m_running = true;
    double m_previousStart = 0.0;
    char m_name[64] = {};
    pthread_t m_thread{};
    bool m_started = false;
};

} // namespace melto
