/*
 * Turns an emitter description into a live particle system, steps it with the scene clock and
 * queues it for the transparent pass. Control runs in a fixed order: initParticleSystem creates
 * the system and fills its named parameters, setParticleMesh gives a mesh node its template, init
 * hooks up the materials' tracks and starts the system, and after that onAnimate,
 * onRegisterSceneNode and render repeat per frame. Before initParticleSystem there is no system,
 * and the methods then do nothing or return empty values. Billboard nodes draw from one file-wide
 * quad and index buffer, while the node keeps raw addresses into its own system for the view
 * matrix and the box.
 */
#include "engine/ps/CParticleSystemSceneNode.h"

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/ps/CForceSceneNode.h"
#include "engine/ps/CParticleNodeParts.h"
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

using namespace particle_node;

// Fallback mask for a template without vertex streams. drawableCount returns 0 for such a mesh, so
// no draw is made with it.
constexpr std::uint32_t MeshAttributes =
    (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) | (1u << video::EVA_NORMAL);

// A node that uses the quad also holds it through m_particleMesh, so the quad outlives this shared
// hold for as long as such a node exists.
SSharedBillboards FirstKindBillboards;

using ParticleSystem = ps::IParticleSystem<ps::SParticle>;

// The emitter is dereferenced at once and must not be null. It is read into a description that the
// node copies.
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
    // The id is taken from the member copy, not the constructor's argument, so the pointer stays
    // good while the node lives.
    setObjectUID(m_emitter.id.c_str());
    setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
}

// Defined here, where IBuffer is a complete type. The header only forward-declares it, and
// destroying m_meshIndexBuffer has to release one.
CParticleSystemSceneNode::~CParticleSystemSceneNode() = default;

void CParticleSystemSceneNode::registerWithDatabaseFactory()
{
    // Of the two particle node kinds, this is the one whose registration also installs the maker
    // for force nodes.
    CColladaFactory::setParticleSystemNodeMaker(makeNode);
    CColladaFactory::setForceNodeMaker(particle_system::makeForceNode);
}

