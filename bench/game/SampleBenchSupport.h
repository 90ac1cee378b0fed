// What the sample-data benchmarks share: a fresh root folder holding the
// build's sample data set, the game started on it headless on Mesa at
// 1024 x 600, and everything taken down again.
#pragma once

#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "platform/Platform.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace sample_bench
{

class SampleGameWorld
{
public:
    // Ready when the data was copied, GL is there, the game started and,
    // when named, the data set holds the required file.
    explicit SampleGameWorld(const char* required = nullptr)
    {
        char pattern[] = "/tmp/nitrolane-sample-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        m_root = pattern;
        const std::filesystem::path data = std::filesystem::path(travik::test::binaryDir()) / "sample_data";
        std::error_code error;
        std::filesystem::create_directories(m_root / "app/native/data", error);
        std::filesystem::create_directories(m_root / "data", error);
        std::filesystem::copy(data, m_root / "app/native/data",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              error);
        if (error || chdir(m_root.c_str()) != 0)
            return;
        m_gAppPath = (m_root / "app/native/data/").string();
        m_gSavPath = (m_root / "data/").string();
        nl::platform::setBackend(nl::platform::Backend::Headless);
        travik::test::keepGraphicsDriversLoaded();
        m_gl = std::make_unique<travik::test::COffscreenGL>(1024, 600);
        if (!m_gl->valid())
            return;
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        m_ready = Game::s_pInstance != nullptr &&
                  (required == nullptr || std::filesystem::exists(m_root / "app/native/data" / required));
    }
    ~SampleGameWorld()
    {
        if (Game::s_pInstance)
            Application::DestroyInstance();
        m_gl.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    SampleGameWorld(const SampleGameWorld&) = delete;
    SampleGameWorld& operator=(const SampleGameWorld&) = delete;
    bool ready() const { return m_ready; }

private:
    std::filesystem::path m_root;
    std::unique_ptr<travik::test::COffscreenGL> m_gl;
    bool m_ready = false;
};

} // namespace sample_bench
