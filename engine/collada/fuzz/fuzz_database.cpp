// Feeds bytes to the database loader, from memory (relocated in place) and
// streamed, then runs every kind of look-up over what it accepted and builds
// its scene.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/InitializationSteps.h"
#include "engine/video/CNullDriver.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::collada;

// Volatile accesses count as observable behaviour, so the compiler cannot discard the look-up
// results that are added here.
volatile std::uintptr_t g_sink = 0;

// Only the address is used and nothing is read through it, so null is fine.
void touch(const void* p)
{
    g_sink = g_sink + reinterpret_cast<std::uintptr_t>(p);
}

void lookUps(const CColladaDatabase& db)
{
    const CResFile* file = db.getResFile();
    const SCollada* root = db.getRoot();
    if (!root)
    {
        return;
    }
    // The indices run from 0 to 3 whatever the file contains, so small files are also asked for
    // entries they do not have. The segment look-up gets -100, 600, 1300 and 2000, which includes
    // a negative argument.
    for (std::int32_t i = 0; i < 4; ++i)
    {
        const SAnimation* animation = db.getAnimation(i);
        const void* value = nullptr;
        db.getDefaultValue(animation, value);
        touch(value);
        touch(db.getBlendableAnimation(animation));
        const SMaterial* material = db.getMaterial(i);
        touch(material ? file->getEffect(material).effect : nullptr);
        const SNode* node = db.getNode(db.getVisualScene(0) ? "n" : "");
        touch(node);
        touch(db.getAnimationSegment(i * 700 - 100));
    }
    for (const SMaterial& material : file->get(root->materials))
    {
        for (const SParam& p : file->get(material.setParams))
        {
            // Only a sampler parameter's value is read as an image index, taken from its first
            // cell; other types pass null on.
            const std::uint32_t* cells = isSamplerType(p.type) ? file->get(p.value) : nullptr;
            touch(cells ? file->getSamplerImage(Ref<std::int32_t>{cells[0]}) : nullptr);
        }
    }
    for (const SAnimation& animation : file->get(root->animations))
    {
        const SChannel* channel = db.getFirstChannel(&animation);
        if (channel)
        {
            const char* target = file->getString(channel->target);
            // Every type is tried on the channel's target whatever type the channel itself has, so
            // mismatched pairs are looked up too.
            for (std::uint32_t type : {1u, 5u, 12u, 14u, 16u, 20u, 104u, 107u, 256u})
            {
                const void* value = nullptr;
                db.getDefaultValue(target, type, value, &channel->component);
                touch(db.getAnimation(target, type, channel->componentIndex()));
                touch(value);
            }
        }
    }
    std::uint32_t kinds = 0xFF;
    touch(db.find("n", kinds));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Materials are built as in a program: after the engine's initialisation.
    static const bool initialised = (travik::init(), true);
    (void)initialised;
    static io::CFileSystem* fileSystem = new io::CFileSystem;
    static CResFileManager* manager = new CResFileManager(fileSystem, nullptr);
    // A database in memory is relocated in its own buffer: give it a copy.
    std::vector<std::uint32_t> copy((size + 3) / 4);
    // An empty input leaves the vector empty, and its data() may then be null, which memcpy does
    // not allow even for zero bytes. Otherwise the size is rounded up to whole words, 5 bytes to 2
    // words, and the spare bytes stay zero.
    if (size > 0)
    {
        std::memcpy(copy.data(), data, size);
    }
    // Relocation changes only the copy, so the streamed pass still reads the input as it was
    // given.
    for (const bool inMemory : {true, false})
    {
        io::IReadFile* file = io::createMemoryReadFile(
            inMemory ? static_cast<const void*>(copy.data()) : data, static_cast<std::int32_t>(size),
            inMemory ? "mem.bdae" : "stream.bdae", false);
        {
            // The inner scope destroys the scene first and the database next, both before the file
            // they were built from is dropped.
            const CColladaDatabase db(file, inMemory);
            lookUps(db);
            static video::CNullDriver* driver = new video::CNullDriver(nullptr, video::SDriverParameters{});
            const boost::intrusive_ptr<CRootSceneNode> scene = adopt(db.constructScene(driver));
            touch(scene.get());
            if (scene)
            {
                // Two frames play the animations over whatever key data the
                // file holds.
                scene->onAnimate(0);
                // The second time differs from the first, so the animations are also run with time
                // having passed.
                scene->onAnimate(700);
            }
        }
        file->drop();
        // The manager lives as long as the process, so it is emptied after each pass to keep one
        // pass's files out of the next.
        manager->unloadAll();
    }
    return 0;
}
