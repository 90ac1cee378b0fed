#pragma once

#include "engine/core/IReferenceCounted.h"

#include <cstdarg>
#include <cstdint>

namespace travik
{

// Severity of a log message; a higher value is more severe. A logger drops
// messages below its own level, so ELL_NONE silences it.
enum ELOG_LEVEL : std::int32_t
{
    ELL_INFORMATION = 1,
    ELL_WARNING = 2,
    ELL_ERROR = 3,
    ELL_NONE = 4
};

class ILogger : public IReferenceCounted
{
public:
    virtual ELOG_LEVEL getLogLevel() const = 0;
    virtual void setLogLevel(ELOG_LEVEL level) = 0;
    virtual void log(const char* text, ELOG_LEVEL level) = 0;
    virtual void log(const char* text, const char* hint, ELOG_LEVEL level) = 0;
    virtual void log(const wchar_t* text, const wchar_t* hint, ELOG_LEVEL level) = 0;
    virtual void log(const wchar_t* text, ELOG_LEVEL level) = 0;
    virtual void vlogf(ELOG_LEVEL level, const char* format, va_list args) = 0;

    void logf(ELOG_LEVEL level, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

} // namespace travik
