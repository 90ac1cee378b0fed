// The 3D screens of the main menu's room as a player sees them going in and
// out of the pages: a page left is gone from its screen and takes no more
// touches, and the main menu stays on its screen behind every page.
#include "game/ui/tests/SampleMenusSupport.h"

namespace
{

class MenuScreens : public SampleFrontEnd
{
};

// Career, quick race and multiplayer, each opened from the main menu's
// screen and left by its own "Back" (240 x 70 at (30, 430) of the desk's
// page): back on the main menu the desk's screen shows none of the page (no
// panel, no button), and a touch where the page's first button stood ("Local
// network" on the multiplayer page) opens nothing. While a page is open, the
// main menu stays drawn on its screen but is not the page's: a touch on its
// "Quick race" does nothing.
TEST_F(MenuScreens, APageLeftIsGoneFromItsScreenAndTheMainMenuStaysOnItsOwn)
{
    toMainMenu();
    ASSERT_FALSE(HasFatalFailure());
    // The main menu's six buttons (216 x 34, 40 apart, in the button colour).
    const auto mainMenuButtonsInk = [](const std::vector<std::uint8_t>& rgba, const ScreenBox& screen)
    { return ink(rgba, screen.x(20), screen.y(16), screen.x(216) - screen.x(0), screen.y(240) - screen.y(0), 200, 64, 32); };
    struct Page
    {
        int row;
        const char* button;
        int menu;
        int firstX, firstY; // the page's first button, in the page's pixels
    };
    const Page pages[] = {{0, "btnCareer", MENU_CAREER, 860, 117},
                          {1, "btnQuickRace", MENU_QUICK_RACE, 265, 119},
                          {3, "btnMultiplayer", MENU_MULTIPLAYER, 265, 239}};
    for (const Page& page : pages)
    {
        SCOPED_TRACE(page.button);
        openPage(page.row, page.button, page.menu);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::uint8_t> open = picture("sample_screens_page.png");
        const ScreenBox desk = screenBox(open, Screen::Desk, 1024, 512);
        ASSERT_GT(desk.width(), 100) << "the page shows on the desk's screen";
        const ScreenBox main = mainMenuScreen(open);
        ASSERT_GT(main.width(), 100) << "the main menu stays on its screen";
        EXPECT_GT(mainMenuButtonsInk(open, main), (main.x(216) - main.x(0)) * (main.y(240) - main.y(0)) / 2);
        touch(main.buttonX(), main.buttonY(1));
        frames(10);
        EXPECT_EQ(menu(), page.menu) << "the main menu behind the page takes no touch";

        touch(desk.x(150), desk.y(465));
        frame();
        EXPECT_EQ(clicked(), "btn_back");
        frames(40);
        ASSERT_EQ(menu(), MENU_MAIN_RETURN);
        const std::vector<std::uint8_t> left = picture("sample_screens_page_left.png");
        EXPECT_LT(screenBox(left, Screen::Desk, 1024, 512).width(), 10) << "no panel of the page left";
        EXPECT_EQ(ink(left, 0, 60, 660, 316, 200, 64, 32), 0) << "no button of the page left";
        touch(desk.x(page.firstX), desk.y(page.firstY));
        frames(10);
        EXPECT_EQ(menu(), MENU_MAIN_RETURN) << "the page left takes no touch";
        EXPECT_EQ(clicked(), "btn_back");
        // And the main menu still answers.
        EXPECT_GT(mainMenuScreen(left).width(), 100);
    }
}

} // namespace
