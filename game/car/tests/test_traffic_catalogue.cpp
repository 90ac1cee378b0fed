// The traffic catalogue against packs written by tools/packs/packwriter.py:
// its nine records by their list place, the entries a traffic pack holds and
// those it does not, and no info words, states or texts.
#include "engine/io/IReadFile.h"
#include "game/car/TrafficManager.h"
#include "game/testing/GameOnPacks.h"

#include <string>

namespace
{

class TrafficCatalogue : public game_test::GameOnPacks
{
protected:
    void SetUp() override
    {
        start(R"(
for i, name in enumerate(p.TRAFFIC_FILES):
    put(name, p.traffic_pack(attributes=[i], torque=[1, 2], scene=b'BDAE%d' % i))
)");
        traffic = TrafficManager::GetInstance();
        ASSERT_NE(traffic, nullptr);
    }
    TrafficManager* traffic = nullptr;
};

TEST_F(TrafficCatalogue, PacksHoldTheSceneAndAttributesOnly)
{
    const struct
    {
        int entry;
        const char* first; // null: no file
    } cases[] = {
        {traffic->GetObjectId(), "BDAE4"},
        {traffic->GetAttributeId(), "\x01\x04"},
        {traffic->GetInfoId(), nullptr},
        {traffic->GetDecalId(), nullptr},
        {traffic->GetStringId(), nullptr},
        {3, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("entry " + std::to_string(c.entry));
        game_test::expectPackEntry(traffic->GetPackFile(4, c.entry), c.first,
                                   c.first ? std::char_traits<char>::length(c.first) : 0);
    }
    // Traffic records carry no info words, state or texts.
    ASSERT_EQ(traffic->GetCarCount(), 9);
    EXPECT_EQ(traffic->GetPackFilename(8), "van.traffic");
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(traffic->GetCarInfo(i, 0), 0);
        EXPECT_EQ(traffic->GetCarState(i), 0);
        EXPECT_EQ(traffic->GetCarName(i), " ");
    }
}

} // namespace
