// Display characters: lazy world transforms, reuse, the standard properties
// scripts read and write, and dragging.
#include "display_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace flint;
using namespace flint_test;

namespace
{

// The member pointers are plain, so what they point to must stay on the display lists while a test
// uses them. Both placements use sprite 2, so m_clip and m_unnamed are separate instances of one
// definition.
class character_test : public display_test
{
protected:
    // c (a clip at 100 twips right) holds g (a shape 218 x 200 twips, at 20
    // twips right).
    void SetUp() override
    {
        display_test::SetUp();
        m_root = play("m.add(w.define_shape(1, bounds=(0, 218, 0, 200)),\n"
                      "  w.define_sprite(2, 1, [w.place_object2(1, 1, name='g', matrix_bytes=w.matrix("
                      "translate=(20, 0))), w.show_frame()]),\n"
                      "  w.place_object2(1, 2, name='c', matrix_bytes=w.matrix(translate=(100, 0))),\n"
                      "  w.place_object2(2, 1), w.show_frame())");
        m_clip = m_root->get_display_list()->get_character_at_depth(1);
        m_shape = m_clip->get_display_list()->get_character_at_depth(1);
        m_unnamed = m_root->get_display_list()->get_character_at_depth(2);
    }
    // Reads go through get_member(), the way a script's would, so values come back in script units
    // (pixels, percent, degrees) and not in twips. A missing property fails with its name, but the
    // test runs on.
    static double number(character* ch, const char* name)
    {
        as_value v;
        EXPECT_TRUE(ch->get_member(name, &v)) << name;
        return v.to_number();
    }
    static std::string text(character* ch, const char* name)
    {
        as_value v;
        ch->get_member(name, &v);
        // The characters are copied into the std::string before the buffer goes out of scope.
        rt_string buffer;
        return v.to_string(buffer).c_str();
    }

