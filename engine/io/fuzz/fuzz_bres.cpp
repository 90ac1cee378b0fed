// Feeds bytes to the resource-image loader, streamed and in place, and reads
// through what it resolves. A companion request streams the same bytes again,
// so an image may refer to another copy of itself.
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/archive/ResFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using travik::res::File;
using travik::res::Ref;

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;
std::vector<std::unique_ptr<File>> g_companions;
volatile std::uint32_t g_sink = 0;

class MemoryReader : public travik::res::FileReader
{
public:
    MemoryReader() : m_file(g_data, static_cast<std::int32_t>(g_size), "fuzz", false) {}
    long tell() override { return m_file.getPos(); }
    int read(void* buffer, unsigned int size) override { return m_file.read(buffer, size); }
    bool seek(long offset, bool relative) override
    {
        return m_file.seek(static_cast<std::int32_t>(offset), relative);
    }
    long getSize() override { return m_file.getSize(); }

private:
    travik::io::CMemoryReadFile m_file;
};

void stream(File& file)
{
    MemoryReader reader;
    file.Init(&reader);
}

void loadCompanion(const char*)
{
    g_companions.push_back(std::make_unique<File>());
    stream(*g_companions.back());
}

// Treats the root's first words as references of every kind.
void walk(File& file)
{
    if (!file.isValid())
    {
        return;
    }
    const std::uint32_t* words = file.get(Ref<std::uint32_t>{file.getHeader().stringTableEnd}, 8);
    for (int i = 0; words && i < 8; ++i)
    {
        if (const char* text = file.getString(Ref<char>{words[i]}))
        {
            g_sink = g_sink + static_cast<std::uint32_t>(std::strlen(text));
        }
        if (const std::uint32_t* target = file.get(Ref<std::uint32_t>{words[i]}, 4))
        {
            g_sink = g_sink + target[0] + target[3];
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g_data = data;
    g_size = size;
    File::ExternalFileLoader = &loadCompanion;
    {
        File streamed;
        stream(streamed);
        walk(streamed);
        streamed.freeSegment(0);
        walk(streamed);
    }
    g_companions.clear();
    std::vector<std::uint32_t> buffer((size + 3) / 4);
    if (size > 0)
    {
        std::memcpy(buffer.data(), data, size);
    }
    File inPlace;
    inPlace.Init(buffer.data(), static_cast<std::uint32_t>(size));
    walk(inPlace);
    return 0;
}
