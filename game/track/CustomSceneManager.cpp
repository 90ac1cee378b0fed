/*
 * Draws a scene in two depth ranges, using six render lists of the game's own beside the engine's.
 * drawAll splits the view at a cut distance, refills the lists by walking the scene on alternate
 * draws or as soon as the scene has changed, then draws far range, near range and lens flares in
 * that order. registerNodeForRendering spreads what the nodes hand in over the lists, which stay
 * filled after a draw so that the next one can reuse them. Culling relies on the frustums
 * updateRanges builds, so that call has to come before the walk.
 */
#include "game/track/CustomSceneManager.h"

#include "engine/core/heapsort.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNodeWalks.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "game/base/DeviceConfig.h"

namespace
{

// A layer argument of this value asks for the node's own rendering layer; other values, 0
// included, are stored as given.
constexpr std::int32_t OwnLayer = 0x7FFFFFFF;

// Heapsort does not preserve the order of registration, so nothing may rely on the order of
// entries that compare equal.
template <class Entry> void sortEntries(std::vector<Entry>& list)
{
    if (list.size() > 1)
    {
        travik::core::heapsort(list.data(), static_cast<int>(list.size()));
    }
}

} // namespace

// Alternates between 0 and 1 from draw to draw, and the lists are refilled on 0. It is static, so
// several managers would share one count.
int CustomSceneManager::RegisterFrame = 0;
// These two switches skip the drawing of the base class's solid and transparent lists.
// Registration and sorting go on regardless, so switching back on works from the next draw.
bool CustomSceneManager::EnableSolidRoadNodes = true;
bool CustomSceneManager::EnableTransparentRoadNodes = true;

CustomSceneManager::CustomSceneManager(travik::video::IVideoDriver* driver, travik::io::IFileSystem* fileSystem,
                                       travik::gui::ICursorControl* cursorControl,
                                       travik::scene::IMeshCache* meshCache,
                                       travik::gui::IGUIEnvironment* guiEnvironment)
    : CSceneManager(driver, fileSystem, cursorControl, meshCache, guiEnvironment)
{
    if (driver != nullptr)
    {
        driver->setClearStencil(127);
    }
}

CustomSceneManager::~CustomSceneManager() = default;

CustomSceneManager::SolidList& CustomSceneManager::getGameSolidList(std::uint32_t pass)
{
    switch (pass)
    {
    case GAME_PASS_LEVEL:
        return m_pass9;
    case GAME_PASS_CAR_SHADOW:
        return m_pass10;
    case GAME_PASS_LOW_RES:
        return m_pass11;
    // Passes not named above share this list with the shadow meshes that are registered while
    // compiling.
    default:
        return m_pass12;
    }
}

CustomSceneManager::TransparentList& CustomSceneManager::getGameTransparentList(std::uint32_t pass)
{
    return pass == GAME_PASS_LENS_FLARE ? m_pass14 : m_pass13;
}

void CustomSceneManager::addGameSolid(SolidList& list, travik::scene::ISceneNode* node,
                                      const boost::intrusive_ptr<travik::video::CMaterial>& material,
                                      void* renderData, std::int32_t layer)
{
    list.emplace_back(node, renderData, material, layer == OwnLayer ? node->getRenderingLayer() : layer);
}

