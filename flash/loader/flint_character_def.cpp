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
        m_bounds.m_x_max = static_cast<float>(info->get_width()) * 20.0f;
        m_bounds.m_y_max = static_cast<float>(info->get_height()) * 20.0f;
    }
}

bool bitmap_character::point_test_local(float x, float y) const
{
    return x >= m_bounds.m_x_min && x <= m_bounds.m_x_max && y >= m_bounds.m_y_min && y <= m_bounds.m_y_max;
}

void shape_character_def::read(stream* in, int)
{
    m_bounds.read(in);
}

shape_character_def::~shape_character_def()
{
    flush_cache();
}

void shape_character_def::add_mesh_set(mesh_set* set)
{
    if (set)
        m_cached_mesh_sets.push_back(set);
}

void shape_character_def::flush_cache()
{
    for (int k = 0; k < m_cached_mesh_sets.size(); ++k)
        delete m_cached_mesh_sets[k];
    m_cached_mesh_sets.clear();
}

void shape_character_def::output_cached_data(rt_file* out, const cache_options&)
{
    const std::uint32_t count = static_cast<std::uint32_t>(m_cached_mesh_sets.size());
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                                   static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    out->write_bytes(bytes, 4);
    for (int k = 0; k < m_cached_mesh_sets.size(); ++k)
        m_cached_mesh_sets[k]->output_cached_data(out);
}

void shape_character_def::input_cached_data(rt_file* in)
{
    std::uint8_t bytes[4] = {};
    if (in->read_bytes(bytes, 4) != 4)
        return;
    const std::uint32_t count = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    // Every set takes at least 8 bytes, so a count the file cannot back ends
    // at the file's end.
    array<mesh_set*> sets;
    bool whole = true;
    bool damaged = false;
    for (std::uint32_t k = 0; k < count && whole; ++k)
    {
        mesh_set* set = new mesh_set();
        sets.push_back(set);
        if (sets.size() == 0 || sets.back() != set)
        {
            delete set;
            whole = false;
            break;
        }
        whole = set->input_cached_data(in, &damaged);
    }
    if (whole && !damaged)
    {
        flush_cache();
        for (int k = 0; k < sets.size(); ++k)
            m_cached_mesh_sets.push_back(sets[k]);
        return;
    }
    for (int k = 0; k < sets.size(); ++k)
        delete sets[k];
    // A cut file is reported by the movie's reader, which meets its end next.
    if (whole)
        log_error("cached meshes of shape %d are damaged; they will be built again\n", get_id());
}

bool shape_character_def::point_test_local(float x, float y) const
{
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
