// The scene helpers' texts, angles, colour mix, type names and light
// stripping, and the Spinner, against worked examples.
#include "game/level/SceneHelper.h"

#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/ITriangleSelector.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "game/base/GameFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <numbers>
#include <vector>

namespace
{

TEST(SceneHelperTexts, TimesFormatAsTheirTablesSay)
{
    struct Case
    {
        std::int32_t ms;
        const char* msc;
        const char* formatted;
    };
    for (const Case& c : {Case{3723450, "02:03.45", "+62:03.45"}, Case{-61010, "-01:01.01", "-1:01.01"},
                          Case{3600000, "00:00.00", "+60:00.00"}, Case{0, "00:00.00", "+0:00.00"},
                          Case{83450, "01:23.45", "+1:23.45"}, Case{-5000, "-00:05.00", "-0:05.00"},
                          Case{-2147483647 - 1, "-31:23.64", "-35791:23.64"}})
    {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(SceneHelper::TimeToStrMSC(c.ms), c.msc);
        EXPECT_EQ(SceneHelper::FormatTimeString(c.ms), c.formatted);
    }
    struct FieldCase
    {
        std::int32_t ms;
        std::uint32_t fields;
        const char* text;
    };
    for (const FieldCase& c : {FieldCase{83450, 7, "01:23:45"}, FieldCase{-5000, 6, "-00:05"},
                               FieldCase{90000000, 12, "25:00"}, FieldCase{83450, 0, ""}, FieldCase{-1, 0, "-"},
                               FieldCase{83450, 1, "45"}, FieldCase{3723450, 15, "01:02:03:45"},
                               FieldCase{360000000, 8, "100"}})
    {
        SCOPED_TRACE(testing::Message() << c.ms << " fields " << c.fields);
        EXPECT_EQ(SceneHelper::TimeToStr(c.ms, c.fields), c.text);
    }
    EXPECT_EQ(SceneHelper::IntToStr(0), "0");
    EXPECT_EQ(SceneHelper::IntToStr(4294967295u), "4294967295");
}

TEST(SceneHelperAngles, TurnsBetweenDirectionsFollowTheWorkedExamples)
{
    constexpr float Pi = std::numbers::pi_v<float>;
    struct Case
    {
        travik::core::vector2df a;
        travik::core::vector2df b;
        float smaller, forward, backward, plusMinus;
    };
    for (const Case& c : {Case{{1, 0}, {0, 1}, Pi / 2, Pi / 2, 3 * Pi / 2, -Pi / 2},
                          Case{{0, 1}, {1, 0}, Pi / 2, 3 * Pi / 2, Pi / 2, Pi / 2},
                          Case{{2, 0}, {5, 0}, 0, 2 * Pi, 0, 0},
                          Case{{1, 0}, {-1, 0}, Pi, Pi, Pi, Pi},
                          Case{{0, 0}, {0, 3}, Pi / 2, Pi / 2, 3 * Pi / 2, -Pi / 2}})
    {
        SCOPED_TRACE(testing::Message() << c.a.x << ',' << c.a.y << " -> " << c.b.x << ',' << c.b.y);
        const SceneHelper::AngleComponents got = SceneHelper::GetATAN2AngleComponents(c.a, c.b);
        EXPECT_NEAR(got.smaller, c.smaller, 1e-6);
        EXPECT_NEAR(got.forward, c.forward, 1e-6);
        EXPECT_NEAR(got.backward, c.backward, 1e-6);
        EXPECT_NEAR(SceneHelper::GetATAN2AnglePlusMinus(c.a, c.b), c.plusMinus, 1e-6);
    }
    EXPECT_NEAR(SceneHelper::GetYRotationFromDirection({1, 0, 0}, false), Pi / 2, 1e-6);
    EXPECT_NEAR(SceneHelper::GetYRotationFromDirection({1, 0, 0}, true), -Pi / 2, 1e-6);
    EXPECT_NEAR(SceneHelper::GetYRotationFromDirection({0, 0, 1}, false), 2 * Pi, 1e-6);
    EXPECT_NEAR(SceneHelper::GetYRotationFromDirection({0, 0, 1}, true), 0, 1e-6);
}

TEST(SceneHelperColors, TransparencyMixesTheLowBytes)
{
    const travik::video::SColor a(0x11223344u);
    const travik::video::SColor b(0xAABBCCDDu);
    EXPECT_EQ(SceneHelper::CombineColorsUsingTransparency(255, a, b).color, 0xFF223344u);
    EXPECT_EQ(SceneHelper::CombineColorsUsingTransparency(0, a, b).color, 0x00BBCCDDu);
    // t = 128/255: 0x44*t + 0xDD*(1-t) = 68*0.50196 + 221*0.49804 = 144.2 -> 144.
    EXPECT_EQ(SceneHelper::CombineColorsUsingTransparency(128, a, b).color & 0xFF, 144u);
}

TEST(SceneHelperTypes, NamesTypeCodes)
{
    EXPECT_STREQ(SceneHelper::GetType(0x6873656Du), "MESH");
    EXPECT_STREQ(SceneHelper::GetType(travik::scene::makeSceneNodeType('d', 'a', 'e', 'f')), "COLLADA_FORCE");
    EXPECT_STREQ(SceneHelper::GetType(travik::scene::makeSceneNodeType('b', 'g', 's', 'n')), "BATCH_GRID_SCENE_NODE");
    EXPECT_EQ(SceneHelper::GetType(travik::scene::makeSceneNodeType('d', 'a', 'e', 'g')), nullptr);
    EXPECT_EQ(SceneHelper::GetType(0), nullptr);
}

TEST(SceneHelperNodes, RemovingLightsTakesNestedOnesAndKeepsTheStart)
{
    using namespace travik::scene;
    using Node = boost::intrusive_ptr<ISceneNode>;
    auto light = [] { return Node(new CLightSceneNode(false), false); };
    auto empty = [] { return Node(new CEmptySceneNode(-1), false); };
    // start (a light) -> [light A -> [light B, empty C -> [light D]], empty E]
    const Node start = light();
    const Node lightA = light();
    const Node lightB = light();
    const Node emptyC = empty();
    const Node lightD = light();
    const Node emptyE = empty();
    start->addChild(lightA.get());
    lightA->addChild(lightB.get());
    lightA->addChild(emptyC.get());
    emptyC->addChild(lightD.get());
    start->addChild(emptyE.get());
    SceneHelper::RemoveChildNodeType(start.get(), ESNT_LIGHT);
    ASSERT_EQ(start->getChildren().size(), 1u);
    EXPECT_EQ(&start->getChildren().front(), emptyE.get());
    EXPECT_TRUE(emptyC->getChildren().empty());
    EXPECT_EQ(lightA->getParent(), nullptr);
    SceneHelper::RemoveChildNodeType(nullptr, ESNT_LIGHT);
}

TEST(SpinnerTest, TurnsDecaysAndHolds)
{
    Spinner spinner;
    spinner.maxSpeed = 4.0f;
    spinner.decay = 0.5f;
    spinner.SetSpeed(-10.0f);
    EXPECT_EQ(spinner.speed, 4.0f);
    // Free: speed 4 * (1 - 100*0.5/1000) = 3.8; angle + 100*3.8/1000 = 0.38.
    EXPECT_NEAR(spinner.Update(100.0f), 0.38f, 1e-6);
    EXPECT_NEAR(spinner.speed, 3.8f, 1e-6);
    // Direction 1 turns down, 2 holds.
    spinner.direction = 1;
    EXPECT_NEAR(spinner.Update(100.0f), 0.38f - 0.361f, 1e-6);
    spinner.direction = 2;
    EXPECT_NEAR(spinner.Update(100.0f), 0.019f, 1e-6);
    // Held and still: no turn, and the extra decay takes the speed below the
    // floor: 3.25833 floors at 3.5, then * (1 - 0.5) = 1.75.
    spinner.direction = 0;
    spinner.minSpeed = 3.5f;
    spinner.held = true;
    EXPECT_NEAR(spinner.Update(100.0f), 0.019f, 1e-6);
    EXPECT_NEAR(spinner.speed, 1.75f, 1e-6);
    // Moved without a finger: nothing but the decay; moved is cleared.
    spinner.held = false;
    spinner.moved = true;
    EXPECT_NEAR(spinner.Update(100.0f), 0.019f, 1e-6);
    EXPECT_FALSE(spinner.moved);
    spinner.Reset(1.0f);
    EXPECT_EQ(spinner.angle, 1.0f);
    EXPECT_EQ(spinner.speed, 3.5f);
}

} // namespace

