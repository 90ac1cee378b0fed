/*
 * Exercises a device on the null driver: its creation, event routing, frame tasks, virtual time,
 * cursor and version check. The fixture creates the device with a recording receiver and drops it
 * after each test, while a log catcher keeps the messages to compare. Where a test has to see past
 * the receiver, a factory puts in a GUI and a scene manager that record events too. The engine's
 * timer and clock are shared by the whole process, so a test that changes them has to put them
 * back.
 */
#include "engine/core/IEventReceiver.h"
#include "engine/core/ILogger.h"
#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/core/thread/CTask.h"
#include "engine/video/CBatchDriver.h"
#include "engine/device/CTravikFactory.h"
#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/gui/CGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/ISceneManager.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/IVideoDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace travik;

namespace
{

// The whole text and the level must both match; a message that merely contains the text does not
// count.
bool logged(const ::travik::test::CLogCatcher& logger, const std::string& text, ELOG_LEVEL level)
{
    return std::any_of(logger.entries.begin(), logger.entries.end(),
                       [&](const auto& message) { return message.text == text && message.level == level; });
}

// Records what arrives, with X serving as the event's identity in most tests. With handles false
// the event passes on to the GUI; with true its route ends here.
struct Receiver : IEventReceiver
{
    bool OnEvent(const SEvent& event) override
    {
        seen.push_back(event.MouseInput.X);
        seenY.push_back(event.MouseInput.Y);
        return handles;
    }
    bool handles = false;
    std::vector<int> seen;
    std::vector<int> seenY;
};

// The real environment, with its input and user receiver watched.
struct FakeGUI : gui::CGUIEnvironment
{
    using CGUIEnvironment::CGUIEnvironment;
    // Does not call the real environment, so handles alone decides whether the scene manager gets
    // the event.
    bool postEventFromUser(const SEvent& event) override
    {
        seen.push_back(event.MouseInput.X);
        return handles;
    }
    void setUserEventReceiver(IEventReceiver* receiver) override { userReceiver = receiver; }
    bool handles = false;
    IEventReceiver* userReceiver = nullptr;
    std::vector<int> seen;
};

struct FakeScene : scene::CSceneManager
{
    using CSceneManager::CSceneManager;
    // Claims the event as the last stop of the route. When the receiver and the GUI both decline,
    // a true result from the device can only come from here.
    bool postEventFromUser(const SEvent& event) override
    {
        seen.push_back(event.MouseInput.X);
        return true;
    }
    std::vector<int> seen;
};

// Builds a GUI and a scene manager the tests can look into.
class TestFactory : public CTravikFactory
{
public:
    // The device asks CTravikFactory::getInstance() for its objects, so a TestFactory must exist
    // before the device is created. The factory keeps plain pointers to what it made; they hold no
    // reference and must not be used after the device has released the objects.
    scene::CSceneManager* createSceneManager(video::IVideoDriver* driver, io::IFileSystem* files,
                                             gui::ICursorControl* cursor, gui::IGUIEnvironment* gui) override
    {
        scene = new FakeScene(driver, files, cursor, nullptr, gui);
        return scene;
    }
    gui::IGUIEnvironment* createGUIEnvironment(io::IFileSystem* fileSystem, video::IVideoDriver* driver,
                                               IOSOperator* op) override
    {
        gui = new FakeGUI(fileSystem, driver, op);
        return gui;
    }
    FakeScene* scene = nullptr;
    FakeGUI* gui = nullptr;
};

SEvent mouseEvent(int x)
{
    // Value-initialised, so Y and the other fields start at zero unless a test sets them.
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    event.MouseInput.X = x;
    return event;
}

class DeviceTest : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed, so the receiver and the logger are still
    // there while the device shuts down. A test that drops the device itself must clear the
    // pointer or assign a new device, or it would be dropped twice.
    void TearDown() override
    {
        if (device)
            device->drop();
    }

    IDevice* create(video::E_DRIVER_TYPE type)
    {
        // The 1024x600 window is the basis of the framebuffer and cursor numbers expected below.
        device = createDevice(type, {1024, 600}, 16, false, false, false, &receiver);
        return device;
    }

    // Installed as the engine's logger while the test runs.
    ::travik::test::CLogCatcher logger;
    Receiver receiver;
    IDevice* device = nullptr;
};

