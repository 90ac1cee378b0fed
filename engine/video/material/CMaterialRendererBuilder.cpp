/*
 * Builds a material renderer step by step on the calling thread. A begin call opens a thread-local
 * construction state, techniques gather render passes in it, and parameters are declared and tied
 * to the shader parameters of those passes by hand or by name. Ending the renderer fills in what
 * was left open, numbers the parameters in use, lays out their value block, flattens the bindings
 * into a list of sources and registers the result with the manager. The handles given out on the
 * way point into the construction state and die with it. Where a shader or technique is missing, a
 * pink wireframe pass takes its place if the driver can supply one.
 */
#include "engine/core/Printer.h"
#include "engine/core/SColor.h"
#include "engine/core/SSharedString.h"
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/ICodeShaderManager.h"
#include "engine/video/material/IShaderManager.h"
#include "engine/video/material/ShaderParameterNames.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace travik::video
{

namespace
{

// Marks an array size left open, to be taken from the first shader parameter bound. The same value
// fills a parameter's offset until endMaterialRenderer lays out the value block.
constexpr std::uint32_t DeducedArraySize = 0xFFFFFFFFu;
constexpr std::uint16_t NoGlobal = 0xFFFF;
constexpr unsigned MaxNameLength = 1015;
constexpr const char* DynamicLightPrefix = "DynamicLight";
constexpr const char* PinkParameterName = "invalid pink stuff";
constexpr const char* PinkShaderName = "Pink Bad Shader";
constexpr const char* PinkVertexFileName = "PinkBadShaderVS.glsl";
constexpr const char* PinkFragmentFileName = "PinkBadShaderFS.glsl";
// Compiled through a memory file whose length is sizeof minus one, so the terminating zero is not
// part of the source. This must stay an array: with a pointer, sizeof would give the pointer's
// size.
constexpr const char PinkVertexSource[] = "attribute highp   vec4 Vertex;\n"
                                          "uniform   mediump mat4 WorldViewProjectionMatrix;\n"
                                          "void main(void)\n"
                                          "{\n"
                                          "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                          "}\n";
constexpr const char PinkFragmentSource[] = "void main(void)\n"
                                            "{\n"
                                            "    gl_FragColor = vec4(0.8, 0.3, 0.5, 1.0);\n"
                                            "}\n";

// Relies on the light types being contiguous in the enumeration, from the whole light to its cone
// angles. A new light type has to be placed inside that range to be treated as one.
bool isLightType(std::uint32_t type)
{
    return type >= ESPT_LIGHT && type <= ESPT_LIGHT_CONE_ANGLES;
}

// The light types and whatever follows them up to the clip plane. deduceAndLateBind uses this
// range to leave out the unbound warning, because such parameters are normally fed by globals and
// not by the material.
bool isSceneType(std::uint32_t type)
{
    return type >= ESPT_LIGHT && type <= ESPT_CLIP_PLANE;
}

void logError(const char* text)
{
    os::Printer::log(text, ELL_ERROR);
}

// A global exists while its id is in range and its entry has a name.
const SShaderParameterDef* findGlobal(IVideoDriver* driver, std::uint16_t id)
{
    CGlobalMaterialParameterManager* globals = driver ? driver->getGlobalMaterialParameterManager() : nullptr;
    const SShaderParameterDef* def = globals ? globals->getParameterDef(id) : nullptr;
    if (!def)
    {
        logError("invalid global parameter");
    }
    return def;
}

} // namespace

// What feeds one shader parameter: a parameter of the renderer, a global, or nothing. The first
// two exclude each other, because bindParameter resets the slot before it sets one of them.
struct CMaterialRendererManager::SPendingBinding
{
    SShaderParameterDef* Parameter = nullptr;
    std::uint16_t Global = NoGlobal;

    bool isGlobal() const { return Global != NoGlobal; }
    bool isUnbound() const { return !Parameter && !isGlobal(); }
};

// A pass under construction. Bindings has one slot per bindable shader parameter, those of stage 0
// first and those of stage 1 after them. Automatic parameters come first in a stage's definitions
// and have no slot.
struct CMaterialRendererManager::SBuilderPass
{
    detail::renderpass::SRenderState State;
    boost::intrusive_ptr<IShader> Shader;
    std::vector<SPendingBinding> Bindings;

    std::uint16_t firstSlot(E_SHADER_STAGE stage) const
    {
        return stage == ESS_STAGE0 ? 0 : Shader->getBindableParameterCount(ESS_STAGE0);
    }
    SPendingBinding& slot(E_SHADER_STAGE stage, std::uint16_t index)
    {
        // The index counts a stage's automatic parameters too, so it must not be below their
        // number. With 3 bindable parameters in stage 0 and 1 automatic one in stage 1, index 2 of
        // stage 1 lands in slot 3 + 2 - 1 = 4.
        return Bindings[firstSlot(stage) + index - Shader->getAutomaticParameterCount(stage)];
    }
};

// Everything gathered between beginMaterialRenderer and endMaterialRenderer. Passes, PinkBinds and
// CurrentTechnique describe the technique that is open now; endTechnique moves the passes and the
// name into a record and empties all three.
struct CMaterialRendererManager::SCreationState
{
    // A renderer parameter plus the notes needed while building. The three flags remember which
    // fields were left open when it was added, because the fields themselves are overwritten by
    // the first deduction and later bindings must still be compared with them.
    struct SParameterDef : SShaderParameterDef
    {
        // Position among the parameters that are kept, given by endMaterialRenderer. A parameter
        // without a binding keeps InvalidId.
        std::uint16_t Index = InvalidId;
        std::uint32_t BindingCount = 0;
        bool DeduceType = false;
        bool DeduceValueType = false;
        bool DeduceArraySize = false;
    };
    struct STechniqueRecord
    {
        CMaterialRenderer::STechnique Info;
        std::vector<SBuilderPass> Passes;
    };
    // A binding put off until endTechnique. It names its pass by position and not by address,
    // since the passes move into the technique record in between.
    struct SPinkBind
    {
        SParameterDef* Parameter;
        std::uint8_t Pass;
        std::uint16_t ShaderParameter;
    };

