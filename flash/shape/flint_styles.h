// The fill and line styles of shapes: how their records are read for each
// shape tag version, how gradient images are made, how a style is selected
// on the render handler before a mesh or a line strip is drawn, and how two
// styles blend for morph shapes.
#pragma once

#include "flash/base/container.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"

#include <cstdint>

namespace flint
{

class stream;
class movie_definition_sub;
class bitmap_info;
class bitmap_character_def;

class base_fill_style
{
public:
    virtual ~base_fill_style() = default;
    virtual void apply(int fill_side, float ratio) const = 0;
};

class base_line_style
{
public:
    virtual ~base_line_style() = default;
    virtual void apply(float ratio) const = 0;
};

struct gradient_record
{
    std::uint8_t m_ratio = 0;
    rgba m_color;

    // The ratio, then an RGB colour (tag types up to 22) or an RGBA one.
    void read(stream* in, int tag_type);
};

class fill_style : public base_fill_style
{
public:
    enum
    {
        SOLID = 0x00,
        LINEAR_GRADIENT = 0x10,
        RADIAL_GRADIENT = 0x12,
        FOCAL_GRADIENT = 0x13,
        BITMAP_REPEAT = 0x40,
        BITMAP_CLAMP = 0x41,
        BITMAP_REPEAT_HARD = 0x42,
        BITMAP_CLAMP_HARD = 0x43,
    };

    // Copies share the gradient image and the bitmap.
    fill_style();
    fill_style(const fill_style& other);
    fill_style& operator=(const fill_style& other);
    ~fill_style() override;

    // One fill style record; the movie definition gives bitmap fills their
    // bitmaps and may be null.
    void read(stream* in, int tag_type, movie_definition_sub* definition);
    void apply(int fill_side, float ratio) const override;
    // The gradient's image (256 x 1 linear, 64 x 64 radial), not yet held by
    // anybody. Null for a fill that is no gradient or has no stops.
    bitmap_info* create_gradient_bitmap() const;
    // The gradient's colour at a position of 0 to 255.
    rgba sample_gradient(int position) const;
    // This style becomes the blend of a and b at t; its own stop count must
    // already be a's and b's.
    void set_lerp(const fill_style& a, const fill_style& b, float t);

    // The gradient matrix of a gradient whose file matrix is m.
    static matrix gradient_matrix_from(const matrix& m, int type);

    int m_type = SOLID;
    rgba m_color;
    matrix m_gradient_matrix;
    array<gradient_record> m_gradients;
    // Built on demand, so the style's const apply may fill it.
    mutable smart_ptr<bitmap_info> m_gradient_bitmap;
    smart_ptr<bitmap_character_def> m_bitmap_character;
    matrix m_bitmap_matrix;
};

class line_style : public base_line_style
{
public:
    void read(stream* in, int tag_type, movie_definition_sub* definition);
    void apply(float ratio) const override;

    std::uint16_t m_width = 0;
    rgba m_color;
    fill_style m_fill;
    std::uint8_t m_start_cap = 0;
    std::uint8_t m_join = 0;
    bool m_has_fill = false;
    bool m_no_h_scale = false;
    bool m_no_v_scale = false;
    bool m_pixel_hinting = false;
    bool m_no_close = false;
    std::uint8_t m_end_cap = 0;
    std::uint16_t m_miter_limit = 0;
};

} // namespace flint
