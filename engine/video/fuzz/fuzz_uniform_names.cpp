// Feeds bytes to the uniform-name rules as a name. The answer may not change
// when a digit is put in front (digits never reach the key, but they send the
// name down the byte-at-a-time path) or when letters are upper-cased, and the
// name is an exactly sized heap copy, so that a read past its end shows.
#include "engine/video/material/ShaderParameterNames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace travik::video;
    const std::size_t length = strnlen(reinterpret_cast<const char*>(data), size);
    const auto name = std::make_unique<char[]>(length + 1);
    std::memcpy(name.get(), data, length);
    const E_SHADER_PARAMETER_TYPE type = guessShaderParameterType(name.get());
    if (type != ESPT_NONE && type >= ESPT_COUNT)
    {
        std::abort();
    }
    const std::string withDigit = "7" + std::string(name.get());
    if (guessShaderParameterType(withDigit.c_str()) != type)
    {
        std::abort();
    }
    std::string upper(name.get());
    for (char& c : upper)
    {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (guessShaderParameterType(upper.c_str()) != type)
    {
        std::abort();
    }
    return 0;
}
