/*
 * Builds, sorts and draws the frame's render lists, adding lists for the game's own passes to
 * those of the engine's scene manager. drawAll sets up the camera, splits its depth range in two,
 * refills the lists when due through registerFrame, where visible nodes call back into
 * registerNodeForRendering, and then draws the lists in a fixed order. The lists outlive the
 * frame, so one frame may draw what an earlier one registered. The compile overloads start from
 * emptied lists and afterwards give the batched meshes their source materials back.
 */
#include "game/fx/CustomSceneManager.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/heapsort.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNodeWalks.h"
#include "engine/video/CBatchDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "game/base/AppHost.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/CMinimapManager.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/TrailManager.h"
#include "game/level/SceneHelper.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

// Stands for "use the node's own rendering layer" in the registration calls, so this largest
// 32-bit value cannot be asked for as a real layer.
constexpr std::int32_t OwnLayer = 0x7FFFFFFF;

// Heapsort is not stable: entries that compare equal may leave in another order than they were
// registered in.
template <class Entry> void sortEntries(std::vector<Entry>& list)
{
    if (list.size() > 1)
    {
        travik::core::heapsort(list.data(), static_cast<int>(list.size()));
    }
}

// Streams over one client-memory array that draws read as it stands.
template <class Vertex, std::size_t N>
boost::intrusive_ptr<travik::video::CVertexStreams> streamsOver(travik::video::IVideoDriver* driver,
                                                                Vertex (&vertices)[N], bool withNormal)
{
    using namespace travik::video;
    // The buffer wraps the caller's array, so the array must live as long as the streams. The draw
    // functions rewrite the vertices in place before each draw.
    const boost::intrusive_ptr<IBuffer> buffer =
        driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, sizeof vertices, vertices, false);
    constexpr auto stride = static_cast<std::uint16_t>(sizeof(Vertex));
    // Byte offsets within one vertex: position at 0, texture coordinates at 12, normal at 20 and
    // colour in the last four bytes. With a normal the stride is 36 and the colour sits at 32;
    // without one the stride is 24 and the colour sits at 20, which is why the normal record must
    // then be left out.
    const SVertexStreamData records[] = {{buffer, 0, EVAVT_FLOAT, 3, stride},
                                         {buffer, 20, EVAVT_FLOAT, 3, stride},
                                         {buffer, 12, EVAVT_FLOAT, 2, stride},
                                         {buffer, stride - 4u, EVAVT_UBYTE, 4, stride}};
    std::vector<SVertexStreamData> ordered;
    std::uint32_t mask = 0;
    // Streams in attribute order: position, normal (when there is one),
    // first texture coordinates, first colour.
    const E_VERTEX_ATTRIBUTE attributes[] = {EVA_POSITION, EVA_NORMAL, EVA_TEXCOORD0, EVA_COLOR0};
    std::vector<std::pair<E_VERTEX_ATTRIBUTE, SVertexStreamData>> byAttribute;
    for (int i = 0; i < 4; ++i)
    {
        if (attributes[i] == EVA_NORMAL && !withNormal)
        {
            continue;
        }
        byAttribute.emplace_back(attributes[i], records[i]);
        mask |= 1u << attributes[i];
    }
    // The mask tells which attributes are present but not in which order the records come, so the
    // records are put in ascending attribute order, whatever the enum values are.
    std::sort(byAttribute.begin(), byAttribute.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : byAttribute)
    {
        ordered.push_back(entry.second);
    }
    boost::intrusive_ptr<CVertexStreams> streams = CVertexStreams::allocate(mask);
    streams->setupStreams(ordered.data(), mask, false);
    streams->updateHomogeneityInternal(true);
    streams->VertexCount = static_cast<std::uint32_t>(N);
    return streams;
}

// A strip of n vertices makes n - 2 triangles: 4 give a quad and 3 a single triangle. With no
// indices in use, the index count carries the number of vertices.
travik::video::CPrimitiveStream unindexedStrip(std::uint32_t count)
{
    travik::video::CPrimitiveStream primitives;
    primitives.IndexCount = count;
    primitives.VertexEnd = count;
    primitives.IndexType = static_cast<travik::video::E_INDEX_TYPE>(255);
    primitives.PrimitiveType = travik::video::EPT_TRIANGLE_STRIP;
    return primitives;
}

} // namespace

// Zero means that the current frame rebuilds the render lists. It is static, so all managers share
// one countdown, and drawCarPreview sets it as well as drawAll.
int CustomSceneManager::RegisterFrame = 0;
bool CustomSceneManager::EnableTrails = true;
// Asked once in each drawAll whether a car should be shown over the finished scene. Null means no
// preview.
bool (*CustomSceneManager::s_carPreview)(SCarPreview& preview) = nullptr;
bool CustomSceneManager::EnableSolidRoadNodes = true;
bool CustomSceneManager::EnableTransparentRoadNodes = true;

