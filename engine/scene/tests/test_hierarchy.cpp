/*
 * Checks who owns a scene node and who hears about it as nodes are added, moved, removed and
 * destroyed. The fixture builds a root with three children that only the root references, and
 * nodes given the shared journal write their callbacks and deletions to it, so a test can assert
 * that a node died, and when. Reference counts tell whether a parent, selector or animator binding
 * took or released its share. A node deleted by a removal leaves its raw pointer dangling, so
 * tests that look at a node afterwards grab it first.
 */
#include "engine/scene/tests/SceneTestSupport.h"

using namespace scenetest;

namespace
{

std::vector<std::string> childNames(const ISceneNode* node)
{
    std::vector<std::string> names;
    for (const ISceneNode& child : node->getChildren())
    {
        names.emplace_back(child.getName());
    }
    return names;
}

// A parent with three children a, b, c, each held only by the parent.
class Hierarchy : public ::testing::Test
{
protected:
    // The journal is cleared last, so each test sees only what it causes itself.
    void SetUp() override
    {
        root = new TestNode("root", &journal);
        a = attach(root, "a", &journal);
        b = attach(root, "b", &journal);
        c = attach(root, "c", &journal);
        journal.clear();
    }
    // Dropping the root also deletes the children it still holds. It must happen here, while the
    // journal they write to still exists.
    void TearDown() override { root->drop(); }

    std::vector<std::string> journal;
    TestNode* root = nullptr;
    ISceneNode* a = nullptr;
    ISceneNode* b = nullptr;
    ISceneNode* c = nullptr;
};

TEST_F(Hierarchy, ParentHoldsTheOnlyReferenceAndReAddingMovesToTheEnd)
{
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(root->getChildren().size(), 3u);
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(a->getParent(), root);
    EXPECT_NE(a->getFlags() & 0x040u, 0u);

    // Adding a child to the parent it already has is a move, not a second entry: the order changes
    // and the count stays at 1. The node must survive the moment between leaving and entering the
    // list.
    root->addChild(a);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(a->getReferenceCount(), 1);

    // Moving under a sibling releases the old parent's reference.
    b->addChild(c);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(c->getParent(), b);
    EXPECT_EQ(c->getReferenceCount(), 1);
    EXPECT_TRUE(journal.empty());
}

TEST_F(Hierarchy, NullSelfAndAncestorsAreRefusedSoNoCycleForms)
{
    TestNode* grandChild = attach(a, "g", &journal);

    // The root is two levels above g, so looking at the direct parent alone would not catch this
    // call.
    grandChild->addChild(root);
    grandChild->addChild(a);
    grandChild->addChild(grandChild);
    grandChild->addChild(nullptr);
    EXPECT_TRUE(grandChild->getChildren().empty());
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(a->getParent(), root);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "b", "c"}));
    // The walks still end.
    root->onAnimate(0);
    // One entry for each of root, a, b, c and g; a cycle would keep the walk from ending.
    EXPECT_EQ(journal.size(), 5u);
}

TEST_F(Hierarchy, RemovalReleasesAndDeletesWhenTheParentHeldTheLastReference)
{
    EXPECT_FALSE(root->removeChild(nullptr));
    auto* stranger = new TestNode("s", &journal);
    EXPECT_FALSE(root->removeChild(stranger));
    stranger->drop();
    journal.clear();

    // The extra reference keeps b alive through the removal, so its cleared parent and list hook
    // can be read. The drop that follows is then the last one and deletes it.
    b->grab();
    EXPECT_TRUE(root->removeChild(b));
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_FALSE(b->is_linked());
    EXPECT_TRUE(journal.empty());
    b->drop();
    EXPECT_EQ(journal, (std::vector<std::string>{"delete b"}));

    journal.clear();
    // Only the root held a, so this call deletes the node it is made on, and a must not be used
    // afterwards.
    a->remove();
    EXPECT_EQ(journal, (std::vector<std::string>{"delete a"}));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"c"}));
    EXPECT_EQ(root->getChildren().size(), 1u);

    journal.clear();
    // A node without a parent is left alone; a release here would take the reference that TearDown
    // drops.
    root->remove();
    EXPECT_TRUE(journal.empty());
}