namespace
{

// Dumps read back by PIL, which knows both formats.
class SceneHelperDumps : public travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_saved = m_gSavPath;
        m_gSavPath = m_root.string() + "/";
    }
    void TearDown() override
    {
        m_gSavPath = m_saved;
        TempFolderTest::TearDown();
    }

    // "mode width height" and the pixels as r,g,b[,a] tuples, one a line.
    std::string describe(const char* name)
    {
        const std::string script = "import sys\n"
                                   "from PIL import Image\n"
                                   "im = Image.open(sys.argv[1])\n"
                                   "print(im.format, im.mode, *im.size)\n"
                                   "for y in range(im.size[1]):\n"
                                   "    print(*[im.getpixel((x, y)) for x in range(im.size[0])])\n";
        writeFile("describe.py", script);
        const std::string command = "/usr/bin/python3 '" + path("describe.py").string() + "' '" +
                                    path(name).string() + "' > '" + path("out.txt").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return readFile(path("out.txt"));
    }

private:
    std::string m_saved;
};

TEST_F(SceneHelperDumps, BmpRowsArePaddedAndTheCallersPixelsStayAsTheyWere)
{
    // 3 x 2 pixels of 24 bits given as r, g, b: 9 bytes a row, padded to 12.
    // Rows are stored as given, so the first given row is the bottom one.
    std::vector<std::uint8_t> pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    const std::vector<std::uint8_t> before = pixels;
    ASSERT_TRUE(SceneHelper::WriteTextureToFileBMP("dump.bmp", 3, 2, 24, pixels.data()));
    EXPECT_EQ(pixels, before);
    EXPECT_EQ(describe("dump.bmp"), "BMP RGB 3 2\n"
                                    "(10, 20, 30) (40, 50, 60) (70, 80, 90)\n"
                                    "(255, 0, 0) (0, 255, 0) (0, 0, 255)\n");
    EXPECT_EQ(std::filesystem::file_size(path("dump.bmp")), 54u + 2 * 12);
}