CustomSceneManager::CustomSceneManager(travik::video::IVideoDriver* driver,
                                       travik::io::IFileSystem* fileSystem,
                                       travik::gui::ICursorControl* cursorControl,
                                       travik::scene::IMeshCache* meshCache,
                                       travik::gui::IGUIEnvironment* guiEnvironment)
    : CSceneManager(driver, fileSystem, cursorControl, meshCache, guiEnvironment),
      m_trailManager(std::make_unique<TrailManager>(this))
{
    const travik::video::SColor shade(0, 0, 0, 128);
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        // Corners run from -1 to 1 and texture coordinates from 0 to 1, so (-1, 1) gets (0, 1).
        // The order is that of a triangle strip, two corners on one side and then two on the
        // other.
        m_screenQuad[i] = {corners[i][0],           corners[i][1],           0.0f,
                           (corners[i][0] + 1) / 2, (corners[i][1] + 1) / 2, shade};
        // Only the upward normal (0, 1, 0) set here lasts; position and colour are written anew by
        // each draw.
        m_worldQuad[i] = {0, 0, 0, 0, 0, 0, 1, 0, shade};
    }
    for (SWorldVertex& vertex : m_triangle)
    {
        vertex = {0, 0, 0, 0, 0, 0, 1, 0, shade};
    }
    // Without a driver the streams stay null, and the draw functions below test for that and
    // return.
    if (driver != nullptr)
    {
        driver->setClearStencil(127);
        m_screenQuadStreams = streamsOver(driver, m_screenQuad, false);
        m_worldQuadStreams = streamsOver(driver, m_worldQuad, true);
        m_triangleStreams = streamsOver(driver, m_triangle, true);
    }
}

// Draws with an identity world matrix, so the vertices count as world coordinates. The caller must
// have set view and projection already. The world transform is left at identity.
void CustomSceneManager::drawTopView(const boost::intrusive_ptr<travik::video::CMaterial>& material,
                                     const travik::video::CVertexStreams& streams, std::uint32_t vertexCount)
{
    travik::video::IVideoDriver* driver = getVideoDriver();
    driver->setMaterial(material, material != nullptr ? material->getTechnique() : 255, nullptr);
    driver->setTransform(travik::video::ETS_WORLD, travik::core::matrix4());
    driver->draw(streams, unindexedStrip(vertexCount), nullptr, nullptr);
}

// Looks straight down from a height of 10 with +z as up. The quad at y = 0 spans 200 units each
// way against a view of 10 by 10, so it covers the whole screen with much to spare. The
// projection, view and world transforms are not put back, so whoever draws next must set its own.
void CustomSceneManager::drawFullScreenQuad(travik::video::SColor color)
{
    travik::video::IVideoDriver* driver = getVideoDriver();
    if (driver == nullptr || m_worldQuadStreams == nullptr)
    {
        return;
    }
    driver->setTransform(travik::video::ETS_PROJECTION,
                         travik::core::buildProjectionMatrixOrtho(10.0f, 10.0f, 1.0f, 100.0f));
    driver->setTransform(travik::video::ETS_VIEW,
                         travik::core::buildCameraLookAtMatrix(travik::core::vector3df(0, 10, 0),
                                                               travik::core::vector3df(0, 0, 0),
                                                               travik::core::vector3df(0, 0, 1)));
    const float corners[4][2] = {{100, -100}, {-100, -100}, {100, 100}, {-100, 100}};
    for (int i = 0; i < 4; ++i)
    {
        m_worldQuad[i].x = corners[i][0];
        m_worldQuad[i].y = 0.0f;
        m_worldQuad[i].z = corners[i][1];
        m_worldQuad[i].color = color;
    }
    // Made at the first call and kept, so later calls reuse one material instance.
    if (m_quadMaterial == nullptr)
    {
        m_quadMaterial = driver->getMaterialRendererManager()->createMaterialInstance(
            travik::video::EMT_UNLIT_NON_TEXTURED_BLEND);
    }
    drawTopView(m_quadMaterial, *m_worldQuadStreams, 4);
}

