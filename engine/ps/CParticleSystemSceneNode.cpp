#include "engine/ps/CParticleSystemSceneNode.h"

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/ps/CForceSceneNode.h"
#include "engine/ps/PSFirstKind.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SViewFrustum.h"
#include "engine/video/IBuffer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <algorithm>
#include <cstring>

namespace travik::collada
{
namespace
{

constexpr std::uint32_t BillboardAttributes = (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) |
                                              (1u << video::EVA_NORMAL) | (1u << video::EVA_COLOR0);
constexpr std::uint32_t MeshAttributes =
    (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) | (1u << video::EVA_NORMAL);

const std::uint16_t QuadIndices[6] = {0, 1, 2, 0, 2, 3};

boost::intrusive_ptr<scene::CMeshBuffer> BillboardMeshBuffer;
boost::intrusive_ptr<video::IBuffer> OutBillboardIndexBuffer;
std::int32_t BillboardMaxParticles = 0;
// The driver that made the shared buffers: a node of another driver makes
// them anew rather than draw with buffers of a driver that may be gone.
const video::IVideoDriver* BillboardDriver = nullptr;

using ParticleSystem = ps::IParticleSystem<ps::SParticle>;

// The particles an index buffer covers for a cap: the cap within the 16-bit
// vertex range (no cap counts as the whole range), computed in 64 bits.
std::uint32_t indexedParticles(std::int32_t cap, std::uint32_t verticesPerParticle)
{
    if (verticesPerParticle == 0)
    {
        return 0;
    }
    const std::uint64_t limit = 65536u / verticesPerParticle;
    return static_cast<std::uint32_t>(
        cap > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(cap), limit) : limit);
}

// An index buffer of `particles` copies of the template's indices, copy i
// shifted by i x verticesPerParticle.
void fillIndices(video::IBuffer& out, const std::uint16_t* templateIndices, std::uint32_t indicesPerParticle,
                 std::uint32_t verticesPerParticle, std::uint32_t particles)
{
    const std::uint64_t count = std::uint64_t{particles} * indicesPerParticle;
    auto* indices = new std::uint16_t[count];
    for (std::uint32_t i = 0; i < particles; ++i)
    {
        for (std::uint32_t j = 0; j < indicesPerParticle; ++j)
        {
            indices[std::uint64_t{i} * indicesPerParticle + j] =
                static_cast<std::uint16_t>(templateIndices[j] + i * verticesPerParticle);
        }
    }
    out.reset(static_cast<std::uint32_t>(count * sizeof(std::uint16_t)), indices, true);
}

IParticleSystemSceneNode* makeNode(const CColladaDatabase& database, const SEmitter* emitter,
                                   const Vector<String>* forceNames, CRootSceneNode* root)
{
    return new CParticleSystemSceneNode(database, ps::SEmitterDescription::read(database, *emitter),
                                        forceNames, root);
}

} // namespace

CParticleSystemSceneNode::CParticleSystemSceneNode(const CColladaDatabase& database,
                                                   const ps::SEmitterDescription& emitter,
                                                   const Vector<String>* forceNames, CRootSceneNode* root)
    : IParticleSystemSceneNode(database, forceNames, root), m_emitter(emitter)
{
    setObjectUID(m_emitter.id.c_str());
    setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
}

CParticleSystemSceneNode::~CParticleSystemSceneNode() = default;

void CParticleSystemSceneNode::registerWithDatabaseFactory()
{
    CColladaFactory::setParticleSystemNodeMaker(makeNode);
    CColladaFactory::setForceNodeMaker(particle_system::makeForceNode);
}

