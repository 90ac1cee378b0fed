/*
 * Records log messages in memory so that tests can check what the engine reported. Construction
 * swaps the catcher in as the global logger and destruction puts the former one back; in between,
 * each log overload reduces its arguments to one narrow string and appends it with its level. The
 * query methods scan that list in order of arrival and leave it unchanged.
 */
#include "engine/testing/LogCatcher.h"

#include "engine/core/Printer.h"

#include <algorithm>
#include <cstdio>

namespace travik::test
{
namespace
{

// Wide messages are kept as their ASCII characters, '?' for the rest.
std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
    {
        // The test above zero also turns away negative values where wchar_t is signed. A null text
        // never enters the loop and gives an empty string.
        out += *text > 0 && *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

} // namespace

// The exchange installs this logger and fetches the former one in a single step. The entries
// member is declared earlier, so it already exists when messages can arrive.
CLogCatcher::CLogCatcher() : m_previous(os::Printer::Logger.exchange(this)) {}

CLogCatcher::~CLogCatcher()
{
    // Restores unconditionally, so nested catchers must end in reverse order of their creation.
    os::Printer::Logger.store(m_previous);
}

void CLogCatcher::log(const char* text, ELOG_LEVEL level)
{
    entries.push_back({text != nullptr ? text : "", level});
}

void CLogCatcher::log(const char* text, const char* hint, ELOG_LEVEL level)
{
    // The separator stays even when the hint is null: "load" becomes "load: ".
    entries.push_back(
        {std::string(text != nullptr ? text : "") + ": " + (hint != nullptr ? hint : ""), level});
}

void CLogCatcher::log(const wchar_t* text, const wchar_t* hint, ELOG_LEVEL level)
{
    entries.push_back({narrow(text) + ": " + narrow(hint), level});
}

void CLogCatcher::log(const wchar_t* text, ELOG_LEVEL level)
{
    entries.push_back({narrow(text), level});
}

void CLogCatcher::vlogf(ELOG_LEVEL level, const char* format, va_list args)
{
    va_list measure;
    // Measuring consumes an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // One extra character takes the terminator, which pop_back then drops: "%d" with 42 measures
    // 2, formats into 3 and keeps "42". A negative length, meaning a formatting error, counts as
    // 0.
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    entries.push_back({text, level});
}

std::vector<std::string> CLogCatcher::texts() const
{
    std::vector<std::string> out;
    for (const SEntry& entry : entries)
    {
        out.push_back(entry.text);
    }
    return out;
}

std::string CLogCatcher::joined() const
{
    std::string all;
    for (const SEntry& entry : entries)
    {
        all += entry.text + "\n";
    }
    return all;
}

std::size_t CLogCatcher::count(ELOG_LEVEL level) const
{
    return static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [level](const SEntry& entry) { return entry.level == level; }));
}

bool CLogCatcher::contains(const std::string& part) const
{
    // An empty part matches as soon as there is one entry; with no entries the result is false.
    return std::any_of(entries.begin(), entries.end(),
                       [&part](const SEntry& entry) { return entry.text.find(part) != std::string::npos; });
}

} // namespace travik::test
