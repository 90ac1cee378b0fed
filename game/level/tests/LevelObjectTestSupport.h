/*
 * Lets a test place level objects, run frames and see what they did to the race and the cars. A
 * test fills the map of kind factories and the race's public fields, then load turns its records
 * into a level file and a fresh manager, and frame or settle moves time on. The objects call the
 * race and car interfaces, whose overrides answer from plain fields or store their arguments there
 * for the test to check. The databases are made once per suite and copied into each test's own
 * folder, while the collision world is reached through a global instance pointer that setup sets
 * and teardown clears.
 */
#pragma once
// Level objects over real scenes: databases written by
// level_object_fixtures.py (tools/bdaegen) in the working folder, a real
// file system, collision world and scene manager, level files written by
// tools/levelgen, and a race and cars that record what the objects do to
// them.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/SceneObjectManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace leveltest
{

using travik::core::vector3df;

// A car whose answers are public fields. The setters keep what they are told in different ways:
// nitro, cash, boost timer and item count hold the last value, forward velocity adds up, state
// flags are or-ed together, and power-ups are listed in call order.
class TestCar : public SceneObjectCar
{
public:
    explicit TestCar(int index) : index(index) {}
    vector3df GetPosition() const override { return position; }
    float GetHeadingAngle() const override { return heading; }
    bool GetDirectionFlag() const override { return direction; }
    int GetPlayerIndex() const override { return index; }
    float GetNitro() const override { return nitro; }
    void SetNitro(float value) override { nitro = value; }
    float GetCashGauge() const override { return cash; }
    void SetCashGauge(float value) override { cash = value; }
    void SetPowerUp(int flag) override { powerUps.push_back(flag); }
    travik::scene::ISceneNode* GetRootNode() const override { return root; }
    int GetCurrentLap() const override { return lap; }
    float GetCurrentSpeed() const override { return speed; }
    void AddForwardVelocity(float amount) override { forwardVelocity += amount; }
    void SetBoostTimer(int ms) override { boostTimer = ms; }
    void AddStateFlags(std::uint32_t flags) override { stateFlags |= flags; }
    // Null until PlaceBody has run, so a plain TestCar also covers the case of a car without a
    // body.
    CCollisionBody* GetCollisionBody() override { return hasBody ? &body : nullptr; }
    int GetCollectedItems() const override { return collected; }
    void SetCollectedItems(int count) override { collected = count; }
    int GetNavLine() const override { return navLine; }
    float GetDistanceWithPos(int line, int segment, const vector3df& at) const override
    {
        // A test that sets no function gets distance 0 for every line and segment.
        return distanceTo ? distanceTo(line, segment, at) : 0.0f;
    }
    // A body of the car's size (4 wide, 8 long, along z) at its position,
    // centred the collision world's way (x and z negated).
    void PlaceBody()
    {
        hasBody = true;
        // The last two arguments are half the length and half the width. A car at (100, 0, 50)
        // gets its centre at (-100, 0, -50). The box is a snapshot: after changing position, call
        // PlaceBody again or the body stays where it was.
        body.SetBox(vector3df(-position.x, position.y, -position.z), vector3df(0, 0, -1), vector3df(1, 0, 0), 4.0f,
                    2.0f);
    }

    int index;
    vector3df position{0, 0, 0};
    float heading = 0.0f;
    bool direction = true;
    float nitro = 0.0f;
    float cash = 0.0f;
    std::vector<int> powerUps;
    travik::scene::ISceneNode* root = nullptr;
    int lap = 1;
    float speed = 0.0f;
    float forwardVelocity = 0.0f;
    int boostTimer = 0;
    std::uint32_t stateFlags = 0;
    bool hasBody = false;
    CCollisionBody body;
    int collected = 0;
    int navLine = 0;
    // Receives the line, the segment and the position, so a test can make the answer depend on
    // each of them.
    std::function<float(int, int, const vector3df&)> distanceTo;
};

// The arguments of one FireScriptedEvent call, in their order.
struct SEvent
{
    int event;
    int car;
    float first;
    float second;
};

// One PlaySound call. The position is empty when the caller passed a null pointer, which keeps
// that case apart from a sound played at the origin.
struct SPlayed
{
    int id;
    std::optional<vector3df> position;
};

// Stands in for the race: queries answer from the fields at the end, commands append to lists or
// add to counters there. Lists keep call order, so a test can check the sequence as well as the
// content.
class RecordingRace : public SceneObjectRace
{
public:
    int GetCarCount() const override { return static_cast<int>(cars.size()); }
    SceneObjectCar* GetCar(int index) const override
    {
        // Null for an index outside the list, negative ones included.
        return index >= 0 && index < GetCarCount() ? cars[static_cast<std::size_t>(index)] : nullptr;
    }
    int GetPageKind() const override { return page; }
    int GetRaceType() const override { return raceType; }
    bool IsWeeklyChallenge() const override { return weekly; }
    bool IsOnlineGame() const override { return online; }
    bool HasOutroFlag() const override { return outro; }
    bool GetCameraPosition(vector3df& position) const override
    {
        position = camera;
        return true;
    }
    bool IsBoxInFrustum(const travik::core::aabbox3df& box) const override
    {
        // The box is recorded before the answer is worked out, so rejected boxes are listed too.
        frustumTests.push_back(box);
        // Only the box's smallest x is compared. With limits 0 and 100, a box from x = -5 to 20
        // counts as outside although part of it lies within.
        return box.minEdge.x >= frustumMinX && box.minEdge.x <= frustumMaxX;
    }
    travik::scene::ISceneManager* GetSceneManager() const override { return sceneManager; }
    CustomColladaFactory* GetColladaFactory() const override { return factory; }
    int GetSoundID(const char* name) const override
    {
        // Names missing from soundIds answer -1.
        const auto found = soundIds.find(name);
        return found != soundIds.end() ? found->second : -1;
    }
    void PlaySound(int id, const vector3df* position) override
    {
        // The position is copied, since the caller's vector may be gone by the time the test looks
        // at the list.
        played.push_back({id, position ? std::optional<vector3df>(*position) : std::nullopt});
    }
    // Only kind 6 has a bonus the test can set; other kinds answer 0.
    int GetSponsorBonus(int kind) const override { return kind == 6 ? sponsorNitroBonus : 0; }
    void FireScriptedEvent(int event, int car, float first, float second) override
    {
        events.push_back({event, car, first, second});
    }
    void AddNitroPickup() override { ++nitroPickups; }
    void SetAnimatedCamera(bool recordType, const char* node, const char* clip, const char* up, CustomAnimator* animator,
                           bool loop) override
    {
        // Flattens the call into one line that a test can compare as text. A record-type call with
        // node "cam", clip "fly", no up node, an animator and no loop gives "record cam fly (none)
        // once animated".
        cameras.push_back(std::string(recordType ? "record " : "keep ") + node + " " + clip + " " +
                          (up ? up : "(none)") + (loop ? " loop" : " once") + (animator ? " animated" : ""));
    }
    void SetCutSceneCamera(const char* node, const char* clip, const char* up, CustomAnimator* animator) override
    {
        // Bars separate the names, so an empty one still shows: node "cam", clip "fly" and an
        // empty up give "cut cam|fly|". Unlike the call above, up has to be a real string here.
        cameras.push_back(std::string("cut ") + node + "|" + clip + "|" + up + (animator ? " animated" : ""));
    }
    void AddCollectedCash(int car, float value) override
    {
        // Cash is expected for car 0 alone; a call for another car fails the test but is still
        // added.
        EXPECT_EQ(car, 0);
        collectedCash += value;
    }
    int GetLapCount() const override { return lapCount; }
    void SetCollectedItemsMargin(int value) override { margin = value; }
    void AddBrokenObject() override { ++broken; }
    void LaunchScriptedCutscene(const char* name, const vector3df& at, const char* node, const char* clip,
                                const char* up) override
    {
        // Only x of the place is kept, cut to a whole number: x = 250.7 ends the line with "at
        // 250".
        cutScenes.push_back(std::string(name ? name : "(none)") + " " + node + " " + clip + " " +
                            (up ? up : "(none)") + " at " + std::to_string(static_cast<int>(at.x)));
    }
    void SetCurrentMenu(int menu, bool force) override
    {
        // A forced menu change fails the test at once, so menus need only hold the page numbers.
        EXPECT_FALSE(force);
        menus.push_back(menu);
    }
    void SetJumpCameraPosition(const vector3df& at) override { jumpCamera = at; }
    int GetNavLineIndexByName(const char* name) const override
    {
        const auto found = lines.find(name);
        return found != lines.end() ? found->second : -1;
    }
    int GetClosestSegmentToPos(int line, const vector3df& at) const override
    {
        // The lookup is logged and the answer follows from x, so a test can predict it: x = 250
        // gives segment 2.
        lookups.push_back("segment " + std::to_string(line));
        return static_cast<int>(at.x) / 100;
    }
    int GetClosestLane(int line, int segment, const vector3df& at) const override
    {
        lookups.push_back("lane " + std::to_string(line) + " " + std::to_string(segment));
        // Predictable from z in the same way: z = 35 gives lane 3.
        return static_cast<int>(at.z) / 10;
    }

    // Not owned; the cars must outlive their use by the race.
    std::vector<SceneObjectCar*> cars;
    int page = 0;
    int raceType = 0;
    bool weekly = false;
    bool online = false;
    bool outro = false;
    vector3df camera{0, 0, 0};
    // The default limits are wide enough to let ordinary boxes through, so culling happens only in
    // tests that narrow them.
    float frustumMinX = -1e30f;
    float frustumMaxX = 1e30f;
    // Mutable because the query that fills it is const; lookups below is mutable for the same
    // reason.
    mutable std::vector<travik::core::aabbox3df> frustumTests;
    travik::scene::ISceneManager* sceneManager = nullptr;
    CustomColladaFactory* factory = nullptr;
    std::map<std::string, int> soundIds;
    std::vector<SPlayed> played;
    int sponsorNitroBonus = 0;
    std::vector<SEvent> events;
    int nitroPickups = 0;
    std::vector<std::string> cameras;
    float collectedCash = 0.0f;
    int lapCount = 3;
    // Starts far from 0, so a margin that was never set can be told from one set to 0.
    int margin = -999;
    int broken = 0;
    std::vector<std::string> cutScenes;
    std::vector<int> menus;
    vector3df jumpCamera{0, 0, 0};
    std::map<std::string, int> lines;
    mutable std::vector<std::string> lookups;
};

// One record of a level description for tools/levelgen.
struct SRecord
{
    int type;
    vector3df position;
    std::vector<std::string> attributes; // JSON objects
    // The members from here on have defaults, so a record can be written as just a type, a
    // position and attributes.
    std::string name = "item";
    vector3df rotation{0, 0, 0}; // degrees
};

// No id is given, because the objects read attributes by their place in the list.
inline std::string intAttr(int value)
{
    return "{\"kind\": \"int\", \"value\": " + std::to_string(value) + "}";
}
inline std::string boolAttr(bool value)
{
    // The JSON words are spelled out; streaming a bool would give 1 or 0, which JSON takes for
    // numbers.
    return std::string("{\"kind\": \"bool\", \"value\": ") + (value ? "true" : "false") + "}";
}
inline std::string stringAttr(const std::string& value)
{
    // The text is pasted in unescaped, so it must not contain quotes or backslashes.
    return "{\"kind\": \"string\", \"value\": \"" + value + "\"}";
}

// The nine attributes every bonus carries.
inline SRecord bonus(int type, vector3df position, int amount, bool pinned, int respawn, const std::string& after,
                     const std::string& sound = "", const std::string& mesh = "bonus.bdae")
{
    // The order is what counts: amount at 0, pinned 1, respawn 2, mesh 3, start clip 4, idle clip
    // 5, pick-up clip 6, the after string 7 and sound 8.
    return {type,
            position,
            {intAttr(amount), boolAttr(pinned), intAttr(respawn), stringAttr(mesh), stringAttr("start"),
             stringAttr("idle"), stringAttr("pickup"), stringAttr(after), stringAttr(sound)}};
}

// Every test gets its own folder, engine objects and collision world; only the generated databases
// are shared. Set m_kinds before load, and call load before frame or settle, which use the manager
// it makes.
class LevelObjectTest : public travik::test::TempFolderTest
{
protected:
    static std::filesystem::path& fixtures()
    {
        // A static inside the function lets this header hold the suite's folder without a separate
        // definition in a source file.
        static std::filesystem::path folder;
        return folder;
    }

    static void SetUpTestSuite()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "nl-level-XXXXXX").string();
        // mkdtemp replaces the X letters in place, so pattern must be writable and holds the real
        // folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Stored before the script runs, so the teardown knows the folder even if the script
        // fails.
        fixtures() = pattern;
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                    "/game/level/tests/level_object_fixtures.py' '" + pattern + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed cleanup cannot fail the suite.
        std::filesystem::remove_all(fixtures(), ignored);
    }

    // Builds from the bottom up: the file system and driver first, then the resource files and
    // scene that are constructed from them, and last the collision world, whose nodes need the
    // driver.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        travik::init();
        for (const auto& entry : std::filesystem::directory_iterator(fixtures()))
        {
            // Each test works on copies, so changes it makes to a database do not reach the next
            // test.
            std::filesystem::copy_file(entry.path(), path(entry.path().filename().string()));
        }
        m_fileSystem = travik::adopt(new travik::io::CFileSystem);
        // Needed before collision.bdae is opened below by its bare name.
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        m_driver = travik::adopt(new travik::video::test::CRecordingDriver);
        m_resFiles = travik::adopt(
            new travik::collada::CResFileManager(m_fileSystem.get(), m_driver->getTextureManager()));
        m_scene = travik::adopt(
            new travik::scene::CSceneManager(m_driver.get(), m_fileSystem.get(), nullptr, nullptr, nullptr));
        race.sceneManager = m_scene.get();
        // The player sits at index 0, which matches its own player index and the car that
        // AddCollectedCash expects.
        race.cars = {&player};

        travik::collada::CColladaDatabase database("collision.bdae");
        ASSERT_TRUE(database.isValid());
        travik::scene::ISceneNode* root = database.constructScene(m_driver.get());
        ASSERT_NE(root, nullptr);
        m_world = std::make_unique<CCollisionManager>(root, nullptr);
        // The instance pointer does not own the world; m_world does, and TearDown clears the
        // pointer first.
        CCollisionManager::s_pInstance = m_world.get();
    }

    // Takes things down from the top: the manager goes while the scene and world still exist, the
    // global pointer is cleared before its world is destroyed, and the engine objects are released
    // before travik::exit.
    void TearDown() override
    {
        m_manager.reset();
        CCollisionManager::s_pInstance = nullptr;
        m_world.reset();
        m_scene = nullptr;
        m_resFiles = nullptr;
        m_driver = nullptr;
        m_fileSystem = nullptr;
        travik::exit();
        TempFolderTest::TearDown();
    }

    // Writes the records with tools/levelgen and loads them into a new
    // manager answering to the race.
    SceneObjectManager& load(const std::vector<SRecord>& records)
    {
        // The stream prints floats with six significant digits: 1234.567 arrives in the level file
        // as 1234.57. Choose coordinates that survive this when a test compares exactly.
        std::ostringstream json;
        json << "{\"objects\": [";
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            const SRecord& r = records[i];
            json << (i ? ", " : "") << "{\"type\": " << r.type << ", \"name\": \"" << r.name
                 << "\", \"position\": [" << r.position.x << ", " << r.position.y << ", " << r.position.z
                 << "], \"rotation\": [" << r.rotation.x << ", " << r.rotation.y << ", " << r.rotation.z
                 << "], \"scale\": [1, 1, 1], \"attributes\": [";
            for (std::size_t a = 0; a < r.attributes.size(); ++a)
            {
                // Already JSON text, as the attribute helpers make it, and so inserted as it
                // stands.
                json << (a ? ", " : "") << r.attributes[a];
            }
            json << "]}";
        }
        json << "]}";
        const auto description = writeFile("level.json", json.str());
        const auto out = path("level.bin");
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                    "/tools/levelgen/levelgen.py' '" + description.string() + "' '" +
                                    out.string() + "'";
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a manager.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string bytes = readFile(out);
        travik::io::CMemoryReadFile file(bytes.data(), static_cast<std::int32_t>(bytes.size()), "level.bin", false);
        // Replaces the manager of an earlier load, so references kept from that one no longer
        // hold.
        m_manager = std::make_unique<SceneObjectManager>();
        for (const auto& [code, kind] : m_kinds)
        {
            (void)kind;
            // The factory runs on every load, so each manager owns fresh kind objects. They are
            // installed before LoadLevel, which hands the records to them.
            m_manager->SetKind(code, m_kinds[code]());
        }
        m_manager->SetRace(&race);
        EXPECT_TRUE(m_manager->LoadLevel(&file));
        return *m_manager;
    }

    // 1.5 s of frames: every item's start clip has played.
    void settle()
    {
        // 30 frames of 50 ms; the first call after setup moves the clock from 1000 to 2500.
        for (int i = 0; i < 30; ++i)
        {
            frame(50);
        }
    }

    // One race frame of elapsed ms: the scene animates, then the objects.
    void frame(int elapsed)
    {
        // The scene is given the absolute clock, the objects only the elapsed time. Both must
        // advance together, or clips and object timers drift apart.
        m_clock += static_cast<std::uint32_t>(elapsed);
        m_scene->getRootSceneNode()->onAnimate(m_clock);
        m_manager->SceneObjects_Update(elapsed);
    }

    RecordingRace race;
    TestCar player{0};
    // Kind code to factory. load replaces the manager's object for each code listed here and
    // leaves the other codes alone.
    std::map<int, std::function<std::unique_ptr<BaseSceneObject>()>> m_kinds;
    // Null until the first load.
    std::unique_ptr<SceneObjectManager> m_manager;
    boost::intrusive_ptr<travik::io::CFileSystem> m_fileSystem;
    boost::intrusive_ptr<travik::video::test::CRecordingDriver> m_driver;
    boost::intrusive_ptr<travik::collada::CResFileManager> m_resFiles;
    boost::intrusive_ptr<travik::scene::CSceneManager> m_scene;
    std::unique_ptr<CCollisionManager> m_world;
    std::uint32_t m_clock = 1000;
};

} // namespace leveltest
