// Support for the game's tests and benchmarks: a python script that writes
// fixtures into the data folder, run once per process for the same script
// over the same folder. The writers are plain functions of their script and
// of the files already in the folder, and many tests write the same packs
// and movies in their set-up; a python start costs more than most of those
// tests. The second time, the files the first run wrote (and the ones it
// removed) are put back as it left them, byte for byte.
#pragma once

#include "game/base/GameFolders.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace game_test
{

namespace detail
{

struct FolderFile
{
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written;
};

inline std::string readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below the folder, by its path relative to it; the script
// itself left out.
inline std::map<std::string, FolderFile> folderFiles(const std::filesystem::path& folder, const std::string& script)
{
    std::map<std::string, FolderFile> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        if (!it->is_regular_file(error))
            continue;
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        if (relative == script)
            continue;
        files[relative] = {it->file_size(error), it->last_write_time(error)};
    }
    return files;
}

// What a script's run depends on: its text, the folder, and the name, size
// and bytes of every file in the folder before it ran.
inline std::string runKey(const std::filesystem::path& folder, const std::string& script, const std::string& text,
                          const std::map<std::string, FolderFile>& before)
{
    std::string key = folder.string() + '\n' + script + '\n' + text + '\n';
    for (const auto& [relative, file] : before)
    {
        const std::string bytes = readWhole(folder / relative);
        key += relative + ' ' + std::to_string(file.size) + ' ' +
               std::to_string(std::hash<std::string_view>{}(bytes)) + '\n';
    }
    return key;
}

// A run's effect on the folder: the files it wrote, with their bytes, and
// the ones it removed.
struct ScriptRun
{
    std::map<std::string, std::string> written;
    std::vector<std::string> removed;
};

inline std::map<std::string, ScriptRun>& scriptRuns()
{
    static std::map<std::string, ScriptRun> runs;
    return runs;
}

} // namespace detail

// Writes the script into the data folder under its name and runs it there
// with the system's python; true when it succeeded. The same script over the
// same folder runs once per process: a repeat puts back what the first run
// wrote.
inline bool runDataFolderScript(const std::string& script, const std::string& text)
{
    const std::filesystem::path folder(m_gAppPath);
    std::ofstream(folder / script) << text;
    const auto before = detail::folderFiles(folder, script);
    const std::string key = detail::runKey(folder, script, text, before);
    auto& runs = detail::scriptRuns();
    if (const auto known = runs.find(key); known != runs.end())
    {
        std::error_code ignored;
        for (const std::string& relative : known->second.removed)
            std::filesystem::remove(folder / relative, ignored);
        for (const auto& [relative, bytes] : known->second.written)
        {
            std::filesystem::create_directories((folder / relative).parent_path(), ignored);
            std::ofstream(folder / relative, std::ios::binary | std::ios::trunc) << bytes;
        }
        return true;
    }
    const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 " + script;
    if (std::system(command.c_str()) != 0)
        return false;
    detail::ScriptRun run;
    const auto after = detail::folderFiles(folder, script);
    for (const auto& [relative, file] : after)
    {
        const auto old = before.find(relative);
        if (old == before.end() || old->second.size != file.size || old->second.written != file.written)
            run.written[relative] = detail::readWhole(folder / relative);
    }
    for (const auto& [relative, file] : before)
        if (after.find(relative) == after.end())
            run.removed.push_back(relative);
    runs.emplace(key, std::move(run));
    return true;
}

} // namespace game_test