// Takes four colours, one per corner, in the order (-1, -1), (-1, 1), (1, -1), (1, 1). The corners
// are already in clip space, hence the three identity matrices, and the caller's transforms are
// put back afterwards. No material is set here: the quad draws with the one the driver has at the
// time, so the caller must choose it first.
void CustomSceneManager::drawFullScreenQuad(const travik::video::SColor* colors)
{
    travik::video::IVideoDriver* driver = getVideoDriver();
    if (driver == nullptr || m_screenQuadStreams == nullptr || colors == nullptr)
    {
        return;
    }
    const travik::core::matrix4 world = driver->getTransform(travik::video::ETS_WORLD);
    const travik::core::matrix4 view = driver->getTransform(travik::video::ETS_VIEW);
    const travik::core::matrix4 projection = driver->getTransform(travik::video::ETS_PROJECTION);
    const travik::core::matrix4 identity;
    driver->setTransform(travik::video::ETS_WORLD, identity);
    driver->setTransform(travik::video::ETS_VIEW, identity);
    driver->setTransform(travik::video::ETS_PROJECTION, identity);
    for (int i = 0; i < 4; ++i)
    {
        m_screenQuad[i].color = colors[i];
    }
    driver->draw(*m_screenQuadStreams, unindexedStrip(4), nullptr, nullptr);
    driver->setTransform(travik::video::ETS_WORLD, world);
    driver->setTransform(travik::video::ETS_VIEW, view);
    driver->setTransform(travik::video::ETS_PROJECTION, projection);
}

// The view is 480 by 320 units around the origin, so its edges lie at 240 and 160. The right angle
// sits at (240, 160), exactly in one corner of the view, with legs of 20 units. Like the
// single-colour quad, it leaves its transforms set.
void CustomSceneManager::draw2DTriangle(travik::video::SColor color)
{
    travik::video::IVideoDriver* driver = getVideoDriver();
    if (driver == nullptr || m_triangleStreams == nullptr)
    {
        return;
    }
    driver->setTransform(travik::video::ETS_PROJECTION,
                         travik::core::buildProjectionMatrixOrtho(480.0f, 320.0f, 1.0f, 10.0f));
    driver->setTransform(travik::video::ETS_VIEW,
                         travik::core::buildCameraLookAtMatrix(travik::core::vector3df(0, 10, 0),
                                                               travik::core::vector3df(0, 0, 0),
                                                               travik::core::vector3df(0, 0, 1)));
    const float corners[3][2] = {{240, 140}, {220, 160}, {240, 160}};
    for (int i = 0; i < 3; ++i)
    {
        m_triangle[i].x = corners[i][0];
        m_triangle[i].y = 0.0f;
        m_triangle[i].z = corners[i][1];
        m_triangle[i].color = color;
    }
    const boost::intrusive_ptr<travik::video::CMaterial> material =
        driver->getMaterialRendererManager()->createMaterialInstance(
            travik::video::EMT_UNLIT_NON_TEXTURED_BLEND);
    drawTopView(material, *m_triangleStreams, 3);
}

CustomSceneManager::~CustomSceneManager()
{
    // The trails may still hold textures and buffers of the driver.
    m_trailManager.reset();
}

// Any pass not named here gets the list of pass 12, so callers must sort out the transparent and
// engine passes first, as registerNodeForRendering does.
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
    default:
        return m_pass12;
    }
}

CustomSceneManager::TransparentList& CustomSceneManager::getGameTransparentList(std::uint32_t pass)
{
    return pass == GAME_PASS_LENS_FLARE ? m_pass14 : m_pass13;
}

// The node's own layer is read now, at registration. A later change of layer shows only once the
// lists are rebuilt.
void CustomSceneManager::addGameSolid(SolidList& list, travik::scene::ISceneNode* node,
                                      const boost::intrusive_ptr<travik::video::CMaterial>& material,
                                      void* renderData, std::int32_t layer)
{
    list.emplace_back(node, renderData, material, layer == OwnLayer ? node->getRenderingLayer() : layer);
}

// Passes from GAME_PASS_LEVEL to GAME_PASS_LENS_FLARE go to the game's lists and the rest to the
// base class, with the layer value passed on untouched. The range test needs the game's pass
// numbers to stay contiguous.
bool CustomSceneManager::registerNodeForRendering(
    travik::scene::ISceneNode* node, const boost::intrusive_ptr<travik::video::CMaterial>& material,
    void* renderData, travik::scene::E_SCENE_NODE_RENDER_PASS pass, const travik::core::vector3df* position,
    std::int32_t layer)
{
    const auto gamePass = static_cast<std::uint32_t>(pass);
    if (gamePass < GAME_PASS_LEVEL || gamePass > GAME_PASS_LENS_FLARE)
    {
        return CSceneManager::registerNodeForRendering(node, material, renderData, pass, position, layer);
    }
    // During a compile, shadow meshes are filed as solid entries, so no camera distance is worked
    // out and none affects their order.
    if (gamePass == GAME_PASS_SHADOW_MESH && isCompiling())
    {
        addGameSolid(m_pass12, node, material, renderData, layer);
        return true;
    }
    if (gamePass == GAME_PASS_SHADOW_MESH || gamePass == GAME_PASS_LENS_FLARE)
    {
        // The distance is squared and the node's camera offset is added to the square. A node at
        // (3, 0, 4) seen from the origin gets 25, and with an offset of 10 it gets 35, so offsets
        // must be chosen on the squared scale. A position given by the caller replaces the node's
        // own in this sum.
        const travik::core::vector3df place = position != nullptr ? *position : node->getAbsolutePosition();
        travik::scene::render_lists::STransparentNodeEntry entry;
        entry.Node = node;
        entry.RenderData = renderData;
        entry.Material = material;
        entry.Layer = layer == OwnLayer ? node->getRenderingLayer() : layer;
        entry.Distance = place.getDistanceFromSQ(getCameraPosition()) + node->getCameraOffset();
        getGameTransparentList(gamePass).push_back(std::move(entry));
        return true;
    }
    addGameSolid(getGameSolidList(gamePass), node, material, renderData, layer);
    return true;
}

