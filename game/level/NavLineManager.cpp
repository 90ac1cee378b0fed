/*
 * Turns the guide lines found in a track's scene into NavLine objects and answers geometric
 * queries on them. Loading has two stages: NavLineInitPreCollInit reads the points, then
 * NavLineInitPostCollInit lets the lines finish their lengths and lanes. The queries share one
 * convention: point index i stands for the segment that ends at i, so the segment's start is
 * GetLastPointIndex(i) and its length is stored under that start. The caller keeps the index,
 * moves it with UpdatePoint or AdvanceOnSpline, and passes it to the distance, lane and height
 * queries.
 */
#include "game/level/NavLineManager.h"

#include "game/collision/CCollisionManager.h"

#include "engine/scene/ISceneNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using travik::core::vector3df;

namespace
{
// Projects pos on the line through a and b: dot product over squared length, without height. The
// result is not clamped. With a at x 0 and b at x 100, x 30 gives 0.3, x 150 gives 1.5 and x -20
// gives -0.2; callers read values outside 0 to 1 as having left the segment.
float horizontalRatio(const vector3df& a, const vector3df& b, const vector3df& pos)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float lengthSQ = dx * dx + dz * dz;
    if (lengthSQ == 0.0f)
    {
        return 0.0f;
    }
    return (dx * (pos.x - a.x) + dz * (pos.z - a.z)) / lengthSQ;
}
} // namespace

const char* const NavLineManager::NAV_LINE_NAME[FIXED_LINE_COUNT] = {
    "CENTER_ROUTE",        "camera_customspline", "start0_customspline", "start1_customspline",
    "start2_customspline", "start3_customspline", "start4_customspline", "start5_customspline"};

NavLineManager::~NavLineManager()
{
    Uninit();
}

void NavLineManager::NavLineInitPreCollInit(travik::scene::ISceneNode* root)
{
    using travik::scene::ISceneNode;
    Uninit();
    std::vector<std::pair<std::string, eNavLineType>> names;
    for (int i = 0; i < FIXED_LINE_COUNT; ++i)
    {
        names.emplace_back(NAV_LINE_NAME[i], i == 0   ? NAVLINE_CENTER_ROUTE
                                             : i == 1 ? NAVLINE_CAMERA
                                                      : NAVLINE_START);
    }
    if (root != nullptr)
    {
        for (const ISceneNode& constChild : root->getChildren())
        {
            auto& child = const_cast<ISceneNode&>(constChild);
            const char* name = child.getName();
            // The patterns may stand anywhere in the name. A name that holds both counts as
            // traffic, because this flag decides the type below.
            const bool traffic = name != nullptr && std::strstr(name, "traffic_") != nullptr;
            if (!traffic && (name == nullptr || std::strstr(name, "_customspline") == nullptr))
            {
                continue;
            }
            // Fixed names such as start0_customspline match the pattern too; without this check
            // such a child would take a second slot as a custom line. A second child with an
            // already listed name is dropped the same way.
            bool listed = false;
            for (const auto& entry : names)
            {
                listed = listed || entry.first == name;
            }
            if (listed)
            {
                continue;
            }
            child.setFlags(child.getFlags() & ~ISceneNode::ESNF_ANIMATED);
            names.emplace_back(name, traffic ? NAVLINE_TRAFFIC : NAVLINE_CUSTOM);
        }
    }
    // A track names at most 33 lines; the rest are left out rather than
    // written past the slots.
    if (names.size() > MAX_NAV_LINES)
    {
        names.resize(MAX_NAV_LINES);
    }
    // Counts names, not built lines, because NavLineInitPostCollInit uses it as the bound for slot
    // numbers. With 10 names and one node missing it stays 10, so slot 9 is still reached.
    m_navLineCount = static_cast<unsigned>(names.size());
    for (unsigned i = 0; i < names.size(); ++i)
    {
        ISceneNode* node = root != nullptr ? root->getSceneNodeFromName(names[i].first.c_str()) : nullptr;
        if (node == nullptr)
        {
            continue;
        }
        InitNavLinePreCollInit(i, node, names[i].second);
        // Only after the line has been built from the node may the node leave the scene.
        node->remove();
    }
}

