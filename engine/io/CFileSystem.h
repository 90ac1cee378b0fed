#pragma once

#include "engine/core/coreUtil.h"
#include "engine/core/thread/CMutex.h"
#include "engine/io/CFile.h"
#include "engine/io/IFileArchive.h"
#include "engine/io/IFileSystem.h"

#include <boost/intrusive_ptr.hpp>

#include <array>
#include <map>
#include <vector>

namespace travik::io
{

// The kinds of archive, in the order in which they are searched.
enum E_FILE_ARCHIVE_TYPE
{
    EFAT_ZIP = 0,
    EFAT_PAK,
    EFAT_FOLDER,
    EFAT_COUNT
};

class CFileSystem : public IFileSystem
{
public:
    CFileSystem();
    ~CFileSystem() override;

    IReadFile* createAndOpenFile(const char* name) override;
    IReadFile* createMemoryReadFile(const void* memory, std::int32_t size, const char* name,
                                    bool deleteWhenDropped) override;
    IWriteFile* createAndWriteFile(const char* name, bool append = false) override;
    bool addZipFileArchive(const char* name, bool ignoreCase = true, bool ignorePaths = true,
                           std::uint32_t poolOption = 0) override;
    bool addFolderFileArchive(const char* path, bool ignoreCase = true, bool ignorePaths = true) override;
    bool addPakFileArchive(const char* name, bool ignoreCase = true, bool ignorePaths = true) override;
    bool addObfuscationFileMap(const char* mapName, std::uint8_t key, const core::stringc& prefix) override;
    bool removeFileArchive(const char* name) override;
    void addFallbackFileArchive(IFileArchive* archive) override;
    const char* getWorkingDirectory() override { return WorkingDirectory.c_str(); }
    bool changeWorkingDirectoryTo(const char* path) override;
    core::stringc getAbsolutePath(const core::stringc& path) const override;
    core::stringc getFileDir(const core::stringc& path) const override;
    core::stringc getFileBasename(const core::stringc& path, bool keepExtension = true) const override;
    IFileList* createFileList() override;
    bool existFile(const char* name) override;
    bool existFile(const core::stringc& name) override { return existFile(name.c_str()); }
    IXMLReader* createXMLReader(const char* name) override;
    IXMLReader* createXMLReader(IReadFile* file) override;
    IXMLReaderUTF8* createXMLReaderUTF8(const char* name) override;
    IXMLReaderUTF8* createXMLReaderUTF8(IReadFile* file) override;
    IXMLWriter* createXMLWriter(const char* name) override;
    IXMLWriter* createXMLWriter(IWriteFile* file) override;
    IAttributes* createEmptyAttributes(video::IVideoDriver* driver = nullptr) override;
    void clear() override;
    std::uint32_t releaseUnusedPoolHandles() override;
    std::uint32_t releaseUnusedPoolHandles(const char* archiveName) override;
    bool isValidDataName(const char* name) const override;
    // The check behind isValidDataName, for the archives that resolve names
    // on disk: a relative name without a ".." component; refusals are logged.
    static bool isDataName(const char* name);

    // Appends an archive to the list of its kind; the file system keeps a
    // reference. The archive readers register themselves through this.
    void addFileArchive(E_FILE_ARCHIVE_TYPE type, IFileArchive* archive);

    // From the names the program asks for to the names the files are stored
    // under.
    using NameMap = std::map<core::stringc, core::stringc, std::less<>,
                             core::SAllocator<std::pair<const core::stringc, core::stringc>>>;

    // Unscrambles a stored file-name map in place and adds its entries, each
    // stored name behind the prefix; false, with nothing added, when the map
    // does not end in its trailer.
    static bool readFileMap(std::uint8_t* bytes, std::size_t size, std::uint8_t key,
                            const core::stringc& prefix, NameMap& map);

    // Opens a disk file, through the file-name map when it holds the name.
    static CFilePtr open(const char* name, const char* mode);
    // Opens exactly the given path, without the file-name map.
    static CFilePtr openUnmapped(const char* path, const char* mode);

private:
    using ArchivePtr = boost::intrusive_ptr<IFileArchive>;
    using ArchiveList = std::vector<ArchivePtr, core::SAllocator<ArchivePtr>>;

    IReadFile* createAndOpenFileFromArchives(const char* name);
    IReadFile* openFromArchivesOrDisk(const char* name);
    IReadFile* openFromNestedArchives(const char* name);
    static core::stringc formMapKey(const char* name);
    static bool isConfinedName(const char* name);

    IReadFile* openFromFallbacks(const char* name);

    std::array<ArchiveList, EFAT_COUNT> m_archives;
    ArchiveList m_fallbacks;
    thread::CMutex m_mutex;

    // Shared by every file system: the folder the process works in, and the
    // file-name map, which is only ever added to.
    static core::stringc WorkingDirectory;
    static NameMap ObfuscationMap;
};

} // namespace travik::io
