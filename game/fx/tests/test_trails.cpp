// Trails without a driver: the vertex ring and quad indices each node
// writes, the gaps, the tail fade and head smoothing, hidden nodes, and the
// limits of 16-bit indices.
#include "game/fx/TrailManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using travik::core::vector3df;

class TrailTest : public ::testing::Test
{
protected:
    // A trail of length L (width 48, step 24) with one default node.
    void make(int length, bool tailFade = false, bool headSmoothing = false)
    {
        m_trail = std::make_unique<Trail>(length, nullptr, 48, 24, false, nullptr);
        m_trail->SetTailFade(tailFade);
        m_trail->SetHeadSmoothing(headSmoothing);
        m_node = new TrailSceneNode;
        m_trail->AddTrailSceneNode(m_node);
    }

    void TearDown() override
    {
        m_trail.reset();
        if (m_node != nullptr)
            m_node->drop();
    }

    // Moves the node along +z to z and updates the trail.
    void moveTo(TrailSceneNode* node, float z, std::uint8_t alpha = 255)
    {
        node->setPosition(vector3df(0.0f, 0.0f, z));
        node->updateAbsolutePosition(false);
        node->m_alpha = alpha;
        m_trail->Update();
    }
    void moveTo(float z, std::uint8_t alpha = 255) { moveTo(m_node, z, alpha); }

    int quads() const { return m_node->m_drawnIndexCount / 6; }

    std::unique_ptr<Trail> m_trail;
    TrailSceneNode* m_node = nullptr;
};

TEST_F(TrailTest, FirstUpdateWritesOnePairAndNoQuad)
{
    make(24);
    EXPECT_EQ(m_trail->GetVertices().size(), 50u);
    EXPECT_EQ(m_trail->GetIndices().size(), 144u);
    moveTo(100.0f);
    EXPECT_EQ(m_node->m_vertexWritePosition, 2);
    EXPECT_EQ(quads(), 0);
    // The sides lie half the width along the node's -X axis.
    EXPECT_FLOAT_EQ(m_trail->GetVertices()[0].x, -24.0f);
    EXPECT_FLOAT_EQ(m_trail->GetVertices()[1].x, 24.0f);
    EXPECT_FLOAT_EQ(m_trail->GetVertices()[0].u, 1.0f);
    EXPECT_FLOAT_EQ(m_trail->GetVertices()[1].u, 0.0f);
    // Closer than the minimum step: nothing.
    moveTo(123.0f);
    EXPECT_EQ(m_node->m_vertexWritePosition, 2);
    EXPECT_EQ(quads(), 0);
    moveTo(124.0f);
    EXPECT_EQ(quads(), 1);
    EXPECT_FLOAT_EQ(m_trail->GetVertices()[2].v, 1.0f);
    // The quad joins pair 0 (vertices 0, 1) to pair 1 (2, 3).
    const std::vector<std::uint16_t> first(m_node->m_indices.begin(), m_node->m_indices.begin() + 6);
    EXPECT_EQ(first, (std::vector<std::uint16_t>{2, 1, 0, 2, 3, 1}));
}

TEST_F(TrailTest, KeepsAtMostLengthQuadsAndTheOldestLeaves)
{
    make(24);
    moveTo(0.0f);
    for (int i = 1; i <= 24; ++i)
        moveTo(30.0f * static_cast<float>(i));
    EXPECT_EQ(quads(), 24);
    const std::uint16_t oldestSecond = m_node->m_indices[6];
    moveTo(30.0f * 25.0f);
    EXPECT_EQ(quads(), 24);
    // The list moved down by one quad.
    EXPECT_EQ(m_node->m_indices[0], oldestSecond);
    for (int i = 26; i < 200; ++i)
    {
        moveTo(30.0f * static_cast<float>(i));
        ASSERT_EQ(quads(), 24) << i;
        for (std::uint16_t index : m_node->m_indices)
            ASSERT_LT(index, m_node->m_vertexCapacity);
    }
    // Every quad joins the two newest pairs of its time: the last quad's
    // first index is the newest pair.
    const std::int32_t newest = (m_node->m_vertexWritePosition - 2 + 50) % 50;
    EXPECT_EQ(m_node->m_indices[138], newest);
}

