#pragma once

#include <chrono>
#include <thread>

namespace travik::test
{

// Polls until the predicate holds; false after a generous limit, so that a
// broken thread fails the test instead of hanging it.
template <class P> bool eventually(P predicate)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > limit)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace travik::test
