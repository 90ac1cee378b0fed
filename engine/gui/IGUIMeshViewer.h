#pragma once

#include "engine/gui/IGUIElement.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::scene
{
class IAnimatedMesh;
}

namespace travik::video
{
class CMaterial;
}

namespace travik::gui
{

// One animated mesh drawn with one material inside a sunken frame, its
// frames played at 50 per second from the engine timer. Neither the mesh
// nor the material is written to GUI files.
class IGUIMeshViewer : public IGUIElement
{
public:
    IGUIMeshViewer(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                   const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_MESH_VIEWER, environment, parent, id, rectangle)
    {
    }

    // Null shows the frame alone.
    virtual void setMesh(const boost::intrusive_ptr<scene::IAnimatedMesh>& mesh) = 0;
    virtual const boost::intrusive_ptr<scene::IAnimatedMesh>& getMesh() const = 0;
    virtual void setMaterial(const boost::intrusive_ptr<video::CMaterial>& material) = 0;
    virtual const boost::intrusive_ptr<video::CMaterial>& getMaterial() const = 0;
};

} // namespace travik::gui
