// Support for the script machine's tests: a player with the built-in method
// tables filled, and helpers that call functions the way the interpreter does
// (arguments pushed last to first on an environment's stack).
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace flint_test
{

class script_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        flint::standard_method_map_init();
        m_player = new flint::player();
    }
    void TearDown() override
    {
        m_player = nullptr;
        flint::set_script_runner(nullptr);
        flint::clear_standard_method_map();
        flint::clear_standard_property_map();
    }

    flint::player* player() const { return m_player.get_ptr(); }
    flint::as_object* new_object() const { return new flint::as_object(player()); }

    // Calls the function value on an environment of its own (or the given one).
    static flint::as_value call(const flint::as_value& function, const flint::as_value& this_value,
                                std::vector<flint::as_value> args, flint::as_environment* env)
    {
        for (int k = static_cast<int>(args.size()) - 1; k >= 0; --k)
            env->push(args[static_cast<std::size_t>(k)]);
        flint::as_value result;
        flint::call_method(function, env, this_value, static_cast<int>(args.size()), env->get_top_index(), &result,
                           "test");
        env->drop(static_cast<int>(args.size()));
        return result;
    }
    flint::as_value call(const flint::as_value& function, const flint::as_value& this_value,
                         std::vector<flint::as_value> args = {})
    {
        flint::as_environment env(player());
        return call(function, this_value, std::move(args), &env);
    }
    // Calls the named method of the object.
    flint::as_value call_member(flint::as_object* object, const char* name, std::vector<flint::as_value> args = {})
    {
        flint::as_value method;
        object->get_member(name, &method);
        return call(method, flint::as_value(object), std::move(args));
    }

    static std::string text(const flint::as_value& value)
    {
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }

    flint::smart_ptr<flint::player> m_player;
};

} // namespace flint_test
