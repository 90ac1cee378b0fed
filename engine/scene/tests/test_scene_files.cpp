// Scene files: a saved scene read back with python's xml.etree
// (tests/scene_xml.py), loaded again into a second manager, and hand-written
// scenes converted to UTF-16 and UTF-32 by iconv.
#include "engine/io/CFileSystem.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CDummyTransformationSceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneNodeAnimatorCollisionResponse.h"
#include "engine/scene/CSceneNodeAnimatorDelete.h"
#include "engine/scene/CSceneNodeAnimatorPaths.h"
#include "engine/scene/CSceneNodeAnimatorTexture.h"
#include "engine/scene/CTextSceneNode.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/ISceneUserDataSerializer.h"
#include "engine/scene/tests/SceneFolderTestSupport.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/CLight.h"
#include "engine/video/textures/CTextureManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace scenetest
{
namespace
{

// Runs a shell command and returns what it printed to standard output. If the pipe can't be opened
// the result is an empty string with no failure recorded here, so the caller's own comparison has
// to catch it.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
    {
        return out;
    }
    // A line longer than 511 characters arrives in several pieces. Appending them in order puts it
    // together again, so the buffer size sets no limit on the output.
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe))
    {
        out += buffer;
    }
    // pclose waits for the command to end and gives its exit status. A non-zero status fails the
    // test with the command line in the message, but the text read so far is still returned for
    // the caller to compare.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// Hands out one user-data list per node named "car" and records loads.
class CUserData : public ISceneUserDataSerializer
{
public:
    // Copies the name into a string at the moment of the call, so the record shows the order of
    // reporting and stays valid after the nodes are gone.
    void nodeLoaded(ISceneNode* node) override { loaded.push_back(node->getName()); }
    void userDataLoaded(ISceneNode* node, io::IAttributes* data) override
    {
        // Joins node name and value into one string, so a single comparison such as "car:red"
        // checks both which node got the data and what was in it.
        userData.push_back(std::string(node->getName()) + ":" + data->getString("Paint").c_str());
    }
    io::IAttributes* userDataToSave(ISceneNode* node) override
    {
        // Null means the node has no user data. In the saved scene this shows as a +userData mark
        // on the car's line and on no other.
        if (std::string(node->getName()) != "car")
        {
            return nullptr;
        }
        // The list is returned with the reference that new gave it, so releasing it is left to
        // whoever asked for it.
        auto* data = new io::CAttributes(nullptr);
        data->addString("Paint", "red", false);
        return data;
    }
    std::vector<std::string> loaded;
    std::vector<std::string> userData;
};

// Adds two helpers to the folder fixture: one reads a saved file with a parser outside the engine,
// the other writes input in a chosen encoding. Saving can so be checked apart from the engine's
// own reader, which could otherwise hide a mistake made the same way in both directions.
class SceneFileTest : public SceneFolderTest<>
{
protected:

    // Gives one line per element: depth, tag, type, then those of the asked attributes that the
    // element has. The names go to the shell unquoted so that it splits them into separate
    // arguments, while the paths are quoted to keep spaces in them together. The attributes don't
    // follow the order of the request: Radius is asked for before DiffuseColor below but printed
    // after it.
    std::string summary(const std::string& file, const std::string& names)
    {
        return run("python3 '" + travik::test::sourceDir() + "/engine/scene/tests/scene_xml.py' '" + path(file).string() + "' " +
                   names);
    }

    // Writes the UTF-8 text and converts it with iconv to the encoding.
    std::string encoded(const std::string& name, const std::string& text, const char* encoding)
    {
        // The UTF-8 source stays in the folder under its own name, because iconv reads it while
        // the shell is already writing the converted file.
        writeFile(name + ".utf8", text);
        const std::string command = std::string("iconv -f UTF-8 -t ") + encoding + " '" +
                                    path(name + ".utf8").string() + "' > '" + path(name).string() + "'";
        // The shell creates the target file even when iconv fails, so the exit status is what
        // tells a converted file from an empty one.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return name;
    }

    SBuiltInEffects effects;
};

