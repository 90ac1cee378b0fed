// Look-ups of the database handle over the basic database of tools/bdaegen
// (its libraries are described in bdaegen.py).
#include "engine/collada/tests/ColladaTestSupport.h"

#include <cstring>

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

TEST_F(BasicDatabaseTest, FindSearchesTheChosenLibrariesInOrder)
{
    struct SCase
    {
        const char* id;
        // A mask with one bit for each library to search, here 16 for materials and 32 for
        // geometries.
        std::uint32_t kinds;
        const void* expected;
        // On success the mask is narrowed to the library that had the id; on failure it comes back
        // unchanged. With 48 both libraries hold "shared-id" and the material wins, leaving 16.
        // With both bits removed nothing is found and the mask stays as it was.
        std::uint32_t kindsAfter;
    };
    const SCase cases[] = {
        {"shared-id", 48, m_db.getMaterial("shared-id"), 16},
        {"shared-id", 32, m_db.getGeometry(0), 32},
        {"shared-id", 255 & ~48u, nullptr, 255 & ~48u},
        {"run", 255, m_db.getAnimationClip(0), 2},
        {"fx1", 8 | 128, m_db.getEffect(1), 8},
        {"scene-two", 128, m_db.getVisualScene(1), 128},
        {"morph", 64, m_db.getController(0), 64},
        {"nothing", 255, nullptr, 255},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.kinds));
        // find() writes its answer into the mask, so it gets a copy and the constant table stays
        // intact.
        std::uint32_t kinds = c.kinds;
        EXPECT_EQ(m_db.find(c.id, kinds), c.expected);
        EXPECT_EQ(kinds, c.kindsAfter);
    }
    // Without this the first case could pass by comparing null with null.
    ASSERT_NE(m_db.getMaterial("shared-id"), nullptr);
}

TEST_F(BasicDatabaseTest, RecordsByIdAndByIndex)
{
    // Two geometries share the id "dup": the first wins.
    EXPECT_EQ(m_db.getGeometry("dup"), m_db.getGeometry(1));
    EXPECT_EQ(m_db.getController("morph"), m_db.getController(0));
    EXPECT_STREQ(text(m_db.getCamera(2)->id), "cam-free");
    EXPECT_STREQ(text(m_db.getLight("light-a")->id), "light-a");
    EXPECT_STREQ(text(m_db.getForce(0)->id), "force");
    EXPECT_STREQ(text(m_db.getCoronas("coronas")->id), "coronas");
    EXPECT_STREQ(text(m_db.getTNPSEmitter("tnps")->id), "tnps");
    // An index past the end and a negative one both give null, so callers may probe without
    // knowing the count.
    EXPECT_EQ(m_db.getMaterial(7), nullptr);
    EXPECT_EQ(m_db.getMaterial(-1), nullptr);
    EXPECT_EQ(m_db.getImage("IMG0"), nullptr);
    EXPECT_EQ(m_db.getVisualScene(2), nullptr);
    EXPECT_STREQ(m_db.getVersion(), "0,0,0,779");
    ASSERT_NE(m_db.getScene(), nullptr);
    EXPECT_EQ(m_db.getScene()->count, 1);
    EXPECT_EQ(m_db.getAnimationClipLibrary()->count, 2);
    // Another database's material, looked for beside this one.
    CLogCatcher quiet;
    EXPECT_EQ(m_db.getMaterial("other.bdae", "mat-a"), nullptr);
    EXPECT_NE(m_db.getMaterial("basic.bdae", "mat-a"), nullptr);
}

TEST_F(BasicDatabaseTest, GetNodeIsDepthFirstInTheFirstVisualScene)
{
    // node-a's grandchild "target" comes before the top-level "target".
    const SNode* target = m_db.getNode("target");
    ASSERT_NE(target, nullptr);
    // Both nodes carry the id "target", so only their names tell which one was found.
    EXPECT_STREQ(text(target->name), "deep");
    const SVisualScene* scene = m_db.getVisualScene(0);
    // Asks for three nodes in one go, which is what makes top[0] and top[1] valid to use below.
    const SNode* top = m_db.getResFile()->get(scene->nodes, 3);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(text(m_db.getNode("target", &top[1])->name), "shallow");
    // A start node limits the search to itself and what lies below it. "child" exists only
    // elsewhere, so it isn't found from here.
    EXPECT_EQ(m_db.getNode("child", &top[1]), nullptr);
    EXPECT_EQ(m_db.getNode("node-a", &top[0]), &top[0]);
    // Only the first visual scene is searched: its node-a, not the second's.
    EXPECT_STREQ(text(m_db.getNode("node-a")->name), "node-a");
    // Ids are compared with their case.
    EXPECT_EQ(m_db.getNode("Node-B"), nullptr);
}

