// Hostile action byte code: random and mutated records run on a player with
// a small tree of movie clips, twice (the second run takes the cached
// literals), then once for a plain object without a target character; then
// every function they defined is called and a collection pass runs.
#include "flash/player/flint_character.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"
#include "flash/flint_log.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        flint::register_log_callback([](bool, const char*) {});
        flint::standard_method_map_init();
        flint::register_display_factories();
        // Byte code may loop for ever; keep each input short.
        flint::set_action_limit(20000);
        return true;
    }();
    (void)ready;
    if (size > 1 << 16)
        return 0;

    flint::smart_ptr<flint::player> owner = new flint::player();
    flint::smart_ptr<flint::sprite_instance> root =
        new flint::sprite_instance(owner.get_ptr(), nullptr, nullptr, nullptr, -1);
    root->set_root(root.get_ptr());
    flint::smart_ptr<flint::sprite_instance> clip =
        new flint::sprite_instance(owner.get_ptr(), nullptr, root.get_ptr(), root.get_ptr(), 1);
    clip->set_name("clip");
    root->get_display_list()->add_display_object(clip.get_ptr(), 1, true, nullptr, nullptr, nullptr, 0, 0);
    owner->set_root_movie(root.get_ptr());
    flint::smart_ptr<flint::as_object> plain = new flint::as_object(owner.get_ptr());

    flint::action_buffer code(data, static_cast<int>(size));
    {
        flint::as_environment env(owner.get_ptr());
        env.set_target(root.get_ptr());
        code.execute(&env);
        env.set_target(clip.get_ptr());
        code.execute(&env);
        env.set_target(plain.get_ptr());
        code.execute(&env);
        env.set_stack_size(0);

        std::vector<flint::as_value> functions;
        for (flint::character* target : {static_cast<flint::character*>(root.get_ptr()),
                                         static_cast<flint::character*>(clip.get_ptr())})
            for (auto it = target->members().begin(); it != target->members().end(); ++it)
                if (it->second.is_function())
                    functions.push_back(it->second);
        for (const flint::as_value& function : functions)
        {
            env.push(flint::as_value(1));
            env.push(flint::as_value("a"));
            flint::as_value result;
            flint::call_method(function, &env, flint::as_value(root.get_ptr()), 2, env.get_top_index(), &result, "f");
            env.set_stack_size(0);
        }
    }
    // As the movie's root does: its clip is alive, the rest must be reached.
    owner->set_as_garbage();
    root->this_alive();
    owner->clear_garbage();
    owner->set_root_movie(nullptr);
    return 0;
}