TEST_F(DeviceTest, NullDriverTypeGivesARunningDevice)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    EXPECT_NE(device->getFileSystem(), nullptr);
    EXPECT_NE(device->getTimer(), nullptr);
    EXPECT_NE(device->getOSOperator(), nullptr);
    EXPECT_EQ(device->getColorFormat(), 5);
    EXPECT_TRUE(logged(logger, "Travik Engine version 0.1.0.2", ELL_INFORMATION));
    EXPECT_TRUE(device->run());
    // Closing does not destroy the device: it stays valid, and only the result of run() changes.
    device->closeDevice();
    EXPECT_FALSE(device->run());
}

TEST_F(DeviceTest, NullDriverTypeRunsFramesOnTheNullDriver)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    video::IVideoDriver* driver = device->getVideoDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getDriverType(), video::EDT_NULL);
    EXPECT_EQ(driver->getName(), "NullDriver");
    // Shaders and textures are read through the device's file system, and the
    // batching path has its append buffers and bakers.
    EXPECT_EQ(driver->getFileSystem(), device->getFileSystem());
    EXPECT_NE(driver->getBatchingFactory(), nullptr);
    // One 2D drawing helper over the driver, which the driver knows.
    ASSERT_NE(device->get2DDriver(), nullptr);
    EXPECT_EQ(device->get2DDriver()->getDriver(), driver);
    EXPECT_EQ(driver->get2DDriver(), device->get2DDriver());
    // The device is the helper's sole owner. The driver's pointer to it adds no reference, which
    // is why the destructor clears that pointer before releasing the helper.
    EXPECT_EQ(device->get2DDriver()->getReferenceCount(), 1);
    ASSERT_NE(driver->getScreenFramebuffer(), nullptr);
    EXPECT_EQ(driver->getScreenFramebuffer()->getSize(), (core::dimension2d<std::int32_t>{1024, 600}));
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_TRUE(device->run());
        EXPECT_TRUE(driver->beginScene());
        EXPECT_TRUE(driver->endScene());
        EXPECT_TRUE(driver->swapBuffers(0));
    }
}

TEST_F(DeviceTest, UnavailableDriverTypesGiveNullWithTheirError)
{
    struct Case
    {
        int type;
        const char* message;
    };
    const Case cases[] = {{128, "This driver is not available in OSX. Try OpenGL or Software renderer."},
                          {256, "This driver is not available in OSX. Try OpenGL or Software renderer."},
                          {7, "Unable to create video driver of unknown type."}};
    for (const Case& c : cases)
    {
        // Emptied for each case, so a message left by the case before cannot satisfy the check.
        // The first two cases expect the same text.
        logger.entries.clear();
        EXPECT_EQ(createDevice(static_cast<video::E_DRIVER_TYPE>(c.type), {1024, 600}, 16, false, false,
                               false, nullptr),
                  nullptr);
        EXPECT_TRUE(logged(logger, c.message, ELL_ERROR)) << c.type;
    }
}

TEST_F(DeviceTest, EventsFallThroughReceiverGuiAndSceneManager)
{
    TestFactory factory;
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    ASSERT_NE(factory.gui, nullptr);
    EXPECT_EQ(factory.gui->userReceiver, &receiver);

    // The receiver and the GUI both decline, so event 1 is recorded at all three stops.
    EXPECT_TRUE(device->postEventFromUser(mouseEvent(1), false));
    EXPECT_EQ(receiver.seen, std::vector<int>{1});
    EXPECT_EQ(factory.gui->seen, std::vector<int>{1});
    EXPECT_EQ(factory.scene->seen, std::vector<int>{1});

    auto* other = new FakeScene(device->getVideoDriver(), device->getFileSystem(), nullptr, nullptr, nullptr);
    device->setInputReceivingSceneManager(other);
    // The device took its own reference, so the manager outlives this drop() and can still be
    // inspected below.
    other->drop();
    device->postEventFromUser(mouseEvent(2), false);
    // The device's own manager stays at event 1, which shows that the other one replaced it as the
    // target.
    EXPECT_EQ(factory.scene->seen, std::vector<int>{1});
    EXPECT_EQ(other->seen, std::vector<int>{2});

    receiver.handles = true;
    device->postEventFromUser(mouseEvent(3), false);
    // The receiver claimed event 3, so the GUI has seen only the two before it.
    EXPECT_EQ(factory.gui->seen, (std::vector<int>{1, 2}));
    // Dropped here while the local factory still exists; the cleared pointer keeps TearDown() from
    // dropping the device again.
    device->drop();
    device = nullptr;
}

