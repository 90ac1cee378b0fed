// The race car's decal frame lookups, current frame and decal count, its
// paint arithmetic (worked by hand, and HSL against python's colorsys:
// data/make_hsl_to_rgb.py), sparks and power-up answers.
#include "engine/collada/CColladaDatabase.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/SEmitterDescription.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/CNullDriver.h"
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/car/RaceCar.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace
{

// A car with `frames` frames of two placements each; frame f's placements
// are numbers 2f and 2f + 1 of the placement table.
void giveDecalFrames(RaceCar& car, int frames)
{
    CarAppearance& look = car.m_Appearance;
    look.m_DecalFrames.clear();
    look.m_DecalFrameTable.clear();
    look.m_DecalPlacements.clear();
    for (int f = 0; f < frames; ++f)
    {
        DecalFrame frame;
        frame.modules.resize(2);
        look.m_DecalFrames.push_back(std::move(frame));
        look.m_DecalFrameTable.insert(look.m_DecalFrameTable.end(),
                                      {2, 0, static_cast<std::uint8_t>(2 * f), 0});
        // Placement 2f: rectangle f, at (f, -f); placement 2f + 1: the
        // rectangle number's bits 8 and 9 set, place (-10, 20), flags 0xC5.
        look.m_DecalPlacements.insert(look.m_DecalPlacements.end(),
                                      {static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(f), 0,
                                       static_cast<std::uint8_t>(-f), 0xFF, 0});
        look.m_DecalPlacements.insert(look.m_DecalPlacements.end(), {0x05, 0xF6, 0xFF, 0x14, 0x00, 0xC5});
    }
}

TEST(RaceCarDecalFrames, PlacementsFramesAndCounts)
{
    RaceCar car;
    EXPECT_EQ(car.GetNbDecals(RaceCar::DECAL_TYPE_FRAME), -1);
    EXPECT_EQ(car.GetNbDecals(RaceCar::DECAL_TYPE_IMAGE), -1);
    giveDecalFrames(car, 3);

    DecalFrameModule out;
    ASSERT_TRUE(car.GetFrameModuleInfo(2, 1, out));
    EXPECT_EQ(out.moduleIndex, 5 + 3 * 256);
    EXPECT_EQ(out.x, -10);
    EXPECT_EQ(out.y, 20);
    EXPECT_EQ(out.flags, 0xC5);
    ASSERT_TRUE(car.GetFrameModuleInfo(2, 0, out));
    EXPECT_EQ(out.moduleIndex, 2);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.y, -2);
    // Placement numbers past the table, negative indices and missing frames
    // answer nothing and leave the result alone.
    out.x = 77;
    EXPECT_FALSE(car.GetFrameModuleInfo(2, 2, out));
    EXPECT_FALSE(car.GetFrameModuleInfo(3, 0, out));
    EXPECT_FALSE(car.GetFrameModuleInfo(-1, 0, out));
    EXPECT_FALSE(car.GetFrameModuleInfo(0, -1, out));
    EXPECT_EQ(out.x, 77);

    EXPECT_EQ(car.GetDecalFrame(0), &car.m_Appearance.m_DecalFrames[0]);
    EXPECT_EQ(car.GetDecalFrame(3), nullptr);
    EXPECT_EQ(car.GetDecalFrame(-1), nullptr);
    EXPECT_EQ(car.GetDecalFrameModule(1, 1), &car.m_Appearance.m_DecalFrames[1].modules[1]);
    EXPECT_EQ(car.GetDecalFrameModule(1, 2), nullptr);
    EXPECT_EQ(car.GetDecalFrameModule(1, -1), nullptr);
    EXPECT_EQ(car.GetDecalFrameModule(4, 0), nullptr);

    EXPECT_EQ(car.GetNbDecals(RaceCar::DECAL_TYPE_FRAME), 3);
    EXPECT_EQ(car.GetNbDecals(static_cast<RaceCar::eDecalType>(5)), 3);
    EXPECT_EQ(car.GetNbDecals(RaceCar::DECAL_TYPE_IMAGE), 0);
    EXPECT_EQ(car.GetNbDecals(RaceCar::DECAL_TYPE_NONE), 0);

    EXPECT_FALSE(car.IsActiveDecalImageLocked());
    car.m_Appearance.m_DecalImages.LockActiveImage();
    EXPECT_TRUE(car.IsActiveDecalImageLocked());
    car.m_Appearance.m_DecalImages.Reset();
}

