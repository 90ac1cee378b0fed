/*
 * Does the backend-independent work of rendering: it registers global lights and fog, decides when
 * a material must be committed again, checks textures before a backend creates them, and sends
 * draws to a batch or straight to drawImpl. The constructor wires up the managers, init registers
 * the global parameters, and initImplementationDependentData makes the shared buffers. Changes of
 * technique or options, and destroyed materials or shaders, move the draw stamp so that an earlier
 * draw is not taken for a repeat. Render targets form a stack with the screen at the bottom, whose
 * area, margins and orientation drive the conversions between screen and device coordinates.
 */
#include "engine/video/IVideoDriver.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IAppendBuffer.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/IShaderManager.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace travik::video
{

namespace
{

const char* const OrientationNames[] = {"0", "90", "180", "270", nullptr};

// Sets one bit per enumerator value: values 0 and 3 give 1 | 8 = 9. The order of the list is lost,
// so code that receives the mask cannot recover it.
constexpr std::uint32_t attributeBits(std::initializer_list<E_VERTEX_ATTRIBUTE> attributes)
{
    std::uint32_t mask = 0;
    for (const E_VERTEX_ATTRIBUTE attribute : attributes)
    {
        mask |= 1u << attribute;
    }
    return mask;
}

// Odd values are the quarter turns, 90 and 270 degrees, which exchange width and height.
bool isOdd(E_ORIENTATION orientation)
{
    return (orientation & 1u) != 0;
}

// One mask both sizes the allocation and selects the streams that the records fill. The
// homogeneity update comes last, when the layout is in place.
boost::intrusive_ptr<CVertexStreams> makeStreams(std::initializer_list<E_VERTEX_ATTRIBUTE> attributes,
                                                 const SVertexStreamData* records)
{
    const std::uint32_t mask = attributeBits(attributes);
    boost::intrusive_ptr<CVertexStreams> streams = CVertexStreams::allocate(mask);
    streams->setupStreams(records, mask, false);
    streams->updateHomogeneityInternal(true);
    return streams;
}

} // namespace

const char* const* getStringsInternal(E_ORIENTATION*)
{
    return OrientationNames;
}

const std::uint8_t IVideoDriver::DefaultAttribMap[EVA_COUNT] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

IVideoDriver::IVideoDriver(IDevice* device, const SDriverParameters& parameters,
                           IShaderManager* shaderManager, CMaterialRendererManager* rendererManager,
                           CTextureManager* textureManager, CGlobalMaterialParameterManager* globalParameters,
                           boost::intrusive_ptr<CLight> light)
    : DefaultLight(std::move(light)), Device(device), Parameters(parameters), ShaderManager(shaderManager),
      MaterialRendererManager(rendererManager), TextureManager(textureManager),
      GlobalMaterialParameterManager(globalParameters), BatchingFactory(parameters.BatchingFactory)
{
    ShaderManager->init(this, true);
    // A light handed in keeps its values; only one allocated here is reset to a black ambient
    // light.
    if (DefaultLight == nullptr)
    {
        DefaultLight = CLight::allocate();
        resetDefaultDynamicLight();
    }
    // A renderer manager passed in belongs to someone else. The flag makes the destructor delete
    // only one that was created here.
    if (MaterialRendererManager == nullptr)
    {
        MaterialRendererManager = new CMaterialRendererManager(this);
        StateFlags |= EVDSF_OWNS_MATERIAL_RENDERER_MANAGER;
    }
    if (TextureManager == nullptr)
    {
        TextureManager = new CTextureManager(this);
        StateFlags |= EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS;
    }
    if (GlobalMaterialParameterManager == nullptr)
    {
        GlobalMaterialParameterManager = new CGlobalMaterialParameterManager(this);
        StateFlags |= EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS;
        // A new parameter manager holds none of the driver's parameters yet; init adds them and
        // records their ids. The lookup below therefore serves only a manager that was passed in.
        return;
    }
    // A driver given the parameters of another shares that driver's lights
    // and fog.
    char name[32];
    std::snprintf(name, sizeof(name), "%s0", "DynamicLight");
    FirstDynamicLightId = GlobalMaterialParameterManager->getId(name);
    // The id 0xFFFF means that the name is not registered. There is then nothing to share, and the
    // remaining ids are left as they are.
    if (FirstDynamicLightId == 0xFFFF)
    {
        return;
    }
    for (std::uint32_t fog = 0; fog < 4; ++fog)
    {
        std::snprintf(name, sizeof(name), "%s%u", "FogColor", fog);
        FogParameterIds[fog] = GlobalMaterialParameterManager->getId(name);
    }
    SceneAmbientLightId = GlobalMaterialParameterManager->getId("SceneAmbientLight");
}

IVideoDriver::~IVideoDriver()
{
    if ((StateFlags & EVDSF_OWNS_MATERIAL_RENDERER_MANAGER) != 0)
    {
        delete MaterialRendererManager;
    }
    if ((StateFlags & EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS) != 0)
    {
        // The values hold light references that only the parameters' release
        // gives back.
        dropGlobalParameters();
        delete TextureManager;
        delete GlobalMaterialParameterManager;
    }
    for (auto it = std::rbegin(MissingAttributeMaps); it != std::rend(MissingAttributeMaps); ++it)
    {
        *it = nullptr;
    }
    MissingAttributeStreams = nullptr;
    BatchBaker = nullptr;
    releaseAppendBuffers();
    // No flag is tested here: the driver owns the shader manager given to its constructor, unlike
    // the other managers.
    delete ShaderManager;
    RenderTargets.clear();
    ProcessBuffers.clear();
    ImmediateIndexBuffer = nullptr;
    ImmediateColorBuffer = nullptr;
    ImmediateVertexBuffer = nullptr;
    QuadVertexStreams = nullptr;
    LineListVertexStreams = nullptr;
    LineVertexStreams = nullptr;
    DefaultLight = nullptr;
}

// Registers the global parameters and keeps the ids that later code needs. Lights are reached as
// FirstDynamicLightId plus an index, and a fog's density and range as its colour id plus 1 and 2.
// The ids must therefore be consecutive, so the order of the add calls must stay and nothing may
// be registered in between.
void IVideoDriver::init(std::uint16_t hardwareLightCount, std::uint16_t dynamicLightCount,
                        std::uint8_t stencilBits)
{
    CGlobalMaterialParameterManager& globals = *GlobalMaterialParameterManager;
    StencilBits = stencilBits;
    HardwareLightCount = hardwareLightCount;
    MaxDynamicLights = dynamicLightCount;
    const auto add = [&globals](const char* name, E_SHADER_PARAMETER_TYPE type,
                                E_SHADER_PARAMETER_VALUE_TYPE valueType, std::uint8_t subId)
    {
        const std::uint16_t id = globals.addParameter(name, type, valueType, 1, subId);
        // This extra reference is the one that dropGlobalParameters gives back through
        // dropInternal.
        globals.grabInternal(id);
        return id;
    };
    char name[32];
    for (std::uint32_t light = 0; light < dynamicLightCount; ++light)
    {
        std::snprintf(name, sizeof(name), "%s%u", "DynamicLight", light);
        const std::uint16_t id = add(name, ESPT_LIGHT, ESPVT_LIGHT, static_cast<std::uint8_t>(light));
        if (light == 0)
        {
            FirstDynamicLightId = id;
        }
        // Every slot starts with the default light, so a slot that no dynamic light uses still
        // holds a light rather than null.
        globals.setParameter(id, 0u, DefaultLight);
    }
    SceneAmbientLightId = add("SceneAmbientLight", ESPT_SCENE_AMBIENT_LIGHT, ESPVT_COLORF, 255);
    for (std::uint32_t fog = 0; fog < 4; ++fog)
    {
        // If the colour gets id 20, the density gets 21 and the start and end pair 22;
        // dropGlobalParameters counts on these three being neighbours.
        std::snprintf(name, sizeof(name), "%s%u", "FogColor", fog);
        FogParameterIds[fog] = add(name, ESPT_FOG_COLOR, ESPVT_COLOR, 255);
        globals.setParameter(FogParameterIds[fog], 0u, SColor(255, 0, 128, 255));
        std::snprintf(name, sizeof(name), "%s%u", "FogDensity", fog);
        globals.setParameter(add(name, ESPT_FOG_DENSITY, ESPVT_FLOAT, 255), 0u, 1.0f);
        std::snprintf(name, sizeof(name), "%s%u", "FogStartEnd", fog);
        globals.setParameter(add(name, ESPT_FOG_START_END, ESPVT_FLOAT2, 255), 0u,
                             core::vector2d<float>(0.0f, 1.0f));
    }
}

// Puts the light into the next free slot: with a first id of 5 and two lights in use, it goes to
// id 7. A light beyond the maximum is ignored without a message.
void IVideoDriver::addDynamicLight(const boost::intrusive_ptr<CLight>& light)
{
    if (DynamicLightCount >= MaxDynamicLights)
    {
        return;
    }
    GlobalMaterialParameterManager->setParameter(
        static_cast<std::uint16_t>(FirstDynamicLightId + DynamicLightCount), 0u, light);
    ++DynamicLightCount;
}

boost::intrusive_ptr<CLight> IVideoDriver::getDynamicLight(std::uint16_t index) const
{
    boost::intrusive_ptr<CLight> light;
    // Slots at or past the count hold the default light. They are reported as null so that the
    // caller does not take it for a light that was added.
    if (index < DynamicLightCount)
    {
        GlobalMaterialParameterManager->getParameter(static_cast<std::uint16_t>(FirstDynamicLightId + index),
                                                     0u, light);
    }
    return light;
}

// Puts the default light back into the used slots; those at or past the count hold it already.
void IVideoDriver::deleteAllDynamicLights()
{
    for (std::uint16_t light = 0; light < DynamicLightCount; ++light)
    {
        GlobalMaterialParameterManager->setParameter(static_cast<std::uint16_t>(FirstDynamicLightId + light),
                                                     0u, DefaultLight);
    }
    DynamicLightCount = 0;
}

// Gives back the references taken by init, then clears the parameters. Each id becomes 0xFFFF once
// dropped, so a second call, as when the destructor follows clearImplementationDependentData, does
// not drop a reference twice.
void IVideoDriver::dropGlobalParameters()
{
    CGlobalMaterialParameterManager& globals = *GlobalMaterialParameterManager;
    if (FirstDynamicLightId != 0xFFFF)
    {
        for (std::uint16_t light = 0; light < MaxDynamicLights; ++light)
        {
            globals.dropInternal(static_cast<std::uint16_t>(FirstDynamicLightId + light));
        }
        FirstDynamicLightId = 0xFFFF;
    }
    if (SceneAmbientLightId != 0xFFFF)
    {
        globals.dropInternal(SceneAmbientLightId);
        SceneAmbientLightId = 0xFFFF;
    }
    for (std::uint16_t& fog : FogParameterIds)
    {
        for (std::uint16_t member = 0; member < 3 && fog != 0xFFFF; ++member)
        {
            globals.dropInternal(static_cast<std::uint16_t>(fog + member));
        }
        fog = 0xFFFF;
    }
    globals.clearParameters();
}

void IVideoDriver::onMaterialDestroyed(CMaterial* material)
{
    // Another material may come to live at the same address.
    moveDrawStamp();
    // The value 255 stands for no technique, as it does when a null material is made current.
    if (material == CurrentMaterial)
    {
        CurrentMaterial = nullptr;
        CurrentTechnique = 255;
        CurrentAttributeMap = nullptr;
    }
    // If this pointer stayed, a new material at the same address and with the same technique could
    // pass for one already committed, and its own state would not be sent.
    if (material == CommittedMaterial)
    {
        CommittedMaterial = nullptr;
        CommittedTechnique = 255;
    }
}

namespace
{

// Tests the bit of one technique: with mask 4, technique 2 is dirty and technique 1 is not.
// Numbers from 16 up, including 255, have no bit and count as not dirty.
bool isTechniqueDirty(std::uint16_t mask, std::uint8_t technique)
{
    return technique < 16 && (mask >> technique & 1u) != 0;
}

} // namespace

// With batching on, the batch path decides what becomes current. Otherwise a baker left from
// earlier batching is let go first, so that it does not outlive the switch to direct drawing.
void IVideoDriver::setMaterial(const boost::intrusive_ptr<CMaterial>& material, std::uint8_t technique,
                               const boost::intrusive_ptr<CVertexAttributeMap>* attributeMap)
{
    if (hasOption(EVDO_BATCHING))
    {
        setBatchMaterial(material.get(), technique, attributeMap);
        return;
    }
    BatchBaker = nullptr;
    makeMaterialCurrent(material.get(), technique, attributeMap);
}

// Records the material for the coming draws and sends its state only when needed. The committed
// pair is kept apart from the current pair because it describes what was last sent, not what was
// last asked for.
void IVideoDriver::makeMaterialCurrent(CMaterial* material, std::uint8_t technique,
                                       const boost::intrusive_ptr<CVertexAttributeMap>* attributeMap)
{
    CurrentAttributeMap = attributeMap;
    // The committed pair is left alone here, so going back to the same material afterwards can
    // still skip the full commit.
    if (material == nullptr)
    {
        CurrentMaterial = nullptr;
        CurrentTechnique = 255;
        return;
    }
    // A repeated draw compares the material but not the technique.
    if (technique != CurrentTechnique)
        moveDrawStamp();
    CurrentMaterial = material;
    CurrentTechnique = technique;
    const CMaterialRenderer& renderer = *material->getMaterialRenderer();
    if (material == CommittedMaterial && technique == CommittedTechnique &&
        !isTechniqueDirty(material->getParametersChangedMask(), material->getTechnique()))
    {
        // A technique number past the renderer's count has no entry that could be looked at below.
        if (technique >= renderer.getTechniqueCount())
        {
            return;
        }
        const CMaterialRenderer::STechnique& current = renderer.getTechnique(technique);
        // A technique with several passes has its renderer committed every time, one with a single
        // pass only when its render state has changed. Without passes there is nothing to send.
        if (current.PassCount > 1 || (current.PassCount == 1 && current.Passes[0].RenderStateDirty != 0))
        {
            commitMaterialRenderer(material->getMaterialRenderer().get());
        }
        return;
    }
    commitCurrentMaterial();
    CommittedMaterial = material;
    CommittedTechnique = technique;
    // The changed bit is cleared only after the commit has used the parameters; clearing it
    // earlier would lose the change if the commit relied on it.
    clearTechniqueDirty(material, technique);
}

// Clears the technique's changed bit and brings an outdated parameter hash up to date. The hash is
// recomputed only when the material's own technique has exactly one pass.
void IVideoDriver::clearTechniqueDirty(CMaterial* material, std::uint8_t technique)
{
    if (!isTechniqueDirty(material->getParametersChangedMask(), technique))
    {
        return;
    }
    material->clearParametersChanged(technique);
    const CMaterialRenderer& renderer = *material->getMaterialRenderer();
    const std::uint8_t own = material->getTechnique();
    // The range test on own stands before getTechnique(own), so a number past the last technique
    // is not used as an index.
    if (isTechniqueDirty(material->getHashDirtyMask(), technique) && own < renderer.getTechniqueCount() &&
        renderer.getTechnique(own).PassCount == 1)
    {
        material->updateParametersHashCode(technique);
    }
}

void IVideoDriver::removeUnused()
{
    if (TwoDDriver != nullptr)
    {
        TwoDDriver->freeTextures();
    }
    MaterialRendererManager->removeAllBatchBaker();
    MaterialRendererManager->clearUnusedInstances();
    MaterialRendererManager->removeAll(false);
    TextureManager->removeUnusedTextures();
}

boost::intrusive_ptr<ITexture> IVideoDriver::getTexture(const char* fileName, const char* name)
{
    return TextureManager->getTexture(fileName, name);
}

const char* IVideoDriver::getTextureSourceFile(std::uint16_t id) const
{
    return TextureManager->getTextureSourceFile(id);
}

void IVideoDriver::onShaderDestroyed(IShader* shader)
{
    // The stamp moves even when the shader is not the current one, since a later shader may be
    // created at the same address.
    moveDrawStamp();
    if (shader == CurrentShader)
    {
        CurrentShader = nullptr;
    }
}

// All colours are zero, so a slot that holds this light adds nothing to a lit surface and can stay
// filled.
void IVideoDriver::resetDefaultDynamicLight()
{
    CLight& light = *DefaultLight;
    light.AmbientColor = SColorf(0.0f, 0.0f, 0.0f, 0.0f);
    light.DiffuseColor = SColorf(0.0f, 0.0f, 0.0f, 0.0f);
    light.SpecularColor = SColorf(0.0f, 0.0f, 0.0f, 0.0f);
    light.Attenuation = core::vector3d<float>(1.0f, 0.0f, 0.0f);
    light.Radius = 0.0f;
    light.InnerConeAngle = 0.0f;
    light.OuterConeAngle = 0.0f;
    light.Falloff = 0.0f;
    light.Type = ELT_AMBIENT;
    light.CastShadows = false;
}

// Needs a backend whose createBuffer and queryFeature already work. The immediate buffers are made
// first because the stream layouts further down refer to them. Their client-only usage keeps their
// contents in ordinary memory, so refilling them never marks them dirty.
void IVideoDriver::initImplementationDependentData()
{
    ProcessBuffers.push_back(createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, 0, nullptr, true));
    ImmediateVertexBuffer = createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, 0, nullptr, true);
    ImmediateColorBuffer = createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, 0, nullptr, true);
    ImmediateIndexBuffer = createBuffer(EBT_INDEX, EBU_CLIENT_ONLY, 0, nullptr, true);

    if (queryFeature(EVDF_MISSING_ATTRIBUTE_STREAM))
    {
        auto* zeros = new float[3]{0.0f, 0.0f, 0.0f};
        boost::intrusive_ptr<IBuffer> buffer = createBuffer(EBT_VERTEX, EBU_STATIC, 12, zeros, true);
        // Binding with true uploads the twelve bytes and then drops the client copy. A buffer that
        // already has its driver object needs no bind.
        if (!buffer->hasFlags(EBF_DRIVER_OBJECT))
        {
            buffer->bindImpl(true);
        }
        MissingAttributeStreams = CVertexStreams::allocate(attributeBits({EVA_POSITION}));
        MissingAttributeStreams->setupStreams(buffer, attributeBits({EVA_POSITION}));
        MissingAttributeStreams->VertexCount = 1;
        // Position and texture coordinate 0 are both tied to the single zero position, and all
        // entries of MissingAttributeMaps share this one map.
        const CVertexAttributeMap::SAttributePair pairs[] = {{EVA_POSITION, EVA_POSITION},
                                                             {EVA_TEXCOORD0, EVA_POSITION}};
        boost::intrusive_ptr<CVertexAttributeMap> map(
            new CVertexAttributeMap(MissingAttributeStreams, 2, pairs, true));
        std::fill(std::begin(MissingAttributeMaps), std::end(MissingAttributeMaps), map);
        Options |= EVDO_TEXTURE_WARMUP;
    }

    // One vertex takes 16 bytes: four colour bytes at 0, then three floats from 4 to 4 + 12 = 16.
    // Code that fills the immediate buffer for lines must write this layout.
    const SVertexStreamData line[] = {{ImmediateVertexBuffer, 4, EVAVT_FLOAT, 3, 16},
                                      {ImmediateVertexBuffer, 0, EVAVT_UBYTE, 4, 16}};
    LineVertexStreams = makeStreams({EVA_POSITION, EVA_COLOR0}, line);
    // Positions and colours come from two separate buffers here, each tightly packed: 3 * 4 = 12
    // bytes per position and 4 bytes per colour.
    const SVertexStreamData lineList[] = {{ImmediateVertexBuffer, 0, EVAVT_FLOAT, 3, 12},
                                          {ImmediateColorBuffer, 0, EVAVT_UBYTE, 4, 4}};
    LineListVertexStreams = makeStreams({EVA_POSITION, EVA_COLOR0}, lineList);
    // One vertex takes 24 bytes: two texture floats at 0, the colour at 8 and the position at 12,
    // so 8 + 4 + 12 = 24. The records follow the attribute list below, not the order of the bytes.
    const SVertexStreamData quad[] = {{ImmediateVertexBuffer, 12, EVAVT_FLOAT, 3, 24},
                                      {ImmediateVertexBuffer, 0, EVAVT_FLOAT, 2, 24},
                                      {ImmediateVertexBuffer, 8, EVAVT_UBYTE, 4, 24}};
    QuadVertexStreams = makeStreams({EVA_POSITION, EVA_TEXCOORD0, EVA_COLOR0}, quad);
    createAppendBuffers();
}

