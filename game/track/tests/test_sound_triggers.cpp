// Sound switches, sound triggers and weather triggers against a recording
// sound port and weather sink.
#include "game/track/SoundTriggers.h"

#include "engine/scene/CEmptySceneNode.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{

// Feeds sound and weather triggers with hand-made records and cars, and checks both the answer of
// each pick-up test and what reached the sound port or weather sink. The recorder logs its calls
// as text in order and remembers which ids are playing, because switches and loops ask for that
// before they act. A record's attributes are read by position, so the helper numbers them as
// listed. The last test repeats the pick-up through the base class with a car object and an item,
// the way the level objects' pass does it.
class TriggerRecorder : public TriggerSoundPort
{
public:
    int GetSoundID(const char* name) override
    {
        // A null name is replaced first, because a std::string key cannot be built from null.
        auto it = ids.find(name ? name : "");
        return it == ids.end() ? -1 : it->second;
    }
    bool IsPlaying(int id) override { return playing.count(id) != 0; }
    void Play2D(int id, bool loop) override
    {
        calls.push_back("2d " + std::to_string(id) + (loop ? " loop" : ""));
        playing.insert(id);
    }
    void Play3D(int id, const travik::core::vector3df&, bool loop) override
    {
        calls.push_back("3d " + std::to_string(id) + (loop ? " loop" : ""));
        playing.insert(id);
    }
    void Stop(int id, int fadeMs) override
    {
        calls.push_back("stop " + std::to_string(id) + " " + std::to_string(fadeMs));
        playing.erase(id);
    }
    void Update3DPos(int id, const travik::core::vector3df&) override { calls.push_back("pos " + std::to_string(id)); }

    // The horn's id is the base of its variations: with three of them the ids 40 to 42 can be
    // chosen.
    std::map<std::string, int> ids{{"amb_loop", 300}, {"horn", 40}};
    std::set<int> playing;
    std::vector<std::string> calls;
};

// A record at (x, 0, 0) of scale 2 (inside closer than 20) with attributes
// in id order: each entry an int, a bool (b) or a string (s).
struct Attr
{
    // The text has a default, so number and bool entries can be written as {'i', 3}.
    Attr(char k, int v, std::string t = {}) : kind(k), value(v), text(std::move(t)) {}
    char kind;
    int value;
    std::string text;
};
std::unique_ptr<TrackObject> triggerRecord(float x, const std::vector<Attr>& attrs)
{
    auto object = std::make_unique<TrackObject>();
    object->position = {x, 0, 0};
    object->scale = {2, 2, 2};
    // Ids follow the order of the list, so an entry left out or added shifts the meaning of all
    // that come after it.
    std::uint8_t id = 0;
    for (const Attr& a : attrs)
    {
        std::unique_ptr<Attribute> made;
        if (a.kind == 's')
        {
            auto s = std::make_unique<AttributeString>();
            s->value = a.text;
            made = std::move(s);
        }
        else if (a.kind == 'b')
        {
            auto b = std::make_unique<AttributeBool>();
            b->value = static_cast<std::uint8_t>(a.value);
            made = std::move(b);
        }
        else
        {
            auto i = std::make_unique<AttributeInt>();
            i->value = a.value;
            made = std::move(i);
        }
        made->id = id++;
        object->attributes.push_back(std::move(made));
    }
    return object;
}

// Takes the records as separate arguments because a unique_ptr cannot be copied out of an
// initializer list. The fold pushes them left to right, so an argument's position is its instance
// index in the tests.
template <class... R> std::vector<std::unique_ptr<TrackObject>> records(R&&... r)
{
    std::vector<std::unique_ptr<TrackObject>> list;
    (list.push_back(std::move(r)), ...);
    return list;
}

TriggerCar carAt(float x, float speed) { return {{x, 0, 0}, speed}; }

} // namespace

