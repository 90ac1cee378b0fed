// The player car's impact, grind, landing and skid sounds against a port
// that records the calls and plays sounds for a set time; and which
// opponents are heard.
#include "game/sound/PlayerCarSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace
{

// A sound plays from its start until 'length' ms of the test's clock pass
// (or it is stopped); loops play until stopped.
class RecordingPort : public CarSoundPort
{
public:
    bool IsPlaying(int id, int) override
    {
        auto it = until.find(id);
        return it != until.end() && it->second > now;
    }
    int Play3D(int id, const travik::core::vector3df&, bool loop, float) override
    {
        starts.push_back(id);
        until[id] = loop ? 1 << 30 : now + length;
        return 100 + id;
    }
    void Stop(int id, int fadeMs, int) override
    {
        if (IsPlaying(id, -1))
            stops.push_back(id * 1000 + fadeMs);
        until.erase(id);
    }
    void Update3DPos(int, const travik::core::vector3df&, int) override {}
    void SetVolume(int id, int, float gain) override { volumes[id] = gain; }
    void Play2D(int id) override { voices.push_back(id); }

    int now = 0;
    int length = 500;
    std::vector<int> starts;
    std::vector<int> stops;
    std::vector<int> voices;
    std::map<int, float> volumes;
    std::map<int, int> until;
};

} // namespace

TEST(PlayerCarSounds, ImpactsDoNotRestartWhilePlayingAndGrindKeepsItsTail)
{
    RecordingPort port;
    PlayerCarSounds sounds(port, [](int lo, int) { return lo + 1; });
    sounds.InitCarSounds();
    PlayerCarSoundInput car;
    car.speed = 100.0f;
    car.collisionFlags = 0x10;
    car.impactStrength = 20.0f;
    sounds.UpdateImpactSounds(car, 16);
    ASSERT_FALSE(port.starts.empty());
    EXPECT_EQ(port.starts[0], 27); // 26 + random 1
    EXPECT_FLOAT_EQ(port.volumes[27], 0.55f);

    // A new hit 100 ms later while the first still plays starts nothing new.
    port.now = 100;
    car.previousCollisionFlags = 0;
    const std::size_t before = port.starts.size();
    sounds.UpdateImpactSounds(car, 16);
    EXPECT_EQ(port.starts.size(), before);
    // Weak hits never play.
    port.now = 1000;
    car.impactStrength = 10.0f;
    sounds.UpdateImpactSounds(car, 16);
    EXPECT_EQ(std::count(port.starts.begin(), port.starts.end(), 27), 1);

    // A wall scrape: the wall impact, then the grind loop while scraping and
    // for 200 ms after it ends (a short wall impact: a playing impact
    // sound stops the grind at once).
    port.length = 5;
    car.impactStrength = 200.0f;
    car.collisionFlags = 0x1000;
    car.previousCollisionFlags = 0;
    sounds.UpdateImpactSounds(car, 16);
    EXPECT_EQ(port.starts.back(), 30);
    EXPECT_EQ(std::count(port.starts.begin(), port.starts.end(), 29), 1);
    EXPECT_NEAR(port.volumes[29], 0.7f + 50.0f / 70.0f * 0.3f, 1e-5f);
    car.previousCollisionFlags = 0x1000;
    car.collisionFlags = 0;
    int tail = 0;
    while (port.IsPlaying(30, -1) && tail < 1000)
    {
        port.now += 10;
        sounds.UpdateImpactSounds(car, 10);
        car.previousCollisionFlags = 0;
        tail += 10;
    }
    // Frames at 10, 20, ... 200 ms keep the grind; the frame at 210 ms
    // passes to the road, which stops it.
    EXPECT_EQ(tail, 210);
    EXPECT_EQ(sounds.m_grindTimer, -1);
    EXPECT_EQ(port.starts.back(), 3);
}