    const CMaterialRendererManager* Manager = nullptr;
    std::string Name;
    bool Named = false;
    core::SSharedString CurrentTechnique;
    // A list and not a vector, because technique handles are addresses of its elements and must
    // survive the adding of further techniques. The parameter map below gives its handles the same
    // guarantee.
    std::list<STechniqueRecord> Techniques;
    std::vector<SBuilderPass> Passes;
    std::vector<SPinkBind> PinkBinds;
    std::map<std::string, SParameterDef> Parameters;
    // Order in which the parameters were added, which the map, sorted by name, does not keep. The
    // final parameter indices follow it.
    std::vector<SParameterDef*> Order;

    bool isTechniqueOpen() const { return !CurrentTechnique.empty(); }
    SParameterDef* findParameter(const char* name)
    {
        const auto found = Parameters.find(name);
        return found == Parameters.end() ? nullptr : &found->second;
    }
    STechniqueRecord* findTechnique(const char* name)
    {
        for (STechniqueRecord& technique : Techniques)
        {
            if (std::strcmp(technique.Info.Name.c_str(), name) == 0)
            {
                return &technique;
            }
        }
        return nullptr;
    }
};

namespace
{

using SParameterDef = CMaterialRendererManager::SCreationState::SParameterDef;
using STechniqueRecord = CMaterialRendererManager::SCreationState::STechniqueRecord;

// The builder's per-thread slots: the renderer under construction, and the
// id of a registered renderer a refused begin found under the asked name.
struct SThreadSlots
{
    std::unique_ptr<CMaterialRendererManager::SCreationState> State;
    const CMaterialRendererManager* ExistingOwner = nullptr;
    std::uint16_t ExistingId = 0xFFFF;
};

// One set per thread, so several threads can each build a renderer at the same time without
// locking the construction state. The manager's mutex is needed just for looking up and
// registering names.
thread_local SThreadSlots t_slots;

SParameterDef* asParameter(CMaterialRendererManager::STemporaryID id)
{
    // The pointer in a handle carries no type, so the caller must pass a handle that was given out
    // for a parameter. A null handle comes back as null.
    return static_cast<SParameterDef*>(id.Pointer);
}

STechniqueRecord* asTechnique(CMaterialRendererManager::STemporaryID id)
{
    return static_cast<STechniqueRecord*>(id.Pointer);
}

// Copies a unique name out of the scratch block createUniqueName returns.
template <class Test> std::string uniqueName(const char* base, const Test& isTaken)
{
    char* made = core::detail::createUniqueName(base, MaxNameLength, isTaken);
    // A failed search turns into an empty string, which beginMaterialRenderer and beginTechnique
    // test to refuse the call.
    std::string name = made ? made : "";
    if (made)
    {
        core::releaseProcessBuffer(made);
    }
    return name;
}

detail::renderpass::SRenderState pinkPassState()
{
    detail::renderpass::SRenderState state;
    state.PolygonModeFront = EPM_LINE;
    state.PolygonModeBack = EPM_LINE;
    return state;
}

} // namespace

CMaterialRendererManager::SCreationState* CMaterialRendererManager::getCreationState() const
{
    // The state belongs to the manager that began it. Another manager on the same thread gets null
    // here, yet it cannot begin a renderer of its own, because beginMaterialRenderer looks at the
    // slot itself.
    return t_slots.State && t_slots.State->Manager == this ? t_slots.State.get() : nullptr;
}

void CMaterialRendererManager::clearCreationState()
{
    t_slots.State.reset();
}

bool CMaterialRendererManager::beginMaterialRenderer(const char* name, bool named)
{
    const thread::LockScope lock(m_mutex);
    // Reset before the first early return, so that a later endMaterialRenderer cannot hand out the
    // id left by an earlier refusal.
    t_slots.ExistingId = InvalidId;
    t_slots.ExistingOwner = this;
    // Technique and parameter names are interned: before the engine's
    // initialisation they would all be lost.
    if (!core::isSharedStringHeapActive())
    {
        os::Printer::log("Material renderer not built: the engine is not initialised (create the device, or call "
                         "travik::init(), first)",
                         name ? name : "", ELL_ERROR);
        return false;
    }
    if (t_slots.State)
    {
        logError("Trying to create a newly material renderer while already creating one");
        return false;
    }
    std::string chosen;
    if (named && name)
    {
        // A name in use refuses the construction but keeps the id of its renderer. The
        // endMaterialRenderer call that follows then returns this id, and the caller gets the
        // registered renderer.
        t_slots.ExistingId = getId(name);
        if (t_slots.ExistingId != InvalidId)
        {
            os::Printer::log("Material renderer name exists already", name, ELL_INFORMATION);
            return false;
        }
        chosen = name;
    }
    else
    {
        // The name is merely free at this moment, not reserved. endMaterialRenderer looks again
        // under the lock before it registers the renderer.
        chosen = uniqueName(name ? name : "MaterialRenderer",
                            [this](const char* candidate) { return getId(candidate) != InvalidId; });
        if (chosen.empty())
        {
            logError("Could not generate a unique material name");
            return false;
        }
    }
    t_slots.State = std::make_unique<SCreationState>();
    t_slots.State->Manager = this;
    t_slots.State->Name = std::move(chosen);
    // True when the caller insisted on this exact name. endMaterialRenderer may replace other
    // names if they have been taken in the meantime, but not this one.
    t_slots.State->Named = named && name;
    return true;
}

bool CMaterialRendererManager::beginTechnique(const char* name, bool named)
{
    SCreationState* state = getCreationState();
    if (!state)
    {
        logError("Trying to create a technique with no renderer in construction");
        return false;
    }
    if (state->isTechniqueOpen())
    {
        logError("Trying to create a technique while already creating one");
        return false;
    }
    if (state->Techniques.size() >= MaxTechniqueCount)
    {
        os::Printer::logf(ELL_ERROR,
                          "creating material renderer %s: can not add technique %s, maximum number of techniques "
                          "reached (%d)",
                          state->Name.c_str(), name ? name : "", static_cast<int>(state->Techniques.size()));
        return false;
    }
    // An empty name cannot be allowed, since an empty CurrentTechnique is how the state says that
    // no technique is open.
    if (name && name[0] == '\0')
    {
        logError("Empty technique name");
        return false;
    }
    if (named && name)
    {
        if (state->findTechnique(name))
        {
            logError("Technique name exists already in material renderer under construction");
            return false;
        }
        // Opening a technique stores nothing but its name. The record is made by endTechnique, so
        // a technique that ends without a pass leaves no trace.
        state->CurrentTechnique = name;
        return true;
    }
    // Unique among the finished techniques of this renderer; other renderers may use the same
    // technique names.
    const std::string chosen = uniqueName(
        name ? name : "Technique", [state](const char* candidate) { return state->findTechnique(candidate); });
    if (chosen.empty())
    {
        logError("Could not generate a unique technique name within material renderer under construction");
        return false;
    }
    state->CurrentTechnique = chosen.c_str();
    return true;
}

