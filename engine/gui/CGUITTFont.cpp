/*
 * Renders TrueType glyphs through FreeType, one texture per glyph, and measures and draws text
 * with them. Attaching a font to a loaded face sizes two parallel glyph arrays, plain and border.
 * After that, measuring, hit testing and drawing go through glyphFor, which turns a code point
 * into a glyph index and renders what is not cached yet. Faces share one counted library, and
 * several fonts may share a face, so rendering sets the pixel size anew for every glyph. Narrow
 * and wide text differ only in their reader; the text routines are templates over both.
 */
#include "engine/gui/CGUITTFont.h"

#include "engine/gui/GUIUtf8.h"

#include "engine/io/IReadFile.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace travik::gui
{

namespace
{

// No hinting, no embedded bitmaps: every glyph is rendered from its outline.
constexpr FT_Int32 GlyphLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
// Glyph textures larger than this are not made: the glyph draws as nothing.
constexpr std::int32_t MaxGlyphTextureSide = 4096;

// The FreeType library the faces share. Faces are made and released on the
// GUI's thread only.
struct SLibrary
{
    // Null while no face holds the library, and also after a failed initialisation.
    FT_Library handle = nullptr;
    // Counts only the faces whose constructor got the library; the last of them to go shuts it
    // down.
    std::uint32_t users = 0;
};
SLibrary g_library;
// Grows by one with each face made, whether or not the face ever loads, so living faces keep
// distinct texture names.
std::uint32_t g_nextFaceSerial = 1;

// The smallest power of two strictly above the value (1 for 0).
std::int32_t sideAbove(std::int32_t value)
{
    std::int32_t side = 1;
    // Because the test is <=, an exact power moves on to the next one: 15 gives 16, but 16 gives
    // 32. At least one transparent column and row thus remain beside the bitmap. The second test
    // stops the shift before it can overflow.
    while (side <= value && side < (1 << 30))
    {
        side <<= 1;
    }
    return side;
}

// Reads code points from a wide text.
class CWideReader
{
public:
    explicit CWideReader(const wchar_t* text) : m_at(text) {}
    bool next(std::uint32_t& codePoint)
    {
        // A null text reads as an empty one. The code point is left untouched when the text has
        // ended.
        if (m_at == nullptr || *m_at == 0)
        {
            return false;
        }
        codePoint = static_cast<std::uint32_t>(*m_at++);
        return true;
    }

private:
    const wchar_t* m_at;
};

// The two overloads let the templates below pick the decoder from the type of the text, so one
// loop serves both encodings.
CWideReader readerOf(const wchar_t* text)
{
    return CWideReader(text);
}

CUtf8Reader readerOf(const char* text)
{
    return CUtf8Reader(text);
}

} // namespace

// -- Face ------------------------------------------------------------------

CGUITTFace::CGUITTFace() : m_serial(g_nextFaceSerial++)
{
    if (g_library.users == 0)
    {
        // On failure the user count stays 0, so the next face made tries the initialisation again.
        // This face then refuses every load, because m_holdsLibrary stays false.
        if (FT_Init_FreeType(&g_library.handle) != 0)
        {
            g_library.handle = nullptr;
            return;
        }
    }
    ++g_library.users;
    m_holdsLibrary = true;
}

CGUITTFace::~CGUITTFace()
{
    if (m_face != nullptr)
    {
        // The face has to go before the library, since shutting the library down destroys the
        // faces still open in it. m_file is released after this body, so the bytes of a memory
        // face outlive this call.
        FT_Done_Face(m_face);
    }
    // The flag is tested before the count is lowered: a face that never got the library must not
    // take a user away from the others.
    if (m_holdsLibrary && --g_library.users == 0)
    {
        FT_Done_FreeType(g_library.handle);
        g_library.handle = nullptr;
    }
}

bool CGUITTFace::hasLibrary()
{
    return g_library.handle != nullptr;
}

bool CGUITTFace::load(const char* fileName)
{
    // A face loads once. A second call fails and leaves the first face in place, so glyphs already
    // rendered from it stay valid.
    if (!m_holdsLibrary || m_face != nullptr || fileName == nullptr)
    {
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(g_library.handle, fileName, 0, &face) != 0)
    {
        return false;
    }
    m_face = face;
    return true;
}

bool CGUITTFace::load(io::IReadFile* file)
{
    // An empty file is turned away here, before its buffer is asked for.
    if (!m_holdsLibrary || m_face != nullptr || file == nullptr || file->getSize() <= 0)
    {
        return false;
    }
    const auto* bytes = static_cast<const FT_Byte*>(file->getBuffer());
    if (bytes == nullptr)
    {
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(g_library.handle, bytes, file->getSize(), 0, &face) != 0)
    {
        return false;
    }
    // FreeType reads the bytes for as long as the face lives.
    m_file = file;
    m_face = face;
    return true;
}

// -- Glyph -----------------------------------------------------------------

bool CGUITTGlyph::cache(std::uint32_t index, const CGUITTFace& face, video::IVideoDriver* driver, bool embolden)
{
    FT_Face ftFace = face.getFace();
    video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    // The size belongs to the FreeType face, which fonts of other sizes may share, so it is set
    // before every load. A width of 0 means the same as the height.
    if (ftFace == nullptr || textures == nullptr || FT_Set_Pixel_Sizes(ftFace, 0, size) != 0 ||
        FT_Load_Glyph(ftFace, index, GlyphLoadFlags) != 0)
    {
        return false;
    }
    FT_GlyphSlot slot = ftFace->glyph;
    // The slot's picture is overwritten by the next load on this face, so all that is needed from
    // it is copied out below before this method returns.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    {
        return false;
    }
    if (embolden)
    {
        const auto strength = static_cast<FT_Pos>(borderStrength);
        // Emboldening reallocates the bitmap, so the slot must own it first. The strength is in
        // 1/64 pixel: 64 makes the bitmap one pixel wider and one pixel higher. Only the bitmap
        // changes; the slot's left and top stay those of the plain glyph.
        if (FT_GlyphSlot_Own_Bitmap(slot) != 0 ||
            FT_Bitmap_Embolden(ftFace->glyph->library, &slot->bitmap, strength, strength) != 0)
        {
            return false;
        }
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    const auto width = static_cast<std::int32_t>(bitmap.width);
    const auto rows = static_cast<std::int32_t>(bitmap.rows);
    // The texture is square, with the larger side deciding: a bitmap of 10 by 20 gets 32 by 32.
    // Since the side is strictly above the bitmap, a width of 4096 would need 8192 and is refused.
    const std::int32_t side = std::max(sideAbove(width), sideAbove(rows));
    if (side > MaxGlyphTextureSide || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        return false;
    }

    // Rows are copied one by one: FreeType pads them to its own pitch.
    coverage.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows), 0);
    const std::int32_t pitch = bitmap.pitch;
    for (std::int32_t row = 0; row < rows; ++row)
    {
        // With a negative pitch the rows lie bottom up in memory. For 3 rows and a pitch of -8,
        // row 0 starts at byte 16 and row 2 at byte 0, so the coverage always ends up top down
        // without padding.
        const unsigned char* source =
            pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * pitch
                       : bitmap.buffer + static_cast<std::ptrdiff_t>(rows - 1 - row) * -pitch;
        std::copy(source, source + width, coverage.begin() + static_cast<std::ptrdiff_t>(row) * width);
    }
    top = slot->bitmap_top;
    left = slot->bitmap_left;
    bitmapWidth = width;
    bitmapRows = rows;
    textureWidth = side;
    textureHeight = side;
    offset = static_cast<std::int32_t>(size) - rows;

    const boost::intrusive_ptr<video::CImage> image = adopt(new video::CImage(video::EPF_A8R8G8B8, {side, side}));
    image->fill(video::SColor(0));
    for (std::int32_t row = 0; row < rows; ++row)
    {
        for (std::int32_t column = 0; column < width; ++column)
        {
            const std::uint8_t c = coverage[static_cast<std::size_t>(row) * width + column];
            if (c != 0)
            {
                // Texels are white with the coverage as alpha, so a coverage of 128 gives
                // 0x80FFFFFF. The glyph's texture carries no colour of its own, and one texture
                // serves text of every colour.
                image->setPixel(static_cast<unsigned>(column), static_cast<unsigned>(row), video::SColor(0x00FFFFFFu | (static_cast<std::uint32_t>(c) << 24)));
            }
        }
    }
    // The name carries the face, the size and the border: two fonts never
    // find each other's glyphs, and the name is made unique besides.
    char name[96];
    std::snprintf(name, sizeof(name), "TTFontGlyph%u_f%u_s%u_b%u", index, face.getSerial(), size, borderStrength);
    {
        // Glyphs are made in the middle of a frame: a warm-up draw would
        // leave its point in the picture.
        const video::SScopedDriverOption noWarmUp(driver, video::EVDO_TEXTURE_WARMUP, false);
        const video::SScopedDriverOption noMipmaps(driver, video::EVDO_GENERATE_MIPMAPS, false);
        texture = textures->addTexture(name, image, false, video::ETL_LINEAR);
    }
    if (texture == nullptr)
    {
        // The metrics set above remain, but without a texture the glyph draws nothing. Since
        // cached is still false, the next lookup tries to make it again.
        coverage.clear();
        return false;
    }
    // Drawn texel for pixel: blending with the transparent texels around
    // would darken the glyph's edges.
    texture->setMinFilter(video::ETFT_NEAREST);
    texture->setMagFilter(video::ETFT_NEAREST);
    // Set only after every step has succeeded, because glyphFor takes this flag as the sign that
    // no more work is needed.
    cached = true;
    return true;
}

