#include "engine/io/CFileSystem.h"

#include "engine/core/Printer.h"
#include "engine/io/CFileList.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CReadFile.h"
#include "engine/io/CWriteFile.h"
#include "engine/io/DataScramble.h"
#include "engine/io/archive/CPakReader.h"
#include "engine/io/archive/CUnZipReader.h"
#include "engine/io/archive/CZipReader.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/io/xml/CXMLWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace travik::io
{

core::stringc CFileSystem::WorkingDirectory;
CFileSystem::NameMap CFileSystem::ObfuscationMap;

namespace
{

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The process's current folder, whatever its length; empty when it cannot be
// read.
core::stringc currentDirectory()
{
    char* path = getcwd(nullptr, 0);
    if (!path)
    {
        return {};
    }
    core::stringc result(path);
    std::free(path);
    return result;
}

core::stringc joinPath(const core::stringc& folder, const core::stringc& name)
{
    if (folder.empty() || folder.back() == '/')
    {
        return folder + name;
    }
    return folder + '/' + name;
}

std::size_t lastSeparator(const core::stringc& path)
{
    return path.find_last_of("/\\");
}

// A reader over a file just opened; the reader takes its own reference for as
// long as it needs the file.
template <class Reader> Reader* readerOver(IReadFile* file, Reader* (*create)(IReadFile*))
{
    if (file == nullptr)
    {
        return nullptr;
    }
    Reader* reader = create(file);
    file->drop();
    return reader;
}

// Only regular files are opened: a folder opens as an endless empty file and a
// FIFO would block the caller until some writer appears. A path that does not
// exist yet is left to fopen, which creates it for writing.
std::FILE* openRegularFile(const char* path, const char* mode)
{
    struct stat status
    {
    };
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode))
    {
        return nullptr;
    }
    return std::fopen(path, mode);
}

} // namespace

CFileSystem::CFileSystem()
{
    WorkingDirectory.clear();
}

CFileSystem::~CFileSystem()
{
    clear();
}

// A relative name is resolved below the data folder and may not climb out of
// it; an absolute name is a path the program built itself from its folders.
bool CFileSystem::isConfinedName(const char* name)
{
    return name && (isSeparator(name[0]) || isDataName(name));
}

IReadFile* CFileSystem::createAndOpenFile(const char* name)
{
    if (!isConfinedName(name))
    {
        return nullptr;
    }
    IReadFile* file = openFromArchivesOrDisk(name);
    return file ? file : openFromNestedArchives(name);
}

IReadFile* CFileSystem::openFromArchivesOrDisk(const char* name)
{
    IReadFile* file = createAndOpenFileFromArchives(name);
    if (!file)
    {
        file = createReadFile(name);
    }
    return file ? file : openFromFallbacks(name);
}

IReadFile* CFileSystem::openFromFallbacks(const char* name)
{
    thread::LockScope lock(m_mutex);
    for (const auto& archive : m_fallbacks)
    {
        if (IReadFile* file = archive->openFile(name))
        {
            return file;
        }
    }
    return nullptr;
}

void CFileSystem::addFallbackFileArchive(IFileArchive* archive)
{
    if (archive)
    {
        thread::LockScope lock(m_mutex);
        m_fallbacks.emplace_back(archive);
    }
}

