// One frame of a database animator over 1,000 nodes with a position and a
// rotation channel each (32 float keys, time advancing 16 ms a frame):
// through the animator (timeline, key data block look-up, per-binding
// hints, optionally the shared key-search cache) against the same tracks
// applied to the same nodes by a plain loop over prepared accessors; and the
// animator's frame with the world transforms it leaves to update. The
// database comes from tools/bdaegen --animator, written afresh each run.
#include "bench/collada/BenchDatabases.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/animation/CColladaSceneNodeAnimator.h"
#include "engine/io/CFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::collada;

constexpr int Nodes = 1000;

std::string databasePath(bool shared)
{
    const std::string kind = shared ? "shared" : "own";
    return bench::writtenDatabase("animator-" + kind + ".bdae", "--animator", std::to_string(Nodes) + " " + kind);
}

struct SAnimatorScene
{
    explicit SAnimatorScene(bool shared)
        : fileSystem(new io::CFileSystem), manager(new CResFileManager(fileSystem, nullptr)),
          database(databasePath(shared).c_str())
    {
        root = database.isValid() ? database.constructScene(nullptr) : nullptr;
        for (scene::ISceneNodeAnimator* candidate : root ? root->getAnimators() : scene::ISceneNode::AnimatorList())
        {
            animator = dynamic_cast<CSceneNodeAnimator*>(candidate);
        }
    }
    ~SAnimatorScene()
    {
        if (root)
        {
            root->drop();
        }
        database = CColladaDatabase();
        manager->drop();
        fileSystem->drop();
    }

    io::CFileSystem* fileSystem;
    CResFileManager* manager;
    CColladaDatabase database;
    CRootSceneNode* root = nullptr;
    CSceneNodeAnimator* animator = nullptr;
};

// Whether the scene has its animator over every node; if not the benchmark
// is marked skipped.
bool animated(const SAnimatorScene& scene, benchmark::State& state)
{
    if (scene.animator && scene.animator->getTargetCount() == 2 * Nodes)
        return true;
    state.SkipWithError("no animated database");
    return false;
}

// Frames of the animator; with world set, each followed by the world
// transforms of the scene it moved, as a frame of the game updates them.
void animatorFrames(benchmark::State& state, bool shared, bool world)
{
    SAnimatorScene scene(shared);
    if (!animated(scene, state))
        return;
    std::uint32_t clock = 0;
    for (auto _ : state)
    {
        scene.animator->applyAnimationValues(clock);
        if (world)
            scene.root->updateAbsolutePosition(true);
        clock += 16;
    }
    state.SetItemsProcessed(state.iterations() * 2 * Nodes);
}

void BM_AnimatorFrame(benchmark::State& state)
{
    animatorFrames(state, state.range(0) != 0, false);
}
// Argument: 0 each binding searches its own keys; 1 shared key times.
BENCHMARK(BM_AnimatorFrame)->Arg(0)->Arg(1);

void BM_AnimatorFrameAndWorld(benchmark::State& state)
{
    animatorFrames(state, false, true);
}
BENCHMARK(BM_AnimatorFrameAndWorld);

// The same channels applied straight through their tracks.
void BM_TracksFrame(benchmark::State& state)
{
    SAnimatorScene scene(false);
    if (!animated(scene, state))
        return;
    const CAnimationKeyData* data = scene.animator->getAnimationData(0);
    std::vector<const CSceneNodeAnimator::SBinding*> bindings;
    for (std::int32_t i = 0; i < scene.animator->getTargetCount(); ++i)
    {
        bindings.push_back(&scene.animator->getBinding(i));
    }
    std::vector<std::int32_t> hints(bindings.size(), 0);
    std::int32_t time = 0;
    for (auto _ : state)
    {
        SKeySearchCache cache;
        for (std::size_t i = 0; i < bindings.size(); ++i)
        {
            const SAnimationAccessor accessor{bindings[i]->animation, data, &cache};
            accessor.applyValue(time, bindings[i]->target, hints[i], true);
        }
        time = (time + 16) % 3100;
    }
    state.SetItemsProcessed(state.iterations() * 2 * Nodes);
}
BENCHMARK(BM_TracksFrame);

} // namespace
