/*
 * Runs emitters of the newer kind through the same cycle as the first-kind node: create and
 * configure the system, supply a mesh, init, then animate, register and render. Beyond the
 * material tracks it looks up animations named after the emitter that drive size, speed, spin and
 * random motion over a particle's life, and a constant scale is handed over only where no such
 * track is meant to apply. It also passes the camera's view to the system before each step, not
 * just at draw time. Its billboard nodes share a quad and an index buffer that are separate from
 * the first kind's.
 */
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"

#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/ps/CParticleNodeParts.h"
#include "engine/ps/PSNewerKind.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <algorithm>
#include <string>

namespace travik::collada
{
namespace
{

using namespace particle_node;

// Kept apart from the first kind's buffers, so releasing one set leaves the other in place.
SSharedBillboards NewerKindBillboards;

using ParticleSystem = ps::IParticleSystem<ps::TNPSParticle>;

// Reads the emitter, which must not be null, into a description that the node copies; the raw
// pointer returned is a new node.
IParticleSystemSceneNode* makeNode(const CColladaDatabase& database, const STNPSEmitter* emitter,
                                   const Vector<String>* forceNames, CRootSceneNode* root)
{
    return new CTravikNewParticleSystemSceneNode(
        database, ps::STNPSEmitterDescription::read(database, *emitter), forceNames, root);
}

// The animations named after the emitter that scale over a particle's life,
// and the settings they go to.
struct SScaleTrack
{
    // Appended to the emitter's id to form the animation's name: an emitter "smoke" looks for
    // "smoke_spin_scale".
    const char* suffix;
    const char* setting;
    // Size is scaled by a vector track, the other three by a single float.
    CParticleMaterialTrack::E_KIND kind;
};
// Entry i fills m_scaleTracks[i], so a row added here needs a slot in that member as well.
constexpr SScaleTrack ScaleTracks[4] = {
    {"_particle_size_scale", "SizeScaleTrack", CParticleMaterialTrack::EK_VECTOR},
    {"_particle_speed_scale", "SpeedScaleTrack", CParticleMaterialTrack::EK_FLOAT},
    {"_spin_scale", "SpinScaleTrack", CParticleMaterialTrack::EK_FLOAT},
    {"_motion_random_scale", "MotionRandomScaleTrack", CParticleMaterialTrack::EK_FLOAT},
};

} // namespace

CTravikNewParticleSystemSceneNode::CTravikNewParticleSystemSceneNode(
    const CColladaDatabase& database, const ps::STNPSEmitterDescription& emitter,
    const Vector<String>* forceNames, CRootSceneNode* root)
    : IParticleSystemSceneNode(database, forceNames, root), m_emitter(emitter)
{
    // Uses the member copy of the id, whose characters last as long as the node.
    setObjectUID(m_emitter.id.c_str());
    setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
    // Animators leave a scale alone while a track over life drives it.
    sizeScaleFlag = m_emitter.sizeScaleOverLife != 0;
    speedScaleFlag = m_emitter.speedScaleOverLife != 0;
    spinScaleFlag = m_emitter.spinScaleOverLife != 0;
    motionRandomScaleFlag = m_emitter.motionRandomScaleOverLife != 0;
}

CTravikNewParticleSystemSceneNode::~CTravikNewParticleSystemSceneNode() = default;

void CTravikNewParticleSystemSceneNode::registerWithDatabaseFactory()
{
    // Installs the maker for this kind alone; the one for force nodes is set by the first kind's
    // registration.
    CColladaFactory::setNewParticleSystemNodeMaker(makeNode);
}

// The order matters: setParameters reads m_isBillboard, prepareBillboards reads m_driver, and both
// write to the system created on the first line. Calling this again discards the old system
// together with the addresses taken from it.
void CTravikNewParticleSystemSceneNode::initParticleSystem(video::IVideoDriver* driver, bool billboards)
{
    m_system.reset(ps::createNewerKindSystem(billboards));
    m_isBillboard = billboards;
    m_driver = driver;
    setParameters();
    if (billboards)
    {
        prepareBillboards();
        setAxisSettings();
    }
    // For billboards this is the shared quad just prepared. For a mesh node it may still be null,
    // and setParticleMesh sets it again.
    m_system->setParameter<scene::CMeshBuffer*>("RenderMesh", m_particleMesh.get());
    m_viewMatrixParameter = m_system->getParameter<core::CMatrix4<float>>("ViewMatrix");
    // This matrix is refreshed in onAnimate, whereas ViewMatrix is written by drawParticles just
    // before the draw.
    m_viewRotMatrixParameter = m_system->getParameter<core::CMatrix4<float>>("ViewRotMatrix");
    m_boxParameter = m_system->getParameter<core::aabbox3d<float>>("BBox");
    // Set here already, so the system has the node's matrix before the first onAnimate. The node
    // owns both, so the pointer does not outlive its target.
    m_system->worldMatrix = &getAbsoluteTransformation();
}

void CTravikNewParticleSystemSceneNode::setParameters()
{
    ParticleSystem& s = *m_system;
    const ps::STNPSEmitterDescription& e = m_emitter;
    // Widens the byte fields so that setParameter deduces a 32-bit integer rather than a byte. The
    // conversion is unsigned: 255 stays 255.
    const auto flag = [](std::uint8_t byte) { return static_cast<std::int32_t>(byte); };
    s.setParameter("EmitterType", e.emitterType);
    // The second shape value is the width of a box but the height of a cylinder, and a sphere
    // reads just the first. Other types leave the shape settings as the system created them.
    switch (e.emitterType)
    {
    case ps::EDT_BOX:
        s.setParameter("RadiusLength", e.shape[0]);
        s.setParameter("Width", e.shape[1]);
        s.setParameter("Height", e.shape[2]);
        break;
    case ps::EDT_SPHERE:
        s.setParameter("RadiusLength", e.shape[0]);
        break;
    case ps::EDT_CYLINDER:
        s.setParameter("RadiusLength", e.shape[0]);
        s.setParameter("Height", e.shape[1]);
        break;
    default:
        break;
    }
    s.setParameter("BirthRate", e.birthRate);
    s.setParameter("BirthRateVariation", e.birthRateVariation);
    s.setParameter("MaxParticles", e.maxParticles);
    s.setParameter("MaxParticlesVariation", e.maxParticlesVariation);
    s.setParameter("Life", e.life);
    s.setParameter("LifeVariation", e.lifeVariation);
    s.setParameter("TargetSize", e.targetSize);
    s.setParameter("SizeVariation", e.sizeVariation);
    s.setParameter("SizeScaleOverLife", flag(e.sizeScaleOverLife));
    // The constant is passed only when no track over life is to drive the scale. Speed, spin and
    // random motion follow the same rule below, and bindTracks supplies the tracks.
    if (e.sizeScaleOverLife == 0)
    {
        s.setParameter("SizeScale", e.sizeScale);
    }
    s.setParameter("Speed", e.speed);
    s.setParameter("SpeedVariation", e.speedVariation);
    s.setParameter("SpeedScaleOverLife", flag(e.speedScaleOverLife));
    if (e.speedScaleOverLife == 0)
    {
        s.setParameter("SpeedScale", e.speedScale);
    }
    s.setParameter("Direction", e.direction);
    s.setParameter("DirectionVariation", e.directionVariation);
    s.setParameter("StartAngleType", flag(e.startAngleType));
    s.setParameter("SpinPhase", e.spinPhase);
    s.setParameter("SpinPhaseVariation", e.spinPhaseVariation);
    s.setParameter("SpinKeepAlignedToMotion", flag(e.spinKeepAlignedToMotion));
    s.setParameter("SpinTime", e.spinTime);
    s.setParameter("SpinVariation", e.spinVariation);
    s.setParameter("SpinScaleOverLife", flag(e.spinScaleOverLife));
    if (e.spinScaleOverLife == 0)
    {
        s.setParameter("SpinScale", e.spinScale);
    }
    s.setParameter("SpinPivotPoint", e.spinPivotPoint);
    s.setParameter("SpinAxis", e.spinAxis);
    s.setParameter("SpinAxisVariation", e.spinAxisVariation);
    s.setParameter("SpinAxisInLocalSpace", flag(e.spinAxisInLocalSpace));
    // These orientation settings go to mesh systems alone, so m_isBillboard has to be set before
    // this method runs.
    if (!m_isBillboard)
    {
        s.setParameter("AlignUpToVelocity", flag(e.alignUpToVelocity));
        s.setParameter("KeepAlignUpToVelocity", flag(e.keepAlignUpToVelocity));
        s.setParameter("UpVector", e.upVector);
    }
    s.setParameter("MotionRandom", e.motionRandom);
    s.setParameter("MotionRandomVariation", e.motionRandomVariation);
    s.setParameter("MotionRandomScaleOverLife", flag(e.motionRandomScaleOverLife));
    if (e.motionRandomScaleOverLife == 0)
    {
        s.setParameter("MotionRandomScale", e.motionRandomScale);
    }
    // Columns go to H and rows to V: an atlas of 4 columns and 2 rows gives H = 4 and V = 2.
    s.setParameter("TextureSubDiviseH", flag(e.atlasColumns));
    s.setParameter("TextureSubDiviseV", flag(e.atlasRows));
    s.setParameter("TextureSubDiviseRandomPick", flag(e.atlasRandomPick));
}

void CTravikNewParticleSystemSceneNode::setAxisSettings()
{
    const ps::STNPSEmitterDescription& e = m_emitter;
    // The byte is tested as a signed value: 1 to 127 enable the lock, while 0 and 128 to 255 do
    // not, since 255 reads as -1.
    if (static_cast<std::int8_t>(e.lockEnabled) <= 0)
    {
        return;
    }
    // The numbering differs from the first kind's. Mode 0 here does what mode 3 does there, mode 1
    // matches mode 2, and mode 2 matches mode 1, with two separate fields in place of the flag
    // bits.
    switch (e.lockMode)
    {
    case 0:
        m_system->axisLocked[0] = false;
        m_system->axisLocked[1] = true;
        m_system->alignToVelocity = true;
        break;
    case 1:
        m_system->lockAxis(1, e.axis1);
        break;
    case 2:
        if (e.lockAxis0 != 0)
        {
            m_system->lockAxis(0, e.axis0);
        }
        if (e.lockAxis1 != 0)
        {
            m_system->lockAxis(1, e.axis1);
        }
        // Applies in this mode only, and is written even if neither axis was locked above.
        m_system->axesFollowWorld = e.axesInNodeSpace != 0;
        break;
    default:
        break;
    }
}

void CTravikNewParticleSystemSceneNode::prepareBillboards()
{
    // The limit comes from the description's particleLimit() and is cut to the 16384 quads that
    // 16-bit indices can address.
    if (!NewerKindBillboards.prepare(m_driver, indexedParticles(m_emitter.particleLimit(), 4)))
    {
        // Mesh, index buffer and mask stay as they were, so a node that had no mesh draws nothing.
        return;
    }
    m_particleMesh = NewerKindBillboards.quad;
    // Raising the buffer's coverage for another node does not make this one draw more, because
    // drawableCount also stops at the live particles.
    m_system->setParameter("OutIndexBuffer", NewerKindBillboards.indexBuffer);
    m_attributeMask = BillboardAttributes;
}

void CTravikNewParticleSystemSceneNode::setParticleMesh(boost::intrusive_ptr<scene::CMeshBuffer> mesh)
{
    m_particleMesh = std::move(mesh);
    // A mesh given before initParticleSystem is kept but gets no index buffer; calling this
    // afterwards builds it.
    if (!m_system)
    {
        return;
    }
    if (!m_isBillboard && m_particleMesh && m_driver != nullptr)
    {
        // Each call makes a fresh buffer, so the indices always match the current template. For a
        // template of 24 vertices, index 5 of copy 3 becomes 5 + 3 x 24 = 77, and the 16-bit range
        // holds 65536 / 24 = 2730 whole copies.
        m_meshIndexBuffer =
            m_driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
        fillMeshIndices(*m_meshIndexBuffer, *m_particleMesh, m_emitter.particleLimit());
        m_system->setParameter("OutIndexBuffer", m_meshIndexBuffer);
        // Every attribute the template has is drawn, so that no output
        // stream is left outside the frame's vertex buffer.
        m_attributeMask = m_particleMesh->vertexStreams
                              ? m_particleMesh->vertexStreams->getActiveAttributeMask()
                              : ((1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL));
    }
    // Set for billboard nodes and for a null mesh too, so the system does not keep a pointer to
    // the mesh just replaced.
    m_system->setParameter<scene::CMeshBuffer*>("RenderMesh", m_particleMesh.get());
}

std::uint32_t CTravikNewParticleSystemSceneNode::getParticleCount() const
{
    return m_system ? m_system->getParticleCount() : 0;
}

void* CTravikNewParticleSystemSceneNode::getParticleSystemParameter(const char* name)
{
    // Null before initParticleSystem; afterwards an address inside the current system, to be
    // fetched again if that is recreated.
    return m_system ? m_system->getParameterAddress(name) : nullptr;
}

std::uint32_t CTravikNewParticleSystemSceneNode::getParticleSystemParameterSize(const char* name)
{
    return m_system ? static_cast<std::uint32_t>(m_system->getParameterSize(name)) : 0;
}

void CTravikNewParticleSystemSceneNode::init()
{
    if (!m_system)
    {
        return;
    }
    // Tracks and material are handed over before the system's own init. The material list must be
    // filled by then, since the tracks are searched in it.
    bindTracks();
    if (!m_materials.empty() && m_materials.front())
    {
        const video::CMaterialRenderer* renderer = m_materials.front()->getMaterialRenderer().get();
        // Without a renderer the parameter is 0xFFFF, and drawParticles then leaves the diffuse
        // colour alone.
        m_diffuseColorParameter = renderer != nullptr ? renderer->getParameterID("Diffuse Color") : 0xFFFF;
        m_system->setParameter("RenderMaterial", m_materials.front());
    }
    m_system->init();
}

void CTravikNewParticleSystemSceneNode::bindTracks()
{
    SMaterialTracks tracks;
    findMaterialTracks(getDatabase(), m_materials, tracks);
    // Ownership moves to the node because the system gets bare pointers. The old tracks are freed
    // here, so no update may run until the new pointers are set.
    m_diffuseColorTrack = std::move(tracks.diffuseColor);
    m_textureTransformTrack = std::move(tracks.textureTransform);
    if (tracks.block)
    {
        // The node's hold on the block keeps the key data behind AnimationDatabase alive. With no
        // block, the earlier hold and the earlier pointer both stay.
        m_animationBlock = tracks.block;
        m_system->setParameter<const void*>("AnimationDatabase", m_animationBlock->getData());
    }
    m_system->setParameter<const ps::PTrack*>("DiffuseColorTrack", m_diffuseColorTrack.get());
    m_system->setParameter<const ps::PTrack*>("TextureTransformTrack", m_textureTransformTrack.get());

    const CColladaDatabase& database = getDatabase();
    const CResFile* file = database.getResFile();
    // The lookup ignores the over-life flags, which went to the system in setParameters: a track
    // found by name is passed on whether or not its flag is set.
    for (std::size_t i = 0; i < std::size(ScaleTracks); ++i)
    {
        const std::string name = m_emitter.id + ScaleTracks[i].suffix;
        const SAnimation* animation = file != nullptr ? database.getAnimation(name.c_str()) : nullptr;
        // The file is dereferenced only if an animation was found, which in turn requires a file.
        const SAnimationInfo* info = animation != nullptr ? file->getAnimationInfo(animation) : nullptr;
        m_scaleTracks[i].reset(info != nullptr ? new CParticleMaterialTrack(info, ScaleTracks[i].kind)
                                               : nullptr);
        // A missing animation is not an error; the setting is simply not written.
        if (m_scaleTracks[i])
        {
            m_system->setParameter<const ps::PTrack*>(ScaleTracks[i].setting, m_scaleTracks[i].get());
        }
    }
}

void CTravikNewParticleSystemSceneNode::attach(scene::ISceneNode* root)
{
    // Passing this with its concrete type lets the template call the force node's bind for this
    // class.
    bindForceNodes(this, root, getDatabase().getResFile(), m_forceNames, m_forces);
}

void CTravikNewParticleSystemSceneNode::onAnimate(std::uint32_t timeMs)
{
    ISceneNode::onAnimate(timeMs);
    if (!m_system)
    {
        return;
    }
    m_system->worldMatrix = &getAbsoluteTransformation();
    m_lastAnimateTime = timeMs;
    scene::ISceneManager* manager = getSceneManager();
    // Written before update so that the step works with the camera as it stands now. Despite the
    // name, it receives the camera's complete view matrix, or identity without a manager or an
    // active camera.
    if (auto* view = static_cast<core::CMatrix4<float>*>(m_viewRotMatrixParameter))
    {
        *view = manager != nullptr ? cameraView(*manager) : core::CMatrix4<float>();
    }
    // Receives the scene's absolute time in seconds, so 250 ms arrives as 0.25.
    m_system->update(static_cast<float>(timeMs) / 1000.0f);
}

bool CTravikNewParticleSystemSceneNode::onRegisterSceneNode()
{
    // Without a material there is nothing to draw with.
    scene::ISceneManager* manager = getSceneManager();
    if (m_system && m_system->getParticleCount() > 0 && manager != nullptr && !m_materials.empty() &&
        m_materials.front())
    {
        // The node is queued under its first material, the same one render passes to
        // drawParticles.
        manager->registerNodeForRendering(this, m_materials.front(), nullptr, scene::ESNRP_TRANSPARENT,
                                          nullptr, 0x7FFFFFFF);
    }
    return true;
}

void CTravikNewParticleSystemSceneNode::render(void*)
{
    scene::ISceneManager* manager = getSceneManager();
    // A null first material is not tested here because drawParticles returns on one.
    if (manager == nullptr || !m_system || m_materials.empty())
    {
        return;
    }
    drawParticles(*manager, *m_system, m_particleMesh, m_materials.front(), m_viewMatrixParameter,
                  m_attributeMask, m_diffuseColorParameter);
}

const core::aabbox3d<float>& CTravikNewParticleSystemSceneNode::getTransformedBoundingBox() const
{
    static const core::aabbox3d<float> none;
    const auto* box = static_cast<const core::aabbox3d<float>*>(m_boxParameter);
    // Before initParticleSystem the address is null and a default box is returned; later the
    // reference shows the system's current box.
    return box != nullptr ? *box : none;
}

const core::aabbox3d<float>& CTravikNewParticleSystemSceneNode::getBoundingBox() const
{
    static core::aabbox3d<float> result;
    const core::aabbox3d<float>& world = getTransformedBoundingBox();
    const core::vector3df origin = getAbsoluteTransformation().getTranslation();
    // Moves the world box by the node's position without undoing rotation or scale: edges at -3
    // and 5 with the node at 1 become -4 and 4. The result is static, so copy it before asking
    // another node of this kind.
    result = core::aabbox3d<float>(world.minEdge - origin, world.maxEdge - origin);
    return result;
}

const boost::intrusive_ptr<scene::CMeshBuffer>& CTravikNewParticleSystemSceneNode::getBillboardMeshBuffer()
{
    // Empty until a billboard node of this kind has been initialised with a driver.
    return NewerKindBillboards.quad;
}

const boost::intrusive_ptr<video::IBuffer>& CTravikNewParticleSystemSceneNode::getOutBillboardIndexBuffer()
{
    return NewerKindBillboards.indexBuffer;
}

std::int32_t CTravikNewParticleSystemSceneNode::getBillboardMaxParticles()
{
    return NewerKindBillboards.maxParticles;
}

void CTravikNewParticleSystemSceneNode::deleteSharedBuffer()
{
    // Drops only the shared holds; a node that still has the quad in m_particleMesh keeps it
    // alive.
    NewerKindBillboards.release();
}

} // namespace travik::collada