// Every value other than CULL_FAR_RANGE selects the near frustum. Both frustums are those of the
// latest updateRanges call.
const travik::scene::SViewFrustum& CustomSceneManager::getViewFrustum(int cullType) const
{
    return cullType == CULL_FAR_RANGE ? m_farFrustum : m_nearFrustum;
}

// Tests the node's world box against the near or far part of the view in the way its culling mode
// asks. True means the node is left out, and with it, in registerSceneNodes, its whole subtree.
bool CustomSceneManager::isCulledCustom(const travik::scene::ISceneNode* node, int cullType) const
{
    if (!isCullingEnabled())
    {
        return false;
    }
    const travik::scene::SViewFrustum& frustum = getViewFrustum(cullType);
    const travik::core::aabbox3d<float>& box = node->getTransformedBoundingBox();
    switch (static_cast<int>(node->getAutomaticCulling()))
    {
    case 1:
        return frustum.isOutsideBox(box);
    // The overall box test comes first; after that, lying outside one single plane is enough to
    // cull the node.
    case 2:
        if (frustum.isOutsideBox(box))
        {
            return true;
        }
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
    // Modes not listed here are never culled. That covers culling switched off and also sums of
    // modes, such as 3 for 1 and 2 together.
    default:
        return false;
    }
}