// A mouse event in full-screen coordinates reaches the receivers in the
// screen target's own: the area's corner (100, 40) is taken off, on the
// event given too.
TEST_F(DeviceTest, MouseEventsAreMovedIntoTheScreenArea)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    video::IVideoDriver::IFramebuffer* screen = device->getVideoDriver()->getScreenFramebuffer();
    ASSERT_NE(screen, nullptr);
    screen->AreaX = 100;
    screen->AreaY = 40;
    SEvent event = mouseEvent(150);
    event.MouseInput.Y = 50;
    // The receiver claims the event, so only the receiver's record matters here: 150 - 100 gives X
    // 50 and 50 - 40 gives Y 10.
    receiver.handles = true;
    EXPECT_TRUE(device->postMouseEventFromUser(event, false));
    EXPECT_EQ(receiver.seen, std::vector<int>{50});
    EXPECT_EQ(receiver.seenY, std::vector<int>{10});
    EXPECT_EQ(event.MouseInput.X, 50);

    // A point exactly on the area's corner becomes (0, 0). It is moved when posted and not again
    // when run() delivers it, or the result would be (-100, -40).
    SEvent queued = mouseEvent(100);
    queued.MouseInput.Y = 40;
    EXPECT_TRUE(device->postMouseEventFromUser(queued, true));
    device->run();
    EXPECT_EQ(receiver.seen, (std::vector<int>{50, 0}));
    EXPECT_EQ(receiver.seenY, (std::vector<int>{10, 0}));
}

// The creation record's batch sizes reach the scene manager's batch driver,
// whichever factory made the manager.
TEST_F(DeviceTest, BatchBufferSizesOfTheCreationRecordReachTheSceneManager)
{
    SCreationParameters parameters;
    parameters.WindowSize = {320, 200};
    // Both sizes differ from the record's defaults, so a manager that ignored the record would
    // fail the checks.
    parameters.BatchVertexBufferSize = 0x12340;
    parameters.BatchIndexBufferSize = 0x5670;
    device = createDeviceEx(parameters);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->getSceneManager()->getBatchDriver(), nullptr);
    EXPECT_EQ(device->getSceneManager()->getBatchDriver()->VertexCapacity, 0x12340u);
    EXPECT_EQ(device->getSceneManager()->getBatchDriver()->IndexCapacity, 0x5670u);
    // A manager made from it keeps them.
    {
        // The inner scope ends the copy before the device, and the driver with it, is dropped.
        const auto copy = adopt(device->getSceneManager()->createNewSceneManager(false));
        EXPECT_EQ(copy->getBatchDriver()->VertexCapacity, 0x12340u);
        EXPECT_EQ(copy->getBatchDriver()->IndexCapacity, 0x5670u);
    }
    device->drop();

    // Made only now, so the first device used the standard factory and the next one uses this one.
    // The sizes must arrive either way because the device sets them after the factory returns.
    TestFactory factory;
    device = createDeviceEx(parameters);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getSceneManager(), factory.scene);
    EXPECT_EQ(factory.scene->getBatchDriver()->VertexCapacity, 0x12340u);
    EXPECT_EQ(factory.scene->getBatchDriver()->IndexCapacity, 0x5670u);
    device->drop();

    // The defaults are the record's defaults.
    device = createDevice(video::EDT_NULL, {320, 200}, 16, false, false, false, nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getSceneManager()->getBatchDriver()->VertexCapacity, 0x200000u);
    EXPECT_EQ(device->getSceneManager()->getBatchDriver()->IndexCapacity, 0x40000u);
}

TEST_F(DeviceTest, QueuedEventsArriveInOrderAtTheNextRun)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    receiver.handles = true;
    for (int x : {10, 20, 30})
        EXPECT_TRUE(device->postEventFromUser(mouseEvent(x), true));
    // Queueing alone delivers nothing, even though each post returned true.
    EXPECT_TRUE(receiver.seen.empty());
    device->run();
    EXPECT_EQ(receiver.seen, (std::vector<int>{10, 20, 30}));
}

TEST_F(DeviceTest, OneMainThreadTaskRunsPerFrame)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    std::vector<int> ran;
    // Both tasks are pushed before the first frame, yet each run() takes just one, in the order
    // they were pushed. Work split into several tasks is thus spread over as many frames.
    task::CCpuGraphicsTask first([&] { ran.push_back(1); });
    task::CCpuGraphicsTask second([&] { ran.push_back(2); });
    first.push();
    second.push();
    device->run();
    EXPECT_EQ(ran, std::vector<int>{1});
    device->run();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // The second task has already run, so waiting for it succeeds.
    EXPECT_TRUE(second.wait(1));
}

