/*
 * Gives the device a clock interface whose one implementation forwards to static functions of
 * os::Timer. Stopping, setting or scaling time through one object therefore changes it for
 * everything that reads os::Timer.
 */
#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/Timer.h"

#include <cstdint>

namespace travik
{

class ITimer : public IReferenceCounted
{
public:
    virtual std::uint32_t getRealTime() const = 0;
    // Virtual time in milliseconds: at speed 1, 250000 microseconds of the clock add 250 at the
    // next tick.
    virtual std::uint32_t getTime() const = 0;
    virtual void setTime(std::uint32_t time) = 0;
    virtual void stop() = 0;
    virtual void start() = 0;
    // Scales the time that passes: at speed 2, 100 ms of the clock add 200.
    virtual void setSpeed(float speed) = 0;
    virtual float getSpeed() const = 0;
    virtual bool isStopped() const = 0;
    virtual void tick() = 0;
};

// The device's timer: a view of the process-wide engine timer, with no state
// of its own.
class CTimer : public ITimer
{
public:
    std::uint32_t getRealTime() const override { return os::Timer::getRealTime(); }
    std::uint32_t getTime() const override { return os::Timer::getTime(); }
    void setTime(std::uint32_t time) override { os::Timer::setTime(time); }
    void stop() override { os::Timer::stopTimer(); }
    void start() override { os::Timer::startTimer(); }
    void setSpeed(float speed) override { os::Timer::setSpeed(speed); }
    float getSpeed() const override { return os::Timer::getSpeed(); }
    bool isStopped() const override { return os::Timer::isStopped(); }
    void tick() override { os::Timer::tick(); }
};

} // namespace travik
