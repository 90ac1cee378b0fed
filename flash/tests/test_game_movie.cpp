// The game's movie handle: lifecycle, finding characters and changing them.
#include "flash/player/flint_fscommand.h"
#include "flash/script/flint_environment.h"
#include "fx_test_support.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

using namespace flint_test;
using flint::character;

namespace
{

// Generates small Flash movies, loads them through the game's movie handle and compares what comes
// back with expected text. Trees of characters are flattened into strings by path_of and list_of,
// so a table row can state a whole search result. A typical test writes a movie, loads it, runs an
// update when frame scripts must have run, acts on the handle, then reads the returned characters,
// the recorded events or the script log. The default context and render handler are global, so the
// lifecycle test, which finalizes them, also starts them again. removed_clip_test adds movies
// whose scripts delete clips the test has already looked up.
class game_movie_test : public fx_test
{
protected:
    // Root children: "a" (a clip holding an unnamed clip with "b" and
    // "btn_deep", and a shape "c"), a shape "b", and three copies of the
    // inner clip named "hidden", "btn_off" and "btn_on". The shape "rot" is
    // placed turned a quarter and scaled by 2.
    void write_tree(const std::string& name)
    {
        // The movie name is spliced between two raw strings into the Python source. place_object2
        // takes depth then character id, so inner (12) is reused four times, and the searches
        // below depend on that depth order. The rotate terms are 16.16 fixed point: 2 << 16 is
        // 2.0, which with zero scale terms gives the matrix rows 0 -2 and 2 0.
        make(R"PY(
shape = w.define_shape(1, bounds=(0, 200, 0, 200))
inner = w.define_sprite(12, 1, [w.place_object2(1, 1, name='b'), w.place_object2(2, 1, name='btn_deep'),
                               w.show_frame()])
outer = w.define_sprite(11, 1, [w.place_object2(1, 12), w.place_object2(2, 1, name='c'), w.show_frame()])
m = w.Movie(frame_count=1)
m.add(shape, inner, outer,
      w.place_object2(1, 11, name='a'), w.place_object2(2, 1, name='b'),
      w.place_object2(3, 12, name='hidden'), w.place_object2(4, 12, name='btn_off'),
      w.place_object2(5, 12, name='btn_on'),
      w.place_object2(6, 1, name='rot', matrix_bytes=w.matrix(scale=(0, 0), rotate=(2 << 16, -(2 << 16)),
                                                              translate=(40, 60))),
      w.show_frame())
m.write(')PY" + name + "')\n");
    }

    // The names from below the root down to the character, "?" for unnamed.
    static std::string path_of(character* ch)
    {
        // Climbs from the character to the one without a parent and puts each name in front of the
        // text so far. For "a/?/b" the text grows as "b", "?/b", "a/?/b". The top character adds
        // no name, so after the loop an empty text means the root itself, while a null pointer can
        // only be the one passed in.
        std::string out;
        for (; ch && ch->get_parent(); ch = ch->get_parent())
        {
            const std::string name = ch->get_name().size() ? ch->get_name().c_str() : "?";
            out = out.empty() ? name : name + "/" + out;
        }
        return ch ? (out.empty() ? "root" : out) : "null";
    }

    static std::string describe_rect(const flint::rect& r)
    {
        // %g prints at most six significant digits, so four numbers and their spaces stay well
        // inside 96 characters.
        char text[96];
        std::snprintf(text, sizeof text, "%g %g %g %g", r.m_x_min, r.m_x_max, r.m_y_min, r.m_y_max);
        return text;
    }

    static std::string list_of(ZavovoZO::CharacterIterator& list)
    {
        // Goes through path_of, so an entry that reads as null appears as "null" and keeps its
        // place in the text instead of being skipped.
        std::string out;
        for (int k = 0; k < list.size(); ++k)
            out += (out.empty() ? "" : " ") + path_of(list[k]);
        return out;
    }
};

TEST_F(game_movie_test, LoadsMovieAndCallsScripts)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    EXPECT_EQ(fx.GetContext(), fx.GetFlashRoot());
    // A step of zero milliseconds comes before the call because the function must have been
    // defined by the movie's script first.
    fx.Update(0, false);
    const flint::as_value args[3] = {flint::as_value(1), flint::as_value(2), flint::as_value("x")};
    EXPECT_TRUE(fx.InvokeASCallback("_root", "onReceiveKeyState", args, 3));
    // The log holds the function name with its arguments joined by commas, then one space after
    // the call, hence the trailing blank.
    EXPECT_EQ(root_log(fx), "onReceiveKeyState(1,2,x) ");

