/*
 * Lets a test watch what scene nodes register and draw. A test builds renderers with makeRenderer,
 * stores them in effects() and keeps an SEffectTable alive, so that loads through
 * GameEffects::EffectLoader find them there. CRecordingSceneManager notes each registration and
 * passes it on, and CJournalDriver notes draws and stencil calls. Nothing here empties either log,
 * so a test that compares single frames must clear them in between.
 */
#pragma once

// What the game scene node tests share: programs with the parameters an
// effect of the game declares, materials on them, effects handed to the
// nodes in place of the asset databases, a null driver that journals the
// state calls around each draw, and a game scene manager that records every
// registration.
#include "engine/core/SColor.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"
#include "game/fx/GameEffects.h"
#include "game/fx/CustomSceneManager.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fx_test
{

using namespace travik;

struct SParam
{
    const char* Name;
    video::E_SHADER_PARAMETER_TYPE Type;
    video::E_SHADER_PARAMETER_VALUE_TYPE ValueType;
};

// A program description reading the given attributes, with the given
// bindable parameters.
class CFxShader : public video::IShader
{
public:
    CFxShader(video::IVideoDriver* driver, const char* name, std::vector<video::E_VERTEX_ATTRIBUTE> attributes,
              const std::vector<SParam>& params)
        : IShader(0, name, driver)
    {
        std::uint32_t mask = 0;
        for (const video::E_VERTEX_ATTRIBUTE attribute : attributes)
        {
            // The last value is the list size before the push, so attributes are numbered 0, 1, 2
            // in the order given.
            m_attributes.push_back({"a", static_cast<std::uint16_t>(attribute),
                                    static_cast<std::uint16_t>(m_attributes.size())});
            mask |= video::getAttributeBit(attribute);
        }
        // Hands over a pointer into m_attributes, so it must follow the last push_back, as growth
        // can move the storage. The vector is a member so that the array lives as long as the
        // shader.
        setVertexAttributeDefs(m_attributes.data(), static_cast<std::uint8_t>(m_attributes.size()), mask);
        m_params.resize(params.size());
        for (std::size_t i = 0; i < params.size(); ++i)
        {
            m_params[i].Name = params[i].Name;
            m_params[i].Type = params[i].Type;
            m_params[i].ValueType = params[i].ValueType;
            m_params[i].ArraySize = 1;
        }
        if (!m_params.empty())
        {
            setParameterDefs(video::ESS_STAGE0, m_params.data(), static_cast<std::uint16_t>(m_params.size()), 0);
        }
    }
    void releaseDriverSpecificResources() override {}

private:
    std::vector<video::SVertexAttributeDef> m_attributes;
    std::vector<video::SShaderParameterDef> m_params;
};

// A renderer of one technique with one pass of a program with those
// parameters, registered under name.
inline boost::intrusive_ptr<video::CMaterialRenderer>
makeRenderer(video::IVideoDriver& driver, const char* name, const std::vector<SParam>& params,
             const video::detail::renderpass::SRenderState& state = {},
             std::vector<video::E_VERTEX_ATTRIBUTE> attributes = {video::EVA_POSITION})
{
    boost::intrusive_ptr<video::IShader> shader(new CFxShader(&driver, name, std::move(attributes), params));
    driver.getShaderManager()->addShader(shader);
    video::CMaterialRendererManager& manager = *driver.getMaterialRendererManager();
    // The steps must keep this nesting, and the id from endMaterialRenderer picks out the finished
    // renderer. ASSERT cannot be used in a function that returns a value, so with EXPECT a failed
    // step is reported and the rest still runs.
    EXPECT_TRUE(manager.beginMaterialRenderer(name, true));
    EXPECT_TRUE(manager.beginTechnique("T", true));
    EXPECT_TRUE(manager.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), state));
    manager.endTechnique(true, 0);
    return manager.get(manager.endMaterialRenderer());
}

// Effects the nodes load by name, in place of the databases.
inline std::map<std::string, boost::intrusive_ptr<video::CMaterialRenderer>>& effects()
{
    // One table for the whole process, made on first use. It outlives each test and holds
    // references to the renderers, hence the clearing in ~SEffectTable.
    static std::map<std::string, boost::intrusive_ptr<video::CMaterialRenderer>> table;
    return table;
}

inline boost::intrusive_ptr<video::CMaterialRenderer> loadTestEffect(video::IVideoDriver*, const char* file,
                                                                     const char* effect)
{
    // The key joins both names with a slash: file "road" and effect "lit" look up "road/lit". An
    // unknown key gives null.
    const auto found = effects().find(std::string(file) + "/" + effect);
    return found != effects().end() ? found->second : nullptr;
}

