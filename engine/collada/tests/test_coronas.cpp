// Coronas nodes of the billboard database: placement and spin in front of a
// camera, the blocked callback, drawing over everything, size and attributes.
#include "engine/collada/tests/BillboardTestSupport.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/video/material/CMaterial.h"

#include <cmath>

namespace travik::collada::test
{
namespace
{

using core::vector3df;
using travik::test::CLogCatcher;

constexpr float Pi = 3.14159265f;

// Adds to the billboard fixture what the placement tests need: a typed look-up, a camera at a
// chosen distance and corners as vectors. The corners depend on the camera, so lookFrom() has to
// run before a corona is rendered.
class CoronasTest : public BillboardTest
{
protected:
    // Null when the node is of another type. The first test checks both "Glow" and "Thin" for
    // this, and the later ones dereference them directly.
    CCoronasSceneNode* corona(const char* name) { return dynamic_cast<CCoronasSceneNode*>(node(name)); }

    // A camera on the -z side of the origin looking along +z, its matrices
    // handed to the driver as the camera pass does.
    void lookFrom(float distance)
    {
        // At distance 0 the camera would sit on its own target and have no direction. Moving the
        // target to z = 10 keeps it looking along +z.
        look({0, 0, -distance}, {0, 0, distance == 0 ? 10.0f : 0.0f});
        m_camera->setSceneManager(m_scene.get());
        // The null driver has no screen to take the aspect from.
        m_camera->setAspectRatio(4.0f / 3.0f);
        // Rendering comes last because it hands on the matrices, which have to include the aspect
        // ratio set just before.
        m_camera->render(nullptr);
    }