    // Drawing goes through the handler Initialize made, inside one pass.
    handler()->calls.clear();
    fx.Render();
    const std::vector<std::string>& calls = handler()->calls;
    // An assertion rather than an expectation: with exactly one "begin" the list cannot be empty,
    // which back() on the next line requires.
    ASSERT_EQ(std::count(calls.begin(), calls.end(), "begin"), 1);
    EXPECT_EQ(calls.back(), "end");
}

TEST_F(game_movie_test, LifecycleTable)
{
    write_menu("menu.swf");
    fs::create_directories(path("sub"));
    fs::copy_file(path("menu.swf"), path("sub/menu.swf"));
    // Here the backslash is an ordinary character of the file name, yet the handle is expected to
    // treat it as a folder separator.
    fs::copy_file(path("menu.swf"), path("back\\slash.swf"));
    const std::string folder = m_folder.string();

    struct workdir_case
    {
        std::string load_path;
        std::string workdir;
    };
    // The working directory is the load path up to and including its last separator of either
    // kind. The last row has no separator and so gives an empty directory; it can only be opened
    // from inside the folder, which is why the test changes directory.
    const workdir_case cases[] = {
        {folder + "/sub/menu.swf", folder + "/sub/"},
        {folder + "/back\\slash.swf", folder + "/back\\"},
        {"menu.swf", ""},
    };
    // With a null buffer getcwd allocates the text itself, so it has to be released with free
    // after the directory is restored.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    for (const workdir_case& c : cases)
    {
        recording_fx fx;
        ASSERT_TRUE(fx.Load(c.load_path.c_str())) << c.load_path;
        EXPECT_EQ(std::string(fx.GetPlayer()->get_workdir()), c.workdir) << c.load_path;
        EXPECT_EQ(std::string(fx.GetPath()), c.load_path);
    }
    // The current directory belongs to the whole process, so it must be put back before anything
    // else relies on it.
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);

    // Loading twice keeps one player and root, the second ones.
    {
        recording_fx fx;
        ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
        // A weak pointer is needed here: a strong one would itself keep the first root alive and
        // the release check below could not succeed.
        flint::weak_ptr<flint::root> first = fx.GetRoot();
        ASSERT_TRUE(fx.Load(path("sub/menu.swf").c_str()));
        EXPECT_EQ(first.get_ptr(), nullptr); // the first root is released
        EXPECT_NE(fx.GetRoot(), nullptr);
        EXPECT_EQ(fx.GetContext(), fx.GetFlashRoot());
        // One entry after two loads shows that the second load took the first player out of the
        // context's list. Unload then empties the list.
        EXPECT_EQ(ZavovoZO::GetDefaultContext()->get_players().size(), 1);
        EXPECT_EQ(ZavovoZO::GetDefaultContext()->get_players()[0], fx.GetPlayer());
        fx.Unload();
        EXPECT_EQ(ZavovoZO::GetDefaultContext()->get_players().size(), 0);
        EXPECT_FALSE(fx.IsLoaded());
        EXPECT_EQ(fx.GetContext(), nullptr);
    }

    // Update(33) hands the movie 0.033 seconds.
    {
        recording_fx fx;
        ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
        fx.Update(0, false);
        fx.Update(33, false);
        // The value read is the one from the latest step, so the zero step before it leaves no
        // trace: 33 milliseconds become 0.033 seconds.
        EXPECT_FLOAT_EQ(label_sprite::last_seconds(), 0.033f);
    }

    // A second Initialize keeps the first handler and default context.
    flint::render_handler* handler_before = flint::get_render_handler();
    flint::player_context* context_before = ZavovoZO::GetDefaultContext();
    ZavovoZO::InitializationParameters again;
    // The callback fails the test if it is ever called. ADD_FAILURE is used because the ASSERT
    // macros return without a value and cannot stand in a function that returns a pointer.
    again.create_render_handler = [](void*) -> flint::render_handler* {
        ADD_FAILURE() << "a second Initialize made a handler";
        return nullptr;
    };
    ZavovoZO::Initialize(again);
    EXPECT_EQ(flint::get_render_handler(), handler_before);
    EXPECT_EQ(ZavovoZO::GetDefaultContext(), context_before);

    // Finalize then Initialize: the runtime starts again and loads movies.
    ZavovoZO::Finalize();
    EXPECT_EQ(ZavovoZO::GetDefaultContext(), nullptr);
    EXPECT_EQ(flint::get_render_handler(), nullptr);
    ZavovoZO::InitializationParameters fresh;
    // The callback has to be supplied again: Finalize left no render handler, and movies loaded
    // from here on need a new one. The two saved pointers above are not used past this point.
    fresh.create_render_handler = [](void*) -> flint::render_handler* { return new recording_render_handler(); };
    ZavovoZO::Initialize(fresh);
    ASSERT_NE(ZavovoZO::GetDefaultContext(), nullptr);
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    fx.Update(0, false);
    // The reloaded movie starts with an empty script log, so nothing from the movies of the
    // earlier runtime shows up in it.
    EXPECT_EQ(root_log(fx), "");
}