void CParticleSystemSceneNode::initParticleSystem(video::IVideoDriver* driver, bool billboards)
{
    m_system.reset(ps::createFirstKindSystem(billboards));
    setParameters();
    m_isBillboard = billboards;
    m_driver = driver;
    if (billboards)
    {
        prepareBillboards();
        const ps::SEmitterDescription& e = m_emitter;
        if (e.lockFlags != 0)
        {
            const ps::vector3df axis0(e.axis0[0], e.axis0[1], e.axis0[2]);
            const ps::vector3df axis1(e.axis1[0], e.axis1[1], e.axis1[2]);
            switch (e.lockMode)
            {
            case 1:
                if ((e.lockFlags & 2) != 0)
                {
                    m_system->lockAxis(0, axis0);
                }
                if ((e.lockFlags & 4) != 0)
                {
                    m_system->lockAxis(1, axis1);
                }
                break;
            case 2:
                m_system->lockAxis(1, axis1);
                break;
            case 3:
                m_system->alignToVelocity = true;
                m_system->axisLocked[0] = false;
                m_system->axisLocked[1] = true;
                break;
            default:
                break;
            }
        }
    }
    m_system->setParameter<scene::CMeshBuffer*>("RenderMesh", m_particleMesh.get());
    m_viewMatrixParameter = m_system->getParameter<core::CMatrix4<float>>("ViewMatrix");
    m_boxParameter = m_system->getParameter<core::aabbox3d<float>>("BBox");
}

void CParticleSystemSceneNode::setParameters()
{
    ParticleSystem& s = *m_system;
    const ps::SEmitterDescription& e = m_emitter;
    s.setParameter("EmitterType", e.emitterType);
    switch (e.emitterType)
    {
    case ps::EDT_BOX:
        s.setParameter("RadiusLength", e.sizes[0]);
        s.setParameter("Width", e.sizes[1]);
        s.setParameter("Height", e.sizes[2]);
        break;
    case ps::EDT_SPHERE:
        s.setParameter("RadiusLength", e.sizes[0]);
        break;
    case ps::EDT_CYLINDER:
        s.setParameter("RadiusLength", e.sizes[0]);
        s.setParameter("Height", e.sizes[1]);
        break;
    default:
        break;
    }
    s.setParameter("MaxParticles", e.maxParticles);
    s.setParameter("BirthRate", e.birthRate);
    s.setParameter("Life", e.life);
    s.setParameter("LifeVariation", e.lifeVariation);
    s.setParameter("TargetSize", e.targetSize);
    s.setParameter("SizeVariation", e.sizeVariation);
    s.setParameter("SizeGrowthTime", e.sizeGrowthTime);
    s.setParameter("SizeFadeTime", e.sizeFadeTime);
    s.setParameter("Speed", e.speed);
    s.setParameter("SpeedVariation", e.speedVariation);
    switch (e.directionType)
    {
    case ps::SEmitterDescription::EDT_DIRECTED:
        s.setParameter("Direction", ps::vector3df(e.direction[0], e.direction[1], e.direction[2]));
        s.setParameter("DirectionVariation", e.direction[3]);
        break;
    case ps::SEmitterDescription::EDT_VARIATION_ONLY:
        // Stored for the data's sake; with no direction the draws are random.
        s.setParameter("DirectionVariation", e.direction[1]);
        break;
    default:
        s.setParameter("Direction", ps::vector3df(0, 0, 0));
        break;
    }
    s.setParameter("AnimKeyMappingType", e.keyMappingType);
    s.setParameter("AnimOffset", e.animOffset);
    s.setParameter("AnimOffsetVariation", e.animOffsetVariation);
    s.setParameter("AnimLength", e.animLength);
    s.setParameter("AnimLengthVariation", e.animLengthVariation);
    s.setParameter("AnimScaleMultiplier", e.scaleMultiplier != 0 ? e.scaleMultiplier : 1.0f);
    s.setParameter("AnimScaleMultiplierVariation", e.scaleMultiplierVariation);
    s.setParameter("SpinTime", e.spinTime);
    s.setParameter("SpinVariation", e.spinVariation);
    s.setParameter("SpinPhase", e.spinPhase);
    s.setParameter("SpinPhaseVariation", e.spinPhaseVariation);
    s.setParameter("SpinAxisType", e.spinAxisType);
    if (e.spinAxisType == 1)
    {
        s.setParameter("SpinAxis", ps::vector3df(e.spinAxis[0], e.spinAxis[1], e.spinAxis[2]));
        s.setParameter("SpinAxisVariation", e.spinAxis[3]);
    }
    else
    {
        s.setParameter("SpinAxis", ps::vector3df(0, 0, 0));
        s.setParameter("SpinAxisVariation", 0.0f);
    }
}

