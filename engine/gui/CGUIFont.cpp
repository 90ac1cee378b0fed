/*
 * Builds a bitmap font, then measures and draws text with it. Glyph rectangles, sprites and
 * textures go into a sprite bank, while the font keeps an area with the spacing of each glyph and
 * a map from character to area index. Glyphs come either from an XML description or from an image
 * whose marker pixels outline them. Both ways end by choosing the area for unknown characters and
 * the line height, so a load has to come before measuring or drawing. All text methods find their
 * glyphs through the same area lookup.
 */
#include "engine/gui/CGUIFont.h"

#include "engine/core/Printer.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IXMLReader.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cstring>

namespace travik::gui
{

namespace
{

// Spacings and rectangles come from files; keeping them well inside the int
// range lets sums over a whole text never overflow.
constexpr std::int32_t FontCoordinateLimit = 1 << 24;
// Texture slots a description may name.
constexpr std::int32_t MaxFontTextures = 256;
// Glyph boxes a font image may open: more than any font has, few enough that
// an image of one colour (every pixel an upper-left marker) stays small.
constexpr std::size_t MaxFontGlyphs = 65536;

// Takes 64 bits so that a caller can pass the difference of two ints without overflowing before
// the clamp.
std::int32_t limitedCoordinate(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -FontCoordinateLimit, FontCoordinateLimit));
}

// The "r" attribute: four unsigned decimal numbers, runs of commas and
// blanks between them; a missing number reads as 0.
core::rect<std::int32_t> parseRectangle(const wchar_t* text)
{
    // "1, 2, 30, 14" gives all four numbers and "5 6" gives 5, 6, 0, 0. A minus sign is neither
    // digit nor separator, so it stops the reading there: "5,-6,7" gives 5, 0, 0, 0.
    std::int32_t values[4] = {0, 0, 0, 0};
    const wchar_t* at = text != nullptr ? text : L"";
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
        {
            while (*at == L',' || *at == L' ')
            {
                ++at;
            }
        }
        std::int64_t value = 0;
        for (; *at >= L'0' && *at <= L'9'; ++at)
        {
            // Capping after each digit keeps the next product below 168 million, so a digit run of
            // any length cannot overflow.
            value = std::min<std::int64_t>(value * 10 + (*at - L'0'), FontCoordinateLimit);
        }
        values[i] = static_cast<std::int32_t>(value);
    }
    return {values[0], values[1], values[2], values[3]};
}

// An image is read in one of two word sizes; these give the word a pixel's
// alpha bit must hold for the 16-bit layout.
template <class Pixel> constexpr Pixel markerAlphaBit()
{
    // The 16-bit layout, R5G5B5A1, has its alpha in the lowest bit, hence 1. Pixels of 32 bits are
    // compared just as they were read.
    return sizeof(Pixel) == 2 ? Pixel(1) : Pixel(0);
}

} // namespace

// Without an environment the driver and sprite bank are left unset, and every load then returns
// false. Whatever is set here is grabbed, and the destructor drops it.
CGUIFont::CGUIFont(IGUIEnvironment* environment, const char* fileName) : m_environment(environment)
{
    if (m_environment == nullptr)
    {
        return;
    }
    m_driver = m_environment->getVideoDriver();
    if (m_driver != nullptr)
    {
        m_driver->grab();
    }
    m_spriteBank = m_environment->addEmptySpriteBank(fileName != nullptr ? fileName : "");
    if (m_spriteBank != nullptr)
    {
        m_spriteBank->grab();
    }
}

CGUIFont::~CGUIFont()
{
    if (m_driver != nullptr)
    {
        m_driver->drop();
    }
    if (m_spriteBank != nullptr)
    {
        m_spriteBank->drop();
    }
}

// Only decodes the image; the marker scan and the texture are left to loadTexture, which also
// turns down a null image.
bool CGUIFont::load(const char* fileName)
{
    if (m_driver == nullptr || m_driver->getTextureManager() == nullptr || fileName == nullptr)
    {
        return false;
    }
    return loadTexture(m_driver->getTextureManager()->createImageFromFile(fileName), fileName);
}

bool CGUIFont::load(io::IReadFile* file)
{
    if (m_driver == nullptr || m_driver->getTextureManager() == nullptr || file == nullptr)
    {
        return false;
    }
    return loadTexture(m_driver->getTextureManager()->createImageFromFile(file), file->getFileName());
}

