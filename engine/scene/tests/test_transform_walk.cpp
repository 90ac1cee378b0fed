// The recursive world-transform update over trees that mix plain nodes with
// nodes whose class overrides the transform functions, while the trees are
// reshaped between and during updates. GLM products over each node's parent
// chain are the reference.
#include "engine/scene/tests/SceneTestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace scenetest;

namespace
{

using core::matrix4;
using core::quaternion;
using core::vector3df;

const glm::mat4 kShift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 100.0f));
const glm::mat4 kFixedLocal = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f));

// Answers its children (and everyone else) a world matrix moved by kShift.
class CShiftedNode : public CEmptySceneNode
{
public:
    CShiftedNode() : CEmptySceneNode(1) {}
    const matrix4& getAbsoluteTransformation() const override
    {
        m_answer = fromGlm(kShift * toGlm(ISceneNode::getAbsoluteTransformation()));
        return m_answer;
    }

private:
    mutable matrix4 m_answer;
};

// Ignores its position, rotation and scale: its local matrix is kFixedLocal.
// Its base class takes the plain update, so only the exact class tells.
class CFixedLocalNode : public CEmptySceneNode
{
public:
    CFixedLocalNode() : CEmptySceneNode(2), m_local(fromGlm(kFixedLocal)) {}
    const matrix4& getRelativeTransformation() const override { return m_local; }

private:
    matrix4 m_local;
};

// Counts its own updates and, when armed, removes a node from inside one.
class CUpdateHookNode : public CEmptySceneNode
{
public:
    CUpdateHookNode() : CEmptySceneNode(3) {}
    void updateAbsolutePosition(bool recursive) override
    {
        ++updates;
        if (removeOnUpdate != nullptr)
        {
            ISceneNode* victim = removeOnUpdate;
            removeOnUpdate = nullptr;
            victim->remove();
        }
        CEmptySceneNode::updateAbsolutePosition(recursive);
    }
    int updates = 0;
    ISceneNode* removeOnUpdate = nullptr;
};

ISceneNode* makeNode(int kind)
{
    switch (kind)
    {
    case 1:
        return new CShiftedNode();
    case 2:
        return new CFixedLocalNode();
    case 3:
        return new CUpdateHookNode();
    default:
        return new CEmptySceneNode(0);
    }
}

ISceneNode* attachNew(ISceneNode* parent, int kind)
{
    ISceneNode* node = makeNode(kind);
    parent->addChild(node);
    node->drop();
    return node;
}

glm::mat4 expectedLocal(const ISceneNode* node)
{
    if (dynamic_cast<const CFixedLocalNode*>(node) != nullptr)
    {
        return kFixedLocal;
    }
    return glmLocal(node->getPosition(), node->getRotation(), node->getScale());
}

void collectSubtree(ISceneNode* top, std::vector<ISceneNode*>& out)
{
    std::vector<ISceneNode*> pending{top};
    while (!pending.empty())
    {
        ISceneNode* node = pending.back();
        pending.pop_back();
        out.push_back(node);
        for (const ISceneNode& child : node->getChildren())
        {
            pending.push_back(const_cast<ISceneNode*>(&child));
        }
    }
}

// Every node of the tree against the world matrix its own update must
// leave, built top-down from the locals with GLM.
void expectAllWorlds(ISceneNode* root, const char* when)
{
    SCOPED_TRACE(when);
    struct SPending
    {
        const ISceneNode* node;
        glm::mat4 parentAnswer;
    };
    std::vector<SPending> pending{{root, glm::mat4(1.0f)}};
    while (!pending.empty())
    {
        const SPending next = pending.back();
        pending.pop_back();
        const glm::mat4 expected = next.parentAnswer * expectedLocal(next.node);
        const matrix4& actual = next.node->ISceneNode::getAbsoluteTransformation();
        bool near = true;
        for (int i = 0; i < 16; ++i)
        {
            const float want = expected[i / 4][i % 4];
            near = near && std::abs(actual[i] - want) <= 1e-4f * std::max(1.0f, std::abs(want));
        }
        if (!near)
        {
            expectMatrixNear(actual, expected, 0.0f);
            return;
        }
        const bool shifted = dynamic_cast<const CShiftedNode*>(next.node) != nullptr;
        for (const ISceneNode& child : next.node->getChildren())
        {
            pending.push_back({&child, shifted ? kShift * expected : expected});
        }
    }
}

class TransformWalk : public ::testing::Test
{
protected:
    void SetUp() override { ISceneNode::resetXFormDebugCounters(); }
};

