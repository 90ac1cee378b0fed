// Feeds bytes to the database loader with the particle and force node makers
// installed, so that every emitter record (both kinds) and force record the
// file holds is read, built into a node, bound, stepped and drawn.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/CNullDriver.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

using namespace travik;

struct SWorld
{
    SWorld()
    {
        // The technique names the database's materials are built with.
        travik::init();
        collada::CParticleSystemSceneNode::registerWithDatabaseFactory();
        collada::CTravikNewParticleSystemSceneNode::registerWithDatabaseFactory();
    }

    // Held here: the scene managers of the inputs take and drop references.
    boost::intrusive_ptr<io::CFileSystem> fileSystem = adopt(new io::CFileSystem);
    collada::CResFileManager* manager = new collada::CResFileManager(fileSystem.get(), nullptr);
    video::CNullDriver* driver = new video::CNullDriver(nullptr, video::SDriverParameters{});
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SWorld* world = new SWorld;
    // A database in memory is relocated in its own buffer: give it a copy.
    std::vector<std::uint32_t> copy((size + 3) / 4);
    if (size > 0)
    {
        std::memcpy(copy.data(), data, size);
    }
    io::IReadFile* file =
        io::createMemoryReadFile(copy.data(), static_cast<std::int32_t>(size), "particles.bdae", false);
    {
        const collada::CColladaDatabase db(file, true);
        boost::intrusive_ptr<scene::CSceneManager> scene(
            new scene::CSceneManager(world->driver, world->fileSystem.get(), nullptr, nullptr, nullptr), false);
        const boost::intrusive_ptr<collada::CRootSceneNode> root = adopt(db.constructScene(world->driver));
        if (root)
        {
            scene->getRootSceneNode()->addChild(root.get());
            root->setSceneManager(scene.get());
            // Three steps of every system, the last one drawn.
            for (const std::uint32_t ms : {0u, 250u, 1500u})
            {
                scene->getRootSceneNode()->onAnimate(ms);
            }
            scene->drawAll();
            root->remove();
        }
    }
    file->drop();
    world->manager->unloadAll();
    collada::CParticleSystemSceneNode::deleteSharedBuffer();
    collada::CTravikNewParticleSystemSceneNode::deleteSharedBuffer();
    return 0;
}