TEST_F(TrailTest, InvisibleRunKeepsOneDegenerateQuadThatFadesIn)
{
    make(24);
    moveTo(0.0f, 255);
    moveTo(30.0f, 255);
    moveTo(60.0f, 0);
    EXPECT_EQ(quads(), 2);
    // Two invisible points in a row make a gap quad; later ones replace it.
    moveTo(90.0f, 0);
    EXPECT_EQ(quads(), 3);
    moveTo(120.0f, 0);
    moveTo(150.0f, 0);
    EXPECT_EQ(quads(), 3);
    const std::uint16_t* gap = &m_node->m_indices[12];
    EXPECT_EQ(gap[0], gap[2]);
    EXPECT_EQ(gap[0], gap[3]);
    EXPECT_EQ(gap[1], gap[4]);
    // The first visible point after the run fades in from alpha 0.
    moveTo(180.0f, 255);
    EXPECT_EQ(quads(), 4);
    const std::int32_t head = m_node->m_vertexWritePosition - 2;
    const std::int32_t before = head - 2;
    EXPECT_EQ(m_trail->GetVertices()[head].color.getAlpha(), 255u);
    EXPECT_EQ(m_trail->GetVertices()[before].color.getAlpha(), 0u);
}

TEST_F(TrailTest, TailFadesOutAndHeadIsSmoothed)
{
    make(4, true, true);
    moveTo(0.0f);
    for (int i = 1; i <= 10; ++i)
    {
        moveTo(100.0f * static_cast<float>(i));
        const std::int32_t c = m_node->m_vertexWritePosition;
        const std::int32_t m = m_node->m_vertexCapacity;
        // The far end of the oldest quad is transparent.
        if (quads() == 4)
        {
            EXPECT_EQ(m_trail->GetVertices()[(c + 2) % m].color.getAlpha(), 0u) << i;
            EXPECT_EQ(m_trail->GetVertices()[(c + 3) % m].color.getAlpha(), 0u) << i;
        }
        if (quads() > 2)
        {
            // The head pair is transparent and the pair before it lies at
            // most half the width (24) behind it.
            const TrailVertex& headVertex = m_trail->GetVertices()[(c - 2 + m) % m];
            const TrailVertex& previous = m_trail->GetVertices()[(c - 4 + m) % m];
            EXPECT_EQ(headVertex.color.getAlpha(), 0u) << i;
            EXPECT_FLOAT_EQ(headVertex.z - previous.z, 24.0f) << i;
        }
    }
}

TEST_F(TrailTest, HiddenNodeAddsNoIndicesButKeepsSampling)
{
    make(8);
    auto* second = new TrailSceneNode(0.25f, true);
    m_trail->AddTrailSceneNode(second);
    for (int i = 0; i < 5; ++i)
    {
        moveTo(m_node, 30.0f * static_cast<float>(i));
        moveTo(second, 30.0f * static_cast<float>(i));
    }
    EXPECT_EQ(m_trail->GatherIndices(), 48u);
    second->setVisible(false);
    EXPECT_EQ(m_trail->GatherIndices(), 24u);
    moveTo(second, 500.0f);
    EXPECT_EQ(second->m_drawnIndexCount, 30);
    EXPECT_FLOAT_EQ(second->m_vTotal, 1.25f);
    // The second node's slice starts after the first's (L + 1) x 2 vertices.
    EXPECT_EQ(second->m_vertexBase, 18);
    m_trail->RemoveTrailSceneNode(second);
    EXPECT_EQ(m_trail->GatherIndices(), 24u);
    second->drop();
}

