// What movie clips offer scripts: members and handlers, children made by
// script, and the choice of the mouse target, on movies from the writer.
#include "display_test_support.h"
#include "flash/player/flint_transform.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

using clip_scripting_test = display_test;

// Each call of a recording handler appends "name:this".
std::vector<std::string>& handler_calls()
{
    static std::vector<std::string> calls;
    return calls;
}

as_value recording_handler()
{
    as_value value;
    value.set_as_c_function([](const fn_call& call) {
        const character* ch = cast_to<character>(call.this_ptr);
        handler_calls().push_back(std::string(call.name) + ":" + (ch ? ch->get_name().c_str() : "?"));
    });
    return value;
}

sprite_instance* child(character* parent, const char* name)
{
    as_value value;
    return parent->get_member(name, &value) ? cast_to<sprite_instance>(value.to_object()) : nullptr;
}

character* child_shape(sprite_instance* clip)
{
    return clip->get_display_list()->get_character(0);
}

as_value call(sprite_instance* clip, const char* method, std::vector<as_value> args)
{
    as_environment* env = clip->get_environment();
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        env->push(*it);
    as_value function;
    clip->get_member(method, &function);
    as_value result;
    call_method(function, env, as_value(clip), static_cast<int>(args.size()), env->get_top_index(), &result, method);
    env->drop(static_cast<int>(args.size()));
    return result;
}

// Sprite 2: a 3-frame clip holding a shape named "onEnterFrame"; sprite 3:
// a plain one-frame clip with a shape; both placed on the root.
const char* const k_clips = "m.add(w.define_shape(1))\n"
                            "m.add(w.define_sprite(2, 3, [w.place_object2(1, 1, name='onEnterFrame'),"
                            " w.show_frame(), w.show_frame(), w.show_frame()]))\n"
                            "m.add(w.define_sprite(3, 1, [w.place_object2(1, 1, name='s'), w.show_frame()]))\n"
                            "m.add(w.place_object2(1, 2, name='hidden'), w.place_object2(2, 3, name='plain'),"
                            " w.place_object2(3, 3, name='other'), w.show_frame())\n";

TEST_F(clip_scripting_test, members_handlers_and_the_flags_they_raise)
{
    handler_calls().clear();
    sprite_instance* root = play(k_clips);
    root->advance(0.1f);
    sprite_instance* hidden = child(root, "HIDDEN");
    sprite_instance* plain = child(root, "plain");
    sprite_instance* other = child(root, "other");
    ASSERT_TRUE(hidden && plain && other);

    // A child named like the handler hides it; the case of "onEnterFrame"
    // decides whether it runs at all.
    hidden->set_member("onEnterFrame", recording_handler());
    plain->set_member("onEnterFrame", recording_handler());
    other->set_member("ONENTERFRAME", recording_handler());
    root->advance(0.1f);
    root->advance(0.1f);
    EXPECT_EQ(handler_calls(), (std::vector<std::string>{"onEnterFrame:plain", "onEnterFrame:plain"}));

    // Frame counters and the enabled flag.
    as_value value;
    ASSERT_TRUE(plain->get_member("_currentframe", &value));
    EXPECT_EQ(value.to_number(), 1);
    ASSERT_TRUE(hidden->get_member("_totalframes", &value));
    EXPECT_EQ(value.to_number(), 3);
    ASSERT_TRUE(hidden->get_member("_currentframe", &value));
    EXPECT_EQ(value.to_number(), 3);
    EXPECT_TRUE(plain->is_enabled());
    root->set_member("enabled", as_value(0));
    ASSERT_TRUE(root->get_member("enabled", &value));
    EXPECT_TRUE(value.is_bool() && !value.to_bool());
    EXPECT_FALSE(plain->is_enabled());
    root->set_member("enabled", as_value("yes"));
    EXPECT_TRUE(plain->is_enabled());
    const matrix before = plain->get_matrix();
    EXPECT_TRUE(plain->set_member("transform", as_value(5)));
    EXPECT_EQ(flint_test::describe(&plain->get_matrix()), flint_test::describe(&before));
    ASSERT_TRUE(plain->get_member("transform", &value));
    as_transform* transform = cast_to<as_transform>(value.to_object());
    ASSERT_TRUE(transform);
    ASSERT_TRUE(plain->get_member("transform", &value));
    EXPECT_EQ(value.to_object(), transform); // one Transform per clip

    // Button-style handlers in any case after "on" make the clip take the mouse.
    EXPECT_FALSE(other->can_handle_mouse_event());
    other->set_member("onRELEASE", recording_handler());
    EXPECT_TRUE(other->can_handle_mouse_event());
    EXPECT_FALSE(plain->can_handle_mouse_event());
    EXPECT_FALSE(plain->has_keypress_event());
    plain->set_member("onKeyPress", recording_handler());
    EXPECT_TRUE(plain->has_keypress_event());

    // Events reach handlers with their arguments, in the clip's environment.
    handler_calls().clear();
    const as_value args[] = {as_value(1), as_value(2)};
    EXPECT_TRUE(plain->on_event("onKeyPress", args, 2));
    EXPECT_FALSE(plain->on_event("onData"));
    EXPECT_EQ(handler_calls(), (std::vector<std::string>{"onKeyPress:plain"}));
    EXPECT_EQ(plain->get_environment()->get_stack_size(), 0);

    // Enumeration gives the members, then the named children.
    as_environment env(player());
    root->enumerate(&env);
    std::vector<std::string> names;
    for (int k = 0; k < env.get_stack_size(); ++k)
        names.push_back(env.bottom(k).to_string());
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"hidden", "plain", "other"}));
}

