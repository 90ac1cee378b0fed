// The scene helpers' texts, angles, colour mix, type names, light
// stripping, materials and textures over node trees, and the Spinner,
// against worked examples.
#include "game/level/SceneHelper.h"

#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/ITriangleSelector.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/material/CMaterial.h"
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

namespace
{

TEST(SceneHelperTexts, PlayerNamesAreShortenedWithDots)
{
    struct Case
    {
        const char* name;
        int maxLength;
        const char* expected;
    } cases[] = {{"ABCDEFGHIJ", 6, "ABC..."},       {"ABCDEFGHIJ", 2, "A..."},       {"ABCDEFGHIJ", 3, "A..."},
                 {"ABCDEFGHIJ", 4, "A..."},         {"ABCDEFGHIJ", 10, "ABCDEFGHIJ"}, {"ABCDEFGHIJ", 11, "ABCDEFGHIJ"},
                 {"ABCDEFGHIJ", 0, "ABCDEFGHIJ"},   {"ABCDEFGHIJ", 9, "ABCDEF..."},   {nullptr, 6, ""},
                 {"ABCDEFGHIJKLMNOPQRS", 0, "ABCDEFGHIJKLMNO"},
                 // UTF-8 names are cut between characters: the race HUD's
                 // ahead and behind names never end in half a letter.
                 {"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc", 6, "\u00c4..."},
                 {"a\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df", 13, "a\u00c4\u00d6\u00dc\u00e4..."},
                 {"\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4", 0,
                  "\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4\u00c4"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(SceneHelper::GetPlayerNameByCar(c.name, c.maxLength), c.expected)
            << (c.name != nullptr ? c.name : "(no car)") << " " << c.maxLength;
    }
}

// A mesh node that names itself a light: not a mesh node for the helpers.
class CLightTypedMesh : public travik::scene::CMeshSceneNode
{
public:
    using CMeshSceneNode::CMeshSceneNode;
    travik::scene::E_SCENE_NODE_TYPE getType() const override { return travik::scene::ESNT_LIGHT; }
};

class SceneHelperMaterials : public ::testing::Test
{
protected:
    using Material = boost::intrusive_ptr<travik::video::CMaterial>;
    using Texture = boost::intrusive_ptr<travik::video::ITexture>;

    // Shared strings (technique names) need the engine started.
    static void SetUpTestSuite() { travik::init(); }
    static void TearDownTestSuite() { travik::exit(); }
    void SetUp() override { driver.init(0, 2, 8); }

    Material makeMaterial(const Texture& texture = nullptr)
    {
        Material material =
            driver.getMaterialRendererManager()->createMaterialInstance(travik::video::EMT_UNLIT_TEXTURED_NO_DEPTH);
        EXPECT_NE(material, nullptr);
        if (texture != nullptr)
        {
            material->setParameter(textureId(*material), 0u, texture);
        }
        return material;
    }
    static std::uint16_t textureId(const travik::video::CMaterial& material)
    {
        return material.getMaterialRenderer()->getParameterID(travik::video::ESPT_TEXTURE, 0);
    }
    static Texture textureOf(const Material& material)
    {
        Texture texture;
        material->getParameter(textureId(*material), 0u, texture);
        return texture;
    }

    template <class Node = travik::scene::CMeshSceneNode>
    Node* addMesh(travik::scene::ISceneNode* parent, const std::vector<Material>& materials)
    {
        boost::intrusive_ptr<travik::scene::CMesh> mesh(new travik::scene::CMesh);
        for (const Material& material : materials)
        {
            const travik::test::SBoxGeometry box = travik::test::makeBoxGeometry(driver, {{0, 0, 0, 1, 1, 1}});
            mesh->addMeshBuffer(new travik::scene::CMeshBuffer(box.streams, box.primitives), material, nullptr);
        }
        auto* node = new Node(mesh, 0, travik::core::vector3df(0, 0, 0), travik::core::quaternion(),
                              travik::core::vector3df(1, 1, 1));
        parent->addChild(node);
        node->drop();
        return node;
    }
    Texture makeTexture(const char* name, travik::video::E_PIXEL_FORMAT format = travik::video::EPF_A8R8G8B8)
    {
        return driver.makeTexture(travik::video::test::makeDesc(4, 2, false, format), name);
    }

    scenetest::SBuiltInEffects effects;
    travik::video::test::CTextureTestDriver driver;
};

// Textures and materials change only on the buffers of mesh nodes, over
// the whole tree, as each operation selects them.
TEST_F(SceneHelperMaterials, TexturesAndMaterialsFollowTheMeshNodes)
{
    const boost::intrusive_ptr<travik::scene::ISceneNode> root(new travik::scene::CEmptySceneNode(0), false);
    const Texture road = makeTexture("road");
    const Material first = makeMaterial(road);
    const Material second = makeMaterial();
    const Material lit = makeMaterial(road);
    travik::scene::CMeshSceneNode* mesh = addMesh(root.get(), {first, second});
    auto* light = addMesh<CLightTypedMesh>(mesh, {lit});
    travik::scene::CMeshSceneNode* below = addMesh(light, {makeMaterial()});

    EXPECT_EQ(SceneHelper::GetNodeTexture(root.get()), road);
    EXPECT_EQ(SceneHelper::GetNodeTexture(light), nullptr) << "the mesh below has no texture";

    // Only the textures named as the old one, and the empty ones, change.
    const Texture grass = makeTexture("grass");
    const Texture sand = makeTexture("sand");
    SceneHelper::SetNodeTexture(root.get(), grass.get(), sand);
    EXPECT_EQ(textureOf(first), road);
    EXPECT_EQ(textureOf(second), sand);
    EXPECT_EQ(textureOf(below->getMaterial(0)), sand);
    // A texture of the old one's name is replaced, even another object.
    SceneHelper::SetNodeTexture(root.get(), makeTexture("road").get(), grass);
    EXPECT_EQ(textureOf(first), grass);
    EXPECT_EQ(textureOf(second), sand);
    // No old texture: every buffer of every mesh node.
    SceneHelper::SetNodeTexture(root.get(), road);
    EXPECT_EQ(textureOf(first), road);
    EXPECT_EQ(textureOf(second), road);
    EXPECT_EQ(textureOf(lit), road);
    EXPECT_EQ(textureOf(below->getMaterial(0)), road);

    const Material third = makeMaterial();
    SceneHelper::ReplaceMaterial(root.get(), third, second.get());
    EXPECT_EQ(mesh->getMaterial(0), first);
    EXPECT_EQ(mesh->getMaterial(1), third);

    const Material all = makeMaterial();
    SceneHelper::SetMaterial(root.get(), all);
    EXPECT_EQ(mesh->getMaterial(0), all);
    EXPECT_EQ(mesh->getMaterial(1), all);
    EXPECT_EQ(light->getMaterial(0), lit) << "not a mesh node";
    EXPECT_EQ(below->getMaterial(0), all);

    SceneHelper::AssignMaterialToNodeMesh(light, first);
    EXPECT_EQ(below->getMaterial(0), first);
    SceneHelper::AssignTextureToNodeMesh(light, grass);
    EXPECT_EQ(textureOf(first), grass);
}

TEST_F(SceneHelperMaterials, TechniquesFogAndLightingAndPixelSizes)
{
    const Material material = makeMaterial();
    EXPECT_EQ(SceneHelper::GetMaterialTechniqueID(material->getMaterialRenderer().get(), "Main"), 0);
    EXPECT_EQ(SceneHelper::GetMaterialTechniqueID(material->getMaterialRenderer().get(), "Mai"), -1);
    EXPECT_EQ(SceneHelper::GetMaterialTechniqueID(nullptr, "Main"), -1);

    // Fog and lighting pick the technique of every material of the node
    // itself but the reflection and alpha-tested ones, when the material's
    // renderer has it: a renderer of four techniques (plain, fog, lit, both).
    travik::video::detail::material_renderer_manager::STechniqueList four;
    for (const char* technique : {"Plain", "Fog", "Lit", "FogLit"})
    {
        travik::video::detail::material_renderer_manager::SBuiltPass pass;
        pass.Shader = new scenetest::CTableShader(&driver);
        four.Techniques.push_back({technique, {pass}});
    }
    const boost::intrusive_ptr<travik::video::CMaterialRenderer> fourTechniques =
        driver.getMaterialRendererManager()->addMaterialRenderer("four_techniques", four, 0, nullptr, 0, 0, nullptr);
    ASSERT_NE(fourTechniques, nullptr);
    ASSERT_EQ(fourTechniques->getTechniqueCount(), 4);
    const boost::intrusive_ptr<travik::scene::ISceneNode> root(new travik::scene::CEmptySceneNode(0), false);
    std::vector<Material> named;
    for (const char* name : {"body", "glass_reflection", "leaf_alphatest"})
    {
        named.push_back(travik::video::CMaterial::allocate(fourTechniques, name));
    }
    // A renderer of one technique: its material keeps it, as drawing would
    // read past the renderer's techniques.
    const Material single = makeMaterial();
    ASSERT_EQ(single->getMaterialRenderer()->getTechniqueCount(), 1);
    named.push_back(single);
    travik::scene::CMeshSceneNode* mesh = addMesh(root.get(), named);
    travik::scene::CMeshSceneNode* child = addMesh(mesh, {travik::video::CMaterial::allocate(fourTechniques, "x")});
    SceneHelper::SetNodeFogLightingEnabled(mesh, true, true);
    EXPECT_EQ(named[0]->getTechnique(), 3);
    EXPECT_EQ(named[1]->getTechnique(), 0);
    EXPECT_EQ(named[2]->getTechnique(), 0);
    EXPECT_EQ(single->getTechnique(), 0);
    EXPECT_EQ(child->getMaterial(0)->getTechnique(), 0) << "children are not visited";
    SceneHelper::SetNodeFogLightingEnabled(mesh, false, true);
    EXPECT_EQ(named[0]->getTechnique(), 2);
    EXPECT_EQ(single->getTechnique(), 0);
    SceneHelper::SetNodeFogLightingEnabled(nullptr, true, false);

    // Generic materials: a texture in "Texture", a colour in "Diffuse Color"
    // as the bytes x, y, z, w times 255 truncated.
    const Texture road = makeTexture("road");
    EXPECT_EQ(textureOf(SceneHelper::CreateGenericTexturedMaterial(&driver, road)), road);
    EXPECT_EQ(textureOf(SceneHelper::CreateMaterialWithTexture(&driver, travik::video::EMT_UNLIT_TEXTURED_BLEND, road)),
              road);
    EXPECT_EQ(SceneHelper::CreateMaterialWithTexture(nullptr, travik::video::EMT_UNLIT_TEXTURED_BLEND, road), nullptr);
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.999f};
    const Material tinted = SceneHelper::CreateGenericMaterial(&driver, colour);
    ASSERT_NE(tinted, nullptr);
    travik::video::SColor diffuse;
    tinted->getParameterCvt(tinted->getMaterialRenderer()->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0), 0u,
                            diffuse);
    EXPECT_EQ(diffuse, travik::video::SColor(255, 127, 63, 254));

