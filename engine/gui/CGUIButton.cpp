/*
 * Turns key, mouse and focus events into a pressed state, tells the parent when that makes a
 * click, and paints the picture and sprite for the current state. OnEvent changes the state
 * through setPressed, which also stamps m_clickTime; draw reads both and hands the matching set of
 * image data to drawState. The font and the sprite bank are counted by hand through replaceHeld,
 * while the textures sit in counting pointers. A sprite bank has to be set before the sprites,
 * because setSprite stores no index without one.
 */
#include "engine/gui/CGUIButton.h"

#include "engine/core/Timer.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IAttributes.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

namespace travik::gui
{

namespace
{

// A 64 by 32 texture gives {0, 0, 64, 32}. It takes a reference, so callers test the pointer for
// null first.
core::rect<std::int32_t> wholeTexture(const video::ITexture& texture)
{
    const core::dimension2d<int> size = texture.getSize();
    return {0, 0, size.width, size.height};
}

// Takes a reference on the new object before letting go of the old one, so
// that setting the same object again keeps it alive.
template <class T> void replaceHeld(T*& held, T* next)
{
    // Either side may be null; a null next just releases the held object and clears the pointer.
    if (next != nullptr)
    {
        next->grab();
    }
    if (held != nullptr)
    {
        held->drop();
    }
    held = next;
}

} // namespace

CGUIButton::CGUIButton(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                       const core::rect<std::int32_t>& rectangle, bool noClip)
    : IGUIButton(environment, parent, id, rectangle)
{
    setNotClipped(noClip);
    setTabStop(true);
    setTabOrder(-1);
}

CGUIButton::~CGUIButton()
{
    // The casts are needed because T cannot be deduced from a bare nullptr.
    replaceHeld(m_overrideFont, static_cast<IGUIFont*>(nullptr));
    replaceHeld(m_spriteBank, static_cast<IGUISpriteBank*>(nullptr));
}

void CGUIButton::setOverrideFont(IGUIFont* font)
{
    replaceHeld(m_overrideFont, font);
}

// The first picture also serves as the pressed one until that has been set. Later calls change the
// up picture alone: after setImage(a) and setImage(b) the button shows b when up and a when
// pressed.
void CGUIButton::setImage(const boost::intrusive_ptr<video::ITexture>& image)
{
    m_image = image;
    // A null image leaves the old rectangle in place; drawState skips a null picture, so the
    // rectangle is not used for drawing.
    if (image != nullptr)
    {
        m_imageRect = wholeTexture(*image);
    }
    if (m_pressedImage == nullptr)
    {
        setPressedImage(image);
    }
}

// The source rectangle is stored as given, without a check against the texture's size.
void CGUIButton::setImage(const boost::intrusive_ptr<video::ITexture>& image,
                          const core::rect<std::int32_t>& source)
{
    m_image = image;
    m_imageRect = source;
    if (m_pressedImage == nullptr)
    {
        setPressedImage(image, source);
    }
}

// Passing null empties the pressed slot, so the next setImage fills it again.
void CGUIButton::setPressedImage(const boost::intrusive_ptr<video::ITexture>& image)
{
    m_pressedImage = image;
    if (image != nullptr)
    {
        m_pressedImageRect = wholeTexture(*image);
    }
}

void CGUIButton::setPressedImage(const boost::intrusive_ptr<video::ITexture>& image,
                                 const core::rect<std::int32_t>& source)
{
    m_pressedImage = image;
    m_pressedImageRect = source;
}

// The sprite indices are kept when the bank changes, so they then refer to the new bank.
void CGUIButton::setSpriteBank(IGUISpriteBank* bank)
{
    replaceHeld(m_spriteBank, bank);
}

void CGUIButton::setSprite(EGUI_BUTTON_STATE state, std::int32_t index, video::SColor color, bool loop)
{
    // The state is used as an array index below, so values outside the table are dropped here.
    if (state < 0 || state >= EGBS_COUNT)
    {
        return;
    }
    // With no bank the index becomes -1, which drawState reads as no sprite; colour and loop keep
    // their earlier values.
    if (m_spriteBank == nullptr)
    {
        m_sprites[state].index = -1;
        return;
    }
    m_sprites[state] = {index, color, loop};
}

void CGUIButton::setPressed(bool pressed)
{
    // Only a real change stamps the time. Sprite animation is timed from m_clickTime, so setting
    // the same state again, as a repeated key press does on an ordinary button, does not restart
    // it.
    if (pressed != m_pressed)
    {
        m_clickTime = os::Timer::getTime();
        m_pressed = pressed;
    }
}

bool CGUIButton::OnEvent(const SEvent& event)
{
    if (!isEnabled())
    {
        return sendToParent(event);
    }
    switch (event.EventType)
    {
    case EET_KEY_INPUT_EVENT:
    {
        const std::int32_t key = event.KeyInput.Key;
        const bool activates = key == KEY_RETURN || key == KEY_SPACE;
        if (event.KeyInput.PressedDown && activates)
        {
            // A push button flips on the key press itself; an ordinary one goes down and waits for
            // the release.
            setPressed(m_isPushButton ? !m_pressed : true);
            return true;
        }
        // Escape calls off a held key: the release that follows finds m_pressed false and posts no
        // click.
        if (event.KeyInput.PressedDown && key == KEY_ESCAPE && m_pressed && !m_isPushButton)
        {
            setPressed(false);
            return true;
        }
        if (!event.KeyInput.PressedDown && activates && m_pressed)
        {
            if (!m_isPushButton)
            {
                // An ordinary button is up again before the click is posted, so the parent's
                // handler already sees the released state.
                setPressed(false);
            }
            postToParent(EGUIE_BUTTON_CLICKED);
            return true;
        }
        break;
    }
    case EET_GUI_EVENT:
        // An ordinary button that loses focus while held comes up without a click. The caller is
        // compared because events from other elements can pass through here; a push button keeps
        // its state.
        if (event.GUIEvent.EventType == EGUIE_FOCUS_LOST && event.GUIEvent.Caller == this && !m_isPushButton)
        {
            setPressed(false);
        }
        break;
    case EET_MOUSE_INPUT_EVENT:
    {
        const core::position2d<std::int32_t> point(event.MouseInput.X, event.MouseInput.Y);
        if (event.MouseInput.Event == EMIE_LMOUSE_PRESSED_DOWN)
        {
            // A press outside the visible area while this button has focus gives the focus up and
            // is reported as unhandled. This comes first so that such a press does not push the
            // button down.
            if (m_environment != nullptr && m_environment->hasFocus(this) &&
                !m_absoluteClippingRect.isPointInside(point))
            {
                m_environment->removeFocus(this);
                return false;
            }
            if (!m_isPushButton)
            {
                setPressed(true);
            }
            if (m_environment != nullptr)
            {
                m_environment->setFocus(this);
            }
            return true;
        }
        if (event.MouseInput.Event == EMIE_LMOUSE_LEFT_UP)
        {
            const bool was = m_pressed;
            // Letting go outside cancels: an ordinary button comes up without a click and a push
            // button stays as it was. The event still counts as handled.
            if (!m_absoluteClippingRect.isPointInside(point))
            {
                if (!m_isPushButton)
                {
                    setPressed(false);
                }
                return true;
            }
            setPressed(m_isPushButton ? !was : false);
            // An ordinary button clicks only if it was down, so a release whose press began
            // elsewhere posts nothing. A push button has just flipped, so it clicks both when it
            // goes down and when it comes up.
            if ((!m_isPushButton && was) || (m_isPushButton && m_pressed != was))
            {
                postToParent(EGUIE_BUTTON_CLICKED);
            }
            return true;
        }
        break;
    }
    default:
        break;
    }
    return sendToParent(event);
}

void CGUIButton::drawState(const boost::intrusive_ptr<video::ITexture>& image,
                           const core::rect<std::int32_t>& source, core::position2d<std::int32_t> offset,
                           const SButtonSprite& sprite, core::position2d<std::int32_t> centre)
{
    video::IVideoDriver* driver = m_environment != nullptr ? m_environment->getVideoDriver() : nullptr;
    if (image != nullptr && driver != nullptr)
    {
        // Centres the source rectangle on the button: with the centre at (50, 20), a 32 by 32
        // picture starts at (34, 4), or at (35, 5) with an offset of (1, 1). The sprite below
        // ignores the offset.
        const core::position2d<std::int32_t> position(centre.x - source.getWidth() / 2 + offset.x,
                                                      centre.y - source.getHeight() / 2 + offset.y);
        video::C2DDriver::draw2DImage(driver, image, position, source, &m_absoluteClippingRect,
                                      video::SColor(255, 255, 255, 255), m_useAlphaChannel);
    }
    // Testing for -1 has to come before the cast, which would turn it into a huge unsigned index.
    if (m_spriteBank != nullptr && sprite.index != -1)
    {
        m_spriteBank->draw2DSprite(static_cast<std::uint32_t>(sprite.index), centre, &m_absoluteClippingRect,
                                   sprite.color, m_clickTime, os::Timer::getTime(), sprite.loop, true);
    }
}

void CGUIButton::draw()
{
    if (!isVisible())
    {
        return;
    }
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // The override font wins over the skin's. Without a skin the border and caption are left out,
    // but pictures and sprites are still drawn.
    IGUIFont* font =
        m_overrideFont != nullptr ? m_overrideFont : (skin != nullptr ? skin->getFont(EGDF_BUTTON) : nullptr);
    const core::position2d<std::int32_t> centre((m_absoluteRect.x0 + m_absoluteRect.x1) / 2,
                                                (m_absoluteRect.y0 + m_absoluteRect.y1) / 2);
    if (!m_pressed)
    {
        if (m_drawBorder && skin != nullptr)
        {
            skin->draw3DButtonPaneStandard(this, m_absoluteRect, &m_absoluteClippingRect);
        }
        drawState(m_image, m_imageRect, {0, 0}, m_sprites[EGBS_BUTTON_UP], centre);
    }
    else
    {
        if (m_drawBorder && skin != nullptr)
        {
            skin->draw3DButtonPanePressed(this, m_absoluteRect, &m_absoluteClippingRect);
        }
        // The up picture drawn again while pressed sinks by a pixel.
        const bool samePicture = m_pressedImage == m_image && m_pressedImageRect == m_imageRect;
        drawState(m_pressedImage, m_pressedImageRect,
                  samePicture ? core::position2d<std::int32_t>(1, 1) : core::position2d<std::int32_t>(0, 0),
                  m_sprites[EGBS_BUTTON_DOWN], centre);
    }
    if (!m_text.empty() && font != nullptr && skin != nullptr)
    {
        core::rect<std::int32_t> caption = m_absoluteRect;
        if (m_pressed)
        {
            caption.y0 += 2;
        }
        font->draw(getText(), caption, skin->getColor(isEnabled() ? EGDC_BUTTON_TEXT : EGDC_GRAY_TEXT), true,
                   true, &m_absoluteClippingRect);
    }
    IGUIElement::draw();
}

void CGUIButton::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUIElement::serializeAttributes(out, options);
    out->addBool("PushButton", m_isPushButton, false);
    if (m_isPushButton)
    {
        // Written only for push buttons; the reader asks for it under the same condition.
        out->addBool("Pressed", m_pressed, false);
    }
    out->addTexture("Image", m_image, false);
    out->addRect("ImageRect", m_imageRect, false);
    out->addTexture("PressedImage", m_pressedImage, false);
    out->addRect("PressedImageRect", m_pressedImageRect, false);
    out->addBool("Border", m_drawBorder, false);
    out->addBool("UseAlphaChannel", m_useAlphaChannel, false);
}

