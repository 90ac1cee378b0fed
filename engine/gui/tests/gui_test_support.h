#pragma once

#include "engine/gui/CGUIEnvironment.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIFont.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/InputEvents.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace travik::gui::test
{

using recti = core::rect<std::int32_t>;
using pos2 = core::position2d<std::int32_t>;

// 0xAARRGGBB, as the GUI's tables are written.
constexpr video::SColor argb(std::uint32_t value)
{
    return video::SColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, value >> 24);
}

// One rectangle the driver was asked to draw: the 2D driver's corners run
// upper left, lower left, lower right, upper right.
struct SDraw
{
    recti destination;
    recti source;
    video::SColor colors[4];
    bool clipped = false;
    recti clip;

    video::SColor upperLeft() const { return colors[0]; }
    video::SColor upperRight() const { return colors[3]; }
    video::SColor lowerLeft() const { return colors[1]; }
    video::SColor lowerRight() const { return colors[2]; }
};

// The null driver with every 2D rectangle recorded.
class CGuiRecordingDriver : public video::CNullDriver
{
public:
    // Textures of any size, as the GL driver makes them.
    explicit CGuiRecordingDriver(const video::SDriverParameters& parameters) : CNullDriver(nullptr, parameters)
    {
        setFeature(video::EVDF_TEXTURE_NON_SQUARE, true);
        setFeature(video::EVDF_TEXTURE_NPOT, true);
    }

    void draw2DRectangle(const recti& destination, const recti& source, const video::SColor* colors,
                         const recti* clip) override
    {
        SDraw draw;
        draw.destination = destination;
        draw.source = source;
        for (int i = 0; i < 4; ++i)
        {
            draw.colors[i] = colors != nullptr ? colors[i] : video::SColor(255, 255, 255, 255);
        }
        draw.clipped = clip != nullptr;
        if (clip != nullptr)
        {
            draw.clip = *clip;
        }
        draws.push_back(draw);
    }

    std::vector<SDraw> draws;
};

// A temporary working folder with a file system, the recording driver (640
// x 480) with its 2D driver, and an environment on them.
class GuiTest : public travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::current_path(m_root);
        fileSystem = boost::intrusive_ptr<io::CFileSystem>(new io::CFileSystem);
        video::SDriverParameters parameters;
        parameters.WindowSize = {640, 480};
        parameters.FileSystem = fileSystem.get();
        driver = new CGuiRecordingDriver(parameters);
        twoD = new video::C2DDriver(driver);
        driver->set2DDriver(twoD);
        environment = static_cast<CGUIEnvironment*>(createGUIEnvironment(fileSystem.get(), driver, nullptr));
    }

    void TearDown() override
    {
        if (environment != nullptr)
        {
            environment->drop();
        }
        driver->set2DDriver(nullptr);
        twoD->drop();
        driver->drop();
        fileSystem.reset();
        TempFolderTest::TearDown();
    }

    // Runs tools/fontgen/fontgen.py with the arguments (relative to the
    // working folder).
    static void fontgen(const std::string& arguments)
    {
        const std::string command =
            "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/fontgen/fontgen.py' " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Runs a shell command in the working folder.
    static int run(const std::string& command) { return std::system(command.c_str()); }

    // A GUI file (UTF-32) copied as UTF-8 for the outside tools.
    std::string utf8Copy(const std::string& file)
    {
        const std::string copy = file + ".utf8.xml";
        EXPECT_EQ(run("iconv -f UTF-32 -t UTF-8 '" + file + "' > '" + copy + "'"), 0);
        return copy;
    }

    // Runs a python script with one argument; what it printed.
    std::string python(const std::string& script, const std::string& argument)
    {
        writeFile("check.py", script);
        EXPECT_EQ(run("/usr/bin/python3 check.py '" + argument + "' > out.txt"), 0);
        return readFile(path("out.txt"));
    }

    // The glyph boxes fontgen wrote: code x0 y0 x1 y1 per line.
    struct SBox
    {
        std::int32_t code;
        recti box;
    };
    static std::vector<SBox> readLayout(const std::string& file)
    {
        std::vector<SBox> boxes;
        std::ifstream in(file);
        SBox box;
        while (in >> box.code >> box.box.x0 >> box.box.y0 >> box.box.x1 >> box.box.y1)
        {
            boxes.push_back(box);
        }
        return boxes;
    }

    boost::intrusive_ptr<io::CFileSystem> fileSystem;
    CGuiRecordingDriver* driver = nullptr;
    video::C2DDriver* twoD = nullptr;
    CGUIEnvironment* environment = nullptr;
};

