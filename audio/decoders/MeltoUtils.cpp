/*
 * Turns a file name into a sound handle by one of several routes: streamed from the file, read
 * into memory first, converted to raw PCM, or loaded asynchronously. The Ex loader picks the route
 * from its flags, and the auto-detecting loaders derive the decoder type from the extension before
 * they call the plain or the Ex loader. Each route hands a stream type, its parameter and the
 * decoder type to the engine singleton, which creates the source.
 */
#include "audio/decoders/MeltoUtils.h"

#include "audio/decoders/Decoder.h"
#include "audio/decoders/Factories.h"
#include "audio/engine/MeltoEngine.h"
#include "audio/io/FileSystem.h"
#include "audio/io/MeltoLog.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <algorithm>
#include <cstring>

namespace melto
{

int MeltoUtils::GetDecoderTypeFromExtension(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot)
        return -1;
    // Three letters and the terminator that the zero fill leaves in place, so strcmp below sees a
    // finished string.
    char extension[4] = {};
    const std::size_t length = std::strlen(dot + 1);
    if (length != 3)
        return -1;
    for (std::size_t i = 0; i < length; ++i)
    {
        // The signed type makes bytes from 0x80 up negative on every platform, so they fall under
        // the limit as well. 'W' is 87 and becomes 119, 'w'.
        const signed char c = static_cast<signed char>(dot[1 + i]);
        extension[i] = static_cast<char>(c <= 96 ? c + 32 : c);
    }
    const char* const known[] = {"wav", "ogg", "mpc", "mln"};
    const int types[] = {MELTO_DECODER_WAV, MELTO_DECODER_VORBIS, MELTO_DECODER_MUSEPACK,
                         MELTO_DECODER_NATIVE_MUSIC};
    for (int i = 0; i < 4; ++i)
    {
        if (std::strcmp(extension, known[i]) == 0)
            return types[i];
    }
    return -1;
}

bool MeltoUtils::ReadWholeFile(const char* path, unsigned char*& block, int32_t& size)
{
    block = nullptr;
    size = 0;
    FileSystemInterface* fileSystem = FileSystemInterface::GetInstance();
    FileInterface* file = path && fileSystem ? fileSystem->OpenFile(path, MELTO_FILE_READ_BINARY) : nullptr;
    if (!file)
    {
        MeltoLog("%s: the file does not open", path ? path : "(null)");
        return false;
    }
    // A failed seek gives -1, which skips the allocation and the read loop but still reaches
    // CloseFile below.
    const int32_t length = file->Seek(0, MELTO_SEEK_END) == 0 ? file->Tell() : -1;
    unsigned char* data = nullptr;
    if (length > 0 && file->Seek(0, MELTO_SEEK_SET) == 0)
        data = static_cast<unsigned char*>(MeltoAlloc(static_cast<std::size_t>(length)));
    int32_t got = 0;
    while (data && got < length)
    {
        // Asks for at most 64 KiB at a time and goes on from what has arrived, so short reads are
        // no error.
        const int chunk = file->Read(data + got, 1, std::min(length - got, 65536));
        if (chunk <= 0)
            break;
        got += chunk;
    }
    fileSystem->CloseFile(file);
    // A file that ends early still counts as read: if 100000 bytes were expected and reading stops
    // after 65536, the size reported is 65536.
    if (!data || got <= 0)
    {
        MeltoFree(data);
        return false;
    }
    block = data;
    size = got;
    return true;
}

DataHandle MeltoUtils::LoadDataSourceFromFile(const char* path, int decoderType, int group)
{
    if (!path)
        return DataHandle();
    return MeltoEngine::GetMeltoEngine()->LoadDataSource(MELTO_STREAM_C_FILE, const_cast<char*>(path),
                                                         decoderType, nullptr, group);
}

DataHandle MeltoUtils::LoadDataSourceFromFileToRAM(const char* path, int decoderType, int group)
{
    // The engine frees the block with the stream; it takes no stream for a
    // decoder it does not have, so the block is not read for one.
    if (!BuiltInDecoderFactory(decoderType))
        return DataHandle();
    unsigned char* block = nullptr;
    StreamMemoryBufferParams params;
    if (!ReadWholeFile(path, block, params.size))
        return DataHandle();
    params.data = block;
    // With this set the block belongs to the stream, so it is not freed here after the call.
    params.owning = true;
    return MeltoEngine::GetMeltoEngine()->LoadDataSource(MELTO_STREAM_MEMORY_BUFFER, &params, decoderType,
                                                         nullptr, group);
}

DataHandle MeltoUtils::LoadDataSourceFromFileAsRAW(const char* path, int decoderType, int group)
{
    MeltoEngine* engine = MeltoEngine::GetMeltoEngine();
    DataHandle streamed = LoadDataSourceFromFile(path, decoderType, group);
    if (!engine->IsValid(streamed))
        return DataHandle();
    DataHandle raw = engine->ConvertToRawSource(streamed);
    // The streamed source only fed the conversion, so it is released whether or not a raw one came
    // out.
    engine->ReleaseDatasource(streamed);
    return raw;
}

DataHandle MeltoUtils::LoadDataSourceFromFileEx(const char* path, int decoderType,
                                                MeltoSourceLoadingFlags flags, int group)
{
    // The order of the tests decides between combined flags: 0x10001 loads asynchronously and 3
    // loads into memory. Raw PCM needs the exact value 2, so 6 falls through to streaming.
    if (flags & MELTO_LOAD_ASYNC)
    {
        if (!path)
            return DataHandle();
        return MeltoEngine::GetMeltoEngine()->LoadDataSourceAsync(
            MELTO_STREAM_C_FILE, const_cast<char*>(path), decoderType, nullptr, group, flags);
    }
    if (flags & MELTO_LOAD_TO_RAM)
        return LoadDataSourceFromFileToRAM(path, decoderType, group);
    if (flags == MELTO_LOAD_AS_RAW)
        return LoadDataSourceFromFileAsRAW(path, decoderType, group);
    return LoadDataSourceFromFile(path, decoderType, group);
}

DataHandle MeltoUtils::LoadDataSourceFromFileAutoDetectDecoder(const char* path, int group)
{
    const int decoderType = GetDecoderTypeFromExtension(path);
    // The -1 for an unknown extension stops here and is never passed on as a decoder type.
    return decoderType < 0 ? DataHandle() : LoadDataSourceFromFile(path, decoderType, group);
}

DataHandle MeltoUtils::LoadDataSourceFromFileAutoDetectDecoderEx(const char* path, int group,
                                                                 MeltoSourceLoadingFlags flags,
                                                                 DataHandleUserData*)
{
    const int decoderType = GetDecoderTypeFromExtension(path);
    return decoderType < 0 ? DataHandle() : LoadDataSourceFromFileEx(path, decoderType, flags, group);
}

} // namespace melto