bool CMaterialRendererManager::isCreatingTechnique(const char* message) const
{
    const SCreationState* state = getCreationState();
    if (state && state->isTechniqueOpen())
    {
        return true;
    }
    // The message is logged when a renderer is in construction but no technique is open. Without a
    // construction, for example after a begin refused over an existing name, the answer is a
    // silent false.
    if (state && message)
    {
        logError(message);
    }
    return false;
}

bool CMaterialRendererManager::addRenderPass(const boost::intrusive_ptr<const IShader>& shader,
                                             const detail::renderpass::SRenderState& passState,
                                             const detail::renderpass::SRenderState*)
{
    if (!isCreatingTechnique("Adding a renderpass outside of technique definition"))
    {
        return false;
    }
    // The result is false even when a pink pass was added, so the caller learns that its own
    // shader was missing. The pink pass comes back through this method with a valid shader, which
    // ends the recursion after one level.
    if (!shader)
    {
        // The pink pass keeps a broken effect visible; without a pink shader
        // the technique simply gets no pass.
        createPinkWireFrameRenderPass();
        return false;
    }
    SCreationState& state = *getCreationState();
    // Keeps the narrowing casts elsewhere exact: endTechnique stores the number of passes in 8
    // bits, and createPinkWireFrameRenderPass does the same with the position of the last pass.
    if (state.Passes.size() >= MaxPassCount)
    {
        os::Printer::logf(
            ELL_ERROR,
            "creating material renderer %s: can not add a render pass to technique %s, maximum number "
            "of passes reached (%d)",
            state.Name.c_str(), state.CurrentTechnique.c_str(), static_cast<int>(state.Passes.size()));
        return false;
    }
    SBuilderPass pass;
    pass.State = passState;
    pass.Shader = const_cast<IShader*>(shader.get());
    // The slots start out unbound. They are filled by explicit bindings, by endTechnique when
    // automatic binding is asked for, or at the latest by deduceAndLateBind.
    pass.Bindings.resize(shader->getBindableParameterCount(ESS_STAGE0) +
                         shader->getBindableParameterCount(ESS_STAGE1));
    state.Passes.push_back(std::move(pass));
    return true;
}

bool CMaterialRendererManager::addRenderPass(std::uint16_t shaderId, const detail::renderpass::SRenderState& passState)
{
    if (!isCreatingTechnique("Adding a renderpass outside of technique definition"))
    {
        return false;
    }
    IShaderManager* shaders = m_driver ? m_driver->getShaderManager() : nullptr;
    boost::intrusive_ptr<const IShader> shader = shaders ? shaders->get(shaderId) : nullptr;
    // The null shader is passed on after the message, because the overload that takes a shader
    // puts the pink pass in its place. Returning here would leave the technique one pass short.
    if (!shader)
    {
        logError("could not find shader");
    }
    return addRenderPass(shader, passState);
}

bool CMaterialRendererManager::addRenderPass(const char* shaderName, const detail::renderpass::SRenderState& passState)
{
    IShaderManager* shaders = m_driver ? m_driver->getShaderManager() : nullptr;
    return addRenderPass(shaders ? shaders->getId(shaderName) : InvalidId, passState);
}

CMaterialRendererManager::STemporaryID CMaterialRendererManager::endTechnique(bool autoBind,
                                                                             std::uint16_t materialLightCount)
{
    if (!isCreatingTechnique("Ending a technique when none is begun"))
    {
        return {};
    }
    SCreationState& state = *getCreationState();
    // Passes and name leave the state before anything can fail, so the technique is closed on
    // every path below and the next one can begin. The clear is needed because a moved-from vector
    // is not guaranteed to be empty.
    std::vector<SBuilderPass> passes = std::move(state.Passes);
    state.Passes.clear();
    const core::SSharedString name = std::move(state.CurrentTechnique);
    state.CurrentTechnique = core::SSharedString();
    if (passes.empty())
    {
        state.PinkBinds.clear();
        return {};
    }
    STechniqueRecord& technique = state.Techniques.emplace_back();
    technique.Info.Name = name;
    technique.Info.PassCount = static_cast<std::uint8_t>(passes.size());
    technique.Passes = std::move(passes);

    if (autoBind)
    {
        // Carried through all stages and passes, so materialLightCount limits the light parameters
        // newly created for the whole technique and not for a single pass.
        std::uint16_t lights = 0;
        for (SBuilderPass& pass : technique.Passes)
        {
            for (std::uint8_t s = 0; s < ESS_COUNT; ++s)
            {
                const auto stage = static_cast<E_SHADER_STAGE>(s);
                const SShaderParameterDef* defs = pass.Shader->getParameterDefs(stage);
                for (std::uint16_t i = 0; i < pass.Shader->getParameterCount(stage); ++i)
                {
                    // Automatic parameters have no binding slot, and a texture bias gets its
                    // source in appendSources from the texture it belongs to.
                    if (defs[i].Type != ESPT_TEXTURE_BIAS && !detail::isAutomaticParameterType(defs[i].Type))
                    {
                        lights = autoAddAndBindParameter(pass, i, stage, lights, materialLightCount);
                    }
                }
            }
        }
    }
    for (const SCreationState::SPinkBind& bind : state.PinkBinds)
    {
        // Null when the pink parameter had already been added for an earlier pass, since
        // addParameterInternal was asked to report the duplicate and returned no handle.
        if (bind.Parameter)
        {
            bindParameter(bind.Parameter, NoGlobal, static_cast<E_SHADER_PARAMETER_TYPE>(bind.Parameter->Type),
                          technique.Passes[bind.Pass], bind.ShaderParameter, ESS_STAGE0);
        }
    }
    // The pass positions in these entries count within this technique; left here, they would be
    // applied to the passes of the next one.
    state.PinkBinds.clear();
    return {&technique};
}

