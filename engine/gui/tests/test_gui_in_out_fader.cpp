// The in-out fader: the colour drawn along a fade in and a fade out,
// readiness, colour changes, files and the factory.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIInOutFader.h"

#include <fstream>

namespace travik::gui::test
{
namespace
{

class GuiInOutFader : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The clock is stopped and set by hand, so that each frame falls on an exact millisecond
        // of the fade.
        os::Timer::stopTimer();
        os::Timer::setTime(10000);
        // Id 3 is how the file test finds this fader again after loading.
        fader = static_cast<CGUIInOutFader*>(environment->addInOutFader(&area, nullptr, 3));
    }
    void TearDown() override
    {
        // The timer is shared by the whole process; left stopped, it would hold up whatever runs
        // afterwards and relies on time passing.
        os::Timer::startTimer();
        GuiTest::TearDown();
    }

    // The colour filled at the time, or none.
    std::vector<video::SColor> drawAt(std::uint32_t ms)
    {
        // The time has to be set before drawing, since the fade's progress is worked out from the
        // clock. It also stays set, so a fade started after this call begins at ms.
        os::Timer::setTime(ms);
        driver->draws.clear();
        fader->draw();
        std::vector<video::SColor> colors;
        for (const SDraw& d : driver->draws)
        {
            EXPECT_EQ(d.destination, area);
            colors.push_back(d.upperLeft());
        }
        // An empty result means that nothing was drawn, which is different from one fill with
        // alpha 0.
        return colors;
    }

    const recti area{10, 20, 110, 70};
    CGUIInOutFader* fader = nullptr;
};

using Colors = std::vector<video::SColor>;

// Alpha along d = (end - now) / (end - start): full x d + end colour x
// (1 - d), truncated; 0.5 of 255 is 127.
TEST_F(GuiInOutFader, FadeOutEndsOpaqueAndStays)
{
    fader->setColor(argb(0x80336699));
    // With a single colour the given alpha is ignored: 0x80 reads back as 0, and the fade out ends
    // at 0xFF.
    EXPECT_EQ(fader->getColor(), argb(0x00336699));
    EXPECT_TRUE(drawAt(10000).empty()) << "no fade yet";
    fader->fadeOut(1000);
    // At 10500 half the time is left, so alpha is 255 x 0.5 = 127.5, cut to 0x7F. Past the end at
    // 11000 the opaque colour goes on being drawn.
    const struct
    {
        std::uint32_t ms;
        std::uint32_t argb;
    } frames[] = {{10000, 0x00336699},
                  {10500, 0x7F336699},
                  {11000, 0xFF336699},
                  {11001, 0xFF336699},
                  {50000, 0xFF336699}};
    for (const auto& f : frames)
    {
        EXPECT_EQ(drawAt(f.ms), Colors{argb(f.argb)}) << f.ms;
    }
    // A finished fade out keeps its action, whereas a finished fade in goes back to EFA_NOTHING.
    EXPECT_EQ(fader->getAction(), CGUIInOutFader::EFA_FADE_OUT);
}

TEST_F(GuiInOutFader, FadeInRemovesTheOverlay)
{
    fader->setColor(argb(0x00FF0000));
    fader->fadeIn(1000);
    EXPECT_EQ(drawAt(10000), Colors{argb(0xFFFF0000)});
    EXPECT_EQ(drawAt(10500), Colors{argb(0x7FFF0000)});
    EXPECT_EQ(drawAt(11000), Colors{argb(0x00FF0000)});
    // At exactly 11000 the fade still draws one frame, with alpha 0. Only a frame later than the
    // end finishes it.
    EXPECT_FALSE(fader->isReady()) << "not past the end";
    EXPECT_TRUE(drawAt(11001).empty());
    EXPECT_TRUE(fader->isReady());
    EXPECT_EQ(fader->getAction(), CGUIInOutFader::EFA_NOTHING);
    EXPECT_TRUE(drawAt(11002).empty());
}

TEST_F(GuiInOutFader, ZeroTimeColourChangesAndDefaults)
{
    // The default colours: opaque black, then transparent black.
    fader->fadeOut(0);
    EXPECT_EQ(drawAt(10000), Colors{argb(0x00000000)}) << "d is 1 at the start of a zero fade";
    EXPECT_EQ(drawAt(10001), Colors{argb(0xFF000000)});
    fader->fadeIn(0);
    // This fade starts at 10001, the time left by the last frame, so it shows its opaque first
    // frame now and is over at 10002.
    EXPECT_EQ(drawAt(10001), Colors{argb(0xFF000000)});
    EXPECT_TRUE(drawAt(10002).empty());

    // Two colours during a fade: the next frame shows them.
    os::Timer::setTime(20000);
    fader->fadeOut(1000);
    // The second colour is where the fade out begins and the first is where it ends, as the next
    // two frames show.
    fader->setColor(argb(0xFF00FF00), argb(0xFF0000FF));
    EXPECT_EQ(drawAt(20000), Colors{argb(0xFF0000FF)});
    EXPECT_EQ(drawAt(21000), Colors{argb(0xFF00FF00)});

    fader->setVisible(false);
    // The same moment gave a green fill while the fader was visible.
    EXPECT_TRUE(drawAt(21000).empty());
}

TEST_F(GuiInOutFader, FilesAndFactory)
{
    IGUIElement* made = environment->addGUIElement("inOutFader");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->getType(), EGUIET_IN_OUT_FADER);
    EXPECT_EQ(made->getRelativePosition(), (recti{0, 0, 640, 480})) << "the render target";

    fader->setColor(argb(0xFF123456));
    fader->fadeOut(100);
    ASSERT_TRUE(environment->saveGUI("fader.xml"));
    // This deletes the fader of the set-up as well, so from here on only the loaded one may be
    // used.
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("fader.xml"));
    auto* loaded = static_cast<CGUIInOutFader*>(environment->getElementById(3));
    ASSERT_NE(loaded, nullptr);
    // The single colour was split in two: the same red, green and blue with alpha 0 here and with
    // alpha 255 below. Both must come back from the file.
    EXPECT_EQ(loaded->getFullColor(), argb(0x00123456));
    EXPECT_EQ(loaded->getTransparentColor(), argb(0xFF123456));
    EXPECT_EQ(loaded->getAction(), CGUIInOutFader::EFA_NOTHING) << "the fade itself is not saved";
}

} // namespace
} // namespace travik::gui::test