TEST_F(game_movie_test, FailedLoadStaysUnloadedAndEveryOperationCopes)
{
    write_menu("menu.swf");
    // Capturing starts before the loads so that the single "can't load" message of the failing one
    // is counted.
    log_capture log;
    recording_fx fx;
    // A good load comes first, so the failing one has a player, root, context and path to give up.
    // The checks below show that the old movie is not kept as a fallback.
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    EXPECT_FALSE(fx.Load(path("missing.swf").c_str()));
    EXPECT_FALSE(fx.IsLoaded());
    EXPECT_EQ(fx.GetPlayer(), nullptr);
    EXPECT_EQ(fx.GetRoot(), nullptr);
    EXPECT_EQ(fx.GetContext(), nullptr);
    EXPECT_STREQ(fx.GetPath(), "");
    EXPECT_EQ(count_messages(log, "can't load"), 1);

    // From here to the end of the block the handle has no player. Calls without a result only have
    // to return; those with one must give null, false or an empty index.
    ZavovoZO::Cursor cursor{60, 60, 0, 1};
    fx.UpdateCursor(cursor, 0);
    fx.Update(33, false);
    fx.BeginDisplay();
    fx.Render();
    fx.EndDisplay();
    fx.SetViewport(0, 0, 10, 10);
    fx.SetBounds(0, 0, 10, 10, 2);
    fx.UpdateInput(1, 0);
    fx.SetFocus("btn_a", 0);
    EXPECT_EQ(fx.Find("btn_a"), nullptr);
    EXPECT_EQ(fx.Find("_root"), nullptr);
    EXPECT_FALSE(fx.InvokeASCallback("_root", "f", nullptr, 0));
    fx.SetMember("_root", "x", 1);
    // SetVisible returns the character it changed, so a path that finds nothing yields null.
    EXPECT_EQ(fx.SetVisible("btn_a", false), nullptr);
    fx.TraceHierarchy(nullptr, 0, 0);
    EXPECT_EQ(fx.GetSearchIndex().size(), 0);
    EXPECT_EQ(fx.GetController(0).state, 1);
    // Loading again after the failure works.
    EXPECT_TRUE(fx.Load(path("menu.swf").c_str()));
    EXPECT_NE(fx.Find("btn_a"), nullptr);
}