void CGUIButton::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUIElement::deserializeAttributes(in, options);
    m_isPushButton = in->getBool("PushButton");
    // Set directly and not through setPressed, so loading leaves m_clickTime alone.
    m_pressed = m_isPushButton ? in->getBool("Pressed") : false;
    // Accepts a rectangle whose sides are not reversed, including an empty one: {0, 0, 0, 0}
    // passes, while {10, 0, 5, 8} fails and the whole texture is used instead.
    const auto valid = [](const core::rect<std::int32_t>& r) { return r.x1 >= r.x0 && r.y1 >= r.y0; };
    core::rect<std::int32_t> source = in->getRect("ImageRect");
    if (valid(source))
    {
        setImage(in->getTexture("Image"), source);
    }
    else
    {
        setImage(in->getTexture("Image"));
    }
    source = in->getRect("PressedImageRect");
    if (valid(source))
    {
        // Must follow setImage, which copies the up picture into an empty pressed slot. In the
        // other order a pressed picture loaded as null would be replaced by the up picture.
        setPressedImage(in->getTexture("PressedImage"), source);
    }
    else
    {
        setPressedImage(in->getTexture("PressedImage"));
    }
    setDrawBorder(in->getBool("Border"));
    m_useAlphaChannel = in->getBool("UseAlphaChannel");
    updateAbsolutePosition();
}

} // namespace travik::gui
