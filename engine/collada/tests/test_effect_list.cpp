// The forms of the effect list's "file#id" text.
#include "engine/collada/SEffectList.h"
#include "engine/collada/tests/MaterialTestSupport.h"

#include <filesystem>

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// Adds text to an SEffectList and checks which effects it appends, what it returns and what it
// logs. Most tests first seed the list with fx-lit from m_db, so that text beginning with # has a
// database to resolve against, then read the ids back in list order. The last test checks lifetime
// through the file manager, asking for a file while the list exists and again after it is gone.
class EffectListTest : public EffectsDatabaseTest
{
protected:
    void SetUp() override
    {
        EffectsDatabaseTest::SetUp();
        addFixture("no-effects.bdae", "data/no-effects.bdae");
    }

    static std::vector<std::string> ids(const SEffectList& list)
    {
        // Each id is read through its own entry's database, because the entries of one list can
        // come from different files.
        std::vector<std::string> out;
        for (const SEffectList::SEntry& entry : list.entries)
        {
            out.emplace_back(entry.database.getResFile()->getString(entry.effect->id));
        }
        return out;
    }
};

TEST_F(EffectListTest, TextFormsAppendTheirEffects)
{
    const struct
    {
        // A path without an id takes the file's effects as a whole, so a file with none still
        // succeeds and appends nothing.
        const char* text;
        bool result;
        std::vector<std::string> appended;
        const char* message;
    } cases[] = {
        {"data/other.bdae#fx-other", true, {"fx-other"}, nullptr},
        {"#fx-add", true, {"fx-add"}, nullptr},
        {"data/effects.bdae",
         true,
         {"fx-lit", "fx-auto", "fx-global", "fx-shared", "fx-add", "fx-bad", "fx-null", "fx-states"},
         nullptr},
        {"data/no-effects.bdae", true, {}, nullptr},
        {"data/nowhere.bdae#fx-lit", false, {}, "effect file not file: data/nowhere.bdae"},
        {"data/other.bdae#fx-lit", false, {}, "effect not found in "},
    };
    for (const auto& c : cases)
    {
        // A fresh list per case: a refused text must leave fx-lit alone in it, an accepted one
        // must append behind fx-lit.
        SEffectList list;
        list.add(m_db, m_db.getEffect("fx-lit"));
        CLogCatcher log;
        EXPECT_EQ(list.add(c.text), c.result) << c.text;
        std::vector<std::string> expected{"fx-lit"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(ids(list), expected) << c.text;
        if (c.message)
        {
            EXPECT_TRUE(log.contains(c.message)) << c.text << "\n" << log.joined();
            // One failure gives one error line, not a second one from a caller further up.
            EXPECT_EQ(log.count(ELL_ERROR), 1u) << log.joined();
        }
    }
}

TEST_F(EffectListTest, MissingEffectNamesTheFilePathAndTheId)
{
    SEffectList list;
    list.add(m_db, m_db.getEffect("fx-lit"));
    CLogCatcher log;
    EXPECT_FALSE(list.add("data/other.bdae#nope"));
    // The message holds the resolved path, so the expected text is normalised the same way before
    // comparing.
    const std::string path = this->path("data/other.bdae").lexically_normal().string();
    EXPECT_TRUE(log.contains("effect not found in " + path + ": nope")) << log.joined();
}

TEST_F(EffectListTest, SameTextTwiceAppendsTwice)
{
    SEffectList list;
    list.add(m_db, m_db.getEffect("fx-lit"));
    EXPECT_TRUE(list.add("#fx-null"));
    EXPECT_TRUE(list.add("#fx-null"));
    EXPECT_EQ(ids(list), (std::vector<std::string>{"fx-lit", "fx-null", "fx-null"}));
}

// "#id" needs a first entry to take the database from.
TEST_F(EffectListTest, IdOnAnEmptyListIsRefusedWithALogLine)
{
    SEffectList list;
    CLogCatcher log;
    EXPECT_FALSE(list.add("#fx-lit"));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.count(ELL_ERROR), 1u);
    // Null text is refused as well; the error count above was taken before this call.
    EXPECT_FALSE(list.add(nullptr));
}

// The list's handles keep a database loaded that only the list opened.
TEST_F(EffectListTest, EntriesKeepTheirDatabaseLoaded)
{
    {
        SEffectList list;
        list.add(m_db, m_db.getEffect("fx-lit"));
        ASSERT_TRUE(list.add("data/other.bdae#fx-other"));
        EXPECT_NE(m_manager->get("data/other.bdae", false), nullptr);
    }
    // The inner scope has destroyed the list, so nothing holds the file any more.
    EXPECT_EQ(m_manager->get("data/other.bdae", false), nullptr);
}

} // namespace
} // namespace travik::collada::test
