/*
 * Holds the look of the GUI as tables of colours, sizes, texts and icon indices, plus fonts and a
 * sprite bank, and paints panes from filled rectangles. The constructor picks the starting tables
 * by skin type; setters and deserializeAttributes replace entries later, and each drawing call
 * reads the current ones. Public drawing operations that use the driver test it for null and then
 * go through the fill helpers, which do not test it. The type and the gradient flag decide the
 * branch taken in many panes and are not part of the stored attributes.
 */
#include "engine/gui/CGUISkin.h"

#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/video/C2DDriver.h"

#include <algorithm>

namespace travik::gui
{

// The extra element holds a closing null, so the list can be walked without knowing its length.
const char* const GUISkinTypeNames[EGST_COUNT + 1] = {"windowsClassic", "windowsMetallic", "burning", "unknown",
                                                       nullptr};

// Serves as the attribute keys, indexed by the colour enum when reading and writing. The order has
// to follow the enum, and a renamed entry no longer finds values stored under its old name.
const char* const GUISkinColorNames[EGDC_COUNT + 1] = {
    "3DDarkShadow",   "3DShadow",        "3DFace",           "3DHighlight", "3DLight",      "ActiveBorder",
    "ActiveCaption",  "AppWorkspace",    "ButtonText",       "GrayText",    "Highlight",    "HighlightText",
    "InactiveBorder", "InactiveCaption", "ToolTip",          "ToolTipBackground", "ScrollBar", "Window",
    "WindowSymbol",   "Icon",            "IconHighlight",    nullptr};

const char* const GUISkinSizeNames[EGDS_COUNT + 1] = {
    "ScrollBarSize", "MenuHeight",  "WindowButtonWidth", "CheckBoxWidth", "MessageBoxWidth", "MessageBoxHeight",
    "ButtonWidth",   "ButtonHeight", "TextDistanceX",    "TextDistanceY", nullptr};

const char* const GUISkinTextNames[EGDT_COUNT + 1] = {
    "MessageBoxOkay",    "MessageBoxCancel",     "MessageBoxYes",        "MessageBoxNo",
    "WindowButtonClose", "WindowButtonMaximize", "WindowButtonMinimize", "WindowButtonRestore",
    nullptr};

const char* const GUISkinIconNames[EGDI_COUNT + 1] = {
    "windowMaximize", "windowRestore",   "windowClose",     "windowMinimize",     "windowResize",
    "cursorUp",       "cursorDown",      "cursorLeft",      "cursorRight",        "menuMore",
    "checkBoxChecked", "dropDown",       "smallCursorUp",   "smallCursorDown",    "radioButtonChecked",
    "moreLeft",       "moreRight",       "moreUp",          "moreDown",           "expand",
    "collapse",       "file",            "directory",       nullptr};

namespace
{

// 0xAARRGGBB, as the tables are written.
constexpr video::SColor argb(std::uint32_t value)
{
    // For 0x80402010 this gives red 0x40, green 0x20, blue 0x10 and alpha 0x80. The alpha needs no
    // mask, as the shift leaves just eight bits.
    return video::SColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, value >> 24);
}

// One entry per colour in enum order. A value added to the enum without an entry here compiles and
// becomes 0, which is fully transparent black.
constexpr std::uint32_t ClassicColors[EGDC_COUNT] = {
    0x65323232, 0x65828282, 0x65D2D2D2, 0x65FFFFFF, 0x65D2D2D2, 0x65100E73, 0xC8FFFFFF,
    0x65646464, 0xF00A0A0A, 0xF0828282, 0x6508246B, 0xF0FFFFFF, 0x65A5A5A5, 0x65D2D2D2,
    0xC8000000, 0xC8FFFFE1, 0x65E6E6E6, 0x65FFFFFF, 0xC80A0A0A, 0xC8FFFFFF, 0xC808246B};

constexpr std::uint32_t BurningColors[EGDC_COUNT] = {
    0x60767982, 0x50E4E8F1, 0xC0CBD2D9, 0x40C7CCDC, 0x802E313A, 0x80404040, 0xF0D0D0D0,
    0xC0646464, 0xD0161616, 0x3C141414, 0x6C606060, 0xD0E0E0E0, 0xF0A5A5A5, 0xF0D2D2D2,
    0xF00F2033, 0xC0CBD2D9, 0xF0E0E0E0, 0xF0F0F0F0, 0xD0161616, 0xD0161616, 0xD0606060};

constexpr std::int32_t ClassicSizes[EGDS_COUNT] = {14, 30, 15, 18, 500, 200, 80, 30, 2, 0};
constexpr std::int32_t BurningSizes[EGDS_COUNT] = {14, 48, 15, 18, 500, 200, 80, 30, 3, 2};

const wchar_t* const DefaultTexts[EGDT_COUNT] = {L"OK",    L"Cancel",   L"Yes",      L"No",
                                                 L"Close", L"Maximize", L"Minimize", L"Restore"};

// Sprite numbers within the sprite bank, in the order of the icon enum. Two neighbouring icons
// share 232.
constexpr std::uint32_t DefaultIcons[EGDI_COUNT] = {225, 226, 227, 228, 242, 229, 230, 231, 232, 232, 233, 234,
                                                    235, 236, 237, 238, 239, 240, 241, 243, 244, 245, 246};

const video::SColor White = argb(0xFFFFFFFF);
const video::SColor OpaqueBlack = argb(0xFF000000);

using recti = core::rect<std::int32_t>;

} // namespace