CMaterialRendererManager::STemporaryID
CMaterialRendererManager::addParameterInternal(const core::SSharedString& name, E_SHADER_PARAMETER_TYPE type,
                                               E_SHADER_PARAMETER_VALUE_TYPE valueType, std::uint32_t arraySize,
                                               bool reportDuplicate)
{
    SCreationState* state = getCreationState();
    if (!state || name.empty())
    {
        return {};
    }
    // Sampler value types and the texture type go together in both directions: a texture of a
    // non-sampler value type is refused, and so is a sampler value type with the type left open.
    // If the value type is open, there is nothing to compare yet.
    if (valueType != ESPVT_NONE && detail::isSamplerValueType(valueType) != (type == ESPT_TEXTURE))
    {
        logError("texture parameter type and value type mismatch");
        return {};
    }
    // A material holds whole lights. Which field of the light a shader parameter reads is chosen
    // at binding time, through the type given to bindParameter.
    if (type >= ESPT_LIGHT_POSITION && type <= ESPT_LIGHT_CONE_ANGLES)
    {
        logError("Light parameter subtypes not allowed in materials, only in shaders.");
        return {};
    }
    if (detail::isAutomaticParameterType(type))
    {
        logError("Can not add automatic parameters to materials.");
        return {};
    }
    if (type == ESPT_TEXTURE_BIAS)
    {
        logError("Can not add automatically bound parameters to materials.");
        return {};
    }
    // Automatic binding passes false and gets the known parameter back, so equally named shader
    // parameters in several passes or stages share one material parameter. The type and size asked
    // for are not compared with the existing ones.
    if (SParameterDef* existing = state->findParameter(name.c_str()))
    {
        if (reportDuplicate)
        {
            os::Printer::logf(ELL_ERROR, "Duplicate parameter name : %s", name.c_str());
            return {};
        }
        return {existing};
    }
    SParameterDef& def = state->Parameters[name.c_str()];
    def.Name = name;
    def.Type = type;
    def.ValueType = valueType;
    def.ArraySize = arraySize;
    def.SubID = 0xFF;
    def.Offset = DeducedArraySize;
    def.DeduceType = type == ESPT_NONE;
    def.DeduceValueType = valueType == ESPVT_NONE;
    def.DeduceArraySize = arraySize == DeducedArraySize;
    state->Order.push_back(&def);
    return {&def};
}

CMaterialRendererManager::STemporaryID
CMaterialRendererManager::getParameterIDInternal(const core::SSharedString& name) const
{
    SCreationState* state = getCreationState();
    return state && !name.empty() ? STemporaryID{state->findParameter(name.c_str())} : STemporaryID{};
}

const SShaderParameterDef* CMaterialRendererManager::getParameterDef(STemporaryID parameter) const
{
    // Checks that a construction is open on this thread, not that the handle belongs to it. The
    // handle must come from the current construction.
    return getCreationState() ? asParameter(parameter) : nullptr;
}

const CMaterialRenderer::STechnique* CMaterialRendererManager::getTechnique(STemporaryID technique) const
{
    return getCreationState() && technique ? &asTechnique(technique)->Info : nullptr;
}

CMaterialRendererManager::STemporaryID CMaterialRendererManager::getTechniqueID(const char* name) const
{
    SCreationState* state = getCreationState();
    return state && name ? STemporaryID{state->findTechnique(name)} : STemporaryID{};
}

// The step that every binding goes through. All checks come before the first change, so a refused
// binding leaves the slot, the counters and the shader as they were. With a global id the
// definition is the global's; without one it must be an SParameterDef of the current construction,
// because it is cast to that below.
bool CMaterialRendererManager::bindParameter(const SShaderParameterDef* definition, std::uint16_t global,
                                             E_SHADER_PARAMETER_TYPE type, SBuilderPass& pass, std::uint16_t index,
                                             E_SHADER_STAGE stage)
{
    const IShader& shader = *pass.Shader;
    if (index < shader.getAutomaticParameterCount(stage) || index >= shader.getParameterCount(stage))
    {
        logError("invalid shader parameter id");
        return false;
    }
    auto& target = const_cast<SShaderParameterDef&>(shader.getParameterDefs(stage)[index]);
    if (target.ValueType >= ESPVT_COUNT)
    {
        // A uniform of a GL type the engine does not map has no value form.
        logError("shader parameter of unknown value type");
        return false;
    }
    const SShaderParameterDef& d = *definition;
    if (target.Type == ESPT_TEXTURE && d.Type != ESPT_TEXTURE && d.Type != ESPT_NONE)
    {
        logError("texture parameter type mismatch");
        return false;
    }
    // The type given has to be the definition's own. The exception is a light, which may be bound
    // as one of its fields: a light parameter with ESPT_LIGHT_POSITION feeds a shader parameter
    // that expects the position.
    if (type != d.Type && !(d.Type == ESPT_LIGHT && type >= ESPT_LIGHT_POSITION && type <= ESPT_LIGHT_CONE_ANGLES))
    {
        logError("invalid subtype");
        return false;
    }
    const auto notBindable = [](std::uint32_t t) { return t >= ESPT_TEXTURE_BIAS && t < ESPT_COUNT; };
    // A definition without a type will take over the type of the shader parameter, so that type
    // has to be bindable in its place.
    if (notBindable(type) || (d.Type == ESPT_NONE && notBindable(target.Type)))
    {
        logError("parameter type is not bindable");
        return false;
    }
    // A shader parameter may change its type as long as it still has the one guessed from its
    // name. Once a binding has turned guessed type A into B, a further binding that asks for C is
    // refused, because B no longer equals the guess.
    const bool relabel = type != ESPT_NONE && type != target.Type;
    if (relabel && target.Type != guessShaderParameterType(target.Name.c_str()))
    {
        logError("subtype mismatch with shader parameter type");
        return false;
    }
    const std::uint32_t targetType = relabel ? static_cast<std::uint32_t>(type) : target.Type;
    if (d.ValueType != ESPVT_NONE)
    {
        const bool light = isLightType(targetType) && d.ValueType == ESPVT_LIGHT;
        // The row of the table belongs to the shader parameter's value type, the bit to the
        // definition's: a definition of value type 3 needs bit 3 of that row. The shift binds
        // tighter than the mask. A whole light on a light parameter passes without the table.
        const bool converts = target.ValueType < ESPVT_COUNT && d.ValueType < ESPVT_COUNT &&
                              (detail::SShaderParameterTypeInspection::Convertions[target.ValueType] >>
                                   d.ValueType & 1u) != 0;
        if (!light && !converts)
        {
            logError("parameter value type mismatch");
            return false;
        }
    }
    // Sizes must be equal; a part of an array cannot be bound. A size still open passes here, and
    // deduceAndLateBind compares the bindings later.
    if (d.ArraySize != DeducedArraySize && d.ArraySize != target.ArraySize)
    {
        logError("parameter array size mismatch");
        return false;
    }
    // Written into the shader's own definition, so other passes that use the same shader see the
    // new type as well.
    target.Type = static_cast<std::uint16_t>(targetType);

    SPendingBinding& slot = pass.slot(stage, index);
    // Rebinding a slot takes one binding from its former parameter. At zero that parameter counts
    // as unused, and endMaterialRenderer drops it. Binding the same parameter again lowers the
    // count first and raises it below, which leaves it unchanged.
    if (slot.Parameter)
    {
        auto* previous = static_cast<SParameterDef*>(slot.Parameter);
        if (--previous->BindingCount == 0)
        {
            previous->SubID = 0xFF;
        }
    }
    slot = SPendingBinding{};
    if (global != NoGlobal)
    {
        slot.Global = global;
        return true;
    }
    auto* parameter = static_cast<SParameterDef*>(const_cast<SShaderParameterDef*>(definition));
    slot.Parameter = parameter;
    ++parameter->BindingCount;
    // The last binding wins when a parameter feeds shader parameters with different sub ids.
    parameter->SubID = target.SubID;
    return true;
}

