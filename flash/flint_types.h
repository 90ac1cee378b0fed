// Geometry and colour: the 2x3 matrix, colour transform, rectangle, colour and
// point of movies. Coordinates are in twips (20 to a pixel). Computed matrix
// and colour-transform terms that are not finite become 0.
#pragma once

namespace flint
{

class stream;
class bit_cursor;
struct matrix;

struct point
{
    float m_x = 0;
    float m_y = 0;

    point() = default;
    point(float x, float y) : m_x(x), m_y(y) {}
    void twips_to_pixels();
    void pixels_to_twips();
    float get_length() const;
    bool bitwise_equal(const point& other) const;
};

struct rect
{
    float m_x_min = 0;
    float m_x_max = 0;
    float m_y_min = 0;
    float m_y_max = 0;

    void read(stream* in);
    void set_lerp(const rect& a, const rect& b, float t);
    void twips_to_pixels();
    void pixels_to_twips();
    // The bounding box of r's four corners mapped through m.
    void enclose_transformed_rect(const matrix& m, const rect& r);
    void print() const;
};

struct rgba
{
    int m_r = 255;
    int m_g = 255;
    int m_b = 255;
    int m_a = 255;

    rgba() = default;
    rgba(int r, int g, int b, int a) : m_r(r), m_g(g), m_b(b), m_a(a) {}
    void read_rgb(stream* in);
    void read_rgba(stream* in);
    // RGB for tags of type 22 and older, RGBA for later ones.
    void read(stream* in, int tag_type);
    void set_lerp(const rgba& a, const rgba& b, float t);
    void print() const;
    bool operator==(const rgba& o) const { return m_r == o.m_r && m_g == o.m_g && m_b == o.m_b && m_a == o.m_a; }
};

struct matrix
{
    float m_[2][3] = {{1, 0, 0}, {0, 1, 0}};

    static const matrix identity;

    void set_identity();
    void read(stream* in);
    void set_lerp(const matrix& a, const matrix& b, float t);
    bool does_flip() const;
    float get_determinant() const;
    // The argument is never this matrix itself.
    void set_inverse(const matrix& m);
    void transform_by_inverse(point* result, const point& p) const;
    // Replaces the rectangle by the bounding box of its mapped corners.
    void transform(rect* bound) const;
    void transform(point* result, const point& p) const;
    float get_rotation() const;
    void set_scale_rotation(float x_scale, float y_scale, float angle);
    float get_x_scale() const;
    float get_y_scale() const;
    // this = this x m: m is applied first.
    void concatenate(const matrix& m);
    void print() const;
};

struct cxform
{
    // Per channel (red, green, blue, alpha): multiplier, then additive term.
    float m_[4][2] = {{1, 0}, {1, 0}, {1, 0}, {1, 0}};

    static const cxform identity;

    void read_rgb(stream* in);
    void read_rgba(stream* in);
    // The record from bits in memory (valid as bit_cursor says): at most 16
    // bytes, plus the 8 a field's load reaches.
    void read(bit_cursor& bits, bool with_alpha);
    // The result applies c first, then this transform.
    void concatenate(const cxform& c);
    rgba transform(rgba c) const;
    void clamp();
    void print() const;
};

float fclamp(float x, float lo, float hi);

} // namespace flint
