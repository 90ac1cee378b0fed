/*
 * Draws small scenes through a recording driver and compares the journal of calls with the order
 * expected from the scene manager. Nodes ask for a render pass, the manager sorts the requests,
 * and each render is noted as name@pass>next, with "-" where nothing follows in that pass. The
 * shadow volume tests share one static material that is counted by its users, so their fixture
 * installs a loader first and releases the material after each test. The remaining tests cover
 * lights, time, attributes, copying, shadow receivers and look-ups.
 */
#include "engine/core/Timer.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/IShadowReceiverTarget.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"

namespace scenetest
{
namespace
{

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Stands in for the asset database: builds the shadow effect with the
// technique names a test chooses, or nothing.
struct SShadowEffect
{
    // The place of a name in this list is the technique's index, so the tests can expect fixed
    // numbers. It has to be set before setupMaterials, which is when the loader reads it.
    static inline std::vector<const char*> Techniques;
    static inline int Loads = 0;

    // Has the signature of the loader hook. It also refuses any other file or effect name, so a
    // wrong request from the engine looks the same as a missing effect. Refused calls are counted
    // in Loads too.
    static boost::intrusive_ptr<video::CMaterialRenderer> load(video::IVideoDriver* driver, const char* file,
                                                               const char* effect)
    {
        ++Loads;
        if (Techniques.empty() || std::string(file) != "ShadowVolume.bdae" ||
            std::string(effect) != "ShadowVolume")
        {
            return nullptr;
        }
        return makeRenderer(*driver, Techniques);
    }
};

// Loader, technique list and material are static and outlive a single test, so each test sets them
// up and takes them down again.
class ShadowMaterialTest : public SceneManagerTest
{
public:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        IShadowVolumeSceneNode::ShadowEffectLoader = &SShadowEffect::load;
        // With this list DrawShadowZone has index 3, the number the tests expect for the quad.
        SShadowEffect::Techniques = {"DepthPassFirstPass", "DepthPassSecondPass", "DepthFailFirstPass",
                                     "DrawShadowZone"};
        SShadowEffect::Loads = 0;
    }
    void TearDown() override
    {
        // Tests leave different numbers of users behind, so this releases until the count is zero.
        // It comes before the base TearDown so that the material is let go before the fixture
        // takes down what it was made with.
        while (IShadowVolumeSceneNode::MaterialCount > 0)
        {
            IShadowVolumeSceneNode::unSetupMaterials();
        }
        IShadowVolumeSceneNode::ShadowEffectLoader = nullptr;
        SceneManagerTest::TearDown();
    }
};

// Registers nodes in an order that differs from the drawing order in several passes, so the
// journal shows the sorting and not just the order of registration.
TEST_F(ShadowMaterialTest, OneFixtureSceneRendersThePassesInOrder)
{
    IShadowVolumeSceneNode::setupMaterials(driver.get());
    addCamera();
    auto renderer = makeRenderer(*driver, {"Solid", "Blend"}, {"Blend"});
    auto solid = video::CMaterial::allocate(renderer);
    auto blend = video::CMaterial::allocate(renderer);
    // Technique 1 is "Blend", which makes this material a transparent one. An automatic entry that
    // uses it is drawn in pass 8 and not in pass 4.
    blend->setTechnique(1);
    const core::vector3df nearPlace(0, 0, 10);
    const core::vector3df farPlace(0, 0, 20);
    // The addresses of array elements are ordered, so the two render data pointers have a known
    // order: cells[0] is drawn first although its node is registered second.
    int cells[2] = {};

    attachPassNode(root, "sky", &journal, {{ESNRP_SKY_BOX}});
    // In the solid pass the larger number is drawn first: 5, then 2, then 1. Where it is equal,
    // the entry without a material goes first, so "bare" comes before "low" although it was
    // attached after it.
    attachPassNode(root, "low", &journal, {{ESNRP_SOLID, solid, 2}});
    attachPassNode(root, "high", &journal, {{ESNRP_SOLID, solid, 5}});
    attachPassNode(root, "bare", &journal, {{ESNRP_SOLID, nullptr, 2}});
    attachPassNode(root, "auto-solid", &journal, {{ESNRP_AUTOMATIC, solid, 1}});
    CPassNode* doomed = attachPassNode(root, "doomed", &journal, {{ESNRP_SOLID, nullptr, 1}});
    attachPassNode(root, "volume", &journal, {{ESNRP_SHADOW}});
    attachPassNode(root, "data2", &journal, {{ESNRP_RENDER_DATA_SORTED, nullptr, 0, nullptr, &cells[1]}});
    attachPassNode(root, "data1", &journal, {{ESNRP_RENDER_DATA_SORTED, nullptr, 0, nullptr, &cells[0]}});
    attachPassNode(root, "near", &journal, {{ESNRP_TRANSPARENT, blend, 0x7FFFFFFF, &nearPlace}});
    attachPassNode(root, "far", &journal, {{ESNRP_TRANSPARENT, blend, 0x7FFFFFFF, &farPlace}});
    // Gives no place in its request, so the node's own position counts. At 15 it lies between the
    // two others, and the transparent pass draws from far to near: 20, 15, 10.
    attachPassNode(root, "auto-blend", &journal, {{ESNRP_AUTOMATIC, blend}})->setPosition(0, 0, 15);
    // Queued while the tree animates: drawn in this frame, deleted after it.
    auto* deleter = new RecordingAnimator("deleter");
    // The node is queued while the animation is still walking the tree. It isn't deleted on the
    // spot: it is still drawn in the next frame, and its deletion is the last entry of that
    // frame's journal.
    deleter->onAnimateNode = [this](ISceneNode* node) { manager->addToDeletionQueue(node); };
    doomed->addAnimator(deleter);
    deleter->drop();
    manager->setShadowColor(video::SColor(0x80112233));

    manager->update(0.0f, false);
    // Drops what the update wrote, so the list below holds the calls of one frame alone.
    journal.clear();
    manager->drawAll();

    // The shadow colour 0x80112233 is 2148606515 in decimal, and all four corners of the quad
    // carry it.
    const std::string quad = "quad 2148606515 2148606515 2148606515 2148606515 technique " +
                             std::to_string(IShadowVolumeSceneNode::TechniqueDraw);
    EXPECT_EQ(IShadowVolumeSceneNode::TechniqueDraw, 3);
    // Volumes are drawn between "colour off" and "colour on", and the quad follows once colours
    // are written again. The transparent nodes come after it, so the shadow doesn't cover them.
    EXPECT_THAT(journal, ElementsAre("view", "sky@2>-", "high@4>bare", "bare@4>low", "low@4>doomed",
                                     "doomed@4>auto-solid", "auto-solid@4>-", "colour off", "volume@5>-",
                                     "colour on", quad, "data1@6>data2", "data2@6>-", "far@8>auto-blend",
                                     "auto-blend@8>near", "near@8>-", "delete doomed"));
    // Outside drawAll there is no current or next node, and the pass is back to none.
    EXPECT_EQ(manager->getCurrentRenderedNode(nullptr, nullptr), nullptr);
    EXPECT_EQ(manager->getNextRenderedNode(nullptr, nullptr), nullptr);
    EXPECT_EQ(manager->getSceneNodeRenderPass(), ESNRP_NONE);

    // Every list was emptied: the next frame draws each entry once again.
    journal.clear();
    manager->drawAll();
    // The first frame had 12 renders. The doomed node is gone, which leaves 11, and an entry kept
    // from the last frame would raise that number.
    EXPECT_EQ(renders(journal).size(), 11u);
}

TEST_F(ShadowMaterialTest, SharedMaterialLivesFromTheFirstUserToTheLast)
{
    IShadowVolumeSceneNode::setupMaterials(driver.get());
    IShadowVolumeSceneNode::setupMaterials(driver.get());
    // The second call finds the material in place and just raises the count, so the effect is
    // loaded once for both users.
    EXPECT_EQ(SShadowEffect::Loads, 1);
    EXPECT_EQ(IShadowVolumeSceneNode::MaterialCount, 2);
    ASSERT_NE(IShadowVolumeSceneNode::Material, nullptr);
    // The two depth-pass names stand first in the list, so their indices are 0 and 1.
    EXPECT_THAT(IShadowVolumeSceneNode::TechniqueZPass, ElementsAre(0, 1));
    // "DepthFailSecondPass" is missing from this effect.
    EXPECT_THAT(IShadowVolumeSceneNode::TechniqueZFail, ElementsAre(2, video::InvalidTechnique));
    EXPECT_EQ(IShadowVolumeSceneNode::TechniqueDraw, 3);

    // The first release takes the count from 2 to 1 and the material stays. The second takes it to
    // 0 and frees it, so each setup needs its own release.
    IShadowVolumeSceneNode::unSetupMaterials();
    EXPECT_NE(IShadowVolumeSceneNode::Material, nullptr);
    IShadowVolumeSceneNode::unSetupMaterials();
    EXPECT_EQ(IShadowVolumeSceneNode::Material, nullptr);
    EXPECT_EQ(IShadowVolumeSceneNode::MaterialCount, 0);

    IShadowVolumeSceneNode::setupMaterials(driver.get());
    // After the last release nothing is kept for later, so a new first user loads the effect
    // again.
    EXPECT_EQ(SShadowEffect::Loads, 2);
    EXPECT_NE(IShadowVolumeSceneNode::Material, nullptr);
}

// Without the effect (or its quad technique) the volumes still draw with
// colour writes off, and the quad is left out with one log line.
void expectQuadLeftOut(ShadowMaterialTest& test, std::vector<const char*> techniques, std::size_t warnings)
{
    // Replaces the list that SetUp chose. This must happen before setupMaterials, which looks the
    // techniques up.
    SShadowEffect::Techniques = std::move(techniques);
    // Catching starts before the setup, so warnings given while loading are part of the count
    // checked at the end.
    travik::test::CLogCatcher log;
    IShadowVolumeSceneNode::setupMaterials(test.driver.get());
    // The user is counted even when no effect could be loaded, so a release has to follow in that
    // case as well.
    EXPECT_EQ(IShadowVolumeSceneNode::MaterialCount, 1);
    attachPassNode(test.root, "volume", &test.journal, {{ESNRP_SHADOW}});
    test.journal.clear();

    // Two frames are drawn, and the exact count at the end shows that the message about the quad
    // isn't repeated for the second one.
    test.manager->drawAll();
    test.manager->drawAll();

    EXPECT_THAT(test.journal, ElementsAre("colour off", "volume@5>-", "colour on", "colour off", "volume@5>-",
                                          "colour on"));
    EXPECT_TRUE(log.contains("shadow quad is left out"));
    EXPECT_EQ(log.count(ELL_WARNING), warnings);
}

TEST_F(ShadowMaterialTest, MissingEffectSkipsTheQuad)
{
    // An empty list makes the loader return null. That brings one warning more than a missing
    // technique does, hence 2.
    expectQuadLeftOut(*this, {}, 2);
    EXPECT_EQ(IShadowVolumeSceneNode::Material, nullptr);
}

TEST_F(ShadowMaterialTest, MissingQuadTechniqueSkipsTheQuad)
{
    // The effect loads, but has no DrawShadowZone. The depth-fail techniques are missing as well
    // and add no warning, so the count is 1.
    expectQuadLeftOut(*this, {"DepthPassFirstPass", "DepthPassSecondPass"}, 1);
    EXPECT_NE(IShadowVolumeSceneNode::Material, nullptr);
}

TEST_F(ShadowMaterialTest, ShadowQuadIsTheDriversFullScreenQuadWithTheDrawTechnique)
{
    driver->initImplementationDependentData();
    IShadowVolumeSceneNode::setupMaterials(driver.get());
    // The fixture's manager writes its quad into the journal, while a plain one sends it to the
    // driver, where it can be counted. The false takes over the reference from new without adding
    // another.
    boost::intrusive_ptr<CSceneManager> plain(
        new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
    attachPassNode(plain->getRootSceneNode(), "volume", &journal, {{ESNRP_SHADOW}});

    plain->drawAll();
    // The volume node draws nothing through the driver itself, so the one draw is the quad. Its
    // material and technique are still current afterwards.
    EXPECT_EQ(driver->draws, 1);
    EXPECT_EQ(driver->getCurrentMaterial(), IShadowVolumeSceneNode::Material.get());
    EXPECT_EQ(driver->getCurrentTechnique(), IShadowVolumeSceneNode::TechniqueDraw);
}

TEST_F(ShadowMaterialTest, NoShadowVolumeStillTogglesColourWritesButDrawsNoQuad)
{
    IShadowVolumeSceneNode::setupMaterials(driver.get());
    manager->drawAll();
    // The shadow pass runs although no volume was registered, and just the quad depends on there
    // being one. The same pair appears in the shadow receiver test.
    EXPECT_THAT(journal, ElementsAre("colour off", "colour on"));
}

TEST_F(SceneManagerTest, ConstructionSetsTheStencilClearAndShadowColour)
{
    EXPECT_EQ(driver->clearStencil, 127);
    EXPECT_EQ(manager->getShadowColor().color, 0x96000000u);
    EXPECT_EQ(manager->getSceneNodeRenderPass(), ESNRP_NONE);
    EXPECT_EQ(manager->getRootSceneNode()->getType(), ESNT_SCENE_MANAGER);
    EXPECT_EQ(manager->getRootSceneNode()->getSceneManager(), manager.get());
    EXPECT_NE(manager->getMeshCache(), nullptr);

    // A given mesh cache is shared and held.
    IMeshCache* cache = manager->getMeshCache();
    // The count is compared with its value before, so it doesn't matter how many others hold the
    // cache.
    const std::int32_t held = cache->getReferenceCount();
    {
        // Lives on the stack, so the closing brace destroys it and its reference to the cache has
        // to be gone by the check after the block.
        CSceneManager sharing(driver.get(), nullptr, nullptr, cache, nullptr);
        EXPECT_EQ(sharing.getMeshCache(), cache);
        EXPECT_EQ(cache->getReferenceCount(), held + 1);
    }
    EXPECT_EQ(cache->getReferenceCount(), held);
}

// A light that journals its renders.
class CJournalLight : public CLightSceneNode
{
public:
    CJournalLight(const char* tag, Journal* journal, float z, float radius)
        : CLightSceneNode(0, {0, 0, z}, {1, 1, 1, 1}, radius), m_journal(journal)
    {
        setName(tag);
    }

    // Notes the pass before the base class does its work. The pass is asked from the scene
    // manager, so the light must have one before it is drawn.
    void render(void* renderData) override
    {
        m_journal->push_back(std::string(getName()) + "@" +
                             std::to_string(getSceneManager()->getSceneNodeRenderPass()));
        CLightSceneNode::render(renderData);
    }

private:
    // Belongs to the test, which has to keep it alive as long as the light.
    Journal* m_journal;
};

TEST_F(SceneManagerTest, LightsTakeTheDriverSlotsNearestFirstLargerCountingNearer)
{
    addCamera();
    // Keys: |position|² − |box extent|² / 2 with the box half-size radius² / 2.
    for (auto* light : {new CJournalLight("small", &journal, 10.0f, 1.0f),  // 100 − 1.5
                        new CJournalLight("large", &journal, 20.0f, 10.0f), // 400 − 15000
                        new CJournalLight("point", &journal, 5.0f, 0.0f)})  // 25
    {
        root->addChild(light);
        light->setSceneManager(manager.get());
        // The root holds the light from here on, so the reference from new is given back.
        light->drop();
    }
    manager->update(0.0f, false);

    const struct
    {
        std::uint16_t capacity;
        Journal lights;
    } cases[] = {{0, {}}, {2, {"large@1", "point@1"}}, {3, {"large@1", "point@1", "small@1"}}};
    // The smallest key goes first. "large" has a box extent of 100 on each side, so its key is 400
    // - 30000 / 2 = -14600; "point" has 25 and "small" 100 - 3 / 2 = 98.5. With two slots "small"
    // is the one left out, and with none no light is rendered.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        CJournalDriver lightDriver(&journal);
        lightDriver.init(0, c.capacity, 8);
        // Moves the manager to a driver that has just this many light slots.
        manager->drawInit(&lightDriver);
        journal.clear();
        manager->drawAll();
        EXPECT_EQ(renders(journal), c.lights);
        EXPECT_EQ(lightDriver.getDynamicLightCount(), c.capacity);
        // Puts the fixture's driver back before lightDriver is destroyed at the end of the round,
        // so the manager isn't left pointing to it.
        manager->drawInit(driver.get());
    }
}

TEST_F(SceneManagerTest, AmbientLightReachesTheDriverEveryFrame)
{
    manager->setAmbientLight({0.25f, 0.5f, 0.75f, 1.0f});
    manager->drawAll();
    video::SColorf ambient;
    // Reads the value back from the driver's global parameters, where materials find it, and not
    // from the manager that was given it.
    driver->getGlobalMaterialParameterManager()->getParameter(driver->getSceneAmbientLightId(), 0u, ambient);
    EXPECT_EQ(ambient, video::SColorf(0.25f, 0.5f, 0.75f, 1.0f));
}

// Where each registration lands: refused, or rendered in which pass.
TEST_F(SceneManagerTest, RegistrationGoesToThePassItsMaterialAsksFor)
{
    auto renderer = makeRenderer(*driver, {"Solid", "Blend"}, {"Blend"});
    auto solid = video::CMaterial::allocate(renderer);
    auto blend = video::CMaterial::allocate(renderer);
    blend->setTechnique(1);

    // Pass 4 is the solid one and pass 8 the transparent one. While the manager is compiling,
    // blending entries go to pass 4 as well, whether they ask for the transparent pass or leave
    // the choice open. A null render text stands for a refused request that draws nothing.
    const struct
    {
        const char* name;
        SEntryRequest request;
        bool compiling;
        bool accepted;
        const char* render;
    } cases[] = {
        {"automatic without material", {ESNRP_AUTOMATIC}, false, true, "n@4>-"},
        {"automatic solid", {ESNRP_AUTOMATIC, solid}, false, true, "n@4>-"},
        {"automatic blending", {ESNRP_AUTOMATIC, blend}, false, true, "n@8>-"},
        {"automatic blending compiling", {ESNRP_AUTOMATIC, blend}, true, true, "n@4>-"},
        {"transparent compiling", {ESNRP_TRANSPARENT, blend}, true, true, "n@4>-"},
        {"derived pass 9", {ESNRP_NONE}, false, false, nullptr},
        {"derived pass 14", {static_cast<E_SCENE_NODE_RENDER_PASS>(14)}, false, false, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        journal.clear();
        CPassNode* node = attachPassNode(root, "n", &journal, {c.request});
        // Set before drawAll, because the node registers during it and the flag decides the pass
        // at that moment. Setting it in each round also clears it after a compiling case.
        manager->setCompiling(c.compiling);
        manager->drawAll();
        EXPECT_THAT(node->accepted, ElementsAre(c.accepted));
        EXPECT_THAT(renders(journal), c.render != nullptr ? Journal{c.render} : Journal{});
        // Takes the node out again, so the next round finds no other entry beside its own.
        node->remove();
    }
}

TEST_F(SceneManagerTest, CameraPassTakesEachCameraOnce)
{
    CPassNode* node = attachPassNode(root, "cam", &journal, {{ESNRP_CAMERA}, {ESNRP_CAMERA}});
    manager->drawAll();
    // The same node asks twice in one frame. The second request is refused, and so the camera is
    // rendered once.
    EXPECT_THAT(node->accepted, ElementsAre(true, false));
    EXPECT_THAT(renders(journal), ElementsAre("cam@0>-"));
}

TEST_F(SceneManagerTest, UpdateAddsTimeOrTakesTheTimersAndAnimatesOrOnlyAdvances)
{
    TestNode* node = attach(root, "n", &journal);
    auto* animator = new RecordingAnimator("a");
    node->addAnimator(animator);
    animator->drop();

    // A plain number is added to the present time: 0 + 10 gives 10, and then 10 - 4 gives 6. Time
    // may therefore run backwards.
    manager->update(10.0f, false);
    EXPECT_EQ(animator->lastTime, 10u);
    manager->update(-4.0f, false);
    EXPECT_EQ(animator->lastTime, 6u);
    EXPECT_EQ(animator->animations, 2);

    journal.clear();
    os::Timer::setTime(5000);
    // TimerTime isn't added like other values: the time becomes the timer's 5000 and not 5006.
    // With true as second argument the animator is told the new time without animating, so its
    // animation count stays at 2.
    manager->update(CSceneManager::TimerTime, true);
    EXPECT_EQ(animator->lastTime, 5000u);
    EXPECT_EQ(animator->timeUpdates, 1);
    EXPECT_EQ(animator->animations, 2);
    EXPECT_THAT(journal, ElementsAre("time n"));
}

TEST_F(SceneManagerTest, DrawInitSwitchesTransparentDepthWritesFromTheParameter)
{
    const std::uint32_t option = 0x80;
    manager->drawAll();
    EXPECT_FALSE(driver->hasOption(option));
    // The parameter is looked up again on each drawAll, so adding it between two frames takes
    // effect in the next one.
    manager->getParameters()->addBool("Allow_ZWrite_On_Transparent", true, false);
    manager->drawAll();
    EXPECT_TRUE(driver->hasOption(option));
}

TEST_F(SceneManagerTest, AttributesAreTheRootsNameAndIdAndTheAmbientLight)
{
    root->setName("level");
    root->setID(12);
    // Position and visibility are set here although they aren't among the attributes of a scene.
    // The checks on the fresh manager show what becomes of them on loading.
    root->setPosition(3, 4, 5);
    root->setVisible(false);
    manager->setAmbientLight({0.5f, 0.25f, 0.125f, 1.0f});
    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(), false);
    manager->serializeAttributes(attributes.get(), nullptr);
    EXPECT_STREQ(attributes->getString("Name").c_str(), "level");
    EXPECT_EQ(attributes->getInt("Id"), 12);

    auto fresh = boost::intrusive_ptr<CSceneManager>(
        new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
    fresh->getRootSceneNode()->setPosition(1, 1, 1);
    fresh->getRootSceneNode()->setVisible(false);
    fresh->deserializeAttributes(attributes.get(), nullptr);
    ISceneNode* freshRoot = fresh->getRootSceneNode();
    EXPECT_STREQ(freshRoot->getName(), "level");
    EXPECT_EQ(freshRoot->getID(), 12);
    EXPECT_EQ(fresh->getAmbientLight(), video::SColorf(0.5f, 0.25f, 0.125f, 1.0f));
    // The fresh root stood at 1, 1, 1 and was hidden. Loading puts it back to the origin and makes
    // it visible, and the absolute position follows without an update in between.
    EXPECT_EQ(freshRoot->getPosition(), core::vector3df(0, 0, 0));
    EXPECT_EQ(freshRoot->getAbsolutePosition(), core::vector3df(0, 0, 0));
    EXPECT_TRUE(freshRoot->getFlags() & ISceneNode::ESNF_VISIBLE);
}

// A copied scene starts from a copy of the root itself: its name, id,
// placement and animators, with the tree below it, all in the new manager.
TEST_F(SceneManagerTest, NewManagerWithContentCopiesTheRootItself)
{
    root->setName("level");
    root->setID(7);
    root->setPosition(1, 2, 3);
    auto* animator = new RecordingAnimator("spin");
    root->addAnimator(animator);
    animator->drop();
    auto* child = new CEmptySceneNode(4);
    child->setName("car");
    root->addChild(child);
    child->drop();

    // With true the tree is copied too, while the scene file test passes false and gets an empty
    // scene.
    const auto copy = adopt(manager->createNewSceneManager(true));
    ISceneNode* copiedRoot = copy->getRootSceneNode();
    ASSERT_NE(copiedRoot, root);
    EXPECT_EQ(copiedRoot->getType(), ESNT_SCENE_MANAGER);
    EXPECT_STREQ(copiedRoot->getName(), "level");
    EXPECT_EQ(copiedRoot->getID(), 7);
    EXPECT_EQ(copiedRoot->getPosition(), core::vector3df(1, 2, 3));
    EXPECT_EQ(copiedRoot->getAnimators().size(), 1u);
    // Root and child must both name the new manager; a copy still tied to the old one would work
    // on the wrong scene.
    EXPECT_EQ(copiedRoot->getSceneManager(), copy.get());
    ISceneNode* copiedChild = copy->getSceneNodeFromName("car");
    ASSERT_NE(copiedChild, nullptr);
    EXPECT_NE(copiedChild, child);
    EXPECT_EQ(copiedChild->getParent(), copiedRoot);
    EXPECT_EQ(copiedChild->getSceneManager(), copy.get());
    // The original still has its one child, so the tree was copied and not moved.
    EXPECT_EQ(root->getChildren().size(), 1u);

    // The root's own attribute form is the new manager's.
    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(), false);
    copy->serializeAttributes(attributes.get(), nullptr);
    EXPECT_STREQ(attributes->getString("Name").c_str(), "level");
}

// Journals its calls; its camera draws every view.
class CRecordingTarget : public IShadowReceiverTarget
{
public:
    CRecordingTarget(std::string tag, Journal* journal, std::int32_t views)
        : m_tag(std::move(tag)), m_journal(journal), m_views(views)
    {
    }

