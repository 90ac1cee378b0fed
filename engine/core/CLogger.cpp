/*
 * Filters messages by level, offers them to the receiver as log events and prints those it leaves
 * unhandled. Wide text is narrowed first, and formatted text passes through vlogf, which works
 * from the same argument list for both routes.
 */
#include "engine/core/CLogger.h"

#include "engine/core/IEventReceiver.h"
#include "engine/core/Printer.h"
#include "engine/core/SEvent.h"
#include "engine/core/coreUtil.h"

#include <cstdio>

namespace travik
{

CLogger::CLogger(IEventReceiver* receiver) : m_receiver(receiver) {}

// True when the receiver handled the event.
bool CLogger::deliver(const char* text, ELOG_LEVEL level)
{
    if (!m_receiver)
    {
        return false;
    }
    SEvent event{};
    event.EventType = EET_LOG_TEXT_EVENT;
    // The event borrows the text, which may be vlogf's local buffer, so a receiver that keeps it
    // has to copy it before returning.
    event.LogEvent.Text = text;
    event.LogEvent.Level = level;
    return m_receiver->OnEvent(event);
}

void CLogger::log(const char* text, ELOG_LEVEL level)
{
    // The level is tested first, so a dropped message never reaches the receiver.
    if (level < m_logLevel || deliver(text, level))
    {
        return;
    }
    // Passing the text as an argument keeps percent signs in it from being read as formats.
    os::Printer::print("%s", text);
}

void CLogger::log(const char* text, const char* hint, ELOG_LEVEL level)
{
    logf(level, "%s: %s", text, hint);
}

void CLogger::log(const wchar_t* text, const wchar_t* hint, ELOG_LEVEL level)
{
    if (level < m_logLevel)
    {
        return;
    }
    const core::stringc narrowText = core::stringw2stringc(text);
    const core::stringc narrowHint = core::stringw2stringc(hint);
    logf(level, "%s: %s", narrowText.c_str(), narrowHint.c_str());
}

void CLogger::log(const wchar_t* text, ELOG_LEVEL level)
{
    if (level < m_logLevel)
    {
        return;
    }
    const core::stringc narrowText = core::stringw2stringc(text);
    log(narrowText.c_str(), level);
}

void CLogger::vlogf(ELOG_LEVEL level, const char* format, va_list args)
{
    if (level < m_logLevel)
    {
        return;
    }
    // The arguments may be needed twice: once for the event, once for print.
    va_list printArgs;
    va_copy(printArgs, args);
    bool handled = false;
    if (m_receiver)
    {
        char buffer[BufferSize];
        // Only the event's text is cut to fit; printing formats the whole message again.
        vsnprintf(buffer, FormatLimit, format, args);
        handled = deliver(buffer, level);
    }
    if (!handled)
    {
        os::Printer::vprint(format, printArgs);
    }
    va_end(printArgs);
}

} // namespace travik
