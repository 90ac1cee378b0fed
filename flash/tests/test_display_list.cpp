// The display list: depth order, the name index, removal and its events,
// the advance snapshot, masks and blend modes, and replacement.
#include "display_test_support.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

class display_list_test : public display_test
{
protected:
    void SetUp() override
    {
        display_test::SetUp();
        m_root = play("m.add(w.define_shape(1), w.show_frame())");
        m_shape = m_root->get_movie_definition()->get_character_def(1);
    }
    probe_character* shape(const char* name)
    {
        smart_ptr<probe_character> ch = new probe_character(player(), m_shape, m_root, 1);
        ch->set_name(name);
        m_made.push_back(ch.get_ptr());
        return ch.get_ptr();
    }
    void add(character* ch, int depth, bool replace = false)
    {
        list().add_display_object(ch, depth, replace, nullptr, nullptr, nullptr, 0, 0);
    }
    display_list& list() { return *m_root->get_display_list(); }

    sprite_instance* m_root = nullptr;
    character_def* m_shape = nullptr;
    std::vector<smart_ptr<character>> m_made;
};

TEST_F(display_list_test, same_depth_order_highest_depth_and_replacing_add)
{
    EXPECT_EQ(list().get_highest_depth(), 16384);
    add(shape("a"), 5);
    add(shape("b"), 5);
    EXPECT_EQ(children(m_root), "b@5 a@5");
    EXPECT_STREQ(list().get_character_at_depth(5)->get_name().c_str(), "b");
    add(shape("c"), 100);
    EXPECT_EQ(list().get_highest_depth(), 16384);
    add(shape("d"), 20000);
    EXPECT_EQ(list().get_highest_depth(), 20001);

    take_events();
    add(shape("e"), 5, true);
    EXPECT_EQ(children(m_root), "e@5 a@5 c@100 d@20000");
    EXPECT_EQ(take_events(), "onKillFocus:b@5 onUnload:b@5");

    // A wrong id removes nothing, even with another character at that depth.
    log_capture log;
    list().remove_display_object(5, 9);
    EXPECT_EQ(children(m_root), "e@5 a@5 c@100 d@20000");
    EXPECT_EQ(count_messages(log, "no character at depth 5 with id 9"), 1);
    list().remove_display_object(100, 1);
    EXPECT_EQ(children(m_root), "e@5 a@5 d@20000");

    // Swapping exchanges list places only (the caller swaps the depths);
    // a depth change moves the entry to its new place.
    character* e = list().get_character(0);
    character* d = list().get_character(2);
    list().swap_characters(e, d);
    EXPECT_EQ(children(m_root), "d@20000 a@5 e@5");
    list().change_character_depth(d, 6);
    EXPECT_EQ(children(m_root), "a@5 e@5 d@6");
    list().change_character_depth(d, 5);
    EXPECT_EQ(children(m_root), "d@5 a@5 e@5");
}

TEST_F(display_list_test, name_index_ignores_case_forgets_removed_names_and_follows_renames)
{
    character* lower = shape("a");
    character* upper = shape("A");
    add(lower, 1);
    add(upper, 2);
    EXPECT_EQ(list().get_character_by_name_i("A"), lower);
    EXPECT_EQ(list().get_character_by_name("A"), upper);
    // Renaming a child the index does not hold leaves the entry alone.
    character* third = shape("A");
    add(third, 4);
    third->set_member("_name", as_value("zz"));
    EXPECT_EQ(list().get_character_by_name_i("a"), lower);
    EXPECT_EQ(list().get_character_by_name_i("ZZ"), third);

    list().remove_display_object(upper);
    EXPECT_EQ(list().get_character_by_name_i("a"), nullptr);
    character* again = shape("a");
    add(again, 3);
    EXPECT_EQ(list().get_character_by_name_i("a"), again);

    // A name set by a script from a temporary string: the index must not
    // keep pointing at the old or the temporary text.
    {
        std::string name = "renamed";
        again->set_member("_name", as_value(name.c_str()));
        name.assign(40, 'x');
    }
    EXPECT_EQ(list().get_character_by_name_i("RENAMED"), again);
    EXPECT_EQ(list().get_character_by_name_i("a"), nullptr);
    EXPECT_EQ(list().get_character_by_name("renamed"), again);
}

