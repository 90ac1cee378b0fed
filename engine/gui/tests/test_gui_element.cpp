// The element base: geometry, hit testing, the tree and tab-order search.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/io/attributes/CAttributes.h"

namespace travik::gui::test
{
namespace
{

// A bare element of the tree, its own creator reference dropped when it has
// a parent to keep it.
IGUIElement* make(IGUIElement* parent, const recti& rectangle, std::int32_t id = -1)
{
    auto* element = new CRecordingElement(nullptr, parent, id, rectangle);
    if (parent != nullptr)
    {
        element->drop();
    }
    // With a parent, the caller gets a borrowed pointer that lives as long as the tree holds it.
    // Without one, the creator's reference is still open and the caller must drop the element
    // itself.
    return element;
}

// One row of the table: the alignment of the child's left and right edges, the change in the
// parent's width, and the child's rectangle afterwards.
struct SAlignCase
{
    const char* name;
    EGUI_ALIGNMENT left;
    EGUI_ALIGNMENT right;
    std::int32_t growBy;
    recti expected;
};

// A child at (20, 10, 40, 30) in a 100 x 100 parent whose width changes.
TEST(GuiElementGeometry, EdgesFollowTheirAlignment)
{
    const SAlignCase cases[] = {
        {"upperLeft keeps its place", EGUIA_UPPERLEFT, EGUIA_UPPERLEFT, 10, {20, 10, 40, 30}},
        {"lowerRight moves by the growth", EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, 10, {30, 10, 50, 30}},
        {"center moves by half", EGUIA_CENTER, EGUIA_CENTER, 10, {25, 10, 45, 30}},
        {"center truncates 9 to 4", EGUIA_CENTER, EGUIA_CENTER, 9, {24, 10, 44, 30}},
        {"center truncates -9 to -4", EGUIA_CENTER, EGUIA_CENTER, -9, {16, 10, 36, 30}},
        {"left fixed, right follows", EGUIA_UPPERLEFT, EGUIA_LOWERRIGHT, 10, {20, 10, 50, 30}},
    };
    for (const SAlignCase& c : cases)
    {
        // Each case builds its own parent, so the growth of one case does not add to the next. The
        // parent sits at (0, 0), which is why one expected rectangle serves for both the relative
        // and the absolute position.
        IGUIElement* parent = make(nullptr, {0, 0, 100, 100});
        IGUIElement* child = make(parent, {20, 10, 40, 30});
        child->setAlignment(c.left, c.right, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
        // Height stays at 100 and the top and bottom edges are upperLeft, so x alone can change.
        // For a centred child and a growth of 9, 9 / 2 gives 4 and the edges go from 20 and 40 to
        // 24 and 44; for -9 the half is -4, giving 16 and 36.
        parent->setRelativePosition({0, 0, 100 + c.growBy, 100});
        EXPECT_EQ(child->getRelativePosition(), c.expected) << c.name;
        EXPECT_EQ(child->getAbsolutePosition(), c.expected) << c.name;
        parent->drop();
    }
}

TEST(GuiElementGeometry, ScaleEdgesFollowTheParentsWidth)
{
    IGUIElement* parent = make(nullptr, {0, 0, 100, 100});
    IGUIElement* child = make(parent, {0, 0, 10, 10});
    child->setAlignment(EGUIA_SCALE, EGUIA_SCALE, EGUIA_UPPERLEFT, EGUIA_UPPERLEFT);
    // Set with the scale alignment already in place, this rectangle fixes the fractions of the
    // parent's width: 50 / 100 = 0.5 and 100 / 100 = 1.0.
    child->setRelativePosition({50, 0, 100, 10});
    parent->setRelativePosition({0, 0, 101, 100});
    // 0.5 x 101 = 50.5 and 1.0 x 101 = 101, truncated.
    EXPECT_EQ(child->getRelativePosition(), (recti{50, 0, 101, 10}));
    // A parent never gets narrower than its minimum width of 1.
    parent->setRelativePosition({0, 0, 0, 100});
    // The parent asked for width 0 but counts as 1 wide, so the fractions become 50 / 1 and 100 /
    // 1. At width 2 they give 100 and 200.
    child->setRelativePosition({50, 0, 100, 10});
    parent->setRelativePosition({0, 0, 2, 100});
    EXPECT_EQ(child->getRelativePosition(), (recti{100, 0, 200, 10}));
    parent->drop();
}

TEST(GuiElementGeometry, SizeLimitsAndClipping)
{
    IGUIElement* parent = make(nullptr, {10, 10, 110, 60});
    IGUIElement* child = make(parent, {5, 5, 45, 25});
    EXPECT_EQ(child->getAbsolutePosition(), (recti{15, 15, 55, 35})) << "moved by the parent's corner";

    // The child is 40 x 20 here. The limit pushes out its lower-right corner to make 60 x 30,
    // while the upper-left corner stays at (5, 5).
    child->setMinSize({60, 30});
    EXPECT_EQ(child->getRelativePosition(), (recti{5, 5, 65, 35}));
    child->setMaxSize({30, 10});
    EXPECT_EQ(child->getRelativePosition(), (recti{5, 5, 35, 15})) << "a maximum below the minimum wins";
    // A maximum of 0 means no limit, as the 170 pixel wide rectangle further down shows. A minimum
    // of 0 is raised to 1 instead.
    child->setMaxSize({0, 0});
    child->setMinSize({0, 0});
    EXPECT_EQ(child->getMinSize(), (core::dimension2d<std::int32_t>{1, 1}));

    // Wider than the parent: clipped to it.
    child->setRelativePosition({-20, 5, 150, 25});
    EXPECT_EQ(child->getAbsoluteClippingRect(), (recti{10, 15, 110, 35}));
    child->setIgnoreAllClipping(true);
    // Setting the flag is followed by an explicit recalculation before the clipping rectangle is
    // read. Changing the relative position, as the other steps do, recalculates by itself.
    child->updateAbsolutePosition();
    EXPECT_EQ(child->getAbsoluteClippingRect(), (recti{-10, 15, 160, 35}));
    child->setIgnoreAllClipping(false);

    // Entirely outside: a clipping rectangle of no size at the clipped
    // lower-right corner, hit at that single point only.
    child->setRelativePosition({200, 100, 220, 120});
    // The absolute rectangle is (210, 110, 230, 130). Both corners are held to the parent's (10,
    // 10, 110, 60), so they meet at (110, 60).
    EXPECT_EQ(child->getAbsoluteClippingRect(), (recti{110, 60, 110, 60}));
    EXPECT_TRUE(child->isPointInside({110, 60}));
    EXPECT_FALSE(child->isPointInside({109, 60}));

    // No-clip: only the root's rectangle clips.
    IGUIElement* grandChild = make(child, {0, 0, 10, 10});
    // Moving the child back inside also refreshes its descendants: the grandchild was created
    // while the child lay outside the parent, yet its clipping rectangle below is the full 10 x
    // 10.
    child->setRelativePosition({0, 0, 20, 20});
    IGUIElement* inner = make(parent, {0, 0, 10, 10});
    IGUIElement* free = make(inner, {0, 0, 50, 50});
    // The inner element covers (10, 10, 20, 20) and would cut this one down to that. With the flag
    // set, the topmost parent's (10, 10, 110, 60) is the limit, and all 50 x 50 pixels fit in it.
    free->setNotClipped(true);
    free->updateAbsolutePosition();
    EXPECT_EQ(free->getAbsoluteClippingRect(), (recti{10, 10, 60, 60}));
    EXPECT_EQ(grandChild->getAbsoluteClippingRect(), (recti{10, 10, 20, 20}));
    parent->drop();

    // Without a parent the constructor's rectangle is kept and not clipped.
    IGUIElement* alone = make(nullptr, {5, 6, 7, 8});
    alone->updateAbsolutePosition();
    EXPECT_EQ(alone->getAbsoluteClippingRect(), (recti{5, 6, 7, 8}));
    alone->drop();
}

TEST(GuiElementTree, HitsMovesAndSearches)
{
    IGUIElement* root = make(nullptr, {0, 0, 100, 100}, 0);
    IGUIElement* a = make(root, {0, 0, 50, 50}, 1);
    IGUIElement* b = make(root, {25, 25, 75, 75}, 2);
    IGUIElement* grandChild = make(a, {0, 0, 10, 10}, 3);
    // The point (30, 30) lies in the overlap of both siblings, x and y from 25 to 50, so the order
    // in the child list decides the hit.
    EXPECT_EQ(root->getElementFromPoint({30, 30}), b) << "the later sibling is on top";
    EXPECT_TRUE(root->bringToFront(a));
    EXPECT_EQ(root->getElementFromPoint({30, 30}), a);
    EXPECT_EQ(root->getElementFromPoint({5, 5}), grandChild);
    EXPECT_EQ(root->getElementFromPoint({90, 90}), root);
    EXPECT_EQ(root->getElementFromPoint({200, 200}), nullptr);
    a->setVisible(false);
    EXPECT_EQ(root->getElementFromPoint({5, 5}), root) << "an invisible element and its children are not hit";
    // The call fails for an element that is not a direct child, even if it sits deeper in the same
    // tree.
    EXPECT_FALSE(root->bringToFront(grandChild));

    EXPECT_EQ(root->getElementFromId(3), nullptr) << "grandchildren only with the flag";
    // The search by id passes through the hidden element, unlike the hit test above.
    EXPECT_EQ(root->getElementFromId(3, true), grandChild);
    EXPECT_EQ(root->getElementFromId(0, true), nullptr) << "never the element itself";

    // Moving a child keeps one reference and one place in the list.
    const std::int32_t count = grandChild->getReferenceCount();
    // No removal or extra grab is needed first: the old parent's reference goes as the new
    // parent's is taken, so the count ends where it began.
    b->addChild(grandChild);
    EXPECT_EQ(grandChild->getParent(), b);
    EXPECT_EQ(grandChild->getReferenceCount(), count);
    EXPECT_TRUE(a->getChildren().empty());
    EXPECT_EQ(b->getChildren().size(), 1u);
    a->removeChild(grandChild);
    EXPECT_EQ(grandChild->getParent(), b) << "not a child of a: nothing changes";
    root->drop();
}

TEST(GuiElementTree, ReleasingAVeryDeepTreeDoesNotRecurse)
{
    IGUIElement* root = make(nullptr, {0, 0, 10, 10});
    IGUIElement* last = root;
    for (int i = 0; i < 200000; ++i)
    {
        // Each element is held by the one before it alone, so the root's drop has to release the
        // whole chain. One nested destructor call per level could exhaust the stack at this depth.
        last = make(last, {0, 0, 10, 10}, i);
    }
    EXPECT_EQ(root->getElementFromPoint({5, 5}), last);
    EXPECT_EQ(root->getElementFromId(199999, true), last);
    root->drop();
}

TEST(GuiElementTree, ChildrenHeldElsewhereSurviveTheirParent)
{
    IGUIElement* parent = make(nullptr, {0, 0, 10, 10});
    IGUIElement* child = make(parent, {0, 0, 5, 5});
    child->grab();
    parent->drop();
    // The dying parent gives up its own reference and clears the child's parent pointer, which
    // would otherwise point at freed memory.
    EXPECT_EQ(child->getParent(), nullptr);
    child->drop();
}

// Tab stops of orders 2, 5 and 9 under one group.
TEST(GuiElementTabs, SearchFindsClosestAndFirst)
{
    IGUIElement* root = make(nullptr, {0, 0, 100, 100});
    root->setTabGroup(true);
    IGUIElement* stops[3];
    // The orders are deliberately out of step with creation, so a search that went by list
    // position would give wrong answers.
    const std::int32_t orders[3] = {5, 2, 9};
    for (int i = 0; i < 3; ++i)
    {
        stops[i] = make(root, {0, 0, 10, 10});
        stops[i]->setTabStop(true);
        stops[i]->setTabOrder(orders[i]);
    }
    // The search wants the order next to start. From 1 forwards that is 2, which exists, so found
    // is true. From 5 forwards 6 is missing: closest is 9, and first is 2, the stop to wrap round
    // to. In reverse, first is the highest order instead.
    struct SCase
    {
        std::int32_t start;
        bool reverse;
        bool found;
        IGUIElement* closest;
        IGUIElement* first;
    } cases[] = {
        {5, false, false, stops[2], stops[1]},
        {5, true, false, stops[1], stops[2]},
        {1, false, true, stops[1], nullptr},
        {-1, true, false, nullptr, stops[2]},
    };
    for (const SCase& c : cases)
    {
        IGUIElement* first = nullptr;
        IGUIElement* closest = nullptr;
        EXPECT_EQ(root->getNextElement(c.start, c.reverse, false, first, closest), c.found) << c.start;
        EXPECT_EQ(closest, c.closest) << c.start << " " << c.reverse;
        // A direct hit needs no wrap-around, so first is left unchecked there and the nullptr in
        // that row is a filler.
        if (!c.found)
        {
            EXPECT_EQ(first, c.first) << c.start << " " << c.reverse;
        }
    }

    // Invisible stops and other groups are left out.
    stops[2]->setVisible(false);
    IGUIElement* first = nullptr;
    IGUIElement* closest = nullptr;
    root->getNextElement(5, false, false, first, closest);
    // With order 9 hidden, nothing lies beyond 5, and the caller is left with the wrap to order 2.
    EXPECT_EQ(closest, nullptr);
    EXPECT_EQ(first, stops[1]);
    root->drop();
}

TEST(GuiElementTabs, AutomaticOrderCountsOnFromTheHighest)
{
    IGUIElement* root = make(nullptr, {0, 0, 100, 100});
    root->setTabGroup(true);
    std::vector<IGUIElement*> stops;
    for (int i = 0; i < 3; ++i)
    {
        IGUIElement* stop = make(root, {0, 0, 10, 10});
        stop->setTabStop(true);
        // An order of -1 asks for one above the highest in the group. The tab stop flag is set
        // beforehand, so the element is itself counted in that search.
        stop->setTabOrder(-1);
        stops.push_back(stop);
    }
    EXPECT_EQ(stops[0]->getTabOrder(), 1) << "the new element itself takes part with order 0";
    EXPECT_EQ(stops[1]->getTabOrder(), 2);
    EXPECT_EQ(stops[2]->getTabOrder(), 3);

    // Windows are groups of their own, numbered among groups.
    IGUIElement* window1 = make(root, {0, 0, 50, 50});
    window1->setTabGroup(true);
    window1->setTabStop(true);
    window1->setTabOrder(-1);
    IGUIElement* window2 = make(root, {0, 0, 50, 50});
    window2->setTabGroup(true);
    window2->setTabStop(true);
    window2->setTabOrder(-1);
    // The three plain stops already use 1 to 3 in the same root, yet the first window still gets
    // 1.
    EXPECT_EQ(window1->getTabOrder(), 1);
    EXPECT_EQ(window2->getTabOrder(), 2);
    IGUIElement* inside = make(window1, {0, 0, 10, 10});
    inside->setTabStop(true);
    inside->setTabOrder(-1);
    EXPECT_EQ(inside->getTabOrder(), 1) << "a new group starts at 1";
    root->drop();
}

TEST(GuiElementAttributes, CommonAttributesRoundTrip)
{
    IGUIElement* parent = make(nullptr, {0, 0, 200, 100});
    IGUIElement* element = make(parent, {1, 2, 30, 40}, 7);
    element->setName("named");
    element->setText(L"Caption \u00E9");
    element->setMinSize({3, 4});
    element->setMaxSize({150, 90});
    element->setNotClipped(true);
    element->setAlignment(EGUIA_LOWERRIGHT, EGUIA_SCALE, EGUIA_CENTER, EGUIA_UPPERLEFT);
    element->setEnabled(false);
    element->setTabStop(true);
    element->setTabOrder(12);
    // The false makes the pointer adopt the creator's reference rather than add a second one,
    // which would leak the list.
    const boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(nullptr), false);
    element->serializeAttributes(attributes.get(), nullptr);
    // The count and the first and last names pin the set of keys and their order, so a new common
    // attribute means changing these numbers.
    EXPECT_EQ(attributes->getAttributeCount(), 17);
    EXPECT_STREQ(attributes->getAttributeName(0), "Id");
    EXPECT_STREQ(attributes->getAttributeName(16), "TabOrder");
    EXPECT_STREQ(attributes->getEnum("RightAlign"), "scale");

    IGUIElement* copy = make(parent, {0, 0, 1, 1});
    copy->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(copy->getID(), 7);
    EXPECT_STREQ(copy->getName(), "named");
    EXPECT_EQ(std::wstring(copy->getText()), L"Caption \u00E9");
    // The rectangle is 29 x 38, within the limits of 3 x 4 and 150 x 90, so reading the limits
    // back does not resize it.
    EXPECT_EQ(copy->getRelativePosition(), (recti{1, 2, 30, 40}));
    EXPECT_EQ(copy->getMinSize(), (core::dimension2d<std::int32_t>{3, 4}));
    EXPECT_EQ(copy->getAlignRight(), EGUIA_SCALE);
    EXPECT_EQ(copy->getAlignTop(), EGUIA_CENTER);
    EXPECT_TRUE(copy->isNotClipped());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(copy->getTabOrder(), 12);

    // Missing keys read as the list's defaults; the minimum size is at least 1.
    const boost::intrusive_ptr<io::CAttributes> empty(new io::CAttributes(nullptr), false);
    copy->deserializeAttributes(empty.get(), nullptr);
    // Reading overwrites rather than merges: a missing visibility key reads as false and hides an
    // element that was visible before.
    EXPECT_FALSE(copy->isVisible());
    EXPECT_EQ(copy->getMinSize(), (core::dimension2d<std::int32_t>{1, 1}));
    // The missing rectangle reads as empty, and the minimum size of 1 x 1 widens it to (0, 0, 1,
    // 1).
    EXPECT_EQ(copy->getRelativePosition(), (recti{0, 0, 1, 1}));
    parent->drop();
}

} // namespace
} // namespace travik::gui::test
