/*
 * Turns a library name into "lib<name>.so", with a null name giving "lib.so", and reports it on
 * standard output.
 */
#include "flash/base/rt_loadlib.h"

#include <cstdio>

namespace flint
{

rt_loadlib::rt_loadlib(const char* library_name)
{
    m_file_name = "lib";
    m_file_name += library_name ? library_name : "";
    m_file_name += ".so";
    std::printf("can't load shared library '%s'\n", m_file_name.c_str());
}

void* rt_loadlib::get_function(const char*) const
{
    return m_handle;
}

} // namespace flint