bool CMaterialRendererManager::bindParameter(STemporaryID parameter, E_SHADER_PARAMETER_TYPE type,
                                             STemporaryID technique, std::uint8_t pass, std::uint16_t shaderParameter,
                                             E_SHADER_STAGE stage)
{
    if (!getCreationState() || !parameter || !technique)
    {
        return false;
    }
    STechniqueRecord& record = *asTechnique(technique);
    // The pass number counts within the technique. Technique handles come into being in
    // endTechnique, so a technique can be bound by hand once it has been ended.
    if (pass >= record.Passes.size())
    {
        logError("invalid pass");
        return false;
    }
    return bindParameter(asParameter(parameter), NoGlobal, type, record.Passes[pass], shaderParameter, stage);
}

bool CMaterialRendererManager::bindGlobalParameter(std::uint16_t global, E_SHADER_PARAMETER_TYPE type,
                                                   STemporaryID technique, std::uint8_t pass,
                                                   std::uint16_t shaderParameter, E_SHADER_STAGE stage)
{
    const SShaderParameterDef* def = findGlobal(m_driver, global);
    if (!def)
    {
        return false;
    }
    if (!technique)
    {
        logError("invalid technique");
        return false;
    }
    STechniqueRecord& record = *asTechnique(technique);
    if (pass >= record.Passes.size())
    {
        logError("invalid pass");
        return false;
    }
    if (!record.Passes[pass].Shader)
    {
        logError("no shader in render pass");
        return false;
    }
    return bindParameter(def, global, type, record.Passes[pass], shaderParameter, stage);
}

bool CMaterialRendererManager::bindGlobalParameter(std::uint16_t global, STemporaryID technique, std::uint8_t pass,
                                                   std::uint16_t shaderParameter, E_SHADER_STAGE stage)
{
    const SShaderParameterDef* def = findGlobal(m_driver, global);
    if (!def)
    {
        return false;
    }
    // A global other than a light is bound with its own type. For a light the shader parameter
    // decides which field it reads, so the type is taken from there; if that is not a light type,
    // bindParameter refuses it as an invalid subtype.
    if (def->Type != ESPT_LIGHT)
    {
        return bindGlobalParameter(global, static_cast<E_SHADER_PARAMETER_TYPE>(def->Type), technique, pass,
                                   shaderParameter, stage);
    }
    if (!technique)
    {
        logError("invalid technique");
        return false;
    }
    STechniqueRecord& record = *asTechnique(technique);
    if (pass >= record.Passes.size() || !record.Passes[pass].Shader ||
        shaderParameter >= record.Passes[pass].Shader->getParameterCount(stage))
    {
        logError("invalib global bind parameters");
        return false;
    }
    const SShaderParameterDef& target = record.Passes[pass].Shader->getParameterDefs(stage)[shaderParameter];
    return bindGlobalParameter(global, static_cast<E_SHADER_PARAMETER_TYPE>(target.Type), technique, pass,
                               shaderParameter, stage);
}

std::uint16_t CMaterialRendererManager::getMaxDynamicLights() const
{
    // The driver registers "DynamicLight0" up to its maximum minus one.
    CGlobalMaterialParameterManager* globals = m_driver ? m_driver->getGlobalMaterialParameterManager() : nullptr;
    std::uint16_t count = 0;
    char name[32];
    // Probes the names one by one and stops at the first that is not registered. With
    // DynamicLight0 to DynamicLight3 present the result is 4; without a parameter manager it is 0.
    while (globals && count < 0xFFFF)
    {
        std::snprintf(name, sizeof(name), "%s%u", DynamicLightPrefix, static_cast<unsigned>(count));
        if (globals->getId(name) == InvalidId)
        {
            break;
        }
        ++count;
    }
    return count;
}

