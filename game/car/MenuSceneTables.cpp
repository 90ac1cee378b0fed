#include "game/car/MenuSceneTables.h"

void sOnTouchEventCallbackList::OnClickLog(eTouchEvents, sSelectableObject*) {}

// Row 4 names the console screen's node, the same node as the Flash screen
// object table's entry 8.
sSelectableObject aSelectableObjData[SELECTABLE_OBJECT_COUNT] = {
    {nullptr, nullptr, nullptr},
    {"SelectableMenuCar", "LowRes", &sOnTouchEventCallbackList::OnClickLog},
    {"Modern_GlassTopTable_node", nullptr, &sOnTouchEventCallbackList::OnClickLog},
    {"Console_node", nullptr, &sOnTouchEventCallbackList::OnClickLog},
    {"MenuFlashScreenConsole_node", nullptr, &sOnTouchEventCallbackList::OnClickLog},
};