// Builds one line into an empty slot. An occupied slot is refused, so the line it owns is not
// overwritten and lost; free it with UninitNavLine first.
bool NavLineManager::InitNavLinePreCollInit(unsigned index, travik::scene::ISceneNode* node,
                                            eNavLineType type)
{
    if (index >= MAX_NAV_LINES || m_navLines[index] != nullptr || type < 0 || type >= NAVLINE_TYPE_COUNT)
    {
        return false;
    }
    std::vector<int>& kind = m_navLinesByType[type];
    // The index within the type follows the order of building, not the name: if start0's node is
    // missing, start1 becomes number 0 of the start lines.
    kind.push_back(static_cast<int>(index));
    m_navLines[index] = new NavLine(static_cast<int>(index), static_cast<int>(kind.size()) - 1,
                                    node != nullptr ? node->getName() : "", type, node, *this);
    return true;
}

// Needs the points of all lines in place, since a line may read the others through the manager, as
// the centre route does for its traffic and camera tables.
void NavLineManager::NavLineInitPostCollInit()
{
    for (unsigned i = 0; i < m_navLineCount && i < MAX_NAV_LINES; ++i)
    {
        if (m_navLines[i] != nullptr)
        {
            m_navLines[i]->InitNavLinePostCollInit(*this, CCollisionManager::s_pInstance);
        }
    }
}

void NavLineManager::Uninit()
{
    // The slots own their lines through raw pointers, so this loop is what releases them.
    for (int i = MAX_NAV_LINES - 1; i >= 0; --i)
    {
        UninitNavLine(i);
    }
    for (std::vector<int>& list : m_navLinesByType)
    {
        list.clear();
    }
    // UninitNavLine lowers the count only for slots that held a line. Names without a node would
    // leave a remainder, and IsValid would still answer true.
    m_navLineCount = 0;
}

void NavLineManager::UninitNavLine(int index)
{
    if (index < 0 || index >= MAX_NAV_LINES || m_navLines[index] == nullptr)
    {
        return;
    }
    delete m_navLines[index];
    m_navLines[index] = nullptr;
    if (m_navLineCount > 0)
    {
        --m_navLineCount;
    }
}

int NavLineManager::GetNavLineIndexByName(const std::string& name) const
{
    for (int i = 0; i < MAX_NAV_LINES; ++i)
    {
        if (m_navLines[i] != nullptr && m_navLines[i]->m_name == name)
        {
            return i;
        }
    }
    return -1;
}

// The pointers come in slot order and stay owned by the manager, so they must not be kept past
// Uninit.
std::vector<NavLine*> NavLineManager::GetFilteredLanes(eNavLineType type) const
{
    std::vector<NavLine*> lines;
    for (NavLine* line : m_navLines)
    {
        if (line != nullptr && line->m_type == type)
        {
            lines.push_back(line);
        }
    }
    return lines;
}

NavLine* NavLineManager::GetNavLine(int line) const
{
    return line >= 0 && line < MAX_NAV_LINES ? m_navLines[line] : nullptr;
}

// The common gate of the point queries: a non-null result means the line exists and i can index
// m_points directly. The sign of i is tested before the cast, and a line without points fails for
// every i.
const NavLine* NavLineManager::pointLine(int line, int i) const
{
    const NavLine* nav = GetNavLine(line);
    if (nav == nullptr || i < 0 || static_cast<unsigned>(i) >= nav->m_pointCount)
    {
        return nullptr;
    }
    return nav;
}

// Points form a ring: on a line of 4 points, 3 is followed by 0, and GetLastPointIndex takes 0
// back to 3. On a line of one point both return 0.
int NavLineManager::GetNextPointIndex(int line, int i) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return -1;
    }
    return static_cast<unsigned>(i) + 1 == nav->m_pointCount ? 0 : i + 1;
}

