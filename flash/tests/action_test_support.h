// Support for the interpreter's tests: a player, and programs assembled by
// the SWF writer (one DoAction tag each) and read back by the movie loader.
#pragma once

#include "flash/script/flint_action.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"
#include "movie_test_support.h"

#include <string>
#include <vector>

namespace flint_test
{

class action_test : public movie_test
{
protected:
    void SetUp() override
    {
        movie_test::SetUp();
        flint::standard_method_map_init();
        m_player = new flint::player();
    }
    void TearDown() override
    {
        m_definitions.clear();
        m_player = nullptr;
        flint::clear_standard_method_map();
        flint::clear_standard_property_map();
        movie_test::TearDown();
    }

    // programs is a python expression giving a list of w.Asm; each becomes
    // one DoAction tag (its bytes as assembled, plus the end action unless
    // with_end is false).
    std::vector<flint::action_buffer> assemble(const std::string& programs, bool with_end = true)
    {
        const std::string end = with_end ? " + b'\\x00'" : "";
        make("progs = " + programs + "\n" + "m = w.Movie(frame_count=1)\n" +
             "m.add(*[w.do_action(p.bytes()" + end + ") for p in progs])\n" +
             "m.add(w.show_frame())\n" + "m.write('actions.swf')\n");
        flint::smart_ptr<flint::movie_def_impl> def = load("actions.swf");
        m_definitions.push_back(def);
        std::vector<flint::action_buffer> result;
        const auto* tags = def->get_playlist(0);
        for (int k = 0; tags && k < tags->size(); ++k)
            if ((*tags)[k]->is_action_tag())
                result.emplace_back(static_cast<flint::do_action_tag*>((*tags)[k])->m_actions.get_ptr());
        return result;
    }
    flint::action_buffer assemble_one(const std::string& program, bool with_end = true)
    {
        auto programs = assemble("[" + program + "]", with_end);
        EXPECT_EQ(programs.size(), 1u);
        return programs.empty() ? flint::action_buffer() : programs[0];
    }

    flint::player* player() const { return m_player.get_ptr(); }

    // "kind:text" of a value: number, string, boolean, undefined, null, object.
    static std::string describe(const flint::as_value& value)
    {
        flint::rt_string buffer;
        const char* kind = value.is_undefined() ? "undefined"
                           : value.is_null()    ? "null"
                           : value.is_bool()    ? "boolean"
                           : value.is_number()  ? "number"
                           : value.is_string()  ? "string"
                                                : "object";
        return std::string(kind) + ":" + value.to_string(buffer).c_str();
    }

    flint::smart_ptr<flint::player> m_player;
    std::vector<flint::smart_ptr<flint::movie_def_impl>> m_definitions;
};

} // namespace flint_test