// No reference to the driver is taken here and none is dropped in the destructor, so the driver
// has to outlive the drawing done with this skin.
CGUISkin::CGUISkin(EGUI_SKIN_TYPE type, video::IVideoDriver* driver)
    : m_driver(driver), m_useGradient(type == EGST_WINDOWS_METALLIC || type == EGST_BURNING_SKIN), m_type(type)
{
    // Any type other than the two Windows ones gets the burning tables, but only the metallic and
    // burning types get gradients.
    const bool classic = type == EGST_WINDOWS_CLASSIC || type == EGST_WINDOWS_METALLIC;
    for (int i = 0; i < EGDC_COUNT; ++i)
    {
        m_colors[i] = argb(classic ? ClassicColors[i] : BurningColors[i]);
    }
    for (int i = 0; i < EGDS_COUNT; ++i)
    {
        m_sizes[i] = classic ? ClassicSizes[i] : BurningSizes[i];
    }
    for (int i = 0; i < EGDT_COUNT; ++i)
    {
        m_texts[i] = DefaultTexts[i];
    }
    for (int i = 0; i < EGDI_COUNT; ++i)
    {
        m_icons[i] = DefaultIcons[i];
    }
}

CGUISkin::~CGUISkin()
{
    // Drops the references taken by setFont; unset places are null.
    for (IGUIFont* font : m_fonts)
    {
        if (font != nullptr)
        {
            font->drop();
        }
    }
    if (m_spriteBank != nullptr)
    {
        m_spriteBank->drop();
    }
}

// An index past the table answers transparent black.
video::SColor CGUISkin::getColor(EGUI_DEFAULT_COLOR color) const
{
    return color >= 0 && color < EGDC_COUNT ? m_colors[color] : video::SColor();
}

void CGUISkin::setColor(EGUI_DEFAULT_COLOR which, video::SColor newColor)
{
    if (which >= 0 && which < EGDC_COUNT)
    {
        m_colors[which] = newColor;
    }
}

std::int32_t CGUISkin::getSize(EGUI_DEFAULT_SIZE size) const
{
    // An index outside the table answers 0, and setSize ignores it.
    return size >= 0 && size < EGDS_COUNT ? m_sizes[size] : 0;
}

void CGUISkin::setSize(EGUI_DEFAULT_SIZE which, std::int32_t size)
{
    if (which >= 0 && which < EGDS_COUNT)
    {
        m_sizes[which] = size;
    }
}

const wchar_t* CGUISkin::getDefaultText(EGUI_DEFAULT_TEXT text) const
{
    // An index outside the table answers the first text, so the result is never null. The pointer
    // leads into the skin's own string and holds only until that text is changed.
    return m_texts[text >= 0 && text < EGDT_COUNT ? text : 0].c_str();
}

void CGUISkin::setDefaultText(EGUI_DEFAULT_TEXT which, const wchar_t* newText)
{
    if (which >= 0 && which < EGDT_COUNT)
    {
        // Null is stored as an empty text, because a string cannot be assigned from a null
        // pointer.
        m_texts[which] = newText != nullptr ? newText : L"";
    }
}

IGUIFont* CGUISkin::getFont(EGUI_DEFAULT_FONT which) const
{
    // A kind of font that was not set falls back to the default font, which can itself be null, so
    // callers have to test the result.
    if (which >= 0 && which < EGDF_COUNT && m_fonts[which] != nullptr)
    {
        return m_fonts[which];
    }
    return m_fonts[EGDF_DEFAULT];
}