TEST_F(clip_scripting_test, variables_by_path)
{
    log_capture log;
    sprite_instance* root = play(k_clips);
    root->advance(0.1f);
    root->set_variable("plain.v", "one");
    root->set_variable("w", L"\u00e9t\u00e9");
    const char* first = root->get_variable("plain.v");
    EXPECT_STREQ(first, "one");
    const char* second = root->get_variable("w");
    EXPECT_EQ(first, second); // one shared buffer
    EXPECT_STREQ(second, "\u00e9t\u00e9");
    EXPECT_STREQ(root->get_variable("nothing"), "undefined");
    root->set_variable(nullptr, "x");
    root->set_variable("x", static_cast<const char*>(nullptr));
    EXPECT_EQ(count_messages(log, "E:error: NULL path_to_var passed to set_variable()\n"), 1);
    EXPECT_EQ(count_messages(log, "E:error: NULL passed to set_variable('x', NULL)\n"), 1);
}

// Sprite 3 is exported as "sym"; sprite 4, exported as "self", attaches
// itself in its first frame. The clip "c" stands translated and tinted.
const char* const k_symbols =
    "m.add(w.define_shape(1))\n"
    "m.add(w.define_sprite(3, 1, [w.place_object2(1, 1, name='s'), w.show_frame()]))\n"
    "m.add(w.define_sprite(4, 1, [w.do_action(w.Asm().push(1, 'again', 'self', 3, 'this').op('get_var')"
    ".push('attachMovie').op('call_method', 'pop').bytes() + b'\\x00'), w.show_frame()]))\n"
    "m.add(w.define_sprite(5, 1, [w.show_frame()]))\n"
    "m.add(w.export_assets([(3, 'sym'), (4, 'self'), (1, 'shape')]))\n"
    "m.add(w.place_object2(1, 5, name='c', matrix_bytes=w.matrix(translate=(100, 40)),"
    " cxform_bytes=w.cxform(mult=(128, 256, 256, 256), alpha=True)), w.show_frame())\n";

TEST_F(clip_scripting_test, next_highest_depth_above_a_clip_at_the_top_depth)
{
    sprite_instance* root = play(k_symbols);
    root->advance(0.1f);
    sprite_instance* c = child(root, "c");
    ASSERT_TRUE(c);
    // 1e10 is clamped to the top depth, 2147483647; no depth lies above it,
    // so the answer stays at the top script depth, 2147483647 - 16384.
    ASSERT_TRUE(call(c, "createEmptyMovieClip", {as_value("top"), as_value(1e10)}).to_object());
    EXPECT_EQ(call(c, "getNextHighestDepth", {}).to_number(), 2147467263);
}

