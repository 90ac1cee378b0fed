// The track's static scenery, drawn by the engine's grid-culled batch node:
// general scenery, road surfaces and the low-detail scenery of the distance.
// The three classes only replace the per-frame registration: which part of
// the game scene manager's camera range culls them, how segments are
// tested, and which of the game's passes their batches go to.
#pragma once

#include "engine/batch/CBatchGridSceneNode.h"

#include <cstdint>

class CustomSceneManager;

namespace game_batch_grid
{

// What differs between the three node kinds.
struct SGridPasses
{
    int CullType;                                   // CULL_TYPE of the node test and the frustum
    travik::scene::E_SCENE_NODE_RENDER_PASS Whole;  // register-once entry
    travik::scene::E_SCENE_NODE_RENDER_PASS Solid;  // per-batch entries
    travik::scene::E_SCENE_NODE_RENDER_PASS Transparent;
    bool DrawsTransparent;
};

} // namespace game_batch_grid

// The shared registration of the three kinds.
class GameBatchGridSceneNode : public travik::scene::CBatchGridSceneNode
{
public:
    bool onRegisterSceneNode() override;

protected:
    GameBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size, std::uint32_t upAxis, std::int32_t id,
                           const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh,
                           const game_batch_grid::SGridPasses& passes);

private:
    game_batch_grid::SGridPasses m_passes;
};

// General scenery and the menu scene's geometry: near range, whole node in
// pass 9, per-batch and transparent entries in the engine's passes.
class CustomBatchGridSceneNode : public GameBatchGridSceneNode
{
public:
    CustomBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size, std::uint32_t upAxis,
                             std::int32_t id, const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh);
};

// Road surfaces: near range, solid entries in pass 9, transparent segments
// in pass 10.
class RoadBatchGridSceneNode : public GameBatchGridSceneNode
{
public:
    RoadBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size, std::uint32_t upAxis,
                           std::int32_t id, const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh);
};

// Distant low-detail scenery: far range, solid entries in pass 11, and never
// a transparent batch.
class LowResBatchGridSceneNode : public GameBatchGridSceneNode
{
public:
    LowResBatchGridSceneNode(const travik::core::dimension2d<std::uint32_t>& size, std::uint32_t upAxis,
                             std::int32_t id, const boost::intrusive_ptr<travik::scene::CBatchMesh>& mesh);
};