// Starts from the root when no node is given. The start node is visited by hand, and the walk then
// goes on through the children of each node that was entered.
void CustomSceneManager::registerSceneNodes(travik::scene::ISceneNode* start)
{
    if (start == nullptr)
    {
        start = getRootSceneNode();
    }
    travik::scene::ISceneNode::CChildWalkStack walk(true);
    const auto visit = [this, &walk](travik::scene::ISceneNode* node)
    {
        const travik::scene::ISceneNode* parent = node->getParent();
        // The order counts: a hidden or culled node is never asked to register. Its children are
        // then skipped too, so a parent's box must enclose its children or the parent must have
        // culling off, as CarsSceneNode does. A false result from onRegisterSceneNode closes the
        // subtree in the same way.
        const bool descend = (node->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0 &&
                             !isCulledCustom(node, CULL_NEAR_RANGE) && node->onRegisterSceneNode();
        // A node that moved while it registered takes its subtree with it.
        if (descend && node->getParent() == parent)
        {
            walk.enter(node);
        }
    };
    {
        travik::scene::detail::SHold<travik::scene::ISceneNode> hold(start);
        visit(start);
    }
    walk.run(visit, [](travik::scene::ISceneNode*) {});
}

// Draws the entries in list order and tells the manager at each step which node is current and
// which follows, with an empty one after the last. The count is taken at the start, so entries
// added while drawing are not drawn in this call, and with clear set they are dropped.
void CustomSceneManager::renderCustomList(travik::scene::E_SCENE_NODE_RENDER_PASS pass, UnsortedList& list,
                                          bool clear)
{
    setSceneNodeRenderPass(pass);
    // Indexed afresh at every step: a node's render may add entries.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        const travik::scene::render_lists::SRenderedNode current{list[i].Node, list[i].RenderData, 0};
        const travik::scene::render_lists::SRenderedNode next =
            i + 1 < count
                ? travik::scene::render_lists::SRenderedNode{list[i + 1].Node, list[i + 1].RenderData, 0}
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

// Empties the engine's and the game's lists together, so that no entry of an earlier registration
// is drawn among newer ones. A full registration and a compile both start with it.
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

// Splits the camera's depth range at a cut set by the LOD factor. With near 1, far 1001 and a
// factor of 0.25, the complement is 0.75 and the cut lies at 1 + 1000 * 0.75 = 751. The near part
// runs from 1 to 751, and the far part starts FarRangeOverlap before 751 so that no gap opens
// between them. It needs an active camera whose view matrix is up to date, so drawAll calls it
// after setupCamera.
void CustomSceneManager::updateRanges()
{
    travik::scene::ICameraSceneNode* camera = getActiveCamera();
    m_lodComplement = 1.0f - DeviceConfig::s_GameplayFactorLOD;
    const float nearValue = camera->getNearValue();
    const float farValue = camera->getFarValue();
    const float cut = nearValue + (farValue - nearValue) * m_lodComplement;
    const travik::core::matrix4& view = camera->getViewMatrix();

    m_farProjection = travik::core::buildProjectionMatrixPerspectiveFov(
        camera->getFOV(), camera->getAspectRatio(), cut - FarRangeOverlap, farValue);
    m_farViewProjection = m_farProjection * view;
    // Copied from the camera first, so whatever setFrom does not work out from the matrix keeps
    // the camera's value.
    m_farFrustum = *camera->getViewFrustum();
    m_farFrustum.setFrom(m_farViewProjection);

    m_nearProjection = travik::core::buildProjectionMatrixPerspectiveFov(
        camera->getFOV(), camera->getAspectRatio(), nearValue, cut);
    m_nearViewProjection = m_nearProjection * view;
    m_nearFrustum = *camera->getViewFrustum();
    m_nearFrustum.setFrom(m_nearViewProjection);
}

// Refills and sorts the lists. The lights are looked up from the root, so lights outside the drawn
// subtree can still shine on it.
void CustomSceneManager::registerFrame(travik::scene::ISceneNode* node, bool registerLights)
{
    ClearRenderList();
    registerSceneNodes(node);
    if (registerLights)
    {
        std::vector<travik::scene::ISceneNode*, travik::core::SAllocator<travik::scene::ISceneNode*>> found;
        getSceneNodesFromType(travik::scene::ESNT_LIGHT, found, getRootSceneNode());
        // Held: a node that registers may take a light out of the scene.
        const std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> lights(found.begin(), found.end());
        for (const auto& light : lights)
        {
            registerSceneNodes(light.get());
        }
    }
    // Entries arrive in tree order, so each list is sorted before it is drawn. The camera and sky
    // box lists are left out and keep the order of registration.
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

// Draws one frame, or nothing at all without a driver or an active camera. The steps depend on one
// another: the camera must be set up before the ranges are cut, the ranges must be ready before
// nodes are culled against them, and the far range must be drawn before the near one.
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

    // Goes 0, 1, 0, 1, so an undisturbed scene is registered every second frame and the frame
    // between draws the same lists again.
    RegisterFrame = RegisterFrame == 0 ? 1 : RegisterFrame - 1;
    // A node added, removed, shown or hidden forces a rebuild at once, since the kept lists would
    // otherwise still draw the old state.
    if (hasHierarchyChanged() || hasVisibilityChanged())
    {
        RegisterFrame = 0;
        clearChangeFlags();
    }
    if (RegisterFrame == 0)
    {
        registerFrame(node, registerLights);
    }

    // The lists are kept after drawing, because the next frame may draw them again without
    // registering.
    renderCustomList(travik::scene::ESNRP_CAMERA, cameraList(), false);
    renderCustomList(travik::scene::ESNRP_SKY_BOX, skyBoxList(), false);

    // Pass 11 is drawn with the far projection. Depths from two different projections cannot be
    // compared, so the buffer is cleared before the near range is drawn, unless the caller asks to
    // keep it.
    driver->setTransform(travik::video::ETS_PROJECTION, m_farProjection);
    renderListAutoBatching(travik::scene::ESNRP_SOLID, m_pass11, false, false);
    if (!keepDepth)
    {
        driver->clearBuffers(2);
    }

    driver->setTransform(travik::video::ETS_PROJECTION, m_nearProjection);
    // The driver's lights are emptied here and filled again by the light nodes' own render calls
    // below, so this must come before the lit lists.
    driver->deleteAllDynamicLights();
    const std::uint16_t ambient = driver->getSceneAmbientLightId();
    if (ambient != 0xFFFF)
    {
        driver->getGlobalMaterialParameterManager()->setParameter(ambient, 0u, getAmbientLight());
    }
    auto& lights = lightList();
    // The list is sorted, so the lights that sort last are the ones given up: of 10 lights with a
    // limit of 8, the last two go. They stay out until the next registration.
    if (lights.size() > driver->getMaxDynamicLights())
    {
        lights.resize(driver->getMaxDynamicLights());
    }
    setSceneNodeRenderPass(travik::scene::ESNRP_LIGHT);
    // Unlike renderCustomList, this loop reads the size anew at each step, so a light added during
    // the loop is still rendered.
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

    // Later lists paint over earlier ones. Skid marks go on top of the level and the car shadow.
    // The road effects have their depth test off, so they must come before the ordinary solid
    // nodes, or they would show through whatever stands in front of them.
    renderListAutoBatching(travik::scene::ESNRP_SOLID, m_pass9, false, false);
    renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, m_pass10, false, false);
    if (EnableTrails)
    {
        m_trailManager->Render(TRAIL_SKIDMARK);
    }
    renderListAutoBatching(travik::scene::ESNRP_SOLID, m_pass12, false, false);
    renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, m_pass13, false, false);
    // The switch skips the drawing, not the registration, so a change takes effect in the very
    // next frame.
    if (EnableSolidRoadNodes)
    {
        renderListAutoBatching(travik::scene::ESNRP_SOLID, solidList(), false, false);
    }
    if (EnableTransparentRoadNodes)
    {
        renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, transparentList(), false, false);
    }
    if (EnableTrails)
    {
        m_trailManager->Render(TRAIL_NITRO);
    }

    CWeatherManager::GetInstance()->Render();
    CMinimapManager::GetInstance()->RenderMinimap();
    CWeatherManager::GetInstance()->Render2DDecals();

    drawCarPreview(driver);

    // With the far plane at infinity, distant entries of this last list are not cut off. It
    // replaces the near projection used up to here and draws over the weather, the minimap and the
    // car preview.
    driver->setTransform(travik::video::ETS_PROJECTION,
                         travik::core::buildProjectionMatrixPerspectiveFovInfinity(
                             camera->getFOV(), camera->getAspectRatio(), camera->getNearValue()));
    renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, m_pass14, false, false);

    // Waits until the last list is drawn, so that nodes queued for deletion during the frame are
    // not destroyed while entries still name them.
    clearDeletionList();
    setSceneNodeRenderPass(travik::scene::ESNRP_NONE);
}

