#pragma once

#include "engine/testing/RecordingTexture.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace travik::io::test
{

using TexturePtr = boost::intrusive_ptr<video::ITexture>;

// A driver with the least texture manager that texture texts need: textures
// registered by name, each with the file it came from (ids are positions in
// the registry, and a removed texture leaves its slot empty), and files that
// load into a new texture registered under the name asked for.
class CTextureRegistryDriver : public video::test::CTextureTestDriver
{
public:
    TexturePtr getTexture(const char* fileName, const char* name) override
    {
        for (const SEntry& entry : entries)
        {
            if (entry.texture != nullptr && entry.texture->getName() == name)
            {
                return entry.texture;
            }
        }
        if (loadableFiles.count(fileName) == 0)
        {
            return nullptr;
        }
        ++loads;
        TexturePtr texture = makeTexture(video::test::makeDesc(4, 4, false), name);
        add(texture, fileName);
        return texture;
    }

    const char* getTextureSourceFile(std::uint16_t id) const override
    {
        return id < entries.size() && entries[id].texture != nullptr ? entries[id].sourceFile.c_str() : "";
    }

    void add(const TexturePtr& texture, const std::string& sourceFile = "")
    {
        texture->setId(static_cast<std::uint16_t>(entries.size()));
        entries.push_back({texture, sourceFile});
    }

    void remove(const TexturePtr& texture) { entries.at(texture->getId()).texture = nullptr; }

    struct SEntry
    {
        TexturePtr texture;
        std::string sourceFile;
    };
    std::vector<SEntry> entries;
    std::set<std::string> loadableFiles;
    int loads = 0;
};

using RegistryPtr = boost::intrusive_ptr<CTextureRegistryDriver>;

inline RegistryPtr newRegistryDriver()
{
    return RegistryPtr(new CTextureRegistryDriver(), false);
}

} // namespace travik::io::test
