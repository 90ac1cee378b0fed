#pragma once

#include "engine/gui/IGUITTFont.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

struct FT_FaceRec_;

namespace travik::io
{
class IReadFile;
} // namespace travik::io

namespace travik::video
{
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::gui
{

// One face of a font file. All faces share one FreeType library, made with
// the first face and shut down with the last.
class CGUITTFace : public IReferenceCounted
{
public:
    CGUITTFace();
    ~CGUITTFace() override;

    // Face 0 of the file at the path.
    bool load(const char* fileName);
    // Face 0 of a file held in memory; the face keeps the file (and so its
    // bytes) for as long as it lives.
    bool load(io::IReadFile* file);

    FT_FaceRec_* getFace() const { return m_face; }
    // Tells the faces apart in the names of their glyph textures.
    std::uint32_t getSerial() const { return m_serial; }
    // Whether the shared library is up (some face exists and it initialised).
    static bool hasLibrary();

private:
    FT_FaceRec_* m_face = nullptr;
    boost::intrusive_ptr<io::IReadFile> m_file;
    bool m_holdsLibrary = false;
    std::uint32_t m_serial;
};

// One rendered glyph: its coverage and the texture made from it.
struct CGUITTGlyph
{
    bool cached = false;
    std::uint32_t size = 0;
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bitmapWidth = 0;
    std::int32_t bitmapRows = 0;
    std::int32_t textureWidth = 0;
    std::int32_t textureHeight = 0;
    std::int32_t offset = 0;
    boost::intrusive_ptr<video::ITexture> texture;
    std::vector<std::uint8_t> coverage;
    // Emboldening strength in 26.6 fixed point; 0: not a border glyph.
    std::uint32_t borderStrength = 0;
    video::SColor borderColor;

    // Renders the glyph and makes its texture; false leaves it uncached.
    bool cache(std::uint32_t index, const CGUITTFace& face, video::IVideoDriver* driver, bool embolden);
    // Lets go of the texture (unregistering it) and the coverage.
    void release(video::IVideoDriver* driver);
};

// A TrueType font of one pixel size on a face: each glyph gets a square
// texture of its own on first use, and an optional second set of emboldened
// glyphs draws a border under the text.
class CGUITTFont : public IGUITTFont
{
public:
    explicit CGUITTFont(video::IVideoDriver* driver);
    ~CGUITTFont() override;

    // Takes the face at the pixel size with a border of that strength (26.6
    // fixed point) and colour; every glyph made before is let go.
    bool attach(CGUITTFace* face, std::uint32_t size, std::uint32_t borderStrength = 0,
                video::SColor borderColor = video::SColor(0));
    // A border of size x pixel size in strength; glyphs made before keep
    // their pictures.
    void setBorder(std::uint32_t borderSize, video::SColor color);
    void clearGlyphs() override;
    // The glyph index of the character, its glyph (and border glyph) made;
    // 0 when the face has none.
    std::uint32_t getGlyphByChar(wchar_t c);
    std::uint32_t getGlyphByValue(std::uint32_t codePoint);

    void draw(const wchar_t* text, const core::rect<std::int32_t>& position, video::SColor color,
              bool hcenter = false, bool vcenter = false, const core::rect<std::int32_t>* clip = nullptr) override;
    void draw(const char* text, const core::rect<std::int32_t>& position, video::SColor color, bool hcenter = false,
              bool vcenter = false, const core::rect<std::int32_t>* clip = nullptr) override;
    // The text drawn into an existing texture, over what it shows.
    void drawInTexture(const wchar_t* text, const boost::intrusive_ptr<video::ITexture>& target,
                       const core::rect<std::int32_t>& position, video::SColor color, bool hcenter = false,
                       bool vcenter = false);
    void drawInTexture(const char* text, const boost::intrusive_ptr<video::ITexture>& target,
                       const core::rect<std::int32_t>& position, video::SColor color, bool hcenter = false,
                       bool vcenter = false);
    // Without a target texture there is nothing to draw into.
    void drawInTexture(const wchar_t*, const core::rect<std::int32_t>&, video::SColor, bool = false, bool = false,
                       const core::rect<std::int32_t>* = nullptr) override
    {
    }
    void drawInTexture(const char*, const core::rect<std::int32_t>&, video::SColor, bool = false, bool = false,
                       const core::rect<std::int32_t>* = nullptr) override
    {
    }
    core::dimension2d<std::int32_t> getDimension(const wchar_t* text) const override;
    core::dimension2d<std::int32_t> getDimension(const char* text) const override;
    std::int32_t getCharacterFromPos(const wchar_t* text, std::int32_t pixelX) const override;
    std::int32_t getCharacterFromPos(const char* text, std::int32_t pixelX) const;
    std::int32_t getHeight(const char* text) const override;
    std::int32_t getHeight(const wchar_t* text) const override;

    void setKerningWidth(std::int32_t) override {}
    void setKerningHeight(std::int32_t) override {}
    void setBorder(bool) override {}
    std::int32_t getKerningWidth(const wchar_t* = nullptr, const wchar_t* = nullptr) const override { return 0; }
    std::int32_t getKerningHeight() const override { return 0; }
    void setTracking(std::int32_t tracking) override { m_tracking = tracking < 0 ? 0 : tracking; }
    std::int32_t getTracking() const override { return m_tracking; }
    void setTransparency(bool transparency) override { m_transparency = transparency; }
    bool getTransparency() const override { return m_transparency; }
    void setAntiAlias(bool antiAlias) override { m_antiAlias = antiAlias; }
    bool getAntiAlias() const override { return m_antiAlias; }
    void setSpaceWidth(std::int32_t width) override { m_spaceWidth = width; }
    std::int32_t getSpaceWidth() const override { return m_spaceWidth; }

    // Where a top-aligned glyph of vertical text sits: 0.7 for faces with
    // vertical metrics, else from the metrics of 'a'; 0 when that fails.
    float getVertBearingFactor() const;
    std::uint32_t getPixelSize() const { return m_glyphs.empty() ? 0 : m_glyphs.front().size; }
    // The glyph (or border glyph) of a glyph index from getGlyphByChar;
    // null for 0 or an index the face does not have.
    const CGUITTGlyph* getGlyph(std::uint32_t index, bool border = false) const;

private:
    std::int32_t advance(std::uint32_t codePoint) const;
    template <class Text> core::dimension2d<std::int32_t> measure(Text text) const;
    template <class Text> std::int32_t characterFromPos(Text text, std::int32_t pixelX) const;
    template <class Text> std::int32_t height(Text text) const;
    template <class Text>
    void drawText(Text text, const core::rect<std::int32_t>& position, video::SColor color, bool hcenter,
                  bool vcenter, const core::rect<std::int32_t>* clip, const boost::intrusive_ptr<video::ITexture>* target);
    void drawGlyph(const CGUITTGlyph& glyph, std::int32_t x, std::int32_t y, const core::rect<std::int32_t>* clip,
                   video::SColor color);
    // Draws into the texture until endTexture; false when it cannot be a
    // render target.
    bool beginTexture(const boost::intrusive_ptr<video::ITexture>& target);
    void endTexture();
    void drawGlyphInTexture(const CGUITTGlyph& glyph, std::int32_t x, std::int32_t y, video::SColor color,
                            const boost::intrusive_ptr<video::ITexture>& target);
    // Glyph lookups from measuring make glyphs too, as drawing does.
    std::uint32_t glyphFor(std::uint32_t codePoint) const;

    boost::intrusive_ptr<video::IVideoDriver> m_driver;
    // Index i holds glyph index i + 1.
    mutable std::vector<CGUITTGlyph> m_glyphs;
    mutable std::vector<CGUITTGlyph> m_borderGlyphs;
    boost::intrusive_ptr<CGUITTFace> m_face;
    bool m_antiAlias = false;
    bool m_transparency = false;
    std::int32_t m_tracking = 0;
    std::int32_t m_spaceWidth = 0;
};

} // namespace travik::gui
