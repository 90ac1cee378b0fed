/*
 * Gives scripts objects for 2D matrices, points and colour changes, and lets them read and alter
 * the placement and colours of a character. Each constructor fills its object with native methods,
 * which find their object again by casting the call's "this" and do nothing if the cast fails.
 * Matrix, Point and ColorTransform are plain values: changing one touches no character. Color and
 * Transform hold a target and write to it, so they check on each use that it still exists. Numbers
 * from scripts can be NaN or infinite, and finite_or_zero keeps such values out of matrix and
 * colour cells.
 */
#include "flash/player/flint_transform.h"

#include "flash/script/flint_environment.h"
#include "flash/script/flint_standard.h"

#include <cmath>

namespace flint
{

namespace
{

// The check comes after narrowing, because a double can be finite and still lie beyond the range
// of a float. NaN and infinity give 0 as well.
float finite_or_zero(double v)
{
    const float f = static_cast<float>(v);
    return std::isfinite(f) ? f : 0.0f;
}

// Passes NaN and infinity through. The matrix methods rely on product to clear them, cell by cell.
float arg_float(const fn_call& call, int k)
{
    return static_cast<float>(call.arg(k).to_number());
}

player* player_of(const fn_call& call)
{
    return call.env ? call.env->get_player() : nullptr;
}

// a x b: b applies first, then a; cells that are not finite become 0.
matrix product(const matrix& a, const matrix& b)
{
    matrix c;
    c.m_[0][0] = finite_or_zero(a.m_[0][0] * b.m_[0][0] + a.m_[0][1] * b.m_[1][0]);
    c.m_[0][1] = finite_or_zero(a.m_[0][0] * b.m_[0][1] + a.m_[0][1] * b.m_[1][1]);
    c.m_[0][2] = finite_or_zero(a.m_[0][0] * b.m_[0][2] + a.m_[0][1] * b.m_[1][2] + a.m_[0][2]);
    c.m_[1][0] = finite_or_zero(a.m_[1][0] * b.m_[0][0] + a.m_[1][1] * b.m_[1][0]);
    c.m_[1][1] = finite_or_zero(a.m_[1][0] * b.m_[0][1] + a.m_[1][1] * b.m_[1][1]);
    c.m_[1][2] = finite_or_zero(a.m_[1][0] * b.m_[0][2] + a.m_[1][1] * b.m_[1][2] + a.m_[1][2]);
    return c;
}

as_matrix* matrix_this(const fn_call& call)
{
    return cast_to<as_matrix>(call.this_ptr);
}

void matrix_translate(const fn_call& call)
{
    as_matrix* m = matrix_this(call);
    if (!m || call.nargs < 2)
        return;
    // Just the translation cells are written; the others keep what the default constructor gives
    // them.
    matrix t;
    t.m_[0][2] = arg_float(call, 0);
    t.m_[1][2] = arg_float(call, 1);
    // The new step is the left factor, so it acts after what the matrix already does. The other
    // methods that add a step keep the same order.
    m->m_matrix = product(t, m->m_matrix);
}

void matrix_rotate(const fn_call& call)
{
    as_matrix* m = matrix_this(call);
    if (!m || call.nargs < 1)
        return;
    matrix r;
    r.set_scale_rotation(1, 1, arg_float(call, 0));
    m->m_matrix = product(r, m->m_matrix);
}

void matrix_scale(const fn_call& call)
{
    as_matrix* m = matrix_this(call);
    if (!m || call.nargs < 2)
        return;
    matrix s;
    s.set_scale_rotation(arg_float(call, 0), arg_float(call, 1), 0);
    // Scaling also stretches an earlier translation. With a translation of 10 in x and a scale of
    // 2, cell [0][2] becomes 2 * 10 = 20, so x = 3 maps to 2 * 3 + 20 = 26, the same as (3 + 10) *
    // 2.
    m->m_matrix = product(s, m->m_matrix);
}

void matrix_concat(const fn_call& call)
{
    as_matrix* m = matrix_this(call);
    const as_matrix* other = call.nargs >= 1 ? cast_to<as_matrix>(call.arg(0).to_object()) : nullptr;
    if (!m || !other)
        return;
    // The argument acts after this matrix. Passing the matrix to itself works, since product
    // builds a new matrix before the assignment.
    m->m_matrix = product(other->m_matrix, m->m_matrix);
}

void matrix_clone(const fn_call& call)
{
    if (as_matrix* m = matrix_this(call))
        call.result->set_as_object(new as_matrix(player_of(call), m->m_matrix));
}

void matrix_invert(const fn_call& call)
{
    if (as_matrix* m = matrix_this(call))
    {
        // The inverse is computed from a copy, so that its input is not overwritten while it is
        // being read.
        const matrix old = m->m_matrix;
        m->m_matrix.set_inverse(old);
    }
}

void matrix_transform_point(const fn_call& call)
{
    as_matrix* m = matrix_this(call);
    const as_point* p = call.nargs >= 1 ? cast_to<as_point>(call.arg(0).to_object()) : nullptr;
    if (!m || !p)
        return;
    // The translation column is added after the linear part, and the answer is a new point; the
    // argument stays as it is.
    const matrix& c = m->m_matrix;
    call.result->set_as_object(new as_point(player_of(call), c.m_[0][0] * p->m_x + c.m_[0][1] * p->m_y + c.m_[0][2],
                                            c.m_[1][0] * p->m_x + c.m_[1][1] * p->m_y + c.m_[1][2]));
}

// The point a method was called on and its point argument, when both are
// points.
bool point_pair(const fn_call& call, as_point** self, const as_point** other)
{
    *self = cast_to<as_point>(call.this_ptr);
    *other = call.nargs >= 1 ? cast_to<as_point>(call.arg(0).to_object()) : nullptr;
    return *self && *other;
}

void point_add(const fn_call& call)
{
    as_point* p = nullptr;
    const as_point* q = nullptr;
    if (point_pair(call, &p, &q))
        call.result->set_as_object(new as_point(player_of(call), p->m_x + q->m_x, p->m_y + q->m_y));
}

void point_subtract(const fn_call& call)
{
    as_point* p = nullptr;
    const as_point* q = nullptr;
    if (point_pair(call, &p, &q))
        call.result->set_as_object(new as_point(player_of(call), p->m_x - q->m_x, p->m_y - q->m_y));
}

void point_normalize(const fn_call& call)
{
    as_point* p = cast_to<as_point>(call.this_ptr);
    if (!p || call.nargs < 1)
        return;
    const float n = arg_float(call, 0);
    // Scales the point in place to length n. (3, 4) has length 5, so n = 10 multiplies both parts
    // by 2 and gives (6, 8). The length is taken before either part changes; a negative n turns
    // the point round.
    const float length = std::sqrt(p->m_x * p->m_x + p->m_y * p->m_y);
    // A point of length 0 has no direction to keep: it stays where it is.
    if (n == 0 || length == 0)
        return;
    p->m_x *= n / length;
    p->m_y *= n / length;
}

void add_method(as_object* object, const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    object->builtin_member(name, value);
}

// Writing a character's colour multipliers through its custom block.
void write_cxform(character* target, const cxform& cx)
{
    if (target)
        target->set_cxform(cx);
}

// ceil(255 x multiplier) as an unsigned byte: negative gives 0, larger
// values keep their low 8 bits.
unsigned multiplier_byte(float multiplier)
{
    // In floats: 128/255 as a float times 255 must give 128 again.
    const float m = std::ceil(255.0f * multiplier);
    // Phrased as "not greater than 0" so that NaN ends here too. Casting NaN or a negative float
    // to unsigned has no defined result.
    if (!(m > 0))
        return 0;
    // The bound is 2 to the power 32, the first value a 32-bit unsigned cannot hold, so the cast
    // below stays within range.
    if (m >= 4294967296.0f)
        return 0xFF;
    // A multiplier of 0.5 gives 127.5, rounded up to 128. A multiplier of 2 gives 510, whose low 8
    // bits are 254.
    return static_cast<unsigned>(m) & 0xFF;
}

as_color* color_this(const fn_call& call)
{
    return cast_to<as_color>(call.this_ptr);
}

void color_get_rgb(const fn_call& call)
{
    as_color* color = color_this(call);
    character* target = color ? color->target() : nullptr;
    if (!target)
        return;
    const cxform& cx = target->get_cxform();
    // Packs red, green and blue into one number. Multipliers 1, 0.5 and 0 give bytes 255, 128 and
    // 0, so 255 * 65536 + 128 * 256 = 16744448, which is 0xFF8000.
    call.result->set_double(multiplier_byte(cx.m_[0][0]) * 65536.0 + multiplier_byte(cx.m_[1][0]) * 256.0 +
                            multiplier_byte(cx.m_[2][0]));
}

void color_set_rgb(const fn_call& call)
{
    as_color* color = color_this(call);
    character* target = color ? color->target() : nullptr;
    if (!target || call.nargs < 1)
        return;
    const int v = to_script_int(call.arg(0).to_number());
    // Starts from the current colours so that the alpha multiplier and all offsets survive; just
    // three multipliers are replaced.
    cxform cx = target->get_cxform();
    // Masking after the shift also makes negative numbers work, as it drops the copies of the sign
    // bit. 0xFF8000 gives 255, 128 and 0, so multipliers of 1, about 0.502 and 0.
    cx.m_[0][0] = static_cast<float>((v >> 16) & 255) / 255.0f;
    cx.m_[1][0] = static_cast<float>((v >> 8) & 255) / 255.0f;
    cx.m_[2][0] = static_cast<float>(v & 255) / 255.0f;
    write_cxform(target, cx);
}

const char* const k_channel_a[4] = {"ra", "ga", "ba", "aa"};
const char* const k_channel_b[4] = {"rb", "gb", "bb", "ab"};

void color_get_transform(const fn_call& call)
{
    as_color* color = color_this(call);
    character* target = color ? color->target() : nullptr;
    if (!target)
        return;
    const cxform& cx = target->get_cxform();
    smart_ptr<as_object> result = new as_object(player_of(call));
    for (int c = 0; c < 4; ++c)
    {
        const unsigned m = multiplier_byte(cx.m_[c][0]);
        // The percentage comes from the rounded byte, not from the multiplier itself: 0.5 becomes
        // byte 128 and reads as about 50.2.
        result->set_member(k_channel_a[c], as_value(static_cast<float>(m) / 255.0f * 100.0f));
        result->set_member(k_channel_b[c], as_value(static_cast<int>(m)));
    }
    call.result->set_as_object(result.get_ptr());
}

// Works from the colours saved when the Color object was made, not from the current ones. A
// repeated call with the same values therefore gives the same result, and a channel missing from
// the argument returns to its saved multiplier.
void color_set_transform(const fn_call& call)
{
    as_color* color = color_this(call);
    character* target = color ? color->target() : nullptr;
    as_object* given = call.nargs >= 1 ? call.arg(0).to_object() : nullptr;
    if (!target || !given)
        return;
    // The member reads below may run script code that drops the argument or the Color object
    // itself, so both are held until the end.
    smart_ptr<as_object> hold(given);
    smart_ptr<as_color> keep(color);
    cxform cx = color->saved();
    for (int c = 0; c < 4; ++c)
    {
        as_value v;
        // The percentage name takes precedence: the second name of a channel is read when the
        // first is absent. With a saved multiplier of 0.8, a value of 50 gives 0.4.
        if (given->get_member(k_channel_a[c], &v))
            cx.m_[c][0] = finite_or_zero(color->saved().m_[c][0] * (static_cast<float>(v.to_number()) / 100.0f));
        else if (given->get_member(k_channel_b[c], &v))
            cx.m_[c][0] = finite_or_zero(static_cast<float>(v.to_number()) / 255.0f);
    }
    // The get_member calls above may run scripts that removed the target.
    write_cxform(color->target(), cx);
}

// Built by the first lookup in get_color_transform_member and shared by all ColorTransform
// objects.
stringi_hash<int>* s_color_transform_member_map = nullptr;

// Releases the member map at program exit.
struct color_transform_map_release
{
    ~color_transform_map_release()
    {
        delete s_color_transform_member_map;
        // Reset to null so that a lookup later during exit would build a new map and not touch the
        // freed one.
        s_color_transform_member_map = nullptr;
    }
} s_color_transform_map_release;

// The cell of a member number from 1 to 8: multipliers first, then offsets.
float& cell(cxform& cx, int member)
{
    return member <= CT_ALPHA_MULTIPLIER ? cx.m_[member - CT_RED_MULTIPLIER][0] : cx.m_[member - CT_RED_OFFSET][1];
}

} // namespace

// ---- Matrix and Point

as_matrix::as_matrix(player* owner, const matrix& m) : as_object(owner), m_matrix(m)
{
    add_method(this, "translate", matrix_translate);
    add_method(this, "rotate", matrix_rotate);
    add_method(this, "scale", matrix_scale);
    add_method(this, "concat", matrix_concat);
    add_method(this, "clone", matrix_clone);
    add_method(this, "invert", matrix_invert);
    add_method(this, "transformPoint", matrix_transform_point);
}

as_point::as_point(player* owner, float x, float y) : as_object(owner), m_x(x), m_y(y)
{
    add_method(this, "add", point_add);
    add_method(this, "subtract", point_subtract);
    add_method(this, "normalize", point_normalize);
}

// The length is worked out from x and y on each read and is not stored, so it cannot fall out of
// step when either changes.
bool as_point::get_member(const rt_stringi& name, as_value* result)
{
    if (name == "x")
        result->set_double(m_x);
    else if (name == "y")
        result->set_double(m_y);
    else if (name == "length")
        result->set_double(std::sqrt(m_x * m_x + m_y * m_y));
    else
        return as_object::get_member(name, result);
    return true;
}

bool as_point::set_member(const rt_stringi& name, const as_value& value)
{
    if (name == "x")
        m_x = static_cast<float>(value.to_number());
    else if (name == "y")
        m_y = static_cast<float>(value.to_number());
    else
        return as_object::set_member(name, value);
    return true;
}

void as_global_matrix_ctor(const fn_call& call)
{
    smart_ptr<as_matrix> m = new as_matrix(player_of(call));
    // Argument order: m00, m01, m10, m11, then the translation.
    static const int row[6] = {0, 0, 1, 1, 0, 1};
    static const int column[6] = {0, 1, 0, 1, 2, 2};
    // The two tables turn an argument's position into its cell: k = 1 goes to [0][1], k = 4 to
    // [0][2]. Arguments past the sixth are ignored, and cells without an argument keep their
    // default.
    for (int k = 0; k < call.nargs && k < 6; ++k)
        m->m_matrix.m_[row[k]][column[k]] = finite_or_zero(call.arg(k).to_number());
    call.result->set_as_object(m.get_ptr());
}

void as_global_point_ctor(const fn_call& call)
{
    float x = 0, y = 0;
    // Any argument count other than two gives the point (0, 0), so a single x is not used.
    if (call.nargs == 2)
    {
        x = arg_float(call, 0);
        y = arg_float(call, 1);
    }
    call.result->set_as_object(new as_point(player_of(call), x, y));
}

// ---- Color

as_color::as_color(player* owner, character* target) : as_object(owner), m_target(target)
{
    if (target)
        m_saved = target->get_cxform();
    add_method(this, "getRGB", color_get_rgb);
    add_method(this, "setRGB", color_set_rgb);
    add_method(this, "getTransform", color_get_transform);
    add_method(this, "setTransform", color_set_transform);
    as_value ctor;
    ctor.set_as_c_function(as_global_color_ctor);
    set_ctor(ctor);
}

character* as_color::target()
{
    // Null means that the target is gone. Callers ask again after anything that may run scripts
    // and must not keep the pointer across it.
    character* target = m_target.get_ptr();
    if (!target)
        m_target = nullptr;
    return target;
}

void as_global_color_ctor(const fn_call& call)
{
    // Without exactly one argument that is a character, the call's result is left untouched and no
    // Color object is made.
    if (call.nargs != 1)
        return;
    if (character* target = cast_to<character>(call.arg(0).to_object()))
        call.result->set_as_object(new as_color(player_of(call), target));
}

// ---- ColorTransform

int get_color_transform_member(const rt_stringi& name)
{
    if (!s_color_transform_member_map)
    {
        s_color_transform_member_map = new stringi_hash<int>;
        static const char* const names[9] = {"redMultiplier", "greenMultiplier", "blueMultiplier",
                                             "alphaMultiplier", "redOffset",       "greenOffset",
                                             "blueOffset",      "alphaOffset",     "rgb"};
        for (int k = 0; k < 9; ++k)
            s_color_transform_member_map->add(names[k], k + 1);
    }
    // The get call leaves this value in place when the name is not in the map.
    int member = CT_OTHER;
    s_color_transform_member_map->get(name, &member);
    return member;
}

bool as_color_transform::get_member(const rt_stringi& name, as_value* result)
{
    const int member = get_color_transform_member(name);
    if (member == CT_OTHER)
        return as_object::get_member(name, result);
    // The rgb member works in one direction: assigning it sets all eight cells, while reading it
    // gives undefined, even straight after an assignment.
    if (member == CT_RGB)
        result->set_undefined();
    else
        result->set_double(cell(m_cxform, member));
    return true;
}

bool as_color_transform::set_member(const rt_stringi& name, const as_value& value)
{
    const int member = get_color_transform_member(name);
    if (member == CT_OTHER)
        return as_object::set_member(name, value);
    if (member == CT_RGB)
    {
        const int v = to_script_int(value.to_number());
        // With the multipliers at 0 the original colours no longer count, and the offsets alone
        // decide the result. 0xFF8000 gives offsets 255, 128 and 0, with alpha at 255.
        for (int c = 0; c < 4; ++c)
            m_cxform.m_[c][0] = 0;
        m_cxform.m_[0][1] = static_cast<float>((v >> 16) & 255);
        m_cxform.m_[1][1] = static_cast<float>((v >> 8) & 255);
        m_cxform.m_[2][1] = static_cast<float>(v & 255);
        m_cxform.m_[3][1] = 255;
    }
    else
        cell(m_cxform, member) = finite_or_zero(value.to_number());
    return true;
}

void as_global_color_transform_ctor(const fn_call& call)
{
    smart_ptr<as_color_transform> cx = new as_color_transform(player_of(call));
    // Arguments: the four multipliers, then the four offsets.
    if (call.nargs >= 1 && call.nargs <= 8)
        for (int k = 0; k < call.nargs; ++k)
            cx->m_cxform.m_[k % 4][k / 4] = finite_or_zero(call.arg(k).to_number());
    call.result->set_as_object(cx.get_ptr());
}

// ---- Transform

as_transform::as_transform(player* owner, character* target) : as_object(owner), m_target(target)
{
    init();
}

// Writes through the base class, because this class's own set_member would push the value on to
// the target, or drop it for the two concatenated members. The flag keeps these members out of
// script enumeration.
void as_transform::store(const char* name, const as_value& value)
{
    as_value hidden(value);
    hidden.set_flags(static_cast<std::uint8_t>(hidden.get_flags() | as_value::DONT_ENUM));
    as_object::set_member(name, hidden);
}

// Takes a snapshot of the target's own and world values into new objects. Parts that a script
// fetched earlier are not updated, and once the target is gone the last snapshot stays.
void as_transform::init()
{
    character* target = m_target.get_ptr();
    if (!target)
        return;
    player* owner = get_player();
    store("colorTransform", as_value(new as_color_transform(owner, target->get_cxform())));
    store("concatenatedColorTransform", as_value(new as_color_transform(owner, target->get_world_cxform())));
    store("matrix", as_value(new as_matrix(owner, target->get_matrix())));
    store("concatenatedMatrix", as_value(new as_matrix(owner, target->get_world_matrix())));
}

bool as_transform::get_member(const rt_stringi& name, as_value* result)
{
    switch (::flint::get_standard_member(name))
    {
    case M_CONCATENATED_MATRIX:
        as_object::get_member(name, result);
        return true;
    case M_CONCATENATED_COLOR_TRANSFORM:
    {
        if (!as_object::get_member(name, result))
            return false;
        character* target = m_target.get_ptr();
        // The world colours can change when an ancestor's do, so the stored object is brought up
        // to date at each read. Without a target it keeps its last values.
        if (as_color_transform* cx = cast_to<as_color_transform>(result->to_object()); cx && target)
            cx->m_cxform = target->get_world_cxform();
        return true;
    }
    default:
        return as_object::get_member(name, result);
    }
}

bool as_transform::set_member(const rt_stringi& name, const as_value& value)
{
    switch (::flint::get_standard_member(name))
    {
    case M_MATRIX:
        if (const as_matrix* m = cast_to<as_matrix>(value.to_object()))
        {
            // The target is given the cells as they are now. Calling translate on the same Matrix
            // object afterwards changes that object but not the target; the script has to assign
            // it again.
            const matrix copy = m->m_matrix;
            store("matrix", value);
            if (character* target = m_target.get_ptr())
                target->set_matrix(copy);
        }
        // A value of another type is dropped, yet the member counts as handled, so it does not
        // reach the base class and replace the stored matrix.
        return true;
    case M_COLOR_TRANSFORM:
        if (const as_color_transform* cx = cast_to<as_color_transform>(value.to_object()))
        {
            const cxform copy = cx->m_cxform;
            store("colorTransform", value);
            write_cxform(m_target.get_ptr(), copy);
        }
        return true;
    case M_CONCATENATED_MATRIX:
    case M_CONCATENATED_COLOR_TRANSFORM:
        // The concatenated values follow from the target and its ancestors, so writing them is
        // accepted and has no effect.
        return true;
    default:
        return as_object::set_member(name, value);
    }
}

void as_global_transform_ctor(const fn_call& call)
{
    if (call.nargs != 1)
        return;
    character* target = cast_to<character>(call.arg(0).to_object());
    if (!target)
    {
        // One argument that is not a character gives a null object, whereas a wrong argument count
        // leaves the result untouched.
        call.result->set_as_object(nullptr);
        return;
    }
    call.result->set_as_object(new as_transform(player_of(call), target));
}

// ---- the geom package

as_object* geom_init(player* owner)
{
    // The constructors are stored as native functions under their class names, so scripts reach
    // them as members of this object. Nothing here keeps a reference to it; the caller has to.
    as_object* geom = new as_object(owner);
    add_method(geom, "Point", as_global_point_ctor);
    add_method(geom, "Matrix", as_global_matrix_ctor);
    add_method(geom, "Transform", as_global_transform_ctor);
    add_method(geom, "ColorTransform", as_global_color_transform_ctor);
    return geom;
}

} // namespace flint