TEST_F(clip_scripting_test, attach_duplicate_and_remove)
{
    log_capture log;
    sprite_instance* root = play(k_symbols);
    root->advance(0.1f);
    sprite_instance* c = child(root, "c");
    ASSERT_TRUE(c);

    // An attached clip lands at the script depth and starts where its
    // parent stands; an unknown or non-sprite export gives nothing.
    sprite_instance* a = cast_to<sprite_instance>(call(c, "attachMovie", {as_value("sym"), as_value("a"), as_value(3)}).to_object());
    ASSERT_TRUE(a);
    EXPECT_EQ(children(c), "a@16387");
    EXPECT_EQ(flint_test::describe(&a->get_matrix()), flint_test::describe(&c->get_matrix()));
    EXPECT_EQ(flint_test::describe(&a->get_cxform()), flint_test::describe(&c->get_cxform()));
    EXPECT_EQ(a->get_matrix().m_[0][2], 100);
    EXPECT_TRUE(call(c, "attachMovie", {as_value("nosuch"), as_value("b"), as_value(4)}).is_null());
    EXPECT_TRUE(call(c, "attachMovie", {as_value("shape"), as_value("b"), as_value(4)}).is_null());
    EXPECT_EQ(call(c, "getNextHighestDepth", {}).to_number(), 4);

    // A symbol that attaches itself is stopped at the second level.
    sprite_instance* self = cast_to<sprite_instance>(call(root, "attachMovie", {as_value("self"), as_value("self1"), as_value(0)}).to_object());
    ASSERT_TRUE(self);
    EXPECT_EQ(children(self), "");
    EXPECT_EQ(count_messages(log, "attachMovie('self') inside itself"), 1);

    // A duplicate stands beside the original with its transforms and members.
    c->set_member("v", as_value(7));
    sprite_instance* d = cast_to<sprite_instance>(call(c, "duplicateMovieClip", {as_value("d"), as_value(5)}).to_object());
    ASSERT_TRUE(d);
    EXPECT_EQ(children(root), "c@1 self1@16384 d@16389");
    EXPECT_EQ(flint_test::describe(&d->get_matrix()), flint_test::describe(&c->get_matrix()));
    EXPECT_EQ(flint_test::describe(&d->get_cxform()), flint_test::describe(&c->get_cxform()));
    as_value v;
    ASSERT_TRUE(d->get_member("v", &v));
    EXPECT_EQ(v.to_number(), 7);
    // The copy's transforms are its own.
    c->set_member("_x", as_value(1));
    EXPECT_EQ(d->get_matrix().m_[0][2], 100);
    EXPECT_EQ(root->clone_display_object("r", 1), nullptr);
    EXPECT_EQ(count_messages(log, "E:can't clone _root\n"), 1);

    // swapDepths with a script depth; removeMovieClip.
    call(d, "swapDepths", {as_value(0)});
    EXPECT_EQ(children(root), "c@1 d@16384 self1@16389");
    call(d, "removeMovieClip", {});
    EXPECT_EQ(children(root), "c@1 self1@16389");
    sprite_instance* empty = cast_to<sprite_instance>(call(root, "createEmptyMovieClip", {as_value("e"), as_value(9)}).to_object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_frame_count(), 1);
    EXPECT_EQ(children(root), "c@1 self1@16389 e@16393");
}

TEST_F(clip_scripting_test, a_movie_loads_in_place_of_a_clip_and_keeps_its_placement)
{
    log_capture log;
    make("m = w.Movie(frame_count=1)\n"
         "m.add(w.define_shape(1), w.place_object2(1, 1, name='inside'), w.show_frame())\n"
         "m.write('other.swf')\n");
    sprite_instance* root = play(k_symbols);
    root->advance(0.1f);
    install_stdio_host_files();
    register_file_opener_callback([](const char* path) { return new rt_file(path, "rb"); });
    player()->set_workdir((path("").string()).c_str());
    const std::vector<action_buffer> programs =
        assemble("[w.Asm().get_url('other.swf', 'c'), w.Asm().get_url('other.swf', '')]");
    programs[0].execute(root->get_environment());
    programs[1].execute(root->get_environment());
    register_file_opener_callback(nullptr);

    sprite_instance* loaded = child(root, "c");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(children(root), "c@1");
    EXPECT_EQ(children(loaded), "inside@1");
    EXPECT_EQ(loaded->get_matrix().m_[0][2], 100);
    // The root clip itself is not replaced.
    EXPECT_EQ(count_messages(log, "E:character can't replace _root\n"), 1);
}

