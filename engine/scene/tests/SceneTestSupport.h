/*
 * Lets scene nodes and animators be tested without a real scene manager, and gives GLM as a second
 * way to work out matrices. The fake manager answers from public members that a test presets, and
 * keeps what nodes report to it in counters and a list. Test nodes and recording animators write
 * their events as text lines into one vector owned by the test, so the order of events across
 * objects can be compared as a single list. That vector must outlive the objects, because their
 * destructors write to it too.
 */
#pragma once

// Small stand-ins for the scene manager, animators, timeline controllers and
// selectors, and GLM conversions used as the independent reference.
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "engine/scene/ITimelineController.h"
#include "engine/scene/ITriangleSelector.h"
#include "engine/video/material/CMaterial.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace scenetest
{

using namespace travik;
using namespace travik::scene;

// Counts notifications and writes the three keys a real manager writes.
class FakeSceneManager : public ISceneManager
{
public:
    bool postEventFromUser(const SEvent&) override { return false; }
    void notifyHierarchyChanged() override { ++hierarchyChanges; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const override
    {
        out->addString("Name", "manager", false);
        out->addInt("Id", 7, false);
        out->addColorf("AmbientLight", video::SColorf(0.25f, 0.5f, 0.75f, 1.0f), false);
    }
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*) override
    {
        // The characters are copied, so readName stays usable after the attributes are gone. The
        // other two keys are not read back.
        readName = in->getString("Name").c_str();
    }

    video::IVideoDriver* getVideoDriver() const override { return driver; }
    IMeshCache* getMeshCache() const override { return meshCache; }
    E_SCENE_NODE_RENDER_PASS getSceneNodeRenderPass() const override { return pass; }
    bool isCompiling() const override { return compiling; }
    ICameraSceneNode* getActiveCamera() const override { return activeCamera; }
    void setActiveCamera(ICameraSceneNode* camera) override { activeCamera = camera; }
    // Accepts every request. The parameter pass hides the member of the same name, so the entry
    // keeps the pass the node asked for, not the one getSceneNodeRenderPass() reports.
    bool registerNodeForRendering(ISceneNode* node, const boost::intrusive_ptr<video::CMaterial>& material,
                                  void* renderData, E_SCENE_NODE_RENDER_PASS pass,
                                  const core::vector3df* position, std::int32_t layer) override
    {
        registrations.push_back({node, material == nullptr, renderData, pass, position, layer});
        return true;
    }

    // The pointers are stored as passed in, without a reference or a copy: position may be
    // compared at any time but read only while the caller's vector lives. Of the material, only
    // whether it was null is kept.
    struct SRegistration
    {
        ISceneNode* node;
        bool noMaterial;
        void* renderData;
        E_SCENE_NODE_RENDER_PASS pass;
        const core::vector3df* position;
        std::int32_t layer;
    };

    int hierarchyChanges = 0;
    std::string readName;
    // Not owned; a test that sets these pointers keeps the objects alive itself.
    video::IVideoDriver* driver = nullptr;
    IMeshCache* meshCache = nullptr;
    E_SCENE_NODE_RENDER_PASS pass = ESNRP_NONE;
    bool compiling = false;
    ICameraSceneNode* activeCamera = nullptr;
    std::vector<SRegistration> registrations;
};

// The one registration a node makes for itself: no material, render data or
// position, and its own rendering layer.
inline void expectOwnRegistration(const FakeSceneManager& manager, const ISceneNode* node,
                                  E_SCENE_NODE_RENDER_PASS pass)
{
    // A fatal failure returns from this helper only, which keeps the index below in range; the
    // calling test carries on.
    ASSERT_EQ(manager.registrations.size(), 1u);
    const FakeSceneManager::SRegistration& entry = manager.registrations[0];
    EXPECT_EQ(entry.node, node);
    EXPECT_TRUE(entry.noMaterial);
    EXPECT_EQ(entry.renderData, nullptr);
    EXPECT_EQ(entry.pass, pass);
    EXPECT_EQ(entry.position, nullptr);
    EXPECT_EQ(entry.layer, 0x7FFFFFFF);
}

// Writes "what tag" lines into a journal shared by a test's objects.
class SJournalled
{
public:
    SJournalled(std::string tag, std::vector<std::string>* journal)
        : m_tag(std::move(tag)), m_journal(journal)
    {
    }

protected:
    void note(const std::string& what)
    {
        // A null journal switches logging off. With one, note("animate") on the tag "a" adds the
        // line "animate a".
        if (m_journal != nullptr)
        {
            m_journal->push_back(what + " " + m_tag);
        }
    }

    std::string m_tag;
    std::vector<std::string>* m_journal;
};

// An empty node that also logs what happens to it into a shared journal.
class TestNode : public CEmptySceneNode, private SJournalled
{
public:
    explicit TestNode(std::string tag, std::vector<std::string>* journal = nullptr, std::int32_t id = 0)
        : CEmptySceneNode(id), SJournalled(std::move(tag), journal)
    {
        // Taken from m_tag because the parameter has already been moved from.
        setName(m_tag.c_str());
    }
    // The body runs before the base classes are destroyed, so the tag is still readable here.
    ~TestNode() override { note("delete"); }

    void onAnimate(std::uint32_t timeMs) override
    {
        // Noted before the base call, so lines written by objects that the base call reaches come
        // after this node's own.
        note("animate");
        CEmptySceneNode::onAnimate(timeMs);
    }
    void onUpdateTime(std::uint32_t timeMs) override
    {
        note("time");
        CEmptySceneNode::onUpdateTime(timeMs);
    }
    void onChangedSceneManager() override { note("manager"); }
    const char* getUID() const override
    {
        // Counted in a const method, hence the mutable field; a test can check how often the UID
        // was asked for.
        ++uidQueries;
        return uid.c_str();
    }
    const char* getScopeID() const override { return scope.c_str(); }
    E_SCENE_NODE_TYPE getType() const override { return type; }
    // The copy shares the journal and the id, and its tag gains a quote mark: "a" gives "a'",
    // whose own copy is "a''". The fields uid, scope, type and copyable start at their defaults in
    // the copy. Clearing copyable makes cloning return null.
    ISceneNode* clone() override
    {
        if (!copyable)
        {
            return nullptr;
        }
        auto* copy = new TestNode(m_tag + "'", m_journal, getID());
        copy->cloneMembers(this);
        return copy;
    }

    std::string uid;
    std::string scope;
    E_SCENE_NODE_TYPE type = ESNT_EMPTY;
    bool copyable = true;
    mutable int uidQueries = 0;
};

// Records its calls; an optional action runs inside animateNode.
class RecordingAnimator : public ISceneNodeAnimator, private SJournalled
{
public:
    explicit RecordingAnimator(std::string tag, std::vector<std::string>* journal = nullptr)
        : SJournalled(std::move(tag), journal)
    {
    }
    ~RecordingAnimator() override { note("delete"); }

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override
    {
        // The counter, the time and the journal line are set before the action runs, so the action
        // already sees this call recorded.
        ++animations;
        lastTime = timeMs;
        note("run");
        // Calling an empty std::function would throw, so the action is optional only because of
        // this test.
        if (onAnimateNode)
        {
            onAnimateNode(node);
        }
    }
    // Shares lastTime with animateNode, so that field holds the time of whichever call came last.
    // No journal line is written here.
    void updateTime(std::uint32_t timeMs) override
    {
        ++timeUpdates;
        lastTime = timeMs;
    }
    ISceneNodeAnimator* createClone() override
    {
        // The clone gets the tag and the journal but neither the actions nor the counts, so it
        // starts from zero.
        return copyable ? new RecordingAnimator(m_tag + "'", m_journal) : nullptr;
    }
    void onBind(ISceneNode*) override { ++binds; }
    void onUnbind(ISceneNode* node) override
    {
        ++unbinds;
        if (onUnbindNode)
        {
            onUnbindNode(node);
        }
    }

    int animations = 0;
    int timeUpdates = 0;
    int binds = 0;
    int unbinds = 0;
    std::uint32_t lastTime = 0;
    bool copyable = true;
    std::function<void(ISceneNode*)> onAnimateNode;
    std::function<void(ISceneNode*)> onUnbindNode;
};

// Holds no triangles.
class FakeSelector : public ITriangleSelector
{
public:
    std::int32_t getTriangleCount() const override { return 0; }
    // The count is an output that must be written even for no triangles; the buffer is left
    // untouched.
    void getTriangles(core::triangle3df*, std::int32_t, std::int32_t& count, const core::matrix4*) const override
    {
        count = 0;
    }
    void getTriangles(core::triangle3df*, std::int32_t, std::int32_t& count, const core::aabbox3df&,
                      const core::matrix4*) const override
    {
        count = 0;
    }
    void getTriangles(core::triangle3df*, std::int32_t, std::int32_t& count, const core::line3df&,
                      const core::matrix4*) const override
    {
        count = 0;
    }
};

// A new test node appended under the parent, which holds its only reference.
inline TestNode* attach(ISceneNode* parent, const char* tag, std::vector<std::string>* journal = nullptr)
{
    auto* node = new TestNode(tag, journal);
    parent->addChild(node);
    // Gives up the reference from construction. This must follow addChild, or the node would be
    // destroyed before the parent held it. The returned pointer is good only while a reference to
    // the node remains.
    node->drop();
    return node;
}

// GLM's own construction of a node's local matrix. The node's rotation
// matrix is the one of the conjugate quaternion in GLM's convention.
inline glm::mat4 glmLocal(const core::vector3df& t, const core::quaternion& q, const core::vector3df& s)
{
    // GLM's constructor takes w first. For q = (0, 0, 0.7071, 0.7071) the conjugate turns +x to
    // -y, where q itself would turn it to +y in GLM.
    const glm::quat conjugate(q.w, -q.x, -q.y, -q.z);
    // Read from right to left: scale, rotate, then translate. With t = (10, 0, 0), a scale of 2
    // and no rotation, the point (1, 0, 0) lands on (12, 0, 0).
    return glm::translate(glm::mat4(1.0f), glm::vec3(t.x, t.y, t.z)) * glm::mat4_cast(conjugate) *
           glm::scale(glm::mat4(1.0f), glm::vec3(s.x, s.y, s.z));
}

inline glm::mat4 toGlm(const core::matrix4& m)
{
    glm::mat4 g;
    for (int i = 0; i < 16; ++i)
    {
        // GLM indexes the column first, so each run of four elements becomes one column: element
        // 13 goes to g[3][1], the y translation.
        g[i / 4][i % 4] = m[i];
    }
    return g;
}

inline core::matrix4 fromGlm(const glm::mat4& g)
{
    // The starting contents do not matter, since the loop writes all sixteen elements.
    core::matrix4 m(core::matrix4::EM4_NOTHING);
    for (int i = 0; i < 16; ++i)
    {
        m[i] = g[i / 4][i % 4];
    }
    return m;
}

inline void expectMatrixNear(const core::matrix4& actual, const glm::mat4& expected, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
    {
        // Does not stop at a mismatch, so one run reports every element that differs, by its flat
        // index.
        EXPECT_NEAR(actual[i], expected[i / 4][i % 4], tolerance) << "element " << i;
    }
}

// Compares components, not rotations: q and -q turn a vector the same way but do not match here.
inline void expectQuaternionNear(const core::quaternion& actual, const glm::quat& expected,
                                 float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

} // namespace scenetest
