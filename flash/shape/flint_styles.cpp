/*
 * Turns the fill and line style records of a shape tag into state that can be selected on the
 * render handler. Reading stores inverted matrices, which take shape coordinates to image pixels,
 * and for gradients also the stops and an image made from them. Applying a fill hands over the
 * colour or the image with its matrix, and builds a gradient image first if none is held. Blending
 * rewrites a style from two others and drops its gradient image, so the next apply builds one from
 * the blended stops.
 */
#include "flash/shape/flint_styles.h"

#include "flash/base/image.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_character_def.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_render.h"

#include <cmath>

namespace flint
{

namespace
{

float style_finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Zeroes each NaN or infinite element, so that one bad value from a file matrix does not spread
// through later products.
void clean(matrix* m)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            m->m_[i][j] = style_finite(m->m_[i][j]);
}

// Reads a gradient body: the stop count in the low four bits, then the
// stops.
void read_gradient_stops(stream* in, int tag_type, array<gradient_record>* stops)
{
    // The mask limits the count to 15 and drops the upper bits: 0x43 gives 3 stops.
    const int count = in->read_u8() & 0x0F;
    stops->resize(count);
    // Runs to the array's own size rather than to count, so it never writes past what resize
    // really provided.
    for (int k = 0; k < stops->size(); ++k)
        (*stops)[k].read(in, tag_type);
}

} // namespace

fill_style::fill_style() = default;
fill_style::fill_style(const fill_style& other) = default;
fill_style& fill_style::operator=(const fill_style& other) = default;
fill_style::~fill_style() = default;

void gradient_record::read(stream* in, int tag_type)
{
    m_ratio = in->read_u8();
    m_color.read(in, tag_type);
}

// The factors are concatenated in reverse of the order a point meets them: inverse, scale, then
// offset. For a linear gradient, x = -16384 in gradient space becomes -128 and then 0, and 16384
// becomes 256, the image's width. A radial one maps the same range to 0 to 64 on both axes.
matrix fill_style::gradient_matrix_from(const matrix& m, int type)
{
    // Shape space to the pixels of the gradient image: S(inverse(M) p).
    const bool radial = type == RADIAL_GRADIENT;
    matrix result;
    matrix step;
    step.m_[0][2] = radial ? 32.0f : 128.0f;
    step.m_[1][2] = radial ? 32.0f : 0.0f;
    result.concatenate(step);
    clean(&result);
    // Clears the offset left in step; otherwise it would be applied a second time along with the
    // scale.
    step.set_identity();
    step.m_[0][0] = step.m_[1][1] = radial ? 1.0f / 512.0f : 1.0f / 128.0f;
    result.concatenate(step);
    clean(&result);
    matrix inverse;
    inverse.set_inverse(m);
    result.concatenate(inverse);
    clean(&result);
    return result;
}

// The fields must be read in record order, since each read moves the stream on to the next. A type
// that matches no branch consumes only its type byte.
void fill_style::read(stream* in, int tag_type, movie_definition_sub* definition)
{
    m_type = in->read_u8();
    if (m_type == SOLID)
    {
        m_color.read(in, tag_type);
    }
    else if (m_type == LINEAR_GRADIENT || m_type == RADIAL_GRADIENT || m_type == FOCAL_GRADIENT)
    {
        // A focal gradient is drawn as the radial gradient of its stops: the
        // nearest form the gradient images have. Its stops are always RGBA,
        // and its focal point follows them.
        const bool focal = m_type == FOCAL_GRADIENT;
        matrix m;
        m.read(in);
        m_gradient_matrix = gradient_matrix_from(m, focal ? RADIAL_GRADIENT : m_type);
        read_gradient_stops(in, focal ? 83 : tag_type, &m_gradients);
        // The focal point is not used, but its two bytes must be consumed or the next record would
        // start too early.
        if (focal)
            in->read_u16();
        if (m_gradients.size() > 0)
            m_color = m_gradients[0].m_color;
        // Has to come after the type and stops are set, because create_gradient_bitmap samples
        // them. Without a definition the real image is made at once.
        bitmap_info* image = definition && definition->get_create_bitmaps() != 0
                                 ? render::create_bitmap_info_empty()
                                 : create_gradient_bitmap();
        m_gradient_bitmap = image;
    }
    else if (m_type >= BITMAP_REPEAT && m_type <= BITMAP_CLAMP_HARD)
    {
        const int id = in->read_u16();
        m_bitmap_character = definition ? definition->get_bitmap_character(id) : nullptr;
        matrix m;
        m.read(in);
        m_bitmap_matrix.set_inverse(m);
    }
}

// Finds the first stop after stop 0 whose ratio is not below the position and blends from the stop
// before it. With ratios 0, 100 and 200, position 150 skips 100 and gives f = 50 / 100 = 0.5.
// Positions before the first or past the last stop take that stop's colour.
rgba fill_style::sample_gradient(int position) const
{
    const int count = m_gradients.size();
    if (count == 0)
        return m_color;
    if (position < m_gradients[0].m_ratio)
        return m_gradients[0].m_color;
    for (int i = 1; i < count; ++i)
    {
        const gradient_record& high = m_gradients[i];
        if (high.m_ratio < position)
            continue;
        const gradient_record& low = m_gradients[i - 1];
        // Two stops with the same ratio would divide by zero; the lower one's colour is taken
        // instead.
        const float f = high.m_ratio == low.m_ratio ? 0.0f
                                                    : static_cast<float>(position - low.m_ratio) /
                                                          static_cast<float>(high.m_ratio - low.m_ratio);
        rgba result;
        result.set_lerp(low.m_color, high.m_color, f);
        return result;
    }
    return m_gradients[count - 1].m_color;
}