// Random trees of every kind of node, moved, reshaped, pruned and regrown
// between updates; the update right after a reshape and the repeated ones
// of an unchanged shape must all agree with the reference.
TEST_F(TransformWalk, MixedTreesMatchGlmThroughReshapesRemovalsAndRepeats)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> offset(-3.0f, 3.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.5f, 1.5f);
    std::uniform_int_distribution<int> kindOf(0, 9);
    // Mostly plain nodes, as in real scenes.
    const auto randomKind = [&] { return std::max(0, kindOf(rng) - 6); };

    ISceneNode* root = new CEmptySceneNode(0);
    std::vector<ISceneNode*> nodes{root};
    for (int i = 0; i < 300; ++i)
    {
        nodes.push_back(attachNew(nodes[std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(rng)],
                                  randomKind()));
    }
    const auto pick = [&] { return nodes[std::uniform_int_distribution<std::size_t>(1, nodes.size() - 1)(rng)]; };
    const auto moveSome = [&]
    {
        for (int i = 0; i < 20; ++i)
        {
            ISceneNode* node = pick();
            node->setPosition(vector3df(offset(rng), offset(rng), offset(rng)));
            node->setRotation(quaternion(unit(rng), unit(rng), unit(rng), unit(rng) + 2.0f).normalize());
            node->setScale(vector3df(size(rng), size(rng), size(rng)));
        }
    };

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        // Reshape: move subtrees (refused when it would form a cycle),
        // remove some and grow new nodes, which reuse released entries.
        for (int i = 0; i < 10; ++i)
        {
            pick()->addChild(pick());
        }
        for (int i = 0; i < 3; ++i)
        {
            std::vector<ISceneNode*> gone;
            ISceneNode* victim = pick();
            collectSubtree(victim, gone);
            if (gone.size() > 40)
            {
                continue;
            }
            victim->remove();
            std::erase_if(nodes, [&](ISceneNode* n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
            for (std::size_t k = 0; k < gone.size(); ++k)
            {
                nodes.push_back(attachNew(pick(), randomKind()));
            }
        }
        moveSome();
        root->updateAbsolutePosition(true);
        expectAllWorlds(root, "after a reshape");
        // The same shape again: once while its order is recorded, then
        // twice from the recorded order.
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            moveSome();
            root->setPosition(offset(rng), 0.0f, 0.0f);
            root->updateAbsolutePosition(true);
            expectAllWorlds(root, "shape unchanged");
        }
    }
    root->drop();
}

// A subtree moved under a parent that did not change since the last update
// is recomputed, children included, from its new parent; so is one moved
// under a parent that changes too.
TEST_F(TransformWalk, SubtreeMovedUnderAStillParentFollowsIt)
{
    // root -> a -> b -> c, root -> d (scale 2).
    ISceneNode* root = new CEmptySceneNode(0);
    ISceneNode* a = attachNew(root, 0);
    ISceneNode* b = attachNew(a, 0);
    ISceneNode* c = attachNew(b, 0);
    ISceneNode* d = attachNew(root, 0);
    a->setPosition(1, 0, 0);
    b->setPosition(0, 0, 1);
    c->setPosition(1, 1, 1);
    d->setPosition(0, 10, 0);
    d->setScale(vector3df(2, 2, 2));
    for (int i = 0; i < 3; ++i)
    {
        root->updateAbsolutePosition(true);
    }
    // Clears every "world changed" flag: nothing below is dirty any more.
    root->onAnimate(0);
    EXPECT_EQ(d->getFlags() & ISceneNode::ESNF_ABSOLUTE_CHANGED, 0u);
    EXPECT_EQ(c->getAbsolutePosition(), vector3df(2, 1, 2));

    d->addChild(b);
    ISceneNode::resetXFormDebugCounters();
    root->updateAbsolutePosition(true);
    EXPECT_EQ(b->getAbsolutePosition(), vector3df(0, 10, 2));
    EXPECT_EQ(c->getAbsolutePosition(), vector3df(2, 12, 4));
    EXPECT_EQ(ISceneNode::AbsoluteUpdate, 2u);

    // Moved again, now under a parent that moves in the same update and
    // came after it in the tree before.
    d->addChild(c);
    d->setPosition(0, 20, 0);
    ISceneNode::resetXFormDebugCounters();
    root->updateAbsolutePosition(true);
    EXPECT_EQ(c->getAbsolutePosition(), vector3df(2, 22, 2));
    EXPECT_EQ(b->getAbsolutePosition(), vector3df(0, 20, 2));
    EXPECT_EQ(ISceneNode::AbsoluteUpdate, 3u);
    root->drop();
}