// A name such as "textures/pack.zip/inner.zip/wall.pvr": the longest leading
// part that opens must be a zip archive, and each further component is looked
// up, by its simple name, in the archive opened before it.
IReadFile* CFileSystem::openFromNestedArchives(const char* name)
{
    core::stringc prefix(name);
    IReadFile* file = nullptr;
    for (std::size_t cut = prefix.rfind('/'); !file && cut != core::stringc::npos; cut = prefix.rfind('/'))
    {
        prefix.erase(cut);
        file = openFromArchivesOrDisk(prefix.c_str());
    }
    if (!file || !CZipReader::isValid(file))
    {
        if (file)
        {
            file->drop();
        }
        return nullptr;
    }
    std::string_view rest(name + prefix.size() + 1);
    while (file && !rest.empty())
    {
        const std::size_t end = rest.find('/');
        const core::stringc component(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto* reader = new CZipReader(file, true, true, 0);
        file->drop();
        file = reader->openFile(component.c_str());
        reader->drop();
    }
    return file;
}

// Archives are asked in the order of their kinds (zip, pak, folder) and, within
// a kind, in the order in which they were added; the first one that has the
// name answers.
IReadFile* CFileSystem::createAndOpenFileFromArchives(const char* name)
{
    thread::LockScope lock(m_mutex);
    for (const ArchiveList& list : m_archives)
    {
        for (const auto& archive : list)
        {
            if (IReadFile* file = archive->openFile(name))
            {
                return file;
            }
        }
    }
    return nullptr;
}

IReadFile* CFileSystem::createMemoryReadFile(const void* memory, std::int32_t size, const char* name,
                                             bool deleteWhenDropped)
{
    if (!memory || size < 0)
    {
        return nullptr;
    }
    return io::createMemoryReadFile(memory, size, name, deleteWhenDropped);
}

// Written names follow the rule of read names, so that a name taken from
// data cannot write outside the folder it is resolved in.
IWriteFile* CFileSystem::createAndWriteFile(const char* name, bool append)
{
    if (!isConfinedName(name))
    {
        return nullptr;
    }
    return createWriteFile(name, append);
}

void CFileSystem::addFileArchive(E_FILE_ARCHIVE_TYPE type, IFileArchive* archive)
{
    thread::LockScope lock(m_mutex);
    m_archives[type].emplace_back(archive);
}

// Members of a registered zip archive are named by their simple names alone.
// A file that does not start like a zip archive would register as an archive
// without members, hiding the mistake, so it is refused.
bool CFileSystem::addZipFileArchive(const char* name, bool ignoreCase, bool ignorePaths,
                                    std::uint32_t poolOption)
{
    const boost::intrusive_ptr<IReadFile> file = adopt(createAndOpenFile(name));
    if (!file)
    {
        return false;
    }
    if (!CZipReader::isValid(file.get()))
    {
        os::Printer::log("Not a zip archive; it is not registered", name, ELL_ERROR);
        return false;
    }
    const boost::intrusive_ptr<CZipReader> reader(
        new CZipReader(file.get(), ignoreCase, ignorePaths, poolOption), false);
    reader->markRegistered();
    addFileArchive(EFAT_ZIP, reader.get());
    return true;
}

bool CFileSystem::addPakFileArchive(const char* name, bool ignoreCase, bool ignorePaths)
{
    const boost::intrusive_ptr<IReadFile> file = adopt(createAndOpenFile(name));
    if (!file)
    {
        return false;
    }
    const boost::intrusive_ptr<CPakReader> reader = adopt(new CPakReader(file.get(), ignoreCase, ignorePaths));
    addFileArchive(EFAT_PAK, reader.get());
    return true;
}

bool CFileSystem::addFolderFileArchive(const char* path, bool ignoreCase, bool ignorePaths)
{
    thread::LockScope lock(m_mutex);
    ArchiveList& folders = m_archives[EFAT_FOLDER];
    for (const auto& folder : folders)
    {
        if (std::strcmp(folder->getArchiveName(), path) == 0)
        {
            return false;
        }
    }
    folders.emplace_back(new CUnZipReader(this, path, ignoreCase, ignorePaths), false);
    return true;
}

bool CFileSystem::removeFileArchive(const char* name)
{
    thread::LockScope lock(m_mutex);
    for (ArchiveList& list : m_archives)
    {
        for (auto it = list.begin(); it != list.end(); ++it)
        {
            if (std::strcmp((*it)->getArchiveName(), name) == 0)
            {
                list.erase(it);
                return true;
            }
        }
    }
    return false;
}

void CFileSystem::clear()
{
    thread::LockScope lock(m_mutex);
    for (ArchiveList& list : m_archives)
    {
        list.clear();
    }
}

std::uint32_t CFileSystem::releaseUnusedPoolHandles()
{
    thread::LockScope lock(m_mutex);
    std::uint32_t released = 0;
    for (const auto& archive : m_archives[EFAT_ZIP])
    {
        released += archive->releaseUnusedPoolHandles();
    }
    return released;
}

std::uint32_t CFileSystem::releaseUnusedPoolHandles(const char* archiveName)
{
    thread::LockScope lock(m_mutex);
    for (const auto& archive : m_archives[EFAT_ZIP])
    {
        if (std::strcmp(archive->getArchiveName(), archiveName) == 0)
        {
            return archive->releaseUnusedPoolHandles();
        }
    }
    return 0;
}

bool CFileSystem::existFile(const char* name)
{
    if (!isConfinedName(name))
    {
        return false;
    }
    {
        thread::LockScope lock(m_mutex);
        for (const ArchiveList& list : m_archives)
        {
            for (const auto& archive : list)
            {
                if (archive->findFile(name) >= 0)
                {
                    return true;
                }
            }
        }
    }
    if (open(name, "rb") != nullptr)
    {
        return true;
    }
    thread::LockScope lock(m_mutex);
    for (const auto& archive : m_fallbacks)
    {
        if (archive->findFile(name) >= 0)
        {
            return true;
        }
    }
    return false;
}

// A relative path is kept as the absolute folder it led to, so that the
// working directory always names the folder the process is in.
bool CFileSystem::changeWorkingDirectoryTo(const char* path)
{
    if (!path || chdir(path) != 0)
    {
        return false;
    }
    core::stringc current = isSeparator(path[0]) ? core::stringc() : currentDirectory();
    WorkingDirectory = current.empty() ? core::stringc(path) : current;
    return true;
}

core::stringc CFileSystem::getAbsolutePath(const core::stringc& path) const
{
    if (!path.empty() && path[0] == '/')
    {
        return path;
    }
    if (WorkingDirectory.empty())
    {
        return joinPath(currentDirectory(), path);
    }
    return joinPath(WorkingDirectory, path);
}

core::stringc CFileSystem::getFileDir(const core::stringc& path) const
{
    const std::size_t separator = lastSeparator(path);
    if (separator == core::stringc::npos)
    {
        return ".";
    }
    return path.substr(0, separator);
}

core::stringc CFileSystem::getFileBasename(const core::stringc& path, bool keepExtension) const
{
    const std::size_t separator = lastSeparator(path);
    core::stringc base = separator == core::stringc::npos ? path : path.substr(separator + 1);
    const std::size_t dot = base.rfind('.');
    if (!keepExtension && dot != core::stringc::npos)
    {
        base.erase(dot);
    }
    return base;
}

IFileList* CFileSystem::createFileList()
{
    return new CFileList();
}

IXMLReader* CFileSystem::createXMLReader(const char* name)
{
    return readerOver(createAndOpenFile(name), createIXMLReader);
}

IXMLReader* CFileSystem::createXMLReader(IReadFile* file)
{
    return createIXMLReader(file);
}

IXMLReaderUTF8* CFileSystem::createXMLReaderUTF8(const char* name)
{
    return readerOver(createAndOpenFile(name), createIXMLReaderUTF8);
}

IXMLReaderUTF8* CFileSystem::createXMLReaderUTF8(IReadFile* file)
{
    return createIXMLReaderUTF8(file);
}

IXMLWriter* CFileSystem::createXMLWriter(const char* name)
{
    IWriteFile* file = createAndWriteFile(name, false);
    if (file == nullptr)
    {
        return nullptr;
    }
    IXMLWriter* writer = new CXMLWriter(file);
    file->drop();
    return writer;
}

IXMLWriter* CFileSystem::createXMLWriter(IWriteFile* file)
{
    return new CXMLWriter(file);
}

IAttributes* CFileSystem::createEmptyAttributes(video::IVideoDriver* driver)
{
    return new CAttributes(driver);
}

bool CFileSystem::isValidDataName(const char* name) const
{
    return isDataName(name);
}

bool CFileSystem::isDataName(const char* name)
{
    if (!name)
    {
        os::Printer::log("Refused a data file without a name", ELL_ERROR);
        return false;
    }
    std::string_view rest(name);
    bool valid = rest.empty() || !isSeparator(rest[0]);
    while (valid && !rest.empty())
    {
        const std::size_t end = rest.find_first_of("/\\");
        valid = rest.substr(0, end) != "..";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (!valid)
    {
        os::Printer::log("Refused a data file name outside the data folder", name, ELL_ERROR);
    }
    return valid;
}

// The key is the name relative to the working directory, with '/' separators.
core::stringc CFileSystem::formMapKey(const char* name)
{
    std::string_view key(name);
    if (key.size() >= 2 && key[0] == '.' && isSeparator(key[1]))
    {
        key.remove_prefix(2);
    }
    const core::stringc& folder = WorkingDirectory;
    if (!folder.empty() && key.starts_with(folder))
    {
        if (isSeparator(folder.back()))
        {
            key.remove_prefix(folder.size());
        }
        else if (key.size() > folder.size() && isSeparator(key[folder.size()]))
        {
            key.remove_prefix(folder.size() + 1);
        }
    }
    core::stringc result(key);
    for (char& c : result)
    {
        if (c == '\\')
        {
            c = '/';
        }
    }
    return result;
}

CFilePtr CFileSystem::open(const char* name, const char* mode)
{
    if (!ObfuscationMap.empty())
    {
        const auto found = ObfuscationMap.find(formMapKey(name));
        if (found != ObfuscationMap.end())
        {
            std::FILE* handle = openRegularFile(found->second.c_str(), mode);
            return handle ? CFilePtr(new CFile(handle, found->second, true)) : CFilePtr();
        }
    }
    return openUnmapped(name, mode);
}

CFilePtr CFileSystem::openUnmapped(const char* path, const char* mode)
{
    std::FILE* handle = openRegularFile(path, mode);
    return handle ? CFilePtr(new CFile(handle, path, false)) : CFilePtr();
}

bool CFileSystem::addObfuscationFileMap(const char* mapName, std::uint8_t key, const core::stringc& prefix)
{
    IReadFile* file = createAndOpenFile(mapName);
    if (!file)
    {
        return false;
    }
    std::vector<std::uint8_t, core::SAllocator<std::uint8_t>> bytes(
        static_cast<std::size_t>(std::max(file->getSize(), 0)));
    const std::int32_t length = file->read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file->drop();
    return readFileMap(bytes.data(), length > 0 ? static_cast<std::size_t>(length) : 0, key, prefix,
                       ObfuscationMap);
}

// The unscrambled text is lines of "stored:requested" followed by the trailer;
// a line without ':' ends the list.
bool CFileSystem::readFileMap(std::uint8_t* bytes, std::size_t size, std::uint8_t key,
                              const core::stringc& prefix, NameMap& map)
{
    datascramble::unscrambleMap(bytes, size, key);
    const char* text = reinterpret_cast<const char*>(bytes);
    const std::size_t trailer = datascramble::MapTrailerLength;
    if (size < trailer || std::memcmp(text + size - trailer, datascramble::MapTrailer, trailer) != 0)
    {
        return false;
    }
    std::string_view rest(text, size - trailer);
    while (!rest.empty())
    {
        const std::size_t lineEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, lineEnd);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
        {
            break;
        }
        const core::stringc stored(line.substr(0, colon));
        const core::stringc requested(line.substr(colon + 1));
        // A map comes with the data: neither side may lead out of the folder
        // it is read in.
        if (isDataName(stored.c_str()) && isDataName(requested.c_str()))
        {
            map[requested] = prefix + stored;
        }
        rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
    }
    return true;
}

} // namespace travik::io
