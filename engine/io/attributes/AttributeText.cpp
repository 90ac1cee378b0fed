/*
 * Turns numbers into text and text into numbers or flags for the attribute classes. The functions
 * keep no state, and a null text gives 0 or false instead of being read.
 */
#include "engine/io/attributes/AttributeText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <strings.h>

namespace travik::io
{

core::stringc floatToText(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    // to_chars writes no terminator, so the text's end comes from result.ptr.
    return core::stringc(buffer, result.ptr);
}

std::int32_t truncateToInt(float value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    // The largest int, 2147483647, has no exact float; 2147483648 is the first float past the
    // range.
    if (value >= 2147483648.0f)
    {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0f)
    {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t textToInt(const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max())
    {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min())
    {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

bool textIsTrue(const char* text)
{
    return text != nullptr && strcasecmp(text, "true") == 0;
}

} // namespace travik::io
