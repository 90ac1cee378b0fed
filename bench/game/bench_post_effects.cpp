// The post-effect chain per frame on Mesa at the game's 1024 x 600 screen:
// PreDraw (target, viewport, depth clear) and PostDraw (back to the screen,
// the full-screen quad through the effect), with an empty scene between, for
// the plain copy (kind 0) and the radial blur (kind 8); beside it the frame
// without the chain. Each frame ends with glFinish so that the GPU's work is
// counted. The effects database comes from tools/bdaegen/posteffects.py.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/PostEffects.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{

bool inRace() { return true; }

class ChainBench
{
public:
    ChainBench()
    {
        m_startFolder = std::filesystem::current_path();
        m_folder = std::filesystem::temp_directory_path() / "nitrolane_bench_post_effects";
        std::filesystem::create_directories(m_folder);
        const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/posteffects.py' '" +
                                 m_folder.string() + "'";
        if (std::system(make.c_str()) != 0)
            return;
        travik::init();
        m_files = travik::adopt(new travik::io::CFileSystem);
        m_files->changeWorkingDirectoryTo(m_folder.c_str());
        travik::video::SDriverParameters parameters;
        parameters.WindowSize = {1024, 600};
        parameters.FileSystem = m_files.get();
        m_driver = travik::adopt(travik::video::createOpenGLES2Driver(nullptr, parameters));
        m_databases =
            travik::adopt(new travik::collada::CResFileManager(m_files.get(), m_driver->getTextureManager()));
        m_scene =
            travik::adopt(new travik::scene::CSceneManager(m_driver.get(), m_files.get(), nullptr, nullptr, nullptr));
        DeviceConfig::s_renderTargetScreenRatio = 0.9f;
        PostEffects::s_isRaceState = inRace;
        m_effects = std::make_unique<PostEffects>(m_scene.get());
    }
    ~ChainBench()
    {
        m_effects.reset();
        m_scene = nullptr;
        m_databases = nullptr;
        m_driver = nullptr;
        m_files = nullptr;
        PostEffects::s_isRaceState = nullptr;
        // The file system moved the process into the folder.
        std::error_code ignored;
        std::filesystem::current_path(m_startFolder, ignored);
        std::filesystem::remove_all(m_folder, ignored);
    }

    bool ready() const { return m_effects != nullptr && m_effects->GetEffectParam(8) != nullptr; }

    void frame(bool chain)
    {
        m_driver->beginScene();
        m_driver->clearBuffers(3);
        if (chain)
        {
            m_effects->PreDraw();
            m_effects->PostDraw();
        }
        m_driver->endScene();
        glFinish();
    }

    PostEffects& effects() { return *m_effects; }

private:
    std::filesystem::path m_startFolder;
    std::filesystem::path m_folder;
    boost::intrusive_ptr<travik::io::CFileSystem> m_files;
    boost::intrusive_ptr<travik::video::IVideoDriver> m_driver;
    boost::intrusive_ptr<travik::collada::CResFileManager> m_databases;
    boost::intrusive_ptr<travik::scene::CSceneManager> m_scene;
    std::unique_ptr<PostEffects> m_effects;
};

void runChain(benchmark::State& state, int kind)
{
    travik::test::COffscreenGL gl(1024, 600);
    if (!gl.valid())
    {
        state.SkipWithError("no Mesa context");
        return;
    }
    ChainBench bench;
    if (!bench.ready())
    {
        state.SkipWithError("the post effects could not be built");
        return;
    }
    if (kind >= 0)
    {
        bench.effects().ActivateEffect(static_cast<PostEffects::EPostEffects>(kind));
        k_BlurRadialValue = 0.03f;
    }
    for (int i = 0; i < 3; ++i)
        bench.frame(kind >= 0);
    for (auto _ : state)
        bench.frame(kind >= 0);
}

void BM_FrameWithoutChain(benchmark::State& state) { runChain(state, -1); }
void BM_ChainCopy(benchmark::State& state) { runChain(state, 0); }
void BM_ChainRadialBlur(benchmark::State& state) { runChain(state, 8); }

// Mesa draws on threads of its own: the wall clock is the measure.
BENCHMARK(BM_FrameWithoutChain)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ChainCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ChainRadialBlur)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
