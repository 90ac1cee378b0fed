// Database animators over scenes that tools/bdaegen writes: what each kind
// of channel binds to, how the clock reaches the nodes, and key data read
// from the file slice by slice.
#include "engine/collada/animation/CColladaAnimationStreamingManager.h"
#include "engine/collada/animation/CColladaAnimationTrackParameter.h"
#include "engine/collada/animation/CColladaSceneNodeAnimator.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/collada/tests/ConstructTestSupport.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/testing/LogCatcher.h"

#include <map>
#include <string>

namespace travik::collada::test
{
namespace
{

using core::vector3df;

CSceneNodeAnimator* animatorOf(scene::ISceneNode& root)
{
    for (scene::ISceneNodeAnimator* animator : root.getAnimators())
    {
        if (auto* found = dynamic_cast<CSceneNodeAnimator*>(animator))
        {
            return found;
        }
    }
    return nullptr;
}

std::int32_t bindingOf(const CSceneNodeAnimator& animator, const char* id)
{
    const CResFile* file = animator.getDatabase().getResFile();
    for (std::int32_t i = 0; i < animator.getTargetCount(); ++i)
    {
        if (std::strcmp(file->getString(animator.getBinding(i).record->id), id) == 0)
        {
            return i;
        }
    }
    return -1;
}

// A morphing mesh as far as animators see it: weights, entry 0 the base's.
class CWeightsMesh : public CTestMesh
{
public:
    CWeightsMesh(const CColladaDatabase& database, std::uint32_t targets)
        : CTestMesh(database, IMesh::ET_MORPHING, 1), weights(targets + 1, 0.0f)
    {
        setObjectUID("morpher");
    }
    float* getMorphWeights() override { return weights.data(); }
    std::uint32_t getMorphWeightCount() const override { return static_cast<std::uint32_t>(weights.size()); }

    std::vector<float> weights;
};

// A particle system whose parameters live in the node.
class CParameterParticleNode : public CTestParticleNode
{
public:
    using CTestParticleNode::CTestParticleNode;
    void* getParticleSystemParameter(const char* name) override
    {
        return std::strcmp(name, "BirthRate") == 0    ? static_cast<void*>(&birthRate)
               : std::strcmp(name, "SizeScale") == 0  ? static_cast<void*>(sizeScale)
               : std::strcmp(name, "TargetSize") == 0 ? static_cast<void*>(&targetSize)
                                                      : nullptr;
    }
    std::uint32_t getParticleSystemParameterSize(const char* name) override
    {
        return std::strcmp(name, "SizeScale") == 0 ? sizeof sizeScale
               : getParticleSystemParameter(name) ? sizeof(float)
                                                   : 0;
    }