TEST(RaceCarDecalFrames, CurrentFrameKeepsValuesUpToTheCount)
{
    struct Case
    {
        int frames, asked, stored;
    };
    const Case cases[] = {{5, 5, 5}, {5, 4, 4}, {5, -1, -1}, {5, -3, -3}, {5, 6, 0},
                          {3, 5, 0}, {0, 5, -1}, {0, 0, 0},  {0, -1, -1}};
    for (const Case& c : cases)
    {
        RaceCar car;
        giveDecalFrames(car, c.frames);
        car.SetCurrentDecalFrame(c.asked);
        EXPECT_EQ(car.GetCurrentDecalFrame(), c.stored) << c.frames << " frames, " << c.asked;
    }
    // A stored frame that names none paints no decal and touches nothing.
    RaceCar car;
    giveDecalFrames(car, 2);
    car.SetCurrentDecalFrame(2);
    car.m_Appearance.CarCustomizeDecalLayer(0, 0, 0, 128, 128, 128, 0, 0, -1);
    car.m_Appearance.UpdateCarCustomize();
    for (const DecalFrame& frame : car.m_Appearance.m_DecalFrames)
        for (const DecalFrameModule& module : frame.modules)
            EXPECT_EQ(module.piece, nullptr);
}

TEST(RaceCarColours, OverlayAndRimsWorkedByHand)
{
    const int savedDriver = Application::m_DriverType;
    CarCustomizeColor colors;
    colors.slot[3][0] = 200; // colour 3
    colors.slot[3][1] = 100;
    colors.slot[3][2] = 10;
    Application::m_DriverType = 1;
    const int base = static_cast<int>(0xFF204060u);
    EXPECT_EQ(RaceCar::CalculateOverlayColor(base, static_cast<int>(0xFF000000u), &colors), base);
    // Overlay byte 3 of 0: a = 255 picks colour 3 at full strength:
    // 200 - (128 - 0x60) = 168, 100 - (128 - 0x40) = 36, 10 - (128 - 0x20) < 0.
    EXPECT_EQ(static_cast<std::uint32_t>(RaceCar::CalculateOverlayColor(base, 0, &colors)), 0xFFA82400u);
    // Half alpha: premultiplied under a real driver (168 x 128 / 255 = 84,
    // 36 x 128 / 255 = 18), not under driver type 0.
    const int halfAlpha = static_cast<int>(0x80204060u);
    EXPECT_EQ(static_cast<std::uint32_t>(RaceCar::CalculateOverlayColor(halfAlpha, 0, &colors)), 0x80541200u);
    Application::m_DriverType = 0;
    EXPECT_EQ(static_cast<std::uint32_t>(RaceCar::CalculateOverlayColor(halfAlpha, 0, &colors)), 0x80A82400u);
    Application::m_DriverType = savedDriver;

    EXPECT_EQ(RaceCar::CalculateRimsColor(base, static_cast<int>(0xFF000000u), 200, 100, 10), base);
    EXPECT_EQ(static_cast<std::uint32_t>(RaceCar::CalculateRimsColor(base, 0x0000FF00, 200, 100, 10)),
              0xFFA82400u);
    // Overlay byte 1 of 51: strength 0.2: 40 - 32 = 8, 20 - 64 < 0, 2 - 96 < 0.
    EXPECT_EQ(static_cast<std::uint32_t>(RaceCar::CalculateRimsColor(base, 0x00003300, 200, 100, 10)),
              0xFF080000u);

    EXPECT_FLOAT_EQ(RaceCar::InterpolateLinearf(0.0f, 10.0f, 2.5f, 100.0f, 200.0f), 125.0f);
    EXPECT_FLOAT_EQ(RaceCar::InterpolateLinearf(10.0f, 20.0f, 30.0f, 1.0f, 0.0f), -1.0f);
}