bool CMaterialRendererManager::bindNamedGlobal(const char* name, std::uint16_t offset, SBuilderPass& pass,
                                               std::uint16_t index, E_SHADER_STAGE stage, E_SHADER_PARAMETER_TYPE type)
{
    CGlobalMaterialParameterManager* globals = m_driver ? m_driver->getGlobalMaterialParameterManager() : nullptr;
    const std::uint16_t base = globals ? globals->getId(name) : InvalidId;
    if (base == InvalidId)
    {
        return false;
    }
    // The offset reaches a neighbour of the named global, so it works for globals registered
    // directly one after another. A type of ESPT_NONE stands for the global's own type.
    const auto id = static_cast<std::uint16_t>(base + offset);
    const SShaderParameterDef* def = globals->getParameterDef(id);
    if (!def)
    {
        return false;
    }
    const auto bindType = type == ESPT_NONE ? static_cast<E_SHADER_PARAMETER_TYPE>(def->Type) : type;
    return bindParameter(def, id, bindType, pass, index, stage);
}

std::uint16_t CMaterialRendererManager::autoAddAndBindParameter(SBuilderPass& pass, std::uint16_t index,
                                                                E_SHADER_STAGE stage, std::uint16_t lightsSoFar,
                                                                std::uint16_t materialLightCount)
{
    const SShaderParameterDef& def = pass.Shader->getParameterDefs(stage)[index];
    if (def.ValueType >= ESPVT_COUNT)
    {
        // Nothing can feed a uniform whose value type the driver does not
        // map: it gets no material parameter and stays unbound.
        return lightsSoFar;
    }
    const auto type = static_cast<E_SHADER_PARAMETER_TYPE>(def.Type);
    char name[32];
    if (isLightType(type) && lightsSoFar < materialLightCount)
    {
        core::SSharedString lightName = getLightParameterName(def.Name.c_str());
        if (lightName.empty())
        {
            lightName = def.Name;
        }
        STemporaryID parameter = getParameterIDInternal(lightName);
        // A light name that is already known is reused and does not count again. Just a new
        // parameter raises the number returned to endTechnique.
        if (!parameter)
        {
            parameter = addParameterInternal(lightName, ESPT_LIGHT, ESPVT_LIGHT, DeducedArraySize, false);
            ++lightsSoFar;
        }
        if (parameter)
        {
            bindParameter(asParameter(parameter), NoGlobal, type, pass, index, stage);
        }
        return lightsSoFar;
    }
    if (isLightType(type))
    {
        // Position of the light counted from the shader's first one. With sub id 5, first light 3
        // and one material light, k is 2 and the parameter is bound to DynamicLight1, since 2 - 1
        // = 1.
        const auto k = static_cast<std::uint8_t>(def.SubID - pass.Shader->getFirstLight());
        unsigned light = 0;
        if (k < materialLightCount)
        {
            os::Printer::log(def.Name.c_str(),
                             "binding dynamic light with ID value less than IDs of lights in material instance",
                             ELL_WARNING);
        }
        else
        {
            light = k - materialLightCount;
            const std::uint16_t max = getMaxDynamicLights();
            // A light beyond the last registered one falls back to that last one. With no dynamic
            // lights at all the number is left alone, which avoids computing 0 - 1; the lookup by
            // name then fails and the parameter stays unbound.
            if (max != 0 && light >= max)
            {
                os::Printer::log(def.Name.c_str(), "light ID exceeds max dynamic light count", ELL_WARNING);
                light = max - 1u;
            }
        }
        std::snprintf(name, sizeof(name), "%s%u", DynamicLightPrefix, light);
        bindNamedGlobal(name, 0, pass, index, stage, type);
        return lightsSoFar;
    }
    switch (type)
    {
    case ESPT_SCENE_AMBIENT_LIGHT:
        bindNamedGlobal("SceneAmbientLight", 0, pass, index, stage, ESPT_NONE);
        break;
    case ESPT_FOG_DENSITY:
    case ESPT_FOG_START_END:
    case ESPT_FOG_COLOR:
        std::snprintf(name, sizeof(name), "FogColor%u", static_cast<unsigned>(def.SubID));
        // Looks up the fog colour and steps from it: offset 0 is the colour, 1 the density, 2 the
        // start and end. The three globals of a fog must therefore be registered in this order
        // with consecutive ids.
        bindNamedGlobal(name, type == ESPT_FOG_COLOR ? 0 : type == ESPT_FOG_DENSITY ? 1 : 2, pass, index, stage,
                        ESPT_NONE);
        break;
    // Stays unbound. deduceAndLateBind gives no warning for it, since the clip plane belongs to
    // the scene types.
    case ESPT_CLIP_PLANE:
        break;
    default:
        // The parameter takes the shader parameter's name and leaves type, value type and array
        // size open for deduceAndLateBind. If the name is known already, the existing parameter is
        // bound with the type it has.
        if (const STemporaryID parameter = addParameterInternal(def.Name, ESPT_NONE, ESPVT_NONE, DeducedArraySize,
                                                                false))
        {
            bindParameter(asParameter(parameter), NoGlobal,
                          static_cast<E_SHADER_PARAMETER_TYPE>(asParameter(parameter)->Type), pass, index, stage);
        }
        break;
    }
    return lightsSoFar;
}