// Size, border settings and metrics stay as they are; only the picture goes, so the same glyph
// could be cached again.
void CGUITTGlyph::release(video::IVideoDriver* driver)
{
    coverage.clear();
    coverage.shrink_to_fit();
    cached = false;
    if (texture != nullptr)
    {
        video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
        if (textures != nullptr)
        {
            // The texture manager has the texture registered as well, so giving up the reference
            // alone would not take it out of there.
            textures->removeTexture(texture);
        }
        texture.reset();
    }
}

// -- Font ------------------------------------------------------------------

CGUITTFont::CGUITTFont(video::IVideoDriver* driver) : m_driver(driver) {}

CGUITTFont::~CGUITTFont()
{
    // Destroying the arrays would only drop the references; this call also unregisters the
    // textures, for which it needs m_driver still alive.
    clearGlyphs();
}

bool CGUITTFont::attach(CGUITTFace* face, std::uint32_t size, std::uint32_t borderStrength, video::SColor borderColor)
{
    if (face == nullptr || face->getFace() == nullptr || m_driver == nullptr)
    {
        return false;
    }
    // The old glyphs belong to the former face and size, so they are cleared before the arrays are
    // sized for the new one. A refused call returns earlier and leaves the font as it was.
    m_face = face;
    clearGlyphs();
    const auto count = static_cast<std::size_t>(std::max<FT_Long>(face->getFace()->num_glyphs, 0));
    m_glyphs.resize(count);
    m_borderGlyphs.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Every slot gets its size now, although nothing is rendered yet: getPixelSize reads it
        // from the first slot, and cache renders at it.
        m_glyphs[i].size = size;
        m_borderGlyphs[i].size = size;
        m_borderGlyphs[i].borderStrength = borderStrength;
        m_borderGlyphs[i].borderColor = borderColor;
    }
    return true;
}