// The clock's reading in microseconds. It lives at namespace scope so that the lambda below can
// read it without a capture.
std::uint64_t g_fakeMicros = 0;

TEST_F(DeviceTest, RunTicksTheVirtualTimer)
{
    // Installed before the device is created, because the device's constructor initialises the
    // engine timer.
    os::Timer::setClock([] { return g_fakeMicros; });
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    device->getTimer()->setTime(1000);
    // 250000 microseconds are 250 ms, which run() adds at speed 1: 1000 + 250 = 1250.
    g_fakeMicros += 250000;
    device->run();
    EXPECT_EQ(device->getTimer()->getTime(), 1250u);
    device->getTimer()->setSpeed(2.0f);
    // 100 ms at speed 2 count as 200: 1250 + 200 = 1450.
    g_fakeMicros += 100000;
    device->run();
    EXPECT_EQ(device->getTimer()->getTime(), 1450u);
    // Speed and clock belong to the process-wide timer and would otherwise carry over into later
    // tests.
    device->getTimer()->setSpeed(1.0f);
    os::Timer::setClock(nullptr);
}

TEST_F(DeviceTest, SleepingWithThePauseFlagStopsVirtualTime)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    ITimer* timer = device->getTimer();
    // Brings virtual time up to date first, so that the difference measured below covers the sleep
    // and not the time since the last tick.
    timer->tick();
    std::uint32_t before = timer->getTime();
    device->sleep(40, true);
    timer->tick();
    // Only an upper bound: a little time may pass around the sleep, but the 40 ms themselves must
    // not count. The pause must also have ended by the time sleep() returns.
    EXPECT_LT(timer->getTime() - before, 40u);
    EXPECT_FALSE(timer->isStopped());

    before = timer->getTime();
    device->sleep(40, false);
    timer->tick();
    // Only a lower bound, since a sleep may last longer than asked.
    EXPECT_GE(timer->getTime() - before, 40u);
}

TEST_F(DeviceTest, CursorPositionsAndReferenceRectangles)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    gui::ICursorControl* cursor = device->getCursorControl();
    // Relative positions scale with the 1024x600 window: half of each side is (512, 300).
    cursor->setPosition(0.5f, 0.5f);
    EXPECT_EQ(cursor->getPosition(), core::position2d<std::int32_t>(512, 300));
    EXPECT_FLOAT_EQ(cursor->getRelativePosition().x, 0.5f);
    EXPECT_FLOAT_EQ(cursor->getRelativePosition().y, 0.5f);

    struct Case
    {
        core::rect<std::int32_t> given;
        float relativeX, relativeY; // of the position (512, 300)
    };
    // The expected divisors are the rectangle's sides, with a zero or odd side raised by one: 51
    // becomes 52, 0 becomes 1, and 111 - 10 = 101 becomes 102. Even sides such as 50 and 100 stay
    // as they are. The last case also shows that the corner (10, 10) is not subtracted from the
    // position.
    const Case cases[] = {{{0, 0, 100, 51}, 512.0f / 100.0f, 300.0f / 52.0f},
                          {{0, 0, 100, 50}, 512.0f / 100.0f, 300.0f / 50.0f},
                          {{0, 0, 0, 0}, 512.0f, 300.0f},
                          {{10, 10, 111, 60}, 512.0f / 102.0f, 300.0f / 50.0f}};
    for (const Case& c : cases)
    {
        cursor->setReferenceRect(&c.given);
        EXPECT_FLOAT_EQ(cursor->getRelativePosition().x, c.relativeX);
        EXPECT_FLOAT_EQ(cursor->getRelativePosition().y, c.relativeY);
    }
    // Null returns to the window as the reference, so X is 512 / 1024 = 0.5 again.
    cursor->setReferenceRect(nullptr);
    EXPECT_FLOAT_EQ(cursor->getRelativePosition().x, 0.5f);
}

TEST_F(DeviceTest, VersionMismatchWarnsWithBothVersions)
{
    ASSERT_NE(create(video::EDT_NULL), nullptr);
    // The comparison is of the exact text, so a difference in the last digit is enough for the
    // warning below.
    EXPECT_TRUE(device->checkVersion("0.1.0.2"));
    EXPECT_FALSE(device->checkVersion("0.1.0.3"));
    EXPECT_TRUE(
        logged(logger,
               "Warning: The library version of the Travik Engine (0.1.0.2) does not match the version "
               "the application was compiled with (0.1.0.3). This may cause problems.",
               ELL_WARNING));
}

} // namespace