TEST(SoundTriggers, OneShotsVariationsAndMinimumSpeed)
{
    TriggerRecorder port;
    // The random source counts up from 7, which shows when a number is drawn: a pass that chooses
    // no variation leaves the next value unused.
    unsigned next = 7;
    // Instance 0: "horn", 3 variations, minimum speed 100; instance 1: no minimum.
    SoundTrigger trigger(records(triggerRecord(0, {{'s', 0, "m"}, {'s', 0, "horn"}, {'i', 3}, {'i', 100}, {'i', 5000}, {'b', 0}}),
                                 triggerRecord(500, {{'s', 0, "m"}, {'s', 0, "horn"}, {'i', 0}, {'i', -1}, {'i', 5000}, {'b', 0}})),
                         port, [&] { return next++; });
    trigger.SceneObjCreate();
    EXPECT_EQ(trigger.GetItemSound(0), 40);
    EXPECT_FALSE(trigger.SceneObjTestPickup(0, carAt(20, 200))); // 20 is not closer than 10 x 2
    EXPECT_TRUE(trigger.SceneObjTestPickup(0, carAt(19, 200)));
    // 7 % 3 = 1, so the sound is 41.
    EXPECT_EQ(trigger.GetItemSound(0), 40 + 7 % 3);
    // Passed slowly: still picked up, keeping the earlier variation.
    EXPECT_TRUE(trigger.SceneObjTestPickup(0, carAt(0, 100)));
    EXPECT_EQ(trigger.GetItemSound(0), 41);
    EXPECT_TRUE(trigger.SceneObjTestPickup(0, carAt(0, 101)));
    EXPECT_EQ(trigger.GetItemSound(0), 40 + 8 % 3);
    // With a minimum of -1 even a standing car counts, and with 0 variations the base sound stays.
    EXPECT_TRUE(trigger.SceneObjTestPickup(1, carAt(500, 0)));
    EXPECT_EQ(trigger.GetItemSound(1), 40);
    EXPECT_TRUE(port.calls.empty()); // one-shots are played by the item's pickup
    // An instance index beyond the records is refused, not looked up.
    EXPECT_FALSE(trigger.SceneObjTestPickup(7, carAt(0, 0)));
}

TEST(SoundTriggers, LoopsAndSwitches)
{
    TriggerRecorder port;
    // The closing bool makes this a loop. Such a trigger is never picked up: it returns false on
    // each pass and acts on the sound port directly.
    SoundTrigger loops(records(triggerRecord(0, {{'s', 0, "m"}, {'s', 0, "amb_loop"}, {'i', 0}, {'i', -1}, {'i', 0}, {'b', 1}})),
                       port, [] { return 0u; });
    loops.SceneObjCreate();
    EXPECT_TRUE(loops.SceneObjGetAlwaysVisible(0));
    EXPECT_FALSE(loops.SceneObjTestPickup(0, carAt(50, 0)));
    EXPECT_TRUE(port.calls.empty()); // never entered: never plays
    // Each step has its own effect: entering at 5 starts the loop, 6 only moves it, 50 stops it
    // with a fade of 500, and 60 adds nothing because it has already stopped.
    EXPECT_FALSE(loops.SceneObjTestPickup(0, carAt(5, 0)));
    EXPECT_FALSE(loops.SceneObjTestPickup(0, carAt(6, 0)));
    EXPECT_FALSE(loops.SceneObjTestPickup(0, carAt(50, 0)));
    EXPECT_FALSE(loops.SceneObjTestPickup(0, carAt(60, 0)));
    EXPECT_EQ(port.calls, (std::vector<std::string>{"3d 300 loop", "pos 300", "stop 300 500"}));
    loops.SceneObjRelease();
    EXPECT_FALSE(loops.IsLoopPlaying(0));

    // Only the log needs clearing. The stop above has already taken 300 off the playing set, so
    // the first switch finds the sound silent.
    port.calls.clear();
    // For a switch the closing bool chooses between starting (1) and stopping (0) the named sound.
    SoundSwitch switches(records(triggerRecord(0, {{'s', 0, "m"}, {'s', 0, "amb_loop"}, {'i', 0}, {'i', 0}, {'i', 0}, {'b', 1}}),
                                 triggerRecord(100, {{'s', 0, "m"}, {'s', 0, "amb_loop"}, {'i', 0}, {'i', 0}, {'i', 0}, {'b', 0}}),
                                 triggerRecord(200, {{'s', 0, "m"}, {'s', 0, "nothing"}, {'i', 0}, {'i', 0}, {'i', 0}, {'b', 1}})),
                         port);
    EXPECT_FALSE(switches.SceneObjTestPickup(0, carAt(0, 0)));
    EXPECT_FALSE(switches.SceneObjTestPickup(0, carAt(1, 0))); // plays already
    EXPECT_FALSE(switches.SceneObjTestPickup(1, carAt(30, 0))); // outside the stop switch: still plays
    EXPECT_TRUE(port.IsPlaying(300));
    EXPECT_FALSE(switches.SceneObjTestPickup(1, carAt(100, 0)));
    EXPECT_FALSE(switches.SceneObjTestPickup(2, carAt(200, 0))); // unknown sound name
    // Only two calls remain: the repeated start, the pass 70 units away from the stop switch and
    // the unknown name all leave the port untouched.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"2d 300 loop", "stop 300 100"}));
}

