// TrueType fonts on DejaVu Sans, with FreeType itself, called here, as the
// measure of every glyph; the environment's faces and sizes; glyph textures
// of several fonts side by side; faces over files held in memory.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUITTFont.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <cstring>

namespace travik::gui::test
{
namespace
{

const char* const DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A glyph as FreeType renders it: no hinting, no embedded bitmaps, normal
// anti-aliasing, optionally emboldened.
struct SOracleGlyph
{
    bool found = false;
    int width = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    std::vector<std::uint8_t> coverage;
};

class COracle
{
public:
    COracle()
    {
        EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
        EXPECT_EQ(FT_New_Face(m_library, DejaVuSans, 0, &m_face), 0);
    }
    ~COracle()
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    SOracleGlyph glyph(std::uint32_t codePoint, unsigned size, long embolden = 0)
    {
        SOracleGlyph g;
        const FT_UInt index = FT_Get_Char_Index(m_face, codePoint);
        if (index == 0)
        {
            return g;
        }
        FT_Set_Pixel_Sizes(m_face, 0, size);
        EXPECT_EQ(FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        EXPECT_EQ(FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL), 0);
        if (embolden != 0)
        {
            FT_GlyphSlot_Own_Bitmap(m_face->glyph);
            FT_Bitmap_Embolden(m_library, &m_face->glyph->bitmap, embolden, embolden);
        }
        const FT_Bitmap& b = m_face->glyph->bitmap;
        g.found = true;
        g.width = static_cast<int>(b.width);
        g.rows = static_cast<int>(b.rows);
        g.left = m_face->glyph->bitmap_left;
        g.top = m_face->glyph->bitmap_top;
        for (int y = 0; y < g.rows; ++y)
        {
            g.coverage.insert(g.coverage.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + g.width);
        }
        return g;
    }
    FT_Face face() const { return m_face; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

class GuiTTFont : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        std::filesystem::copy_file(DejaVuSans, m_root / "DejaVuSans.ttf");
    }

    CGUITTFont* font(std::uint32_t size)
    {
        return static_cast<CGUITTFont*>(environment->getTTFont("DejaVuSans.ttf", size));
    }

