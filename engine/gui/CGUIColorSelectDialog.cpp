/*
 * Builds a dialog from a hue ring picture and rows of number fields, then answers its buttons and
 * scroll bars. The constructor looks the ring up by name and has buildColorRing and makeColorRing
 * produce it only when it is absent, then lays out the rows from ColorRows. Afterwards a scroll
 * bar change is matched to its row by pointer and written as text into that row's edit box;
 * nothing here carries an edit back to the bar. The widgets kept in members each hold a reference
 * that the destructor drops.
 */
#include "engine/gui/CGUIColorSelectDialog.h"

#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"

#include <cmath>
#include <cstdio>

namespace travik::gui
{

namespace
{

// One row of numbers: the texts beside its edit box, where it stands in the
// dialog and the range its scroll bar covers.
struct SColorRowTemplate
{
    // A null text before or after the edit box means that no label is made for it.
    const wchar_t* before;
    const wchar_t* initial;
    const wchar_t* after;
    std::int32_t x;
    std::int32_t y;
    // The scroll bar itself runs from 0 to maximum - minimum; the minimum is added back when its
    // position is turned into text.
    std::int32_t minimum;
    std::int32_t maximum;
};

// The position in this table is the row number: entry i describes m_battery[i], so reordering
// entries also changes what getEditBox and getScrollBar return.
constexpr SColorRowTemplate ColorRows[CGUIColorSelectDialog::RowCount] = {
    {L"A:", L"0", nullptr, 20, 165, 0, 255},    {L"R:", L"0", nullptr, 20, 205, 0, 255},
    {L"G:", L"0", nullptr, 20, 230, 0, 255},    {L"B:", L"0", nullptr, 20, 255, 0, 255},
    {L"H:", L"0", L"\u00B0", 180, 205, 0, 360}, {L"S:", L"0", L"%", 180, 230, 0, 100},
    {L"L:", L"0", L"%", 180, 255, 0, 100}};

// Limits the side of the ring as drawn, before any scaling down. At 4096 the radius is 2044, so x
// * x + y * y stays below 8.4 million and fits easily in 32 bits.
constexpr std::int32_t LargestRing = 4096;

// The ring works in 32-bit floats throughout, with these nearest values.
constexpr float TwoPi = 6.2831855f;
constexpr float Pi = 3.1415927f;
constexpr float HalfPi = 1.5707964f;
constexpr float ThirdPi = 1.0471976f;
constexpr float TwoThirdsPi = 2.0943952f;
constexpr float FourThirdsPi = 4.1887903f;

// How much of a channel the hue angle gives at full saturation and half
// lightness: rising over the first sixth of the circle, full up to half of
// it, falling over the next sixth, none beyond.
float hueChannel(float angle)
{
    // Callers shift the angle by a third of a circle either way, so it may arrive negative or
    // above a full turn and is brought into range first.
    while (angle > TwoPi)
    {
        angle -= TwoPi;
    }
    while (angle < 0.0f)
    {
        angle += TwoPi;
    }
    if (angle < ThirdPi)
    {
        // At 30 degrees this gives 0.5.
        return angle / ThirdPi;
    }
    if (angle < Pi)
    {
        return 1.0f;
    }
    if (angle < FourThirdsPi)
    {
        // At 210 degrees this gives (240 - 210) / 60 = 0.5.
        return (FourThirdsPi - angle) / ThirdPi;
    }
    return 0.0f;
}

std::uint32_t channelByte(float share)
{
    // Truncates and does not round: 0.5 becomes 127 and 1 becomes 255.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(255.0f * share));
}

} // namespace

CGUIColorSelectDialog::CGUIColorSelectDialog(const wchar_t* title, IGUIEnvironment* environment,
                                             IGUIElement* parent, std::int32_t id)
    : CGUIDialog(title, environment, parent, id, Width, Height)
{
    // Leaves the ring and the rows null, which the destructor and the event handler allow for.
    if (m_environment == nullptr)
    {
        return;
    }

    if (video::IVideoDriver* driver = m_environment->getVideoDriver())
    {
        if (driver->getTextureManager() != nullptr)
        {
            m_ringTexture = driver->getTextureManager()->findTexture(RingTextureName);
            if (m_ringTexture == nullptr)
            {
                buildColorRing(128, 1);
            }
        }
    }
    // The texture is null here if there is no driver or texture manager, or if making the ring
    // failed; the image element is added all the same.
    m_colorRing = m_environment->addImage(m_ringTexture, {20, 20}, true, this, -1, nullptr);
    m_colorRing->setSubElement(true);
    m_colorRing->grab();

    for (std::size_t i = 0; i < RowCount; ++i)
    {
        const SColorRowTemplate& row = ColorRows[i];
        // Each row spans 130 pixels from x: label, edit box from x + 15 to x + 50, suffix from x +
        // 52, bar from x + 70 to x + 130. The right column at 180 therefore ends at 310, inside
        // the dialog's width of 350.
        const std::int32_t x = row.x, y = row.y;
        if (row.before != nullptr)
        {
            m_environment->addStaticText(row.before, {x, y, x + 15, y + 20}, false, false, this, -1, false)
                ->setSubElement(true);
        }
        if (row.after != nullptr)
        {
            m_environment
                ->addStaticText(row.after, {x + 52, y, x + 67, y + 20}, false, false, this, -1, false)
                ->setSubElement(true);
        }
        SBatteryItem& item = m_battery[i];
        item.edit = m_environment->addEditBox(row.initial, {x + 15, y, x + 50, y + 20}, true, this, -1);
        item.edit->setSubElement(true);
        item.edit->grab();
        item.scrollBar = m_environment->addScrollBar(true, {x + 70, y + 4, x + 130, y + 16}, this, -1);
        item.scrollBar->grab();
        item.scrollBar->setSubElement(true);
        item.scrollBar->setMax(row.maximum - row.minimum);
        item.scrollBar->setSmallStep(1);
    }
    // Done after the rows are added, with OK raised last.
    bringToFront(getCancelButton());
    bringToFront(getOkButton());
}

CGUIColorSelectDialog::~CGUIColorSelectDialog()
{
    for (SBatteryItem& item : m_battery)
    {
        if (item.edit != nullptr)
        {
            item.edit->drop();
        }
        if (item.scrollBar != nullptr)
        {
            item.scrollBar->drop();
        }
    }
    if (m_colorRing != nullptr)
    {
        m_colorRing->drop();
    }
}

boost::intrusive_ptr<video::CImage> CGUIColorSelectDialog::makeColorRing(std::int32_t size,
                                                                         std::int32_t supersampling)
{
    // Multiplied in 64 bits because the product can overflow 32: 65536 times 65536 would wrap to 0
    // and pass the test.
    if (size < 1 || supersampling < 1 ||
        static_cast<std::int64_t>(size) * supersampling > static_cast<std::int64_t>(LargestRing))
    {
        return nullptr;
    }
    const std::int32_t d = size * supersampling;
    // Images start unowned: the pointer takes the first reference.
    boost::intrusive_ptr<video::CImage> image(new video::CImage(video::EPF_A8R8G8B8, {d, d}));
    image->fill(video::SColor(128, 128, 128, 0));
    // Keeps a margin of four pixels. A side of 128 gives a radius of 60, and the strict test below
    // then writes columns 5 to 123. A side of 8 or less leaves no pixel to draw, so the picture
    // stays transparent.
    const std::int32_t radius = d / 2 - 4;
    const float fullRadius = static_cast<float>(radius);
    for (std::int32_t y = -radius; y <= radius; ++y)
    {
        for (std::int32_t x = -radius; x <= radius; ++x)
        {
            if (x * x + y * y >= radius * radius)
            {
                continue;
            }
            const float r = std::sqrt(static_cast<float>(x * x + y * y));
            const float t = r / fullRadius;
            // The centre and the inner half keep the fill (and r is not 0
            // from here on).
            if (t < 0.5f)
            {
                continue;
            }
            // Measures the angle clockwise on screen, where y grows downwards. Straight up, acos
            // gives a quarter turn, which the subtraction below brings to 0, the angle of red.
            float hue = std::acos(-static_cast<float>(x) * (1.0f / r));
            // acos covers only half a circle, so the lower half is mirrored: straight down becomes
            // three quarters of a turn, and half a turn after the subtraction.
            if (y > 0)
            {
                hue = TwoPi - hue;
            }
            hue -= HalfPi;
            std::uint32_t alpha = 255;
            if (t <= 0.55f)
            {
                // The factor 5100 is 255 / 0.05, so alpha climbs from 0 to 255 across the band; t
                // = 0.525 gives 127.
                alpha = static_cast<std::uint32_t>(static_cast<std::int32_t>((t - 0.5f) * 5100.0f));
            }
            if (t >= 0.95f)
            {
                // The same slope downwards: t = 0.975 gives 127.
                alpha = static_cast<std::uint32_t>(static_cast<std::int32_t>(255.0f - (t - 0.95f) * 5100.0f));
            }
            // Red, green and blue read the same curve a third of a circle apart. At hue 0 red
            // looks at 120 degrees and is full, while green at 0 and blue at 240 are empty.
            const video::SColor colour(channelByte(hueChannel(hue + TwoThirdsPi)),
                                       channelByte(hueChannel(hue)),
                                       channelByte(hueChannel(hue - TwoThirdsPi)), alpha);
            image->setPixel(static_cast<unsigned>(x + radius + 4), static_cast<unsigned>(y + radius + 4),
                            colour);
        }
    }
    if (supersampling > 1)
    {
        // With a size of 128 and a factor of 4 the ring was drawn 512 wide and is averaged down
        // here.
        boost::intrusive_ptr<video::CImage> small(new video::CImage(video::EPF_A8R8G8B8, {size, size}));
        image->copyToScalingBoxFilter(small);
        image = small;
    }
    return image;
}

void CGUIColorSelectDialog::buildColorRing(std::int32_t size, std::int32_t supersampling)
{
    // The caller must have checked the environment, the driver and its texture manager, as the
    // constructor does; none of them is tested here.
    video::IVideoDriver* driver = m_environment->getVideoDriver();
    const boost::intrusive_ptr<video::CImage> image = makeColorRing(size, supersampling);
    if (image == nullptr)
    {
        return;
    }
    // The ring is shown at its own size: no mipmaps.
    video::SScopedDriverOption noMipmaps(driver, video::EVDO_GENERATE_MIPMAPS, false);
    m_ringTexture = driver->getTextureManager()->addTexture(RingTextureName, image, true, video::ETL_LINEAR);
    if (m_ringTexture != nullptr)
    {
        // Texel for pixel: the soft edges are in the picture already.
        m_ringTexture->setMinFilter(video::ETFT_NEAREST);
        m_ringTexture->setMagFilter(video::ETFT_NEAREST);
    }
}

bool CGUIColorSelectDialog::OnEvent(const SEvent& event)
{
    if (!isEnabled())
    {
        return sendToParent(event);
    }
    if (event.EventType == EET_MOUSE_INPUT_EVENT)
    {
        return onMouse(event, true);
    }
    if (event.EventType != EET_GUI_EVENT)
    {
        return sendToParent(event);
    }
    const IGUIElement* caller = event.GUIEvent.Caller;
    switch (event.GUIEvent.EventType)
    {
    case EGUIE_BUTTON_CLICKED:
        if (m_frame.isCloseOrCancel(caller))
        {
            // The outcome is reported with the file dialog's event types, so a parent has to
            // listen for those: cancelled for close or cancel, selected for OK.
            return finish(EGUIE_FILE_DIALOG_CANCELLED);
        }
        if (m_frame.isOk(caller))
        {
            return finish(EGUIE_FILE_SELECTED);
        }
        break;
    case EGUIE_SCROLL_BAR_CHANGED:
        for (std::size_t i = 0; i < RowCount; ++i)
        {
            const SBatteryItem& item = m_battery[i];
            // The null test matters because the rows hold null bars when there was no environment,
            // and a null caller would match them.
            if (caller != nullptr && caller == item.scrollBar)
            {
                wchar_t number[16];
                // The length is counted in wide characters, not bytes. Sixteen hold any 32-bit
                // number with its sign and terminator.
                std::swprintf(number, sizeof(number) / sizeof(number[0]), L"%d",
                              item.scrollBar->getPos() + ColorRows[i].minimum);
                item.edit->setText(number);
            }
        }
        // Handled even when no row matched, so scroll bar changes do not reach the parent from
        // here.
        return true;
    case EGUIE_FOCUS_LOST:
        // A drag must not outlive the focus; the event still goes on to the parent.
        m_frame.stopDragging();
        break;
    default:
        break;
    }
    return sendToParent(event);
}

} // namespace travik::gui
