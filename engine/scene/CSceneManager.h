#pragma once

#include "engine/core/IObject.h"
#include "engine/core/SColor.h"
#include "engine/scene/CSceneManagerEntries.h"
#include "engine/scene/IMeshLoader.h"
#include "engine/scene/ISceneManager.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::gui
{
class ICursorControl;
class IGUIEnvironment;
} // namespace travik::gui

namespace travik::io
{
class CAttributes;
class IFileSystem;
class IReadFile;
class IWriteFile;
class IXMLWriter;
} // namespace travik::io

namespace travik::video
{
class CBatchDriver;
}

namespace travik::scene
{

class CSceneCollisionManager;
class CSceneManagerRootNode;
class IMesh;
class IMeshSceneNode;
class ISegmentCompileCallback;
class ISplitSegmentChoiceCallback;
class ISceneNodeAnimatorFactory;
class ISceneNodeFactory;
class ISceneUserDataSerializer;
class IShadowReceiverTarget;

// How a compile cuts large draws: by grid cells of CellSize, or, with
// UseClusterBudget, into k-d tree neighbourhoods of about ClusterVertexBytes
// vertex bytes. A zero cell size or budget cuts nothing.
struct SBatchCompileOptions
{
    core::vector3d<float> CellSize = core::vector3d<float>(0.0f, 0.0f, 0.0f);
    std::uint32_t ClusterVertexBytes = 0;
    bool UseClusterBudget = false;
};

// Owns one scene graph and drives it once per frame: update advances the
// scene time and animates the tree; drawAll lets the visible, unculled nodes
// register into numbered render passes, renders the passes in a fixed order
// and then deletes the nodes queued for deletion. The game derives its own
// manager and overrides some of the virtual operations.
class CSceneManager : public ISceneManager, public IObject
{
public:
    // The stencil value the shadow-volume pass counts from; the shadow zone
    // darkens the pixels whose count ended elsewhere.
    static constexpr std::uint8_t ShadowStencilClear = 127;

    using NodeList = std::vector<ISceneNode*>;

    // The elapsed time that asks update to take the engine timer's time.
    static constexpr float TimerTime = -123456.0f;

    // Without a mesh cache the manager makes its own. The cursor control
    // and GUI environment may be null; they are only passed on to the
    // factories.
    CSceneManager(video::IVideoDriver* driver, io::IFileSystem* fileSystem,
                  gui::ICursorControl* cursorControl, IMeshCache* meshCache,
                  gui::IGUIEnvironment* guiEnvironment);
    ~CSceneManager() override;
    CSceneManager(const CSceneManager&) = delete;
    CSceneManager& operator=(const CSceneManager&) = delete;

