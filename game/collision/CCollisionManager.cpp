/*
 * Answers floor, wall and LOD ray queries against triangle sections taken from scene nodes, and
 * pushes bodies out of walls. The constructor puts one permanent floor and one permanent wall
 * section at index 0 of their lists and appends the dynamic ones, which are switched by name.
 * Queries walk the lists backwards and skip sections that are disabled or have no selector. The
 * wall tests on a body bring its derived shapes up to date, move candidate triangles into the
 * body's own frame, where its box is axis-aligned, and turn the pushes back to world space.
 * Candidates land in member buffers that the next such query overwrites, so calls must not
 * overlap.
 */
#include "game/collision/CCollisionManager.h"

#include "engine/core/Printer.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

using travik::core::aabbox3df;
using travik::core::line3df;
using travik::core::matrix4;
using travik::core::triangle3df;
using travik::core::vector3df;
using travik::scene::ISceneNode;

CCollisionManager* CCollisionManager::s_pInstance = nullptr;

namespace
{

constexpr int FloorMinTrianglesPerNode = 2;
constexpr int WallSplitLevels = 4;
constexpr int LodTrianglesPerNode = 2;

// The mesh node of a section: the first "mesh" node below it (itself
// included), else the first database mesh node.
travik::scene::IMeshSceneNode* findMeshNode(ISceneNode* section)
{
    if (section == nullptr)
    {
        return nullptr;
    }
    ISceneNode* node = section->getSceneNodeFromType(travik::scene::ESNT_MESH);
    if (node == nullptr)
    {
        node = section->getSceneNodeFromType(travik::scene::ESNT_DAE_MESH);
    }
    // The cast passes null through, so a section without either node type yields null, as does a
    // node that is not an IMeshSceneNode.
    return dynamic_cast<travik::scene::IMeshSceneNode*>(node);
}

std::string lowered(const char* text)
{
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
    {
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Case matters here, unlike in the lowered comparisons that switch sections by name. A null text
// simply does not match; part must not be null.
bool contains(const char* text, const char* part)
{
    return text != nullptr && std::strstr(text, part) != nullptr;
}

bool finiteBox(const aabbox3df& box)
{
    return std::isfinite(box.minEdge.x) && std::isfinite(box.minEdge.y) && std::isfinite(box.minEdge.z) &&
           std::isfinite(box.maxEdge.x) && std::isfinite(box.maxEdge.y) && std::isfinite(box.maxEdge.z);
}

// Triangles with a coordinate that is not finite are left out of a section
// when it is built: a line says how many.
void noteRefused(const std::string& section, int refused)
{
    if (refused > 0)
    {
        travik::os::Printer::logf(travik::ELL_ERROR,
                                  "Collision section \"%s\": %d triangle(s) with a coordinate that is not finite "
                                  "left out",
                                  section.c_str(), refused);
    }
}

// N = (C - A) x (B - A): the normal every wall and box query uses.
vector3df rawNormal(const triangle3df& t)
{
    // Not normalized: its length is twice the triangle's area. A (0, 0, 0), B (1, 0, 0), C (0, 1,
    // 0) gives (0, 0, -1), the opposite of what the operand order in collision::floorNormal gives
    // before it turns its result upward.
    return (t.pointC - t.pointA).crossProduct(t.pointB - t.pointA);
}

// The rotation Rz(c)·Ry(b)·Rx(a) as a matrix.
matrix4 rotationMatrix(const vector3df& angles)
{
    matrix4 m;
    // Each column of a rotation matrix is the image of one unit axis, so rotating the three axes
    // yields the matrix and keeps it in step with rotateXYZ. The remaining entries are left to the
    // default constructor, which therefore has to produce an identity matrix.
    const vector3df axes[3] = {collision::rotateXYZ(vector3df(1, 0, 0), angles),
                               collision::rotateXYZ(vector3df(0, 1, 0), angles),
                               collision::rotateXYZ(vector3df(0, 0, 1), angles)};
    for (int column = 0; column < 3; ++column)
    {
        m[column * 4 + 0] = axes[column].x;
        m[column * 4 + 1] = axes[column].y;
        m[column * 4 + 2] = axes[column].z;
    }
    return m;
}

matrix4 translationMatrix(const vector3df& t)
{
    matrix4 m;
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

// A matrix's inverse, or the matrix itself when it has none.
matrix4 inverseOrSelf(const matrix4& m)
{
    matrix4 inverse;
    // Falling back to m keeps the callers free of a failure path; rotations and translations with
    // finite values do have an inverse.
    return m.getInverse(inverse) ? inverse : m;
}

// The body's frame for the box tests: a world point p goes to R·(T·p).
struct SBodyFrame
{
    SBodyFrame(const vector3df& angles, const vector3df& position)
        : rotation(rotationMatrix(angles)), rotationBack(inverseOrSelf(rotation))
    {
        setPosition(position);
    }
    // Recenters the frame after the body has moved without touching the rotation. The inverse of
    // R·T is the inverse of T followed on the right by the inverse of R, hence the order in
    // toWorld. Unrotated at (10, 0, 0), the world point (12, 0, 0) becomes (2, 0, 0) and maps back
    // to (12, 0, 0).
    void setPosition(const vector3df& position)
    {
        const matrix4 translation = translationMatrix(-position);
        toLocal = rotation * translation;
        toWorld = inverseOrSelf(translation) * rotationBack;
    }
    triangle3df local(const triangle3df& t) const
    {
        triangle3df out = t;
        toLocal.transformVect(out.pointA);
        toLocal.transformVect(out.pointB);
        toLocal.transformVect(out.pointC);
        return out;
    }
    vector3df pointToWorld(const vector3df& q) const
    {
        vector3df out;
        toWorld.transformVect(out, q);
        return out;
    }
    // A push is a displacement, not a place, so just the rotation is undone. Going through toWorld
    // would add the body's position to it.
    vector3df pushToWorld(const vector3df& push) const
    {
        vector3df out;
        rotationBack.transformVect(out, push);
        return out;
    }

    // Declaration order matters: rotationBack is initialized from rotation, and members are
    // initialized in the order they are declared here.
    matrix4 rotation;
    matrix4 rotationBack;
    matrix4 toLocal;
    matrix4 toWorld;
};

// How deep a diagonal from s to e that crosses the triangle at hit reaches
// behind it, along the unit normal n: from the end on the side the normal
// points away from.
float penetration(const vector3df& s, const vector3df& e, const vector3df& hit, const vector3df& normal,
                  const vector3df& n)
{
    // The end chosen is the one behind the triangle, so the result is not negative, and moving by
    // it along n brings that end up to the plane. For a wall at x = 0 with n = (1, 0, 0), a
    // diagonal from (-3, 0, -3) to (5, 0, 5) crosses at the origin; s is behind, and the depth is
    // 3. normal and n must point the same way.
    const vector3df end = (hit - s).dotProduct(normal) > 0 ? s : e;
    vector3df d = hit - end;
    const float depth = d.getLength();
    d.normalize();
    return d.dotProduct(n) * depth;
}

// Whether a body standing at `position` is behind the wall triangle's plane
// but not behind the triangle: past one of its ends along the wall's run.
// Its box touches the wall's back face only by reaching round that end (a
// car sliding round the corner where two walls meet), and a push along the
// normal would carry it through the wall to the far side.
bool besideWallEnd(const triangle3df& t, const vector3df& position)
{
    const vector3df normal = rawNormal(t);
    // A body on the plane or in front of it is an ordinary contact and is left to the push.
    if ((position - t.pointA).dotProduct(normal) >= 0.0f)
        return false;
    // The horizontal direction along the wall, at right angles to its normal. A level triangle has
    // no such direction, and the zero length ends the test before normalize.
    vector3df run(normal.z, 0, -normal.x);
    if (run.getLengthSQ() <= 0.0f)
        return false;
    run.normalize();
    const float a = t.pointA.dotProduct(run);
    const float b = t.pointB.dotProduct(run);
    const float c = t.pointC.dotProduct(run);
    const float along = position.dotProduct(run);
    // Compares places along the run. A wall at x = 0 from z = 0 to 10 that faces +x has run (0, 0,
    // -1), so its vertices lie between -10 and 0. A body at (-1, 0, 12) lies at -12, past the end,
    // and counts as beside it; one at (-1, 0, 5) lies at -5 and does not.
    return along < std::min({a, b, c}) || along > std::max({a, b, c});
}

// The body's box in its own frame.
aabbox3df localBox(const CCollidable& body)
{
    // The sides match the diagonals of the two box tests: x from -m_rightWidth to m_leftWidth, z
    // from -m_backLength to m_frontLength, y up from 0. The min and max pairs keep the box ordered
    // even with a negative extent. A change to this layout has to be made in those diagonals too.
    return aabbox3df(std::min(-body.m_rightWidth, body.m_leftWidth), std::min(0.0f, body.m_height),
                     std::min(-body.m_backLength, body.m_frontLength), std::max(-body.m_rightWidth, body.m_leftWidth),
                     std::max(0.0f, body.m_height), std::max(-body.m_backLength, body.m_frontLength));
}

bool boundsOverlap(const aabbox3df& box, const triangle3df& t)
{
    // A cheap rejection ahead of the diagonal tests. Touching bounds count as overlap, and a
    // triangle can pass here yet miss the box.
    aabbox3df bounds(t.pointA);
    bounds.addInternalPoint(t.pointB);
    bounds.addInternalPoint(t.pointC);
    return box.minEdge.x <= bounds.maxEdge.x && box.maxEdge.x >= bounds.minEdge.x &&
           box.minEdge.y <= bounds.maxEdge.y && box.maxEdge.y >= bounds.minEdge.y &&
           box.minEdge.z <= bounds.maxEdge.z && box.maxEdge.z >= bounds.minEdge.z;
}

// Adds one contact to a result: the first sets point and normal, later
// ones halve the point towards the new one and sum the normals.
void addContact(CCollisionResult& result, bool first, const vector3df& point, const vector3df& normal)
{
    if (first)
    {
        result.point = point;
        result.normal = normal;
        return;
    }
    // This is not an even average: later contacts weigh more. Contacts at x = 0, 4 and 8 give 0,
    // then 2, then 5. The summed normals are unnormalized, so larger triangles dominate the
    // direction.
    result.point = (point + result.point) / 2.0f;
    result.normal += normal;
}

} // namespace

CCollisionManager::CCollisionManager(ISceneNode* collisionRoot, ISceneNode* sceneRoot)
    : m_collisionRoot(collisionRoot, false)
{
    // Both entries push a record even when the node or mesh is absent. Index 0 is thus the
    // permanent section in each list, which ResetWallAndFloorCollisionState depends on; the
    // queries skip a record with a null selector.
    const struct
    {
        const char* name;
        bool floor;
    } permanent[] = {{"Collision_Floor", true}, {"Collision_Wall", false}};
    for (const auto& section : permanent)
    {
        // The owning pointer keeps the node alive through remove() below, which may drop the
        // scene's own reference to it.
        boost::intrusive_ptr<ISceneNode> node =
            collisionRoot != nullptr ? collisionRoot->getSceneNodeFromName(section.name) : nullptr;
        travik::scene::IMeshSceneNode* meshNode = findMeshNode(node.get());
        boost::intrusive_ptr<travik::scene::IMesh> mesh = meshNode != nullptr ? meshNode->getMesh() : nullptr;
        const std::string name = node != nullptr ? node->getName() : section.name;
        if (section.floor)
        {
            boost::intrusive_ptr<CustomOctTreeTriangleSelector> selector;
            if (mesh != nullptr)
            {
                selector = travik::adopt(
                    new CustomOctTreeTriangleSelector(mesh.get(), collisionRoot, FloorMinTrianglesPerNode));
                noteRefused(name, selector->getRefusedCount());
                // The downward rays are clamped to this height range, so each floor section has to
                // widen it or its surface could fall outside the rays.
                widenHeightRange(meshNode->getBoundingBox(), *selector);
            }
            m_floorSelectors.push_back({selector, true, name});
        }
        else
        {
            boost::intrusive_ptr<CQuadTreeTriangleSelector> selector;
            if (mesh != nullptr)
            {
                selector = travik::adopt(new CQuadTreeTriangleSelector(mesh.get(), collisionRoot, WallSplitLevels));
                noteRefused(name, selector->getRefusedCount());
            }
            m_wallSelectors.push_back({selector, true, name});
        }
        if (node != nullptr)
        {
            node->setVisible(false);
            node->remove();
        }
    }
    // Loaded after the permanent sections, so that those stay at index 0 and the backward walks
    // reach them last.
    LoadDynamicWallCollision();
    LoadDynamicFloorCollision();

    ISceneNode* lod = sceneRoot != nullptr ? sceneRoot->getSceneNodeFromName("LOD_low") : nullptr;
    travik::scene::IMeshSceneNode* lodMesh = findMeshNode(lod);
    // Without a low-detail mesh the selector stays null, and TestLODRay then reports no hit.
    if (lodMesh != nullptr && lodMesh->getMesh() != nullptr)
    {
        m_lodSelector = travik::adopt(new travik::scene::COctTreeTriangleSelector(
            lodMesh->getMesh(), sceneRoot, LodTrianglesPerNode, false));
    }
}

CCollisionManager::~CCollisionManager()
{
    // Sections go in reverse order of loading, and the root is let go last, because the selectors
    // were built with pointers to it or to its children.
    while (!m_floorSelectors.empty())
    {
        m_floorSelectors.pop_back();
    }
    while (!m_wallSelectors.empty())
    {
        m_wallSelectors.pop_back();
    }
    m_lodSelector = nullptr;
    m_collisionRoot = nullptr;
}

// The mesh's bounding box, or the floor records' heights when a coordinate
// that is not finite spoils the box.
void CCollisionManager::widenHeightRange(const aabbox3df& box, const CustomOctTreeTriangleSelector& selector)
{
    float low = box.minEdge.y;
    float high = box.maxEdge.y;
    // getHeightRange is asked when the box is not finite; if that fails too, the range stays as it
    // was, so NaN cannot enter the limits that clamp the rays.
    if (!finiteBox(box) && !selector.getHeightRange(low, high))
    {
        return;
    }
    // The margin of 50 starts rays clear of the surface itself: heights from 0 to 100 allow rays
    // from 150 down to -50. The range only grows, so it covers the sections seen so far.
    m_floorMinHeight = std::min(m_floorMinHeight, low - 50);
    m_floorMaxHeight = std::max(m_floorMaxHeight, high + 50);
}

// Calls visit(child, its mesh node or null) for each direct child of the
// collision root whose name holds the marker, in child order.
template <class Visit> void CCollisionManager::forEachSection(const char* marker, Visit&& visit)
{
    if (m_collisionRoot == nullptr)
    {
        return;
    }
    for (const ISceneNode& childNode : m_collisionRoot->getChildren())
    {
        // The children are the held root's own: searching them is ours to do.
        ISceneNode* child = const_cast<ISceneNode*>(&childNode);
        if (!contains(child->getName(), marker))
        {
            continue;
        }
        travik::scene::IMeshSceneNode* meshNode = findMeshNode(child);
        // A child without a mesh is still visited, with null, so its name is registered. The
        // visitor must not add or remove children of the root, since this loop is walking them.
        visit(child, meshNode != nullptr && meshNode->getMesh() != nullptr ? meshNode : nullptr);
    }
}

void CCollisionManager::LoadDynamicWallCollision()
{
    forEachSection("CollisionWall_", [this](ISceneNode* child, travik::scene::IMeshSceneNode* meshNode) {
        boost::intrusive_ptr<CQuadTreeTriangleSelector> selector;
        if (meshNode != nullptr)
        {
            selector = travik::adopt(new CQuadTreeTriangleSelector(meshNode->getMesh().get(), child, WallSplitLevels));
            noteRefused(child->getName(), selector->getRefusedCount());
        }
        // Dynamic walls start disabled and take no part in queries until
        // SetDynamicWallCollisionState or a reset enables them.
        m_wallSelectors.push_back({selector, false, child->getName()});
    });
}

void CCollisionManager::LoadDynamicFloorCollision()
{
    forEachSection("CollisionFloor_", [this](ISceneNode* child, travik::scene::IMeshSceneNode* meshNode) {
        boost::intrusive_ptr<CustomOctTreeTriangleSelector> selector;
        if (meshNode != nullptr)
        {
            selector = travik::adopt(
                new CustomOctTreeTriangleSelector(meshNode->getMesh().get(), child, FloorMinTrianglesPerNode));
            noteRefused(child->getName(), selector->getRefusedCount());
            widenHeightRange(meshNode->getBoundingBox(), *selector);
        }
        // The record has to be in the list before the shortcut branch runs, because that branch
        // finds it by name. Other dynamic floors start disabled.
        m_floorSelectors.push_back({selector, false, child->getName()});
        if (contains(child->getName(), "shortcut"))
        {
            SetDynamicFloorCollisionState(child->getName(), true);
        }
    });
}

// Matches whole names without regard to case, and switches every section that shares the name. The
// permanent wall is in the list as well and can be switched by its own name; an unknown name
// changes nothing.
void CCollisionManager::SetDynamicWallCollisionState(const char* name, bool enabled)
{
    const std::string wanted = lowered(name);
    for (WallTriangleSelector& section : m_wallSelectors)
    {
        if (lowered(section.name.c_str()) == wanted)
        {
            section.enabled = enabled;
        }
    }
}

void CCollisionManager::SetDynamicFloorCollisionState(const char* name, bool enabled)
{
    const std::string wanted = lowered(name);
    for (FloorTriangleSelector& section : m_floorSelectors)
    {
        if (lowered(section.name.c_str()) == wanted)
        {
            section.enabled = enabled;
        }
    }
}

void CCollisionManager::ResetWallAndFloorCollisionState(bool enabled)
{
    // Starts at 1 to leave the permanent section as it is.
    for (std::size_t i = 1; i < m_wallSelectors.size(); ++i)
    {
        m_wallSelectors[i].enabled = enabled;
    }
    for (std::size_t i = 1; i < m_floorSelectors.size(); ++i)
    {
        // Shortcut floors keep their current state through a reset, whichever way it goes; they
        // are switched by name.
        if (!contains(m_floorSelectors[i].name.c_str(), "shortcut"))
        {
            m_floorSelectors[i].enabled = enabled;
        }
    }
}

// Sections are asked from the last to the first: dynamic ones before the
// permanent one, later children before earlier ones.
void CCollisionManager::GetFloorCollisionTriangles(TriangleSection* out, int capacity, int& count,
                                                   const aabbox3df& box, const matrix4*)
{
    count = 0;
    for (auto section = m_floorSelectors.rbegin(); section != m_floorSelectors.rend() && count < capacity; ++section)
    {
        if (!section->enabled || section->selector == nullptr)
        {
            continue;
        }
        int found = 0;
        // Each section gets the rest of the buffer: with a capacity of 100 and 30 already found,
        // the next writes from out + 30 with room for 70. When the buffer fills up, the permanent
        // section, asked last, is the one cut short. The matrix argument is ignored.
        section->selector->getTriangles(out + count, capacity - count, found, box, nullptr);
        count += found;
    }
}

void CCollisionManager::GetFloorCollisionTriangles(TriangleSection* out, int capacity, int& count,
                                                   const line3df& segment, const matrix4*)
{
    count = 0;
    for (auto section = m_floorSelectors.rbegin(); section != m_floorSelectors.rend(); ++section)
    {
        if (!section->enabled || section->selector == nullptr)
        {
            continue;
        }
        section->selector->getTriangles(out, capacity, count, segment, nullptr);
        // Unlike the box query, this does not merge sections: the first one with candidates
        // answers alone, so an enabled dynamic floor hides the permanent one along the segment.
        if (count > 0)
        {
            return;
        }
    }
}

void CCollisionManager::GetWallCollisionTriangles(triangle3df* out, int capacity, int& count, const aabbox3df& box,
                                                  const matrix4*)
{
    count = 0;
    for (auto section = m_wallSelectors.rbegin(); section != m_wallSelectors.rend() && count < capacity; ++section)
    {
        if (!section->enabled || section->selector == nullptr)
        {
            continue;
        }
        std::int32_t found = 0;
        // Results are merged across sections as in the floor box query, so callers see dynamic
        // walls first, and the loop ends once the buffer is full.
        section->selector->getTrianglesExt(out + count, capacity - count, found, box, nullptr);
        count += found;
    }
}

void CCollisionManager::GetWallCollisionTriangles(triangle3df* out, int capacity, int& count,
                                                  const line3df& segment, const matrix4*)
{
    count = 0;
    for (auto section = m_wallSelectors.rbegin(); section != m_wallSelectors.rend() && count < capacity; ++section)
    {
        if (!section->enabled || section->selector == nullptr)
        {
            continue;
        }
        // Walls merge their candidates for a segment too, where floors stop at the first section
        // that has some.
        std::int32_t found = 0;
        section->selector->getTriangles(out + count, capacity - count, found, segment, nullptr);
        count += found;
    }
}

bool CCollisionManager::TestLODRay(const vector3df& from, const vector3df& to)
{
    if (m_lodSelector == nullptr)
    {
        return false;
    }
    std::int32_t count = 0;
    m_lodSelector->getTriangles(m_lodTriangles, LOD_BUFFER_SIZE, count, line3df(from, to), nullptr);
    // The answer is whether the selector returned a triangle for the segment; no intersection
    // point is computed here.
    return count > 0;
}

// The first enabled section (dynamic ones first) that the segment crosses
// answers, with every record it crosses: the highest (lowest) of their
// intersections, the first in the section's walk order on a tie.
bool CCollisionManager::TestFloorRay(line3df& segment, vector3df& pos, bool computeHeight,
                                     TriangleSection* outSection, bool highest)
{
    // Starts at the far end of the search so that a crossing can improve on it. For a segment from
    // y = 500 down to -10000 and floors at 20 and 80, highest starts at -10000 and ends at 80,
    // while lowest starts at 500 and ends at 20.
    float best = highest ? std::min(segment.start.y, segment.end.y) : std::max(segment.start.y, segment.end.y);
    TriangleSection chosen{};
    bool picked = false;
    bool crossed = false;
    for (auto section = m_floorSelectors.rbegin(); section != m_floorSelectors.rend() && !crossed; ++section)
    {
        if (section->enabled && section->selector != nullptr)
        {
            crossed = section->selector->floorRay(segment, computeHeight, highest, best,
                                                  outSection != nullptr ? &chosen : nullptr, picked);
        }
    }
    // Without computeHeight this is a yes or no test: pos and outSection stay untouched even when
    // a floor is crossed.
    if (!computeHeight || !crossed)
    {
        return crossed;
    }
    // On a miss the caller's section keeps its earlier contents, which TestFloorWithContactPoints
    // relies on to carry a surface over from one point to the next.
    if (outSection != nullptr && picked)
    {
        *outSection = chosen;
    }
    pos.y = best;
    return true;
}

bool CCollisionManager::TestFloorRay(vector3df& pos, float up, float down, bool computeHeight,
                                     TriangleSection* outSection, bool highest)
{
    // Clamping trims the reach to heights where floors exist: at y = 100 with up 500, down 10000
    // and a range of -50 to 250, the ray runs from 250 to -50.
    line3df segment(vector3df(pos.x, std::min(pos.y + up, m_floorMaxHeight), pos.z),
                    vector3df(pos.x, std::max(pos.y - down, m_floorMinHeight), pos.z));
    return TestFloorRay(segment, pos, computeHeight, outSection, highest);
}

bool CCollisionManager::TestFloorRay(vector3df& pos, bool computeHeight)
{
    // The incoming height plays no part: the ray spans the whole range and the highest floor wins,
    // which under a bridge can be the bridge.
    line3df segment(vector3df(pos.x, m_floorMaxHeight, pos.z), vector3df(pos.x, m_floorMinHeight, pos.z));
    return TestFloorRay(segment, pos, computeHeight, nullptr, true);
}

bool CCollisionManager::TestFloorWithContactPoints(CCollidable& body, bool computeHeight, bool force, bool lowest)
{
    body.ComputeCollisionBody();
    // force lengthens the reach in both directions and also makes the heights be computed and
    // stored, whatever computeHeight says.
    const float up = force ? 100000.0f : 500.0f;
    const float down = force ? 100000.0f : 10000.0f;
    TriangleSection shared{};
    bool any = false;
    vector3df heights[4];
    for (int i = 0; i < 4; ++i)
    {
        heights[i] = body.m_contactPoints[i];
        // A point without a floor keeps the previous point's surface, but
        // not its slope.
        shared.corner0 = shared.corner1 = shared.corner2 = vector3df(0, 0, 0);
        // The |= does not short-circuit, so the four points are all probed even after one has
        // found a floor.
        any |= TestFloorRay(heights[i], up, down, computeHeight || force, &shared, !lowest);
        body.m_floorGroupIds[i] = static_cast<std::int32_t>(shared.groupId);
        body.m_floorColors[i] = shared.color;
        body.m_floorNavLines[i] = static_cast<std::uint8_t>(shared.navLineIndex & 0xFF);
        // When nothing was picked the corners are still zero, a triangle without area, for which
        // floorNormal returns straight up.
        body.m_floorNormals[i] = collision::floorNormal(shared);
    }
    // The copies began as the contact points, so a point with no floor gets its own height back.
    // These heights last until ComputeCollisionBody next rebuilds the contact points.
    if (force || computeHeight)
    {
        for (int i = 0; i < 4; ++i)
        {
            body.m_contactPoints[i].y = heights[i].y;
        }
    }
    return any;
}

bool CCollisionManager::TestFloorWithRadius(CCollidable& body, bool computeHeight)
{
    // Has to come first, as the radius sets the reach above and below the position.
    body.ComputeCollisionBody();
    return TestFloorRay(body.m_position, body.m_radius, body.m_radius, computeHeight, nullptr, true);
}

bool CCollisionManager::TestFloorWithRot(CCollidable& body, const vector3df& position, const vector3df& rotation)
{
    const float f = body.m_contactFrontLength;
    const float b = body.m_contactBackLength;
    const float r = body.m_contactRightWidth;
    const float l = body.m_contactLeftWidth;
    // The first four are the corners of the contact rectangle; the last four are the ends of its
    // two diagonals, 4 to 5 and 6 to 7.
    const vector3df points[8] = {{-r, 0, f}, {l, 0, f}, {l, 0, -b}, {-r, 0, -b},
                                 {-r, 0, f}, {l, 0, -b}, {l, 0, f}, {-r, 0, -b}};
    const float q = (body.m_box.maxEdge.y - body.m_box.minEdge.y) / 4;
    // Uses the position and rotation passed in, not the body's own, and turns in z, x, y order,
    // unlike the axes in ComputeCollisionBody.
    const auto world = [&](const vector3df& v) { return collision::rotateZXY(v, rotation) + position; };
    TriangleSection shared{};
    vector3df unused;
    bool any = false;
    for (int i = 0; i < 4; ++i)
    {
        // The offsets are added before the rotation, so each probe tilts with the body. With a box
        // 40 high, q is 10 and the probe runs from 10 above the corner to 10 below it.
        line3df segment(world(points[i] + vector3df(0, q, 0)), world(points[i] - vector3df(0, 10, 0)));
        any |= TestFloorRay(segment, unused, false, &shared, false);
        body.m_floorGroupIds[i] = static_cast<std::int32_t>(shared.groupId);
        body.m_floorColors[i] = shared.color;
        body.m_floorNavLines[i] = static_cast<std::uint8_t>(shared.navLineIndex & 0xFF);
    }
    for (int i = 4; i < 8; i += 2)
    {
        // The diagonals find floor that rises between the corners, such as a ridge under the
        // middle that the four probes straddle.
        line3df segment(world(points[i]), world(points[i + 1]));
        any |= TestFloorRay(segment, unused, false, &shared, false);
    }
    return any;
}

// Sections answer in the order of GetWallCollisionTriangles (dynamic ones
// first), each with every candidate of the segment query.
bool CCollisionManager::TestWallRay(const line3df& segment, CCollisionResult& result, bool anyFace)
{
    for (auto section = m_wallSelectors.rbegin(); section != m_wallSelectors.rend(); ++section)
    {
        CQuadTreeTriangleSelector::SWallHit hit;
        // The first section with a hit ends the search, even if a later one would be hit closer to
        // the start. On a miss result is left as it was.
        if (!section->enabled || section->selector == nullptr || !section->selector->firstHit(segment, anyFace, hit))
        {
            continue;
        }
        vector3df n = rawNormal(hit.triangle);
        n.normalize();
        // How far the segment's end lies behind the wall. With n = (1, 0, 0), a hit at the origin
        // and an end at (-2, 0, 0), k is 2 and the correction (2, 0, 0) puts the end back on the
        // plane. The y part is dropped so that a sloping wall does not lift or sink the mover.
        const float k = (hit.point - segment.end).dotProduct(n);
        result.point = hit.point;
        result.normal = n;
        result.correction = vector3df(k * n.x, 0, k * n.z);
        return true;
    }
    return false;
}

bool CCollisionManager::TestWallRay(const vector3df& start, const vector3df& end, vector3df& outPoint,
                                    vector3df& outNormal, bool)
{
    const line3df segment(start, end);
    // The squared segment length is the starting limit. Unlike the overload above, this one asks
    // each enabled section, and a later hit replaces an earlier one. outNormal is not normalized
    // here.
    float best = end.getDistanceFromSQ(start);
    bool taken = false;
    for (auto section = m_wallSelectors.rbegin(); section != m_wallSelectors.rend(); ++section)
    {
        CQuadTreeTriangleSelector::SWallHit hit;
        if (section->enabled && section->selector != nullptr && section->selector->nearestHit(segment, best, hit))
        {
            outPoint = hit.point;
            outNormal = rawNormal(hit.triangle);
            taken = true;
        }
    }
    return taken;
}

bool CCollisionManager::CheckAxisAlignedBoxWithTriangle(CCollidable& body, triangle3df* localTriangle,
                                                        vector3df& outPoint, vector3df& outPush)
{
    if (!boundsOverlap(localBox(body), *localTriangle))
    {
        return false;
    }
    outPush = vector3df(0, 0, 0);
    const float r = body.m_rightWidth;
    const float l = body.m_leftWidth;
    const float f = body.m_frontLength;
    const float b = body.m_backLength;
    const float h = body.m_height / 2;
    // Both diagonals run from back to front at half height, so a wall that does not reach that
    // level gives no contact.
    const line3df diagonals[2] = {line3df(vector3df(-r, h, -b), vector3df(l, h, f)),
                                  line3df(vector3df(l, h, -b), vector3df(-r, h, f))};
    const vector3df normal = rawNormal(*localTriangle);
    vector3df n = normal;
    n.normalize();
    bool counted = false;
    for (const line3df& diagonal : diagonals)
    {
        vector3df hit;
        // Hits within one unit of a diagonal's start, at the back of the box, are ignored; the
        // negated comparison also drops a NaN distance.
        if (!localTriangle->getIntersectionWithLimitedLine(diagonal, hit) ||
            !(hit.getDistanceFrom(diagonal.start) > 1.0f))
        {
            continue;
        }
        const float k = penetration(diagonal.start, diagonal.end, hit, normal, n);
        const vector3df push(k * n.x, 0, k * n.z);
        // Keeps the deeper of the two pushes instead of adding them, since both measure the same
        // wall.
        if (push.getLengthSQ() > outPush.getLengthSQ())
        {
            outPush = push;
            outPoint = hit;
        }
        counted = true;
    }
    return counted;
}

bool CCollisionManager::CheckAxisAlignedBoxWithTriangle3D(CCollidable& body, triangle3df* localTriangle,
                                                          vector3df& outPoint, vector3df& outPush)
{
    if (!boundsOverlap(localBox(body), *localTriangle))
    {
        return false;
    }
    outPoint = vector3df(0, 0, 0);
    outPush = vector3df(0, 0, 0);
    const float r = body.m_rightWidth;
    const float l = body.m_leftWidth;
    const float f = body.m_frontLength;
    const float b = body.m_backLength;
    const float h = body.m_height;
    // The four space diagonals of the full box, so triangles at different heights can be hit. The
    // push keeps its vertical part here, letting a body be lifted off what it strikes.
    const line3df diagonals[4] = {line3df(vector3df(-r, 0, -b), vector3df(l, h, f)),
                                  line3df(vector3df(l, 0, -b), vector3df(-r, h, f)),
                                  line3df(vector3df(-r, h, -b), vector3df(l, 0, f)),
                                  line3df(vector3df(l, h, -b), vector3df(-r, 0, f))};
    const vector3df normal = rawNormal(*localTriangle);
    vector3df n = normal;
    n.normalize();
    bool counted = false;
    for (const line3df& diagonal : diagonals)
    {
        vector3df hit;
        if (!localTriangle->getIntersectionWithLimitedLine(diagonal, hit))
        {
            continue;
        }
        const vector3df push = n * penetration(diagonal.start, diagonal.end, hit, normal, n);
        if (push.getLengthSQ() > outPush.getLengthSQ())
        {
            outPush = push;
            outPoint = hit;
        }
        counted = true;
    }
    return counted;
}

bool CCollisionManager::TestWallHybrid(CCollidable& body, CCollisionResult& result, bool)
{
    body.ComputeCollisionBody();
    // Only the yaw is undone, so the frame stays upright and pitch or roll do not affect the wall
    // test.
    SBodyFrame frame(vector3df(0, -(body.m_rotation.y + body.m_rotationOffset.y), 0), body.m_position);
    int count = 0;
    // Candidates are gathered once, for the box before the pushes; walls first reached because of
    // a push are not in this list.
    GetWallCollisionTriangles(m_wallTriangles, WALL_BUFFER_SIZE, count, body.m_box, nullptr);
    bool touched = false;
    for (int i = 0; i < count; ++i)
    {
        // A body beside a wall's end is kept out by the walls it faces, never
        // pushed through this one.
        if (besideWallEnd(m_wallTriangles[i], body.m_position))
        {
            continue;
        }
        triangle3df local = frame.local(m_wallTriangles[i]);
        vector3df point;
        vector3df push;
        if (!CheckAxisAlignedBoxWithTriangle(body, &local, point, push))
        {
            continue;
        }
        // The contact has to be converted before the frame is recentered, because it was measured
        // from the position before the push.
        addContact(result, !touched, frame.pointToWorld(point), rawNormal(m_wallTriangles[i]));
        touched = true;
        // Later walls are tested against the moved box.
        body.m_position += frame.pushToWorld(push);
        // Without this bit the recompute would leave the box and corners at the old position.
        // Recentering the frame then stops two coplanar walls, each 2 deep, from moving the body
        // by 4: after the first push the second has no depth left.
        body.m_dirtyFlags |= CCollidable::DIRTY_POSITION;
        body.ComputeCollisionBody();
        frame.setPosition(body.m_position);
    }
    return touched;
}

bool CCollisionManager::TestMesh(triangle3df* triangles, int count, CCollidable& body, CCollisionResult& result,
                                 bool apply, float factor)
{
    body.ComputeCollisionBody();
    // Built from all three negated angles, unlike the yaw-only frame of TestWallHybrid, and
    // constant, so the triangles are all measured from the starting position.
    const SBodyFrame frame(-(body.m_rotation + body.m_rotationOffset), body.m_position);
    if (count <= 0)
    {
        return false;
    }
    bool touched = false;
    for (int i = 0; i < count; ++i)
    {
        triangle3df local = frame.local(triangles[i]);
        vector3df point;
        vector3df push;
        if (!CheckAxisAlignedBoxWithTriangle3D(body, &local, point, push))
        {
            continue;
        }
        addContact(result, !touched, frame.pointToWorld(point), rawNormal(triangles[i]));
        touched = true;
        // With apply set the pushes add up: two triangles that each ask for 2 move the body by 4
        // times factor, or 2 for a factor of 0.5. Without it only the contact is reported.
        if (apply)
        {
            // The frame stays that of the starting position.
            body.m_position += frame.pushToWorld(push) * factor;
            body.m_dirtyFlags |= CCollidable::DIRTY_POSITION;
            body.ComputeCollisionBody();
        }
    }
    return touched;
}

bool CCollisionManager::UpdateCrashCollisions(CCollidable& body, const vector3df& position,
                                              const vector3df& rotation, CCollisionResult& result, bool& onFloor,
                                              bool& hitWall)
{
    int floorCount = 0;
    // The box queries here use m_box as the last recompute left it, so a moved body needs
    // ComputeCollisionBody before this call.
    GetFloorCollisionTriangles(m_floorSections, FLOOR_BUFFER_SIZE, floorCount, body.m_box, nullptr);
    onFloor = TestFloorWithRot(body, position, rotation);
    int wallCount = 0;
    GetWallCollisionTriangles(m_wallTriangles, WALL_BUFFER_SIZE, wallCount, body.m_box, nullptr);
    // apply is false, so the body stays where it is and the response is up to the caller, who gets
    // the contact in result. The return value speaks for walls alone: a body on the floor but
    // clear of walls sets onFloor and returns false.
    hitWall = TestMesh(m_wallTriangles, wallCount, body, result, false, 1);
    return hitWall;
}
