#pragma once

#include "engine/core/IReferenceCounted.h"

namespace travik::video
{

// The video driver that the device creates and owns one reference of.
class IVideoDriver : public IReferenceCounted
{
};

} // namespace travik::video
