/*
 * Turns touch events on clips of the HUD movie into small states that game code polls, such as a
 * held flag, a click count or a two-dimensional vector. FlashControlManager::CreateControl makes a
 * control, whose constructor refreshes the movie player shared by all controls; Init then binds it
 * to a clip and has to come before its events. OnEvent updates the state, and a slide pad also
 * needs Update calls to clear its vector after a release. Event coordinates are local to the clip
 * in twentieths of a pixel, hence the divisions by 20.
 */
#include "game/front/FlashControls.h"

#include "flash/script/flint_player.h"
#include "flash/flint_types.h"
#include "game/front/T_SWFManager.h"
#include "platform/hooks/AllocHooks.h"

#include <cmath>
#include <new>

namespace
{

constexpr int kFocusOut = ZavovoZO::EVENT_FOCUS_OUT;
constexpr int kPress = ZavovoZO::EVENT_PRESS;
constexpr int kMove = ZavovoZO::EVENT_DRAG;
constexpr int kRelease = ZavovoZO::EVENT_RELEASE;
constexpr int kReleaseOutside = ZavovoZO::EVENT_RELEASE_OUTSIDE;

ZavovoZO* hudPlayer()
{
    return T_SWFManager::GetInstance()->GetFxByByFlashFile(FLASH_FILE_HUD);
}

template <class T> FlashControl* makeControl()
{
    void* block = CustomAlloc(sizeof(T));
    // Constructing in a null block would be undefined, so a failed allocation is passed on as
    // null.
    return block ? new (block) T : nullptr;
}

} // namespace

// Set by every control made; nothing asks for it before the first menu
// (a start-up request would build the movie manager and its players before
// the Flash runtime's own statics exist).
ZavovoZO* FlashControl::m_flashHandler = nullptr;

FlashControl::FlashControl()
{
    // The pointer is static, so making one control also changes the player that existing controls
    // use.
    m_flashHandler = hudPlayer();
}

void FlashControl::SetVisible(bool visible)
{
    if (m_character)
        m_character->set_visible(visible);
}

void FlashControl::SetEnable(bool enable)
{
    if (!m_character || !m_flashHandler)
        return;
    // The clip goes to "idle" when it is enabled as well as when it is disabled, so neither change
    // leaves it on another frame.
    m_flashHandler->GotoFrame(m_character, "idle", false);
    m_flashHandler->SetEnabled(m_character, enable);
}

void ClickObject::Init(flint::character* ch, int value)
{
    m_character = ch;
    m_value = value;
}

void PressAndHoldObject::SetVisible(bool visible)
{
    FlashControl::SetVisible(visible);
    // A hidden control may not receive its release, and without this the press would stay held.
    // SetEnable does the same for a disabled one.
    if (!visible)
        m_held = false;
}

void PressAndHoldObject::SetEnable(bool enable)
{
    FlashControl::SetEnable(enable);
    if (!enable)
        m_held = false;
}

void PressAndHoldObject::Init(flint::character* ch, int value)
{
    m_character = ch;
    m_value = value;
    m_held = false;
}

void PressAndHoldObject::OnEvent(ZavovoZO::Event& event)
{
    if (event.type == kPress)
        m_held = true;
    else if (event.type == kRelease || event.type == kReleaseOutside)
        m_held = false;
}

void DoubleClickObject::Init(flint::character* ch, int a, int b)
{
    m_character = ch;
    m_a = a;
    m_b = b;
    m_count = 0;
    m_state = 0;
}

// Counts 0, 1, 2 and back to 0: the first release gives 1, the next press gives 2, and the release
// after that makes 3, which is reset to 0. A double click therefore shows as m_count 2 while the
// second press is down. There is no time limit between the two clicks, and a release outside
// starts over.
void DoubleClickObject::OnEvent(ZavovoZO::Event& event)
{
    if (event.type == kRelease)
    {
        ++m_count;
        if (m_count != 1)
            m_count = 0;
        m_state = 0;
    }
    else if (event.type == kReleaseOutside)
    {
        m_count = 0;
        m_state = 0;
    }
    else if (event.type == kPress && m_count == 1)
    {
        m_count = 2;
    }
}