bool CustomSceneManager::registerNodeForRendering(travik::scene::ISceneNode* node,
                                                  const boost::intrusive_ptr<travik::video::CMaterial>& material,
                                                  void* renderData, travik::scene::E_SCENE_NODE_RENDER_PASS pass,
                                                  const travik::core::vector3df* position, std::int32_t layer)
{
    const auto gamePass = static_cast<std::uint32_t>(pass);
    // Passes outside the game's own range go to the base class's lists. Through the unsigned cast
    // a negative pass becomes a huge number and takes this way too.
    if (gamePass < GAME_PASS_LEVEL || gamePass > GAME_PASS_LENS_FLARE)
    {
        return CSceneManager::registerNodeForRendering(node, material, renderData, pass, position, layer);
    }
    // While compiling, a shadow mesh is stored as a solid entry without a distance; otherwise it
    // goes below into a transparent list, which drawAll draws after the solid one.
    if (gamePass == GAME_PASS_SHADOW_MESH && isCompiling())
    {
        addGameSolid(m_pass12, node, material, renderData, layer);
        return true;
    }
    if (gamePass == GAME_PASS_SHADOW_MESH || gamePass == GAME_PASS_LENS_FLARE)
    {
        const travik::core::vector3df place = position != nullptr ? *position : node->getAbsolutePosition();
        travik::scene::render_lists::STransparentNodeEntry entry;
        entry.Node = node;
        entry.RenderData = renderData;
        entry.Material = material;
        entry.Layer = layer == OwnLayer ? node->getRenderingLayer() : layer;
        // The distance is squared, so the node's camera offset counts in squared units: a node 10
        // units away with an offset of 21 gets 121, as if it stood 11 units away.
        entry.Distance = place.getDistanceFromSQ(getCameraPosition()) + node->getCameraOffset();
        getGameTransparentList(gamePass).push_back(std::move(entry));
        return true;
    }
    addGameSolid(getGameSolidList(gamePass), node, material, renderData, layer);
    return true;
}

const travik::scene::SViewFrustum& CustomSceneManager::getViewFrustum(int cullType) const
{
    // A cull type other than the far range, known or not, gets the near frustum.
    return cullType == CULL_FAR_RANGE ? m_farFrustum : m_nearFrustum;
}

bool CustomSceneManager::isCulledCustom(const travik::scene::ISceneNode* node, int cullType) const
{
    if (!isCullingEnabled())
    {
        return false;
    }
    const travik::scene::SViewFrustum& frustum = getViewFrustum(cullType);
    const travik::core::aabbox3d<float>& box = node->getTransformedBoundingBox();
    // The culling mode is compared as a whole number, not tested bit by bit: a combination such as
    // 3 matches no case and leaves the node unculled.
    switch (static_cast<int>(node->getAutomaticCulling()))
    {
    case 1:
        return frustum.isOutsideBox(box);
    case 2:
        if (frustum.isOutsideBox(box))
        {
            return true;
        }
        // The whole-box test did not reject the box, so the planes are tried one at a time; lying
        // outside a single one is enough to cull.
        for (int plane = 0; plane < travik::scene::SViewFrustum::VF_PLANE_COUNT; ++plane)
        {
            if (frustum.isOutsidePlane(box, static_cast<travik::scene::SViewFrustum::VFPLANES>(plane)))
            {
                return true;
            }
        }
        return false;
    case 8:
        return !frustum.intersects3(box);
    default:
        return false;
    }
}