void CGUISkin::setFont(IGUIFont* font, EGUI_DEFAULT_FONT which)
{
    if (which < 0 || which >= EGDF_COUNT)
    {
        return;
    }
    // The new font is grabbed before the old one is dropped. If both are the same object, dropping
    // first could destroy it while it is being set.
    if (font != nullptr)
    {
        font->grab();
    }
    if (m_fonts[which] != nullptr)
    {
        m_fonts[which]->drop();
    }
    m_fonts[which] = font;
}

void CGUISkin::setSpriteBank(IGUISpriteBank* bank)
{
    // Grab before drop, for the same reason as in setFont; null takes the bank away.
    if (bank != nullptr)
    {
        bank->grab();
    }
    if (m_spriteBank != nullptr)
    {
        m_spriteBank->drop();
    }
    m_spriteBank = bank;
}

std::uint32_t CGUISkin::getIcon(EGUI_DEFAULT_ICON icon) const
{
    // An index outside the table answers 0, which is also a possible sprite number, so callers
    // cannot tell the two apart.
    return icon >= 0 && icon < EGDI_COUNT ? m_icons[icon] : 0;
}

void CGUISkin::setIcon(EGUI_DEFAULT_ICON icon, std::uint32_t index)
{
    if (icon >= 0 && icon < EGDI_COUNT)
    {
        m_icons[icon] = index;
    }
}

void CGUISkin::fill(video::SColor color, const recti& rect, const recti* clip)
{
    // Relies on the caller having tested m_driver.
    video::C2DDriver::draw2DRectangle(m_driver, color, rect, clip);
}

void CGUISkin::fill(const recti& rect, video::SColor upperLeft, video::SColor upperRight, video::SColor lowerLeft,
                    video::SColor lowerRight, const recti* clip)
{
    // The 2D driver takes its corners upper left, lower left, upper right,
    // lower right.
    video::C2DDriver::draw2DRectangle(m_driver, rect, upperLeft, lowerLeft, upperRight, lowerRight, clip);
}

void CGUISkin::fillButtonFace(const recti& rect, const recti* clip)
{
    const video::SColor face = getColor(EGDC_3D_FACE);
    if (!m_useGradient)
    {
        fill(face, rect, clip);
        return;
    }
    // The two upper corners keep the plain face colour and the two lower ones get this mix, so the
    // face darkens or lightens from top to bottom.
    const video::SColor lower = face.getInterpolated(getColor(EGDC_3D_DARK_SHADOW), 0.4f);
    fill(rect, face, face, lower, lower, clip);
}

void CGUISkin::draw3DButtonPaneStandard(IGUIElement* element, const recti& r, const recti* clip)
{
    if (m_driver == nullptr)
    {
        return;
    }
    if (m_type == EGST_BURNING_SKIN)
    {
        // The pane is drawn one pixel larger on each side: a rectangle from 0 to 10 is painted
        // from -1 to 11.
        draw3DSunkenPane(element, getColor(EGDC_WINDOW).getInterpolated(White, 0.9f), false, true,
                         {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1}, clip);
        return;
    }
    // The bevel comes from overlapping fills, each leaving a strip of the one before, so their
    // order matters. With a 10 by 10 pane, dark shadow stays in column and row 9, highlight in 0,
    // shadow in 8, and the face covers 1 to 7.
    fill(getColor(EGDC_3D_DARK_SHADOW), r, clip);
    fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0, r.x1 - 1, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_SHADOW), {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, clip);
    fillButtonFace({r.x0 + 1, r.y0 + 1, r.x1 - 2, r.y1 - 2}, clip);
}

