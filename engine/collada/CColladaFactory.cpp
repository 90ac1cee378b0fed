/*
 * Turns records of a Collada database into engine objects: meshes, scene nodes, animators and
 * particle systems. Many hooks just construct the matching concrete class, while the geometry hook
 * first asks sibling hooks for its buffer settings. Particle and force nodes come from function
 * pointers held at file level and shared by every factory, so those hooks give null until the
 * matching setter has run. Once a particle node exists, a render set-up step reads its emitter
 * record and starts the node either for billboards or with a mesh. That mesh comes from a
 * generated shape or from the geometry of another node in the database.
 */
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/animation/CColladaSceneNodeAnimator.h"

#include "engine/collada/CColladaBillboardSceneNode.h"
#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/CColladaCoronasSceneNode.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaLightSceneNode.h"
#include "engine/collada/CColladaMesh.h"
#include "engine/collada/CColladaModularSkinnedMesh.h"
#include "engine/collada/CColladaModularSkinnedMeshSceneNode.h"
#include "engine/collada/CColladaMeshSceneNode.h"
#include "engine/collada/CColladaMorphingMesh.h"
#include "engine/collada/CColladaSkinnedMesh.h"
#include "engine/collada/CColladaSkinnedMeshSceneNode.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/ColladaNodeSearch.h"
#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IBuffer.h"
#include "engine/video/IVideoDriver.h"

#include <cstring>

