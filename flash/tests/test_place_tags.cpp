// PlaceObject 1/2/3, RemoveObject 1/2 and SetBackgroundColor as loaded from
// writer movies and played on a recording display target.
#include "movie_test_support.h"

namespace
{

using namespace flint_test;

class place_tags : public movie_test
{
protected:

    static flint::place_object_2* place(const flint::movie_definition_sub* def, int frame, int index)
    {
        const auto* list = def->get_playlist(frame);
        if (!list || index >= list->size() || !(*list)[index]->is_place_tag())
            return nullptr;
        return static_cast<flint::place_object_2*>((*list)[index]);
    }
};

TEST_F(place_tags, records_defaults_and_execution)
{
    make("m = w.Movie(frame_count=2)\n"
         "m.add(w.place_object(7, 3, w.matrix(translate=(40, -20))))\n"
         "m.add(w.place_object(8, 4, w.matrix(), w.cxform(mult=[128, 256, 256], add=[10, 0, -5])))\n"
         "m.add(w.place_object2(3, move=True, matrix_bytes=w.matrix(translate=(100, 0))))\n"
         "m.add(w.place_object2(5))\n"
         "m.add(w.place_object2(6, character_id=9, name='clip', ratio=65535, clip_depth=12,\n"
         "      cxform_bytes=w.cxform(mult=[256, 256, 256, 128], alpha=True)))\n"
         "m.add(w.set_background_color(10, 20, 30), w.show_frame())\n"
         "m.add(w.place_object2(3, move=True, matrix_bytes=w.matrix(translate=(200, 0))))\n"
         "m.add(w.place_object2(6, character_id=10, move=True), w.remove_object(7, 3), w.remove_object2(6))\n"
         "m.add(w.place_object2(9, move=True), w.show_frame())\n"
         "m.write('place.swf')\n");
    auto def = load("place.swf");
    ASSERT_EQ(def->get_playlist(0)->size(), 6);
    ASSERT_EQ(def->get_playlist(1)->size(), 5);

    recording_target target;
    for (int k = 0; k < 6; ++k)
        (*def->get_playlist(0))[k]->execute(&target);
    const std::vector<std::string> frame0 = {
        // PlaceObject always has a colour transform, the identity when absent.
        "add id=7 name= events=0 depth=3 replace=0 m=[1 0 40; 0 1 -20] cx={1 1 1 1; 0 0 0 0} ratio=0.000000 clip=0",
        "add id=8 name= events=0 depth=4 replace=0 m=[1 0 0; 0 1 0] cx={0.5 1 1 1; 10 0 -5 0} ratio=0.000000 clip=0",
        "move depth=3 m=[1 0 100; 0 1 0] cx=-",
        // Neither character nor move: a PLACE of character 0.
        "add id=0 name= events=0 depth=5 replace=1 m=- cx=- ratio=0.000000 clip=0",
        "add id=9 name=clip events=0 depth=6 replace=1 m=- cx={1 1 1 0.5; 0 0 0 0} ratio=1.000000 clip=12",
        "background 10 20 30 128",
    };
    EXPECT_EQ(target.calls, frame0);

    // Undoing frame 1: the second MOVE restores the first MOVE's matrix, a
    // MOVE at a depth never placed restores the identity.
    target.calls.clear();
    for (int k = 0; k < 5; ++k)
        (*def->get_playlist(1))[k]->execute_state_reverse(&target, 1);
    const std::vector<std::string> reverse1 = {
        "move depth=3 m=[1 0 100; 0 1 0] cx={1 1 1 1; 0 0 0 0}",
        "find frame=1 depth=6 id=-1",
        "find frame=1 depth=3 id=7",
        "find frame=1 depth=6 id=-1",
        "move depth=9 m=[1 0 0; 0 1 0] cx={1 1 1 1; 0 0 0 0}",
    };
    EXPECT_EQ(target.calls, reverse1);

    // Undoing the places of frame 0 removes them; only PlaceObject names the
    // character.
    target.calls.clear();
    place(def, 0, 0)->execute_state_reverse(&target, 0);
    place(def, 0, 3)->execute_state_reverse(&target, 0);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"remove depth=3 id=7", "remove depth=5 id=-1"}));

    // A reverse REPLACE with an earlier tag found runs that tag again.
    target.calls.clear();
    target.previous = place(def, 0, 4);
    place(def, 1, 1)->execute_state_reverse(&target, 1);
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[1].substr(0, 16), "add id=9 name=cl");

    EXPECT_EQ(place(def, 0, 0)->get_depth_id_of_replace_or_add_tag(), 3 * 65536 + 7);
    EXPECT_EQ(place(def, 0, 3)->get_depth_id_of_replace_or_add_tag(), 5 * 65536 + 65535);
    EXPECT_EQ(place(def, 0, 2)->get_depth_id_of_replace_or_add_tag(), -1);
    EXPECT_EQ(place(def, 1, 1)->get_place_type(), flint::place_object_2::REPLACE);
}