TEST_F(SceneHelperDumps, TgaKeepsThePixelBytesAsGiven)
{
    // 2 x 1 pixels of 32 bits in the file's b, g, r, a order; the image
    // descriptor 8 (eight alpha bits, rows from the bottom).
    const std::vector<std::uint8_t> pixels = {30, 20, 10, 255, 3, 2, 1, 128};
    ASSERT_TRUE(SceneHelper::WriteTextureToFileTGA("dump.tga", 2, 1, 32, pixels.data()));
    EXPECT_EQ(describe("dump.tga"), "TGA RGBA 2 1\n(10, 20, 30, 255) (1, 2, 3, 128)\n");
    EXPECT_EQ(std::filesystem::file_size(path("dump.tga")), 18u + 8);
}

TEST_F(SceneHelperDumps, NamesThatLeaveTheSaveFolderAreRefused)
{
    const std::uint8_t pixel[4] = {};
    for (const char* name : {"../escape.tga", "sub/dir.tga", "/tmp/abs.tga", "..", ".", "", "a\\b.tga"})
    {
        SCOPED_TRACE(name);
        travik::test::CLogCatcher log;
        EXPECT_FALSE(SceneHelper::WriteTextureToFileTGA(name, 1, 1, 32, pixel));
        EXPECT_FALSE(SceneHelper::WriteTextureToFileBMP(name, 1, 1, 32, pixel));
        EXPECT_EQ(log.count(travik::ELL_ERROR), 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(m_root.parent_path() / "escape.tga"));
    EXPECT_FALSE(SceneHelper::WriteTextureToFileTGA(nullptr, 1, 1, 32, pixel));
}

} // namespace

namespace
{

// Hands out the triangles it holds.
class CListSelector : public travik::scene::ITriangleSelector
{
public:
    explicit CListSelector(std::vector<travik::core::triangle3df> list) : m_list(std::move(list)) {}