namespace travik::collada
{
namespace
{

// One bit per vertex attribute, shifted by the attribute's index. The generated cube, sphere and
// crossed quads are built with this same set, so the three shapes offer the same attributes to a
// particle node.
constexpr std::uint32_t ParticleMeshAttributes = (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) |
                                                 (1u << video::EVA_NORMAL) | (1u << video::EVA_COLOR0);

// The values are compared with an integer read straight from the resource file, so they belong to
// the data format and must not be renumbered. The gaps are deliberate to keep: 5 or 6 in a record
// matches no case and falls to the default branch.
enum E_EMITTER_SHAPE : std::int32_t
{
    EES_CUBE = 1,
    EES_CROSSED_QUADS = 2,
    EES_BILLBOARD = 3,
    EES_BILLBOARD_TOO = 4,
    EES_SPHERE = 7,
};

// Two triangles for each of six quads: quad q uses vertices 4q, 4q+1, 4q+2 and then 4q, 4q+2,
// 4q+3. For q = 2 that gives 8, 9, 10 and 8, 10, 11. The array has static lifetime, so a buffer
// may go on pointing at it.
const std::uint16_t CrossedQuadIndices[36] = {0,  1,  2,  0,  2,  3,  4,  5,  6,  4,  6,  7,
                                              8,  9,  10, 8,  10, 11, 12, 13, 14, 12, 14, 15,
                                              16, 17, 18, 16, 18, 19, 20, 21, 22, 20, 22, 23};

// The first mesh buffer of the geometry the instance of an emitter's node
// names; null when the node or its geometry is missing.
boost::intrusive_ptr<scene::CMeshBuffer> nodeMesh(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                  const SInstanceEntry* entry)
{
    const CResFile* file = database.getResFile();
    // The entry is tested before its record is read and the file before it is asked, so a null in
    // either place ends up as a null head and needs only the one check below.
    const SInstanceHead* head = entry && file ? file->get(entry->record.as<SInstanceHead>()) : nullptr;
    if (!head)
    {
        return nullptr;
    }
    const boost::intrusive_ptr<IMesh> mesh = database.constructGeometry(driver, urlId(file->getString(head->url)));
    // Only buffer 0 is used; further buffers of the geometry play no part. The returned handle
    // holds its own reference, so the buffer outlives the local mesh handle.
    return mesh ? mesh->getMeshBuffer(0) : nullptr;
}

// Starts the node in mesh mode and gives it the mesh. With a null mesh neither call is made, so
// the node stays exactly as its maker left it; callers can therefore pass the result of nodeMesh
// unchecked.
void useMesh(IParticleSystemSceneNode* node, video::IVideoDriver* driver,
             boost::intrusive_ptr<scene::CMeshBuffer> mesh)
{
    if (!mesh)
    {
        return;
    }
    node->initParticleSystem(driver, false);
    node->setParticleMesh(std::move(mesh));
}

} // namespace

scene::CLightSceneNode* CColladaFactory::createLight(const CColladaDatabase& database, const SLight* record)
{
    return new CLightSceneNode(database, record);
}

// The three settings come from virtual calls on this same factory, so a game can change how
// geometry is stored without replacing this method. With the default hooks both configurations are
// default values and sharing is on.
boost::intrusive_ptr<IMesh> CColladaFactory::createGeometry(const CColladaDatabase& database,
                                                            video::IVideoDriver* driver, const SGeometry* geometry)
{
    // In this order, so that an override of any one of them takes effect.
    const SBufferConfig vertexConfig = getVertexBufferConfig(database, geometry);
    const SBufferConfig indexConfig = getIndexBufferConfig(database, geometry);
    const bool sharing = isSharingMeshBuffers(database, geometry);
    return new CMesh(database, driver, geometry, vertexConfig, indexConfig, sharing);
}

// The mesh must be constructed before it can be asked for its base, so a failed morph is built and
// then let go when the local handle drops its reference. Callers must be ready for a null result.
boost::intrusive_ptr<IMesh> CColladaFactory::createMorph(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                         const SController* controller, CRootSceneNode* root)
{
    boost::intrusive_ptr<CMorphingMesh> mesh = new CMorphingMesh(database, driver, controller, root);
    // A morph without a base has nothing to blend.
    return mesh->hasBase() ? mesh : nullptr;
}

// Follows the pattern of createMorph: construct, ask the mesh whether it is usable, and return
// null if not. The handle has the concrete type because hasSource is called on it before the
// conversion to IMesh.
boost::intrusive_ptr<IMesh> CColladaFactory::createSkin(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                        const SController* controller, CRootSceneNode* root)
{
    boost::intrusive_ptr<CSkinnedMesh> mesh = new CSkinnedMesh(database, driver, controller, root);
    // A skin without a source mesh has nothing to deform.
    return mesh->hasSource() ? mesh : nullptr;
}

scene::ISceneNode* CColladaFactory::createSkinNode(const CColladaDatabase& database,
                                                   const boost::intrusive_ptr<IMesh>& mesh, const void* extra)
{
    // Position zero, no rotation and unit scale. The database and the extra pointer are not used
    // here; they are in the signature for overrides that place or configure the node differently.
    return new CSkinnedMeshSceneNode(mesh, nullptr, -1, core::vector3df(0, 0, 0), core::quaternion(0, 0, 0, 1),
                                     core::vector3df(1, 1, 1));
}

scene::ISceneNode* CColladaFactory::createModularSkinNode(const CColladaDatabase& database,
                                                          const boost::intrusive_ptr<IMesh>& mesh, const void* extra)
{
    if (!mesh)
    {
        return nullptr;
    }
    return new CModularSkinnedMeshSceneNode(mesh, nullptr, -1, core::vector3df(0, 0, 0),
                                            core::quaternion(0, 0, 0, 1), core::vector3df(1, 1, 1));
}

boost::intrusive_ptr<IMesh> CColladaFactory::createModularSkin(const CColladaDatabase& database,
                                                               video::IVideoDriver* driver,
                                                               const SInstanceModularSkin* instance,
                                                               CRootSceneNode* root)
{
    // Grow-only merged buffers over temporary skinning buffers.
    return new CModularSkinnedMesh(database, instance, root, -1, true, driver);
}

scene::ISceneNode* CColladaFactory::createNode(const CColladaDatabase& database, const SNode* record)
{
    return new CSceneNode(database, record);
}

scene::ISceneNode* CColladaFactory::createBillboard(const CColladaDatabase& database, const SNode* record)
{
    return new CBillboardSceneNode(database, record);
}

scene::ISceneNode* CColladaFactory::createCoronas(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                  const SCoronas* record, CRootSceneNode* root)
{
    return new CCoronasSceneNode(database, driver, record, root);
}

scene::ICameraSceneNode* CColladaFactory::createCameraNode(const CColladaDatabase& database, const SCamera* record)
{
    return new CCameraSceneNode(database, record);
}

scene::ISceneNode* CColladaFactory::createMeshNode(const CColladaDatabase& database,
                                                   const boost::intrusive_ptr<IMesh>& mesh, const void* extra)
{
    return new CMeshSceneNode(mesh, nullptr, -1, core::vector3df(0, 0, 0), core::quaternion(0, 0, 0, 1),
                              core::vector3df(1, 1, 1));
}

ISceneNodeAnimator* CColladaFactory::createAnimator(const CColladaDatabase& database,
                                                   const Vector<SAnimationClip>* clips)
{
    return new CSceneNodeAnimator(database, clips);
}

CRootSceneNode* CColladaFactory::createScene(const CColladaDatabase& database)
{
    return new CRootSceneNode(database);
}

namespace
{
// Starts as null through constant initialisation, which comes before any dynamic initialisation,
// so a maker installed by another file's static initialiser is not overwritten.
CColladaFactory::ParticleSystemNodeMaker ParticleNodeMaker = nullptr;
} // namespace

// Replaces the maker for every factory at once, since the pointer is not part of an object.
// Passing null switches the hook off again.
void CColladaFactory::setParticleSystemNodeMaker(ParticleSystemNodeMaker maker) { ParticleNodeMaker = maker; }

namespace
{
// Kept apart from the first maker because the emitter record type differs. Installing one leaves
// the other kind of emitter without a node.
CColladaFactory::NewParticleSystemNodeMaker NewParticleNodeMaker = nullptr;
} // namespace

void CColladaFactory::setNewParticleSystemNodeMaker(NewParticleSystemNodeMaker maker)
{
    NewParticleNodeMaker = maker;
}

IParticleSystemSceneNode* CColladaFactory::createTravikNewParticleSystem(const CColladaDatabase& database,
                                                                         video::IVideoDriver* driver,
                                                                         const STNPSEmitter* emitter,
                                                                         const Vector<String>* forceNames,
                                                                         CRootSceneNode* root)
{
    IParticleSystemSceneNode* node = NewParticleNodeMaker != nullptr && emitter != nullptr
                                         ? NewParticleNodeMaker(database, emitter, forceNames, root)
                                         : nullptr;
    if (node != nullptr)
    {
        // The emitter's static type picks the STNPSEmitter overload, whose render rules differ
        // from those for SEmitter. The node is returned even if that set-up finds nothing to
        // render.
        initParticleRender(database, driver, emitter, node);
    }
    return node;
}

namespace
{
CColladaFactory::ForceNodeMaker ForceMaker = nullptr;

// Shared by the three force hooks, which receive the same record type; the kind argument is all
// that tells the maker which hook was called. A missing maker or record gives null without a call.
scene::ISceneNode* makeForce(const CColladaDatabase& database, const SForce* record, int kind)
{
    return ForceMaker != nullptr && record != nullptr ? ForceMaker(database, record, kind) : nullptr;
}
} // namespace

void CColladaFactory::setForceNodeMaker(ForceNodeMaker maker) { ForceMaker = maker; }

scene::ISceneNode* CColladaFactory::createParticleSystemGravityForce(const CColladaDatabase& database,
                                                                     const SForce* record)
{
    return makeForce(database, record, 0);
}

scene::ISceneNode* CColladaFactory::createParticleSystemWindForce(const CColladaDatabase& database,
                                                                  const SForce* record)
{
    return makeForce(database, record, 1);
}

scene::ISceneNode* CColladaFactory::createParticleSystemDeflectorForce(const CColladaDatabase& database,
                                                                       const SForce* record)
{
    return makeForce(database, record, 2);
}

IParticleSystemSceneNode* CColladaFactory::createParticleSystem(const CColladaDatabase& database,
                                                                video::IVideoDriver* driver, const SEmitter* emitter,
                                                                const Vector<String>* forceNames, CRootSceneNode* root)
{
    IParticleSystemSceneNode* node =
        ParticleNodeMaker != nullptr && emitter != nullptr ? ParticleNodeMaker(database, emitter, forceNames, root)
                                                           : nullptr;
    // A second check is needed because the maker itself may return null, besides the cases where
    // it was not called.
    if (node != nullptr)
    {
        initParticleRender(database, driver, emitter, node);
    }
    return node;
}

// Chooses by render type: a node's mesh, a shape for type 0, and nothing for other types. Where
// nothing is chosen, or the mesh is missing, initParticleSystem is not called and the node stays
// as it was made.
void CColladaFactory::initParticleRender(const CColladaDatabase& database, video::IVideoDriver* driver,
                                         const SEmitter* emitter, IParticleSystemSceneNode* node)
{
    const CResFile* file = database.getResFile();
    if (!emitter || !node || !file)
    {
        return;
    }
    if (emitter->renderType == SEmitter::MeshFromNode)
    {
        useMesh(node, driver, nodeMesh(database, driver, file->getEmitterInstance(emitter)));
        return;
    }
    // The render field is read as a shape number only for type 0. Other types and an unresolved
    // reference both leave the pointer null, so one check covers them. Type 0 with a stored 2, for
    // example, goes on to the crossed quads.
    const auto* shape = emitter->renderType == 0 ? file->get(emitter->render.as<std::int32_t>()) : nullptr;
    if (!shape)
    {
        return;
    }
    switch (*shape)
    {
    case EES_CUBE:
        useMesh(node, driver, scene::createCubeMesh(ParticleMeshAttributes, driver, 1.0f)->getMeshBuffer(0));
        break;
    case EES_CROSSED_QUADS:
        useMesh(node, driver, createCrossedQuads(driver));
        break;
    case EES_BILLBOARD:
    case EES_BILLBOARD_TOO:
        // Billboards take no mesh, so the node is only initialised, with true where useMesh passes
        // false.
        node->initParticleSystem(driver, true);
        break;
    case EES_SPHERE:
        useMesh(node, driver,
                scene::createSphereMesh(ParticleMeshAttributes, driver, 1.0f, 15, 15)->getMeshBuffer(0));
        break;
    default:
        break;
    }
}

// This record kind has no shape choice: type 0 means billboards directly, where the SEmitter
// overload would look up a shape number first. Types other than these two leave the node
// untouched.
void CColladaFactory::initParticleRender(const CColladaDatabase& database, video::IVideoDriver* driver,
                                         const STNPSEmitter* emitter, IParticleSystemSceneNode* node)
{
    const CResFile* file = database.getResFile();
    if (!emitter || !node || !file)
    {
        return;
    }
    if (emitter->renderType == STNPSEmitter::MeshFromNode)
    {
        useMesh(node, driver, nodeMesh(database, driver, file->getEmitterInstance(emitter)));
    }
    else if (emitter->renderType == 0)
    {
        node->initParticleSystem(driver, true);
    }
}

// Builds three unit quads through the origin, in the planes z = 0, y = 0 and x = 0. Each is stored
// twice with opposite normals, which gives 3 * 2 * 4 = 24 vertices and 6 * 6 = 36 indices. These
// counts are repeated as literals below and must change together with the index table.
boost::intrusive_ptr<scene::CMeshBuffer> CColladaFactory::createCrossedQuads(video::IVideoDriver* driver)
{
    video::CPrimitiveStream primitives;
    // The size is in bytes: 36 indices of 2 bytes make 72. The cast only satisfies the parameter
    // type; the table is const and must not be written through this buffer.
    primitives.IndexBuffer = driver->createBuffer(video::EBT_INDEX, video::EBU_CLIENT_ONLY, sizeof(CrossedQuadIndices),
                                                  const_cast<std::uint16_t*>(CrossedQuadIndices), false);
    primitives.IndexCount = 36;
    primitives.VertexStart = 0;
    // One past the highest index used, which is 23.
    primitives.VertexEnd = 24;
    primitives.IndexType = video::EIT_16BIT;
    primitives.PrimitiveType = video::EPT_TRIANGLES;

    boost::intrusive_ptr<video::CVertexStreams> streams = video::CVertexStreams::allocate(ParticleMeshAttributes);
    // Created empty because the vertex size is not known until setupStreams has laid out the
    // attributes and returned the stride. The storage follows through reset.
    const boost::intrusive_ptr<video::IBuffer> vertices =
        driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, 0, nullptr, true);
    const std::uint16_t stride = streams->setupStreams(vertices, ParticleMeshAttributes);
    const std::uint32_t bytes = 24u * stride;
    // The parentheses zero the array, so bytes that the loop below does not write hold zero rather
    // than garbage.
    auto* data = new std::uint8_t[bytes]();
    // The loop below fills the array through the same pointer after this call, so the code depends
    // on the buffer using this very array and not a copy. The array is not deleted here.
    vertices->reset(bytes, data, true);
    streams->VertexCount = 24;

