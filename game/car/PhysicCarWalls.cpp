// Walls and impacts of PhysicCar.
#include "game/car/PhysicCar.h"

#include <cmath>

using travik::core::vector3df;

bool PhysicCar::UseWallCollisionPrediction(const vector3df&) const
{
    return false;
}

bool PhysicCar::UpdateWallCollisionPrediction(const vector3df&, bool)
{
    return false;
}

void PhysicCar::UpdateWallCollision(bool)
{
}

void PhysicCar::UpdateWallCollisionPostPredition(bool, CCollisionResult)
{
    UpdateWallCollision(true);
}
