#pragma once

// A device on Mesa with its GUI, for the tests that look at widgets drawn by
// the GL driver.
#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace travik::test
{

// A GLES2 device of the given size over an offscreen context, working in a
// temporary folder that holds the device's default effects.
class GuiDeviceTest : public TempFolderTest
{
protected:
    GuiDeviceTest(int width, int height) : m_width(width), m_height(height) {}

    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_gl = std::make_unique<COffscreenGL>(m_width, m_height);
        ASSERT_TRUE(m_gl->valid()) << m_gl->failure();
        std::filesystem::current_path(m_root);
        const std::string make = "python3 '" + sourceDir() + "/tools/bdaegen/defaulteffects.py' .";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        m_device = createDevice(video::EDT_OGLES2, {m_width, m_height}, 32, false, true, false, nullptr);
        ASSERT_NE(m_device, nullptr);
        environment = m_device->getGUIEnvironment();
        ASSERT_NE(environment, nullptr);
        ASSERT_TRUE(m_device->run());
    }

    void TearDown() override
    {
        if (m_device != nullptr)
        {
            m_device->drop();
        }
        m_gl.reset();
        TempFolderTest::TearDown();
    }

    // Draws the GUI on black and keeps the frame as <name>.png in the
    // temporary folder and beside the other pictures of the tests (the
    // system's temporary folder, as travik_gui_<name>.png).
    void drawFrame(const std::string& name)
    {
        video::IVideoDriver* driver = m_device->getVideoDriver();
        driver->setClearColor(video::SColor(0, 0, 0, 255));
        ASSERT_TRUE(driver->beginScene());
        driver->clearBuffers(1 | 2);
        driver->beginScene2D();
        environment->drawAll();
        driver->endScene2D();
        const std::vector<std::uint8_t> pixels = m_gl->readPixels();
        driver->endScene();
        const std::filesystem::path frame = m_root / (name + ".png");
        ASSERT_TRUE(writeRgbaPng(frame.c_str(), pixels, m_width, m_height));
        std::filesystem::copy_file(frame,
                                   std::filesystem::temp_directory_path() / ("travik_gui_" + name + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Counts the pixels of the colour (0xRRGGBBAA) inside the rectangle.
    int countColour(const core::rect<std::int32_t>& area, std::uint32_t colour) const
    {
        int count = 0;
        for (int y = area.y0; y < area.y1; ++y)
        {
            for (int x = area.x0; x < area.x1; ++x)
            {
                count += m_gl->pixel(x, y) == colour ? 1 : 0;
            }
        }
        return count;
    }

    const int m_width;
    const int m_height;
    std::unique_ptr<COffscreenGL> m_gl;
    IDevice* m_device = nullptr;
    gui::IGUIEnvironment* environment = nullptr;
};

} // namespace travik::test