void CParticleSystemSceneNode::prepareBillboards()
{
    if (BillboardDriver != m_driver)
    {
        deleteSharedBuffer();
    }
    if (m_driver == nullptr)
    {
        return;
    }
    BillboardDriver = m_driver;
    if (!BillboardMeshBuffer)
    {
        video::CPrimitiveStream primitives;
        primitives.IndexBuffer =
            m_driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, sizeof QuadIndices,
                                   const_cast<std::uint16_t*>(QuadIndices), false);
        primitives.Offset = 0;
        primitives.IndexCount = 6;
        primitives.VertexStart = 0;
        primitives.VertexEnd = 4;
        primitives.IndexType = video::EIT_16BIT;
        primitives.PrimitiveType = video::EPT_TRIANGLES;
        boost::intrusive_ptr<video::CVertexStreams> streams =
            video::CVertexStreams::allocate(BillboardAttributes);
        const boost::intrusive_ptr<video::IBuffer> vertices =
            m_driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        const std::uint16_t stride = streams->setupStreams(vertices, BillboardAttributes);
        auto* data = new std::uint8_t[4u * stride]();
        const video::SVertexStream* uv = streams->getStream(video::EVA_TEXCOORD0);
        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            std::memcpy(data + uv->Offset + k * stride, corners[k], sizeof corners[k]);
        }
        vertices->reset(4u * stride, data, true);
        streams->VertexCount = 4;
        BillboardMeshBuffer = new scene::CMeshBuffer(streams, primitives);
    }
    m_particleMesh = BillboardMeshBuffer;

    const std::uint32_t wanted = indexedParticles(m_emitter.maxParticles, 4);
    if (wanted > static_cast<std::uint32_t>(BillboardMaxParticles))
    {
        if (!OutBillboardIndexBuffer)
        {
            OutBillboardIndexBuffer =
                m_driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        }
        BillboardMaxParticles = static_cast<std::int32_t>(wanted);
        fillIndices(*OutBillboardIndexBuffer, QuadIndices, 6, 4, wanted);
    }
    m_system->setParameter("OutIndexBuffer", OutBillboardIndexBuffer);
    m_attributeMask = BillboardAttributes;
}

void CParticleSystemSceneNode::setParticleMesh(boost::intrusive_ptr<scene::CMeshBuffer> mesh)
{
    m_particleMesh = std::move(mesh);
    if (!m_system)
    {
        return;
    }
    if (!m_isBillboard && m_particleMesh && m_driver != nullptr)
    {
        const video::CPrimitiveStream& primitives = m_particleMesh->primitiveStream;
        const std::uint32_t ipp = primitives.IndexCount;
        const std::uint32_t vpp =
            m_particleMesh->vertexStreams ? m_particleMesh->vertexStreams->VertexCount : 0;
        m_meshIndexBuffer =
            m_driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        const std::uint64_t indexBytes = std::uint64_t{ipp} * sizeof(std::uint16_t);
        const video::IBuffer* source = primitives.IndexBuffer.get();
        const auto* bytes = source != nullptr && primitives.IndexType == video::EIT_16BIT
                                ? static_cast<const std::uint8_t*>(source->map(video::EBRMA_READ))
                                : nullptr;
        if (bytes != nullptr && std::uint64_t{primitives.Offset} + indexBytes <= source->getSize())
        {
            std::vector<std::uint16_t> indices(ipp);
            std::memcpy(indices.data(), bytes + primitives.Offset, indexBytes);
            fillIndices(*m_meshIndexBuffer, indices.data(), ipp, vpp,
                        indexedParticles(m_emitter.maxParticles, vpp));
        }
        if (bytes != nullptr)
        {
            source->unmap();
        }
        m_system->setParameter("OutIndexBuffer", m_meshIndexBuffer);
        // Every attribute the template has is drawn, so that no output
        // stream is left outside the frame's vertex buffer.
        m_attributeMask = m_particleMesh->vertexStreams
                              ? m_particleMesh->vertexStreams->getActiveAttributeMask()
                              : MeshAttributes;
    }
    m_system->setParameter<scene::CMeshBuffer*>("RenderMesh", m_particleMesh.get());
}