bitmap_info* fill_style::create_gradient_bitmap() const
{
    // A gradient without stops has nothing to sample: no image, and apply
    // selects no fill.
    if ((m_type != LINEAR_GRADIENT && m_type != RADIAL_GRADIENT && m_type != FOCAL_GRADIENT) ||
        m_gradients.size() == 0)
        return nullptr;
    const bool radial = m_type != LINEAR_GRADIENT;
    const int width = radial ? 64 : 256;
    const int height = radial ? 64 : 1;
    image_rgba* image = create_rgba(width, height);
    if (!image)
        return nullptr;
    const float r = (64 - 1) * 0.5f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            int position = x;
            if (radial)
            {
                const float dx = (static_cast<float>(x) - r) / r;
                const float dy = (static_cast<float>(y) - r) / r;
                // The distance is 1 at the middle of each side, which gives 255. A corner is about
                // 1.414 away, giving 361, so it is clamped to the last position.
                position = static_cast<int>(std::floor(std::sqrt(dx * dx + dy * dy) * 255.5f));
                if (position > 255)
                    position = 255;
            }
            const rgba c = sample_gradient(position);
            image->set_pixel(x, y, static_cast<std::uint8_t>(c.m_r), static_cast<std::uint8_t>(c.m_g),
                             static_cast<std::uint8_t>(c.m_b), static_cast<std::uint8_t>(c.m_a));
        }
    bitmap_info* result = render::create_bitmap_info_rgba(image);
    delete image;
    return result;
}

void fill_style::apply(int fill_side, float) const
{
    render_handler* handler = get_render_handler();
    if (!handler)
        return;
    if (m_type == SOLID)
    {
        handler->fill_style_color(fill_side, m_color);
    }
    else if (m_type == LINEAR_GRADIENT || m_type == RADIAL_GRADIENT || m_type == FOCAL_GRADIENT)
    {
        // Empty after set_lerp, or when reading produced no image. A gradient without stops gets
        // null again here and ends up disabled.
        if (!m_gradient_bitmap)
        {
            m_gradient_bitmap = create_gradient_bitmap();
        }
        if (m_gradient_bitmap)
            handler->fill_style_bitmap(fill_side, m_gradient_bitmap.get_ptr(), m_gradient_matrix,
                                       render_handler::WRAP_CLAMP);
        else
            handler->fill_style_disable(fill_side);
    }
    else if (bitmap_info* image = m_bitmap_character ? m_bitmap_character->get_bitmap_info() : nullptr)
    {
        handler->fill_style_bitmap(fill_side, image, m_bitmap_matrix,
                                   m_type == BITMAP_REPEAT_HARD ? render_handler::WRAP_REPEAT
                                                                : render_handler::WRAP_CLAMP);
    }
    else
    {
        // Nothing to draw with: the fill selected before (perhaps another
        // movie's) must not paint this one.
        handler->fill_style_disable(fill_side);
    }
}

void fill_style::set_lerp(const fill_style& a, const fill_style& b, float t)
{
    m_type = a.m_type;
    m_color.set_lerp(a.m_color, b.m_color, t);
    m_gradient_matrix.set_lerp(a.m_gradient_matrix, b.m_gradient_matrix, t);
    // Bounded by all three stop arrays, so unequal counts cannot index past an end; surplus stops
    // of this style stay unchanged.
    for (int i = 0; i < m_gradients.size() && i < a.m_gradients.size() && i < b.m_gradients.size(); ++i)
    {
        const float ratio = a.m_gradients[i].m_ratio + t * static_cast<float>(b.m_gradients[i].m_ratio -
                                                                             a.m_gradients[i].m_ratio);
        // Adding 0.5 rounds to the nearest ratio: 10 and 21 at t = 0.5 give 15.5, stored as 16.
        m_gradients[i].m_ratio = static_cast<std::uint8_t>(static_cast<int>(ratio + 0.5f));
        m_gradients[i].m_color.set_lerp(a.m_gradients[i].m_color, b.m_gradients[i].m_color, t);
    }
    // The held image shows the stops from before this blend; while it stayed set, apply would go
    // on drawing it.
    m_gradient_bitmap = nullptr;
    // Bitmaps are not blended: a's is used at every t, and only the matrix moves.
    m_bitmap_character = a.m_bitmap_character;
    m_bitmap_matrix.set_lerp(a.m_bitmap_matrix, b.m_bitmap_matrix, t);
}

void line_style::read(stream* in, int tag_type, movie_definition_sub* definition)
{
    m_width = in->read_u16();
    // Other tags store just a width and a colour, so the remaining members keep their values.
    if (tag_type != 83)
    {
        m_color.read(in, tag_type);
        return;
    }
    m_start_cap = static_cast<std::uint8_t>(in->read_uint(2));
    m_join = static_cast<std::uint8_t>(in->read_uint(2));
    m_has_fill = in->read_bool();
    m_no_h_scale = in->read_bool();
    m_no_v_scale = in->read_bool();
    m_pixel_hinting = in->read_bool();
    // Unused bits, read to keep the flags in step: 2 + 2 + 4 single bits, then 5 + 1 + 2, make two
    // whole bytes.
    in->read_uint(5);
    m_no_close = in->read_bool();
    m_end_cap = static_cast<std::uint8_t>(in->read_uint(2));
    // The limit is present in the record only for this join value; reading it for another would
    // consume part of the colour or fill.
    if (m_join == 2)
        m_miter_limit = in->read_u16();
    if (m_has_fill)
        m_fill.read(in, tag_type, definition);
    else
        m_color.read_rgba(in);
}

void line_style::apply(float) const
{
    render_handler* handler = get_render_handler();
    if (!handler)
        return;
    handler->line_style_color(m_color);
    handler->line_style_width(static_cast<float>(m_width));
}

} // namespace flint
