// The player: its object heap and collector, the instance pools, the library
// of loaded movies and the built-in globals.
#include "action_test_support.h"

#include "flash/base/rt_file.h"

using namespace flint;
using namespace flint_test;

namespace
{

// A display instance of a chosen kind, counting its reuses.
class pooled_character : public character
{
public:
    // The kind is fixed at construction and is what is() answers for, so one class can stand in
    // for any display type the factory is asked for.
    pooled_character(player* owner, character* parent, int id, int kind) : character(owner, parent, id), m_kind(kind)
    {
    }
    // Exactly three codes are accepted: the chosen kind and the two general ones. The base class
    // is not asked, so any other code gives false.
    bool is(int code) const override { return code == m_kind || code == AS_CHARACTER || code == AS_OBJECT; }
    // The base class resets its own state first. The count is left alone by a reuse, so after one
    // trip through the pool a test reads 1, and 0 on a fresh instance.
    void recycle(character* parent, int id) override
    {
        character::recycle(parent, id);
        ++m_recycled;
    }
    int m_kind;
    int m_recycled = 0;
};

// Factory for AS_SPRITE instances. The definition is ignored, which is why the tests can pass a
// null one to create_sprite_instance().
character* make_sprite(player* owner, character_def*, character* parent, int id)
{
    return new pooled_character(owner, parent, id, AS_SPRITE);
}

// The result is never null, even for a path that can't be opened, so the player has to learn of a
// failed open from the rt_file itself.
rt_file* open_for_reading(const char* path)
{
    return new rt_file(path, "rb");
}

} // namespace

class player_test : public action_test
{
protected:
    void SetUp() override
    {
        action_test::SetUp();
        // The factory and the file opener are set for the whole process, not for one player, so
        // TearDown() has to take both back or they would leak into later tests.
        player::set_instance_factory(AS_SPRITE, make_sprite);
        install_stdio_host_files();
        register_file_opener_callback(open_for_reading);
    }
    void TearDown() override
    {
        player::set_instance_factory(AS_SPRITE, nullptr);
        register_file_opener_callback(nullptr);
        action_test::TearDown();
    }
    // Runs one whole collector pass at a moment the test chooses. The two steps belong together
    // and in this order.
    void collect()
    {
        player()->set_as_garbage();
        player()->clear_garbage();
    }
};

TEST_F(player_test, a_collection_pass_frees_unreachable_cycles_and_keeps_what_is_held)
{
    // Weak pointers watch the objects without keeping them alive, so a null read after a pass
    // means the object is gone.
    weak_ptr<as_object> a_watch, b_watch, kept_watch;
    smart_ptr<as_object> held = new as_object(player());
    {
        smart_ptr<as_object> a = new as_object(player());
        smart_ptr<as_object> b = new as_object(player());
        a->set_member("other", as_value(b.get_ptr()));
        b->set_member("other", as_value(a.get_ptr()));
        a_watch = a.get_ptr();
        b_watch = b.get_ptr();
        smart_ptr<as_object> kept = new as_object(player());
        // Being a member of the global object is the only thing that keeps this one reachable once
        // the block ends.
        player()->get_global()->set_member("kept", as_value(kept.get_ptr()));
        kept_watch = kept.get_ptr();
    }
    // The game's object refers into the dead pair too.
    held->set_member("pair", as_value(a_watch.get_ptr()));
    // Overwriting the member drops the link again, so when the pass runs nothing outside the pair
    // leads to it. The assertion below shows that the pair outlives its local pointers and that it
    // takes a pass to free it.
    held->set_member("pair", as_value());
    ASSERT_TRUE(a_watch.get_ptr() && b_watch.get_ptr());

    collect();
    EXPECT_EQ(a_watch.get_ptr(), nullptr);
    EXPECT_EQ(b_watch.get_ptr(), nullptr);
    EXPECT_NE(kept_watch.get_ptr(), nullptr);
    EXPECT_TRUE(player()->heap_contains(kept_watch.get_ptr()));
    // Held by the game: it survives, but leaves the heap for good.
    EXPECT_FALSE(player()->heap_contains(held.get_ptr()));
    collect();
    // The one reference left is the local smart pointer's: a second pass neither frees the object
    // nor leaves a count behind.
    EXPECT_EQ(held->get_ref_count(), 1);
    EXPECT_NE(kept_watch.get_ptr(), nullptr);
}

TEST_F(player_test, objects_made_by_scripts_are_collected_once_unreachable)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    player()->get_global()->set_member("root", as_value(root.get_ptr()));
    // The first push leaves the name 'keep' under one name and value pair and its count, so
    // decl_obj builds {k: 1} and set_var stores it on the target, root. The second object, {k: 2},
    // is popped at once and never stored.
    action_buffer code = assemble_one(
        "w.Asm().push('keep', 'k', 1, 1).op('decl_obj').op('set_var')"
        ".push('k', 2, 1).op('decl_obj').op('pop')");
    as_environment env(player());
    env.set_target(root.get_ptr());
    code.execute(&env);
    as_value kept;
    ASSERT_TRUE(root->get_member("keep", &kept));
    weak_ptr<as_object> kept_watch = kept.to_object();
    // The local value is emptied before the pass, so that the member on root alone accounts for
    // the object's survival.
    kept = as_value();
    collect();
    EXPECT_NE(kept_watch.get_ptr(), nullptr);
    root->set_member("keep", as_value());
    collect();
    EXPECT_EQ(kept_watch.get_ptr(), nullptr);
}