TEST_F(place_tags, clip_events_by_version)
{
    // Flags: bit 0 load, bit 1 enter frame, bit 17 key press with key 'A'.
    make("def movie(version, name, events):\n"
         "    m = w.Movie(version=version)\n"
         "    m.add(w.place_object2(1, character_id=2, events=events, version=version), w.show_frame())\n"
         "    m.write(name)\n"
         "movie(5, 'v5.swf', [(0x3, b'\\x07\\0', None)])\n"
         "movie(6, 'v6.swf', [(0x3, b'\\x07\\0', None), ((1 << 17) | (1 << 12), b'\\x06\\0', 65)])\n"
         "m = w.Movie(version=6)\n"
         "bad = w.u16(0) + w.u32(1) + w.u32(1) + w.u32(9) + b'\\x07\\0' + w.u32(2) + w.u32(2) + b'\\0' + w.u32(0)\n"
         "m.add(w.tag(26, bytes([0x80 | 0x02]) + w.u16(1) + w.u16(2) + bad), w.show_frame())\n"
         "m.write('mismatch.swf')\n");
    auto v5 = load("v5.swf");
    auto* p5 = place(v5, 0, 0);
    ASSERT_NE(p5, nullptr);
    ASSERT_EQ(p5->get_events().size(), 2);
    EXPECT_EQ(p5->get_events()[0]->m_event, flint::EVENT_LOAD);
    EXPECT_EQ(p5->get_events()[1]->m_event, flint::EVENT_ENTER_FRAME);
    EXPECT_EQ(p5->get_events()[0]->m_handler, p5->get_events()[1]->m_handler);
    EXPECT_EQ(p5->get_events()[0]->m_handler->m_code.size(), 2);

    auto v6 = load("v6.swf");
    auto* p6 = place(v6, 0, 0);
    ASSERT_NE(p6, nullptr);
    ASSERT_EQ(p6->get_events().size(), 4);
    EXPECT_EQ(p6->get_events()[2]->m_event, flint::EVENT_RELEASE_OUTSIDE);
    EXPECT_EQ(p6->get_events()[2]->m_key_code, 0);
    EXPECT_EQ(p6->get_events()[3]->m_event, flint::EVENT_KEY_PRESS);
    EXPECT_EQ(p6->get_events()[3]->m_key_code, 65);
    EXPECT_EQ(p6->get_events()[2]->m_handler, p6->get_events()[3]->m_handler);
    EXPECT_NE(p6->get_events()[0]->m_handler, p6->get_events()[2]->m_handler);

    // An event whose length disagrees with its actions ends the list there.
    log_capture log;
    auto bad = load("mismatch.swf");
    auto* pb = place(bad, 0, 0);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->get_events().size(), 0);
    EXPECT_EQ(count_messages(log, "event_length = 9, but read 2"), 1);
}