// Saves a small tree, checks the file with the outside parser, then loads it into a second manager
// and checks the nodes. The tree is track with car and box below it; car holds lamp, eye and
// gizmo, and gizmo holds one more node.
TEST_F(SceneFileTest, SavedSceneHasTheTreeNamesTransformsLightAndCamera)
{
    ISceneNode* root = manager->getRootSceneNode();
    root->setName("track");
    ISceneNode* group = manager->addSceneNode("empty");
    group->setName("car");
    group->setPosition({1.5f, -2, 3});
    // A quarter turn about y: the sine and cosine of 45 degrees are both about 0.7071.
    group->setRotation(core::quaternion(0, 0.70710677f, 0, 0.70710677f));
    group->setScale({2, 2, 2});
    auto* light = static_cast<CLightSceneNode*>(manager->addSceneNode("light", group));
    light->setName("lamp");
    light->getLightData()->Radius = 40.0f;
    // These fractions are exact in binary and short in decimal, so the text form loses nothing of
    // them.
    light->getLightData()->DiffuseColor = video::SColorf(1.0f, 0.5f, 0.25f, 1.0f);
    auto* camera = static_cast<ICameraSceneNode*>(manager->addSceneNode("camera", group));
    camera->setName("eye");
    camera->setNearValue(0.5f);
    camera->setFarValue(900.0f);
    ISceneNode* debug = manager->addSceneNode("empty", group);
    debug->setName("gizmo");
    // A debug object is left out of the file together with what hangs below it. The child added
    // next isn't marked itself, so its absence shows that the whole branch is skipped and not just
    // the marked node.
    debug->setIsDebugObject(true);
    manager->addSceneNode("empty", debug)->setName("under-gizmo");
    // With no parent given the node goes under the root, which is why it is at depth 1 in the
    // file. It is made as "cube" but saved with the type "mesh".
    manager->addSceneNode("cube")->setName("box");

    CUserData userData;
    ASSERT_TRUE(manager->saveScene("scene.xml", &userData));
    // The first number is the depth, with the root at 0. The two debug nodes would stand at depths
    // 2 and 3 after the camera, and the list goes straight on to the box instead.
    EXPECT_EQ(summary("scene.xml", "Name Position Rotation Scale Radius DiffuseColor ZNear ZFar"),
              "0 travik_scene - Name=track\n"
              "1 node empty Name=car Position=1.5, -2, 3 Rotation=0, 0.707107, 0, 0.707107 Scale=2, 2, 2 +userData\n"
              "2 node light Name=lamp Position=0, 0, 0 Rotation=0, 0, 0, 1 Scale=1, 1, 1 "
              "DiffuseColor=1, 0.5, 0.25, 1 Radius=40\n"
              "2 node camera Name=eye Position=0, 0, 0 Rotation=0, 0, 0, 1 Scale=1, 1, 1 ZNear=0.5 ZFar=900\n"
              "1 node mesh Name=box Position=0, 0, 0 Rotation=0, 0, 0, 1 Scale=1, 1, 1 +materials\n");

    // Read back into a second manager: the same tree, the same values.
    auto second = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    // A serializer of its own for the second manager, so that its lists hold loading calls alone.
    CUserData reread;
    ASSERT_TRUE(second->loadScene("scene.xml", &reread));
    EXPECT_STREQ(second->getRootSceneNode()->getName(), "track");
    const ISceneNode* car = second->getRootSceneNode()->getSceneNodeFromName("car");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->getPosition(), core::vector3df(1.5f, -2, 3));
    // The file holds six significant digits, 0.707107, which is about 2e-7 away from the value
    // set. That is inside the tolerance, while an exact comparison would fail.
    EXPECT_NEAR(car->getRotation().y, 0.70710677f, 1e-6f);
    EXPECT_EQ(car->getScale(), core::vector3df(2, 2, 2));
    auto* lamp = static_cast<const CLightSceneNode*>(second->getRootSceneNode()->getSceneNodeFromName("lamp"));
    ASSERT_NE(lamp, nullptr);
    // Comparing the parent pointer shows that the nesting came back, which finding the node by
    // name alone would not.
    EXPECT_EQ(lamp->getParent(), car);
    EXPECT_FLOAT_EQ(lamp->getLightData()->Radius, 40.0f);
    EXPECT_FLOAT_EQ(lamp->getLightData()->DiffuseColor.g, 0.5f);
    auto* eye = static_cast<const ICameraSceneNode*>(second->getRootSceneNode()->getSceneNodeFromName("eye"));
    ASSERT_NE(eye, nullptr);
    EXPECT_FLOAT_EQ(eye->getNearValue(), 0.5f);
    EXPECT_FLOAT_EQ(eye->getFarValue(), 900.0f);
    // Both names are looked up, so a child that was wrongly moved up to the car when its debug
    // parent was skipped would be noticed too.
    EXPECT_EQ(second->getRootSceneNode()->getSceneNodeFromName("gizmo"), nullptr);
    EXPECT_EQ(second->getRootSceneNode()->getSceneNodeFromName("under-gizmo"), nullptr);
    EXPECT_NE(second->getRootSceneNode()->getSceneNodeFromName("box"), nullptr);
    // A node is reported after its children have been read: lamp and eye come before car, and the
    // root comes last. A serializer can therefore count on the subtree being there when nodeLoaded
    // is called.
    EXPECT_EQ(reread.loaded, (std::vector<std::string>{"lamp", "eye", "car", "box", "track"}));
    EXPECT_EQ(reread.userData, std::vector<std::string>{"car:red"});
}

