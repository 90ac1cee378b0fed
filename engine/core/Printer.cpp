/*
 * Passes log calls on to whichever logger the atomic pointer holds, and drops them when it is
 * null. The variadic forms pack their arguments into a va_list, which ends up in the logger's
 * vlogf.
 */
#include "engine/core/Printer.h"

namespace travik
{

void ILogger::logf(ELOG_LEVEL level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlogf(level, format, args);
    va_end(args);
}

namespace os
{

std::atomic<ILogger*> Printer::Logger{nullptr};

void Printer::log(const char* text, ELOG_LEVEL level)
{
    // One load serves both the test and the call, so the pointer cannot turn null in between; the
    // logger must outlive calls already under way.
    if (ILogger* logger = Logger.load())
    {
        logger->log(text, level);
    }
}

void Printer::log(const char* text, const char* hint, ELOG_LEVEL level)
{
    if (ILogger* logger = Logger.load())
    {
        logger->log(text, hint, level);
    }
}

void Printer::log(const wchar_t* text, ELOG_LEVEL level)
{
    if (ILogger* logger = Logger.load())
    {
        logger->log(text, level);
    }
}

namespace
{

void vlogToInstalled(ELOG_LEVEL level, const char* format, va_list args)
{
    if (ILogger* logger = Printer::Logger.load())
    {
        logger->vlogf(level, format, args);
    }
}

} // namespace

void Printer::logf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlogToInstalled(ELL_INFORMATION, format, args);
    va_end(args);
}

void Printer::logf(ELOG_LEVEL level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vlogToInstalled(level, format, args);
    va_end(args);
}

void Printer::print(const char*, ...) {}

void Printer::vprint(const char*, va_list) {}

ELOG_LEVEL Printer::getLogLevel()
{
    ILogger* logger = Logger.load();
    return logger ? logger->getLogLevel() : ELL_NONE;
}

void Printer::setLogLevel(ELOG_LEVEL level)
{
    // With no logger installed the level is dropped, not kept for a logger installed later.
    if (ILogger* logger = Logger.load())
    {
        logger->setLogLevel(level);
    }
}

} // namespace os
} // namespace travik