// Installs the table for a test's lifetime.
struct SEffectTable
{
    SEffectTable() { GameEffects::EffectLoader = &loadTestEffect; }
    ~SEffectTable()
    {
        // The loader is set to null, not to its earlier value, and the shared table is emptied, so
        // two of these must not be alive at once.
        GameEffects::EffectLoader = nullptr;
        effects().clear();
    }
};

// Journals the stencil state calls, the material of each draw and the index
// count of each draw.
class CJournalDriver : public video::CNullDriver
{
public:
    CJournalDriver() : CNullDriver(nullptr, video::SDriverParameters{{800, 480}}) { initImplementationDependentData(); }

    void setStencilTestEnable(bool enable) override
    {
        // Written before the base class runs, as in the other setters, so the journal shows the
        // call whatever the base does with it.
        journal.push_back(enable ? "stencil on" : "stencil off");
        CNullDriver::setStencilTestEnable(enable);
    }
    void setStencilFunc(video::E_COMPARE_FUNC function) override
    {
        journal.push_back("func " + std::to_string(function));
        CNullDriver::setStencilFunc(function);
    }
    void setStencilFuncRef(std::uint8_t reference) override
    {
        journal.push_back("ref " + std::to_string(reference));
        CNullDriver::setStencilFuncRef(reference);
    }
    void setStencilOpZPass(video::E_STENCIL_OP operation) override
    {
        journal.push_back("zpass " + std::to_string(operation));
        CNullDriver::setStencilOpZPass(operation);
    }
    void drawImpl(const video::CVertexStreams&, const video::CPrimitiveStream& primitives,
                  video::CDriverBinding**) override
    {
        // The world matrix is copied, so later transforms do not change the record; the material
        // is a plain pointer that the record does not keep alive.
        SDraw draw{getCurrentMaterial(), primitives.IndexCount, getTransform(video::ETS_WORLD)};
        draws.push_back(draw);
        const std::string name = draw.material != nullptr ? draw.material->getMaterialRenderer()->getName() : "none";
        journal.push_back("draw " + name + " " + std::to_string(primitives.IndexCount));
        // An empty std::function would throw when called. The hook runs last so that it can read
        // this draw from draws.back().
        if (onDraw)
        {
            onDraw();
        }
    }
    // Runs inside every draw.
    std::function<void()> onDraw;

    struct SDraw
    {
        video::CMaterial* material;
        std::uint32_t indexCount;
        core::matrix4 world;
    };
    std::vector<SDraw> draws;
    std::vector<std::string> journal;
};

// One call to registerNodeForRendering. The field user is the render data pointer read as a
// number, since nodes can pass a small value in it: 65537 in the grid tests is batch 1, local
// index 0. hasPosition tells a null position from one at the origin.
struct SEntry
{
    scene::ISceneNode* node;
    video::CMaterial* material;
    std::uintptr_t user;
    std::uint32_t pass;
    bool hasPosition;
    core::vector3df position;
    std::int32_t layer;
};

class CRecordingSceneManager : public CustomSceneManager
{
public:
    explicit CRecordingSceneManager(video::IVideoDriver* driver)
        : CustomSceneManager(driver, nullptr, nullptr, nullptr, nullptr)
    {
    }

    bool registerNodeForRendering(scene::ISceneNode* node, const boost::intrusive_ptr<video::CMaterial>& material,
                                  void* renderData, scene::E_SCENE_NODE_RENDER_PASS pass,
                                  const core::vector3df* position, std::int32_t layer) override
    {
        // Recorded before the base class answers, so a registration it turns down is listed too.
        entries.push_back({node, material.get(), reinterpret_cast<std::uintptr_t>(renderData),
                           static_cast<std::uint32_t>(pass), position != nullptr,
                           position != nullptr ? *position : core::vector3df(), layer});
        return CustomSceneManager::registerNodeForRendering(node, material, renderData, pass, position, layer);
    }

    std::vector<SEntry> entriesOf(const scene::ISceneNode* node) const
    {
        // Copies come in the order registered, and none gives an empty list. The node is compared
        // by address and never read.
        std::vector<SEntry> out;
        for (const SEntry& entry : entries)
        {
            if (entry.node == node)
            {
                out.push_back(entry);
            }
        }
        return out;
    }

    std::vector<SEntry> entries;
};

} // namespace fx_test
