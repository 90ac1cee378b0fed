#include "engine/scene/ISceneNode.h"

#include "engine/scene/CountedSlot.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "engine/scene/ISceneNodeWalks.h"
#include "engine/scene/MatrixDecomposition.h"
#include "engine/scene/ITriangleSelector.h"
#include "engine/video/material/CMaterial.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace travik::scene
{

std::uint32_t ISceneNode::RelativeTranslationUpdate = 0;
std::uint32_t ISceneNode::RelativeRotationUpdate = 0;
std::uint32_t ISceneNode::RelativeUpdate = 0;
std::uint32_t ISceneNode::AbsoluteUpdate = 0;
std::uint32_t ISceneNode::AnimatedCount = 0;
std::uint32_t ISceneNode::NodeCount = 0;

namespace
{

constexpr std::uint32_t kLocalChangeFlags =
    ISceneNode::ESNF_SCALE_CHANGED | ISceneNode::ESNF_ROTATION_CHANGED | ISceneNode::ESNF_POSITION_CHANGED;
// Any of these means the world transform is out of date.
constexpr std::uint32_t kWorldChangeFlags =
    kLocalChangeFlags | ISceneNode::ESNF_RELATIVE_CHANGED | ISceneNode::ESNF_PARENT_CHANGED;

// Four floats handled as one value by the compiler's vector extension (SSE
// on x86-64); a matrix column is one such value.
using float4 = float __attribute__((vector_size(16)));
using int4 = std::int32_t __attribute__((vector_size(16)));

// The column with its fourth element replaced by w, computed in registers.
float4 withFourth(float4 column, float w)
{
    const int4 keepXyz = {-1, -1, -1, 0};
    const float4 fourth = {0.0f, 0.0f, 0.0f, w};
    return reinterpret_cast<float4>((reinterpret_cast<int4>(column) & keepXyz) |
                                    reinterpret_cast<int4>(fourth));
}

float4 loadColumn(const float* column)
{
    float4 v;
    std::memcpy(&v, column, sizeof(v));
    return v;
}

void storeColumn(float* column, float4 v)
{
    std::memcpy(column, &v, sizeof(v));
}

// out = p x r for two affine matrices (fourth rows 0, 0, 0, 1): each column
// of out is the columns of p weighted by the column of r, computed four rows
// at once. The fourth row gets its fixed values inside the vectors, so that
// every column is written by one store, which the children's loads of this
// matrix right afterwards can read without waiting for several stores to
// merge.
[[gnu::always_inline]] inline void affineProduct(const float* p, const float* r, float* out)
{
    const float4 p0 = loadColumn(p);
    const float4 p1 = loadColumn(p + 4);
    const float4 p2 = loadColumn(p + 8);
    const float4 p3 = loadColumn(p + 12);
    for (int c = 0; c < 3; ++c)
    {
        storeColumn(out + 4 * c, withFourth(p0 * r[4 * c] + p1 * r[4 * c + 1] + p2 * r[4 * c + 2], 0.0f));
    }
    storeColumn(out + 12, withFourth(p0 * r[12] + p1 * r[13] + p2 * r[14] + p3, 1.0f));
}

} // namespace

ISceneNode::ISceneNode(std::int32_t id, const core::vector3df& position, const core::quaternion& rotation,
                       const core::vector3df& scale)
    : m_xform(allocateXform(this)), m_flags(m_xform->flags),
      m_relativeTranslation(position), m_relativeRotation(rotation), m_relativeScale(scale), m_id(id)
{
    m_flags = ESNF_VISIBLE | kLocalChangeFlags | ESNF_ANIMATED | ESNF_ANIMATE_ONLY_VISIBLE;
    ISceneNode::updateAbsolutePosition(false);
}

ISceneNode::~ISceneNode()
{
    removeAll();
    setTriangleSelector(nullptr);
    // Normally emptied by onDelete already.
    removeBindedAnimators();
    removeAnimators();
    releaseXform(m_xform);
}

void ISceneNode::onDelete()
{
    removeBindedAnimators();
    removeAnimators();
}

void ISceneNode::resetXFormDebugCounters()
{
    RelativeTranslationUpdate = 0;
    RelativeRotationUpdate = 0;
    RelativeUpdate = 0;
    AbsoluteUpdate = 0;
    AnimatedCount = 0;
    NodeCount = 0;
}

// --- Walks ---------------------------------------------------------------

ISceneNode* ISceneNode::nextSibling(ISceneNode* child)
{
    auto it = ChildList::s_iterator_to(*child);
    ++it;
    return it == m_children.end() ? nullptr : &*it;
}

void ISceneNode::unregisterChildWalk(SChildWalk* walk)
{
    for (SChildWalk** link = &m_childWalks; *link != nullptr; link = &(*link)->outer)
    {
        if (*link == walk)
        {
            *link = walk->outer;
            return;
        }
    }
}

const ISceneNode* ISceneNode::nextOutside(const ISceneNode* node, const ISceneNode* start)
{
    for (; node != start && node->m_parent != nullptr; node = node->m_parent)
    {
        auto next = ChildList::s_iterator_to(*node);
        if (++next != node->m_parent->m_children.end())
        {
            return &*next;
        }
    }
    return nullptr;
}

ISceneNode::SJoinedWalk& ISceneNode::joinedWalk(E_JOINED_WALK kind)
{
    // Scene nodes live on the main thread only.
    static SJoinedWalk walks[EJW_COUNT];
    return walks[kind];
}

ISceneNode::CChildWalkStack::~CChildWalkStack()
{
    while (!m_frames.empty())
    {
        ISceneNode* node = pop();
        if (m_hold)
        {
            node->drop();
        }
    }
}

void ISceneNode::CChildWalkStack::enter(ISceneNode* node)
{
    if (m_hold)
    {
        node->grab();
    }
    SFrame& frame = m_frames.emplace_back();
    frame.node = node;
    frame.walk.next = node->m_children.empty() ? nullptr : &node->m_children.front();
    frame.walk.outer = node->m_childWalks;
    node->m_childWalks = &frame.walk;
}

ISceneNode* ISceneNode::CChildWalkStack::pop()
{
    SFrame& top = m_frames.back();
    ISceneNode* node = top.node;
    node->unregisterChildWalk(&top.walk);
    m_frames.pop_back();
    return node;
}

// --- Transformations -----------------------------------------------------

// --- Transform entries -----------------------------------------------------

namespace
{

enum E_XFORM_KIND : std::uint32_t
{
    EXK_UNKNOWN,
    EXK_BASE,
    EXK_OVERRIDDEN
};

// Entries per chunk: a chunk of about 46 KiB.
constexpr std::size_t kXformChunk = 256;

} // namespace

// Entries live in chunks that are never moved, and each allocation takes
// the free entry of lowest place (chunk, then index), so that a tree built
// after another was released is laid out in creation order again, as the
// walks over the links read it best.
struct ISceneNode::SXformPool
{
    static constexpr std::size_t kWords = kXformChunk / 64;
    struct SChunk
    {
        SXform* entries;
        std::size_t freeCount;
        std::uint64_t used[kWords];
    };
    std::vector<SChunk> chunks;
    // No chunk below this one has a free entry.
    std::size_t lowestFree = 0;
};

// A transform walk that handed control to a node's own update, waiting to go
// on at next; removals made meanwhile move next on.
struct ISceneNode::SXformWalk
{
    SXform* next;
    const SXform* top;
    SXformWalk* outer;
};

ISceneNode::SXformWalk*& ISceneNode::activeXformWalks()
{
    // Scene nodes live on the main thread only.
    static SXformWalk* walks = nullptr;
    return walks;
}

ISceneNode::SXformPool& ISceneNode::xformPool()
{
    // Never destroyed: nodes may outlive every other static object.
    static SXformPool* pool = new SXformPool;
    return *pool;
}

ISceneNode::SXform* ISceneNode::allocateXform(ISceneNode* node)
{
    SXformPool& pool = xformPool();
    std::size_t c = pool.lowestFree;
    while (c < pool.chunks.size() && pool.chunks[c].freeCount == 0)
    {
        ++c;
    }
    pool.lowestFree = c;
    if (c == pool.chunks.size())
    {
        auto* entries =
            static_cast<SXform*>(::operator new(sizeof(SXform) * kXformChunk, std::align_val_t{64}));
        if (c > std::numeric_limits<std::uint32_t>::max())
        {
            throw std::bad_alloc();
        }
        pool.chunks.push_back({entries, kXformChunk, {}});
    }
    SXformPool::SChunk& chunk = pool.chunks[c];
    std::size_t word = 0;
    while (~chunk.used[word] == 0)
    {
        ++word;
    }
    const auto bit = static_cast<std::size_t>(std::countr_one(chunk.used[word]));
    chunk.used[word] |= std::uint64_t{1} << bit;
    --chunk.freeCount;
    void* place = chunk.entries + 64 * word + bit;
    auto* entry = new (place) SXform{0, EXK_UNKNOWN, nullptr, core::matrix4(), static_cast<std::uint32_t>(c), nullptr, core::matrix4(), nullptr, nullptr, node};
    entry->prevSibling = entry;
    return entry;
}

void ISceneNode::releaseXform(SXform* entry)
{
    // Reached only from the destructor: the node has no parent and no
    // children left, so no entry links to this one.
    static_assert(std::is_trivially_destructible_v<SXform>);
    SXformPool& pool = xformPool();
    // A recorded order that begins at this entry must not serve the node
    // that reuses it.
    ++xformGeneration();
    entry->node = nullptr;
    entry->kind = EXK_UNKNOWN;
    const std::size_t c = entry->chunk;
    SXformPool::SChunk& chunk = pool.chunks[c];
    const auto index = static_cast<std::size_t>(entry - chunk.entries);
    chunk.used[index / 64] &= ~(std::uint64_t{1} << (index % 64));
    ++chunk.freeCount;
    pool.lowestFree = std::min(pool.lowestFree, c);
}

void ISceneNode::linkXform(SXform* parent, SXform* child)
{
    ++xformGeneration();
    child->parent = parent;
    child->nextSibling = nullptr;
    if (parent->firstChild == nullptr)
    {
        parent->firstChild = child;
        child->prevSibling = child;
        return;
    }
    SXform* last = parent->firstChild->prevSibling;
    last->nextSibling = child;
    child->prevSibling = last;
    parent->firstChild->prevSibling = child;
}

void ISceneNode::unlinkXform(SXform* child)
{
    SXform* parent = child->parent;
    if (parent == nullptr)
    {
        return;
    }
    ++xformGeneration();
    if (parent->firstChild == child)
    {
        parent->firstChild = child->nextSibling;
        if (child->nextSibling != nullptr)
        {
            child->nextSibling->prevSibling = child->prevSibling;
        }
    }
    else
    {
        child->prevSibling->nextSibling = child->nextSibling;
        if (child->nextSibling != nullptr)
        {
            child->nextSibling->prevSibling = child->prevSibling;
        }
        else
        {
            parent->firstChild->prevSibling = child->prevSibling;
        }
    }
    child->parent = nullptr;
    child->nextSibling = nullptr;
    child->prevSibling = child;
}

ISceneNode::SXform* ISceneNode::nextXformOutside(SXform* entry, const SXform* top)
{
    for (; entry != top && entry != nullptr; entry = entry->parent)
    {
        if (entry->nextSibling != nullptr)
        {
            return entry->nextSibling;
        }
    }
    return nullptr;
}

void ISceneNode::onXformUnlinked(SXform* child)
{
    for (SXformWalk* walk = activeXformWalks(); walk != nullptr; walk = walk->outer)
    {
        for (const SXform* up = walk->next; up != nullptr && up != walk->top; up = up->parent)
        {
            if (up == child)
            {
                walk->next = nextXformOutside(child, walk->top);
                break;
            }
        }
    }
}

// Decided on the first visit rather than in the constructor, where the
// node's final class is not known yet.
bool ISceneNode::usesBaseTransform(SXform* entry)
{
    if (entry->kind == EXK_UNKNOWN)
    {
        const ISceneNode* node = entry->node;
        entry->kind = node->m_baseTransformClass != nullptr && typeid(*node) == *node->m_baseTransformClass
                          ? EXK_BASE
                          : EXK_OVERRIDDEN;
    }
    return entry->kind == EXK_BASE;
}

// --- Transformations -----------------------------------------------------

const core::matrix4& ISceneNode::getRelativeTransformation() const
{
    if ((m_flags & kLocalChangeFlags) == 0)
    {
        return m_xform->relative;
    }
    return rebuildRelativeTransformation();
}

const core::matrix4& ISceneNode::rebuildRelativeTransformation() const
{
    float* m = m_xform->relative.pointer();
    if ((m_flags & (ESNF_SCALE_CHANGED | ESNF_ROTATION_CHANGED)) != 0)
    {
        const core::quaternion& q = m_relativeRotation;
        m[0] = 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z;
        m[1] = 2.0f * q.x * q.y - 2.0f * q.z * q.w;
        m[2] = 2.0f * q.x * q.z + 2.0f * q.y * q.w;
        m[3] = 0.0f;
        m[4] = 2.0f * q.x * q.y + 2.0f * q.z * q.w;
        m[5] = 1.0f - 2.0f * q.x * q.x - 2.0f * q.z * q.z;
        m[6] = 2.0f * q.y * q.z - 2.0f * q.x * q.w;
        m[7] = 0.0f;
        m[8] = 2.0f * q.x * q.z - 2.0f * q.y * q.w;
        m[9] = 2.0f * q.y * q.z + 2.0f * q.x * q.w;
        m[10] = 1.0f - 2.0f * q.x * q.x - 2.0f * q.y * q.y;
        m[11] = 0.0f;
        m[15] = 1.0f;
        const core::vector3df& s = m_relativeScale;
        if (s.x != 1.0f || s.y != 1.0f || s.z != 1.0f)
        {
            const float axisScale[3] = {s.x, s.y, s.z};
            for (int column = 0; column < 3; ++column)
            {
                for (int row = 0; row < 3; ++row)
                {
                    m[4 * column + row] *= axisScale[column];
                }
            }
        }
        ++RelativeRotationUpdate;
    }
    else
    {
        ++RelativeTranslationUpdate;
    }
    m[12] = m_relativeTranslation.x;
    m[13] = m_relativeTranslation.y;
    m[14] = m_relativeTranslation.z;
    m_flags = (m_flags & ~kLocalChangeFlags) | ESNF_RELATIVE_CHANGED;
    ++RelativeUpdate;
    return m_xform->relative;
}

namespace
{

[[gnu::always_inline]] inline void composeWorld(const core::matrix4& parent, const core::matrix4& relative,
                                                core::matrix4& out)
{
    // The product is laid out as the straight path, the copies aside.
    if (parent.getIdentityFlag()) [[unlikely]]
    {
        out = relative;
    }
    else if (relative.getIdentityFlag()) [[unlikely]]
    {
        out = parent;
    }
    else
    {
        affineProduct(parent.pointer(), relative.pointer(), out.pointer());
    }
}

constexpr std::uint32_t kRecomputedClear = ISceneNode::ESNF_RELATIVE_CHANGED | ISceneNode::ESNF_PARENT_CHANGED;
constexpr std::uint32_t kRecomputedSet = ISceneNode::ESNF_ABSOLUTE_CHANGED | ISceneNode::ESNF_BOX_STALE;

// Scene nodes live on the main thread only. The walks nested through
// overriding nodes' own updates; below a few dozen of them, the nodes
// whose children are still to be walked are queued here instead.
std::uint32_t transformWalkDepth = 0;
std::vector<ISceneNode*>* queuedTransformWalks = nullptr;

} // namespace

void ISceneNode::updateAbsolutePosition(bool recursive)
{
    bool recomputed = false;
    if (m_parent == nullptr)
    {
        if ((m_flags & kWorldChangeFlags) != 0)
        {
            m_xform->absolute = getRelativeTransformation();
            recomputed = true;
        }
    }
    else if ((m_parent->m_flags & ESNF_ABSOLUTE_CHANGED) != 0 || (m_flags & kWorldChangeFlags) != 0)
    {
        const core::matrix4& parent = m_parent->getAbsoluteTransformation();
        const core::matrix4& relative = getRelativeTransformation();
        composeWorld(parent, relative, m_xform->absolute);
        recomputed = true;
    }
    if (recomputed)
    {
        m_flags = (m_flags & ~kRecomputedClear) | kRecomputedSet;
        ++AbsoluteUpdate;
    }
    if (!recursive || m_xform->firstChild == nullptr)
    {
        return;
    }
    if (queuedTransformWalks != nullptr)
    {
        grab();
        queuedTransformWalks->push_back(this);
        return;
    }
    // Deep enough for any scene built by hand or from files, shallow enough
    // for the smallest thread stack even with the sanitizers' frames.
    constexpr std::uint32_t kMaxRecursion = 48;
    if (transformWalkDepth < kMaxRecursion)
    {
        ++transformWalkDepth;
        updateDescendantTransforms();
        --transformWalkDepth;
        return;
    }
    std::vector<ISceneNode*> queue;
    queuedTransformWalks = &queue;
    updateDescendantTransforms();
    while (!queue.empty())
    {
        ISceneNode* node = queue.back();
        queue.pop_back();
        node->updateDescendantTransforms();
        node->drop();
    }
    queuedTransformWalks = nullptr;
}

// The pre-order of a subtree's entries as last walked, so that a walk over
// a tree whose shape did not change reads the entries' addresses from an
// array and can fetch them ahead, as the links leave each address unknown
// until the entry before it arrived. Recorded on the second walk of the same
// top with no change in between, so that a tree reshaped every frame costs
// nothing extra. Nodes whose class overrides the transform functions are in
// the order; their subtrees are not.
struct ISceneNode::SXformOrder
{
    const SXform* top = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t lastUse = 0;
    bool recorded = false;
    // Set while a walk reads or records it, so that walks nested through
    // overriding nodes pick other slots.
    bool busy = false;
    std::vector<SXform*> entries;
};

namespace
{

constexpr std::size_t kXformOrderSlots = 4;
// How many entries ahead of the one being updated the array walk fetches.
constexpr std::size_t kXformFetchAhead = 16;

} // namespace

std::uint64_t& ISceneNode::xformGeneration()
{
    // Scene nodes live on the main thread only.
    static std::uint64_t generation = 1;
    return generation;
}

ISceneNode::SXformOrder* ISceneNode::xformOrderSlot(const SXform* top)
{
    // Scene nodes live on the main thread only; never destroyed, like the pool.
    static SXformOrder* slots = new SXformOrder[kXformOrderSlots];
    static std::uint64_t useCount = 0;
    SXformOrder* oldest = nullptr;
    for (std::size_t i = 0; i < kXformOrderSlots; ++i)
    {
        SXformOrder* slot = &slots[i];
        if (slot->busy)
        {
            continue;
        }
        if (slot->top == top)
        {
            slot->lastUse = ++useCount;
            return slot;
        }
        if (oldest == nullptr || slot->lastUse < oldest->lastUse)
        {
            oldest = slot;
        }
    }
    if (oldest != nullptr)
    {
        oldest->top = top;
        oldest->generation = 0;
        oldest->recorded = false;
        oldest->entries.clear();
        oldest->lastUse = ++useCount;
    }
    return oldest;
}

inline std::uint32_t ISceneNode::updateBaseXform(SXform* entry, const SXform* top, const core::matrix4& topWorld)
{
    const SXform* parent = entry->parent;
    if ((parent->flags & ESNF_ABSOLUTE_CHANGED) != 0 || (entry->flags & kWorldChangeFlags) != 0)
    {
        const core::matrix4& relative = (entry->flags & kLocalChangeFlags) == 0
                                            ? entry->relative
                                            : entry->node->rebuildRelativeTransformation();
        composeWorld(parent == top ? topWorld : parent->absolute, relative, entry->absolute);
        entry->flags = (entry->flags & ~kRecomputedClear) | kRecomputedSet;
        return 1;
    }
    return 0;
}

ISceneNode::SXform* ISceneNode::visitOverriddenXform(SXform* entry, const SXform* top)
{
    SXformWalk walk{nextXformOutside(entry, top), top, activeXformWalks()};
    activeXformWalks() = &walk;
    entry->node->updateAbsolutePosition(true);
    activeXformWalks() = walk.outer;
    return walk.next;
}

// Nodes whose class overrides the transform functions get their own
// updateAbsolutePosition, which takes care of their subtree.
void ISceneNode::updateDescendantTransforms()
{
    // An entry is three whole cache lines, and the pool's chunks start on
    // a line.
    static_assert(sizeof(SXform) == 192);
    SXform* const top = m_xform;
    // An override may answer a matrix of its own to the children.
    const core::matrix4& topWorld = getAbsoluteTransformation();
    std::uint64_t& generation = xformGeneration();
    // Only the outermost walk keeps an order: the walks nested through
    // overriding nodes are short, and many.
    SXformOrder* order = transformWalkDepth == 1 && queuedTransformWalks == nullptr ? xformOrderSlot(top) : nullptr;
    SXform* entry = top->firstChild;
    // Counted here and added once, which keeps the stores of the walk to
    // the entries.
    std::uint32_t updated = 0;
    if (order != nullptr && order->recorded && order->generation == generation)
    {
        order->busy = true;
        SXform* const* const entries = order->entries.data();
        const std::size_t count = order->entries.size();
        std::size_t i = 0;
        for (; i < count; ++i)
        {
            if (i + kXformFetchAhead < count)
            {
                // Every line of what the update reads and writes.
                const char* ahead = reinterpret_cast<const char*>(entries[i + kXformFetchAhead]);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
                __builtin_prefetch(ahead + 128);
            }
            SXform* current = entries[i];
            if (current->kind == EXK_BASE) [[likely]]
            {
                updated += updateBaseXform(current, top, topWorld);
                continue;
            }
            const std::uint64_t before = generation;
            SXform* next = visitOverriddenXform(current, top);
            if (generation != before)
            {
                // The override reshaped the tree: the rest of the walk
                // follows the links from where the removals left it.
                entry = next;
                break;
            }
        }
        order->busy = false;
        if (i == count)
        {
            AbsoluteUpdate += updated;
            return;
        }
        order->recorded = false;
        order->entries.clear();
        order = nullptr;
    }
    // The order is recorded by the second walk of this top with no change
    // in between.
    bool record = false;
    if (order != nullptr)
    {
        record = order->generation == generation;
        order->generation = generation;
        order->recorded = false;
        order->entries.clear();
        order->busy = record;
    }
    while (entry != nullptr)
    {
        if (record)
        {
            order->entries.push_back(entry);
        }
        if (!usesBaseTransform(entry))
        {
            const std::uint64_t before = generation;
            entry = visitOverriddenXform(entry, top);
            if (record && generation != before)
            {
                record = false;
                order->busy = false;
                order->generation = 0;
                order->entries.clear();
            }
            continue;
        }
        updated += updateBaseXform(entry, top, topWorld);
        entry = entry->firstChild != nullptr ? entry->firstChild : nextXformOutside(entry, top);
    }
    if (record)
    {
        order->busy = false;
        order->recorded = true;
    }
    AbsoluteUpdate += updated;
}

void ISceneNode::setRelativeTransformation(const core::matrix4& matrix)
{
    const float* m = matrix.pointer();
    setPosition(core::vector3df(m[12], m[13], m[14]));
    const core::vector3df scale = columnLengths(m);
    setRotation(rotationOfColumns(m, scale));
    setScale(scale);
    m_xform->relative = matrix;
    m_flags = (m_flags & ~kLocalChangeFlags) | ESNF_RELATIVE_CHANGED;
}

void ISceneNode::setAbsoluteTransformation(core::matrix4& matrix)
{
    m_xform->absolute = matrix;
    m_xform->relative = matrix;
    if (m_parent != nullptr)
    {
        core::matrix4 inverse(core::matrix4::EM4_NOTHING);
        // A parent that cannot be inverted leaves the given matrix as the
        // local one, as for a node without parent.
        if (m_parent->getAbsoluteTransformation().getInverse(inverse))
        {
            if (inverse.getIdentityFlag())
            {
                m_xform->relative = matrix;
            }
            else if (matrix.getIdentityFlag())
            {
                m_xform->relative = inverse;
            }
            else
            {
                m_xform->relative.setbyproduct_nocheck(inverse, matrix);
            }
        }
    }
    const float* r = m_xform->relative.pointer();
    m_relativeTranslation.set(r[12], r[13], r[14]);
    m_relativeScale = columnLengths(r);
    m_relativeRotation = rotationOfColumns(r, m_relativeScale);
    m_flags |= ESNF_ABSOLUTE_CHANGED;
}

const core::aabbox3d<float>& ISceneNode::getTransformedBoundingBox() const
{
    if ((m_flags & ESNF_BOX_STALE) == 0)
    {
        return m_transformedBoundingBox;
    }
    const core::aabbox3d<float>& box = getBoundingBox();
    const float* a = m_xform->absolute.pointer();
    const float boxMin[3] = {box.minEdge.x, box.minEdge.y, box.minEdge.z};
    const float boxMax[3] = {box.maxEdge.x, box.maxEdge.y, box.maxEdge.z};
    float outMin[3] = {a[12], a[13], a[14]};
    float outMax[3] = {a[12], a[13], a[14]};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            const float low = a[4 * j + i] * boxMin[j];
            const float high = a[4 * j + i] * boxMax[j];
            outMin[i] += low < high ? low : high;
            outMax[i] += low < high ? high : low;
        }
    }
    m_transformedBoundingBox =
        core::aabbox3d<float>(outMin[0], outMin[1], outMin[2], outMax[0], outMax[1], outMax[2]);
    m_flags &= ~ESNF_BOX_STALE;
    return m_transformedBoundingBox;
}

