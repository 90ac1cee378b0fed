// One loaded movie at play: the definition and its root clip, elapsed time
// turned into frame steps, the collector run at a fixed interval, the
// mapping between screen pixels and movie coordinates for the game's
// viewport, scale mode and screen orientation, the mouse, key, drag, focus
// and deferred-text state, and the bracket around each drawing pass.
#pragma once

#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_listener.h"
#include "flash/player/flint_sprite.h"

namespace flint
{

// How the movie frame is fitted into the display rectangle.
enum scale_mode : int
{
    SCALE_STRETCH = 0, // the rectangle as given
    SCALE_FILL = 1,    // keep the aspect ratio and cover the rectangle (cropping)
    SCALE_FIT = 2,     // keep the aspect ratio and fit inside it (bordering)
};

// The runtime runs on one thread; this lock exists for the callers that
// bracket their work with it and does nothing.
class rt_mutex
{
public:
    void lock() {}
    void unlock() {}
};
rt_mutex& flint_engine_mutex();

// A character with key-press handlers joins its movie root's key-press list
// while it is on a display list.
void add_keypress_listener(character* ch);
void remove_keypress_listener(character* ch);

class root : public ref_counted
{
public:
    // Makes the root with its root clip (id -1) and runs the clip's frame 0.
    static smart_ptr<root> create(player* owner, movie_def_impl* definition);
    // The root of the movie at path through the player's definition library;
    // null when it cannot be loaded.
    static smart_ptr<root> load(player* owner, const char* path);

    root(player* owner, movie_def_impl* definition);
    ~root() override;

    // ---- the movie
    movie_def_impl* get_movie_definition() const { return m_def.get_ptr(); }
    int get_movie_version() const { return m_def ? m_def->get_version() : 0; }
    float get_frame_rate() const { return m_def ? m_def->get_frame_rate() : 0.0f; }
    float get_movie_fps() const { return get_frame_rate(); }
    int get_movie_width() const { return m_def ? static_cast<int>(m_def->get_width_pixels()) : 0; }
    int get_movie_height() const { return m_def ? static_cast<int>(m_def->get_height_pixels()) : 0; }
    character* get_root_movie() const { return m_movie.get_ptr(); }
    void set_root_movie(character* movie);
    player* get_player() const { return m_player.get_ptr(); }

    // ---- forwarded to the root clip
    int get_current_frame() const { return m_movie ? m_movie->get_current_frame() : -1; }
    bool goto_frame(int frame) { return m_movie && m_movie->goto_frame(frame); }
    // False for an unknown label.
    bool goto_labeled_frame(const char* label);
    void set_play_state(character::play_state state)
    {
        if (m_movie)
            m_movie->set_play_state(state);
    }
    character::play_state get_play_state() const { return m_movie ? m_movie->get_play_state() : character::STOP; }
    // A variable path as a script names it ("a.b", "/clip:v"), set and read in
    // the root clip's environment.
    void set_variable(const char* path, const char* value);
    const char* get_variable(const char* path);
    // Calls the method (a variable path) with the root clip as this; the text
    // of a string result, else the empty text.
    rt_string call_method(const char* method_name, const as_value* args, int nargs);
    void set_visible(bool visible)
    {
        if (m_movie)
            m_movie->set_visible(visible);
    }
    bool get_visible() const { return m_movie && m_movie->get_visible(); }

    // ---- state the host reads and writes
    float get_pixel_scale() const { return m_pixel_scale; }
    void* get_userdata() const { return m_userdata; }
    void set_userdata(void* data) { m_userdata = data; }
    const rgba& get_background_color() const { return m_background; }
    void set_background_color(const rgba& colour) { m_background = colour; }
    // Alpha from 0 to 1, stored as 0 to 255.
    void set_background_alpha(float alpha);
    float get_background_alpha() const { return static_cast<float>(m_background.m_a) / 255.0f; }
    // The pointer in movie pixels; nothing else happens here (the host's
    // cursor handling chooses targets and raises button events).
    void notify_mouse_state(int x, int y, int buttons);
    void get_mouse_state(int* x, int* y, int* buttons) const;
    void set_cursor(float x, float y, int index)
    {
        m_cursor_x = x;
        m_cursor_y = y;
        m_cursor_index = index;
    }
    float get_cursor_x() const { return m_cursor_x; }
    float get_cursor_y() const { return m_cursor_y; }
    int get_cursor_index() const { return m_cursor_index; }
    bool get_auto_load_glyphs() const { return m_auto_load_glyphs; }
    void set_auto_load_glyphs(bool on) { m_auto_load_glyphs = on; }
    // The root clip's callback; a movie clip has none.
    void attach_display_callback(const char*, display_callback, void*) {}

