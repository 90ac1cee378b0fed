/*
 * Pins the order in which onAnimate and onUpdateTime visit a tree, and how long nodes and
 * animators live when an animator changes the tree from inside the walk. Nodes and animators
 * append their visits and deletions to one shared journal, which most tests compare whole with an
 * expected list. Whatever the walk currently stands on stays alive until its own visit ends, while
 * anything else that loses its last reference is deleted at once. The last test repeats the walks
 * on a chain of 100000 levels.
 */
#include "engine/scene/tests/SceneTestSupport.h"

using namespace scenetest;

namespace
{

// root -> a -> a1, root -> b; every node held only by its parent.
class Walks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = new TestNode("root", &journal);
        a = attach(root, "a");
        a1 = attach(a, "a1");
        b = attach(root, "b");
        journal.clear();
    }
    // Dropping the root releases the whole tree. Its nodes still write their deletions to the
    // journal, which as a member of the fixture outlives this call.
    void TearDown() override { root->drop(); }

    TestNode* attach(ISceneNode* parent, const char* tag) { return scenetest::attach(parent, tag, &journal); }
    // Leaves the node holding the only reference. The returned pointer is borrowed and dangles
    // once the animator's last binding is removed.
    RecordingAnimator* animate(ISceneNode* node, const char* tag)
    {
        auto* animator = new RecordingAnimator(tag, &journal);
        node->addAnimator(animator);
        animator->drop();
        return animator;
    }

    std::vector<std::string> journal;
    TestNode* root = nullptr;
    TestNode* a = nullptr;
    TestNode* a1 = nullptr;
    TestNode* b = nullptr;
};

TEST_F(Walks, AnimatorsRunOncePerFrameBeforeTheChildrenInListOrder)
{
    animate(a, "x");
    animate(a, "y");
    animate(b, "z");
    root->onAnimate(40);
    EXPECT_EQ(journal, (std::vector<std::string>{"animate root", "animate a", "run x", "run y", "animate a1",
                                                 "animate b", "run z"}));
}

TEST_F(Walks, AnimatorAddedTwiceRunsTwiceAndNeedsTwoRemovals)
{
    RecordingAnimator* x = animate(a, "x");
    a->addAnimator(x);
    // Each add is a binding with its own reference: two runs in the first frame, one more after a
    // single removal (2 + 1 = 3), and deletion only with the second removal.
    EXPECT_EQ(x->binds, 2);
    root->onAnimate(1);
    EXPECT_EQ(x->animations, 2);
    EXPECT_EQ(x->lastTime, 1u);
    a->removeAnimator(x);
    root->onAnimate(2);
    EXPECT_EQ(x->animations, 3);
    a->removeAnimator(x);
    EXPECT_EQ(journal.back(), "delete x");
    a->removeAnimator(x); // no longer there: ignored
}

TEST_F(Walks, InvisibleSubtreesAreSkippedAndBoundAnimatorsNeverRun)
{
    RecordingAnimator* x = animate(a1, "x");
    auto* bound = new RecordingAnimator("bound");
    b->addBindedAnimator(bound);
    bound->drop();
    a->setVisible(false);
    // a itself is still called, which puts its entry in the journal; being hidden it stops there,
    // so a1 and its animator are not reached.
    root->onAnimate(5);
    EXPECT_EQ(journal, (std::vector<std::string>{"animate root", "animate a", "animate b"}));
    EXPECT_EQ(x->animations, 0);
    // The counter can be read after the drop above because b still holds the animator.
    EXPECT_EQ(bound->animations, 0);

    // Animated also while hidden once 0x400 is cleared.
    a->setFlags(a->getFlags() & ~ISceneNode::ESNF_ANIMATE_ONLY_VISIBLE);
    root->onAnimate(6);
    EXPECT_EQ(x->animations, 1);

    // Without the animated flag, nothing below is visited.
    journal.clear();
    root->setFlags(root->getFlags() & ~ISceneNode::ESNF_ANIMATED);
    root->onAnimate(7);
    EXPECT_EQ(journal, (std::vector<std::string>{"animate root"}));
}