void ClickAndDragObject::Init(flint::character* ch, int a, int b)
{
    m_character = ch;
    m_a = a;
    m_b = b;
    m_distance = 0;
    m_lastDistance = 0;
}

void ClickAndDragObject::OnEvent(ZavovoZO::Event& event)
{
    if (event.type == kPress)
    {
        m_pressX = event.local_x;
        m_pressY = event.local_y;
        m_distance = 0;
        m_lastDistance = 0;
        m_dragged = false;
    }
    else if (event.type == kMove)
    {
        // Horizontal distance from the press in whole pixels, negative to the left. The press
        // point stays in raw units, so the division comes after the subtraction.
        m_distance = static_cast<int>((event.local_x - m_pressX) / 20.0f);
        // Measured from the last accepted step, not from the press: a move to 12 is accepted, 22
        // is then not enough because the difference is exactly 10, and 23 is. m_dragged stays set
        // after the release, until the next press.
        if (std::abs(m_distance - m_lastDistance) > 10)
        {
            m_lastDistance = m_distance;
            m_dragged = true;
        }
    }
}

travik::core::vector2d<float> DragControl::GetVector(bool reset)
{
    // Copied before the reset, so the caller gets the values that are being cleared.
    const travik::core::vector2d<float> vector(m_x, m_y);
    if (reset)
        m_x = m_y = 0.0f;
    return vector;
}

void DragControl::AddOffset(travik::core::vector2d<float> offset)
{
    m_x += offset.x;
    m_y += offset.y;
}

void AnalogStick::centre()
{
    // The position is relative to the stick's clip, so 0, 0 is its middle. The vector is cleared
    // even when there is no knob to move.
    if (m_knob && m_flashHandler)
        m_flashHandler->SetPosition(m_knob, 0, 0);
    m_x = m_y = 0.0f;
}

void AnalogStick::SetEnable(bool enable)
{
    FlashControl::SetEnable(enable);
    if (!enable)
        centre();
}

void AnalogStick::Init(flint::character* ch, float sensitivityX, float sensitivityY)
{
    m_character = ch;
    // The knob is searched for inside the stick's clip and needs the shared player; without it the
    // stick still gives a vector but draws no movement.
    m_knob = ch && m_flashHandler ? m_flashHandler->Find("center", ch) : nullptr;
    flint::rect bound;
    if (ch)
        ch->get_bound(&bound);
    // Half the clip's width in pixels: bounds from -1000 to 1000 give a radius of 50. The height
    // is not used, so the range is a circle.
    m_radius = (bound.m_x_max - bound.m_x_min) * 0.5f / 20.0f;
    m_sensitivityX = sensitivityX;
    m_sensitivityY = sensitivityY;
    m_touch = -1;
}

void AnalogStick::OnEvent(ZavovoZO::Event& event)
{
    // Handled before the touch is compared, so these events recentre the stick whichever
    // controller sends them.
    if (event.type == kFocusOut || event.type == kRelease || event.type == kReleaseOutside)
    {
        centre();
        return;
    }
    // A press goes on to the code below, so the stick reacts at the touched point without waiting
    // for a move.
    if (event.type == kPress)
        m_touch = event.controller;
    else if (event.type != kMove)
        return;
    if (event.controller != m_touch)
        return;
    float px = event.local_x / 20.0f;
    float py = event.local_y / 20.0f;
    const float length = std::sqrt(px * px + py * py);
    // Limits the point to the circle and keeps its direction. With radius 50, the point (60, 80)
    // has length 100 and becomes (30, 40), which at sensitivity 1 gives the vector (0.6, 0.8).
    if (length > m_radius && length > 0.0f)
    {
        px *= m_radius / length;
        py *= m_radius / length;
    }
    // A stick without width has no direction to give.
    if (m_radius > 0.0f)
    {
        m_x = m_sensitivityX * px / m_radius;
        m_y = m_sensitivityY * py / m_radius;
    }
    if (m_knob && m_flashHandler)
        m_flashHandler->SetPosition(m_knob, static_cast<int>(px), static_cast<int>(py));
}

