// The movie-clip method table: the natives every clip answers to scripts
// (frames, depths, children, hit tests, bounds, dragging, the drawing API)
// and the global "MovieClip" constructor. Script depths lie 16384 above the
// timeline's; pixels given by scripts are twips (x 20) inside.
#include "flash/flint_log.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_standard.h"
#include "flash/shape/flint_canvas.h"

#include <cmath>

namespace flint
{

namespace
{

// One constant serves both directions: internal_depth adds it to depths coming from scripts, and
// the natives that report a depth subtract it. Script depth 5 is stored as 16389 and is reported
// as 5 again.
constexpr int k_script_depth_offset = 16384;

// Numbers truncated toward zero; NaN gives 0, beyond the range the limits.
int clip_arg_int(const fn_call& call, int k)
{
    // An argument that was not passed reads as 0, so natives that must tell a missing argument
    // from a zero have to test nargs themselves.
    return k < call.nargs ? to_script_int(call.arg(k).to_number()) : 0;
}

float clip_arg_float(const fn_call& call, int k)
{
    return k < call.nargs ? static_cast<float>(call.arg(k).to_number()) : 0.0f;
}

// The string view: a value without a string reads as the empty text.
const char* clip_arg_view(const fn_call& call, int k)
{
    return k < call.nargs ? call.arg(k).to_string() : "";
}

// A script depth as a display-list depth.
int internal_depth(const fn_call& call, int k)
{
    // The sum is made in 64 bits because a script depth close to the int maximum would overflow.
    // 2147483647 + 16384 is brought back to 2147483647; the lower end needs no clamp, since the
    // offset only raises the value.
    const long long depth = static_cast<long long>(clip_arg_int(call, k)) + k_script_depth_offset;
    return depth > 2147483647LL ? 2147483647 : static_cast<int>(depth);
}

bool is_number_not_nan(const as_value& v)
{
    // NaN is the one number that differs from itself, so the second comparison rejects it.
    return v.is_number() && v.to_number() == v.to_number();
}

rgba colour_of(double number)
{
    // Takes a 0xRRGGBB number apart and always gives full alpha: 0xFF8000 becomes red 255, green
    // 128, blue 0. Callers that accept an alpha set it afterwards.
    const int v = to_script_int(number);
    return rgba((v >> 16) & 255, (v >> 8) & 255, v & 255, 255);
}

// Copies the members of an optional init object onto a freshly made clip. The caller must have
// checked that argument k exists; a null clip or an argument that is no object changes nothing.
void copy_init_object(const fn_call& call, int k, sprite_instance* clip)
{
    if (!clip)
        return;
    if (as_object* init = call.arg(k).to_object())
    {
        smart_ptr<as_object> hold(init);
        init->copy_to(clip);
    }
}

// Frame goto by the argument's text: a number is a 1-based frame, any other
// text a label. True when the goto took place.
bool goto_by_argument(sprite_instance* clip, const fn_call& call, const char* message)
{
    if (call.nargs < 1)
    {
        log_error("%s", message);
        return false;
    }
    // Only strings and real numbers name a frame. Both are turned into text, so 5 and "5" reach
    // the same frame; NaN and values of other types are refused without a log line.
    const as_value& frame = call.arg(0);
    if (!frame.is_string() && !is_number_not_nan(frame))
        return false;
    rt_string buffer;
    const rt_string text = frame.to_string(buffer);
    return clip->goto_frame(text.c_str());
}

} // namespace

// The clip a method acts on: this when it is a clip, else the calling
// environment's target.
sprite_instance* sprite_getptr(const fn_call& call)
{
    if (sprite_instance* clip = cast_to<sprite_instance>(call.this_ptr))
        return clip;
    // The result is null when neither this nor the environment's target is a clip, so each native
    // has to test it before use.
    return call.env ? cast_to<sprite_instance>(call.env->get_target()) : nullptr;
}

// Rewrites the x and y members of a script point in place: pixels to twips, through the matrix,
// and back to pixels. With a scale of 2 and a shift of 100 twips, x = 10 becomes 200, then 500,
// and is stored as 25.
void transform_point(as_object* point_object, const matrix& m)
{
    if (!point_object)
        return;
    smart_ptr<as_object> hold(point_object);
    as_value x_value, y_value;
    // A missing coordinate counts as NaN. Since even 0 * NaN is NaN, one missing coordinate makes
    // both results NaN, whatever the matrix holds.
    if (!point_object->get_member("x", &x_value))
        x_value.set_double(NAN);
    if (!point_object->get_member("y", &y_value))
        y_value.set_double(NAN);
    // Both inputs are taken into locals before anything is written, because the new y still
    // depends on the old x.
    const float x = static_cast<float>(x_value.to_number()) * 20.0f;
    const float y = static_cast<float>(y_value.to_number()) * 20.0f;
    point_object->set_member("x", as_value((m.m_[0][0] * x + m.m_[0][1] * y + m.m_[0][2]) / 20.0f));
    point_object->set_member("y", as_value((m.m_[1][0] * x + m.m_[1][1] * y + m.m_[1][2]) / 20.0f));
}

void sprite_play(const fn_call& call)
{
    if (sprite_instance* clip = sprite_getptr(call))
        clip->set_play_state(character::PLAY);
}

void sprite_stop(const fn_call& call)
{
    if (sprite_instance* clip = sprite_getptr(call))
        clip->set_play_state(character::STOP);
}

void sprite_goto_and_stop(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    // The clip is used again after the goto, so it is held for the whole call.
    smart_ptr<sprite_instance> hold(clip);
    if (call.nargs < 1)
    {
        log_error("error: sprite_goto_and_stop needs one arg\n");
        return;
    }
    const as_value& frame = call.arg(0);
    // The same type test as in goto_by_argument, made here first so that an unusable argument
    // leaves the play state untouched.
    if (!frame.is_string() && !is_number_not_nan(frame))
        return;
    // The result is ignored on purpose of the flow below: an unknown label still stops the clip
    // where it is. The message is empty because the argument count was already checked above.
    goto_by_argument(clip, call, "");
    clip->set_play_state(character::STOP);
}

void sprite_goto_and_play(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    smart_ptr<sprite_instance> hold(clip);
    // Unlike gotoAndStop, the play state changes only when the goto took place; an unknown label
    // leaves a stopped clip stopped.
    if (goto_by_argument(clip, call, "error: sprite_goto_and_play needs one arg\n"))
        clip->set_play_state(character::PLAY);
}

void sprite_next_frame(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    smart_ptr<sprite_instance> hold(clip);
    // This goto_frame overload takes an int counted the way get_current_frame counts, not the
    // 1-based text that goto_by_argument hands over.
    if (clip->get_current_frame() < clip->get_frame_count())
        clip->goto_frame(clip->get_current_frame() + 1);
    clip->set_play_state(character::STOP);
}

void sprite_prev_frame(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    smart_ptr<sprite_instance> hold(clip);
    // On frame 0 there is nothing to go back to, so the call only stops the clip.
    if (clip->get_current_frame() > 0)
        clip->goto_frame(clip->get_current_frame() - 1);
    clip->set_play_state(character::STOP);
}

void sprite_get_bytes_loaded(const fn_call& call)
{
    if (sprite_instance* clip = sprite_getptr(call))
        call.result->set_int(clip->get_loaded_bytes());
}

void sprite_get_bytes_total(const fn_call& call)
{
    if (sprite_instance* clip = sprite_getptr(call))
        call.result->set_int(clip->get_file_bytes());
}

// Takes a depth or another clip. A number naming a free depth just moves this clip there; a number
// naming a taken depth, or an object, exchanges the two clips, which must share a parent.
void sprite_swap_depths(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    if (call.nargs != 1)
    {
        log_error("swapDepths needs one arg\n");
        return;
    }
    smart_ptr<sprite_instance> hold(clip);
    sprite_instance* parent = cast_to<sprite_instance>(clip->get_parent());
    character* other = nullptr;
    const as_value& target = call.arg(0);
    if (is_number_not_nan(target))
    {
        const int depth = internal_depth(call, 0);
        // The clip already sits at this depth. Without this exit the lookup below could find the
        // clip itself and swap it with itself.
        if (depth == clip->get_depth())
            return;
        // A numeric depth is looked up in the parent's display list, so a clip without a parent
        // clip cannot be moved this way.
        if (!parent)
        {
            log_error("can't do _root.swapDepths\n");
            return;
        }
        display_list* list = parent->get_display_list();
        other = list->get_character_at_depth(depth);
        if (!other)
        {
            // Nobody holds the depth, so moving the one clip is enough and the swap below is
            // skipped.
            list->change_character_depth(clip, depth);
            return;
        }
    }
    else if (as_object* object = target.to_object())
        other = cast_to<character>(object);
    else
    {
        log_error("swapDepths has received invalid arg\n");
        return;
    }
    // The cast gives null both for a missing character and for one that is no clip, such as
    // another kind of character found at the requested depth. Both end here.
    sprite_instance* other_clip = cast_to<sprite_instance>(other);
    if (!other_clip)
    {
        log_error("It is impossible to swap NULL character\n");
        return;
    }
    // The parent is tested again because the object branch arrives here without having checked it.
    if (!parent || other_clip->get_parent() != parent)
    {
        log_error("MovieClips should have the same parent\n");
        return;
    }
    smart_ptr<sprite_instance> hold_other(other_clip);
    // The depth fields are exchanged first, and then the parent's list is told to swap its
    // entries. Both steps are needed to keep each clip's own depth and its place in the list in
    // agreement: clips at 16385 and 16390 end at 16390 and 16385.
    const int depth = other_clip->get_depth();
    other_clip->set_depth(clip->get_depth());
    clip->set_depth(depth);
    parent->get_display_list()->swap_characters(clip, other_clip);
}

void sprite_duplicate_movieclip(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    if (call.nargs < 2)
    {
        log_error("duplicateMovieClip needs 2 or 3 args\n");
        return;
    }
    smart_ptr<sprite_instance> hold(clip);
    // The copy may come back null; copy_init_object accepts that, and the null is then passed on
    // as the result.
    sprite_instance* copy = clip->clone_display_object(clip_arg_view(call, 0), internal_depth(call, 1));
    // The init object is read only with exactly three arguments, so a call with more still
    // duplicates the clip but copies no members.
    if (call.nargs == 3)
        copy_init_object(call, 2, copy);
    call.result->set_as_object(copy);
}

void sprite_get_depth(const fn_call& call)
{
    // Clips placed below the script range report negative depths: an internal depth of 1 gives
    // -16383.
    if (sprite_instance* clip = sprite_getptr(call))
        call.result->set_int(clip->get_depth() - k_script_depth_offset);
}

void sprite_create_empty_movieclip(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    if (call.nargs != 2)
    {
        log_error("createEmptyMovieClip needs 2 args\n");
        return;
    }
    call.result->set_as_object(clip->add_empty_movieclip(clip_arg_view(call, 0), internal_depth(call, 1)));
}

void sprite_remove_movieclip(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    // The parent's list may own the last reference, so the clip is held until the removal has
    // returned. A clip whose parent is no clip, such as the root movie, is left in place.
    smart_ptr<sprite_instance> hold(clip);
    if (sprite_instance* parent = cast_to<sprite_instance>(clip->get_parent()))
        parent->remove_display_object(clip);
}

void sprite_hit_test(const fn_call& call)
{
    // The answer is set before any check, so each early return below reports false.
    call.result->set_bool(false);
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    if (call.nargs == 0)
    {
        log_error("hitTest() wrong parameters\n");
        return;
    }
    if (call.nargs == 1)
    {
        // With a single argument the other character is found through the environment's target
        // lookup, so a call without an environment ends in the same log line as an unknown target.
        character* other = call.env ? cast_to<character>(call.env->find_target(call.arg(0))) : nullptr;
        if (!other)
        {
            log_error("hitTest: can't find target\n");
            return;
        }
        call.result->set_bool(clip->hit_test(other));
        return;
    }
    // Two or more arguments test a point given in pixels. A coordinate that is no number, or is
    // NaN, counts as 0 and does not fail the call.
    const float x = is_number_not_nan(call.arg(0)) ? static_cast<float>(call.arg(0).to_number()) * 20.0f : 0.0f;
    const float y = is_number_not_nan(call.arg(1)) ? static_cast<float>(call.arg(1).to_number()) * 20.0f : 0.0f;
    // The shape flag is honoured only with exactly three arguments; otherwise it is false.
    const bool shape = call.nargs == 3 && call.arg(2).to_bool();
    call.result->set_bool(clip->hit_test(x, y, shape));
}

// Answers an object with xMin, yMin, xMax and yMax in pixels, measured in the target's
// coordinates. The box travels from the parent's space to world space and from there through the
// inverse of the target's world matrix.
void sprite_get_bounds(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    character* target = clip;
    if (call.nargs == 1)
    {
        // The target must be a display object; anything else measures the
        // clip in its own coordinates.
        if (character* given = cast_to<character>(call.arg(0).to_object()))
            target = given;
    }
    smart_ptr<character> hold_target(target);
    rect b;
    // get_bound answers in the parent's coordinates, which is why the parent's world matrix is
    // applied next and not the clip's own. A clip without a parent skips that step.
    clip->get_bound(&b);
    if (character* parent = clip->get_parent())
        parent->get_world_matrix().transform(&b);
    matrix inverse;
    // For a clip moved 2000 twips right in an unmoved parent, a box from 2000 to 2400 becomes 0 to
    // 400 when measured against the clip itself, which scripts see as 0 to 20.
    inverse.set_inverse(target->get_world_matrix());
    inverse.transform(&b);
    smart_ptr<as_object> bounds = new as_object(clip->get_player());
    bounds->set_member("xMin", as_value(b.m_x_min / 20.0f));
    bounds->set_member("yMin", as_value(b.m_y_min / 20.0f));
    bounds->set_member("xMax", as_value(b.m_x_max / 20.0f));
    bounds->set_member("yMax", as_value(b.m_y_max / 20.0f));
    call.result->set_as_object(bounds.get_ptr());
}

void sprite_local_global(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    // The point object passed in is changed in place and no result is set. A wrong argument count
    // is ignored silently.
    if (clip && call.nargs == 1)
        transform_point(call.arg(0).to_object(), clip->get_world_matrix());
}

void sprite_global_local(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip || call.nargs != 1)
        return;
    matrix inverse;
    inverse.set_inverse(clip->get_world_matrix());
    transform_point(call.arg(0).to_object(), inverse);
}