TEST_F(Walks, UpdateTimeSkipsInvisibleNodesWhateverTheirFlags)
{
    RecordingAnimator* x = animate(a1, "x");
    RecordingAnimator* z = animate(b, "z");
    a->setFlags(a->getFlags() & ~ISceneNode::ESNF_ANIMATE_ONLY_VISIBLE);
    a->setVisible(false);
    // A time update must leave the flag word as it is and must not count as an animation, although
    // both kinds of call store the time they were given.
    const std::uint32_t flagsBefore = b->getFlags();
    root->onUpdateTime(99);
    EXPECT_EQ(journal, (std::vector<std::string>{"time root", "time a", "time b"}));
    EXPECT_EQ(x->timeUpdates, 0);
    EXPECT_EQ(z->timeUpdates, 1);
    EXPECT_EQ(z->animations, 0);
    EXPECT_EQ(z->lastTime, 99u);
    EXPECT_EQ(b->getFlags(), flagsBefore);
}

TEST_F(Walks, NodeRemovingItselfMidWalkLivesUntilItsVisitEnds)
{
    RecordingAnimator* x = animate(a, "x");
    // Takes away the parent's reference to a while a is being visited, so only the walk keeps it
    // alive. The fixture's a and a1 dangle once the frame is over.
    x->onAnimateNode = [](ISceneNode* node) { node->remove(); };
    animate(a, "y");
    root->onAnimate(1);
    // a finishes its own visit (y and a1 still run), then dies, its animators
    // unbound first; b is still visited.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"animate root", "animate a", "run x", "run y", "animate a1",
                                        "delete x", "delete y", "delete a", "delete a1", "animate b"}));
}

TEST_F(Walks, RemovingTheNextSiblingMidWalkMovesTheWalkOn)
{
    auto* c = attach(root, "c");
    RecordingAnimator* x = animate(a, "x");
    // b is not being visited yet, so it dies inside this call, before a1 has its turn. The walk
    // must then step to c rather than to a sibling it noted earlier.
    x->onAnimateNode = [this](ISceneNode*) { b->remove(); };
    root->onAnimate(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"animate root", "animate a", "run x", "delete b",
                                                 "animate a1", "animate c"}));
    EXPECT_EQ(c->getParent(), root);
}

TEST_F(Walks, AnimatorRemovingItselfOrTheNextAnimatorMidWalk)
{
    RecordingAnimator* x = animate(a, "x");
    RecordingAnimator* y = animate(a, "y");
    animate(a, "z");
    x->onAnimateNode = [x, y](ISceneNode* node)
    {
        // This closure is stored in x, so x has to survive until the call returns. That is why y,
        // removed second, is deleted first.
        node->removeAnimator(x);
        node->removeAnimator(y);
    };
    root->onAnimate(1);
    EXPECT_EQ(journal, (std::vector<std::string>{"animate root", "animate a", "run x", "delete y", "delete x",
                                                 "run z", "animate a1", "animate b"}));
    EXPECT_EQ(a->getAnimators().size(), 1u);

    // Removing every animator from inside the walk ends it.
    journal.clear();
    RecordingAnimator* w = animate(b, "w");
    animate(b, "v");
    // Here v goes at once and never runs, while w lasts until its own call is over.
    w->onAnimateNode = [](ISceneNode* node) { node->removeAnimators(); };
    b->onAnimate(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"animate b", "run w", "delete v", "delete w"}));
}

TEST_F(Walks, RemoveAllMidWalkEndsTheWalk)
{
    RecordingAnimator* x = animate(a1, "x");
    // Cuts only the root's own children loose, so b dies at once. a1 remains a child of a and dies
    // through it, its animator first.
    x->onAnimateNode = [this](ISceneNode*) { root->removeAll(); };
    root->onAnimate(1);
    // a and a1 stay alive to the end of their visits.
    EXPECT_EQ(journal, (std::vector<std::string>{"animate root", "animate a", "animate a1", "run x",
                                                 "delete b", "delete a", "delete x", "delete a1"}));
    EXPECT_TRUE(root->getChildren().empty());
}

