#pragma once

// The navigation lines of the loaded track and the queries on them. A query
// on a line index that holds no line, or with a point index outside the
// line, gives the query's neutral answer (0, -1, a zero vector, the input)
// and changes nothing.
#include "game/base/Singleton.h"
#include "game/level/NavLine.h"

#include <string>
#include <utility>
#include <vector>

namespace travik::scene
{
class ISceneNode;
}

class NavLineManager : public Singleton<NavLineManager>
{
public:
    static constexpr int MAX_NAV_LINES = 33;

    NavLineManager() = default;
    ~NavLineManager() override;
    NavLineManager(const NavLineManager&) = delete;
    NavLineManager& operator=(const NavLineManager&) = delete;

    // The fixed names: the centre route, the camera line and the start
    // lines of grid places 0 to 5, always slots 0 to 7.
    static constexpr int FIXED_LINE_COUNT = 8;
    static const char* const NAV_LINE_NAME[FIXED_LINE_COUNT];

    bool IsValid() const { return m_navLineCount != 0; }
    // Lists the lines of the track root (the fixed names anywhere below it,
    // then its direct children whose names hold "traffic_" or
    // "_customspline"), builds their points and removes their nodes from
    // the scene. Names past the 33 slots are left out; a name whose node is
    // missing keeps an empty slot that still counts.
    void NavLineInitPreCollInit(travik::scene::ISceneNode* root);
    bool InitNavLinePreCollInit(unsigned index, travik::scene::ISceneNode* node, eNavLineType type);
    // Finishes the lines in slot order against CCollisionManager::s_pInstance.
    void NavLineInitPostCollInit();
    // Frees the lines from the highest slot down.
    void Uninit();
    void UninitNavLine(int index);
    // The first slot whose name equals name exactly, or -1.
    int GetNavLineIndexByName(const std::string& name) const;
    std::vector<NavLine*> GetFilteredLanes(eNavLineType type) const;
    NavLine* GetNavLine(int line) const;

    int GetNextPointIndex(int line, int i) const;
    int GetLastPointIndex(int line, int i) const;
    int GetPointIndex(int line, int i, bool forward) const;
    travik::core::vector3df GetPoint(int line, int i) const;
    int GetClosestPointIndexToPos(int line, const travik::core::vector3df& pos) const;

    travik::core::vector3df GetSegment(int line, int i) const;
    // The lane's point i minus its point before, all three components.
    travik::core::vector3df GetSegmentWithY(int line, int i, eLaneBehaviour lane) const;
    travik::core::vector3df GetProjectedTrackOrientation(int line, int i, bool reverse) const;

    // Ratios and projections use x and z only. A segment of no horizontal
    // length projects everything to its start (ratio 0).
    float GetProjectionRatio(int line, int i, bool forward, const travik::core::vector3df& pos) const;
    // (ratio on the previous segment, ratio on the current segment)
    std::pair<float, float>
    GetCurrentAndLastSegmentProjectionRatios(int line, int i, const travik::core::vector3df& pos) const;
    bool IsOnCurrentSegment(int line, int i, const travik::core::vector3df& pos) const;
    // (end, start) point indices of the segment the position lies on.
    std::pair<int, int> GetClosestSegmentToPos(int line, const travik::core::vector3df& pos) const;
    int UpdatePoint(int line, int i, const travik::core::vector3df& pos) const;
    travik::core::vector3df GetProjectedTrackPosition(int line, int i, const travik::core::vector3df& pos,
                                                      float along) const;
    // The line's height at the position's projection on the segment ending
    // at point i (clamped to the segment): the height a car put there
    // stands at, whatever height the position was walked with.
    float GetLineHeight(int line, int i, const travik::core::vector3df& pos) const;
    // Signed horizontal distance from the current segment's line, positive
    // on the side of positive lane offsets.
    float GetDistanceToNavLine(int line, int i, const travik::core::vector3df& pos) const;
    int GetClosestLane(int line, int i, const travik::core::vector3df& pos) const;
    // The lane's flags at both ends of the segment, and for the centre route
    // at the point after it too.
    bool IsCurrentLaneValid(int line, int i, eLaneBehaviour lane) const;

    float GetNavLineLength(int line) const;
    float GetSegmentDistance(int line, int from, int to) const;
    float GetDistanceLeft(int line, int i, const travik::core::vector3df& pos, bool closed) const;
    // Distance to the last point of an open line.
    float GetDistanceLeftOpenSpline(int line, int i, const travik::core::vector3df& pos) const;
    // Distance left to the end of the lap on the centre route.
    float GetRealDistanceLeft(int line, int i, const travik::core::vector3df& pos) const;

    // Walks distance along the line from the position's projection (crossing
    // points and wrapping as needed), then moves lateral units sideways.
    travik::core::vector3df AdvanceOnSpline(int line, int* i, const travik::core::vector3df& pos,
                                            float distance, float lateral) const;

    NavLine* m_navLines[MAX_NAV_LINES] = {};
    unsigned m_navLineCount = 0;
    std::vector<int> m_navLinesByType[NAVLINE_TYPE_COUNT];

private:
    // The line when i names one of its points.
    const NavLine* pointLine(int line, int i) const;
};