    COracle oracle;
};

// The advance of a visible glyph is its bitmap's width and left bearing
// plus the tracking; blanks take half the size, control characters nothing,
// and characters from U+2000 up without a glyph (an ideograph here) the whole
// size. The texture is the smallest square power of two wider and taller
// than the bitmap, and holds FreeType's coverage.
TEST_F(GuiTTFont, MetricsFollowFreeType)
{
    for (const unsigned size : {16u, 20u})
    {
        CGUITTFont* ttf = font(size);
        ASSERT_NE(ttf, nullptr);
        EXPECT_EQ(ttf->getType(), EGFT_CUSTOM);
        ttf->setTracking(2);
        int expectedWidth = 0;
        int tallest = 0;
        for (const wchar_t c : std::wstring(L"Abg"))
        {
            const SOracleGlyph g = oracle.glyph(c, size);
            ASSERT_TRUE(g.found);
            expectedWidth += g.width + g.left + 2;
            tallest = std::max(tallest, g.rows);
            const CGUITTGlyph* glyph = ttf->getGlyph(ttf->getGlyphByChar(c));
            ASSERT_NE(glyph, nullptr);
            EXPECT_EQ(glyph->coverage, g.coverage) << size << " " << char(c);
            EXPECT_EQ(glyph->top, g.top);
            int side = 1;
            while (side <= std::max(g.width, g.rows))
            {
                side *= 2;
            }
            EXPECT_EQ(glyph->textureWidth, side);
            EXPECT_EQ(glyph->textureHeight, side);
            ASSERT_NE(glyph->texture, nullptr);
            EXPECT_EQ(glyph->texture->getSize(), (core::dimension2d<int>(side, side)));
        }
        EXPECT_EQ(ttf->getDimension(L"Abg"), (core::dimension2d<std::int32_t>(expectedWidth, int(size))));
        EXPECT_EQ(ttf->getHeight(L"Abg"), tallest);

        ASSERT_EQ(FT_Get_Char_Index(oracle.face(), 0x4E00), 0u) << "the face has an ideograph";
        const std::int32_t half = std::int32_t(size) / 2 + 2;
        const struct
        {
            const wchar_t* text;
            std::int32_t width;
        } blanks[] = {{L" ", half}, {L"\x01", 0}, {L"\x4E00", std::int32_t(size) + 2}};
        for (const auto& b : blanks)
        {
            EXPECT_EQ(ttf->getDimension(b.text).width, b.width) << size << " " << int(b.text[0]);
        }
        EXPECT_EQ(ttf->getHeight(L" \x01"), 0);
        EXPECT_EQ(ttf->getHeight(L"\x4E00"), std::int32_t(size));
        ttf->setSpaceWidth(3);
        EXPECT_EQ(ttf->getDimension(L" ").width, 3);
        ttf->setSpaceWidth(0);

        // The pixel offset lands in the character whose advance reaches it.
        const std::int32_t a = ttf->getDimension(L"A").width;
        EXPECT_EQ(ttf->getCharacterFromPos(L"Abg", a), 0);
        EXPECT_EQ(ttf->getCharacterFromPos(L"Abg", a + 1), 1);
        EXPECT_EQ(ttf->getCharacterFromPos(L"Abg", expectedWidth + 1), -1);
        ttf->setTracking(-5);
        EXPECT_EQ(ttf->getTracking(), 0);
    }
}

// UTF-8 reads one code point per sequence; a stray byte reads as a control
// character, and a sequence the text's end cuts short ends the text.
TEST_F(GuiTTFont, Utf8TextsMeasureAsTheirCodePoints)
{
    CGUITTFont* ttf = font(16);
    ASSERT_NE(ttf, nullptr);
    const struct
    {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC", L"A\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80x", L"\U0001F600x"},
        {"A\xC3", L"A"},
        {"A\xE2\x82", L"A"},
        {"A\x80" "b", L"A\x01" "b"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ttf->getDimension(c.utf8), ttf->getDimension(c.wide)) << c.utf8;
        EXPECT_EQ(ttf->getHeight(c.utf8), ttf->getHeight(c.wide)) << c.utf8;
        EXPECT_EQ(ttf->getCharacterFromPos(c.utf8, 12), ttf->getCharacterFromPos(c.wide, 12)) << c.utf8;
    }
}

// Each glyph is one image at the pen plus its bearings, its whole texture
// but the last row and column, opaque unless transparency is on; centring
// rounds toward zero.
TEST_F(GuiTTFont, DrawsEachGlyphAtItsBearing)
{
    CGUITTFont* ttf = font(20);
    ASSERT_NE(ttf, nullptr);
    const SOracleGlyph a = oracle.glyph('A', 20);
    const SOracleGlyph v = oracle.glyph('V', 20);
    const std::int32_t width = ttf->getDimension(L"AV").width;
    ASSERT_EQ(width, a.width + a.left + v.width + v.left);
    const recti clip(0, 0, 300, 300);
    const video::SColor seeThrough(10, 20, 30, 0);
    driver->draws.clear();
    ttf->draw(L"AV", {10, 40, 10 + width - 7, 80}, seeThrough, true, false, &clip);
    ASSERT_EQ(driver->draws.size(), 2u);
    const std::int32_t penX = 10 - 3;
    const CGUITTGlyph* glyphA = ttf->getGlyph(ttf->getGlyphByChar(L'A'));
    EXPECT_EQ(driver->draws[0].destination.getUpperLeft(), (pos2(penX + a.left, 40 + 20 - a.top)));
    EXPECT_EQ(driver->draws[0].source, (recti(0, 0, glyphA->textureWidth - 1, glyphA->textureHeight - 1)));
    EXPECT_EQ(driver->draws[0].upperLeft(), video::SColor(10, 20, 30, 255));
    EXPECT_TRUE(driver->draws[0].clipped);
    EXPECT_EQ(driver->draws[1].destination.getUpperLeft(),
              (pos2(penX + a.width + a.left + v.left, 40 + 20 - v.top)));

    ttf->setTransparency(true);
    driver->draws.clear();
    ttf->draw("A", {0, 0, 100, 100}, seeThrough, false, false, nullptr);
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->draws[0].upperLeft(), seeThrough);
}

// With a border, each character's emboldened glyph is drawn first in the
// border colour, centred on the plain glyph; then the text itself.
TEST_F(GuiTTFont, BorderGlyphsGoUnderTheText)
{
    CGUITTFont* ttf = font(20);
    ASSERT_NE(ttf, nullptr);
    ttf->setBorder(2, video::SColor(0xFF0000FFu));
    const SOracleGlyph plain = oracle.glyph('H', 20);
    const SOracleGlyph bold = oracle.glyph('H', 20, 40);
    ASSERT_GT(bold.width, plain.width);
    driver->draws.clear();
    ttf->draw("H\xC3\xA9", {5, 5, 200, 50}, video::SColor(0xFFFFFFFFu));
    ASSERT_EQ(driver->draws.size(), 4u);
    const CGUITTGlyph* border = ttf->getGlyph(ttf->getGlyphByChar(L'H'), true);
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->coverage, bold.coverage);
    EXPECT_EQ(driver->draws[0].destination.getUpperLeft(),
              (pos2(5 - ((bold.width - plain.width) >> 1) + border->left,
                    5 - ((bold.rows - plain.rows) >> 1) + 20 - border->top)));
    EXPECT_EQ(driver->draws[0].upperLeft(), video::SColor(0xFF0000FFu));
    EXPECT_EQ(driver->draws[1].upperLeft(), video::SColor(0xFF0000FFu));
    EXPECT_EQ(driver->draws[2].destination.getUpperLeft(), (pos2(5 + plain.left, 5 + 20 - plain.top)));
    EXPECT_EQ(driver->draws[2].upperLeft(), video::SColor(0xFFFFFFFFu));
}

