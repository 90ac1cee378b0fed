// The menu scene over a scene file written by the project's database
// writer: what stays a node, what is merged into the batch, the light, and
// the picking of selectable objects.
#include "UiTestSupport.h"

#include "engine/device/IDevice.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/CLight.h"
#include "game/base/GameIds.h"
#include "game/front/StateStack.h"
#include "game/ui/MenuScene.h"

#include "engine/core/math/quaternion.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Top level: "Console_node" (with a child "Wall_node_inner"), "Wall" (with
// a child "Console_part_node"), "WALL_NODE" (capitals only), "car1_node_cam",
// and a lamp "Lamp" holding a light; all quads but the lamp and the camera.
const char* const kSceneFile = R"(
import bdaegen as d
db = d.Database()
db.materials = [d.material('mat', 0)]
db.geometries = [d.geometry('quad', d.quad_mesh())]
db.lights = [d.light('sun', (255, 255, 255, 255), 1.0, kind=3)]
def quad(name, children=(), position=(0.0, 0.0, 0.0)):
    return d.node(name, children=children, position=position,
                  instances=[(3, d.instance('#quad', materials=[d.binding(0)]))])
db.visual_scenes = [d.visual_scene('main', [
    quad('Console_node', [quad('Wall_node_inner')]),
    quad('Wall', [quad('Console_part_node')], position=(5.0, 0.0, 0.0)),
    quad('WALL_NODE', position=(-5.0, 0.0, 0.0)),
    d.node('car1_node_cam'),
    d.node('Lamp', instances=[(4, d.instance('#sun'))]),
])]
db.scene = [(6, d.instance('#main'))]
with open('Menu.bdae', 'wb') as f:
    f.write(db.write())
)";

struct Pick
{
    std::string node;
    bool children;
};
std::vector<Pick> s_picks;
std::vector<std::string> s_registered;
std::vector<std::string> s_callbacks;

std::string nameOf(travik::scene::ISceneNode* node)
{
    return node ? node->getName() : "(null)";
}

class MenuSceneTest : public ui_test::GameWithStrings
{
protected:
    void SetUp() override
    {
        std::copy(std::begin(aSelectableObjData), std::end(aSelectableObjData), std::begin(m_savedObjects));
        GameWithStrings::SetUp();
        ASSERT_TRUE(ui_test::runWriter(kSceneFile));
        scenes = game->GetDevice()->getSceneManager();
        s_picks.clear();
        s_registered.clear();
        s_callbacks.clear();
        MenuScene::s_picker.isObjectClicked = [](int, int, travik::scene::ISceneNode* node, bool children)
        {
            s_picks.push_back({nameOf(node), children});
            return nameOf(node) == "Console_node";
        };
        MenuScene::s_picker.registerNode = [](travik::scene::ISceneNode* node)
        { s_registered.push_back("+" + nameOf(node)); };
        MenuScene::s_picker.unregisterNode = [](travik::scene::ISceneNode* node)
        { s_registered.push_back("-" + nameOf(node)); };
    }
    void TearDown() override
    {
        MenuScene::s_picker = {};
        for (auto& row : aSOConfigData)
            for (int& index : row)
                index = 0;
        std::copy(std::begin(m_savedObjects), std::end(m_savedObjects), std::begin(aSelectableObjData));
        GameWithStrings::TearDown();
    }
    bool found(const char* name) const { return scenes->getSceneNodeFromName(name) != nullptr; }

    travik::scene::CSceneManager* scenes = nullptr;
    // The game's table, put back after each test.
    sSelectableObject m_savedObjects[SELECTABLE_OBJECT_COUNT] = {};
};