    // Writes and reads "Name" and "Id" of the root and "AmbientLight".
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Adds one entry to the pass's list; the camera pass refuses a camera it
    // holds already, and passes above the engine's are refused.
    bool registerNodeForRendering(ISceneNode* node, const boost::intrusive_ptr<video::CMaterial>& material,
                                  void* renderData, E_SCENE_NODE_RENDER_PASS pass,
                                  const core::vector3df* position, std::int32_t layer) override;
    // Pre-order walk of the subtree under start (null: the root); a node's
    // children are visited when it is visible, not culled and its
    // onRegisterSceneNode agrees.
    virtual void registerSceneNodes(ISceneNode* start);
    virtual void registerSceneNodes(const NodeList& starts);
    // The same walk without culling, for compilation.
    virtual void registerSceneNodesCompile(ISceneNode* start);
    virtual void registerSceneNodesCompile(const NodeList& starts);
    // One frame of drawing; null stands for the root.
    virtual void drawAll(const NodeList& starts);
    virtual void drawAll(ISceneNode* start = nullptr);
    virtual void drawInit(video::IVideoDriver* driver);
    virtual void setupCamera();
    // Renders and empties the lists pass by pass, then the deletion queue.
    virtual void renderLists(video::IVideoDriver* driver);
    // Renders a sorted list (the engine's heap sort) with the driver's
    // batching switched on over each run of entries that share a material
    // (the same one or an equal hash) and draw few enough vertices to merge;
    // an entry too big to merge always goes out with batching off. The
    // option is left as the last entry set it. clearList empties the list
    // afterwards; cullEach skips entries whose node is culled.
    template <class Entry>
    void renderListAutoBatching(E_SCENE_NODE_RENDER_PASS pass, std::vector<Entry>& list, bool clearList,
                                bool cullEach);
    // Compilation of subtrees into batch nodes. The batching layer stands
    // above the scene graph, so it installs the compile pass here at start-up;
    // without one, compile logs and returns null.
    using BatchCompileFunction = boost::intrusive_ptr<ISceneNode> (*)(
        CSceneManager& manager, const NodeList& starts, ISceneNode* batchNode, bool skipPostCompile,
        ISegmentCompileCallback* segmentCallback, ISplitSegmentChoiceCallback* splitCallback,
        const SBatchCompileOptions& options);
    static BatchCompileFunction BatchCompiler;
    // Draws the subtrees under the starts (null: the root) once, without
    // culling and with transparent nodes taken as solid, into batches of
    // batchNode (a new batch node, id -1, when null) and returns that node.
    // Large draws are cut into cells of cellSize, or into pieces of about
    // sizeLimit vertex bytes. A batchNode that is not a batch node gives null.
    virtual boost::intrusive_ptr<ISceneNode> compile(ISceneNode* start, ISceneNode* batchNode, bool skipPostCompile,
                                                     ISegmentCompileCallback* segmentCallback,
                                                     ISplitSegmentChoiceCallback* splitCallback,
                                                     const core::vector3d<float>& cellSize);
    virtual boost::intrusive_ptr<ISceneNode> compile(ISceneNode* start, ISceneNode* batchNode, bool skipPostCompile,
                                                     ISegmentCompileCallback* segmentCallback,
                                                     ISplitSegmentChoiceCallback* splitCallback,
                                                     std::uint32_t sizeLimit);
    virtual boost::intrusive_ptr<ISceneNode> compile(const NodeList& starts, ISceneNode* batchNode,
                                                     bool skipPostCompile, ISegmentCompileCallback* segmentCallback,
                                                     ISplitSegmentChoiceCallback* splitCallback,
                                                     const core::vector3d<float>& cellSize);
    virtual boost::intrusive_ptr<ISceneNode> compile(const NodeList& starts, ISceneNode* batchNode,
                                                     bool skipPostCompile, ISegmentCompileCallback* segmentCallback,
                                                     ISplitSegmentChoiceCallback* splitCallback,
                                                     std::uint32_t sizeLimit);
    // Draws the shadow casters into every view of every shadow receiver target.
    virtual void drawShadowReceivers();
    // Adds elapsed milliseconds (or takes the timer's time for TimerTime) to
    // the scene time and animates the tree; timeOnly only advances the
    // animators' time.
    virtual void update(float elapsedMs, bool timeOnly);
    // The active camera's answer; false without a camera.
    bool postEventFromUser(const SEvent& event) override;
    // Empties the tree and releases the shadow receiver targets.
    virtual void clear();
    // A manager over the same driver, files, cursor, mesh cache and GUI;
    // with cloneContent its root is a copy of this one's root, with its
    // name, id, transformation, animators and the whole tree below it.
    virtual CSceneManager* createNewSceneManager(bool cloneContent);
    // Replaces the batch driver that compilation draws into by one with
    // buffers of these byte sizes (the device's creation record sets them).
    void setBatchBufferSizes(std::uint32_t vertexBytes, std::uint32_t indexBytes);