// Goes through the description once, adding textures and glyphs as they are met. A texture that
// fails ends the load with false, but what was added before it stays in the bank.
bool CGUIFont::load(io::IXMLReader* xml, const char* folder)
{
    if (m_spriteBank == nullptr || xml == nullptr)
    {
        return false;
    }
    core::stringc prefix = folder != nullptr ? folder : "";
    // "fonts" becomes "fonts/", while "." and an empty folder give no prefix, so file names are
    // then used as they stand.
    if (prefix == ".")
    {
        prefix.clear();
    }
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\')
    {
        prefix += '/';
    }
    while (xml->read())
    {
        if (xml->getNodeType() != io::EXNT_ELEMENT)
        {
            continue;
        }
        if (std::wcscmp(xml->getNodeName(), L"Texture") == 0)
        {
            bool failed = false;
            readTextureElement(xml, prefix, failed);
            if (failed)
            {
                return false;
            }
        }
        else if (std::wcscmp(xml->getNodeName(), L"c") == 0)
        {
            readCharacterElement(xml);
        }
    }
    // Characters without a glyph take the area of the blank. If the blank has none either, the
    // lookup returns the present m_wrongCharacter, so the value does not change.
    m_wrongCharacter = getAreaFromCharacter(L' ');
    setMaxHeight();
    return true;
}

// Puts one texture into the slot its index names. Sets failed, and logs why, when the index is out
// of range or the slot is still empty at the end.
void CGUIFont::readTextureElement(io::IXMLReader* xml, const core::stringc& folder, bool& failed)
{
    const core::stringc fileName = core::stringw2stringc(xml->getAttributeValueSafe(L"filename"));
    const std::int32_t index = xml->getAttributeValueAsInt(L"index");
    // Only the exact text "false" asks for a colour key; any other value leaves the texture's
    // alpha alone.
    const bool colorKey = std::wcscmp(xml->getAttributeValueSafe(L"hasAlpha"), L"false") == 0;
    if (index < 0 || index >= MaxFontTextures)
    {
        os::Printer::log("Font texture index out of range, aborting", fileName.c_str(), ELL_ERROR);
        failed = true;
        return;
    }
    // Elements may come in any order, so slots up to the index are filled with null first: index 2
    // in an empty bank makes slots 0, 1 and 2. The range test above bounds this loop.
    while (m_spriteBank->getTextureCount() < static_cast<std::uint32_t>(index) + 1)
    {
        m_spriteBank->addTexture(nullptr);
    }
    video::CTextureManager* textures = m_driver != nullptr ? m_driver->getTextureManager() : nullptr;
    if (textures != nullptr && !fileName.empty())
    {
        // The option belongs to the driver, not to one texture, so it is saved, switched off for
        // this load only and then put back for other users.
        const bool mipmaps = m_driver->hasOption(video::EVDO_GENERATE_MIPMAPS);
        m_driver->setOption(video::EVDO_GENERATE_MIPMAPS, false);
        // Texture names are data names below the description's folder.
        const core::stringc path = folder + fileName;
        const boost::intrusive_ptr<video::ITexture> texture = textures->getTexture(path.c_str());
        m_driver->setOption(video::EVDO_GENERATE_MIPMAPS, mipmaps);
        if (texture != nullptr)
        {
            texture->setMinFilter(video::ETFT_NEAREST);
            texture->setMagFilter(video::ETFT_NEAREST);
            m_spriteBank->setTexture(static_cast<std::uint32_t>(index), texture);
        }
    }
    // Tests the slot and not the load, so a slot that was filled earlier still counts when this
    // file gives no texture.
    const boost::intrusive_ptr<video::ITexture> slot = m_spriteBank->getTexture(static_cast<std::uint32_t>(index));
    if (slot == nullptr)
    {
        os::Printer::log("Unable to load all textures in the font, aborting", ELL_ERROR);
        failed = true;
        return;
    }
    if (colorKey && textures != nullptr)
    {
        textures->makeColorKeyTexture(slot, core::position2d<int>(0, 0));
    }
}