std::uint32_t CParticleSystemSceneNode::getParticleCount() const
{
    return m_system ? m_system->getParticleCount() : 0;
}

void* CParticleSystemSceneNode::getParticleSystemParameter(const char* name)
{
    return m_system ? m_system->getParameterAddress(name) : nullptr;
}

std::uint32_t CParticleSystemSceneNode::getParticleSystemParameterSize(const char* name)
{
    return m_system ? static_cast<std::uint32_t>(m_system->getParameterSize(name)) : 0;
}

void CParticleSystemSceneNode::init()
{
    if (!m_system)
    {
        return;
    }
    bindMaterialTracks();
    if (!m_materials.empty() && m_materials.front())
    {
        const video::CMaterialRenderer* renderer = m_materials.front()->getMaterialRenderer().get();
        m_diffuseColorParameter = renderer != nullptr ? renderer->getParameterID("Diffuse Color") : 0xFFFF;
        m_system->setParameter("RenderMaterial", m_materials.front());
    }
    m_system->init();
}

void CParticleSystemSceneNode::bindMaterialTracks()
{
    const CColladaDatabase& database = getDatabase();
    const CResFile* file = database.getResFile();
    const SCollada* root = database.getRoot();
    if (file == nullptr || root == nullptr)
    {
        return;
    }
    // The key data at clip time 0: of the first clip when the database has
    // clips, else of its whole range.
    SAnimationBlockSearchKey key{database, nullptr, 0};
    std::int32_t start = root->wholeRangeClip.start;
    std::int32_t end = root->wholeRangeClip.end;
    const Vector<SAnimationClip>* clips = database.getAnimationClipLibrary();
    if (clips != nullptr && clips->count > 0)
    {
        key.clip = database.getAnimationClip(0);
        if (key.clip != nullptr)
        {
            start = key.clip->start;
            end = key.clip->end;
        }
    }
    key.time = std::max(start, std::min(0, end));

    for (const boost::intrusive_ptr<video::CMaterial>& material : m_materials)
    {
        if (!material)
        {
            continue;
        }
        const char* target = material->getName().c_str();
        boost::intrusive_ptr<CAnimationBlock> block(CAnimationStreamingManager::get().getAnimationBlock(key));
        if (block && block->getData() != nullptr)
        {
            m_system->setParameter<const void*>("AnimationDatabase", block->getData());
        }

        const SAnimation* colour = nullptr;
        const video::CMaterialRenderer* renderer = material->getMaterialRenderer().get();
        if (renderer != nullptr && renderer->getParameterID("Diffuse Color") != 0xFFFF)
        {
            colour = database.getAnimation(target, SChannel::ECT_MATERIAL_PARAMETER, "Diffuse Color");
        }
        if (colour == nullptr)
        {
            colour = database.getAnimation(target, 25u, std::uint8_t{255});
        }
        if (colour == nullptr)
        {
            colour = database.getAnimation(target, SChannel::ECT_MATERIAL_PARAMETER, "__travik_Diffuse_color");
        }
        const SAnimationInfo* colourInfo = colour != nullptr ? file->getAnimationInfo(colour) : nullptr;
        m_diffuseColorTrack.reset(colourInfo != nullptr ? new CParticleMaterialTrack(
                                                              colourInfo, CParticleMaterialTrack::EK_DIFFUSE_COLOR)
                                                        : nullptr);
        m_system->setParameter<const ps::PTrack*>("DiffuseColorTrack", m_diffuseColorTrack.get());

        // Any of the texture-transform channels.
        const SAnimation* transform = database.getAnimation(target, 256u, std::uint8_t{255});
        const SAnimationInfo* transformInfo = transform != nullptr ? file->getAnimationInfo(transform) : nullptr;
        m_hasTextureAnimation = transformInfo != nullptr;
        m_textureTransformTrack.reset(transformInfo != nullptr
                                          ? new CParticleMaterialTrack(transformInfo,
                                                                       CParticleMaterialTrack::EK_TEXTURE_TRANSFORM)
                                          : nullptr);
        m_system->setParameter<const ps::PTrack*>("TextureTransformTrack", m_textureTransformTrack.get());

        // Kept rather than released: the system reads the block's key data
        // every frame, and a streamed slice lives only while its block is held.
        if (block)
        {
            m_animationBlock = block;
        }
    }
}

