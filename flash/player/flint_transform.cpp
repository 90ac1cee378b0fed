#include "flash/player/flint_transform.h"

namespace flint
{

void as_transform::init()
{
    character* target = m_target.get_ptr();
    if (!target)
        return;
    player* owner = get_player();
    set_member("matrix", as_value(new as_matrix(owner, target->get_matrix())));
    set_member("concatenatedMatrix", as_value(new as_matrix(owner, target->get_world_matrix())));
    set_member("colorTransform", as_value(new as_color_transform(owner, target->get_cxform())));
    set_member("concatenatedColorTransform", as_value(new as_color_transform(owner, target->get_world_cxform())));
}

} // namespace flint
