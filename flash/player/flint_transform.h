// The geometry and colour classes of scripts: Matrix and Point (the geom
// package), Color bound to a character, the free-standing ColorTransform, and
// the Transform behind a clip's "transform" member, which hands out Matrix
// and ColorTransform snapshots of its character and applies those assigned
// to it.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"

namespace flint
{

// A 2D affine matrix; the translation is in twips, as character matrices.
// Its seven methods are built-in members of each instance.
class as_matrix : public as_object
{
public:
    static constexpr int type_code = AS_MATRIX;
    as_matrix(player* owner, const matrix& m);
    explicit as_matrix(player* owner) : as_matrix(owner, matrix::identity) {}
    bool is(int code) const override { return code == AS_MATRIX || code == AS_OBJECT; }
    matrix m_matrix;
};

// A point whose "x", "y" and read-only "length" are members in any letter
// case; "add", "subtract" and "normalize" are built-in members.
class as_point : public as_object
{
public:
    static constexpr int type_code = AS_POINT;
    as_point(player* owner, float x, float y);
    bool is(int code) const override { return code == AS_POINT || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool set_member(const rt_stringi& name, const as_value& value) override;
    float m_x = 0;
    float m_y = 0;
};

// A colour transform value with its eight cells as named members.
class as_color_transform : public as_object
{
public:
    static constexpr int type_code = AS_COLOR_TRANSFORM;
    as_color_transform(player* owner, const cxform& cx) : as_object(owner), m_cxform(cx) {}
    explicit as_color_transform(player* owner) : as_color_transform(owner, cxform::identity) {}
    bool is(int code) const override { return code == AS_COLOR_TRANSFORM || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool set_member(const rt_stringi& name, const as_value& value) override;
    cxform m_cxform;
};

// The member numbers of ColorTransform; any other name is 10.
enum as_color_transform_member
{
    CT_RED_MULTIPLIER = 1,
    CT_GREEN_MULTIPLIER,
    CT_BLUE_MULTIPLIER,
    CT_ALPHA_MULTIPLIER,
    CT_RED_OFFSET,
    CT_GREEN_OFFSET,
    CT_BLUE_OFFSET,
    CT_ALPHA_OFFSET,
    CT_RGB,
    CT_OTHER,
};
int get_color_transform_member(const rt_stringi& name);

// Sets and reads a character's colour multipliers; the character is held
// weakly, and the transform it had at construction is kept for setTransform.
class as_color : public as_object
{
public:
    static constexpr int type_code = AS_COLOR;
    as_color(player* owner, character* target);
    bool is(int code) const override { return code == AS_COLOR || code == AS_OBJECT; }
    // The target while it lives; a dead one is forgotten for good.
    character* target();
    const cxform& saved() const { return m_saved; }

private:
    weak_ptr<character> m_target;
    cxform m_saved;
};

class as_transform : public as_object
{
public:
    static constexpr int type_code = AS_TRANSFORM;
    as_transform(player* owner, character* target);
    bool is(int code) const override { return code == AS_TRANSFORM || code == AS_OBJECT; }
    bool get_member(const rt_stringi& name, as_value* result) override;
    bool set_member(const rt_stringi& name, const as_value& value) override;

    // Sets "colorTransform", "concatenatedColorTransform", "matrix" and
    // "concatenatedMatrix" from the target as it stands now.
    void init();
    character* get_target() const { return m_target.get_ptr(); }
    void set_target(character* target) { m_target = target; }

private:
    // Stores a member hidden from for..in, past this class's own rules.
    void store(const char* name, const as_value& value);
    // Weak: the clip holds its Transform, not the other way round.
    weak_ptr<character> m_target;
};

// The geom package object: "Point", "Matrix", "Transform", "ColorTransform".
as_object* geom_init(player* owner);

void as_global_matrix_ctor(const fn_call& call);
void as_global_point_ctor(const fn_call& call);
void as_global_color_ctor(const fn_call& call);
void as_global_color_transform_ctor(const fn_call& call);
void as_global_transform_ctor(const fn_call& call);

} // namespace flint