void sprite_start_drag(const fn_call& call)
{
    // Dragging is kept by the root, not by the clip, so the call needs the whole chain from clip
    // to player to root and does nothing when a link is missing.
    sprite_instance* clip = sprite_getptr(call);
    player* owner = clip ? clip->get_player() : nullptr;
    root* r = owner ? owner->get_root() : nullptr;
    if (!r)
        return;
    const bool lock_center = call.nargs >= 1 && call.arg(0).to_bool();
    const bool bounded = call.nargs >= 2;
    rect bounds;
    if (bounded)
    {
        bounds.m_x_min = clip_arg_float(call, 1);
        bounds.m_y_min = call.nargs >= 3 ? clip_arg_float(call, 2) : -199980.0f;
        bounds.m_x_max = call.nargs >= 4 ? clip_arg_float(call, 3) : 199980.0f;
        bounds.m_y_max = call.nargs >= 5 ? clip_arg_float(call, 4) : 199980.0f;
    }
    r->start_drag(clip, lock_center, bounded, bounds);
}

void sprite_stop_drag(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    player* owner = clip ? clip->get_player() : nullptr;
    root* r = owner ? owner->get_root() : nullptr;
    character* movie = r ? r->get_root_movie() : nullptr;
    if (!movie)
        return;
    character::drag_state state;
    movie->get_drag_state(&state);
    // Only the clip being dragged may end the drag; a stopDrag on another clip leaves it running.
    if (state.m_character == clip)
        r->stop_drag();
}