// A dummy transformation node is saved with the position, rotation and
// scale its matrix gave it (the matrix itself is not part of the file) and
// is made again by the default factory, its children under it.
TEST_F(SceneFileTest, DummyTransformationNodesComeBackPlaced)
{
    // The cast relies on the factory making this class for the name "dummyTransformation". A null
    // result stays null through it and is caught by the next line.
    auto* pivot = static_cast<CDummyTransformationSceneNode*>(manager->addSceneNode("dummyTransformation"));
    ASSERT_NE(pivot, nullptr);
    pivot->setName("pivot");
    core::matrix4 m;
    // Half a turn about y, scaled 2, moved to (1, 2, 3).
    m[0] = -2.0f;
    // The half turn makes the x and z axes point backwards, so elements 0 and 10 are -1 times the
    // scale 2, while y keeps its direction and becomes +2.
    m[5] = 2.0f;
    m[10] = -2.0f;
    // Elements 12 to 14 hold the translation, which the file then gives as Position=1, 2, 3.
    m[12] = 1.0f;
    m[13] = 2.0f;
    m[14] = 3.0f;
    pivot->setRelativeTransformationMatrix(m);
    manager->addSceneNode("empty", pivot)->setName("wheel");
    ASSERT_TRUE(manager->saveScene("pivot.xml"));
    // The half turn becomes the quaternion 0, 1, 0, 0, the sine and cosine of 90 degrees. Scales
    // of -2, 2, -2 without a turn would describe the same matrix, so this also fixes which reading
    // is chosen: positive scales and a rotation. The unnamed root is written with an empty name.
    EXPECT_EQ(summary("pivot.xml", "Name Position Rotation Scale"),
              "0 travik_scene - Name=\n"
              "1 node dummyTransformation Name=pivot Position=1, 2, 3 Rotation=0, 1, 0, 0 Scale=2, 2, 2\n"
              "2 node empty Name=wheel Position=0, 0, 0 Rotation=0, 0, 0, 1 Scale=1, 1, 1\n");

    auto second = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(second->loadScene("pivot.xml"));
    ISceneNode* loaded = second->getRootSceneNode()->getSceneNodeFromName("pivot");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getType(), ESNT_DUMMY_TRANSFORMATION);
    EXPECT_EQ(loaded->getPosition(), core::vector3df(1, 2, 3));
    // Zeros and ones are written without rounding, so an exact comparison holds here, unlike the
    // quarter turn in the first test.
    EXPECT_EQ(loaded->getRotation(), core::quaternion(0, 1, 0, 0));
    EXPECT_EQ(loaded->getScale(), core::vector3df(2, 2, 2));
    // The placement now sits in the node's position, rotation and scale. The matrix had no part in
    // the file and is still the identity.
    EXPECT_TRUE(static_cast<CDummyTransformationSceneNode*>(loaded)->getRelativeTransformationMatrix().isIdentity());
    const ISceneNode* wheel = second->getRootSceneNode()->getSceneNodeFromName("wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->getParent(), loaded);
}

