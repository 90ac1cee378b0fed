// The movie clip: the running instance of a sprite or movie definition. It
// owns its children's display list and plays its timeline: frame stepping
// and looping, queued frame actions, seeking forwards and backwards, and the
// place/move/replace/remove operations the frame tags call.
#pragma once

#include "flash/loader/flint_execute_tags.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_dlist.h"
#include "flash/shape/flint_canvas.h"
#include "flash/script/flint_action.h"

#include <cstdarg>

namespace flint
{

class as_environment;
class as_transform;


class sprite_instance : public character, public display_target
{
public:
    static constexpr int type_code = AS_SPRITE;

    sprite_instance(player* owner, movie_definition_sub* definition, character* root, character* parent, int id);
    ~sprite_instance() override;

    bool is(int code) const override { return code == AS_SPRITE || code == AS_CHARACTER || code == AS_OBJECT; }
    const char* _typeof() override { return "movieclip"; }
    as_environment* get_environment() override;

    // ---- what scripts see
    // A child of that name first (so a child can hide a member), then the
    // members, standard properties and built-in methods, then the frame
    // counters and "enabled".
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool set_member(const rt_stringi& name, const as_value& value) override;
    void notify_set_member(const rt_stringi& name, const as_value& value) override;
    // Calls the handler get_member finds, in this clip's environment.
    bool on_event(const char* handler_name, const as_value* args = nullptr, int arg_count = 0) override;
    using as_object::on_event;
    // The members, then the names of the named children in list order.
    void enumerate(as_environment* env) override;
    // The text of a variable path in this clip; the buffer is shared by all
    // calls and valid until the next.
    const char* get_variable(const char* path);
    void set_variable(const char* path, const char* text);
    void set_variable(const char* path, const wchar_t* text);
    // The text of the named method's result.
    rt_string call_method(const char* method_name, const as_value* args, int nargs);
    const char* call_method_args(const char* method_name, const char* format, std::va_list args);

    bool has_keypress_event() override;
    bool is_enabled() override;
    bool can_handle_mouse_event() override;
    bool get_enabled() const { return m_enabled; }
    // Made on first use and kept.
    as_transform* get_transform();

    // ---- children made by script; depths are internal depths
    sprite_instance* attach_movie(const char* export_name, const char* new_name, int depth);
    sprite_instance* add_empty_movieclip(const char* name, int depth);
    // A new text field on a definition of its own (width and height in
    // pixels), named, at the depth and placed at x, y (pixels).
    character* create_text_field(const char* name, int depth, int x, int y, int width, int height);
    // duplicateMovieClip: a copy of this clip beside it in the parent.
    sprite_instance* clone_display_object(const char* new_name, int depth);
    // Removes the named child; false when there is none.
    bool remove_display_object(const char* name);
    character_def* find_exported_resource(const char* name);
    int get_loaded_bytes() const;
    int get_file_bytes() const;
    int get_highest_depth() const { return m_display_list.get_highest_depth(); }
    // The drawing methods' shape: made on first use and shown as a child
    // above every child present then.
    canvas* get_canvas();
    // Takes the canvas out of the display list and forgets it; the next
    // drawing call starts a new, empty one.
    void clear_canvas();
    // Loading another movie in this clip's place.
    character* replace_me(const char* full_path) override;
    character* replace_me(character_def* definition);

    // ---- bounds and mouse
    // Without the shape flag the bounds (edges included) are tested, with
    // it the visible children.
    bool hit_test(float x, float y, bool shape);
    bool hit_test(float x, float y) override { return hit_test(x, y, true); }
    bool hit_test(character* other);
    character* get_topmost_mouse_entity(float x, float y) override;
    void stop_drag();
    // The callback runs each time the character at path is drawn.
    void attach_display_callback(const char* path, display_callback callback, void* user_data);

    movie_definition_sub* get_movie_definition() const { return m_def.get_ptr(); }
    character_def* get_character_def() override { return m_def.get_ptr(); }
    display_list* get_display_list() override { return &m_display_list; }
    int get_current_frame() const override { return m_current_frame; }
    int get_frame_count() const override { return m_def ? m_def->get_frame_count() : 0; }
    play_state get_play_state() const override { return m_play_state; }
    void set_play_state(play_state state) override;
    bool is_loaded() const { return m_loaded; }