TEST_F(game_movie_test, FindIsBreadthFirstAlongThePath)
{
    write_tree("tree.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("tree.swf").c_str()));
    struct find_case
    {
        const char* path;
        const char* found;
    };
    // "btn_deep" shows the order best. It lies three levels down under "a" but two levels down
    // under "hidden", "btn_off" and "btn_on", so the shallower level wins, and within it "hidden"
    // is placed first. A dotted path repeats such a search below each component found.
    const find_case cases[] = {
        {"a.b", "a/?/b"},                       // any depth below "a", unnamed clip between
        {"b", "b"},                             // the shallow one
        {"hidden.b", "hidden/b"},
        {"btn_deep", "hidden/btn_deep"},        // same level: the first parent's child
        {"a.btn_deep", "a/?/btn_deep"},
        {"a.c.b", "null"},                      // "c" has no "b" below it
        {"btn_on.c", "null"},
        {"_root", "root"},                      // no such name: the script path answers
        {"", "root"},                           // the unnamed root clip matches the empty path
        {"a.", "a/?"},                          // the empty last component names the unnamed clip
    };
    for (const find_case& c : cases)
        EXPECT_EQ(path_of(fx.Find(c.path)), c.found) << c.path;

    character* a = fx.Find("a");
    // Must come after the lookup of "a" above, since setting a context changes where later
    // searches start. The same "b" that gave the root's shape in the table now gives the one
    // inside "a".
    fx.SetContext(a);
    EXPECT_EQ(fx.Find("a"), a);                 // the context's own name
    EXPECT_EQ(path_of(fx.Find("b")), "a/?/b");  // the context is searched first
    EXPECT_EQ(path_of(fx.Find("hidden")), "hidden"); // then the Flash root
    // This overload takes the start character explicitly. A null start finds nothing and does not
    // fall back to the context that is still set.
    EXPECT_EQ(fx.Find("b", nullptr), nullptr);
    EXPECT_EQ(fx.Find(nullptr, a), nullptr);
}

TEST_F(game_movie_test, FindCharactersFlags)
{
    write_tree("tree.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("tree.swf").c_str()));
    // The two changes set up the flag rows: "hidden" becomes invisible and "btn_off" disabled,
    // while both stay in the tree.
    fx.SetVisible("hidden", false);
    fx.SetEnabled(fx.Find("btn_off"), false);
    character* root = fx.GetFlashRoot();
    struct collect_case
    {
        const char* pattern;
        int flags;
        const char* expected;
    };
    // Bit 1 leaves out invisible clips and bit 2 disabled ones, in both cases with everything
    // below them: "hidden/btn_deep" goes along with "hidden". Bit 4 leaves out unnamed characters
    // but still descends into them, so "a/?" is missing while "a/?/b" stays. A null pattern
    // matches every name. Unlike Find, the order is depth first, a parent before its children.
    const collect_case cases[] = {
        {"btn", 3, "a/?/btn_deep btn_on btn_on/btn_deep"},
        {"btn", 1, "a/?/btn_deep btn_off btn_off/btn_deep btn_on btn_on/btn_deep"},
        {"btn", 2, "a/?/btn_deep hidden/btn_deep btn_on btn_on/btn_deep"},
        {"btn", 0, "a/?/btn_deep hidden/btn_deep btn_off btn_off/btn_deep btn_on btn_on/btn_deep"},
        {"B", 0, ""},                           // case-sensitive
        {nullptr, 4 | 3, "a a/?/b a/?/btn_deep a/c b btn_on btn_on/b btn_on/btn_deep rot"},
        {nullptr, 3, "root a a/? a/?/b a/?/btn_deep a/c b btn_on btn_on/b btn_on/btn_deep rot"},
    };
    // The result is turned into text within the same expression, so no list has to outlive the
    // next search.
    for (const collect_case& c : cases)
        EXPECT_EQ(list_of(fx.FindCharacters(root, c.pattern, c.flags)), c.expected)
            << (c.pattern ? c.pattern : "(none)") << " " << c.flags;
    EXPECT_EQ(fx.FindCharacters(nullptr, nullptr, 0).size(), 0);
}

TEST_F(game_movie_test, SearchIndexStaysInsideItsLimits)
{
    write_tree("tree.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("tree.swf").c_str()));
    // The index is a snapshot of the tree in depth-first order. That is why "btn_deep" gives the
    // one under "a" here, while Find on the handle gives the shallower one under "hidden".
    ZavovoZO::SearchIndex& index = fx.GetSearchIndex();
    EXPECT_EQ(path_of(index.Find("a.btn_deep")), "a/?/btn_deep");
    EXPECT_EQ(path_of(index.Find("btn_on.btn_deep")), "btn_on/btn_deep");
    EXPECT_EQ(path_of(index.Find("btn_deep")), "a/?/btn_deep");
    EXPECT_EQ(path_of(index.Find("off.btn_deep")), "btn_off/btn_deep"); // components are substrings
    EXPECT_EQ(index.Find("zzz.btn_deep"), nullptr);
    EXPECT_EQ(index.Find("nothing"), nullptr);

    // A query component far over the limit, and a path text cut at its
    // limit: no entry can be matched by the cut text.
    EXPECT_EQ(index.Find((std::string(400, 'q') + ".btn_deep").c_str()), nullptr);
    character* a = fx.Find("a");
    // The inner clip is renamed before "a", because the path "a.b" can no longer be found once "a"
    // has its long name.
    fx.Find("a.b")->get_parent()->set_name(std::string(200, 'y').c_str());
    a->set_name(std::string(200, 'x').c_str());
    // The index has to be requested again to take in the new names. Two names of 200 characters
    // push the first "btn_deep" past the limit of the path text, so the next entry, under
    // "hidden", becomes the first match.
    ZavovoZO::SearchIndex& rebuilt = fx.GetSearchIndex();
    EXPECT_EQ(path_of(rebuilt.Find("btn_deep")), "hidden/btn_deep");
}

TEST_F(game_movie_test, ChangesColourAlphaAndPosition)
{
    write_tree("tree.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("tree.swf").c_str()));
    character* b = fx.Find("b");
    ASSERT_NE(b, nullptr);

    // Both colours are packed as alpha, red, green, blue from the top byte down. The first becomes
    // the multipliers, 0x80 giving 128/255 and 0xFF giving 1. The second becomes the added amounts
    // on a 0 to 255 scale: 0x40102030 gives red 16, green 32, blue 48 and alpha 64.
    fx.SetColorTransform(b, 0xFF808080u, 0x40102030u);
    const flint::cxform& tinted = b->get_cxform();
    EXPECT_FLOAT_EQ(tinted.m_[0][0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(tinted.m_[1][0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(tinted.m_[2][0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(tinted.m_[3][0], 1.0f);
    EXPECT_FLOAT_EQ(tinted.m_[0][1], 16.0f);
    EXPECT_FLOAT_EQ(tinted.m_[1][1], 32.0f);
    EXPECT_FLOAT_EQ(tinted.m_[2][1], 48.0f);
    EXPECT_FLOAT_EQ(tinted.m_[3][1], 64.0f);
    // The changed flag has to be raised along with the new values.
    EXPECT_TRUE(b->cxform_changed());

    // SetAlpha removes the tint; a non-finite alpha becomes 0.
    fx.SetAlpha("b", 0.25f);
    // The text lists the four multipliers, then the four added amounts. Colour multipliers back at
    // 1 and zeros after the semicolon show that the earlier tint is gone.
    EXPECT_EQ(describe(&b->get_cxform()), "{1 1 1 0.25; 0 0 0 0}");
    EXPECT_FLOAT_EQ(fx.GetAlpha(b), 0.25f);
    fx.SetAlpha(b, NAN);
    EXPECT_FLOAT_EQ(fx.GetAlpha(b), 0.0f);
    EXPECT_FLOAT_EQ(fx.GetAlpha(nullptr), 0.0f);

    // The clip placed turned a quarter and scaled by 2 keeps both.
    character* rot = fx.Find("rot");
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ(describe(&rot->get_matrix()), "[0 -2 40; 2 0 60]");
    // Positions are given in pixels and stored in twips, 20 to a pixel, so 10 and 20 become 200
    // and 400. The old translation of 40 and 60 is replaced, not added to.
    fx.SetPosition(rot, 10, 20);
    const flint::matrix& m = rot->get_matrix();
    // An absolute tolerance is used because EXPECT_FLOAT_EQ allows only a few units in the last
    // place, which near zero leaves no room for rounding.
    EXPECT_NEAR(m.m_[0][0], 0.0f, 1e-5);
    EXPECT_NEAR(m.m_[0][1], -2.0f, 1e-5);
    EXPECT_NEAR(m.m_[1][0], 2.0f, 1e-5);
    EXPECT_NEAR(m.m_[1][1], 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(m.m_[0][2], 200.0f);
    EXPECT_FLOAT_EQ(m.m_[1][2], 400.0f);
    // Mirrored: the negative x scale survives.
    flint::matrix mirrored;
    mirrored.m_[0][0] = -3;
    // This replaces the quarter turn as well, so the next check deals with a plain mirrored scale:
    // -3 across and 1 down.
    rot->set_matrix(mirrored);
    fx.SetPosition("rot", 1, 2);
    EXPECT_FLOAT_EQ(rot->get_matrix().m_[0][0], -3.0f);
    EXPECT_FLOAT_EQ(rot->get_matrix().m_[1][1], 1.0f);
    EXPECT_FLOAT_EQ(rot->get_matrix().m_[0][2], 20.0f);
    EXPECT_FLOAT_EQ(rot->get_matrix().m_[1][2], 40.0f);
}

TEST_F(game_movie_test, ColourFilterIndexAndEnabledLabels)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    character* a = fx.Find("btn_a");
    flint::effect e;
    e.m_filters.resize(3);
    e.m_filters[0].m_id = 0;
    e.m_filters[1].m_id = 1;
    e.m_filters[2].m_id = 2;
    a->set_effect(e);
    // The effect has filters 0 to 2, so these are the nearest indices outside the range on either
    // side. Both calls must be ignored.
    for (int index : {-1, 3})
        fx.SetColorFilter(a, index, 0x11223344u);
    fx.SetColorFilter(a, 1, 0x11223344u); // a blur has no colour
    fx.SetColorFilter(a, 2, 0xAABBCCDDu);
    // Filter 0 still without colour shows that -1 was not clamped to the first filter.
    EXPECT_EQ(a->get_effect().m_filters[0].m_color, 0u);
    EXPECT_EQ(a->get_effect().m_filters[1].m_color, 0u);
    EXPECT_EQ(a->get_effect().m_filters[2].m_color, 0xAABBCCDDu);

    // Enabling an enabled clip plays nothing; "activated" is missing, so
    // enabling plays "focus_out".
    fx.SetEnabled(a, true);
    fx.SetEnabled(a, false);
    fx.SetEnabled(a, true);
    fx.SetEnabled(fx.Find("btn_plain"), false);
    // Four calls leave one label: only the step of "btn_a" from disabled to enabled plays
    // something. Taking the labels also empties the list, so the next check starts afresh.
    EXPECT_EQ(take_labels(), "btn_a>focus_out");
    fx.SetInputBehavior(0x40);
    fx.SetEnabled(a, false);
    EXPECT_EQ(take_labels(), "");
    // Although no label was played, the enabled state itself must have changed.
    EXPECT_FALSE(flint::cast_to<flint::sprite_instance>(a)->get_enabled());

    EXPECT_FALSE(fx.GotoFrame(a, "nope", true));
    // The last argument says whether the clip runs on from the frame: false leaves it stopped,
    // true leaves it playing. An unknown label, as above, gives false.
    EXPECT_TRUE(fx.GotoFrame(a, "released", false));
    EXPECT_EQ(a->get_play_state(), character::STOP);
    EXPECT_EQ(fx.GetFrameCount(a), 6);
    EXPECT_FALSE(fx.IsAnimOver(a));
    // Frames count from 0, so 5 is the last of six. The animation counts as over there even though
    // the clip's state is still PLAY.
    fx.GotoFrame(a, 5, true);
    EXPECT_TRUE(fx.IsAnimOver(a));
    EXPECT_EQ(a->get_play_state(), character::PLAY);
}

TEST_F(game_movie_test, FormattedTextIsCutAtTheSharedBuffer)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    // Must stay longer than the shared buffer. The formatted text would be 9002 characters with
    // its "-7", and the cut keeps only the leading part with room for the terminator.
    const std::string big(9000, 'z');
    fx.FormatText(nullptr, "%s-%d", big.c_str(), 7);
    EXPECT_EQ(std::string(ZavovoZO::GetStringBuffer()), std::string(ZavovoZO::k_string_buffer_size - 1, 'z'));
    // Without a character the formatted text still lands in the shared buffer, where it fully
    // replaces the long text from before.
    fx.FormatHTML(nullptr, "<b>%d</b>", 42);
    EXPECT_STREQ(ZavovoZO::GetStringBuffer(), "<b>42</b>");
    EXPECT_EQ(fx.GetText(fx.Find("btn_a")), nullptr);
}

TEST_F(game_movie_test, EventsReachListenerThenScriptHandler)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    fx.Update(0, false);
    character* a = fx.Find("btn_a");
    struct send_case
    {
        int type;
        int handled_by_listener;
        const char* log;
    };
    // -1 matches no event type, so in the first row the listener declines and the clip's onRelease
    // runs. In the second the listener claims the event and the script is not called. Drag and
    // input leave the script log empty even when the listener declines.
    const send_case cases[] = {
        {ZavovoZO::EVENT_RELEASE, -1, "a.onRelease "},
        {ZavovoZO::EVENT_RELEASE, ZavovoZO::EVENT_RELEASE, ""},
        {ZavovoZO::EVENT_DRAG, -1, ""},
        {ZavovoZO::EVENT_INPUT, -1, ""},
    };
    for (const send_case& c : cases)
    {
        // The log is cleared for each row, since it would otherwise still hold the output of the
        // previous one.
        fx.GetFlashRoot()->set_member("log", flint::as_value(""));
        fx.recorder.handle_type = c.handled_by_listener;
        ZavovoZO::Event event;
        event.character = a;
        event.name = "btn_a";
        event.type = c.type;
        fx.SendEvent(event);
        // The listener sees the event in every row, whether or not it claims it.
        EXPECT_EQ(fx.recorder.take(), std::string(event_name(c.type)) + ":btn_a");
        EXPECT_EQ(root_log(fx), c.log) << c.type;
    }
    fx.FSCommand("quit", "now");
    EXPECT_EQ(fx.recorder.take(), "fscommand:quit(now)");
}

TEST_F(game_movie_test, TexturesReplaceBitmapsAndClips)
{
    // The extra Python adds a bitmap as character 5 and exports it as "pic". It also exports the
    // menu's character 1 as "shape", to have an exported name that is no bitmap.
    write_menu("tex.swf", "m.add(w.lossless_from_rows(5, 5, [[(255, 255, 0, 0)] * 2] * 2),\n"
                          "      w.export_assets([(5, 'pic'), (1, 'shape')]))");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("tex.swf").c_str()));
    // Only the address of this variable matters: it is handed in as the texture and later compared
    // for identity.
    int fake_texture = 0;
    flint::movie_def_impl* def = fx.GetRoot()->get_movie_definition();
    auto* pic = flint::cast_to<flint::bitmap_character>(def->get_exported_resource("pic"));
    ASSERT_NE(pic, nullptr);
    fx.ReplaceTexture("pic", &fake_texture);
    EXPECT_EQ(pic->get_bitmap_info()->get_texture(), &fake_texture);
    fx.ReplaceTexture("shape", &fake_texture); // no bitmap: nothing
    fx.ReplaceTexture("nothing", &fake_texture);

    struct texture_case
    {
        const char* path;
        bool fit;
        flint::rect bounds;
    };
    // Bounds are in twips, so a fitted texture takes the clip's 2000 by 1000, or 100 by 50 pixels.
    // Unfitted, it keeps its own 64 by 32 pixels, which is 1280 by 640.
    const texture_case cases[] = {
        {"btn_plain", true, {0, 2000, 0, 1000}}, // the clip's own bounds
        {"btn_b", false, {0, 1280, 0, 640}},     // the texture's size
    };
    for (const texture_case& c : cases)
    {
        fx.SetTexture(c.path, &fake_texture, c.fit);
        // The lookup is repeated by path because the clip has been replaced by another character,
        // which takes over its name.
        character* replaced = fx.Find(c.path);
        ASSERT_NE(replaced, nullptr) << c.path;
        EXPECT_FALSE(replaced->is(flint::AS_SPRITE));
        auto* bitmap = flint::cast_to<flint::bitmap_character>(replaced->get_character_def());
        ASSERT_NE(bitmap, nullptr) << c.path;
        EXPECT_EQ(bitmap->get_bitmap_info()->get_texture(), &fake_texture);
        flint::rect r;
        bitmap->get_bound(&r);
        EXPECT_EQ(describe_rect(r), describe_rect(c.bounds)) << c.path;
    }
    fx.SetTexture("nothing", &fake_texture, true);
    handler()->calls.clear();
    fx.Render();
    // This reference follows the handler's list as it grows, so the orientation call made further
    // down can be read through it.
    const std::vector<std::string>& calls = handler()->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "draw btn_plain"), calls.end());
    ZavovoZO::SetOrientation(1);
    EXPECT_EQ(calls.back(), "orientation 1");
}

TEST_F(game_movie_test, TraceHierarchyLogsTheTree)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    fx.Update(0, false);
    fx.SetVisible("btn_b", false);
    struct trace_case
    {
        int flags;
        const char* lines;
    };
    // Each bar stands for the end of one logged line. Flag 1 leaves out the invisible "btn_b"
    // together with its child, as the flags of FindCharacters do.
    const trace_case cases[] = {
        {0, "Hierarchy:| sprite: '' f=0 PLAY|    sprite: 'btn_a' f=0 STOP|       ch: ''|"
            "    sprite: 'btn_b' f=0 STOP|       ch: ''|    sprite: 'btn_plain' f=0 STOP|       ch: ''|"},
        {1, "Hierarchy:| sprite: '' f=0 PLAY|    sprite: 'btn_a' f=0 STOP|       ch: ''|"
            "    sprite: 'btn_plain' f=0 STOP|       ch: ''|"},
    };
    for (const trace_case& c : cases)
    {
        log_capture log;
        fx.TraceHierarchy(nullptr, c.flags, 0);
        std::string joined;
        // The loop takes a copy of each line because the line is shortened below.
        for (std::string line : log.messages())
        {
            // The address after the name differs from run to run, so it is cut off before
            // comparing.
            const std::size_t at = line.find(" @ 0x");
            if (at != std::string::npos)
                line.erase(at);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            // The first two characters of each line are dropped. substr throws for a shorter line,
            // so each message must have at least those two.
            joined += line.substr(2) + "|";
        }
        EXPECT_EQ(joined, c.lines) << c.flags;
    }
}

TEST_F(game_movie_test, MembersAndLocalsByPath)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    fx.Update(0, false);
    fx.SetMember("btn_a", "score", 5);
    fx.SetMember("btn_a", "title", "Go");
    fx.SetMember("_root", "flag", flint::as_value(true));
    // A path that finds nothing makes the call do nothing.
    fx.SetMember("nothing.at.all", "x", 1);
    flint::as_value v;
    // The name was stored as "score", so finding it as "SCORE" shows that member names ignore
    // case.
    ASSERT_TRUE(fx.Find("btn_a")->get_member("SCORE", &v));
    EXPECT_EQ(v.to_number(), 5);
    ASSERT_TRUE(fx.Find("btn_a")->get_member("title", &v));
    EXPECT_STREQ(v.to_string(), "Go");
    ASSERT_TRUE(fx.GetFlashRoot()->get_member("flag", &v));
    EXPECT_TRUE(v.to_bool());

    fx.SetLocalVariable("btn_a", "depth", flint::as_value(3));
    flint::as_environment* env = fx.Find("btn_a")->get_environment();
    ASSERT_NE(env, nullptr);
    // find_local gives an index, so zero or more means the variable was found in the clip's
    // environment.
    EXPECT_GE(env->find_local("depth", true), 0);
}
TEST_F(game_movie_test, MovieCommandsReachTheListener)
{
    // Defines two script functions that request an "FSCommand:" address, one with "quit" and one
    // with "format". The zero byte at the end closes the action list.
    write_menu("fs.swf", "def get_url(command):\n"
                         "    return w.Asm().record(0x83, w.string('FSCommand:' + command) + w.string('now'))\n"
                         "m.add(w.do_action(w.Asm().function('known', [], get_url('quit'))"
                         ".function('unknown', [], get_url('format')).bytes() + b'\\x00'))");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("fs.swf").c_str()));
    fx.Update(0, false);
    // The list of known commands is global, so it is cleared again once both functions have run.
    // Only "quit" is registered, and the request for "format" must not reach the listener.
    flint::register_known_fscommand("quit");
    fx.InvokeASCallback("_root", "known", nullptr, 0);
    fx.InvokeASCallback("_root", "unknown", nullptr, 0);
    flint::clear_known_fscommands();
    EXPECT_EQ(fx.recorder.take(), "fscommand:quit(now)");
}