// A text node is saved with the common node attributes and made again by
// the default factory: without a font, with the factory's text.
TEST_F(SceneFileTest, TextNodesComeBackWithoutAFont)
{
    ISceneNode* label = manager->addSceneNode("text");
    ASSERT_NE(label, nullptr);
    label->setName("label");
    label->setPosition({4, 5, 6});
    ASSERT_TRUE(manager->saveScene("label.xml"));
    EXPECT_EQ(summary("label.xml", "Name Position"), "0 travik_scene - Name=\n"
                                                     "1 node text Name=label Position=4, 5, 6\n");
    auto second = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(second->loadScene("label.xml"));
    auto* loaded = static_cast<CTextSceneNode*>(second->getRootSceneNode()->getSceneNodeFromName("label"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getType(), ESNT_TEXT);
    EXPECT_EQ(loaded->getPosition(), core::vector3df(4, 5, 6));
    EXPECT_EQ(loaded->getFont(), nullptr);
    // The test sets no text on the label, so this is the default that a text node gets when it is
    // made.
    EXPECT_EQ(loaded->getText(), L"example");
}

// Cube and sphere nodes keep their meshes in the mesh cache under names of
// their own, so a saved scene names them: a manager sharing the cache gets
// the very meshes back (their materials with them), and one with a cache of
// its own gets the shapes built again.
// A collision-response animator is saved under its kind's name and made
// again by the default animator factory on loading, with its settings.
TEST_F(SceneFileTest, CollisionResponseAnimatorsComeBack)
{
    ISceneNode* eye = manager->addSceneNode("camera");
    eye->setName("eye");
    // The factory puts the new animator on the node it is given and also returns it with a
    // reference for the caller.
    ISceneNodeAnimator* animator =
        manager->getSceneNodeAnimatorFactory(0)->createSceneNodeAnimator("collisionResponse", eye);
    ASSERT_NE(animator, nullptr);
    auto* response = static_cast<CSceneNodeAnimatorCollisionResponse*>(animator);
    // The three settings differ from each other, so a value stored or read under another's name
    // would show up.
    response->setEllipsoidRadius({10, 80, 10});
    response->setGravity({0, -9.81f, 0});
    response->setEllipsoidTranslation({0, 80, 0});
    // Gives back the caller's reference. The node still holds the animator, which is why it can be
    // saved on the next line.
    animator->drop();
    ASSERT_TRUE(manager->saveScene("collision.xml"));

    auto second = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(second->loadScene("collision.xml"));
    ISceneNode* loaded = second->getRootSceneNode()->getSceneNodeFromName("eye");
    ASSERT_NE(loaded, nullptr);
    // A plain camera has no animator of its own, so the single one found must have come from the
    // file.
    ASSERT_EQ(loaded->getAnimators().size(), 1u);
    const auto* back =
        dynamic_cast<const CSceneNodeAnimatorCollisionResponse*>(loaded->getAnimators().front());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getEllipsoidRadius(), core::vector3df(10, 80, 10));
    EXPECT_EQ(back->getGravity(), core::vector3df(0, -9.81f, 0)) << "read as stored, not scaled";
    EXPECT_EQ(back->getEllipsoidTranslation(), core::vector3df(0, 80, 0));
    // The test leaves this setting alone, and on a camera it is on after loading.
    EXPECT_TRUE(back->getAnimateCameraTarget());
    // The animator had no world when it was saved and has none after loading, so code that wants
    // collisions has to set one itself.
    EXPECT_EQ(back->getWorld(), nullptr);
}

