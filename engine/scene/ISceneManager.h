#pragma once

#include "engine/io/IAttributes.h"

namespace travik
{
struct SEvent;
}

namespace travik::scene
{

// The scene manager as the device and the scene nodes see it: created through
// the engine factory, the last receiver of the device's events, told when its
// tree changes shape, and written and read as attributes through its root node.
class ISceneManager : public io::IAttributeExchangingObject
{
public:
    virtual bool postEventFromUser(const SEvent& event) = 0;

    // Called by a node after it gained a child or dropped all of them.
    virtual void notifyHierarchyChanged() {}
};

} // namespace travik::scene
