// The small files the game reads back from its data and save folders, which
// another program (or a hand) may have written: the first byte picks the
// file, the rest is written as it and read by the game's own reader: the
// online service's settings ("oconf.bar"), its cached configuration
// ("serverConfig.sav") and the remembered login ("profile.sav"). (The
// player's name file is read by the career's target.) The files live in a folder of this
// process, removed at exit.
#include "game/net/rooms/CQuenloProfile.h"
#include "online/KavrinServerConfig.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// Kept for the whole run (never destroyed), so that the exit handler still
// finds it.
const std::string& Folder()
{
    static const std::string* folder = [] {
        char pattern[] = "/tmp/nl_fuzz_saved_XXXXXX";
        const char* made = mkdtemp(pattern);
        auto* name = new std::string(made ? std::string(made) + "/" : std::string());
        if (made)
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(Folder(), ignored);
            });
        return name;
    }();
    return *folder;
}

bool Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && written;
}

const char* const kFiles[] = {"oconf.bar", "serverConfig.sav", "profile.sav"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = Folder();
    if (folder.empty() || size < 1 || size > 65536)
        return 0;
    const int file = data[0] % 3;
    const std::string path = folder + kFiles[file];
    if (!Write(path, data + 1, size - 1))
        return 0;
    switch (file)
    {
    case 0:
    case 1:
    {
        KavrinSereverConfig::ResetProcessValues();
        KavrinSereverConfig::SetFolders(folder, folder);
        KavrinSereverConfig config("1.0.0");
        if (file == 0)
            config.LoadConfig();
        else
            config.loadConfigFromLocal();
        KavrinSereverConfig::GetKavrinURL();
        std::size_t pairs = 0;
        KavrinSereverConfig::ForEachConfigPair([&pairs](const std::string&, const std::string&) { ++pairs; });
        // No more pairs than the file has lines.
        if (pairs > size)
            std::abort();
        KavrinSereverConfig::ResetProcessValues();
        break;
    }
    default:
    {
        CQuenloProfile profile(folder);
        if (profile.Load())
        {
            // Loaded fields are texts that end inside their fields.
            if (std::char_traits<char>::length(profile.GetUserName()) >= CQuenloProfile::kFieldSize ||
                std::char_traits<char>::length(profile.GetPassword()) >= CQuenloProfile::kFieldSize)
                std::abort();
        }
        break;
    }
    }
    std::remove(path.c_str());
    return 0;
}