void ISceneNode::setScale(const core::vector3df& scale)
{
    m_relativeScale = scale;
    m_flags |= ESNF_SCALE_CHANGED;
}

void ISceneNode::setRotation(const core::quaternion& rotation)
{
    m_relativeRotation = rotation;
    m_flags |= ESNF_ROTATION_CHANGED;
}

void ISceneNode::setPosition(const core::vector3df& position)
{
    m_relativeTranslation = position;
    m_flags |= ESNF_POSITION_CHANGED;
}

void ISceneNode::setVisible(bool visible)
{
    m_flags = visible ? (m_flags | ESNF_VISIBLE) : (m_flags & ~ESNF_VISIBLE);
}

void ISceneNode::setIsDebugObject(bool debugObject)
{
    m_flags = debugObject ? (m_flags | ESNF_DEBUG_OBJECT) : (m_flags & ~ESNF_DEBUG_OBJECT);
}

// --- Animation -----------------------------------------------------------

void ISceneNode::onAnimate(std::uint32_t timeMs)
{
    ++AnimatedCount;
    const bool hiddenAndWaiting = (m_flags & ESNF_ANIMATE_ONLY_VISIBLE) != 0 && (m_flags & ESNF_VISIBLE) == 0;
    if (hiddenAndWaiting || (m_flags & ESNF_ANIMATED) == 0)
    {
        return;
    }
    ++NodeCount;
    // Scene nodes live on the main thread only.
    static std::uint64_t walkCount = 0;
    const SJoinedWalk& underWay = joinedWalk(EJW_ANIMATE);
    if (underWay.depth == 0 && underWay.active == nullptr)
    {
        m_animateWalk = ++walkCount;
    }
    forEachAnimator([this, timeMs](ISceneNodeAnimator* animator) { animator->animateNode(this, timeMs); });
    updateAbsolutePosition(false);
    walkChildrenJoined(
        EJW_ANIMATE, true,
        [timeMs](ISceneNode* child)
        {
            // A child moved here from a part of the tree this walk already
            // animated keeps its one run per frame.
            if (child->m_animateWalk == walkCount)
            {
                return;
            }
            child->m_animateWalk = walkCount;
            child->onAnimate(timeMs);
        },
        [](ISceneNode* node) { node->m_flags &= ~ESNF_ABSOLUTE_CHANGED; });
}