    // Mesh loaders, asked from the last added to the first; the first one is
    // the loader of asset databases when the engine installed its maker.
    // Null is ignored; the list holds one reference per entry.
    void addExternalMeshLoader(IMeshLoader* loader);
    std::uint32_t getMeshLoaderCount() const { return static_cast<std::uint32_t>(m_meshLoaders.size()); }
    IMeshLoader* getMeshLoader(std::uint32_t index) const
    {
        return index < m_meshLoaders.size() ? m_meshLoaders[index].get() : nullptr;
    }
    // The asset database sits above the scene graph, so it installs the
    // maker of its loader here at start-up.
    using MeshLoaderMaker = IMeshLoader* (*)(CSceneManager& manager, io::IFileSystem* fileSystem);
    static MeshLoaderMaker DefaultMeshLoaderMaker;
    // The mesh cached under the name, else the file loaded by the first
    // loader (last added first) that takes its lower-cased name and makes a
    // mesh, cached under the name as given. Shape names of keepShapeMesh
    // that the cache no longer holds build the shape again.
    boost::intrusive_ptr<IAnimatedMesh> getMesh(const char* fileName) override;
    // The same for an open file, under its name; the file stays the caller's.
    boost::intrusive_ptr<IAnimatedMesh> getMesh(io::IReadFile* file);
    // There are no mesh writers.
    virtual IMeshWriter* createMeshWriter(E_MESH_WRITER_TYPE type) { return nullptr; }
    // Keeps a mesh of the geometry creator ("cube" or "sphere", as the
    // default node factory builds them) in the mesh cache under a name of
    // its own ("#cube", "#cube.2" ...), so that a mesh node showing it is
    // saved with a name that loads it back. Returns the name (null for
    // another shape or no mesh).
    const char* keepShapeMesh(const char* shape, const boost::intrusive_ptr<IMesh>& mesh);

    void notifyHierarchyChanged() override;
    void notifyVisibilityChanged() override { m_visibilityChanged = true; }
    bool hasHierarchyChanged() const { return m_hierarchyChanged; }
    bool hasVisibilityChanged() const { return m_visibilityChanged; }
    // A derived manager that caches lists clears the flags itself.
    void clearChangeFlags();

    video::IVideoDriver* getVideoDriver() const override { return m_drawDriver; }
    ICameraSceneNode* getActiveCamera() const override { return m_activeCamera; }
    void setActiveCamera(ICameraSceneNode* camera) override;
    ISceneNode* getRootSceneNode() override;
    IMeshCache* getMeshCache() const override { return m_meshCache.get(); }
    io::IAttributes* getParameters() override;
    io::IFileSystem* getFileSystem() const { return m_fileSystem.get(); }
    gui::ICursorControl* getCursorControl() const { return m_cursorControl; }
    gui::IGUIEnvironment* getGUIEnvironment() const { return m_guiEnvironment; }
    CSceneCollisionManager* getSceneCollisionManager() const { return m_collisionManager.get(); }
    // The driver that compilation draws into.
    video::CBatchDriver* getBatchDriver() const { return m_batchDriver.get(); }

    // Null is ignored; the registry holds one reference per entry.
    void registerSceneNodeFactory(ISceneNodeFactory* factory);
    void registerSceneNodeAnimatorFactory(ISceneNodeAnimatorFactory* factory);
    // The animator factory registered index-th (0: the default one), or null.
    ISceneNodeAnimatorFactory* getSceneNodeAnimatorFactory(std::uint32_t index) const
    {
        return index < m_animatorFactories.size() ? m_animatorFactories[index].get() : nullptr;
    }
    // A node of the named type under the parent (null: the root), from the
    // node factories asked last registered first; null when none makes it.
    ISceneNode* addSceneNode(const char* typeName, ISceneNode* parent = nullptr);
    // The same for a node that shows a mesh ("cube", "mesh" ...): null, with
    // nothing left in the tree, when the node made is of another kind.
    IMeshSceneNode* addMeshSceneNode(const char* typeName, ISceneNode* parent = nullptr);
    // The first name a node factory (last registered first) gives; null.
    const char* getSceneNodeTypeName(E_SCENE_NODE_TYPE type) const;
    // The first name an animator factory (first registered first) gives.
    const char* getAnimatorTypeName(E_SCENE_NODE_ANIMATOR_TYPE type) const;

    // Scene files: wide-character XML under a "travik_scene" root that
    // stands for this manager's root; nodes with their attributes,
    // animators and user data. Loading adds the nodes under the root; a node
    // of a type no factory makes is left out with its whole subtree. Debug
    // objects are not saved.
    virtual bool loadScene(const char* fileName, ISceneUserDataSerializer* serializer = nullptr);
    virtual bool loadScene(io::IReadFile* file, ISceneUserDataSerializer* serializer = nullptr);
    virtual bool saveScene(const char* fileName, ISceneUserDataSerializer* serializer = nullptr);
    virtual bool saveScene(io::IWriteFile* file, ISceneUserDataSerializer* serializer = nullptr);

