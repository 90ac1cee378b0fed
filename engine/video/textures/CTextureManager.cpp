#include "engine/video/textures/CTextureManager.h"

#include "engine/video/textures/ITexture.h"

#include <algorithm>

namespace travik::video
{

void CTextureManager::addTexture(const boost::intrusive_ptr<ITexture>& texture)
{
    if (texture != nullptr)
    {
        m_textures.push_back(texture);
    }
}

void CTextureManager::clearDriverSpecificResources()
{
    for (const boost::intrusive_ptr<ITexture>& texture : m_textures)
    {
        texture->unbindImpl();
    }
}

void CTextureManager::removeUnusedTextures()
{
    std::erase_if(m_textures,
                  [](const boost::intrusive_ptr<ITexture>& texture) { return texture->getReferenceCount() == 1; });
}

} // namespace travik::video