// The path and rotation animators are saved with their settings (spline
// points under one-character numbered names) and made again on loading.
TEST_F(SceneFileTest, PathAndRotationAnimatorsComeBack)
{
    ISceneNode* mover = manager->addSceneNode("empty");
    mover->setName("mover");
    // Kept in a variable because the spline is built from it and the loaded points are compared
    // with it at the end. The negative coordinate checks that the sign survives the text form.
    const std::vector<core::vector3df> points = {{1, 2, 3}, {4, 5, 6}, {-7, 8, 9}};
    // adopt takes over the reference from new. The array keeps the originals alive to the end of
    // the test, where the loaded animators are compared with them one by one.
    const boost::intrusive_ptr<ISceneNodeAnimator> made[] = {
        adopt<ISceneNodeAnimator>(new CSceneNodeAnimatorFlyCircle(0, {1, 2, 3}, 4, 0.25f, {0, 0, 2})),
        adopt<ISceneNodeAnimator>(new CSceneNodeAnimatorFlyStraight({1, 1, 1}, {9, 9, 9}, 800, false, 0)),
        adopt<ISceneNodeAnimator>(new CSceneNodeAnimatorFollowSpline(0, points, 2.5f, 0.75f)),
        adopt<ISceneNodeAnimator>(new CSceneNodeAnimatorRotation(0, core::quaternion(0.5f, 0, 0.25f, 1)))};
    for (const auto& animator : made)
    {
        mover->addAnimator(animator.get());
    }
    ASSERT_TRUE(manager->saveScene("paths.xml"));

    auto second = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(second->loadScene("paths.xml"));
    ISceneNode* loaded = second->getRootSceneNode()->getSceneNodeFromName("mover");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getAnimators().size(), 4u);
    // The animators are walked as a list without an index, so this counter runs beside it. It
    // relies on the file keeping their order: the first loaded one is matched with made[0], and so
    // on.
    std::size_t i = 0;
    for (ISceneNodeAnimator* back : loaded->getAnimators())
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(back->getType(), made[i]->getType());
        // Original and loaded animator are both written out and the two lists compared. One loop
        // so serves all four kinds without knowing their settings, but it sees just what
        // serializeAttributes writes.
        auto written = adopt<io::IAttributes>(new io::CAttributes(nullptr));
        auto read = adopt<io::IAttributes>(new io::CAttributes(nullptr));
        made[i]->serializeAttributes(written.get(), nullptr);
        back->serializeAttributes(read.get(), nullptr);
        // Must stop the test on a difference, because the loop below uses the same index in both
        // lists.
        ASSERT_EQ(read->getAttributeCount(), written->getAttributeCount());
        for (std::int32_t a = 0; a < written->getAttributeCount(); ++a)
        {
            EXPECT_STREQ(read->getAttributeName(a), written->getAttributeName(a));
            // Comparing the values as text works for any attribute type, be it a vector, a number
            // or a flag.
            EXPECT_EQ(read->getString(a), written->getString(a));
        }
        ++i;
    }
    // The spline was added third, so it is two steps after the first. Its points are then compared
    // directly, which doesn't depend on the numbered names they are stored under.
    const auto* spline =
        dynamic_cast<const CSceneNodeAnimatorFollowSpline*>(*std::next(loaded->getAnimators().begin(), 2));
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->getPoints(), points);
}