    E_SCENE_NODE_RENDER_PASS getSceneNodeRenderPass() const override { return m_currentRenderPass; }
    E_SCENE_NODE_RENDER_PASS setSceneNodeRenderPass(E_SCENE_NODE_RENDER_PASS pass) override;
    bool isCompiling() const override { return m_compiling; }
    ISceneNode* getCurrentRenderedNode(void** renderData, std::int32_t* layer) const override;
    ISceneNode* getNextRenderedNode(void** renderData, std::int32_t* layer) const override;

    bool isCulled(const ISceneNode* node) override;
    bool isCulled(const core::aabbox3d<float>& box, E_CULLING_TYPE culling) override;
    void setCullingEnabled(bool enabled) { m_cullingEnabled = enabled; }
    bool isCullingEnabled() const { return m_cullingEnabled; }

    void addToDeletionQueue(ISceneNode* node) override;
    // Detaches and releases every queued node, in queue order.
    void clearDeletionList();

    void setShadowColor(video::SColor color);
    video::SColor getShadowColor() const { return m_shadowColors[0]; }
    void setAmbientLight(const video::SColorf& ambient) { m_ambientLight = ambient; }
    const video::SColorf& getAmbientLight() const { return m_ambientLight; }
    const core::vector3df& getCameraPosition() const { return m_cameraPosition; }
    float getTime() const { return m_time; }
    // The scene time as the animators receive it in whole milliseconds.
    std::uint32_t getAnimationTime() const;

    void addShadowReceiverTarget(IShadowReceiverTarget* target);
    void removeShadowReceiverTarget(IShadowReceiverTarget* target);
    // Removes the first target that renders into the texture.
    void removeShadowReceiverTarget(const video::ITexture* texture);

    // This frame's counters so far; drawAll copies them into the parameters
    // "calls", "culled" and "traversed_nodes" and starts them again at 0.
    std::uint32_t getCullingCalls() const { return m_cullingCalls; }
    std::uint32_t getCulledNodes() const { return m_culledNodes; }
    std::uint32_t getTraversedNodes() const { return m_traversedNodes; }

protected:
    // Draws the quad over the whole view that darkens the pixels the shadow
    // volumes marked in the stencil buffer, with the current material; the
    // driver's full-screen quad.
    virtual void drawShadowQuad(video::IVideoDriver* driver, const video::SColor (&colors)[4]);

    // The engine's lists and cursor, for a derived manager with a frame
    // routine of its own.
    std::vector<render_lists::SUnsortedNodeEntry>& cameraList() { return m_cameraList; }
    std::vector<render_lists::SDistanceNodeEntry>& lightList() { return m_lightList; }
    std::vector<render_lists::SUnsortedNodeEntry>& skyBoxList() { return m_skyBoxList; }
    std::vector<render_lists::SDefaultNodeEntry>& solidList() { return m_solidList; }
    std::vector<render_lists::STransparentNodeEntry>& transparentList() { return m_transparentList; }
    void setCameraPosition(const core::vector3df& position) { m_cameraPosition = position; }
    // Empties the lists of the passes 5 to 7 (shadow volumes, render-data
    // sorted, shadow casters).
    void clearShadowAndRenderDataLists()
    {
        m_shadowVolumeList.clear();
        m_renderDataList.clear();
        m_shadowCasterList.clear();
    }
    void setRenderedNodes(const render_lists::SRenderedNode& current, const render_lists::SRenderedNode& next)
    {
        m_currentRendered = current;
        m_nextRendered = next;
    }

