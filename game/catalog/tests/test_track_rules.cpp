// Packs and the track catalogue against files written by
// tools/packs/packwriter.py: where each entry starts, what is refused, and
// the twelve track records with their look-ups.
#include "engine/device/IDevice.h"
#include "engine/io/IReadFile.h"
#include "game/base/DeviceConfig.h"
#include "game/base/PackFile.h"
#include "game/catalog/TrackManager.h"
#include "game/testing/GameOnPacks.h"

#include <string>

namespace
{

using game_test::GameOnPacks;

// The byte at the file's position, or -1 when nothing is left.
int firstByte(travik::io::IReadFile* file)
{
    unsigned char b = 0;
    return file->read(&b, 1) == 1 ? b : -1;
}

using Packs = GameOnPacks;

TEST_F(Packs, EntriesStartWhereTheirOffsetsSay)
{
    start(R"(
put('two.pk', p.pack([b'\x11\x12', b'\x21']))
put('reversed.pk', p.pack([b'\x31', b'\x41\x42', b'\x51'], order=[2, 1, 0],
                          unused=[b'\xff\xff', b'\x12\x34', b'\x00\x80']))
put('empty_last.pk', p.pack([b'\x61', b'']))
put('cut_table.pk', p.pack([b'\x71'], count=5)[:8])
put('far_offset.pk', bytes.fromhex('0100' + 'ff000000' + '0000') + b'\x01')
put('no_count.pk', b'\x01')
put('zeros.pk', p.pack([bytes(16)]))
)");
    auto* files = game->m_device->getFileSystem();
    struct Case
    {
        const char* name;
        int entry;
        int position; // -1: no file
        int first;    // the entry's first byte, -1 at the end of the file
    };
    const Case cases[] = {
        // Two entries: the table ends at byte 14, where entry 0 starts.
        {"two.pk", 0, 14, 0x11},
        {"two.pk", 1, 16, 0x21},
        // Three entries: the table ends at byte 20; data laid out in
        // reverse, with unused bytes of any value.
        {"reversed.pk", 0, 23, 0x31},
        {"reversed.pk", 1, 21, 0x41},
        {"reversed.pk", 2, 20, 0x51},
        // An empty last entry opens at the end of the file.
        {"empty_last.pk", 1, 15, -1},
        // Entries at or past the count, below zero, a missing pack, a table
        // cut short, an offset past the end and a file without a count.
        {"two.pk", 2, -1, 0},
        {"two.pk", -1, -1, 0},
        {"reversed.pk", 3, -1, 0},
        {"missing.pk", 0, -1, 0},
        {"cut_table.pk", 1, -1, 0},
        {"far_offset.pk", 0, -1, 0},
        {"no_count.pk", 0, -1, 0},
        // Data after the table that reads like a record is no entry.
        {"zeros.pk", 0, 8, 0},
        {"zeros.pk", 1, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " entry " + std::to_string(c.entry));
        travik::io::IReadFile* file = OpenPackEntry(files, c.name, c.entry);
        if (c.position < 0)
        {
            EXPECT_EQ(file, nullptr);
            if (file)
                file->drop();
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getPos(), c.position);
        EXPECT_EQ(firstByte(file), c.first);
        file->drop();
    }
}

using TrackCatalogue = GameOnPacks;

// Twelve packs whose ids run backwards (index i holds id 12 - i), with
// distinct records; Tokyo's record is given by hand.
const char* const kTwelveTracks = R"(
for i, name in enumerate(p.TRACK_FILES[:11]):
    put(name, p.track_pack(p.track_record(track_id=12 - i, default_state=i % 3 - 1,
                                          far_clip=[40000] * 11)))
put('Tokyo.track', p.track_pack(p.track_record(
    track_id=1, weather=1, lens_flare_off=1, ambient=0x102030, diffuse=0x405060,
    fog=0x708090, checkpoints=(11, 22, 33), default_state=0,
    takedown=(1, 2, 3), crash=(4, 5, 6), ferovin=(7, 8, 9),
    far_clip=[20000, -1, 20000, 5, 6, 7, 8, 9, 10, 11, 12],
    light_direction=(-3, 0, 7), lod=75, traffic_respawn=4500), b'LEVEL'))
)";

