// The track scene's rules without a track: the texture name variants tried
// in order, the sorting of the track's nodes, the sun, the light's rotation
// (against scipy's shortest-arc alignment), colours and the text helpers.
#include "engine/io/CMemoryReadFile.h"
#include "engine/testing/TestPaths.h"
#include "game/track/TrackScene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using Attempts = std::vector<TrackScene::TextureAttempt>;

TEST(TrackTextureNames, VariantsAreTriedInOrder)
{
    struct Case
    {
        const char* listed;
        bool lowRes;
        bool checkMipmap;
        Attempts tries;
    };
    const Case cases[] = {
        {"roadPVRTC4.tga",
         true,
         true,
         {{"lowRes_roadPVRTC2.tga", "LOWRES_ROADPVRTC2.TGA"}, {"roadPVRTC2.tga", "LOWRES_ROADPVRTC2.TGA"}}},
        {"wall_NOMIPMAP_a.tga",
         true,
         true,
         {{"lowRes_wall_NOMIPMAP_a.tga", "LOWRES_WALL_NOMIPMAP_A.TGA"},
          {"lowRes_wall_a.tga", "LOWRES_WALL_A.TGA"},
          {"wall_a.tga", "WALL_A.TGA"},
          {"wall_NOMIPMAP_a.tga", "WALL_A.TGA"}}},
        // Off a low-resolution device: no lowRes_ names, no 2 bpp form.
        {"wall_nomipmap_aPVRTC4.tga",
         false,
         true,
         {{"wall_aPVRTC4.tga", "WALL_APVRTC4.TGA"}, {"wall_nomipmap_aPVRTC4.tga", "WALL_APVRTC4.TGA"}}},
        // The lower-case 4 bpp marker wins when both occur.
        {"pvrtc4_PVRTC4.tga", true, false, {{"pvrtc2_PVRTC4.tga", "PVRTC2_PVRTC4.TGA"}}},
        // Marker check off: the name under its upper-case form only.
        {"wall_NOMIPMAP_a.tga", false, false, {{"wall_NOMIPMAP_a.tga", "WALL_NOMIPMAP_A.TGA"}}},
        // A marker at position 0 is not stripped.
        {"NOMIPMAP_x.tga", false, true, {{"NOMIPMAP_x.tga", "NOMIPMAP_X.TGA"}}},
        // A marker ending the name is cut to the end (no read past it).
        {"wallNOMIPMAP", false, true, {{"wall", "WALL"}, {"wallNOMIPMAP", "WALL"}}},
        {"wallNOMIPMAPx", false, true, {{"wall", "WALL"}, {"wallNOMIPMAPx", "WALL"}}},
        // Only a to z are upper-cased.
        {"\xe9t\xe9.tga", false, false, {{"\xe9t\xe9.tga", "\xe9T\xe9.TGA"}}},
        // Names leaving the data folder are never tried.
        {"../secret.tga", false, false, {}},
        {"/etc/passwd.tga", true, true, {}},
        {"sub/../../x.tga", false, false, {}},
        {"C:\\x.tga", false, false, {}},
        {"sub/road.tga", false, false, {{"sub/road.tga", "SUB/ROAD.TGA"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.listed) + (c.lowRes ? " low-res" : "") +
                     (c.checkMipmap ? " mipmap-check" : ""));
        EXPECT_EQ(TrackScene::TextureAttempts(c.listed, c.lowRes, c.checkMipmap), c.tries);
    }
}

TEST(TrackTextureNames, ReadLineStopsAtTheLineFeedOrTheLimit)
{
    const std::string text = "ab\r\ncd\n" + std::string(600, 'x') + "\nlast";
    travik::io::CMemoryReadFile file(text.data(), static_cast<std::int32_t>(text.size()), "list", false);
    char line[512];
    std::vector<std::string> lines;
    do
    {
        TrackScene::ReadLine(&file, line, sizeof line);
        lines.emplace_back(line);
    } while (file.getPos() < file.getSize());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"ab", "cd", std::string(511, 'x'), std::string(89, 'x'), "last"}));
}

TEST(TrackTextureNames, SplitAndRoadTextures)
{
    std::vector<std::string> out{"kept"};
    s_split(out, "a,,b,", ',');
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "", "b"}));
    s_split(out, "", ',');
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(SPECULAR_TEXTURES.size(), 32u);
    EXPECT_TRUE(SPECULAR_TEXTURES.count("HAV_MOLVAN01"));
    EXPECT_TRUE(SPECULAR_TEXTURES.count("LOWRES_SHANGHAI_MOLVAN"));
    for (const auto& [key, value] : SPECULAR_TEXTURES)
    {
        EXPECT_TRUE(value);
        std::string upper = key;
        EXPECT_EQ(s_to_upper(upper), key);
    }
}