// Shows one car over the finished scene by reusing the registration walk and the engine's solid
// and transparent lists. Nothing happens unless the hook is set, returns true and asks for the
// car.
void CustomSceneManager::drawCarPreview(travik::video::IVideoDriver* driver)
{
    SCarPreview preview;
    if (s_carPreview == nullptr || !s_carPreview(preview) || !preview.renderCar)
    {
        return;
    }
    driver->clearBuffers(2);
    travik::scene::ISceneNode* car = preview.car;
    travik::scene::ICameraSceneNode* camera = getActiveCamera();
    if (car == nullptr)
    {
        return;
    }
    // Held: a node that registers may take the car out of the scene.
    const boost::intrusive_ptr<travik::scene::ISceneNode> hold(car);
    // The lists filled for the scene are overwritten below. A value of 1 makes the next drawAll
    // count down to 0 and register the scene again instead of drawing what is left here.
    RegisterFrame = 1;
    travik::core::vector3df place = preview.offset;
    camera->getAbsoluteTransformation().transformVect(place);
    place += camera->getAbsolutePosition();
    // The walk skips hidden nodes, so the car is shown just for this registration and hidden again
    // at the end, which keeps it out of the normal scene passes.
    car->setVisible(true);
    car->setPosition(place);
    car->setRotation(travik::core::quaternion(preview.angles));
    // Must come before the registration, which reads the car's world box for culling and its world
    // position for sorting.
    car->updateAbsolutePosition(false);
    solidList().clear();
    transparentList().clear();
    registerSceneNodes(car);
    sortEntries(solidList());
    sortEntries(transparentList());
    renderListAutoBatching(travik::scene::ESNRP_SOLID, solidList(), true, false);
    renderListAutoBatching(travik::scene::ESNRP_TRANSPARENT, transparentList(), true, false);
    car->setVisible(false);
}

// The trails follow the base update, so they see the scene after this step. They are updated even
// when timeOnly is set.
void CustomSceneManager::update(float elapsedMs, bool timeOnly)
{
    CSceneManager::update(elapsedMs, timeOnly);
    m_trailManager->Update();
}

// Loads a scene file and hangs it under the parent, or under the root when none is given. Returns
// null when loading fails. Null for position, rotation or scale keeps what the file says. The
// caller should hand the scene to SceneMng_Deconstruct when done, as the matching drop happens
// there.
travik::scene::ISceneNode*
CustomSceneManager::SceneMng_Construct(travik::scene::ISceneNode* parent, const char* fileName,
                                       bool /*constructionFlag*/, const travik::core::vector3df* position,
                                       const travik::core::quaternion* rotation,
                                       const travik::core::vector3df* scale, bool removeLights)
{
    AppHost* application = AppHost::Current();
    travik::scene::ISceneNode* scene = travik::collada::CColladaDatabase::constructScene(
        getVideoDriver(), fileName, application != nullptr ? &application->m_colladaFactory : nullptr);
    if (scene == nullptr)
    {
        return nullptr;
    }
    // Done before the scene is attached, so the light search in registerFrame never meets these
    // lights.
    if (removeLights)
    {
        SceneHelper::RemoveChildNodeType(scene, travik::scene::ESNT_LIGHT);
    }
    (parent != nullptr ? parent : getRootSceneNode())->addChild(scene);
    if (position != nullptr)
    {
        scene->setPosition(*position);
    }
    if (rotation != nullptr)
    {
        scene->setRotation(*rotation);
    }
    if (scale != nullptr)
    {
        scene->setScale(*scale);
    }
    return scene;
}

