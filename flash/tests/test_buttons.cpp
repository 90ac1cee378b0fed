#include "flash/player/flint_button.h"
#include "root_test_support.h"

#include <cfloat>

namespace flint_test
{
namespace
{

using flint::button_character_instance;
using flint::event_id;

// Python for the movies below: a 200 x 200 twips shape (id 1) and, in each
// test, a button (id 2) placed at depth 1 as "b", moved to (1000, 1000).
const char* const k_header = "shape = w.define_shape(1)\n"
                             "def act(t):\n"
                             "    return log_asm(t).bytes() + b'\\x00'\n"
                             "def place():\n"
                             "    return w.place_object2(1, 2, name='b', matrix_bytes=w.matrix(translate=(1000, 1000)))\n";

class Buttons : public root_test
{
protected:
    // A movie with the shape, the button tags and the placement, played
    // until its first frame ran.
    button_character_instance* play_button(const std::string& button_tags, const std::string& extra = "")
    {
        m_root = make_root("frame_count=2", std::string(k_header) + "m.add(shape, " + button_tags +
                                                 ", place(), w.show_frame(), w.show_frame())\n" + extra);
        if (!m_root)
            return nullptr;
        m_root->advance(0.0f);
        flint::character* child = m_root->get_root_movie()->get_display_list()->get_character_by_name("b");
        if (!child || !flint::button_character_definition::from(child->get_character_def()))
            return nullptr;
        return static_cast<button_character_instance*>(child);
    }
    std::string take_log()
    {
        const std::string text = log_of(m_root->get_root_movie());
        m_root->get_root_movie()->set_member("log", flint::as_value(""));
        return text;
    }
    flint::root* m_root = nullptr;
};

TEST_F(Buttons, DefineButton2RecordsAndChainedActionsAreRead)
{
    // Records: up+hit with a filter list (one blur) and a blend mode, a
    // record with only the ignored bit 0x40, and an over record after them
    // that must be read in step.
    button_character_instance* button = play_button(
        "w.define_button2(2, ["
        "w.button_record(1, depth=3, up=True, hit=True, filters=b'\\x01\\x01' + b'\\x00' * 9, blend_mode=5), "
        "w.button_record(1, flags=0x40), "
        "w.button_record(1, depth=7, over=True, matrix_bytes=w.matrix(translate=(40, -60)))], "
        "[(0x0008, act('r')), (0x4104, act('p')), (0x0000, act('n'))], menu=True)");
    ASSERT_TRUE(button);
    auto* def = flint::button_character_definition::from(button->get_character_def());
    ASSERT_TRUE(def);
    EXPECT_TRUE(def->m_menu);
    ASSERT_EQ(def->m_button_records.size(), 3);
    const flint::button_record& first = def->m_button_records[0];
    EXPECT_TRUE(first.m_up && first.m_hit_test && first.m_has_filter_list && first.m_has_blend_mode);
    EXPECT_FALSE(first.m_over || first.m_down);
    EXPECT_EQ(first.m_button_layer, 3);
    EXPECT_EQ(first.m_blend_mode, 5);
    EXPECT_EQ(first.m_effect.m_filters.size(), 1);
    const flint::button_record& ignored = def->m_button_records[1];
    EXPECT_FALSE(ignored.m_up || ignored.m_over || ignored.m_down || ignored.m_hit_test);
    const flint::button_record& over = def->m_button_records[2];
    EXPECT_TRUE(over.m_over);
    EXPECT_EQ(over.m_button_layer, 7);
    EXPECT_EQ(over.m_button_matrix.m_[0][2], 40.0f);
    EXPECT_EQ(over.m_button_matrix.m_[1][2], -60.0f);
    ASSERT_EQ(def->m_button_actions.size(), 3);
    EXPECT_EQ(def->m_button_actions[0].m_conditions, 0x0008);
    EXPECT_EQ(def->m_button_actions[1].m_conditions, 0x4104);
    EXPECT_EQ(def->m_button_actions[1].key_code(), 0x20);
    EXPECT_EQ(def->m_button_actions[2].m_conditions, 0);
}

TEST_F(Buttons, DamagedButtonTagsStopAtTheTagEnd)
{
    // Each button is followed by a sprite-free marker shape (id 9) that must
    // still load: a button's reader never runs into the next tag.
    const struct
    {
        const char* body;
        int records;
        int actions;
    } cases[] = {
        // record list without its zero byte
        {"w.u8(0) + w.u16(0) + w.button_record(1, up=True)", 1, 0},
        // action offset past the tag end
        {"w.u8(0) + w.u16(900) + w.u8(0)", 0, 0},
        // an action record whose next offset points past the end
        {"w.u8(0) + w.u16(3) + w.u8(0) + w.u16(700) + w.u16(8) + b'\\x00'", 0, 1},
        // an action list without its end action
        {"w.u8(0) + w.u16(3) + w.u8(0) + w.u16(0) + w.u16(8) + b'\\x96\\x02'", 0, 1},
    };
    for (const auto& c : cases)
    {
        make(std::string("m = w.Movie()\n") + "m.add(w.define_shape(1), w.tag(34, w.u16(2) + " + c.body +
             "), w.define_shape(9), w.show_frame())\nm.write('damaged.swf')\n");
        auto def = load("damaged.swf");
        ASSERT_TRUE(def.get_ptr()) << c.body;
        auto* button = flint::button_character_definition::from(def->get_character_def(2));
        ASSERT_TRUE(button) << c.body;
        EXPECT_EQ(button->m_button_records.size(), c.records) << c.body;
        EXPECT_EQ(button->m_button_actions.size(), c.actions) << c.body;
        EXPECT_TRUE(def->get_character_def(9)) << c.body;
    }
}

TEST_F(Buttons, ConditionBitsSelectTheEventsThatRunThem)
{
    // One action per condition bit, logging its letter; the two bits no
    // event raises never run.
    button_character_instance* button = play_button(
        "w.define_button2(2, [w.button_record(1, up=True, hit=True)], ["
        "(0x0001, act('a')), (0x0002, act('b')), (0x0004, act('c')), (0x0008, act('d')), (0x0010, act('e')), "
        "(0x0020, act('f')), (0x0040, act('g')), (0x0080, act('h')), (0x0100, act('i'))])");
    ASSERT_TRUE(button);
    take_log();
    const struct
    {
        int event;
        const char* log;
        int state;
    } cases[] = {
        {event_id::ROLL_OVER, "a", button_character_instance::OVER},
        {event_id::ROLL_OUT, "b", button_character_instance::UP},
        {event_id::PRESS, "c", button_character_instance::DOWN},
        {event_id::RELEASE, "d", button_character_instance::OVER},
        {event_id::DRAG_OUT, "e", button_character_instance::OVER},
        {event_id::DRAG_OVER, "f", button_character_instance::DOWN},
        {event_id::RELEASE_OUTSIDE, "g", button_character_instance::UP},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(button->on_event(event_id(c.event))) << c.event;
        EXPECT_EQ(take_log(), c.log) << c.event;
        EXPECT_EQ(button->get_mouse_state(), c.state) << c.event;
    }
    // Event 0 and the events past the key press change nothing.
    button->on_event(event_id(event_id::PRESS));
    take_log();
    for (int id : {int(event_id::INVALID), int(event_id::LOAD), int(event_id::ENTER_FRAME), int(event_id::KEY_UP)})
    {
        EXPECT_FALSE(button->on_event(event_id(id))) << id;
        EXPECT_EQ(button->get_mouse_state(), button_character_instance::DOWN) << id;
    }
    EXPECT_EQ(take_log(), "");
}

TEST_F(Buttons, ActionsOfOneBitAllRunInOrderAndNoActionStillChangesState)
{
    button_character_instance* button = play_button(
        "w.define_button2(2, [w.button_record(1, up=True)], "
        "[(0x0004, act('1')), (0x000C, act('2')), (0x0004, act('3'))])");
    ASSERT_TRUE(button);
    take_log();
    EXPECT_TRUE(button->on_event(event_id(event_id::PRESS)));
    EXPECT_EQ(take_log(), "123");
    EXPECT_FALSE(button->on_event(event_id(event_id::ROLL_OUT)));
    EXPECT_EQ(button->get_mouse_state(), button_character_instance::UP);
    EXPECT_EQ(take_log(), "");
}

TEST_F(Buttons, DefineButtonRunsItsActionsOnReleaseOnly)
{
    button_character_instance* button = play_button(
        "w.define_button(2, [w.button_record(1, up=True, hit=True, button2=False)], act('R'))");
    ASSERT_TRUE(button);
    take_log();
    EXPECT_FALSE(button->on_event(event_id(event_id::PRESS)));
    EXPECT_EQ(take_log(), "");
    EXPECT_TRUE(button->on_event(event_id(event_id::RELEASE)));
    EXPECT_EQ(take_log(), "R");
    EXPECT_FALSE(button->on_event(event_id(event_id::RELEASE_OUTSIDE)));
    EXPECT_EQ(take_log(), "");
}

TEST_F(Buttons, KeyCodesReachTheButtonThroughTheRoot)
{
    // Codes 1 (left arrow, key 37), 13 (enter), 65 (itself), and 19 and 7,
    // which stand for no key.
    button_character_instance* button = play_button(
        "w.define_button2(2, [w.button_record(1, up=True)], "
        "[(1 << 9, act('L')), (13 << 9, act('E')), (65 << 9, act('A')), (19 << 9, act('x')), (7 << 9, act('y'))])");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->has_keypress_event());
    take_log();
    const std::pair<int, const char*> keys[] = {{37, "L"}, {13, "E"}, {65, "A"}, {1, ""},
                                                {19, ""},  {7, ""},   {0, ""},   {66, ""}};
    for (const auto& [key, log] : keys)
    {
        m_root->notify_key_event(player(), key, true);
        EXPECT_EQ(take_log(), log) << key;
        m_root->notify_key_event(player(), key, false);
        EXPECT_EQ(take_log(), "") << key;
    }
    EXPECT_EQ(button->get_mouse_state(), button_character_instance::UP);

