/*
 * Converts level attributes into camera points and keeps them in one list. Points are appended in
 * arrival order, so the sort has to run before an index into the list means a place in the playing
 * order.
 */
#include "game/camera/CameraScript.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Decimal text as the level file stores a preset row; text that is no
// number gives row 0.
std::int32_t presetRowOf(const std::string& text)
{
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

bool SCameraScriptSort(const sCameraScriptInfo& a, const sCameraScriptInfo& b)
{
    return a.id < b.id;
}
} // namespace

void CameraScript::SceneObjItemInit(const sCameraPointAttributes& item)
{
    sCameraScriptInfo point;
    point.id = item.id;
    point.name = item.name;
    point.duration = item.duration;
    point.blendFraction = static_cast<float>(item.blendPercent) / 100.0f;
    point.blendFrom = item.blendFrom ? 1 : 0;
    // The flags have a precedence: lookAtPlayer wins over raceCamera, and raceCamera over
    // previewAnimation. With the first two set and the name "12", the point gets kind 0 and camPos
    // 12.
    if (item.lookAtPlayer)
    {
        point.kind = 0;
        point.camPos = item.raceCamera ? presetRowOf(item.name) : 3;
    }
    else if (item.raceCamera)
    {
        point.kind = 1;
        point.camPos = presetRowOf(item.name);
    }
    else
    {
        point.kind = item.previewAnimation ? 2 : 3;
        point.camPos = 3;
    }
    m_points.push_back(std::move(point));
}

void CameraScript::SceneObjCreate()
{
    // std::sort is not stable, so points sharing an id may end up in either order.
    std::sort(m_points.begin(), m_points.end(), SCameraScriptSort);
}

const sCameraScriptInfo* CameraScript::GetCameraScript(unsigned index) const
{
    return index < m_points.size() ? &m_points[index] : nullptr;
}