    // ---- time
    // Turns elapsed seconds into frame steps at the movie's frame rate. With
    // catch_up every whole elapsed frame runs; without it at most one, and
    // the time beyond a frame is dropped.
    void advance(float seconds, bool catch_up = false);
    bool is_started() const { return m_started; }
    float get_time_remainder() const { return m_time_remainder; }
    float get_frame_time() const { return m_frame_time; }
    // Accepted from 1 to 120 frames per second; other values are ignored.
    void set_frame_rate(float fps);

    // ---- drawing
    void display();
    void begin_display();
    void end_display();
    // Text fields draw after everything else: while buffering is on they
    // queue themselves here until the flush.
    bool is_text_buffering() const { return m_text_buffering && !m_flushing; }
    void set_text_buffering(bool on) { m_text_buffering = on; }
    void add_buffered_text(character* text) { m_buffered_texts.push_back(smart_ptr<character>(text)); }
    void flush_buffered_text();

    // ---- screen mapping (pixels on screen, pixels or twips in the movie)
    void set_display_viewport(int x, int y, int width, int height);
    void set_display_bounds(int x, int y, int width, int height, scale_mode mode);
    void get_display_viewport(int* x, int* y, int* width, int* height) const;
    void get_display_bounds(int* x, int* y, int* width, int* height) const;
    // The viewport, the display bounds and the pixel scale, taken and put
    // back whole (a display into a texture borrows them).
    struct display_mapping
    {
        int m_viewport[4];
        int m_bounds[4];
        float m_pixel_scale;
    };
    display_mapping get_display_mapping() const
    {
        return {{m_viewport_x, m_viewport_y, m_viewport_width, m_viewport_height},
                {m_display_x, m_display_y, m_display_width, m_display_height},
                m_pixel_scale};
    }
    void set_display_mapping(const display_mapping& m)
    {
        m_viewport_x = m.m_viewport[0];
        m_viewport_y = m.m_viewport[1];
        m_viewport_width = m.m_viewport[2];
        m_viewport_height = m.m_viewport[3];
        m_display_x = m.m_bounds[0];
        m_display_y = m.m_bounds[1];
        m_display_width = m.m_bounds[2];
        m_display_height = m.m_bounds[3];
        m_pixel_scale = m.m_pixel_scale;
    }
    // Screen pixels to movie pixels.
    void screen_to_logical(point& pt) const;
    // Movie twips to the render handler's coordinates.
    void logical_to_screen(point& pt) const;

    // ---- scripts and input
    // A comma-separated list of name=value pairs set as text members of the
    // root clip; it stops at the first pair without "=".
    void set_flash_vars(const char* text);
    // On a key going down the key-press listeners receive onKeyPress with the
    // key code.
    void notify_key_event(player* owner, int key_code, bool down);
    void start_drag(character* ch, bool lock_center, bool bounded, const rect& bounds);
    void stop_drag();
    character* get_drag_character() const;
    void set_active_entity(character* ch) { m_active_entity = ch; }
    character* get_active_entity() const { return m_active_entity.get_ptr(); }
    listener& get_keypress_listeners() { return m_keypress_listeners; }
    listener& get_advance_listeners() { return m_advance_listeners; }

private:
    bool is_turned() const;

    smart_ptr<movie_def_impl> m_def;
    smart_ptr<character> m_movie;
    int m_viewport_x = 0, m_viewport_y = 0, m_viewport_width = 1, m_viewport_height = 1;
    int m_display_x = 0, m_display_y = 0, m_display_width = 1, m_display_height = 1;
    float m_pixel_scale = 1.0f;
    rgba m_background{0, 0, 0, 255};
    int m_mouse_x = 0, m_mouse_y = 0, m_mouse_buttons = 0;
    float m_cursor_x = 0, m_cursor_y = 0;
    int m_cursor_index = 0;
    void* m_userdata = nullptr;
    bool m_auto_load_glyphs = false;
    bool m_started = false;
    bool m_text_buffering = false;
    bool m_flushing = false;
    smart_ptr<character> m_active_entity;
    // Starts at a whole second so that the first advance steps a frame.
    float m_time_remainder = 1.0f;
    float m_frame_time = 1.0f;
    float m_collection_countdown = 0.0f;
    array<smart_ptr<character>> m_buffered_texts;
    listener m_keypress_listeners;
    listener m_advance_listeners;
    weak_ptr<player> m_player;
    rt_string m_variable_text;
};

} // namespace flint
