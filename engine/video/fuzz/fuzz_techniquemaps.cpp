// Feeds bytes to the renderer manager as a technique-map file and checks that
// every technique any map draws a renderer's technique as is one of that
// renderer's own.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <cstdint>
#include <cstdlib>

namespace
{

using namespace travik;
using namespace travik::video;

struct SSetup
{
    SSetup() : driver(nullptr, SDriverParameters{}), manager(&driver)
    {
        travik::init();
        // The two renderers share names in different order and differ in count: "lit" is 0 here
        // and 1 in Other, and index 2 exists only here. An index meant for the wrong renderer can
        // therefore show up as out of range.
        addRenderer("Lit", {"lit", "unlit", "*"});
        addRenderer("Other", {"unlit", "lit"});
    }

    void addRenderer(const char* name, std::initializer_list<const char*> techniques)
    {
        detail::material_renderer_manager::STechniqueList list;
        for (const char* technique : techniques)
        {
            list.Techniques.push_back({technique, {}});
        }
        manager.addMaterialRenderer(name, list, 0, nullptr, 0, 0, nullptr);
    }

    // Declared before the manager, which is constructed with its address and destroyed first.
    CNullDriver driver;
    CMaterialRendererManager manager;
};

void checkMaps(CMaterialRendererManager& manager)
{
    // The first index that setActiveTechniqueMap refuses ends the walk: with two maps, 0 and 1 are
    // checked and 2 stops it.
    for (std::int32_t map = 0; manager.setActiveTechniqueMap(map); ++map)
    {
        for (auto node = manager.idBegin(); node != manager.idEnd(); ++node)
        {
            const std::uint16_t id = node->second.id;
            const std::uint8_t count = manager.get(id)->getTechniqueCount();
            // Wider than the std::uint8_t it is cast to: an 8-bit counter would wrap from 255 to 0
            // and never end the loop.
            for (unsigned group = 0; group < 256; ++group)
            {
                for (std::uint8_t t = 0; t < count; ++t)
                {
                    if (manager.getEffectiveTechnique(*manager.get(id), static_cast<std::uint8_t>(group),
                                                      t) >= count)
                    {
                        std::abort();
                    }
                }
            }
        }
    }
    // The manager is shared by all inputs, so no map of this one may stay selected.
    manager.setActiveTechniqueMap(-1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SSetup setup;
    if (size > (1u << 16))
    {
        return 0;
    }
    // The outer false makes the pointer adopt the reference the new object starts with instead of
    // adding another.
    const boost::intrusive_ptr<io::IReadFile> file(
        new io::CMemoryReadFile(data, static_cast<std::int32_t>(size), "maps.xml", false), false);
    if (setup.manager.loadMaterialTechniqueMaps(file.get()))
    {
        checkMaps(setup.manager);
    }
    return 0;
}