int NavLineManager::GetLastPointIndex(int line, int i) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return -1;
    }
    return i == 0 ? static_cast<int>(nav->m_pointCount) - 1 : i - 1;
}

int NavLineManager::GetPointIndex(int line, int i, bool forward) const
{
    return forward ? GetNextPointIndex(line, i) : GetLastPointIndex(line, i);
}

vector3df NavLineManager::GetPoint(int line, int i) const
{
    const NavLine* nav = pointLine(line, i);
    return nav != nullptr ? nav->m_points[i] : vector3df(0, 0, 0);
}

int NavLineManager::GetClosestPointIndexToPos(int line, const vector3df& pos) const
{
    const NavLine* nav = GetNavLine(line);
    if (nav == nullptr)
    {
        return -1;
    }
    return nav->NearestPoint(pos, [](int) { return true; });
}

// Runs from the point before i to i, with the height dropped, so it can serve as a horizontal
// direction.
vector3df NavLineManager::GetSegment(int line, int i) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return vector3df(0, 0, 0);
    }
    const vector3df& a = nav->m_points[GetLastPointIndex(line, i)];
    const vector3df& b = nav->m_points[i];
    return vector3df(b.x - a.x, 0, b.z - a.z);
}

vector3df NavLineManager::GetSegmentWithY(int line, int i, eLaneBehaviour lane) const
{
    const NavLine* nav = pointLine(line, i);
    // The size test turns away lines whose lanes have not been filled with one entry per point.
    if (nav == nullptr || lane < 0 || lane >= LANEBHV_COUNT || nav->m_lanes[lane].size() != nav->m_pointCount)
    {
        return vector3df(0, 0, 0);
    }
    return nav->m_lanes[lane][i].position - nav->m_lanes[lane][GetLastPointIndex(line, i)].position;
}

// Unlike GetSegment this keeps the slope, so the unit vector can point up or down. Two coinciding
// points give a zero vector, which callers must expect.
vector3df NavLineManager::GetProjectedTrackOrientation(int line, int i, bool reverse) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return vector3df(0, 0, 0);
    }
    vector3df d = nav->m_points[i] - nav->m_points[GetLastPointIndex(line, i)];
    if (reverse)
    {
        d = d * -1.0f;
    }
    if (d.getLengthSQ() != 0.0f)
    {
        d.normalize();
    }
    return d;
}

// Measures from point i towards its neighbour, so the direction decides which end is 0. A position
// 30 units into a 100 unit segment gives 0.3 from its start going forward and 0.7 from its end
// going back.
float NavLineManager::GetProjectionRatio(int line, int i, bool forward, const vector3df& pos) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return 0.0f;
    }
    const vector3df& a = nav->m_points[i];
    const vector3df& b = nav->m_points[GetPointIndex(line, i, forward)];
    return horizontalRatio(a, b, pos);
}

std::pair<float, float> NavLineManager::GetCurrentAndLastSegmentProjectionRatios(int line, int i,
                                                                                 const vector3df& pos) const
{
    if (pointLine(line, i) == nullptr)
    {
        return {0.0f, 0.0f};
    }
    const int last = GetLastPointIndex(line, i);
    // For i = 5 the first ratio belongs to the segment from 3 to 4 and the second to the one from
    // 4 to 5.
    return {GetProjectionRatio(line, GetLastPointIndex(line, last), true, pos),
            GetProjectionRatio(line, last, true, pos)};
}

bool NavLineManager::IsOnCurrentSegment(int line, int i, const vector3df& pos) const
{
    if (pointLine(line, i) == nullptr)
    {
        return false;
    }
    const auto [x, y] = GetCurrentAndLastSegmentProjectionRatios(line, i, pos);
    // The second case is the wedge outside a corner, past the end of the previous segment but
    // before the start of this one. It goes to the current segment, in step with UpdatePoint,
    // which keeps i there.
    return (y >= 0.0f && y <= 1.0f) || (y < 0.0f && x > 1.0f);
}

