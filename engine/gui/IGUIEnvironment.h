#pragma once

#include "engine/core/IReferenceCounted.h"

namespace travik
{
class IEventReceiver;
struct SEvent;
} // namespace travik

namespace travik::gui
{

// The GUI environment as the device sees it: it learns the user's receiver
// and gets the events the user's receiver did not handle.
class IGUIEnvironment : public IReferenceCounted
{
public:
    virtual bool postEventFromUser(const SEvent& event) = 0;
    virtual void setUserEventReceiver(IEventReceiver* receiver) = 0;
};

} // namespace travik::gui
