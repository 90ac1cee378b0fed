/*
 * Runs the frame cycle of a scene graph and keeps the objects it depends on alive. A frame goes
 * from update, which moves the clock and animates the tree, to drawAll, which sets up the camera,
 * walks the tree so that nodes can register for passes, and then renders and publishes the
 * counters. The walk, the culling tests and the statistics share per-frame counters that
 * finishFrame resets. Compilation reuses the same walk without culling, under a flag that nodes
 * can query. Nodes queued for deletion hold a reference until the queue is cleared, so they can be
 * queued in the middle of a walk.
 */
#include "engine/scene/CSceneManager.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CDefaultSceneNodeFactory.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMeshCache.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/ISceneNodeFactory.h"
#include "engine/scene/ISceneNodeWalks.h"
#include "engine/scene/IShadowReceiverTarget.h"
#include "engine/video/CBatchDriver.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace travik::scene
{

namespace
{

// Driver option switched from the "Allow_ZWrite_On_Transparent" parameter.
constexpr std::uint32_t TransparentZWriteOption = 0x80;
constexpr std::uint32_t DefaultShadowColor = 0x96000000;
// Byte capacities of the compile pass's append buffers: the device's batch
// buffer sizes.
constexpr std::uint32_t BatchVertexBufferSize = 0x200000;
constexpr std::uint32_t BatchIndexBufferSize = 0x40000;

// The scene time as the tree's millisecond clock; times before 0 read as 0.
std::uint32_t toTreeTime(float time)
{
    // The negated test also sends NaN to 0, which a plain time <= 0 would let through to the cast.
    if (!(time > 0.0f))
    {
        return 0;
    }
    // The limit becomes 4294967296.0f as a float, one more than the integer maximum, so equality
    // has to be caught too: converting a float outside the target range is undefined.
    if (time >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
    {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(time);
}

} // namespace

// The root has to exist before the collision manager and the factories, which receive this manager
// while it is still being constructed. m_root is a plain pointer whose single reference the
// destructor drops, unlike the members held by intrusive_ptr.
CSceneManager::CSceneManager(video::IVideoDriver* driver, io::IFileSystem* fileSystem,
                             gui::ICursorControl* cursorControl, IMeshCache* meshCache,
                             gui::IGUIEnvironment* guiEnvironment)
    : m_drawDriver(driver), m_driver(driver), m_fileSystem(fileSystem), m_guiEnvironment(guiEnvironment),
      m_cursorControl(cursorControl), m_parameters(adopt(new io::CAttributes(driver))),
      m_meshCache(meshCache != nullptr ? boost::intrusive_ptr<IMeshCache>(meshCache)
                                       : adopt<IMeshCache>(new CMeshCache(driver)))
{
    if (driver != nullptr)
    {
        // A batch driver exists exactly when a driver was given; setBatchBufferSizes relies on
        // this when it tests only m_driver.
        m_batchDriver = adopt(new video::CBatchDriver(BatchVertexBufferSize, BatchIndexBufferSize, driver));
        driver->setClearStencil(ShadowStencilClear);
    }
    m_root = new CSceneManagerRootNode();
    m_root->setSceneManager(this);
    m_collisionManager = adopt(new CSceneCollisionManager(this, driver));
    m_sceneNodeFactories.push_back(adopt<ISceneNodeFactory>(
        new CDefaultSceneNodeFactory(this, cursorControl, fileSystem)));
    m_animatorFactories.push_back(adopt<ISceneNodeAnimatorFactory>(
        new CDefaultSceneNodeAnimatorFactory(this, cursorControl)));
    if (DefaultMeshLoaderMaker != nullptr)
    {
        if (IMeshLoader* loader = DefaultMeshLoaderMaker(*this, fileSystem))
        {
            addExternalMeshLoader(loader);
            // The list took a reference of its own, so the one that came from the maker is given
            // back.
            loader->drop();
        }
    }
    setShadowColor(video::SColor(DefaultShadowColor));
}

CSceneManager::MeshLoaderMaker CSceneManager::DefaultMeshLoaderMaker = nullptr;

// Queued nodes, loaders, the camera reference and the collision manager are released while the
// root still exists; the root goes last.
CSceneManager::~CSceneManager()
{
    clearDeletionList();
    m_meshLoaders.clear();
    setActiveCamera(nullptr);
    m_collisionManager = nullptr;
    m_root->drop();
}

void CSceneManager::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addString("Name", m_root->getName(), false);
    out->addInt("Id", m_root->getID(), false);
    out->addColorf("AmbientLight", m_ambientLight, false);
}

// Only the name, id and ambient light come from the attributes. The rest of the root's state is
// set to neutral values: no offset, rotation or scaling, visible and not culled. The absolute
// position is updated after the setters so that it reflects them.
void CSceneManager::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    m_root->setName(in->getString("Name"));
    m_root->setID(in->getInt("Id"));
    m_ambientLight = in->getColorf("AmbientLight");
    m_root->setPosition(core::vector3df(0.0f, 0.0f, 0.0f));
    m_root->setRotation(core::quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    m_root->setScale(core::vector3df(1.0f, 1.0f, 1.0f));
    m_root->setVisible(true);
    m_root->setAutomaticCulling(EAC_OFF);
    m_root->setIsDebugObject(false);
    m_root->updateAbsolutePosition(false);
}

ISceneNode* CSceneManager::getRootSceneNode()
{
    return m_root;
}

io::IAttributes* CSceneManager::getParameters()
{
    return m_parameters.get();
}

std::uint32_t CSceneManager::getAnimationTime() const
{
    return toTreeTime(m_time);
}

void CSceneManager::update(float elapsedMs, bool timeOnly)
{
    // Comparing the bits makes this an exact match with the marker; any other value, negative ones
    // included, is added to the clock.
    if (std::bit_cast<std::uint32_t>(elapsedMs) == std::bit_cast<std::uint32_t>(TimerTime))
    {
        m_time = static_cast<float>(os::Timer::getTime());
    }
    else
    {
        m_time += elapsedMs;
    }
    const std::uint32_t time = toTreeTime(m_time);
    if (timeOnly)
    {
        m_root->onUpdateTime(time);
        return;
    }
    m_root->onAnimate(time);
}

// The camera is set up before the walk so that nodes can read this frame's camera position while
// they register.
void CSceneManager::drawAll(ISceneNode* start)
{
    drawInit(m_drawDriver);
    setupCamera();
    registerSceneNodes(start);
    finishFrame();
}

void CSceneManager::drawAll(const NodeList& starts)
{
    drawInit(m_drawDriver);
    setupCamera();
    registerSceneNodes(starts);
    finishFrame();
}

// Shadow receiver views are drawn before the passes, and renderLists ends by emptying the deletion
// queue, so queued nodes still exist for both. The counters are copied last to include culling
// tests made during drawing; they also contain whatever was counted since the previous frame
// ended, such as a compile walk.
void CSceneManager::finishFrame()
{
    drawShadowReceivers();
    renderLists(m_drawDriver);
    m_currentRenderPass = ESNRP_NONE;
    m_parameters->setAttribute("calls", static_cast<std::int32_t>(m_cullingCalls));
    m_parameters->setAttribute("culled", static_cast<std::int32_t>(m_culledNodes));
    m_parameters->setAttribute("traversed_nodes", static_cast<std::int32_t>(m_traversedNodes));
    m_cullingCalls = 0;
    m_culledNodes = 0;
    m_traversedNodes = 0;
}

// The driver passed here replaces m_drawDriver and stays in use for later frames. The option is
// read from the parameters on each call, so a changed parameter takes effect at the next frame.
void CSceneManager::drawInit(video::IVideoDriver* driver)
{
    m_drawDriver = driver;
    m_parameters->setAttribute("drawn", 0);
    driver->setOption(TransparentZWriteOption, m_parameters->getBool("Allow_ZWrite_On_Transparent"));
}

void CSceneManager::setupCamera()
{
    m_cameraPosition = core::vector3df(0.0f, 0.0f, 0.0f);
    if (m_activeCamera == nullptr)
    {
        return;
    }
    // The active camera registers here even if the walk never reaches it. Should the walk meet it
    // as well, the camera pass refuses the second entry. Its position is read afterwards, and
    // without a camera it stays at the origin.
    m_activeCamera->onRegisterSceneNode();
    m_cameraPosition = m_activeCamera->getAbsolutePosition();
}

// Shared by drawing and compilation, with Cull deciding at compile time whether isCulled is
// consulted. The start node is visited by hand because the stack only walks the children of nodes
// entered into it.
template <bool Cull> void CSceneManager::walk(ISceneNode* start)
{
    if (start == nullptr)
    {
        start = m_root;
    }
    ISceneNode::CChildWalkStack walk(true);
    const auto visit = [this, &walk](ISceneNode* node)
    {
        ++m_traversedNodes;
        // The parent is noted before registration, since onRegisterSceneNode may move or detach
        // the node.
        const ISceneNode* parent = node->getParent();
        // The order of the tests matters: an invisible node costs no culling test, and a culled
        // one never registers. Either way its whole subtree is skipped, though the node itself
        // counts as traversed.
        const bool descend = (node->getFlags() & ISceneNode::ESNF_VISIBLE) != 0 &&
                             !(Cull && isCulled(node)) && node->onRegisterSceneNode();
        // A node that left its place while it registered takes its subtree
        // with it.
        if (descend && node->getParent() == parent)
        {
            walk.enter(node);
        }
    };
    {
        // Keeps the start node alive through its own visit, even if registering it releases the
        // last other reference.
        detail::SHold<ISceneNode> hold(start);
        visit(start);
    }
    walk.run(visit, [](ISceneNode*) {});
}

void CSceneManager::registerSceneNodes(ISceneNode* start)
{
    walk<true>(start);
}

void CSceneManager::registerSceneNodes(const NodeList& starts)
{
    // Starts are walked in list order. A null entry stands for the root, an empty list registers
    // nothing, and a node below two of the starts is visited twice.
    for (ISceneNode* start : starts)
    {
        registerSceneNodes(start);
    }
}

void CSceneManager::registerSceneNodesCompile(ISceneNode* start)
{
    walk<false>(start);
}

void CSceneManager::registerSceneNodesCompile(const NodeList& starts)
{
    for (ISceneNode* start : starts)
    {
        registerSceneNodesCompile(start);
    }
}

CSceneManager::BatchCompileFunction CSceneManager::BatchCompiler = nullptr;

boost::intrusive_ptr<ISceneNode> CSceneManager::compile(ISceneNode* start, ISceneNode* batchNode,
                                                        bool skipPostCompile,
                                                        ISegmentCompileCallback* segmentCallback,
                                                        ISplitSegmentChoiceCallback* splitCallback,
                                                        const core::vector3d<float>& cellSize)
{
    // A null start becomes a list with one null entry, not an empty list, so it still stands for
    // the root.
    return compile(NodeList{start}, batchNode, skipPostCompile, segmentCallback, splitCallback, cellSize);
}

boost::intrusive_ptr<ISceneNode> CSceneManager::compile(ISceneNode* start, ISceneNode* batchNode,
                                                        bool skipPostCompile,
                                                        ISegmentCompileCallback* segmentCallback,
                                                        ISplitSegmentChoiceCallback* splitCallback,
                                                        std::uint32_t sizeLimit)
{
    return compile(NodeList{start}, batchNode, skipPostCompile, segmentCallback, splitCallback, sizeLimit);
}

boost::intrusive_ptr<ISceneNode> CSceneManager::compile(const NodeList& starts, ISceneNode* batchNode,
                                                        bool skipPostCompile,
                                                        ISegmentCompileCallback* segmentCallback,
                                                        ISplitSegmentChoiceCallback* splitCallback,
                                                        const core::vector3d<float>& cellSize)
{
    SBatchCompileOptions options;
    options.CellSize = cellSize;
    return compileInternal(starts, batchNode, skipPostCompile, segmentCallback, splitCallback, options);
}

boost::intrusive_ptr<ISceneNode> CSceneManager::compile(const NodeList& starts, ISceneNode* batchNode,
                                                        bool skipPostCompile,
                                                        ISegmentCompileCallback* segmentCallback,
                                                        ISplitSegmentChoiceCallback* splitCallback,
                                                        std::uint32_t sizeLimit)
{
    SBatchCompileOptions options;
    options.ClusterVertexBytes = sizeLimit;
    // The flag, not a nonzero budget, selects this way of cutting, so a sizeLimit of 0 does not
    // fall back to grid cells.
    options.UseClusterBudget = true;
    return compileInternal(starts, batchNode, skipPostCompile, segmentCallback, splitCallback, options);
}

boost::intrusive_ptr<ISceneNode> CSceneManager::compileInternal(const NodeList& starts, ISceneNode* batchNode,
                                                                bool skipPostCompile,
                                                                ISegmentCompileCallback* segmentCallback,
                                                                ISplitSegmentChoiceCallback* splitCallback,
                                                                const SBatchCompileOptions& options)
{
    if (BatchCompiler == nullptr)
    {
        os::Printer::log("No batch compiler installed: nothing compiled", ELL_WARNING);
        return nullptr;
    }
    // Held for the drawing too, not only the registration walk: mesh nodes
    // draw their transparent buffers in the solid pass only while compiling,
    // so transparent geometry joins the batches.
    const bool setHere = !m_compiling;
    m_compiling = true;
    boost::intrusive_ptr<ISceneNode> node =
        BatchCompiler(*this, starts, batchNode, skipPostCompile, segmentCallback, splitCallback, options);
    if (setHere)
    {
        m_compiling = false;
    }
    return node;
}

bool CSceneManager::isCulled(const ISceneNode* node)
{
    // These cases return before the bounding box is transformed and before anything is counted.
    // setCullingEnabled acts only here; the overload that takes a box ignores it.
    if (!m_cullingEnabled || m_activeCamera == nullptr || node->getAutomaticCulling() == EAC_OFF)
    {
        return false;
    }
    return isCulled(node->getTransformedBoundingBox(), node->getAutomaticCulling());
}

bool CSceneManager::isCulled(const core::aabbox3d<float>& box, E_CULLING_TYPE culling)
{
    if (m_activeCamera == nullptr || culling == EAC_OFF)
    {
        return false;
    }
    // Counted after the early returns, so "calls" gives the number of real frustum tests.
    ++m_cullingCalls;
    const SViewFrustum& frustum = *m_activeCamera->getViewFrustum();
    bool culled = false;
    switch (culling)
    {
    case EAC_BOX:
        culled = frustum.isOutsideBox(box);
        break;
    case EAC_FRUSTUM_BOX:
        // The cheap test against the frustum's bounding box goes first. A box that passes may
        // still lie outside a slanted side, so the planes are tried until one rejects it.
        culled = frustum.isOutsideBox(box);
        for (int plane = 0; !culled && plane < SViewFrustum::VF_PLANE_COUNT; ++plane)
        {
            culled = frustum.isOutsidePlane(box, static_cast<SViewFrustum::VFPLANES>(plane));
        }
        break;
    case EAC_FRUSTUM_BOX_3_PLANES:
        culled = !frustum.intersects3(box);
        break;
    // Other culling types count as a test but keep the node.
    default:
        break;
    }
    if (culled)
    {
        ++m_culledNodes;
    }
    return culled;
}

void CSceneManager::setActiveCamera(ICameraSceneNode* camera)
{
    if (camera == m_activeCamera)
    {
        return;
    }
    // The new camera is grabbed before the old one is dropped, because the old camera's release
    // could take the last other reference to the new one with it. The manager holds one reference
    // to the active camera.
    if (camera != nullptr)
    {
        camera->grab();
    }
    if (m_activeCamera != nullptr)
    {
        m_activeCamera->drop();
    }
    m_activeCamera = camera;
    notifyVisibilityChanged();
}

bool CSceneManager::postEventFromUser(const SEvent& event)
{
    return m_activeCamera != nullptr && m_activeCamera->onEvent(event);
}

// A change of hierarchy can also change what is visible, so both flags are raised. They stay up
// until clearChangeFlags is called.
void CSceneManager::notifyHierarchyChanged()
{
    m_hierarchyChanged = true;
    m_visibilityChanged = true;
}

void CSceneManager::clearChangeFlags()
{
    m_hierarchyChanged = false;
    m_visibilityChanged = false;
}

// Returns the previous pass so that a caller can switch temporarily and then restore it.
E_SCENE_NODE_RENDER_PASS CSceneManager::setSceneNodeRenderPass(E_SCENE_NODE_RENDER_PASS pass)
{
    const E_SCENE_NODE_RENDER_PASS previous = m_currentRenderPass;
    m_currentRenderPass = pass;
    return previous;
}

// The four entries are the corner colours handed to drawShadowQuad. Setting them alike gives a
// flat shade and lets getShadowColor answer with the first.
void CSceneManager::setShadowColor(video::SColor color)
{
    std::fill(std::begin(m_shadowColors), std::end(m_shadowColors), color);
}

void CSceneManager::registerSceneNodeFactory(ISceneNodeFactory* factory)
{
    if (factory != nullptr)
    {
        m_sceneNodeFactories.emplace_back(factory);
    }
}

void CSceneManager::registerSceneNodeAnimatorFactory(ISceneNodeAnimatorFactory* factory)
{
    if (factory != nullptr)
    {
        m_animatorFactories.emplace_back(factory);
    }
}

void CSceneManager::addToDeletionQueue(ISceneNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    // Each entry carries its own reference. A node queued twice is therefore still alive when its
    // second entry is processed.
    node->grab();
    m_deletionList.push_back(node);
}

void CSceneManager::clearDeletionList()
{
    // Taken out first: a node's removal may queue further nodes, which wait
    // for the next frame.
    std::vector<ISceneNode*> queued;
    queued.swap(m_deletionList);
    for (ISceneNode* node : queued)
    {
        // Removal comes before the drop: the queue's reference keeps the node valid while its
        // parent lets go of it.
        node->remove();
        node->drop();
    }
}

// The root itself remains. The active camera and the deletion queue are not reset here, and their
// references keep those nodes alive.
void CSceneManager::clear()
{
    m_root->removeAll();
    m_shadowReceiverTargets.clear();
}

// The caller receives the new manager's initial reference. Scene time, ambient light, shadow
// colour, active camera, parameters and added factories or loaders are not carried over; they
// start as the constructor leaves them.
CSceneManager* CSceneManager::createNewSceneManager(bool cloneContent)
{
    auto* manager = new CSceneManager(m_drawDriver, m_fileSystem.get(), m_cursorControl, m_meshCache.get(),
                                      m_guiEnvironment);
    if (m_batchDriver != nullptr)
    {
        // The constructor used the default capacities, so the sizes set on this manager are passed
        // on.
        manager->setBatchBufferSizes(m_batchDriver->VertexCapacity, m_batchDriver->IndexCapacity);
    }
    if (!cloneContent)
    {
        return manager;
    }
    auto* root = static_cast<CSceneManagerRootNode*>(m_root->clone());
    // The clone replaces the empty root made by the constructor, which is dropped first to release
    // its only owning reference. The clone must then be pointed at the new manager.
    manager->m_root->drop();
    manager->m_root = root;
    root->setSceneManager(manager);
    return manager;
}

void CSceneManager::setBatchBufferSizes(std::uint32_t vertexBytes, std::uint32_t indexBytes)
{
    // The null test has to come first, as there is no batch driver to compare with when m_driver
    // is null. Equal sizes keep the present one. Otherwise it is replaced, so a pointer obtained
    // earlier from getBatchDriver should not be kept across this call.
    if (m_driver == nullptr ||
        (m_batchDriver->VertexCapacity == vertexBytes && m_batchDriver->IndexCapacity == indexBytes))
    {
        return;
    }
    m_batchDriver = adopt(new video::CBatchDriver(vertexBytes, indexBytes, m_driver.get()));
}

// Appending matters, since getMesh asks the last loader first: a loader added later takes
// precedence over the default one.
void CSceneManager::addExternalMeshLoader(IMeshLoader* loader)
{
    if (loader != nullptr)
    {
        m_meshLoaders.emplace_back(loader);
    }
}

} // namespace travik::scene