// Adds one rectangle, one sprite and one area for the glyph. The three vectors are separate, and
// the indices linking them are taken from their sizes before each push.
void CGUIFont::readCharacterElement(io::IXMLReader* xml)
{
    // A glyph without its character cannot be reached; it is left out.
    const wchar_t* character = xml->getAttributeValue(L"c");
    if (character == nullptr || *character == 0)
    {
        return;
    }
    SFontArea area;
    area.underhang = limitedCoordinate(xml->getAttributeValueAsInt(L"u"));
    area.overhang = limitedCoordinate(xml->getAttributeValueAsInt(L"o"));
    area.spriteno = static_cast<std::uint32_t>(m_spriteBank->getSprites().size());
    const core::rect<std::int32_t> rectangle = parseRectangle(xml->getAttributeValue(L"r"));
    // Only the first character of the attribute counts. For a character described twice emplace
    // keeps the first area; the second is still stored, but the map does not lead to it.
    m_characterMap.emplace(*character, static_cast<std::int32_t>(m_areas.size()));

    SGUISprite sprite;
    SGUISpriteFrame frame;
    frame.textureNumber = static_cast<std::uint32_t>(xml->getAttributeValueAsInt(L"i"));
    frame.rectNumber = static_cast<std::uint32_t>(m_spriteBank->getPositions().size());
    sprite.Frames.push_back(frame);
    m_spriteBank->getPositions().push_back(rectangle);
    // Both values lie between 0 and the coordinate limit, so the difference cannot overflow.
    area.width = rectangle.x1 - rectangle.x0;
    m_spriteBank->getSprites().push_back(sprite);
    m_areas.push_back(area);
}

// Scans the image row by row for markers. Pixels 0, 1 and 2 of row 0 give the colours for an
// upper-left corner, a lower-right corner and the background, so the row must hold at least three
// pixels of this word size. The n-th lower-right marker closes the n-th box opened, whatever lies
// between them, so both kinds must follow the same glyph order. Numbers start at 0, which supposes
// a bank that held no glyphs before.
template <class Pixel> void CGUIFont::readPositions(video::CImage& image, std::int32_t& lowerRightPositions)
{
    auto* row0 = reinterpret_cast<Pixel*>(image.data);
    row0[0] |= markerAlphaBit<Pixel>();
    const Pixel colorTopLeft = row0[0];
    const Pixel colorLowerRight = row0[1];
    const Pixel colorBackground = row0[2];
    // Pixel 1 only defines a colour. Left as it is, it would close the first box at once, because
    // pixel 0 stays a marker and opens that box at (0, 0).
    row0[1] = colorBackground;

    std::vector<core::rect<std::int32_t>>& rectangles = m_spriteBank->getPositions();
    std::vector<SGUISprite>& sprites = m_spriteBank->getSprites();
    for (std::int32_t y = 0; y < image.height; ++y)
    {
        auto* pixel = reinterpret_cast<Pixel*>(image.data + static_cast<std::size_t>(y) * image.pitch);
        for (std::int32_t x = 0; x < image.width; ++x, ++pixel)
        {
            // Markers and background become 0, so they do not show up in the drawn glyphs. Past
            // the glyph limit a marker is still blanked but opens no box.
            if (*pixel == colorTopLeft)
            {
                *pixel = 0;
                if (rectangles.size() < MaxFontGlyphs)
                {
                    rectangles.emplace_back(x, y, x, y);
                }
            }
            else if (*pixel == colorLowerRight)
            {
                // A closing marker without an open box means the corners do not match. Resetting
                // the count to 0 is what makes loadTexture refuse the image.
                if (rectangles.empty() || static_cast<std::size_t>(lowerRightPositions) >= rectangles.size())
                {
                    lowerRightPositions = 0;
                    return;
                }
                *pixel = 0;
                // The marker's own position becomes the far corner: markers at (10, 0) and (17,
                // 12) give a box 7 wide and 12 high.
                core::rect<std::int32_t>& box = rectangles[static_cast<std::size_t>(lowerRightPositions)];
                box.x1 = x;
                box.y1 = y;
                SGUISprite sprite;
                sprite.Frames.push_back({0, static_cast<std::uint32_t>(lowerRightPositions)});
                sprites.push_back(sprite);
                SFontArea area;
                area.width = box.x1 - box.x0;
                area.spriteno = static_cast<std::uint32_t>(lowerRightPositions);
                m_areas.push_back(area);
                // Glyphs follow the character codes from the blank on: box 0 is code 32, the
                // blank, and box 33 is code 65, 'A'.
                m_characterMap[static_cast<wchar_t>(lowerRightPositions + 32)] = lowerRightPositions;
                ++lowerRightPositions;
            }
            else if (*pixel == colorBackground)
            {
                *pixel = 0;
            }
        }
    }
}

