// Every game test runs in a fresh root folder holding the data and save
// folders, on the headless platform, with an OpenGL ES 2.0 context of the
// game's screen size current on the main thread (the game's device makes its
// real driver on it). An abort or a fatal signal anywhere in the executable
// writes every thread's stack to stderr, into the CTest log.
#include "engine/testing/CrashStacks.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/base/GameFolders.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace
{

class GameTestRoot : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/nitrolane-game-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "app/native/data");
        std::filesystem::create_directories(m_root / "data");
        ASSERT_EQ(chdir(m_root.c_str()), 0);
        m_gAppPath = (m_root / "app/native/data/").string();
        m_gSavPath = (m_root / "data/").string();
        nl::platform::setBackend(nl::platform::Backend::Headless);
        travik::test::keepGraphicsDriversLoaded();
        m_gl = std::make_unique<travik::test::COffscreenGL>(1024, 600);
        ASSERT_TRUE(m_gl->valid()) << m_gl->failure();
    }

    void TearDown() override
    {
        m_gl.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
    std::unique_ptr<travik::test::COffscreenGL> m_gl;
};

const auto* const g_gameRoot = ::testing::AddGlobalTestEnvironment(new GameTestRoot);
// Before main: a crash in a test's static set-up reports its stacks too.
const bool g_crashStacks = (travik::test::printStacksOnCrash(), true);

} // namespace
