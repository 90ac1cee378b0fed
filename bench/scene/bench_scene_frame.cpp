// One frame of a 10,000-leaf scene: the scene manager's update and drawAll on
// the null driver against OpenSceneGraph's cull traversal of a tree of the
// same shape with drawing left out. 100 groups of 100 leaves; each leaf has
// its own transform and one of four materials, and 20 leaves of every group
// lie outside the view, so that no group is culled as a whole.
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <benchmark/benchmark.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/ShapeDrawable>
#include <osgUtil/SceneView>
#include <osgUtil/Statistics>

#include <array>
#include <string>
#include <vector>

namespace
{

using namespace travik;

constexpr int kGroups = 100;
constexpr int kLeavesPerGroup = 100;
constexpr int kLeaves = kGroups * kLeavesPerGroup;
constexpr int kMaterials = 4;

// Leaf i of group g: a grid in front of a camera at the origin looking along
// +z (left-handed), or far to the side for every fifth leaf.
core::vector3df leafPosition(int group, int leaf)
{
    if (leaf % 5 == 4)
    {
        return {2000.0f, 0.0f, 100.0f};
    }
    const float x = static_cast<float>(leaf % 10) * 6.0f - 27.0f;
    const float y = static_cast<float>(leaf / 10) * 4.0f - 18.0f;
    const float z = 60.0f + static_cast<float>(group) * 2.0f;
    return {x, y, z};
}

// A drawable leaf: registers once in the solid pass with its material and
// draws nothing.
class CLeafNode : public scene::ISceneNode
{
public:
    CLeafNode(const core::vector3df& position, boost::intrusive_ptr<video::CMaterial> material)
        : ISceneNode(0, position, core::quaternion(0, 0, 0, 1), core::vector3df(1, 1, 1)),
          m_material(std::move(material)), m_box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)
    {
        setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
    }

    bool onRegisterSceneNode() override
    {
        getSceneManager()->registerNodeForRendering(this, m_material, nullptr, scene::ESNRP_SOLID, nullptr, 0);
        return true;
    }
    void render(void*) override { benchmark::DoNotOptimize(this); }
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }

private:
    boost::intrusive_ptr<video::CMaterial> m_material;
    core::aabbox3d<float> m_box;
};

// Four renderers on four null shaders, so that the materials sort by hash.
std::array<boost::intrusive_ptr<video::CMaterial>, kMaterials> makeMaterials(video::IVideoDriver& driver)
{
    auto* shaders = static_cast<video::CNullShaderManager*>(driver.getShaderManager());
    std::array<boost::intrusive_ptr<video::CMaterial>, kMaterials> materials;
    for (int i = 0; i < kMaterials; ++i)
    {
        video::detail::material_renderer_manager::SBuiltPass pass;
        pass.Shader = shaders->createShader(("shader" + std::to_string(i)).c_str());
        video::detail::material_renderer_manager::STechniqueList list;
        list.Techniques.push_back({"Draw", {pass}});
        auto renderer = video::CMaterialRenderer::allocate(&driver, static_cast<std::uint16_t>(i), "Effect", list, 0,
                                                           nullptr, 0, 0, nullptr);
        materials[i] = video::CMaterial::allocate(renderer);
    }
    return materials;
}

