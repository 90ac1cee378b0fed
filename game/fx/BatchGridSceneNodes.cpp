/*
 * Turns a grid of batched scenery into render entries, with three constructors that differ in the
 * pass table they hand down and in the segment test they choose. Registration goes from a
 * visibility check through a cull test of the whole node to the cells under the camera frustum,
 * and from there to the solid and transparent passes. The scene manager's culling switch is shared
 * state: it must be on at entry, stays off while entries are made, and is on again at the end.
 */
#include "game/fx/BatchGridSceneNodes.h"

#include "engine/core/Timer.h"
#include "game/fx/CustomSceneManager.h"

using travik::scene::E_SCENE_NODE_RENDER_PASS;

namespace
{

constexpr std::int32_t OwnLayerSort = 0x7FFFFFFF;

E_SCENE_NODE_RENDER_PASS gamePass(std::uint32_t pass)
{
    return static_cast<E_SCENE_NODE_RENDER_PASS>(pass);
}

} // namespace

GameBatchGridSceneNode::GameBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size,
                                               std::uint32_t upAxis, std::int32_t id,
                                               const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh,
                                               const game_batch_grid::SGridPasses& passes)
    : travik::scene::CBatchGridSceneNode(size, upAxis, id, mesh), m_passes(passes)
{
    setAutomaticCulling(travik::scene::EAC_FRUSTUM_BOX);
}

bool GameBatchGridSceneNode::onRegisterSceneNode()
{
    if ((getFlags() & ESNF_VISIBLE) == 0 || Cells.empty() || !hasBatchStates())
    {
        return true;
    }
    // Cleared before the cull test, so a node that is culled now keeps no segments from an earlier
    // registration.
    clearVisibleSegments();
    auto* manager = dynamic_cast<CustomSceneManager*>(getSceneManager());
    // The returns up to here come before culling is switched off, so none of them has to restore
    // it. With a manager of another class, or with culling already off, the node registers
    // nothing.
    if (manager == nullptr || !manager->isCullingEnabled() || manager->isCulledCustom(this, m_passes.CullType))
    {
        return true;
    }
    manager->setCullingEnabled(false);
    const travik::scene::SViewFrustum& frustum = manager->getViewFrustum(m_passes.CullType);
    travik::core::position2d<std::uint32_t> first;
    travik::core::position2d<std::uint32_t> end;
    // The range comes from the frustum's bounding box, which is looser than the frustum itself, so
    // cells outside the view can still be in it.
    getRange(frustum.boundingBox, first, end);
    switch (SegmentAutomaticCulling)
    {
    // These three modes accept that looser range as it is; only the two frustum box modes below
    // test further.
    case travik::scene::batch_culling::Off:
    case travik::scene::batch_culling::Box:
    case travik::scene::batch_culling::FrustumSphere:
        addAllCells(first, end);
        break;
    case travik::scene::batch_culling::FrustumBox:
        addVisibleCells(frustum, first, end, travik::scene::SFrustumBoxIntersector{&frustum});
        break;
    case travik::scene::batch_culling::FrustumBox3:
        addVisibleCells(frustum, first, end, travik::scene::SFrustumBoxIntersector3{&frustum});
        break;
    default:
        break;
    }

    const std::uint32_t solid = getSolidBatchCount();
    if (getRegisterSolidBatchesOnce())
    {
        const std::uint32_t batches = Mesh->getBatchCount();
        // Clamped to the mesh: a solid count of 5 on a mesh with 3 batches gives 3. One entry then
        // stands for the whole solid range, and it is left out when updateInfo returns 0.
        const std::uint32_t solidEnd = solid < batches ? solid : batches;
        if (solidEnd != 0 && updateInfo(0, solidEnd) != 0)
        {
            manager->registerNodeForRendering(this, nullptr, nullptr, m_passes.Whole, nullptr, OwnLayerSort);
        }
    }
    else if (solid != 0)
    {
        registerSolidBatches(m_passes.Solid);
    }
    if (m_passes.DrawsTransparent)
    {
        registerTransparentBatches(m_passes.Transparent);
    }
    manager->setCullingEnabled(true);
    return true;
}

CustomBatchGridSceneNode::CustomBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size,
                                                   std::uint32_t upAxis, std::int32_t id,
                                                   const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh)
    : GameBatchGridSceneNode(size, upAxis, id, mesh,
                             {CULL_NEAR_RANGE, gamePass(GAME_PASS_LEVEL), travik::scene::ESNRP_SOLID,
                              travik::scene::ESNRP_TRANSPARENT, true})
{
    // Selects the SFrustumBoxIntersector3 branch of the registration.
    setSegmentAutomaticCulling(travik::scene::batch_culling::FrustumBox3);
}

RoadBatchGridSceneNode::RoadBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size,
                                               std::uint32_t upAxis, std::int32_t id,
                                               const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh)
    : GameBatchGridSceneNode(size, upAxis, id, mesh,
                             {CULL_NEAR_RANGE, gamePass(GAME_PASS_LEVEL), gamePass(GAME_PASS_LEVEL),
                              gamePass(GAME_PASS_CAR_SHADOW), true})
{
    setSegmentAutomaticCulling(travik::scene::batch_culling::FrustumBox3);
}

// Unlike the other two kinds, this one keeps the base node's segment culling mode. The final false
// skips the transparent registration, whatever pass is named before it.
LowResBatchGridSceneNode::LowResBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size,
                                                   std::uint32_t upAxis, std::int32_t id,
                                                   const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh)
    : GameBatchGridSceneNode(size, upAxis, id, mesh,
                             {CULL_FAR_RANGE, gamePass(GAME_PASS_LOW_RES), gamePass(GAME_PASS_LOW_RES),
                              travik::scene::ESNRP_TRANSPARENT, false})
{
}
