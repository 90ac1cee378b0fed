// Native plugins named by movies. A movie's text never chooses code to load:
// no library is ever opened, and every function lookup gives null.
#pragma once

#include "flash/base/rt_string.h"
#include "flash/flint_allocator.h"

namespace flint
{

class rt_loadlib
{
public:
    FLINT_RUNTIME_ALLOCATED

    // Prints "can't load shared library 'lib<name>.so'".
    explicit rt_loadlib(const char* library_name);
    void* get_function(const char* symbol) const;
    const rt_string& get_file_name() const { return m_file_name; }

private:
    void* m_handle = nullptr;
    rt_string m_file_name;
};

} // namespace flint
