/*
 * Converts a texture to a "file;name" text and back, with the driver supplying the source file in
 * one direction and the texture in the other.
 */
#include "engine/io/attributes/TextureText.h"

#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

namespace travik::io
{

core::stringc toString(const boost::intrusive_ptr<video::ITexture>& texture, video::IVideoDriver* driver)
{
    if (texture == nullptr || driver == nullptr)
    {
        return core::stringc();
    }
    const char* file = driver->getTextureSourceFile(texture->getId());
    core::stringc text = file != nullptr && file[0] != 0 ? file : "<null>";
    text += ';';
    text += texture->getName();
    return text;
}

boost::intrusive_ptr<video::ITexture> fromString(const core::stringc& text, video::IVideoDriver* driver)
{
    if (driver == nullptr || text.empty())
    {
        return nullptr;
    }
    // The first ';' divides the text: "a.png;b;c" gives file "a.png" and name "b;c", so a name may
    // contain ';' but a file may not.
    const std::size_t separator = text.find(';');
    if (separator == core::stringc::npos)
    {
        return driver->getTexture(text.c_str(), text.c_str());
    }
    const core::stringc file = text.substr(0, separator);
    const core::stringc name = text.substr(separator + 1);
    return driver->getTexture(file.c_str(), name.c_str());
}

} // namespace travik::io
