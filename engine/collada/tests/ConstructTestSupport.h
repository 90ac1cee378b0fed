/*
 * Supplies scene construction with simple materials, skins and particle nodes, and writes down
 * what is asked of them. ConstructTest opens its database with a CTestFactory, whose overrides
 * create these objects and append to string lists. Tests steer the answers through public fields
 * before they construct a scene and read the lists afterwards. The scene manager does the same for
 * rendering, turning each registration into a short string.
 */
#pragma once
// A factory that gives database materials null-shader renderers (solid, or
// blending for "mat-clear"), skins and particle nodes that record what is
// done to them, and a scene manager that records registrations.
#include "engine/collada/CColladaMesh.h"
#include "engine/collada/CColladaMeshSceneNode.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/collada/tests/ColladaTestSupport.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneManager.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <cstring>
#include <string>
#include <vector>

namespace travik::collada::test
{

// Builds a renderer with a single technique of a single pass. The flag sets that pass's
// BlendEnable and also picks the renderer's name, so the two kinds can be told apart by either.
inline boost::intrusive_ptr<video::CMaterialRenderer> nullRenderer(video::IVideoDriver& driver, bool blending)
{
    // The cast is unchecked: the driver must be one whose shader manager really is a
    // CNullShaderManager. A driver with a GLSL manager, such as CGLSLBuildDriver, must not be
    // passed here.
    auto* shaders = static_cast<video::CNullShaderManager*>(driver.getShaderManager());
    video::detail::material_renderer_manager::STechniqueList list;
    video::detail::material_renderer_manager::SBuiltPass pass;
    pass.Shader = shaders->createShader("plain");
    pass.RenderState.BlendEnable = blending;
    list.Techniques.push_back({"main", {pass}});
    return video::CMaterialRenderer::allocate(&driver, 0, blending ? "Clear" : "Solid", list, 0, nullptr, 0, 0,
                                              nullptr);
}

// A mesh of `count` empty buffers whose preparation answers as told.
class CTestMesh : public IMesh
{
public:
    // Both vectors get count entries. The buffers are filled below, while the materials stay null
    // until setMaterial() is called.
    CTestMesh(const CColladaDatabase& database, E_TYPE type, std::uint32_t count)
        : IMesh(database), m_type(type), m_buffers(count), m_materials(count)
    {
        for (auto& buffer : m_buffers)
        {
            video::CPrimitiveStream primitives;
            // The counts describe one triangle, so the buffer has something to draw by its numbers
            // although no vertex or index data is put into it here.
            primitives.IndexCount = 3;
            primitives.VertexEnd = 3;
            primitives.PrimitiveType = video::EPT_TRIANGLES;
            buffer = new scene::CMeshBuffer(video::CVertexStreams::allocate(1u), primitives);
        }
    }

    boost::intrusive_ptr<scene::IMesh> clone() const override { return nullptr; }
    std::uint32_t getMeshBufferCount() const override { return static_cast<std::uint32_t>(m_buffers.size()); }
    boost::intrusive_ptr<scene::CMeshBuffer> getMeshBuffer(std::uint32_t i) const override
    {
        // An index past the end gives null. With a count of 1, index 0 is the only one that yields
        // a buffer; getMaterial() keeps the same rule.
        return i < m_buffers.size() ? m_buffers[i] : nullptr;
    }
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t i) const override
    {
        return i < m_materials.size() ? m_materials[i] : nullptr;
    }
    boost::intrusive_ptr<video::CMaterialVertexAttributeMap> getMaterialVertexAttributeMap(std::uint32_t) const override
    {
        return nullptr;
    }
    void setMaterial(std::uint32_t i, const boost::intrusive_ptr<video::CMaterial>& material,
                     const boost::intrusive_ptr<video::CMaterialVertexAttributeMap>&) override
    {
        // An index out of range is ignored silently. The attribute map argument is dropped in
        // either case, which is why its getter returns null.
        if (i < m_materials.size())
        {
            m_materials[i] = material;
        }
    }
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    void setBoundingBox(const core::aabbox3d<float>& box) override { m_box = box; }
    E_TYPE getType() const override { return m_type; }
    std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver*,
                                              std::uint32_t buffer) override
    {
        // Step and buffer are stored as numbers: a step of value 1 on buffer 0 becomes "1:0".
        prepared.push_back(std::to_string(step) + ":" + std::to_string(buffer));
        return answer;
    }
    void releaseProcessBuffer(video::IVideoDriver*, std::uint32_t buffer) override { released.push_back(buffer); }
    void init(video::IVideoDriver*, bool flag) override { initialised = flag; }
    // Raises every flag of the inherited set directly, without onPrepareBufferForRendering(), so
    // the prepared list gains no entry.
    void setAllPrepared() { m_preparedBuffers.set(); }

    // Returned as it is for each step and buffer; a test changes it to play through other outcomes
    // of the preparation.
    std::uint32_t answer = EPR_READY;
    std::vector<std::string> prepared;
    std::vector<std::uint32_t> released;
    // Keeps the flag of the last init() call, so false can mean either no call or a call with
    // false.
    bool initialised = false;

