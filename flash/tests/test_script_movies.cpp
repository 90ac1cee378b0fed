// ActionScript 3 movies: the DoABC and SymbolClass tags as the loader reads
// them, and clips whose symbol has a class: they get one member per trait of
// the class and run its constructor when they are constructed.
#include "display_test_support.h"
#include "flash/script/abc/flint_abc.h"
#include "flash/script/abc/flint_avm2.h"

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define FLINT_TEST_MALLOC_HOOKS 1
#endif
#endif

namespace
{

#ifdef FLINT_TEST_MALLOC_HOOKS
// The largest single allocation made while watching is on.
std::atomic<bool> s_watching{false};
std::atomic<std::size_t> s_largest{0};

void note_allocation(const volatile void*, std::size_t size)
{
    if (s_watching && size > s_largest)
        s_largest = size;
}

void note_free(const volatile void*) {}
#endif

// The class the tests give the main timeline: a slot, a const, a method, a
// getter and a nested class; the constructor sets "score" to 7 and calls
// "setup", which sets "ready" to "yes". The method bodies come in the
// reverse order of the methods.
const char* const k_main_class = "a = abc.Abc()\n"
                                 "ns = a.namespace(0x16, '')\n"
                                 "main = a.qname(ns, 'Main')\n"
                                 "score = a.qname(ns, 'score'); limit = a.qname(ns, 'limit')\n"
                                 "setup = a.qname(ns, 'setup'); value = a.qname(ns, 'value')\n"
                                 "inner = a.qname(ns, 'Inner'); ready = a.qname(ns, 'ready')\n"
                                 "ctor = a.method(name='Main')\n"
                                 "setup_m = a.method(name='setup')\n"
                                 "value_m = a.method(name='value')\n"
                                 "a.instance(main, ctor, traits=[a.trait_slot(score),\n"
                                 "    a.trait_slot(limit, kind=abc.CONST), a.trait_method(setup, setup_m),\n"
                                 "    a.trait_method(value, value_m, kind=abc.GETTER),\n"
                                 "    a.trait_method(inner, 0, kind=abc.CLASS)])\n"
                                 "a.body(value_m, [0x47])\n"
                                 "a.body(setup_m, [0xD0, 0x2C, a.string('yes'), 0x68, ready, 0x47])\n"
                                 "a.body(ctor, [0xD0, 0x30, 0xD0, 0x24, 7, 0x68, score, 0xD0, 0x4F, setup, 0, 0x47])\n";

class ScriptMovie : public flint_test::display_test
{
protected:
    // Runs the script (w the SWF writer, abc the block writer), which makes
    // the movie m, and loads m for the test's player.
    flint::smart_ptr<flint::movie_def_impl> load_scripted(const std::string& script)
    {
        make("import abcwriter as abc\n" + script + "\nm.write('m.swf')\n");
        flint_test::install_stdio_host_files();
        flint::ensure_loaders_registered();
        flint::smart_ptr<flint::movie_def_impl> def = new flint::movie_def_impl(0, player());
        def->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
        m_definitions.push_back(def);
        return def;
    }

    // The movie's root clip, constructed.
    flint::sprite_instance* construct_root(flint::movie_def_impl* def)
    {
        flint::smart_ptr<flint::sprite_instance> root =
            new flint::sprite_instance(player(), def, nullptr, nullptr, -1);
        root->set_root(root.get_ptr());
        root->construct();
        m_roots.push_back(root);
        return root.get_ptr();
    }

