// Bitmap fonts: font images in every pixel format the marker scan reads,
// written by tools/fontgen and edited by ImageMagick; XML descriptions;
// measuring and drawing.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/testing/LogCatcher.h"

#include <fstream>

namespace travik::gui::test
{
namespace
{

class GuiFont : public GuiTest
{
protected:
    // A font image of DejaVu Sans Mono at 14 pixels, characters 32 to 126.
    CGUIFont* makeFont(const std::string& file, const std::string& format)
    {
        // Each run overwrites layout.txt, so boxes describes the font generated last.
        fontgen("image " + file + " --size 14 --format " + format + " --layout layout.txt");
        boxes = readLayout("layout.txt");
        // A failed load stays null through the cast, which is why callers assert on the result
        // before using it.
        return static_cast<CGUIFont*>(environment->getFont(file.c_str()));
    }

    void writeText(const std::string& name, const std::string& text) const
    {
        // An output stream creates no folders, so the parent folder has to exist before the file
        // is opened.
        std::filesystem::create_directories(path(name).parent_path());
        std::ofstream(path(name)) << text;
    }

    // The expected glyph boxes as the generator reports them, in character order from the blank:
    // the box of a character c is boxes[c - 32].
    std::vector<SBox> boxes;
};

TEST_F(GuiFont, MarkerScanReadsEveryImageFormat)
{
    // Without a convert argument fontgen writes the file itself in the given format. Otherwise it
    // writes source.png, ImageMagick turns that into the file, and format is not consulted.
    struct SCase
    {
        const char* file;
        const char* format;
        const char* convert;
    } cases[] = {
        {"font.png", "png", nullptr},
        {"font24.bmp", "bmp24", nullptr},
        {"font32.bmp", "bmp32", nullptr},
        {"font4.bmp", "bmp4", nullptr},
        // ImageMagick's 16-bit bitmaps: R5G6B5 and A1R5G5B5, read through
        // the conversion to R5G5B5A1.
        {"font565.bmp", "png", "-define bmp:subtype=RGB565"},
        {"font555.bmp", "png", "-define bmp:subtype=ARGB1555 -alpha on"},
    };
    for (const SCase& c : cases)
    {
        // A new catcher for each case, so the error count at the end of the round covers this
        // image alone.
        travik::test::CLogCatcher logs;
        std::string file = c.file;
        if (c.convert != nullptr)
        {
            fontgen(std::string("image source.png --size 14 --format png --layout layout.txt"));
            ASSERT_EQ(run(std::string("convert source.png ") + c.convert + " " + file), 0);
        }
        else
        {
            fontgen("image " + file + " --size 14 --format " + c.format + " --layout layout.txt");
        }
        boxes = readLayout("layout.txt");
        auto* font = static_cast<CGUIFont*>(environment->getFont(file.c_str()));
        ASSERT_NE(font, nullptr) << file << "\n" << logs.joined();
        IGUISpriteBank* bank = font->getSpriteBank();
        // Both sizes are asserted before the loop, which indexes positions and areas by the number
        // of boxes.
        ASSERT_EQ(bank->getPositions().size(), boxes.size()) << file;
        ASSERT_EQ(font->getAreas().size(), boxes.size()) << file;
        for (std::size_t k = 0; k < boxes.size(); ++k)
        {
            // The scan must find the glyphs in the generator's order: position k and area k both
            // belong to box k.
            EXPECT_EQ(bank->getPositions()[k], boxes[k].box) << file << " glyph " << k;
            EXPECT_EQ(font->getAreas()[k].width, boxes[k].box.getWidth()) << file;
        }
        const wchar_t a = L'A';
        // 'A' is 65 and the first glyph is character 32, so its sprite number is 33.
        EXPECT_EQ(font->getSpriteNoFromChar(&a), static_cast<std::uint32_t>('A' - 32)) << file;
        EXPECT_EQ(font->getMaxHeight(), boxes[0].box.getHeight()) << file;
        EXPECT_EQ(bank->getTextureCount(), 1u) << file;
        ASSERT_NE(bank->getTexture(0), nullptr);
        // Nearest filtering keeps texels of neighbouring glyphs and marker pixels from blending
        // into a drawn glyph.
        EXPECT_EQ(bank->getTexture(0)->getMinFilter(), video::ETFT_NEAREST);
        EXPECT_EQ(logs.count(ELL_ERROR), 0u) << file << "\n" << logs.joined();
    }
}

TEST_F(GuiFont, UnequalMarkerCountsLoadWhatIsPaired)
{
    fontgen("image font.png --size 14 --format png --layout layout.txt");
    // The layout of font.png also serves as the reference for extra.png, which differs from it by
    // one pixel.
    boxes = readLayout("layout.txt");
    // One more upper-left marker (red) in the last row, below every box.
    ASSERT_EQ(run("convert font.png -fill red -draw 'point 255,72' extra.png"), 0);
    travik::test::CLogCatcher logs;
    auto* font = static_cast<CGUIFont*>(environment->getFont("extra.png"));
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(logs.contains("The amount of upper corner pixels and the lower corner pixels is not equal"));
    // An upper-left marker opens a position, but an area exists only for a box that was closed
    // too. The extra marker therefore adds a position and no area, and the font still loads.
    EXPECT_EQ(font->getAreas().size(), boxes.size());
    EXPECT_EQ(font->getSpriteBank()->getPositions().size(), boxes.size() + 1);

    // A lower-right marker (yellow) once every box is closed stops the scan.
    ASSERT_EQ(run("convert font.png -fill yellow -draw 'point 255,72' stray.png"), 0);
    // Unlike the surplus upper-left marker, which costs only a logged message, a closing marker
    // with no box open makes the whole font fail.
    EXPECT_EQ(environment->getFont("stray.png"), nullptr);
    EXPECT_TRUE(logs.contains("Either no upper or lower corner pixels"));

    // One colour only: every pixel an upper-left marker, no glyph closed; the
    // boxes opened stop at 65536.
    ASSERT_EQ(run("convert -size 300x300 xc:blue blank.png"), 0);
    // 300 x 300 gives 90000 pixels, more than 65536, so the scan does run into its limit.
    EXPECT_EQ(environment->getFont("blank.png"), nullptr);
    {
        // getFont gives back null on failure and leaves nothing to look at. A font built by hand
        // survives its failed load, so its bank can be counted.
        CGUIFont direct(environment, "direct");
        EXPECT_FALSE(direct.load("blank.png"));
        ASSERT_NE(direct.getSpriteBank(), nullptr);
        EXPECT_EQ(direct.getSpriteBank()->getPositions().size(), 65536u);
    }
    // One pixel wide: no room for the three marker colours.
    ASSERT_EQ(run("convert -size 1x4 xc:red thin.png"), 0);
    EXPECT_EQ(environment->getFont("thin.png"), nullptr);
}

// A font that fails to load leaves nothing behind under its name: once the
// file is mended the same name loads, with a bank of its own.
TEST_F(GuiFont, AFailedFontLoadsOnceItsFileIsMended)
{
    // A sound image to mend both cases with: it is copied over the thin image, and the repaired
    // description names it as its texture.
    fontgen("image good.png --size 14 --format png --layout layout.txt");
    boxes = readLayout("layout.txt");
    // The commands run in the test's folder. The first case fails in the marker scan, the second
    // on a texture that does not exist, so two ways of failing have to clean up after themselves.
    struct SCase
    {
        const char* file;
        const char* broken;
        const char* mended;
    } cases[] = {
        {"thin.png", "convert -size 1x4 xc:red thin.png", "cp good.png thin.png"},
        {"desc.xml",
         "echo '<font type=\"bitmap\"><Texture index=\"0\" filename=\"absent.png\"/></font>' > desc.xml",
         "echo '<font type=\"bitmap\"><Texture index=\"0\" filename=\"good.png\"/>"
         "<c c=\"A\" i=\"0\" r=\"0,0,4,4\"/></font>' > desc.xml"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(run(c.broken), 0);
        EXPECT_EQ(environment->getFont(c.file), nullptr);
        // The bank is registered under the font's name, so a failed load has to take it away again
        // as well as the font.
        EXPECT_EQ(environment->getSpriteBank(c.file), nullptr) << "no bank is left under the name";
        ASSERT_EQ(run(c.mended), 0);
        auto* font = static_cast<CGUIFont*>(environment->getFont(c.file));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->getSpriteBank(), nullptr);
        // The bank found by name must be the very one the new font uses, and it must hold glyphs.
        EXPECT_EQ(environment->getSpriteBank(c.file), font->getSpriteBank());
        EXPECT_FALSE(font->getSpriteBank()->getPositions().empty());
    }
}

TEST_F(GuiFont, DimensionsCountLinesAndKerning)
{
    CGUIFont* font = makeFont("font.png", "png");
    ASSERT_NE(font, nullptr);
    // The font is monospaced, so the blank's width and height stand for every glyph in the sums
    // below.
    const std::int32_t w = boxes[0].box.getWidth();
    const std::int32_t h = boxes[0].box.getHeight();
    // Width is that of the widest line, height is the number of lines times h. A carriage return
    // followed by a line feed is one break, but in the reverse order they are two, hence three
    // lines. Empty text is still one line high.
    struct SCase
    {
        const wchar_t* text;
        core::dimension2d<std::int32_t> size;
    } cases[] = {
        {L"", {0, h}},
        {L"AB", {2 * w, h}},
        {L"A\r\nB", {w, 2 * h}},
        {L"A\rB", {w, 2 * h}},
        {L"A\nB", {w, 2 * h}},
        {L"A\n\rB", {w, 3 * h}},
        {L"ABC\nD", {3 * w, 2 * h}},
        // Not in the font: measured as the blank.
        {L"\u4E16", {w, h}},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(font->getDimension(c.text), c.size) << std::string(c.text, c.text + std::wcslen(c.text));
    }
    // The cast picks the overload for character pointers; null is measured like empty text.
    EXPECT_EQ(font->getDimension(static_cast<const wchar_t*>(nullptr)), (core::dimension2d<std::int32_t>{0, h}));

    font->setKerningWidth(2);
    // The kerning is added after each character, the last included: 3w + 3 x 2 = 3w + 6.
    EXPECT_EQ(font->getDimension(L"ABC").width, 3 * w + 6);
    EXPECT_EQ(font->getKerningWidth(), 2);
    EXPECT_EQ(font->getCharacterFromPos(L"ABC", 0), 0);
    // A position on the border between two glyphs belongs to the left one, so 2w is still
    // character 1.
    EXPECT_EQ(font->getCharacterFromPos(L"ABC", 2 * w), 1) << "the kerning width is not counted";
    // Were the kerning of 2 counted, character 1 would reach to 2w + 4 and this position would
    // still fall inside it.
    EXPECT_EQ(font->getCharacterFromPos(L"ABC", 2 * w + 1), 2);
    // One pixel past the third glyph there is no character left, which is reported as -1.
    EXPECT_EQ(font->getCharacterFromPos(L"ABC", 3 * w + 1), -1);
}

TEST_F(GuiFont, DrawPlacesEachGlyphAfterTheLast)
{
    CGUIFont* font = makeFont("font.png", "png");
    ASSERT_NE(font, nullptr);
    const std::int32_t w = boxes[0].box.getWidth();
    const std::int32_t h = boxes[0].box.getHeight();
    const video::SColor red(255, 0, 0, 255);
    const recti clip(0, 0, 300, 300);
    driver->draws.clear();
    // The middle character is not in the font, so the blank's glyph takes its place and its width;
    // three draws are expected, not two.
    font->draw(L"A\u4E16b", {10, 20, 110, 60}, red, false, false, &clip);
    ASSERT_EQ(driver->draws.size(), 3u);
    const recti sources[3] = {boxes['A' - 32].box, boxes[0].box, boxes['b' - 32].box};
    for (int i = 0; i < 3; ++i)
    {
        // Glyph i starts i widths right of the rectangle's left edge at 10, and the top edge stays
        // at 20.
        EXPECT_EQ(driver->draws[i].destination, (recti{10 + i * w, 20, 10 + (i + 1) * w, 20 + h})) << i;
        EXPECT_EQ(driver->draws[i].source, sources[i]) << i;
        EXPECT_EQ(driver->draws[i].upperLeft(), red);
        EXPECT_TRUE(driver->draws[i].clipped);
        EXPECT_EQ(driver->draws[i].clip, clip);
    }
    driver->draws.clear();
    font->draw(L"AB", {10, 20, 110, 60}, red, true, true);
    ASSERT_EQ(driver->draws.size(), 2u);
    // Centring halves the space left over in the 100 by 40 rectangle. With a glyph 8 wide, (100 -
    // 16) >> 1 = 42 would put the first one at x = 52.
    EXPECT_EQ(driver->draws[0].destination.x0, 10 + ((100 - 2 * w) >> 1));
    EXPECT_EQ(driver->draws[0].destination.y0, 20 + ((40 - h) >> 1));
    // No clipping rectangle was passed this time, so the driver must not be told to clip.
    EXPECT_FALSE(driver->draws[0].clipped);
}

TEST_F(GuiFont, XmlDescriptionsNameTexturesBelowTheirFolder)
{
    ASSERT_EQ(run("mkdir -p fonts && convert -size 64x32 xc:white fonts/glyphs.png"), 0);
    writeText("fonts/desc.xml", "<?xml version=\"1.0\"?>\n"
                                "<font type=\"bitmap\">\n"
                                "  <Texture index=\"0\" filename=\"glyphs.png\" hasAlpha=\"true\"/>\n"
                                "  <c c=\"A\" u=\"1\" o=\"2\" i=\"0\" r=\"0,0,10,12\"/>\n"
                                "  <c c=\"A\" u=\"5\" o=\"5\" i=\"0\" r=\"20,0,25,12\"/>\n"
                                "  <c c=\" \" r=\"10 , ,0,14,13\"/>\n"
                                "  <c u=\"3\" r=\"1,1,2,2\"/>\n"
                                "  <c c=\"B\" i=\"0\" r=\"30,0\"/>\n"
                                "</font>\n");
    // The texture is named relative to the description's folder. Remembering the path here shows
    // that this is resolved without switching folders.
    const std::filesystem::path before = std::filesystem::current_path();
    travik::test::CLogCatcher logs;
    auto* font = static_cast<CGUIFont*>(environment->getFont("fonts/desc.xml"));
    ASSERT_NE(font, nullptr) << logs.joined();
    EXPECT_EQ(std::filesystem::current_path(), before) << "the working folder is never changed";
    IGUISpriteBank* bank = font->getSpriteBank();
    ASSERT_EQ(bank->getTextureCount(), 1u);
    ASSERT_NE(bank->getTexture(0), nullptr);
    // The size identifies the picture as fonts/glyphs.png, created above as 64 by 32.
    EXPECT_EQ(bank->getTexture(0)->getSize(), (core::dimension2d<int>{64, 32}));

    // The first definition of "A" wins; the blank's rectangle reads through
    // its blanks and commas; a glyph without its character is left out; a
    // missing number reads 0.
    ASSERT_EQ(font->getAreas().size(), 4u);
    // Width is the space before, the box and the space after: 1 + 10 + 2 = 13. The second "A"
    // would give 5 + 5 + 5 = 15. The height is that of the tallest glyph, the blank with 13, not
    // the 12 of "A" itself.
    EXPECT_EQ(font->getDimension(L"A"), (core::dimension2d<std::int32_t>{13, 13}));
    // Index 2 because both definitions of "A" keep a position, although only the first is used for
    // the character.
    EXPECT_EQ(bank->getPositions()[2], (recti{10, 0, 14, 13}));
    EXPECT_EQ(bank->getPositions()[3], (recti{30, 0, 0, 0}));
    EXPECT_EQ(font->getDimension(L"Z"), (core::dimension2d<std::int32_t>{4, 13})) << "the blank";
}

TEST_F(GuiFont, XmlDescriptionsThatCannotBeLoadedAreRefused)
{
    struct SCase
    {
        const char* name;
        const char* texture;
        const char* message;
    } cases[] = {
        {"missing", "<Texture index=\"0\" filename=\"absent.png\"/>", "Unable to load all textures"},
        {"no file name", "<Texture index=\"0\"/>", "Unable to load all textures"},
        {"outside the data", "<Texture index=\"0\" filename=\"../outside.png\"/>", "Unable to load all textures"},
        {"negative slot", "<Texture index=\"-1\" filename=\"glyphs.png\"/>", "index out of range"},
        {"huge slot", "<Texture index=\"2000000000\" filename=\"glyphs.png\"/>", "index out of range"},
    };
    // outside.png does exist next to the fonts folder, so its refusal cannot be put down to a
    // missing file.
    ASSERT_EQ(run("convert -size 8x8 xc:white glyphs.png && cp glyphs.png outside.png"), 0);
    for (const SCase& c : cases)
    {
        // The distance from the start of the array numbers the files desc_0.xml, desc_1.xml and so
        // on. It works because c is a reference into the array; a copy would have an unrelated
        // address.
        const std::string file = std::string("desc_") + std::to_string(&c - cases) + ".xml";
        writeText("fonts/" + file, std::string("<font type=\"bitmap\">") + c.texture +
                                       "<c c=\"A\" r=\"0,0,4,4\"/></font>");
        travik::test::CLogCatcher logs;
        EXPECT_EQ(environment->getFont(("fonts/" + file).c_str()), nullptr) << c.name;
        // The message is checked as well, since null alone would not tell a missing texture from a
        // slot out of range.
        EXPECT_TRUE(logs.contains(c.message)) << c.name << "\n" << logs.joined();
    }

    writeText("vector.xml", "<font type=\"vector\"/>");
    travik::test::CLogCatcher logs;
    EXPECT_EQ(environment->getFont("vector.xml"), nullptr);
    EXPECT_TRUE(logs.contains("XML vector fonts are not supported yet"));
}

} // namespace
} // namespace travik::gui::test