private:
    E_TYPE m_type;
    std::vector<boost::intrusive_ptr<scene::CMeshBuffer>> m_buffers;
    std::vector<boost::intrusive_ptr<video::CMaterial>> m_materials;
    core::aabbox3d<float> m_box{0, 0, 0, 1, 1, 1};
};

// Logs its set-up in call order. init() adds the number of materials the node has at that moment,
// so "init 1" proves that one material was already there when it ran, while "init 0" shows that it
// ran before any was added. It reports no particles and draws nothing.
class CTestParticleNode : public IParticleSystemSceneNode
{
public:
    using IParticleSystemSceneNode::IParticleSystemSceneNode;

    void render(void*) override {}
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    void initParticleSystem(video::IVideoDriver*, bool billboards) override
    {
        calls.push_back(billboards ? "init billboards" : "init mesh");
    }
    std::uint32_t getParticleCount() const override { return 0; }
    void* getParticleSystemParameter(const char*) override { return nullptr; }
    void setParticleMesh(boost::intrusive_ptr<scene::CMeshBuffer> mesh) override { m_particleMesh = mesh; }
    void init() override { calls.push_back("init " + std::to_string(getMaterialCount())); }
    void attach(scene::ISceneNode*) override {}

    std::vector<std::string> calls;

private:
    core::aabbox3d<float> m_box{0, 0, 0, 0, 0, 0};
};

// The two string lists are not cleared by the factory, so a test that constructs twice finds the
// entries of both runs, one after the other.
class CTestFactory : public CColladaFactory
{
public:
    explicit CTestFactory(video::IVideoDriver* driver) : m_driver(driver) {}

    boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase& database, video::IVideoDriver*,
                                                          const SMaterial* record, CRootSceneNode*) override
    {
        const char* id = database.getResFile()->getString(record->id);
        materials.push_back(id);
        // Each material gets a renderer of its own, built on the constructor's driver and not on
        // the one passed in. The whole id must match: "mat-clear" blends, "mat-clear2" would not.
        return video::CMaterial::allocate(nullRenderer(*m_driver, std::strcmp(id, "mat-clear") == 0), id);
    }
    boost::intrusive_ptr<IMesh> createSkin(const CColladaDatabase& database, video::IVideoDriver*,
                                           const SController*, CRootSceneNode*) override
    {
        // Clearing makeSkins lets a test see how construction copes with a factory that returns no
        // skin.
        return makeSkins ? new CTestMesh(database, IMesh::ET_SKINNED, 1) : nullptr;
    }
    scene::ISceneNode* createSkinNode(const CColladaDatabase& database, const boost::intrusive_ptr<IMesh>& mesh,
                                      const void* extra) override
    {
        // Skins get an ordinary mesh node, so in the tree they differ from plain meshes only by
        // the type of their mesh.
        return createMeshNode(database, mesh, extra);
    }
    IParticleSystemSceneNode* createParticleSystem(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                   const SEmitter* emitter, const Vector<String>* forces,
                                                   CRootSceneNode* root) override
    {
        auto* node = new CTestParticleNode(database, forces, root);
        // The inherited helper does the render set-up; the recorded methods it calls on the node
        // show up in the node's calls.
        initParticleRender(database, driver, emitter, node);
        return node;
    }
    SBufferConfig getVertexBufferConfig(const CColladaDatabase&, const SGeometry*) override
    {
        // Each configuration hook logs its word before answering. A sharing query followed by a
        // vertex query leaves "sharing", "vertex", so tests can check both which hooks ran and in
        // what order.
        hooks.push_back("vertex");
        return vertexConfig;
    }
    SBufferConfig getIndexBufferConfig(const CColladaDatabase&, const SGeometry*) override
    {
        hooks.push_back("index");
        return indexConfig;
    }
    bool isSharingMeshBuffers(const CColladaDatabase&, const SGeometry*) override
    {
        hooks.push_back("sharing");
        return sharing;
    }

    bool makeSkins = true;
    bool sharing = true;
    SBufferConfig vertexConfig;
    SBufferConfig indexConfig;
    std::vector<std::string> materials;
    std::vector<std::string> hooks;