TEST_F(Walks, AnimatorMovingItsNodeUnderALaterSiblingRunsOncePerFrame)
{
    RecordingAnimator* x = animate(a, "x");
    x->onAnimateNode = [this](ISceneNode* node)
    {
        // Moves the node in the first frame only; in the second one its parent is already b.
        if (node->getParent() == root)
        {
            b->addChild(node);
        }
    };
    root->onAnimate(1);
    EXPECT_EQ(x->animations, 1);
    EXPECT_EQ(a->getParent(), b);
    // b is visited after a has become its child, yet a does not appear a second time.
    EXPECT_EQ(journal, (std::vector<std::string>{"animate root", "animate a", "run x", "animate a1",
                                                 "animate b"}));
    // The next frame runs it again, once, in its new place.
    root->onAnimate(2);
    EXPECT_EQ(x->animations, 2);
}

// A chain far deeper than any call stack could recurse through: every walk,
// look-up, copy and the destruction must go without recursion.
TEST(DeepChain, EveryWalkCopyAndLookupHandlesAHundredThousandLevels)
{
    constexpr int kDepth = 100000;
    auto* root = new TestNode("root");
    std::vector<std::string> journal;
    ISceneNode* bottom = root;
    ISceneNode* middle = nullptr;
    for (int level = 1; level < kDepth; ++level)
    {
        TestNode* node = attach(bottom, level == kDepth - 1 ? "bottom" : "link");
        node->setPosition(1, 0, 0);
        bottom = node;
        // Remembers the node at level 50000, whose lower half of the chain is cut off at the end.
        middle = level == kDepth / 2 ? node : middle;
    }
    auto* animator = new RecordingAnimator("x", &journal);
    bottom->addAnimator(animator);
    animator->drop();

    root->updateAbsolutePosition(true);
    // Each level below the root adds 1 to x, which gives 99999, a whole number that a float holds
    // exactly.
    EXPECT_EQ(bottom->getAbsolutePosition().x, static_cast<float>(kDepth - 1));
    root->onAnimate(5);
    root->onUpdateTime(6);
    EXPECT_EQ(animator->animations, 1);
    EXPECT_EQ(animator->timeUpdates, 1);

    FakeSceneManager manager;
    root->setSceneManager(&manager);
    EXPECT_EQ(bottom->getSceneManager(), &manager);
    root->setNodeHierarchyAsShadowCaster(true);

    // The search ignores case, and its target is the deepest node, so the whole chain has to be
    // searched.
    EXPECT_EQ(root->getSceneNodeFromName("BOTTOM"), bottom);
    EXPECT_EQ(root->getSceneNodeFromName("absent"), nullptr);
    ISceneNode::NodeArray all;
    root->getSceneNodesFromType(ESNT_ANY, all);
    // The root counts as well: 1 + 99999 links.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kDepth));

    ISceneNode* copy = root->clone();
    ASSERT_NE(copy, nullptr);
    // Starts at 1 for the copied root, since the loop counts only the steps down.
    int copyDepth = 1;
    const ISceneNode* copyBottom = copy;
    while (!copyBottom->getChildren().empty())
    {
        copyBottom = &copyBottom->getChildren().front();
        ++copyDepth;
    }
    EXPECT_EQ(copyDepth, kDepth);
    EXPECT_STREQ(copyBottom->getName(), "bottom");
    EXPECT_EQ(copyBottom->getAnimators().size(), 1u);
    copy->drop();

    // A node far down leaves the tree while the walk is inside it: the walk
    // keeps it to the end of its subtree, which then goes with it.
    auto* leaver = new RecordingAnimator("leaver");
    leaver->onAnimateNode = [](ISceneNode* node) { node->remove(); };
    middle->addAnimator(leaver);
    leaver->drop();
    // Drops the entries of the earlier frame, so that only the last walk is compared.
    journal.clear();
    root->onAnimate(7);
    // The animator at the bottom still runs after its ancestor has left the tree, and is deleted
    // when the walk lets that ancestor go.
    EXPECT_EQ(journal, (std::vector<std::string>{"run x", "delete x"}));
    root->drop();
}

} // namespace