TEST_F(MenuSceneTest, NamedObjectsStayAndTheRestIsBatched)
{
    MenuScene scene("Menu.bdae");
    ASSERT_NE(scene.m_rootNode, nullptr);
    EXPECT_NE(scene.m_batchNode, nullptr);
    // The test is a case-sensitive substring; children follow their parent.
    EXPECT_TRUE(found("Console_node"));
    EXPECT_TRUE(found("car1_node_cam"));
    EXPECT_TRUE(found("Wall_node_inner"));
    EXPECT_FALSE(found("Wall"));
    EXPECT_FALSE(found("Console_part_node"));
    EXPECT_EQ(scenes->getSceneNodeFromName("WALL_NODE"), nullptr) << "capitals only: merged";
    // The file's light is gone; only the scene's own remains.
    EXPECT_FALSE(found("Lamp") && scenes->getSceneNodeFromName("Lamp")->getChildren().size() > 0);
    int lights = 0;
    std::vector<travik::scene::ISceneNode*> stack{scenes->getRootSceneNode()};
    while (!stack.empty())
    {
        travik::scene::ISceneNode* node = stack.back();
        stack.pop_back();
        lights += node->getType() == travik::scene::ESNT_LIGHT;
        for (const travik::scene::ISceneNode& child : node->getChildren())
            stack.push_back(const_cast<travik::scene::ISceneNode*>(&child));
    }
    EXPECT_EQ(lights, 1);

    // The light's rotation is the shortest arc from +z to +y (worked by
    // hand: axis z x y = (-1, 0, 0), s = sqrt(2), so q = (-sqrt(1/2), 0, 0,
    // sqrt(1/2))), whatever the camera (none here), in the engine's
    // quaternion-to-matrix form.
    ASSERT_NE(scene.m_lightNode, nullptr);
    scene.SceneUpdate(16);
    const float half = std::sqrt(0.5f);
    const travik::core::matrix4 expected = travik::core::quaternion(-half, 0.0f, 0.0f, half).getMatrix();
    const travik::core::matrix4& actual = scene.m_lightNode->getAbsoluteTransformation();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;
    const travik::video::CLight& light = *scene.m_lightNode->getLightData();
    EXPECT_EQ(light.Type, travik::video::ELT_DIRECTIONAL);
    EXPECT_EQ(light.AmbientColor.r, 1.0f);
    EXPECT_EQ(light.DiffuseColor.r, 0.0f);
    EXPECT_EQ(light.SpecularColor.g, 0.0f);
}

TEST_F(MenuSceneTest, AFileWithoutSceneGivesAnEmptyScene)
{
    MenuScene scene("Missing.bdae");
    EXPECT_EQ(scene.m_rootNode, nullptr);
    EXPECT_EQ(scene.m_batchNode, nullptr);
    EXPECT_NE(scene.m_lightNode, nullptr);
}

TEST_F(MenuSceneTest, SelectableObjectsArePickedOnReleaseOutsideTransitions)
{
    // Configuration 1 (menu 10): a record with a child tag whose node is
    // missing, then the console.
    aSelectableObjData[2] = {"Console_node", nullptr,
                             [](eTouchEvents kind, sSelectableObject* record)
                             { s_callbacks.push_back(std::string(record->nodeName) + " " + std::to_string(kind)); }};
    aSelectableObjData[3] = {"Nowhere_node", "tag", nullptr};
    aSOConfigData[1][0] = 3;
    aSOConfigData[1][1] = 2;
    MenuScene scene("Menu.bdae");
    game->GetStateStack()->m_currentMenu = MENU_MAIN;
    scene.SceneOnMenuReset(true);
    EXPECT_TRUE(s_registered.empty());
    game->GetStateStack()->m_currentMenu = MENU_TUNING_TRANSITION;
    scene.SceneOnMenuReset(true);
    EXPECT_EQ(s_registered, (std::vector<std::string>{"+Console_node"}));

    scene.SceneOnTouch(0, 10, 10, 0);
    scene.SceneOnTouch(1, 10, 10, 0);
    EXPECT_TRUE(s_picks.empty());
    scene.SceneOnTouch(2, 10, 10, 0);
    ASSERT_EQ(s_picks.size(), 1u);
    EXPECT_EQ(s_picks[0].node, "Console_node");
    EXPECT_TRUE(s_picks[0].children) << "the earlier record's child tag holds for later slots";
    EXPECT_EQ(s_callbacks, (std::vector<std::string>{"Console_node 2"}));

    scene.OnTransitionCamAnimBegin();
    scene.SceneOnTouch(2, 10, 10, 0);
    EXPECT_EQ(s_callbacks.size(), 1u);
    scene.OnTransitionCamAnimEnd();
    scene.SceneOnTouch(2, 10, 10, 0);
    EXPECT_EQ(s_callbacks.size(), 2u);

    // Back to a menu without objects: the registered ones are let go.
    s_registered.clear();
    game->GetStateStack()->m_currentMenu = MENU_MAIN;
    scene.SceneOnMenuReset(true);
    EXPECT_EQ(s_registered, (std::vector<std::string>{"-(null)", "-Console_node"}));
    scene.SceneOnTouch(2, 10, 10, 0);
    EXPECT_EQ(s_callbacks.size(), 2u);
}

} // namespace