TEST(Trails, EmptyTrailsHaveNoBuffersAndDrawNothing)
{
    Trail zeroLength(0, nullptr, 48, 24, false, nullptr);
    auto* node = new TrailSceneNode;
    zeroLength.AddTrailSceneNode(node);
    EXPECT_TRUE(zeroLength.GetVertices().empty());
    node->updateAbsolutePosition(false);
    zeroLength.Update();
    EXPECT_EQ(zeroLength.GatherIndices(), 0u);
    zeroLength.Render();
    Trail noNodes(24, nullptr, 48, 24, false, nullptr);
    EXPECT_TRUE(noNodes.GetVertices().empty());
    EXPECT_EQ(noNodes.GatherIndices(), 0u);
    node->drop();
}

// 16-bit indices reach 65536 vertices: with L = 1000 (2002 vertices a node)
// 32 nodes fit; the rest get no slice and sample nothing, and no index
// points past the array.
TEST(Trails, NodesBeyondSixteenBitIndicesGetNoSlice)
{
    Trail trail(1000, nullptr, 48, 24, false, nullptr);
    std::vector<TrailSceneNode*> nodes;
    for (int i = 0; i < 35; ++i)
    {
        nodes.push_back(new TrailSceneNode);
        trail.AddTrailSceneNode(nodes.back());
    }
    EXPECT_EQ(trail.GetVertices().size(), 32u * 2002u);
    for (int step = 0; step < 3; ++step)
    {
        for (TrailSceneNode* node : nodes)
        {
            node->setPosition(vector3df(0.0f, 0.0f, 50.0f * static_cast<float>(step)));
            node->updateAbsolutePosition(false);
        }
        trail.Update();
    }
    EXPECT_EQ(nodes[31]->m_drawnIndexCount, 12);
    EXPECT_EQ(nodes[32]->m_drawnIndexCount, 0);
    const std::uint32_t count = trail.GatherIndices();
    EXPECT_EQ(count, 32u * 12u);
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_LT(trail.GetIndices()[i], trail.GetVertices().size());
    trail.RemoveTrailSceneNode(nodes[0]);
    for (TrailSceneNode* node : nodes)
        node->drop();
}

TEST(Trails, ManagerRemovesOnlyItsOwnTrails)
{
    TrailManager manager;
    Trail* skid = manager.AddTrail(24, nullptr, 48, 24, TRAIL_SKIDMARK, false);
    Trail* nitro = manager.AddTrail(16, nullptr, 60, 32, TRAIL_NITRO, true);
    EXPECT_EQ(manager.AddTrail(16, nullptr, 60, 32, static_cast<TRAIL_TYPE>(5), true), nullptr);
    Trail stranger(4, nullptr, 48, 24, false, nullptr);
    manager.RemoveTrail(&stranger);
    EXPECT_EQ(manager.GetTrails(TRAIL_SKIDMARK).size(), 1u);
    EXPECT_EQ(manager.GetTrails(TRAIL_NITRO).size(), 1u);
    manager.RemoveTrail(skid);
    EXPECT_TRUE(manager.GetTrails(TRAIL_SKIDMARK).empty());
    EXPECT_EQ(manager.GetTrails(TRAIL_NITRO).front(), nitro);
}

TEST(Trails, PremultipliedColours)
{
    TrailSceneNode node;
    node.m_red = 200;
    node.m_green = 100;
    node.m_blue = 255;
    node.m_alpha = 128;
    node.m_premultiplied = true;
    const travik::video::SColor c = node.GetEffectiveColor(false);
    // 200 x 128 / 255 = 100.39, 100 x 128 / 255 = 50.2, 255 x 128 / 255 = 128.
    EXPECT_EQ(c.getRed(), 100u);
    EXPECT_EQ(c.getGreen(), 50u);
    EXPECT_EQ(c.getBlue(), 128u);
    EXPECT_EQ(c.getAlpha(), 128u);
    EXPECT_EQ(node.GetEffectiveColor(true).getRed(), 0u);
    node.m_premultiplied = false;
    EXPECT_EQ(node.GetEffectiveColor(true).getRed(), 200u);
    EXPECT_EQ(node.GetEffectiveColor(true).getAlpha(), 0u);
}

} // namespace
