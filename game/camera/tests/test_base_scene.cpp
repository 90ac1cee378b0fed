// The scene base: the loaded scene's name, the track-scene flag and what a
// scene takes out of the scene graph when it ends.
#include "game/camera/BaseScene.h"

#include "engine/collada/animation/IColladaSceneNodeAnimator.h"
#include "engine/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

namespace
{

using NodePtr = boost::intrusive_ptr<travik::scene::ISceneNode>;

// A new node starts with one reference, which the pointer adopts without adding its own. The
// reference counts checked at the end of the graph test depend on this.
NodePtr emptyNode()
{
    return NodePtr(new travik::scene::CEmptySceneNode(-1), false);
}

TEST(BaseSceneTest, NamesTheLoadedSceneAndFlagsOnlyTheTrackScene)
{
    // The match is exact: lower case or a trailing space is enough to make a scene an ordinary
    // one.
    const struct
    {
        const char* name;
        bool track;
    } cases[] = {{"TRACK_SCENE", true}, {"track_scene", false}, {"TRACK_SCENE ", false}, {"Garage.bdae", false}};
    for (const auto& c : cases)
    {
        BaseScene scene(c.name);
        EXPECT_EQ(scene.IsTrackScene(), c.track) << c.name;
        EXPECT_STREQ(BaseScene::m_currentScene, c.name);
        EXPECT_EQ(scene.GetTrafficCount(), -1);
        EXPECT_EQ(scene.GetTrafficCar(0), nullptr);
    }
    // The name is static and shared by the scenes. The second constructor replaces "A.bdae" with
    // "B.bdae", and ending the first scene then resets it although the second is still alive.
    auto first = std::make_unique<BaseScene>("A.bdae");
    BaseScene second("B.bdae");
    first.reset();
    EXPECT_STREQ(BaseScene::m_currentScene, "NO_LOADED_SCENE") << "even while another scene lives";
}

TEST(BaseSceneTest, EndingASceneTakesItsNodesOutOfTheGraph)
{
    NodePtr world = emptyNode();
    NodePtr root = emptyNode();
    NodePtr animationRoot = emptyNode();
    NodePtr extra1 = emptyNode();
    NodePtr extra2 = emptyNode();
    NodePtr light = emptyNode();
    NodePtr child = emptyNode();
    for (const NodePtr& node : {root, animationRoot, extra1, extra2, light, child})
    {
        // The graph now holds a reference to each node beside the test's own.
        world->addChild(node.get());
    }
    {
        // The inner block ends the scene before the checks, so its destructor has to detach the
        // six nodes and give back whatever references it took.
        BaseScene scene("TRACK_SCENE");
        scene.m_sceneRoot = root.get();
        scene.m_animationRoot = animationRoot;
        scene.m_extraNode1 = extra1;
        scene.m_extraNode2 = extra2.get();
        scene.m_lightNode = light.get();
        scene.m_cameraChildNode = child.get();
    }
    EXPECT_TRUE(world->getChildren().empty());
    for (const NodePtr* node : {&root, &animationRoot, &extra1, &extra2, &light, &child})
    {
        EXPECT_EQ((*node)->getParent(), nullptr);
        EXPECT_EQ((*node)->getReferenceCount(), 1) << "only the test's reference is left";
    }
    // Nothing set: nothing to remove.
    BaseScene bare("X");
}

} // namespace
