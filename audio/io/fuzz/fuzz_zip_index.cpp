// Indexes fuzzed bytes as the sound archive and reads every entry it serves
// under a handful of names, through the real stdio calls over a memory file.
#include "audio/io/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

using namespace melto;

namespace
{

const uint8_t* g_data = nullptr;
std::size_t g_size = 0;

void* openFuzzInput(const char*, int)
{
    if (g_size == 0)
        return nullptr;
    return fmemopen(const_cast<uint8_t*>(g_data), g_size, "rb");
}

void readWhole(FileInterface* file)
{
    char buffer[64];
    while (file->Read(buffer, 1, sizeof(buffer)) > 0)
    {
    }
    file->Seek(-1, MELTO_SEEK_END);
    file->Read(buffer, 3, 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    g_data = data;
    g_size = size;
    FileSystemInterface* fileSystem = FileSystemInterface::GetInstance();
    FileSystemInterface::m_IOFunc.open = openFuzzInput;
    if (fileSystem->SetArchive("fuzz.zip", true, true, true) == 0)
    {
        for (const char* name : {"a", "a.wav", "b.wav", "x/A.WAV", "engine.wav"})
        {
            if (FileInterface* file = fileSystem->OpenFile(name, MELTO_FILE_READ_BINARY))
            {
                readWhole(file);
                fileSystem->CloseFile(file);
            }
        }
    }
    FileSystemInterface::DestroyInstance();
    return 0;
}
