#pragma once

// A device on a headless Mesa context of a given size, its GUI environment,
// the engine timer stopped, and the GUI drawn on black and read back.
#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace travik::test
{

class CGuiOnMesa : public TempFolderTest
{
protected:
    CGuiOnMesa(int width, int height) : m_width(width), m_height(height) {}

    // 0xRRGGBBAA, as the frame is read back.
    static video::SColor rgba(std::uint32_t value)
    {
        return video::SColor(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }

    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::current_path(m_root);
        m_gl = std::make_unique<COffscreenGL>(m_width, m_height);
        ASSERT_TRUE(m_gl->valid()) << m_gl->failure();
        m_device = createDevice(video::EDT_OGLES2, {m_width, m_height}, 32, false, true, false, nullptr);
        ASSERT_NE(m_device, nullptr);
        environment = m_device->getGUIEnvironment();
        ASSERT_TRUE(m_device->run());
        os::Timer::stopTimer();
        os::Timer::setTime(0);
    }

    void TearDown() override
    {
        os::Timer::startTimer();
        if (m_device != nullptr)
        {
            m_device->drop();
        }
        m_gl.reset();
        TempFolderTest::TearDown();
    }

    video::IVideoDriver* driver() const { return m_device->getVideoDriver(); }

    // Draws the GUI on black and keeps the frame as travik_gui_<name>.png in
    // the temporary folder, beside the other pictures of the tests.
    void draw(const std::string& name)
    {
        driver()->setClearColor(video::SColor(0, 0, 0, 255));
        ASSERT_TRUE(driver()->beginScene());
        driver()->clearBuffers(1 | 2);
        driver()->beginScene2D();
        environment->drawAll();
        driver()->endScene2D();
        const std::vector<std::uint8_t> pixels = m_gl->readPixels();
        driver()->endScene();
        const std::filesystem::path frame = std::filesystem::temp_directory_path() / ("travik_gui_" + name + ".png");
        ASSERT_TRUE(writeRgbaPng(frame.c_str(), pixels, m_width, m_height));
    }

    // The pixels of the colour (0xRRGGBBAA) inside the area.
    int count(const core::rect<std::int32_t>& area, std::uint32_t colour) const
    {
        int n = 0;
        for (int y = area.y0; y < area.y1; ++y)
        {
            for (int x = area.x0; x < area.x1; ++x)
            {
                n += m_gl->pixel(x, y) == colour ? 1 : 0;
            }
        }
        return n;
    }

    std::unique_ptr<COffscreenGL> m_gl;
    IDevice* m_device = nullptr;
    gui::IGUIEnvironment* environment = nullptr;

private:
    int m_width;
    int m_height;
};

} // namespace travik::test
