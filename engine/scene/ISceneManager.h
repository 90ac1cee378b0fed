#pragma once

#include "engine/core/math/vector3d.h"
#include "engine/io/IAttributes.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik
{
struct SEvent;
}

namespace travik::video
{
class CMaterial;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{

class ICameraSceneNode;
class ISceneNode;

// The render passes a node registers into; higher numbers belong to a
// derived manager.
enum E_SCENE_NODE_RENDER_PASS : std::uint32_t
{
    ESNRP_CAMERA = 0,
    ESNRP_LIGHT = 1,
    ESNRP_SKY_BOX = 2,
    ESNRP_AUTOMATIC = 3,
    ESNRP_SOLID = 4,
    ESNRP_SHADOW = 5,
    ESNRP_RENDER_DATA_SORTED = 6,
    ESNRP_SHADOW_CASTER = 7,
    ESNRP_TRANSPARENT = 8
};

// The scene manager as the device and the scene nodes see it: created through
// the engine factory, the last receiver of the device's events, told when its
// tree changes shape, and written and read as attributes through its root node.
class ISceneManager : public io::IAttributeExchangingObject
{
public:
    virtual bool postEventFromUser(const SEvent& event) = 0;

    // Called by a node after it gained a child or dropped all of them.
    virtual void notifyHierarchyChanged() {}

    // Null for a manager that draws nothing.
    virtual video::IVideoDriver* getVideoDriver() const { return nullptr; }
    virtual ICameraSceneNode* getActiveCamera() const { return nullptr; }
    virtual void setActiveCamera(ICameraSceneNode* camera) {}

    // One entry of a render pass; the layer 0x7FFFFFFF stands for the node's
    // own rendering layer and a null position for the node's own position.
    virtual bool registerNodeForRendering(ISceneNode* node,
                                          const boost::intrusive_ptr<video::CMaterial>& material,
                                          void* renderData, E_SCENE_NODE_RENDER_PASS pass,
                                          const core::vector3df* position, std::int32_t layer)
    {
        return false;
    }
};

} // namespace travik::scene
