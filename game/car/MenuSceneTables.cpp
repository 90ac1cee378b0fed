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

namespace
{
constexpr const char* Cam02 = "camera02_node";
constexpr const char* Cam02Up = "Camera02_UpNode";
constexpr const char* Script = "getCSCamFromScript";
constexpr const char* ScriptAnim = "getCSAnimFromScript";
} // namespace

const sCameraInfo aCamInfoData[CAM_INFO_COUNT] = {
    {0, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {1, Cam02, "camera02_idle01", Cam02Up, 0, 0, 0, 0},
    {1, Cam02, "camera02_idle02", Cam02Up, 0, 0, 1, 0},
    {1, Cam02, "camera02_idle03", Cam02Up, 0, 0, 1, 0},
    {1, Cam02, "camera02_idle04", Cam02Up, 0, 0, 1, 0},
    {1, Cam02, "camera02_idle07", Cam02Up, 0, 0, 1, 0},
    {1, Cam02, "camera02_idle08", Cam02Up, 0, 0, 1, 0},
    {1, Cam02, "camera02_idle10", Cam02Up, 0, 0, 1, 0},
    {1, Cam02, "camera02_idle12", Cam02Up, 0, 0, 1, 0},
    {1, Cam02, "camera02_idle14", Cam02Up, 0, 0, 1, 0},
    {2, "CameraNewGarage_UpNode", nullptr, nullptr, 0, 0, 0, 0},
    {3, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {6, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {1, Script, ScriptAnim, nullptr, 0, 0, 0, 0},
    {1, Script, ScriptAnim, nullptr, 0, 1, 0, 0},
    {9, "PreviewCam_node", "trackpreview", nullptr, 0, 1, 0, 0},
    {-2, Cam02, "camera02_anim01", Cam02Up, 0, 0, 1, 2},
    {-2, Cam02, "camera02_anim02", Cam02Up, 0, 0, 2, 3},
    {-2, Cam02, "camera02_anim06", Cam02Up, 0, 0, 2, 5},
    {-2, Cam02, "camera02_anim18", Cam02Up, 0, 0, 2, 8},
    {-2, Cam02, "camera02_anim16", Cam02Up, 0, 0, 2, 6},
    {-2, Cam02, "camera02_anim05", Cam02Up, 0, 0, 3, 2},
    {-2, Cam02, "camera02_anim03", Cam02Up, 0, 0, 3, 4},
    {-2, Cam02, "camera02_anim04", Cam02Up, 0, 0, 4, 3},
    {-2, Cam02, "camera02_anim15", Cam02Up, 0, 0, 5, 2},
    {-2, Cam02, "camera02_anim19", Cam02Up, 0, 0, 8, 2},
    {-2, Cam02, "camera02_anim17", Cam02Up, 0, 0, 6, 2},
    {-2, Cam02, "camera02_anim07", Cam02Up, 0, 0, 5, 6},
    {-2, Cam02, "camera02_anim08", Cam02Up, 0, 0, 6, 5},
    {-2, Cam02, "camera02_anim09", Cam02Up, 0, 0, 5, 7},
    {-2, Cam02, "camera02_anim10", Cam02Up, 0, 0, 7, 5},
    {-2, Cam02, "camera02_anim11", Cam02Up, 0, 0, 5, 8},
    {-2, Cam02, "camera02_anim12", Cam02Up, 0, 0, 8, 5},
    {-2, Cam02, "camera02_anim13", Cam02Up, 0, 0, 5, 9},
    {-2, Cam02, "camera02_anim14", Cam02Up, 0, 0, 9, 5},
};

int sCameraInfo::GetRowIndex() const
{
    for (int row = 0; row < CAM_INFO_COUNT; ++row)
    {
        if (&aCamInfoData[row] == this)
            return row;
    }
    return -1;
}

const sCameraInfo* sCameraInfo::GetTransition(int lastRow) const
{
    const int row = GetRowIndex();
    if (row < 0)
        return nullptr;
    for (const sCameraInfo& candidate : aCamInfoData)
    {
        if (candidate.type == -2 && candidate.toRow == row && candidate.fromRow == lastRow)
            return &candidate;
    }
    return nullptr;
}

const sCameraInfo* GetMenuCameraRow(int index)
{
    return index > 0 && index < CAM_INFO_COUNT ? &aCamInfoData[index] : nullptr;
}
