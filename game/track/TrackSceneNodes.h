// The scene nodes the track scene creates while it loads, in their first
// form: the three batch grids of the track's geometry, the sky built from a
// sky-box mesh, the lens flare and the node that draws the race cars.
#pragma once

#include "engine/batch/CBatchGridSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/video/textures/ITexture.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class IVideoDriver;
}

// The road: drawn first, with the road's specular techniques.
class RoadBatchGridSceneNode : public travik::scene::CBatchGridSceneNode
{
public:
    using travik::scene::CBatchGridSceneNode::CBatchGridSceneNode;
};

// The track's remaining static geometry.
class CustomBatchGridSceneNode : public travik::scene::CBatchGridSceneNode
{
public:
    using travik::scene::CBatchGridSceneNode::CBatchGridSceneNode;
};

// The low-detail geometry.
class LowResBatchGridSceneNode : public travik::scene::CBatchGridSceneNode
{
public:
    using travik::scene::CBatchGridSceneNode::CBatchGridSceneNode;
};

// The sky: a mesh that moves with the active camera, so that its horizon is
// never reached.
class SkyBoxSceneNode : public travik::scene::CMeshSceneNode
{
public:
    SkyBoxSceneNode(const boost::intrusive_ptr<travik::scene::IMesh>& mesh, std::int32_t id,
                    const travik::core::vector3df& position, const travik::core::quaternion& rotation,
                    const travik::core::vector3df& scale);
    bool onRegisterSceneNode() override;
};

// The lens flare of the track's sun: holds its texture and the sun position.
class LensFlareSceneNode : public travik::scene::CEmptySceneNode
{
public:
    LensFlareSceneNode(travik::video::IVideoDriver* driver,
                       const boost::intrusive_ptr<travik::video::ITexture>& texture,
                       const travik::core::vector3df& sunPosition);

    boost::intrusive_ptr<travik::video::ITexture> m_texture;
    travik::core::vector3df m_sunPosition;
};

// Draws the race cars; it has no geometry of its own.
class CarsSceneNode : public travik::scene::CEmptySceneNode
{
public:
    CarsSceneNode() : CEmptySceneNode(-1) {}
};
