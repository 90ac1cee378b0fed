#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/IFileList.h"

#include <vector>

namespace travik::io
{

// A file list as the file system makes it: no path and no entries.
class CFileList : public IFileList
{
public:
    std::uint32_t getFileCount() const override { return static_cast<std::uint32_t>(m_entries.size()); }
    const char* getFileName(std::uint32_t index) const override;
    const char* getFullFileName(std::uint32_t index) override;
    bool isDirectory(std::uint32_t index) const override;

private:
    struct SFileEntry
    {
        core::stringc name;
        core::stringc fullName;
        std::uint32_t size = 0;
        bool isDirectory = false;
    };

    core::stringc m_path;
    std::vector<SFileEntry, core::SAllocator<SFileEntry>> m_entries;
};

} // namespace travik::io