void ISceneNode::onUpdateTime(std::uint32_t timeMs)
{
    if ((m_flags & (ESNF_VISIBLE | ESNF_ANIMATED)) != (ESNF_VISIBLE | ESNF_ANIMATED))
    {
        return;
    }
    forEachAnimator([timeMs](ISceneNodeAnimator* animator) { animator->updateTime(timeMs); });
    walkChildrenJoined(
        EJW_TIME, true, [timeMs](ISceneNode* child) { child->onUpdateTime(timeMs); }, [](ISceneNode*) {});
}

// --- Hierarchy -----------------------------------------------------------

bool ISceneNode::isAncestorOrSelf(const ISceneNode* node) const
{
    for (const ISceneNode* n = this; n != nullptr; n = n->m_parent)
    {
        if (n == node)
        {
            return true;
        }
    }
    return false;
}

void ISceneNode::addChild(ISceneNode* child)
{
    if (child == nullptr || child == this || (!child->m_children.empty() && isAncestorOrSelf(child)))
    {
        return;
    }
    child->grab();
    child->remove();
    m_children.push_back(*child);
    child->setParent(this);
    linkXform(m_xform, child->m_xform);
    if (m_sceneManager != nullptr)
    {
        m_sceneManager->notifyHierarchyChanged();
    }
}

