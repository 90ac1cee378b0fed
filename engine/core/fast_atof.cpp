#include "engine/core/fast_atof.h"

#include <cmath>
#include <cstdint>

namespace travik::core
{

const float fast_atof_table[16] = {0.f,   0.1f,  0.01f,  0.001f, 0.0001f, 1e-5f,  1e-6f,  1e-7f,
                                   1e-8f, 1e-9f, 1e-10f, 1e-11f, 1e-12f,  1e-13f, 1e-14f, 1e-15f};

namespace
{

constexpr int MaxFractionDigits = 15;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Accumulated in double, which is exact far beyond 32 bits, so long digit runs
// give a large value instead of one that wrapped around.
float readWholeNumber(const char*& p)
{
    double value = 0;
    for (; isDigit(*p); ++p)
    {
        value = value * 10 + (*p - '0');
    }
    return static_cast<float>(value);
}

// Digits past the fifteenth cannot change a float and have no scale in the
// table: they are consumed and ignored.
float readFraction(const char*& p)
{
    std::uint64_t digits = 0;
    int count = 0;
    for (; isDigit(*p); ++p)
    {
        if (count < MaxFractionDigits)
        {
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
            ++count;
        }
    }
    return static_cast<float>(digits) * fast_atof_table[count];
}

bool isExponentStart(const char* p)
{
    if (*p != 'e')
    {
        return false;
    }
    const char* digits = (p[1] == '-' || p[1] == '+') ? p + 2 : p + 1;
    return isDigit(*digits);
}

float readExponentScale(const char*& p)
{
    const bool negative = *p == '-';
    if (negative || *p == '+')
    {
        ++p;
    }
    const float exponent = readWholeNumber(p);
    return std::pow(10.0f, negative ? -exponent : exponent);
}

} // namespace

const char* fast_atof_move(const char* text, float& out)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
    {
        ++p;
    }
    float value = readWholeNumber(p);
    if (*p == '.')
    {
        ++p;
        value += readFraction(p);
    }
    // The exponent is also taken without a fraction and with a '+', as "%g"
    // writes large and small magnitudes ("1e-05", "3.40282e+38"); an 'e'
    // without digits is not part of the number.
    if (isExponentStart(p))
    {
        ++p;
        const float scale = readExponentScale(p);
        // Zero stays zero whatever the exponent (0 times infinity is NaN).
        if (value != 0.0f)
        {
            value *= scale;
        }
    }
    out = negative ? -value : value;
    return p;
}

float fast_atof(const char* text)
{
    float value = 0;
    fast_atof_move(text, value);
    return value;
}

} // namespace travik::core