    sprite_instance* m_root = nullptr;
    character* m_clip = nullptr;
    character* m_shape = nullptr;
    character* m_unnamed = nullptr;
};

TEST_F(character_test, world_matrix_of_a_grandchild_follows_its_parent_lazily)
{
    // 100 from the clip plus 20 of its own. This read also brings the clip's world matrix up to
    // date, which is why the clip's flag is clear on the next line.
    EXPECT_FLOAT_EQ(m_shape->get_world_matrix().m_[0][2], 120.0f);
    EXPECT_FALSE(m_clip->matrix_changed());

    matrix m;
    m.m_[0][0] = 2.0f;
    m.m_[0][2] = 300.0f;
    m_clip->set_matrix(m);
    EXPECT_TRUE(m_clip->matrix_changed());
    EXPECT_FALSE(m_shape->matrix_changed()); // only the changed character is marked
    // The shape's own flag is clear, so the read has to notice the change by asking its parent. It
    // then clears the flags along the way.
    const matrix& world = m_shape->get_world_matrix();
    EXPECT_FLOAT_EQ(world.m_[0][2], 340.0f); // 300 + 2 x 20
    EXPECT_FLOAT_EQ(world.m_[0][0], 2.0f);
    EXPECT_FALSE(m_clip->matrix_changed());
    EXPECT_FALSE(m_shape->matrix_changed());

    // 50 percent becomes a multiplier of 0.5 in the alpha row. Colour transforms have a changed
    // flag of their own, which a read clears in the same way.
    m_clip->set_member("_alpha", as_value(50));
    EXPECT_FLOAT_EQ(m_shape->get_world_cxform().m_[3][0], 0.5f);
    EXPECT_FALSE(m_clip->cxform_changed());
}

int s_callbacks = 0;
void count_callback(render_state& state, void*)
{
    ++s_callbacks;
    // 100 is the clip's translation alone. The 140 twips the shape had before its reuse must not
    // reach the drawing state.
    EXPECT_FLOAT_EQ(state.m_matrix.m_[0][2], 100.0f);
}

TEST_F(character_test, a_reused_instance_starts_from_identity_and_keeps_its_display_callback)
{
    // Leave traces that a reused instance could wrongly keep: 7 pixels are 140 twips.
    m_shape->set_member("_x", as_value(7));
    m_shape->set_member("_alpha", as_value(10));
    m_shape->set_display_callback(count_callback, nullptr);
    character_def* def = m_shape->get_character_def();
    character* old = m_shape;
    m_clip->get_display_list()->remove_display_object(old);
    character* reused = player()->create_generic_character(def, m_clip, 1);
    // The same address shows that the removed instance was handed out again; the checks below mean
    // nothing for a new one.
    ASSERT_EQ(reused, old);
    // Pointers are compared here, not values: the reused character must refer to the shared
    // identity objects, not to a matrix of its own that happens to be equal.
    EXPECT_EQ(reused->get_matrix_ref(), &matrix::identity);
    EXPECT_EQ(reused->get_cxform_ref(), &cxform::identity);
    ASSERT_NE(reused->get_custom(), nullptr);
    // The custom data outlives the reuse, and its matrix still holds the old 140. It is merely no
    // longer the one in use.
    EXPECT_FLOAT_EQ(reused->get_custom()->m_matrix.m_[0][2], 140.0f);
    m_clip->get_display_list()->add_display_object(reused, 1, false, nullptr, nullptr, nullptr, 0, 0);
    // The counter is a global, so it starts from 0 just before the one display() being counted.
    s_callbacks = 0;
    m_clip->display();
    EXPECT_EQ(s_callbacks, 1);
}

TEST_F(character_test, standard_properties_read_in_pixels_percent_and_degrees)
{
    struct
    {
        const char* name;
        double value;
    } const reads[] = {
        {"_x", 1.0}, {"_y", 0.0}, {"_xscale", 100.0}, {"_yscale", 100.0}, {"_alpha", 100.0},
        {"_rotation", 0.0}, {"_width", 10.0}, {"_height", 10.0}, // 218 twips = 10.9 pixels reads 10
    };
    for (const auto& r : reads)
        EXPECT_NEAR(number(m_shape, r.name), r.value, 1e-4) << r.name;
    EXPECT_EQ(text(m_shape, "_visible"), "true");
    EXPECT_EQ(text(m_shape, "_name"), "g");
    EXPECT_EQ(text(m_shape, "_target"), "/c/g");
    // A character without a name still gets a path with a placeholder in it, while its _name stays
    // empty.
    EXPECT_EQ(text(m_unnamed, "_target"), "/noname");
    EXPECT_EQ(text(m_unnamed, "_name"), "");
    EXPECT_EQ(text(m_root, "_target"), "/");
    as_value parent;
    EXPECT_TRUE(m_root->get_member("_parent", &parent));
    // The root has no parent, and any form of "no object" is accepted for it.
    EXPECT_TRUE(parent.is_null() || parent.is_undefined() || parent.to_object() == nullptr);
    as_value root;
    m_shape->get_member("_root", &root);
    EXPECT_EQ(root.to_object(), m_root);
}

TEST_F(character_test, standard_properties_write_the_matrix_and_create_no_members)
{
    // 10.5 pixels x 20 = 210 twips; the fraction survives the round trip.
    m_shape->set_member("_x", as_value(10.5));
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[0][2], 210.0f);
    EXPECT_DOUBLE_EQ(number(m_shape, "_x"), 10.5);
    // The name matches in either case, and an infinite position is written as 0 so that it can't
    // spoil the matrix.
    m_shape->set_member("_X", as_value(std::numeric_limits<double>::infinity()));
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[0][2], 0.0f);
    EXPECT_FALSE(m_shape->has_own_member("_X"));
    EXPECT_FALSE(m_shape->has_own_member("_x"));

    // _width ignores values not above 0; twice the width doubles the x scale.
    for (double ignored : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()})
    {
        m_shape->set_member("_width", as_value(ignored));
        EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[0][0], 1.0f) << ignored;
    }
    // 21.8 pixels are 436 twips, and 436 / 218 = 2. The scale is worked out from the exact bounds,
    // not from the 10 that reading _width gives, which would make it 2.18.
    m_shape->set_member("_width", as_value(21.8));
    EXPECT_NEAR(m_shape->get_matrix().m_[0][0], 2.0f, 1e-5);
    EXPECT_NEAR(m_shape->get_matrix().m_[1][1], 1.0f, 1e-5);
    EXPECT_NEAR(number(m_shape, "_xscale"), 200.0, 1e-3);

    character* c = m_unnamed;
    // The cosine of 90 degrees comes out as a tiny number rather than an exact 0, so the diagonal
    // is checked with a tolerance.
    c->set_member("_rotation", as_value(90));
    EXPECT_NEAR(c->get_matrix().m_[0][0], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(c->get_matrix().m_[0][1], -1.0f);
    EXPECT_FLOAT_EQ(c->get_matrix().m_[1][0], 1.0f);
    EXPECT_NEAR(c->get_matrix().m_[1][1], 0.0f, 1e-6);

    matrix mirrored;
    mirrored.m_[0][0] = -1.0f;
    c->set_matrix(mirrored);
    // A mirrored matrix shows its sign in _xscale only; _yscale stays positive.
    EXPECT_FLOAT_EQ(number(c, "_xscale"), -100.0f);
    EXPECT_FLOAT_EQ(number(c, "_yscale"), 100.0f);

    c->set_member("_visible", as_value(false));
    EXPECT_FALSE(c->get_visible());

    // A read-only name is stored as a member, which later reads find first.
    c->set_member("_target", as_value("mine"));
    EXPECT_EQ(text(c, "_target"), "mine");
}