std::pair<int, int> NavLineManager::GetClosestSegmentToPos(int line, const vector3df& pos) const
{
    const NavLine* nav = GetNavLine(line);
    if (nav == nullptr || nav->m_pointCount == 0)
    {
        return {-1, -1};
    }
    // The nearest point whose segments hold pos, looked for around pos.
    const int best = nav->NearestPoint(pos, [&](int i) { return IsOnCurrentSegment(line, i, pos); });
    if (best >= 0)
    {
        return {best, GetLastPointIndex(line, best)};
    }
    // No segment holds the position, so take the nearest point and, of its two segments, the one
    // whose far end is closer. A tie goes to the segment ahead.
    const int c = GetClosestPointIndexToPos(line, pos);
    const int next = GetNextPointIndex(line, c);
    const int last = GetLastPointIndex(line, c);
    if (pos.getDistanceFromSQ(nav->m_points[next]) > pos.getDistanceFromSQ(nav->m_points[last]))
    {
        return {c, last};
    }
    return {next, c};
}

// Moves the index by at most one point per call, so a position that jumped several segments needs
// repeated calls or GetClosestSegmentToPos.
int NavLineManager::UpdatePoint(int line, int i, const vector3df& pos) const
{
    if (pointLine(line, i) == nullptr)
    {
        return i;
    }
    const auto [x, y] = GetCurrentAndLastSegmentProjectionRatios(line, i, pos);
    if (y > 1.0f)
    {
        return GetNextPointIndex(line, i);
    }
    // The test on x stops flicker at corners: with x above 1, stepping back would make the next
    // call step forward again.
    if (y < 0.0f && x <= 1.0f)
    {
        return GetLastPointIndex(line, i);
    }
    return i;
}

// The along argument is a fraction of the segment, not a distance: 0.25 on a 100 unit segment
// moves 25 units. The ratio is not clamped, so the result can lie beyond either end, and the
// height is that of pos.
vector3df NavLineManager::GetProjectedTrackPosition(int line, int i, const vector3df& pos, float along) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return vector3df(0, pos.y, 0);
    }
    const int last = GetLastPointIndex(line, i);
    const vector3df& a = nav->m_points[last];
    const vector3df& b = nav->m_points[i];
    const float t = GetProjectionRatio(line, last, true, pos) + along;
    return vector3df(a.x + t * (b.x - a.x), pos.y, a.z + t * (b.z - a.z));
}

float NavLineManager::GetLineHeight(int line, int i, const vector3df& pos) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return pos.y;
    }
    const int last = GetLastPointIndex(line, i);
    // Clamped so that a position off the end gets the end point's height and not an extrapolated
    // slope. Between heights 0 and 10, ratio 0.3 gives 3 and ratio 1.5 gives 10.
    const float t = std::clamp(GetProjectionRatio(line, last, true, pos), 0.0f, 1.0f);
    return nav->m_points[last].y + t * (nav->m_points[i].y - nav->m_points[last].y);
}

float NavLineManager::GetDistanceToNavLine(int line, int i, const vector3df& pos) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr || nav->m_segmentLengths.size() != nav->m_pointCount)
    {
        return 0.0f;
    }
    const int last = GetLastPointIndex(line, i);
    const float length = nav->m_segmentLengths[last];
    if (length == 0.0f)
    {
        return 0.0f;
    }
    const vector3df& a = nav->m_points[last];
    const vector3df& b = nav->m_points[i];
    // A cross product over the length. For a segment running along +z from the origin this comes
    // to -pos.x, so x = -250 gives +250, the same side to which AdvanceOnSpline moves a positive
    // lateral.
    return ((b.z - a.z) * (a.x - pos.x) - (b.x - a.x) * (a.z - pos.z)) / length;
}