    bool m_compiling = false;

private:
    template <bool Cull> void walk(ISceneNode* start);
    boost::intrusive_ptr<ISceneNode> compileInternal(const NodeList& starts, ISceneNode* batchNode,
                                                     bool skipPostCompile, ISegmentCompileCallback* segmentCallback,
                                                     ISplitSegmentChoiceCallback* splitCallback,
                                                     const SBatchCompileOptions& options);
    void writeSceneNode(io::IXMLWriter* writer, ISceneNode* node, ISceneUserDataSerializer* serializer);
    boost::intrusive_ptr<IAnimatedMesh> loadMesh(io::IReadFile* file, const char* name);
    void writeNodeContent(io::IXMLWriter* writer, ISceneNode* node, ISceneUserDataSerializer* serializer);
    // Shadow receivers, the lists and the frame's statistics.
    void finishFrame();
    template <class Entry> void renderEntries(std::vector<Entry>& list, bool cullEach);
    template <class Entry>
    void renderList(E_SCENE_NODE_RENDER_PASS pass, std::vector<Entry>& list, bool cullEach);
    void renderLights(video::IVideoDriver* driver);
    void renderShadowVolumes(video::IVideoDriver* driver);
    void drawShadowZone(video::IVideoDriver* driver);
    void drawReceiverViews(IShadowReceiverTarget& target, video::IVideoDriver* driver);
    void addDefaultEntry(ISceneNode* node, const boost::intrusive_ptr<video::CMaterial>& material,
                         void* renderData, std::int32_t layer);
    void addTransparentEntry(ISceneNode* node, const boost::intrusive_ptr<video::CMaterial>& material,
                             void* renderData, const core::vector3df* position, std::int32_t layer);

    video::IVideoDriver* m_drawDriver;
    boost::intrusive_ptr<video::IVideoDriver> m_driver;
    boost::intrusive_ptr<video::CBatchDriver> m_batchDriver;
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
    gui::IGUIEnvironment* m_guiEnvironment;
    gui::ICursorControl* m_cursorControl;
    boost::intrusive_ptr<CSceneCollisionManager> m_collisionManager;

    std::vector<render_lists::SUnsortedNodeEntry> m_shadowCasterList;
    std::vector<render_lists::SUnsortedNodeEntry> m_cameraList;
    std::vector<render_lists::SDistanceNodeEntry> m_lightList;
    std::vector<render_lists::SRenderDataSortNodeEntry> m_shadowVolumeList;
    std::vector<render_lists::SRenderDataSortNodeEntry> m_renderDataList;
    std::vector<render_lists::SUnsortedNodeEntry> m_skyBoxList;
    std::vector<render_lists::SDefaultNodeEntry> m_solidList;
    std::vector<render_lists::STransparentNodeEntry> m_transparentList;
    std::vector<boost::intrusive_ptr<IShadowReceiverTarget>> m_shadowReceiverTargets;
    render_lists::SRenderedNode m_currentRendered;
    render_lists::SRenderedNode m_nextRendered;

    std::vector<ISceneNode*> m_deletionList;
    std::vector<boost::intrusive_ptr<ISceneNodeFactory>> m_sceneNodeFactories;
    std::vector<boost::intrusive_ptr<ISceneNodeAnimatorFactory>> m_animatorFactories;
    std::vector<boost::intrusive_ptr<IMeshLoader>> m_meshLoaders;
    // The last serial keepShapeMesh gave, per shape (cube, sphere).
    std::uint32_t m_shapeSerials[2] = {0, 0};
    ICameraSceneNode* m_activeCamera = nullptr;
    core::vector3df m_cameraPosition;
    video::SColor m_shadowColors[4];
    video::SColorf m_ambientLight = video::SColorf(0.0f, 0.0f, 0.0f, 0.0f);
    boost::intrusive_ptr<io::CAttributes> m_parameters;
    boost::intrusive_ptr<IMeshCache> m_meshCache;
    E_SCENE_NODE_RENDER_PASS m_currentRenderPass = ESNRP_NONE;
    CSceneManagerRootNode* m_root = nullptr;
    bool m_cullingEnabled = true;
    float m_time = 0.0f;
    bool m_hierarchyChanged = true;
    bool m_visibilityChanged = true;
    bool m_shadowQuadWarned = false;
    std::uint32_t m_cullingCalls = 0;
    std::uint32_t m_culledNodes = 0;
    std::uint32_t m_traversedNodes = 0;
};

} // namespace travik::scene
