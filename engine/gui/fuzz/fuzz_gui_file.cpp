// GUI files and XML font descriptions from bytes: loaded into an environment
// on the null driver, then drawn, written back and torn down; the bytes also
// measured and drawn as UTF-8 text in a TrueType font.
#include "engine/core/InitializationSteps.h"
#include "engine/gui/CGUIEnvironment.h"
#include "engine/gui/CGUIFont.h"
#include "engine/gui/IGUITTFont.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/IXMLReader.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/CNullDriver.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

using namespace travik;

// Holds what outlives a single input: the file system, the null driver and its 2D driver.
struct SWorld
{
    SWorld()
    {
        // Runs before the first engine object is created.
        travik::init();
        fileSystem = boost::intrusive_ptr<io::CFileSystem>(new io::CFileSystem);
        video::SDriverParameters parameters;
        parameters.WindowSize = {320, 240};
        // A plain pointer; the member above holds the reference to the file system.
        parameters.FileSystem = fileSystem.get();
        driver = new video::CNullDriver(nullptr, parameters);
        twoD = new video::C2DDriver(driver);
        // Each driver needs the other, so the link back is made once both exist.
        driver->set2DDriver(twoD);
    }
    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    video::CNullDriver* driver;
    video::C2DDriver* twoD;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and reused, while the environment below is new for each input.
    static SWorld world;
    gui::IGUIEnvironment* environment = gui::createGUIEnvironment(world.fileSystem.get(), world.driver, nullptr);
    {
        // The outer false adopts the reference the creator returned; adding another would keep the
        // file from being freed.
        const boost::intrusive_ptr<io::IReadFile> file(
            io::createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.xml", false), false);
        // The result is not looked at, so drawing and saving also run after bytes that fail to
        // load.
        environment->loadGUI(file.get(), nullptr);
        environment->drawAll();
        const boost::intrusive_ptr<io::CMemoryWriteFile> out(new io::CMemoryWriteFile(4096), false);
        environment->saveGUI(out.get(), nullptr);
    }
    {
        const boost::intrusive_ptr<io::IReadFile> file(
            io::createMemoryReadFile(data, static_cast<std::int32_t>(size), "font.xml", false), false);
        io::IXMLReader* reader = io::createIXMLReader(file.get());
        auto* font = new gui::CGUIFont(environment, "fuzz font");
        // The reader may be null here, hence the check before its drop.
        font->load(reader, "");
        font->draw(L"Fuzz\r\n text", {0, 0, 100, 20}, video::SColor(255, 255, 255, 255), true, true, nullptr);
        font->getDimension(L"Fuzz\r\n text");
        font->drop();
        if (reader != nullptr)
        {
            reader->drop();
        }
    }
    // Skipped when no font comes back.
    if (gui::IGUITTFont* font = environment->getTTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14))
    {
        // The copy adds the terminating zero that the raw bytes lack. Reading stops at the first
        // zero byte: 41 00 42 is taken as "A".
        const std::string text(reinterpret_cast<const char*>(data), size);
        font->getDimension(text.c_str());
        font->getHeight(text.c_str());
        font->draw(text.c_str(), {0, 0, 100, 20}, video::SColor(255, 255, 255, 255), true, true, nullptr);
    }
    // Comes last because the fonts above were used with this environment.
    environment->drop();
    return 0;
}
