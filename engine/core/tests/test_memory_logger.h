/*
 * Captures engine log output in memory for a test to inspect. The constructor publishes the object
 * through the global Printer::Logger pointer and the destructor stores null there, so a logger
 * installed earlier is not restored. Narrow messages are appended to one list in arrival order,
 * whatever their level; wide ones are dropped.
 */
#pragma once

#include "engine/core/ILogger.h"
#include "engine/core/Printer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace travik::test
{

// Keeps every message it is given, and installs itself as the engine's logger
// for its lifetime.
class CRecordingLogger : public ILogger
{
public:
    CRecordingLogger() { os::Printer::Logger.store(this); }
    ~CRecordingLogger() override { os::Printer::Logger.store(nullptr); }

    ELOG_LEVEL getLogLevel() const override { return ELL_INFORMATION; }
    void setLogLevel(ELOG_LEVEL) override {}
    void log(const char* text, ELOG_LEVEL level) override { Messages.push_back({text, level}); }
    void log(const char* text, const char* hint, ELOG_LEVEL level) override
    {
        Messages.push_back({std::string(text) + ": " + hint, level});
    }
    void log(const wchar_t*, const wchar_t*, ELOG_LEVEL) override {}
    void log(const wchar_t*, ELOG_LEVEL) override {}
    void vlogf(ELOG_LEVEL level, const char* format, va_list args) override
    {
        char text[512];
        // vsnprintf cuts the text to 511 characters plus the terminator, so a longer message is
        // stored shortened.
        std::vsnprintf(text, sizeof(text), format, args);
        Messages.push_back({text, level});
    }

    struct SMessage
    {
        std::string Text;
        ELOG_LEVEL Level;
    };
    std::vector<SMessage> Messages;
};

} // namespace travik::test