// A flip-book comes back with its time, loop flag and textures (found again
// by name), a deletion animator as the factory makes it (it saves nothing).
TEST_F(SceneFileTest, FlipBookAndDeletionAnimatorsComeBack)
{
    video::STextureDesc desc;
    desc.Width = 4;
    desc.Height = 4;
    // The test holds both textures until the end, and the second scene manager uses the same
    // driver. Looking the names up again while loading can therefore give back the very same
    // objects.
    const boost::intrusive_ptr<video::ITexture> first =
        driver->getTextureManager()->addTexture("first", desc, false);
    const boost::intrusive_ptr<video::ITexture> second =
        driver->getTextureManager()->addTexture("second", desc, false);
    ASSERT_TRUE(first && second);
    ISceneNode* sign = manager->addSceneNode("empty");
    sign->setName("sign");
    // The first texture is used twice, so the check covers a repeated frame as well as the order.
    // 80 and false are the time per frame and the loop flag read back below.
    const auto book = adopt(new CSceneNodeAnimatorTexture({first, second, first}, 80, false, 0));
    sign->addAnimator(book.get());
    const auto deletion = adopt(new CSceneNodeAnimatorDelete(manager.get(), 123));
    sign->addAnimator(deletion.get());
    ASSERT_TRUE(manager->saveScene("flipbook.xml"));

    auto reloaded = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(reloaded->loadScene("flipbook.xml"));
    ISceneNode* loaded = reloaded->getRootSceneNode()->getSceneNodeFromName("sign");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getAnimators().size(), 2u);
    const auto* backBook = dynamic_cast<const CSceneNodeAnimatorTexture*>(loaded->getAnimators().front());
    ASSERT_NE(backBook, nullptr);
    EXPECT_EQ(backBook->getTimePerFrame(), 80);
    EXPECT_FALSE(backBook->getLoop());
    ASSERT_EQ(backBook->getTextures().size(), 3u);
    EXPECT_EQ(backBook->getTextures()[0], first);
    EXPECT_EQ(backBook->getTextures()[1], second);
    EXPECT_EQ(backBook->getTextures()[2], first);
    const auto* backDeletion = dynamic_cast<const CSceneNodeAnimatorDelete*>(loaded->getAnimators().back());
    ASSERT_NE(backDeletion, nullptr);
    // The finish time 123 given above isn't saved. The loaded animator gets the factory's own:
    // 5000 after the animation time of the manager that made it.
    EXPECT_EQ(backDeletion->getFinishTime(), reloaded->getAnimationTime() + 5000);
}

// Camera controllers save only their kind and come back as the factory
// makes them.
TEST_F(SceneFileTest, CameraControllersComeBack)
{
    ISceneNode* eye = manager->addSceneNode("cameraFPS");
    eye->setName("walker");
    // The node made as "cameraFPS" already has its own controller, so this adds a second one. The
    // returned reference is dropped at once because the node keeps the animator.
    manager->getSceneNodeAnimatorFactory(0)->createSceneNodeAnimator("cameraMaya", eye)->drop();
    ASSERT_TRUE(manager->saveScene("cameras.xml"));

    auto reloaded = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(reloaded->loadScene("cameras.xml"));
    ISceneNode* loaded = reloaded->getRootSceneNode()->getSceneNodeFromName("walker");
    ASSERT_NE(loaded, nullptr);
    // Two and not three: the controller that such a camera is made with must not be added again on
    // top of the one read from the file.
    ASSERT_EQ(loaded->getAnimators().size(), 2u);
    EXPECT_EQ(loaded->getAnimators().front()->getType(), ESNAT_CAMERA_FPS);
    EXPECT_EQ(loaded->getAnimators().back()->getType(), ESNAT_CAMERA_MAYA);
}

