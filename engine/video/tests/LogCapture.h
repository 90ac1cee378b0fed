/*
 * Collects engine log messages in a list while an object of this class lives, so that tests can
 * check them. The constructor swaps itself in as the logger and the destructor puts the old one
 * back.
 */
#pragma once

#include "engine/core/Printer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace travik::video::test
{

// Installs itself as the engine logger for one scope and keeps every message,
// a message with a hint as "text: hint".
class CLogCapture : public ILogger
{
public:
    struct SEntry
    {
        std::string text;
        ELOG_LEVEL level;
    };

    // Swapping and remembering go together, so captures can nest if they end in reverse order.
    CLogCapture() : m_previous(os::Printer::Logger.exchange(this)) {}
    ~CLogCapture() override { os::Printer::Logger.store(m_previous); }

    ELOG_LEVEL getLogLevel() const override { return ELL_INFORMATION; }
    void setLogLevel(ELOG_LEVEL) override {}
    void log(const char* text, ELOG_LEVEL level) override { entries.push_back({text, level}); }
    void log(const char* text, const char* hint, ELOG_LEVEL level) override
    {
        entries.push_back({std::string(text) + ": " + hint, level});
    }
    void log(const wchar_t*, const wchar_t*, ELOG_LEVEL level) override
    {
        // Wide text is not converted; a fixed marker and the level are kept.
        entries.push_back({"(wide)", level});
    }
    void log(const wchar_t*, ELOG_LEVEL level) override { entries.push_back({"(wide)", level}); }
    void vlogf(ELOG_LEVEL level, const char* format, va_list args) override
    {
        // Longer messages are cut to 511 characters.
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        entries.push_back({text, level});
    }

    // One line per message, each ending in a newline.
    std::string joined() const
    {
        std::string all;
        for (const SEntry& e : entries)
        {
            all += e.text + "\n";
        }
        return all;
    }

    std::vector<SEntry> entries;

private:
    ILogger* m_previous;
};

} // namespace travik::video::test