TEST_F(BasicDatabaseTest, AnimationsByTargetAndChannelType)
{
    struct SCase
    {
        const char* target;
        std::uint32_t type;
        std::uint8_t component;
        // Null means that no animation may be found for the target.
        const char* expected;
    };
    const SCase cases[] = {
        {"node-a", 3, 0, "anim-pos"},  // any position type matches any other
        {"node-a", 4, 9, "anim-pos"},  // and the component is not compared
        {"node-a", 5, 0, "anim-rot"},  // rotation matches rotation angle
        {"mat-a", 105, 0, "anim-tex"}, // any texture transform
        {"mat-a", 256, 255, "anim-tex"}, {"node-b", 20, 2, "anim-vis"},
        {"node-b", 20, 1, nullptr}, // other types compare the component
        {"node-b", 1, 0, nullptr},       {"NODE-A", 1, 0, nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.type));
        const SAnimation* found = m_db.getAnimation(c.target, c.type, c.component);
        if (!c.expected)
        {
            EXPECT_EQ(found, nullptr);
            // Goes on to the next case, since there is no record whose id could be read.
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(text(found->id), c.expected);
    }
    // This overload names the parameter in place of a component number, and has to reach the same
    // record as the look-up by animation id.
    EXPECT_EQ(m_db.getAnimation("mat-a", 104u, "SHININESS"), m_db.getAnimation("anim-param"));
    EXPECT_EQ(m_db.getAnimation("mat-a", 105u, "Shininess"), nullptr);
    EXPECT_EQ(m_db.getBlendableAnimation(m_db.getAnimation("anim-y")), m_db.getAnimation("anim-pos"));
    // The cast picks the overload that takes a record. A null record is passed through as null, so
    // look-ups can be chained unchecked.
    EXPECT_EQ(m_db.getBlendableAnimation(static_cast<const SAnimation*>(nullptr)), nullptr);
}

TEST_F(BasicDatabaseTest, SegmentsByTime)
{
    // Segments 0-1000, 1000-2000, 2000-3000: start <= t < end, else the last.
    const std::pair<std::int32_t, int> cases[] = {{-5, 2}, {0, 0}, {999, 0}, {1000, 1}, {2999, 2}, {3000, 2}};
    // The argument is a time, not an index. Time 0 falls in the first segment, and the records lie
    // side by side, so adding an index to this pointer gives the others.
    const SAnimationSegment* first = m_db.getAnimationSegment(0);
    for (const auto& [time, index] : cases)
    {
        EXPECT_EQ(m_db.getAnimationSegment(time), first + index) << time;
    }
    CLogCatcher quiet;
    // The fallback to the last segment doesn't promise a result: this database gives null, so
    // callers still have to check.
    EXPECT_EQ(CColladaDatabase("data/other.bdae").getAnimationSegment(0), nullptr);
}

TEST_F(BasicDatabaseTest, DefaultValuesPointIntoTheImage)
{
    const SNode* nodeA = m_db.getNode("node-a");
    const SNode* nodeB = m_db.getNode("node-b");
    const void* value = nullptr;
    ASSERT_TRUE(m_db.getDefaultValue("node-a", 3, value, nullptr));
    // The value is an address inside the loaded record and not a copy, so it is good only as long
    // as the database stays loaded.
    EXPECT_EQ(value, nodeA->position);
    EXPECT_EQ(static_cast<const float*>(value)[2], 3.0f);
    ASSERT_TRUE(m_db.getDefaultValue("node-b", 12, value, nullptr));
    // Type 12 points 4 bytes into the scale, at its second float, which is 3. Type 13 is one float
    // further on and reads 4.
    EXPECT_EQ(static_cast<const char*>(value), reinterpret_cast<const char*>(nodeB->scale) + 4);
    EXPECT_EQ(*static_cast<const float*>(value), 3.0f);
    ASSERT_TRUE(m_db.getDefaultValue("node-b", 13, value, nullptr));
    EXPECT_EQ(*static_cast<const float*>(value), 4.0f);
    ASSERT_TRUE(m_db.getDefaultValue("node-a", 9, value, nullptr));
    EXPECT_EQ(value, nodeA->rotation);
    ASSERT_TRUE(m_db.getDefaultValue("node-b", 20, value, nullptr));
    EXPECT_EQ(value, &nodeB->visible);

    // For morph weights the last argument chooses the weight: 2 reads 0.75, while 3 lies past the
    // end and is refused.
    const std::uint8_t target = 2;
    ASSERT_TRUE(m_db.getDefaultValue("morph", 14, value, &target));
    EXPECT_EQ(*static_cast<const float*>(value), 0.75f);
    const std::uint8_t outside = 3;
    EXPECT_FALSE(m_db.getDefaultValue("morph", 14, value, &outside));
    // The pointer was set by the successful call before, so null here shows that a failure clears
    // it and no stale address is left.
    EXPECT_EQ(value, nullptr);

    ASSERT_TRUE(m_db.getDefaultValue("light-a", 16, value, nullptr));
    EXPECT_EQ(std::memcmp(value, "\xff\x80\x00\xff", 4), 0);
    EXPECT_FALSE(m_db.getDefaultValue("nobody", 1, value, nullptr));
    EXPECT_FALSE(m_db.getDefaultValue("node-a", 0, value, nullptr));

    // Material parameters have none; the channel form passes its parameter name.
    const SAnimation* param = m_db.getAnimation("anim-param");
    CLogCatcher log;
    // This form takes target and type from the animation's own channel. It fails with a note at
    // information level, unlike the unknown material below, which is a warning.
    EXPECT_FALSE(m_db.getDefaultValue(param, value));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"TODO - SetParam Default Values"});
    EXPECT_EQ(log.entries[0].level, ELL_INFORMATION);
    // Emptied so that the next comparison sees only its own message and entries[0] is the new one.
    log.entries.clear();
    EXPECT_FALSE(m_db.getDefaultValue("mat-z", 104, value, nullptr));
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Material \"mat-z\" not found."});
    EXPECT_EQ(log.entries[0].level, ELL_WARNING);
}

} // namespace
} // namespace travik::collada::test