void CParticleSystemSceneNode::attach(scene::ISceneNode* root)
{
    const CResFile* file = getDatabase().getResFile();
    const std::span<const String> names =
        m_forceNames != nullptr && file != nullptr ? file->get(*m_forceNames) : std::span<const String>();
    m_forces.assign(names.size(), nullptr);
    if (root == nullptr)
    {
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const char* name = file->getString(names[i]);
        if (name == nullptr || *name == 0)
        {
            continue;
        }
        scene::ISceneNode* holder = root->getSceneNodeFromUID(name + 1);
        if (holder == nullptr)
        {
            continue;
        }
        for (const scene::ISceneNode& child : holder->getChildren())
        {
            if (child.getType() != scene::ESNT_DAE_PARTICLE_FORCE)
            {
                continue;
            }
            // The children list gives const access only; the node is the
            // root's and outlives this binding.
            auto* forceNode = const_cast<scene::ISceneNode*>(&child);
            if (m_forces[i] == nullptr)
            {
                m_forces[i] = forceNode;
            }
            // Another class may report the same type code; only force nodes bind.
            if (auto* bindable = dynamic_cast<particle_system::CForceSceneNode*>(forceNode))
            {
                bindable->bind(this);
            }
        }
    }
}

void CParticleSystemSceneNode::onAnimate(std::uint32_t timeMs)
{
    ISceneNode::onAnimate(timeMs);
    if (!m_system)
    {
        return;
    }
    m_system->worldMatrix = &getAbsoluteTransformation();
    m_lastAnimateTime = timeMs;
    m_system->update(static_cast<float>(timeMs) / 1000.0f);
}

bool CParticleSystemSceneNode::onRegisterSceneNode()
{
    // Without a material there is nothing to draw with.
    scene::ISceneManager* manager = getSceneManager();
    if (m_system && m_system->getParticleCount() > 0 && manager != nullptr && !m_materials.empty() &&
        m_materials.front())
    {
        manager->registerNodeForRendering(this, m_materials.front(), nullptr, scene::ESNRP_TRANSPARENT,
                                          nullptr, 0x7FFFFFFF);
    }
    return true;
}

