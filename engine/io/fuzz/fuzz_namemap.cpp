// Feeds bytes to the file-name map reader: the first byte is the key, the rest
// the stored map.
#include "engine/io/CFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    travik::io::CFileSystem::NameMap map;
    travik::io::CFileSystem::readFileMap(bytes.data(), bytes.size(), data[0], "prefix/", map);
    return 0;
}
