#pragma once

#include "engine/core/IReferenceCounted.h"

namespace travik::io
{
class IAttributes;
} // namespace travik::io

namespace travik::video
{

// The compiled program a render pass draws with. Driver-specific programs
// derive from it; shaders start without a reference until the first
// intrusive_ptr takes one.
class IShader : public IReferenceCounted
{
public:
    IShader() : IReferenceCounted(0) {}

    // Writes and reads the program's description in the current group.
    virtual void serializeAttributes(io::IAttributes* out) const = 0;
    virtual void deserializeAttributes(io::IAttributes* in) = 0;
    // Gives back the driver's program object.
    virtual void releaseDriverSpecificResources() = 0;
};

} // namespace travik::video
