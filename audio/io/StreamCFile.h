#pragma once

#include "audio/io/Stream.h"

namespace melto
{

class FileInterface;
class FileSystemInterface;

// A file reached through the audio file system; every cursor opens it anew.
class StreamCFile : public StreamInterface
{
public:
    explicit StreamCFile(const char* path);

    // Takes the size from the file; a file that does not open has size 0.
    void Init() override;
    StreamCursorInterface* CreateNewCursor() override;
    void DestroyCursor(StreamCursorInterface* cursor) override { delete cursor; }
    int GetType() override { return MELTO_STREAM_C_FILE; }

    const char* Path() const { return m_path.c_str(); }
    FileSystemInterface* FileSystem() const { return m_fileSystem; }

private:
    MeltoString m_path;
    FileSystemInterface* m_fileSystem = nullptr;
};

class StreamCFileCursor : public StreamCursorInterface
{
public:
    explicit StreamCFileCursor(StreamCFile* stream) : m_stream(stream) {}
    ~StreamCFileCursor() override { Shutdown(); }

    // Opens the stream's file; the cursor stays usable (and empty) when that fails.
    void Init() override;
    void Shutdown() override;
    int Seek(int offset, int origin) override;
    bool IsSeekable() override { return true; }
    int Tell() override;
    int Read(unsigned char* buffer, int count) override;
    // True from the last byte on: one byte before the end of the file.
    bool EndOfStream() override;

private:
    StreamCFile* m_stream;
    FileInterface* m_file = nullptr;
    int32_t m_position = -1;
};

// Takes a const char* path; null gives an empty path.
StreamInterface* StreamCFileFactory(void* path);

} // namespace melto
