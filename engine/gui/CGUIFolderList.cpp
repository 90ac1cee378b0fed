/*
 * Reads a folder into a vector once and answers every index query from that copy, so later changes
 * on disk show only in a new list. Parent and entry paths are made by cutting and joining text at
 * '/'.
 */
#include "engine/gui/CGUIFolderList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace travik::gui
{

CGUIFolderList::CGUIFolderList(const core::stringc& folder)
{
    if (folder.empty())
    {
        return;
    }
    if (folder != "/")
    {
        m_entries.push_back({"..", parentOf(folder), true});
    }
    // Sorting starts after ".."; sorted with the others, it would fall behind a name such as "-a".
    const std::size_t first = m_entries.size();
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(folder.c_str()), error);
    // An entry that goes or a folder that stops being readable while it is
    // walked ends the listing with what was read so far.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
    {
        const std::string name = it->path().filename().native();
        // Kept apart from the walk's own error, so a broken link does not end the listing.
        std::error_code kind;
        // A link counts as what it points at; a broken one is a file.
        const bool isFolder = it->is_directory(kind) && !kind;
        m_entries.push_back({core::stringc(name.c_str(), name.size()), join(folder, name.c_str()), isFolder});
    }
    std::sort(m_entries.begin() + static_cast<std::ptrdiff_t>(first), m_entries.end(),
              [](const SEntry& a, const SEntry& b) { return a.name < b.name; });
}

bool CGUIFolderList::canList(const core::stringc& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(folder.c_str()), error);
    return !folder.empty() && !error;
}

core::stringc CGUIFolderList::parentOf(const core::stringc& folder)
{
    const std::size_t slash = folder.find_last_of('/');
    // "/a" has its slash at 0, where cutting would leave an empty path instead of the root.
    if (slash == core::stringc::npos || slash == 0)
    {
        return "/";
    }
    return folder.substr(0, slash);
}

core::stringc CGUIFolderList::join(const core::stringc& folder, const core::stringc& name)
{
    // The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
    if (!folder.empty() && folder.back() == '/')
    {
        return folder + name;
    }
    return folder + '/' + name;
}

const char* CGUIFolderList::getFileName(std::uint32_t index) const
{
    // The pointer belongs to the entry and lasts only as long as the list; an index past the end
    // gives null.
    return index < m_entries.size() ? m_entries[index].name.c_str() : nullptr;
}

const char* CGUIFolderList::getFullFileName(std::uint32_t index)
{
    return index < m_entries.size() ? m_entries[index].fullName.c_str() : nullptr;
}

bool CGUIFolderList::isDirectory(std::uint32_t index) const
{
    return index < m_entries.size() && m_entries[index].isDirectory;
}

} // namespace travik::gui