    // An event that carries arguments matches no key action.
    flint::array<flint::as_value> args;
    event_id with_args(event_id::KEY_PRESS, 65);
    with_args.m_args = &args;
    EXPECT_FALSE(button->on_event(with_args));

    // The player passes keys to its root; off the stage the button no
    // longer hears them.
    player()->notify_key_event(65, true);
    EXPECT_EQ(take_log(), "A");
    m_root->get_root_movie()->get_display_list()->remove_display_object(button);
    player()->notify_key_event(65, true);
    EXPECT_EQ(take_log(), "");
}

TEST_F(Buttons, OnlyHitRecordsMakeTheHitArea)
{
    // The shape covers (0..200, 0..200) twips; the button stands at (1000,
    // 1000) in its parent.
    const struct
    {
        const char* records;
        float x, y;
        bool hit;
    } cases[] = {
        // drawn in every state but without the hit flag: never hit
        {"w.button_record(1, up=True, over=True, down=True)", 1100, 1100, false},
        {"w.button_record(1, hit=True)", 1100, 1100, true},
        {"w.button_record(1, hit=True)", 900, 1100, false},
        // the record's own matrix moves the hit area
        {"w.button_record(1, hit=True, matrix_bytes=w.matrix(translate=(500, 0)))", 1600, 1100, true},
        {"w.button_record(1, hit=True, matrix_bytes=w.matrix(translate=(500, 0)))", 1100, 1100, false},
    };
    for (const auto& c : cases)
    {
        button_character_instance* button = play_button(std::string("w.define_button2(2, [") + c.records + "])");
        ASSERT_TRUE(button) << c.records;
        EXPECT_EQ(button->hit_test(c.x, c.y), c.hit) << c.records << " at " << c.x;
        EXPECT_EQ(button->get_topmost_mouse_entity(c.x, c.y), c.hit ? button : nullptr) << c.records;
        // whatever the mouse state
        button->on_event(event_id(event_id::PRESS));
        EXPECT_EQ(button->hit_test(c.x, c.y), c.hit) << c.records;
        button->set_visible(false);
        EXPECT_FALSE(button->hit_test(c.x, c.y)) << c.records;
    }
}

TEST_F(Buttons, TheCurrentStateIsDrawnAndBounded)
{
    // Up: the shape at (0, 0); over: at (400, 0); both at depth order
    // different from record order, which drawing ignores.
    button_character_instance* button = play_button(
        "w.define_button2(2, ["
        "w.button_record(1, depth=9, up=True), "
        "w.button_record(1, depth=1, over=True, matrix_bytes=w.matrix(translate=(400, 0))), "
        "w.button_record(1, depth=5, up=True, over=True, matrix_bytes=w.matrix(translate=(0, 400)))])");
    ASSERT_TRUE(button);
    auto bound_of = [&] {
        flint::rect r;
        r.m_x_min = r.m_y_min = -7;
        r.m_x_max = r.m_y_max = 7;
        button->get_bound(&r);
        return std::vector<float>({r.m_x_min, r.m_x_max, r.m_y_min, r.m_y_max});
    };
    EXPECT_EQ(bound_of(), std::vector<float>({1000, 1200, 1000, 1600}));
    button->on_event(event_id(event_id::ROLL_OVER));
    EXPECT_EQ(bound_of(), std::vector<float>({1000, 1600, 1000, 1600}));
    // Down has no records: the rectangle is empty (inverted).
    button->on_event(event_id(event_id::PRESS));
    EXPECT_EQ(bound_of(), std::vector<float>({FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX}));

    m_render.calls.clear();
    button->on_event(event_id(event_id::RELEASE_OUTSIDE));
    m_root->display();
    EXPECT_EQ(m_render.calls, std::vector<std::string>({"blend 0", "begin", "draw ", "draw ", "end"}));
    m_render.calls.clear();
    button->on_event(event_id(event_id::PRESS));
    m_root->display();
    EXPECT_EQ(m_render.calls, std::vector<std::string>({"blend 0", "begin", "end"}));

    // No records: the rectangle passed in keeps its values.
    button = play_button("w.define_button2(2)");
    ASSERT_TRUE(button);
    EXPECT_EQ(bound_of(), std::vector<float>({-7, 7, -7, 7}));
}

TEST_F(Buttons, RecordsNamingTheButtonItselfOrACycleAreLeftEmpty)
{
    // Button 2 shows itself; buttons 3 and 4 show each other. Placing them
    // must end, with the repeating layers left out.
    m_root = make_root("", std::string(k_header) +
                               "m.add(shape, w.define_button2(2, [w.button_record(2, up=True), "
                               "w.button_record(1, up=True)]))\n"
                               "m.add(w.define_button2(3, [w.button_record(4, up=True)]))\n"
                               "m.add(w.define_button2(4, [w.button_record(3, up=True)]))\n"
                               "m.add(place(), w.place_object2(2, 3, name='c'), w.show_frame())\n");
    ASSERT_TRUE(m_root);
    m_root->advance(0.0f);
    flint::display_list* list = m_root->get_root_movie()->get_display_list();
    auto* b = static_cast<button_character_instance*>(list->get_character_by_name("b"));
    auto* c = static_cast<button_character_instance*>(list->get_character_by_name("c"));
    ASSERT_TRUE(b && c);
    EXPECT_EQ(b->get_record_character(0), nullptr);
    EXPECT_NE(b->get_record_character(1), nullptr);
    // c shows 4, which may not show 3 again.
    auto* inner = static_cast<button_character_instance*>(c->get_record_character(0));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->get_character_def()->get_id(), 4);
    EXPECT_EQ(inner->get_record_character(0), nullptr);
    m_root->display();
}