TEST_F(place_tags, place_object3_parts)
{
    // Drop shadow (23 bytes) and bevel (27 bytes) filters, then the blend byte;
    // a class name and a bitmap-cache byte are read past.
    // The shadow's angle and distance, and the pass counts (low 5 bits of
    // the glow's flags, high 5 bits of the blur's byte), are kept for text.
    make("shadow = w.u8(0) + w.rgba(1, 2, 3, 4) + w.fixed(2.5) + w.fixed(3) + w.fixed(0.5) + w.fixed(4)"
         " + b'\\x01\\x0a\\x00'\n"
         "bevel = w.u8(3) + b'\\x11' * 27\n"
         "blur = w.u8(1) + w.fixed(4) + w.fixed(5) + bytes([(3 << 3) | 1])\n"
         "glow = w.u8(2) + w.rgba(9, 8, 7, 6) + w.fixed(1) + w.fixed(1) + b'\\x01\\x3e\\x00'\n"
         "filters = w.u8(4) + shadow + bevel + blur + glow\n"
         "m = w.Movie()\n"
         "m.add(w.place_object2(2, character_id=5, place3=True, filters=filters, blend_mode=3, name='n'))\n"
         "m.add(w.place_object2(3, character_id=6, place3=True, class_name='a.B', bitmap_cache=1, blend_mode=2,\n"
         "                      ratio=7))\n"
         "m.add(w.show_frame())\n"
         "m.write('p3.swf')\n");
    auto def = load("p3.swf");
    auto* a = place(def, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->get_effect(), nullptr);
    EXPECT_EQ(a->get_effect()->m_blend_mode, 3);
    ASSERT_EQ(a->get_effect()->m_filters.size(), 3);
    EXPECT_EQ(a->get_effect()->m_filters[0].m_color, 0x04010203u);
    EXPECT_FLOAT_EQ(a->get_effect()->m_filters[0].m_blur_x, 2.5f);
    EXPECT_FLOAT_EQ(a->get_effect()->m_filters[0].m_angle, 0.5f);
    EXPECT_FLOAT_EQ(a->get_effect()->m_filters[0].m_distance, 4.0f);
    EXPECT_EQ(a->get_effect()->m_filters[1].m_id, 1);
    EXPECT_FLOAT_EQ(a->get_effect()->m_filters[1].m_blur_y, 5.0f);
    EXPECT_EQ(a->get_effect()->m_filters[1].m_blur_passes, 3u);
    EXPECT_EQ(a->get_effect()->m_filters[2].m_id, 2);
    EXPECT_EQ(a->get_effect()->m_filters[2].m_color, 0x06090807u);
    EXPECT_EQ(a->get_effect()->m_filters[2].m_passes, 30u);
    ASSERT_NE(a->get_name(), nullptr);
    EXPECT_STREQ(a->get_name()->c_str(), "n");

    auto* b = place(def, 0, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_character_id(), 6);
    EXPECT_EQ(b->get_ratio(), 7);
    EXPECT_EQ(b->get_effect()->m_blend_mode, 2);
}

} // namespace

namespace
{

// Records past the first shared blocks, at a shallow depth and at one past
// the flat by-depth table: each MOVE undone restores the matrix the MOVE
// before it set there, its own matrix unchanged.
TEST_F(place_tags, many_records_keep_their_parts_and_previous_state)
{
    make("m = w.Movie(frame_count=700)\n"
         "for d in (3, 40000):\n"
         "    m.add(w.place_object2(d, character_id=1, name='c%d' % d, matrix_bytes=w.matrix(translate=(0, d))))\n"
         "m.add(w.show_frame())\n"
         "for f in range(1, 700):\n"
         "    for d in (3, 40000):\n"
         "        m.add(w.place_object2(d, move=True, matrix_bytes=w.matrix(translate=(f, d))))\n"
         "    m.add(w.show_frame())\n"
         "m.write('many.swf')\n");
    auto def = load("many.swf");
    ASSERT_EQ(def->get_frame_count(), 700);
    for (const int frame : {1, 350, 699})
    {
        recording_target target;
        for (int k = 0; k < 2; ++k)
        {
            (*def->get_playlist(frame))[k]->execute(&target);
            (*def->get_playlist(frame))[k]->execute_state_reverse(&target, frame);
        }
        const std::string f = std::to_string(frame), before = std::to_string(frame - 1);
        EXPECT_EQ(target.calls, (std::vector<std::string>{
                                    "move depth=3 m=[1 0 " + f + "; 0 1 3] cx=-",
                                    "move depth=3 m=[1 0 " + before + "; 0 1 3] cx={1 1 1 1; 0 0 0 0}",
                                    "move depth=40000 m=[1 0 " + f + "; 0 1 40000] cx=-",
                                    "move depth=40000 m=[1 0 " + before + "; 0 1 40000] cx={1 1 1 1; 0 0 0 0}",
                                }))
            << frame;
    }
    EXPECT_EQ(*place(def.get_ptr(), 0, 1)->get_name(), "c40000");
}

} // namespace
