/*
 * Collects the nodes to draw in a frame into one list per pass and then draws the lists in a fixed
 * order. registerNodeForRendering files a node and its render data under a list, and the entry
 * types' operator< gives the order inside the sorted ones. renderLists then draws cameras, lights,
 * sky boxes, solid nodes, shadow volumes, render-data nodes and transparent nodes, emptying each
 * list once drawn. Shadow casters are drawn apart by drawShadowReceivers, which has to run before
 * renderLists because that drops the caster list. During drawing, members hold the current and the
 * next entry for nodes to query.
 */
#include "engine/core/Printer.h"
#include "engine/core/heapsort.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IShadowReceiverTarget.h"
#include "engine/scene/IShadowVolumeSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <algorithm>
#include <cstring>

namespace travik::scene
{

namespace
{

// Given as the layer, this value means that the node's own getRenderingLayer decides, so it cannot
// serve as an explicit layer.
constexpr std::int32_t OwnLayer = 0x7FFFFFFF;

// The node's vertex count for the entry, compared as a signed number.
std::int32_t vertexCount(const ISceneNode* node, void* renderData)
{
    return static_cast<std::int32_t>(node->getRenderVertexCount(renderData));
}

// The first pass of the material's current technique blends.
bool isBlending(const video::CMaterial& material)
{
    const video::CMaterialRenderer& renderer = *material.getMaterialRenderer();
    const std::uint8_t technique = material.getTechnique();
    // An index past the last technique, or a technique without passes, counts as not blending;
    // pass 0 is read only where it exists.
    if (technique >= renderer.getTechniqueCount() || renderer.getTechnique(technique).PassCount == 0)
    {
        return false;
    }
    return renderer.getPass(technique, 0).RenderState.BlendEnable != 0;
}

// Both materials draw exactly alike: the same renderer states and shaders
// pass by pass and equal parameters.
bool drawAlike(const video::CMaterial& a, const video::CMaterial& b)
{
    const std::uint8_t ta = a.getTechnique();
    const std::uint8_t tb = b.getTechnique();
    const video::CMaterialRenderer& ra = *a.getMaterialRenderer();
    const video::CMaterialRenderer& rb = *b.getMaterialRenderer();
    // Cheap tests come first: an index out of range or differing renderer hashes settle the matter
    // before any pass is looked at.
    if (ta >= ra.getTechniqueCount() || tb >= rb.getTechniqueCount() ||
        ra.getHashCode(ta) != rb.getHashCode(tb))
    {
        return false;
    }
    // A parameter hash may be stale, so it is renewed before the compare below. Each technique has
    // its own bit in the mask: technique 2 tests 1u << 2 = 4.
    for (const auto& [material, technique] : {std::pair(&a, ta), std::pair(&b, tb)})
    {
        if (material->getHashDirtyMask() & (1u << technique))
        {
            material->updateHashCode(technique);
        }
    }
    const std::uint8_t passCount = ra.getTechnique(ta).PassCount;
    if (a.getParametersHashCode(ta) != b.getParametersHashCode(tb) ||
        passCount != rb.getTechnique(tb).PassCount)
    {
        return false;
    }
    // Equal hashes can still be a collision, so the states, the shaders and finally the parameters
    // themselves are compared.
    for (std::uint8_t pass = 0; pass < passCount; ++pass)
    {
        const video::SRenderPass& pa = ra.getPass(ta, pass);
        const video::SRenderPass& pb = rb.getPass(tb, pass);
        if (pa.Shader != pb.Shader ||
            std::memcmp(&pa.RenderState, &pb.RenderState, sizeof(pa.RenderState)) != 0)
        {
            return false;
        }
    }
    return a.areParametersEqual(ta, passCount, b, tb);
}

// Entries without a material come first, then by material address; two
// without one by node address.
template <class Entry> bool orderWithoutMaterial(const Entry& a, const Entry& b)
{
    // A missing material has address 0 and so wins the address compare below. Two missing ones
    // would tie there, which is why the node address decides.
    if (a.Material == nullptr && b.Material == nullptr)
    {
        return reinterpret_cast<std::uintptr_t>(a.Node) < reinterpret_cast<std::uintptr_t>(b.Node);
    }
    return reinterpret_cast<std::uintptr_t>(a.Material.get()) <
           reinterpret_cast<std::uintptr_t>(b.Material.get());
}

template <class Entry> void sortList(std::vector<Entry>& list)
{
    if (list.size() > 1)
    {
        core::heapsort(list.data(), static_cast<int>(list.size()));
    }
}

} // namespace

namespace render_lists
{

// Vertex count and material hash are taken once, at registration, so sorting need not ask the node
// or the material again. The hash is read from the member because the parameter has been moved
// from. The node must not be null.
SDefaultNodeEntry::SDefaultNodeEntry(ISceneNode* node, void* renderData,
                                     boost::intrusive_ptr<video::CMaterial> material, std::int32_t layer)
    : Node(node), RenderData(renderData), Material(std::move(material)), Layer(layer),
      VertexCount(vertexCount(node, renderData)), Hash(Material != nullptr ? Material->getHashCode() : 0)
{
}

// Higher layers come first: layer 5 is drawn before layer 2. Within a layer, entries with the same
// material hash end up next to each other, those with fewer vertices first.
bool SDefaultNodeEntry::operator<(const SDefaultNodeEntry& other) const
{
    if (Layer != other.Layer)
    {
        return Layer > other.Layer;
    }
    if (Material == nullptr || other.Material == nullptr)
    {
        return orderWithoutMaterial(*this, other);
    }
    // Different hashes order the materials as the material order does.
    if (Hash != other.Hash)
    {
        return Hash < other.Hash;
    }
    return VertexCount < other.VertexCount;
}

// Within a layer the farthest entry comes first, since blending needs what lies behind to be drawn
// already. Material and vertex count only break ties between equal distances.
bool STransparentNodeEntry::operator<(const STransparentNodeEntry& other) const
{
    if (Layer != other.Layer)
    {
        return Layer > other.Layer;
    }
    if (Distance != other.Distance)
    {
        return Distance > other.Distance;
    }
    if (Material == nullptr || other.Material == nullptr)
    {
        return orderWithoutMaterial(*this, other);
    }
    // Different material objects that draw alike are treated as one here, so their entries are
    // ordered by vertex count instead of being kept apart by material.
    if (drawAlike(*Material, *other.Material))
    {
        return vertexCount(Node, RenderData) < vertexCount(other.Node, other.RenderData);
    }
    return *Material < *other.Material;
}

} // namespace render_lists

// Returns whether the node was put on a list; nothing is drawn yet. The layer and the material
// matter only to the solid and transparent lists, and the position only to the transparent one.
bool CSceneManager::registerNodeForRendering(ISceneNode* node,
                                             const boost::intrusive_ptr<video::CMaterial>& material,
                                             void* renderData, E_SCENE_NODE_RENDER_PASS pass,
                                             const core::vector3df* position, std::int32_t layer)
{
    switch (pass)
    {
    case ESNRP_CAMERA:
        // A camera is listed once per frame however often it registers; a repeat returns false.
        // The other passes take repeats as new entries.
        if (std::ranges::any_of(m_cameraList, [node](const auto& entry) { return entry.Node == node; }))
        {
            return false;
        }
        m_cameraList.push_back({node, renderData});
        return true;
    case ESNRP_LIGHT:
    {
        const core::aabbox3d<float>& box = node->getBoundingBox();
        const float distance = node->getAbsolutePosition().getDistanceFromSQ(m_cameraPosition);
        // Half the squared diagonal of the box is taken off the squared distance, so a large light
        // counts as nearer. At distance 10 with a 2 x 2 x 2 box the key is 100 - 0.5 * 12 = 94.
        const float size = -0.5f * (box.maxEdge - box.minEdge).getLengthSQ();
        m_lightList.push_back({node, renderData, static_cast<double>(distance) + static_cast<double>(size)});
        return true;
    }
    case ESNRP_SKY_BOX:
        m_skyBoxList.push_back({node, renderData});
        return true;
    case ESNRP_AUTOMATIC:
        // While compiling, the transparent list stays unused: blending nodes go to the solid list
        // here, as they do under ESNRP_TRANSPARENT below.
        if (material != nullptr && !m_compiling && isBlending(*material))
        {
            addTransparentEntry(node, material, renderData, position, layer);
            return true;
        }
        addDefaultEntry(node, material, renderData, layer);
        return true;
    case ESNRP_SOLID:
        addDefaultEntry(node, material, renderData, layer);
        return true;
    case ESNRP_SHADOW:
        m_shadowVolumeList.push_back({node, renderData});
        return true;
    case ESNRP_RENDER_DATA_SORTED:
        m_renderDataList.push_back({node, renderData});
        return true;
    case ESNRP_SHADOW_CASTER:
        m_shadowCasterList.push_back({node, renderData});
        return true;
    case ESNRP_TRANSPARENT:
        if (m_compiling)
        {
            addDefaultEntry(node, material, renderData, layer);
            return true;
        }
        addTransparentEntry(node, material, renderData, position, layer);
        return true;
    default:
        return false;
    }
}

void CSceneManager::addDefaultEntry(ISceneNode* node, const boost::intrusive_ptr<video::CMaterial>& material,
                                    void* renderData, std::int32_t layer)
{
    m_solidList.push_back(
        {node, renderData, material, layer == OwnLayer ? node->getRenderingLayer() : layer});
}

// Stores the sort distance at registration, measured from m_cameraPosition as it is then. A given
// position replaces the node's own as the place to measure from.
void CSceneManager::addTransparentEntry(ISceneNode* node,
                                        const boost::intrusive_ptr<video::CMaterial>& material,
                                        void* renderData, const core::vector3df* position, std::int32_t layer)
{
    const core::vector3df place = position != nullptr ? *position : node->getAbsolutePosition();
    // The camera offset is added to a squared distance, so it is in squared units. A node 10 units
    // away with offset 21 gets 121 and sorts as if it were 11 units away.
    const float distance = place.getDistanceFromSQ(m_cameraPosition) + node->getCameraOffset();
    m_transparentList.push_back(
        {node, renderData, material, layer == OwnLayer ? node->getRenderingLayer() : layer, distance});
}

// Meant to be asked from within a node's render: outside a list run the record is empty. Either
// out pointer may be null.
ISceneNode* CSceneManager::getCurrentRenderedNode(void** renderData, std::int32_t* layer) const
{
    if (renderData != nullptr)
    {
        *renderData = m_currentRendered.RenderData;
    }
    if (layer != nullptr)
    {
        *layer = m_currentRendered.Layer;
    }
    return m_currentRendered.Node;
}

// Names the entry that follows in the same list, even if it will be culled when its turn comes.
// For the last entry the record is empty.
ISceneNode* CSceneManager::getNextRenderedNode(void** renderData, std::int32_t* layer) const
{
    if (renderData != nullptr)
    {
        *renderData = m_nextRendered.RenderData;
    }
    if (layer != nullptr)
    {
        *layer = m_nextRendered.Layer;
    }
    return m_nextRendered.Node;
}

// Draws the entries present at the start; those appended meanwhile are not reached in this run. A
// render must not shrink the list, because the count stays fixed.
template <class Entry> void CSceneManager::renderEntries(std::vector<Entry>& list, bool cullEach)
{
    // Indexed afresh at every step: a node's render may add entries.
    const std::size_t count = list.size();
    m_nextRendered = count != 0 ? render_lists::toRenderedNode(list[0]) : render_lists::SRenderedNode{};
    for (std::size_t i = 0; i < count; ++i)
    {
        m_currentRendered = m_nextRendered;
        // The next entry is copied before the current node renders, so it stays valid even if that
        // render makes the vector reallocate.
        m_nextRendered =
            i + 1 < count ? render_lists::toRenderedNode(list[i + 1]) : render_lists::SRenderedNode{};
        ISceneNode* node = m_currentRendered.Node;
        if (node != nullptr && (!cullEach || !isCulled(node)))
        {
            node->render(m_currentRendered.RenderData);
        }
    }
    m_currentRendered = {};
    m_nextRendered = {};
}

// Clearing after the run also drops entries that a node added to this same list while it was being
// drawn.
template <class Entry>
void CSceneManager::renderList(E_SCENE_NODE_RENDER_PASS pass, std::vector<Entry>& list, bool cullEach)
{
    m_currentRenderPass = pass;
    renderEntries(list, cullEach);
    list.clear();
}

// Each list is sorted just before it is drawn, so entries added to it by earlier passes are put in
// order too.
void CSceneManager::renderLists(video::IVideoDriver* driver)
{
    renderList(ESNRP_CAMERA, m_cameraList, false);
    renderLights(driver);
    renderList(ESNRP_SKY_BOX, m_skyBoxList, false);

    sortList(m_solidList);
    renderList(ESNRP_SOLID, m_solidList, false);

    // Shadow volumes follow the solid nodes, whose depth they are tested against. Transparent
    // nodes come last so that they blend over everything else.
    renderShadowVolumes(driver);

    sortList(m_renderDataList);
    renderList(ESNRP_RENDER_DATA_SORTED, m_renderDataList, false);

    sortList(m_transparentList);
    renderList(ESNRP_TRANSPARENT, m_transparentList, false);

    // Casters that no shadow receiver drew this frame would otherwise pile
    // up from frame to frame.
    m_shadowCasterList.clear();
    // Entries hold their nodes by plain pointer, so nodes must stay alive until the lists are
    // drawn; this call comes after all of them.
    clearDeletionList();
}

void CSceneManager::renderLights(video::IVideoDriver* driver)
{
    driver->deleteAllDynamicLights();
    const std::uint16_t ambient = driver->getSceneAmbientLightId();
    // The id 0xFFFF means there is no such parameter, and the ambient light is then not passed on.
    if (ambient != 0xFFFF)
    {
        driver->getGlobalMaterialParameterManager()->setParameter(ambient, 0u, m_ambientLight);
    }
    sortList(m_lightList);
    // The cut must follow the sort, as it drops the tail: with 12 lights and a limit of 8, the
    // last 4 in sort order are left out.
    if (m_lightList.size() > driver->getMaxDynamicLights())
    {
        m_lightList.resize(driver->getMaxDynamicLights());
    }
    renderList(ESNRP_LIGHT, m_lightList, false);
}

void CSceneManager::renderShadowVolumes(video::IVideoDriver* driver)
{
    // Has to be read now, since renderList empties the list before the answer is needed.
    const bool hasVolumes = !m_shadowVolumeList.empty();
    driver->setColorMask(false, false, false, false);
    sortList(m_shadowVolumeList);
    renderList(ESNRP_SHADOW, m_shadowVolumeList, false);
    // Colour writes were off so that the volumes leave the picture untouched. They must be on
    // again before the quad, which would otherwise show nothing.
    driver->setColorMask(true, true, true, true);
    if (hasVolumes)
    {
        drawShadowZone(driver);
    }
}

// Darkens the screen through one full-screen quad that passes only where the stencil differs from
// ShadowStencilClear, the pixels the volumes have marked.
void CSceneManager::drawShadowZone(video::IVideoDriver* driver)
{
    const boost::intrusive_ptr<video::CMaterial>& material = IShadowVolumeSceneNode::Material;
    const std::uint8_t technique = IShadowVolumeSceneNode::TechniqueDraw;
    if (material == nullptr || technique >= material->getMaterialRenderer()->getTechniqueCount())
    {
        // Warns once per scene manager, because this point is reached in every frame that has
        // shadow volumes.
        if (!m_shadowQuadWarned)
        {
            os::Printer::log(
                "Shadow volumes drawn without the shadow material's \"DrawShadowZone\" technique; "
                "the shadow quad is left out",
                ELL_WARNING);
            m_shadowQuadWarned = true;
        }
        return;
    }
    // The material is static and shared by all shadow volumes, and this technique stays selected
    // on it afterwards.
    material->setTechnique(technique);
    driver->setMaterial(material, material->getTechnique(), nullptr);
    driver->setStencilTestEnable(true);
    driver->setStencilFunc(video::ECF_NOT_EQUAL);
    driver->setStencilFuncRef(ShadowStencilClear);
    driver->setStencilFuncMask(0xFF);
    // All three operations keep the stencil value, so the quad reads the marks without changing
    // them.
    driver->setStencilOpFail(video::ESO_KEEP);
    driver->setStencilOpZFail(video::ESO_KEEP);
    driver->setStencilOpZPass(video::ESO_KEEP);
    drawShadowQuad(driver, m_shadowColors);
    driver->setStencilTestEnable(false);
}

void CSceneManager::drawShadowQuad(video::IVideoDriver* driver, const video::SColor (&colors)[4])
{
    driver->drawFullScreenQuad(colors[0], colors[1], colors[2], colors[3]);
}

// Draws the registered casters into every receiver target, then restores the clear colour and the
// active camera. Without targets or casters it returns at once and needs no driver.
void CSceneManager::drawShadowReceivers()
{
    if (m_shadowReceiverTargets.empty() || m_shadowCasterList.empty())
    {
        return;
    }
    video::IVideoDriver* driver = m_drawDriver;
    // Held by a counted pointer, because setActiveCamera replaces m_activeCamera below and might
    // otherwise release the last reference.
    const boost::intrusive_ptr<ICameraSceneNode> mainCamera = m_activeCamera;
    const video::SColor clearColor = driver->getClearColor();
    for (const boost::intrusive_ptr<IShadowReceiverTarget>& target : m_shadowReceiverTargets)
    {
        driver->setClearColor(target->ClearColor);
        setActiveCamera(target->Camera);
        target->bind(driver);
        drawReceiverViews(*target, driver);
    }
    // Cleared only after the last target, since each one draws the same casters.
    m_shadowCasterList.clear();
    driver->setClearColor(clearColor);
    setActiveCamera(mainCamera.get());
}

// Draws the caster list once per view of the target. A target without a camera skips the matrix
// work but is still cleared and drawn.
void CSceneManager::drawReceiverViews(IShadowReceiverTarget& target, video::IVideoDriver* driver)
{
    ICameraSceneNode* camera = target.Camera;
    for (std::int32_t view = 0; view < target.getPassCount(); ++view)
    {
        target.setPass(view);
        if (camera != nullptr)
        {
            camera->updateAbsolutePosition(false);
            camera->recalculateMatrices();
            // The receiver's image is seen as in a mirror: its first row negated.
            core::matrix4 projection = camera->getProjectionMatrix();
            // Elements 0, 4, 8 and 12 produce the x coordinate, so a point that would land at x =
            // 0.3 lands at -0.3.
            for (int column = 0; column < 4; ++column)
            {
                projection[column * 4] = -projection[column * 4];
            }
            camera->setProjectionMatrix(projection, false);
            camera->render(nullptr);
        }
        target.beginPass(driver);
        driver->clearBuffers(3);
        // Set by hand because renderList would empty the casters after the first view. Culling is
        // asked for in each view, as the view may differ.
        m_currentRenderPass = ESNRP_SHADOW_CASTER;
        renderEntries(m_shadowCasterList, true);
        target.endPass(driver);
    }
}

// Keeps a counted reference to the target; null and repeated targets are ignored. Do not add or
// remove targets from within a node's render during drawShadowReceivers, whose loop over the
// vector would be left with invalid iterators.
void CSceneManager::addShadowReceiverTarget(IShadowReceiverTarget* target)
{
    if (target == nullptr ||
        std::ranges::find(m_shadowReceiverTargets, target) != m_shadowReceiverTargets.end())
    {
        return;
    }
    m_shadowReceiverTargets.emplace_back(target);
}

// Erasing releases the manager's reference, so the target may be destroyed here unless the caller
// holds one. An unknown target changes nothing.
void CSceneManager::removeShadowReceiverTarget(IShadowReceiverTarget* target)
{
    const auto found = std::ranges::find(m_shadowReceiverTargets, target);
    if (found != m_shadowReceiverTargets.end())
    {
        m_shadowReceiverTargets.erase(found);
    }
}

// Removes the first target with this texture; a second one sharing it stays registered.
void CSceneManager::removeShadowReceiverTarget(const video::ITexture* texture)
{
    const auto found = std::ranges::find_if(m_shadowReceiverTargets, [texture](const auto& target)
                                            { return target->RenderTexture == texture; });
    if (found != m_shadowReceiverTargets.end())
    {
        m_shadowReceiverTargets.erase(found);
    }
}

} // namespace travik::scene