void CGUITTFont::setBorder(std::uint32_t borderSize, video::SColor color)
{
    if (m_face == nullptr)
    {
        return;
    }
    // The strength scales with the font: a border size of 2 at 32 pixels gives 64, which is one
    // pixel of growth. A border size of 0 switches the border pass in drawText off.
    const std::uint32_t strength = borderSize * getPixelSize();
    for (CGUITTGlyph& glyph : m_borderGlyphs)
    {
        glyph.borderStrength = strength;
        glyph.borderColor = color;
    }
}

void CGUITTFont::clearGlyphs()
{
    for (CGUITTGlyph& glyph : m_glyphs)
    {
        glyph.release(m_driver.get());
    }
    for (CGUITTGlyph& glyph : m_borderGlyphs)
    {
        glyph.release(m_driver.get());
    }
    // With the arrays empty, getPixelSize returns 0 and no character finds a glyph until attach
    // sizes them again.
    m_glyphs.clear();
    m_borderGlyphs.clear();
}

std::uint32_t CGUITTFont::glyphFor(std::uint32_t codePoint) const
{
    if (m_face == nullptr)
    {
        return 0;
    }
    // FreeType answers 0 for a character the face does not have. Real indices therefore start at
    // 1, and slot index - 1 holds the glyph.
    const FT_UInt index = FT_Get_Char_Index(m_face->getFace(), codePoint);
    if (index == 0 || index > m_glyphs.size())
    {
        return 0;
    }
    CGUITTGlyph& glyph = m_glyphs[index - 1];
    if (!glyph.cached)
    {
        // The result is not checked: the index is returned even if rendering failed. Callers then
        // meet a glyph without a texture, which drawGlyph skips.
        glyph.cache(index, *m_face, m_driver.get(), false);
    }
    CGUITTGlyph& border = m_borderGlyphs[index - 1];
    // The border glyph is made only when a strength is set, so fonts without a border pay for one
    // texture per character.
    if (border.borderStrength != 0 && !border.cached)
    {
        border.cache(index, *m_face, m_driver.get(), true);
    }
    return index;
}