void CGUISkin::draw3DButtonPanePressed(IGUIElement*, const recti& r, const recti* clip)
{
    if (m_driver == nullptr)
    {
        return;
    }
    // Light and dark edges change sides against the standard pane: highlight stays at the right
    // and bottom, dark shadow at the left and top. The face keeps its size but starts at 2 instead
    // of 1, so it seems to move down and right.
    fill(getColor(EGDC_3D_HIGH_LIGHT), r, clip);
    fill(getColor(EGDC_3D_DARK_SHADOW), {r.x0, r.y0, r.x1 - 1, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_SHADOW), {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, clip);
    fillButtonFace({r.x0 + 2, r.y0 + 2, r.x1 - 1, r.y1 - 1}, clip);
}

void CGUISkin::draw3DSunkenPane(IGUIElement*, video::SColor bgcolor, bool flat, bool fillBackGround, const recti& r,
                                const recti* clip)
{
    if (m_driver == nullptr)
    {
        return;
    }
    // The flat form is a single line around the pane. The highlight lines come last and so own the
    // corners they share with the shadow lines.
    if (flat)
    {
        if (fillBackGround)
        {
            fill(bgcolor, r, clip);
        }
        fill(getColor(EGDC_3D_SHADOW), {r.x0, r.y0, r.x1, r.y0 + 1}, clip);
        fill(getColor(EGDC_3D_SHADOW), {r.x0, r.y0, r.x0 + 1, r.y1}, clip);
        fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x1 - 1, r.y0, r.x1, r.y1}, clip);
        fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y1 - 1, r.x1, r.y1}, clip);
        return;
    }
    if (fillBackGround)
    {
        fill(getColor(EGDC_3D_HIGH_LIGHT), r, clip);
    }
    // From here each fill leaves a one-pixel edge of the last. In a 10 by 10 pane shadow stays in
    // column and row 0, light in 8 and dark shadow in 1, while bgcolor covers 2 to 7.
    fill(getColor(EGDC_3D_SHADOW), {r.x0, r.y0, r.x1 - 1, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_LIGHT), {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_DARK_SHADOW), {r.x0 + 1, r.y0 + 1, r.x1 - 2, r.y1 - 2}, clip);
    fill(bgcolor, {r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, clip);
}

void CGUISkin::drawFrame(const recti& r, const recti* clip)
{
    // Draws one line at the top and left but two at the right and bottom, dark shadow outside and
    // shadow inside. Window and menu backgrounds are therefore inset by 1 on one side and 2 on the
    // other.
    fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0, r.x1, r.y0 + 1}, clip);
    fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0, r.x0 + 1, r.y1}, clip);
    fill(getColor(EGDC_3D_DARK_SHADOW), {r.x1 - 1, r.y0, r.x1, r.y1}, clip);
    fill(getColor(EGDC_3D_SHADOW), {r.x1 - 2, r.y0 + 1, r.x1 - 1, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_DARK_SHADOW), {r.x0, r.y1 - 1, r.x1, r.y1}, clip);
    fill(getColor(EGDC_3D_SHADOW), {r.x0 + 1, r.y1 - 2, r.x1 - 1, r.y1 - 1}, clip);
}

recti CGUISkin::draw3DWindowBackground(IGUIElement*, bool drawTitleBar, video::SColor titleBarColor, const recti& r,
                                       const recti* clip)
{
    if (m_driver == nullptr)
    {
        // Without a driver the caller gets the whole rectangle back rather than a title bar.
        return r;
    }
    drawFrame(r, clip);
    const recti background(r.x0 + 1, r.y0 + 1, r.x1 - 2, r.y1 - 2);
    const video::SColor face = getColor(EGDC_3D_FACE);
    if (!m_useGradient)
    {
        fill(face, background, clip);
    }
    else if (m_type == EGST_BURNING_SKIN)
    {
        const video::SColor upper = getColor(EGDC_WINDOW).getInterpolated(White, 0.9f);
        const video::SColor lower = getColor(EGDC_WINDOW).getInterpolated(White, 0.8f);
        fill(background, upper, upper, lower, lower, clip);
    }
    else
    {
        // Only the lower right corner takes the shadow colour, so this gradient runs diagonally.
        fill(background, face, face, face, getColor(EGDC_3D_SHADOW), clip);
    }

    // Computed and returned even when no title bar is drawn, so callers can place things by it.
    // For a window from (100, 100) to (400, 300) and a button width of 15 it runs from (102, 102)
    // to (398, 119).
    const recti titleBar(r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y0 + 4 + getSize(EGDS_WINDOW_BUTTON_WIDTH));
    if (drawTitleBar)
    {
        if (m_type == EGST_BURNING_SKIN)
        {
            const video::SColor lower = titleBarColor.getInterpolated(White, 0.8f);
            fill(titleBar, titleBarColor, titleBarColor, lower, lower, clip);
        }
        else
        {
            // Fades from left to right, also for types that have m_useGradient off; only the
            // burning title bar fades downward.
            const video::SColor right = titleBarColor.getInterpolated(OpaqueBlack, 0.2f);
            fill(titleBar, titleBarColor, right, titleBarColor, right, clip);
        }
    }
    return titleBar;
}

