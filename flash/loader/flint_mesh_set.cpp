/*
 * Builds a shape's geometry layer by layer and converts it to cache bytes and back. The building
 * calls work on the last layer, so new_layer has to come first: without a layer they do nothing.
 * Fill geometry goes through get_mutable_mesh, which makes a style's mesh on first request, while
 * line strips are simply appended. The write and read helpers mirror one another byte for byte, so
 * a change to output_cached_data needs the same change in input_cached_data. Copies into arrays
 * happen only after the size shows that the resize took effect.
 */
#include "flash/loader/flint_mesh_set.h"

#include "flash/base/rt_file.h"

#include <cstring>

namespace flint
{

namespace
{

void write_u32(rt_file* out, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    out->write_bytes(bytes, 4);
}

// Stores the float's exact bit pattern, so a value comes back unchanged: 1.0 is 0x3F800000 and is
// written as 00 00 80 3F.
void write_float(rt_file* out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    write_u32(out, bits);
}

// On a short read the value is left as it was. The top byte is widened to unsigned before its
// shift, because 0x80 or more shifted by 24 would not fit a signed int.
bool read_u32(rt_file* in, std::uint32_t* value)
{
    std::uint8_t bytes[4] = {};
    if (in->read_bytes(bytes, 4) != 4)
        return false;
    *value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    return true;
}

bool read_float(rt_file* in, float* value)
{
    std::uint32_t bits = 0;
    if (!read_u32(in, &bits))
        return false;
    std::memcpy(value, &bits, 4);
    return true;
}

template <class T>
void write_array(rt_file* out, const array<T>& values)
{
    write_u32(out, static_cast<std::uint32_t>(values.size()));
    for (int k = 0; k < values.size(); ++k)
    {
        // The element size picks the form at compile time: two-byte elements are written as
        // integers, and others go through write_float, so T has to be a 16-bit integer or a float.
        if constexpr (sizeof(T) == 2)
        {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(values[k]),
                                           static_cast<std::uint8_t>(values[k] >> 8)};
            out->write_bytes(bytes, 2);
        }
        else
            write_float(out, values[k]);
    }
}

// Reads a count and that many elements a chunk at a time, so a count the
// file cannot back never allocates more than the bytes that are there.
template <class T>
bool read_array(rt_file* in, array<T>* values)
{
    std::uint32_t count = 0;
    if (!read_u32(in, &count))
        return false;
    values->clear();
    constexpr int element = static_cast<int>(sizeof(T));
    std::uint8_t chunk[4096];
    std::uint32_t done = 0;
    while (done < count)
    {
        const std::uint32_t left = count - done;
        // The last chunk takes what is left: 3000 floats, at 1024 to a chunk, are read as 1024,
        // 1024 and 952.
        const int n = static_cast<int>(left < sizeof(chunk) / element ? left : sizeof(chunk) / element);
        if (in->read_bytes(chunk, n * element) != n * element)
            return false;
        const int base = values->size();
        values->resize(base + n);
        // A resize that fell short ends the read before the loop below can write past the array.
        if (values->size() != base + n)
            return false;
        for (int k = 0; k < n; ++k)
        {
            const std::uint8_t* p = chunk + k * element;
            if constexpr (sizeof(T) == 2)
                (*values)[base + k] = static_cast<T>(p[0] | (p[1] << 8));
            else
            {
                const std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
                std::memcpy(&(*values)[base + k], &bits, 4);
            }
        }
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

} // namespace

// Both lists grow at their end and the indices are copied unchanged. A second call after 4 points
// must therefore pass indices that already start at 4 for its own first point.
void mesh::set_triangles(const float* coords, int coord_count, const std::uint16_t* indices, int index_count)
{
    const int coord_base = m_triangle_coords.size();
    m_triangle_coords.resize(coord_base + coord_count);
    // A count of zero skips the copy, since memcpy must not be given a null pointer even for no
    // bytes.
    if (m_triangle_coords.size() == coord_base + coord_count && coord_count > 0)
        std::memcpy(m_triangle_coords.data() + coord_base, coords, sizeof(float) * static_cast<std::size_t>(coord_count));
    const int index_base = m_triangle_indices.size();
    m_triangle_indices.resize(index_base + index_count);
    if (m_triangle_indices.size() == index_base + index_count && index_count > 0)
        std::memcpy(m_triangle_indices.data() + index_base, indices,
                    sizeof(std::uint16_t) * static_cast<std::size_t>(index_count));
}

line_strip::line_strip(int style, const float* coords, int point_count) : m_style(style)
{
    m_coords.resize(point_count * 2);
    if (m_coords.size() == point_count * 2 && point_count > 0)
        std::memcpy(m_coords.data(), coords, sizeof(float) * static_cast<std::size_t>(point_count) * 2);
}

mesh_set::layer::~layer()
{
    // Slots of styles without geometry are null, which delete accepts.
    for (int k = 0; k < m_meshes.size(); ++k)
        delete m_meshes[k];
    for (int k = 0; k < m_line_strips.size(); ++k)
        delete m_line_strips[k];
}

void mesh_set::new_layer()
{
    m_layers.resize(m_layers.size() + 1);
}

// Makes the style's mesh in the last layer if it has none and keeps one already there. With 2
// slots and style 4 the list grows to 5; slots 2 and 3 stay null and only slot 4 gets a mesh.
void mesh_set::expand_styles_to_include(int style)
{
    if (style < 0 || m_layers.size() == 0)
        return;
    layer& current = m_layers.back();
    if (current.m_meshes.size() < style + 1)
    {
        const int old = current.m_meshes.size();
        current.m_meshes.resize(style + 1);
        for (int k = old; k < current.m_meshes.size(); ++k)
            current.m_meshes[k] = nullptr;
    }
    if (style < current.m_meshes.size() && !current.m_meshes[style])
        current.m_meshes[style] = new mesh();
}

mesh* mesh_set::get_mutable_mesh(int style)
{
    expand_styles_to_include(style);
    // The size is tested again because the list may not have grown to hold the style.
    if (style < 0 || m_layers.size() == 0 || style >= m_layers.back().m_meshes.size())
        return nullptr;
    return m_layers.back().m_meshes[style];
}

// Replaces the mesh's strip, unlike set_triangles, which appends.
void mesh_set::set_tri_strip(int style, const float* points, int point_count)
{
    mesh* target = get_mutable_mesh(style);
    if (!target)
        return;
    target->m_strip_coords.resize(point_count * 2);
    if (target->m_strip_coords.size() == point_count * 2 && point_count > 0)
        std::memcpy(target->m_strip_coords.data(), points, sizeof(float) * static_cast<std::size_t>(point_count) * 2);
}

void mesh_set::add_line_strip(int style, const float* points, int point_count)
{
    if (m_layers.size() == 0)
        return;
    // The layer owns the strip from here and deletes it in its destructor.
    m_layers.back().m_line_strips.push_back(new line_strip(style, points, point_count));
}

void mesh_set::output_cached_data(rt_file* out) const
{
    write_float(out, m_error_tolerance);
    write_u32(out, static_cast<std::uint32_t>(m_layers.size()));
    for (int l = 0; l < m_layers.size(); ++l)
    {
        const layer& current = m_layers[l];
        write_u32(out, static_cast<std::uint32_t>(current.m_meshes.size()));
        for (int k = 0; k < current.m_meshes.size(); ++k)
        {
            const mesh* m = current.m_meshes[k];
            // Null slots are written too, as a lone 0 byte, because a mesh's place in the list is
            // its fill style.
            const std::uint8_t present = m ? 1 : 0;
            out->write_bytes(&present, 1);
            if (!m)
                continue;
            write_array(out, m->m_strip_coords);
            write_array(out, m->m_triangle_coords);
            write_array(out, m->m_triangle_indices);
        }
        write_u32(out, static_cast<std::uint32_t>(current.m_line_strips.size()));
        for (int k = 0; k < current.m_line_strips.size(); ++k)
        {
            write_u32(out, static_cast<std::uint32_t>(current.m_line_strips[k]->m_style));
            write_array(out, current.m_line_strips[k]->m_coords);
        }
    }
}

// Layers are added after those the set already holds. The damaged flag is only ever raised here,
// so the caller has to clear it first.
bool mesh_set::input_cached_data(rt_file* in, bool* damaged)
{
    std::uint32_t layer_count = 0;
    if (!read_float(in, &m_error_tolerance) || !read_u32(in, &layer_count))
        return false;
    // Each layer takes at least 8 bytes, so a count the file cannot back
    // ends at the file's end.
    for (std::uint32_t l = 0; l < layer_count; ++l)
    {
        std::uint32_t mesh_count = 0;
        if (!read_u32(in, &mesh_count))
            return false;
        new_layer();
        if (m_layers.size() == 0)
            return false;
        layer& current = m_layers.back();
        for (std::uint32_t k = 0; k < mesh_count; ++k)
        {
            std::uint8_t present = 0;
            if (in->read_bytes(&present, 1) != 1)
                return false;
            // The slot is added and checked before the mesh is made, and the mesh is stored before
            // its arrays are read, so a failed read leaves it to the layer's destructor.
            current.m_meshes.push_back(nullptr);
            if (current.m_meshes.size() != static_cast<int>(k) + 1)
                return false;
            if (!present)
                continue;
            mesh* m = new mesh();
            current.m_meshes.back() = m;
            if (!read_array(in, &m->m_strip_coords) || !read_array(in, &m->m_triangle_coords) ||
                !read_array(in, &m->m_triangle_indices))
                return false;
            // Two floats make a point: 8 coordinates give 4 points, so indices 0 to 3 pass and 4
            // marks the set damaged. Reading goes on, which keeps the file position in step for
            // what follows.
            const int points = m->m_triangle_coords.size() / 2;
            for (int i = 0; i < m->m_triangle_indices.size(); ++i)
                if (m->m_triangle_indices[i] >= points)
                    *damaged = true;
        }
        std::uint32_t strip_count = 0;
        if (!read_u32(in, &strip_count))
            return false;
        for (std::uint32_t k = 0; k < strip_count; ++k)
        {
            std::uint32_t style = 0;
            if (!read_u32(in, &style))
                return false;
            line_strip* strip = new line_strip();
            current.m_line_strips.push_back(strip);
            // If the list did not take the strip, no layer owns it and it has to be deleted here.
            if (current.m_line_strips.size() == 0 || current.m_line_strips.back() != strip)
            {
                delete strip;
                return false;
            }
            // A style of -1 is stored as 0xFFFFFFFF and turns negative again in this cast, which
            // the next test relies on.
            strip->m_style = static_cast<int>(style);
            if (strip->m_style < 0)
                *damaged = true;
            if (!read_array(in, &strip->m_coords))
                return false;
        }
    }
    return true;
}

} // namespace flint
