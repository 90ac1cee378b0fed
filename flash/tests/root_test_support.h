// Support for the movie-root tests: movies from the SWF writer played by a
// movie root whose root clip records its events like the display tests' clips.
#pragma once

#include "display_test_support.h"
#include "flash/player/flint_root.h"

#include <string>

namespace flint_test
{

class root_test : public display_test
{
protected:
    void TearDown() override
    {
        m_movie_roots.clear();
        display_test::TearDown();
    }

    // Writes a movie (movie_args are w.Movie's arguments; body adds its tags
    // to m; log(t) is a DoAction appending t to the root's "log") and makes
    // its root. The root clip's "log" starts empty.
    flint::root* make_root(const std::string& movie_args, const std::string& body)
    {
        make("def log(t):\n"
             "    return w.do_action(log_asm(t).bytes() + b'\\x00')\n"
             "def log_asm(t):\n"
             "    return w.Asm().push('log', 'log').op('get_var').push(t).op('str_cat', 'set_var')\n"
             "m = w.Movie(" +
             movie_args + ")\n" + body + "\nm.write('root.swf')\n");
        flint::smart_ptr<flint::movie_def_impl> def = load("root.swf");
        EXPECT_TRUE(def.get_ptr());
        if (!def)
            return nullptr;
        m_definitions.push_back(def);
        flint::smart_ptr<flint::root> r = flint::root::create(player(), def.get_ptr());
        EXPECT_TRUE(r.get_ptr());
        if (!r)
            return nullptr;
        r->get_root_movie()->set_member("log", flint::as_value(""));
        m_movie_roots.push_back(r);
        return r.get_ptr();
    }

    // How many times the root clip advanced since the last call.
    static int root_steps()
    {
        int steps = 0;
        for (const std::string& e : probe_character::events())
            if (e == "advance:")
                ++steps;
        probe_character::events().clear();
        return steps;
    }

    std::vector<flint::smart_ptr<flint::root>> m_movie_roots;
};

} // namespace flint_test
