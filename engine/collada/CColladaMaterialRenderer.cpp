/*
 * Builds a material renderer from a list of effects that together describe it, using the manager's
 * begin and end calls. The driver type picks a traits struct, through which one template reads
 * that profile's techniques, passes, parameters and bindings. For each list entry the techniques
 * come first, then the parameters, then the bindings that join them by temporary ids, so this
 * order must hold. Later entries reuse what earlier ones made under the same name. Default values
 * are written last, once the renderer is finished.
 */
#include "engine/collada/CColladaMaterialRenderer.h"

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaImageCheck.h"
#include "engine/collada/CColladaMaterial.h"
#include "engine/collada/SEffectList.h"
#include "engine/core/Printer.h"
#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/video/CNullShader.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/ICodeShaderManager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace travik::collada
{

using namespace video;
using STemporaryID = CMaterialRendererManager::STemporaryID;

namespace
{

// Names the null profile's shaders; it only grows.
std::atomic<std::uint32_t> s_shaderName{0};

// Takes count bits starting at bit first: bits(0xB0, 4, 4) is 0xB. The count must stay below 32,
// as shifting by the full width of the word is undefined.
std::uint32_t bits(std::uint32_t word, int first, int count)
{
    return (word >> first) & ((1u << count) - 1u);
}

const char* text(const char* s)
{
    return s ? s : "";
}

} // namespace

// Unpacks the record's packed words into separate fields. The bit positions belong to the stored
// data, so they can change only together with it. Most switches come from the flags word, but the
// blend equation and the culled face come from the modes word.
detail::renderpass::SRenderState convertRenderStates(const SRenderStates& states)
{
    detail::renderpass::SRenderState state;
    const std::uint32_t flags = states.flags;
    // Both factors share one word: 0x54 gives source 4 and destination 5.
    state.BlendFactorSrc = bits(states.blendFactors, 0, 4);
    state.BlendFactorDest = bits(states.blendFactors, 4, 4);
    state.BlendEquation = bits(states.modes, 12, 3);
    state.DepthFunc = bits(flags, 12, 3);
    state.CullFace = bits(states.modes, 30, 2);
    state.PolygonModeFront = bits(flags, 15, 2);
    state.PolygonModeBack = bits(flags, 17, 2);
    state.BlendEnable = bits(flags, 19, 1);
    state.CullFaceEnable = bits(flags, 20, 1);
    state.FrontFace = bits(flags, 21, 1);
    state.DepthTestEnable = bits(flags, 22, 1);
    state.DepthMask = bits(flags, 23, 1);
    state.PolygonOffsetFillEnable = bits(flags, 25, 1);
    state.PolygonOffsetLineEnable = bits(flags, 26, 1);
    state.PolygonOffsetPointEnable = bits(flags, 27, 1);
    state.SampleAlphaToCoverageEnable = bits(flags, 28, 1);
    state.SampleCoverageEnable = bits(flags, 29, 1);
    state.SampleCoverageInvert = bits(flags, 30, 1);
    state.Unused = 0;
    std::uint32_t color = 0;
    // Copies the four colour bytes as they lie in memory, which avoids reading them through a
    // pointer of another type. Which byte ends up lowest in the word depends on the platform's
    // byte order.
    std::memcpy(&color, states.blendColor, sizeof(color));
    state.BlendColor = SColor(color);
    state.LineWidth = states.lineWidth;
    state.PointSize = states.pointSize;
    state.PolygonOffsetFactor = states.polygonOffsetFactor;
    state.PolygonOffsetUnits = states.polygonOffsetUnits;
    state.SampleCoverageValue = states.sampleCoverage;
    return state;
}

// Tells the profile template which lists of an effect to read, how to get a pass's shader and how
// a binding finds its shader parameter. Bindings here name the parameter by text. Any further
// profile must offer the same members.
struct SProfileGLES2Traits
{
    using Pass = SPassGLES2;
    using Binding = SBindingGLES2;

    static const Vector<STechnique>& techniques(const SEffect& effect) { return effect.gles2Techniques; }
    static const Vector<SNewParam>& newParams(const SEffect& effect) { return effect.gles2NewParams; }

    // Named by its four texts; an existing shader of that name is shared.
    static boost::intrusive_ptr<IShader> shader(const CColladaDatabase& database, IVideoDriver* driver,
                                                CColladaFactory& factory, const SEffect& effect,
                                                const STechnique& technique, const Pass& pass)
    {
        // Dereferenced without a test: the builder skips entries whose database has no file before
        // it gets here.
        const CResFile& file = *database.getResFile();
        core::stringc vertexOptions;
        core::stringc fragmentOptions;
        // The options must be known before the name is formed, because they are part of it.
        factory.getShaderCompilerOptions(database, effect, technique, pass, vertexOptions, fragmentOptions);
        const char* vertex = file.getString(pass.vertexShader);
        const char* fragment = file.getString(pass.fragmentShader);
        auto* shaders = dynamic_cast<ICodeShaderManager*>(driver->getShaderManager());
        // Also taken when the driver's shader manager is of another kind, for which the cast gives
        // null. The builder then adds the pass without a shader.
        if (!shaders || !vertex || !fragment)
        {
            return nullptr;
        }
        // Including the options keeps the same vertex and fragment strings, requested with
        // different options, from sharing one shader.
        const core::stringc name = core::stringc(vertex) + vertexOptions + fragment + fragmentOptions;
        return shaders->createShader(name.c_str(), vertex, vertexOptions.c_str(), fragment, fragmentOptions.c_str(),
                                     nullptr, nullptr);
    }

    // The stage is cast unchecked, so the caller must have tested it against ESS_COUNT.
    static std::uint16_t lookup(const CResFile& file, const IShader& shader, const Binding& binding)
    {
        const char* symbol = file.getString(binding.symbol);
        return symbol ? shader.getParameterID(symbol, static_cast<E_SHADER_STAGE>(binding.stage), 0)
                      : InvalidParameterId;
    }

    static core::stringc symbolText(const CResFile& file, const Binding& binding)
    {
        return text(file.getString(binding.symbol));
    }
};

// The same interface for the null driver. Its bindings identify a shader parameter by a type
// number instead of text, so the file is not needed for a lookup.
struct SProfileNullTraits
{
    using Pass = SPassGLES;
    using Binding = SBindingGLES;

    static const Vector<STechnique>& techniques(const SEffect& effect) { return effect.glesTechniques; }
    static const Vector<SNewParam>& newParams(const SEffect& effect) { return effect.glesNewParams; }

    static boost::intrusive_ptr<IShader> shader(const CColladaDatabase&, IVideoDriver* driver, CColladaFactory&,
                                                const SEffect&, const STechnique&, const Pass&)
    {
        // At most six digits, as the name has always been cut.
        char name[7];
        // The increment is atomic, so builds on different threads draw different numbers. Nothing
        // of the pass itself goes into the shader.
        std::snprintf(name, sizeof(name), "%u", static_cast<unsigned>(s_shaderName++));
        auto* shaders = dynamic_cast<CNullShaderManager*>(driver->getShaderManager());
        return shaders ? shaders->createShader(name) : nullptr;
    }

    static std::uint16_t lookup(const CResFile&, const IShader& shader, const Binding& binding)
    {
        return shader.getParameterID(static_cast<E_SHADER_PARAMETER_TYPE>(binding.symbolType),
                                     static_cast<E_SHADER_STAGE>(binding.stage), 0);
    }

    static core::stringc symbolText(const CResFile&, const Binding& binding)
    {
        // The number comes from the file, so it is tested before it indexes the string table.
        if (binding.symbolType < ESPT_COUNT)
        {
            return getStringsInternal(static_cast<E_SHADER_PARAMETER_TYPE*>(nullptr))[binding.symbolType];
        }
        return "unknown";
    }
};

namespace
{

// The shaders of the passes this build added, by technique: the builder
// hands out a technique's passes only once the renderer is finished.
using ShaderTable = std::map<void*, std::vector<boost::intrusive_ptr<IShader>>>;

// Connects the shader parameters of one entry's passes to renderer parameters or to globals. Both
// slot arrays must already be filled for this entry, with slot i standing for item i of the
// effect's list, and the renderer must still be under construction because the ids are temporary.
// A binding that cannot be made is passed over and the others go on.
template <class Traits>
void bindEntry(CMaterialRendererManager& manager, IVideoDriver* driver, const char* rendererName,
               const SEffectList::SEntry& entry, const ShaderTable& shaders, const STemporaryID* techniqueSlots,
               const STemporaryID* parameterSlots)
{
    const CResFile& file = *entry.database.getResFile();
    const std::span<const STechnique> techniques = file.get(Traits::techniques(*entry.effect));
    const std::span<const SNewParam> params = file.get(Traits::newParams(*entry.effect));
    for (std::size_t t = 0; t < techniques.size(); ++t)
    {
        const CMaterialRenderer::STechnique* built =
            techniqueSlots[t] ? manager.getTechnique(techniqueSlots[t]) : nullptr;
        const auto known = shaders.find(techniqueSlots[t].Pointer);
        // Skips techniques that were not built. One reused from an earlier entry is still found,
        // since the table spans the whole build, so this entry's bindings are applied to it as
        // well.
        if (!built || known == shaders.end())
        {
            continue;
        }
        const std::span<const typename Traits::Pass> passes =
            file.get(passesOf<typename Traits::Pass>(techniques[t]));
        // Passes beyond those the technique was built with have nothing to bind.
        const std::size_t passCount = std::min<std::size_t>(passes.size(), known->second.size());
        for (std::size_t k = 0; k < passCount; ++k)
        {
            // Null for a pass that was added without a shader; its bindings then all end in the
            // error below.
            const IShader* shader = known->second[k].get();
            for (const typename Traits::Binding& binding : file.get(passes[k].bindings))
            {
                const auto stage = static_cast<E_SHADER_STAGE>(binding.stage);
                // The stage is tested before the lookup because it is cast to the enum there and
                // later selects the definition list.
                const std::uint16_t index = shader && binding.stage < ESS_COUNT
                                                ? Traits::lookup(file, *shader, binding)
                                                : InvalidParameterId;
                const char* globalName =
                    binding.bindKind == BindToGlobal ? file.getString(binding.globalName()) : nullptr;
                // Past this test the shader is not null and the index is valid, which the code
                // below relies on.
                if (index == InvalidParameterId || (binding.bindKind == BindToGlobal && !globalName))
                {
                    os::Printer::logf(ELL_ERROR, "%s/%s: invalid bind symbol: %s", rendererName,
                                      text(file.getString(techniques[t].name)),
                                      Traits::symbolText(file, binding).c_str());
                    continue;
                }
                const auto pass = static_cast<std::uint8_t>(k);
                // An index has meaning only within the definitions of its own stage.
                const SShaderParameterDef& target = shader->getParameterDefs(stage)[index];
                if (binding.bindKind == BindToGlobal)
                {
                    CGlobalMaterialParameterManager* globals = driver->getGlobalMaterialParameterManager();
                    if (!globals)
                    {
                        continue;
                    }
                    // The first binding to use a global's name registers it with the shape of this
                    // shader parameter. Later bindings take the registered global as it is,
                    // without comparing types or array sizes.
                    std::uint16_t global = globals->getId(globalName);
                    if (global == InvalidParameterId)
                    {
                        // Every light attribute registers the light itself.
                        const bool light = target.Type >= ESPT_LIGHT && target.Type <= ESPT_LIGHT_CONE_ANGLES;
                        global = globals->addParameter(
                            globalName, light ? ESPT_LIGHT : static_cast<E_SHADER_PARAMETER_TYPE>(target.Type),
                            light ? ESPVT_LIGHT : static_cast<E_SHADER_PARAMETER_VALUE_TYPE>(target.ValueType),
                            target.ArraySize, target.SubID);
                    }
                    manager.bindGlobalParameter(global, techniqueSlots[t], pass, index, stage);
                    continue;
                }
                const auto source = static_cast<std::int32_t>(binding.source);
                // The source is an index into the effect's parameters. As a signed number, a huge
                // value turns negative and is refused. The bounds come first so that the slot
                // array is not read outside its range; an empty slot means the parameter could not
                // be added.
                if (source < 0 || static_cast<std::size_t>(source) >= params.size() || !parameterSlots[source])
                {
                    os::Printer::logf(ELL_ERROR, "%s/%s: invalid bind symbol: %s", rendererName,
                                      text(file.getString(techniques[t].name)),
                                      Traits::symbolText(file, binding).c_str());
                    continue;
                }
                const STemporaryID parameter = parameterSlots[source];
                // One light can supply several attributes, such as a colour or the cone angles, so
                // the type passed is the one the shader parameter asks for, not the light's own.
                if (params[static_cast<std::size_t>(source)].type == SParam::EPT_LIGHT)
                {
                    manager.bindParameter(parameter, static_cast<E_SHADER_PARAMETER_TYPE>(target.Type),
                                          techniqueSlots[t], pass, index, stage);
                }
                else if (const SShaderParameterDef* def = manager.getParameterDef(parameter))
                {
                    // Other parameters are bound under the type they have in the renderer being
                    // built; one without a definition is left unbound.
                    manager.bindParameter(parameter, static_cast<E_SHADER_PARAMETER_TYPE>(def->Type),
                                          techniqueSlots[t], pass, index, stage);
                }
            }
        }
    }
}

// The renderer's defaults: its parameters in index order, each from the
// first effect parameter of its name found searching the entries onwards.
template <class Traits>
void writeDefaults(const boost::intrusive_ptr<CMaterialRenderer>& renderer, const SEffectList& list,
                   CRootSceneNode* root)
{
    auto entry = list.entries.begin();
    std::size_t position = 0;
    // The search resumes where the last match was found and does not return to earlier entries.
    // With effects holding A, B and then C, the renderer's A matches at 0, B at 1, and C runs off
    // the first effect and matches at 0 of the second. This needs the renderer's index order to
    // follow the order of the lists. Each round advances either the parameter or the entry, so the
    // loop ends.
    for (std::uint16_t p = 0; p < renderer->getParameterCount() && entry != list.entries.end();)
    {
        const char* name = renderer->getParameterDef(p)->Name.c_str();
        const CResFile& file = *entry->database.getResFile();
        const std::span<const SNewParam> params = file.get(Traits::newParams(*entry->effect));
        std::size_t found = position;
        while (found < params.size())
        {
            const char* candidate = file.getString(params[found].name);
            if (candidate && std::strcmp(candidate, name) == 0)
            {
                break;
            }
            ++found;
        }
        if (found < params.size())
        {
            position = found;
            // The result is not used: a refused value does not stop the parameters after it.
            setMaterialParameter(entry->database, renderer, p, params[found], root);
            ++p;
        }
        else
        {
            ++entry;
            position = 0;
        }
    }
}

} // namespace

// Sizes the scratch arrays, runs the manager's builder over each loaded entry, then writes the
// defaults. The result is empty when there is nothing to build from, when the scratch memory
// cannot be had or when the manager yields no renderer.
template <class Traits>
boost::intrusive_ptr<CMaterialRenderer>
createMaterialRendererForProfile(const CColladaDatabase&, IVideoDriver* driver, const char* name,
                                 const SEffectList& list, CRootSceneNode* root, CColladaFactory& factory)
{
    CMaterialRendererManager* manager = driver ? driver->getMaterialRendererManager() : nullptr;
    if (list.empty() || !manager || !name)
    {
        return nullptr;
    }
    // Only entries whose database is loaded take part.
    std::size_t techniqueCount = 0;
    std::size_t parameterCount = 0;
    for (const SEffectList::SEntry& entry : list.entries)
    {
        if (const CResFile* file = entry.effect ? entry.database.getResFile() : nullptr)
        {
            // The largest count is wanted, not the sum, because the arrays are reused for each
            // entry: effects with 3 and 5 parameters need 5 slots.
            techniqueCount = std::max(techniqueCount, file->get(Traits::techniques(*entry.effect)).size());
            parameterCount = std::max(parameterCount, file->get(Traits::newParams(*entry.effect)).size());
        }
    }
    // Declared before the two arrays so that it is destroyed after them and stays in force for as
    // long as they exist.
    const core::SScopedEnableProcessBufferHeapExcess excess(true);
    core::SScopedProcessArray<STemporaryID> techniqueSlots;
    core::SScopedProcessArray<STemporaryID> parameterSlots;
    if (techniqueCount > 0)
    {
        techniqueSlots.reset(techniqueCount);
    }
    if (parameterCount > 0)
    {
        parameterSlots.reset(parameterCount);
    }
    // An array that was never requested is also null, so a null counts as failure only when slots
    // were needed.
    if ((techniqueCount > 0 && !techniqueSlots.get()) || (parameterCount > 0 && !parameterSlots.get()))
    {
        os::Printer::logf(ELL_ERROR, "failed to create material renderer %s", name);
        return nullptr;
    }

    const bool began = manager->beginMaterialRenderer(name, true);
    boost::intrusive_ptr<CMaterialRenderer> renderer;
    if (began)
    {
        ShaderTable shaders;
        // Stays true until one loaded entry has been processed. Nothing can be reused before then,
        // so the lookups by name are left out.
        bool first = true;
        for (const SEffectList::SEntry& entry : list.entries)
        {
            const CResFile* file = entry.effect ? entry.database.getResFile() : nullptr;
            if (!file)
            {
                continue;
            }
            const std::span<const STechnique> techniques = file->get(Traits::techniques(*entry.effect));
            const std::span<const SNewParam> params = file->get(Traits::newParams(*entry.effect));
            // Clears what the previous entry left: a stale id would make a technique of this entry
            // look already built.
            std::fill_n(techniqueSlots.get(), techniques.size(), STemporaryID{});
            bool anyBinding = false;
            for (std::size_t t = 0; t < techniques.size(); ++t)
            {
                const char* techniqueName = text(file->getString(techniques[t].name));
                if (!first)
                {
                    techniqueSlots[t] = manager->getTechniqueID(techniqueName);
                }
                // A technique known from an earlier entry is not built again, so the first
                // definition of a name wins. One the manager refuses to begin keeps an empty slot
                // and is skipped when binding.
                if (techniqueSlots[t] || !manager->beginTechnique(techniqueName, true))
                {
                    continue;
                }
                std::vector<boost::intrusive_ptr<IShader>> passShaders;
                for (const typename Traits::Pass& pass : file->get(passesOf<typename Traits::Pass>(techniques[t])))
                {
                    boost::intrusive_ptr<IShader> shader =
                        Traits::shader(entry.database, driver, factory, *entry.effect, techniques[t], pass);
                    const bool added = manager->addRenderPass(boost::intrusive_ptr<const IShader>(shader),
                                                              convertRenderStates(pass.renderStates));
                    // A pass without a shader is the manager's pink one.
                    if (added || !shader)
                    {
                        // Storing null for a pass without a shader keeps the shaders after it at
                        // their own pass numbers.
                        passShaders.push_back(added ? shader : nullptr);
                    }
                    anyBinding = anyBinding || pass.bindings.count > 0;
                }
                techniqueSlots[t] = manager->endTechnique(params.empty(), 0);
                if (techniqueSlots[t])
                {
                    // Keyed by the pointer inside the temporary id, the same key that the binding
                    // step looks up.
                    shaders[techniqueSlots[t].Pointer] = std::move(passShaders);
                }
            }
            // Bindings matter even when the effect has no parameters, because a binding to a
            // global needs none.
            if (!params.empty() || anyBinding)
            {
                std::fill_n(parameterSlots.get(), params.size(), STemporaryID{});
                for (std::size_t i = 0; i < params.size(); ++i)
                {
                    const char* paramName = text(file->getString(params[i].name));
                    // The warning does not stop the work: only the first dimension is counted, so
                    // 4 by 2 becomes 4 elements.
                    if (params[i].dimensionCount > 1)
                    {
                        os::Printer::logf(ELL_WARNING, "%s/%s: multidimensional parameters not supported yet", name,
                                          paramName);
                    }
                    if (!first)
                    {
                        // A parameter that an earlier entry added under this name is shared, so
                        // bindings of both entries lead to the same one.
                        parameterSlots[i] = manager->getParameterIDInternal(core::SSharedString(paramName));
                    }
                    if (!parameterSlots[i])
                    {
                        // As an unsigned number a negative semantic becomes very large, -1 for
                        // instance 4294967295, so a single comparison sends both kinds of bad
                        // value to ESPT_NONE.
                        const auto semantic = static_cast<std::uint32_t>(params[i].semantic);
                        parameterSlots[i] = manager->addParameterInternal(
                            core::SSharedString(paramName),
                            static_cast<E_SHADER_PARAMETER_TYPE>(semantic < ESPT_COUNT ? semantic : std::uint32_t{ESPT_NONE}),
                            ESPVT_NONE,
                            CColladaImageCheck::elementCount(file->getView(), params[i].dimensionCount > 0,
                                                             params[i].dimensions),
                            true);
                    }
                }
                // Has to run after both slot arrays are filled and before the renderer is ended
                // below, as it works with ids of the unfinished renderer.
                bindEntry<Traits>(*manager, driver, name, entry, shaders, techniqueSlots.get(),
                                  parameterSlots.get());
            }
            first = false;
        }
        renderer = manager->get(manager->endMaterialRenderer());
    }
    else
    {
        // Refused: the renderer registered under the name, when there is one.
        // The manager's builder is not finished here, as a refusal may also
        // mean that another renderer is being built on this thread.
        renderer = manager->get(manager->getId(name));
    }
    // Only a renderer built by this call gets defaults; one that was already registered under the
    // name keeps the values it has.
    if (renderer && began)
    {
        writeDefaults<Traits>(renderer, list, root);
    }
    if (!renderer)
    {
        os::Printer::logf(ELL_ERROR, "failed to create material renderer %s", name);
    }
    return renderer;
}

// The template's body lives in this source file, so both profiles are instantiated here for
// callers in other files to link against.
template boost::intrusive_ptr<CMaterialRenderer>
createMaterialRendererForProfile<SProfileGLES2Traits>(const CColladaDatabase&, IVideoDriver*, const char*,
                                                      const SEffectList&, CRootSceneNode*, CColladaFactory&);
template boost::intrusive_ptr<CMaterialRenderer>
createMaterialRendererForProfile<SProfileNullTraits>(const CColladaDatabase&, IVideoDriver*, const char*,
                                                     const SEffectList&, CRootSceneNode*, CColladaFactory&);

boost::intrusive_ptr<CMaterialRenderer> createMaterialRenderer(const CColladaDatabase& database, IVideoDriver* driver,
                                                               const char* name, const SEffectList& list,
                                                               CRootSceneNode* root, CColladaFactory& factory)
{
    if (!driver)
    {
        return nullptr;
    }
    const auto type = static_cast<std::uint32_t>(driver->getDriverType());
    // Any of the three lowest bits refuses the driver, even beside a supported one: 8 and 16 lead
    // to the GLES2 profile, 9 does not. Exactly 0 selects the null profile, and a value with only
    // higher bits, such as 32, falls through to the empty result.
    if ((type & 0x07) != 0)
    {
        return nullptr;
    }
    if ((type & 0x18) != 0)
    {
        return createMaterialRendererForProfile<SProfileGLES2Traits>(database, driver, name, list, root, factory);
    }
    if (type == 0)
    {
        return createMaterialRendererForProfile<SProfileNullTraits>(database, driver, name, list, root, factory);
    }
    return nullptr;
}

} // namespace travik::collada
