// What a movie clip offers scripts beyond its timeline: members and events,
// variables by path, children made by script, bounds, hit tests and the
// choice of the mouse target, and the built-in MovieClip methods.
#include "flash/flint_log.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/shape/flint_canvas.h"
#include "flash/player/flint_transform.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_standard.h"
#include "flash/text/flint_edit_text.h"

#include <cfloat>
#include <cstring>
#include <string>

namespace flint
{

namespace
{

// A single callback serves all clips and stays null until set. can_handle_mouse_event asks it
// last, after the enabled check and the mouse handler flag, so it can let a clip without button
// handlers take the mouse but cannot override a disabled one.
sprite_mouse_event_callback s_mouse_event_callback = nullptr;

// Handler names that make a clip take the mouse once assigned.
const char* const k_button_handler_names[] = {
    "onKeyPress", "onRelease", "onDragOver", "onDragOut", "onPress", "onReleaseOutside", "onRollout", "onRollover",
};

// Levels of clips inside clips that scripts may build: drawing, advancing
// and hit tests walk the tree level by level on the stack.
constexpr int k_max_script_nesting = 256;

// Counts the character itself along with its ancestors: null gives 0, a clip without a parent
// gives 1, its child 2. attach_movie and add_empty_movieclip refuse once the parent-to-be stands
// at 256, so the deepest clip they make sits on level 256.
int nesting_level(const character* ch)
{
    int levels = 0;
    for (; ch; ch = ch->get_parent())
        ++levels;
    return levels;
}

// An inside-out box, with minimum above maximum, as the start value for grow. The first point
// added replaces all four sides, so no separate "nothing yet" flag is needed. Left untouched, it
// contains no point.
rect empty_rect()
{
    rect r;
    r.m_x_min = r.m_y_min = FLT_MAX;
    r.m_x_max = r.m_y_max = -FLT_MAX;
    return r;
}

// Widens the box just enough to take in the point. From the empty box, (5, 7) gives 5..5 by 7..7,
// and adding (2, 9) then gives 2..5 by 7..9.
void grow(rect* r, float x, float y)
{
    r->m_x_min = x < r->m_x_min ? x : r->m_x_min;
    r->m_y_min = y < r->m_y_min ? y : r->m_y_min;
    r->m_x_max = x > r->m_x_max ? x : r->m_x_max;
    r->m_y_max = y > r->m_y_max ? y : r->m_y_max;
}

// The character's bounds in world coordinates (through its parent).
rect world_bound(character* ch)
{
    // A clip's get_bound has already applied the clip's own matrix, so the box is in the parent's
    // space and the parent's world matrix completes the way. Using the character's own world
    // matrix here would count its placement twice.
    rect local = empty_rect();
    ch->get_bound(&local);
    if (character* parent = ch->get_parent())
    {
        rect world;
        world.enclose_transformed_rect(parent->get_world_matrix(), local);
        return world;
    }
    return local;
}

} // namespace

void set_sprite_can_handle_mouse_event_callback(sprite_mouse_event_callback callback)
{
    s_mouse_event_callback = callback;
}

// ---------------------------------------------------------------- members

bool sprite_instance::get_member(const rt_stringi& name, as_value* result)
{
    // The lookup order is the rule here: children, then what the character base knows, then the
    // built-in methods, then the clip's own properties. A child named "enabled" therefore hides
    // the property of that name when it is read.
    if (character* child = m_display_list.get_character_by_name_i(name))
    {
        result->set_as_object(child);
        return true;
    }
    if (character::get_member(name, result))
        return true;
    if (get_builtin(BUILTIN_SPRITE_METHOD, name, result))
        return true;
    // The three frame properties share the exit below the switch, while the other cases set the
    // result themselves and return.
    int frame = 0;
    switch (::flint::get_standard_member(name))
    {
    case M_CURRENTFRAME:
        // Frames count from 0 inside and from 1 for scripts: m_current_frame 0 reads as 1.
        frame = m_current_frame + 1;
        break;
    case M_TOTALFRAMES:
        frame = get_frame_count();
        break;
    case M_FRAMESLOADED:
        frame = m_def ? m_def->get_loading_frame() : 0;
        break;
    case M_ENABLED:
        result->set_bool(m_enabled);
        return true;
    case M_TRANSFORM:
        if (as_transform* transform = get_transform())
        {
            // The Transform object is kept between reads, so its parts are filled again from the
            // clip here. Without this a script would see the matrix and colours as they were at an
            // earlier read.
            transform->init();
            result->set_as_object(transform);
            return true;
        }
        return false;
    default:
        return false;
    }
    // A negative count is handed to scripts as undefined, not as a number.
    if (frame < 0)
        result->set_undefined();
    else
        result->set_int(frame);
    return true;
}

bool sprite_instance::set_member(const rt_stringi& name, const as_value& value)
{
    switch (::flint::get_standard_member(name))
    {
    case M_ENABLED:
        m_enabled = value.to_bool();
        return true;
    case M_TRANSFORM:
        // Only a Transform object changes the clip; any other value is ignored.
        if (as_transform* given = cast_to<as_transform>(value.to_object()))
        {
            // Keeps the given object alive through the get_member calls below, which may reach
            // script code that drops other references to it.
            smart_ptr<as_object> hold(given);
            // After clip.transform = clip.transform both are the same object and there is nothing
            // to copy. For a foreign Transform the target is set again after the copy, so that
            // this clip's own object keeps pointing at this clip.
            if (as_transform* own = get_transform(); own && own != given)
            {
                given->copy_to(own);
                own->set_target(this);
            }
            // The two parts are independent: one that is absent or of another type leaves that
            // side of the clip as it is, and the other is still applied.
            as_value part;
            if (given->get_member("matrix", &part))
                if (const as_matrix* m = cast_to<as_matrix>(part.to_object()))
                    set_matrix(m->m_matrix);
            if (given->get_member("colorTransform", &part))
                if (const as_color_transform* cx = cast_to<as_color_transform>(part.to_object()))
                    set_cxform(cx->m_cxform);
        }
        return true;
    default:
        return character::set_member(name, value);
    }
}

as_transform* sprite_instance::get_transform()
{
    // Made on first use and then kept, so repeated reads of the property give scripts the same
    // object.
    if (!m_transform)
        m_transform = new as_transform(get_player(), this);
    return m_transform.get_ptr();
}

// Reacts to the name alone and does not look at the value. The base class is told first; then
// onEnterFrame, matched with exact case, asks for advancing, and a button handler name marks the
// clip as taking the mouse.
void sprite_instance::notify_set_member(const rt_stringi& name, const as_value& value)
{
    character::notify_set_member(name, value);
    const char* text = name.c_str();
    if (std::strcmp(text, "onEnterFrame") == 0)
    {
        m_on_enter_frame = true;
        notify_need_advance();
        return;
    }
    // A cheap way out for ordinary variables, before the loop of comparisons. The prefix must be
    // lower case, while the rest of the name is compared without regard to case: "onrelease"
    // passes, "OnRelease" stops here.
    if (text[0] != 'o' || text[1] != 'n')
        return;
    for (const char* handler : k_button_handler_names)
        if (rt_string::stricmp(text, handler) == 0)
        {
            set_mouse_handler(true);
            return;
        }
}

// Finds the handler as a member, pushes the arguments and calls it with this clip as its "this".
// True means that a member of that name was found and called, whatever the handler returned; false
// means that no call was made.
bool sprite_instance::on_event(const char* handler_name, const as_value* args, int arg_count)
{
    if (!handler_name || !*handler_name)
        return false;
    // The handler may remove this clip. The reference keeps it, and the environment used after the
    // call, alive until the stack is put back.
    smart_ptr<sprite_instance> hold(this);
    as_value handler;
    // Through get_member: a child of the handler's name hides the handler.
    if (!get_member(handler_name, &handler))
        return false;
    as_environment* env = get_environment();
    if (!env)
        return false;
    const int size_before = env->get_stack_size();
    // Pushed last to first, so that args[0] ends on top, at the index handed to the call. With two
    // arguments args[1] goes in first and args[0] above it.
    for (int k = arg_count - 1; k >= 0; --k)
        env->push(args[k]);
    as_value ignored;
    ::flint::call_method(handler, env, as_value(this), arg_count, env->get_top_index(), &ignored, handler_name);
    // Returns the stack to its size before the arguments were pushed, whatever the call left
    // there.
    env->set_stack_size(size_before);
    return true;
}

void sprite_instance::enumerate(as_environment* env)
{
    character::enumerate(env);
    for (int k = 0; k < m_display_list.size(); ++k)
    {
        // Unnamed children are left out, as a script could not reach them by an empty name.
        const rt_string& name = m_display_list.get_character(k)->get_name();
        if (name.size() > 0)
            env->push(as_value(name.c_str()));
    }
}

// ------------------------------------------------ variables and methods

const char* sprite_instance::get_variable(const char* path)
{
    // The text lives in one static buffer shared by all clips. The returned pointer holds until
    // the next call on whichever clip, so a caller that needs two values must copy the first. A
    // null path or a missing environment gives "".
    static rt_string s_text;
    s_text = "";
    as_environment* env = get_environment();
    if (env && path)
    {
        const as_value value = env->get_variable(rt_string(path), with_stack());
        rt_string buffer;
        s_text = value.to_string(buffer);
    }
    return s_text.c_str();
}

void sprite_instance::set_variable(const char* path, const char* text)
{
    if (!path)
    {
        log_error("error: NULL path_to_var passed to set_variable()\n");
        return;
    }
    if (!text)
    {
        log_error("error: NULL passed to set_variable('%s', NULL)\n", path);
        return;
    }
    if (as_environment* env = get_environment())
        env->set_variable(rt_string(path), as_value(text), with_stack());
}

void sprite_instance::set_variable(const char* path, const wchar_t* text)
{
    if (!path)
    {
        log_error("error: NULL path_to_var passed to set_variable()\n");
        return;
    }
    if (!text)
    {
        log_error("error: NULL passed to set_variable('%s', NULL)\n", path);
        return;
    }
    if (as_environment* env = get_environment())
        env->set_variable(rt_string(path), as_value(text), with_stack());
}

rt_string sprite_instance::call_method(const char* method_name, const as_value* args, int nargs)
{
    // The method called may remove this clip, so a reference is held until the call is over.
    smart_ptr<sprite_instance> hold(this);
    return ::flint::call_method(get_environment(), this, method_name, args, nargs);
}

const char* sprite_instance::call_method_args(const char* method_name, const char* format, std::va_list args)
{
    smart_ptr<sprite_instance> hold(this);
    return call_method_parsed_v(get_environment(), this, method_name, format, args);
}

bool sprite_instance::has_keypress_event()
{
    as_value handler;
    return get_member("onKeyPress", &handler);
}

bool sprite_instance::is_enabled()
{
    // Walked up in a loop: a disabled ancestor disables the whole subtree.
    for (character* ch = this; ch; ch = ch->get_parent())
    {
        // Clips are judged by their own flag, since calling is_enabled on a clip would walk the
        // rest of the chain again at each level. Characters that are not clips have no such flag
        // here and are asked through their own is_enabled.
        const sprite_instance* clip = cast_to<sprite_instance>(ch);
        if (clip && !clip->m_enabled)
            return false;
        if (!clip && !ch->is_enabled())
            return false;
    }
    return true;
}

bool sprite_instance::can_handle_mouse_event()
{
    if (!is_enabled())
        return false;
    if (get_mouse_handler())
        return true;
    return s_mouse_event_callback ? s_mouse_event_callback(this) : false;
}

// ------------------------------------------------ children made by script

character_def* sprite_instance::find_exported_resource(const char* name)
{
    // The search starts at this clip and moves outwards, so the nearest movie that exports the
    // name wins over an outer one. Definitions that are not whole movies are passed over.
    for (character* ch = this; ch; ch = ch->get_parent())
    {
        const sprite_instance* clip = cast_to<sprite_instance>(ch);
        movie_definition_sub* def = clip ? clip->m_def.get_ptr() : nullptr;
        if (def && def->is(TYPE_MOVIE_DEF_IMPL))
            if (character_def* found = def->get_exported_resource(name ? name : ""))
                return found;
    }
    return nullptr;
}

int sprite_instance::get_loaded_bytes() const
{
    // Byte counts belong to whole movies. A clip whose definition is a plain sprite casts to null
    // and reports 0.
    const movie_def_impl* movie = cast_to<movie_def_impl>(m_def.get_ptr());
    return movie ? movie->get_loaded_bytes() : 0;
}

int sprite_instance::get_file_bytes() const
{
    const movie_def_impl* movie = cast_to<movie_def_impl>(m_def.get_ptr());
    return movie ? movie->get_file_bytes() : 0;
}

sprite_instance* sprite_instance::attach_movie(const char* export_name, const char* new_name, int depth)
{
    character_def* def = find_exported_resource(export_name);
    if (!def || !def->is(TYPE_SPRITE_DEFINITION))
        return nullptr;
    // A symbol attached inside itself would attach again on its first
    // advance, without end.
    if (is_ancestor_definition(def) || nesting_level(this) >= k_max_script_nesting)
    {
        log_error("error: attachMovie('%s') inside itself or nested too deep; refused\n", export_name);
        return nullptr;
    }
    player* owner = get_player();
    if (!owner)
        return nullptr;
    // The id -1 marks a clip made from an exported symbol, in contrast to the 0 given by
    // add_empty_movieclip; clone_display_object carries the mark on.
    smart_ptr<character> ch(owner->create_sprite_instance(def, m_root, this, -1));
    sprite_instance* clip = cast_to<sprite_instance>(ch.get_ptr());
    if (!clip)
        return nullptr;
    clip->set_name(new_name ? new_name : "");
    m_display_list.add_display_object(clip, depth, true, nullptr, nullptr, nullptr, 0, 0);
    // The new clip starts where this clip is placed. Copies, not references:
    // this clip's own values die with it, the new clip may outlive it.
    clip->set_cxform(get_cxform());
    clip->set_matrix(get_matrix());
    clip->set_effect(get_effect());
    // Advanced once at this point, after the clip is listed, coloured and placed, so whatever its
    // first advance runs finds it in its final position.
    clip->advance(1.0f);
    return clip;
}

character* sprite_instance::create_text_field(const char* name, int depth, int x, int y, int width, int height)
{
    player* owner = get_player();
    if (!owner)
        return nullptr;
    smart_ptr<edit_text_character_def> def(new edit_text_character_def(owner, width, height));
    smart_ptr<character> field(def->create_character_instance(this, 0));
    if (!field)
        return nullptr;
    field->set_name(name ? name : "");
    m_display_list.add_display_object(field.get_ptr(), depth, true, nullptr, nullptr, nullptr, 0, 0);
    matrix place;
    place.set_identity();
    // Scripts give the position in pixels, while the matrix works in twips, 20 to a pixel: x = 10
    // becomes 200.
    place.m_[0][2] = static_cast<float>(x) * 20.0f;
    place.m_[1][2] = static_cast<float>(y) * 20.0f;
    field->set_matrix(place);
    return field.get_ptr();
}

sprite_instance* sprite_instance::add_empty_movieclip(const char* name, int depth)
{
    player* owner = get_player();
    if (!owner || nesting_level(this) >= k_max_script_nesting)
    {
        log_error("error: createEmptyMovieClip('%s') nested too deep; refused\n", name ? name : "");
        return nullptr;
    }
    // The empty clip gets a fresh definition of its own, so it shares no frames or content with
    // another clip.
    smart_ptr<sprite_definition> def = new sprite_definition(nullptr);
    smart_ptr<character> ch(owner->create_sprite_instance(def.get_ptr(), m_root, this, 0));
    sprite_instance* clip = cast_to<sprite_instance>(ch.get_ptr());
    if (!clip)
        return nullptr;
    clip->set_name(name ? name : "");
    m_display_list.add_display_object(clip, depth, true, nullptr, nullptr, nullptr, 0, 0);
    return clip;
}

sprite_instance* sprite_instance::clone_display_object(const char* new_name, int depth)
{
    sprite_instance* parent = cast_to<sprite_instance>(get_parent());
    // A clip without a parent is the root, which has no display list to put a copy in. A parent
    // that is not a clip fails the next check without a message.
    if (!get_parent())
    {
        log_error("can't clone _root\n");
        return nullptr;
    }
    player* owner = get_player();
    if (!parent || !owner)
        return nullptr;
    // Adding the copy at an occupied depth can touch this clip's own place in the parent's list,
    // and its values are still read afterwards.
    smart_ptr<sprite_instance> hold(this);
    smart_ptr<character> ch(owner->create_sprite_instance(m_def.get_ptr(), m_root, parent, get_id() == -1 ? -1 : 0));
    sprite_instance* clip = cast_to<sprite_instance>(ch.get_ptr());
    if (!clip)
        return nullptr;
    clip->set_name(new_name ? new_name : "");
    parent->m_display_list.add_display_object(clip, depth, true, nullptr, nullptr, nullptr, get_ratio(),
                                              get_clip_depth());
    clip->set_cxform(get_cxform());
    clip->set_matrix(get_matrix());
    clip->set_effect(get_effect());
    copy_to(clip);
    return clip;
}

canvas* sprite_instance::get_canvas()
{
    // The canvas is made on first use and kept, so later drawing calls add to the same one.
    // clear_canvas resets both pointers, after which the next call here starts a new drawing.
    if (m_canvas)
        return m_canvas.get_ptr();
    player* owner = get_player();
    if (!owner)
        return nullptr;
    // The drawing is a definition and needs a character to show it. Both are stored after the
    // character has been made, so a failure leaves no canvas without an instance.
    smart_ptr<canvas> drawing = new canvas(owner);
    smart_ptr<character> ch(create_character_instance(owner, drawing.get_ptr(), m_root, this, -1));
    if (!ch)
        return nullptr;
    m_canvas = drawing;
    m_canvas_instance = ch.get_ptr();
    m_display_list.add_display_object(ch.get_ptr(), get_highest_depth(), true, nullptr, nullptr, nullptr, 0, 0);
    return m_canvas.get_ptr();
}

void sprite_instance::clear_canvas()
{
    if (!m_canvas)
        return;
    if (character* ch = m_canvas_instance.get_ptr())
        m_display_list.remove_display_object(ch);
    m_canvas = nullptr;
    m_canvas_instance = nullptr;
}

bool sprite_instance::remove_display_object(const char* name)
{
    character* child = m_display_list.get_character_by_name_i(rt_stringi(name ? name : ""));
    if (!child)
        return false;
    m_display_list.remove_display_object(child);
    return true;
}

character* sprite_instance::replace_me(const char* full_path)
{
    player* owner = get_player();
    movie_definition_sub* def = owner ? owner->create_movie(full_path) : nullptr;
    return def ? replace_me(def) : nullptr;
}

character* sprite_instance::replace_me(character_def* definition)
{
    sprite_instance* parent = cast_to<sprite_instance>(get_parent());
    player* owner = get_player();
    if (!parent || !owner || !definition)
    {
        if (!get_parent())
            log_error("character can't replace _root\n");
        return nullptr;
    }
    // The parent's list may drop its last reference to this clip during the replacement, while
    // get_depth, get_ratio and get_clip_depth are read from it.
    smart_ptr<sprite_instance> hold(this);
    smart_ptr<character> ch;
    if (definition->is(TYPE_MOVIE_DEF_IMPL))
        ch = owner->create_sprite_instance(definition, m_root, parent, -1);
    else
        ch = create_character_instance(owner, definition, m_root, parent, 0);
    if (!ch)
        return nullptr;
    // Carrying the name over lets paths that lead to this clip find the newcomer.
    ch->set_name(get_name());
    // No transforms: the newcomer keeps this clip's placement.
    parent->m_display_list.replace_display_object(ch.get_ptr(), get_depth(), nullptr, nullptr, nullptr, get_ratio(),
                                                  get_clip_depth());
    return ch.get_ptr();
}

// ------------------------------------------------ bounds and the mouse

void sprite_instance::get_bound(rect* bound)
{
    // The result is in the parent's space: each child's box is mapped through this clip's matrix
    // before it is joined. With no child of any size, the inside-out empty box is returned.
    rect all = empty_rect();
    const matrix& m = get_matrix();
    for (int k = 0; k < m_display_list.size(); ++k)
    {
        rect r = empty_rect();
        m_display_list.get_character(k)->get_bound(&r);
        // Written as "not greater than 0" so that a NaN size is skipped together with empty boxes
        // and those without width or height. A child clip without content, whose box is still
        // inside out, drops out here.
        if (!(r.m_x_max - r.m_x_min > 0) || !(r.m_y_max - r.m_y_min > 0))
            continue;
        rect mapped;
        mapped.enclose_transformed_rect(m, r);
        grow(&all, mapped.m_x_min, mapped.m_y_min);
        grow(&all, mapped.m_x_max, mapped.m_y_max);
    }
    *bound = all;
}

bool sprite_instance::hit_test(float x, float y, bool shape)
{
    if (!shape)
    {
        const rect b = world_bound(this);
        return x >= b.m_x_min && x <= b.m_x_max && y >= b.m_y_min && y <= b.m_y_max;
    }
    if (!get_visible())
        return false;
    // Children are placed in this clip's space, so the point is taken back through the clip's
    // matrix once and then offered to each visible child.
    matrix inverse;
    inverse.set_inverse(get_matrix());
    point local;
    inverse.transform(&local, point(x, y));
    for (int k = 0; k < m_display_list.size(); ++k)
    {
        character* child = m_display_list.get_character(k);
        if (child->get_visible() && child->hit_test(local.m_x, local.m_y))
            return true;
    }
    return false;
}

bool sprite_instance::hit_test(character* other)
{
    if (!other)
        return false;
    const rect a = world_bound(this);
    const rect b = world_bound(other);
    // Two boxes overlap when neither ends before the other begins, on both axes. Touching counts:
    // 0..10 and 10..20 meet.
    return a.m_x_min <= b.m_x_max && b.m_x_min <= a.m_x_max && a.m_y_min <= b.m_y_max && b.m_y_min <= a.m_y_max;
}

character* sprite_instance::get_topmost_mouse_entity(float x, float y)
{
    if (!get_visible() || m_display_list.size() == 0)
        return nullptr;
    matrix inverse;
    inverse.set_inverse(get_matrix());
    point local;
    inverse.transform(&local, point(x, y));
    character* last = nullptr;
    bool hit = false;
    // The list is walked from its end, so that children drawn later, on top, are asked first.
    for (int k = m_display_list.size() - 1; k >= 0; --k)
    {
        character* child = m_display_list.get_character(k);
        if (!child->get_visible())
            continue;
        last = child->get_topmost_mouse_entity(local.m_x, local.m_y);
        if (last)
        {
            // This clip claims the mouse for its content: with a handler of its own it answers in
            // place of the child that was hit, otherwise the child does.
            if (last->can_handle_mouse_event())
                return can_handle_mouse_event() ? this : last;
            // Something lies under the point but does not take the mouse. This is remembered so
            // that the clip itself can still answer after the loop.
            hit = true;
        }
        // What lies under the hit zone does not take the mouse.
        if (std::strcmp(child->get_name().c_str(), "hitzone") == 0)
            break;
    }
    if (!hit)
        return nullptr;
    return can_handle_mouse_event() ? this : last;
}

float sprite_instance::get_background_alpha()
{
    // Without a player or a root the alpha reads as 1, fully opaque.
    root* r = get_player() ? get_player()->get_root() : nullptr;
    return r ? r->get_background_alpha() : 1.0f;
}

void sprite_instance::set_background_color(const rgba& colour)
{
    if (root* r = get_player() ? get_player()->get_root() : nullptr)
        r->set_background_color(colour);
}

float sprite_instance::get_pixel_scale() const
{
    root* r = get_player() ? get_player()->get_root() : nullptr;
    return r ? r->get_pixel_scale() : 1.0f;
}

void sprite_instance::set_fps(float fps)
{
    if (root* r = get_player() ? get_player()->get_root() : nullptr)
        r->set_frame_rate(fps);
}

void sprite_instance::stop_drag()
{
    // Dragging is kept as state on the root movie, not on the clip; a default drag_state replaces
    // whatever was being dragged there.
    if (character* root = get_root_movie())
        root->set_drag_state(drag_state());
}

void sprite_instance::attach_display_callback(const char* path, display_callback callback, void* user_data)
{
    as_environment* env = get_environment();
    if (!env || !path)
        return;
    // The path is resolved now, once. The callback goes to the character found and does not follow
    // the path if it later leads to another one.
    const as_value value = env->get_variable(rt_string(path), with_stack());
    if (character* ch = cast_to<character>(value.to_object()))
        ch->set_display_callback(callback, user_data);
}

} // namespace flint