void sprite_loadmovie(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip || call.nargs < 1 || !call.env)
        return;
    smart_ptr<sprite_instance> hold(clip);
    // The clip itself goes along as the target value of the load, and it is held because loading
    // may replace what the clip's other holders refer to.
    call.env->load_file(clip_arg_view(call, 0), as_value(clip));
}

void sprite_unloadmovie(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip || !call.env)
        return;
    smart_ptr<sprite_instance> hold(clip);
    call.env->load_file("", as_value(clip));
}

void sprite_getnexthighestdepth(const fn_call& call)
{
    if (sprite_instance* clip = sprite_getptr(call))
        call.result->set_int(clip->get_highest_depth() - k_script_depth_offset);
}

void sprite_instance_at_depth(const fn_call& call)
{
    // Null is the answer for a missing clip or a missing argument, set up front so the code below
    // only has to handle the good case.
    call.result->set_as_object(nullptr);
    sprite_instance* clip = sprite_getptr(call);
    if (clip && call.nargs >= 1)
        call.result->set_as_object(clip->get_display_list()->get_character_at_depth(internal_depth(call, 0)));
}

void sprite_create_text_field(const fn_call& call)
{
    call.result->set_as_object(nullptr);
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    if (call.nargs != 6)
    {
        log_error("createTextField: the number of arguments must be 6\n");
        return;
    }
    smart_ptr<sprite_instance> hold(clip);
    // The last four numbers are truncated to whole numbers and handed over without the x 20 that
    // the drawing natives apply: 10.9 goes in as 10.
    call.result->set_as_object(clip->create_text_field(clip_arg_view(call, 0), internal_depth(call, 1),
                                                       clip_arg_int(call, 2), clip_arg_int(call, 3),
                                                       clip_arg_int(call, 4), clip_arg_int(call, 5)));
}