    float birthRate = 0.0f;
    float sizeScale[3] = {};
    float targetSize = 0.0f;
};

class CParticleFactory : public CTestFactory
{
public:
    using CTestFactory::CTestFactory;
    IParticleSystemSceneNode* createParticleSystem(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                   const SEmitter* emitter, const Vector<String>* forces,
                                                   CRootSceneNode* root) override
    {
        auto* node = new CParameterParticleNode(database, forces, root);
        initParticleRender(database, driver, emitter, node);
        return node;
    }
};

class AnimatorTest : public ConstructTest
{
protected:
    void SetUp() override
    {
        ConstructTest::SetUp();
        addFixture("animated-construct.bdae", "data/animated-construct.bdae");
        m_db = CColladaDatabase();
        m_testFactory = std::make_unique<CParticleFactory>(m_recording.get());
        m_db = CColladaDatabase("data/animated-construct.bdae", m_testFactory.get());
        ASSERT_TRUE(m_db.isValid());
    }
};

} // namespace

TEST_F(AnimatorTest, EachChannelKindBindsItsTarget)
{
    const boost::intrusive_ptr<CRootSceneNode> root = constructScene();
    CSceneNodeAnimator* animator = animatorOf(*root);
    ASSERT_NE(animator, nullptr);
    // Every animation with a track has a binding, in database order.
    EXPECT_EQ(animator->getTargetCount(), 12);
    auto* particles = dynamic_cast<CParameterParticleNode*>(root->getParticleSystem(""));
    ASSERT_NE(particles, nullptr);
    const auto nodes = [&] {
        std::map<std::string, scene::ISceneNode*> all;
        for (const char* id : {"actor", "hidden"})
        {
            all[id] = root->getSceneNodeFromUID(id);
        }
        return all;
    }();
    const boost::intrusive_ptr<video::CMaterial> solid = root->hasMaterial("mat-solid");
    ASSERT_NE(solid, nullptr);
    struct SCase
    {
        const char* id;
        void* target;
        bool withInfo;
    };
    const SCase cases[] = {
        {"a-move", nodes.at("actor"), false},
        {"a-hide", nodes.at("hidden"), false},
        {"a-sun", root->getLight("sun")->getLightData().get(), false},
        {"a-tint", solid.get(), true},
        {"a-uv", solid.get(), true},
        {"a-ghost", nullptr, false},
        {"a-angle", nullptr, false},
        {"a-morph0", nullptr, false},
        {"a-morph3", nullptr, false},
        {"a-birth", &particles->birthRate, false},
        {"a-size", particles->sizeScale, false},
        // Three floats from the file for a one-float parameter: not bound.
        {"a-target", nullptr, false},
    };
    for (const SCase& c : cases)
    {
        const std::int32_t i = bindingOf(*animator, c.id);
        ASSERT_GE(i, 0) << c.id;
        EXPECT_EQ(animator->getBinding(i).target, c.target) << c.id;
        EXPECT_EQ(animator->getBinding(i).info != nullptr, c.withInfo) << c.id;
    }
    const auto* info = dynamic_cast<const animation_track::CMaterialApplicatorInfo*>(
        animator->getBinding(bindingOf(*animator, "a-tint")).info);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->parameterName, "Tint");
    EXPECT_EQ(info->parameterId, solid->getMaterialRenderer()->getParameterID("Tint", 0));
    // Bound nodes hold the animator.
    EXPECT_EQ(nodes.at("actor")->getBindedAnimators().size(), 1u);

    // Morph weights bind to entry index + 1; an index past the mesh's
    // targets stays unbound.
    auto* morph = new CWeightsMesh(m_db, 2);
    root->addMorphingMesh(morph);
    animator->forceBind();
    EXPECT_EQ(animator->getBinding(bindingOf(*animator, "a-morph0")).target, &morph->weights[1]);
    EXPECT_EQ(animator->getBinding(bindingOf(*animator, "a-morph3")).target, nullptr);

    // A particle system's size-scale flag keeps the animator off that
    // parameter: the binding stays as it was.
    particles->sizeScaleFlag = 1;
    float elsewhere[3] = {};
    animator->setTarget(bindingOf(*animator, "a-size"), elsewhere, nullptr);
    animator->forceBind();
    EXPECT_EQ(animator->getBinding(bindingOf(*animator, "a-size")).target, elsewhere);
    EXPECT_EQ(animator->getBinding(bindingOf(*animator, "a-birth")).target, &particles->birthRate);

    // Compatible channels: position X may drive a position target.
    SChannel channel = *animator->getAnimationTrack(bindingOf(*animator, "a-move"));
    channel.type = 2;
    EXPECT_TRUE(animator->hasCompatibleTarget(channel));
    channel.type = 10;
    EXPECT_FALSE(animator->hasCompatibleTarget(channel));
    channel.type = 500;
    EXPECT_FALSE(animator->hasCompatibleTarget(channel));

    // Unbinding by the node's id clears that node's targets only.
    animator->onUnbind(nodes.at("hidden"));
    EXPECT_EQ(animator->getBinding(bindingOf(*animator, "a-hide")).target, nullptr);
    EXPECT_NE(animator->getBinding(bindingOf(*animator, "a-move")).target, nullptr);
}