void CMaterialRendererManager::deduceAndLateBind(SCreationState& state)
{
    // Visits the bindings in technique, pass and stage order, and the first one fixes whatever a
    // parameter left open. Later bindings that differ cause a warning and change nothing, so the
    // order of the techniques can decide a parameter's type or size.
    for (STechniqueRecord& technique : state.Techniques)
    {
        for (SBuilderPass& pass : technique.Passes)
        {
            for (std::uint8_t s = 0; s < ESS_COUNT; ++s)
            {
                const auto stage = static_cast<E_SHADER_STAGE>(s);
                const IShader& shader = *pass.Shader;
                for (std::uint16_t i = shader.getAutomaticParameterCount(stage); i < shader.getParameterCount(stage);
                     ++i)
                {
                    const SShaderParameterDef& target = shader.getParameterDefs(stage)[i];
                    // A global brings its own complete definition, and a texture bias follows its
                    // texture, so neither has anything to deduce.
                    if (target.Type == ESPT_TEXTURE_BIAS || pass.slot(stage, i).isGlobal())
                    {
                        continue;
                    }
                    if (pass.slot(stage, i).isUnbound())
                    {
                        if (!isSceneType(target.Type))
                        {
                            os::Printer::logf(ELL_WARNING, "unbound parameter %s for shader %s",
                                              target.Name.c_str(), shader.getName());
                        }
                        // Last chance for parameters nobody bound. With a material light count of
                        // 0, lights go to the dynamic lights: the shader's second light has
                        // position 1 and gets DynamicLight1.
                        autoAddAndBindParameter(pass, i, stage, 0, 0);
                    }
                    auto* parameter = static_cast<SParameterDef*>(pass.slot(stage, i).Parameter);
                    // Still null when the late binding chose a global or found nothing to bind.
                    if (!parameter)
                    {
                        continue;
                    }
                    if (parameter->DeduceType)
                    {
                        if (parameter->Type == ESPT_NONE)
                        {
                            parameter->Type = target.Type;
                        }
                        else if (parameter->Type != target.Type)
                        {
                            os::Printer::log("parameter type deduction ambiguous", ELL_WARNING);
                        }
                    }
                    if (parameter->DeduceValueType)
                    {
                        // The shader parameter reads one field of the light, so its value type
                        // says nothing about the parameter, which has to hold the whole light.
                        if (parameter->Type == ESPT_LIGHT)
                        {
                            parameter->ValueType = ESPVT_LIGHT;
                        }
                        else if (parameter->ValueType == ESPVT_NONE)
                        {
                            parameter->ValueType = target.ValueType;
                        }
                        else if (parameter->ValueType != target.ValueType)
                        {
                            os::Printer::log("parameter value type deduction ambiguous", ELL_WARNING);
                        }
                    }
                    if (parameter->DeduceArraySize)
                    {
                        if (parameter->ArraySize == DeducedArraySize)
                        {
                            parameter->ArraySize = target.ArraySize;
                        }
                        else if (parameter->ArraySize != target.ArraySize)
                        {
                            os::Printer::logf(ELL_WARNING,
                                              "finalizing renderer %s: parameter %s array size deduction ambiguous",
                                              state.Name.c_str(), parameter->Name.c_str());
                        }
                    }
                }
            }
        }
    }
}

namespace
{

// The sources of one pass in slot order. A texture bias takes the source of
// the texture of the same sampler in the same pass; what nothing feeds stays
// UnboundSource, which the renderer and the driver skip.
void appendSources(const CMaterialRendererManager::SBuilderPass& pass, std::vector<std::uint16_t>& sources)
{
    // Biases are resolved after the loop, because the texture of the same sampler may come later
    // or in the other stage. The slot counter runs through the stages in the same order as
    // SBuilderPass::slot, and the two must stay in step.
    std::map<std::uint8_t, std::uint16_t> textures;
    std::vector<std::pair<std::size_t, std::uint8_t>> biases;
    std::size_t slot = 0;
    for (std::uint8_t s = 0; s < ESS_COUNT; ++s)
    {
        const auto stage = static_cast<E_SHADER_STAGE>(s);
        const IShader& shader = *pass.Shader;
        for (std::uint16_t i = shader.getAutomaticParameterCount(stage); i < shader.getParameterCount(stage);
             ++i, ++slot)
        {
            const SShaderParameterDef& target = shader.getParameterDefs(stage)[i];
            const CMaterialRendererManager::SPendingBinding& binding = pass.Bindings[slot];
            std::uint16_t source = UnboundSource;
            if (binding.isGlobal())
            {
                // Global 5 becomes 0x8005. A parameter index is stored as it is, so the top bit
                // has to stay free in it.
                source = static_cast<std::uint16_t>(binding.Global | GlobalSourceFlag);
            }
            else if (binding.Parameter)
            {
                // Valid once endMaterialRenderer has numbered the parameters, so the sources must
                // be built after that loop.
                source = static_cast<const SParameterDef*>(binding.Parameter)->Index;
            }
            if (target.Type == ESPT_TEXTURE)
            {
                textures[target.SubID] = source;
            }
            else if (target.Type == ESPT_TEXTURE_BIAS)
            {
                // Remembers the place in the common list and not the slot, since the list already
                // holds the sources of earlier passes.
                biases.emplace_back(sources.size(), target.SubID);
            }
            sources.push_back(source);
        }
    }
    for (const auto& [place, sampler] : biases)
    {
        const auto texture = textures.find(sampler);
        sources[place] = texture == textures.end() ? UnboundSource : texture->second;
    }
}

} // namespace