TEST_F(display_list_test, removal_unloads_grandchildren_first_and_pools_the_instances)
{
    sprite_instance* root = play("m.add(w.define_shape(1),\n"
                                 "  w.define_sprite(2, 1, [w.place_object2(1, 1, name='g'), w.show_frame()]),\n"
                                 "  w.place_object2(1, 2, name='c'), w.show_frame())");
    EXPECT_EQ(children(root), "c@1");
    character* c = root->get_display_list()->get_character_at_depth(1);
    EXPECT_EQ(children(c), "g@1");
    take_events();
    const int pooled = player()->pooled_instances();
    root->get_display_list()->remove_display_object(1, -1);
    EXPECT_EQ(take_events(), "onKillFocus:g@1 onUnload:g@1 onKillFocus:c@1 onUnload:c@1");
    EXPECT_EQ(player()->pooled_instances(), pooled + 2);
    EXPECT_EQ(children(root), "");
}

TEST_F(display_list_test, advance_walks_a_snapshot_of_the_list)
{
    probe_character* x = shape("x");
    probe_character* y = shape("y");
    smart_ptr<probe_character> z = shape("z");
    add(x, 1);
    add(y, 2);
    x->set_need_advance(true);
    y->set_need_advance(true);
    z->set_need_advance(true);
    x->on_advance = [&] {
        list().remove_display_object(y);
        add(z.get_ptr(), 3);
        z->set_need_advance(true);
    };
    take_events();
    list().advance(0.1f);
    // y was removed during the walk and still advanced; z came too late.
    EXPECT_EQ(take_events(), "advance:x onKillFocus:y@2 onUnload:y@2 advance:y");
    EXPECT_EQ(player()->get_advance_stack().size(), 0);
    x->on_advance = nullptr;
    x->set_need_advance(true);
    list().advance(0.1f);
    EXPECT_EQ(take_events(), "advance:x advance:z");
}

TEST_F(display_list_test, masks_end_at_the_next_drawn_character_above_the_clip_depth)
{
    // m masks depths 2 and 3; t at depth 4 is fully transparent and must not
    // end the mask; n is drawn after it ends. b is a clip with blend mode 3
    // whose child clip's own blend mode 5 is ignored.
    sprite_instance* root = play(
        "t = w.cxform(mult=(256, 256, 256, 0), add=(0, 0, 0, 0), alpha=True)\n"
        "m.add(w.define_shape(1),\n"
        "  w.define_sprite(3, 1, [w.place_object2(1, 1, name='g'), w.show_frame()]),\n"
        "  w.define_sprite(2, 1, [w.place_object2(1, 3, name='inner', place3=True, blend_mode=5),\n"
        "                         w.show_frame()]),\n"
        "  w.place_object2(1, 1, name='m', clip_depth=3), w.place_object2(2, 1, name='in'),\n"
        "  w.place_object2(4, 1, name='t', cxform_bytes=t), w.place_object2(5, 1, name='n'),\n"
        "  w.place_object2(6, 2, name='b', place3=True, blend_mode=3), w.show_frame())");
    root->advance(0.1f);
    m_render.calls.clear();
    root->display();
    std::string calls;
    for (const std::string& c : m_render.calls)
        calls += c + ", ";
    EXPECT_EQ(calls, "mask begin, draw m, mask end, draw in, mask off, draw n, blend 3, draw g, blend 0, ");
}

TEST_F(display_list_test, replacing_keeps_a_copy_of_the_old_characters_own_matrix)
{
    character* old = shape("old");
    add(old, 7);
    old->set_member("_x", as_value(10));
    smart_ptr<character> fresh = shape("fresh");
    list().replace_display_object(fresh.get_ptr(), 7, nullptr, nullptr, nullptr, 0, 0);
    m_made.clear();
    EXPECT_EQ(children(m_root), "fresh@7");
    ASSERT_NE(fresh->get_custom(), nullptr);
    EXPECT_EQ(fresh->get_matrix_ref(), &fresh->get_custom()->m_matrix);
    EXPECT_FLOAT_EQ(fresh->get_matrix().m_[0][2], 200.0f);

    // A move with no transforms still sets the ratio.
    list().move_display_object(7, nullptr, nullptr, nullptr, 0.25f, 0);
    EXPECT_FLOAT_EQ(fresh->get_ratio(), 0.25f);
}

} // namespace