TEST_F(AnimatorTest, TheSceneClockMovesNodesLightsAndWeights)
{
    const boost::intrusive_ptr<CRootSceneNode> root = constructScene();
    CSceneNodeAnimator* animator = animatorOf(*root);
    ASSERT_NE(animator, nullptr);
    auto* morph = new CWeightsMesh(m_db, 1);
    root->addMorphingMesh(morph);
    animator->forceBind();
    scene::ISceneNode* actor = root->getSceneNodeFromUID("actor");
    scene::ISceneNode* hidden = root->getSceneNodeFromUID("hidden");
    video::CLight* sun = root->getLight("sun")->getLightData().get();

    // The first frame only starts the clock; 250 ms later the keys are a
    // quarter of the way.
    root->onAnimate(10000);
    EXPECT_EQ(actor->getPosition(), vector3df(0, 0, 0));
    root->onAnimate(10250);
    EXPECT_EQ(actor->getPosition(), vector3df(2.5f, 5, 7.5f));
    EXPECT_FLOAT_EQ(morph->weights[1], 0.25f);
    // Hidden below 1.0, shown from the key at 1000 ms on.
    EXPECT_EQ(hidden->getFlags() & scene::ISceneNode::ESNF_VISIBLE, 0u);
    // Light bytes 255 -> 0 and 0 -> 255 at 0.25: 191 and 63.
    EXPECT_FLOAT_EQ(sun->DiffuseColor.r, 191.0f / 255.0f);
    EXPECT_FLOAT_EQ(sun->DiffuseColor.b, 63.0f / 255.0f);

    // Step mode takes the key at or before the time.
    animator->setInterpolationMode(ISceneNodeAnimator::EIM_STEP);
    root->onAnimate(10500);
    EXPECT_EQ(actor->getPosition(), vector3df(0, 0, 0));
    animator->setInterpolationMode(ISceneNodeAnimator::EIM_DEFAULT);
    // Not looping: the range end holds.
    animator->getTimeline()->setLoop(false);
    root->onAnimate(12000);
    EXPECT_EQ(actor->getPosition(), vector3df(10, 20, 30));
}

// ---- streaming -------------------------------------------------------------------------

namespace
{

class StreamingTest : public ColladaTest
{
protected:
    void SetUp() override
    {
        ColladaTest::SetUp();
        addFixture("streaming.bdae", "data/streaming.bdae");
        addFixture("hostile-streaming.bdae", "data/hostile-streaming.bdae");
        addFixture("hostile-streaming-short.bdae", "data/hostile-streaming-short.bdae");
        m_db = CColladaDatabase("data/streaming.bdae");
        ASSERT_TRUE(m_db.isValid());
    }
    void TearDown() override
    {
        m_db = CColladaDatabase();
        ColladaTest::TearDown();
    }

    const SAnimationSegment* segment(std::int32_t i) const
    {
        return &m_db.getResFile()->get(*m_db.getResFile()->get(m_db.getRoot()->animationData))[i];
    }

    CAnimationStreamingManager m_streaming;
    CColladaDatabase m_db;
};

// x of "move" at a time, from the keys the fixture writes, computed apart
// from the engine: numpy.interp(t, [0, 1000, 2000, 3000], [0, 100, 300, 600]).
float referenceX(std::int32_t t)
{
    const float times[] = {0, 1000, 2000, 3000};
    const float xs[] = {0, 100, 300, 600};
    for (int i = 0; i < 3; ++i)
    {
        if (t <= times[i + 1])
        {
            return xs[i] + (xs[i + 1] - xs[i]) * (static_cast<float>(t) - times[i]) / 1000.0f;
        }
    }
    return 600;
}

} // namespace

