// Feeds bytes to the scene-file reader of a fresh scene manager, writes the
// scene it built back out, then runs a frame over it.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/CNullDriver.h"

#include <cstddef>
#include <cstdint>

using namespace travik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = travik::init();
    // Some engine objects start with no reference: adopt gives them one.
    static const boost::intrusive_ptr<io::CFileSystem> fileSystem = adopt(new io::CFileSystem);
    static video::CNullDriver* driver = new video::CNullDriver(nullptr, video::SDriverParameters{});
    (void)initialised;
    {
        const boost::intrusive_ptr<scene::CSceneManager> manager =
            adopt(new scene::CSceneManager(driver, fileSystem.get(), nullptr, nullptr, nullptr));
        io::IReadFile* file = io::createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.scene", false);
        manager->loadScene(file);
        file->drop();
        io::CMemoryWriteFile out(256);
        manager->saveScene(&out);
        manager->update(16.0f, false);
        manager->drawAll();
    }
    return 0;
}
