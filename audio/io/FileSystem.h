#pragma once

#include "audio/io/MeltoAllocated.h"

#include <cstdint>
#include <list>

namespace melto
{

// Access modes and the stdio mode strings they open with; the audio engine
// reads everything with MELTO_FILE_READ_BINARY.
enum MeltoFileAccessMode : int
{
    MELTO_FILE_READ = 0,
    MELTO_FILE_WRITE = 1,
    MELTO_FILE_APPEND = 2,
    MELTO_FILE_READ_UPDATE = 3,
    MELTO_FILE_WRITE_UPDATE = 4,
    MELTO_FILE_APPEND_UPDATE = 5,
    MELTO_FILE_READ_BINARY = 6,
    MELTO_FILE_WRITE_BINARY = 7,
    MELTO_FILE_APPEND_BINARY = 8,
    MELTO_FILE_READ_UPDATE_BINARY = 9,
    MELTO_FILE_WRITE_UPDATE_BINARY = 10,
    MELTO_FILE_APPEND_UPDATE_BINARY = 11,
};

enum MeltoFileSeekOrigin : int
{
    MELTO_SEEK_SET = 0,
    MELTO_SEEK_CUR = 1,
    MELTO_SEEK_END = 2,
};

// The six calls through which every file of the audio engine is reached.
struct MeltoIOFunctions
{
    int (*read)(void* buffer, int itemSize, int count, void* handle);
    int (*write)(const void* data, int itemSize, int count, void* handle);
    int (*seek)(void* handle, int offset, int origin);
    int (*tell)(void* handle);
    void* (*open)(const char* path, int mode);
    int (*close)(void* handle);
};

// A file opened through the audio file system; returned through CloseFile.
class FileInterface : public MeltoAllocated
{
public:
    FileInterface(const char* path, void* handle);
    virtual ~FileInterface() = default;

    // Returns the items read.
    virtual int Read(void* buffer, int itemSize, int count);
    // 0 on success.
    virtual int Seek(int offset, MeltoFileSeekOrigin origin);
    virtual int Tell();
    virtual int Write(const void* data, int itemSize, int count);
    virtual const char* GetFilePath() { return m_path.c_str(); }
    virtual void* GetFilePtr() { return m_handle; }

protected:
    MeltoString m_path;
    void* m_handle;
};

// A read-only window over a file: one stored entry of the sound archive. The
// handle belongs to the window alone.
class FileLimited : public FileInterface
{
public:
    FileLimited(const char* path, void* handle, int32_t baseOffset, int32_t size);

    int Read(void* buffer, int itemSize, int count) override;
    int Seek(int offset, MeltoFileSeekOrigin origin) override;
    int Tell() override { return m_position; }
    int Write(const void*, int, int) override { return 0; }

private:
    int32_t m_baseOffset;
    int32_t m_size;
    int32_t m_position = 0;
};

class CZipReader;

// The audio engine's own file system: plain files, and the stored entries of
// one zip archive. A process-wide singleton.
class FileSystemInterface : public MeltoAllocated
{
public:
    static FileSystemInterface* GetInstance();
    static void DestroyInstance();

    virtual ~FileSystemInterface();

    // The top of the directory stack followed by the name; a loose file comes
    // before the archive unless the archive was set to come first. Null when
    // neither has it.
    virtual FileInterface* OpenFile(const char* name, MeltoFileAccessMode mode);
    // -1 for null, else 0; the file object is destroyed.
    virtual int CloseFile(FileInterface* file);
    // Replaces the archive; -1 when the new one does not open.
    virtual int SetArchive(const char* path, bool ignoreCase, bool ignorePaths, bool archiveFirst);
    virtual int PushDirectory(const char* directory);
    virtual void PopDirectory();

    // Copies the path up to and including its last "/" into the destination.
    static int GetDirectory(char* destination, int capacity, const char* path);

    static MeltoIOFunctions m_IOFunc;

protected:
    FileSystemInterface() = default;

private:
    FileInterface* OpenArchiveEntry(const MeltoString& name, MeltoFileAccessMode mode);
    FileInterface* Wrap(FileInterface* file, void* handle);

    bool m_archiveFirst = false;
    CZipReader* m_archive = nullptr;
    std::list<MeltoString, MeltoAllocator<MeltoString>> m_directories;

    static FileSystemInterface* s_instance;
};

// The only implementation: C stdio behind the six calls.
class FileSystemStdio : public FileSystemInterface
{
public:
    FileSystemStdio();
};

FileSystemInterface* MeltoNewFileSystem();

} // namespace melto