// Walks the tree from start, or from the root when start is null. A node that is hidden, culled or
// returns false from onRegisterSceneNode shuts out its whole subtree, so children are not asked on
// their own.
void CustomSceneManager::registerSceneNodes(travik::scene::ISceneNode* start)
{
    if (start == nullptr)
    {
        start = getRootSceneNode();
    }
    travik::scene::ISceneNode::CChildWalkStack walk(true);
    const auto visit = [this, &walk](travik::scene::ISceneNode* node)
    {
        // Read before the node registers, because registering may give it another parent; the
        // comparison below needs the old one.
        const travik::scene::ISceneNode* parent = node->getParent();
        // The order matters: a hidden node is not measured against the frustum, and a culled one
        // does not get its onRegisterSceneNode call.
        const bool descend = (node->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0 &&
                             !isCulledCustom(node, CULL_NEAR_RANGE) && node->onRegisterSceneNode();
        // A node that moved while it registered takes its subtree with it.
        if (descend && node->getParent() == parent)
        {
            walk.enter(node);
        }
    };
    {
        // Holds the start node through its own visit, since its registration code may change the
        // tree it hangs in.
        travik::scene::detail::SHold<travik::scene::ISceneNode> hold(start);
        visit(start);
    }
    walk.run(visit, [](travik::scene::ISceneNode*) {});
}

void CustomSceneManager::renderCustomList(travik::scene::E_SCENE_NODE_RENDER_PASS pass, UnsortedList& list,
                                          bool clear)
{
    setSceneNodeRenderPass(pass);
    // Indexed afresh at every step: a node's render may add entries.
    const std::size_t count = list.size();
    // The count was fixed before the loop, so entries added by a render wait for a later pass over
    // the list. A render must not remove entries, or the index would run past the end.
    for (std::size_t i = 0; i < count; ++i)
    {
        const travik::scene::render_lists::SRenderedNode current{list[i].Node, list[i].RenderData, 0};
        const travik::scene::render_lists::SRenderedNode next =
            i + 1 < count ? travik::scene::render_lists::SRenderedNode{list[i + 1].Node, list[i + 1].RenderData, 0}
                          : travik::scene::render_lists::SRenderedNode{};
        setRenderedNodes(current, next);
        if (current.Node != nullptr)
        {
            current.Node->render(current.RenderData);
        }
    }
    setRenderedNodes({}, {});
    if (clear)
    {
        list.clear();
    }
}

void CustomSceneManager::ClearRenderList()
{
    cameraList().clear();
    skyBoxList().clear();
    lightList().clear();
    solidList().clear();
    transparentList().clear();
    clearShadowAndRenderDataLists();
    m_pass9.clear();
    m_pass10.clear();
    m_pass11.clear();
    m_pass12.clear();
    m_pass13.clear();
    m_pass14.clear();
}

// Splits the camera's depth at the cut and builds a projection and a frustum for both parts. The
// active camera must exist; drawAll checks that first.
void CustomSceneManager::updateRanges()
{
    travik::scene::ICameraSceneNode* camera = getActiveCamera();
    m_lodComplement = 1.0f - DeviceConfig::s_GameplayFactorLOD;
    const float nearValue = camera->getNearValue();
    const float farValue = camera->getFarValue();
    // With near 1, far 1001 and a LOD factor of 0.25 the complement is 0.75 and the cut lies at
    // 751. A larger factor pulls the cut closer and gives the far range more of the depth.
    const float cut = nearValue + (farValue - nearValue) * m_lodComplement;
    const travik::core::matrix4& view = camera->getViewMatrix();

    // The far range starts a little before the cut, so that the two ranges overlap and leave no
    // gap at the seam.
    m_farProjection = travik::core::buildProjectionMatrixPerspectiveFov(
        camera->getFOV(), camera->getAspectRatio(), cut - FarRangeOverlap, farValue);
    m_farViewProjection = m_farProjection * view;
    m_farFrustum = *camera->getViewFrustum();
    m_farFrustum.setFrom(m_farViewProjection);

    m_nearProjection =
        travik::core::buildProjectionMatrixPerspectiveFov(camera->getFOV(), camera->getAspectRatio(), nearValue, cut);
    m_nearViewProjection = m_nearProjection * view;
    m_nearFrustum = *camera->getViewFrustum();
    m_nearFrustum.setFrom(m_nearViewProjection);
}

void CustomSceneManager::registerFrame(travik::scene::ISceneNode* node, bool registerLights)
{
    // Without this the entries of the previous walk would stay in the lists and be drawn a second
    // time.
    ClearRenderList();
    registerSceneNodes(node);
    if (registerLights)
    {
        std::vector<travik::scene::ISceneNode*, travik::core::SAllocator<travik::scene::ISceneNode*>> lights;
        // Lights are collected from the root, not from the given node, so that lights elsewhere in
        // the scene reach a subtree drawn by itself.
        getSceneNodesFromType(travik::scene::ESNT_LIGHT, lights, getRootSceneNode());
        for (travik::scene::ISceneNode* light : lights)
        {
            registerSceneNodes(light);
        }
    }
    sortEntries(m_pass11);
    sortEntries(lightList());
    sortEntries(m_pass9);
    sortEntries(m_pass10);
    sortEntries(m_pass12);
    sortEntries(m_pass13);
    sortEntries(solidList());
    sortEntries(transparentList());
    sortEntries(m_pass14);
}

void CustomSceneManager::drawAll(travik::scene::ISceneNode* node, bool keepDepth, bool registerLights)
{
    travik::video::IVideoDriver* driver = getVideoDriver();
    travik::scene::ICameraSceneNode* camera = getActiveCamera();
    if (driver == nullptr || camera == nullptr)
    {
        return;
    }
    drawInit(driver);
    setupCamera();
    updateRanges();

    // From 1 the count drops to 0 and this draw registers; from 0 it goes to 1 and this draw
    // reuses the lists.
    RegisterFrame = RegisterFrame == 0 ? 1 : RegisterFrame - 1;
    if (hasHierarchyChanged() || hasVisibilityChanged())
    {
        RegisterFrame = 0;
        // Cleared before the walk, so that a change made while nodes register still counts at the
        // next draw.
        clearChangeFlags();
    }
    if (RegisterFrame == 0)
    {
        registerFrame(node, registerLights);
    }

    renderCustomList(travik::scene::ESNRP_CAMERA, cameraList(), false);
    renderCustomList(travik::scene::ESNRP_SKY_BOX, skyBoxList(), false);

    // The low-resolution list goes first, under the far projection, so that the near range is
    // painted over it.
    driver->setTransform(travik::video::ETS_PROJECTION, m_farProjection);
    renderListAutoBatching(travik::scene::ESNRP_SOLID, m_pass11, false, false);
    // Depth written under the far projection is on another scale than the near one's, so the two
    // should not be compared unless the caller asks to keep it.
    if (!keepDepth)
    {
        driver->clearBuffers(2);
    }

    driver->setTransform(travik::video::ETS_PROJECTION, m_nearProjection);
    // The light nodes rendered below supply the driver's lights afresh; left in place, those of
    // the last draw would pile up.
    driver->deleteAllDynamicLights();
    const std::uint16_t ambient = driver->getSceneAmbientLightId();
    if (ambient != 0xFFFF)
    {
        driver->getGlobalMaterialParameterManager()->setParameter(ambient, 0u, getAmbientLight());
    }
    auto& lights = lightList();
    // The list was sorted at registration, so the cut drops its tail: of 12 lights with a limit of
    // 8 the first 8 stay, also for a following draw that reuses the list.
    if (lights.size() > driver->getMaxDynamicLights())
    {
        lights.resize(driver->getMaxDynamicLights());
    }
    setSceneNodeRenderPass(travik::scene::ESNRP_LIGHT);
    for (std::size_t i = 0; i < lights.size(); ++i)
    {
        const travik::scene::render_lists::SRenderedNode current{lights[i].Node, lights[i].RenderData, 0};
        const travik::scene::render_lists::SRenderedNode next =
            i + 1 < lights.size()
                ? travik::scene::render_lists::SRenderedNode{lights[i + 1].Node, lights[i + 1].RenderData, 0}
                : travik::scene::render_lists::SRenderedNode{};
        setRenderedNodes(current, next);
        if (current.Node != nullptr)
        {
            current.Node->render(current.RenderData);
        }
    }
    setRenderedNodes({}, {});

    renderListAutoBatching(travik::scene::ESNRP_SOLID, m_pass9, false, false);
    // Car shadows are stored as solid entries but drawn in the transparent pass, after the level
    // they fall on.
    renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, m_pass10, false, false);
    renderListAutoBatching(travik::scene::ESNRP_SOLID, m_pass12, false, false);
    renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, m_pass13, false, false);
    if (EnableSolidRoadNodes)
    {
        renderListAutoBatching(travik::scene::ESNRP_SOLID, solidList(), false, false);
    }
    if (EnableTransparentRoadNodes)
    {
        renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, transparentList(), false, false);
    }

    // Lens flares get a projection without a far plane, so that neither the cut nor the camera's
    // far value clips them.
    driver->setTransform(travik::video::ETS_PROJECTION,
                         travik::core::buildProjectionMatrixPerspectiveFovInfinity(
                             camera->getFOV(), camera->getAspectRatio(), camera->getNearValue()));
    renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, m_pass14, false, false);

    // Nodes queued for deletion are let go after the last list is drawn, as the lists above still
    // point to nodes.
    clearDeletionList();
    setSceneNodeRenderPass(travik::scene::ESNRP_NONE);
}
