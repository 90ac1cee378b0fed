// Support for the display tests: a player with this layer's instance makers,
// movies from the SWF writer played by a root clip, a render handler that
// records what it is asked to draw, and shape instances that record their
// events.
#pragma once

#include "action_test_support.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"

#include <functional>
#include <string>
#include <vector>

namespace flint_test
{

// What the display walk asked of the renderer, one line per call.
class recording_render_handler : public flint::render_handler
{
public:
    std::vector<std::string> calls;
    void begin_display(const flint::rgba&, int, int, int, int, float, float, float, float) override
    {
        calls.push_back("begin");
    }
    void end_display() override { calls.push_back("end"); }
    void set_blend_mode(int mode) override { calls.push_back("blend " + std::to_string(mode)); }
    void begin_submit_mask() override { calls.push_back("mask begin"); }
    void end_submit_mask() override { calls.push_back("mask end"); }
    void disable_mask() override { calls.push_back("mask off"); }
    void draw_character(flint::character* ch, flint::character_def*, const flint::matrix&,
                        const flint::cxform&) override
    {
        calls.push_back("draw " + std::string(ch->get_name().c_str()));
    }
    void begin_display_callback() override { calls.push_back("callback begin"); }
    void end_display_callback() override { calls.push_back("callback end"); }
};

// A shape instance that writes "event:name@depth" for each event it gets.
class probe_character : public flint::generic_character
{
public:
    static std::vector<std::string>& events()
    {
        static std::vector<std::string> list;
        return list;
    }
    using generic_character::generic_character;
    // Runs during this character's advance (scripts changing the list).
    std::function<void()> on_advance;
    void advance(float seconds) override
    {
        events().push_back("advance:" + std::string(get_name().c_str()));
        if (on_advance)
            on_advance();
        generic_character::advance(seconds);
    }
    bool on_event(const char* handler, const flint::as_value* args, int count) override
    {
        events().push_back(std::string(handler) + ":" + get_name().c_str() + "@" + std::to_string(get_depth()));
        return generic_character::on_event(handler, args, count);
    }
};

// A movie clip that writes the same lines into the same list.
class probe_sprite : public flint::sprite_instance
{
public:
    using sprite_instance::sprite_instance;
    void advance(float seconds) override
    {
        probe_character::events().push_back("advance:" + std::string(get_name().c_str()));
        sprite_instance::advance(seconds);
    }
    bool on_event(const char* handler, const flint::as_value* args, int count) override
    {
        probe_character::events().push_back(std::string(handler) + ":" + get_name().c_str() + "@" +
                                            std::to_string(get_depth()));
        return sprite_instance::on_event(handler, args, count);
    }
};

class display_test : public action_test
{
protected:
    void SetUp() override
    {
        action_test::SetUp();
        flint::register_display_factories();
        flint::player::set_instance_factory(flint::AS_GENERIC_CHARACTER,
                                            [](flint::player* owner, flint::character_def* def,
                                               flint::character* parent, int id) -> flint::character* {
                                                return new probe_character(owner, def, parent, id);
                                            });
        flint::player::set_instance_factory(
            flint::AS_SPRITE,
            [](flint::player* owner, flint::character_def* def, flint::character* parent,
               int id) -> flint::character* {
                return new probe_sprite(owner, flint::cast_to<flint::movie_definition_sub>(def),
                                        parent ? parent->get_root_movie() : nullptr, parent, id);
            });
        probe_character::events().clear();
        flint::set_render_handler(&m_render);
    }
    void TearDown() override
    {
        flint::set_render_handler(nullptr);
        m_roots.clear();
        flint::player::set_instance_factory(flint::AS_SPRITE, nullptr);
        flint::player::set_instance_factory(flint::AS_GENERIC_CHARACTER, nullptr);
        flint::player::set_movie_instance_factory(nullptr);
        action_test::TearDown();
    }

    // Writes the movie with the script (swfwriter as w, the movie as m, and
    // log(text): a DoAction appending text to the variable "log"), then
    // plays it with a root clip that has run frame 0's tags.
    flint::sprite_instance* play(const std::string& script)
    {
        make("def log(t):\n"
             "    return w.do_action(w.Asm().push('log', 'log').op('get_var').push(t)"
             ".op('str_cat', 'set_var').bytes() + b'\\x00')\n"
             "def call(name):\n"
             "    return w.do_action(w.Asm().push(0, name).op('call_func', 'pop').bytes() + b'\\x00')\n"
             "m = w.Movie(frame_count=1)\n" +
             script + "\nm.write('display.swf')\n");
        flint::smart_ptr<flint::movie_def_impl> def = load("display.swf");
        EXPECT_TRUE(def.get_ptr());
        m_definitions.push_back(def);
        flint::smart_ptr<flint::sprite_instance> root =
            new flint::sprite_instance(player(), def.get_ptr(), nullptr, nullptr, -1);
        root->set_root(root.get_ptr());
        root->set_member("log", flint::as_value(""));
        root->execute_frame_tags(0, false);
        m_roots.push_back(root);
        return root.get_ptr();
    }

    static std::string log_of(flint::character* clip)
    {
        flint::as_value value;
        clip->get_member("log", &value);
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }

    // "name@depth" of each child in list order.
    // The events written since the last call.
    static std::string take_events()
    {
        std::string out;
        for (const std::string& e : probe_character::events())
            out += (out.empty() ? "" : " ") + e;
        probe_character::events().clear();
        return out;
    }

    static std::string children(flint::character* clip)
    {
        std::string out;
        flint::display_list* list = clip->get_display_list();
        for (int k = 0; list && k < list->size(); ++k)
            out += (out.empty() ? "" : " ") + std::string(list->get_character(k)->get_name().c_str()) + "@" +
                   std::to_string(list->get_character(k)->get_depth());
        return out;
    }

    recording_render_handler m_render;
    std::vector<flint::smart_ptr<flint::sprite_instance>> m_roots;
};

} // namespace flint_test
