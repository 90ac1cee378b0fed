#pragma once

#include "engine/core/ILogger.h"

namespace travik
{

class IEventReceiver;

// Turns messages at or above its level into log events for an event receiver;
// messages that no receiver handles go to Printer::print.
class CLogger : public ILogger
{
public:
    // The receiver is not owned (null allowed).
    explicit CLogger(IEventReceiver* receiver);

    ELOG_LEVEL getLogLevel() const override { return m_logLevel; }
    void setLogLevel(ELOG_LEVEL level) override { m_logLevel = level; }
    void log(const char* text, ELOG_LEVEL level) override;
    void log(const char* text, const char* hint, ELOG_LEVEL level) override;
    void log(const wchar_t* text, const wchar_t* hint, ELOG_LEVEL level) override;
    void log(const wchar_t* text, ELOG_LEVEL level) override;
    void vlogf(ELOG_LEVEL level, const char* format, va_list args) override;

    void setReceiver(IEventReceiver* receiver) { m_receiver = receiver; }

    // Size of the buffer a formatted message is written into; the message
    // keeps at most FormatLimit - 1 characters.
    static constexpr int BufferSize = 4000;
    static constexpr int FormatLimit = 3998;

private:
    bool deliver(const char* text, ELOG_LEVEL level);

    ELOG_LEVEL m_logLevel = ELL_INFORMATION;
    IEventReceiver* m_receiver;
};

} // namespace travik
