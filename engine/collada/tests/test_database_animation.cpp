// Animations of a database written by tools/bdaegen: records and key data
// read through the image, sampled by their shared tracks.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/animation/CColladaAnimationTrack.h"
#include "engine/collada/animation/CColladaSceneNodeAnimator.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/collada/tests/ColladaTestSupport.h"
#include "engine/testing/LogCatcher.h"

#include <cmath>

namespace travik::collada::test
{
namespace
{

using core::quaternion;
using core::vector3df;
using travik::test::CLogCatcher;

class DatabaseAnimationTest : public ColladaTest
{
protected:
    void SetUp() override
    {
        ColladaTest::SetUp();
        addFixture("animated.bdae", "data/animated.bdae");
        addFixture("hostile-short-output.bdae", "data/short.bdae");
        addFixture("step-animated.bdae", "data/step.bdae");
        addFixture("image-list.bdae", "data/image-list.bdae");
        addFixture("image-plain.bdae", "data/image-plain.bdae");
    }
};

// An image list (an image whose texture is skipped at load) is played by an
// animator even without animations or events; a plain image is not.
TEST_F(DatabaseAnimationTest, AnImageListAloneGetsAnAnimator)
{
    const CColladaDatabase list("data/image-list.bdae");
    ASSERT_TRUE(list.isValid());
    ISceneNodeAnimator* animator = list.constructAnimator();
    ASSERT_NE(animator, nullptr);
    animator->drop();
    const boost::intrusive_ptr<CRootSceneNode> root = adopt(list.constructScene(nullptr));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getAnimators().size(), 1u);

    const CColladaDatabase plain("data/image-plain.bdae");
    ASSERT_TRUE(plain.isValid());
    EXPECT_EQ(plain.constructAnimator(), nullptr);
}

// Played frame by frame, the animator's hint stands on the key before each
// time; at a key's own time a step track still shows that key.
TEST_F(DatabaseAnimationTest, AStepTrackShowsEachKeyFromItsOwnTime)
{
    CColladaDatabase db("data/step.bdae");
    ASSERT_TRUE(db.isValid());
    const boost::intrusive_ptr<CRootSceneNode> root = adopt(db.constructScene(nullptr));
    ASSERT_NE(root, nullptr);
    scene::ISceneNode* stepper = root->getSceneNodeFromUID("stepper");
    ASSERT_NE(stepper, nullptr);
    ASSERT_EQ(root->getAnimators().size(), 1u);
    auto* animator = dynamic_cast<CSceneNodeAnimator*>(root->getAnimators().front());
    ASSERT_NE(animator, nullptr);
    animator->getTimeline()->setLoop(false);
    root->onAnimate(10000);
    const struct
    {
        std::int32_t time;
        float x;
    } frames[] = {{0, 0}, {249, 0}, {250, 1}, {500, 1}, {799, 1}, {800, 2}, {1200, 2}, {1499, 2}, {1500, 3}};
    for (const auto& frame : frames)
    {
        root->onAnimate(10000 + static_cast<std::uint32_t>(frame.time));
        EXPECT_EQ(stepper->getPosition(), vector3df(frame.x, 0, 0)) << frame.time << " ms";
    }
}

TEST_F(DatabaseAnimationTest, SamplesEveryEncodingFromTheImage)
{
    CColladaDatabase db("data/animated.bdae");
    ASSERT_TRUE(db.isValid());
    const CResFile& file = *db.getResFile();
    const SAnimationSegment* segment = db.getAnimationSegment(0);
    ASSERT_NE(segment, nullptr);
    // The key data and every animation's track were set up at load.
    const CAnimationKeyData* data = file.getKeyData(segment);
    ASSERT_NE(data, nullptr);

    SKeySearchCache cache;
    auto accessorOf = [&](const char* id, SAnimationInfo& info) {
        const SAnimationInfo* loaded = file.getAnimationInfo(db.getAnimation(id));
        EXPECT_NE(loaded, nullptr) << id;
        if (loaded)
        {
            info = *loaded;
        }
        EXPECT_NE(info.track, nullptr) << id;
        EXPECT_TRUE(info.fits(*data)) << id;
        return SAnimationAccessor{&info, data, &cache};
    };
    std::int32_t hint = 0;

    SAnimationInfo move;
    vector3df position;
    accessorOf("move", move).getValue(250, &position, hint, true);
    EXPECT_EQ(position, vector3df(5, 10, 15));
    accessorOf("move", move).getValue(5000, &position, hint, true);
    EXPECT_EQ(position, vector3df(20, 40, 60));

    // 16-bit quaternions at 16-bit frames 0 and 30: identity to a half turn
    // about z. Frame 30 is 999 ms once truncated, so 500 ms is 500/999 of
    // the arc of pi/2 between the two.
    SAnimationInfo turn;
    quaternion rotation;
    const SAnimationAccessor turnAccessor = accessorOf("turn", turn);
    EXPECT_EQ(turnAccessor.getEnd(0), 999);
    turnAccessor.getValue(500, &rotation, hint, true);
    const double arc = 500.0 / 999.0 * 3.14159265358979 / 2.0;
    EXPECT_NEAR(rotation.z, std::sin(arc), 2e-6);
    EXPECT_NEAR(rotation.w, std::cos(arc), 2e-6);

    // 8-bit keys -100 and 100 with offset 1 and scale 0.05, as y over the
    // default (1, 2, 3).
    SAnimationInfo lift;
    accessorOf("lift", lift).getValue(0, &position, hint, true);
    EXPECT_EQ(position, vector3df(1, 1 - 100 * 0.05f, 3));
    accessorOf("lift", lift).getValue(600, &position, hint, true);
    EXPECT_EQ(position, vector3df(1, 1 + 100 * 0.05f, 3));

    SAnimationInfo spin;
    accessorOf("spin", spin).getValue(1000, &rotation, hint, true);
    EXPECT_NEAR(rotation.z, 1.0f, 1e-6f);
    EXPECT_NEAR(rotation.w, 0.0f, 1e-6f);
}

TEST_F(DatabaseAnimationTest, KeysShorterThanTheirTimesAreRefused)
{
    CLogCatcher log;
    EXPECT_EQ(m_manager->get("data/short.bdae", true), nullptr);
    EXPECT_TRUE(log.contains("animation keys do not fit their key block")) << log.joined();
}

} // namespace
} // namespace travik::collada::test