TEST_F(Buttons, InactiveLayersAreNotAdvancedButSurviveCollection)
{
    // The over layer is a one-frame sprite whose DoAction appends to its own
    // "log" each time its frame actions run.
    button_character_instance* button = play_button(
        "w.define_sprite(5, 1, [w.do_action(act('s')), w.show_frame()]), "
        "w.define_button2(2, [w.button_record(1, up=True), w.button_record(5, over=True)])");
    ASSERT_TRUE(button);
    flint::character* layer = button->get_record_character(1);
    ASSERT_TRUE(layer);
    layer->set_member("log", flint::as_value(""));
    for (int k = 0; k < 3; ++k)
        m_root->advance(1.5f); // collects on the second call
    EXPECT_EQ(log_of(layer), "");
    EXPECT_EQ(button->get_record_character(1), layer);
    flint::as_value kept;
    EXPECT_TRUE(layer->get_member("log", &kept));
    button->on_event(event_id(event_id::ROLL_OVER));
    m_root->advance(1.5f);
    EXPECT_EQ(log_of(layer), "s");
}

TEST_F(Buttons, TransitionsPlayTheirSounds)
{
    recording_sound_handler sounds;
    sound_handler_scope scope(&sounds);
    // Samples 10, 11, 12 get handles 1, 2, 3. Roll-out stops sample 10,
    // roll-over plays 11 three times, press plays 12, release has none.
    button_character_instance* button = play_button(
        "w.define_sound(10, 3, 0, True, False, 4, b'\\x00' * 8), "
        "w.define_sound(11, 3, 0, True, False, 4, b'\\x00' * 8), "
        "w.define_sound(12, 3, 0, True, False, 4, b'\\x00' * 8), "
        "w.define_button2(2, [w.button_record(1, up=True)]), "
        "w.define_button_sound(2, w.button_sounds([None, None, None, None])), "
        "w.define_button_sound(2, w.button_sounds([(10, w.sound_info(stop=True)), "
        "(11, w.sound_info(loops=3, envelope=[(0, 1, 2)])), (12, w.sound_info(in_point=5)), None]))");
    ASSERT_TRUE(button);
    const std::pair<int, const char*> cases[] = {{event_id::ROLL_OVER, "play 2 3"},
                                                 {event_id::PRESS, "play 3 0"},
                                                 {event_id::RELEASE, ""},
                                                 {event_id::ROLL_OUT, "stop 1"},
                                                 {event_id::RELEASE_OUTSIDE, ""},
                                                 {event_id::DRAG_OUT, ""}};
    for (const auto& [event, call] : cases)
    {
        sounds.calls.clear();
        button->on_event(event_id(event));
        EXPECT_EQ(sounds.calls, std::string(call).empty() ? std::vector<std::string>()
                                                          : std::vector<std::string>({call}))
            << event;
    }
    EXPECT_EQ(button->get_mouse_state(), button_character_instance::OVER);
}

} // namespace
} // namespace flint_test
