// Execution environments: variable lookup and assignment orders, paths,
// SetTarget, and loading files into targets.
#include "flash/tests/flint_test_support.h"
#include "flash/tests/script_test_support.h"

using namespace flint;
using flint_test::script_test;

namespace
{

// A display character that records what loadMovie asks of it.
class test_clip : public character
{
public:
    using character::character;
    // Keeps the path instead of loading it and answers with this clip, so load_file can be checked
    // by its return value and by m_replaced_with together.
    character* replace_me(const char* full_path) override
    {
        m_replaced_with = full_path;
        return this;
    }
    void remove_display_object(character* child) override { m_removed = child; }
    void clear_display_objects() override { m_cleared = true; }

    std::string m_replaced_with;
    character* m_removed = nullptr;
    bool m_cleared = false;
};

// Gives the tests a two-level display tree: m_root, the player's root movie, and m_clip, its
// child, which paths find as the root's member "clip". The tests build their own as_environment
// and choose its target.
class environment_test : public script_test
{
protected:
    void SetUp() override
    {
        script_test::SetUp();
        m_root = new test_clip(player(), nullptr, -1);
        player()->set_root_movie(m_root.get_ptr());
        m_clip = new test_clip(player(), m_root.get_ptr(), 1);
        m_clip->set_depth(1);
        m_root->set_member("clip", as_value(m_clip.get_ptr()));
    }
    void TearDown() override
    {
        // Both references are dropped while the base fixture is still up, so the fixture holds no
        // character when the base tears down.
        m_clip = nullptr;
        m_root = nullptr;
        script_test::TearDown();
    }
    // Reads a variable as text. An undefined value also comes out as text here, so checks for a
    // missing variable use get_variable and is_undefined instead.
    std::string variable(as_environment& env, const char* name, const with_stack& scope = with_stack())
    {
        return text(env.get_variable(name, scope));
    }