void CGUISkin::draw3DMenuPane(IGUIElement* element, const recti& r, const recti* clip)
{
    if (m_driver == nullptr)
    {
        return;
    }
    if (m_type == EGST_BURNING_SKIN)
    {
        // The top is raised by 3 here, and the button pane adds its own pixel on each side: a menu
        // from y 0 to 30 is painted from -4 to 31.
        draw3DButtonPaneStandard(element, {r.x0, r.y0 - 3, r.x1, r.y1}, clip);
        return;
    }
    drawFrame(r, clip);
    const recti background(r.x0 + 1, r.y0 + 1, r.x1 - 2, r.y1 - 2);
    const video::SColor face = getColor(EGDC_3D_FACE);
    if (m_useGradient)
    {
        const video::SColor shadow = getColor(EGDC_3D_SHADOW);
        fill(background, face, face, shadow, shadow, clip);
    }
    else
    {
        fill(face, background, clip);
    }
}

void CGUISkin::draw3DToolBar(IGUIElement*, const recti& r, const recti* clip)
{
    if (m_driver == nullptr)
    {
        return;
    }
    // Bottom line of the bar. The flat and metallic fills below stop one row short to leave it
    // visible, while the burning fill covers the full rectangle.
    fill(getColor(EGDC_3D_SHADOW), {r.x0, r.y1 - 1, r.x1, r.y1}, clip);
    const video::SColor face = getColor(EGDC_3D_FACE);
    const video::SColor shadow = getColor(EGDC_3D_SHADOW);
    if (!m_useGradient)
    {
        fill(face, {r.x0, r.y0, r.x1, r.y1 - 1}, clip);
    }
    else if (m_type == EGST_BURNING_SKIN)
    {
        video::SColor left = face;
        video::SColor right = shadow;
        // Setting the upper four bits lifts the alpha to at least 240 while keeping the lower
        // bits: 0x40 becomes 0xF0 and 0x4C becomes 0xFC. Only local copies change, not the colour
        // table.
        left.setAlpha(left.getAlpha() | 0xF0);
        right.setAlpha(right.getAlpha() | 0xF0);
        fill(r, left, right, left, right, clip);
    }
    else
    {
        fill({r.x0, r.y0, r.x1, r.y1 - 1}, face, face, shadow, shadow, clip);
    }
}

void CGUISkin::draw3DTabButton(IGUIElement*, bool, const recti& r, const recti* clip, EGUI_ALIGNMENT alignment)
{
    if (m_driver == nullptr)
    {
        return;
    }
    // Tabs above their body have no line along the bottom, and the face runs down to r.y1, so tab
    // and body join. The dark right edge starts one row below the shadow, which cuts the corner.
    if (alignment == EGUIA_UPPERLEFT)
    {
        fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0 + 1, r.y0, r.x1 - 2, r.y0 + 1}, clip);
        fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0 + 1, r.x0 + 1, r.y1}, clip);
        fill(getColor(EGDC_3D_FACE), {r.x0 + 1, r.y0 + 1, r.x1 - 2, r.y1}, clip);
        fill(getColor(EGDC_3D_SHADOW), {r.x1 - 2, r.y0 + 1, r.x1 - 1, r.y1}, clip);
        fill(getColor(EGDC_3D_DARK_SHADOW), {r.x1 - 1, r.y0 + 2, r.x1, r.y1}, clip);
        return;
    }
    // Mirror image for tabs in any other alignment: the line is at the bottom, and the face starts
    // one row above r to meet the body.
    fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0 + 1, r.y1 - 1, r.x1 - 2, r.y1}, clip);
    fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0, r.x0 + 1, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_FACE), {r.x0 + 1, r.y0 - 1, r.x1 - 2, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_SHADOW), {r.x1 - 2, r.y0 - 1, r.x1 - 1, r.y1 - 1}, clip);
    fill(getColor(EGDC_3D_DARK_SHADOW), {r.x1 - 1, r.y0 - 1, r.x1, r.y1 - 2}, clip);
}