TEST_F(TrackCatalogue, ReadsTheTwelveRecords)
{
    start(kTwelveTracks);
    TrackManager* tracks = game->GetTrackMgr();
    ASSERT_EQ(TrackManager::GetTrackCount(), 12);
    const TrackRecord* tokyo = tracks->GetTrackRecord(11);
    ASSERT_NE(tokyo, nullptr);
    EXPECT_EQ(tokyo->m_id, 1);
    EXPECT_EQ(tokyo->m_weather, 1);
    EXPECT_EQ(tokyo->m_lensFlareOff, 1);
    EXPECT_EQ(tokyo->m_ambientColor, 0x102030);
    EXPECT_EQ(tokyo->m_diffuseColor, 0x405060);
    EXPECT_EQ(tokyo->m_fogColor, 0x708090);
    EXPECT_EQ(tokyo->m_checkpointTimes[2], 33);
    EXPECT_EQ(tokyo->m_takedownColors[0], 1);
    EXPECT_EQ(tokyo->m_crashColors[1], 5);
    EXPECT_EQ(tokyo->m_ferovinColors[2], 9);
    EXPECT_EQ(tokyo->m_farClip[10], 12);
    EXPECT_EQ(tokyo->m_lightDirection[0], -3);
    EXPECT_EQ(tokyo->m_lightDirection[2], 7);
    EXPECT_EQ(tokyo->m_lodPercentage, 75);
    EXPECT_EQ(tokyo->m_trafficRespawnTime, 4500);

    // Ids and indices.
    EXPECT_EQ(tracks->GetTrackIdxFromId(1), 11);
    EXPECT_EQ(tracks->GetTrackIdxFromId(12), 0);
    EXPECT_EQ(tracks->GetTrackIdxFromId(0), -1);
    EXPECT_EQ(tracks->GetTrackIdxFromId(13), -1);
    // Map announcements by id: Alps holds id 12, Moscow (index 7) id 5,
    // Shanghai (index 10) id 2, Tokyo id 1.
    EXPECT_EQ(tracks->GetMapAudioID(0), 110);
    EXPECT_EQ(tracks->GetMapAudioID(7), 106);
    EXPECT_EQ(tracks->GetMapAudioID(9), 101);
    EXPECT_EQ(tracks->GetMapAudioID(11), 102);

    EXPECT_EQ(tracks->GetTrackPathname(0), "Alps");
    EXPECT_EQ(tracks->GetTrackPathname(8), "NewOrleans");
    EXPECT_EQ(tracks->GetTrackPathname(-1), "");
    EXPECT_EQ(tracks->GetTrackFileName(5), "LA.track");

    // Entry 1 holds the level objects.
    travik::io::IReadFile* level = tracks->GetPackFile(11, 1);
    ASSERT_NE(level, nullptr);
    char text[6] = {};
    EXPECT_EQ(level->read(text, 5), 5);
    EXPECT_STREQ(text, "LEVEL");
    EXPECT_EQ(std::string(level->getFileName()).find("Tokyo.track") != std::string::npos, true);
    level->drop();
    EXPECT_EQ(tracks->GetPackFile(11, 2), nullptr);
}

TEST_F(TrackCatalogue, StatesStartAtTheDefaultAndOnlyLockedOnesUnlock)
{
    start(kTwelveTracks);
    TrackManager* tracks = game->GetTrackMgr();
    // Default states i % 3 - 1: -1, 0, 1, -1, 0, 1 ...
    EXPECT_EQ(tracks->GetTrackState(0), -1);
    EXPECT_EQ(tracks->GetTrackState(1), 0);
    EXPECT_EQ(tracks->GetTrackState(2), 1);
    tracks->SetTrackState(3, 2);
    tracks->UnlockAll();
    const int expected[12] = {-1, 1, 1, 2, 1, 1, -1, 1, 1, -1, 1, 1};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(tracks->GetTrackState(i), expected[i]) << i;
    tracks->SetTrackState(0, 65537);
    EXPECT_EQ(tracks->GetTrackState(0), 1);
    tracks->SetTrackState(0, 0xFFFF);
    EXPECT_EQ(tracks->GetTrackState(0), -1);
}

TEST_F(TrackCatalogue, FarClipIsCappedAtTheGlobalOne)
{
    start(kTwelveTracks);
    TrackManager* tracks = game->GetTrackMgr();
    const int savedType = DeviceConfig::s_DeviceType;
    const float savedClip = DeviceConfig::s_GameplayFarClip;
    DeviceConfig::s_GameplayFarClip = 30000.0f;
    struct Case
    {
        int type;
        int track;
        float clip;
    };
    const Case cases[] = {
        {0, 0, 30000.0f},   // 40000 capped
        {0, 11, 20000.0f},  // its own, below the global one
        {1, 11, 30000.0f},  // -1: the global one
        {10, 11, 12.0f},    // the last column
        {-1, 11, 30000.0f}, // no device yet: no column
        {11, 11, 30000.0f},
    };
    for (const Case& c : cases)
    {
        DeviceConfig::s_DeviceType = c.type;
        EXPECT_EQ(tracks->GetGameplayFarClip(c.track), c.clip) << c.type << " " << c.track;
    }
    DeviceConfig::s_DeviceType = savedType;
    DeviceConfig::s_GameplayFarClip = savedClip;
}

TEST_F(TrackCatalogue, AMissingOrCutPackLeavesItsTrackZeroed)
{
    start(R"(
for i, name in enumerate(p.TRACK_FILES):
    put(name, p.track_pack(p.track_record(track_id=i + 1, default_state=1)))
os.remove('Havana.track')
put('Iceland.track', p.track_pack(p.track_record(track_id=5, default_state=1))[:100])
put('LA.track', p.pack([b'\0' + p.track_record(track_id=6)]))
put('Monaco.track', p.pack([]))
)");
    TrackManager* tracks = game->GetTrackMgr();
    for (int i : {3, 4, 6})
    {
        EXPECT_EQ(tracks->GetTrackRecord(i)->m_id, 0) << i;
        EXPECT_EQ(tracks->GetTrackState(i), 0) << i;
        EXPECT_EQ(tracks->GetMapAudioID(i), -1) << i;
    }
    // A pack with only its record still has it.
    EXPECT_EQ(tracks->GetTrackRecord(5)->m_id, 6);
    EXPECT_EQ(tracks->GetPackFile(5, 1), nullptr);
    EXPECT_EQ(tracks->GetPackFile(3, 0), nullptr);
    EXPECT_EQ(tracks->GetTrackIdxFromId(4), -1);
    EXPECT_EQ(tracks->GetTrackIdxFromId(12), 11);
    EXPECT_EQ(tracks->GetTrackRecord(12), nullptr);
    EXPECT_EQ(tracks->GetTrackPathname(12), "");
}

} // namespace
