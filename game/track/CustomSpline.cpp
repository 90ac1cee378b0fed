/*
 * Copies the attributes of level items onto the navigation line each item names, as shortcut
 * settings or as traffic settings. Both initialisers find their line through namedLine and leave
 * without a change when it gives null.
 */
#include "game/track/CustomSpline.h"

#include "game/level/NavLineManager.h"

namespace
{

// The line an item names, or null when the name is missing or names none.
NavLine* namedLine(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    NavLineManager* lines = NavLineManager::GetInstance();
    // Without a line manager the answer is null as well, so callers have one case to test.
    return lines != nullptr ? lines->GetNavLine(lines->GetNavLineIndexByName(name)) : nullptr;
}

} // namespace

void CustomSpline::SceneObjItemInit(int item)
{
    NavLine* line = namedLine(SceneObjGetAttributeString(item, CUSTOM_LINE_ATTR_NAME));
    if (line == nullptr)
    {
        return;
    }
    line->m_shortcutChance = SceneObjGetAttributeBool(item, SPLINE_ATTR_CHANCE);
    const char* event = SceneObjGetAttributeString(item, SPLINE_ATTR_EVENT);
    // A missing string is stored as an empty one, which also clears an event set by an earlier
    // item.
    line->m_shortcutEvent = event != nullptr ? event : "";
    line->m_noShortcutRecord = SceneObjGetAttributeBool(item, SPLINE_ATTR_NO_RECORD) != 0;
}

void CustomTraffic::SceneObjItemInit(int item)
{
    NavLine* line = namedLine(SceneObjGetAttributeString(item, CUSTOM_LINE_ATTR_NAME));
    if (line == nullptr)
    {
        return;
    }
    line->m_trafficCarId = SceneObjGetAttributeInt(item, TRAFFIC_ATTR_CAR);
    line->m_trafficCarMax = SceneObjGetAttributeInt(item, TRAFFIC_ATTR_MAX);
    line->m_isOpen = SceneObjGetAttributeBool(item, TRAFFIC_ATTR_OPEN) != 0;
}
