#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/core/math/vector3d.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/ESceneNodeTypes.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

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

class IAnimatedMesh;
class ICameraSceneNode;
class IMeshCache;
class ISceneNode;

// The render passes a node registers into; higher numbers belong to a
// derived manager.
enum E_SCENE_NODE_RENDER_PASS : std::uint32_t
{
    ESNRP_CAMERA = 0,
    ESNRP_LIGHT = 1,
    ESNRP_SKY_BOX = 2,
    // Solid or transparent by the blending of the material's first pass.
    ESNRP_AUTOMATIC = 3,
    ESNRP_SOLID = 4,
    ESNRP_SHADOW = 5,
    ESNRP_RENDER_DATA_SORTED = 6,
    ESNRP_SHADOW_CASTER = 7,
    ESNRP_TRANSPARENT = 8,
    // No engine pass is being rendered.
    ESNRP_NONE = 9
};

// The scene manager as the device and the scene nodes see it: created through
// the engine factory, the last receiver of the device's events, told when its
// tree changes shape, and written and read as attributes through its root node.
// While a frame is drawn, nodes register themselves into render passes here
// and, when rendered, ask which pass and which entry is being rendered.
class ISceneManager : public io::IAttributeExchangingObject
{
public:
    virtual bool postEventFromUser(const SEvent& event) = 0;

    // Called by a node after it gained a child or dropped all of them.
    virtual void notifyHierarchyChanged() {}
    virtual void notifyVisibilityChanged() {}

    // Null for a manager that draws nothing.
    virtual video::IVideoDriver* getVideoDriver() const { return nullptr; }
    virtual ICameraSceneNode* getActiveCamera() const { return nullptr; }
    virtual void setActiveCamera(ICameraSceneNode* camera) {}
    virtual ISceneNode* getRootSceneNode() { return nullptr; }

    // Depth-first pre-order look-ups from a start node (the root when null),
    // the start node first; names and unique ids ignore letter case, ESNT_ANY
    // matches every node. The walks use no recursion.
    virtual ISceneNode* getSceneNodeFromId(std::int32_t id, ISceneNode* start = nullptr);
    virtual ISceneNode* getSceneNodeFromName(const char* name, ISceneNode* start = nullptr);
    virtual ISceneNode* getSceneNodeFromUID(const char* uid, ISceneNode* start = nullptr);
    virtual ISceneNode* getSceneNodeFromType(E_SCENE_NODE_TYPE type, ISceneNode* start = nullptr);
    // Appends every match in visit order.
    virtual void getSceneNodesFromType(E_SCENE_NODE_TYPE type,
                                       std::vector<ISceneNode*, core::SAllocator<ISceneNode*>>& out,
                                       ISceneNode* start = nullptr);
    // Null until a mesh cache is given to the manager.
    virtual IMeshCache* getMeshCache() const { return nullptr; }
    // The mesh kept under the file name, loaded when the manager can load
    // it; null otherwise. Here only the mesh cache is asked.
    virtual boost::intrusive_ptr<IAnimatedMesh> getMesh(const char* fileName);

    // One entry of a render pass; the layer 0x7FFFFFFF stands for the node's
    // own rendering layer and a null position for the node's own position.
    // False when the pass refuses the entry.
    virtual bool registerNodeForRendering(ISceneNode* node,
                                          const boost::intrusive_ptr<video::CMaterial>& material,
                                          void* renderData, E_SCENE_NODE_RENDER_PASS pass,
                                          const core::vector3df* position, std::int32_t layer)
    {
        return false;
    }

    // The pass whose list is being rendered; ESNRP_NONE between lists.
    virtual E_SCENE_NODE_RENDER_PASS getSceneNodeRenderPass() const { return ESNRP_NONE; }
    // Returns the previous pass.
    virtual E_SCENE_NODE_RENDER_PASS setSceneNodeRenderPass(E_SCENE_NODE_RENDER_PASS pass) { return ESNRP_NONE; }
    // True while static geometry is being collected into batches: every
    // registration then goes to the solid list and nodes draw all buffers.
    virtual bool isCompiling() const { return false; }

    // The entry being rendered and the one after it; null outside the
    // rendering of a list and after the last entry. The outputs may be null.
    virtual ISceneNode* getCurrentRenderedNode(void** renderData, std::int32_t* layer) const { return nullptr; }
    virtual ISceneNode* getNextRenderedNode(void** renderData, std::int32_t* layer) const { return nullptr; }

    // True when the node or box lies outside the active camera's view.
    virtual bool isCulled(const ISceneNode* node) { return false; }
    virtual bool isCulled(const core::aabbox3d<float>& box, E_CULLING_TYPE culling) { return false; }

    // The node is detached and released after the current frame's drawing;
    // queue a node once.
    virtual void addToDeletionQueue(ISceneNode* node) {}

    // Named values of the manager: the frame's statistics and the options
    // it reads.
    virtual io::IAttributes* getParameters() { return nullptr; }
};

} // namespace travik::scene