// Brings the image to a layout the scan can read, takes the glyphs from its markers and only then
// makes the texture. That order matters, because the scan also blanks the markers, and a texture
// made earlier would still show them.
bool CGUIFont::loadTexture(const boost::intrusive_ptr<video::CImage>& loaded, const char* name)
{
    if (loaded == nullptr || m_spriteBank == nullptr || m_driver == nullptr)
    {
        return false;
    }
    // A second reference, not a copy: an image that needs no conversion is blanked in place, so
    // the caller's image changes too.
    boost::intrusive_ptr<video::CImage> image = loaded;
    bool wide = false;
    switch (loaded->format)
    {
    case video::EPF_R5G6B5:
    case video::EPF_A1R5G5B5:
        // The scan expects alpha in the lowest bit, which neither of these 16-bit layouts has, so
        // a converted image takes the place of the loaded one.
        image = new video::CImage(video::EPF_R5G5B5A1, loaded);
        break;
    case video::EPF_R5G5B5A1:
        break;
    case video::EPF_R8G8B8:
        image = new video::CImage(video::EPF_A8R8G8B8, loaded);
        wide = true;
        break;
    case video::EPF_A8R8G8B8:
    case video::EPF_B8G8R8A8:
    case video::EPF_R8G8B8A8:
        // The scan compares whole words, so the order of the channels makes no difference and
        // these need no conversion.
        wide = true;
        break;
    default:
        os::Printer::log("CGUIFont::loadTexture : unsupported image type", ELL_ERROR);
        return false;
    }

    // Counts the closed boxes. It stays 0 when the image cannot be scanned, and 0 is enough to
    // make the load fail further down.
    std::int32_t lowerRightPositions = 0;
    // The three marker colours lie in the first three pixels of row 0.
    if (image->data == nullptr || image->format == video::EPF_UNKNOWN || image->width < 3 || image->height < 1)
    {
        os::Printer::log("Could not lock texture while preparing texture for a font.", ELL_ERROR);
    }
    else if (wide)
    {
        readPositions<std::uint32_t>(*image, lowerRightPositions);
    }
    else
    {
        readPositions<std::uint16_t>(*image, lowerRightPositions);
    }
    m_wrongCharacter = getAreaFromCharacter(L' ');

    const std::size_t spriteCount = m_spriteBank->getSprites().size();
    if (lowerRightPositions == 0 || spriteCount == 0)
    {
        os::Printer::log("Either no upper or lower corner pixels in the font file. If this font was made using "
                         "the newly font tool, please load the XML file instead. If not, the font may be corrupted.",
                         ELL_ERROR);
    }
    else if (m_spriteBank->getPositions().size() != static_cast<std::size_t>(lowerRightPositions))
    {
        // Only reported: with 40 boxes opened and 38 closed, the font still loads with its 38
        // glyphs.
        os::Printer::log("The amount of upper corner pixels and the lower corner pixels is not equal, font file may "
                         "be corrupted.",
                         ELL_ERROR);
    }

    bool loaded_ = false;
    video::CTextureManager* textures = m_driver->getTextureManager();
    if (spriteCount != 0 && lowerRightPositions != 0 && textures != nullptr)
    {
        const bool mipmaps = m_driver->hasOption(video::EVDO_GENERATE_MIPMAPS);
        m_driver->setOption(video::EVDO_GENERATE_MIPMAPS, false);
        const boost::intrusive_ptr<video::ITexture> texture =
            textures->addTexture(name != nullptr ? name : "", image, true, video::ETL_LINEAR);
        m_driver->setOption(video::EVDO_GENERATE_MIPMAPS, mipmaps);
        if (texture != nullptr)
        {
            texture->setMinFilter(video::ETFT_NEAREST);
            texture->setMagFilter(video::ETFT_NEAREST);
            m_spriteBank->addTexture(texture);
            // Set only once the texture is in the bank; until then the glyphs would have nothing
            // to be drawn from.
            loaded_ = true;
        }
    }
    setMaxHeight();
    return loaded_;
}

// The line height is that of the tallest box in the bank, so boxes 12 and 15 high give 15.
// Starting from 0 lets boxes that were never closed, or are upside down, add nothing.
void CGUIFont::setMaxHeight()
{
    m_maxHeight = 0;
    if (m_spriteBank == nullptr)
    {
        return;
    }
    for (const core::rect<std::int32_t>& box : m_spriteBank->getPositions())
    {
        m_maxHeight = std::max(m_maxHeight, limitedCoordinate(static_cast<std::int64_t>(box.y1) - box.y0));
    }
}

// Gives an index into m_areas, not a sprite number, and does not check it; areaOf does that.
std::uint32_t CGUIFont::getAreaFromCharacter(wchar_t c) const
{
    const auto found = m_characterMap.find(c);
    return found != m_characterMap.end() ? static_cast<std::uint32_t>(found->second) : m_wrongCharacter;
}

