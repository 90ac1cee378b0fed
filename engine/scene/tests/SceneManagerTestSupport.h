#pragma once

// A scene manager on a journalling null driver, nodes that register what a
// test tells them to and write their renders into the same journal, and
// renderers built by hand.
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IShadowVolumeSceneNode.h"
#include "engine/scene/tests/SceneTestSupport.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace scenetest
{

using Journal = std::vector<std::string>;

// Writes the state changes the manager makes into the journal.
class CJournalDriver : public video::test::CCountingDriver
{
public:
    explicit CJournalDriver(Journal* journal) : m_journal(journal) {}

    void setColorMask(bool r, bool g, bool b, bool a) override
    {
        m_journal->push_back(r && g && b && a ? "colour on"
                                              : (!r && !g && !b && !a ? "colour off" : "colour mixed"));
    }
    void setTransform(video::E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix) override
    {
        if (state == video::ETS_VIEW)
        {
            m_journal->push_back("view");
        }
        CCountingDriver::setTransform(state, matrix);
    }
    void clearBuffers(std::int32_t flags) override { m_journal->push_back("clear " + std::to_string(flags)); }
    void setClearStencil(std::uint8_t value) override { clearStencil = value; }
    void setClearColor(video::SColor color) override { clearColor = color; }
    video::SColor getClearColor() const override { return clearColor; }

    int clearStencil = -1;
    video::SColor clearColor;

private:
    Journal* m_journal;
};

// What a node registers when the manager walks over it.
struct SEntryRequest
{
    SEntryRequest(E_SCENE_NODE_RENDER_PASS pass, boost::intrusive_ptr<video::CMaterial> material = nullptr,
                  std::int32_t layer = 0x7FFFFFFF, const core::vector3df* position = nullptr,
                  void* renderData = nullptr)
        : pass(pass), material(std::move(material)), layer(layer), position(position), renderData(renderData)
    {
    }

    E_SCENE_NODE_RENDER_PASS pass;
    boost::intrusive_ptr<video::CMaterial> material;
    std::int32_t layer;
    const core::vector3df* position;
    void* renderData;
};

// Registers its requests and journals "tag@pass>next" at every render, next
// being the tag of the entry rendered after it ("-" for none).
class CPassNode : public TestNode
{
public:
    CPassNode(std::string tag, Journal* journal) : TestNode(std::move(tag), journal), m_log(journal) {}

    bool onRegisterSceneNode() override
    {
        ++registrations;
        for (const SEntryRequest& request : requests)
        {
            accepted.push_back(getSceneManager()->registerNodeForRendering(
                this, request.material, request.renderData, request.pass, request.position, request.layer));
        }
        return descend;
    }
    void render(void*) override
    {
        ISceneManager* manager = getSceneManager();
        const ISceneNode* next = manager->getNextRenderedNode(nullptr, nullptr);
        m_log->push_back(std::string(getName()) + "@" + std::to_string(manager->getSceneNodeRenderPass()) +
                         ">" + (next != nullptr ? next->getName() : "-"));
    }

    std::vector<SEntryRequest> requests;
    std::vector<bool> accepted;
    bool descend = true;
    int registrations = 0;

private:
    Journal* m_log;
};

// A pass node appended under the parent, which holds its only reference.
inline CPassNode* attachPassNode(ISceneNode* parent, const char* tag, Journal* journal,
                                 std::vector<SEntryRequest> requests = {})
{
    auto* node = new CPassNode(tag, journal);
    node->requests = std::move(requests);
    parent->addChild(node);
    node->setSceneManager(parent->getSceneManager());
    node->drop();
    return node;
}

// The journal lines that name a render ("tag@pass>next").
inline Journal renders(const Journal& journal)
{
    Journal out;
    for (const std::string& line : journal)
    {
        if (line.find('@') != std::string::npos)
        {
            out.push_back(line);
        }
    }
    return out;
}

// A renderer whose techniques are named as given, one pass each on a null
// shader; the techniques listed in blending blend.
inline boost::intrusive_ptr<video::CMaterialRenderer>
makeRenderer(video::IVideoDriver& driver, const std::vector<const char*>& techniques,
             const std::vector<const char*>& blending = {})
{
    auto* shaders = static_cast<video::CNullShaderManager*>(driver.getShaderManager());
    video::detail::material_renderer_manager::STechniqueList list;
    for (const char* name : techniques)
    {
        video::detail::material_renderer_manager::SBuiltPass pass;
        pass.Shader = shaders->createShader("plain");
        pass.RenderState.BlendEnable = std::ranges::any_of(blending, [name](const char* blend)
                                                           { return std::strcmp(blend, name) == 0; });
        list.Techniques.push_back({name, {pass}});
    }
    return video::CMaterialRenderer::allocate(&driver, 0, "Effect", list, 0, nullptr, 0, 0, nullptr);
}

// A scene manager whose shadow quads are journalled and whose compilation
// switch a test can set.
class CTestSceneManager : public CSceneManager
{
public:
    CTestSceneManager(video::IVideoDriver* driver, Journal* journal)
        : CSceneManager(driver, nullptr, nullptr, nullptr, nullptr), m_log(journal)
    {
    }

    void setCompiling(bool compiling) { m_compiling = compiling; }

protected:
    void drawShadowQuad(video::IVideoDriver* driver, const video::SColor (&colors)[4]) override
    {
        std::string line = "quad";
        for (const video::SColor& color : colors)
        {
            line += " " + std::to_string(color.color);
        }
        m_log->push_back(line + " technique " + std::to_string(driver->getCurrentTechnique()));
    }

private:
    Journal* m_log;
};

// The engine's process set-up (the driver's global parameters need it) and
// a manager over a journalling driver.
class SceneManagerTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        travik::init();
        driver = std::make_unique<CJournalDriver>(&journal);
        driver->init(0, 2, 8);
        manager =
            boost::intrusive_ptr<CTestSceneManager>(new CTestSceneManager(driver.get(), &journal), false);
        root = manager->getRootSceneNode();
    }
    void TearDown() override
    {
        manager = nullptr;
        driver = nullptr;
        travik::exit();
    }

    // An active camera at the origin looking along +z, near 1, far 100.
    CCameraSceneNode* addCamera()
    {
        auto* camera = new CCameraSceneNode(0, {0, 0, 0}, {0, 0, 1}, false);
        camera->setName("camera");
        root->addChild(camera);
        camera->setSceneManager(manager.get());
        camera->drop();
        camera->setFarValue(100.0f);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        manager->setActiveCamera(camera);
        return camera;
    }

    Journal journal;
    std::unique_ptr<CJournalDriver> driver;
    boost::intrusive_ptr<CTestSceneManager> manager;
    ISceneNode* root = nullptr;
};

} // namespace scenetest
