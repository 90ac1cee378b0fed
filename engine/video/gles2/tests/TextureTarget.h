// An off-screen target drawing into a new RGBA texture, pushed on the
// driver's stack.
#pragma once

#include "engine/video/gles2/CCommonGLDriver.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::video::test
{

struct STextureTarget
{
    boost::intrusive_ptr<ITexture> Texture;
    boost::intrusive_ptr<IMultipleRenderTarget> Target;
};

// Empty when the driver refused the texture or the target.
inline STextureTarget pushTextureTarget(CCommonGLDriver& driver, std::int32_t size)
{
    const STextureDesc desc{.Format = EPF_R8G8B8A8, .Width = size, .Height = size, .IsRenderTarget = true};
    STextureTarget made;
    made.Texture = driver.createTexture("target", desc);
    if (made.Texture == nullptr)
        return {};
    made.Target = driver.createRenderTarget(made.Texture, 0);
    if (made.Target == nullptr)
        return {};
    driver.pushRenderTarget(made.Target);
    return made;
}

} // namespace travik::video::test