// Glyph textures belong to one font: another size of the face and the
// border glyphs have textures of their own, and letting one font go leaves
// the other's textures registered.
TEST_F(GuiTTFont, FontsKeepTheirOwnGlyphTextures)
{
    CGUITTFont* small = font(16);
    CGUITTFont* large = font(20);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    small->setBorder(1, video::SColor(0xFF000000u));
    const std::uint32_t index = small->getGlyphByChar(L'A');
    ASSERT_EQ(large->getGlyphByChar(L'A'), index);
    const boost::intrusive_ptr<video::ITexture> smallA = small->getGlyph(index)->texture;
    const boost::intrusive_ptr<video::ITexture> borderA = small->getGlyph(index, true)->texture;
    const boost::intrusive_ptr<video::ITexture> largeA = large->getGlyph(index)->texture;
    ASSERT_NE(smallA, nullptr);
    ASSERT_NE(borderA, nullptr);
    EXPECT_NE(smallA, largeA);
    EXPECT_NE(smallA, borderA);
    EXPECT_NE(smallA->getName(), largeA->getName());

    const core::stringc largeName = largeA->getName();
    ASSERT_TRUE(environment->removeTTFont("DejaVuSans.ttf", 16));
    EXPECT_EQ(driver->getTextureManager()->findTexture(largeName.c_str()), largeA);
    EXPECT_EQ(large->getGlyph(index)->texture, largeA);
}