TEST_F(player_test, a_removed_clip_is_reused_without_members_and_old_weak_links_read_null)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    smart_ptr<character> other_parent = new character(player(), nullptr, -1);
    character* clip = player()->create_sprite_instance(nullptr, root.get_ptr(), root.get_ptr(), 5);
    ASSERT_NE(clip, nullptr);
    clip->set_member("score", as_value(10));
    clip->set_name("first");
    weak_ptr<character> old_link = clip;

    // This both cuts the weak links and puts the clip in the pool. The object itself is not
    // destroyed, so the raw pointer stays usable for the comparisons below.
    player()->notify_unused_instance(clip);
    EXPECT_EQ(old_link.get_ptr(), nullptr);
    EXPECT_EQ(player()->pooled_instances(), 1);
    // A pass while it waits in the pool takes it out of the heap.
    collect();
    EXPECT_FALSE(player()->heap_contains(clip));

    // A different parent and id are passed than the first time, so the checks below can tell new
    // values from leftovers. Getting the same address back proves reuse rather than a new
    // allocation.
    character* reused = player()->create_sprite_instance(nullptr, root.get_ptr(), other_parent.get_ptr(), 7);
    EXPECT_EQ(reused, clip);
    EXPECT_EQ(static_cast<pooled_character*>(reused)->m_recycled, 1);
    EXPECT_EQ(reused->members().size(), 0);
    as_value score;
    EXPECT_FALSE(reused->get_member("score", &score));
    EXPECT_STREQ(reused->get_name().c_str(), "");
    EXPECT_EQ(reused->get_parent(), other_parent.get_ptr());
    EXPECT_EQ(reused->get_id(), 7);
    // Reuse has to undo what the pass did: the clip is in the heap again and carries the current
    // generation's mark.
    EXPECT_EQ(reused->get_mark(), player()->get_generation());
    EXPECT_TRUE(player()->heap_contains(reused));
    EXPECT_EQ(player()->pooled_instances(), 0);

    // A button is not pooled, but its weak links read null too.
    smart_ptr<character> button = new character(player(), root.get_ptr(), 9);
    weak_ptr<character> button_link = button.get_ptr();
    player()->notify_unused_instance(button.get_ptr());
    EXPECT_EQ(button_link.get_ptr(), nullptr);
    EXPECT_EQ(player()->pooled_instances(), 0);
}

TEST_F(player_test, movies_load_once_per_path_ignoring_letter_case)
{
    make("w.Movie(frame_count=2).add(w.show_frame(), w.show_frame()).write('Menu.swf')\n");
    const std::string path = (m_folder / "Menu.swf").string();
    std::string upper = path;
    // "Menu.swf" is 8 characters long, so only the file name changes case and the folder stays as
    // it was. Where file names are case-sensitive no such file exists, so the movie can only come
    // from the library.
    upper.replace(upper.size() - 8, 8, "MENU.SWF");
    movie_definition_sub* first = player()->create_movie(path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_frame_count(), 2);
    EXPECT_EQ(player()->create_movie(upper.c_str()), first);
    // Another spelling of the same file loads it again.
    const std::string dotted = (m_folder / "." / "Menu.swf").string();
    movie_definition_sub* second = player()->create_movie(dotted.c_str());
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Two entries: the first path and the dotted one. The library compares paths as text and does
    // not resolve them, and the upper-case request added nothing.
    EXPECT_EQ(player()->get_chardef_library().size(), 2);

    log_capture log;
    EXPECT_EQ(player()->create_movie((m_folder / "missing.swf").string().c_str()), nullptr);
    EXPECT_EQ(count_messages(log, "error: file opener can't open '"), 1);
    // Without an opener the failure has a message of its own. Neither kind of failure leaves an
    // entry in the library, which still holds 2 below.
    register_file_opener_callback(nullptr);
    EXPECT_EQ(player()->create_movie("other.swf"), nullptr);
    EXPECT_EQ(count_messages(log, "error: no file opener function; can't create movie.\tSee "
                                  "flint::register_file_opener_callback\n"),
              1);
    EXPECT_EQ(player()->get_chardef_library().size(), 2);
    EXPECT_EQ(player()->load_file("other.swf"), nullptr);
}