void SlidePad::Init(flint::character* ch, float sensitivityX, float sensitivityY)
{
    m_character = ch;
    m_sensitivityX = sensitivityX;
    m_sensitivityY = sensitivityY;
    m_touch = -1;
    m_releaseState = 0;
}

void SlidePad::Init(flint::character* ch, int value, float sensitivityX, float sensitivityY)
{
    Init(ch, sensitivityX, sensitivityY);
    m_value = value;
}

void SlidePad::step(const ZavovoZO::Event& event)
{
    const float px = event.local_x / 20.0f;
    const float py = event.local_y / 20.0f;
    const float dx = px - m_lastX;
    const float dy = py - m_lastY;
    m_lastX = px;
    m_lastY = py;
    // Adds the squared distance, cut to a whole number at each move: a step of (3, 4) adds 25,
    // while one of (0.5, 0.5) adds nothing. A release does not count towards it.
    if (event.type == kMove)
        m_travel += static_cast<int>(dx * dx + dy * dy);
    // Replaces the vector instead of adding to it, so a reader sees the movement of the latest
    // event, not the sum since the last poll.
    m_x = m_sensitivityX * dx;
    m_y = m_sensitivityY * dy;
}

void SlidePad::OnEvent(ZavovoZO::Event& event)
{
    switch (event.type)
    {
    case kPress:
        m_touch = event.controller;
        m_travel = 0;
        m_x = m_y = 0.0f;
        // The starting point for the first move; without it that move would be measured from where
        // the previous touch ended.
        m_lastX = event.local_x / 20.0f;
        m_lastY = event.local_y / 20.0f;
        break;
    case kMove:
        if (event.controller == m_touch)
            step(event);
        break;
    case kRelease:
        if (event.controller == m_touch)
            step(event);
        m_releaseState = 1;
        break;
    case kReleaseOutside:
        m_releaseState = 1;
        break;
    default:
        break;
    }
}

void SlidePad::Update(int)
{
    // Clearing takes two updates, so the movement of the release can still be read after the first
    // one. The second sets the vector to zero and returns to idle.
    if (m_releaseState == 1)
    {
        m_releaseState = 2;
    }
    else if (m_releaseState == 2)
    {
        m_x = m_y = 0.0f;
        m_releaseState = 0;
    }
}

// The control comes back without a clip, and FlashControl itself has no Init, so the caller must
// use the derived type to bind it.
FlashControl* FlashControlManager::CreateControl(int type)
{
    switch (type)
    {
    case FlashControl::TYPE_CONTROL:
        return makeControl<FlashControl>();
    case FlashControl::TYPE_ANALOG_STICK:
        return makeControl<AnalogStick>();
    case FlashControl::TYPE_SLIDE_PAD:
        return makeControl<SlidePad>();
    case FlashControl::TYPE_CLICK:
        return makeControl<ClickObject>();
    case FlashControl::TYPE_PRESS_AND_HOLD:
        return makeControl<PressAndHoldObject>();
    case FlashControl::TYPE_DOUBLE_CLICK:
        return makeControl<DoubleClickObject>();
    case FlashControl::TYPE_CLICK_AND_DRAG:
        return makeControl<ClickAndDragObject>();
    case FlashControl::TYPE_OVERLAY:
        return makeControl<OverlayObject>();
    default:
        return nullptr;
    }
}

void FlashControlManager::DestroyControl(FlashControl* control)
{
    if (!control)
        return;
    // The virtual destructor runs the derived class's part, and the block then goes back to the
    // allocator that makeControl took it from.
    control->~FlashControl();
    CustomFree(control);
}

void FlashControlManager::FlashControlInit()
{
    m_hud = hudPlayer();
}
