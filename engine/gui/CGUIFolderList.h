#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/IFileList.h"

#include <vector>

namespace travik::gui
{

// The entries of one folder, read once: ".." first (except at the top of
// the tree), then the folder's own entries in byte order of their names.
// Names are kept as the bytes the system gives; the full name is the
// folder's path joined with the name (the parent's path for ".."). The
// process's working directory is never read or changed.
class CGUIFolderList : public io::IFileList
{
public:
    // A folder that cannot be read gives only "..".
    explicit CGUIFolderList(const core::stringc& folder);

    // True when the folder can be opened for listing now.
    static bool canList(const core::stringc& folder);
    // The folder above, found from the path alone: "/a/b" gives "/a", "/a"
    // and "/" give "/".
    static core::stringc parentOf(const core::stringc& folder);
    // The path of an entry of the folder.
    static core::stringc join(const core::stringc& folder, const core::stringc& name);

    std::uint32_t getFileCount() const override { return static_cast<std::uint32_t>(m_entries.size()); }
    const char* getFileName(std::uint32_t index) const override;
    const char* getFullFileName(std::uint32_t index) override;
    bool isDirectory(std::uint32_t index) const override;

private:
    struct SEntry
    {
        core::stringc name;
        core::stringc fullName;
        bool isDirectory = false;
    };

    std::vector<SEntry> m_entries;
};

} // namespace travik::gui
