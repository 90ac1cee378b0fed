/*
 * Creates scene nodes and animators with fixed default settings, from a type code or its text
 * name. A name is first looked up in a table to give a code, the code selects a case in a switch,
 * and a code without a case ends as null. Both factories build their camera controllers through
 * one helper, so the settings are the same by either route. A node given a parent is left to that
 * parent alone, while an animator stays the caller's to drop even after it has been attached to a
 * target.
 */
#include "engine/scene/CDefaultSceneNodeFactory.h"

#include "engine/core/Timer.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CAnimatedMeshSceneNode.h"
#include "engine/scene/CBillboardSceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CDummyTransformationSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CParticleSystemSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CSceneNodeAnimatorCameras.h"
#include "engine/scene/CSceneNodeAnimatorCollisionResponse.h"
#include "engine/scene/CSceneNodeAnimatorDelete.h"
#include "engine/scene/CSceneNodeAnimatorPaths.h"
#include "engine/scene/CSceneNodeAnimatorTexture.h"
#include "engine/scene/CSkyBoxSceneNode.h"
#include "engine/scene/CTerrainSceneNode.h"
#include "engine/scene/CTextSceneNode.h"
#include "engine/video/textures/ITexture.h"

#include <cmath>
#include <cstring>

namespace travik::scene
{
namespace
{

// Position, texture coordinates, normal and colour.
constexpr std::uint32_t ShapeFormat = 0x60003;

const core::vector3df Origin(0, 0, 0);
const core::quaternion Identity(0, 0, 0, 1);
const core::vector3df UnitScale(1, 1, 1);

// The node comes back with the reference its creation gave it, which addSceneNode either passes to
// the caller or drops once a parent holds the node.
ISceneNode* meshNode(const boost::intrusive_ptr<IMesh>& mesh)
{
    return new CMeshSceneNode(mesh, -1, Origin, Identity, UnitScale);
}

// The camera controllers with the settings both factories give them.
ISceneNodeAnimator* createCameraAnimator(E_SCENE_NODE_ANIMATOR_TYPE type, gui::ICursorControl* cursorControl)
{
    // Any type other than the FPS one falls through to the Maya controller, so callers must pass
    // one of the two camera types.
    if (type == ESNAT_CAMERA_FPS)
    {
        return new CSceneNodeAnimatorCameraFPS(cursorControl, 100.0f, 500.0f, 0.0f, nullptr, 0, false);
    }
    return new CSceneNodeAnimatorCameraMaya(cursorControl, -1500.0f, 200.0f, 1500.0f);
}

} // namespace

// The position of a name is its type code: entry 3, "rotation", answers for code 3. The lookups
// below cast between index and enum value, so the order here must follow the enum, and the count
// of 9 written in those methods must change together with this list. The closing null is what
// stops the search by name.
const char* const SceneNodeAnimatorTypeNames[] = {"flyCircle", "flyStraight", "followSpline",
                                                  "rotation",  "texture",     "deletion",
                                                  "collisionResponse", "cameraFPS", "cameraMaya", nullptr};

CDefaultSceneNodeFactory::CDefaultSceneNodeFactory(CSceneManager* manager, gui::ICursorControl* cursorControl,
                                                   io::IFileSystem* fileSystem)
    : m_manager(manager), m_cursorControl(cursorControl), m_fileSystem(fileSystem)
{
    // The order fixes the indices that callers enumerate, from 0 for "cube" to 15 for "cameraFPS".
    // Being listed does not mean that addSceneNode has a case for the type.
    m_types = {{ESNT_CUBE, "cube"},
               {ESNT_SPHERE, "sphere"},
               {ESNT_TEXT, "text"},
               {ESNT_TERRAIN, "terrain"},
               {ESNT_SKY_BOX, "skyBox"},
               {ESNT_SHADOW_VOLUME, "shadowVolume"},
               {ESNT_MESH, "mesh"},
               {ESNT_LIGHT, "light"},
               {ESNT_EMPTY, "empty"},
               {ESNT_DUMMY_TRANSFORMATION, "dummyTransformation"},
               {ESNT_CAMERA, "camera"},
               {ESNT_BILLBOARD, "billBoard"},
               {ESNT_ANIMATED_MESH, "animatedMesh"},
               {ESNT_PARTICLE_SYSTEM, "particleSystem"},
               {ESNT_CAMERA_MAYA, "cameraMaya"},
               {ESNT_CAMERA_FPS, "cameraFPS"}};
}

// Defined here because the header only forward-declares io::IFileSystem, and releasing the
// intrusive pointer needs the complete type. The manager and the cursor control are plain pointers
// and are not released.
CDefaultSceneNodeFactory::~CDefaultSceneNodeFactory() = default;

// Each shape node has a mesh of its own, kept in the mesh cache under a name
// so that a saved scene brings it back.
ISceneNode* CDefaultSceneNodeFactory::shapeNode(const char* shape, const boost::intrusive_ptr<IMesh>& mesh)
{
    // Without a manager there is no cache to keep the mesh in, but the node is still made.
    if (m_manager != nullptr)
    {
        m_manager->keepShapeMesh(shape, mesh);
    }
    return meshNode(mesh);
}

// The node is built first, then made the active camera if it is one, and attached to the parent
// last. An unsupported type returns before the last two steps, so neither the manager nor the
// parent is touched.
ISceneNode* CDefaultSceneNodeFactory::addSceneNode(E_SCENE_NODE_TYPE type, ISceneNode* parent)
{
    // With no manager the driver is null, and the cube and sphere builders then return a null
    // mesh; the caller still gets a node, only without geometry.
    video::IVideoDriver* driver = m_manager ? m_manager->getVideoDriver() : nullptr;
    ISceneNode* node = nullptr;
    // Set only where a CCameraSceneNode is created, which is what makes the static_cast to
    // ICameraSceneNode further down valid.
    bool camera = false;
    switch (type)
    {
    case ESNT_CUBE:
        node = shapeNode("cube", createCubeMesh(ShapeFormat, driver, 1.0f));
        break;
    case ESNT_SPHERE:
        node = shapeNode("sphere", createSphereMesh(ShapeFormat, driver, 5.0f, 16, 16));
        break;
    case ESNT_SKY_BOX:
        node = new CSkyBoxSceneNode(driver, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1);
        break;
    case ESNT_MESH:
        // The node starts without a mesh; one has to be set on it later.
        node = meshNode(nullptr);
        break;
    case ESNT_LIGHT:
        node = new CLightSceneNode(true);
        break;
    case ESNT_EMPTY:
        node = new CEmptySceneNode(-1);
        break;
    case ESNT_TEXT:
        node = new CTextSceneNode(-1, nullptr, m_manager ? m_manager->getSceneCollisionManager() : nullptr, Origin,
                                  L"example", video::SColor(255, 255, 255, 100));
        break;
    case ESNT_DUMMY_TRANSFORMATION:
        node = new CDummyTransformationSceneNode(-1);
        break;
    case ESNT_TERRAIN:
        // TexCoord1 alone; the heightmap comes with the node's attributes.
        node = new CTerrainSceneNode(m_fileSystem, -1, 1u << video::EVA_TEXCOORD1, 17, ETPS_17, Origin, Identity,
                                     UnitScale);
        break;
    case ESNT_PARTICLE_SYSTEM:
        node = new CParticleSystemSceneNode(true, -1, Origin, Origin, UnitScale);
        break;
    case ESNT_ANIMATED_MESH:
        node = new CAnimatedMeshSceneNode(nullptr, -1, Origin, Identity, UnitScale);
        break;
    case ESNT_BILLBOARD:
        node = new CBillboardSceneNode(driver, -1, Origin, core::dimension2d<float>(0, 0), video::SColor(0xFFFFFFFF),
                                       video::SColor(0xFFFFFFFF));
        break;
    // The Maya and FPS kinds are plain cameras driven by their animator.
    case ESNT_CAMERA:
    case ESNT_CAMERA_MAYA:
    case ESNT_CAMERA_FPS:
        node = new CCameraSceneNode(-1, Origin, core::vector3df(0, 0, 100), false);
        camera = true;
        if (type != ESNT_CAMERA)
        {
            ISceneNodeAnimator* animator = createCameraAnimator(
                type == ESNT_CAMERA_FPS ? ESNAT_CAMERA_FPS : ESNAT_CAMERA_MAYA, m_cursorControl);
            node->addAnimator(animator);
            // The node now holds its own reference, so the creation reference is given up;
            // otherwise the animator would outlive its camera.
            animator->drop();
        }
        break;
    default:
        return nullptr;
    }
    if (camera && m_manager)
    {
        // A new camera takes over as the active one at once, even if another camera was active
        // before.
        m_manager->setActiveCamera(static_cast<ICameraSceneNode*>(node));
    }
    if (parent)
    {
        // The parent must take its reference before ours is dropped, or the node would be
        // destroyed in between. The pointer returned afterwards is valid only while something
        // else, such as the parent, keeps the node.
        parent->addChild(node);
        node->drop();
    }
    return node;
}

ISceneNode* CDefaultSceneNodeFactory::addSceneNode(const char* typeName, ISceneNode* parent)
{
    // An unknown or null name becomes ESNT_UNKNOWN, which has no case in the switch and so gives
    // null.
    return addSceneNode(getTypeFromName(typeName), parent);
}

std::uint32_t CDefaultSceneNodeFactory::getCreatableSceneNodeTypeCount() const
{
    return static_cast<std::uint32_t>(m_types.size());
}

E_SCENE_NODE_TYPE CDefaultSceneNodeFactory::getCreateableSceneNodeType(std::uint32_t index) const
{
    return index < m_types.size() ? m_types[index].Type : ESNT_UNKNOWN;
}

const char* CDefaultSceneNodeFactory::getCreateableSceneNodeTypeName(std::uint32_t index) const
{
    // The text belongs to the table, so the pointer is good for as long as the factory lives.
    return index < m_types.size() ? m_types[index].TypeName.c_str() : nullptr;
}

const char* CDefaultSceneNodeFactory::getCreateableSceneNodeTypeName(E_SCENE_NODE_TYPE type) const
{
    for (const SSceneNodeTypePair& pair : m_types)
    {
        if (pair.Type == type)
        {
            return pair.TypeName.c_str();
        }
    }
    return nullptr;
}

E_SCENE_NODE_TYPE CDefaultSceneNodeFactory::getTypeFromName(const char* name) const
{
    // Comparing a string object with a null pointer is undefined, so null is turned away before
    // the search.
    if (name)
    {
        for (const SSceneNodeTypePair& pair : m_types)
        {
            if (pair.TypeName == name)
            {
                return pair.Type;
            }
        }
    }
    return ESNT_UNKNOWN;
}

// The cursor control is only handed on to animators; its type lies above
// the scene graph, so no reference is taken here.
CDefaultSceneNodeAnimatorFactory::CDefaultSceneNodeAnimatorFactory(CSceneManager* manager,
                                                                   gui::ICursorControl* cursorControl)
    : m_manager(manager), m_cursorControl(cursorControl)
{
}

CDefaultSceneNodeAnimatorFactory::~CDefaultSceneNodeAnimatorFactory() = default;

// Unlike the node factory, this keeps the creation reference for the caller whether or not there
// is a target. The caller has to drop the animator once done with it.
ISceneNodeAnimator* CDefaultSceneNodeAnimatorFactory::createSceneNodeAnimator(E_SCENE_NODE_ANIMATOR_TYPE type,
                                                                              ISceneNode* target)
{
    // The animators start on the clock the scene hands to animateNode.
    const std::uint32_t now = m_manager != nullptr ? m_manager->getAnimationTime() : os::Timer::getTime();
    ISceneNodeAnimator* animator = nullptr;
    switch (type)
    {
    case ESNAT_FLY_CIRCLE:
        animator = new CSceneNodeAnimatorFlyCircle(now, core::vector3df(0, 0, 0), 10.0f, 0.001f,
                                                   core::vector3df(0, 1, 0));
        break;
    case ESNAT_FLY_STRAIGHT:
        animator = new CSceneNodeAnimatorFlyStraight(core::vector3df(0, 0, 0), core::vector3df(100, 100, 100),
                                                     10000, true, now);
        break;
    case ESNAT_FOLLOW_SPLINE:
        animator = new CSceneNodeAnimatorFollowSpline(
            0, {core::vector3df(0, 0, 0), core::vector3df(10, 5, 10)}, 1.0f, 0.5f);
        break;
    case ESNAT_ROTATION:
        // The turn of the Euler angles (0.3, 0, 0) radians.
        animator =
            new CSceneNodeAnimatorRotation(now, core::quaternion(std::sin(0.15f), 0, 0, std::cos(0.15f)));
        break;
    case ESNAT_TEXTURE:
        animator = new CSceneNodeAnimatorTexture({}, 250, true, now);
        break;
    case ESNAT_DELETION:
        // The time is absolute on the scene clock: an animator made at 12000 is due at 17000.
        animator = new CSceneNodeAnimatorDelete(m_manager, now + 5000);
        break;
    case ESNAT_CAMERA_FPS:
    case ESNAT_CAMERA_MAYA:
        animator = createCameraAnimator(type, m_cursorControl);
        break;
    case ESNAT_COLLISION_RESPONSE:
        animator = new CSceneNodeAnimatorCollisionResponse(
            m_manager, nullptr, target, core::vector3df(30, 60, 30), core::vector3df(0, -100, 0),
            core::vector3df(0, 0, 0), 0.0005f);
        break;
    default:
        break;
    }
    // For an unsupported type the target is left as it was and null is returned.
    if (animator != nullptr && target != nullptr)
    {
        target->addAnimator(animator);
    }
    return animator;
}

ISceneNodeAnimator* CDefaultSceneNodeAnimatorFactory::createSceneNodeAnimator(const char* typeName,
                                                                              ISceneNode* target)
{
    return createSceneNodeAnimator(getTypeFromName(typeName), target);
}

std::uint32_t CDefaultSceneNodeAnimatorFactory::getCreatableSceneNodeAnimatorTypeCount() const
{
    // The number of names ahead of the closing null.
    return 9;
}

E_SCENE_NODE_ANIMATOR_TYPE CDefaultSceneNodeAnimatorFactory::getCreateableSceneNodeAnimatorType(
    std::uint32_t index) const
{
    // Relies on the enum values running from 0 to 8 in the order of the name table.
    return index < 9 ? static_cast<E_SCENE_NODE_ANIMATOR_TYPE>(index) : ESNAT_UNKNOWN;
}

const char* CDefaultSceneNodeAnimatorFactory::getCreateableSceneNodeAnimatorTypeName(std::uint32_t index) const
{
    // Index 9 would be the closing null and anything higher lies outside the array.
    return index < 9 ? SceneNodeAnimatorTypeNames[index] : nullptr;
}

const char*
CDefaultSceneNodeAnimatorFactory::getCreateableSceneNodeAnimatorTypeName(E_SCENE_NODE_ANIMATOR_TYPE type) const
{
    // Negative codes are refused before the cast, and codes of 9 or more by the overload taking an
    // index.
    return type >= 0 ? getCreateableSceneNodeAnimatorTypeName(static_cast<std::uint32_t>(type)) : nullptr;
}

E_SCENE_NODE_ANIMATOR_TYPE CDefaultSceneNodeAnimatorFactory::getTypeFromName(const char* name) const
{
    // The comparison is exact and case-sensitive. A null name ends the loop before its first step,
    // and an unmatched one ends it at the closing null.
    for (std::int32_t i = 0; name && SceneNodeAnimatorTypeNames[i]; ++i)
    {
        if (std::strcmp(SceneNodeAnimatorTypeNames[i], name) == 0)
        {
            return static_cast<E_SCENE_NODE_ANIMATOR_TYPE>(i);
        }
    }
    return ESNAT_UNKNOWN;
}

} // namespace travik::scene