TEST_F(clip_scripting_test, assigning_a_transform_copies_matrix_and_colour)
{
    sprite_instance* root = play(k_symbols);
    root->advance(0.1f);
    sprite_instance* c = child(root, "c");
    sprite_instance* e = root->add_empty_movieclip("e", 16390);
    ASSERT_TRUE(c && e);
    const std::vector<action_buffer> programs =
        assemble("[w.Asm().push('e').op('get_var').push('transform', 'c').op('get_var').push('transform')"
                 ".op('get_member', 'set_member')"
                 ".push('c').op('get_var').push('transform').op('get_member').push('matrix').op('get_member', 'type_of')]");
    programs[0].execute(root->get_environment());
    EXPECT_EQ(describe(root->get_environment()->top(0)), "string:object");
    EXPECT_EQ(flint_test::describe(&e->get_matrix()), flint_test::describe(&c->get_matrix()));
    EXPECT_EQ(flint_test::describe(&e->get_cxform()), flint_test::describe(&c->get_cxform()));
    EXPECT_EQ(e->get_matrix().m_[0][2], 100);
    // The copy is e's own: c moving later leaves e where it is.
    c->set_member("_x", as_value(0));
    EXPECT_EQ(e->get_matrix().m_[0][2], 100);
}

// Clip "p" at (1000, 0) twips holds shapes: "B" at depth 1 (0..200), a
// "hitzone" at depth 2 (0..100) and "A" at depth 3 (50..250) on top.
const char* const k_mouse =
    "m.add(w.define_shape(1, bounds=(0, 200, 0, 200)), w.define_shape(2, bounds=(0, 100, 0, 100)),"
    " w.define_shape(3, bounds=(50, 250, 0, 200)))\n"
    "m.add(w.define_sprite(5, 1, [w.place_object2(1, 1, name='B'), w.place_object2(2, 2, name='hitzone'),"
    " w.place_object2(3, 3, name='A'), w.show_frame()]))\n"
    "m.add(w.define_sprite(6, 1, [w.place_object2(1, 1, name='shape'), w.show_frame()]))\n"
    "m.add(w.place_object2(1, 5, name='p', matrix_bytes=w.matrix(translate=(1000, 0))),"
    " w.place_object2(2, 6, name='q', matrix_bytes=w.matrix(translate=(3000, 0))), w.show_frame())\n";

TEST_F(clip_scripting_test, the_mouse_target_and_hit_tests)
{
    sprite_instance* root = play(k_mouse);
    root->advance(0.1f);
    sprite_instance* p = child(root, "p");
    sprite_instance* q = child(root, "q");
    ASSERT_TRUE(p && q);
    auto target = [&](float x, float y) {
        character* found = root->get_topmost_mouse_entity(x, y);
        return std::string(found ? found->get_name().c_str() : "-");
    };
    // A hit but cannot take the mouse; the hitzone below it ends the walk.
    EXPECT_EQ(target(1050, 50), "hitzone");
    EXPECT_EQ(target(1150, 150), "-"); // over A and B, not the hitzone: null
    // Seen from the root, the last child tested (p, missed) has the say.
    EXPECT_EQ(target(3050, 50), "-");
    EXPECT_EQ(q->get_topmost_mouse_entity(3050, 50), child_shape(q));
    p->set_member("onPress", recording_handler());
    EXPECT_EQ(target(1150, 150), "p");
    EXPECT_EQ(target(900, 50), "-");
    // A clip with the handler is chosen instead of its shape; an empty clip
    // with it never is.
    q->set_member("onRelease", recording_handler());
    EXPECT_EQ(target(3050, 50), "q");
    sprite_instance* empty = root->add_empty_movieclip("empty", 16384);
    empty->set_member("onPress", recording_handler());
    EXPECT_EQ(target(0, 0), "-");
    q->set_member("enabled", as_value(false));
    EXPECT_EQ(q->get_topmost_mouse_entity(3050, 50), child_shape(q));

    // Bounds (edges included) and shapes, in the root's coordinates.
    EXPECT_TRUE(p->hit_test(1250, 200, false));
    EXPECT_FALSE(p->hit_test(1251, 200, false));
    EXPECT_TRUE(p->hit_test(1020, 20, true));
    p->set_visible(false);
    EXPECT_FALSE(p->hit_test(1020, 20, true));
    EXPECT_TRUE(p->hit_test(1020, 20, false));
    EXPECT_FALSE(p->hit_test(q));
    q->set_member("_x", as_value(62.5)); // 1250 twips: the edges touch
    EXPECT_TRUE(p->hit_test(q));
    rect none;
    empty->get_bound(&none);
    EXPECT_GT(none.m_x_min, none.m_x_max);
}

} // namespace
