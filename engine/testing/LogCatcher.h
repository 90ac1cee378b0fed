#pragma once

#include "engine/core/ILogger.h"

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

namespace travik::test
{

// Installs itself as the engine's logger for its lifetime and keeps every
// message, formatted, a message with a hint as "text: hint"; the logger that
// was installed before comes back when it goes.
class CLogCatcher : public ILogger
{
public:
    struct SEntry
    {
        std::string text;
        ELOG_LEVEL level;
    };

    CLogCatcher();
    ~CLogCatcher() override;
    CLogCatcher(const CLogCatcher&) = delete;
    CLogCatcher& operator=(const CLogCatcher&) = delete;

    ELOG_LEVEL getLogLevel() const override { return ELL_INFORMATION; }
    void setLogLevel(ELOG_LEVEL) override {}
    void log(const char* text, ELOG_LEVEL level) override;
    void log(const char* text, const char* hint, ELOG_LEVEL level) override;
    void log(const wchar_t* text, const wchar_t* hint, ELOG_LEVEL level) override;
    void log(const wchar_t* text, ELOG_LEVEL level) override;
    void vlogf(ELOG_LEVEL level, const char* format, va_list args) override;

    // The texts alone, in order.
    std::vector<std::string> texts() const;
    // Every text, each ending in a line feed.
    std::string joined() const;
    // The number of messages at exactly this level.
    std::size_t count(ELOG_LEVEL level) const;
    // Whether some message contains the text.
    bool contains(const std::string& part) const;

    std::vector<SEntry> entries;

private:
    ILogger* m_previous;
};

} // namespace travik::test
