/*
 * Checks how PhysicObject turns angles into a matrix, gathers forces and torques, and moves a body
 * by one time step. Position and rotation set on the body are mirrored into its m_collidable,
 * which is told by dirty flags what changed. Forces and torques come in two kinds: persistent ones
 * that fade from step to step, and ones for a single step. SetPhysicsTimeFactor must come before
 * an update, because a new body has a step of 0 and does not move. The tests build their own
 * bodies and share no state, only the Euler table and a vector comparison.
 */
#include "game/collision/PhysicObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using travik::core::vector3df;

// Two pi as a float, which rounds slightly up. It serves both as the wrap distance and as the
// upper bound that a stored angle must stay below.
constexpr float kPhysTwoPi = 6.2831855f;

// A tolerance of 0 demands equal components, used where a value should be copied or cleared rather
// than computed. A NaN component fails at any tolerance.
void expectVec(const vector3df& got, const vector3df& want, float tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Matrices from scipy's Rotation.from_euler("xyz", angles).as_matrix(): the
// extrinsic x, y, z turn (Rz.Ry.Rx) acting on column vectors, listed as
// element 4 x column + row for the 3 x 3 part; world is M.(1, 2, 3).
struct SEulerCase
{
    // In radians, as x, y, z.
    vector3df angles;
    float m[9];
    // First case, x: 0.4177897 x 1 + 0.6146052 x 2 + 0.669113 x 3 = 3.6543391.
    vector3df world;
};

// The later sets hold angles beyond pi. The last has no x turn, so column 1, row 2 (cos y x sin x)
// is exactly 0.
const SEulerCase kEulerCases[] = {
    {{0.3f, 1.1f, -0.4f},
     {0.4177897f, -0.1766386f, -0.8912074f, 0.6146052f, 0.7773622f, 0.1340468f, 0.669113f, -0.603744f, 0.4333369f},
     {3.6543391f, -0.4331465f, 0.6768971f}},
    {{2.5f, 0.2f, 5.9f},
     {0.9089906f, -0.366424f, -0.1986693f, -0.1892535f, -0.7874966f, 0.5865425f, -0.3713747f, -0.4955628f,
      -0.7851741f},
     {-0.5836405f, -3.4281057f, -1.3811065f}},
    {{0.0f, 3.9f, 1.3f},
     {-0.194186f, -0.699478f, 0.6877662f, -0.9635582f, 0.2674988f, 0.0f, -0.1839766f, -0.6627027f, -0.7259323f},
     {-2.6732323f, -2.1525885f, -1.4900308f}},
};

TEST(PhysicObjectTest, EulerMatrixMatchesScipyAndTransposeGoesBack)
{
    for (const SEulerCase& c : kEulerCases)
    {
        PhysicObject body;
        body.SetPhysicRotation(c.angles, false);
        // Skips elements 3 and 7, the fourth entries of the columns: c.m[3] is compared with
        // element 4, which is column 1, row 0.
        const int index[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_NEAR(body.m_rotationMatrix[index[i]], c.m[i], 2e-6f) << "element " << index[i];
        }
        // A new body starts as identity, so writing the elements must also drop the cached flag,
        // or the matrix would still claim to be identity.
        EXPECT_FALSE(body.m_rotationMatrix.getIdentityFlag());
        expectVec(body.GetLocalToWorldVec({1, 2, 3}), c.world, 1e-5f);
        // The transpose of a pure rotation is its inverse, so the same matrix serves both
        // directions.
        expectVec(body.GetWorldToLocalVec(c.world), {1, 2, 3}, 1e-5f);
    }
}

TEST(PhysicObjectTest, YawOnlyKeepsPitchAndRollButTurnsAboutUp)
{
    PhysicObject body;
    body.SetPhysicRotation({0.3f, 1.1f, -0.4f}, true);
    // The roll of -0.4 is stored wrapped, as about 5.883. Pitch and roll are kept here although
    // the matrix below ignores them.
    expectVec(body.m_rotation, {0.3f, 1.1f, kPhysTwoPi - 0.4f}, 1e-6f);
    // scipy: Rotation.from_euler("y", 1.1).as_matrix()
    const float want[9] = {0.4535961f, 0.0f, -0.8912074f, 0.0f, 1.0f, 0.0f, 0.8912074f, 0.0f, 0.4535961f};
    const int index[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(body.m_rotationMatrix[index[i]], want[i], 2e-6f);
    }
}

TEST(PhysicObjectTest, AnglesWrapIntoOneTurnAndMarkTheCollidable)
{
    // The range is half open: a full turn becomes 0. An angle may be several turns out: -13 needs
    // three turns added and ends near 5.85.
    struct
    {
        float in;
        float out;
    } cases[] = {
        {kPhysTwoPi, 0.0f}, {-0.1f, kPhysTwoPi - 0.1f}, {1.0f, 1.0f}, {3 * kPhysTwoPi + 0.5f, 0.5f}, {-13.0f, 3 * kPhysTwoPi - 13.0f},
    };
    for (const auto& c : cases)
    {
        PhysicObject body;
        // Starting from 0 lets the equality below show that the call sets the rotation bit and no
        // other.
        body.m_collidable.m_dirtyFlags = 0;
        body.m_collidable.m_rotationOffset = {1, 2, 3};
        body.SetPhysicRotation({c.in, c.in, c.in}, false);
        expectVec(body.m_rotation, {c.out, c.out, c.out}, 2e-5f);
        // The collidable receives the wrapped angles, not the ones passed in.
        expectVec(body.m_collidable.m_rotation, body.m_rotation, 0);
        expectVec(body.m_collidable.m_rotationOffset, {0, 0, 0}, 0);
        EXPECT_EQ(body.m_collidable.m_dirtyFlags, static_cast<std::uint32_t>(CCollidable::DIRTY_ROTATION));
    }
    // Angles far out of range or not finite still land in one turn (a
    // subtract-while loop never gets below 1e30 and would spin for ever).
    PhysicObject body;
    // NaN fails every ordered comparison, so the checks below pass only if it was replaced by a
    // real number.
    body.SetPhysicRotation({1e30f, -1e30f, NAN}, false);
    for (float a : {body.m_rotation.x, body.m_rotation.y, body.m_rotation.z})
    {
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, kPhysTwoPi);
    }
}