// Clips a script removes while the game still has them from an earlier search.
class removed_clip_test : public game_movie_test
{
protected:
    // Root children "p", "q" and "btn_r", each a clip holding the shape "s".
    // The root's drop(n) removes the clip n names; p.f() sends the root to
    // its second frame, which no longer has "p".
    void write_removable(const std::string& name)
    {
        // In p.f the pushes go in as argument 2, argument count 1, object, then method name, which
        // makes _root.gotoAndStop(2). The closing stop holds the root on its first frame;
        // otherwise the two-frame movie would play on and remove "p" by itself through
        // remove_object2(1).
        make(R"PY(
shape = w.define_shape(1, bounds=(0, 200, 0, 200))
inner = w.define_sprite(12, 1, [w.place_object2(1, 1, name='s'), w.show_frame()])
script = w.Asm().function('drop', ['n'], w.Asm().push('n').op('get_var', 'rem_sprite'))
script.push('p').op('get_var').push('f')
script.function('', [], w.Asm().push(2, 1, '_root').op('get_var').push('gotoAndStop').op('call_method', 'pop'))
script.op('set_member', 'stop')
m = w.Movie(frame_count=2)
m.add(shape, inner, w.place_object2(1, 12, name='p'), w.place_object2(2, 12, name='q'),
      w.place_object2(3, 12, name='btn_r'), w.do_action(script.bytes() + b'\x00'), w.show_frame(),
      w.remove_object2(1), w.show_frame())
m.write(')PY" + name + "')\n");
    }

    static void drop(ZavovoZO& fx, const char* name)
    {
        const flint::as_value arg(name);
        // The assertion leaves only this helper, not the test that called it, so a failed call
        // also skips the update below.
        ASSERT_TRUE(fx.InvokeASCallback("_root", "drop", &arg, 1));
        // Long enough for a collection: the removed clips are freed.
        fx.Update(2100, false);
    }
};

TEST_F(removed_clip_test, StaleSearchResultsReadNull)
{
    write_removable("removable.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("removable.swf").c_str()));
    fx.Update(0, false); // runs the root script
    // Both the index and the list below must be taken before the removal, as the test is about
    // results that outlive their characters.
    ZavovoZO::SearchIndex& index = fx.GetSearchIndex();
    ASSERT_EQ(path_of(index.Find("p.s")), "p/s");
    // The empty pattern matches every name and flag 4 drops the unnamed root, leaving three clips
    // with one shape each, six entries.
    ZavovoZO::CharacterIterator& clips = fx.FindCharacters(fx.GetFlashRoot(), "", 4);
    ASSERT_EQ(list_of(clips), "p p/s q q/s btn_r btn_r/s");

    drop(fx, "p");
    ASSERT_EQ(fx.Find("p"), nullptr);
    // The snapshot still lists the removed clip and its shape, as nothing.
    EXPECT_EQ(index.Find("p"), nullptr);
    EXPECT_EQ(index.Find("p.s"), nullptr);
    EXPECT_EQ(path_of(index.Find("s")), "q/s"); // the next live entry of that name
    EXPECT_EQ(path_of(index.Find("q.s")), "q/s");
    // Removed characters keep their slots, so the positions of the live entries do not shift.
    ASSERT_EQ(clips.size(), 6);
    EXPECT_EQ(list_of(clips), "null null q q/s btn_r btn_r/s");
}

TEST_F(removed_clip_test, RemovedContextIsDropped)
{
    write_removable("removable.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("removable.swf").c_str()));
    fx.Update(0, false); // runs the root script
    fx.SetContext(fx.Find("p"));
    ASSERT_EQ(path_of(fx.Find("s")), "p/s");
    drop(fx, "p");
    // The context is not kept alive by the handle: once the clip is freed it reads as null, and
    // searches go straight to the Flash root.
    EXPECT_EQ(fx.GetContext(), nullptr);
    EXPECT_EQ(path_of(fx.Find("s")), "q/s");
    // The index is built from the context, so without one it is empty rather than covering the
    // root.
    EXPECT_EQ(fx.GetSearchIndex().size(), 0);
    // Cursor and input steps have no result to check here; they must simply get through without a
    // context.
    ZavovoZO::Cursor cursor{5, 5, 0, 1};
    fx.UpdateCursor(cursor, 0);
    fx.UpdateInput(2, 0);
}

TEST_F(removed_clip_test, HandlerOfAShapeMayRemoveItsClip)
{
    write_removable("removable.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("removable.swf").c_str()));
    fx.Update(0, false); // runs the root script
    character* shape = fx.Find("p.s");
    ASSERT_NE(shape, nullptr);
    // A shape is not a clip, so the call to "f" below has to reach the function that the script
    // stored on its parent "p".
    ASSERT_FALSE(shape->is(flint::AS_SPRITE));
    // p.f runs in p's own environment, which goes with p.
    EXPECT_TRUE(fx.InvokeASCallback(shape, "f", nullptr, 0));
    // The shape pointer is not used from here on, since the shape went with its clip. A normal
    // step must still run after the handler removed its own clip.
    fx.Update(33, false);
    EXPECT_EQ(fx.Find("p"), nullptr);
    EXPECT_EQ(path_of(fx.Find("s")), "q/s");
}

TEST_F(removed_clip_test, ReloadLetsGoOfTheOldMoviesCharacters)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    fx.Update(0, false);
    fx.SetFocus("btn_a", 0);
    // Focus and cursor leave controller 0 holding characters of the first movie, which the reload
    // has to drop even though the new movie has the same names.
    fx.SetCursor("btn_b", 0);
    ASSERT_NE(fx.GetCurrentCharacter(0), nullptr);
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    EXPECT_EQ(fx.GetCurrentCharacter(0), nullptr);
    fx.Update(0, false);
    // Discards the events recorded so far, so the last check sees only what the input and cursor
    // steps below produce.
    fx.recorder.take();
    // Input with nothing focused in the new movie, and a cursor step.
    fx.UpdateInput(0x10, 0);
    fx.Update(33, false);
    ZavovoZO::Cursor cursor{5, 5, 0, 1};
    fx.UpdateCursor(cursor, 0);
    EXPECT_EQ(fx.recorder.take(), "");
}
} // namespace
