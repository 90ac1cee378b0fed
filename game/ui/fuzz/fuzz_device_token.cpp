// The device token file in the save folder: any bytes a damaged or edited
// file may hold. A token is taken only as five digits or capital letters,
// exactly as the file holds them.
#include "game/ui/MenuSignIn.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    static const std::string path = [] {
        std::string made = "/tmp/nl_fuzz_device_token_" + std::to_string(getpid()) + ".txt";
        std::atexit([] { std::remove(("/tmp/nl_fuzz_device_token_" + std::to_string(getpid()) + ".txt").c_str()); });
        return made;
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    char token[MenuSignIn::kDeviceTokenLength + 1];
    std::memset(token, 'x', sizeof token);
    if (MenuSignIn::ReadDeviceToken(path, token))
    {
        // Taken only as the file holds it, and ended.
        if (size != MenuSignIn::kDeviceTokenLength || std::memcmp(token, data, size) != 0 || token[size] != '\0')
            std::abort();
    }
    return 0;
}
