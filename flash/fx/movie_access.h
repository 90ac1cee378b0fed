// What the game interface asks of a running movie and its clips, in one
// place: loading the root, time steps, drawing, coordinate mapping, mouse
// state, and the clip flags cursor input reads.
#pragma once

#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"

namespace flint
{
class character;
class player;
} // namespace flint

namespace flint_fx
{

flint::smart_ptr<flint::character> load_root(flint::player* owner, const char* path);
// The movie clip at the top of the running movie.
flint::character* root_clip(flint::character* root);
void advance_root(flint::character* root, float seconds, bool catch_up);
void begin_display(flint::character* root);
void display(flint::character* root);
void end_display(flint::character* root);
void set_display_viewport(flint::character* root, int x, int y, int width, int height);
void set_display_bounds(flint::character* root, int x, int y, int width, int height, int mode);
// Screen pixels to movie pixels.
flint::point screen_to_logical(flint::character* root, float x, float y);
void set_last_cursor(flint::character* root, float x, float y, int index);
void notify_mouse_state(flint::character* root, int x, int y, int buttons);

bool clip_enabled_flag(flint::character* clip);
void set_clip_enabled_flag(flint::character* clip, bool enabled);
// Set once a script gives the character a button-style handler.
bool mouse_handler_flag(flint::character* ch);
// The character under (x, y) in the parent's coordinates (twips), or null.
flint::character* topmost_mouse_entity(flint::character* ch, float x, float y);

} // namespace flint_fx