// The parent must be the one given at construction, with null again meaning the root. The scene is
// detached first and dropped last, and the pointer must not be used afterwards.
void CustomSceneManager::SceneMng_Deconstruct(travik::scene::ISceneNode* scene,
                                              travik::scene::ISceneNode* parent)
{
    if (scene == nullptr)
    {
        return;
    }
    (parent != nullptr ? parent : getRootSceneNode())->removeChild(scene);
    scene->drop();
}

// Files the source under the hash of its batch material. The first source for a hash wins: if two
// sources end up in the same batch material, emplace ignores the second.
void MaterialCallback::onSetMaterial(travik::video::CMaterial* source, const travik::video::CMaterial* batch)
{
    if (source == nullptr || batch == nullptr)
    {
        return;
    }
    Materials.emplace(batch->getHashCode(), source);
}

// Gives the meshes of a compiled tree their source materials back, looking each current material
// up by its hash. Materials without an entry stay as they are, and a null node or an empty map
// changes nothing.
void RecursiveRestoreNodeMtl2(
    travik::scene::ISceneNode* node,
    const std::map<std::uint64_t, boost::intrusive_ptr<travik::video::CMaterial>>& map)
{
    if (node == nullptr)
    {
        return;
    }
    // Walked with an explicit stack: a scene's depth is the file's to choose.
    std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> pending{node};
    while (!pending.empty())
    {
        const boost::intrusive_ptr<travik::scene::ISceneNode> current = std::move(pending.back());
        pending.pop_back();
        const travik::scene::E_SCENE_NODE_TYPE type = current->getType();
        const bool carriesMesh = type == travik::scene::ESNT_BATCH_GRID ||
                                 type == travik::scene::ESNT_BATCH || type == travik::scene::ESNT_DAE_MESH ||
                                 type == travik::scene::ESNT_DAE_SKINNED_MESH ||
                                 type == travik::scene::ESNT_MESH;
        // The type is checked before the cast, so other nodes keep their materials, but their
        // children are still walked.
        auto* meshNode = carriesMesh ? dynamic_cast<travik::scene::IMeshSceneNode*>(current.get()) : nullptr;
        const boost::intrusive_ptr<travik::scene::IMesh> mesh =
            meshNode != nullptr ? meshNode->getMesh() : nullptr;
        if (mesh != nullptr)
        {
            const std::uint32_t count = current->getMaterialCount();
            for (std::uint32_t i = 0; i < count; ++i)
            {
                const boost::intrusive_ptr<travik::video::CMaterial> material = current->getMaterial(i);
                if (material == nullptr)
                {
                    continue;
                }
                const auto found = map.find(material->getHashCode());
                if (found != map.end())
                {
                    mesh->setMaterial(i, found->second, nullptr);
                }
            }
        }
        const auto& children = current->getChildren();
        // Pushed last to first, so the first child is popped first and the tree is visited in its
        // own order, parents before children.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
        {
            pending.emplace_back(const_cast<travik::scene::ISceneNode*>(&*child));
        }
    }
}

namespace
{

// Sees each chunk the batch driver appends, records the batch material
// with the source material being batched, then tells the caller's own
// callback.
struct SRestoringSegmentCallback : travik::scene::ISegmentCompileCallback
{
    // The source and batch materials are read at this moment, since the driver moves on to others
    // as the compile proceeds. The caller's callback still runs when there is no driver.
    void onSegment(travik::scene::CBatchMesh* mesh, void* data,
                   const travik::scene::SCompileInfo& info) override
    {
        if (driver != nullptr)
        {
            materials.onSetMaterial(driver->getBatchSource(), driver->getBatchMaterial());
        }
        if (user != nullptr)
        {
            user->onSegment(mesh, data, info);
        }
    }

    // Neither pointer is owned. The object lives on the stack of compileRestoring, and both
    // targets must last as long as that compile.
    travik::video::IVideoDriver* driver = nullptr;
    travik::scene::ISegmentCompileCallback* user = nullptr;
    MaterialCallback materials;
};

} // namespace

// Shared body of the four compile overloads: start is a single node or a list, and limit is a cell
// size or a size limit. It passes its own callback to the base class, which collects the material
// pairs during the compile, and applies them to the result. A null result is passed through
// unchanged.
template <class Start, class Limit>
boost::intrusive_ptr<travik::scene::ISceneNode> CustomSceneManager::compileRestoring(
    const Start& start, travik::scene::ISceneNode* batchNode, bool skipPostCompile,
    travik::scene::ISegmentCompileCallback* segmentCallback,
    travik::scene::ISplitSegmentChoiceCallback* splitCallback, const Limit& limit)
{
    ClearRenderList();
    SRestoringSegmentCallback restoring;
    restoring.driver = getBatchDriver();
    restoring.user = segmentCallback;
    const boost::intrusive_ptr<travik::scene::ISceneNode> compiled =
        CSceneManager::compile(start, batchNode, skipPostCompile, &restoring, splitCallback, limit);
    RecursiveRestoreNodeMtl2(compiled.get(), restoring.materials.Materials);
    return compiled;
}

