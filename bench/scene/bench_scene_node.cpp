// World transforms of a 100,000-node tree: the scene nodes' cached update
// against GLM products over a tree of the same shape and the same matrices.
// A 1,000-node tree that stays in the caches is measured beside it, to tell
// the cost of the arithmetic from the cost of the nodes' memory, and a tree
// reshaped before every pass, the update's slower path.
#include "engine/scene/CEmptySceneNode.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace travik;

constexpr int kMaxNodeCount = 100000;
// Node i hangs under node (i - 1) / kBranching: a tree about six levels deep.
constexpr int kBranching = 8;

struct SLocal
{
    core::vector3df position;
    core::quaternion rotation;
    core::vector3df scale;
};

std::vector<SLocal> makeLocals()
{
    std::mt19937 rng(22);
    std::uniform_real_distribution<float> offset(-10.0f, 10.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.5f, 2.0f);
    std::vector<SLocal> locals(kMaxNodeCount);
    for (SLocal& local : locals)
    {
        local.position.set(offset(rng), offset(rng), offset(rng));
        local.rotation = core::quaternion(unit(rng), unit(rng), unit(rng), unit(rng) + 2.0f).normalize();
        local.scale.set(size(rng), size(rng), size(rng));
    }
    return locals;
}

class STravikTree
{
public:
    STravikTree(const std::vector<SLocal>& locals, std::size_t count)
    {
        std::vector<scene::ISceneNode*> nodes;
        nodes.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            auto* node = new scene::CEmptySceneNode(static_cast<std::int32_t>(i));
            node->setPosition(locals[i].position);
            node->setRotation(locals[i].rotation);
            node->setScale(locals[i].scale);
            if (i > 0)
            {
                nodes[(i - 1) / kBranching]->addChild(node);
                node->drop();
            }
            nodes.push_back(node);
        }
        root = nodes[0];
        leaf = nodes.back();
        // Builds every local matrix once; later passes only multiply.
        root->updateAbsolutePosition(true);
    }
    ~STravikTree() { root->drop(); }

    scene::ISceneNode* root;
    scene::ISceneNode* leaf;
};

struct SGlmNode
{
    glm::mat4 local;
    glm::mat4 world;
    std::vector<SGlmNode*> children;
};

glm::mat4 glmLocal(const SLocal& l)
{
    const core::matrix4 m = [&]
    {
        core::matrix4 r(core::matrix4::EM4_NOTHING);
        l.rotation.getMatrix(r);
        return r;
    }();
    glm::mat4 g(1.0f);
    for (int c = 0; c < 3; ++c)
    {
        const float s = c == 0 ? l.scale.x : (c == 1 ? l.scale.y : l.scale.z);
        for (int r = 0; r < 3; ++r)
        {
            g[c][r] = m[4 * c + r] * s;
        }
    }
    g[3] = glm::vec4(l.position.x, l.position.y, l.position.z, 1.0f);
    return g;
}

class SGlmTree
{
public:
    SGlmTree(const std::vector<SLocal>& locals, std::size_t count)
    {
        nodes.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            nodes.push_back(std::make_unique<SGlmNode>());
            nodes.back()->local = glmLocal(locals[i]);
            if (i > 0)
            {
                nodes[(i - 1) / kBranching]->children.push_back(nodes.back().get());
            }
        }
    }

    static void update(SGlmNode& node, const glm::mat4& parentWorld)
    {
        node.world = parentWorld * node.local;
        for (SGlmNode* child : node.children)
        {
            update(*child, node.world);
        }
    }

    std::vector<std::unique_ptr<SGlmNode>> nodes;
};

const std::vector<SLocal>& locals()
{
    static const std::vector<SLocal> all = makeLocals();
    return all;
}

void BM_UpdateAbsolutePosition_Travik(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    STravikTree tree(locals(), count);
    float x = 0.0f;
    for (auto _ : state)
    {
        // A moved root makes the whole tree recompute.
        tree.root->setPosition(x, 0.0f, 0.0f);
        x += 0.001f;
        tree.root->updateAbsolutePosition(true);
        benchmark::DoNotOptimize(tree.root->getAbsoluteTransformation());
    }
    scene::ISceneNode::resetXFormDebugCounters();
    tree.root->setPosition(x, 0.0f, 0.0f);
    tree.root->updateAbsolutePosition(true);
    state.counters["updates_per_pass"] = static_cast<double>(scene::ISceneNode::AbsoluteUpdate);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same update when the tree changes shape before every pass (a leaf
// moves to another parent), so that no pass can read a recorded order of
// the nodes and each follows the links between them.
void BM_UpdateAbsolutePosition_Reshaped_Travik(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    STravikTree tree(locals(), count);
    scene::ISceneNode* leaf = tree.leaf;
    scene::ISceneNode* parents[2] = {leaf->getParent(), tree.root};
    float x = 0.0f;
    int flip = 0;
    for (auto _ : state)
    {
        flip ^= 1;
        parents[flip]->addChild(leaf);
        tree.root->setPosition(x, 0.0f, 0.0f);
        x += 0.001f;
        tree.root->updateAbsolutePosition(true);
        benchmark::DoNotOptimize(tree.root->getAbsoluteTransformation());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AffineTree_Glm(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    SGlmTree tree(locals(), count);
    float x = 0.0f;
    for (auto _ : state)
    {
        glm::mat4 rootParent(1.0f);
        rootParent[3][0] = x;
        x += 0.001f;
        SGlmTree::update(*tree.nodes[0], rootParent);
        benchmark::DoNotOptimize(tree.nodes.back()->world);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// GLM first, on a heap no other tree has used: its nodes then lie in creation
// order, the layout it is fastest with.
BENCHMARK(BM_AffineTree_Glm)->Arg(100000)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAbsolutePosition_Travik)->Arg(100000)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateAbsolutePosition_Reshaped_Travik)->Arg(100000)->Arg(1000)->Unit(benchmark::kMicrosecond);