TEST_F(StreamingTest, PlayingForwardPrefetchesTheNextSliceAndFreesTheOneLeftBehind)
{
    const SAnimationClip* all = m_db.getAnimationClip(0);
    boost::intrusive_ptr<CAnimationBlock> held;
    m_streaming.getAnimationBlock({m_db, all, 500}, held);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->getSegment(), segment(0));
    // Held by a user, the block prefetched the slice after it from the file.
    ASSERT_NE(held->getNext(), nullptr);
    EXPECT_EQ(held->getNext()->getSegment(), segment(1));
    EXPECT_TRUE(m_streaming.isResident(segment(1)));
    EXPECT_FALSE(m_streaming.isResident(segment(2)));
    EXPECT_EQ(m_streaming.getReadCount(), 1u);

    // Crossing into the next slice moves to the prefetched block, which
    // prefetches the one after it; the block left behind goes.
    CAnimationBlock* first = held.get();
    m_streaming.getAnimationBlock({m_db, all, 1500}, held);
    EXPECT_NE(held.get(), first);
    EXPECT_EQ(held->getSegment(), segment(1));
    EXPECT_TRUE(m_streaming.isResident(segment(2)));
    EXPECT_EQ(m_streaming.getBlockCount(), 2u);
    EXPECT_EQ(m_streaming.getUseCount(segment(0)), 0);

    // The key data of the slice read at its offset in the file.
    const CAnimationKeyData* data = held->getData();
    ASSERT_NE(data, nullptr);
    const SAnimationInfo* info = m_db.getResFile()->getAnimationInfo(m_db.getAnimation(0));
    ASSERT_TRUE(info->fits(*data));
    SKeySearchCache cache;
    const SAnimationAccessor accessor{info, data, &cache};
    vector3df position;
    std::int32_t hint = 0;
    accessor.getValue(1500, &position, hint, true);
    EXPECT_FLOAT_EQ(position.x, referenceX(1500));

    // At the clip's end the prefetched block is the one of its start.
    m_streaming.getAnimationBlock({m_db, all, 2500}, held);
    ASSERT_NE(held->getNext(), nullptr);
    EXPECT_EQ(held->getNext()->getSegment(), segment(0));

    // Letting go frees the held block and its prefetched successor, and the
    // streamed slices with them.
    held = nullptr;
    EXPECT_EQ(m_streaming.getBlockCount(), 0u);
    EXPECT_FALSE(m_streaming.isResident(segment(1)));
    EXPECT_FALSE(m_streaming.isResident(segment(2)));
}

TEST_F(StreamingTest, AClipInsideOneSliceIsItsOwnNextAndEmptyDatabasesHaveNoBlock)
{
    boost::intrusive_ptr<CAnimationBlock> held;
    m_streaming.getAnimationBlock({m_db, m_db.getAnimationClip(1), 100}, held);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->getNext(), held.get());
    EXPECT_EQ(m_streaming.getReadCount(), 0u);

    addFixture("other.bdae", "data/other.bdae");
    const CColladaDatabase empty("data/other.bdae");
    ASSERT_TRUE(empty.isValid());
    CAnimationBlock* before = held.get();
    m_streaming.getAnimationBlock({empty, nullptr, 0}, held);
    EXPECT_EQ(held.get(), before);
    EXPECT_EQ(m_streaming.getAnimationBlock({empty, nullptr, 0}), nullptr);
}

TEST_F(StreamingTest, ASliceRunningPastTheFileHasNoDataAndAnimatesNothing)
{
    travik::test::CLogCatcher log;
    const CColladaDatabase bad("data/hostile-streaming.bdae");
    ASSERT_TRUE(bad.isValid());
    boost::intrusive_ptr<CAnimationBlock> block(m_streaming.getAnimationBlock({bad, nullptr, 1500}));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->getData(), nullptr);
    EXPECT_GE(log.count(ELL_WARNING), 1u);
    block = nullptr;
    EXPECT_EQ(m_streaming.getBlockCount(), 0u);

    // Through the scene: the node keeps its place while the broken slice
    // plays, and moves again in the next one.
    CAnimationStreamingManager::Instance = &m_streaming;
    const boost::intrusive_ptr<CRootSceneNode> root = adopt(bad.constructScene(m_driver.get()));
    ASSERT_NE(root, nullptr);
    scene::ISceneNode* mover = root->getSceneNodeFromUID("mover");
    ASSERT_NE(mover, nullptr);
    CSceneNodeAnimator* animator = animatorOf(*root);
    ASSERT_NE(animator, nullptr);
    animator->getTimeline()->jumpTo(900);
    root->onAnimate(0);
    EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(900));
    root->onAnimate(600);
    EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(900));
    root->onAnimate(1600);
    EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(2500));
    CAnimationStreamingManager::Instance = nullptr;
}

