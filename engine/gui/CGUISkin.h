/*
 * Keeps the look of the GUI in tables indexed by enumerators: colours, sizes, icon numbers, fonts
 * and texts, with a getter and a setter declared for each table. Elements read the tables and hand
 * over rectangles to be drawn, passing themselves and an optional clip rectangle. Some of them,
 * such as the spin box, read a value once while they are built, others on every draw, so a changed
 * entry reaches them at different times. The private helpers cover the shared pieces: plain and
 * gradient fills, button faces and frames.
 */
#pragma once

#include "engine/core/coreUtil.h"
#include "engine/gui/IGUISkin.h"

namespace travik::video
{
class IVideoDriver;
}

namespace travik::gui
{

// The one skin: its three looks differ in their default colours and sizes,
// in gradients on panes and in a few shapes of the burning look.
class CGUISkin : public IGUISkin
{
public:
    // Holds no reference on the driver, which outlives the skin.
    CGUISkin(EGUI_SKIN_TYPE type, video::IVideoDriver* driver);
    ~CGUISkin() override;

    // Returns a copy. A static text takes its background from here in its constructor, so a later
    // setColor does not reach that element.
    video::SColor getColor(EGUI_DEFAULT_COLOR color) const override;
    void setColor(EGUI_DEFAULT_COLOR which, video::SColor newColor) override;
    std::int32_t getSize(EGUI_DEFAULT_SIZE size) const override;
    const wchar_t* getDefaultText(EGUI_DEFAULT_TEXT text) const override;
    void setDefaultText(EGUI_DEFAULT_TEXT which, const wchar_t* newText) override;
    void setSize(EGUI_DEFAULT_SIZE which, std::int32_t size) override;
    // The default argument is bound by the static type of the caller's pointer, so it must stay
    // equal to the one in the interface.
    IGUIFont* getFont(EGUI_DEFAULT_FONT which = EGDF_DEFAULT) const override;
    void setFont(IGUIFont* font, EGUI_DEFAULT_FONT which = EGDF_DEFAULT) override;
    // Hands out the plain pointer without taking a reference and may give null; the spin box then
    // labels its buttons with "-" and "+".
    IGUISpriteBank* getSpriteBank() const override { return m_spriteBank; }
    void setSpriteBank(IGUISpriteBank* bank) override;
    // The number has meaning only together with the skin's sprite bank: the spin box passes both
    // to its buttons.
    std::uint32_t getIcon(EGUI_DEFAULT_ICON icon) const override;
    void setIcon(EGUI_DEFAULT_ICON icon, std::uint32_t index) override;
    void draw3DButtonPaneStandard(IGUIElement* element, const core::rect<std::int32_t>& rect,
                                  const core::rect<std::int32_t>* clip = nullptr) override;
    void draw3DButtonPanePressed(IGUIElement* element, const core::rect<std::int32_t>& rect,
                                 const core::rect<std::int32_t>* clip = nullptr) override;
    void draw3DSunkenPane(IGUIElement* element, video::SColor bgcolor, bool flat, bool fillBackGround,
                          const core::rect<std::int32_t>& rect, const core::rect<std::int32_t>* clip = nullptr) override;
    core::rect<std::int32_t> draw3DWindowBackground(IGUIElement* element, bool drawTitleBar,
                                                    video::SColor titleBarColor, const core::rect<std::int32_t>& rect,
                                                    const core::rect<std::int32_t>* clip = nullptr) override;
    void draw3DMenuPane(IGUIElement* element, const core::rect<std::int32_t>& rect,
                        const core::rect<std::int32_t>* clip = nullptr) override;
    void draw3DToolBar(IGUIElement* element, const core::rect<std::int32_t>& rect,
                       const core::rect<std::int32_t>* clip = nullptr) override;
    void draw3DTabButton(IGUIElement* element, bool active, const core::rect<std::int32_t>& rect,
                         const core::rect<std::int32_t>* clip = nullptr,
                         EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT) override;
    void draw3DTabBody(IGUIElement* element, bool border, bool background, const core::rect<std::int32_t>& rect,
                       const core::rect<std::int32_t>* clip = nullptr, std::int32_t tabHeight = -1,
                       EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT) override;
    void drawIcon(IGUIElement* element, EGUI_DEFAULT_ICON icon, const core::position2d<std::int32_t> position,
                  std::uint32_t startTime = 0, std::uint32_t currentTime = 0, bool loop = false,
                  const core::rect<std::int32_t>* clip = nullptr) override;
    void draw2DRectangle(IGUIElement* element, const video::SColor& color, const core::rect<std::int32_t>& pos,
                         const core::rect<std::int32_t>* clip = nullptr) override;
    EGUI_SKIN_TYPE getType() const override { return m_type; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    // Takes the colour first, whereas the overload with four corner colours takes the rectangle
    // first.
    void fill(video::SColor color, const core::rect<std::int32_t>& rect, const core::rect<std::int32_t>* clip);
    // Corners upper left, upper right, lower left, lower right.
    void fill(const core::rect<std::int32_t>& rect, video::SColor upperLeft, video::SColor upperRight,
              video::SColor lowerLeft, video::SColor lowerRight, const core::rect<std::int32_t>* clip);
    // The face colour of buttons: plain or a gradient towards the shadow.
    void fillButtonFace(const core::rect<std::int32_t>& rect, const core::rect<std::int32_t>* clip);
    // Steps 1 to 6 of the frame of windows and menus.
    void drawFrame(const core::rect<std::int32_t>& rect, const core::rect<std::int32_t>* clip);

    // The COUNT enumerators size these tables, so valid indices end one below them.
    video::SColor m_colors[EGDC_COUNT];
    // Sizes and icons have no initialiser here, so their entries are indeterminate until the
    // constructor writes them.
    std::int32_t m_sizes[EGDS_COUNT];
    std::uint32_t m_icons[EGDI_COUNT];
    // Starts with null in each slot, so code that asks for a font has to expect null.
    IGUIFont* m_fonts[EGDF_COUNT] = {};
    IGUISpriteBank* m_spriteBank = nullptr;
    core::stringw m_texts[EGDT_COUNT];
    video::IVideoDriver* m_driver;
    bool m_useGradient;
    // Initialised after m_useGradient because members follow declaration order; an initialiser for
    // the gradient flag must read the constructor's parameter, not this member.
    EGUI_SKIN_TYPE m_type;
};

} // namespace travik::gui
