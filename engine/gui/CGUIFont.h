#pragma once

#include "engine/core/coreUtil.h"
#include "engine/gui/IGUIFont.h"

#include <boost/intrusive_ptr.hpp>

#include <map>
#include <vector>

namespace travik::io
{
class IReadFile;
template <class char_type, class super_class> class ITravikXMLReader;
using IXMLReader = ITravikXMLReader<wchar_t, IReferenceCounted>;
} // namespace travik::io

namespace travik::video
{
class CImage;
class IVideoDriver;
} // namespace travik::video

namespace travik::gui
{

class IGUIEnvironment;

// A bitmap font: one glyph per sprite of a sprite bank, filled from a font
// image whose glyph boxes are marked by coloured corner pixels, or from an
// XML font description naming textures and every glyph's rectangle.
class CGUIFont : public IGUIFontBitmap
{
public:
    struct SFontArea
    {
        // Pixels before the glyph (may be negative) and after its width.
        std::int32_t underhang = 0;
        std::int32_t overhang = 0;
        std::int32_t width = 0;
        std::uint32_t spriteno = 0;
    };

    // The glyphs go into a new sprite bank that the environment keeps under
    // the file name.
    CGUIFont(IGUIEnvironment* environment, const char* fileName);
    ~CGUIFont() override;

    // A font image, read through the texture manager.
    bool load(const char* fileName);
    bool load(io::IReadFile* file);
    // An XML font description; its texture names are taken relative to the
    // folder (a data name; "" or "." for the current one).
    bool load(io::IXMLReader* xml, const char* folder = "");

    void draw(const wchar_t* text, const core::rect<std::int32_t>& position, video::SColor color,
              bool hcenter = false, bool vcenter = false, const core::rect<std::int32_t>* clip = nullptr) override;
    void draw(const char*, const core::rect<std::int32_t>&, video::SColor, bool = false, bool = false,
              const core::rect<std::int32_t>* = nullptr) override
    {
    }
    void drawInTexture(const wchar_t*, const core::rect<std::int32_t>&, video::SColor, bool = false, bool = false,
                       const core::rect<std::int32_t>* = nullptr) override
    {
    }
    void drawInTexture(const char*, const core::rect<std::int32_t>&, video::SColor, bool = false, bool = false,
                       const core::rect<std::int32_t>* = nullptr) override
    {
    }
    core::dimension2d<std::int32_t> getDimension(const wchar_t* text) const override;
    core::dimension2d<std::int32_t> getDimension(const char*) const override { return {0, 0}; }
    std::int32_t getCharacterFromPos(const wchar_t* text, std::int32_t pixelX) const override;
    void setKerningWidth(std::int32_t kerning) override { m_globalKerningWidth = kerning; }
    void setKerningHeight(std::int32_t kerning) override { m_globalKerningHeight = kerning; }
    void setBorder(bool) override {}
    std::int32_t getKerningWidth(const wchar_t* thisLetter = nullptr,
                                 const wchar_t* previousLetter = nullptr) const override;
    std::int32_t getKerningHeight() const override { return m_globalKerningHeight; }
    void setTracking(std::int32_t) override {}
    std::int32_t getTracking() const override { return 0; }
    IGUISpriteBank* getSpriteBank() const override { return m_spriteBank; }
    std::uint32_t getSpriteNoFromChar(const wchar_t* c) const override;

    const std::vector<SFontArea>& getAreas() const { return m_areas; }
    std::int32_t getMaxHeight() const { return m_maxHeight; }

private:
    bool loadTexture(const boost::intrusive_ptr<video::CImage>& image, const char* name);
    template <class Pixel> void readPositions(video::CImage& image, std::int32_t& lowerRightPositions);
    void readTextureElement(io::IXMLReader* xml, const core::stringc& folder, bool& failed);
    void readCharacterElement(io::IXMLReader* xml);
    void setMaxHeight();
    std::uint32_t getAreaFromCharacter(wchar_t c) const;
    const SFontArea& areaOf(wchar_t c) const;

    std::vector<SFontArea> m_areas;
    std::map<wchar_t, std::int32_t> m_characterMap;
    video::IVideoDriver* m_driver = nullptr;
    IGUISpriteBank* m_spriteBank = nullptr;
    IGUIEnvironment* m_environment;
    std::uint32_t m_wrongCharacter = 0;
    std::int32_t m_maxHeight = 0;
    std::int32_t m_globalKerningWidth = 0;
    std::int32_t m_globalKerningHeight = 0;
};

} // namespace travik::gui