// Picks the lane offset nearest to the signed distance: 300 is 50 from lane 7 (250) and 200 from
// lane 8 (500), so lane 7 wins. Equal differences keep the lower lane, and distances beyond 1500
// end in the outermost lane.
int NavLineManager::GetClosestLane(int line, int i, const vector3df& pos) const
{
    const float d = GetDistanceToNavLine(line, i, pos);
    int best = LANEBHV_NONE;
    float bestDiff = std::numeric_limits<float>::max();
    for (int j = 0; j < LANEBHV_COUNT; ++j)
    {
        const float diff = std::fabs(d - aLANEBHV_DISTANCES[j]);
        if (diff < bestDiff)
        {
            best = j;
            bestDiff = diff;
        }
    }
    return best;
}

bool NavLineManager::IsCurrentLaneValid(int line, int i, eLaneBehaviour lane) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr || lane < 0 || lane >= LANEBHV_COUNT || nav->m_lanes[lane].size() != nav->m_pointCount)
    {
        return false;
    }
    const std::vector<sLanePoint>& points = nav->m_lanes[lane];
    if (points[GetLastPointIndex(line, i)].valid == 0 || points[i].valid == 0)
    {
        return false;
    }
    // On the centre route lane validity looks one point further: for i = 5 the flags of points 4,
    // 5 and 6 must all be set.
    return nav->m_type != NAVLINE_CENTER_ROUTE || points[GetNextPointIndex(line, i)].valid != 0;
}

float NavLineManager::GetNavLineLength(int line) const
{
    const NavLine* nav = GetNavLine(line);
    // The distance left at point 0 is the whole loop, closing segment included; it is 0 until the
    // lengths have been computed.
    return nav != nullptr && !nav->m_distancesLeft.empty() ? nav->m_distancesLeft[0] : 0.0f;
}

// Goes forward only and wraps when from is past to: on 4 points, from 3 to 1 adds segments 3 and
// 0. Equal indices give 0, not a full lap.
float NavLineManager::GetSegmentDistance(int line, int from, int to) const
{
    const NavLine* nav = pointLine(line, from);
    if (nav == nullptr || pointLine(line, to) == nullptr || nav->m_segmentLengths.size() != nav->m_pointCount)
    {
        return 0.0f;
    }
    float sum = 0;
    if (from <= to)
    {
        for (int k = from; k < to; ++k)
        {
            sum += nav->m_segmentLengths[k];
        }
        return sum;
    }
    for (unsigned k = static_cast<unsigned>(from); k < nav->m_pointCount; ++k)
    {
        sum += nav->m_segmentLengths[k];
    }
    for (int k = 0; k < to; ++k)
    {
        sum += nav->m_segmentLengths[k];
    }
    return sum;
}

float NavLineManager::GetDistanceLeft(int line, int i, const vector3df& pos, bool closed) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr || nav->m_distancesLeft.size() != nav->m_pointCount)
    {
        return 0.0f;
    }
    const int j = GetLastPointIndex(line, i);
    // With four segments of 100 the distances left are 400, 300, 200 and 100. Halfway to point 2
    // the start is point 1, so 300 - 50 = 250 remain.
    float left = nav->m_distancesLeft[j] - GetProjectionRatio(line, j, true, pos) * nav->m_segmentLengths[j];
    if (!closed)
    {
        // The last point's distance left is just the closing segment, which an open line does not
        // run: 250 becomes 150. On the closing segment itself (i = 0) the result is zero or
        // negative.
        left -= nav->m_distancesLeft[nav->m_pointCount - 1];
    }
    return left;
}

