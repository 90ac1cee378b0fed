#pragma once

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <vector>

namespace travik::video
{

class ITexture;
class IVideoDriver;

// The driver's texture registry. This form only holds the textures handed
// to it, one reference each, so that the driver can give their graphics
// objects back and drop those nobody else uses; names, ids, placeholders and
// loading from files come with the full registry.
class CTextureManager
{
public:
    explicit CTextureManager(IVideoDriver* driver) : m_driver(driver) {}
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    void addTexture(const boost::intrusive_ptr<ITexture>& texture);
    std::size_t getTextureCount() const { return m_textures.size(); }
    IVideoDriver* getDriver() const { return m_driver; }

    // Destroys every texture's driver object; the next bind recreates it.
    void clearDriverSpecificResources();
    // Drops the textures that only the registry holds.
    void removeUnusedTextures();

private:
    IVideoDriver* m_driver;
    std::vector<boost::intrusive_ptr<ITexture>> m_textures;
};

} // namespace travik::video
