// The package-like globals: "flash" holds "geom" (the geometry classes) and
// "Events", which holds "MouseEvent" with its constant "CLICK". Single
// objects, not classes.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"

namespace flint
{

class as_event : public as_object
{
public:
    static constexpr int type_code = AS_EVENT;
    explicit as_event(player* owner) : as_object(owner) {}
    bool is(int code) const override { return code == AS_EVENT || code == AS_OBJECT; }
};

class as_mouse_event : public as_event
{
public:
    static constexpr int type_code = AS_MOUSE_EVENT;
    explicit as_mouse_event(player* owner) : as_event(owner) {}
    bool is(int code) const override { return code == AS_MOUSE_EVENT || code == AS_OBJECT; }
};

as_object* flash_init(player* owner);
as_object* event_init(player* owner);
as_object* mouse_event_init(player* owner);

} // namespace flint