// A key going down or up.
using testevents::keyEvent;

inline SEvent mouseEvent(std::int32_t kind, std::int32_t x, std::int32_t y)
{
    return testevents::pointerEvent(kind, x, y);
}

inline SEvent guiEvent(IGUIElement* caller, std::int32_t type)
{
    SEvent event{};
    event.EventType = EET_GUI_EVENT;
    event.GUIEvent.Caller = caller;
    event.GUIEvent.EventType = type;
    return event;
}

// Writes a GUI file of one element of the kind with the attributes' XML.
inline void writeOneElementFile(const char* file, const char* kind, const std::string& attributes)
{
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<travik_gui><element type=\"" << kind << "\"><attributes>" << attributes
        << "</attributes></element></travik_gui>\n";
}

// Every character 10 pixels wide, lines `height` high (10 unless set);
// draws are recorded.
class CFixedFont : public IGUIFont
{
public:
    struct SLine
    {
        std::wstring text;
        recti rect;
        video::SColor color;
        bool hcenter;
        bool vcenter;
    };

    void draw(const wchar_t* text, const recti& position, video::SColor color, bool hcenter, bool vcenter,
              const recti*) override
    {
        lines.push_back({text, position, color, hcenter, vcenter});
    }
    void draw(const char*, const recti&, video::SColor, bool, bool, const recti*) override {}
    void drawInTexture(const wchar_t*, const recti&, video::SColor, bool, bool, const recti*) override {}
    void drawInTexture(const char*, const recti&, video::SColor, bool, bool, const recti*) override {}
    core::dimension2d<std::int32_t> getDimension(const wchar_t* text) const override
    {
        return {static_cast<std::int32_t>(std::wcslen(text)) * 10, height};
    }
    core::dimension2d<std::int32_t> getDimension(const char* text) const override
    {
        return {static_cast<std::int32_t>(std::strlen(text)) * 10, height};
    }
    std::int32_t getCharacterFromPos(const wchar_t*, std::int32_t) const override { return -1; }
    void setKerningWidth(std::int32_t) override {}
    void setKerningHeight(std::int32_t) override {}
    void setBorder(bool) override {}
    std::int32_t getKerningWidth(const wchar_t*, const wchar_t*) const override { return 0; }
    std::int32_t getKerningHeight() const override { return 0; }
    void setTracking(std::int32_t value) override { tracking = value; }
    std::int32_t getTracking() const override { return tracking; }

    std::vector<SLine> lines;
    std::int32_t height = 10;
    std::int32_t tracking = 0;
};

// An element that records the GUI events it gets and answers as told.
class CRecordingElement : public IGUIElement
{
public:
    CRecordingElement(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id, const recti& rectangle)
        : IGUIElement(EGUIET_ELEMENT, environment, parent, id, rectangle)
    {
    }

    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_GUI_EVENT)
        {
            events.push_back(event.GUIEvent.EventType);
            if ((event.GUIEvent.EventType == EGUIE_FOCUSED && refuseFocus) ||
                (event.GUIEvent.EventType == EGUIE_FOCUS_LOST && keepFocus))
            {
                return true;
            }
            return false;
        }
        if (event.EventType == EET_MOUSE_INPUT_EVENT)
        {
            ++mouseEvents;
            return handleMouse;
        }
        ++keyEvents;
        return false;
    }

    std::vector<std::int32_t> events;
    int mouseEvents = 0;
    int keyEvents = 0;
    bool refuseFocus = false;
    bool keepFocus = false;
    bool handleMouse = true;
};

} // namespace travik::gui::test
