#pragma once

#include "engine/core/coreUtil.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace travik::io
{

// A texture as text: the file the driver's texture manager loaded it from
// ("<null>" when it knows of none), ';' and the name the texture is
// registered under. No texture, or no driver, is the empty text.
core::stringc toString(const boost::intrusive_ptr<video::ITexture>& texture, video::IVideoDriver* driver);

// The texture such a text names: the one registered under the name, else the
// one loaded from the file and registered under that name; null when neither
// works (the texture manager logs why), for the empty text and without a
// driver. A text without ';' is both the file and the name.
boost::intrusive_ptr<video::ITexture> fromString(const core::stringc& text, video::IVideoDriver* driver);

} // namespace travik::io
