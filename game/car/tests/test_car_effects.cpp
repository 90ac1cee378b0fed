// Wheel effects, sparks, skid marks and nitro streaks from a car's state.
// Expected volumes are worked by hand from the effect rules.
#include "game/car/CarEffects.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/core/IReferenceCounted.h"
#include "engine/core/InitializationSteps.h"
#include "engine/core/math/vector3d.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/SEmitterDescription.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

CarEffectState effectsDriving()
{
    // The speed is half the top speed, which is why the landing test below expects a spark volume
    // of 50.
    CarEffectState car;
    car.speed = 100.0f;
    car.maxSpeed = 200;
    return car;
}

TEST(CarEffects, SmokeAndDebrisVolumes)
{
    struct Case
    {
        // Smoke is slide x 75, times 1.5 for the front pair and 3 for the rear, and starts at a
        // slide of 0.25. Debris grows with the size of the speed from 10 to 100 and is not cut off
        // at zero: 5 on grass gives -5.6. On a motorbike the smoke and the debris are both halved.
        const char* what;
        float frontSlide, rearSlide, speed;
        std::uint32_t road, contact;
        bool motorbike, effects;
        int lod;
        float front, rear, debris;
    };
    const Case cases[] = {
        {"below the threshold", 0.24f, 0.24f, 100, 0, 0, false, true, 2, 0, 0, 0},
        {"at the threshold", 0.25f, 0.25f, 100, 0, 0, false, true, 2, 0.25f * 75 * 1.5f, 0.25f * 75 * 3, 0},
        // 0.8 x 75 = 60: front x 1.5 = 90, rear x 3 = 180.
        {"full slide", 0.8f, 0.8f, 100, 0, 0, false, true, 2, 90, 180, 0},
        {"motorbike halves", 0.8f, 0.8f, 100, ROAD_SAND, 0, true, true, 2, 45, 90, 50},
        // (50 - 10) x 100 / 90 = 44.4 percent, whichever way the car goes.
        {"reversing on sand", 0, 0, -50, ROAD_SAND, 0, false, true, 2, 0, 0, 40.0f * 100 / 90},
        {"mud caps at 100", 0, 0, 300, ROAD_MUD, 0, false, true, 2, 0, 0, 100},
        {"slow on grass", 0, 0, 5, ROAD_GRASS, 0, false, true, 2, 0, 0, -5.0f * 100 / 90},
        {"crash mode", 0.8f, 0.8f, 100, ROAD_SNOW, CONTACT_CRASH_MODE, false, true, 2, 0, 0, 0},
        {"effects off", 0.8f, 0.8f, 100, ROAD_SNOW, 0, false, false, 2, 0, 0, 0},
        {"far car", 0.8f, 0.8f, 100, ROAD_SNOW, 0, false, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        CarEffectState car = effectsDriving();
        car.frontSlide = c.frontSlide;
        car.rearSlide = c.rearSlide;
        car.speed = c.speed;
        car.roadState = c.road;
        car.contactFlags = c.contact;
        car.motorbike = c.motorbike;
        car.effectsSwitch = c.effects;
        car.lod = c.lod;
        CarWheelEffects effects;
        // The slots start at 77 so that an expected zero shows the update wrote it, rather than
        // left it alone. The last four belong to the sparks and are not checked here.
        std::fill(effects.volume, effects.volume + 12, 77.0f);
        CarEffectRandom random;
        effects.UpdateCarParticles(car, 16, random);
        EXPECT_FLOAT_EQ(effects.volume[0], c.front) << c.what;
        EXPECT_FLOAT_EQ(effects.volume[1], c.front) << c.what;
        EXPECT_FLOAT_EQ(effects.volume[2], c.rear) << c.what;
        EXPECT_FLOAT_EQ(effects.volume[3], c.rear) << c.what;
        // Slots 4 to 7 hold debris and share one volume for all four wheels. The tolerance allows
        // for the rounding of the ninths in the expected values.
        for (int slot = 4; slot < 8; ++slot)
            EXPECT_NEAR(effects.volume[slot], c.debris, 1e-4) << c.what;
    }
}

TEST(CarEffects, DebrisColourFollowsTheFirstSurface)
{
    CarEffectState car = effectsDriving();
    car.roadState = ROAD_SAND | ROAD_GRASS | ROAD_MUD;
    CarWheelEffects effects;
    CarEffectRandom random;
    effects.UpdateCarParticles(car, 16, random);
    // Mud wins over sand and grass when all three bits are set. Its red of 0.4 is the value the
    // colour test at the end uses for mud.
    ASSERT_EQ(effects.debrisSurface, 1);
    EXPECT_FLOAT_EQ(CarWheelEffects::DebrisColors[1][0], 0.4f);
    car.roadState = ROAD_SAND;
    effects.UpdateCarParticles(car, 16, random);
    EXPECT_EQ(effects.debrisSurface, 3);
    // A wheelie stops front smoke only.
    car.roadState = 0;
    // A slide of 0.5 is well over the 0.25 threshold on both axles, so only the wheelie can
    // silence the front. The surface bits are cleared as well, leaving smoke alone.
    car.frontSlide = car.rearSlide = 0.5f;
    car.wheelie = 1;
    effects.UpdateCarParticles(car, 16, random);
    EXPECT_EQ(effects.volume[0], 0.0f);
    EXPECT_GT(effects.volume[2], 0.0f);
}

TEST(CarEffects, SparksByCornerSideAndWall)
{
    struct Case
    {
        // Corners run front left, front right, rear left, rear right. One lights from its own flag
        // or from an end and a side together, so FRONT alone lights none and REAR with both sides
        // lights two. A wall contact lights the corner named by wallCorner, but only below a
        // height of 300.
        std::uint32_t contact;
        int wallCorner;
        float wallHeight;
        bool lit[4];
    };
    const Case cases[] = {
        {CONTACT_FRONT_LEFT, -1, 0, {true, false, false, false}},
        {CONTACT_FRONT | CONTACT_LEFT, -1, 0, {true, false, false, false}},
        {CONTACT_FRONT | CONTACT_RIGHT, -1, 0, {false, true, false, false}},
        {CONTACT_REAR | CONTACT_LEFT | CONTACT_RIGHT, -1, 0, {false, false, true, true}},
        {CONTACT_FRONT_RIGHT | CONTACT_REAR_RIGHT, -1, 0, {false, true, false, true}},
        {CONTACT_FRONT, -1, 0, {false, false, false, false}},
        {CONTACT_WALL, 2, 299, {false, false, true, false}},
        {CONTACT_WALL, 2, 300, {false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        CarEffectState car = effectsDriving();
        // Sparks go by the size of the speed, so reversing at 150 of 200 gives the same 75 as
        // driving forwards.
        car.speed = -150.0f; // 75 percent of the top speed
        car.contactFlags = c.contact;
        car.wallCorner = c.wallCorner;
        car.wallHeight = c.wallHeight;
        CarWheelEffects effects;
        effects.UpdateCarSparks(car, 16);
        // The volumes of all four corners are compared, so a spark at a wrong corner fails the
        // case too.
        for (int corner = 0; corner < 4; ++corner)
            EXPECT_FLOAT_EQ(effects.volume[8 + corner], c.lit[corner] ? 75.0f : 0.0f)
                << std::hex << c.contact;
    }
    // Crash mode, the effects switch and pages other than driving.
    CarEffectState car = effectsDriving();
    car.contactFlags = CONTACT_FRONT_LEFT | CONTACT_CRASH_MODE;
    CarWheelEffects effects;
    effects.UpdateCarSparks(car, 16);
    EXPECT_EQ(effects.volume[8], 0.0f);
    car.contactFlags = CONTACT_FRONT_LEFT;
    car.raceKind = 4;
    // With this race kind the update returns without touching the volumes. The 33 tells that apart
    // from a reset to 0, which is what crash mode gives above.
    effects.volume[8] = 33.0f;
    effects.UpdateCarSparks(car, 16);
    EXPECT_EQ(effects.volume[8], 33.0f);
}

TEST(CarEffects, LandingSparksNeedMoreThanHalfASecondInTheAir)
{
    // The two times lie on either side of the 500 ms limit: 20 steps of 20 ms make 400 and 26 make
    // 520.
    for (const int airMs : {400, 520})
    {
        CarEffectState car = effectsDriving();
        CarWheelEffects effects;
        // Air time adds up over updates of the same effects object, so the flight and the landing
        // must run on one instance.
        car.roadState = ROAD_FRONT_AIRBORNE | ROAD_REAR_AIRBORNE;
        for (int t = 0; t < airMs; t += 20)
            effects.UpdateCarSparks(car, 20);
        car.roadState = ROAD_LANDED;
        effects.UpdateCarSparks(car, 20);
        const bool lit = airMs > 500;
        // Only the rear corners, slots 10 and 11, spark on landing, at 100 / 200 = 50 percent.
        // Slot 8 at the front stays dark.
        EXPECT_FLOAT_EQ(effects.volume[10], lit ? 50.0f : 0.0f) << airMs;
        EXPECT_FLOAT_EQ(effects.volume[11], lit ? 50.0f : 0.0f) << airMs;
        EXPECT_EQ(effects.volume[8], 0.0f);
        // The rear sparks last 0.2 s: ten 20 ms frames.
        car.roadState = 0;
        // The landing update already showed sparks and counts as the first frame. The count grows
        // only while they stay lit, so the limit of 100 ends the loop if they never go out.
        int frames = 1;
        while (lit && effects.volume[10] > 0.0f && frames < 100)
        {
            effects.UpdateCarSparks(car, 20);
            frames += effects.volume[10] > 0.0f ? 1 : 0;
        }
        // One frame either way is allowed, since the 0.2 s timer runs down in steps that need not
        // end exactly on zero.
        if (lit)
            EXPECT_NEAR(frames, 10, 1);
    }
}

TEST(CarEffects, SkidMarkAlpha)
{
    struct Case
    {
        const char* what;
        // Wheels 0 and 1 are the front pair, 2 and 3 the rear. Soft ground marks without any
        // slide: 50 for mud and sand, 25 for snow, and a motorbike halves the alpha, so 25 becomes
        // 12.
        int wheel, surface;
        std::uint32_t road;
        int control;
        // The slide figures fit 220 x min(1, 3 x slide): 0.2 gives 132 and 0.5 gives the full 220,
        // or 110 on a bike. A rear slide of 0.09 leaves nothing, and the rear slide flag marks no
        // front wheel. An airborne rear axle overrides even mud.
        float frontSlide, rearSlide, speed;
        int wheelie;
        bool motorbike, ferovin;
        int alpha;
    };
    const Case cases[] = {
        {"mud whatever the slide", 0, SURFACE_MUD, 0, 1, 0, 0, 50, -1, false, false, 50},
        {"sand", 3, SURFACE_SAND, 0, 1, 0, 0, 50, -1, false, false, 50},
        {"snow", 1, SURFACE_SNOW, 0, 1, 0, 0, 50, -1, false, false, 25},
        {"thick snow on a bike", 1, SURFACE_THICK_SNOW, 0, 1, 0, 0, 50, -1, true, false, 12},
        {"air", 2, SURFACE_AIR, ROAD_REAR_SLIDING, 1, 0, 1, 50, -1, false, false, 0},
        {"rear slide", 2, 0, ROAD_REAR_SLIDING, 1, 0, 0.2f, 50, -1, false, false, 132},
        {"rear slide, front wheel", 0, 0, ROAD_REAR_SLIDING, 1, 0, 0.2f, 50, -1, false, false, 0},
        {"small rear slide", 3, 0, ROAD_REAR_SLIDING, 1, 0, 0.09f, 50, -1, false, false, 0},
        {"front slide of a car", 0, 0, ROAD_FRONT_SLIDING, 1, 0.5f, 0, 50, -1, false, false, 0},
        {"front slide in a wheelie", 0, 0, ROAD_FRONT_SLIDING, 1, 0.5f, 0, 50, 1, true, false, 110},
        {"player drift", 1, 0, ROAD_DRIFT, 0, 0, 0.5f, 250, -1, false, false, 220},
        {"fast without a drift", 2, 0, ROAD_REAR_SLIDING, 0, 0, 0.5f, 201, -1, false, false, 0},
        {"airborne", 2, SURFACE_MUD, ROAD_REAR_AIRBORNE, 1, 0, 0, 50, -1, false, false, 0},
        {"ferovin", 2, 0, 0, 1, 0, 0, 50, -1, false, true, 100},
        {"ferovin bike", 2, 0, 0, 1, 0, 0, 50, -1, true, true, 50},
    };
    for (const Case& c : cases)
    {
        CarEffectState car = effectsDriving();
        // Only the wheel under test gets the surface; the other three keep their defaults.
        car.wheelSurface[c.wheel] = c.surface;
        car.roadState = c.road;
        car.controlType = c.control;
        car.frontSlide = c.frontSlide;
        car.rearSlide = c.rearSlide;
        car.speed = c.speed;
        car.wheelie = c.wheelie;
        car.motorbike = c.motorbike;
        car.ferovin = c.ferovin;
        CarEffectRandom random;
        const CarSkidColor color = CarSkidMarkColor(car, c.wheel, random);
        EXPECT_EQ(color.a, c.alpha) << c.what;
        // The mark carries a colour of its own only in the ferovin cases, and only then are red
        // and green compared.
        EXPECT_EQ(color.setColor, c.ferovin) << c.what;
        if (c.ferovin)
        {
            EXPECT_EQ(color.r, 200);
            EXPECT_EQ(color.g, 10);
        }
    }
    // Crash mode wipes even a crash's random marks.
    CarEffectState car = effectsDriving();
    car.crashType = 2;
    car.crashOnGround = true;
    CarEffectRandom random;
    // The alpha is drawn at random here, so the test checks its upper bound over 50 draws instead
    // of one value.
    for (int i = 0; i < 50; ++i)
        EXPECT_LT(CarSkidMarkColor(car, 0, random).a, 100);
    car.contactFlags = CONTACT_CRASH_MODE;
    EXPECT_EQ(CarSkidMarkColor(car, 0, random).a, 0);
}

TEST(CarEffects, NitroStreakFadesInAndOut)
{
    CarNitroStreaks streaks;
    CarEffectRandom random;
    CarEffectState ai = effectsDriving();
    ai.playerCar = false;
    ai.speed = 149.0f;
    // An AI car below 150 shows nothing; the player needs only 15.
    EXPECT_TRUE(streaks.Update(0, true, ai, 100, random).cleared);
    CarEffectState player = effectsDriving();
    player.speed = 15.0f;
    // The level rises by 3 per second: 100 ms gives 0.3, an alpha of 76 after truncation and a
    // flame volume of 30.
    CarStreakFrame frame = streaks.Update(0, true, player, 100, random);
    EXPECT_FALSE(frame.cleared);
    EXPECT_EQ(frame.alpha, static_cast<int>(0.3f * 255.0f));
    EXPECT_FLOAT_EQ(frame.flameVolume, 30.0f);
    // Full after 333 ms, then 1000 ms to fade out.
    frame = streaks.Update(0, true, player, 234, random);
    // Together 334 ms make 1.002, which is held at 1. Without that cap the fade-out below would
    // start too high.
    EXPECT_EQ(frame.alpha, 255);
    frame = streaks.Update(0, false, player, 500, random);
    // Fading takes 1 per second, a third of the rise: 500 ms leaves 0.5, and 127.5 is cut to 127.
    EXPECT_EQ(frame.alpha, 127);
    frame = streaks.Update(0, false, player, 499, random);
    // After 999 ms a level of about 0.001 remains, so the streak is not cleared yet. The next 2 ms
    // take it past zero.
    EXPECT_FALSE(frame.cleared);
    frame = streaks.Update(0, false, player, 2, random);
    EXPECT_TRUE(frame.cleared);
    // Each streak has its own level, so the updates of streak 0 have not moved streak 1.
    EXPECT_EQ(streaks.level[1], 0.0f);
    // The flicker timer starts at 0: no flicker unless started with -1.
    EXPECT_EQ(streaks.flickerTimer, 0.0f);
    streaks.flickerTimer = -1.0f;
    frame = streaks.Update(1, true, player, 400, random);
    // Streak 1 starts from zero, and 400 ms would give 1.2, again held at 1. The negative timer is
    // reloaded with 2000 in the same update.
    EXPECT_EQ(frame.flameVolume, 100.0f);
    EXPECT_EQ(streaks.flickerTimer, 2000.0f);
}

TEST(CarEffects, VolumesReachTheParticleSystemsBirthRate)
{
    using travik::collada::CParticleSystemSceneNode;
    travik::video::CNullDriver driver(nullptr, travik::video::SDriverParameters{});
    // The shared buffer is dropped before and after the inner block. The block's end releases the
    // nodes and slots first, so no particle system is alive when the second call runs.
    CParticleSystemSceneNode::deleteSharedBuffer();
    {
        travik::ps::SEmitterDescription emitter;
        emitter.id = "smoke";
        emitter.maxParticles = 10;
        emitter.birthRate = 40.0f;
        auto root = travik::adopt(new travik::scene::CEmptySceneNode(-1));
        // The particle system sits two levels under the root, so Bind has to search deeper than
        // the direct children.
        auto holder = travik::adopt(new travik::scene::CEmptySceneNode(-1));
        auto system = travik::adopt(
            new CParticleSystemSceneNode(travik::collada::CColladaDatabase(), emitter, nullptr, nullptr));
        system->initParticleSystem(&driver, true);
        root->addChild(holder.get());
        holder->addChild(system.get());
        const travik::core::vector3df direction(3.0f, 0.0f, 4.0f);
        // The size is checked before the raw copy below, which would otherwise write a wrong
        // number of bytes into the parameter.
        ASSERT_EQ(system->getParticleSystemParameterSize("Direction"), sizeof(direction));
        std::memcpy(system->getParticleSystemParameter("Direction"), &direction, sizeof(direction));

        CarParticleSlot slot;
        ASSERT_TRUE(slot.Bind(root.get()));
        // Bind keeps the emitter's own rate of 40. Later volumes scale from it and not from the
        // rate set last, so repeated calls do not compound.
        EXPECT_EQ(slot.GetBaseRate(), 40.0f);
        const auto rate = [&]
        {
            float value;
            // The parameter is reached by name as raw memory, so its bytes are copied into a float
            // rather than read through a cast pointer.
            std::memcpy(&value, system->getParticleSystemParameter("BirthRate"), sizeof(value));
            return value;
        };
        slot.SetVolume(50.0f, 1.0f);
        EXPECT_FLOAT_EQ(rate(), 20.0f);
        slot.SetVolume(150.0f, 0.5f);
        // The volume is not capped at 100: 40 x 1.5 x 0.5 = 30, where a cap would give 20. Smoke
        // relies on this, as a rear slide can reach 180.
        EXPECT_FLOAT_EQ(rate(), 30.0f);
        // A negative volume (debris below 10 km/h) emits nothing.
        slot.SetVolume(-5.0f, 1.0f);
        EXPECT_EQ(rate(), 0.0f);
        slot.InvertX();
        travik::core::vector3df turned;
        std::memcpy(&turned, system->getParticleSystemParameter("Direction"), sizeof(turned));
        // The direction (3, 0, 4) has length 5, so it comes back at unit length as well as
        // mirrored: -3 / 5 and 4 / 5.
        EXPECT_FLOAT_EQ(turned.x, -0.6f);
        EXPECT_FLOAT_EQ(turned.z, 0.8f);

        CarParticleSlot empty;
        // Bind reports failure for a missing root and, below, for a tree without a particle
        // system. SetVolume on the unbound slot must simply do nothing.
        EXPECT_FALSE(empty.Bind(nullptr));
        empty.SetVolume(100.0f, 1.0f);
        EXPECT_FALSE(empty.Bind(travik::adopt(new travik::scene::CEmptySceneNode(-1)).get()));
    }
    CParticleSystemSceneNode::deleteSharedBuffer();
}

// A program description with one diffuse colour parameter of the given
// value type.
class CarColourShader : public travik::video::IShader
{
public:
    CarColourShader(travik::video::IVideoDriver* driver, const char* name,
                    travik::video::E_SHADER_PARAMETER_VALUE_TYPE valueType)
        : IShader(0, name, driver)
    {
        // The definition is filled in here because members are constructed only after the base
        // class, too late to pass it to the IShader constructor.
        m_param.Name = "Diffuse";
        m_param.Type = travik::video::ESPT_DIFFUSE_COLOR;
        m_param.ValueType = valueType;
        m_param.ArraySize = 1;
        setParameterDefs(travik::video::ESS_STAGE0, &m_param, 1, 0);
    }
    // The class acquires nothing from the driver, so there is nothing to give back.
    void releaseDriverSpecificResources() override {}

private:
    // As a member it lives as long as the shader, so the address given to setParameterDefs does
    // not dangle.
    travik::video::SShaderParameterDef m_param;
};

TEST(CarEffects, ColoursGoToFloatOrByteDiffuseParameters)
{
    // Parameter and technique names are interned by the engine.
    travik::init();
    {
        // The driver lives in its own block so that it, the shaders and the materials are gone
        // before the engine's exit call.
        travik::video::CNullDriver driver(nullptr, travik::video::SDriverParameters{});
        const float mud[4] = {0.4f, 0.25f, 0.1f, 1.0f};
        for (const auto valueType : {travik::video::ESPVT_FLOAT4, travik::video::ESPVT_COLOR})
        {
            // Both passes of the loop register with the same driver, so each value type needs its
            // own name.
            const char* name =
                valueType == travik::video::ESPVT_FLOAT4 ? "car diffuse float4" : "car diffuse colour";
            boost::intrusive_ptr<travik::video::IShader> shader(
                new CarColourShader(&driver, name, valueType));
            driver.getShaderManager()->addShader(shader);
            travik::video::CMaterialRendererManager& manager = *driver.getMaterialRendererManager();
            // The renderer is built in nested steps: open it, open a technique, add the pass with
            // the shader, then close both in reverse order. Closing the renderer returns the id
            // that get needs.
            ASSERT_TRUE(manager.beginMaterialRenderer(name, true));
            ASSERT_TRUE(manager.beginTechnique("T", true));
            ASSERT_TRUE(
                manager.addRenderPass(boost::intrusive_ptr<const travik::video::IShader>(shader), {}));
            manager.endTechnique(true, 0);
            const auto renderer = manager.get(manager.endMaterialRenderer());
            ASSERT_NE(renderer, nullptr);
            const auto material = travik::video::CMaterial::allocate(renderer, nullptr, 0);
            const std::uint16_t id = renderer->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0);
            // 0xFFFF means that the renderer has no such parameter; reading the colour back with
            // it would tell nothing.
            ASSERT_NE(id, 0xFFFF) << renderer->getParameterCount();
            ASSERT_TRUE(CarSetDiffuseColor(*material, mud));
            if (valueType == travik::video::ESPVT_FLOAT4)
            {
                travik::core::vector4d<float> value;
                ASSERT_TRUE(material->getParameter(id, 0u, value));
                // A float parameter receives the channels unchanged, whereas the byte colour below
                // is scaled to 255.
                EXPECT_FLOAT_EQ(value.x, 0.4f);
                EXPECT_FLOAT_EQ(value.z, 0.1f);
            }
            else
            {
                travik::video::SColor value;
                ASSERT_TRUE(material->getParameter(id, 0u, value));
                // Each channel x 255, truncated: 102, 63, 25, 255.
                EXPECT_EQ(value.getRed(), 102u);
                // Green and blue tell truncation from rounding: 63.75 and 25.5 would round to 64
                // and 26.
                EXPECT_EQ(value.getGreen(), 63u);
                EXPECT_EQ(value.getBlue(), 25u);
                EXPECT_EQ(value.getAlpha(), 255u);
            }
        }
    }
    travik::exit();
}

} // namespace
