/*
 * Finds an entry inside a pack file by way of the table at its start. The game variant resets the
 * working directory and hands over to the general one, which opens the pack and lets SeekPackEntry
 * move it; a file that cannot be positioned is dropped here, so the caller gets either a usable
 * handle or null.
 */
#include "game/base/PackFile.h"

#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "game/base/Game.h"

#include <cstdint>

namespace
{

bool readPackBytes(travik::io::IReadFile* file, std::uint8_t* bytes, std::uint32_t count)
{
    return file->read(bytes, count) == static_cast<std::int32_t>(count);
}

} // namespace

bool SeekPackEntry(travik::io::IReadFile* file, int entry)
{
    if (!file || entry < 0)
        return false;
    std::uint8_t count[2];
    std::uint8_t offset[4];
    const std::int64_t size = file->getSize();
    // The records follow the 2-byte count, so entry 3 has its record at 2 + 6 * 3 = 20; 64 bits
    // keep a large entry number from overflowing.
    const std::int64_t record = 2 + 6 * static_cast<std::int64_t>(entry);
    if (!file->seek(0) || !readPackBytes(file, count, 2))
        return false;
    const std::uint32_t entries = std::uint32_t(count[0]) | std::uint32_t(count[1]) << 8;
    if (static_cast<std::uint32_t>(entry) >= entries || record + 4 > size ||
        !file->seek(static_cast<std::int32_t>(record)) || !readPackBytes(file, offset, 4))
        return false;
    // With 10 entries the table ends at 62, so a stored offset of 100 means byte 162 of the file.
    const std::int64_t start = 2 + 6 * static_cast<std::int64_t>(entries) +
                               (std::int64_t(offset[0]) | std::int64_t(offset[1]) << 8 |
                                std::int64_t(offset[2]) << 16 | std::int64_t(offset[3]) << 24);
    // A start equal to the size is accepted: an entry without data may close the pack.
    return start <= size && file->seek(static_cast<std::int32_t>(start));
}

travik::io::IReadFile* OpenPackEntry(travik::io::IFileSystem* fileSystem, const char* name, int entry)
{
    if (!fileSystem || !name || entry < 0)
        return nullptr;
    travik::io::IReadFile* file = fileSystem->createAndOpenFile(name);
    if (file && !SeekPackEntry(file, entry))
    {
        file->drop();
        file = nullptr;
    }
    return file;
}

travik::io::IReadFile* OpenGamePackEntry(const char* name, int entry)
{
    Game* game = Game::s_pInstance;
    if (!game || !game->m_device)
        return nullptr;
    game->FileSystemResetWorkingDirectory();
    return OpenPackEntry(game->m_device->getFileSystem(), name, entry);
}