// One face per file name, whatever its letter case, opened by the name as
// given; it goes with its last size.
TEST_F(GuiTTFont, EnvironmentSharesFacesBetweenSizes)
{
    IGUITTFont* twelve = environment->getTTFont("DejaVuSans.ttf", 12);
    ASSERT_NE(twelve, nullptr);
    // No file of this name exists: only the cached face serves it.
    IGUITTFont* sixteen = environment->getTTFont("dejavusans.TTF", 16);
    ASSERT_NE(sixteen, nullptr);
    EXPECT_NE(twelve, sixteen);
    EXPECT_EQ(environment->getTTFont("DEJAVUSANS.ttf", 12), twelve);
    EXPECT_EQ(environment->getTTFont("missing.ttf", 12), nullptr);

    EXPECT_FALSE(environment->removeTTFontFace("DejaVuSans.ttf"));
    EXPECT_FALSE(environment->removeTTFont("DejaVuSans.ttf", 14));
    EXPECT_TRUE(environment->removeTTFont("DejaVuSans.ttf", 12));
    EXPECT_FALSE(environment->removeTTFontFace("DejaVuSans.ttf"));
    EXPECT_EQ(environment->getTTFont("dejavusans.ttf", 14) != nullptr, true);
    EXPECT_TRUE(environment->removeTTFont("DejaVuSans.ttf", 14));
    EXPECT_TRUE(environment->removeTTFont("DejaVuSans.ttf", 16));
    EXPECT_FALSE(environment->removeTTFontFace("DejaVuSans.ttf"));
    EXPECT_EQ(environment->getTTFont("dejavusans.ttf", 16), nullptr);
    EXPECT_FALSE(CGUITTFace::hasLibrary());
}

// A face over a file held in memory keeps the file: the caller may let it
// go and glyphs are still read from it; the file goes with the face.
TEST_F(GuiTTFont, MemoryFaceKeepsItsFile)
{
    // Wipes its bytes when it goes, so that a face reading them afterwards
    // finds no font.
    class CWipedFile : public io::CMemoryReadFile
    {
    public:
        CWipedFile(std::vector<std::uint8_t>& bytes, bool& gone)
            : CMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "Sans.ttf", false),
              m_bytes(bytes), m_gone(gone)
        {
        }
        ~CWipedFile() override
        {
            std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
            m_gone = true;
        }

    private:
        std::vector<std::uint8_t>& m_bytes;
        bool& m_gone;
    };
    std::ifstream in(DejaVuSans, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool gone = false;
    io::IReadFile* file = new CWipedFile(bytes, gone);
    IGUITTFont* ttf = environment->getTTFont(file, 18);
    ASSERT_NE(ttf, nullptr);
    file->drop();
    EXPECT_FALSE(gone);
    const SOracleGlyph q = oracle.glyph('Q', 18);
    EXPECT_EQ(ttf->getDimension(L"Q"), (core::dimension2d<std::int32_t>(q.width + q.left, 18)));
    EXPECT_EQ(environment->getTTFont("sans.ttf", 18), ttf);
    EXPECT_TRUE(environment->removeTTFont("Sans.ttf", 18));
    EXPECT_TRUE(gone);
}

// The last face shuts FreeType down; the next face starts it again.
TEST_F(GuiTTFont, LastFaceShutsTheLibraryDown)
{
    auto* first = new CGUITTFace;
    EXPECT_TRUE(CGUITTFace::hasLibrary());
    ASSERT_TRUE(first->load(DejaVuSans));
    first->drop();
    EXPECT_FALSE(CGUITTFace::hasLibrary());
    auto* second = new CGUITTFace;
    EXPECT_TRUE(second->load(DejaVuSans));
    EXPECT_FALSE(second->load(DejaVuSans)) << "a face loads once";
    auto* ttf = new CGUITTFont(driver);
    ASSERT_TRUE(ttf->attach(second, 16));
    EXPECT_GT(ttf->getDimension(L"x").width, 0);
    EXPECT_FLOAT_EQ(ttf->getVertBearingFactor(), [&] {
        FT_Face face = second->getFace();
        FT_Load_Glyph(face, FT_Get_Char_Index(face, 'a'), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        if (FT_HAS_VERTICAL(face))
        {
            return 0.7f;
        }
        const float y = float(face->glyph->metrics.vertBearingY);
        const float x = float(face->glyph->metrics.vertBearingX);
        return 1.0f - 0.5f * y / (y - x);
    }());
    second->drop();
    ttf->drop();
    EXPECT_FALSE(CGUITTFace::hasLibrary());

    const boost::intrusive_ptr<CGUITTFont> unattached(new CGUITTFont(driver), false);
    EXPECT_EQ(unattached->getDimension(L"abc"), (core::dimension2d<std::int32_t>(0, 0)));
    EXPECT_FALSE(unattached->attach(nullptr, 12));
}

} // namespace
} // namespace travik::gui::test