std::uint32_t CParticleSystemSceneNode::getDrawableCount() const
{
    if (!m_system || !m_particleMesh || !m_particleMesh->vertexStreams)
    {
        return 0;
    }
    const std::uint32_t vpp = m_particleMesh->vertexStreams->VertexCount;
    const std::uint32_t ipp = m_particleMesh->primitiveStream.IndexCount;
    const auto* indices = m_system->getParameter<boost::intrusive_ptr<video::IBuffer>>("OutIndexBuffer");
    if (vpp == 0 || ipp == 0 || indices == nullptr || !*indices)
    {
        return 0;
    }
    const std::uint64_t indexed = (*indices)->getSize() / (std::uint64_t{ipp} * sizeof(std::uint16_t));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        {m_system->getParticleCount(), indexed, std::uint64_t{indexedParticles(0, vpp)}}));
}

void CParticleSystemSceneNode::render(void*)
{
    scene::ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    const boost::intrusive_ptr<video::CMaterial> material =
        m_materials.empty() ? nullptr : m_materials.front();
    if (driver == nullptr || !m_system || !m_particleMesh || !material)
    {
        return;
    }
    const scene::ICameraSceneNode* camera = manager->getActiveCamera();
    auto* view = static_cast<core::CMatrix4<float>*>(m_viewMatrixParameter);
    if (view != nullptr)
    {
        *view = camera != nullptr ? camera->getViewMatrix() : core::CMatrix4<float>();
    }
    core::CMatrix4<float> world;
    if (m_system->localSpace && m_system->worldMatrix != nullptr)
    {
        world.setTranslation(m_system->worldMatrix->getTranslation());
    }
    driver->setTransform(video::ETS_WORLD, world);

    const boost::intrusive_ptr<video::CVertexStreams> streams = m_system->getRenderVertexStreams();
    const std::uint32_t count = getDrawableCount();
    if (!streams || count == 0)
    {
        return;
    }
    const std::uint32_t vertices = count * m_particleMesh->vertexStreams->VertexCount;
    if (driver->getProcessBuffer(video::EPBT_SCRATCH, 0, vertices, m_attributeMask, *streams, nullptr,
                                 false) != video::EDAR_OK)
    {
        return;
    }
    streams->updateStates(false);
    ps::PRenderData* data = m_system->getRenderData(0);
    if (m_system->hasColorAnimationTrack() && m_diffuseColorParameter != 0xFFFF)
    {
        material->setParameter(m_diffuseColorParameter, 0u, video::SColor(255, 255, 255, 255));
    }
    driver->setMaterial(material, material->getTechnique(), nullptr);
    driver->draw(*data->vertexStreams, data->primitives, nullptr, nullptr);
    driver->releaseProcessBuffer(video::EPBT_SCRATCH, streams, 0, m_attributeMask, nullptr);
}

const core::aabbox3d<float>& CParticleSystemSceneNode::getTransformedBoundingBox() const
{
    static const core::aabbox3d<float> none;
    const auto* box = static_cast<const core::aabbox3d<float>*>(m_boxParameter);
    return box != nullptr ? *box : none;
}

const core::aabbox3d<float>& CParticleSystemSceneNode::getBoundingBox() const
{
    static core::aabbox3d<float> result;
    const core::aabbox3d<float>& world = getTransformedBoundingBox();
    const core::vector3df origin = getAbsoluteTransformation().getTranslation();
    result = core::aabbox3d<float>(world.minEdge - origin, world.maxEdge - origin);
    return result;
}

const boost::intrusive_ptr<scene::CMeshBuffer>& CParticleSystemSceneNode::getBillboardMeshBuffer()
{
    return BillboardMeshBuffer;
}

const boost::intrusive_ptr<video::IBuffer>& CParticleSystemSceneNode::getOutBillboardIndexBuffer()
{
    return OutBillboardIndexBuffer;
}

std::int32_t CParticleSystemSceneNode::getBillboardMaxParticles()
{
    return BillboardMaxParticles;
}

void CParticleSystemSceneNode::deleteSharedBuffer()
{
    OutBillboardIndexBuffer = nullptr;
    BillboardMeshBuffer = nullptr;
    BillboardMaxParticles = 0;
    BillboardDriver = nullptr;
}

} // namespace travik::collada