    std::int32_t getPassCount() const override { return m_views; }
    // Writes the index as well, so the journal shows that the views of a target come in order from
    // 0.
    void setPass(std::int32_t index) override
    {
        m_journal->push_back(m_tag + " view " + std::to_string(index));
    }
    void bind(video::IVideoDriver*) override { m_journal->push_back(m_tag + " bind"); }
    void beginPass(video::IVideoDriver*) override { m_journal->push_back(m_tag + " begin"); }
    void endPass(video::IVideoDriver*) override { m_journal->push_back(m_tag + " end"); }

private:
    std::string m_tag;
    Journal* m_journal;
    std::int32_t m_views;
};

TEST_F(SceneManagerTest, ShadowReceiversDrawEveryCasterInEveryViewThenRestore)
{
    CCameraSceneNode* mainCamera = addCamera();
    // This camera isn't put into the tree. The test keeps the reference from new and drops it at
    // the very end, after the last drawing that uses it.
    auto* receiverCamera = new CCameraSceneNode(0, {0, 10, 0}, {0, 0, 0}, false);
    receiverCamera->setSceneManager(manager.get());
    Journal targets;
    auto first = boost::intrusive_ptr<CRecordingTarget>(new CRecordingTarget("t1", &targets, 2), false);
    auto second = boost::intrusive_ptr<CRecordingTarget>(new CRecordingTarget("t2", &targets, 2), false);
    first->Camera = receiverCamera;
    second->Camera = receiverCamera;
    first->ClearColor = video::SColor(0x11223344);
    manager->addShadowReceiverTarget(first.get());
    manager->addShadowReceiverTarget(second.get());
    // Added a second time on purpose of the journal below, where "t1" is bound just once: a target
    // already in the list isn't entered again.
    manager->addShadowReceiverTarget(first.get());
    driver->setClearColor(video::SColor(0xFF000000));
    attachPassNode(root, "c1", &journal, {{ESNRP_SHADOW_CASTER}});
    attachPassNode(root, "c2", &journal, {{ESNRP_SHADOW_CASTER}});

    journal.clear();
    manager->drawAll();

    // What one receiver view looks like: the camera sets its view, the target is cleared and both
    // casters are drawn.
    const Journal view = {"view", "clear 3", "c1@7>c2", "c2@7>-"};
    Journal expected;
    // Two targets with two views each make four rounds, and all the casters are drawn in each of
    // them.
    for (int i = 0; i < 4; ++i)
    {
        expected.insert(expected.end(), view.begin(), view.end());
    }
    expected.push_back("view");
    expected.insert(expected.end(), {"colour off", "colour on"});
    EXPECT_THAT(journal, ElementsAreArray(expected));
    // A target is bound once, and then each view is chosen before its pass begins. The first
    // target is finished before the second is bound.
    EXPECT_THAT(targets,
                ElementsAre("t1 bind", "t1 view 0", "t1 begin", "t1 end", "t1 view 1", "t1 begin", "t1 end",
                            "t2 bind", "t2 view 0", "t2 begin", "t2 end", "t2 view 1", "t2 begin", "t2 end"));
    // The receivers put their own camera and clear colour in place while drawing, so both must be
    // back for the main view and the next frame.
    EXPECT_EQ(manager->getActiveCamera(), mainCamera);
    EXPECT_EQ(driver->getClearColor().color, 0xFF000000u);
    receiverCamera->drop();
}

// Casters registered while no receiver draws them are let go with the frame
// instead of piling up for the next receiver.
TEST_F(SceneManagerTest, ShadowCastersDoNotOutliveTheirFrame)
{
    CPassNode* caster = attachPassNode(root, "c", &journal, {{ESNRP_SHADOW_CASTER}});
    manager->drawAll();
    manager->drawAll();
    // The node stays in the tree but asks for nothing any more, so a caster drawn from here on
    // could come just from an earlier frame.
    caster->requests.clear();

    Journal targets;
    auto target = boost::intrusive_ptr<CRecordingTarget>(new CRecordingTarget("t", &targets, 1), false);
    manager->addShadowReceiverTarget(target.get());
    journal.clear();
    manager->drawAll();
    EXPECT_THAT(renders(journal), ElementsAre());
    // With no caster waiting the target isn't even bound.
    EXPECT_THAT(targets, ElementsAre());

    manager->removeShadowReceiverTarget(target.get());
    manager->addShadowReceiverTarget(target.get());
    // The target has no texture set, so a null texture matches it and removes it. That is why the
    // caster registered next is not drawn.
    manager->removeShadowReceiverTarget(static_cast<const video::ITexture*>(nullptr));
    caster->requests = {{ESNRP_SHADOW_CASTER}};
    manager->drawAll();
    EXPECT_THAT(renders(journal), ElementsAre());
}

// The manager's look-ups start at the root unless given a start node, and
// walk the tree without recursion.
TEST_F(SceneManagerTest, LookupsStartAtTheRootOrTheGivenNode)
{
    auto* first = new CEmptySceneNode(7);
    first->setName("Wheel");
    root->addChild(first);
    first->drop();
    auto* inner = new CEmptySceneNode(8);
    inner->setName("wheel");
    first->addChild(inner);
    inner->drop();
    auto* second = new CEmptySceneNode(7);
    second->setName("WHEEL");
    root->addChild(second);
    second->drop();

    // Two nodes have the id 7, and the first one in tree order is found. Starting at the second
    // node finds that one, so the start node itself is part of the search.
    EXPECT_EQ(manager->getSceneNodeFromId(7), first);
    EXPECT_EQ(manager->getSceneNodeFromId(7, second), second);
    EXPECT_EQ(manager->getSceneNodeFromId(8), inner);
    EXPECT_EQ(manager->getSceneNodeFromId(9), nullptr);
    // Names are compared without regard to case. The three nodes are all called "wheel" in
    // different spellings, and the first in tree order wins.
    EXPECT_EQ(manager->getSceneNodeFromName("wHEEL"), first);
    EXPECT_EQ(manager->getSceneNodeFromName("wheel", inner), inner);
    // ESNT_ANY fits any node, and the search begins with the root, so the root is the answer.
    EXPECT_EQ(manager->getSceneNodeFromType(ESNT_ANY), root);
    EXPECT_EQ(manager->getSceneNodeFromType(ESNT_EMPTY, first), first);
    ISceneNode::NodeArray found;
    manager->getSceneNodesFromType(ESNT_EMPTY, found, first);
    // Collects the start node and what lies below it. The second empty node is outside that branch
    // and must not appear.
    EXPECT_EQ(found, (ISceneNode::NodeArray{first, inner}));

    // A chain far deeper than the stack would allow recursion for.
    ISceneNode* parent = second;
    for (int i = 0; i < 100000; ++i)
    {
        // All links share the id 1000, which is not the one searched for, so none of them ends the
        // search early.
        auto* node = new CEmptySceneNode(1000);
        parent->addChild(node);
        node->drop();
        parent = node;
    }
    // Only the last link gets the id looked for, so the search has to go down through all 100000
    // levels to find it.
    parent->setID(1001);
    EXPECT_EQ(manager->getSceneNodeFromId(1001), parent);
}

} // namespace
} // namespace scenetest
