/*
 * Implements the texture services with the full ITexture type, so that reference counts, texture
 * kinds and attribute access are handled here while the element code works with bare pointers.
 */
#include "engine/video/material/MaterialParameterAccess.h"

#include "engine/io/IAttributes.h"
#include "engine/video/textures/ITexture.h"

namespace travik::video::detail::parameters
{

void grabTexture(ITexture* texture)
{
    texture->grab();
}

void dropTexture(ITexture* texture)
{
    texture->drop();
}

void assignTextureHandle(void* handle, ITexture* texture)
{
    *static_cast<boost::intrusive_ptr<ITexture>*>(handle) = texture;
}

E_SHADER_PARAMETER_VALUE_TYPE getSamplerValueType(const ITexture* texture)
{
    return static_cast<E_SHADER_PARAMETER_VALUE_TYPE>(static_cast<std::uint32_t>(ESPVT_SAMPLER2D) +
                                                      static_cast<std::uint32_t>(texture->getType()));
}

void writeTextureElement(ITexture* texture, const char* key, io::IAttributes* out)
{
    out->addTexture(key, texture, false);
}

// detach gives up the handle's reference without dropping it, so the returned texture, if any,
// arrives already grabbed.
ITexture* readTextureElement(std::int32_t position, io::IAttributes* in)
{
    return in->getTexture(position).detach();
}

} // namespace travik::video::detail::parameters
