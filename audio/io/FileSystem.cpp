/*
 * Opens, reads, seeks and closes files for the audio engine through one shared table of function
 * pointers, and presents stored entries of a zip archive as files of their own. The table is empty
 * until a FileSystemStdio is constructed, which the first GetInstance does. OpenFile puts the top
 * directory before the name, tries the loose file and the archive in the configured order, and
 * wraps the resulting handle in a file object. That object does not close its handle when deleted,
 * so it must go back through CloseFile.
 */
#include "audio/io/FileSystem.h"

#include "audio/io/ZipReader.h"

#include <cstdio>
#include <cstring>

namespace melto
{

namespace
{

// Indexed by MeltoFileAccessMode, so the order must match the enum: MELTO_FILE_READ_BINARY is 6
// and selects "rb".
const char* const kModeStrings[] = {"r", "w", "a", "r+", "w+", "a+", "rb", "wb", "ab", "r+b", "w+b", "a+b"};

int readStdIO(void* buffer, int itemSize, int count, void* handle)
{
    return static_cast<int>(std::fread(buffer, static_cast<std::size_t>(itemSize),
                                       static_cast<std::size_t>(count), static_cast<FILE*>(handle)));
}

int writeStdIO(const void* data, int itemSize, int count, void* handle)
{
    return static_cast<int>(std::fwrite(data, static_cast<std::size_t>(itemSize),
                                        static_cast<std::size_t>(count), static_cast<FILE*>(handle)));
}

int seekStdIO(void* handle, int offset, int origin)
{
    // An origin that is neither CUR nor END is treated as SET.
    const int whence = origin == MELTO_SEEK_CUR ? SEEK_CUR : origin == MELTO_SEEK_END ? SEEK_END : SEEK_SET;
    return std::fseek(static_cast<FILE*>(handle), offset, whence);
}

int tellStdIO(void* handle)
{
    return static_cast<int>(std::ftell(static_cast<FILE*>(handle)));
}

void* openStdIO(const char* path, int mode)
{
    // The range check keeps the mode inside kModeStrings.
    if (!path || mode < 0 || mode > MELTO_FILE_APPEND_UPDATE_BINARY)
        return nullptr;
    return std::fopen(path, kModeStrings[mode]);
}

int closeStdIO(void* handle)
{
    return std::fclose(static_cast<FILE*>(handle));
}

const MeltoIOFunctions& IO()
{
    return FileSystemInterface::m_IOFunc;
}

} // namespace

// All six pointers start as null, which is why the callers test a pointer before using it.
MeltoIOFunctions FileSystemInterface::m_IOFunc = {};
FileSystemInterface* FileSystemInterface::s_instance = nullptr;

// A string cannot be built from a null pointer, so a null path is stored as an empty one.
FileInterface::FileInterface(const char* path, void* handle) : m_path(path ? path : ""), m_handle(handle) {}

int FileInterface::Read(void* buffer, int itemSize, int count)
{
    if (!m_handle || !buffer || !IO().read || itemSize <= 0 || count <= 0)
        return 0;
    return IO().read(buffer, itemSize, count, m_handle);
}

int FileInterface::Seek(int offset, MeltoFileSeekOrigin origin)
{
    if (!m_handle || !IO().seek)
        return -1;
    return IO().seek(m_handle, offset, origin);
}

int FileInterface::Tell()
{
    if (!m_handle || !IO().tell)
        return -1;
    return IO().tell(m_handle);
}

int FileInterface::Write(const void* data, int itemSize, int count)
{
    if (!m_handle || !data || !IO().write || itemSize <= 0 || count <= 0)
        return 0;
    return IO().write(data, itemSize, count, m_handle);
}

FileLimited::FileLimited(const char* path, void* handle, int32_t baseOffset, int32_t size)
    : FileInterface(path, handle), m_baseOffset(baseOffset), m_size(size)
{
    // The handle was opened on the whole archive. Moving it to the start of the entry makes it
    // agree with m_position, which starts at 0.
    if (m_handle && IO().seek)
        IO().seek(m_handle, baseOffset, MELTO_SEEK_SET);
}

int FileLimited::Read(void* buffer, int itemSize, int count)
{
    // m_position is negative after a seek to before the window; reads then give nothing until a
    // later seek succeeds.
    if (m_position < 0 || itemSize <= 0 || count <= 0)
        return 0;
    const int64_t left = int64_t{m_size} - m_position;
    // Only whole items are delivered, and the product is taken in 64 bits so that it cannot
    // overflow. With 10 bytes left, 5 items of 4 bytes become 10 / 4 = 2 items, and the last 2
    // bytes stay unread.
    if (int64_t{itemSize} * count > left)
        count = static_cast<int>(left / itemSize);
    if (count <= 0)
        return 0;
    const int items = FileInterface::Read(buffer, itemSize, count);
    if (items > 0)
        m_position += items * itemSize;
    return items;
}

int FileLimited::Seek(int offset, MeltoFileSeekOrigin origin)
{
    int64_t target = 0;
    switch (origin)
    {
    case MELTO_SEEK_SET:
        target = offset;
        break;
    case MELTO_SEEK_CUR:
        target = int64_t{m_position} + offset;
        break;
    case MELTO_SEEK_END:
        // The offset is added to the size, so going back from the end takes a negative one: size
        // 100 and offset -10 give 90. Stream cursors count the other way.
        target = int64_t{m_size} + offset;
        break;
    default:
        return -1;
    }
    // A target equal to the size is allowed. Beyond it the position is parked at the end, where
    // Read returns 0, and the handle is not moved.
    if (target > m_size)
    {
        m_position = m_size;
        return -1;
    }
    if (target < 0)
    {
        m_position = -1;
        return -1;
    }
    // Positions inside the window become file positions here: with an entry at 1000, target 90
    // seeks to 1090. m_position follows only if that succeeds.
    const int result = FileInterface::Seek(static_cast<int>(m_baseOffset + target), MELTO_SEEK_SET);
    if (result == 0)
        m_position = static_cast<int32_t>(target);
    return result;
}

FileSystemInterface* FileSystemInterface::GetInstance()
{
    if (!s_instance)
        s_instance = MeltoNewFileSystem();
    return s_instance;
}

void FileSystemInterface::DestroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

FileSystemInterface::~FileSystemInterface()
{
    delete m_archive;
}

FileInterface* FileSystemInterface::Wrap(FileInterface* file, void* handle)
{
    // `new` yields null when memory runs out; without this close nobody would be left to release
    // the handle.
    if (!file && m_IOFunc.close)
        m_IOFunc.close(handle);
    return file;
}

FileInterface* FileSystemInterface::OpenArchiveEntry(const MeltoString& name, MeltoFileAccessMode mode)
{
    int offset = 0;
    int size = 0;
    if (!m_archive || !m_archive->getFileInfo(name.c_str(), offset, size))
        return nullptr;
    // Every entry gets its own handle on the archive file, so entries open at the same time do not
    // disturb each other's position.
    void* handle = m_IOFunc.open(m_archive->getPath(), mode);
    if (!handle)
        return nullptr;
    return Wrap(new FileLimited(name.c_str(), handle, offset, size), handle);
}

FileInterface* FileSystemInterface::OpenFile(const char* name, MeltoFileAccessMode mode)
{
    if (!name || !m_IOFunc.open)
        return nullptr;
    // Only the top directory counts, and no separator is inserted: "sounds/" and "a.wav" make
    // "sounds/a.wav", so a pushed directory has to end in "/".
    MeltoString fullName = m_directories.empty() ? MeltoString() : m_directories.back();
    fullName += name;
    if (m_archiveFirst)
    {
        if (FileInterface* entry = OpenArchiveEntry(fullName, mode))
            return entry;
    }
    if (void* handle = m_IOFunc.open(fullName.c_str(), mode))
        return Wrap(new FileInterface(fullName.c_str(), handle), handle);
    // The archive was already searched above, so a second lookup would be pointless.
    if (m_archiveFirst)
        return nullptr;
    return OpenArchiveEntry(fullName, mode);
}

int FileSystemInterface::CloseFile(FileInterface* file)
{
    if (!file)
        return -1;
    if (file->GetFilePtr() && m_IOFunc.close)
        m_IOFunc.close(file->GetFilePtr());
    delete file;
    return 0;
}

int FileSystemInterface::SetArchive(const char* path, bool ignoreCase, bool ignorePaths, bool archiveFirst)
{
    // The old archive goes before the new one is tried. If that fails, no archive is left and
    // loose files come first again.
    delete m_archive;
    m_archive = nullptr;
    m_archiveFirst = false;
    CZipReader* archive = new CZipReader(*this, path, ignoreCase, ignorePaths);
    if (!archive || !archive->isOpen())
    {
        delete archive;
        return -1;
    }
    m_archive = archive;
    m_archiveFirst = archiveFirst;
    return 0;
}

int FileSystemInterface::PushDirectory(const char* directory)
{
    if (!directory)
        return -1;
    m_directories.emplace_back(directory);
    return 0;
}

void FileSystemInterface::PopDirectory()
{
    if (!m_directories.empty())
        m_directories.pop_back();
}

int FileSystemInterface::GetDirectory(char* destination, int capacity, const char* path)
{
    if (!destination || !path || capacity <= 0)
        return -1;
    // For "music/a/b.ogg" the length is 8, covering "music/a/", and the terminator raises the
    // needed capacity to 9.
    const char* slash = std::strrchr(path, '/');
    if (!slash)
    {
        // Without a slash the destination becomes an empty string although the result is -1; when
        // the capacity is too small it is left untouched.
        destination[0] = '\0';
        return -1;
    }
    const std::size_t length = static_cast<std::size_t>(slash - path) + 1;
    if (length >= static_cast<std::size_t>(capacity))
        return -1;
    std::memcpy(destination, path, length);
    destination[length] = '\0';
    return 0;
}

FileSystemStdio::FileSystemStdio()
{
    // The initialisers follow the field order of MeltoIOFunctions. The table is static, so this
    // replaces it for every file system object.
    m_IOFunc = {readStdIO, writeStdIO, seekStdIO, tellStdIO, openStdIO, closeStdIO};
}

FileSystemInterface* MeltoNewFileSystem()
{
    return new FileSystemStdio();
}

} // namespace melto