    struct SQuad
    {
        float corners[4][3];
        float normal[3];
    };
    static const SQuad Quads[3] = {
        {{{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}}, {0, 0, 1}},
        {{{-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}}, {0, 1, 0}},
        {{{0, -0.5f, -0.5f}, {0, -0.5f, 0.5f}, {0, 0.5f, 0.5f}, {0, 0.5f, -0.5f}}, {1, 0, 0}},
    };
    // The attributes are interleaved, so each stream's offset is added to the start of a vertex.
    // The offsets are read after setupStreams, which lays the streams out.
    const video::SVertexStream* position = streams->getStream(video::EVA_POSITION);
    const video::SVertexStream* normal = streams->getStream(video::EVA_NORMAL);
    for (std::uint32_t v = 0; v < 24; ++v)
    {
        // The vertex number encodes everything: v / 8 is the plane, (v / 4) % 2 the side and v % 4
        // the corner. Vertex 13 is plane 1, side 1, corner 1, so it gets position (-0.5, 0, 0.5)
        // and normal (0, -1, 0).
        const SQuad& quad = Quads[v / 8];
        // Each quad twice: facing its axis, then facing away.
        const float sign = (v / 4) % 2 == 0 ? 1.0f : -1.0f;
        const float n[3] = {quad.normal[0] * sign, quad.normal[1] * sign, quad.normal[2] * sign};
        // Copies three floats into raw bytes; memcpy needs no alignment of the target, whatever
        // stride and offset the layout gives.
        std::memcpy(data + v * stride + position->Offset, quad.corners[v % 4], sizeof(float) * 3);
        std::memcpy(data + v * stride + normal->Offset, n, sizeof(n));
    }
    return new scene::CMeshBuffer(streams, primitives);
}

} // namespace travik::collada