TEST(RaceCarColours, HslEdgesAndHslToRgbAgainstColorsys)
{
    struct Rgb
    {
        unsigned char r, g, b;
        unsigned h, s, l;
    };
    for (const Rgb& c : {Rgb{255, 0, 0, 0, 100, 50}, Rgb{0, 0, 0, 0, 0, 0}, Rgb{255, 0, 255, 300, 100, 50}})
    {
        unsigned h = 9, s = 9, l = 9;
        RGBtoHSL(c.r, c.g, c.b, h, s, l);
        EXPECT_EQ(std::vector<unsigned>({h, s, l}), std::vector<unsigned>({c.h, c.s, c.l}));
    }
    unsigned char r = 0, g = 0, b = 0;
    HSLtoRGB(0, 100, 50, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 0}));
    HSLtoRGB(120, 100, 50, r, g, b);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 255, 0}));

    // Byte for byte against the conversion's steps worked in python, and
    // within one truncated percent and one truncated byte (255 / 100 + 1) of
    // the colour colorsys aims at.
    const auto table = [](const char* name) {
        std::ifstream in(travik::test::sourceDir() + "/game/car/tests/data/" + name);
        std::vector<std::pair<std::array<unsigned, 3>, std::array<double, 3>>> rows;
        for (std::string line; std::getline(in, line);)
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream row(line);
            std::array<unsigned, 3> hsl{};
            std::array<double, 3> rgb{};
            row >> hsl[0] >> hsl[1] >> hsl[2] >> rgb[0] >> rgb[1] >> rgb[2];
            rows.push_back({hsl, rgb});
        }
        return rows;
    };
    const auto steps = table("hsl_to_rgb_steps_table.txt");
    const auto colorsys = table("hsl_to_rgb_table.txt");
    ASSERT_GT(steps.size(), 2000u);
    ASSERT_GT(colorsys.size(), 1000u);
    for (const auto& [hsl, want] : steps)
    {
        HSLtoRGB(hsl[0], hsl[1], hsl[2], r, g, b);
        EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({int(want[0]), int(want[1]), int(want[2])}))
            << hsl[0] << " " << hsl[1] << " " << hsl[2];
    }
    for (const auto& [hsl, want] : colorsys)
    {
        HSLtoRGB(hsl[0], hsl[1], hsl[2], r, g, b);
        EXPECT_LE(std::fabs(r - want[0]), 3.55);
        EXPECT_LE(std::fabs(g - want[1]), 3.55);
        EXPECT_LE(std::fabs(b - want[2]), 3.55);
    }
}

TEST(RaceCarColours, SparksPowerUpsAndDamageLevel)
{
    RaceCar car;
    car.SetCarSparkParticle(150.0f, 8);
    car.SetCarSparkParticle(-3.0f, 9);
    car.SetCarSparkParticle(42.0f, 10);
    car.SetCarSparkParticle(42.0f, 12); // no such slot
    EXPECT_FLOAT_EQ(car.m_WheelEffects.volume[8], 100.0f);
    EXPECT_FLOAT_EQ(car.m_WheelEffects.volume[9], 0.0f);
    EXPECT_FLOAT_EQ(car.m_WheelEffects.volume[10], 42.0f);

    EXPECT_FALSE(car.IsEmpActive());
    car.m_PoweredUp = RaceCar::POWERUP_FLAG_EMP;
    EXPECT_TRUE(car.IsEmpActive());
    car.m_PoweredUp = RaceCar::POWERUP_FLAG_BOOST;
    EXPECT_FALSE(car.IsEmpActive());
    // The power-up operations change nothing.
    car.SetPowerUp(RaceCar::POWERUP_FLAG_EMP);
    car.ActivateEmp();
    car.SetEMPTakedown(1.0f);
    car.ManagePowerUps(16, true);
    car.ManagerEMPTakedown(16);
    car.UpdateMotoEffects(16);
    car.CleanRaceCarData();
    EXPECT_EQ(car.m_PoweredUp, RaceCar::POWERUP_FLAG_BOOST);
    EXPECT_TRUE(car.InitPowerUpEffects());
    EXPECT_EQ(car.GetDamageLevel(), 0);
    car.ClearParticles(); // no particle systems: nothing to do
}