// Releases what depends on the backend while the driver object itself lives on. The global
// parameters are dropped only when the ownership flag is set, because another driver may still be
// using them.
void IVideoDriver::clearImplementationDependentData()
{
    MissingAttributeStreams = nullptr;
    std::fill(std::begin(MissingAttributeMaps), std::end(MissingAttributeMaps), nullptr);
    LineVertexStreams = nullptr;
    LineListVertexStreams = nullptr;
    QuadVertexStreams = nullptr;
    ImmediateVertexBuffer = nullptr;
    ImmediateColorBuffer = nullptr;
    ImmediateIndexBuffer = nullptr;
    releaseAppendBuffers();
    if ((StateFlags & EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS) != 0)
    {
        dropGlobalParameters();
    }
    TextureManager->clearDriverSpecificResources();
    ShaderManager->clearDriverSpecificResources();
}

// Each feature is one bit. A value at or past EVDF_COUNT reads as unsupported, so no shift goes
// beyond the known bits; setFeature ignores such values for the same reason.
bool IVideoDriver::queryFeature(E_VIDEO_DRIVER_FEATURE feature) const
{
    if (feature >= EVDF_COUNT)
    {
        return false;
    }
    return (Features & (1u << feature)) != 0;
}

void IVideoDriver::setFeature(E_VIDEO_DRIVER_FEATURE feature, bool on)
{
    if (feature >= EVDF_COUNT)
    {
        return;
    }
    Features = on ? (Features | (1u << feature)) : (Features & ~(1u << feature));
}

