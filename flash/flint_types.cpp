/*
 * Reads rectangles, colours, matrices and colour transforms from a movie's bit stream and does the
 * arithmetic on them: interpolation, composition, inversion and mapping. Matrix and
 * colour-transform records have two decoding paths, a run over the bits in memory when enough
 * bytes remain and field-by-field stream reads near the end of the data, and a change to a
 * record's layout must be made in both. Reads of these two start from identity, so parts missing
 * from a record keep neutral values. Rectangle mapping and inverse mapping both end in the point
 * transform, and mirror detection rests on the sign of the determinant.
 */
#include "flash/flint_types.h"

#include "flash/flint_log.h"
#include "flash/flint_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace flint
{

namespace
{

// Keeps one overflow or NaN from spreading through later products: a bad term becomes 0 and the
// other terms stay usable.
float filtered(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

const matrix matrix::identity;
const cxform cxform::identity;

float fclamp(float x, float lo, float hi)
{
    // The argument order matters for NaN: min(x, hi) returns the NaN, then max(lo, NaN) returns
    // lo, so the result stays in range whenever lo <= hi.
    return std::max(lo, std::min(x, hi));
}

// point

void point::twips_to_pixels()
{
    m_x /= 20.0f;
    m_y /= 20.0f;
}

void point::pixels_to_twips()
{
    m_x *= 20.0f;
    m_y *= 20.0f;
}

float point::get_length() const
{
    return std::sqrt(m_x * m_x + m_y * m_y);
}

bool point::bitwise_equal(const point& other) const
{
    // Compares representations, not values: 0 and -0 differ here, while two NaNs with the same
    // bits are equal.
    return std::memcmp(&m_x, &other.m_x, sizeof m_x) == 0 && std::memcmp(&m_y, &other.m_y, sizeof m_y) == 0;
}

// rect

void rect::read(stream* in)
{
    in->align();
    // One 5-bit width (0 to 31) serves all four fields, which are stored as x min, x max, y min, y
    // max.
    const int bits = static_cast<int>(in->read_uint(5));
    m_x_min = static_cast<float>(in->read_sint(bits));
    m_x_max = static_cast<float>(in->read_sint(bits));
    m_y_min = static_cast<float>(in->read_sint(bits));
    m_y_max = static_cast<float>(in->read_sint(bits));
}

void rect::set_lerp(const rect& a, const rect& b, float t)
{
    // t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
    m_x_min = a.m_x_min + t * (b.m_x_min - a.m_x_min);
    m_x_max = a.m_x_max + t * (b.m_x_max - a.m_x_max);
    m_y_min = a.m_y_min + t * (b.m_y_min - a.m_y_min);
    m_y_max = a.m_y_max + t * (b.m_y_max - a.m_y_max);
}

void rect::twips_to_pixels()
{
    m_x_min /= 20.0f;
    m_x_max /= 20.0f;
    m_y_min /= 20.0f;
    m_y_max /= 20.0f;
}

void rect::pixels_to_twips()
{
    m_x_min *= 20.0f;
    m_x_max *= 20.0f;
    m_y_min *= 20.0f;
    m_y_max *= 20.0f;
}

void rect::enclose_transformed_rect(const matrix& m, const rect& r)
{
    *this = r;
    // Works in place on the copy, so r may be this same rectangle.
    m.transform(this);
}

void rect::print() const
{
    log_msg("xmin = %g, ymin = %g, xmax = %g, ymax = %g\n", m_x_min / 20.0, m_y_min / 20.0, m_x_max / 20.0,
            m_y_max / 20.0);
}

// rgba

void rgba::read_rgb(stream* in)
{
    m_r = in->read_u8();
    m_g = in->read_u8();
    m_b = in->read_u8();
    // The record has no alpha byte, so the colour is opaque; read_rgba overwrites this with the
    // fourth byte.
    m_a = 255;
}

void rgba::read_rgba(stream* in)
{
    read_rgb(in);
    m_a = in->read_u8();
}

void rgba::read(stream* in, int tag_type)
{
    if (tag_type <= 22)
        read_rgb(in);
    else
        read_rgba(in);
}

void rgba::set_lerp(const rgba& a, const rgba& b, float t)
{
    const auto lerp = [t](int from, int to) {
        // Adding 0.5 before the truncation rounds to nearest: from 10 to 20 at t = 0.25 gives 12.5
        // + 0.5 = 13. With t in 0 to 1 and channels in 0 to 255 the mask changes nothing.
        return static_cast<int>(from + t * static_cast<float>(to - from) + 0.5f) & 0xFF;
    };
    m_r = lerp(a.m_r, b.m_r);
    m_g = lerp(a.m_g, b.m_g);
    m_b = lerp(a.m_b, b.m_b);
    m_a = lerp(a.m_a, b.m_a);
}

void rgba::print() const
{
    log_msg("rgba: %d %d %d %d\n", m_r, m_g, m_b, m_a);
}

// matrix

void matrix::set_identity()
{
    *this = identity;
}

void matrix::read(stream* in)
{
    in->align();
    // At most 203 bits (26 bytes), plus the 8 bytes a field's load reaches.
    if (in->has_bytes(34))
    {
        stream::bit_run bits(in);
        read_matrix(bits, this);
        bits.commit();
        return;
    }
    // Needed before the optional parts: without a scale part the diagonal stays 1, and without a
    // rotation part the off-diagonal terms stay 0.
    set_identity();
    if (in->read_bool())
    {
        const int bits = static_cast<int>(in->read_uint(5));
        // Scale and rotation terms are 16.16 fixed point: a raw 98304 becomes 1.5.
        m_[0][0] = filtered(static_cast<float>(in->read_sint(bits)) / 65536.0f);
        m_[1][1] = filtered(static_cast<float>(in->read_sint(bits)) / 65536.0f);
    }
    if (in->read_bool())
    {
        const int bits = static_cast<int>(in->read_uint(5));
        // The lower-left term comes first in the stream, then the upper-right one; swapping the
        // two reads would reverse rotations.
        m_[1][0] = filtered(static_cast<float>(in->read_sint(bits)) / 65536.0f);
        m_[0][1] = filtered(static_cast<float>(in->read_sint(bits)) / 65536.0f);
    }
    // The translation has no presence flag; a width of 0 means none. Its values are whole twips,
    // so they are not divided by 65536.
    const int bits = static_cast<int>(in->read_uint(5));
    if (bits > 0)
    {
        m_[0][2] = filtered(static_cast<float>(in->read_sint(bits)));
        m_[1][2] = filtered(static_cast<float>(in->read_sint(bits)));
    }
}

void matrix::set_lerp(const matrix& a, const matrix& b, float t)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            m_[i][j] = filtered(a.m_[i][j] + t * (b.m_[i][j] - a.m_[i][j]));
}

float matrix::get_determinant() const
{
    return m_[0][0] * m_[1][1] - m_[0][1] * m_[1][0];
}

bool matrix::does_flip() const
{
    return get_determinant() < 0;
}

void matrix::set_inverse(const matrix& m)
{
    const float det = m.get_determinant();
    if (det == 0.0f)
    {
        // A singular matrix has no inverse, so only its translation is undone.
        set_identity();
        m_[0][2] = -m.m_[0][2];
        m_[1][2] = -m.m_[1][2];
        return;
    }
    const float inv = 1.0f / det;
    m_[0][0] = filtered(m.m_[1][1] * inv);
    m_[1][1] = filtered(m.m_[0][0] * inv);
    m_[0][1] = filtered(-m.m_[0][1] * inv);
    m_[1][0] = filtered(-m.m_[1][0] * inv);
    // Uses the inverse's own linear terms, so those must be set first. For scale 2 and translation
    // 10 the determinant is 4, the inverse scale 2 / 4 = 0.5 and the translation -(0.5 x 10) = -5.
    m_[0][2] = filtered(-(m_[0][0] * m.m_[0][2] + m_[0][1] * m.m_[1][2]));
    m_[1][2] = filtered(-(m_[1][0] * m.m_[0][2] + m_[1][1] * m.m_[1][2]));
}

void matrix::transform_by_inverse(point* result, const point& p) const
{
    // The inverse is computed anew on each call; to map many points, build it once with
    // set_inverse.
    matrix inverse;
    inverse.set_inverse(*this);
    inverse.transform(result, p);
}

void matrix::transform(point* result, const point& p) const
{
    // The copy lets result and p be the same point; otherwise the second line would use the
    // already mapped x.
    const point in = p;
    result->m_x = m_[0][0] * in.m_x + m_[0][1] * in.m_y + m_[0][2];
    result->m_y = m_[1][0] * in.m_x + m_[1][1] * in.m_y + m_[1][2];
}

void matrix::transform(rect* bound) const
{
    const point corners[4] = {{bound->m_x_min, bound->m_y_min},
                              {bound->m_x_max, bound->m_y_min},
                              {bound->m_x_max, bound->m_y_max},
                              {bound->m_x_min, bound->m_y_max}};
    point mapped;
    transform(&mapped, corners[0]);
    // Starts from a mapped corner, not from zeros, which would stretch a box lying away from the
    // origin. All four corners count because a rotation can make any of them extreme: a quarter
    // turn (x to y, y to -x) takes x 0..10, y 0..20 to x -20..0, y 0..10.
    rect result{mapped.m_x, mapped.m_x, mapped.m_y, mapped.m_y};
    for (int k = 1; k < 4; ++k)
    {
        transform(&mapped, corners[k]);
        result.m_x_min = std::min(result.m_x_min, mapped.m_x);
        result.m_x_max = std::max(result.m_x_max, mapped.m_x);
        result.m_y_min = std::min(result.m_y_min, mapped.m_y);
        result.m_y_max = std::max(result.m_y_max, mapped.m_y);
    }
    *bound = result;
}

float matrix::get_rotation() const
{
    // For a mirrored matrix the x term's sign is undone first: with -1 and 1 on the diagonal the
    // angle is 0, not pi.
    const float a = does_flip() ? -m_[0][0] : m_[0][0];
    return std::atan2(m_[1][0], a);
}

void matrix::set_scale_rotation(float x_scale, float y_scale, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The scale applies before the rotation, so x_scale fills the first column and y_scale the
    // second. The translation column is left as it was.
    m_[0][0] = filtered(x_scale * c);
    m_[0][1] = filtered(-y_scale * s);
    m_[1][0] = filtered(x_scale * s);
    m_[1][1] = filtered(y_scale * c);
}

float matrix::get_x_scale() const
{
    const float length = std::sqrt(m_[0][0] * m_[0][0] + m_[0][1] * m_[0][1]);
    // Mirroring is reported as a negative x scale; get_y_scale never returns a negative value.
    return does_flip() ? -length : length;
}

float matrix::get_y_scale() const
{
    return std::sqrt(m_[1][1] * m_[1][1] + m_[1][0] * m_[1][0]);
}

void matrix::concatenate(const matrix& m)
{
    // Built apart because each row's later terms still need the old ones, and m may be this
    // matrix.
    matrix result;
    for (int i = 0; i < 2; ++i)
    {
        result.m_[i][0] = filtered(m_[i][0] * m.m_[0][0] + m_[i][1] * m.m_[1][0]);
        result.m_[i][1] = filtered(m_[i][0] * m.m_[0][1] + m_[i][1] * m.m_[1][1]);
        // m's translation passes through this matrix's linear part before its own is added: scale
        // 2 with translation 5, and m moving by 10, gives 2 x 10 + 5 = 25.
        result.m_[i][2] = filtered(m_[i][0] * m.m_[0][2] + m_[i][1] * m.m_[1][2] + m_[i][2]);
    }
    *this = result;
}

void matrix::print() const
{
    // The translation is shown in pixels, the linear terms as stored.
    for (int i = 0; i < 2; ++i)
        log_msg("| %4.4f %4.4f %4.4f |\n", m_[i][0], m_[i][1], m_[i][2] / 20.0);
}

// cxform

namespace
{

// CXFORM and CXFORMWITHALPHA: the same record over 3 or 4 channels.
void read_cxform_record(cxform* c, stream* in, int channels)
{
    in->align();
    // At most 6 + 8 x 15 bits (16 bytes), plus the 8 bytes a field's load reaches.
    if (in->has_bytes(24))
    {
        stream::bit_run run(in);
        c->read(run, channels == 4);
        run.commit();
        return;
    }
    // The add flag comes before the multiply flag, yet the multipliers come before the additive
    // terms. Both groups share one 4-bit width.
    const bool has_add = in->read_bool();
    const bool has_mult = in->read_bool();
    const int bits = static_cast<int>(in->read_uint(4));
    *c = cxform::identity;
    if (has_mult)
        for (int k = 0; k < channels; ++k)
            c->m_[k][0] = filtered(static_cast<float>(in->read_sint(bits)) / 256.0f);
    if (has_add)
        for (int k = 0; k < channels; ++k)
            c->m_[k][1] = filtered(static_cast<float>(in->read_sint(bits)));
}

} // namespace

void cxform::read(bit_cursor& cursor, bool with_alpha)
{
    // Reads through a copy; the caller's cursor moves past the record only at the end. There is no
    // alignment here, so the cursor must already stand at the record's first bit.
    bit_cursor run = cursor;
    // Fields of at most 15 bits give finite terms, and scaling by a power of
    // two is exact: the terms of the stream's field-by-field reads.
    const int channels = with_alpha ? 4 : 3;
    const bool has_add = run.read_bool();
    const bool has_mult = run.read_bool();
    const int bits = static_cast<int>(run.read_uint(4));
    *this = identity;
    if (has_mult)
        for (int k = 0; k < channels; ++k)
            m_[k][0] = static_cast<float>(run.read_sint(bits)) * (1.0f / 256.0f);
    if (has_add)
        for (int k = 0; k < channels; ++k)
            m_[k][1] = static_cast<float>(run.read_sint(bits));
    cursor = run;
}

void cxform::read_rgb(stream* in)
{
    read_cxform_record(this, in, 3);
}

void cxform::read_rgba(stream* in)
{
    read_cxform_record(this, in, 4);
}

void cxform::concatenate(const cxform& c)
{
    for (int k = 0; k < 4; ++k)
    {
        // The additive term must be updated first, as it needs the old multiplier. With this (0.5,
        // 10) and c (0.5, 20) the result is (0.25, 20): 100 becomes 45, the same as 100 to 70 to
        // 45 in two steps.
        m_[k][1] = filtered(m_[k][1] + m_[k][0] * c.m_[k][1]);
        m_[k][0] = filtered(m_[k][0] * c.m_[k][0]);
    }
}

rgba cxform::transform(rgba c) const
{
    const auto channel = [](int value, const float* term) {
        // Clamping comes before the conversion, so the int is always 0 to 255. The fraction is
        // dropped: 255 x 0.5 gives 127.
        return static_cast<int>(fclamp(static_cast<float>(value) * term[0] + term[1], 0.0f, 255.0f));
    };
    return rgba(channel(c.m_r, m_[0]), channel(c.m_g, m_[1]), channel(c.m_b, m_[2]), channel(c.m_a, m_[3]));
}

void cxform::clamp()
{
    for (int k = 0; k < 4; ++k)
    {
        // After this a multiplier can only dim a channel, and an additive term can shift it by at
        // most its full range.
        m_[k][0] = filtered(fclamp(m_[k][0], 0.0f, 1.0f));
        m_[k][1] = filtered(fclamp(m_[k][1], -255.0f, 255.0f));
    }
}

void cxform::print() const
{
    log_msg("    *         +\n");
    for (int k = 0; k < 4; ++k)
        log_msg("| %4.4f %4.4f|\n", m_[k][0], m_[k][1]);
}

} // namespace flint
