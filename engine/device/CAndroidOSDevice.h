/*
 * Declares a device whose window functions are mostly fixed answers or empty bodies, leaving
 * driver creation, sleeping and the run state as its real work. The nested cursor control holds
 * its position in memory only, and its setter overloads end in the one taking two integers, which
 * does the storing.
 */
#pragma once

#include "engine/device/IDevice.h"

namespace travik
{

// The platform device. It has no window of its own (the window and the
// graphics context belong to the application shell), answers the window
// queries with constants and sleeps with nanosleep.
class CAndroidOSDevice : public IDevice
{
public:
    explicit CAndroidOSDevice(const SCreationParameters& parameters);

    void yield() override {}
    void sleep(std::uint32_t milliseconds, bool pauseTimer) override;
    void setWindowCaption(const wchar_t*) override {}
    bool isWindowActive() const override { return true; }
    bool isWindowFocused() const override { return true; }
    bool isWindowMinimized() const override { return false; }
    // Destroys nothing; it clears the flag that runImpl returns, so the owner still has to release
    // the device.
    void closeDevice() override { m_running = false; }
    void setResizeAble(bool) override {}
    bool createWindow() { return true; }

    class CCursorControl : public gui::ICursorControl
    {
    public:
        explicit CCursorControl(const core::dimension2d<std::int32_t>& windowSize);

        void setVisible(bool visible) override { m_visible = visible; }
        bool isVisible() const override { return m_visible; }
        void setPosition(const core::position2d<float>& position) override
        {
            // The float arguments select the fractional overload, which scales to pixels before
            // storing.
            setPosition(position.x, position.y);
        }
        void setPosition(float x, float y) override;
        void setPosition(const core::position2d<std::int32_t>& position) override;
        void setPosition(std::int32_t x, std::int32_t y) override;
        const core::position2d<std::int32_t>& getPosition() override { return m_position; }
        core::position2d<float> getRelativePosition() override;
        void setReferenceRect(const core::rect<std::int32_t>* rect) override;

    private:
        core::position2d<std::int32_t> m_position{0, 0};
        core::dimension2d<std::int32_t> m_windowSize;
        // Reciprocals of the window size, computed once in the constructor; 0 stands for a side of
        // zero length.
        float m_invWidth = 0.0f;
        float m_invHeight = 0.0f;
        // Meaningful only while m_useReferenceRect is set.
        core::rect<std::int32_t> m_referenceRect;
        bool m_visible = true;
        bool m_useReferenceRect = false;
    };

protected:
    bool runImpl() override;

private:
    void createDriver();

    bool m_running = true;
};

} // namespace travik