namespace
{

// Subtracting one clears the lowest set bit and sets those below it: 64 & 63 is 0, while 96 & 95
// is 64. Zero needs its own test because the bit test alone would accept it.
bool isPowerOfTwo(std::uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

// Hands the description to the backend only when every test passes; a refusal logs its reason and
// returns null. The order matters: the type is checked before it serves as an index, and the sizes
// are known to be positive before they are converted to unsigned.
boost::intrusive_ptr<ITexture> IVideoDriver::createTexture(const char* name, const STextureDesc& desc)
{
    const char* shown = name != nullptr ? name : "";
    const std::int32_t w = desc.Width;
    const std::int32_t h = desc.Height;
    const std::uint32_t d = desc.Depth;
    const bool known = desc.Type <= ETT_RECTANGLE;
    // Adding the type to EVDF_TEXTURE_2D gives its feature, so both enumerations must keep the
    // same order. Testing known first stops an unknown type from selecting an unrelated feature.
    if (!known ||
        !queryFeature(static_cast<E_VIDEO_DRIVER_FEATURE>(std::uint32_t{EVDF_TEXTURE_2D} + desc.Type)))
    {
        const char* type =
            known ? getStringsInternal(static_cast<E_TEXTURE_TYPE*>(nullptr))[desc.Type] : "unknown";
        os::Printer::logf(ELL_ERROR, "adding texture %s: %s type not supported", shown, type);
        return nullptr;
    }
    // Negative sizes are refused with the empty ones: every size computed
    // from them later is unsigned.
    if (w <= 0 || h <= 0 || d == 0)
    {
        os::Printer::logf(ELL_ERROR, "adding texture %s: null dimension not supported (provided: %dx%dx%u)",
                          shown, w, h, d);
        return nullptr;
    }
    const bool is3D = desc.Type == ETT_3D;
    const auto uw = static_cast<std::uint32_t>(w);
    const auto uh = static_cast<std::uint32_t>(h);
    // A 3D texture must match in depth as well: without this feature 64x64x32 is refused. For
    // other types the depth is not compared.
    if (!queryFeature(EVDF_TEXTURE_NON_SQUARE) && (w != h || (is3D && d != uw)))
    {
        os::Printer::logf(ELL_ERROR,
                          "adding texture %s: non square dimension not supported (provided: %dx%dx%u)", shown,
                          w, h, d);
        return nullptr;
    }
    // Rectangle textures are exempt from the power-of-two rule, and depth counts only for 3D
    // textures.
    if (desc.Type != ETT_RECTANGLE && !queryFeature(EVDF_TEXTURE_NPOT) &&
        (!isPowerOfTwo(uw) || !isPowerOfTwo(uh) || (is3D && !isPowerOfTwo(d))))
    {
        os::Printer::logf(ELL_ERROR,
                          "adding texture %s: non power-of-two dimension not supported (provided: %dx%dx%u)",
                          shown, w, h, d);
        return nullptr;
    }
    const pixel_format::SPixelFormatDesc& format = pixel_format::getDesc(desc.Format);
    const std::uint32_t bw = format.blockWidth;
    const std::uint32_t bh = format.blockHeight;
    const std::uint32_t bd = format.blockDepth;
    // Zero block sides are tested first because a remainder by zero is undefined. With 4x4 blocks,
    // 64x32 passes, while 66x32 is refused because 66 % 4 is 2.
    if (bw == 0 || bh == 0 || bd == 0 || uw % bw != 0 || uh % bh != 0 || d % bd != 0)
    {
        os::Printer::logf(
            ELL_ERROR,
            "adding texture %s: texture size is not a multiple of its pixel format's (%s) block size "
            "(%ux%ux%u)",
            shown, pixel_format::getName(desc.Format), bw, bh, bd);
        return nullptr;
    }
    return createTextureImpl(shown, desc);
}

void IVideoDriver::setOption(std::uint32_t mask, bool on)
{
    // Batching decides where a draw goes.
    moveDrawStamp();
    if (on)
    {
        Options |= mask;
        return;
    }
    // The bit is cleared before the flush, so a draw issued while flushing takes the direct path
    // and is not appended to the batch again.
    Options &= ~mask;
    if ((mask & EVDO_BATCHING) != 0)
    {
        flush();
    }
}

// The counters restart here and are handed over by endScene, so anything counted between endScene
// and the next beginScene is discarded.
bool IVideoDriver::beginScene()
{
    ++FrameStamp;
    PrimitiveCount = 0;
    DrawCallCount = 0;
    DrawCall2DCount = 0;
    TextureBindingCount = 0;
    return true;
}

bool IVideoDriver::endScene()
{
    FPSCounter.registerFrame(os::Timer::getRealTime(), PrimitiveCount, DrawCallCount, DrawCall2DCount,
                             TextureBindingCount);
    return true;
}

// Kind 1 is the average converted to an integer, and any kind other than 0 and 1 gives the total.
// The figures come from the frame counter, so draws of a scene that has not ended are not in them.
std::uint32_t IVideoDriver::getPrimitiveCountDrawn(std::uint32_t kind) const
{
    switch (kind)
    {
    case 0:
        return FPSCounter.getPrimitive();
    case 1:
        return static_cast<std::uint32_t>(FPSCounter.getPrimitiveAverage());
    default:
        return FPSCounter.getPrimitiveTotal();
    }
}

// A draw without indices is dropped before it can reach either path. With batching on, the
// geometry is handed to the batch instead of being drawn at once.
void IVideoDriver::draw(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                        CDriverBinding** binding, const scene::CMeshBuffer*)
{
    if (primitives.IndexCount == 0)
    {
        return;
    }
    if (hasOption(EVDO_BATCHING))
    {
        appendBatch(streams, primitives, binding);
        return;
    }
    drawImpl(streams, primitives, binding);
}

// A count equal to the maximum still passes. On false the caller must leave out the draw, which
// has already been logged.
bool IVideoDriver::checkPrimitiveCount(std::uint32_t count) const
{
    const std::uint32_t maximum = getMaximalPrimitiveCount();
    if (count <= maximum)
    {
        return true;
    }
    char text[128];
    std::snprintf(text, sizeof(text), "Could not draw triangles, too many primitives(%u), maxium is %u.",
                  count, maximum);
    os::Printer::log(text, ELL_ERROR);
    return false;
}

// Creates the binding on first use and stores it through the caller's pointer, so later calls find
// the same one. The pointer to the slot must not be null.
CDriverBinding* IVideoDriver::ensureBinding(CDriverBinding** binding)
{
    if (*binding == nullptr)
    {
        *binding = createBinding();
    }
    return *binding;
}

CDriverBinding* IVideoDriver::createBinding()
{
    return new CDriverBinding(this);
}

// Provides memory for the vertices from first up to but not including end, and points the masked
// streams at it. A binding request uses the buffer kept by the caller's binding; a scratch request
// borrows one from ProcessBuffers until releaseProcessBuffer returns it. Other types need no
// buffer and leave the streams untouched.
E_DRIVER_ALLOCATION_RESULT IVideoDriver::getProcessBuffer(E_PROCESS_BUFFER_TYPE type, std::uint32_t first,
                                                          std::uint32_t end, std::uint32_t attributeMask,
                                                          CVertexStreams& streams, CDriverBinding** binding,
                                                          bool allowNew)
{
    if (type == EPBT_BINDING)
    {
        CDriverBinding* held = ensureBinding(binding);
        // Baked batches that drawables read from are the batching
        // subsystem's; a binding that points at one has no buffer here.
        if (held->BatchSource != nullptr)
        {
            return EDAR_UNAVAILABLE;
        }
        return static_cast<E_DRIVER_ALLOCATION_RESULT>(
            held->getProcessBuffer(this, first, end, attributeMask, streams, allowNew));
    }
    if (type != EPBT_SCRATCH)
    {
        return EDAR_OK;
    }
    if (binding != nullptr && *binding != nullptr)
    {
        const CDriverBinding& held = **binding;
        // Scratch memory is refused when the binding already holds vertex data or reads from a
        // baked batch.
        if ((held.Buffer != nullptr && held.Buffer->getData() != nullptr) || held.BatchSource != nullptr)
        {
            return EDAR_UNAVAILABLE;
        }
    }
    // The pool grows on demand, so a second request made before the first is released gets a
    // buffer of its own.
    if (ProcessBuffers.empty())
    {
        ProcessBuffers.push_back(createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, 0, nullptr, true));
    }
    if (first == end || attributeMask == 0)
    {
        return EDAR_NO_BUFFER;
    }
    boost::intrusive_ptr<IBuffer> buffer = ProcessBuffers.back();
    const std::uint16_t stride = detail::getStrides(attributeMask, streams);
    std::uint32_t size = 0;
    // When the size cannot be computed the buffer is still in the pool, because it is taken out
    // only after everything has succeeded.
    if (!detail::getProcessBufferSize(first, end, stride, size))
    {
        return EDAR_UNAVAILABLE;
    }
    // The buffer does not own this memory: it comes from the process buffer heap and must go back
    // there, not to array delete.
    buffer->reset(size, core::allocProcessBuffer(size), false);
    // The memory starts at vertex first, so the offset is moved back to let the streams keep their
    // absolute vertex numbers. With first 10 and stride 16 the offset is -160, and vertex 10 lies
    // at byte 160 - 160 = 0.
    detail::assignBuffer(buffer, stride, -static_cast<std::int32_t>(first * stride), attributeMask, streams);
    ProcessBuffers.pop_back();
    return EDAR_OK;
}

// Undoes getProcessBuffer and needs the same type, first vertex and attribute mask, because
// clearBuffer uses them to find and detach the buffer. An empty mask means that no buffer was
// handed out.
void IVideoDriver::releaseProcessBuffer(E_PROCESS_BUFFER_TYPE type,
                                        const boost::intrusive_ptr<CVertexStreams>& streams,
                                        std::uint32_t firstVertex, std::uint32_t attributeMask,
                                        CDriverBinding* binding)
{
    if (type == EPBT_SCRATCH)
    {
        if (attributeMask == 0 || streams == nullptr)
        {
            return;
        }
        boost::intrusive_ptr<IBuffer> buffer = detail::clearBuffer(firstVertex, attributeMask, *streams);
        if (buffer == nullptr)
        {
            return;
        }
        // The memory goes back to the heap before reset forgets the pointer. Since the buffer does
        // not own it, reset frees nothing and leaves the buffer empty for its return to the pool.
        core::releaseProcessBuffer(buffer->map(EBMA_WRITE_CLIENT));
        buffer->unmap();
        buffer->reset(0, nullptr, true);
        ProcessBuffers.push_back(std::move(buffer));
        return;
    }
    if (type != EPBT_BINDING)
    {
        return;
    }
    if (streams == nullptr)
    {
        // Without streams there is nothing to detach, so only the buffer kept by the binding is
        // emptied.
        if (binding != nullptr && binding->Buffer != nullptr)
        {
            binding->Buffer->reset(0, nullptr, true);
        }
        return;
    }
    if (attributeMask == 0)
    {
        return;
    }
    boost::intrusive_ptr<IBuffer> buffer = detail::clearBuffer(firstVertex, attributeMask, *streams);
    if (buffer != nullptr)
    {
        // This buffer stays with its binding, so it is emptied but not added to the scratch pool.
        buffer->reset(0, nullptr, true);
    }
}

// The cast relies on the screen framebuffer being the first target ever pushed.
IVideoDriver::IFramebuffer* IVideoDriver::getScreenFramebuffer() const
{
    return RenderTargets.empty() ? nullptr : static_cast<IFramebuffer*>(RenderTargets.front().get());
}

IRenderTarget* IVideoDriver::getCurrentRenderTarget() const
{
    return RenderTargets.empty() ? nullptr : RenderTargets.back().get();
}

// The target is on the stack before bind runs, so getCurrentRenderTarget already returns it there.
// The flag is up only for the length of that call, which lets bind tell a push from the rebind
// after a pop.
void IVideoDriver::pushRenderTarget(const boost::intrusive_ptr<IRenderTarget>& target)
{
    StateFlags |= EVDSF_PUSHING_RENDER_TARGET;
    RenderTargets.push_back(target);
    target->bind();
    StateFlags &= ~EVDSF_PUSHING_RENDER_TARGET;
}

boost::intrusive_ptr<IRenderTarget> IVideoDriver::popRenderTarget()
{
    if (RenderTargets.empty())
    {
        return nullptr;
    }
    // The bottom target is returned but not removed, so a surplus pop leaves the screen in place.
    if (RenderTargets.size() == 1)
    {
        return RenderTargets.front();
    }
    boost::intrusive_ptr<IRenderTarget> removed = RenderTargets.back();
    // The target is unbound while it is still the current one; the one uncovered by the pop is
    // bound afterwards.
    removed->unbind();
    RenderTargets.pop_back();
    RenderTargets.back()->bind();
    return removed;
}

// The size covers only the used area, and a margin is what remains on both sides together: a width
// of 600 and a margin of 200 make 800. The screen framebuffer must exist.
core::dimension2d<std::int32_t> IVideoDriver::getFullScreen() const
{
    const IFramebuffer* screen = getScreenFramebuffer();
    return {screen->Size.width + screen->MarginX, screen->Size.height + screen->MarginY};
}

namespace
{

// Turns a position on a w x h screen into the device's frame for the
// orientation.
template <class T> void turn(T& x, T& y, E_ORIENTATION orientation, T w, T h)
{
    // Both inputs are copied because x is overwritten before y is computed. On an 800x480 screen,
    // (100, 50) becomes (50, 700) at 90 degrees and (430, 100) at 270.
    const T sx = x;
    const T sy = y;
    switch (orientation)
    {
    case EO_90:
        x = sy;
        y = w - sx;
        break;
    case EO_180:
        x = w - sx;
        y = h - sy;
        break;
    case EO_270:
        x = h - sy;
        y = sx;
        break;
    default:
        break;
    }
}

} // namespace

template <class T> void IVideoDriver::screen2DevicePosT(T& x, T& y) const
{
    const IFramebuffer* screen = getScreenFramebuffer();
    if (screen == nullptr)
    {
        return;
    }
    const core::dimension2d<std::int32_t> full = getFullScreen();
    // The area's offset is added before the turn, because the turn works on the whole screen and
    // not on the used area.
    x += static_cast<T>(screen->AreaX);
    y += static_cast<T>(screen->AreaY);
    turn(x, y, Orientation, static_cast<T>(full.width), static_cast<T>(full.height));
}

template <class T> void IVideoDriver::device2ScreenPosT(T& x, T& y) const
{
    const IFramebuffer* screen = getScreenFramebuffer();
    if (screen == nullptr)
    {
        return;
    }
    // The opposite turn, on the device's frame, whose sides are the
    // screen's exchanged after a quarter turn.
    const core::dimension2d<std::int32_t> full = getFullScreen();
    const bool odd = isOdd(Orientation);
    // Values 1 and 3 exchange, while 0 and 2 stay, with the remainder bringing 4 back to 0. For an
    // 800x480 screen at 90 degrees the device frame is 480x800, and (50, 700) returns to (100,
    // 50).
    const auto back = static_cast<E_ORIENTATION>((EO_COUNT - Orientation) % EO_COUNT);
    turn(x, y, back, static_cast<T>(odd ? full.height : full.width),
         static_cast<T>(odd ? full.width : full.height));
    x -= static_cast<T>(screen->AreaX);
    y -= static_cast<T>(screen->AreaY);
}

namespace
{

// Converting both corners of a rectangle turns it with the screen; this puts
// its first corner back at the upper left. flipsY is the quarter turn after
// which the y values come out exchanged (the other one exchanges x).
template <class T>
void restoreCornerOrder(core::rect<T>& area, E_ORIENTATION orientation, E_ORIENTATION flipsY)
{
    const bool half = orientation == EO_180;
    if (half || (isOdd(orientation) && orientation != flipsY))
    {
        std::swap(area.x0, area.x1);
    }
    if (half || orientation == flipsY)
    {
        std::swap(area.y0, area.y1);
    }
}

} // namespace

template <class T> void IVideoDriver::screen2DeviceT(core::rect<T>& area) const
{
    screen2DevicePosT(area.x0, area.y0);
    screen2DevicePosT(area.x1, area.y1);
    // At 90 degrees y becomes the width minus x, so the left edge gets the larger y and the y
    // values have to be exchanged.
    restoreCornerOrder(area, Orientation, EO_90);
}

template <class T> void IVideoDriver::device2ScreenT(core::rect<T>& area) const
{
    device2ScreenPosT(area.x0, area.y0);
    device2ScreenPosT(area.x1, area.y1);
    // The way back turns in the opposite direction, so here it is 270 degrees that reverses y.
    restoreCornerOrder(area, Orientation, EO_270);
}

// The integer and float overloads share one template, which keeps both on the same formula.
void IVideoDriver::screen2DevicePos(std::int32_t& x, std::int32_t& y) const
{
    screen2DevicePosT(x, y);
}

void IVideoDriver::screen2DevicePos(float& x, float& y) const
{
    screen2DevicePosT(x, y);
}

void IVideoDriver::device2ScreenPos(std::int32_t& x, std::int32_t& y) const
{
    device2ScreenPosT(x, y);
}

void IVideoDriver::device2ScreenPos(float& x, float& y) const
{
    device2ScreenPosT(x, y);
}

void IVideoDriver::screen2Device(core::rect<std::int32_t>& area) const
{
    screen2DeviceT(area);
}

void IVideoDriver::screen2Device(core::rect<float>& area) const
{
    screen2DeviceT(area);
}

void IVideoDriver::device2Screen(core::rect<std::int32_t>& area) const
{
    device2ScreenT(area);
}

void IVideoDriver::device2Screen(core::rect<float>& area) const
{
    device2ScreenT(area);
}

// Cuts the area to the screen, stores it as offset, size and margins, and returns the former size.
// On a width of 800, 100 to 700 gives AreaX 100, width 600 and MarginX 200. The viewport is left
// to the callers.
core::dimension2d<std::int32_t>
IVideoDriver::setFramebufferScreenInternal(const core::rect<std::int32_t>& area)
{
    IFramebuffer* screen = getScreenFramebuffer();
    if (screen == nullptr)
    {
        return {0, 0};
    }
    // Both are read before the framebuffer changes, since getFullScreen adds up the size and
    // margins that are replaced below.
    const core::dimension2d<std::int32_t> previous = screen->Size;
    const core::dimension2d<std::int32_t> full = getFullScreen();
    // A rectangle left of or above the screen keeps an empty area at its
    // edge rather than a negative size.
    const std::int32_t x1 = std::max(0, std::min(area.x1, full.width));
    const std::int32_t y1 = std::max(0, std::min(area.y1, full.height));
    screen->AreaX = std::clamp(area.x0, 0, x1);
    screen->AreaY = std::clamp(area.y0, 0, y1);
    screen->Size = {x1 - screen->AreaX, y1 - screen->AreaY};
    screen->MarginX = full.width - screen->Size.width;
    screen->MarginY = full.height - screen->Size.height;
    return previous;
}

void IVideoDriver::setFramebufferScreen(const core::rect<std::int32_t>& area)
{
    IFramebuffer* screen = getScreenFramebuffer();
    if (screen == nullptr)
    {
        return;
    }
    const core::dimension2d<std::int32_t> previous = setFramebufferScreenInternal(area);
    const core::rect<std::int32_t>& viewport = screen->Viewport;
    // A viewport as large as the former area counts as a full one and follows the new area; a
    // smaller one is left as it is.
    if (viewport.getWidth() == previous.width && viewport.getHeight() == previous.height)
    {
        screen->setViewport({0, 0, screen->Size.width, screen->Size.height});
    }
    StateFlags |= EVDSF_PENDING_SCREEN_CLEAR;
}

void IVideoDriver::onResize(const core::dimension2d<std::int32_t>& size)
{
    IFramebuffer* screen = getScreenFramebuffer();
    if (screen == nullptr)
    {
        return;
    }
    // The size arrives in the device's frame, so after a quarter turn its sides are exchanged to
    // give the screen's.
    const core::dimension2d<std::int32_t> full =
        isOdd(Orientation) ? core::dimension2d<std::int32_t>(size.height, size.width) : size;
    // Without margins the whole screen is in use and follows the new size. Otherwise the area
    // keeps its edges as far as they fit: 100 to 700 on a new width of 640 becomes 100 to 640,
    // with MarginX 640 + 100 - 640 = 100 and width 540.
    if (screen->MarginX != 0 || screen->MarginY != 0)
    {
        const std::int32_t x1 = std::max(0, std::min(full.width, screen->AreaX + screen->Size.width));
        const std::int32_t y1 = std::max(0, std::min(full.height, screen->AreaY + screen->Size.height));
        screen->AreaX = std::clamp(screen->AreaX, 0, x1);
        screen->AreaY = std::clamp(screen->AreaY, 0, y1);
        screen->MarginX = full.width + screen->AreaX - x1;
        screen->MarginY = full.height + screen->AreaY - y1;
    }
    const core::dimension2d<std::int32_t> previous = screen->Size;
    const core::rect<std::int32_t> viewport = screen->Viewport;
    screen->Size = {full.width - screen->MarginX, full.height - screen->MarginY};
    if (viewport.getWidth() == previous.width && viewport.getHeight() == previous.height)
    {
        screen->setViewport({0, 0, screen->Size.width, screen->Size.height});
        return;
    }
    // A partial viewport is set again so that setViewport can limit it to the new size.
    screen->setViewport(viewport);
}

// This and the creation functions below return null in the base class, so a caller must be ready
// for a driver that does not provide the object.
boost::intrusive_ptr<IRenderBuffer> IVideoDriver::createRenderBuffer(const core::dimension2d<std::int32_t>&,
                                                                     E_PIXEL_FORMAT)
{
    return nullptr;
}

boost::intrusive_ptr<IMultipleRenderTarget>
IVideoDriver::createRenderTarget(const boost::intrusive_ptr<ITexture>&, std::uint32_t)
{
    return nullptr;
}

boost::intrusive_ptr<IMultipleRenderTarget> IVideoDriver::createMultipleRenderTarget()
{
    return nullptr;
}

boost::intrusive_ptr<CImage> IVideoDriver::createScreenShot()
{
    return nullptr;
}

// Keeps the used area and the viewport at the same place on the device while the screen's frame
// turns: both go to device coordinates under the old orientation and come back under the new one.
// The same orientation, an unknown one or no screen changes nothing.
void IVideoDriver::setOrientation(E_ORIENTATION orientation)
{
    IFramebuffer* screen = getScreenFramebuffer();
    if (orientation == Orientation || orientation >= EO_COUNT || screen == nullptr)
    {
        return;
    }
    core::rect<std::int32_t> viewport = screen->Viewport;
    // The viewport is relative to the used area, so it is converted while the old offset is still
    // in place.
    screen2Device(viewport);
    core::rect<std::int32_t> area(screen->AreaX, screen->AreaY, screen->AreaX + screen->Size.width,
                                  screen->AreaY + screen->Size.height);
    const core::dimension2d<std::int32_t> full = getFullScreen();
    // The area is already in whole-screen coordinates. Making the screen full sets the offset to
    // zero, so the conversion below does not add it a second time.
    setFramebufferScreenInternal({0, 0, full.width, full.height});
    screen2Device(area);
    if (isOdd(orientation) != isOdd(Orientation))
    {
        // The size is the whole screen at this point and the margins are zero, so exchanging the
        // sides is enough to describe the new frame.
        std::swap(screen->Size.width, screen->Size.height);
    }
    Orientation = orientation;
    // Going from 0 to 90 degrees on 800x480, the area (100, 0) to (700, 480) becomes (0, 100) to
    // (480, 700).
    device2Screen(area);
    setFramebufferScreenInternal(area);
    // This comes after the new area is set, because the conversion subtracts that area's offset.
    device2Screen(viewport);
    screen->setViewport(viewport);
}

// Turns the projection along with the screen. With another target pushed above the screen the
// matrix stays as it is, since off-screen pictures are not turned.
void IVideoDriver::fixUpProjectionMatrixOrientation(core::CMatrix4<float>& matrix) const
{
    if (RenderTargets.size() > 1 || Orientation == EO_0)
    {
        return;
    }
    for (int row = 0; row < 4; ++row)
    {
        float& first = matrix[row * 4];
        float& second = matrix[row * 4 + 1];
        // The exchange comes before the sign changes, so the signs apply to the exchanged values:
        // 90 degrees turns (x, y) into (-y, x), 180 into (-x, -y) and 270 into (y, -x).
        if (isOdd(Orientation))
        {
            std::swap(first, second);
        }
        if (Orientation == EO_180 || Orientation == EO_270)
        {
            second = -second;
        }
        if (Orientation == EO_90 || Orientation == EO_180)
        {
            first = -first;
        }
    }
}

SScopedDriverOption::SScopedDriverOption(IVideoDriver* driver, std::uint32_t mask, bool on)
    : m_driver(driver), m_mask(mask), m_saved(driver->hasOption(mask))
{
    // setOption moves the draw stamp, and turning batching off also flushes, so an option that
    // already has the wanted state is not set again.
    if (m_saved != on)
    {
        m_driver->setOption(mask, on);
    }
}

SScopedDriverOption::~SScopedDriverOption()
{
    if (m_driver == nullptr)
    {
        return;
    }
    // The present state is compared rather than the requested one, because code inside the scope
    // may have changed the option itself.
    if (m_driver->hasOption(m_mask) != m_saved)
    {
        m_driver->setOption(m_mask, m_saved);
    }
    m_driver = nullptr;
}

} // namespace travik::video
