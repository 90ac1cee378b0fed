#include "game/track/CustomSpline.h"

#include "game/track/NavLineManager.h"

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
    return lines != nullptr ? lines->GetNavLine(lines->GetNavLineIndexByName(name)) : nullptr;
}

} // namespace

void CustomSpline::SceneObjItemInit(int item)
{
    NavLine* line = namedLine(SceneObjGetAttributeString(item, 0));
    if (line == nullptr)
    {
        return;
    }
    line->m_shortcutChance = SceneObjGetAttributeBool(item, 1);
    const char* event = SceneObjGetAttributeString(item, 2);
    line->m_shortcutEvent = event != nullptr ? event : "";
    line->m_noShortcutRecord = SceneObjGetAttributeBool(item, 3) != 0;
}

void CustomTraffic::SceneObjItemInit(int item)
{
    NavLine* line = namedLine(SceneObjGetAttributeString(item, 0));
    if (line == nullptr)
    {
        return;
    }
    line->m_trafficCarId = SceneObjGetAttributeInt(item, 2);
    line->m_trafficCarMax = SceneObjGetAttributeInt(item, 1);
    line->m_isOpen = SceneObjGetAttributeBool(item, 3) != 0;
}