void CGUISkin::draw3DTabBody(IGUIElement*, bool border, bool background, const recti& r, const recti* clip,
                             std::int32_t tabHeight, EGUI_ALIGNMENT alignment)
{
    if (m_driver == nullptr)
    {
        return;
    }
    // A tabHeight of -1 stands for the skin's button height; other values are used as they are.
    const std::int32_t h = tabHeight == -1 ? getSize(EGDS_BUTTON_HEIGHT) : tabHeight;
    const bool above = alignment == EGUIA_UPPERLEFT;
    if (border)
    {
        if (above)
        {
            // The side lines start below the tab row and there is no line along it. In a 200 by
            // 100 rectangle with tab height 30, they run from y 32 to 100.
            fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0 + h + 2, r.x0 + 1, r.y1}, clip);
            fill(getColor(EGDC_3D_SHADOW), {r.x1 - 1, r.y0 + h + 2, r.x1, r.y1}, clip);
            fill(getColor(EGDC_3D_SHADOW), {r.x0, r.y1 - 1, r.x1, r.y1}, clip);
        }
        else
        {
            fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0, r.x0 + 1, r.y1 - h - 2}, clip);
            fill(getColor(EGDC_3D_SHADOW), {r.x1 - 1, r.y0, r.x1, r.y1 - h - 2}, clip);
            fill(getColor(EGDC_3D_HIGH_LIGHT), {r.x0, r.y0, r.x1, r.y0 + 1}, clip);
        }
    }
    if (!background)
    {
        return;
    }
    // With tabs above, that same 200 by 100 rectangle gives a body from (1, 32) to (199, 99), just
    // inside the side and bottom lines.
    const recti body = above ? recti(r.x0 + 1, r.y0 + h + 2, r.x1 - 1, r.y1 - 1)
                             : recti(r.x0 + 1, r.y0 - 1, r.x1 - 1, r.y1 - h - 2);
    const video::SColor face = getColor(EGDC_3D_FACE);
    if (m_useGradient)
    {
        const video::SColor shadow = getColor(EGDC_3D_SHADOW);
        fill(body, face, face, shadow, shadow, clip);
    }
    else
    {
        fill(face, body, clip);
    }
}

void CGUISkin::drawIcon(IGUIElement*, EGUI_DEFAULT_ICON icon, const core::position2d<std::int32_t> position,
                        std::uint32_t startTime, std::uint32_t currentTime, bool loop, const recti* clip)
{
    // Icons are painted by the sprite bank, so this test takes the place of the driver test made
    // elsewhere.
    if (m_spriteBank == nullptr)
    {
        return;
    }
    m_spriteBank->draw2DSprite(getIcon(icon), position, clip, OpaqueBlack, startTime, currentTime, loop, true);
}

void CGUISkin::draw2DRectangle(IGUIElement*, const video::SColor& color, const recti& pos, const recti* clip)
{
    if (m_driver != nullptr)
    {
        fill(color, pos, clip);
    }
}

void CGUISkin::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    // Writes each table under the names above. Type, fonts and sprite bank are left out, so
    // loading changes the tables but not which drawing branches are taken.
    for (int i = 0; i < EGDC_COUNT; ++i)
    {
        out->addColor(GUISkinColorNames[i], m_colors[i], false);
    }
    for (int i = 0; i < EGDS_COUNT; ++i)
    {
        out->addInt(GUISkinSizeNames[i], m_sizes[i], false);
    }
    for (int i = 0; i < EGDT_COUNT; ++i)
    {
        out->addString(GUISkinTextNames[i], m_texts[i].c_str(), false);
    }
    for (int i = 0; i < EGDI_COUNT; ++i)
    {
        // The attribute is a signed int; deserializeAttributes casts it back to unsigned.
        out->addInt(GUISkinIconNames[i], static_cast<std::int32_t>(m_icons[i]), false);
    }
}

void CGUISkin::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    for (int i = 0; i < EGDC_COUNT; ++i)
    {
        m_colors[i] = in->getColor(GUISkinColorNames[i]);
    }
    // A stored 2147483647 becomes 16777216; unlimited, it would overflow when the title bar adds
    // it to a window coordinate.
    for (int i = 0; i < EGDS_COUNT; ++i)
    {
        // Sizes from files stay far enough inside the int range for the
        // rectangle arithmetic of the drawing operations.
        m_sizes[i] = std::clamp(in->getInt(GUISkinSizeNames[i]), -(1 << 24), 1 << 24);
    }
    for (int i = 0; i < EGDT_COUNT; ++i)
    {
        // The string returned by getStringW lives to the end of this statement, long enough for
        // the text to be copied.
        m_texts[i] = in->getStringW(GUISkinTextNames[i]).c_str();
    }
    for (int i = 0; i < EGDI_COUNT; ++i)
    {
        m_icons[i] = static_cast<std::uint32_t>(in->getInt(GUISkinIconNames[i]));
    }
}

} // namespace travik::gui
