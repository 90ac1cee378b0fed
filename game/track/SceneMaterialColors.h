// The colour flash's target on the scene: the materials of the effect nodes
// (and of the level objects) whose renderer has a "Diffuse Color"
// parameter, recorded at load with opaque white, recoloured per node and
// restored to white.
#pragma once

#include "game/track/MaterialEffects.h"

#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>
#include <map>
#include <vector>

namespace travik::scene
{
class ISceneNode;
}

class SceneMaterialColors : public MaterialEffectTarget
{
public:
    // The five effect nodes (null ones are skipped) and the scene nodes of
    // the level objects; the nodes must outlive this target's use.
    void Init(travik::scene::ISceneNode* const (&nodes)[5], std::vector<travik::scene::ISceneNode*> levelObjects);
    void RestoreColors() override;
    void SetNodeColor(int node, const travik::core::vector4df& factor) override;
    std::size_t GetRecordCount() const { return m_records.size(); }

private:
    void setTree(travik::scene::ISceneNode* root, const travik::core::vector4df& factor);

    travik::scene::ISceneNode* m_nodes[5] = {};
    std::vector<travik::scene::ISceneNode*> m_levelObjects;
    // The recorded materials, each with its colour (always opaque white).
    std::map<travik::video::CMaterial*, boost::intrusive_ptr<travik::video::CMaterial>> m_records;
};