    smart_ptr<test_clip> m_root;
    smart_ptr<test_clip> m_clip;
};

// Builds the order from its weakest end: v is set on the global object, the target, a local and
// the with object in turn, and after each step the newest value must win while the older ones are
// still in place.
TEST_F(environment_test, LookupOrderWithLocalsTargetSpecialsGlobal)
{
    as_environment env(player());
    env.set_target(m_clip.get_ptr());
    smart_ptr<as_object> scope_object = new_object();
    with_stack scope;
    scope.push_back(with_stack_entry(scope_object.get_ptr(), 100));

    player()->get_global()->set_member("v", as_value("global"));
    player()->get_global()->set_member("onlyGlobal", as_value("global"));
    EXPECT_EQ(variable(env, "v", scope), "global");
    m_clip->set_member("v", as_value("target"));
    EXPECT_EQ(variable(env, "v", scope), "target");
    // A caller's local is seen across the frame barrier.
    env.add_local("v", as_value("caller local"));
    // An empty name marks the start of a call frame, so v now lies in the frame below.
    env.add_local(rt_string(), as_value());
    EXPECT_EQ(variable(env, "v", scope), "caller local");
    scope_object->set_member("v", as_value("with"));
    // Starts at -1 so that 0 afterwards shows the lookup reported which with-stack entry held v,
    // here the first.
    int index = -1;
    EXPECT_EQ(text(env.get_variable("v", scope, &index)), "with");
    EXPECT_EQ(index, 0);

    EXPECT_EQ(variable(env, "onlyGlobal", scope), "global");
    EXPECT_TRUE(env.get_variable("nowhere", scope).is_undefined());
    EXPECT_EQ(env.get_variable("this", scope).to_object(), m_clip.get_ptr());
    EXPECT_EQ(env.get_variable("_ROOT", scope).to_object(), m_root.get_ptr());
    EXPECT_EQ(env.get_variable("_level0", scope).to_object(), m_root.get_ptr());
    EXPECT_EQ(env.get_variable("_global", scope).to_object(), player()->get_global());
    EXPECT_EQ(env.get_variable("Stage", scope).to_object(), player()->get_stage());
    // The with-stack comes first, also for "this".
    scope_object->set_member("this", as_value("scoped this"));
    EXPECT_EQ(variable(env, "this", scope), "scoped this");
}

// After the first three add_local calls slot 0 is the caller's barrier, slot 1 its x and slot 2
// the callee's barrier; the slot numbers further down count on from there.
TEST_F(environment_test, LocalsAreCaseSensitiveAndCalleesShareCallerLocals)
{
    as_environment env(player());
    env.add_local(rt_string(), as_value()); // caller's frame
    env.add_local("x", as_value(1));
    env.add_local(rt_string(), as_value()); // callee's frame
    EXPECT_EQ(variable(env, "x"), "1");
    EXPECT_TRUE(env.get_variable("X", with_stack()).is_undefined());

    // The assignment finds the caller's x across the barrier and changes slot 1 in place, so the
    // count stays at 3.
    env.set_variable("x", as_value(2), with_stack());
    EXPECT_EQ(env.local_frame_count(), 3);
    EXPECT_EQ(text(env.local_slot(1).m_value), "2");

    // Declaring looks no further than the current frame: the caller has an x, yet slot 3 is added,
    // undefined, and hides the caller's x from now on.
    env.declare_local("x");
    EXPECT_EQ(env.local_frame_count(), 4);
    EXPECT_TRUE(env.get_variable("x", with_stack()).is_undefined());
    env.declare_local("x");
    EXPECT_EQ(env.local_frame_count(), 4);
    env.set_local("x", as_value(3));
    EXPECT_EQ(variable(env, "x"), "3");
    EXPECT_EQ(text(env.local_slot(1).m_value), "2");

    // Without a target or local, assignment adds a local; with a target it
    // goes to the target (whose names ignore case).
    env.set_variable("fresh", as_value(4), with_stack());
    // Slots 0 to 3 were taken, so the new local is slot 4.
    EXPECT_EQ(env.find_local("fresh", false), 4);
    env.set_target(m_clip.get_ptr());
    env.set_variable("member", as_value(5), with_stack());
    as_value v;
    EXPECT_TRUE(m_clip->get_member("MEMBER", &v));
}

TEST_F(environment_test, PathVariables)
{
    as_environment env(player());
    env.set_target(m_clip.get_ptr());
    smart_ptr<as_object> a = new_object();
    smart_ptr<as_object> b = new_object();
    m_clip->set_member("a", as_value(a.get_ptr()));
    a->set_member("b", as_value(b.get_ptr()));
    b->set_member("c", as_value("a.b.c"));
    m_clip->set_member("c", as_value("clip c"));
    smart_ptr<as_object> g = new_object();
    g->set_member("c", as_value("global c"));
    player()->get_global()->set_member("g", as_value(g.get_ptr()));

    EXPECT_EQ(variable(env, "a.b.c"), "a.b.c");
    EXPECT_EQ(variable(env, "/clip:c"), "clip c");
    EXPECT_EQ(variable(env, "_parent.clip.c"), "clip c");
    EXPECT_EQ(variable(env, "g.c"), "global c");
    EXPECT_TRUE(env.get_variable("missing.c", with_stack()).is_undefined());

    // Assignments through paths reach characters only, with no fallback.
    env.set_variable("/clip:d", as_value("set"), with_stack());
    as_value v;
    EXPECT_TRUE(m_clip->get_member("d", &v));
    // a.b can be read through, but it is a plain object and no character, so the value is dropped
    // and b gets no member e.
    env.set_variable("a.b.e", as_value("set"), with_stack());
    EXPECT_FALSE(b->get_member("e", &v));
    env.set_variable("missing.c", as_value("set"), with_stack());
    env.set_variable("g.c", as_value("set"), with_stack());
    EXPECT_EQ(variable(env, "g.c"), "global c");
    // None of the dropped assignments turned into a local, as an assignment to a simple name would
    // without a target.
    EXPECT_EQ(env.local_frame_count(), 0);
}

// Pins how a path is cut into target and name. A colon takes precedence over a dot: a:b.c gives a
// and b.c. Without a colon the cut is at the last dot: a.b.c gives a.b and c. A slash path without
// a colon is not cut at all.
TEST_F(environment_test, ParsePathTable)
{
    struct path_case
    {
        const char* path;
        bool split;
        const char* target;
        const char* name;
    };
    const path_case cases[] = {
        {"x", false, "", ""},
        {"a.b", true, "a", "b"},
        {"a.b.c", true, "a.b", "c"},
        {"a/:x", true, "a", "x"},
        {"/a/b:x", true, "/a/b", "x"},
        {"/:x", true, "/", "x"},
        {":x", true, "", "x"},
        {"a:b.c", true, "a", "b.c"},
        {"/a/b", false, "", ""},
        {"a.", true, "a", ""},
    };
    for (const path_case& c : cases)
    {
        rt_string target;
        rt_string name;
        EXPECT_EQ(as_environment::parse_path(c.path, &target, &name), c.split) << c.path;
        if (c.split)
        {
            EXPECT_STREQ(target.c_str(), c.target) << c.path;
            EXPECT_STREQ(name.c_str(), c.name) << c.path;
        }
    }
}

TEST_F(environment_test, SetTargetByValue)
{
    as_environment env(player());
    env.set_target(m_root.get_ptr());
    env.set_target(as_value("clip"), m_root.get_ptr());
    EXPECT_EQ(env.get_target(), m_clip.get_ptr());
    // Tried while the clip is the target, so that falling back to the root, the original target
    // passed second, would show.
    env.set_target(as_value("nothing"), m_root.get_ptr());
    EXPECT_EQ(env.get_target(), m_clip.get_ptr());
    env.set_target(as_value(""), m_root.get_ptr());
    EXPECT_EQ(env.get_target(), m_root.get_ptr());
    smart_ptr<as_object> plain = new_object();
    env.set_target(as_value(plain.get_ptr()), m_root.get_ptr());
    EXPECT_EQ(env.get_target(), m_root.get_ptr());
    env.set_target(as_value(m_clip.get_ptr()), m_root.get_ptr());
    EXPECT_EQ(env.get_target(), m_clip.get_ptr());
    env.set_target(as_value(3), m_root.get_ptr());
    EXPECT_EQ(env.get_target(), m_clip.get_ptr());
}

// A name is either joined to the folder or refused. Refused are a leading slash, a drive prefix, a
// backslash and a path step that is exactly two dots; dots inside a name, as in a..b.swf, are
// allowed.
TEST_F(environment_test, FileNamesStayBelowTheDataFolder)
{
    struct url_case
    {
        const char* name;
        const char* expected; // null: refused
    };
    const url_case cases[] = {
        {"menu.swf", "data/menu.swf"},
        {"ui/menu.swf", "data/ui/menu.swf"},
        {"a..b.swf", "data/a..b.swf"},
        {"/x.swf", nullptr},
        {"C:/x.swf", nullptr},
        {"c:x.swf", nullptr},
        {"../x.swf", nullptr},
        {"ui/../../x.swf", nullptr},
        {"ui/..", nullptr},
        {"ui\\menu.swf", nullptr},
        {"\\\\server\\x.swf", nullptr},
    };
    for (const url_case& c : cases)
    {
        rt_string full;
        EXPECT_EQ(get_full_url("data/", c.name, &full), c.expected != nullptr) << c.name;
        EXPECT_STREQ(full.c_str(), c.expected ? c.expected : "") << c.name;
    }

    struct type_case
    {
        const char* name;
        int type;
    };
    // The extension decides, whatever its case: 1 for swf, 2 for jpg, 3 for 3ds and 0 for the
    // other rows. A bare .swf has no name before the dot and counts as 0.
    const type_case types[] = {{"a.SWF", 1}, {".swf", 0}, {"x.png", 0}, {"b.jpg", 2}, {"m.3Ds", 3}, {"", 0}};
    for (const type_case& t : types)
        EXPECT_EQ(get_file_type(t.name), t.type) << t.name;
}

std::vector<std::string> s_texture_requests;
void* record_texture(const char* path, int, int)
{
    s_texture_requests.push_back(path);
    return nullptr;
}

// Tells load_file's outcomes apart by what they leave behind: a path in m_replaced_with, a request
// at the texture callback, a log line, or a call to remove or clear. Several checks read the last
// log message, so the order of the calls matters.
TEST_F(environment_test, LoadFileResolvesUnderTheDataFolderOnly)
{
    player()->set_workdir("data/");
    as_environment env(player());
    env.set_target(m_root.get_ptr());
    flint_test::log_capture log;

    EXPECT_EQ(env.load_file("menu.swf", as_value("clip")), m_clip.get_ptr());
    EXPECT_EQ(m_clip->m_replaced_with, "data/menu.swf");

    for (const char* hostile : {"/etc/passwd.swf", "../../x.swf", "C:/game/x.swf", "a/../../x.swf"})
    {
        // Emptied before the call, so that an empty string afterwards proves replace_me was not
        // reached.
        m_clip->m_replaced_with.clear();
        EXPECT_EQ(env.load_file(hostile, as_value("clip")), nullptr) << hostile;
        EXPECT_EQ(m_clip->m_replaced_with, "") << hostile;
    }
    ASSERT_EQ(log.messages().size(), 4u);
    EXPECT_EQ(log.messages()[0],
              "E:error: refused to load '/etc/passwd.swf': only names below the data folder can be loaded\n");

    // Images: never for hostile names, never into the root.
    register_texture_loader_callback(record_texture);
    s_texture_requests.clear();
    EXPECT_EQ(env.load_file("../secret.png", as_value("clip")), nullptr);
    EXPECT_EQ(env.load_file("pic.png", as_value("clip")), nullptr);
    // Turned down for the root before the callback is asked: the request count checked below stays
    // at 1.
    EXPECT_EQ(env.load_file("pic.png", as_value(m_root.get_ptr())), nullptr);
    // Taken out before the assertions, since a failing ASSERT leaves the test at once and the
    // callback would stay registered.
    register_texture_loader_callback(nullptr);
    ASSERT_EQ(s_texture_requests.size(), 1u);
    EXPECT_EQ(s_texture_requests[0], "data/pic.png");
    EXPECT_EQ(log.messages().back(), "M:character can't replace _root\n");

    EXPECT_EQ(env.load_file("photo.JPG", as_value("clip")), nullptr);
    EXPECT_EQ(log.messages().back(), "M:flint is not linked to jpeglib -- can't load jpeg image data!\n");
    EXPECT_EQ(m_clip->m_replaced_with, "");
    EXPECT_EQ(env.load_file("model.3ds", as_value("clip")), nullptr);
    EXPECT_EQ(log.messages().back(), "M:flint is not linked to lib3ds -- can't load 3DS file\n");

    // An empty name unloads: the parent removes the clip; the root clears itself.
    EXPECT_EQ(env.load_file("", as_value("clip")), nullptr);
    EXPECT_EQ(m_root->m_removed, m_clip.get_ptr());
    // "/" addresses the root, which has no parent that could remove it, hence the clearing
    // instead.
    EXPECT_EQ(env.load_file("", as_value("/")), nullptr);
    EXPECT_TRUE(m_root->m_cleared);
    // No character, no load.
    EXPECT_EQ(env.load_file("menu.swf", as_value("nothing")), nullptr);
}

// Puts the dying object in the environment's target, stack, global registers, locals and local
// registers, and once behind another object, then expects a single clear_refs call to take it out
// of them all.
TEST_F(environment_test, ClearRefsDropsTheDyingObjectEverywhere)
{
    as_environment env(player());
    smart_ptr<as_object> dying = new_object();
    smart_ptr<as_object> holder = new_object();
    holder->set_member("d", as_value(dying.get_ptr()));
    env.set_target(dying.get_ptr());
    env.push(as_value(dying.get_ptr()));
    // The holder is on the stack so that the walk can come to its member d through it.
    env.push(as_value(holder.get_ptr()));
    env.global_register(2) = as_value(dying.get_ptr());
    env.add_local("l", as_value(dying.get_ptr()));
    env.add_local_registers(2);
    *env.local_register(1) = as_value(dying.get_ptr());

    visited_set visited;
    env.clear_refs(&visited, dying.get_ptr());
    EXPECT_EQ(env.get_target_object(), nullptr);
    EXPECT_TRUE(env.bottom(0).is_undefined());
    EXPECT_TRUE(env.global_register(2).is_undefined());
    EXPECT_TRUE(env.local_slot(0).m_value.is_undefined());
    EXPECT_TRUE(env.local_register(1)->is_undefined());
    as_value v;
    holder->get_member("d", &v);
    EXPECT_TRUE(v.is_undefined());
    // A counted reference left in the environment or in the holder would show here as more than 2.
    EXPECT_EQ(dying->get_ref_count(), 2); // the test and the heap
}

} // namespace