TEST_F(StreamingTest, AnAnimationLongerThanItsSliceIsSkippedThere)
{
    // The slice read from the file holds one key value for two key times:
    // the animation is left alone while that slice plays.
    CAnimationStreamingManager::Instance = &m_streaming;
    const CColladaDatabase shortened("data/hostile-streaming-short.bdae");
    ASSERT_TRUE(shortened.isValid());
    {
        const boost::intrusive_ptr<CRootSceneNode> root = adopt(shortened.constructScene(m_driver.get()));
        ASSERT_NE(root, nullptr);
        scene::ISceneNode* mover = root->getSceneNodeFromUID("mover");
        root->onAnimate(0);
        root->onAnimate(800);
        EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(800));
        root->onAnimate(1500);
        EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(800));
        root->onAnimate(2200);
        EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(2200));
    }
    CAnimationStreamingManager::Instance = nullptr;
}

TEST_F(StreamingTest, TheAnimatorPlaysClipsAndFiresEventsThroughTheScene)
{
    CAnimationStreamingManager::Instance = &m_streaming;
    const boost::intrusive_ptr<CRootSceneNode> root = adopt(m_db.constructScene(m_driver.get()));
    ASSERT_NE(root, nullptr);
    CSceneNodeAnimator* animator = animatorOf(*root);
    ASSERT_NE(animator, nullptr);
    struct SFired
    {
        std::vector<std::pair<std::string, std::int32_t>> events;
        static void record(const STriggeredEvent& event, void* user)
        {
            static_cast<SFired*>(user)->events.emplace_back(event.name, event.delay);
        }
    } fired;
    SEventTable table;
    ASSERT_TRUE(readAnimationEvents(m_db, table));
    auto* events = new CEventsManager(&SFired::record, &fired, table);
    animator->setEventsManager(events);
    events->drop();
    EXPECT_EQ(animator->getEventsManager()->getEventTimeFromEventName("again"), 1500);

    scene::ISceneNode* mover = root->getSceneNodeFromUID("mover");
    for (std::uint32_t clock : {0u, 700u, 1600u, 2200u})
    {
        root->onAnimate(clock);
        EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(static_cast<std::int32_t>(clock))) << clock;
    }
    EXPECT_EQ(fired.events, (std::vector<std::pair<std::string, std::int32_t>>{
                                {"half", 200}, {"later", 100}, {"again", 100}}));
    // "first" lies in one slice; nothing more is read for it.
    EXPECT_EQ(animator->setAnimationClip("FIRST"), 1);
    root->onAnimate(3000);
    root->onAnimate(3300);
    // 3.3 s - 3.0 s in single precision is just below 0.3 s.
    EXPECT_EQ(animator->getTimeline()->getCurrentTime(), 299);
    EXPECT_FLOAT_EQ(mover->getPosition().x, referenceX(299));
    EXPECT_EQ(m_streaming.getBlockCount(), 1u);
    root->removeAnimators();
    CAnimationStreamingManager::Instance = nullptr;
}