TEST(TrackGeometryRules, NodesAreSortedByTheFirstNameThatMatches)
{
    struct Case
    {
        const char* name;
        TrackScene::eGeometryGroup group;
    };
    const Case cases[] = {
        {"start_road_low", TrackScene::GROUP_ROAD}, {"a_skybox_road", TrackScene::GROUP_ROAD},
        {"old_skybox", TrackScene::GROUP_DISCARD},  {"lamp_sun_low", TrackScene::GROUP_SUN},
        {"hill_low", TrackScene::GROUP_LOW},        {"marker_node", TrackScene::GROUP_DISCARD},
        {"low_node", TrackScene::GROUP_DISCARD},    {"CENTER_ROUTE", TrackScene::GROUP_OTHER},
        {"ROAD", TrackScene::GROUP_OTHER},          {"", TrackScene::GROUP_OTHER},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TrackScene::GroupOfNode(c.name), c.group) << c.name;
    }
    EXPECT_EQ(TrackScene::GroupOfNode(nullptr), TrackScene::GROUP_OTHER);
}

TEST(TrackGeometryRules, SunColoursAndBaseNames)
{
    using travik::core::vector3df;
    const vector3df node(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(TrackScene::SunPosition(false, 1, node), vector3df(80000.0f, 5000.0f, 80000.0f));
    EXPECT_EQ(TrackScene::SunPosition(true, 1, node), vector3df(-50406.0f, 84342.2f, 291619.0f));
    EXPECT_EQ(TrackScene::SunPosition(true, 0, node), node);

    std::uint8_t rgba[4];
    TrackScene::ColorFromWord(0x12AB34, rgba);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{0x12, 0xAB, 0x34, 255}));
    TrackScene::ColorFromWord(static_cast<std::int32_t>(0xFF000000u), rgba);
    EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{0, 0, 0, 255}));

    EXPECT_EQ(TrackScene::CutExtension("Alps.track"), "Alps");
    EXPECT_EQ(TrackScene::CutExtension("Alps"), "Alps");
    EXPECT_EQ(TrackScene::CutExtension("data/Alps.v2.track"), "data/Alps.v2");
}

// The light's rotation against scipy: for a direction v off the z axis the
// quaternion is the shortest-arc rotation turning v onto +Z (scipy's
// rotation about v x Z by the angle between them, checked to map v onto
// +Z); straight up gives the identity, straight down a half turn.
TEST(TrackGeometryRules, LightRotationMatchesScipy)
{
    const std::vector<std::array<float, 3>> directions = {{0.0f, -1.0f, 0.0f},
                                                          {1.0f, 0.0f, 0.0f},
                                                          {3.0f, -4.0f, 12.0f},
                                                          {-2.0f, 7.0f, -5.0f},
                                                          {0.5f, 0.5f, 0.1f}};
    std::string list;
    for (const auto& d : directions)
    {
        list += "[" + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]) + "],";
    }
    const std::string command =
        "/usr/bin/python3 -c \"import numpy as np; from scipy.spatial.transform import Rotation as R\n"
        "for v in [" +
        list +
        "]:\n"
        "    v = np.array(v) / np.linalg.norm(v)\n"
        "    axis = np.cross(v, [0, 0, 1])\n"
        "    r = R.from_rotvec(axis / np.linalg.norm(axis) * np.arccos(np.clip(v[2], -1, 1)))\n"
        "    assert np.allclose(r.apply(v), [0, 0, 1], atol=1e-9)\n"
        "    q = r.as_quat()\n"
        "    q = -q if q[3] < 0 else q\n"
        "    print('%.7f %.7f %.7f %.7f' % tuple(q))\n\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (const auto& d : directions)
    {
        double x = 0, y = 0, z = 0, w = 0;
        ASSERT_EQ(std::fscanf(pipe, "%lf %lf %lf %lf", &x, &y, &z, &w), 4);
        const travik::core::quaternion q = TrackScene::LightRotation({d[0], d[1], d[2]});
        SCOPED_TRACE(std::to_string(d[0]) + "," + std::to_string(d[1]) + "," + std::to_string(d[2]));
        EXPECT_NEAR(q.x, x, 1e-5);
        EXPECT_NEAR(q.y, y, 1e-5);
        EXPECT_NEAR(q.z, z, 1e-5);
        EXPECT_NEAR(q.w, w, 1e-5);
    }
    EXPECT_EQ(pclose(pipe), 0);

    const travik::core::quaternion up = TrackScene::LightRotation({0.0f, 0.0f, 1.0f});
    EXPECT_EQ(std::vector<float>({up.x, up.y, up.z, up.w}), std::vector<float>({0.0f, 0.0f, 0.0f, 1.0f}));
    // Straight down: a half turn about (0, v.z, -v.y) = (0, -1, 0).
    const travik::core::quaternion down = TrackScene::LightRotation({0.0f, 0.0f, -3.0f});
    EXPECT_EQ(std::vector<float>({down.x, down.y, down.z, down.w}),
              std::vector<float>({0.0f, -1.0f, 0.0f, 0.0f}));
}

} // namespace
