// The script objects behind a clip's "transform" member: a Transform that
// describes a character's matrix and colour transform (its own and the
// world ones), and the Matrix and ColorTransform objects it hands out.
#pragma once

#include "flash/script/flint_player.h"

namespace flint
{

// Holds one matrix (six values).
class as_matrix : public as_object
{
public:
    static constexpr int type_code = AS_MATRIX;
    as_matrix(player* owner, const matrix& m) : as_object(owner), m_matrix(m) {}
    bool is(int code) const override { return code == AS_MATRIX || code == AS_OBJECT; }
    matrix m_matrix;
};

// Holds one colour transform (eight values).
class as_color_transform : public as_object
{
public:
    static constexpr int type_code = AS_COLOR_TRANSFORM;
    as_color_transform(player* owner, const cxform& cx) : as_object(owner), m_cxform(cx) {}
    bool is(int code) const override { return code == AS_COLOR_TRANSFORM || code == AS_OBJECT; }
    cxform m_cxform;
};

class as_transform : public as_object
{
public:
    static constexpr int type_code = AS_TRANSFORM;
    as_transform(player* owner, character* target) : as_object(owner), m_target(target) {}
    bool is(int code) const override { return code == AS_TRANSFORM || code == AS_OBJECT; }

    // Sets "matrix", "concatenatedMatrix", "colorTransform" and
    // "concatenatedColorTransform" from the target as it stands now.
    void init();
    character* get_target() const { return m_target.get_ptr(); }
    void set_target(character* target) { m_target = target; }

private:
    // Weak: the clip holds its Transform, not the other way round.
    weak_ptr<character> m_target;
};

} // namespace flint