TEST(SoundTriggers, WeatherChangesAndMinimumSpeed)
{
    std::vector<std::vector<int>> changes;
    auto weather = [&](int type, int screen, int drops, int rot, int wind) {
        changes.push_back({type, screen, drops, rot, wind});
    };
    // type, screen drops, drops, wind rotation, wind speed, minimum speed, radius, respawn
    WeatherTrigger trigger(records(triggerRecord(0, {{'s', 0, "m"}, {'i', 1}, {'i', 20}, {'i', 900}, {'i', 45}, {'i', 3}, {'i', 80}, {'i', 30}, {'i', 1000}}),
                                   triggerRecord(0, {{'s', 0, "m"}, {'i', 0}, {'i', 0}, {'i', 0}, {'i', 0}, {'i', 0}, {'i', -1}, {'i', 30}, {'i', 1000}})),
                           weather);
    EXPECT_EQ(trigger.SceneObjGetAttributeRespawnTime(), 8);
    // The radius comes from the record, not from its scale: a scale of 2 would reach only to 20 by
    // the sound triggers' rule, yet the car at 29 is taken below.
    EXPECT_FLOAT_EQ(trigger.SceneObjGetRadius(0), 30.0f);
    EXPECT_FALSE(trigger.SceneObjTestPickup(0, carAt(30, 200)));
    // Too slow: consumed without a change.
    EXPECT_TRUE(trigger.SceneObjTestPickup(0, carAt(29, 80)));
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(trigger.SceneObjTestPickup(0, carAt(29, 81)));
    EXPECT_TRUE(trigger.SceneObjTestPickup(1, carAt(0, 0)));
    EXPECT_EQ(changes, (std::vector<std::vector<int>>{{1, 20, 900, 45, 3}, {0, 0, 0, 0, 0}}));
}

namespace
{

// The local player's car as the level objects hand it to every kind.
class TriggerTestCar : public SceneObjectCar
{
public:
    TriggerTestCar(float x, float speed) : m_position(x, 0, 0), m_speed(speed) {}
    travik::core::vector3df GetPosition() const override { return m_position; }
    float GetHeadingAngle() const override { return 0.0f; }
    int GetPlayerIndex() const override { return 0; }
    float GetNitro() const override { return 0.0f; }
    void SetNitro(float) override {}
    float GetCashGauge() const override { return 0.0f; }
    void SetCashGauge(float) override {}
    float GetCurrentSpeed() const override { return m_speed; }

private:
    travik::core::vector3df m_position;
    float m_speed;
};

} // namespace

// The level objects' per-frame pass asks every kind through the base's
// pick-up test: the triggers answer it with their own rules (the car's
// place and speed), and a sound trigger hands its chosen variation to the
// item, whose pick-up plays it.
TEST(SoundTriggers, TheLevelObjectsPassReachesTheTriggersOwnTests)
{
    TriggerRecorder port;
    // The random source returns 2, so the choice is 2 % 3 = 2 and the sound 40 + 2 = 42.
    SoundTrigger trigger(records(triggerRecord(0, {{'s', 0, "m"}, {'s', 0, "horn"}, {'i', 3}, {'i', -1}, {'i', 5000}, {'b', 0}})),
                         port, [] { return 2u; });
    trigger.SceneObjCreate();
    // Calling through the base reference makes the test depend on the trigger overriding the
    // base's test, not merely having one of its own.
    BaseSceneObject& kind = trigger;
    sAnimatedObjectItem item(new travik::scene::CEmptySceneNode(-1), nullptr, 5000, -1, true);
    // The item keeps the node alive from here on; this gives up the reference from new.
    item.node->drop();
    TriggerTestCar outside(25, 0);
    TriggerTestCar inside(5, 0);
    EXPECT_FALSE(kind.SceneObjTestPickup(16, 0, &item, &outside));
    EXPECT_EQ(item.soundId, -1);
    EXPECT_TRUE(kind.SceneObjTestPickup(16, 0, &item, &inside));
    EXPECT_EQ(item.soundId, 42) << "horn (40) and the third variation";
    // Without a car there is nothing to test, and the answer is no.
    EXPECT_FALSE(kind.SceneObjTestPickup(16, 0, &item, nullptr));

    std::vector<int> types;
    WeatherTrigger weather(records(triggerRecord(0, {{'s', 0, "m"}, {'i', 2}, {'i', 20}, {'i', 900}, {'i', 45}, {'i', 3}, {'i', -1}, {'i', 30}, {'i', 1000}})),
                           [&](int type, int, int, int, int) { types.push_back(type); });
    BaseSceneObject& weatherKind = weather;
    TriggerTestCar near(29, 0);
    // A weather trigger needs no item: it reports to its sink and leaves no sound behind to be
    // played.
    EXPECT_TRUE(weatherKind.SceneObjTestPickup(16, 0, nullptr, &near));
    EXPECT_EQ(types, std::vector<int>{2});

    SoundSwitch switches(records(triggerRecord(0, {{'s', 0, "m"}, {'s', 0, "amb_loop"}, {'i', 0}, {'i', 0}, {'i', 0}, {'b', 1}})),
                         port);
    BaseSceneObject& switchKind = switches;
    // The answer is false although the car is inside, so the switch's work shows only on the port.
    EXPECT_FALSE(switchKind.SceneObjTestPickup(16, 0, nullptr, &inside));
    EXPECT_TRUE(port.IsPlaying(300));
}
