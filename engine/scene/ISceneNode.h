#pragma once

#include "engine/core/IObject.h"
#include "engine/core/coreUtil.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/ESceneNodeTypes.h"

#include <boost/intrusive/list.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>

#include <cstdint>
#include <deque>
#include <list>
#include <typeinfo>
#include <vector>

namespace travik::video
{
class CMaterial;
}

namespace travik::scene
{

class ISceneManager;
class ISceneNode;
class ISceneNodeAnimator;
class ITriangleSelector;

using SceneNodeHook =
    boost::intrusive::list_base_hook<boost::intrusive::tag<ISceneNode>,
                                     boost::intrusive::link_mode<boost::intrusive::safe_link>>;

// The base of every node of the scene graph. A node keeps its local transform
// as position, rotation and scale, caches the local and world matrices behind
// flag bits so that a node that did not move costs one flag test per frame,
// holds one reference to each child and each animator, and is itself
// reference counted: the last drop unbinds its animators and deletes it.
class ISceneNode : public virtual io::IAttributeExchangingObject,
                   public SceneNodeHook,
                   public IObject,
                   private boost::noncopyable
{
public:
    using ChildList = boost::intrusive::list<ISceneNode, boost::intrusive::base_hook<SceneNodeHook>,
                                             boost::intrusive::constant_time_size<true>,
                                             boost::intrusive::size_type<std::uint32_t>>;
    using AnimatorList = std::list<ISceneNodeAnimator*, core::SAllocator<ISceneNodeAnimator*>>;
    using NodeArray = std::vector<ISceneNode*, core::SAllocator<ISceneNode*>>;

    // Bits of the flags word. Derived classes and the code that owns a node
    // may change them directly (static helper nodes clear ESNF_ANIMATED).
    enum E_FLAGS : std::uint32_t
    {
        ESNF_VISIBLE = 0x001,
        ESNF_SCALE_CHANGED = 0x002,
        ESNF_ROTATION_CHANGED = 0x004,
        ESNF_POSITION_CHANGED = 0x008,
        ESNF_RELATIVE_CHANGED = 0x010,
        ESNF_ABSOLUTE_CHANGED = 0x020,
        ESNF_PARENT_CHANGED = 0x040,
        ESNF_DEBUG_OBJECT = 0x080,
        ESNF_BOX_STALE = 0x100,
        ESNF_ANIMATED = 0x200,
        ESNF_ANIMATE_ONLY_VISIBLE = 0x400,
        ESNF_SHADOW_CASTER = 0x800
    };

    // Count the work of the transformation code; nothing in the engine reads them.
    static std::uint32_t RelativeTranslationUpdate;
    static std::uint32_t RelativeRotationUpdate;
    static std::uint32_t RelativeUpdate;
    static std::uint32_t AbsoluteUpdate;
    static std::uint32_t AnimatedCount;
    static std::uint32_t NodeCount;
    static void resetXFormDebugCounters();

    // Attribute form (see ISceneNode.cpp for the keys).
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    ~ISceneNode() override;

    // Registers the node with its scene manager; true lets the manager visit
    // the children.
    virtual bool onRegisterSceneNode() { return true; }
    // Runs the animators, refreshes the world transform and animates the
    // children, unless the node is not animated (or invisible and animated
    // only while visible).
    virtual void onAnimate(std::uint32_t timeMs);
    // Only advances the animators' time, for visible animated nodes.
    virtual void onUpdateTime(std::uint32_t timeMs);
    // Draws one registration; renderData is the value given at registration.
    virtual void render(void* renderData) = 0;
    // All bits set: no count.
    virtual std::uint32_t getRenderVertexCount(void* renderData) const { return 0xFFFFFFFFu; }

    virtual const char* getName() const { return m_name.c_str(); }
    virtual void setName(const char* name) { m_name = name != nullptr ? name : ""; }
    virtual void setName(const core::stringc& name) { m_name = name; }

    // The node's box in its own coordinates.
    virtual const core::aabbox3d<float>& getBoundingBox() const = 0;
    // The box around the eight corners of the local box in world space,
    // recomputed only after the world transform changed.
    virtual const core::aabbox3d<float>& getTransformedBoundingBox() const;

    virtual const core::matrix4& getAbsoluteTransformation() const { return m_xform->absolute; }
    // Derives the local transform from the given world transform.
    virtual void setAbsoluteTransformation(core::matrix4& matrix);
    // Rebuilds the cached local matrix from what changed since the last call.
    virtual const core::matrix4& getRelativeTransformation() const;
    // Takes position, rotation and scale from the matrix and keeps the matrix
    // itself as the local matrix.
    virtual void setRelativeTransformation(const core::matrix4& matrix);

    virtual void setVisible(bool visible);
    virtual std::int32_t getID() const { return m_id; }
    virtual void setID(std::int32_t id) { m_id = id; }
    // Nodes of the asset database carry unique and scope ids; others answer "".
    virtual const char* getUID() const { return ""; }
    virtual const char* getScopeID() const { return ""; }

    // Appends the child (moving it to the end when it is already a child)
    // and takes the only reference its new parent holds. Null, the node
    // itself and any of its ancestors are refused: the tree has no cycles.
    // A child without children of its own cannot be an ancestor, so adding
    // a leaf costs the same at any depth.
    virtual void addChild(ISceneNode* child);
    // False when the node is not a child of this one; may delete the child.
    virtual bool removeChild(ISceneNode* child);
    virtual void removeAll();
    // Detaches the node from its parent; deletes it when the parent held the
    // last reference.
    virtual void remove();

    // An animator added twice runs twice and needs two removals.
    virtual void addAnimator(ISceneNodeAnimator* animator);
    virtual void removeAnimator(ISceneNodeAnimator* animator);
    virtual void removeAnimators();
    // Animators that act on this node but run elsewhere; kept alive only.
    virtual void addBindedAnimator(ISceneNodeAnimator* animator);
    virtual void removeBindedAnimator(ISceneNodeAnimator* animator);
    virtual void removeBindedAnimators();

    virtual boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const;
    virtual std::uint32_t getMaterialCount() const { return 0; }
    virtual void notifyMaterialChanged() {}

    virtual const core::vector3df& getScale() const { return m_relativeScale; }
    virtual void setScale(const core::vector3df& scale);
    virtual const core::quaternion& getRotation() const { return m_relativeRotation; }
    // Kept as given, not normalised.
    virtual void setRotation(const core::quaternion& rotation);
    virtual const core::vector3df& getPosition() const { return m_relativeTranslation; }
    virtual void setPosition(const core::vector3df& position);

    virtual const void* getUserProperty() const { return nullptr; }
    virtual const char* getUserPropertyStr() const { return nullptr; }

    virtual ITriangleSelector* getTriangleSelector() const { return m_triangleSelector; }
    // Holds one reference to the selector; null lets it go.
    virtual void setTriangleSelector(ITriangleSelector* selector);

    // Recomputes the world transform when the local one or the parent's
    // changed; with recursive, does the same for every node below, in
    // pre-order. Nodes whose class overrides the transform functions are
    // asked through this function; the others are updated in place. The
    // walks of this call, onAnimate, onUpdateTime and
    // setNodeHierarchyAsShadowCaster recurse through a few dozen levels at
    // most: below them the base operation, reached for a child, only queues
    // the child's own children, so that an override's code after the base
    // call may run before the children are visited.
    virtual void updateAbsolutePosition(bool recursive);

    virtual E_SCENE_NODE_TYPE getType() const { return ESNT_UNKNOWN; }
    // A copy of the node, its copyable children and animators (count 1, owned
    // by the caller); null for classes that cannot be copied. The children
    // are copied by the outermost clone, without recursion.
    virtual ISceneNode* clone() { return nullptr; }

    virtual void setGameData(void* data) { m_gameData = data; }
    virtual void* getGameData() const { return m_gameData; }
    // Added to the squared camera distance when transparent nodes are sorted.
    virtual void setCameraOffset(float offset) { m_cameraOffset = offset; }
    virtual float getCameraOffset() const { return m_cameraOffset; }
    virtual void setRenderingLayer(std::int32_t layer) { m_renderingLayer = layer; }
    virtual std::int32_t getRenderingLayer() const { return m_renderingLayer; }
    virtual void onMaterialChanged() {}
    virtual void resetTransform(bool recursive) {}
    // The base passes the request on to the children; mesh nodes set their
    // own shadow-caster flag first.
    virtual void setNodeHierarchyAsShadowCaster(bool caster);
    virtual void notifyVisibilityChanged(bool visible) {}
    // Called after the node's scene manager changed.
    virtual void onChangedSceneManager() {}

    void setPosition(float x, float y, float z) { setPosition(core::vector3df(x, y, z)); }
    // The translation of the world transform as last computed.
    core::vector3df getAbsolutePosition() const { return m_xform->absolute.getTranslation(); }

    void setAutomaticCulling(E_CULLING_TYPE culling) { m_automaticCulling = culling; }
    E_CULLING_TYPE getAutomaticCulling() const { return m_automaticCulling; }
    void setIsDebugObject(bool debugObject);
    bool isDebugObject() const { return (m_flags & ESNF_DEBUG_OBJECT) != 0; }
    std::uint32_t getFlags() const { return m_flags; }
    void setFlags(std::uint32_t flags) { m_flags = flags; }

    ISceneNode* getParent() const { return m_parent; }
    const ChildList& getChildren() const { return m_children; }
    const AnimatorList& getAnimators() const { return m_animators; }
    const AnimatorList& getBindedAnimators() const { return m_bindedAnimators; }
    ISceneManager* getSceneManager() const { return m_sceneManager; }
    // Stores the manager in the whole subtree; each node hears of it after
    // its own children did.
    void setSceneManager(ISceneManager* sceneManager);

    // Pre-order searches from this node; the first match wins. ESNT_ANY
    // matches every node; names and ids are compared ignoring letter case.
    ISceneNode* getSceneNodeFromType(E_SCENE_NODE_TYPE type);
    ISceneNode* getSceneNodeFromId(std::int32_t id);
    // Appends every match in visit order; the array is not cleared first.
    void getSceneNodesFromType(E_SCENE_NODE_TYPE type, NodeArray& out);
    ISceneNode* getSceneNodeFromName(const char* name);
    const ISceneNode* getSceneNodeFromName(const char* name) const;
    ISceneNode* getSceneNodeFromUID(const char* uid);
    const ISceneNode* getSceneNodeFromUID(const char* uid) const;
    ISceneNode* getSceneNodeFromScopeID(const char* scopeId);
    const ISceneNode* getSceneNodeFromScopeID(const char* scopeId) const;

    // Prints one indented line per node of the subtree to the engine's debug
    // print; a maximum depth of 0 means no limit.
    void logTree(std::int32_t depth, std::int32_t maxDepth);

    class CChildWalkStack;

protected:
    // Gives every animator, in list order, to visit until one answers true;
    // the animator is held and removals made meanwhile move the walk on.
    template <class Visit> bool findAnimator(Visit visit);

    ISceneNode(std::int32_t id, const core::vector3df& position, const core::quaternion& rotation,
               const core::vector3df& scale);

    // Bound animators, then animators, are unbound and released.
    void onDelete() override;

    // The copying every clone uses, after constructing the new node.
    void cloneMembers(ISceneNode* source);

    // Detaches the node and records the new parent; only addChild, which
    // links the node into the new parent's list first, may call it.
    void setParent(ISceneNode* newParent);

    // Called by the constructor of a class that leaves updateAbsolutePosition,
    // getRelativeTransformation and getAbsoluteTransformation to this class,
    // with that class's own type. Nodes whose exact class made this call are
    // updated by the world-transform walk without virtual calls; nodes of
    // any other class (a subclass that did not repeat the call included) go
    // through their virtual functions.
    void declareBaseTransform(const std::type_info& nodeClass) { m_baseTransformClass = &nodeClass; }

private:
    // What the world-transform walk reads and writes, kept out of the node
    // in a pool of compact entries handed out in creation order, so that the
    // walk over a large tree touches about three cache lines per node
    // instead of the node's whole footprint. An entry stays at its address
    // for the node's whole life, so the matrices can be referred to.
    struct SXform
    {
        // Exactly three cache lines, with the fields ordered so that the
        // matrices' columns never straddle two lines, the flags share a line
        // with the world matrix, so that an update dirties two lines only,
        // and the links of the walk that follows them share the last line
        // with the tail of the relative matrix.
        std::uint32_t flags;
        std::uint32_t kind;
        SXform* parent;
        alignas(16) core::matrix4 absolute;
        // The pool chunk the entry lies in.
        std::uint32_t chunk;
        // Only for reshaping. The first child's previous sibling is the
        // last child.
        SXform* prevSibling;
        alignas(16) core::matrix4 relative;
        SXform* firstChild;
        SXform* nextSibling;
        ISceneNode* node;
    };
    struct SXformPool;
    static SXformPool& xformPool();
    struct SXformWalk;
    static SXformWalk*& activeXformWalks();
    static SXform* allocateXform(ISceneNode* node);
    static void releaseXform(SXform* entry);
    static void linkXform(SXform* parent, SXform* child);
    static void unlinkXform(SXform* child);
    // The entry after entry in a pre-order walk of the subtree under top,
    // skipping entry's own children; null at the end.
    static SXform* nextXformOutside(SXform* entry, const SXform* top);
    // Whether the walk may update the entry's node without virtual calls.
    static bool usesBaseTransform(SXform* entry);
    struct SXformOrder;
    // Counts changes of the tree's shape, so that a recorded order knows
    // whether it still holds.
    static std::uint64_t& xformGeneration();
    // The order recorded for top, or a free slot now given to top; null
    // when every slot is in use by a walk under way.
    static SXformOrder* xformOrderSlot(const SXform* top);
    // 1 when the entry's world transform was recomputed, else 0.
    static std::uint32_t updateBaseXform(SXform* entry, const SXform* top, const core::matrix4& topWorld);
    // Runs the node's own update; returns the entry the walk goes on with.
    static SXform* visitOverriddenXform(SXform* entry, const SXform* top);
    // Brings the world transforms of every node below this one up to date;
    // this node's own must be current.
    void updateDescendantTransforms();
    // Moves the transform walks under way on when child leaves its parent.
    static void onXformUnlinked(SXform* child);

    SXform* const m_xform;

protected:
    // The flags word lives in the node's transform entry, beside what the
    // transform walk reads.
    std::uint32_t& m_flags;

private:
    // A walk over the children or the animators keeps the entry it will
    // visit next here, so that removals made from inside a visit move the
    // walk on instead of leaving it on a released entry.
    struct SChildWalk
    {
        ISceneNode* next;
        SChildWalk* outer;
    };
    struct SAnimatorWalk
    {
        AnimatorList::iterator next;
        SAnimatorWalk* outer;
    };

    // The kinds of walks that a nested base call joins instead of recursing.
    enum E_JOINED_WALK
    {
        EJW_ANIMATE,
        EJW_TIME,
        EJW_SHADOW_CASTER,
        EJW_COUNT
    };

    template <class Visit> void forEachAnimator(Visit visit);
    // A walk of one kind under way: the levels it recursed through, and the
    // explicit walk it continued with below them.
    struct SJoinedWalk
    {
        std::uint32_t depth = 0;
        CChildWalkStack* active = nullptr;
    };

    // Visits the children with visit, and leaves this node and every node a
    // visit enters once its children are done. The first levels recurse,
    // which costs least per node; below them the call runs an explicit walk,
    // and calls made from inside it only enter their node.
    template <class Visit, class Leave>
    void walkChildrenJoined(E_JOINED_WALK kind, bool hold, Visit visit, Leave leave);
    static SJoinedWalk& joinedWalk(E_JOINED_WALK kind);
    // The slow half of getRelativeTransformation, kept apart so that the
    // check for an unchanged local transform is small enough to inline.
    const core::matrix4& rebuildRelativeTransformation() const;
    ISceneNode* nextSibling(ISceneNode* child);
    void unregisterChildWalk(SChildWalk* walk);
    // The node after node in a pre-order walk of the subtree under start,
    // skipping node's own children; null at the end.
    static const ISceneNode* nextOutside(const ISceneNode* node, const ISceneNode* start);
    void copyChildrenOf(ISceneNode* source);
    void unlinkChild(ISceneNode* child);
    bool isAncestorOrSelf(const ISceneNode* node) const;
    template <class Match> const ISceneNode* findFirst(Match match) const;
    void eraseAnimator(AnimatorList::iterator entry);

    SChildWalk* m_childWalks = nullptr;
    ISceneNode* m_parent = nullptr;
    ChildList m_children;
    core::vector3df m_relativeTranslation;
    core::quaternion m_relativeRotation;
    core::vector3df m_relativeScale;
    mutable core::aabbox3d<float> m_transformedBoundingBox;
    core::stringc m_name;
    AnimatorList m_animators;
    AnimatorList m_bindedAnimators;
    std::int32_t m_id;
    ISceneManager* m_sceneManager = nullptr;
    ITriangleSelector* m_triangleSelector = nullptr;
    E_CULLING_TYPE m_automaticCulling = EAC_OFF;
    void* m_gameData = nullptr;
    float m_cameraOffset = 0.0f;
    std::int32_t m_renderingLayer = 0;
    SAnimatorWalk* m_animatorWalks = nullptr;
    // The animation walk that last ran this node, so that a node moved
    // during a walk to a place the walk has still to reach runs once.
    std::uint64_t m_animateWalk = 0;
    const std::type_info* m_baseTransformClass = nullptr;
};

// A depth-first walk over subtrees that uses no recursion, so that a chain
// of any depth costs no call stack. Each node whose children are being
// walked keeps the walk's next child registered, so that removals made from
// inside a visit move the walk on instead of leaving it on a released node.
class ISceneNode::CChildWalkStack
{
public:
    // With hold, every node is kept alive while it is visited and while its
    // children are walked.
    explicit CChildWalkStack(bool hold) : m_hold(hold) {}
    ~CChildWalkStack();
    CChildWalkStack(const CChildWalkStack&) = delete;
    CChildWalkStack& operator=(const CChildWalkStack&) = delete;

    // The node's children are walked next, before the rest of the children
    // of the nodes entered earlier.
    void enter(ISceneNode* node);
    // Visits every child of the entered nodes, and of the nodes the visits
    // enter, in pre-order; leave is called on an entered node once its
    // children are done.
    template <class Visit, class Leave> void run(Visit visit, Leave leave);

private:
    struct SFrame
    {
        ISceneNode* node;
        SChildWalk walk;
    };
    // Removes the innermost frame; the caller releases its node.
    ISceneNode* pop();

    // A deque keeps each frame in place while others come and go, as the
    // nodes point at their frames' walks.
    std::deque<SFrame> m_frames;
    bool m_hold;
};

} // namespace travik::scene
