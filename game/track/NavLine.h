#pragma once

// One guide line of the track: a closed polygon of points with its segment
// lengths, the distances left to its end and 13 parallel lanes.
#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <string>
#include <vector>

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
    NavLine(int index, int indexInType, std::string name, eNavLineType type);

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
    int m_trafficCarId = -1;
    int m_trafficCarMax = -1;
    bool m_isOpen = false;
    int m_joinPoint = -1;
    int m_leavePoint = -1;
    int m_shortcutChance = 50;
    std::string m_shortcutEvent;
    bool m_noShortcutRecord = false;
};