TEST(PlayerCarSounds, LandingAndSkid)
{
    RecordingPort port;
    PlayerCarSounds sounds(port, [](int lo, int) { return lo; });
    sounds.InitCarSounds();
    PlayerCarSoundInput car;
    car.speed = 160.0f;
    car.flags = 0x80000;
    car.lastAirTime = 300;
    sounds.UpdateImpactSounds(car, 16);
    EXPECT_TRUE(port.starts.empty());
    car.lastAirTime = 301;
    sounds.UpdateImpactSounds(car, 16);
    EXPECT_EQ(port.starts, std::vector<int>{4});

    // Braking at 160 km/h: the middle skid loop, rising to full volume in
    // no less than a second.
    car.flags = 0;
    car.brake = 1.0f;
    car.visualSlide[0] = 0.3f;
    car.visualSlide[1] = 0.2f;
    int ms = 0;
    do
    {
        sounds.UpdateImpactSounds(car, 16);
        ms += 16;
    } while (sounds.m_skidVolume < 1.0f && ms < 5000);
    EXPECT_GE(ms, 1000);
    EXPECT_EQ(sounds.m_skidSoundId, 1);
    EXPECT_EQ(std::count(port.starts.begin(), port.starts.end(), 1), 1);
    // A faster car keeps the playing loop's choice.
    car.speed = 250.0f;
    sounds.UpdateImpactSounds(car, 16);
    EXPECT_EQ(sounds.m_skidSoundId, 1);
}

TEST(PlayerCarSounds, HeardOpponents)
{
    // Player at 0, five opponents; the camera is nearest to car 4, then car 2.
    const std::vector<travik::core::vector3df> cars = {{0, 0, 0},  {50, 0, 0}, {12, 0, 0},
                                                       {40, 0, 0}, {10, 0, 0}, {30, 0, 0}};
    const travik::core::vector3df camera(9, 0, 0);
    using Heard = std::vector<bool>;
    EXPECT_EQ(SelectHeardCars(cars, camera, 2, 28, false), (Heard{true, false, false, false, true, false}));
    EXPECT_EQ(SelectHeardCars(cars, camera, 3, 28, false), (Heard{true, false, true, false, true, false}));
    EXPECT_EQ(SelectHeardCars(cars, camera, 0, 28, false), Heard(6, true));
    EXPECT_EQ(SelectHeardCars(cars, camera, 6, 28, false), Heard(6, true));
    // Before the count-down opponents are silent unless full sounds are on.
    EXPECT_EQ(SelectHeardCars(cars, camera, 0, 26, false), (Heard{true, false, false, false, false, false}));
    EXPECT_EQ(SelectHeardCars(cars, camera, 0, 26, true), Heard(6, true));
    // A tie keeps the car found first.
    const std::vector<travik::core::vector3df> tie = {{0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {20, 0, 0}};
    EXPECT_EQ(SelectHeardCars(tie, {0, 0, 0}, 2, 28, false), (Heard{true, true, false, false}));
}

TEST(PlayerCarSounds, ClutchVoiceLinesAndNitro)
{
    RecordingPort port;
    PlayerCarSounds sounds(port, [](int lo, int) { return lo + 4; });
    sounds.InitCarSounds();
    sounds.UpdateClutch(true, -1, {});
    sounds.UpdateClutch(false, 70, {});
    EXPECT_TRUE(port.starts.empty());
    sounds.UpdateClutch(true, 70, {});
    EXPECT_EQ(port.starts, std::vector<int>{70});

    // From 6th: two places within 1.5 s, then a third: one voice line.
    sounds.UpdatePlacesGained(6, 16, true);
    sounds.UpdatePlacesGained(5, 500, true);
    sounds.UpdatePlacesGained(4, 500, true);
    sounds.UpdatePlacesGained(3, 500, true);
    EXPECT_EQ(port.voices, std::vector<int>{125});
    // Three places gained slowly (over 1.5 s each) call nothing.
    for (int rank : {2, 2, 2, 2, 2, 1})
        sounds.UpdatePlacesGained(rank, 600, true);
    EXPECT_EQ(port.voices.size(), 1u);
    // Not while another page shows, though the rank is taken.
    sounds.UpdatePlacesGained(6, 16, true);
    sounds.UpdatePlacesGained(3, 16, false);
    EXPECT_EQ(port.voices.size(), 1u);
    EXPECT_EQ(sounds.m_lastRank, 3);

    port.starts.clear();
    sounds.UpdateNitroSound(-1, {}, false); // unchanged: nothing
    sounds.UpdateNitroSound(1, {}, false);
    sounds.UpdateNitroSound(1, {}, false);
    EXPECT_EQ(port.starts, std::vector<int>{57});
    sounds.UpdateNitroSound(-1, {}, false);
    EXPECT_EQ(port.starts, (std::vector<int>{57, 50}));
    EXPECT_EQ(std::count(port.stops.begin(), port.stops.end(), 57 * 1000 + 200), 1);
}