void ISceneNode::unlinkChild(ISceneNode* child)
{
    for (SChildWalk* walk = m_childWalks; walk != nullptr; walk = walk->outer)
    {
        if (walk->next == child)
        {
            walk->next = nextSibling(child);
        }
    }
    m_children.erase(ChildList::s_iterator_to(*child));
    child->m_parent = nullptr;
    if (activeXformWalks() != nullptr)
    {
        onXformUnlinked(child->m_xform);
    }
    unlinkXform(child->m_xform);
}

bool ISceneNode::removeChild(ISceneNode* child)
{
    if (child == nullptr || child->m_parent != this)
    {
        return false;
    }
    unlinkChild(child);
    child->drop();
    return true;
}

// The children are released by the outermost removeAll under way: a child
// that dies runs its own removeAll, which only hands its children on, so
// that deleting a deep chain never deepens the call stack.
void ISceneNode::removeAll()
{
    // Scene nodes live on the main thread only.
    static std::vector<ISceneNode*>* released = nullptr;
    std::vector<ISceneNode*> own;
    std::vector<ISceneNode*>* list = released != nullptr ? released : &own;
    // Stacked last child first, so that the children die in list order,
    // each one's subtree before the next child.
    const std::size_t base = list->size();
    while (!m_children.empty())
    {
        ISceneNode* child = &m_children.front();
        unlinkChild(child);
        list->push_back(child);
    }
    std::reverse(list->begin() + static_cast<std::ptrdiff_t>(base), list->end());
    if (m_sceneManager != nullptr)
    {
        m_sceneManager->notifyHierarchyChanged();
    }
    if (list != &own)
    {
        return;
    }
    released = &own;
    while (!own.empty())
    {
        ISceneNode* child = own.back();
        own.pop_back();
        child->drop();
    }
    released = nullptr;
}

