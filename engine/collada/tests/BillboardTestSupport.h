/*
 * Lets tests check which depth function was in force at each draw of a billboard scene. SetUp
 * loads the database through a factory bound to the recording driver, builds the scene and indexes
 * its nodes by name. A test then calls look() to give the scene manager a camera and refresh the
 * absolute positions, and only after that renders. The name map holds raw pointers into the tree
 * that m_top keeps alive.
 */
#pragma once
// The billboard database built with a recording driver that keeps its depth
// function and the vertices of each draw, and a scene manager with a camera.
#include "engine/collada/CColladaBillboardSceneNode.h"
#include "engine/collada/CColladaCoronasSceneNode.h"
#include "engine/collada/tests/ConstructTestSupport.h"
#include "engine/scene/CCameraSceneNode.h"

#include <map>

namespace travik::collada::test
{

class CDepthDriver : public video::test::CRecordingDriver
{
public:
    video::E_COMPARE_FUNC getDepthFunc() const override { return depth; }
    void setDepthFunc(video::E_COMPARE_FUNC function) override
    {
        depth = function;
        depthCalls.push_back(function);
    }
    void drawImpl(const video::CVertexStreams& streams, const video::CPrimitiveStream& primitives,
                  video::CDriverBinding**) override
    {
        // The depth function is copied into the entry, so a later setDepthFunc() leaves earlier
        // draws as they were. The world transform is likewise judged at the time of the draw.
        draws.push_back({depth, primitives.PrimitiveType, primitives.IndexCount, streams.VertexCount,
                         getTransform(video::ETS_WORLD).isIdentity()});
    }

    struct SDraw
    {
        video::E_COMPARE_FUNC depth;
        video::E_PRIMITIVE_TYPE primitive;
        std::uint32_t count;
        std::uint32_t vertices;
        bool identityWorld;
    };
    video::E_COMPARE_FUNC depth = video::ECF_LESS;
    // Grows on each set, even when the value is already in force, so a change and its restore show
    // as two entries.
    std::vector<video::E_COMPARE_FUNC> depthCalls;
    std::vector<SDraw> draws;
};

class CCameraSceneManager : public CRecordingSceneManager
{
public:
    using CRecordingSceneManager::CRecordingSceneManager;
    scene::ICameraSceneNode* getActiveCamera() const override { return camera; }
    scene::ICameraSceneNode* camera = nullptr;
};

class BillboardTest : public ColladaTest
{
protected:
    void SetUp() override
    {
        ColladaTest::SetUp();
        addFixture("billboards.bdae", "data/billboards.bdae");
        m_depth = adopt(new CDepthDriver);
        m_testFactory = std::make_unique<CTestFactory>(m_depth.get());
        m_db = CColladaDatabase("data/billboards.bdae", m_testFactory.get());
        ASSERT_TRUE(m_db.isValid());
        m_scene = std::make_unique<CCameraSceneManager>(m_depth.get());
        m_top = adopt(m_db.constructScene(m_depth.get()));
        ASSERT_NE(m_top, nullptr);
        m_top->setSceneManager(m_scene.get());
        std::vector<scene::ISceneNode*> pending{m_top.get()};
        while (!pending.empty())
        {
            scene::ISceneNode* node = pending.back();
            pending.pop_back();
            // emplace() keeps the first node stored under a name. The stack visits the last child
            // first, so of two siblings with the same name the later one stays in the map.
            m_nodes.emplace(node->getName(), node);
            for (scene::ISceneNode* child : childrenOf(*node))
            {
                pending.push_back(child);
            }
        }
    }

    void TearDown() override
    {
        // The raw node pointers go before the tree, and the driver goes last because the scene
        // manager and the factory hold it by raw pointer.
        m_nodes.clear();
        m_top = nullptr;
        m_camera = nullptr;
        m_scene.reset();
        m_db = CColladaDatabase();
        m_testFactory.reset();
        m_depth = nullptr;
        ColladaTest::TearDown();
    }

    // An active camera at eye looking at target; the tree is updated.
    void look(const core::vector3df& eye, const core::vector3df& target)
    {
        m_camera = adopt(new scene::CCameraSceneNode(-1, eye, target, false));
        m_camera->updateAbsolutePosition(false);
        m_camera->recalculateMatrices();
        // m_camera owns the camera and the manager only borrows it, so both must be replaced
        // together.
        m_scene->camera = m_camera.get();
        m_top->updateAbsolutePosition(true);
    }

    // An unknown name throws std::out_of_range instead of giving null.
    scene::ISceneNode* node(const std::string& name) const { return m_nodes.at(name); }

    boost::intrusive_ptr<CDepthDriver> m_depth;
    std::unique_ptr<CTestFactory> m_testFactory;
    CColladaDatabase m_db;
    std::unique_ptr<CCameraSceneManager> m_scene;
    boost::intrusive_ptr<CRootSceneNode> m_top;
    boost::intrusive_ptr<scene::CCameraSceneNode> m_camera;
    std::map<std::string, scene::ISceneNode*> m_nodes;
};

} // namespace travik::collada::test
