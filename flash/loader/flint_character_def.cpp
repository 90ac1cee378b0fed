/*
 * Gives new character instances their script class, and holds the pixels and bounds of bitmap
 * definitions. A class reaches a definition either through registration or by being built on
 * demand, and both end in the same weak pointer, so a flag records which of the two it was. Bitmap
 * holders start out empty and are then filled from a decoded image or from an image file's bytes.
 * A host texture can later be attached to a holder without touching its pixels.
 */
#include "flash/loader/flint_character_def.h"

#include "flash/base/image.h"
#include "flash/flint_stream.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_mesh_set.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"

#include <cstring>

namespace flint
{

namespace
{

// A null image still gives a valid, empty holder, so callers get an object either way. If the
// pixel copy runs out of memory, the size is kept and the kind stays EMPTY.
bitmap_info* copy_image(const image_base* image, bitmap_info::kind kind)
{
    bitmap_info* info = bitmap_info::create_empty();
    if (!image)
        return info;
    const long long bytes = static_cast<long long>(image->m_pitch) * image->m_height;
    info->set_dimension(image->m_width, image->m_height);
    info->adopt_pixels(kind, image->m_pitch, image->m_data, static_cast<int>(bytes));
    return info;
}

} // namespace

void character_def::set_registered_class_constructor(const as_value& constructor)
{
    m_registered_class = constructor.to_function();
    // Without this reset a registered class would be rebuilt through instanciate_class for the
    // next instance.
    m_class_from_symbol = false;
}

as_function* character_def::get_registered_class_constructor() const
{
    return m_registered_class.get_ptr();
}

void character_def::instanciate_registered_class(character* instance)
{
    if (!instance)
        return;
    // A class whose function was collected is built again. A class built
    // from the movie's symbol table is built for every instance: building
    // it is what gives the instance its trait members, which the
    // constructor may call.
    if (!m_registered_class.get_ptr() || m_class_from_symbol)
    {
        m_registered_class = instanciate_class(instance);
        m_class_from_symbol = m_registered_class.get_ptr() != nullptr;
    }
    // The member is only a weak pointer; this strong one keeps the function alive while its own
    // constructor runs.
    smart_ptr<as_function> constructor = m_registered_class.get_ptr();
    if (!constructor)
        return;
    instance->set_self(instance);
    instance->create_proto(as_value(constructor.get_ptr()));
    as_environment env(instance->get_player());
    as_value result;
    call_method(as_value(constructor.get_ptr()), &env, as_value(static_cast<as_object*>(instance)), 0,
                env.get_top_index(), &result, "???");
}

bitmap_info* bitmap_info::create_empty()
{
    return new bitmap_info();
}

bool bitmap_info::adopt_pixels(kind k, int pitch, const void* data, int size)
{
    // The resize comes first, so a failure leaves kind and pitch as they were.
    if (!m_pixels.resize(size))
        return false;
    if (size > 0)
        std::memcpy(m_pixels.data(), data, static_cast<std::size_t>(size));
    m_kind = k;
    m_pitch = pitch;
    return true;
}

bitmap_info* bitmap_info::create_rgb(const image_rgb* image)
{
    return copy_image(image, RGB);
}

bitmap_info* bitmap_info::create_rgba(const image_rgba* image)
{
    return copy_image(image, RGBA);
}

bitmap_info* bitmap_info::create_native(int width, int height, membuf* data)
{
    bitmap_info* info = create_empty();
    info->set_dimension(width, height);
    info->m_kind = NATIVE;
    info->m_pixels = *data;
    data->resize(0);
    return info;
}

bitmap_character::bitmap_character(bitmap_info* info, const rect* bounds) : m_info(info)
{
    if (bounds)
        m_bounds = *bounds;
    else if (info)
    {
        // One pixel is 20 twips, so a bitmap 100 pixels wide gets an x maximum of 2000.
        m_bounds.m_x_max = static_cast<float>(info->get_width()) * 20.0f;
        m_bounds.m_y_max = static_cast<float>(info->get_height()) * 20.0f;
    }
}

bool bitmap_character::point_test_local(float x, float y) const
{
    // All four edges count as inside.
    return x >= m_bounds.m_x_min && x <= m_bounds.m_x_max && y >= m_bounds.m_y_min && y <= m_bounds.m_y_max;
}

void substitute_bitmap_character(const char* name, bitmap_character_def* bitmap)
{
    const texture_loader_callback loader = get_texture_loader_callback();
    if (!loader || !bitmap)
        return;
    bitmap_info* info = bitmap->get_bitmap_info();
    if (!info)
        return;
    if (void* texture = loader(name, info->get_width(), info->get_height()))
        info->set_texture(texture);
}

} // namespace flint