void sprite_attach_movie(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (!clip)
        return;
    if (call.nargs < 3)
    {
        log_error("attachMovie needs 3 or 4 args\n");
        return;
    }
    smart_ptr<sprite_instance> hold(clip);
    sprite_instance* attached =
        clip->attach_movie(clip_arg_view(call, 0), clip_arg_view(call, 1), internal_depth(call, 2));
    // Here four or more arguments bring the init object along, while duplicateMovieClip wants its
    // exact count. A failed attach gives null, which copy_init_object skips.
    if (call.nargs > 3)
        copy_init_object(call, 3, attached);
    call.result->set_as_object(attached);
}

void sprite_begin_fill(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    canvas* drawing = clip ? clip->get_canvas() : nullptr;
    if (!drawing)
        return;
    // Without arguments the fill is opaque black.
    rgba colour(0, 0, 0, 255);
    if (call.nargs >= 1)
        colour = colour_of(call.arg(0).to_number());
    if (call.nargs >= 2)
    {
        int alpha = clip_arg_int(call, 1);
        // Alpha arrives as a percentage and is clamped to 0..100 before scaling. The product comes
        // before the division because 50 / 100 is 0 in integers, while 50 * 255 / 100 gives 127.
        alpha = alpha < 0 ? 0 : alpha > 100 ? 100 : alpha;
        colour.m_a = alpha * 255 / 100;
    }
    drawing->begin_fill(colour);
}

