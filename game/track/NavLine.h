#pragma once

// One guide line of the track: a closed polygon of points with its segment
// lengths, the distances left to its end and 13 parallel lanes.
#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace travik::scene
{
class ISceneNode;
}
class CCollisionManager;
class NavLineManager;

enum eNavLineType : int
{
    NAVLINE_CENTER_ROUTE = 0,
    NAVLINE_CAMERA = 1,
    NAVLINE_TRAFFIC = 2,
    NAVLINE_CUSTOM = 3,
    NAVLINE_START = 4,
    NAVLINE_TYPE_COUNT = 5
};

// Lanes 0 to 12 at the offsets of aLANEBHV_DISTANCES; 6 is the line itself.
enum eLaneBehaviour : int
{
    LANEBHV_CENTER = 6,
    LANEBHV_COUNT = 13,
    LANEBHV_NONE = 13
};

// A line index; 33 names the car's current line.
enum eNavLines : int
{
    NAVLINE_CURRENT = 33
};

inline constexpr float aLANEBHV_DISTANCES[LANEBHV_COUNT] = {-1500, -1250, -1000, -750, -500, -250, 0,
                                                            250,   500,   750,   1000, 1250, 1500};

struct sLanePoint
{
    std::uint8_t valid = 0;
    travik::core::vector3df position;
};

class NavLine
{
public:
    // A line without points: the queries answer with their defaults.
    NavLine(int index, int indexInType, std::string name, eNavLineType type);
    // Takes the points from the first database mesh node below node (whose
    // mesh must have exactly one buffer; any other leaves no points). A
    // custom spline gets two more points, the centre-route points where it
    // joins and leaves line 0 of lines, which must be built already.
    NavLine(int index, int indexInType, std::string name, eNavLineType type, travik::scene::ISceneNode* node,
            const NavLineManager& lines);

    // Lengths, the 13 lanes placed on the collision floor with their
    // validity, and for the centre route the tables of traffic and camera
    // points nearest to each of its points. Without a collision world the
    // lanes keep their heights and are all invalid.
    void InitNavLinePostCollInit(const NavLineManager& lines, CCollisionManager* collision);

    // Segment i runs from point i to the next, the last one closing back to
    // point 0; distances left sum them from i to the end.
    void ComputeLengths();

    int m_index;
    int m_indexInType;
    std::string m_name;
    eNavLineType m_type;
    std::uint32_t m_pointCount = 0;
    std::vector<travik::core::vector3df> m_points;
    std::vector<float> m_segmentLengths;
    std::vector<float> m_distancesLeft;
    std::vector<sLanePoint> m_lanes[LANEBHV_COUNT];
    // Centre route only, one list per point: {traffic line, its point} and
    // camera-line points whose nearest centre-route point this is.
    std::vector<std::vector<std::pair<int, int>>> m_trafficPointsNear;
    std::vector<std::vector<int>> m_cameraPointsNear;
    int m_trafficCarId = -1;
    int m_trafficCarMax = -1;
    bool m_isOpen = false;
    int m_joinPoint = -1;
    int m_leavePoint = -1;
    int m_shortcutChance = 50;
    std::string m_shortcutEvent;
    bool m_noShortcutRecord = false;

private:
    bool hasLanes() const { return m_type == NAVLINE_CENTER_ROUTE || m_type == NAVLINE_CUSTOM; }
    // The offset of lane j at point k: point 0 of a custom spline lies on
    // the closing segment, which runs back from the leave point.
    float laneOffset(float offset, std::uint32_t k) const;
    void placeLanes(const NavLineManager& lines, CCollisionManager* collision);
    void validateLanes(const NavLineManager& lines, CCollisionManager& collision);
    void fillNearTables(const NavLineManager& lines);
};