    static vector3df corner(const CCoronasSceneNode& node, int i)
    {
        const float* p = node.getVertices()[i].position;
        return vector3df(p[0], p[1], p[2]);
    }
};

TEST_F(CoronasTest, RecordsBecomeCoronasWithTheLastBoundMaterial)
{
    CCoronasSceneNode* glow = corona("Glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->getType(), scene::ESNT_CORONAS);
    EXPECT_EQ(glow->getRoot(), m_top.get());
    EXPECT_EQ(glow->getSize(), core::dimension2d<float>(2, 3));
    EXPECT_EQ(glow->getRotationSpeed(), 1.0f);
    EXPECT_EQ(glow->getBoundingBox(), core::aabbox3d<float>(-1, -1, -1, 1, 1, 1));
    // Bindings 0 then 1: the second wins; both were made through the root.
    ASSERT_NE(glow->getCoronaMaterial(), nullptr);
    // Compared by address: the corona uses the root's own material object and not a copy of it.
    EXPECT_EQ(glow->getCoronaMaterial(), m_top->hasMaterial("mat-b"));
    // The first binding loses but its material was still made, so it stays known to the root.
    EXPECT_NE(m_top->hasMaterial("mat-a"), nullptr);

    CCoronasSceneNode* thin = corona("Thin");
    ASSERT_NE(thin, nullptr);
    EXPECT_EQ(thin->getCoronaMaterial(), nullptr);
    // The record's zero width stands; only setSize mends it.
    EXPECT_EQ(thin->getSize(), core::dimension2d<float>(0, 3));
    // This offset and the zero speed make "Thin" the case in the spin test whose angle doesn't
    // depend on the distance.
    EXPECT_EQ(thin->getRotationOffset(), -0.5f);

    // Corner i has u = 1 - i / 2 and v = 1 - i % 2 in whole numbers: corner 2 gives (0, 1).
    // Corners 0 and 1 thus share one side of the image and 2 and 3 the other, which is the order a
    // triangle strip needs.
    const float texCoords[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    ASSERT_NE(glow->getVertexStreams(), nullptr);
    EXPECT_EQ(glow->getVertexStreams()->VertexCount, 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(glow->getVertices()[i].texCoord[0], texCoords[i][0]);
        EXPECT_EQ(glow->getVertices()[i].texCoord[1], texCoords[i][1]);
        EXPECT_EQ(glow->getVertices()[i].color, video::SColor(255, 255, 255, 255));
    }
}

TEST_F(CoronasTest, TheQuadSpinsWithDistanceAndSpeed)
{
    struct SCase
    {
        const char* name;
        float distance;
        // The turn the corners really make, in radians. It is kept apart from the logged text
        // because for "Thin" the two differ in sign.
        float angle;
        const char* logged;
    };
    // Glow: speed 1, offset 0; Thin: speed 0, offset -0.5, turning as +0.5.
    const SCase cases[] = {{"Glow", 50, Pi, "3.141593\n"},
                           {"Glow", 25, Pi / 2, "1.570796\n"},
                           {"Glow", 0, 0, "0.000000\n"},
                           {"Thin", 40, 0.5f, "-0.500000\n"}};
    // For "Glow" a distance of 50 makes half a turn, so 25 gives Pi / 2 and 0 none. For "Thin" the
    // distance of 40 counts for nothing at speed 0, and only the offset is left.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.distance));
        CCoronasSceneNode* node = corona(c.name);
        lookFrom(c.distance);
        // Created after lookFrom(), so that anything logged while the camera is set up stays out
        // of the exact comparison below.
        CLogCatcher log;
        node->render(nullptr);
        EXPECT_EQ(log.texts(), std::vector<std::string>{c.logged});
        // The height edge is the screen's up turned about the view axis by
        // the angle (Rodrigues' formula), the width edge likewise from the
        // screen's right; each is twice the size times two long.
        const float* view = m_camera->getViewMatrix().pointer();
        // The rotation part of the view matrix holds the camera's axes: elements 0, 4 and 8 are
        // its right, 1, 5 and 9 its up.
        const vector3df right(view[0], view[4], view[8]);
        const vector3df screenUp(view[1], view[5], view[9]);
        // Points from the corona back to the camera, which stands on the -z side.
        const vector3df axis(0, 0, -1);
        const auto turned = [&](const vector3df& v) {
            // The formula's third term, along the axis, is left out. It is zero here because both
            // vectors turned are at right angles to the axis.
            return v * std::cos(c.angle) + axis.crossProduct(v) * std::sin(c.angle);
        };
        const vector3df up = corner(*node, 1) - corner(*node, 0);
        const vector3df across = corner(*node, 0) - corner(*node, 2);
        // For "Glow", with size 2 by 3, the height edge is 4 * 3 = 12 long and the width edge 4 *
        // 2 = 8. "Thin" has width 0, so its width edge has to vanish.
        EXPECT_NEAR((up - turned(screenUp) * (4 * node->getSize().height)).getLength(), 0, 1e-4f);
        EXPECT_NEAR((across - turned(right) * (4 * node->getSize().width)).getLength(), 0, 1e-4f);
        // A rectangle: the other two corners close it.
        const vector3df closing = corner(*node, 3) - corner(*node, 2);
        EXPECT_NEAR((closing - up).getLength(), 0, 1e-4f);
        // Every normal points back at the camera.
        EXPECT_EQ(node->getVertices()[2].normal[2], -1.0f);
    }
}

TEST_F(CoronasTest, AHugeAngleIsLoggedWithinItsBuffer)
{
    // Far enough for "%f" to need more than 40 characters.
    lookFrom(1e38f);
    CLogCatcher log;
    corona("Glow")->render(nullptr);
    ASSERT_EQ(log.texts().size(), 1u);
    const std::string text = log.texts()[0];
    // At Pi per 50 units the angle is about 6.283e36, which "%f" writes with 37 digits before the
    // point. The text is cut to 31 characters plus the newline, which must survive the cut.
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(text.back(), '\n');
    // rfind() with position 0 tests the beginning only. The digits also rule out an overflow to
    // infinity on the way, which would have been logged as "inf".
    EXPECT_EQ(text.rfind("6283", 0), 0u) << text;
}

TEST_F(CoronasTest, ABlockedCoronaStaysOutOfTheRenderLists)
{
    CCoronasSceneNode* glow = corona("Glow");
    // The corona is asked about at the lamp's position, so moving the lamp moves the start of the
    // line checked below.
    node("lamp")->setPosition(vector3df(1, 2, 3));
    lookFrom(20);
    std::vector<core::line3d<float>> asked;
    bool blocked = true;
    // Both variables are captured by reference: the test reads the lines afterwards and changes
    // the answer without installing a new callback.
    glow->isBlockedCallback = [&](const core::line3d<float>& line) {
        asked.push_back(line);
        return blocked;
    };
    // The result is true even for a blocked corona, so it doesn't tell whether anything was
    // registered. Only the scene's entries show that.
    EXPECT_TRUE(glow->onRegisterSceneNode());
    EXPECT_TRUE(m_scene->entries.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].start, vector3df(1, 2, 3));
    EXPECT_EQ(asked[0].end, vector3df(0, 0, -20));

    blocked = false;
    EXPECT_TRUE(glow->onRegisterSceneNode());
    // Without a callback the corona counts as visible. This registration and the one before it
    // account for the two entries expected below.
    glow->isBlockedCallback = nullptr;
    EXPECT_FALSE(glow->isBlocked());
    EXPECT_TRUE(glow->onRegisterSceneNode());
    // Automatic pass, render data 1.
    EXPECT_EQ(m_scene->entries, (std::vector<std::string>{"3:1", "3:1"}));
}

TEST_F(CoronasTest, TheQuadIsDrawnOverEverythingAndTheDepthTestComesBack)
{
    CCoronasSceneNode* glow = corona("Glow");
    // Without a camera nothing is placed or drawn.
    glow->render(reinterpret_cast<void*>(1));
    // The corners still at the origin show that the render call returned before the placing step,
    // not just before the draw.
    EXPECT_TRUE(m_depth->draws.empty());
    EXPECT_EQ(corner(*glow, 0), vector3df(0, 0, 0));

    lookFrom(50);
    // Render data 0 places the corners only.
    glow->render(nullptr);
    EXPECT_NE(corner(*glow, 0), vector3df(0, 0, 0));
    EXPECT_TRUE(m_depth->draws.empty());
    EXPECT_TRUE(m_depth->depthCalls.empty());

    // A world transform is left behind on purpose. If the corona drew with whatever was set, the
    // recorded draw would not report an identity world matrix.
    m_depth->setTransform(video::ETS_WORLD, core::matrix4().setTranslation(vector3df(5, 0, 0)));
    // Cleared so that the list compared below holds only the calls made by the render itself.
    m_depth->depthCalls.clear();
    glow->render(reinterpret_cast<void*>(1));
    ASSERT_EQ(m_depth->draws.size(), 1u);
    const CDepthDriver::SDraw& draw = m_depth->draws[0];
    // The depth function is the one in force at the moment of the draw. It says nothing about the
    // state left behind, which is checked separately at the end.
    EXPECT_EQ(draw.depth, video::ECF_ALWAYS);
    EXPECT_EQ(draw.primitive, video::EPT_TRIANGLE_STRIP);
    EXPECT_EQ(draw.count, 4u);
    EXPECT_EQ(draw.vertices, 4u);
    EXPECT_TRUE(draw.identityWorld);
    EXPECT_EQ(m_depth->getCurrentMaterial(), glow->getCoronaMaterial().get());
    // The order is the point: the test is opened before the draw and put back after it. Leaving
    // out the second call would let whatever is drawn next ignore depth.
    EXPECT_EQ(m_depth->depthCalls, (std::vector<video::E_COMPARE_FUNC>{video::ECF_ALWAYS, video::ECF_LESS}));
    EXPECT_EQ(m_depth->depth, video::ECF_LESS);
}

TEST_F(CoronasTest, SizeAndColourGoThroughAttributes)
{
    CCoronasSceneNode* thin = corona("Thin");
    thin->setSize(core::dimension2d<float>(0, 3));
    // Only the zero side is replaced by 1, and the other keeps its value. The next call shows the
    // same for the height.
    EXPECT_EQ(thin->getSize(), core::dimension2d<float>(1, 3));
    thin->setSize(core::dimension2d<float>(2, 0));
    EXPECT_EQ(thin->getSize(), core::dimension2d<float>(2, 1));

    const auto out = adopt(new io::CAttributes);
    corona("Glow")->serializeAttributes(out.get(), nullptr);
    EXPECT_EQ(out->getAttributeCount(), 3u);
    EXPECT_EQ(out->getFloat("Width"), 2.0f);
    EXPECT_EQ(out->getFloat("Height"), 3.0f);
    EXPECT_EQ(out->getColor("VColor"), video::SColor(255, 255, 255, 255));

    const auto in = adopt(new io::CAttributes);
    in->addFloat("Width", 0.0f, false);
    in->addFloat("Height", 5.0f, false);
    in->addColor("VColor", video::SColor(10, 20, 30, 40), false);
    // Reading goes by the same rule as setSize(), so the stored width of 0 arrives as 1.
    thin->deserializeAttributes(in.get(), nullptr);
    EXPECT_EQ(thin->getSize(), core::dimension2d<float>(1, 5));
    EXPECT_EQ(thin->getVertices()[0].color, video::SColor(10, 20, 30, 40));
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(thin->getVertices()[i].color, video::SColor(255, 255, 255, 255));
    }
}

TEST_F(CoronasTest, TheParameterFormTakesItsOwnValues)
{
    const boost::intrusive_ptr<video::CMaterial> material = m_top->hasMaterial("mat-a");
    const auto made = adopt(new CCoronasSceneNode(m_depth.get(), 7, vector3df(1, 2, 3), material,
                                                  core::dimension2d<float>(0, 4), video::SColor(1, 2, 3, 4)));
    EXPECT_EQ(made->getID(), 7);
    EXPECT_EQ(made->getPosition(), vector3df(1, 2, 3));
    EXPECT_EQ(made->getCoronaMaterial(), material);
    // The constructor keeps a zero width as given, just as the record form does.
    EXPECT_EQ(made->getSize(), core::dimension2d<float>(0, 4));
    EXPECT_EQ(made->getRoot(), nullptr);
    EXPECT_EQ(made->getRotationOffset(), 0.0f);
    for (int i = 0; i < 4; ++i)
    {
        // The colour passed in reaches all four corners, whereas reading "VColor" from attributes
        // changes corner 0 alone.
        EXPECT_EQ(made->getVertices()[i].color, video::SColor(1, 2, 3, 4));
    }
}

} // namespace
} // namespace travik::collada::test