// With the cache switch on, the movie's ".gsc" file is read after the movie
// (a wrong one is skipped with its message); with it off it is not opened.
TEST_F(player_test, the_cache_file_is_read_only_while_the_switch_is_on)
{
    // Two movies are needed because a loaded path is answered from the library: asking for a.swf
    // again would not read its files a second time. Both cache files are equally wrong, so only
    // the switch makes the difference.
    make("w.Movie(frame_count=1).add(w.show_frame()).write('a.swf')\n"
         "w.Movie(frame_count=1).add(w.show_frame()).write('b.swf')\n"
         "open('a.swf.gsc', 'wb').write(b'gsx\\x06\\xff\\xff')\n"
         "open('b.swf.gsc', 'wb').write(b'gsx\\x06\\xff\\xff')\n");
    log_capture log;
    ASSERT_NE(player()->create_movie((m_folder / "a.swf").string().c_str()), nullptr);
    EXPECT_EQ(count_messages(log, "cache file does not have the correct format; skipping\n"), 0);
    set_use_cache_files(true);
    ASSERT_NE(player()->create_movie((m_folder / "b.swf").string().c_str()), nullptr);
    // The switch is global, so it is turned off again for the tests that follow.
    set_use_cache_files(false);
    EXPECT_EQ(count_messages(log, "cache file does not have the correct format; skipping\n"), 1);
}

TEST_F(player_test, the_stage_answers_the_root_movies_size_only)
{
    // A 550 x 400 pixel movie (twips: 11000 x 8000).
    make("w.Movie(frame_size=(0, 11000, 0, 8000)).add(w.show_frame()).write('size.swf')\n");
    movie_definition_sub* movie = player()->create_movie((m_folder / "size.swf").string().c_str());
    ASSERT_NE(movie, nullptr);
    smart_ptr<character> root = new character(player(), nullptr, -1);
    root->set_definition(movie);
    player()->set_root_movie(root.get_ptr());
    as_object* stage = player()->get_stage();
    // Both writes are expected to have no effect: width still reads 550 and not 3, and "other" is
    // not found at all. The names are also matched without regard to case, as "WIDTH" shows.
    stage->set_member("width", as_value(3));
    stage->set_member("other", as_value(4));
    as_value width, height, other;
    ASSERT_TRUE(stage->get_member("WIDTH", &width));
    ASSERT_TRUE(stage->get_member("height", &height));
    EXPECT_EQ(describe(width), "number:550");
    EXPECT_EQ(describe(height), "number:400");
    EXPECT_FALSE(stage->get_member("other", &other));
    player()->set_root_movie(nullptr);
}

TEST_F(player_test, movies_importing_each_other_are_refused_not_read_for_ever)
{
    // Loading a starts loading b, which asks for a while a is still unfinished. That inner request
    // is the one refused. b's shape 2, exported as 'fromB', becomes character 1 in a.
    make("w.Movie().add(w.import_assets('b.swf', [(1, 'fromB')]), w.show_frame()).write('a.swf')\n"
         "w.Movie().add(w.define_shape(2), w.export_assets([(2, 'fromB')]),"
         "              w.import_assets('a.swf', [(3, 'fromA')]), w.show_frame()).write('b.swf')\n");
    // The import urls are bare file names, so the folder, with its closing slash, has to be set as
    // the working directory for them to be found.
    player()->set_workdir((m_folder.string() + "/").c_str());
    log_capture log;
    movie_definition_sub* a = player()->create_movie((m_folder / "a.swf").string().c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(count_messages(log, "can't import movie from url a.swf"), 1);
    // b was read, and a took its export.
    EXPECT_NE(a->get_character_def(1), nullptr);
    EXPECT_EQ(player()->get_chardef_library().size(), 2);
}

TEST_F(player_test, globals_version_and_context)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    as_environment env(player());
    env.set_target(root.get_ptr());
    EXPECT_STREQ(call_method(&env, root.get_ptr(), "getVersion", nullptr, 0).c_str(), "LINUX");
    as_value version;
    ASSERT_TRUE(player()->get_global()->get_member("$VERSION", &version));
    EXPECT_EQ(describe(version), "string:flint");
    as_value stage_width;
    // This test sets no root movie, so the stage has no frame size to report and answers 1.
    ASSERT_TRUE(player()->get_stage()->get_member("width", &stage_width));
    EXPECT_EQ(describe(stage_width), "number:1");
    EXPECT_NE(cast_to<as_stage>(player()->get_stage()), nullptr);

    smart_ptr<player_context> context = new player_context();
    // The type is written with its namespace because inside the fixture the plain name player
    // means the accessor method.
    smart_ptr<flint::player> one = new flint::player(context.get_ptr());
    smart_ptr<flint::player> two = new flint::player(context.get_ptr());
    ASSERT_EQ(context->get_players().size(), 2);
    // Dropping the last reference destroys the player and takes it off the context's list, so the
    // list does not keep players alive. The other player moves up to index 0.
    one = nullptr;
    ASSERT_EQ(context->get_players().size(), 1);
    EXPECT_EQ(context->get_players()[0], two.get_ptr());
}