    static std::string member(flint::as_object* object, const char* name)
    {
        flint::as_value value;
        if (!object->get_member(name, &value))
            return "<none>";
        if (value.is_function())
            return "<function>";
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }
};

// The last DoABC tag's block is the movie's, its functions get the movie's
// player, and the tags after a block are read from the right place. A block
// inside a sprite is read and dropped.
TEST_F(ScriptMovie, DoAbcTagsGiveTheMovieItsBlock)
{
    auto def = load_scripted("first = abc.Abc(); first.method(name='a')\n"
                             "second = abc.Abc(); second.method(name='b'); second.method(name='c')\n"
                             "inside = abc.Abc(); [inside.method() for _ in range(5)]\n"
                             "m = w.Movie(frame_count=2)\n"
                             "m.add(w.do_abc(first.bytes(), 'one'), w.frame_label('start'),\n"
                             "      w.define_sprite(4, 1, [w.do_abc(inside.bytes(), 'in'), w.show_frame()]),\n"
                             "      w.show_frame(), w.do_abc(second.bytes(), 'two', flags=0),\n"
                             "      w.symbol_class([(0, 'Main'), (4, 'Clip')]), w.frame_label('end'),\n"
                             "      w.show_frame())\n");
    flint::abc_def* block = def->get_abc();
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(def->get_abc_name().c_str(), "two");
    ASSERT_EQ(block->m_method.size(), 2);
    EXPECT_STREQ(block->get_string(block->m_method[1]->get_name())->c_str(), "c");
    EXPECT_EQ(block->m_method[0]->get_player(), player());
    int frame = -1;
    EXPECT_TRUE(def->get_labeled_frame("end", &frame));
    EXPECT_EQ(frame, 1);
    flint::rt_string name;
    EXPECT_TRUE(def->get_symbol_classes().get(4, &name));
    EXPECT_STREQ(name.c_str(), "Clip");
    EXPECT_NE(def->get_character_def(4), nullptr);
}

// The root clip of a movie whose symbol 0 has a class: every trait becomes a
// member (slots and consts 0, methods and getters their functions, classes
// undefined), then the straight-line constructor runs on the clip.
TEST_F(ScriptMovie, RootClipGetsItsClass)
{
    auto def = load_scripted(std::string(k_main_class) +
                             "m = w.Movie()\n"
                             "m.add(w.do_abc(a.bytes(), 'main'), w.symbol_class([(0, 'Main')]), w.show_frame())\n");
    flint_test::log_capture log;
    flint::sprite_instance* root = construct_root(def.get_ptr());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(member(root, "score"), "7");
    EXPECT_EQ(member(root, "limit"), "0");
    EXPECT_EQ(member(root, "setup"), "<function>");
    EXPECT_EQ(member(root, "value"), "<function>");
    EXPECT_EQ(member(root, "Inner"), "undefined");
    EXPECT_EQ(member(root, "ready"), "yes");
    // A second clip of the movie gets the members too, so its constructor
    // reaches its own methods.
    flint::sprite_instance* again = construct_root(def.get_ptr());
    EXPECT_EQ(member(again, "ready"), "yes");
}

// A constructor that marks the clip it runs on.
void mark_made(const flint::fn_call& call)
{
    if (call.this_ptr)
        call.this_ptr->set_member("made", flint::as_value("native"));
}

// A class attached to the definition (as registerClass does) wins over the
// symbol's; a value that is no function takes it off again.
TEST_F(ScriptMovie, AttachedClassWinsOverTheSymbolsClass)
{
    auto def = load_scripted(std::string(k_main_class) +
                             "m = w.Movie()\n"
                             "m.add(w.do_abc(a.bytes(), 'main'), w.symbol_class([(0, 'Main')]), w.show_frame())\n");
    flint::smart_ptr<flint::as_c_function> native = new flint::as_c_function(player(), mark_made);
    def->set_registered_class_constructor(flint::as_value(native.get_ptr()));
    flint::sprite_instance* attached = construct_root(def.get_ptr());
    EXPECT_EQ(member(attached, "made"), "native");
    EXPECT_EQ(member(attached, "score"), "<none>");

    def->set_registered_class_constructor(flint::as_value(5));
    flint::sprite_instance* symbol = construct_root(def.get_ptr());
    EXPECT_EQ(member(symbol, "made"), "<none>");
    EXPECT_EQ(member(symbol, "score"), "7");
}

// A class the movie cannot build leaves the clip as it was, with one log
// line when the movie names a class it does not have.
TEST_F(ScriptMovie, ClassesThatCannotBeBuilt)
{
    struct class_case
    {
        const char* name;
        const char* tags;
        const char* message;
    };
    const class_case cases[] = {
        {"no symbol class", "w.do_abc(a.bytes(), 'main')", nullptr},
        {"class of another symbol", "w.do_abc(a.bytes(), 'main'), w.symbol_class([(3, 'Main')])", nullptr},
        {"no block", "w.symbol_class([(0, 'Main')])",
         "E:symbol 0 has the class 'Main' but the movie has no script block\n"},
        {"no instance record", "w.do_abc(abc.Abc().bytes(), 'empty'), w.symbol_class([(0, 'Main')])",
         "E:symbol 0 has the class 'Main' but the script block has no instance 0\n"},
    };
    for (const class_case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto def = load_scripted(std::string(k_main_class) + "m = w.Movie()\nm.add(" + c.tags + ", w.show_frame())\n");
        flint_test::log_capture log;
        flint::sprite_instance* root = construct_root(def.get_ptr());
        EXPECT_EQ(member(root, "score"), "<none>");
        EXPECT_EQ(member(root, "ready"), "<none>");
        if (c.message)
        {
            ASSERT_EQ(log.messages().size(), 1u);
            EXPECT_EQ(log.messages()[0], c.message);
        }
        else
            EXPECT_TRUE(log.messages().empty());
    }
}

// A DoABC tag whose length runs 64 MiB past the end of a small file still
// gives the movie the block the file holds, without the runtime asking for
// memory the size of the length.
TEST_F(ScriptMovie, DoAbcLengthPastTheFileEnd)
{
#ifndef FLINT_TEST_MALLOC_HOOKS
    GTEST_SKIP() << "needs the sanitizer's allocation hooks";
#else
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free) != 0;
    ASSERT_TRUE(hooked);
    make("import abcwriter as abc\n"
         "a = abc.Abc(); a.method(name='a'); a.method(name='b')\n"
         "m = w.Movie()\n"
         "m.add(w.u16((82 << 6) | 0x3F) + w.u32(64 << 20) + abc.do_abc_payload(a.bytes(), 'long'))\n"
         "m.write('m.swf', end=False)\n");
    flint_test::install_stdio_host_files();
    flint::ensure_loaders_registered();
    flint::smart_ptr<flint::movie_def_impl> def = new flint::movie_def_impl(0, player());
    m_definitions.push_back(def);
    s_largest = 0;
    s_watching = true;
    def->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
    s_watching = false;
    ASSERT_NE(def->get_abc(), nullptr);
    EXPECT_EQ(def->get_abc()->m_method.size(), 2);
    EXPECT_LT(s_largest.load(), std::size_t(1) << 20);
#endif
}

} // namespace
