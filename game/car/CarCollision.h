// The collision world's operations that take cars: the world itself
// (collision/CCollisionManager.h) knows only bodies and collidables.
#pragma once

#include "engine/core/math/vector3d.h"

class CCollisionManager;
class PhysicCar;
struct CCollisionResult;

// Separates two touching cars by mass (never into a wall), with side codes,
// big hits and impact notes; false when they do not touch.
bool CollideCars(CCollisionManager& world, PhysicCar* a, PhysicCar* b);
// The crash queries for a car: its collidable at its position and angles.
bool TestFloorWithRot(CCollisionManager& world, PhysicCar* car);
bool UpdateCrashCollisions(CCollisionManager& world, PhysicCar* car, CCollisionResult& result, bool& onFloor,
                           bool& hitWall);
// Slows or pushes a car hit by another at the angle (degrees) and relative
// speed.
void BigHit(PhysicCar* car, float angleDegrees, float relativeSpeed);
// The flat angle (radians, 0 to 2 pi) from the car's heading to a direction.
float GetLocalCarAngle(const travik::core::vector3df& direction, PhysicCar& car);