    std::int32_t getTriangleCount() const override { return static_cast<std::int32_t>(m_list.size()); }
    void getTriangles(travik::core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outCount,
                      const travik::core::matrix4*) const override
    {
        outCount = std::min(arraySize, getTriangleCount());
        std::copy_n(m_list.begin(), outCount, triangles);
    }
    void getTriangles(travik::core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outCount,
                      const travik::core::aabbox3df&, const travik::core::matrix4* transform) const override
    {
        getTriangles(triangles, arraySize, outCount, transform);
    }
    void getTriangles(travik::core::triangle3df* triangles, std::int32_t arraySize, std::int32_t& outCount,
                      const travik::core::line3df&, const travik::core::matrix4* transform) const override
    {
        getTriangles(triangles, arraySize, outCount, transform);
    }

private:
    std::vector<travik::core::triangle3df> m_list;
};

TEST(SceneHelperScreens, CornersOfAFlatScreen)
{
    using travik::core::vector3df;
    const boost::intrusive_ptr<travik::scene::ISceneNode> screen(new travik::scene::CEmptySceneNode(-1), false);
    vector3df a(9, 9, 9), b = a, c = a;
    EXPECT_FALSE(SceneHelper::GetFlashScreenCorners(screen.get(), a, b, c));
    EXPECT_EQ(a, vector3df(9, 9, 9));
    EXPECT_FALSE(SceneHelper::GetFlashScreenCorners(nullptr, a, b, c));

    struct Case
    {
        const char* name;
        std::vector<travik::core::triangle3df> triangles;
        vector3df a, b, c;
    };
    const float w = 4.0f;
    const float h = 3.0f;
    const Case cases[] = {
        {"rectangle", {{{0, 0, 0}, {w, 0, 0}, {0, h, 0}}, {{w, 0, 0}, {w, h, 0}, {0, h, 0}}}, {0, 0, 0}, {w, h, 0},
         {0, h, 0}},
        // Standing in the y-z plane at x = 2: all x equal, so a and b are the
        // lowest and highest y (the first in set order on ties) and c the
        // vertex farthest from that line.
        {"constant x", {{{2, 0, 0}, {2, 0, 5}, {2, 1, 0}}, {{2, 0, 5}, {2, 1, 5}, {2, 1, 0}}}, {2, 0, 0}, {2, 1, 0},
         {2, 0, 5}},
        {"on one line", {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, {0, 0, 0}, {2, 2, 2}, {0, 0, 0}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        screen->setTriangleSelector(new CListSelector(test.triangles));
        screen->getTriangleSelector()->drop();
        ASSERT_TRUE(SceneHelper::GetFlashScreenCorners(screen.get(), a, b, c));
        EXPECT_EQ(a, test.a);
        EXPECT_EQ(b, test.b);
        EXPECT_EQ(c, test.c);
    }
}

} // namespace

namespace
{

// root -> [a -> [a1 (light) -> [mesh]], b]
bool helperNodeShown(const travik::scene::ISceneNode* node)
{
    return (node->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0;
}

TEST(SceneHelperNodes, SubtreeQueriesVisibilityAndMeshSearch)
{
    using namespace travik::scene;
    using Node = boost::intrusive_ptr<ISceneNode>;
    const Node root(new CEmptySceneNode(-1), false);
    const Node a(new CEmptySceneNode(-1), false);
    const Node a1(new CLightSceneNode(false), false);
    const Node b(new CEmptySceneNode(-1), false);
    const Node mesh(new CMeshSceneNode(nullptr, -1, {0, 0, 0}, travik::core::quaternion(), {1, 1, 1}), false);
    root->addChild(a.get());
    a->addChild(a1.get());
    a1->addChild(mesh.get());
    root->addChild(b.get());

    EXPECT_TRUE(SceneHelper::IsNodeChildOf(root.get(), mesh.get()));
    EXPECT_TRUE(SceneHelper::IsNodeChildOf(a.get(), a1.get()));
    EXPECT_FALSE(SceneHelper::IsNodeChildOf(a.get(), b.get()));
    EXPECT_FALSE(SceneHelper::IsNodeChildOf(mesh.get(), root.get()));
    EXPECT_FALSE(SceneHelper::IsNodeChildOf(root.get(), root.get()));
    EXPECT_FALSE(SceneHelper::IsNodeChildOf(nullptr, root.get()));

    SceneHelper::SetVisibleAll(false, a.get());
    EXPECT_TRUE(helperNodeShown(root.get()));
    EXPECT_TRUE(helperNodeShown(b.get()));
    for (const Node& node : {a, a1, mesh})
    {
        EXPECT_FALSE(helperNodeShown(node.get()));
    }
    SceneHelper::SetVisibleAll(true, root.get());
    for (const Node& node : {root, a, a1, mesh, b})
    {
        EXPECT_TRUE(helperNodeShown(node.get()));
    }

    EXPECT_EQ(SceneHelper::GetMeshFromNode(root.get()), mesh.get());
    EXPECT_EQ(SceneHelper::GetMeshFromNode(mesh.get()), mesh.get());
    EXPECT_EQ(SceneHelper::GetMeshFromNode(b.get()), nullptr);
    EXPECT_EQ(SceneHelper::GetMeshFromNode(nullptr), nullptr);
}

} // namespace