private:
    // Borrowed: the driver must outlive the factory.
    video::IVideoDriver* m_driver;
};

// Registrations as "pass:value".
class CRecordingSceneManager : public scene::ISceneManager
{
public:
    explicit CRecordingSceneManager(video::IVideoDriver* driver) : m_driver(driver) {}

    bool postEventFromUser(const SEvent&) override { return false; }
    video::IVideoDriver* getVideoDriver() const override { return m_driver; }
    bool registerNodeForRendering(scene::ISceneNode*, const boost::intrusive_ptr<video::CMaterial>&, void* data,
                                  scene::E_SCENE_NODE_RENDER_PASS pass, const core::vector3df*,
                                  std::int32_t) override
    {
        // The data pointer is printed as a decimal number, which suits callers that pass a small
        // index in it: pass value 4 with data 2 gives "4:2", and null gives 0. A real address
        // would change from run to run.
        entries.push_back(std::to_string(pass) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(data)));
        return true;
    }

    std::vector<std::string> entries;

private:
    video::IVideoDriver* m_driver;
};

// Copies the child list into a vector in list order, so a caller can change the node's children
// while walking the result. The pointers are borrowed. The const_cast is valid because scene nodes
// are not created as const objects.
inline std::vector<scene::ISceneNode*> childrenOf(const scene::ISceneNode& node)
{
    std::vector<scene::ISceneNode*> out;
    for (const scene::ISceneNode& child : node.getChildren())
    {
        out.push_back(const_cast<scene::ISceneNode*>(&child));
    }
    return out;
}

// A test over the construction database with a recording driver.
class ConstructTest : public ColladaTest
{
protected:
    void SetUp() override
    {
        ColladaTest::SetUp();
        for (const char* name : {"construct.bdae", "no-scene.bdae"})
        {
            addFixture(name, std::string("data/") + name);
        }
        m_recording = adopt(new video::test::CRecordingDriver);
        m_testFactory = std::make_unique<CTestFactory>(m_recording.get());
        // The database is given the factory by raw pointer, so the factory is created first and
        // TearDown() empties the handle before destroying it.
        m_db = CColladaDatabase("data/construct.bdae", m_testFactory.get());
        ASSERT_TRUE(m_db.isValid());
    }

    void TearDown() override
    {
        m_db = CColladaDatabase();
        m_testFactory.reset();
        m_recording = nullptr;
        ColladaTest::TearDown();
    }

    // The fixture keeps no reference to the scene; it lives as long as the caller holds the
    // returned pointer.
    boost::intrusive_ptr<CRootSceneNode> constructScene()
    {
        return adopt(m_db.constructScene(m_recording.get()));
    }

    boost::intrusive_ptr<video::test::CRecordingDriver> m_recording;
    std::unique_ptr<CTestFactory> m_testFactory;
    CColladaDatabase m_db;
};

} // namespace travik::collada::test