std::uint32_t CGUITTFont::getGlyphByChar(wchar_t c)
{
    return glyphFor(static_cast<std::uint32_t>(c));
}

std::uint32_t CGUITTFont::getGlyphByValue(std::uint32_t codePoint)
{
    return glyphFor(codePoint);
}

const CGUITTGlyph* CGUITTFont::getGlyph(std::uint32_t index, bool border) const
{
    if (index == 0 || index > m_glyphs.size())
    {
        return nullptr;
    }
    return border ? &m_borderGlyphs[index - 1] : &m_glyphs[index - 1];
}

std::int32_t CGUITTFont::advance(std::uint32_t codePoint) const
{
    if (const std::uint32_t index = glyphFor(codePoint); index != 0)
    {
        const CGUITTGlyph& glyph = m_glyphs[index - 1];
        // The step is the right edge of the ink rather than the face's own advance: width 9, left
        // 1 and tracking 2 give 12. Blank glyphs such as a space have no ink and fall through to
        // the widths below.
        if (glyph.bitmapWidth + glyph.left > 0)
        {
            return glyph.bitmapWidth + glyph.left + m_tracking;
        }
    }
    const auto size = static_cast<std::int32_t>(getPixelSize());
    if (codePoint < 0x2000)
    {
        if (codePoint < 32)
        {
            return 0;
        }
        // This covers every character below 0x2000 without ink, not just the space. A set space
        // width is used as it is, without tracking; otherwise 16 pixels and no tracking give 8.
        return m_spaceWidth >= 1 ? m_spaceWidth : m_tracking + size / 2;
    }
    // From 0x2000 on, a character without ink takes a full square of the pixel size plus tracking.
    return m_tracking + size;
}

// Sums the advances as one line; a line break adds no line. The height is the pixel size whatever
// the letters are, even for an empty text.
template <class Text> core::dimension2d<std::int32_t> CGUITTFont::measure(Text text) const
{
    if (m_face == nullptr)
    {
        return {0, 0};
    }
    // The sum is kept in 64 bits and capped at the end, so a very long text cannot wrap to a
    // negative width.
    std::int64_t width = 0;
    auto reader = readerOf(text);
    for (std::uint32_t c = 0; reader.next(c);)
    {
        width += advance(c);
    }
    return {static_cast<std::int32_t>(std::min<std::int64_t>(width, INT32_MAX)),
            static_cast<std::int32_t>(getPixelSize())};
}

core::dimension2d<std::int32_t> CGUITTFont::getDimension(const wchar_t* text) const
{
    return measure(text);
}

core::dimension2d<std::int32_t> CGUITTFont::getDimension(const char* text) const
{
    return measure(text);
}

// Finds the first character whose right edge reaches the position. With advances of 8, position 8
// gives 0 and position 10 gives 1; a position past the text gives -1. The index counts code
// points, which in UTF-8 text is not the byte offset.
template <class Text> std::int32_t CGUITTFont::characterFromPos(Text text, std::int32_t pixelX) const
{
    std::int64_t x = 0;
    std::int32_t index = 0;
    auto reader = readerOf(text);
    for (std::uint32_t c = 0; reader.next(c); ++index)
    {
        x += advance(c);
        if (x >= pixelX)
        {
            return index;
        }
    }
    return -1;
}

