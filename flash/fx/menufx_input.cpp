// Touch controllers, the cursor step, direction input and focus.
#include "flash/fx/menufx.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_sprite.h"

#include <cstring>

using flint::character;

namespace
{

// Truncated toward zero; a movie with a degenerate frame maps the screen to
// positions no int holds, and those are clamped (NaN gives 0).
int whole_pixels(float value)
{
    // NaN is the one value unequal to itself; it must be caught here because both range tests
    // below are false for it and it would reach the cast.
    if (!(value == value))
        return 0;
    // 2147483520 is the largest float below 2^31. The next float is 2^31 itself, which no int
    // holds.
    if (value >= 2147483520.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

} // namespace

bool ZavovoZO::is_enabled_clip(character* ch)
{
    flint::sprite_instance* clip = flint::cast_to<flint::sprite_instance>(ch);
    return clip && clip->get_enabled();
}

void ZavovoZO::set_clip_enabled(character* ch, bool enabled)
{
    if (ch && ch->is(flint::AS_SPRITE))
        ch->set_member("enabled", flint::as_value(enabled));
}

// A name containing "btn" makes a character touchable: a sprite only while it is enabled, other
// kinds regardless. The match is case sensitive, so "my_btn_2" qualifies and "Btn" does not. Other
// names depend on the mouse handler flag.
bool ZavovoZO::CanHandleMouseEvent(character* ch)
{
    if (!ch)
        return false;
    if (!std::strstr(ch->get_name().c_str(), "btn"))
        return ch->get_mouse_handler();
    return ch->is(flint::AS_SPRITE) ? is_enabled_clip(ch) : true;
}

flint::point ZavovoZO::GetLocalPosition(character* ch, float x, float y)
{
    flint::point local;
    if (!ch)
        return local;
    flint::matrix inverse;
    inverse.set_inverse(ch->get_world_matrix());
    // Matrices work in twentieths of a pixel, hence the factor 20; the result stays in those
    // units. For a character only shifted right by 100 units, x = 10 becomes 200 and then 100.
    inverse.transform(&local, flint::point(20.0f * x, 20.0f * y));
    return local;
}

ZavovoZO::Event ZavovoZO::make_event(character* ch, int type, int index)
{
    Event event;
    // The event owns neither the character nor its name, so both must outlive the sending. The
    // local position stays 0 unless the caller fills it in.
    event.character = ch;
    event.name = ch ? ch->get_name().c_str() : "";
    event.type = type;
    event.controller = index;
    return event;
}

void ZavovoZO::send_focus_event(character* ch, int type, int index)
{
    Event event = make_event(ch, type, index);
    SendEvent(event);
}

ZavovoZO::Controller& ZavovoZO::GetController(int index)
{
    if (is_controller_index(index))
        return m_controllers[index];
    m_detached_controller = Controller();
    return m_detached_controller;
}

void ZavovoZO::SetControllerEnabled(int index, bool enabled)
{
    if (is_controller_index(index))
        m_controllers[index].enabled = enabled;
}

character* ZavovoZO::GetCurrentCharacter(int index)
{
    return is_controller_index(index) ? m_controllers[index].focused.get_ptr() : nullptr;
}

// The old focus is told first, then the new one is stored and offered to the listener. A refusal,
// or no listener, leaves the controller with no focus; the old one does not come back.
void ZavovoZO::SetFocus(character* c, int index)
{
    if (!is_controller_index(index))
        return;
    const movie_hold hold(*this);
    Controller& controller = m_controllers[index];
    // UpdateCursor may call this on each step with an unchanged hit, which must not replay
    // animations or events.
    if (c == controller.focused.get_ptr())
        return;
    // Bit 0x40 moves the focus silently: no animation, no event and no question to the listener.
    const bool quiet = (m_input_behavior & 0x40) != 0;
    const flint::weak_ptr<flint::player> movie = m_player.get_ptr();
    character* f = controller.focused.get_ptr();
    if (!quiet && is_enabled_clip(f))
    {
        // The listener may clear the controller's reference during the event, so this one keeps
        // the character alive until the call returns.
        flint::smart_ptr<character> hold_focus(f);
        PlayAnim(f, "focus_out");
        send_focus_event(f, EVENT_FOCUS_OUT, index);
        // The listener may already have focused c through a nested call, which did its own
        // announcing; going on would announce it twice.
        if (controller.focused.get_ptr() == c || !same_movie(movie))
            return;
    }
    controller.focused = c;
    if (quiet || !c)
        return;
    Event event = make_event(c, EVENT_FOCUS_IN, index);
    if (m_listener && m_listener->CanHandleEvent(event) && same_movie(movie))
    {
        PlayAnim(c, "focus_in");
        SendEvent(event);
    }
    else
        controller.focused = nullptr;
}

void ZavovoZO::SetFocus(const char* path, int index)
{
    SetFocus(Find(path), index);
}

void ZavovoZO::ResetFocus(int index)
{
    if (!is_controller_index(index))
        return;
    // The cast picks the character overload; a plain nullptr would fit the path overload equally
    // well.
    SetFocus(static_cast<character*>(nullptr), index);
    m_controllers[index].pressed = nullptr;
}

// Unlike SetFocus, this ignores the silent bit 0x40 and does not ask CanHandleEvent, so the
// listener cannot refuse the new focus.
void ZavovoZO::SetFocusManual(character* c, int index)
{
    // A forced focus change needs a character to announce.
    if (!c || !is_controller_index(index))
        return;
    const movie_hold hold(*this);
    Controller& controller = m_controllers[index];
    if (c == controller.focused.get_ptr())
        return;
    const flint::weak_ptr<flint::player> movie = m_player.get_ptr();
    character* f = controller.focused.get_ptr();
    if (is_enabled_clip(f))
    {
        flint::smart_ptr<character> hold_focus(f);
        PlayAnim(f, "focus_out");
        send_focus_event(f, EVENT_FOCUS_OUT, index);
        if (!same_movie(movie))
            return;
    }
    controller.focused = c;
    PlayAnim(c, "focus_in");
    send_focus_event(c, EVENT_FOCUS_IN, index);
}

void ZavovoZO::ResetFocusManual(character* c, int index)
{
    if (c && is_controller_index(index) && c == m_controllers[index].focused.get_ptr() && is_enabled_clip(c))
    {
        const movie_hold hold(*this);
        PlayAnim(c, "focus_out");
        send_focus_event(c, EVENT_FOCUS_OUT, index);
    }
}

void ZavovoZO::SetCursor(const char* path, int index)
{
    if (is_controller_index(index))
        m_controllers[index].cursor_clip = Find(path);
}

// Presses, releases and moves come from comparing this sample with the stored one, so samples must
// arrive in order. The steps are hit test, focus change, roll and drag-over events, then press,
// release or drag.
void ZavovoZO::UpdateCursor(Cursor& cursor, int index)
{
    if (!is_controller_index(index))
        return;
    const movie_hold hold(*this);
    Controller& controller = m_controllers[index];
    const float old_x = controller.x;
    const float old_y = controller.y;
    const int old_state = controller.state;
    // The sample is stored before the early returns, so a finger already down when the controller
    // is enabled again does not count as a new press.
    controller.x = cursor.x;
    controller.y = cursor.y;
    controller.rotation = cursor.rotation;
    controller.state = cursor.state;

    flint::root* root = m_root.get_ptr();
    if (!root)
        return;
    // Every event below may reach a listener that unloads the movie.
    const flint::weak_ptr<flint::player> movie = m_player.get_ptr();
    root->set_cursor(cursor.x, cursor.y, index);
    flint::point p(cursor.x, cursor.y);
    root->screen_to_logical(p);

    if (character* clip = controller.cursor_clip.get_ptr())
    {
        flint::matrix m;
        m.set_scale_rotation(1.0f, 1.0f, cursor.rotation);
        // This runs before the enabled test, so the cursor clip follows the touch even for a
        // disabled controller. Its whole matrix is replaced, including any scale it had.
        m.m_[0][2] = 20.0f * p.m_x;
        m.m_[1][2] = 20.0f * p.m_y;
        clip->set_matrix(m);
    }

    character* const context = m_context.get_ptr();
    if (!controller.enabled || !context)
        return;
    // With bit 0x20, touches are held back until pending_click_step has sent the waiting click.
    if ((m_input_behavior & 0x20) && controller.pending_click)
        return;

    root->notify_mouse_state(whole_pixels(p.m_x), whole_pixels(p.m_y), 0);

    // State 0 to 1 is a press, 1 to 0 a release. A position change counts as a move only while the
    // touch is down, so a release at a new position is no drag.
    bool just_pressed = false, just_released = false, moved = false;
    if (cursor.state != 0)
    {
        just_pressed = old_state == 0;
        moved = cursor.x != old_x || cursor.y != old_y;
    }
    else
        just_released = old_state != 0;

    // Bit 0x04 widens the hit test from the context to the whole movie.
    character* hit_root = (m_input_behavior & 0x04) ? GetFlashRoot() : context;
    flint::smart_ptr<character> hit =
        hit_root ? hit_root->get_topmost_mouse_entity(20.0f * p.m_x, 20.0f * p.m_y) : nullptr;
    flint::smart_ptr<character> old_focus = controller.focused;

    // Without a held press, focus follows the hit on each step, or with bit 0x10 only on a new
    // press. Bit 0x80 also lets a moving touch take focus from character to character, even during
    // a press.
    if (!controller.pressed)
    {
        if (just_pressed || !(m_input_behavior & 0x10))
            SetFocus(hit.get_ptr(), index);
        else if ((m_input_behavior & 0x80) && moved && hit)
            SetFocus(hit.get_ptr(), index);
    }
    else if ((m_input_behavior & 0x80) && hit && moved)
        SetFocus(hit.get_ptr(), index);
    if (!same_movie(movie))
        return;

    // A new press or release elsewhere cancels a click still waiting for its animation.
    if ((just_pressed || just_released) && controller.focused != controller.pending_click)
        controller.pending_click = nullptr;
    if (controller.pressed && !CanHandleMouseEvent(controller.pressed.get_ptr()))
        controller.pressed = nullptr;

    // With ask set, the listener can decline the event through CanHandleEvent beforehand; press,
    // drag and release-outside go out without asking.
    auto send_positioned = [&](character* ch, int type, bool ask) {
        Event event = make_event(ch, type, index);
        const flint::point local = GetLocalPosition(ch, p.m_x, p.m_y);
        event.local_x = local.m_x;
        event.local_y = local.m_y;
        event.cursor_state = cursor.state;
        if (!ask || (m_listener && m_listener->CanHandleEvent(event)))
            SendEvent(event);
    };

    if (controller.focused != old_focus)
    {
        if (controller.hovered && CanHandleMouseEvent(controller.hovered.get_ptr()))
            send_positioned(controller.hovered.get_ptr(), EVENT_ROLL_OUT, true);
        if (hit && CanHandleMouseEvent(hit.get_ptr()) && same_movie(movie))
            send_positioned(hit.get_ptr(), EVENT_ROLL_OVER, true);
        if (!same_movie(movie))
            return;
    }

    if (moved && controller.focused)
    {
        character* f = controller.focused.get_ptr();
        // hovered still holds the previous step's hit. With focus on A, a hit going from A to B is
        // a drag out, and from B to A a drag over. Updating hovered any earlier would lose both.
        if (f == controller.hovered.get_ptr() && f != hit.get_ptr())
        {
            if (CanHandleMouseEvent(f))
                send_positioned(f, EVENT_DRAG_OUT, true);
        }
        else if (f != controller.hovered.get_ptr() && f == hit.get_ptr())
        {
            if (CanHandleMouseEvent(f))
                send_positioned(f, EVENT_DRAG_OVER, true);
        }
    }
    if (!same_movie(movie))
        return;
    controller.hovered = hit;

    flint::smart_ptr<character> c = controller.focused;
    if (!c || !CanHandleMouseEvent(c.get_ptr()))
        return;
    const bool quiet = (m_input_behavior & 0x40) != 0;
    if (just_pressed)
    {
        if ((m_input_behavior & 0x01) || hit)
        {
            if (!quiet)
                PlayAnim(c.get_ptr(), "pressed");
            send_positioned(c.get_ptr(), EVENT_PRESS, false);
            if (same_movie(movie))
                controller.pressed = c;
        }
        else
            ResetFocus(index);
    }
    else if (just_released)
    {
        // Bit 0x01 accepts a release anywhere; otherwise it must land on the focused character, or
        // it counts as outside and drops the focus.
        if ((m_input_behavior & 0x01) || c == hit)
        {
            Event release = make_event(c.get_ptr(), EVENT_RELEASE, index);
            const flint::point local = GetLocalPosition(c.get_ptr(), p.m_x, p.m_y);
            release.local_x = local.m_x;
            release.local_y = local.m_y;
            release.cursor_state = cursor.state;
            if (m_listener && m_listener->CanHandleEvent(release))
            {
                bool played = false;
                // "clicked" is tried only when "released" did not play. If either plays, the click
                // waits for the clip to stop; otherwise it follows the release at once.
                if (!quiet)
                    played = PlayAnim(c.get_ptr(), "released") || PlayAnim(c.get_ptr(), "clicked");
                SendEvent(release);
                if (!same_movie(movie))
                    return;
                if (played)
                    controller.pending_click = c;
                else
                {
                    Event clicked = make_event(c.get_ptr(), EVENT_CLICKED, index);
                    clicked.local_x = local.m_x;
                    clicked.local_y = local.m_y;
                    SendEvent(clicked);
                }
            }
        }
        else
        {
            send_positioned(c.get_ptr(), EVENT_RELEASE_OUTSIDE, false);
            if (!same_movie(movie))
                return;
            ResetFocus(index);
        }
        controller.pressed = nullptr;
    }
    else if (moved)
    {
        if (!quiet)
            send_positioned(c.get_ptr(), EVENT_DRAG, false);
        // A touch that slides onto a focusable character after starting elsewhere becomes a press
        // on it here.
        if (same_movie(movie))
            controller.pressed = c;
    }
    else if (!(m_input_behavior & 0x01) && !hit && !controller.pressed)
        ResetFocus(index);
}

void ZavovoZO::pending_click_step()
{
    for (int index = 0; index < k_controller_count; ++index)
    {
        Controller& controller = m_controllers[index];
        flint::smart_ptr<character> pending = controller.pending_click;
        // A clip that is not yet stopped is still showing its release animation, so its click
        // waits for a later step.
        if (!pending || pending->get_play_state() != character::STOP)
            continue;
        Event clicked = make_event(pending.get_ptr(), EVENT_CLICKED, index);
        SendEvent(clicked);
        controller.pending_click = nullptr;
    }
}

void ZavovoZO::UpdateInput(int flags, int index)
{
    if (!is_controller_index(index))
        return;
    const movie_hold hold(*this);
    Controller& controller = m_controllers[index];
    flint::smart_ptr<character> focused = controller.focused;
    if (!focused || flags == 0 || controller.pending_click)
        return;
    Event event = make_event(focused.get_ptr(), EVENT_INPUT, index);
    event.input_flags = flags;
    const flint::weak_ptr<flint::player> movie = m_player.get_ptr();
    SendEvent(event);
    // A listener that sets handled takes over the input, and neither navigation nor the click
    // below happens.
    if (event.handled || !same_movie(movie))
        return;

    const flint::matrix& fm = focused->get_world_matrix();
    const double fx = fm.m_[0][2], fy = fm.m_[1][2];
    // Distance across the wanted direction weighs ten times as much. For right, a button at (100,
    // 20) scores 100² + 200² = 50000 and loses to one at (200, 0) with 40000.
    const double wx = (flags & (4 | 8)) ? 1.0 : 10.0;
    const double wy = (flags & (1 | 2)) ? 1.0 : 10.0;
    // The starting value is also a range limit: a button straight ahead must be within about 46340
    // units, or 2317 pixels.
    double best[4] = {2147483648.0, 2147483648.0, 2147483648.0, 2147483648.0};
    character* nearest[4] = {}; // up, down, left, right
    if (character* context = m_context.get_ptr())
    {
        CharacterIterator& candidates = FindCharacters(context, "btn", 3);
        for (int k = 0; k < candidates.size(); ++k)
        {
            character* ch = candidates[k];
            const flint::matrix& m = ch->get_world_matrix();
            const double dx = wx * (m.m_[0][2] - fx);
            const double dy = wy * (m.m_[1][2] - fy);
            const double d = dx * dx + dy * dy;
            // The focused button has both differences 0 and so excludes itself. A diagonal
            // neighbour counts for two directions.
            const bool direction[4] = {dy < 0, dy > 0, dx < 0, dx > 0};
            for (int dir = 0; dir < 4; ++dir)
                if (direction[dir] && d < best[dir])
                {
                    best[dir] = d;
                    nearest[dir] = ch;
                }
        }
    }
    const int bits[4] = {1, 2, 4, 8};
    // Directions are tried in the order up, down, left, right. Flags 1 and 8 together go up, and
    // right only if nothing lies above. A successful move also skips the click.
    for (int dir = 0; dir < 4; ++dir)
        if ((flags & bits[dir]) && nearest[dir])
        {
            SetFocus(nearest[dir], index);
            return;
        }
    if ((flags & 0x10) && m_listener && !(m_input_behavior & 0x40))
    {
        PlayAnim(focused.get_ptr(), "clicked");
        // The click event itself is left to pending_click_step; until it is sent, further
        // direction input on this controller is ignored.
        controller.pending_click = focused;
    }
}
