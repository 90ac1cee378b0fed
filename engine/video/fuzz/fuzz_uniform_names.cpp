// Feeds bytes to the uniform-name rules as a name. The answer may not change
// when "[]" is put in front (an empty bracket adds nothing to the key, but it
// sends the name down the byte-at-a-time path), when digits or an array index
// are put around it or when letters are upper-cased. The bytes given with their length, zero
// bytes included, answer as the C string up to the first zero does. Names
// are exactly sized heap copies, so that a read past their end shows.
#include "engine/video/material/ShaderParameterNames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace
{

travik::video::E_SHADER_PARAMETER_TYPE guessExactCopy(std::string_view bytes)
{
    const auto copy = std::make_unique<char[]>(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return travik::video::guessShaderParameterType(std::string_view(copy.get(), bytes.size()));
}

} // namespace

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
    const std::string text(name.get());
    const std::string variants[] = {"[]" + text,       "7" + text,   "7" + text + "7",
                                    "[]" + text + "7", text + "[0]", "7" + text + "7[12]"};
    for (const std::string& variant : variants)
    {
        if (guessShaderParameterType(variant.c_str()) != type || guessExactCopy(variant) != type)
        {
            std::abort();
        }
    }
    std::string upper(text);
    for (char& c : upper)
    {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (guessShaderParameterType(upper.c_str()) != type ||
        guessExactCopy(std::string_view(reinterpret_cast<const char*>(data), size)) != type)
    {
        std::abort();
    }
    return 0;
}
