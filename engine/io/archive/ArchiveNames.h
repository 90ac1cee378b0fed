#pragma once

#include "engine/core/coreUtil.h"

#include <string_view>

namespace travik::io
{

// The names under which an archive member is kept: the stored name (folded to
// lower case when the archive ignores case), the simple name that lookups
// compare with (the part after the last '/' when the archive ignores paths),
// and the path up to and including that '/'.
struct SArchiveNames
{
    core::stringc stored;
    core::stringc simple;
    core::stringc path;
};

// A '/' at the very first character does not split the name.
SArchiveNames makeArchiveNames(std::string_view name, bool ignoreCase, bool ignorePaths);

// The key a requested name is looked up by: case folded when the archive
// ignores case, and only the part after the last '/' or '\' when it ignores
// paths, so that names written with either separator find their member.
core::stringc makeArchiveLookupKey(const char* name, bool ignoreCase, bool ignorePaths);

} // namespace travik::io
