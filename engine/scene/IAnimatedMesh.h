#pragma once

#include "engine/scene/IMesh.h"

namespace travik::scene
{

enum E_ANIMATED_MESH_TYPE : std::uint32_t
{
    EAMT_UNKNOWN = 0
};

// A mesh with a sequence of frames, each itself a mesh.
class IAnimatedMesh : public IMesh
{
public:
    virtual std::uint32_t getFrameCount() const = 0;
    // Frame `frame`; the other three values belong to other kinds of animated
    // mesh. Null for a frame outside 0 .. count - 1.
    virtual boost::intrusive_ptr<IMesh> getMesh(std::int32_t frame, std::int32_t detailLevel = 255,
                                                std::int32_t startFrameLoop = -1,
                                                std::int32_t endFrameLoop = -1) = 0;
    virtual E_ANIMATED_MESH_TYPE getMeshType() const { return EAMT_UNKNOWN; }
};

} // namespace travik::scene