// A released entry that a new node took over must not be walked as part of
// the tree its old node left, nor keep that tree's order alive.
TEST_F(TransformWalk, ReusedEntryOfARemovedNodeBelongsToItsNewNodeOnly)
{
    ISceneNode* tree = new CEmptySceneNode(0);
    ISceneNode* other = new CEmptySceneNode(0);
    other->setPosition(0, 50, 0);
    ISceneNode* kept = attachNew(tree, 0);
    ISceneNode* leaving = attachNew(tree, 0);
    attachNew(leaving, 0);
    kept->setPosition(1, 0, 0);
    for (int i = 0; i < 3; ++i)
    {
        tree->updateAbsolutePosition(true);
    }
    const matrix4* leavingEntry = &leaving->getAbsoluteTransformation();
    tree->removeChild(leaving);

    // New nodes take the free entries of lowest place; earlier releases may
    // come first.
    ISceneNode* fresh = nullptr;
    for (int i = 0; i < 100000 && fresh == nullptr; ++i)
    {
        ISceneNode* made = attachNew(other, 0);
        fresh = &made->getAbsoluteTransformation() == leavingEntry ? made : nullptr;
    }
    ASSERT_NE(fresh, nullptr);
    ISceneNode* fresh2 = attachNew(fresh, 0);
    fresh->setPosition(0, 0, 3);
    other->updateAbsolutePosition(true);

    tree->setPosition(5, 0, 0);
    ISceneNode::resetXFormDebugCounters();
    for (int i = 0; i < 3; ++i)
    {
        tree->updateAbsolutePosition(true);
    }
    // The moved root and its one child, then the child alone twice.
    EXPECT_EQ(ISceneNode::AbsoluteUpdate, 4u);
    EXPECT_EQ(kept->getAbsolutePosition(), vector3df(6, 0, 0));
    EXPECT_EQ(fresh->getAbsolutePosition(), vector3df(0, 50, 3));
    EXPECT_EQ(fresh2->getAbsolutePosition(), vector3df(0, 50, 3));
    tree->drop();
    other->drop();
}

// An override that removes a node of the tree during its own update: the
// walk goes on with the next node still in the tree, on the first update
// of a shape and on one that reads the recorded order.
TEST_F(TransformWalk, OverrideRemovingNodesMidWalkLeavesTheRestCorrect)
{
    for (const int updatesBefore : {0, 2})
    {
        SCOPED_TRACE(updatesBefore);
        // root -> hook, root -> next (-> grandchild), root -> last.
        ISceneNode* root = new CEmptySceneNode(0);
        auto* hook = static_cast<CUpdateHookNode*>(attachNew(root, 3));
        ISceneNode* next = attachNew(root, 0);
        attachNew(next, 0)->setPosition(0, 1, 0);
        ISceneNode* last = attachNew(root, 0);
        last->setPosition(0, 0, 7);
        for (int i = 0; i < updatesBefore; ++i)
        {
            root->updateAbsolutePosition(true);
        }
        hook->removeOnUpdate = next;
        root->setPosition(2, 0, 0);
        root->updateAbsolutePosition(true);
        EXPECT_EQ(root->getChildren().size(), 2u);
        EXPECT_EQ(last->getAbsolutePosition(), vector3df(2, 0, 7));
        EXPECT_EQ(hook->updates, updatesBefore + 1);
        root->drop();
    }
}

// Chains far deeper than the call stack allows, with overriding nodes at
// every other level, so that the update alternates between the plain walk
// and the nodes' own updates.
TEST_F(TransformWalk, DeepMixedChainUpdatesWithoutRecursion)
{
    constexpr int kDepth = 50000;
    ISceneNode* root = new CEmptySceneNode(0);
    ISceneNode* bottom = root;
    for (int level = 1; level < kDepth; ++level)
    {
        bottom = attachNew(bottom, level % 2 == 0 ? 3 : 0);
        bottom->setPosition(1, 0, 0);
    }
    for (int i = 0; i < 3; ++i)
    {
        root->setPosition(static_cast<float>(i), 0, 0);
        root->updateAbsolutePosition(true);
        EXPECT_EQ(bottom->getAbsolutePosition().x, static_cast<float>(kDepth - 1 + i));
    }
    root->drop();
}

} // namespace
