/*
 * Builds the nested objects of the flash global. One call to the outermost builder makes the whole
 * tree, since each builder calls the next one down and attaches its result as a built-in member
 * before returning.
 */
#include "flash/player/flint_package.h"

#include "flash/player/flint_transform.h"

namespace flint
{

as_object* flash_init(player* owner)
{
    as_object* flash = new as_object(owner);
    flash->builtin_member("geom", as_value(geom_init(owner)));
    flash->builtin_member("Events", as_value(event_init(owner)));
    return flash;
}

as_object* event_init(player* owner)
{
    as_object* events = new as_event(owner);
    events->builtin_member("MouseEvent", as_value(mouse_event_init(owner)));
    return events;
}

as_object* mouse_event_init(player* owner)
{
    as_object* mouse_event = new as_mouse_event(owner);
    // One shared string per player for every "CLICK".
    as_value click;
    // Without a player there is no shared string to use, so the value gets its own text.
    if (owner)
        click.set_constant_string(owner->get_const_string("click"));
    else
        click.set_string("click");
    mouse_event->builtin_member("CLICK", click);
    return mouse_event;
}

} // namespace flint
