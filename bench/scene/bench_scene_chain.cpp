// Building, updating and releasing a chain of nodes, each the only child of
// the one before: the cost per node should not grow with the depth. The same
// chain of OpenSceneGraph transform nodes is built and released beside it.
#include "engine/scene/CEmptySceneNode.h"

#include <benchmark/benchmark.h>
#include <osg/MatrixTransform>

namespace
{

using namespace travik;

void BM_Chain_Travik(benchmark::State& state)
{
    const auto depth = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        auto* root = new scene::CEmptySceneNode(0);
        scene::ISceneNode* bottom = root;
        for (int level = 1; level < depth; ++level)
        {
            auto* node = new scene::CEmptySceneNode(level);
            node->setPosition(1.0f, 0.0f, 0.0f);
            bottom->addChild(node);
            node->drop();
            bottom = node;
        }
        root->updateAbsolutePosition(true);
        benchmark::DoNotOptimize(bottom->getAbsoluteTransformation());
        root->drop();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Chain_Osg(benchmark::State& state)
{
    const auto depth = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        osg::ref_ptr<osg::MatrixTransform> root = new osg::MatrixTransform;
        osg::Group* bottom = root.get();
        for (int level = 1; level < depth; ++level)
        {
            osg::ref_ptr<osg::MatrixTransform> node = new osg::MatrixTransform(osg::Matrix::translate(1, 0, 0));
            bottom->addChild(node.get());
            bottom = node.get();
        }
        // World transform of the bottom node, the way OpenSceneGraph gives it.
        benchmark::DoNotOptimize(bottom->getWorldMatrices());
        root = nullptr;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_Chain_Travik)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chain_Osg)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