TEST(PhysicObjectTest, ConstructionAndPosition)
{
    PhysicObject body;
    EXPECT_TRUE(body.m_rotationMatrix.isIdentity());
    EXPECT_EQ(body.m_timeStep, 0.0f);
    EXPECT_EQ(body.m_frameRatio, 0.0f);
    body.m_collidable.m_dirtyFlags = 0;
    body.SetPhysicPosition({4, 5, 6});
    expectVec(body.m_collidable.m_position, {4, 5, 6}, 0);
    EXPECT_EQ(body.m_collidable.m_dirtyFlags, static_cast<std::uint32_t>(CCollidable::DIRTY_POSITION));

    // The argument is in milliseconds. m_timeStep holds seconds, and m_frameRatio is the step
    // measured against 33 ms, so 100 ms gives about 3.03.
    body.SetPhysicsTimeFactor(33);
    EXPECT_FLOAT_EQ(body.m_timeStep, 0.033f);
    EXPECT_NEAR(body.m_frameRatio, 1.0f, 1e-6f);
}

TEST(PhysicObjectTest, ForcesAndTorques)
{
    PhysicObject body;
    // The first flag picks the persistent m_force over the one-step m_frameForce. With the second
    // flag set, the new force replaces the old only if it is longer.
    body.AddForce(3, 4, 0, true, false); // length 5
    body.AddForce({0, 1, 0}, true, true); // shorter: kept
    expectVec(body.m_force, {3, 4, 0}, 0);
    body.AddForce({0, 0, 6}, true, true); // longer: replaces
    expectVec(body.m_force, {0, 0, 6}, 0);
    body.AddForce({1, 0, 0}, false, false);
    body.AddForce({1, 0, 0}, false, false);
    expectVec(body.m_frameForce, {2, 0, 0}, 0);
    body.m_velocity = {10, 0, 0};
    // The argument scales the velocity alone: x is 10 x 2 + 2 = 22, and the persistent 6 on z is
    // added unscaled.
    expectVec(body.ComputePhysicDisplacementOneSecond(2), {22, 0, 6}, 0);
    body.SetPhysicsTimeFactor(500);
    // Half a second gives half of that displacement.
    expectVec(body.ComputePhysicDisplacement(2), {11, 0, 3}, 1e-6f);
    body.ResetForce(false);
    expectVec(body.m_frameForce, {0, 0, 0}, 0);

    // For torques the flag chooses between the persistent m_torque and the one-step
    // m_angularVelocity.
    body.AddTorque(1, 2, 3, true);
    body.AddTorque({0.5f, 0, 0}, false);
    expectVec(body.m_torque, {1, 2, 3}, 0);
    expectVec(body.m_angularVelocity, {0.5f, 0, 0}, 0);
    body.ResetTorque(true);
    body.ResetTorque(false);
    expectVec(body.m_torque, {0, 0, 0}, 0);
    expectVec(body.m_angularVelocity, {0, 0, 0}, 0);
}

