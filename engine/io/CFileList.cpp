#include "engine/io/CFileList.h"

namespace travik::io
{

const char* CFileList::getFileName(std::uint32_t index) const
{
    return index < m_entries.size() ? m_entries[index].name.c_str() : nullptr;
}

// The full name is made on first use from the list's path and the entry's name.
const char* CFileList::getFullFileName(std::uint32_t index)
{
    if (index >= m_entries.size())
    {
        return nullptr;
    }
    SFileEntry& entry = m_entries[index];
    if (entry.fullName.size() < entry.name.size())
    {
        entry.fullName = m_path;
        if (m_path.size() > 3)
        {
            entry.fullName += '/';
        }
        entry.fullName += entry.name;
    }
    return entry.fullName.c_str();
}

bool CFileList::isDirectory(std::uint32_t index) const
{
    return index < m_entries.size() && m_entries[index].isDirectory;
}

} // namespace travik::io
