// Variable paths and file names from movies: splitting, resolution against a
// small tree of clips (with a cycle), reads and writes through paths, and the
// data-folder rule for file names.
#include "flash/script/flint_environment.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* path = text.c_str(); // stops at the first zero byte, as movie text does

    flint::rt_string full;
    if (flint::get_full_url("data/", path, &full))
    {
        // An accepted name has no root, drive or backslash, and no ".." segment.
        if (path[0] == '/' || std::strchr(path, '\\') || std::strchr(path, ':'))
            __builtin_trap();
        const std::string slashed = "/" + std::string(path) + "/";
        if (slashed.find("/../") != std::string::npos)
            __builtin_trap();
    }
    flint::get_file_type(path);

    flint::rt_string target_path;
    flint::rt_string name;
    if (flint::as_environment::parse_path(path, &target_path, &name) &&
        target_path.size() + name.size() > static_cast<int>(std::strlen(path)))
        __builtin_trap();

    {
        flint::smart_ptr<flint::player> owner = new flint::player();
        flint::smart_ptr<flint::character> root = new flint::character(owner.get_ptr(), nullptr, -1);
        owner->set_root_movie(root.get_ptr());
        flint::smart_ptr<flint::character> a = new flint::character(owner.get_ptr(), root.get_ptr(), 1);
        root->set_member("a", flint::as_value(a.get_ptr()));
        a->set_member("self", flint::as_value(a.get_ptr()));
        a->set_member("x", flint::as_value(1));

        flint::as_environment env(owner.get_ptr());
        env.set_target(a.get_ptr());
        const flint::with_stack scope;
        env.get_variable(path, scope);
        env.set_variable(path, flint::as_value(2), scope);
        env.find_target(path);
        env.set_target(flint::as_value(path), root.get_ptr());
        env.set_target(nullptr);
        owner->set_root_movie(nullptr);
    }
    flint::clear_standard_property_map();
    flint::clear_static_strings();
    return 0;
}
