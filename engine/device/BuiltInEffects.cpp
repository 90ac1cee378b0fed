/*
 * Serves the effect files compiled into the program through the file archive interface. A lookup
 * by name gives an index into the generated table, and opening wraps that entry's bytes in a
 * memory read file.
 */
#include "engine/device/BuiltInEffects.h"

#include "engine/io/CMemoryReadFile.h"

#include <cstring>

namespace travik
{
namespace
{

class CBuiltInEffectsArchive : public io::IFileArchive
{
public:
    io::IReadFile* openFile(const char* name) override
    {
        const std::int32_t index = findFile(name);
        if (index < 0)
        {
            return nullptr;
        }
        const detail::SBuiltInFile& file = detail::BuiltInEffectFiles[index];
        return io::createMemoryReadFile(file.Data, static_cast<std::int32_t>(file.Size), file.Name, false);
    }

    std::int32_t findFile(const char* name) override
    {
        // Repeated prefixes are stripped too, so "././a" is looked up as "a". A null name skips
        // both loops and gives -1, which openFile turns into a null file.
        while (name && name[0] == '.' && name[1] == '/')
        {
            name += 2;
        }
        for (unsigned i = 0; name && i < detail::BuiltInEffectFileCount; ++i)
        {
            if (std::strcmp(detail::BuiltInEffectFiles[i].Name, name) == 0)
            {
                return static_cast<std::int32_t>(i);
            }
        }
        return -1;
    }

    const char* getArchiveName() const override { return "built-in effects"; }
};

} // namespace

io::IFileArchive* createBuiltInEffectsArchive()
{
    return new CBuiltInEffectsArchive;
}

} // namespace travik