void sprite_end_fill(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (canvas* drawing = clip ? clip->get_canvas() : nullptr)
        drawing->end_fill();
}

void sprite_line_to(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    canvas* drawing = clip ? clip->get_canvas() : nullptr;
    // Both coordinates must be present; a shorter call draws nothing instead of using 0 for the
    // missing one. Pixels become twips here, so 10 goes to the canvas as 200.
    if (drawing && call.nargs >= 2)
        drawing->line_to(clip_arg_float(call, 0) * 20.0f, clip_arg_float(call, 1) * 20.0f);
}

void sprite_move_to(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    canvas* drawing = clip ? clip->get_canvas() : nullptr;
    if (drawing && call.nargs >= 2)
        drawing->move_to(clip_arg_float(call, 0) * 20.0f, clip_arg_float(call, 1) * 20.0f);
}

void sprite_curve_to(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    canvas* drawing = clip ? clip->get_canvas() : nullptr;
    // All four numbers are required, and they reach the canvas in the order the script gave them.
    if (drawing && call.nargs >= 4)
        drawing->curve_to(clip_arg_float(call, 0) * 20.0f, clip_arg_float(call, 1) * 20.0f,
                          clip_arg_float(call, 2) * 20.0f, clip_arg_float(call, 3) * 20.0f);
}

void sprite_clear(const fn_call& call)
{
    if (sprite_instance* clip = sprite_getptr(call))
        clip->clear_canvas();
}

