#pragma once

// Records the collision world answers in.
#include "engine/core/math/vector3d.h"

#include <cstdint>

// Where a wall query or a box test met a wall. Users zero it: the queries
// write only the fields they name.
struct CCollisionResult
{
    travik::core::vector3df point;
    travik::core::vector3df normal;
    // Not written by the queries: the car's wall handling keeps its approach
    // speed here.
    float impactSpeed;
    travik::core::vector3df correction;
};

// One floor triangle with what lies under a car on it: the surface, the
// average vertex colour and the navigation line of its section.
struct TriangleSection
{
    travik::core::vector3df corner0;
    travik::core::vector3df corner1;
    travik::core::vector3df corner2;
    std::uint32_t groupId;
    // Red, green, blue in 0 to 1.
    travik::core::vector3df color;
    std::int32_t navLineIndex;
};

// The floor surfaces a material name can name; groupId indexes this table.
inline constexpr int MATERIAL_NAME_COUNT = 15;
inline constexpr const char* MATERIAL_NAMES[MATERIAL_NAME_COUNT] = {
    "molvan", "brick", "grass", "sand",  "snow", "ice",            "apron",   "gravel",
    "thicksnow", "mud", "wood", "air", "bahamas_tunnel", "", "killzone"};
