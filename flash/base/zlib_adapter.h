// A file that inflates a zlib stream read from another file. Reading forward
// inflates each byte once; seeking backward rewinds the source and inflates
// again from the start.
#pragma once

#include "flash/base/rt_file.h"

namespace flint
{
namespace zlib_adapter
{

// The source must stay open while the inflater lives and is not closed by it;
// closing the inflater leaves the source just after the compressed bytes used.
// Null when memory ran out.
rt_file* make_inflater(rt_file* source);

} // namespace zlib_adapter
} // namespace flint
