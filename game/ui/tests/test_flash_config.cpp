// The menus' movie configuration and the font-file resolver: rows as the
// menus read them, and font files found by face, style and language and
// opened through the game's files.
#include "UiTestSupport.h"

#include "game/front/FlashConfig.h"

#include <cstring>
#include <fstream>
#include <string>

namespace
{

TEST(FlashConfig, RowsAnswerThroughTheirAccessors)
{
    // Row 0 shows nothing on any plane.
    for (int plane = 0; plane < sFlashConfig::PLANES; ++plane)
    {
        EXPECT_EQ(aFlashConfig[0].GetFlash(plane), nullptr);
        EXPECT_EQ(aFlashConfig[0].GetFlashObject(plane), nullptr);
        EXPECT_FALSE(aFlashConfig[0].IsFlashObject2D(plane));
    }
    // Row 2 (the main menu): the 2D HUD flat in state 3, the main menu on
    // screen object 1, and an object without a movie on plane 2.
    const sFlashConfig& main = aFlashConfig[2];
    ASSERT_NE(main.GetFlash(0), nullptr);
    EXPECT_STREQ(main.GetFlash(0)->name, "main_menu_2d_hud.swf");
    EXPECT_TRUE(main.IsFlashObject2D(0));
    EXPECT_EQ(*main.GetFlashState(0), 3);
    EXPECT_STREQ(aFlashControllerData[main.GetFlash(0)->controller], "main_menu_2d_movie_controller");
    EXPECT_STREQ(main.GetFlash(1)->name, "main_menu.swf");
    EXPECT_STREQ(main.GetFlashMeshName(1), "MenuFlash_Screen_node03");
    EXPECT_EQ(main.GetRayCastFlags(1), 1);
    EXPECT_EQ(main.GetFlash(2), nullptr);
    EXPECT_STREQ(main.GetFlashMeshName(2), "MenuOfficeDesk_Screen_node");
    EXPECT_EQ(main.GetRayCastFlags(2), 3);
    EXPECT_FALSE(main.IsFlashObject2D(2));
    // Hidden movies have no object and are not flat.
    EXPECT_STREQ(aFlashConfig[3].GetFlash(5)->name, "main_menu_option.swf");
    EXPECT_EQ(aFlashConfig[3].GetFlashObject(5), nullptr);
    EXPECT_FALSE(aFlashConfig[3].IsFlashObject2D(5));
    // Consecutive states read from a plane's address.
    EXPECT_EQ(aFlashConfig[7].GetFlashState(2)[0], 1);
    EXPECT_EQ(aFlashConfig[18].GetFlash(0)->controller, FLASH_CONTROLLER_HUD);
    EXPECT_EQ(*aFlashConfig[25].GetFlashState(0), 83);
    // Rows 29 and 30 name one file under two ids.
    EXPECT_STREQ(aFlashConfig[29].GetFlash(0)->name, aFlashConfig[30].GetFlash(0)->name);
    EXPECT_NE(aFlashConfig[29].file[0], aFlashConfig[30].file[0]);
    EXPECT_EQ(aFlashFileData[FLASH_FILE_CAREER_MODE_MENU].width, 1024);
    EXPECT_EQ(aFlashFileData[FLASH_FILE_MENU_MULTIPLAYER].controllerCount, 0);
    // Planes outside 0 to 5 answer nothing.
    EXPECT_EQ(main.GetFlash(6), nullptr);
    EXPECT_EQ(main.GetFlashState(-1), nullptr);
    EXPECT_EQ(main.GetRayCastFlags(6), 0);
}

TEST(FlashConfig, FontRowsByFaceAndStyle)
{
    EXPECT_STREQ(sFontData::getFontData("Bitstream Vera Sans", true, false)->file, "Vera-Bold.ttf");
    EXPECT_STREQ(sFontData::getFontData("Bitstream Vera Sans", false, false)->file, "Vera.ttf");
    EXPECT_EQ(sFontData::getFontData("Bitstream Vera Sans", false, true), nullptr);
    EXPECT_EQ(sFontData::getFontData("bitstream vera sans", false, false), nullptr);
    EXPECT_STREQ(sFontData::getDefaultFontData(6)->file, "CezanneProDB.ttf");
    EXPECT_STREQ(sFontData::getDefaultFontData(7)->file, "hemi_head_426.otf");
    EXPECT_STREQ(sFontData::getDefaultFontData(9)->file, "NanumGothic.ttf");
    EXPECT_STREQ(sFontData::getDefaultFontData(-3)->file, "hemi_head_426.otf");
    EXPECT_STREQ(sFontData::getPath(), "");
}

class FontFiles : public ui_test::GameWithStrings
{
protected:
    std::string resolve(const char* face, bool bold, bool italic, bool* opened = nullptr)
    {
        char path[256];
        const bool found = get_fontfile(face, bold, italic, path, sizeof path);
        if (opened)
            *opened = found;
        return path;
    }
};

TEST_F(FontFiles, FacesFollowTheLanguage)
{
    struct Case
    {
        int language;
        const char* face;
        bool bold, italic;
        const char* file;
    };
    const Case cases[] = {
        {1, "Bitstream Vera Sans", true, false, "Vera-Bold.ttf"},
        {1, "Bitstream Vera Sans", false, true, "hemi_head_426.otf"},
        {1, "Arial", false, false, "hemi_head_426.otf"},
        {1, "bitstream vera sans", false, false, "hemi_head_426.otf"},
        // Japanese, Chinese and Korean draw every face with their own font;
        // a bold face finds no "japanese" row and takes the default, the same.
        {6, "Bitstream Vera Sans", false, false, "CezanneProDB.ttf"},
        {6, "Bitstream Vera Sans", true, false, "CezanneProDB.ttf"},
        {8, "Hemi Head FourTwentySix", false, false, "wqyzenhei.ttf"},
        {9, "Bitstream Vera Sans", false, true, "NanumGothic.ttf"},
        {7, "Bitstream Vera Sans", true, false, "Vera-Bold.ttf"},
        {7, "Arial", false, false, "hemi_head_426.otf"},
    };
    for (const Case& c : cases)
    {
        strings->m_language = c.language;
        EXPECT_EQ(resolve(c.face, c.bold, c.italic), c.file) << c.language << " " << c.face;
    }
}

TEST_F(FontFiles, TheFileMustOpenInTheDataFolder)
{
    bool opened = true;
    EXPECT_EQ(resolve("Bitstream Vera Sans", false, false, &opened), "Vera.ttf");
    EXPECT_FALSE(opened);
    std::ofstream(m_gAppPath + "Vera.ttf") << "font";
    EXPECT_EQ(resolve("Bitstream Vera Sans", false, false, &opened), "Vera.ttf");
    EXPECT_TRUE(opened);
}

// The path buffer's size holds: a name that does not fit is not written
// past it, nor cut into another name.
TEST_F(FontFiles, TheBufferSizeHolds)
{
    std::ofstream(m_gAppPath + "Vera-Bold.ttf") << "font";
    auto exact = std::make_unique<char[]>(std::strlen("Vera-Bold.ttf") + 1);
    EXPECT_TRUE(get_fontfile("Bitstream Vera Sans", true, false, exact.get(), std::strlen("Vera-Bold.ttf") + 1));
    EXPECT_STREQ(exact.get(), "Vera-Bold.ttf");
    auto shorter = std::make_unique<char[]>(8);
    EXPECT_FALSE(get_fontfile("Bitstream Vera Sans", true, false, shorter.get(), 8));
    EXPECT_STREQ(shorter.get(), "");
    EXPECT_FALSE(get_fontfile("Bitstream Vera Sans", true, false, nullptr, 0));
}

} // namespace
