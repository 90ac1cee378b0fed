// datapack: prepares data files the way the game stores them.
//
//   datapack pack SOURCE OUTPUT [KEY]
//       Stores every file below SOURCE in OUTPUT as file000001.dat, ... with
//       its head altered, and writes the scrambled map file000000.dat that
//       leads from each relative name to its stored file.
//   datapack map OUTPUT KEY STORED:REQUESTED...
//       Writes a scrambled map holding exactly the given lines.
//   datapack alter INPUT OUTPUT
//       Writes a copy of INPUT with its head altered.
//
// KEY is a byte in C notation (167, 0xA7); by default the game's key.

#include "engine/io/DataScramble.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace ds = travik::io::datascramble;

namespace
{

using Bytes = std::vector<std::uint8_t>;

bool readFile(const fs::path& path, Bytes& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "datapack: cannot read %s\n", path.c_str());
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
    {
        std::fprintf(stderr, "datapack: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool parseKey(const char* text, std::uint8_t& key)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (*text == '\0' || *end != '\0' || value > 0xFF)
    {
        std::fprintf(stderr, "datapack: bad key %s\n", text);
        return false;
    }
    key = static_cast<std::uint8_t>(value);
    return true;
}

bool writeMap(const fs::path& path, const std::vector<std::string>& lines, std::uint8_t key)
{
    std::string text;
    for (const std::string& line : lines)
    {
        text += line + '\n';
    }
    text += ds::MapTrailer;
    Bytes bytes(text.begin(), text.end());
    ds::scrambleMap(bytes.data(), bytes.size(), key);
    return writeFile(path, bytes);
}

bool alterCopy(const fs::path& input, const fs::path& output)
{
    Bytes bytes;
    if (!readFile(input, bytes))
    {
        return false;
    }
    // Files shorter than the head are stored as they are; the loader reads
    // them unchanged.
    if (bytes.size() >= ds::AlteredHeadLength)
    {
        ds::alterHead(bytes.data(), bytes.size(), 0);
    }
    return writeFile(output, bytes);
}

std::string storedName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof(name), "file%06zu.dat", index);
    return name;
}

int pack(const fs::path& source, const fs::path& output, std::uint8_t key)
{
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error))
    {
        if (it->is_regular_file())
        {
            files.push_back(fs::relative(it->path(), source));
        }
    }
    // A source that cannot be walked is an error, not an empty pack.
    if (error)
    {
        std::fprintf(stderr, "datapack: %s: %s\n", source.c_str(), error.message().c_str());
        return 1;
    }
    fs::create_directories(output, error);
    if (error)
    {
        std::fprintf(stderr, "datapack: %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const std::string stored = storedName(i + 1);
        if (!alterCopy(source / files[i], output / stored))
        {
            return 1;
        }
        lines.push_back(stored + ':' + files[i].generic_string());
    }
    return writeMap(output / ds::MapFileName, lines, key) ? 0 : 1;
}

int usage()
{
    std::fprintf(stderr, "usage: datapack pack SOURCE OUTPUT [KEY]\n"
                         "       datapack map OUTPUT KEY STORED:REQUESTED...\n"
                         "       datapack alter INPUT OUTPUT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    std::uint8_t key = ds::MapKey;
    if (command == "pack" && (argc == 4 || argc == 5))
    {
        return argc == 5 && !parseKey(argv[4], key) ? 2 : pack(argv[2], argv[3], key);
    }
    if (command == "map" && argc >= 4)
    {
        return parseKey(argv[3], key) &&
                       writeMap(argv[2], std::vector<std::string>(argv + 4, argv + argc), key)
                   ? 0
                   : 1;
    }
    if (command == "alter" && argc == 4)
    {
        return alterCopy(argv[2], argv[3]) ? 0 : 1;
    }
    return usage();
}