boost::intrusive_ptr<travik::scene::ISceneNode>
CustomSceneManager::compile(travik::scene::ISceneNode* start, travik::scene::ISceneNode* batchNode,
                            bool skipPostCompile, travik::scene::ISegmentCompileCallback* segmentCallback,
                            travik::scene::ISplitSegmentChoiceCallback* splitCallback,
                            const travik::core::vector3d<float>& cellSize)
{
    return compileRestoring(start, batchNode, skipPostCompile, segmentCallback, splitCallback, cellSize);
}

boost::intrusive_ptr<travik::scene::ISceneNode>
CustomSceneManager::compile(travik::scene::ISceneNode* start, travik::scene::ISceneNode* batchNode,
                            bool skipPostCompile, travik::scene::ISegmentCompileCallback* segmentCallback,
                            travik::scene::ISplitSegmentChoiceCallback* splitCallback,
                            std::uint32_t sizeLimit)
{
    return compileRestoring(start, batchNode, skipPostCompile, segmentCallback, splitCallback, sizeLimit);
}

// All start nodes go through one compile, so a single table of material pairs serves the whole
// batch.
boost::intrusive_ptr<travik::scene::ISceneNode>
CustomSceneManager::compile(const NodeList& starts, travik::scene::ISceneNode* batchNode,
                            bool skipPostCompile, travik::scene::ISegmentCompileCallback* segmentCallback,
                            travik::scene::ISplitSegmentChoiceCallback* splitCallback,
                            const travik::core::vector3d<float>& cellSize)
{
    return compileRestoring(starts, batchNode, skipPostCompile, segmentCallback, splitCallback, cellSize);
}

boost::intrusive_ptr<travik::scene::ISceneNode>
CustomSceneManager::compile(const NodeList& starts, travik::scene::ISceneNode* batchNode,
                            bool skipPostCompile, travik::scene::ISegmentCompileCallback* segmentCallback,
                            travik::scene::ISplitSegmentChoiceCallback* splitCallback,
                            std::uint32_t sizeLimit)
{
    return compileRestoring(starts, batchNode, skipPostCompile, segmentCallback, splitCallback, sizeLimit);
}

// Switches the materials of a whole tree to the combined colour and texture techniques while
// keeping how each one blended. A material keeps its technique when its renderer does not offer
// the wanted one.
void RecursiveSetNodeTechnique(travik::scene::ISceneNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    static const char* const tech[] = {"col-tex-comb", "col-tex-comb-alpha"};
    std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> pending{node};
    while (!pending.empty())
    {
        const boost::intrusive_ptr<travik::scene::ISceneNode> current = std::move(pending.back());
        pending.pop_back();
        const std::uint32_t count = current->getMaterialCount();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const boost::intrusive_ptr<travik::video::CMaterial> material = current->getMaterial(i);
            const travik::video::CMaterialRenderer* renderer =
                material != nullptr ? material->getMaterialRenderer().get() : nullptr;
            const char* name = material != nullptr ? material->getName().get() : nullptr;
            // The reflection test comes first, so "body_reflection_alphatest" is left alone, while
            // "fence_alphatest" gets the alpha variant. A material without a name counts as a
            // plain one.
            if (renderer == nullptr || (name != nullptr && std::strstr(name, "_reflection") != nullptr))
            {
                continue;
            }
            const bool alphaTest = name != nullptr && std::strstr(name, "_alphatest") != nullptr;
            const std::uint8_t wanted = renderer->getTechniqueID(tech[alphaTest ? 1 : 0]);
            if (wanted == 255)
            {
                continue;
            }
            // Copied by value before the switch, because the pass is looked up through the
            // material's current technique, and after setTechnique that would be the new one.
            const travik::video::detail::renderpass::SRenderState old =
                renderer->getPass(material->getTechnique(), 0).RenderState;
            material->setTechnique(wanted);
            material->setParameter(renderer->getParameterID("env-color"), 0u,
                                   travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f));
            // The new technique blends as the old one did: the transparency
            // bit, the blend equation and factors, and the blend colour.
            SceneHelper::CopyPassBlending(renderer->getPass(wanted, 0), old);
        }
        const auto& children = current->getChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
        {
            pending.emplace_back(const_cast<travik::scene::ISceneNode*>(&*child));
        }
    }
}
