// The drawing interface the display tree talks to. The engine's backend
// implements it; without one registered every drawing call is skipped.
#pragma once

#include "flash/flint_types.h"

namespace flint
{

class bitmap_info;
class character;
class character_def;

class render_handler
{
public:
    virtual ~render_handler() = default;
    virtual void open() {}
    virtual void set_antialiased(bool) {}
    // Lets go of the textures of a movie being unloaded.
    virtual void reset() {}
    virtual void set_wire_frame(bool) {}
    virtual void set_orientation(int /*orientation*/) {}
    // A new bitmap that draws the engine texture, sized from it; null when
    // the handler cannot draw textures.
    virtual bitmap_info* create_bitmap_info_texture(void* /*texture*/) { return nullptr; }
    virtual void begin_display(const rgba& /*background*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/,
                               float /*x0*/, float /*x1*/, float /*y0*/, float /*y1*/)
    {
    }
    virtual void end_display() {}
    // 0 and 2 are upright, 1 and 3 turned a quarter.
    virtual int get_orientation() { return 0; }
    virtual void set_blend_mode(int /*mode*/) {}
    // Everything drawn between these two forms the mask until disable_mask.
    virtual void begin_submit_mask() {}
    virtual void end_submit_mask() {}
    virtual void disable_mask() {}
    // A shape, morph or bitmap instance with its world transforms.
    virtual void draw_character(character* /*instance*/, character_def* /*definition*/, const matrix& /*world*/,
                                const cxform& /*colour*/)
    {
    }
    virtual void begin_display_callback() {}
    virtual void end_display_callback() {}
};

void set_render_handler(render_handler* handler);
render_handler* get_render_handler();

} // namespace flint