std::int32_t CGUITTFont::getCharacterFromPos(const wchar_t* text, std::int32_t pixelX) const
{
    return characterFromPos(text, pixelX);
}

std::int32_t CGUITTFont::getCharacterFromPos(const char* text, std::int32_t pixelX) const
{
    return characterFromPos(text, pixelX);
}

// Unlike measure, this takes the tallest bitmap actually in the text. A character without a glyph
// counts as the full pixel size, a control character as 0.
template <class Text> std::int32_t CGUITTFont::height(Text text) const
{
    std::int32_t tallest = 0;
    auto reader = readerOf(text);
    for (std::uint32_t c = 0; reader.next(c);)
    {
        const std::uint32_t index = glyphFor(c);
        const std::int32_t h = index != 0 ? m_glyphs[index - 1].bitmapRows
                               : c < 32   ? 0
                                          : static_cast<std::int32_t>(getPixelSize());
        tallest = std::max(tallest, h);
    }
    return tallest;
}

std::int32_t CGUITTFont::getHeight(const char* text) const
{
    return height(text);
}

std::int32_t CGUITTFont::getHeight(const wchar_t* text) const
{
    return height(text);
}

void CGUITTFont::drawGlyph(const CGUITTGlyph& glyph, std::int32_t x, std::int32_t y,
                           const core::rect<std::int32_t>* clip, video::SColor color)
{
    if (glyph.texture == nullptr)
    {
        return;
    }
    if (!m_transparency)
    {
        // Without transparency the caller's alpha is ignored; the glyph's own coverage still
        // shapes its edges.
        color.setAlpha(255);
    }
    // The baseline lies one pixel size below y, and top is the distance from there up to the
    // bitmap. At size 16 a glyph with top 12 starts at y + 4.
    video::C2DDriver::draw2DImage(m_driver.get(), glyph.texture,
                                  {x + glyph.left, y + static_cast<std::int32_t>(glyph.size) - glyph.top},
                                  {0, 0, glyph.textureWidth - 1, glyph.textureHeight - 1}, clip, color, true);
}

// A true result obliges the caller to call endTexture, which undoes the scene and the pushed
// target in reverse order. After false nothing was pushed, so endTexture must not follow.
bool CGUITTFont::beginTexture(const boost::intrusive_ptr<video::ITexture>& target)
{
    const boost::intrusive_ptr<video::IMultipleRenderTarget> renderTarget = m_driver->createRenderTarget(target, 0);
    if (renderTarget == nullptr)
    {
        return false;
    }
    m_driver->pushRenderTarget(renderTarget);
    m_driver->beginScene2D();
    // Without framebuffer objects the target starts empty: the texture's
    // picture goes in first so that the text lands on it.
    if (!m_driver->queryFeature(video::EVDF_FRAMEBUFFER_OBJECT))
    {
        m_driver->clearBuffers(1);
        video::C2DDriver::draw2DImage(m_driver.get(), target, {0, 0});
    }
    return true;
}

void CGUITTFont::endTexture()
{
    m_driver->endScene2D();
    m_driver->popRenderTarget();
}

void CGUITTFont::drawGlyphInTexture(const CGUITTGlyph& glyph, std::int32_t x, std::int32_t y, video::SColor color,
                                    const boost::intrusive_ptr<video::ITexture>& target)
{
    if (beginTexture(target))
    {
        drawGlyph(glyph, x, y, nullptr, color);
        endTexture();
    }
}