// Replaces any earlier system, so every address cached from the old one is fetched again at the
// end. The system must exist before setParameters, and m_driver must be set before
// prepareBillboards reads it.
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
        // With no flag set the lock mode is ignored and both axes keep the system's defaults.
        if (e.lockFlags != 0)
        {
            const ps::vector3df axis0(e.axis0[0], e.axis0[1], e.axis0[2]);
            const ps::vector3df axis1(e.axis1[0], e.axis1[1], e.axis1[2]);
            switch (e.lockMode)
            {
            // Two bits choose the axes separately: flags of 6 lock both, 2 locks axis 0 alone, 4
            // locks axis 1 alone, and 1 gets this far but locks neither.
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
            // Axis 1 is locked whichever flag bits are set; they only had to be non-zero.
            case 2:
                m_system->lockAxis(1, axis1);
                break;
            // The flags are written directly because neither emitter axis is used here: axis 0 is
            // left free, axis 1 counts as locked and velocity does the aligning.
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
    // The system receives a raw pointer that m_particleMesh keeps alive, so a change of
    // m_particleMesh must be followed by setting this again, as setParticleMesh does.
    m_system->setParameter<scene::CMeshBuffer*>("RenderMesh", m_particleMesh.get());
    // These addresses point into the current system and die with it. Their users accept null.
    m_viewMatrixParameter = m_system->getParameter<core::CMatrix4<float>>("ViewMatrix");
    m_boxParameter = m_system->getParameter<core::aabbox3d<float>>("BBox");
}

void CParticleSystemSceneNode::setParameters()
{
    ParticleSystem& s = *m_system;
    const ps::SEmitterDescription& e = m_emitter;
    s.setParameter("EmitterType", e.emitterType);
    // The meaning of sizes depends on the shape. With sizes 2, 5, 9 a box gets RadiusLength 2,
    // Width 5 and Height 9, a cylinder gets RadiusLength 2 and Height 5, and a sphere uses just
    // the 2.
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
    // The direction array is packed by type: a directed emitter keeps the vector in elements 0 to
    // 2 and the variation in 3, while a variation-only emitter keeps its variation in element 1.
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
    // A stored multiplier of 0 becomes 1, so it leaves the scale unchanged instead of collapsing
    // it; 0.5 passes through as 0.5.
    s.setParameter("AnimScaleMultiplier", e.scaleMultiplier != 0 ? e.scaleMultiplier : 1.0f);
    s.setParameter("AnimScaleMultiplierVariation", e.scaleMultiplierVariation);
    s.setParameter("SpinTime", e.spinTime);
    s.setParameter("SpinVariation", e.spinVariation);
    s.setParameter("SpinPhase", e.spinPhase);
    s.setParameter("SpinPhaseVariation", e.spinPhaseVariation);
    s.setParameter("SpinAxisType", e.spinAxisType);
    // Only type 1 carries an axis, packed as x, y, z and variation. For other types zeros are
    // written explicitly, so whatever the emitter holds in spinAxis does not reach the system.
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
    // Four vertices per billboard limit 16-bit indices to 65536 / 4 = 16384 billboards. A cap of
    // 100 asks for 100 and 20000 asks for 16384; a negative cap is clamped to 0, which counts as
    // the whole range.
    if (!FirstKindBillboards.prepare(
            m_driver, indexedParticles(static_cast<std::uint64_t>(std::max(m_emitter.maxParticles, 0)), 4)))
    {
        // On a fresh node the mesh stays null, so the system can still be stepped but
        // drawableCount gives 0.
        return;
    }
    m_particleMesh = FirstKindBillboards.quad;
    // The shared buffer may cover more billboards than this node asked for; the live particle
    // count then limits the draw.
    m_system->setParameter("OutIndexBuffer", FirstKindBillboards.indexBuffer);
    m_attributeMask = BillboardAttributes;
}

void CParticleSystemSceneNode::setParticleMesh(boost::intrusive_ptr<scene::CMeshBuffer> mesh)
{
    m_particleMesh = std::move(mesh);
    // Without a system the mesh is merely stored and no index buffer is built, so a mesh node
    // needs initParticleSystem called first.
    if (!m_system)
    {
        return;
    }
    if (!m_isBillboard && m_particleMesh && m_driver != nullptr)
    {
        m_meshIndexBuffer =
            m_driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        // The result needs no branch: if the mesh's indices cannot be used, the new buffer stays
        // empty and drawableCount comes out as 0.
        fillMeshIndices(*m_meshIndexBuffer, *m_particleMesh,
                        static_cast<std::uint64_t>(std::max(m_emitter.maxParticles, 0)));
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
    // The address belongs to the current system and is invalid once initParticleSystem replaces
    // it.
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
    // The materials must be in place by now, because tracks are searched in all of them, while
    // just the first one is used for drawing.
    bindMaterialTracks();
    if (!m_materials.empty() && m_materials.front())
    {
        const video::CMaterialRenderer* renderer = m_materials.front()->getMaterialRenderer().get();
        // The value 0xFFFF makes drawParticles skip writing white to the material's diffuse
        // colour.
        m_diffuseColorParameter = renderer != nullptr ? renderer->getParameterID("Diffuse Color") : 0xFFFF;
        m_system->setParameter("RenderMaterial", m_materials.front());
    }
    // Runs last, once the tracks and the material have been handed over.
    m_system->init();
}

void CParticleSystemSceneNode::bindMaterialTracks()
{
    SMaterialTracks tracks;
    findMaterialTracks(getDatabase(), m_materials, tracks);
    // The assignment frees the tracks of an earlier init while the system still points at them, so
    // the system must not be updated before the pointers are set below.
    m_diffuseColorTrack = std::move(tracks.diffuseColor);
    m_textureTransformTrack = std::move(tracks.textureTransform);
    m_hasTextureAnimation = m_textureTransformTrack != nullptr;
    if (tracks.block)
    {
        m_animationBlock = tracks.block;
        m_system->setParameter<const void*>("AnimationDatabase", m_animationBlock->getData());
    }
    // The explicit type stores the base-class pointer. Null is passed too, which clears a track
    // left by an earlier init.
    m_system->setParameter<const ps::PTrack*>("DiffuseColorTrack", m_diffuseColorTrack.get());
    m_system->setParameter<const ps::PTrack*>("TextureTransformTrack", m_textureTransformTrack.get());
}

void CParticleSystemSceneNode::attach(scene::ISceneNode* root)
{
    // Refills m_forces with one entry per force name, in the order of the names.
    bindForceNodes(this, root, getDatabase().getResFile(), m_forceNames, m_forces);
}

void CParticleSystemSceneNode::onAnimate(std::uint32_t timeMs)
{
    ISceneNode::onAnimate(timeMs);
    if (!m_system)
    {
        return;
    }
    // The system reads the node's own matrix through this pointer, so it follows the node without
    // copying.
    m_system->worldMatrix = &getAbsoluteTransformation();
    m_lastAnimateTime = timeMs;
    // The system is given the scene's running time in seconds, not the step since the last call:
    // 1500 ms arrives as 1.5.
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
    // The result is true even when nothing was queued; only this node's own draw is left out.
    return true;
}

std::uint32_t CParticleSystemSceneNode::getDrawableCount() const
{
    // The smallest limit wins. With 300 live billboards and an index buffer of 2400 bytes, at 6
    // two-byte indices each, the buffer covers 2400 / 12 = 200, so 200 are drawn.
    return m_system ? drawableCount(*m_system, m_particleMesh) : 0;
}

void CParticleSystemSceneNode::render(void*)
{
    scene::ISceneManager* manager = getSceneManager();
    if (manager == nullptr || !m_system || m_materials.empty())
    {
        return;
    }
    drawParticles(*manager, *m_system, m_particleMesh, m_materials.front(), m_viewMatrixParameter,
                  m_attributeMask, m_diffuseColorParameter);
}

const core::aabbox3d<float>& CParticleSystemSceneNode::getTransformedBoundingBox() const
{
    static const core::aabbox3d<float> none;
    const auto* box = static_cast<const core::aabbox3d<float>*>(m_boxParameter);
    // Refers straight into the system's box, so its contents change as the system does. Before
    // initParticleSystem it is a default box.
    return box != nullptr ? *box : none;
}

const core::aabbox3d<float>& CParticleSystemSceneNode::getBoundingBox() const
{
    static core::aabbox3d<float> result;
    const core::aabbox3d<float>& world = getTransformedBoundingBox();
    const core::vector3df origin = getAbsoluteTransformation().getTranslation();
    // Only the translation is taken out; rotation and scale stay in the box. A world box from 10
    // to 14 on one axis, with the node at 10, becomes 0 to 4.
    result = core::aabbox3d<float>(world.minEdge - origin, world.maxEdge - origin);
    return result;
}

const boost::intrusive_ptr<scene::CMeshBuffer>& CParticleSystemSceneNode::getBillboardMeshBuffer()
{
    // Empty until a billboard node of this kind has prepared the shared buffers.
    return FirstKindBillboards.quad;
}

const boost::intrusive_ptr<video::IBuffer>& CParticleSystemSceneNode::getOutBillboardIndexBuffer()
{
    return FirstKindBillboards.indexBuffer;
}

std::int32_t CParticleSystemSceneNode::getBillboardMaxParticles()
{
    return FirstKindBillboards.maxParticles;
}

void CParticleSystemSceneNode::deleteSharedBuffer()
{
    FirstKindBillboards.release();
}

} // namespace travik::collada
