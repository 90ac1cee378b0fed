/*
 * Holds the one State shared by the platform's services, with the controls that select a backend,
 * limit the frames and reset the rest. Until setBackend stores a choice, services() answers with
 * the headless backend. windowPosted counts frames in the trace and, at the limit, queues an exit
 * event through push, which takes the state's mutex.
 */
#include "platform/Platform.h"
#include "platform/Backend.h"
#include "platform/PlatformState.h"
#include "platform/bps.h"

namespace nl::platform
{

namespace detail
{

State& state()
{
    static State s;
    return s;
}

IBackend& services()
{
    IBackend* chosen = state().services;
    return chosen ? *chosen : headlessBackend();
}

void push(const bps_event_t& event)
{
    std::lock_guard lock(state().mutex);
    state().queue.push_back(event);
}

} // namespace detail

void setBackend(Backend backend)
{
    detail::state().backend = backend;
    detail::state().services =
        backend == Backend::Desktop ? &detail::desktopBackend() : &detail::headlessBackend();
}

Backend backend()
{
    return detail::state().backend;
}

void setFrameLimit(int frames)
{
    detail::state().frameLimit = frames;
}

void windowPosted()
{
    auto& s = detail::state();
    ++s.trace.framesPosted;
    // Equality, not at-least, so that later frames do not queue the exit again.
    if (s.frameLimit > 0 && s.trace.framesPosted == s.frameLimit)
    {
        bps_event_t exit;
        exit.domain = NAVIGATOR_DOMAIN;
        exit.code = NAVIGATOR_EXIT;
        detail::push(exit);
    }
}

Trace& trace()
{
    return detail::state().trace;
}

void reset()
{
    // The chosen backend is left as it is.
    auto& s = detail::state();
    std::lock_guard lock(s.mutex);
    s.queue.clear();
    s.videoScripts.clear();
    s.trace = Trace{};
    s.forces[0] = 0.0;
    s.forces[1] = 0.0;
    s.forces[2] = -1.0;
    s.networkAvailable = true;
    s.language = "en";
    s.country = "US";
    s.frameLimit = 0;
}

} // namespace nl::platform