TEST_F(Hierarchy, ManagerHearsOfAddChildAndRemoveAllOnly)
{
    FakeSceneManager manager;
    root->setSceneManager(&manager);
    // Children are told before their parent.
    EXPECT_EQ(journal, (std::vector<std::string>{"manager a", "manager b", "manager c", "manager root"}));
    EXPECT_EQ(c->getSceneManager(), &manager);

    TestNode* d = attach(root, "d");
    EXPECT_EQ(d->getSceneManager(), &manager);
    EXPECT_EQ(manager.hierarchyChanges, 1);

    // Kept alive: a dying node empties its own child list, which is heard.
    d->grab();
    a->grab();
    root->removeChild(d);
    a->remove();
    EXPECT_EQ(manager.hierarchyChanges, 1);
    // Removal does not clear the manager, which is why the later death of d can still be heard.
    EXPECT_EQ(d->getSceneManager(), &manager);
    d->drop();
    EXPECT_EQ(manager.hierarchyChanges, 2);
    // The death of a brings the count to 3; b, c and the root's own notice make it 6 below.
    a->drop();

    // b and c die on the way (one each), then the root's own notice.
    root->removeAll();
    EXPECT_EQ(manager.hierarchyChanges, 6);
    EXPECT_TRUE(root->getChildren().empty());
    // The manager is a local and is gone before TearDown destroys the root, whose death would
    // otherwise notify it.
    root->setSceneManager(nullptr);
}

TEST_F(Hierarchy, DyingNodeReleasesChildrenSelectorAndAnimators)
{
    auto* selector = new FakeSelector;
    a->setTriangleSelector(selector);
    a->setTriangleSelector(selector);
    // One reference from the test and one from the node: setting the same selector again must not
    // add another.
    EXPECT_EQ(selector->getReferenceCount(), 2);
    auto* animator = new RecordingAnimator("x");
    auto* bound = new RecordingAnimator("y");
    a->addAnimator(animator);
    a->addBindedAnimator(bound);
    a->addBindedAnimator(bound);
    // Adding a bound animator twice also keeps one reference. Unlike addAnimator, this call does
    // not trigger a bind.
    EXPECT_EQ(bound->getReferenceCount(), 2);
    EXPECT_EQ(animator->binds, 1);
    EXPECT_EQ(bound->binds, 0);

    a->remove();
    // Every count is back to the test's own reference, and each animator was unbound once.
    EXPECT_EQ(selector->getReferenceCount(), 1);
    EXPECT_EQ(animator->getReferenceCount(), 1);
    EXPECT_EQ(animator->unbinds, 1);
    EXPECT_EQ(bound->unbinds, 1);
    EXPECT_EQ(bound->getReferenceCount(), 1);
    selector->drop();
    animator->drop();
    bound->drop();
}

TEST_F(Hierarchy, AnimatorThatRemovesItselfWhenUnboundIsReleasedOnce)
{
    auto* bound = new RecordingAnimator("y", &journal);
    // The callback re-enters the dying node and removes the animator from the very list being
    // released.
    bound->onUnbindNode = [bound](ISceneNode* node) { node->removeBindedAnimator(bound); };
    auto* own = new RecordingAnimator("z", &journal);
    own->onUnbindNode = [own](ISceneNode* node) { node->removeAnimator(own); };
    a->addBindedAnimator(bound);
    a->addAnimator(own);
    // With the test's references gone, the node holds the last ones, so a double release would hit
    // a deleted animator.
    bound->drop();
    own->drop();

    a->remove();
    EXPECT_EQ(journal, (std::vector<std::string>{"delete y", "delete z", "delete a"}));
}

} // namespace