// Falls back to an empty static area when even the index for unknown characters is out of range,
// as in a font without glyphs, so callers need no test. Do not keep the reference while glyphs are
// being added, since the vector may move.
const CGUIFont::SFontArea& CGUIFont::areaOf(wchar_t c) const
{
    static const SFontArea none;
    const std::uint32_t index = getAreaFromCharacter(c);
    return index < m_areas.size() ? m_areas[index] : none;
}

std::uint32_t CGUIFont::getSpriteNoFromChar(const wchar_t* c) const
{
    return c != nullptr ? areaOf(*c).spriteno : 0;
}

// Joins the overhang of this letter with the underhang of the one before it: 1 for the font, 2 and
// -1 give 2. Without a current letter the previous one is ignored too.
std::int32_t CGUIFont::getKerningWidth(const wchar_t* thisLetter, const wchar_t* previousLetter) const
{
    std::int32_t result = m_globalKerningWidth;
    if (thisLetter != nullptr)
    {
        result += areaOf(*thisLetter).overhang;
        if (previousLetter != nullptr)
        {
            result += areaOf(*previousLetter).underhang;
        }
    }
    return result;
}

// The width is that of the longest line, and the height is one line more than there are breaks.
// With a line height of 14, "ab\ncd" is 28 high and an empty text 14. Sums run in 64 bits and are
// narrowed only at the end, so a very long text gives the largest int instead of wrapping.
core::dimension2d<std::int32_t> CGUIFont::getDimension(const wchar_t* text) const
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t line = 0;
    for (const wchar_t* at = text != nullptr ? text : L""; *at != 0; ++at)
    {
        bool lineBreak = false;
        if (*at == L'\r')
        {
            lineBreak = true;
            // "\r\n" is one break, so the second character is skipped here. Looking ahead is fine,
            // as the terminator follows at the latest.
            if (at[1] == L'\n')
            {
                ++at;
            }
        }
        else if (*at == L'\n')
        {
            lineBreak = true;
        }
        if (lineBreak)
        {
            height += m_maxHeight;
            width = std::max(width, line);
            line = 0;
            continue;
        }
        const SFontArea& area = areaOf(*at);
        line += static_cast<std::int64_t>(area.underhang) + area.overhang + area.width + m_globalKerningWidth;
    }
    // The last line has no break of its own, so its height and width are added after the loop.
    height += m_maxHeight;
    width = std::max(width, line);
    const auto narrow = [](std::int64_t value) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    };
    return {narrow(width), narrow(height)};
}

// Finds the first character whose right edge reaches pixelX. With glyphs that each add 7, a
// position of 7 gives index 0 and 8 gives 1; past the end of the text the result is -1.
std::int32_t CGUIFont::getCharacterFromPos(const wchar_t* text, std::int32_t pixelX) const
{
    std::int64_t x = 0;
    std::int32_t index = 0;
    for (const wchar_t* at = text != nullptr ? text : L""; *at != 0; ++at, ++index)
    {
        const SFontArea& area = areaOf(*at);
        x += static_cast<std::int64_t>(area.underhang) + area.overhang + area.width;
        if (x >= pixelX)
        {
            return index;
        }
    }
    return -1;
}

void CGUIFont::draw(const wchar_t* text, const core::rect<std::int32_t>& position, video::SColor color,
                    bool hcenter, bool vcenter, const core::rect<std::int32_t>* clip)
{
    if (m_driver == nullptr || m_spriteBank == nullptr || text == nullptr)
    {
        return;
    }
    std::int64_t x = position.x0;
    std::int64_t y = position.y0;
    if (hcenter || vcenter)
    {
        const core::dimension2d<std::int32_t> size = getDimension(text);
        if (hcenter)
        {
            // The offset is negative when the text is wider than the rectangle: 140 in 100 moves
            // the start 20 to the left, so it sticks out evenly on both sides.
            x += (static_cast<std::int64_t>(position.getWidth()) - size.width) >> 1;
        }
        if (vcenter)
        {
            y += (static_cast<std::int64_t>(position.getHeight()) - size.height) >> 1;
        }
    }
    // Half the int range leaves room to add a glyph's size to the position without overflow.
    const auto narrow = [](std::int64_t value) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
    };
    for (const wchar_t* at = text; *at != 0; ++at)
    {
        const SFontArea& area = areaOf(*at);
        // The underhang shifts the glyph itself, while width, overhang and global kerning move
        // only what follows. Together they make the same step as in getDimension, which centring
        // depends on.
        x += area.underhang;
        m_spriteBank->draw2DSprite(area.spriteno, {narrow(x), narrow(y)}, clip, color, 0, 0, true, false);
        x += static_cast<std::int64_t>(area.width) + area.overhang + m_globalKerningWidth;
    }
}

} // namespace travik::gui
