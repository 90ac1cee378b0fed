// The device's clipboard as a player meets it: cut and paste between two edit
// boxes by their keys, in memory headless and through the desktop's own
// clipboard under a display.
#include "engine/core/IEventReceiver.h"
#include "engine/core/IOSOperator.h"
#include "engine/core/SEvent.h"
#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace travik;

namespace
{

class DeviceClipboard : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (device != nullptr)
            device->drop();
        nl::platform::setBackend(nl::platform::Backend::Headless);
    }

    void makeDevice()
    {
        device = createDevice(video::EDT_NULL, {640, 480}, 16, false, false, false, nullptr);
        ASSERT_NE(device, nullptr);
        gui::IGUIEnvironment* gui = device->getGUIEnvironment();
        from = gui->addEditBox(L"hello world", {10, 10, 300, 40});
        to = gui->addEditBox(L"", {10, 50, 300, 80});
    }

    // A control chord pressed on the focused box, as the device delivers it.
    void chord(gui::IGUIElement* box, char key)
    {
        device->getGUIEnvironment()->setFocus(box);
        SEvent event{};
        event.EventType = EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = key;
        event.KeyInput.PressedDown = true;
        event.KeyInput.Control = true;
        device->postEventFromUser(event, false);
    }

    // Selects everything in the source box and cuts it, then pastes it.
    void cutAndPaste()
    {
        chord(from, 'A');
        chord(from, 'X');
        chord(to, 'V');
    }

    IDevice* device = nullptr;
    gui::IGUIEditBox* from = nullptr;
    gui::IGUIEditBox* to = nullptr;
};

TEST_F(DeviceClipboard, CutAndPasteInMemoryWhenHeadless)
{
    makeDevice();
    EXPECT_EQ(device->getOSOperator()->getTextFromClipboard(), nullptr) << "a fresh clipboard holds no text";
    cutAndPaste();
    EXPECT_STREQ(from->getText(), L"");
    EXPECT_STREQ(to->getText(), L"hello world");
    EXPECT_STREQ(device->getOSOperator()->getTextFromClipboard(), "hello world");
}

// Under a display the copied text is on the desktop's clipboard, where other
// programs find it, and text another program put there is what a paste takes.
TEST_F(DeviceClipboard, DesktopClipboardIsTheSystemOne)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display";
    nl::platform::setBackend(nl::platform::Backend::Desktop);
    makeDevice();
    if (!nl::platform::setSystemClipboard("before"))
        GTEST_SKIP() << "the display has no clipboard";
    cutAndPaste();
    EXPECT_STREQ(to->getText(), L"hello world");
    EXPECT_EQ(nl::platform::systemClipboard(), std::optional<std::string>("hello world"));

    ASSERT_TRUE(nl::platform::setSystemClipboard("gr\xC3\xBC\xC3\x9F")); // "grüß" in UTF-8
    to->setText(L"");
    chord(to, 'V');
    EXPECT_STREQ(to->getText(), L"gr\u00FC\u00DF");
}

} // namespace