TEST_F(character_test, dragging_with_and_without_lock_centre)
{
    // The clip is scaled by 2: with lock-centre the origin goes under the
    // mouse in the parent's space.
    matrix scaled;
    scaled.m_[0][0] = 2.0f;
    scaled.m_[1][1] = 2.0f;
    scaled.m_[0][2] = 100.0f;
    m_clip->set_matrix(scaled);
    // The mouse is given in pixels: (30, 40) is (600, 800) twips in the root's space.
    m_root->set_mouse_state(30, 40, 1);
    EXPECT_FLOAT_EQ(number(m_clip, "_xmouse"), 12.5f); // (600 - 100) / 2 twips
    EXPECT_FLOAT_EQ(number(m_clip, "_ymouse"), 20.0f);
    character::drag_state drag;
    drag.m_character = m_shape;
    drag.m_lock_center = true;
    m_root->set_drag_state(drag);
    m_shape->do_mouse_drag();
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[0][2], 250.0f); // (600 - 100) / 2
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[1][2], 400.0f);

    // Without it the offset at the start is kept, in root units.
    drag.m_lock_center = false;
    // The root has to be given the state again, since the change above was made to the local
    // variable.
    m_root->set_drag_state(drag);
    m_shape->do_mouse_drag(); // captures offset (600 - 250, 800 - 400)
    m_root->set_mouse_state(40, 50, 1);
    m_shape->do_mouse_drag();
    // The mouse is now at (800, 1000) twips. Less the captured offset (350, 400) that gives (450,
    // 600), so the clip's scale of 2 plays no part, unlike with lock-centre.
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[0][2], 450.0f);
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[1][2], 600.0f);

    // Bounds are in pixels.
    character::drag_state bounded;
    // Start from the root's current state, which carries the offset captured above, and add only
    // the bounds.
    m_root->get_drag_state(&bounded);
    bounded.m_bound = true;
    bounded.m_bound_x1 = 5;
    bounded.m_bound_y1 = 100;
    m_root->set_drag_state(bounded);
    m_shape->do_mouse_drag();
    // The unbounded drag would give 450; the right bound of 5 pixels x 20 cuts it to 100.
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[0][2], 100.0f);

    // Another character being dragged leaves this one alone.
    drag.m_character = m_clip;
    m_root->set_drag_state(drag);
    m_root->set_mouse_state(0, 0, 0);
    m_shape->do_mouse_drag();
    EXPECT_FLOAT_EQ(m_shape->get_matrix().m_[0][2], 100.0f);
}

} // namespace
