/*
 * Member names and requested names are folded and cut alike here, so a reader's search over simple
 * names can meet the key; a change to one side needs its match on the other.
 */
#include "engine/io/archive/ArchiveNames.h"

namespace travik::io
{
namespace
{

// Only ASCII letters change, whatever the locale; other bytes stay as they are.
void foldCase(core::stringc& text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

// The position of the last separator, npos when there is none other than at
// the first character.
std::size_t lastSeparator(const core::stringc& name, const char* separators)
{
    const std::size_t found = name.find_last_of(separators);
    return found == 0 ? core::stringc::npos : found;
}

} // namespace

SArchiveNames makeArchiveNames(std::string_view name, bool ignoreCase, bool ignorePaths)
{
    SArchiveNames names;
    names.stored.assign(name.data(), name.size());
    if (ignoreCase)
    {
        foldCase(names.stored);
    }
    const std::size_t separator = lastSeparator(names.stored, "/");
    if (separator != core::stringc::npos)
    {
        names.path = names.stored.substr(0, separator + 1);
    }
    // With both flags set, "Maps/A.txt" gives path "maps/" and simple name "a.txt"; "maps/" alone
    // gives an empty simple name.
    names.simple =
        ignorePaths && separator != core::stringc::npos ? names.stored.substr(separator + 1) : names.stored;
    return names;
}

core::stringc makeArchiveLookupKey(const char* name, bool ignoreCase, bool ignorePaths)
{
    // A null name is looked up as an empty one.
    core::stringc key(name ? name : "");
    if (ignoreCase)
    {
        foldCase(key);
    }
    const std::size_t separator = ignorePaths ? lastSeparator(key, "/\\") : core::stringc::npos;
    return separator == core::stringc::npos ? key : key.substr(separator + 1);
}

} // namespace travik::io
