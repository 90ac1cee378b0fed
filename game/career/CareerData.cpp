/*
 * Brings a whole data file into memory through the engine's file system, so that the career
 * loaders can parse plain bytes, and logs the files they turn down.
 */
#include "game/career/CareerData.h"

#include "engine/core/Printer.h"
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "game/base/Game.h"

namespace career_data
{

bool ReadDataFile(const char* name, std::vector<std::uint8_t>& bytes)
{
    Game* game = Game::s_pInstance;
    travik::io::IFileSystem* files = game && game->m_device ? game->m_device->getFileSystem() : nullptr;
    if (!files)
        return false;
    travik::io::IReadFile* file = files->createAndOpenFile(name);
    if (!file)
        return false;
    const std::int32_t size = file->getSize();
    bool ok = size >= 0;
    if (ok)
    {
        bytes.resize(static_cast<std::size_t>(size));
        // An empty file succeeds without a read, while a short read fails even though bytes
        // already has its full size.
        ok = size == 0 || file->read(bytes.data(), static_cast<std::uint32_t>(size)) == size;
    }
    file->drop();
    return ok;
}

void Refuse(const char* name, const char* why)
{
    travik::os::Printer::log(why, name, travik::ELL_ERROR);
}

} // namespace career_data