TEST(PhysicObjectTest, Dissipate)
{
    // The value moves towards 0 and stops there instead of changing sign: 0.3 less 1 gives 0. A
    // tiny remainder is dropped too, so 0.0015 less 0.001 gives 0, not 0.0005.
    struct
    {
        float value, amount, out;
    } cases[] = {
        {0.0015f, 0.001f, 0.0f}, {-0.5f, 0.1f, -0.4f}, {0.0f, 1.0f, 0.0f}, {2.0f, 0.5f, 1.5f}, {-0.0005f, 0.0f, 0.0f}, {0.3f, 1.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        float v = c.value;
        PhysicObject::dissipate(v, c.amount);
        EXPECT_NEAR(v, c.out, 1e-6f) << c.value << " by " << c.amount;
    }
}

TEST(PhysicObjectTest, NormalStep)
{
    PhysicObject body;
    body.SetPhysicPosition({100, 0, 0});
    body.m_velocity = {1000, 0, 0};
    body.AddForce(0, 0, 2000, true, false);
    body.AddForce(0, 500, 0, false, false);
    body.AddTorque(0, 0.5f, 0, true);
    body.AddTorque(0, 3, 0, false);
    body.m_spin = 10;
    body.SetPhysicsTimeFactor(100);
    body.UpdatePhysics();
    // 0.1 x (1000, 500, 2000)
    expectVec(body.m_position, {200, 50, 200}, 1e-3f);
    expectVec(body.m_collidable.m_position, body.m_position, 0);
    // yaw 0.1 x 3 + 3.030303 x 0.5
    EXPECT_NEAR(body.m_rotation.y, 0.3f + 1.5151515f, 1e-5f);
    EXPECT_NEAR(body.m_spin, 10 - 0.85f, 1e-5f);
    // One-step inputs act once and are then cleared. The persistent torque also turned the body
    // before it faded, so movement comes before decay.
    expectVec(body.m_angularVelocity, {0, 0, 0}, 0);
    expectVec(body.m_frameForce, {0, 0, 0}, 0);
    // torque 0.5 is less than 100 x 0.1: gone; force 2000 loses 1000 x 0.1
    expectVec(body.m_torque, {0, 0, 0}, 0);
    expectVec(body.m_force, {0, 0, 1900}, 1e-3f);

    // A persistent force of length 10 over 33 ms goes in one step.
    PhysicObject small;
    // The loss over this step would be 1000 x 0.033 = 33, more than the whole length, so the force
    // ends at 0 and does not reverse.
    small.AddForce(6, 8, 0, true, false);
    small.SetPhysicsTimeFactor(33);
    small.UpdatePhysics();
    expectVec(small.m_force, {0, 0, 0}, 0);

    // A spin below 1 stops at once.
    PhysicObject slow;
    slow.m_spin = 0.5f;
    slow.SetPhysicsTimeFactor(1);
    slow.UpdatePhysics();
    EXPECT_EQ(slow.m_spin, 0.0f);
}

// Decay scales with the step, so a step of 0 leaves persistent values whole. The spin of 4 is
// above the limit under which it would stop at once.
TEST(PhysicObjectTest, NoStepNoChange)
{
    PhysicObject body;
    body.SetPhysicPosition({1, 2, 3});
    body.m_velocity = {100, 100, 100};
    body.AddForce(50, 0, 0, true, false);
    body.AddTorque(0.2f, 0, 0, true);
    body.m_spin = 4;
    body.UpdatePhysics();
    expectVec(body.m_position, {1, 2, 3}, 0);
    expectVec(body.m_force, {50, 0, 0}, 0);
    expectVec(body.m_torque, {0.2f, 0, 0}, 0);
    EXPECT_EQ(body.m_spin, 4.0f);
}

TEST(PhysicObjectTest, CrashStep)
{
    PhysicObject body;
    body.SetPhysicsTimeFactor(1000);
    body.AddForce(3, 7, -0.5f, true, false);
    body.AddTorque(1, 1, 1, true);
    body.UpdateCrashPhysics(false, false, false);
    // The body moves by the full force before that force decays.
    expectVec(body.m_position, {3, 7, -0.5f}, 1e-6f);
    // x loses 1, y is untouched, and z stops at 0 because only 0.5 was left.
    expectVec(body.m_force, {2, 7, 0}, 0);
    // v = 0.003: x and y by v, z by 5v
    expectVec(body.m_torque, {0.997f, 0.997f, 0.985f}, 1e-6f);

    struct
    {
        bool hard, medium;
        vector3df torque, force;
    } brakes[] = {
        {true, false, {1 - 0.15f, 1 - 0.15f, 1 - 0.075f}, {75, 100, -75}},
        {false, true, {1 - 0.003f, 1 - 0.015f, 1 - 0.075f}, {95, 100, -95}},
    };
    // In units of v = 0.003, hard braking takes 50v, 50v and 25v from the torque, medium braking
    // v, 5v and 25v. The force loses 25 or 5 on x and z, while y keeps its 100.
    for (const auto& b : brakes)
    {
        PhysicObject crash;
        crash.SetPhysicsTimeFactor(1000);
        crash.AddTorque(1, 1, 1, true);
        crash.AddForce(100, 100, -100, true, false);
        crash.m_velocity = {-100, -100, 100}; // no drift
        crash.UpdateCrashPhysics(b.hard, b.medium, false);
        expectVec(crash.m_torque, b.torque, 1e-6f);
        expectVec(crash.m_force, b.force, 1e-6f);
    }

    PhysicObject cleared;
    cleared.SetPhysicsTimeFactor(33);
    cleared.AddTorque(1, 1, 1, true);
    cleared.AddForce(100, 100, 100, true, false);
    cleared.AddForce(1, 1, 1, false, false);
    // Hard braking alone leaves the y force alone, as above, so its 0 here comes from the last
    // flag.
    cleared.UpdateCrashPhysics(true, false, true);
    expectVec(cleared.m_torque, {0, 0, 0}, 0);
    expectVec(cleared.m_force, {0, 0, 0}, 0);
    expectVec(cleared.m_frameForce, {0, 0, 0}, 0);
}

TEST(PhysicObjectTest, SetupResetsAndPlacesWithoutAWorld)
{
    PhysicObject body;
    body.m_velocity = {1, 1, 1};
    body.AddTorque(1, 1, 1, true);
    body.PhysicSetup({5, 6, 7}, {0.1f, 2.0f, 0.3f}, true, true);
    expectVec(body.m_velocity, {0, 0, 0}, 0);
    expectVec(body.m_torque, {0, 0, 0}, 0);
    expectVec(body.m_position, {5, 6, 7}, 0);
    // All three angles are stored, yet element 5 below is 1. With pitch and roll in the matrix it
    // would be about 0.977.
    expectVec(body.m_rotation, {0.1f, 2.0f, 0.3f}, 1e-6f);
    // yaw only in the matrix
    EXPECT_NEAR(body.m_rotationMatrix[5], 1.0f, 1e-6f);
}

} // namespace
