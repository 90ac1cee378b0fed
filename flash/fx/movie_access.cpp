/*
 * Forwards the game's requests to the running movie: loading and advancing its root, drawing it,
 * reading and writing script members on clips, and finding the character under the cursor. A
 * drawing pass goes through display, which brackets the root's own drawing with begin_display and
 * end_display. The hit test descends the display lists recursively and uses the enabled and
 * handler flags read here to decide which character takes the mouse.
 */
#include "flash/fx/movie_access.h"

#include "flash/fx/menufx.h"

#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_player.h"

#include <cstring>

namespace flint_fx
{

using flint::character;

flint::smart_ptr<character> load_root(flint::player* owner, const char* path)
{
    if (!owner || !path)
        return nullptr;
    flint::smart_ptr<character> root = owner->load_file(path);
    // A failed load returns null and doesn't replace the root movie here.
    if (root)
        owner->set_root_movie(root.get_ptr());
    return root;
}

character* root_clip(character* root)
{
    return root;
}

void advance_root(character* root, float seconds, bool)
{
    if (root)
        root->advance(seconds);
}

void begin_display(character* root)
{
    flint::render_handler* handler = flint::get_render_handler();
    if (!handler || !root)
        return;
    int width = 0, height = 0;
    if (auto* clip = flint::cast_to<flint::sprite_instance>(root))
        if (flint::movie_definition_sub* def = clip->get_movie_definition())
        {
            width = static_cast<int>(def->get_width_pixels());
            height = static_cast<int>(def->get_height_pixels());
        }
    // The last four arguments are the movie's bounds in twips, 20 to a pixel: a width of 640 gives
    // 12800. A root that is no sprite, or has no definition, passes zero sizes.
    handler->begin_display(flint::rgba(), 0, 0, width, height, 0.0f, 20.0f * width, 0.0f, 20.0f * height);
}

void display(character* root)
{
    if (!root || !root->get_visible())
        return;
    begin_display(root);
    root->display();
    end_display(root);
}

void end_display(character* root)
{
    if (flint::render_handler* handler = flint::get_render_handler(); handler && root)
        handler->end_display();
}

void set_display_viewport(character*, int, int, int, int) {}
void set_display_bounds(character*, int, int, int, int, int) {}

flint::point screen_to_logical(character*, float x, float y)
{
    return flint::point(x, y);
}

void set_last_cursor(character*, float, float, int) {}

void notify_mouse_state(character* root, int x, int y, int buttons)
{
    if (auto* clip = flint::cast_to<flint::sprite_instance>(root))
        clip->set_mouse_state(x, y, buttons);
}

bool clip_enabled_flag(character* clip)
{
    flint::as_value value;
    // A clip counts as enabled until a script or set_clip_enabled_flag gives the member a value
    // that converts to false.
    if (!clip || !clip->get_member("enabled", &value) || value.is_undefined())
        return true;
    return value.to_bool();
}

void set_clip_enabled_flag(character* clip, bool enabled)
{
    if (clip)
        clip->set_member("enabled", flint::as_value(enabled));
}

bool mouse_handler_flag(character* ch)
{
    static const char* const names[] = {"onPress", "onRelease", "onReleaseOutside", "onRollOver",
                                        "onRollOut", "onDragOver", "onDragOut", "onMouseUp"};
    flint::as_value value;
    // One defined handler is enough; a member that exists but is undefined doesn't count.
    for (const char* name : names)
        if (ch && ch->get_member(name, &value) && !value.is_undefined())
            return true;
    return false;
}

namespace
{

bool clip_can_take_mouse(character* ch)
{
    if (!ch->is(flint::AS_SPRITE))
        return false;
    // A disabled clip also shuts out everything nested in it, so the whole parent chain is
    // checked.
    for (character* c = ch; c; c = c->get_parent())
        if (c->is(flint::AS_SPRITE) && !clip_enabled_flag(c))
            return false;
    return mouse_handler_flag(ch) || ZavovoZO::CanHandleMouseEvent(ch);
}

character* topmost(character* ch, float x, float y, int depth)
{
    // The depth limit bounds the recursion on deeply nested clips.
    if (!ch || depth > 256)
        return nullptr;
    if (!ch->is(flint::AS_SPRITE))
    {
        if (auto* shape = flint::cast_to<flint::generic_character>(ch))
            return shape->get_topmost_mouse_entity(x, y);
        return nullptr;
    }
    flint::matrix inverse;
    // The point arrives in the parent's coordinates, while the children need it in this clip's
    // own. For a clip moved by (100, 0), the point (150, 20) becomes (50, 20).
    inverse.set_inverse(ch->get_matrix());
    flint::point local;
    inverse.transform(&local, flint::point(x, y));
    flint::display_list* list = ch->get_display_list();
    bool something_hit = false;
    // Goes from the end of the list, so that characters drawn later, on top, are tried first.
    for (int k = list->size() - 1; k >= 0; --k)
    {
        character* child = list->get_character(k);
        if (!child->get_visible())
            continue;
        character* hit = topmost(child, local.m_x, local.m_y, depth + 1);
        if (!hit)
            continue;
        const bool takes = hit->is(flint::AS_SPRITE) ? clip_can_take_mouse(hit) : ZavovoZO::CanHandleMouseEvent(hit);
        // A clip that takes the mouse answers for its contents. As this repeats at each level on
        // the way up, the outermost such clip wins.
        if (takes)
            return clip_can_take_mouse(ch) ? ch : hit;
        // A hit that can't take the mouse doesn't block the siblings below it. It only lets this
        // clip answer for itself when no child took the mouse.
        something_hit = true;
    }
    if (something_hit && clip_can_take_mouse(ch))
        return ch;
    return nullptr;
}

} // namespace

character* topmost_mouse_entity(character* ch, float x, float y)
{
    return topmost(ch, x, y, 0);
}

} // namespace flint_fx