    void advance(float seconds) override;
    void execute_frame_tags(int frame, bool state_only = false) override;
    void execute_frame_tags_reverse(int frame);
    bool goto_frame(int frame) override;
    bool goto_labeled_frame(const char* label);
    // A number in text counts from 1; any other text is a label.
    bool goto_frame(const char* text);
    // The script "call": runs another frame's actions now.
    void call_frame_actions(const as_value& frame);
    void construct() override;
    void display() override;
    void update_world_matrix() override;
    void update_world_cxform() override;
    void get_bound(rect* bound) override;
    void recycle(character* parent, int id) override;
    void set_root(character* root) override { m_root = root; }

    // The root clip stands in for the movie root: it holds the mouse and the
    // drag state.
    character* get_root_movie() override;
    void get_mouse_state(int* x, int* y, int* buttons) override;
    void set_mouse_state(int x, int y, int buttons);
    void get_drag_state(drag_state* state) override;
    void set_drag_state(const drag_state& state) override;

    // A function run after the frame's actions whenever the frame plays;
    // ignored outside the timeline.
    void add_script(int frame, as_function* function);
    void set_frame_script(int frame);

    void add_action_buffer(const action_buffer& buffer) { m_action_list.push_back(buffer); }
    void do_actions();
    // Runs and empties the init actions collected so far (the root runs its
    // root clip's once, at its first frame step).
    void do_init_actions();
    int queued_actions() const { return m_action_list.size(); }

    // ---- what the frame tags call
    void add_display_object(int character_id, const rt_string& name, const array<swf_event*>& events, int depth,
                            bool replace_if_occupied, const cxform* cx, const matrix* m, const effect* e,
                            float ratio, int clip_depth) override;
    void move_display_object(int depth, const cxform* cx, const matrix* m, const effect* e, float ratio,
                             int clip_depth) override;
    void replace_display_object(int character_id, const char* name, int depth, const cxform* cx, const matrix* m,
                                const effect* e, float ratio, int clip_depth) override;
    void remove_display_object(int depth, int character_id) override;
    void remove_display_object(character* child) override { m_display_list.remove_display_object(child); }
    void clear_display_objects() override { m_display_list.clear(); }
    execute_tag* find_previous_replace_or_add_tag(int frame, int depth, int character_id) override;
    // Forwarded to the movie root at play (the background tag, the frame
    // rate scripts set); without one the defaults.
    float get_background_alpha() override;
    void set_background_color(const rgba& colour) override;
    float get_pixel_scale() const;
    void set_fps(float fps);

protected:
    void clear_own_refs(as_object* dying, array<as_object*>* reached) override;
    void mark_own_refs(array<as_object*>* reached) override;

private:
    void run_buffers(array<action_buffer>& buffers);
    bool is_ancestor_definition(const character_def* def) const;

    smart_ptr<movie_definition_sub> m_def;
    character* m_root = nullptr;
    display_list m_display_list;
    array<action_buffer> m_action_list;
    array<action_buffer> m_goto_action_list;
    array<action_buffer>* m_init_action_list = nullptr;
    array<bool> m_init_actions_done;
    as_environment* m_env = nullptr;
    int m_current_frame = 0;
    play_state m_play_state = PLAY;
    bool m_on_enter_frame = false;
    bool m_enabled = true;
    bool m_constructed = false;
    bool m_loaded = false;
    int m_mouse_x = 0, m_mouse_y = 0, m_mouse_buttons = 0;
    drag_state m_drag;
    hash<int, smart_ptr<as_function>>* m_frame_scripts = nullptr;
    smart_ptr<as_function> m_frame_script;
    smart_ptr<as_transform> m_transform;
    smart_ptr<canvas> m_canvas;
    weak_ptr<character> m_canvas_instance;
};

// The game's say on whether an enabled clip without a mouse handler of its
// own takes mouse input; without one such clips do not.
using sprite_mouse_event_callback = bool (*)(character* clip);
void set_sprite_can_handle_mouse_event_callback(sprite_mouse_event_callback callback);

// Enters the built-in MovieClip methods (play, gotoAndStop, attachMovie,
// duplicateMovieClip ...) in the movie-clip method table.
void register_sprite_methods();

// The clip a MovieClip method acts on: this when it is a clip, else the
// calling environment's target.
sprite_instance* sprite_getptr(const fn_call& call);
// Maps the point object's "x" and "y" (pixels) through the matrix (twips).
void transform_point(as_object* point_object, const matrix& m);
// "MovieClip": a new empty clip under the root movie, in no display list.
void as_global_movieclip_ctor(const fn_call& call);

// A new instance of the definition as a child of parent: a movie clip for
// sprites, a generic character for everything else.
character* create_character_instance(player* owner, character_def* def, character* root, character* parent, int id);

} // namespace flint
