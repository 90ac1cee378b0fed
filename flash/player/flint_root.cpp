/*
 * Turns the host's elapsed seconds into frame steps of one movie and turns each display request
 * into a bracketed drawing pass. advance() banks time and steps the root clip once enough has
 * gathered, while display() draws the clip and then the queued text between the render handler's
 * begin and end calls. The viewport and the display bounds are shared by the mapping functions:
 * set_display_bounds() fits the rectangle, and both point conversions read the stored result.
 * Changing the viewport resets the bounds to a plain stretch, so a fill or fit mode has to be
 * applied after it. Variables, method calls and dragging go through the root clip and have no
 * effect without one.
 */
#include "flash/player/flint_root.h"

#include "flash/base/rt_random.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace flint
{

namespace
{

// Collections run this many seconds of elapsed time apart.
constexpr float k_collection_interval = 2.0f;
// Frames one catching-up advance may run: a long stall (or a huge elapsed
// time from the host) would otherwise replay hours of frames in one call.
constexpr int k_max_catch_up_steps = 1 << 16;

// A fitted or filled side of the display rectangle, and where the side then
// starts, kept within 2^30 pixels: a movie whose frame is a sliver (a
// hostile header) would scale a side past what an int holds.
constexpr double k_max_display_side = 1 << 30;

int display_scaled_side(double side)
{
    // Clamping comes before the cast because converting a double outside the range of int is
    // undefined behaviour.
    return static_cast<int>(std::min(std::max(side, -k_max_display_side), k_max_display_side));
}

// Moves the start by half the change in size, so the new side keeps the old centre. A side of 200
// starting at 0 that shrinks to 100 starts at 50; a side of 100 that grows to 200 starts at -50.
int display_centred_start(int start, int grown, int side)
{
    // Worked out in long long, since the difference of two large int values could overflow an int.
    const long long at = start - (static_cast<long long>(grown) - side) / 2;
    const long long most = static_cast<long long>(k_max_display_side);
    return static_cast<int>(std::min(std::max(at, -most), most));
}

} // namespace

rt_mutex& flint_engine_mutex()
{
    static rt_mutex s_mutex;
    return s_mutex;
}

// The list is found through the character's player, so a character whose player has no root yet is
// not added.
void add_keypress_listener(character* ch)
{
    player* owner = ch ? ch->get_player() : nullptr;
    root* r = owner ? owner->get_root() : nullptr;
    if (r && ch->has_keypress_event())
        r->get_keypress_listeners().add(ch);
}

void remove_keypress_listener(character* ch)
{
    player* owner = ch ? ch->get_player() : nullptr;
    // Removal does not ask has_keypress_event(), so a character that no longer reports a handler
    // is still taken off the list.
    if (root* r = owner ? owner->get_root() : nullptr)
        r->get_keypress_listeners().remove(ch);
}

smart_ptr<root> root::create(player* owner, movie_def_impl* definition)
{
    if (!owner || !definition)
        return nullptr;
    // The constructor registers the root with the player, so it can be found there before the clip
    // exists and before frame 0 places any characters.
    smart_ptr<root> r(new root(owner, definition));
    smart_ptr<character> movie(owner->create_sprite_instance(definition, nullptr, nullptr, -1));
    if (!movie)
        return nullptr;
    movie->set_root(movie.get_ptr());
    r->set_root_movie(movie.get_ptr());
    // Runs after the clip is its own root and is known to the player, as the frame's tags may
    // place characters that look for either.
    movie->execute_frame_tags(0, false);
    return r;
}

smart_ptr<root> root::load(player* owner, const char* path)
{
    if (!owner)
        return nullptr;
    movie_def_impl* definition = cast_to<movie_def_impl>(owner->create_movie(path));
    return definition ? create(owner, definition) : nullptr;
}

root::root(player* owner, movie_def_impl* definition) : m_def(definition), m_player(owner)
{
    set_display_viewport(0, 0, get_movie_width(), get_movie_height());
    const float rate = m_def ? m_def->get_frame_rate() : 0.0f;
    // A missing or zero rate gives one-second frames. The frame time has to stay above zero,
    // because advance() subtracts it in a loop and takes a remainder by it.
    m_frame_time = rate > 0.0f ? 1.0f / rate : 1.0f;
    if (owner)
        owner->set_root(this);
}

root::~root()
{
    player* owner = m_player.get_ptr();
    // The player is detached only while it still points at this root's clip; another root may have
    // set its own since.
    if (owner && owner->get_root_movie() == m_movie.get_ptr())
        owner->set_root_movie(nullptr);
    m_movie = nullptr;
    m_def = nullptr;
}

// Keeps the player's idea of the root clip equal to m_movie; the destructor relies on comparing
// the two.
void root::set_root_movie(character* movie)
{
    m_movie = movie;
    if (player* owner = m_player.get_ptr())
        owner->set_root_movie(movie);
}

bool root::goto_labeled_frame(const char* label)
{
    int frame = 0;
    if (!m_def || !label || !m_def->get_labeled_frame(label, &frame))
        return false;
    return goto_frame(frame);
}

void root::set_variable(const char* path, const char* value)
{
    as_environment* env = m_movie ? m_movie->get_environment() : nullptr;
    if (!env || !path)
        return;
    env->set_variable(rt_string(path), as_value(value ? value : ""), with_stack());
}

// The text is kept in m_variable_text so that the returned pointer outlives the call. The next
// successful call overwrites it, so a caller that needs the value for longer must copy it.
const char* root::get_variable(const char* path)
{
    as_environment* env = m_movie ? m_movie->get_environment() : nullptr;
    if (!env || !path)
        return "";
    const as_value value = env->get_variable(rt_string(path), with_stack());
    value.to_string(m_variable_text);
    return m_variable_text.c_str();
}

rt_string root::call_method(const char* method_name, const as_value* args, int nargs)
{
    as_environment* env = m_movie ? m_movie->get_environment() : nullptr;
    if (!env || !method_name)
        return rt_string();
    // The qualifier is needed because the member of the same name hides the free function.
    return flint::call_method(env, m_movie.get_ptr(), method_name, args, nargs);
}

void root::set_background_alpha(float alpha)
{
    // Adding a half rounds to the nearest step: 0.5 gives 128.0 and is stored as 128, while 2.0
    // gives 510.5 and is capped at 255.
    float scaled = alpha * 255.0f + 0.5f;
    if (!(scaled >= 0.0f)) // NaN as well
        scaled = 0.0f;
    m_background.m_a = scaled > 255.0f ? 255 : static_cast<int>(scaled);
}

void root::notify_mouse_state(int x, int y, int buttons)
{
    m_mouse_x = x;
    m_mouse_y = y;
    m_mouse_buttons = buttons;
    // Characters read the pointer through their root clip.
    if (sprite_instance* clip = cast_to<sprite_instance>(m_movie.get_ptr()))
        clip->set_mouse_state(x, y, buttons);
}

void root::get_mouse_state(int* x, int* y, int* buttons) const
{
    if (x)
        *x = m_mouse_x;
    if (y)
        *y = m_mouse_y;
    if (buttons)
        *buttons = m_mouse_buttons;
}

// With a frame time of 0.25, a remainder of 0.1 and 0.5 seconds elapsed, 0.6 is banked. Catching
// up steps twice, passing 0.25 each time, and leaves 0.1. Otherwise the clip steps once, is passed
// the full 0.5, and the final fmod drops the extra whole frame, leaving 0.1 as well.
void root::advance(float seconds, bool catch_up)
{
    // Advance listeners get the elapsed time on every call, even when no frame is due.
    m_advance_listeners.advance(seconds);
    m_time_remainder += seconds;
    m_collection_countdown -= seconds;
    if (!(m_time_remainder >= m_frame_time))
        return;
    // Keeps the random sequence moving with the frames.
    rt_random::next_random();
    // Scripts run below may drop the last outside reference to this root, and its members are
    // still used after them.
    smart_ptr<root> hold(this);
    player* owner = m_player.get_ptr();
    // The variables are set before the init actions and constructor of the first step, so those
    // scripts can read them.
    if (!m_started && owner)
        set_flash_vars(owner->get_flash_vars().c_str());
    int steps_left = k_max_catch_up_steps;
    while (m_time_remainder >= m_frame_time)
    {
        // A script may replace the root clip during the step; this reference keeps the clip being
        // stepped alive until the step ends.
        smart_ptr<character> movie(m_movie);
        sprite_instance* clip = cast_to<sprite_instance>(movie.get_ptr());
        if (!m_started && clip)
        {
            clip->do_init_actions();
            clip->construct();
        }
        if (movie)
            movie->advance(catch_up ? m_frame_time : seconds);
        if (!m_started)
        {
            // Set before the load event, so a handler that calls display() does not start another
            // first advance.
            m_started = true;
            if (movie)
                movie->on_event(event_id(event_id::LOAD));
        }
        // Far above the frame time a float no longer changes by one frame:
        // such a remainder would keep the loop going for ever.
        const float before = m_time_remainder;
        m_time_remainder -= m_frame_time;
        // The step counter goes down only while catching up, because the earlier conditions end
        // the loop first.
        if (!catch_up || m_time_remainder == before || --steps_left == 0)
            break;
    }
    // The player is fetched again because the reference is weak and the scripts may have let it
    // go. The countdown is tested only on calls that stepped a frame, so collections never fall
    // between frames.
    if (m_collection_countdown <= 0.0f && (owner = m_player.get_ptr()) != nullptr)
    {
        // The order matters: everything is marked as garbage, then what the listeners and the root
        // clip reach is marked alive, and only then is the rest cleared.
        owner->set_as_garbage();
        m_advance_listeners.alive();
        if (m_movie)
            m_movie->this_alive();
        owner->clear_garbage();
        m_collection_countdown = k_collection_interval;
    }
    // Brings the remainder below one frame time after a single step or an early break, so unused
    // time does not build up.
    m_time_remainder = std::fmod(m_time_remainder, m_frame_time);
}

void root::set_frame_rate(float fps)
{
    if (!(fps >= 1.0f && fps <= 120.0f))
        return;
    m_frame_time = 1.0f / fps;
    // get_frame_rate() reads the definition, so the new rate is stored there as well as in the
    // frame time.
    if (m_def)
        m_def->set_frame_rate(fps);
}

void root::display()
{
    if (!m_movie || !m_movie->get_visible())
        return;
    // A movie shown before its first advance is stepped here, so its clip is initialised and
    // constructed before it draws.
    if (!m_started)
        advance(1.0f, false);
    smart_ptr<root> hold(this);
    begin_display();
    // Checked again because the advance above can run scripts that change the root clip.
    if (m_movie)
        m_movie->display();
    // Has to come before end_display(), so that the queued text belongs to the same drawing pass
    // and lies over the clip.
    flush_buffered_text();
    end_display();
}

void root::begin_display()
{
    render_handler* handler = get_render_handler();
    if (!handler || !m_def)
        return;
    const rect& frame = m_def->get_frame_size();
    point p0(frame.m_x_min, frame.m_y_min);
    point p1(frame.m_x_max, frame.m_y_max);
    logical_to_screen(p0);
    logical_to_screen(p1);
    handler->set_blend_mode(0);
    // The batch unlocks the context's glyph atlases before it draws.
    player* owner = get_player();
    handler->set_context(owner ? owner->get_context() : nullptr);
    // The handler takes both x edges first and then both y edges, not two corner points.
    handler->begin_display(m_background, m_viewport_x, m_viewport_y, m_viewport_width, m_viewport_height, p0.m_x,
                           p1.m_x, p0.m_y, p1.m_y);
}

void root::end_display()
{
    if (render_handler* handler = get_render_handler())
        handler->end_display();
}

void root::flush_buffered_text()
{
    if (m_buffered_texts.size() == 0)
        return;
    // Makes is_text_buffering() false, so the texts drawn here draw themselves instead of joining
    // the queue again.
    m_flushing = true;
    // Drawing may queue more text; the loop reads the size each time round.
    for (int k = 0; k < m_buffered_texts.size(); ++k)
    {
        // Holds its own reference, as the array may grow and move its elements while the text
        // draws.
        smart_ptr<character> text(m_buffered_texts[k]);
        if (text)
            text->display();
    }
    m_flushing = false;
    m_buffered_texts.clear();
}

// Without a handler the screen counts as upright.
bool root::is_turned() const
{
    render_handler* handler = get_render_handler();
    const int orientation = handler ? handler->get_orientation() : 0;
    return orientation == 1 || orientation == 3;
}

void root::set_display_viewport(int x, int y, int width, int height)
{
    // An unchanged viewport returns here and so keeps the fill or fit bounds set earlier.
    if (x == m_viewport_x && y == m_viewport_y && width == m_viewport_width && height == m_viewport_height)
        return;
    m_viewport_x = x;
    m_viewport_y = y;
    m_viewport_width = width;
    m_viewport_height = height;
    set_display_bounds(x, y, width, height, SCALE_STRETCH);
}

// All four pointers must be valid here and in get_display_bounds(), unlike those of
// get_mouse_state().
void root::get_display_viewport(int* x, int* y, int* width, int* height) const
{
    *x = m_viewport_x;
    *y = m_viewport_y;
    *width = m_viewport_width;
    *height = m_viewport_height;
}

void root::get_display_bounds(int* x, int* y, int* width, int* height) const
{
    *x = m_display_x;
    *y = m_display_y;
    *width = m_display_width;
    *height = m_display_height;
}

void root::set_display_bounds(int x, int y, int width, int height, scale_mode mode)
{
    const float mw = m_def ? m_def->get_width_pixels() : 0.0f;
    const float mh = m_def ? m_def->get_height_pixels() : 0.0f;
    if (!(mw > 0.0f) || !(mh > 0.0f))
        return;
    // On a turned screen the movie's height lies along the display's width, so the two movie sizes
    // change places in each scale.
    const bool turned = is_turned();
    const float sx = static_cast<float>(width) / (turned ? mh : mw);
    const float sy = static_cast<float>(height) / (turned ? mw : mh);
    const float r = sy / sx;
    // A zero-sized rectangle gives no ratio: it is kept as given.
    if (std::isfinite(r) && r > 0.0f && (mode == SCALE_FILL || mode == SCALE_FIT))
    {
        // Chooses the side to change; despite the name it may shrink. A 100 x 100 movie in a 200 x
        // 100 rectangle gives sx 2, sy 1 and r 0.5. Fit changes the width to 200 * 0.5 = 100 and
        // starts it at 50, leaving borders. Fill changes the height to 100 / 0.5 = 200 and starts
        // it at -50, cropping above and below.
        const bool widen = (mode == SCALE_FILL) == (r >= 1.0f);
        if (widen)
        {
            const int w2 = display_scaled_side(static_cast<float>(width) * r);
            x = display_centred_start(x, w2, width);
            width = w2;
        }
        else
        {
            const int h2 = display_scaled_side(static_cast<float>(height) / r);
            y = display_centred_start(y, h2, height);
            height = h2;
        }
    }
    if (x == m_display_x && y == m_display_y && width == m_display_width && height == m_display_height)
        return;
    m_display_x = x;
    m_display_y = y;
    m_display_width = width;
    m_display_height = height;
    const float scale_w = static_cast<float>(width) / (turned ? mh : mw);
    const float scale_h = static_cast<float>(height) / (turned ? mw : mh);
    // The larger scale is kept when the two axes are stretched differently.
    m_pixel_scale = scale_w > scale_h ? scale_w : scale_h;

    player* owner = m_player.get_ptr();
    as_object* global = owner ? owner->get_global() : nullptr;
    if (!global)
        return;
    // Scripts get the visible area in movie pixels. In the fit example, with a 200 x 100 viewport
    // at 0, xMin is -50 and xMax is 150, so the side borders are included. The bounds must already
    // be stored, because screen_to_logical() reads them.
    point p0(0.0f, 0.0f);
    point p1(static_cast<float>(m_viewport_x + m_viewport_width), static_cast<float>(m_viewport_y + m_viewport_height));
    screen_to_logical(p0);
    screen_to_logical(p1);
    smart_ptr<as_object> viewport(new as_object(owner));
    viewport->set_member("xMin", as_value(static_cast<double>(p0.m_x)));
    viewport->set_member("yMin", as_value(static_cast<double>(p0.m_y)));
    viewport->set_member("xMax", as_value(static_cast<double>(p1.m_x)));
    viewport->set_member("yMax", as_value(static_cast<double>(p1.m_y)));
    global->set_member("Viewport", as_value(viewport.get_ptr()));
}

void root::screen_to_logical(point& pt) const
{
    const float mw = m_def ? m_def->get_width_pixels() : 0.0f;
    const float mh = m_def ? m_def->get_height_pixels() : 0.0f;
    const float dx = static_cast<float>(m_display_x), dy = static_cast<float>(m_display_y);
    const float dw = static_cast<float>(m_display_width), dh = static_cast<float>(m_display_height);
    if (!is_turned())
    {
        const float x = (pt.m_x - dx) / (dw / mw);
        const float y = (pt.m_y - dy) / (dh / mh);
        pt = point(x, y);
    }
    else
    {
        // When turned, the display's offsets and sizes change places but the point's own x and y
        // do not.
        const float x = (pt.m_x - dy) / (dh / mw);
        const float y = (pt.m_y - dx) / (dw / mh);
        pt = point(x, y);
    }
}

// Converts so that the viewport, not the display rectangle, spans the result, which stays in
// twips. For a frame 2000 twips wide, a viewport of 200 and a display width of 100 starting at 50,
// x 0 becomes -1000 and 2000 becomes 3000: 4000 twips across 200 pixels, with the frame in the
// middle half. Without a definition the point is left as it is.
void root::logical_to_screen(point& pt) const
{
    if (!m_def)
        return;
    const rect& frame = m_def->get_frame_size();
    const float a = frame.m_x_max - frame.m_x_min;
    const float b = frame.m_y_max - frame.m_y_min;
    const float dx = static_cast<float>(m_display_x), dy = static_cast<float>(m_display_y);
    const float dw = static_cast<float>(m_display_width), dh = static_cast<float>(m_display_height);
    const float vw = static_cast<float>(m_viewport_width), vh = static_cast<float>(m_viewport_height);
    if (!is_turned())
    {
        const float x = (vw / dw) * pt.m_x - dx * a / dw;
        const float y = (vh / dh) * pt.m_y - dy * b / dh;
        pt = point(x, y);
    }
    else
    {
        // Width and height of the frame change places.
        const float x = (vh / dh) * pt.m_x - dy * a / dh;
        const float y = (vw / dw) * pt.m_y - dx * b / dw;
        pt = point(x, y);
    }
}

// For "a=1,b=2" the first pass sets a to "1" and moves past the comma, and the second sets b to
// "2" and returns. A value may contain "=", since the name ends at the first one, but not a comma.
// "a=" sets an empty text.
void root::set_flash_vars(const char* text)
{
    if (!text || !m_movie)
        return;
    const char* p = text;
    while (*p)
    {
        const char* equals = std::strchr(p, '=');
        if (!equals)
            return;
        const char* end = std::strchr(equals + 1, ',');
        const char* value_end = end ? end : equals + std::strlen(equals);
        const std::string name(p, equals);
        const std::string value(equals + 1, value_end);
        m_movie->set_member(rt_stringi(name.c_str()), as_value(value.c_str()));
        if (!end)
            return;
        p = end + 1;
    }
}

void root::notify_key_event(player* owner, int key_code, bool down)
{
    smart_ptr<root> hold(this);
    // The key object hears of both presses and releases, and before the listeners, so their
    // handlers run after its state is updated.
    if (owner)
        owner->notify_key_object(key_code, down);
    if (!down)
        return;
    m_keypress_listeners.notify(event_id(event_id::KEY_PRESS, key_code));
}

void root::start_drag(character* ch, bool lock_center, bool bounded, const rect& bounds)
{
    if (!m_movie)
        return;
    // Ends the running drag first; the state built below then replaces the old one whole.
    stop_drag();
    character::drag_state st;
    st.m_character = ch;
    // A new drag starts with its origin unset, so nothing carries over from an earlier one.
    st.m_origin_set = false;
    st.m_lock_center = lock_center;
    st.m_bound = bounded;
    st.m_bound_x0 = bounds.m_x_min;
    st.m_bound_y0 = bounds.m_y_min;
    st.m_bound_x1 = bounds.m_x_max;
    st.m_bound_y1 = bounds.m_y_max;
    m_movie->set_drag_state(st);
    if (ch)
        ch->notify_need_advance();
}

void root::stop_drag()
{
    if (!m_movie)
        return;
    character::drag_state st;
    // The state is read back first so that only the dragged character is cleared and the other
    // settings stay.
    m_movie->get_drag_state(&st);
    st.m_character = nullptr;
    m_movie->set_drag_state(st);
}

character* root::get_drag_character() const
{
    if (!m_movie)
        return nullptr;
    character::drag_state st;
    m_movie->get_drag_state(&st);
    return st.m_character;
}

} // namespace flint