void BM_SceneManagerFrame(benchmark::State& state)
{
    travik::init();
    {
        video::CNullDriver driver(nullptr, video::SDriverParameters{{800, 480}});
        const auto materials = makeMaterials(driver);
        boost::intrusive_ptr<scene::CSceneManager> manager(
            new scene::CSceneManager(&driver, nullptr, nullptr, nullptr, nullptr), false);
        scene::ISceneNode* root = manager->getRootSceneNode();
        auto* camera = new scene::CCameraSceneNode(0, {0, 0, 0}, {0, 0, 1}, false);
        root->addChild(camera);
        camera->setSceneManager(manager.get());
        camera->drop();
        camera->setFarValue(1000.0f);
        manager->setActiveCamera(camera);
        for (int g = 0; g < kGroups; ++g)
        {
            auto* group = new scene::CEmptySceneNode(0);
            root->addChild(group);
            group->drop();
            for (int l = 0; l < kLeavesPerGroup; ++l)
            {
                auto* leaf = new CLeafNode(leafPosition(g, l), materials[(g * kLeavesPerGroup + l) % kMaterials]);
                group->addChild(leaf);
                leaf->drop();
            }
        }
        root->setSceneManager(manager.get());

        for (auto _ : state)
        {
            manager->update(16.0f, false);
            manager->drawAll();
        }
        io::IAttributes* parameters = manager->getParameters();
        state.counters["culled"] = parameters->getInt("culled");
        state.counters["traversed"] = parameters->getInt("traversed_nodes");
        state.counters["per_node"] =
            benchmark::Counter(kLeaves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    travik::exit();
}
BENCHMARK(BM_SceneManagerFrame)->Unit(benchmark::kMicrosecond);

// The same tree in OpenSceneGraph: groups of transforms over geodes sharing
// one unit box, with one of four state sets per leaf. Only the cull
// traversal runs: it tests bounds and sorts the leaves into state graphs and
// render bins, which is what the registration walk and the sorted lists do.
osg::ref_ptr<osg::Group> makeOsgScene()
{
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::ShapeDrawable> box = new osg::ShapeDrawable(new osg::Box(osg::Vec3(0, 0, 0), 1.0f));
    std::array<osg::ref_ptr<osg::StateSet>, kMaterials> states;
    for (int i = 0; i < kMaterials; ++i)
    {
        states[i] = new osg::StateSet;
        states[i]->setRenderBinDetails(i, "RenderBin");
    }
    for (int g = 0; g < kGroups; ++g)
    {
        osg::ref_ptr<osg::Group> group = new osg::Group;
        root->addChild(group);
        for (int l = 0; l < kLeavesPerGroup; ++l)
        {
            const core::vector3df p = leafPosition(g, l);
            osg::ref_ptr<osg::MatrixTransform> transform =
                new osg::MatrixTransform(osg::Matrix::translate(p.x, p.y, p.z));
            osg::ref_ptr<osg::Geode> geode = new osg::Geode;
            geode->addDrawable(box);
            geode->setStateSet(states[(g * kLeavesPerGroup + l) % kMaterials]);
            transform->addChild(geode);
            group->addChild(transform);
        }
    }
    return root;
}

void BM_OpenSceneGraphCull(benchmark::State& state)
{
    osg::ref_ptr<osgUtil::SceneView> view = new osgUtil::SceneView;
    view->setDefaults(osgUtil::SceneView::NO_SCENEVIEW_LIGHT);
    view->setSceneData(makeOsgScene());
    view->setViewport(0, 0, 800, 480);
    view->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    view->setCullingMode(osg::CullSettings::VIEW_FRUSTUM_CULLING);
    view->setProjectionMatrixAsPerspective(72.0, 800.0 / 480.0, 1.0, 1000.0);
    // OpenSceneGraph's eye looks along −z: look from the origin towards +z.
    view->setViewMatrixAsLookAt(osg::Vec3(0, 0, 0), osg::Vec3(0, 0, 1), osg::Vec3(0, 1, 0));
    osg::ref_ptr<osg::FrameStamp> frame = new osg::FrameStamp;
    view->setFrameStamp(frame);
    for (auto _ : state)
    {
        frame->setFrameNumber(frame->getFrameNumber() + 1);
        view->cull();
    }
    osgUtil::Statistics statistics;
    view->getRenderStage()->getStats(statistics);
    state.counters["drawn"] = statistics.numDrawables;
    state.counters["per_node"] =
        benchmark::Counter(kLeaves, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenSceneGraphCull)->Unit(benchmark::kMicrosecond);

} // namespace