void ISceneNode::remove()
{
    if (m_parent != nullptr)
    {
        m_parent->removeChild(this);
    }
}

void ISceneNode::setParent(ISceneNode* newParent)
{
    detail::SHold<ISceneNode> hold(this);
    remove();
    m_parent = newParent;
    m_flags |= ESNF_PARENT_CHANGED;
    if (newParent != nullptr && newParent->m_sceneManager != m_sceneManager)
    {
        setSceneManager(newParent->m_sceneManager);
    }
}

void ISceneNode::setSceneManager(ISceneManager* sceneManager)
{
    m_sceneManager = sceneManager;
    CChildWalkStack walk(true);
    walk.enter(this);
    walk.run(
        [sceneManager, &walk](ISceneNode* child)
        {
            child->m_sceneManager = sceneManager;
            walk.enter(child);
        },
        [](ISceneNode* node) { node->onChangedSceneManager(); });
}

void ISceneNode::setNodeHierarchyAsShadowCaster(bool caster)
{
    walkChildrenJoined(
        EJW_SHADOW_CASTER, false, [caster](ISceneNode* child) { child->setNodeHierarchyAsShadowCaster(caster); },
        [](ISceneNode*) {});
}

// --- Animators -----------------------------------------------------------

void ISceneNode::addAnimator(ISceneNodeAnimator* animator)
{
    if (animator == nullptr)
    {
        return;
    }
    m_animators.push_back(animator);
    animator->grab();
    animator->onBind(this);
}