// Loads the same file into a manager that shares the mesh cache and into one that has its own. The
// first must find the existing meshes, the second has to build the shapes from their names.
TEST_F(SceneFileTest, CubeAndSphereNodesComeBackWithTheirMeshes)
{
    auto* first = static_cast<CMeshSceneNode*>(manager->addSceneNode("cube"));
    first->setName("first");
    auto* second = static_cast<CMeshSceneNode*>(manager->addSceneNode("cube"));
    second->setName("second");
    second->setPosition({3, 0, 0});
    auto* ball = static_cast<CMeshSceneNode*>(manager->addSceneNode("sphere"));
    ball->setName("ball");
    ASSERT_TRUE(manager->saveScene("shapes.xml"));
    // The second cube gets the name #cube.2, so each cube node has a mesh of its own even though
    // the shapes are equal.
    EXPECT_EQ(summary("shapes.xml", "Name Mesh"), "0 travik_scene - Name=\n"
                                                  "1 node mesh Name=first Mesh=#cube +materials\n"
                                                  "1 node mesh Name=second Mesh=#cube.2 +materials\n"
                                                  "1 node mesh Name=ball Mesh=#sphere +materials\n");

    // Gives null for a name that isn't in the tree, so a lost node shows up as a failed comparison
    // and not as a crash.
    const auto meshOf = [](CSceneManager& owner, const char* name) {
        auto* node = static_cast<CMeshSceneNode*>(owner.getRootSceneNode()->getSceneNodeFromName(name));
        return node ? node->getMesh() : nullptr;
    };
    // Passing false asks for a manager without the present content, so the nodes found in it come
    // from the file.
    const auto shared = adopt(manager->createNewSceneManager(false));
    ASSERT_TRUE(shared->loadScene("shapes.xml"));
    // Pointers are compared, not shapes: a rebuilt cube would look the same but would not have the
    // materials of the first one.
    EXPECT_EQ(meshOf(*shared, "first"), first->getMesh());
    EXPECT_EQ(meshOf(*shared, "second"), second->getMesh());
    EXPECT_EQ(meshOf(*shared, "ball"), ball->getMesh());
    EXPECT_EQ(shared->getRootSceneNode()->getSceneNodeFromName("second")->getPosition(), core::vector3df(3, 0, 0));

    const auto fresh = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ::travik::test::CLogCatcher logs;
    ASSERT_TRUE(fresh->loadScene("shapes.xml"));
    // A cube has 24 vertices, four for each of its six faces, as corners are not shared between
    // faces.
    for (const auto& [name, vertices] : {std::pair{"first", 24u}, {"second", 24u}, {"ball", 274u}})
    {
        const boost::intrusive_ptr<IMesh> mesh = meshOf(*fresh, name);
        ASSERT_NE(mesh, nullptr) << name;
        EXPECT_EQ(mesh->getMeshBuffer(0)->vertexStreams->VertexCount, vertices) << name;
    }
    // The two names must also lead to two separate meshes when built anew, otherwise changing one
    // cube would change the other.
    EXPECT_NE(meshOf(*fresh, "first"), meshOf(*fresh, "second"));
    EXPECT_FALSE(logs.contains("Could not load mesh")) << "a shape name went to the file system";
}

// The same hand-written scene in two encodings: the node of a type no
// factory makes goes with its subtree, unknown elements are passed over,
// and the rest loads.
TEST_F(SceneFileTest, UnknownTypeSkipsItsSubtreeInEveryEncoding)
{
    // The light named "after" follows the skipped subtree inside the same parent, so it lands in
    // the right place only if the reader leaves that subtree at its proper end. "wrong-case"
    // differs from a known type by one capital letter, which shows that type names are case
    // sensitive.
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<travik_scene>\n"
        " <node type=\"empty\"><attributes><string name=\"Name\" value=\"kept\"/></attributes>\n"
        "  <wheel/>\n"
        "  <node type=\"hovercraft\"><attributes><string name=\"Name\" value=\"lost\"/></attributes>\n"
        "   <node type=\"empty\"><attributes><string name=\"Name\" value=\"lost-child\"/></attributes></node>\n"
        "  </node>\n"
        "  <node type=\"light\"><attributes><string name=\"Name\" value=\"after\"/></attributes>"
        "<materials><attributes/></materials></node>\n"
        " </node>\n"
        " <node type=\"Light\"><attributes><string name=\"Name\" value=\"wrong-case\"/></attributes></node>\n"
        "</travik_scene>\n";
    for (const char* encoding : {"UTF-16", "UTF-32"})
    {
        ::travik::test::CLogCatcher logs;
        // A new manager for each encoding, so nodes from the first round can't satisfy the checks
        // of the second.
        auto scene = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(scene->loadScene(encoded(std::string("scene-") + encoding, text, encoding).c_str()));
        ISceneNode* root = scene->getRootSceneNode();
        const ISceneNode* kept = root->getSceneNodeFromName("kept");
        ASSERT_NE(kept, nullptr) << encoding;
        const ISceneNode* after = root->getSceneNodeFromName("after");
        ASSERT_NE(after, nullptr) << encoding;
        EXPECT_EQ(after->getParent(), kept);
        // The light is the one child left: neither the unknown element nor the node of unknown
        // type leaves a placeholder behind.
        EXPECT_EQ(kept->getChildren().size(), 1u);
        EXPECT_EQ(root->getChildren().size(), 1u);
        for (const char* gone : {"lost", "lost-child", "wrong-case"})
        {
            EXPECT_EQ(root->getSceneNodeFromName(gone), nullptr) << gone << " " << encoding;
        }
        EXPECT_TRUE(logs.contains("Could not create scene node of unknown type"));
        EXPECT_TRUE(logs.contains("Found unknown element in travik scene file"));
    }
}

