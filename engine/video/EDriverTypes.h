/*
 * Gives each driver type a fixed signed 32-bit number.
 */
#pragma once

#include <cstdint>

namespace travik::video
{

enum E_DRIVER_TYPE : std::int32_t
{
    EDT_NULL = 0,
    EDT_OGLES2 = 1,
};

} // namespace travik::video
