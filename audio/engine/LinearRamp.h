// A linear fade of one value, in float seconds.
#pragma once

namespace melto
{

struct LinearRamp
{
    float start = 0.0f;
    float target = 1.0f;
    float elapsed = 0.0f;
    float duration = 0.0f;
    bool done = false;

    float GetValue() const
    {
        // "Not below", so a duration that is not a number ends the fade at once.
        if (!(elapsed < duration))
            return target;
        if (duration > 0.0f)
            return start + (target - start) * elapsed / duration;
        return start;
    }

    void Advance(float dt)
    {
        if (elapsed < duration)
            elapsed += dt;
        else
            done = true;
    }

    // Starts a new fade from the value reached so far.
    void Restart(float newTarget, float newDuration)
    {
        start = GetValue();
        target = newTarget;
        elapsed = 0.0f;
        duration = newDuration;
        done = false;
    }

    void Set(float newStart, float newTarget, float newDuration, bool isDone)
    {
        start = newStart;
        target = newTarget;
        elapsed = 0.0f;
        duration = newDuration;
        done = isDone;
    }
};

} // namespace melto