TEST_F(SceneFileTest, FailuresAreReported)
{
    ::travik::test::CLogCatcher logs;
    EXPECT_FALSE(manager->loadScene("missing.xml"));
    EXPECT_TRUE(logs.contains("Unable to open scene file"));
    // The cast picks the overload that takes a file. A bare nullptr would fit the one that takes a
    // name just as well.
    EXPECT_FALSE(manager->loadScene(static_cast<io::IReadFile*>(nullptr)));
    EXPECT_FALSE(manager->saveScene(static_cast<io::IWriteFile*>(nullptr)));
    EXPECT_FALSE(manager->saveScene("no-such-folder/scene.xml"));
    // Not XML at all: nothing is added.
    writeFile("junk.xml", std::string("\x01\x02 nothing here", 15));
    // The result of the call is left open; what counts is that the root gains no child.
    manager->loadScene("junk.xml");
    EXPECT_TRUE(manager->getRootSceneNode()->getChildren().empty());
}

// A serializer may take a node out of the scene as its user data comes in;
// the rest of that node's element, children included, still has to be read
// without touching the node that went away.
class CRemovingSerializer : public ISceneUserDataSerializer
{
public:
    void nodeLoaded(ISceneNode* node) override { loaded.push_back(node->getName()); }
    void userDataLoaded(ISceneNode* node, io::IAttributes* data) override
    {
        // The test scene has one userData element, so this runs for the helper node alone.
        if (data->getBool("EditorOnly"))
        {
            // Takes the node off its parent, and with that the tree's reference to it. The loader
            // goes on to read and report this node, so it needs a reference of its own during the
            // call.
            node->remove();
        }
    }
    io::IAttributes* userDataToSave(ISceneNode*) override { return nullptr; }
    std::vector<std::string> loaded;
};

TEST_F(SceneFileTest, NodeRemovedByTheSerializerWhileLoadingIsNotTouchedAgain)
{
    // After the user data that removes the helper come a second attribute list and a child for
    // that same node. Both are still read: the new name appears in the reports, and so does the
    // child.
    writeFile("editor.xml",
              "<?xml version=\"1.0\"?>\n"
              "<travik_scene>\n"
              " <node type=\"empty\"><attributes><string name=\"Name\" value=\"helper\"/></attributes>\n"
              "  <userData><attributes><bool name=\"EditorOnly\" value=\"true\"/></attributes></userData>\n"
              "  <attributes><string name=\"Name\" value=\"helper-renamed\"/></attributes>\n"
              "  <node type=\"light\"><attributes><string name=\"Name\" value=\"helper-light\"/></attributes>"
              "</node>\n"
              " </node>\n"
              " <node type=\"empty\"><attributes><string name=\"Name\" value=\"kept\"/></attributes></node>\n"
              "</travik_scene>\n");
    CRemovingSerializer serializer;
    ASSERT_TRUE(manager->loadScene("editor.xml", &serializer));
    ISceneNode* root = manager->getRootSceneNode();
    ASSERT_EQ(root->getChildren().size(), 1u);
    EXPECT_STREQ(root->getChildren().front().getName(), "kept");
    EXPECT_EQ(root->getSceneNodeFromName("helper-light"), nullptr);
    // Every node read is reported, the removed one and its child included.
    EXPECT_EQ(serializer.loaded,
              (std::vector<std::string>{"helper-light", "helper-renamed", "kept", ""}));
}

} // namespace
} // namespace scenetest