    struct Case
    {
        travik::video::E_PIXEL_FORMAT format;
        int bytes;
    } cases[] = {{travik::video::EPF_R8G8B8, 3},   {travik::video::EPF_B8G8R8, 0},
                 {travik::video::EPF_A8R8G8B8, 4}, {travik::video::EPF_B8G8R8A8, 4},
                 {travik::video::EPF_R8G8B8A8, 4}, {travik::video::EPF_A8B8G8R8, 0}};
    for (const Case& c : cases)
    {
        // 4 x 2 pixels; the offset of (3, 1) is pixel 7.
        const Texture texture = makeTexture("t", c.format);
        EXPECT_EQ(SceneHelper::GetTextureDataBytesPerPixel(texture.get()), c.bytes) << c.format;
        EXPECT_EQ(SceneHelper::GetTextureDataSize(texture.get()), 8u * c.bytes) << c.format;
        EXPECT_EQ(SceneHelper::GetDataOffset(texture.get(), 3, 1), 7u * c.bytes) << c.format;
    }
}

} // namespace

namespace
{

// Keeps the lines it is asked to draw and the material they are drawn with.
class CLineDriver : public travik::video::test::CTextureTestDriver
{
public:
    void draw3DLine(const travik::core::vector3df& start, const travik::core::vector3df& end,
                    travik::video::SColor color) override
    {
        lines.push_back({start, end, color.color, getCurrentMaterial()});
    }
    struct SLine
    {
        travik::core::vector3df start, end;
        std::uint32_t color;
        const travik::video::CMaterial* material;
    };
    std::vector<SLine> lines;
};

// Queued lines are drawn once, in order, with the no-depth material in
// opaque black, and the queue is emptied.
TEST(SceneHelperLines, QueuedLinesAreDrawnOnceInOrder)
{
    scenetest::SBuiltInEffects effects;
    CLineDriver driver;
    driver.init(0, 2, 8);
    SceneHelper::Draw3DLines(&driver);
    EXPECT_TRUE(driver.lines.empty());
    EXPECT_EQ(driver.getCurrentMaterial(), nullptr) << "an empty queue sets no material";

    SceneHelper::Draw3DLine({0, 0, 0}, {1, 0, 0}, travik::video::SColor(0xFF0000FFu));
    SceneHelper::Draw3DLine({0, 1, 0}, {0, 2, 0}, travik::video::SColor(0x8000FF00u));
    SceneHelper::Draw3DLines(&driver);
    ASSERT_EQ(driver.lines.size(), 2u);
    EXPECT_EQ(driver.lines[0].end, travik::core::vector3df(1, 0, 0));
    EXPECT_EQ(driver.lines[0].color, 0xFF0000FFu);
    EXPECT_EQ(driver.lines[1].start, travik::core::vector3df(0, 1, 0));
    EXPECT_EQ(driver.lines[1].color, 0x8000FF00u);
    travik::video::CMaterialRendererManager& renderers = *driver.getMaterialRendererManager();
    const boost::intrusive_ptr<travik::video::CMaterial> shared = renderers.getMaterialInstance(
        renderers.getBuiltInRenderer(travik::video::EMT_UNLIT_NON_TEXTURED_NO_DEPTH), false);
    EXPECT_EQ(driver.lines[0].material, shared.get());
    travik::video::SColor diffuse;
    shared->getParameterCvt(shared->getMaterialRenderer()->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0), 0u,
                            diffuse);
    EXPECT_EQ(diffuse, travik::video::SColor(0, 0, 0, 255));
    EXPECT_TRUE(SceneHelper::line3DsToDisplay.empty());
    EXPECT_EQ(SceneHelper::line3DsToDisplay.capacity(), 0u);

    SceneHelper::Draw3DLines(&driver);
    EXPECT_EQ(driver.lines.size(), 2u) << "each line is drawn once";
}

} // namespace