// The level of detail from the squared camera distance, every device type's
// row: (far, middle, near) = (225000000, 15000000, 7500000) for types 0, 1,
// 5, 6 and (225000000, 27500000, 15000000) for the others; a distance
// exactly at a threshold keeps the nearer level.
TEST(RaceCarLives, LevelOfDetailForEveryDeviceType)
{
    const int saved = DeviceConfig::s_DeviceType;
    for (int type = 0; type <= 10; ++type)
    {
        const bool small = type == 0 || type == 1 || type == 5 || type == 6;
        const double middle = small ? 15000000.0 : 27500000.0;
        const double nearer = small ? 7500000.0 : 15000000.0;
        DeviceConfig::s_DeviceType = type;
        const struct
        {
            double d2;
            int lod;
        } rows[] = {{0.0, 2},          {nearer, 2},      {nearer * 1.001, 1}, {middle, 1},
                    {middle * 1.001, 0}, {225000000.0, 0}, {225000000.0 * 1.001, -1}};
        for (const auto& row : rows)
            EXPECT_EQ(RaceCar::CalculateLOD(static_cast<float>(row.d2)), row.lod) << type << " " << row.d2;
    }
    DeviceConfig::s_DeviceType = saved;
}

// Lives: mode 0 counts lives, the other modes ignore changes; mode 2
// (eliminations) is out only once disqualified.
TEST(RaceCarLives, ModesDecideWhatCounts)
{
    RaceCar car;
    car.m_livesMode = 0;
    car.m_lives = 2;
    car.ExtraLife();
    EXPECT_EQ(car.m_lives, 3);
    car.SetLives(0);
    EXPECT_TRUE(car.IsOutOfLives());
    car.m_livesMode = 1;
    car.SetLives(4);
    car.ExtraLife();
    EXPECT_EQ(car.m_lives, 0);
    EXPECT_TRUE(car.IsOutOfLives());
    car.m_livesMode = 2;
    EXPECT_FALSE(car.IsOutOfLives());
    car.m_lives = -5;
    EXPECT_FALSE(car.IsOutOfLives());
    car.Disqualify();
    EXPECT_TRUE(car.IsDisqualified());
    EXPECT_TRUE(car.IsOutOfLives());
}

// Particles alive in a wheel-effect system all die at its next step once
// the car clears its particles; a system of another slot keeps its own.
TEST(RaceCarColours, ClearedParticlesDieAtTheNextStep)
{
    using travik::collada::CParticleSystemSceneNode;
    travik::video::CNullDriver driver(nullptr, travik::video::SDriverParameters{});
    CParticleSystemSceneNode::deleteSharedBuffer();
    {
        travik::ps::SEmitterDescription emitter;
        emitter.id = "smoke";
        emitter.maxParticles = 10;
        emitter.birthRate = 0.0f;
        std::vector<boost::intrusive_ptr<CParticleSystemSceneNode>> systems;
        std::vector<boost::intrusive_ptr<travik::scene::CEmptySceneNode>> roots;
        for (int i = 0; i < 2; ++i)
        {
            roots.push_back(travik::adopt(new travik::scene::CEmptySceneNode(-1)));
            systems.push_back(travik::adopt(
                new CParticleSystemSceneNode(travik::collada::CColladaDatabase(), emitter, nullptr, nullptr)));
            systems.back()->initParticleSystem(&driver, true);
            roots.back()->addChild(systems.back().get());
            auto* ps = systems.back()->getParticleSystem();
            ASSERT_NE(ps, nullptr);
            for (int k = 0; k < 3; ++k)
            {
                travik::ps::SParticle p;
                p.age = 0.1f * static_cast<float>(k);
                p.lifetime = 10.0f;
                ps->particles.push_back(p);
            }
        }
        RaceCar car;
        ASSERT_TRUE(car.m_WheelParticles[5].Bind(roots[0].get()));
        car.ClearParticles();
        for (auto& system : systems)
            system->getParticleSystem()->update(0.016f);
        EXPECT_EQ(systems[0]->getParticleSystem()->getParticleCount(), 0u);
        EXPECT_EQ(systems[1]->getParticleSystem()->getParticleCount(), 3u);
        car.m_WheelParticles[5].Bind(nullptr);
    }
    CParticleSystemSceneNode::deleteSharedBuffer();
}

} // namespace