template <class Text>
void CGUITTFont::drawText(Text text, const core::rect<std::int32_t>& position, video::SColor color, bool hcenter,
                          bool vcenter, const core::rect<std::int32_t>* clip,
                          const boost::intrusive_ptr<video::ITexture>* target)
{
    if (m_driver == nullptr || m_face == nullptr)
    {
        return;
    }
    // Measuring also makes the glyphs, so their textures are normally ready before the target is
    // bound below.
    const core::dimension2d<std::int32_t> size = measure(text);
    std::int32_t startX = position.x0;
    std::int32_t startY = position.y0;
    if (hcenter)
    {
        // A text wider than the box gives a negative offset and sticks out on both sides: width
        // 160 in a box of 100 starts 30 pixels to the left.
        startX += (position.getWidth() - size.width) / 2;
    }
    if (vcenter)
    {
        startY += (position.getHeight() - size.height) / 2;
    }

    if (target != nullptr && !beginTexture(*target))
    {
        return;
    }

    // The first border glyph speaks for all, since attach and setBorder give every slot the same
    // strength. The whole border is drawn before any text, so that no letter's border covers its
    // neighbour.
    if (!m_borderGlyphs.empty() && m_borderGlyphs.front().borderStrength != 0)
    {
        std::int32_t x = startX;
        auto reader = readerOf(text);
        for (std::uint32_t c = 0; reader.next(c);)
        {
            if (const std::uint32_t index = glyphFor(c); index != 0)
            {
                const CGUITTGlyph& glyph = m_glyphs[index - 1];
                const CGUITTGlyph& border = m_borderGlyphs[index - 1];
                // Half of the growth is taken off to centre the border behind the glyph: 12 pixels
                // against 10 moves it 1 to the left.
                const std::int32_t bx = x - ((border.bitmapWidth - glyph.bitmapWidth) >> 1);
                const std::int32_t by = startY - ((border.bitmapRows - glyph.bitmapRows) >> 1);
                if (target != nullptr)
                {
                    drawGlyphInTexture(border, bx, by, border.borderColor, *target);
                }
                else
                {
                    drawGlyph(border, bx, by, clip, border.borderColor);
                }
            }
            // The advance comes from the plain glyph here too, which keeps both passes in step.
            x += advance(c);
        }
    }

    std::int32_t x = startX;
    auto reader = readerOf(text);
    for (std::uint32_t c = 0; reader.next(c);)
    {
        if (const std::uint32_t index = glyphFor(c); index != 0)
        {
            drawGlyph(m_glyphs[index - 1], x, startY, target != nullptr ? nullptr : clip, color);
        }
        x += advance(c);
    }

    if (target != nullptr)
    {
        endTexture();
    }
}

void CGUITTFont::draw(const wchar_t* text, const core::rect<std::int32_t>& position, video::SColor color,
                      bool hcenter, bool vcenter, const core::rect<std::int32_t>* clip)
{
    drawText(text, position, color, hcenter, vcenter, clip, nullptr);
}

void CGUITTFont::draw(const char* text, const core::rect<std::int32_t>& position, video::SColor color, bool hcenter,
                      bool vcenter, const core::rect<std::int32_t>* clip)
{
    drawText(text, position, color, hcenter, vcenter, clip, nullptr);
}

void CGUITTFont::drawInTexture(const wchar_t* text, const boost::intrusive_ptr<video::ITexture>& target,
                               const core::rect<std::int32_t>& position, video::SColor color, bool hcenter,
                               bool vcenter)
{
    if (target != nullptr)
    {
        drawText(text, position, color, hcenter, vcenter, nullptr, &target);
    }
}

void CGUITTFont::drawInTexture(const char* text, const boost::intrusive_ptr<video::ITexture>& target,
                               const core::rect<std::int32_t>& position, video::SColor color, bool hcenter,
                               bool vcenter)
{
    if (target != nullptr)
    {
        drawText(text, position, color, hcenter, vcenter, nullptr, &target);
    }
}

float CGUITTFont::getVertBearingFactor() const
{
    if (m_face == nullptr)
    {
        return 0.0f;
    }
    FT_Face face = m_face->getFace();
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 'a'), GlyphLoadFlags) != 0)
    {
        return 0.0f;
    }
    if (FT_HAS_VERTICAL(face))
    {
        return 0.7f;
    }
    const auto bearingY = static_cast<float>(face->glyph->metrics.vertBearingY);
    const auto bearingX = static_cast<float>(face->glyph->metrics.vertBearingX);
    // Equal bearings would make the divisor below zero.
    if (bearingY == bearingX)
    {
        return 0.0f;
    }
    // For a bearingY of 100 and a bearingX of -300 this is 1 - 0.5 * 100 / 400 = 0.875. Being a
    // ratio, it has no unit.
    return 1.0f - 0.5f * bearingY / (bearingY - bearingX);
}

} // namespace travik::gui
