#pragma once

#include "engine/core/IReferenceCounted.h"

namespace travik
{
struct SEvent;
}

namespace travik::scene
{

// The scene manager as the device sees it: created through the engine
// factory, and the last receiver of the device's events.
class ISceneManager : public IReferenceCounted
{
public:
    virtual bool postEventFromUser(const SEvent& event) = 0;
};

} // namespace travik::scene
