// Feeds bytes as a heightmap image to a terrain node under a fresh scene
// manager, then runs a frame over it with a camera above the grid.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CTerrainSceneNode.h"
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
    const boost::intrusive_ptr<scene::CSceneManager> manager =
        adopt(new scene::CSceneManager(driver, fileSystem.get(), nullptr, nullptr, nullptr));
    constexpr std::uint32_t Mask = 1u << video::EVA_POSITION | 1u << video::EVA_TEXCOORD0 | 1u << video::EVA_NORMAL;
    auto* terrain = new scene::CTerrainSceneNode(fileSystem, -1, Mask, 5, scene::ETPS_17, {0, 0, 0},
                                                 core::quaternion(0, 0, 0, 1), {1, 1, 1});
    manager->getRootSceneNode()->addChild(terrain);
    terrain->drop();
    auto* camera = new scene::CCameraSceneNode(-1, {8, 300, 8}, {8, 0, 9}, false);
    manager->getRootSceneNode()->addChild(camera);
    camera->drop();
    manager->setActiveCamera(camera);
    io::IReadFile* file = io::createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.png", false);
    if (terrain->loadHeightMap(file, video::SColor(255, 255, 255, 255), 1))
    {
        terrain->getHeight(3.5f, 4.25f);
        manager->update(16.0f, false);
        manager->drawAll();
    }
    file->drop();
    return 0;
}