void sprite_line_style(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    canvas* drawing = clip ? clip->get_canvas() : nullptr;
    if (!drawing)
        return;
    // A call without arguments sets no style: it puts the current line back to 0 and starts a new
    // path, so that segments drawn before keep the line they were drawn with.
    if (call.nargs == 0)
    {
        drawing->m_current_line = 0;
        drawing->add_path(false);
        return;
    }
    float thickness = clip_arg_float(call, 0);
    // Written as !(x >= 0) so that NaN also becomes 0, which x < 0 would let through. The upper
    // limit of 255 keeps the twips at 5100 or less, well inside the 16 bits passed on below.
    thickness = !(thickness >= 0) ? 0 : thickness > 255 ? 255 : thickness;
    rgba colour(0, 0, 0, 255);
    if (call.nargs >= 2)
    {
        // A float holds whole numbers exactly up to 2^24, so a 24-bit colour passes through it
        // unchanged.
        const float number = clip_arg_float(call, 1);
        const rgba rgb = colour_of(number);
        colour.m_r = rgb.m_r;
        colour.m_g = rgb.m_g;
        colour.m_b = rgb.m_b;
    }
    if (call.nargs >= 3)
    {
        float alpha = clip_arg_float(call, 2);
        alpha = !(alpha >= 0) ? 0 : alpha > 100 ? 100 : alpha;
        // Scaled in floating point and cut off: 50 gives 127.5, stored as 127. NaN was turned into
        // 0 by the clamp above.
        colour.m_a = static_cast<int>(static_cast<unsigned>(alpha / 100.0f * 255.0f) & 0xFF);
    }
    drawing->set_line_style(static_cast<std::uint16_t>(static_cast<unsigned>(thickness * 20.0f) & 0xFFFF), colour);
}

void sprite_set_fps(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    if (clip && call.nargs == 1)
        clip->set_fps(clip_arg_float(call, 0));
}

void sprite_add_script(const fn_call& call)
{
    sprite_instance* clip = sprite_getptr(call);
    // Requires exactly two arguments; the frame number is truncated to an int and passed on
    // without any shift.
    if (clip && call.nargs == 2)
        clip->add_script(clip_arg_int(call, 0), call.arg(1).to_function());
}

void as_global_movieclip_ctor(const fn_call& call)
{
    player* owner = call.env ? call.env->get_player() : nullptr;
    if (!owner)
        return;
    // The new clip gets an empty definition of its own, held here until the instance has been
    // created. The instance is made under the root movie, but this function places it on no
    // display list.
    smart_ptr<sprite_definition> def = new sprite_definition(nullptr);
    character* root_movie = owner->get_root_movie();
    smart_ptr<character> ch(owner->create_sprite_instance(def.get_ptr(), root_movie, root_movie, 0));
    call.result->set_as_object(ch.get_ptr());
}

namespace
{

void add_clip_method(const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    // The map is looked up by its id for each entry, so all the natives end up in the one table
    // shared by clips.
    new_standard_method_map(BUILTIN_SPRITE_METHOD)->set(name, value);
}

} // namespace

void register_sprite_methods()
{
    // The names are the exact spellings scripts call. A new native needs a row here to be
    // reachable; the constructor is absent because it is a global function and not a method of a
    // clip.
    const struct
    {
        const char* name;
        as_c_function_ptr function;
    } methods[] = {
        {"play", sprite_play},
        {"stop", sprite_stop},
        {"gotoAndStop", sprite_goto_and_stop},
        {"gotoAndPlay", sprite_goto_and_play},
        {"nextFrame", sprite_next_frame},
        {"prevFrame", sprite_prev_frame},
        {"getBytesLoaded", sprite_get_bytes_loaded},
        {"getBytesTotal", sprite_get_bytes_total},
        {"swapDepths", sprite_swap_depths},
        {"duplicateMovieClip", sprite_duplicate_movieclip},
        {"getDepth", sprite_get_depth},
        {"createEmptyMovieClip", sprite_create_empty_movieclip},
        {"removeMovieClip", sprite_remove_movieclip},
        {"hitTest", sprite_hit_test},
        {"getBounds", sprite_get_bounds},
        {"localToGlobal", sprite_local_global},
        {"globalToLocal", sprite_global_local},
        {"startDrag", sprite_start_drag},
        {"stopDrag", sprite_stop_drag},
        {"loadMovie", sprite_loadmovie},
        {"unloadMovie", sprite_unloadmovie},
        {"getNextHighestDepth", sprite_getnexthighestdepth},
        {"getInstanceAtDepth", sprite_instance_at_depth},
        {"createTextField", sprite_create_text_field},
        {"attachMovie", sprite_attach_movie},
        {"beginFill", sprite_begin_fill},
        {"endFill", sprite_end_fill},
        {"lineTo", sprite_line_to},
        {"moveTo", sprite_move_to},
        {"curveTo", sprite_curve_to},
        {"clear", sprite_clear},
        {"lineStyle", sprite_line_style},
        {"setFPS", sprite_set_fps},
        {"addFrameScript", sprite_add_script},
    };
    for (const auto& m : methods)
        add_clip_method(m.name, m.function);
}

} // namespace flint
