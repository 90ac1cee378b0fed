#include "engine/scene/tests/SceneManagerTestSupport.h"

namespace scenetest
{
namespace
{

using ::testing::ElementsAre;
using Box = core::aabbox3d<float>;

// Boxes around the default camera (origin, looking along +z, near 1, far 100,
// vertical field 72 degrees), placed by hand.
const Box InView(-1, -1, 49, 1, 1, 51);
// Far beyond the frustum's box on x.
const Box BeyondBox(999, -1, 49, 1001, 1, 51);
// Inside the frustum's box but left of the left plane, close to the camera,
// where the view is about 4 units wide.
const Box BesideNear(-50.5f, -0.5f, 1.5f, -49.5f, 0.5f, 2.5f);
// Between the camera and the near plane, inside left, right and far.
const Box BehindNear(-0.1f, -0.1f, 0.4f, 0.1f, 0.1f, 0.6f);
// Across the left plane, which at z = 2 lies at x = -2 * tan(36 degrees) * 4 / 3,
// about -1.94: partly in view.
const Box AcrossLeft(-2.5f, -0.5f, 1.5f, -1.5f, 0.5f, 2.5f);

TEST_F(SceneManagerTest, CullingModesTestBoxThenPlanesAndCountEveryCall)
{
    addCamera();
    const struct
    {
        E_CULLING_TYPE mode;
        bool inView, beyondBox, besideNear, behindNear, acrossLeft;
        std::uint32_t calls;
    } cases[] = {
        {EAC_OFF, false, false, false, false, false, 0},
        {EAC_BOX, false, true, false, false, false, 5},
        {EAC_FRUSTUM_BOX, false, true, true, true, false, 5},
        {EAC_FRUSTUM_BOX_3_PLANES, false, true, true, false, false, 5},
        {EAC_FRUSTUM_SPHERE, false, false, false, false, false, 5},
        {EAC_FRUSTUM_BOX_3, false, false, false, false, false, 5},
        {static_cast<E_CULLING_TYPE>(5), false, false, false, false, false, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        manager->drawAll();
        EXPECT_EQ(manager->isCulled(InView, c.mode), c.inView);
        EXPECT_EQ(manager->isCulled(BeyondBox, c.mode), c.beyondBox);
        EXPECT_EQ(manager->isCulled(BesideNear, c.mode), c.besideNear);
        EXPECT_EQ(manager->isCulled(BehindNear, c.mode), c.behindNear);
        EXPECT_EQ(manager->isCulled(AcrossLeft, c.mode), c.acrossLeft);
        EXPECT_EQ(manager->getCullingCalls(), c.calls);
        EXPECT_EQ(manager->getCulledNodes(),
                  static_cast<std::uint32_t>(c.beyondBox + c.besideNear + c.behindNear));
    }
}

TEST_F(SceneManagerTest, CamerasWithoutAUsableFarPlaneStillSeeWhatIsInFront)
{
    // Far at infinity, and far 1e7 with near 0.5, where the far plane's row
    // difference is lost in floats: what lies in front is kept at any
    // distance, what lies beside the view is still culled.
    CCameraSceneNode* camera = addCamera();
    const Box Distant(-1, -1, 999999, 1, 1, 1000001);
    const Box BesideDistant(-5e6f, -1, 999999, -5e6f + 2, 1, 1000001);
    for (const bool toInfinity : {true, false})
    {
        SCOPED_TRACE(toInfinity);
        camera->setFarToInifinity(toInfinity);
        camera->setNearValue(toInfinity ? 1.0f : 0.5f);
        camera->setFarValue(toInfinity ? 100.0f : 1e7f);
        camera->recalculateMatrices();
        for (const E_CULLING_TYPE mode : {EAC_BOX, EAC_FRUSTUM_BOX, EAC_FRUSTUM_BOX_3_PLANES})
        {
            SCOPED_TRACE(mode);
            EXPECT_FALSE(manager->isCulled(InView, mode));
            EXPECT_FALSE(manager->isCulled(Distant, mode));
            EXPECT_FALSE(manager->isCulled(AcrossLeft, mode));
        }
        EXPECT_TRUE(manager->isCulled(BesideNear, EAC_FRUSTUM_BOX));
        EXPECT_TRUE(manager->isCulled(BesideDistant, EAC_FRUSTUM_BOX_3_PLANES));
    }
}

TEST_F(SceneManagerTest, NothingIsCulledWithoutACameraOrWithCullingSwitchedOff)
{
    TestNode* far = attach(root, "far");
    far->setPosition(1000, 0, 50);
    far->setAutomaticCulling(EAC_BOX);
    manager->update(0.0f, false);

    EXPECT_FALSE(manager->isCulled(far));
    EXPECT_FALSE(manager->isCulled(BeyondBox, EAC_BOX));
    EXPECT_EQ(manager->getCullingCalls(), 0u);

    addCamera();
    EXPECT_TRUE(manager->isCulled(far));
    manager->setCullingEnabled(false);
    EXPECT_FALSE(manager->isCulled(far));
    // The box form does not look at the switch.
    EXPECT_TRUE(manager->isCulled(BeyondBox, EAC_BOX));
    EXPECT_EQ(manager->getCullingCalls(), 2u);
}

// root ── camera, a (a1, a2 hidden ── a2x), b (answers false ── b1),
//         c (culled ── c1 in view), d
class RegistrationWalk : public SceneManagerTest
{
protected:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        addCamera();
        a = attachPassNode(root, "a", &journal, {{ESNRP_SOLID}});
        attachPassNode(a, "a1", &journal, {{ESNRP_SOLID}});
        a2 = attachPassNode(a, "a2", &journal, {{ESNRP_SOLID}});
        a2->setVisible(false);
        attachPassNode(a2, "a2x", &journal, {{ESNRP_SOLID}});
        b = attachPassNode(root, "b", &journal, {{ESNRP_SOLID}});
        b->descend = false;
        attachPassNode(b, "b1", &journal, {{ESNRP_SOLID}});
        c = attachPassNode(root, "c", &journal, {{ESNRP_SOLID}});
        c->setPosition(1000, 0, 50);
        c->setAutomaticCulling(EAC_BOX);
        CPassNode* c1 = attachPassNode(c, "c1", &journal, {{ESNRP_SOLID}});
        c1->setPosition(-1000, 0, 0);
        attachPassNode(root, "d", &journal, {{ESNRP_SOLID}});
        manager->update(0.0f, false);
        journal.clear();
    }

    // The names of the rendered nodes, in any order.
    std::vector<std::string> rendered() const
    {
        std::vector<std::string> names;
        for (const std::string& line : renders(journal))
        {
            names.push_back(line.substr(0, line.find('@')));
        }
        std::ranges::sort(names);
        return names;
    }

    CPassNode* a = nullptr;
    CPassNode* a2 = nullptr;
    CPassNode* b = nullptr;
    CPassNode* c = nullptr;
};

TEST_F(RegistrationWalk, VisitsVisibleUnculledAgreeingNodesAndPublishesItsCounters)
{
    manager->drawAll();

    EXPECT_THAT(rendered(), ElementsAre("a", "a1", "b", "d"));
    EXPECT_EQ(a2->registrations, 0);
    EXPECT_EQ(c->registrations, 0);
    io::IAttributes* parameters = manager->getParameters();
    // root, camera, a, a1, a2, b, c, d.
    EXPECT_EQ(parameters->getInt("traversed_nodes"), 8);
    EXPECT_EQ(parameters->getInt("calls"), 1);
    EXPECT_EQ(parameters->getInt("culled"), 1);
    EXPECT_EQ(manager->getTraversedNodes(), 0u);
    EXPECT_EQ(manager->getCullingCalls(), 0u);
    EXPECT_EQ(manager->getCulledNodes(), 0u);
}

TEST_F(RegistrationWalk, SubtreeDrawStaysUnderItsStartNodes)
{
    manager->drawAll(a);
    EXPECT_THAT(rendered(), ElementsAre("a", "a1"));
    EXPECT_EQ(manager->getParameters()->getInt("traversed_nodes"), 3);

    journal.clear();
    manager->drawAll(CSceneManager::NodeList{b, a2});
    EXPECT_THAT(rendered(), ElementsAre("b"));
    EXPECT_EQ(manager->getParameters()->getInt("traversed_nodes"), 2);
}

// Takes itself out of the tree while it registers.
class CLeavingNode : public CPassNode
{
public:
    using CPassNode::CPassNode;
    bool onRegisterSceneNode() override
    {
        CPassNode::onRegisterSceneNode();
        remove();
        return true;
    }
};

TEST_F(RegistrationWalk, NodeLeavingTheTreeWhileItRegistersTakesItsSubtreeAlong)
{
    // Its parent held the only reference: the walk must neither read the
    // released node nor lose its place among the siblings. (It registers
    // nothing: the render lists hold no references.)
    auto* leaving = new CLeavingNode("leaving", &journal);
    a->addChild(leaving);
    leaving->drop();
    attachPassNode(leaving, "under", &journal, {{ESNRP_SOLID}});
    attachPassNode(a, "after", &journal, {{ESNRP_SOLID}});
    manager->drawAll();
    EXPECT_THAT(rendered(), ElementsAre("a", "a1", "after", "b", "d"));
    EXPECT_EQ(a->getChildren().size(), 3u);
    EXPECT_NE(std::ranges::find(journal, "delete leaving"), journal.end());
}

TEST_F(RegistrationWalk, CompilationWalkSkipsTheCullingTest)
{
    manager->registerSceneNodesCompile(static_cast<ISceneNode*>(nullptr));
    manager->renderLists(driver.get());
    EXPECT_THAT(rendered(), ElementsAre("a", "a1", "b", "c", "c1", "d"));
    EXPECT_EQ(manager->getTraversedNodes(), 9u);
    EXPECT_EQ(manager->getCullingCalls(), 0u);
}

} // namespace
} // namespace scenetest