// Updates *i to the segment where the walk ends, which may differ even when the position lands
// exactly on a point. A distance longer than the line is not walked at all: the projection is
// returned, with only lateral applied.
vector3df NavLineManager::AdvanceOnSpline(int line, int* i, const vector3df& pos, float distance,
                                          float lateral) const
{
    if (i == nullptr || pointLine(line, *i) == nullptr)
    {
        return pos;
    }
    vector3df at = GetProjectedTrackPosition(line, *i, pos, 0);
    if (distance != 0.0f && std::fabs(distance) <= GetNavLineLength(line))
    {
        // Each pass crosses one point; a walk no longer than the line ends
        // within two turns even over segments of no length.
        const unsigned maxSteps = 2 * GetNavLine(line)->m_pointCount + 2;
        for (unsigned step = 0; step < maxSteps; ++step)
        {
            const int c = *i;
            const int s = GetLastPointIndex(line, c);
            const float length = GetSegmentDistance(line, s, c);
            // The distance from the position to the point it would cross: 30 units into a 100 unit
            // segment leaves 70 going forward and 30 going back. A position already past that
            // point gives a negative room, which lengthens the rest of the walk to match.
            const float room = distance > 0 ? length * GetProjectionRatio(line, c, false, at)
                                            : length * GetProjectionRatio(line, s, true, at);
            // The strict comparison also protects the division: a segment of no length has room 0,
            // so it is crossed and never divided by.
            if (std::fabs(distance) < room)
            {
                at = GetProjectedTrackPosition(line, c, at, distance / length);
                break;
            }
            if (distance > 0)
            {
                *i = GetNextPointIndex(line, c);
                distance -= room;
                // Restarts exactly at the crossed point and takes over its height, so the result
                // carries the height of the last point crossed, or that of pos when none was.
                at = GetProjectedTrackPosition(line, *i, GetPoint(line, c), 0);
            }
            else
            {
                *i = s;
                distance += room;
                at = GetProjectedTrackPosition(line, *i, GetPoint(line, s), 0);
            }
            if (distance == 0.0f)
            {
                break;
            }
        }
    }
    if (lateral != 0.0f)
    {
        // Uses the segment reached by the walk, not the starting one. If it has no horizontal
        // length, the direction is zero and there is no sideways move.
        vector3df u = GetSegment(line, *i);
        if (u.getLengthSQ() != 0.0f)
        {
            u.normalize();
        }
        at += vector3df(-u.z, 0, u.x) * lateral;
    }
    return at;
}

float NavLineManager::GetDistanceLeftOpenSpline(int line, int i, const vector3df& pos) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr || nav->m_segmentLengths.size() != nav->m_pointCount)
    {
        return 0.0f;
    }
    const int lastPoint = static_cast<int>(nav->m_pointCount) - 1;
    if (i == 0)
    {
        // The segment ending at point 0 is the closing one, which is not part of an open line, so
        // the way to point 0 is taken as a straight line in space.
        return pos.getDistanceFrom(nav->m_points[0]) + GetSegmentDistance(line, 0, lastPoint);
    }
    // What remains to point i. With points 100 apart and a last point of 3, a position 40 units
    // along towards point 2 has 60 here plus segment 2, 160 in all.
    const float ahead =
        GetProjectionRatio(line, i, false, pos) * nav->m_segmentLengths[GetLastPointIndex(line, i)];
    if (i == lastPoint)
    {
        return ahead;
    }
    return GetSegmentDistance(line, i, lastPoint) + ahead;
}

float NavLineManager::GetRealDistanceLeft(int line, int i, const vector3df& pos) const
{
    const NavLine* nav = pointLine(line, i);
    if (nav == nullptr)
    {
        return 0.0f;
    }
    if (nav->m_type == NAVLINE_CUSTOM)
    {
        // A custom spline rejoins the centre route at its leave point, so the rest of the lap from
        // there is added to the rest of the spline.
        return GetDistanceLeftOpenSpline(line, i, pos) +
               GetDistanceLeft(0, nav->m_leavePoint, GetPoint(0, nav->m_leavePoint), true);
    }
    if (nav->m_type == NAVLINE_TRAFFIC)
    {
        return GetDistanceLeft(0, GetClosestSegmentToPos(0, pos).first, pos, true);
    }
    return GetDistanceLeft(line, i, pos, true);
}