std::uint16_t CMaterialRendererManager::endMaterialRenderer()
{
    SCreationState* state = getCreationState();
    if (!state)
    {
        // No construction is open, which is also the case after a begin refused over an existing
        // name. The remembered id is handed out once, and only if the renderer is still registered
        // with this manager.
        const std::uint16_t existing = t_slots.ExistingOwner == this ? t_slots.ExistingId : InvalidId;
        t_slots.ExistingId = InvalidId;
        return existing != InvalidId && get(existing) ? existing : InvalidId;
    }
    if (state->Techniques.empty())
    {
        createPinkWireFrameTechnique("**invalid**");
    }
    // Tested a second time because the fallback adds no technique when the driver has no pink
    // shader.
    if (state->Techniques.empty())
    {
        // Without a pink shader there is no fallback to register either.
        logError("MaterialRenderer is not valid, using pink wireframe.");
        clearCreationState();
        return InvalidId;
    }
    // Has to come before the layout: it settles the types and array sizes that the byte sizes
    // depend on, and it can still add and bind parameters.
    deduceAndLateBind(*state);

    std::vector<const SShaderParameterDef*> definitions;
    std::uint32_t blockSize = 0;
    for (SParameterDef* parameter : state->Order)
    {
        // Unused parameters get neither an index nor space in the value block, so the kept ones
        // are numbered without gaps.
        if (parameter->BindingCount == 0)
        {
            os::Printer::logf(ELL_WARNING, "finalizing renderer %s: unused parameter: %s", state->Name.c_str(),
                              parameter->Name.c_str());
            continue;
        }
        parameter->Index = static_cast<std::uint16_t>(definitions.size());
        // Values are packed one behind the other: sizes of 16, 4 and 12 bytes give the offsets 0,
        // 16 and 20 and a block of 32 bytes.
        parameter->Offset = blockSize;
        blockSize += parameter->getByteSize();
        definitions.push_back(parameter);
    }

    detail::material_renderer_manager::STechniqueList techniques;
    std::vector<std::uint16_t> sources;
    for (const STechniqueRecord& technique : state->Techniques)
    {
        auto& desc = techniques.Techniques.emplace_back();
        desc.Name = technique.Info.Name;
        for (const SBuilderPass& pass : technique.Passes)
        {
            desc.Passes.push_back({pass.State, pass.Shader, !pass.Bindings.empty()});
            // Adds to one list, pass after pass over all techniques, which is the order
            // CMaterialRenderer::allocate reads the sources in.
            appendSources(pass, sources);
        }
    }

    boost::intrusive_ptr<CMaterialRenderer> renderer;
    {
        // Held over both the name check and the registration, so that no other thread can take the
        // name between the two. A name the caller insisted on is not replaced here.
        const thread::LockScope lock(m_mutex);
        std::string name = state->Name;
        if (!state->Named && getId(name.c_str()) != InvalidId)
        {
            // Another thread registered the name chosen at the beginning.
            name = uniqueName(name.c_str(), [this](const char* candidate) { return getId(candidate) != InvalidId; });
        }
        renderer = addMaterialRendererLocked(name.c_str(), techniques, static_cast<std::uint16_t>(definitions.size()),
                                             definitions.data(), blockSize,
                                             static_cast<std::uint32_t>(sources.size()), sources.data());
    }
    if (!renderer)
    {
        os::Printer::log("Could not register material renderer", state->Name.c_str(), ELL_ERROR);
        clearCreationState();
        return InvalidId;
    }
    // Not earlier, because the definitions passed to the registration point into this state.
    clearCreationState();
    const std::uint16_t pink = renderer->getParameterID(PinkParameterName);
    if (pink != InvalidParameterId)
    {
        // The colour written in the fragment source above, in steps of 255: 0.8 gives 204, 0.3
        // gives 76.5 and 0.5 gives 127.5, the last two cut to 76 and 127.
        renderer->setParameterCvt(pink, 0, SColor(204, 76, 127, 255));
    }
    return renderer->getId();
}

namespace
{

// The GL driver's pink shader, compiled from the sources above through memory
// files that borrow them.
boost::intrusive_ptr<IShader> createPinkGLSLShader(ICodeShaderManager* shaders)
{
    if (!shaders)
    {
        return nullptr;
    }
    io::IReadFile* vertex =
        io::createMemoryReadFile(PinkVertexSource, sizeof(PinkVertexSource) - 1, PinkVertexFileName, false);
    io::IReadFile* fragment =
        io::createMemoryReadFile(PinkFragmentSource, sizeof(PinkFragmentSource) - 1, PinkFragmentFileName, false);
    boost::intrusive_ptr<IShader> shader =
        shaders->createShader(PinkShaderName, PinkVertexFileName, "", PinkFragmentFileName, "", vertex, fragment);
    // Gives up the references that came with creating the files. This has to wait until
    // createShader has read the sources.
    vertex->drop();
    fragment->drop();
    return shader;
}

} // namespace

boost::intrusive_ptr<IShader> CMaterialRendererManager::createPinkWireFrameShader()
{
    IShaderManager* shaders = m_driver ? m_driver->getShaderManager() : nullptr;
    if (!shaders)
    {
        return nullptr;
    }
    // GLSL drivers report types with bit 3 or 4 and none of the low three.
    const auto type = static_cast<std::uint32_t>(m_driver->getDriverType());
    if ((type & 0x07) == 0 && (type & 0x18) != 0)
    {
        return createPinkGLSLShader(dynamic_cast<ICodeShaderManager*>(shaders));
    }
    // Apart from the GLSL drivers just the null driver has a pink shader. With other drivers a
    // missing shader leaves the technique without a replacement pass.
    if (type != EDT_NULL)
    {
        return nullptr;
    }
    // The empty shader is registered under its name the first time and found again afterwards, so
    // repeated fallbacks share it.
    if (const boost::intrusive_ptr<IShader>& known = shaders->get(shaders->getId(PinkShaderName)))
    {
        return known;
    }
    boost::intrusive_ptr<IShader> shader = shaders->createEmptyShader(PinkShaderName);
    if (!shader || !shaders->addShader(PinkShaderName, shader))
    {
        return nullptr;
    }
    return shader;
}

bool CMaterialRendererManager::createPinkWireFrameRenderPass()
{
    const boost::intrusive_ptr<IShader> shader = createPinkWireFrameShader();
    if (!shader || !addRenderPass(boost::intrusive_ptr<const IShader>(shader), pinkPassState()))
    {
        return false;
    }
    SCreationState* state = getCreationState();
    const std::uint16_t diffuse = shader->getParameterID(ESPT_DIFFUSE_COLOR, ESS_STAGE0, 0);
    // If the shader has a diffuse colour, a material parameter supplies it. The binding waits for
    // endTechnique, because the pass still has to move into its technique record.
    if (diffuse != InvalidParameterId && state)
    {
        const STemporaryID parameter =
            addParameterInternal(core::SSharedString(PinkParameterName), ESPT_NONE, ESPVT_NONE, DeducedArraySize, true);
        state->PinkBinds.push_back({asParameter(parameter), static_cast<std::uint8_t>(state->Passes.size() - 1),
                                    diffuse});
    }
    return true;
}

CMaterialRendererManager::STemporaryID CMaterialRendererManager::createPinkWireFrameTechnique(const char* name)
{
    // The results need no check here: without a pink shader the technique ends with no pass, and
    // endTechnique returns an empty handle.
    beginTechnique(name, true);
    createPinkWireFrameRenderPass();
    return endTechnique(false, 0);
}

boost::intrusive_ptr<CMaterialRenderer> CMaterialRendererManager::createPinkWireFrameMaterialRenderer(const char* name)
{
    // If a renderer of this name exists, the begin is refused and endMaterialRenderer returns its
    // id, so the caller receives the registered renderer instead of a new one.
    if (beginMaterialRenderer(name, true))
    {
        createPinkWireFrameTechnique("invalid");
    }
    return get(endMaterialRenderer());
}

} // namespace travik::video