void ISceneNode::eraseAnimator(AnimatorList::iterator entry)
{
    for (SAnimatorWalk* walk = m_animatorWalks; walk != nullptr; walk = walk->outer)
    {
        if (walk->next == entry)
        {
            ++walk->next;
        }
    }
    m_animators.erase(entry);
}

// The entry leaves the list before the animator hears of it, so that an
// animator that removes itself again from onUnbind finds nothing to remove.
void ISceneNode::removeAnimator(ISceneNodeAnimator* animator)
{
    const auto entry = std::find(m_animators.begin(), m_animators.end(), animator);
    if (entry == m_animators.end())
    {
        return;
    }
    eraseAnimator(entry);
    animator->onUnbind(this);
    animator->drop();
}

void ISceneNode::removeAnimators()
{
    while (!m_animators.empty())
    {
        ISceneNodeAnimator* animator = m_animators.front();
        eraseAnimator(m_animators.begin());
        animator->onUnbind(this);
        animator->drop();
    }
}

void ISceneNode::addBindedAnimator(ISceneNodeAnimator* animator)
{
    if (animator == nullptr ||
        std::find(m_bindedAnimators.begin(), m_bindedAnimators.end(), animator) != m_bindedAnimators.end())
    {
        return;
    }
    animator->grab();
    m_bindedAnimators.push_back(animator);
}

void ISceneNode::removeBindedAnimator(ISceneNodeAnimator* animator)
{
    const auto entry = std::find(m_bindedAnimators.begin(), m_bindedAnimators.end(), animator);
    if (entry == m_bindedAnimators.end())
    {
        return;
    }
    m_bindedAnimators.erase(entry);
    animator->onUnbind(this);
    animator->drop();
}

void ISceneNode::removeBindedAnimators()
{
    while (!m_bindedAnimators.empty())
    {
        ISceneNodeAnimator* animator = m_bindedAnimators.front();
        m_bindedAnimators.pop_front();
        animator->onUnbind(this);
        animator->drop();
    }
}

void ISceneNode::setTriangleSelector(ITriangleSelector* selector)
{
    setCountedSlot(m_triangleSelector, selector);
}

boost::intrusive_ptr<video::CMaterial> ISceneNode::getMaterial(std::uint32_t) const
{
    return {};
}

} // namespace travik::scene