// A database that sets the shared key-times flag while its animations' key
// times differ: each animation still plays its own keys. At 750 ms "a" is
// half way from 20 (500 ms) to 40 (1000 ms); "b" is at 75 either way: three
// quarters of 0 to 100, or 60 plus 150/400 of 40.
TEST_F(StreamingTest, SharedKeyTimesThatDifferAreSearchedAnimationByAnimation)
{
    CAnimationStreamingManager::Instance = &m_streaming;
    for (const char* name : {"shared-keys-moved.bdae", "shared-keys-uneven.bdae"})
    {
        SCOPED_TRACE(name);
        addFixture(name, std::string("data/") + name);
        const CColladaDatabase db(("data/" + std::string(name)).c_str());
        ASSERT_TRUE(db.isValid());
        ASSERT_NE(db.getRoot()->sharedKeyTimes, 0);
        const boost::intrusive_ptr<CRootSceneNode> root = adopt(db.constructScene(m_driver.get()));
        ASSERT_NE(root, nullptr);
        root->onAnimate(0);
        root->onAnimate(750);
        EXPECT_FLOAT_EQ(root->getSceneNodeFromUID("a")->getPosition().x, 30.0f);
        EXPECT_FLOAT_EQ(root->getSceneNodeFromUID("b")->getPosition().x, 75.0f);
        root->removeAnimators();
    }
    CAnimationStreamingManager::Instance = nullptr;
}

// A whole range from the lowest 32-bit time to 1000 ms is longer than 32 bits
// hold; the animator keeps the longest length that fits, and it and its events
// still play.
TEST_F(StreamingTest, AWholeRangeWiderThan32BitsStillPlays)
{
    addFixture("hostile-wide-range.bdae", "data/hostile-wide-range.bdae");
    const CColladaDatabase db("data/hostile-wide-range.bdae");
    ASSERT_TRUE(db.isValid());
    auto* animator = new CSceneNodeAnimator(db, &db.getRoot()->animationClips);
    animator->addAnimationTrack(db.getAnimation(0));
    std::vector<std::string> fired;
    SEventTable table;
    ASSERT_TRUE(readAnimationEvents(db, table));
    auto* events = new CEventsManager([](const STriggeredEvent& event, void* user)
                                      { static_cast<std::vector<std::string>*>(user)->push_back(event.name); },
                                      &fired, table);
    animator->setEventsManager(events);
    events->drop();
    // The first step starts at the lowest 32-bit time; the events are looked
    // up from just before it, and none lies that early.
    animator->updateTime(0);
    animator->updateTime(500);
    EXPECT_LT(animator->getTimeline()->getCurrentTime(), -2147483000);
    EXPECT_TRUE(fired.empty());
    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(), false);
    animator->serializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(animator->getLength(), INT32_MAX);
    EXPECT_FLOAT_EQ(attributes->getFloat("Length"), 2147483.647f);
    animator->drop();
}

TEST_F(StreamingTest, WithoutBindingsTheTimelineStandsStillAndAttributesDescribeTheRange)
{
    auto* animator = new CSceneNodeAnimator(m_db, &m_db.getRoot()->animationClips);
    struct SFired
    {
        int count = 0;
        static void record(const STriggeredEvent&, void* user) { ++static_cast<SFired*>(user)->count; }
    } fired;
    SEventTable table;
    ASSERT_TRUE(readAnimationEvents(m_db, table));
    auto* events = new CEventsManager(&SFired::record, &fired, table);
    animator->setEventsManager(events);
    events->drop();
    animator->updateTime(0);
    animator->updateTime(800);
    EXPECT_EQ(animator->getTimeline()->getCurrentTime(), 0);
    EXPECT_EQ(fired.count, 0);
    animator->addAnimationTrack(m_db.getAnimation(0));
    animator->updateTime(900);
    animator->updateTime(1700);
    EXPECT_EQ(animator->getTimeline()->getCurrentTime(), 800);
    EXPECT_EQ(fired.count, 1);

    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(), false);
    animator->serializeAttributes(attributes.get(), nullptr);
    EXPECT_FLOAT_EQ(attributes->getFloat("BlendOutWeight"), 1.0f);
    EXPECT_FLOAT_EQ(attributes->getFloat("Start"), 0.0f);
    EXPECT_FLOAT_EQ(attributes->getFloat("End"), 3.0f);
    EXPECT_FLOAT_EQ(attributes->getFloat("Length"), 3.0f);
    EXPECT_EQ(attributes->getString("Interpolation Type"), "Default");
    animator->drop();
}

} // namespace travik::collada::test
