#pragma once

namespace travik
{

// The event record belongs to the device.
struct SEvent;

class IEventReceiver
{
public:
    virtual ~IEventReceiver();

    // Returns true when the event was handled, which stops its delivery.
    virtual bool OnEvent(const SEvent& event) = 0;
};

} // namespace travik
