// The 3D screens of the main menu's room as a player sees them going in and
// out of the pages: a page left is gone from its screen and takes no more
// touches, and the main menu stays on its screen behind every page.
#include "game/ui/tests/SampleMenusSupport.h"

namespace
{

class MenuScreens : public SampleFrontEnd
{
};

// Career, quick race and multiplayer (on the desk's screen) and the options
// (on the table's), each opened from the main menu's screen and left by its
// own "Back": back on the main menu the page's screen shows none of it (no
// panel, no button), and a touch where the page's first button stood
// ("Local network" on the multiplayer page) opens nothing. While a page is
// open, the main menu stays drawn on its screen but is not the page's: a
// touch on its "Quick race" does nothing.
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
        Screen where;
        int backX, backY;   // the page's "Back", in the page's pixels
        int firstX, firstY; // the page's first button
    };
    const Page pages[] = {{0, "btnCareer", MENU_CAREER, Screen::Desk, 150, 465, 860, 117},
                          {1, "btnQuickRace", MENU_QUICK_RACE, Screen::Desk, 150, 465, 265, 119},
                          {3, "btnMultiplayer", MENU_MULTIPLAYER, Screen::Desk, 150, 465, 265, 239},
                          {4, "btnOptions", MENU_OPTIONS, Screen::Table, 170, 455, 764, 136}};
    for (const Page& page : pages)
    {
        SCOPED_TRACE(page.button);
        openPage(page.row, page.button, page.menu);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::uint8_t> open = picture("sample_screens_page.png");
        const ScreenBox screen = screenBox(open, page.where, 1024, 512);
        ASSERT_GT(screen.width(), 100) << "the page shows on its screen";
        const ScreenBox main = mainMenuScreen(open);
        ASSERT_GT(main.width(), 100) << "the main menu stays on its screen";
        EXPECT_GT(mainMenuButtonsInk(open, main), (main.x(216) - main.x(0)) * (main.y(240) - main.y(0)) / 2);
        touch(main.buttonX(), main.buttonY(1));
        frames(3);
        EXPECT_EQ(menu(), page.menu) << "the main menu behind the page takes no touch";

        touch(screen.x(page.backX), screen.y(page.backY));
        frames(40);
        ASSERT_TRUE(menu() == MENU_MAIN_RETURN || menu() == MENU_MAIN_SUBMENUS) << menu();
        const std::string back = clicked();
        const std::vector<std::uint8_t> left = picture("sample_screens_page_left.png");
        EXPECT_LT(screenBox(left, page.where, 1024, 512).width(), 10) << "no panel of the page left";
        EXPECT_EQ(ink(left, screen.x0, screen.y0, screen.width(), screen.height(), 200, 64, 32), 0)
            << "no button of the page left";
        touch(screen.x(page.firstX), screen.y(page.firstY));
        frames(3);
        EXPECT_TRUE(menu() == MENU_MAIN_RETURN || menu() == MENU_MAIN_SUBMENUS) << "the page left takes no touch";
        EXPECT_EQ(clicked(), back);
        // And the main menu still shows on its own screen.
        EXPECT_GT(mainMenuScreen(left).width(), 100);
    }
}

} // namespace

namespace
{

class GarageOverlay : public SampleMenus
{
protected:
    // The x of the middle of the parked cars' paint (the sample's green and
    // red cars) below the overlay's top bar, and how many pixels show it.
    static int carsMiddle(const std::vector<std::uint8_t>& rgba, int& count)
    {
        long sum = 0;
        count = 0;
        for (int y = 60; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
                const bool green = p[1] > p[0] + 40 && p[1] > p[2] + 40;
                const bool red = p[0] > 200 && p[1] < 160 && p[2] < 160;
                if (green || red)
                {
                    sum += x;
                    ++count;
                }
            }
        return count ? static_cast<int>(sum / count) : -1;
    }
};

// The garage's overlay offers what works there: "<" and ">" (60 x 60 at
// (20, 270) and (944, 270)) turn the view to the left and to the right, and
// back again; the car views' "View" and "RACE", which have nothing to do in
// the garage, are not offered.
TEST_F(GarageOverlay, TheGaragesArrowsTurnTheViewAndItOffersNothingThatDoesNothing)
{
    openGarage();
    ASSERT_FALSE(HasFatalFailure());
    frames(30);
    const std::vector<std::uint8_t> before = picture("sample_garage_arrows_before.png");
    int seen = 0;
    const int middle = carsMiddle(before, seen);
    ASSERT_GT(seen, 2000) << "the parked cars show";
    // "View" (170 x 56 at (20, 530)) and "RACE" (220 x 66 at (790, 520)) in
    // the button colour: not there.
    EXPECT_EQ(ink(before, 20, 530, 170, 56, 200, 64, 32), 0) << "no \"View\" in the garage";
    EXPECT_EQ(ink(before, 790, 520, 220, 66, 200, 64, 32), 0) << "no \"RACE\" in the garage";

    touch(974, 300);
    frames(30);
    EXPECT_EQ(clicked(), "btn_next_vehicle");
    ASSERT_EQ(menu(), GarageManager::MENU_GARAGE);
    const std::vector<std::uint8_t> right = picture("sample_garage_arrows_right.png");
    int shown = 0;
    const int turned = carsMiddle(right, shown);
    EXPECT_LT(turned, middle - 100) << "\">\" turns to the right: the cars move left on the screen";
    touch(50, 300);
    frames(30);
    EXPECT_EQ(clicked(), "btn_previous_vehicle");
    const std::vector<std::uint8_t> back = picture("sample_garage_arrows_back.png");
    const int again = carsMiddle(back, shown);
    EXPECT_NEAR(again, middle, 20) << "\"<\" turns back";
    EXPECT_NEAR(shown, seen, seen / 10);
    // And out by "Back".
    touch(65, 30);
    frames(60);
    EXPECT_EQ(clicked(), "btn_back");
    EXPECT_NE(menu(), GarageManager::MENU_GARAGE);
}

} // namespace
