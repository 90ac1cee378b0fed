/*
 * Holds the fixed table of menu camera rows and the lookups over it. GetMenuCameraRow turns a
 * menu's index into a row pointer, and GetTransition, called on that row, searches for the
 * animated row that leads to it from the previous one. Rows are identified by their place in the
 * array, so callers must pass pointers into the table, not copies.
 */
#include "game/camera/CameraInfo.h"

namespace
{
constexpr const char* MenuCam02 = "camera02_node";
constexpr const char* MenuCam02Up = "Camera02_UpNode";
constexpr const char* MenuCamScript = "getCSCamFromScript";
constexpr const char* MenuCamScriptAnim = "getCSAnimFromScript";
} // namespace

// Order is data here: the last two numbers of a -2 row are indices into this same array, so moving
// or inserting a row means renumbering them. The first -2 row, for example, leads from row 1 to
// row 2.
const sCameraInfo aCamInfoData[CAM_INFO_COUNT] = {
    {0, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {1, MenuCam02, "camera02_idle01", MenuCam02Up, 0, 0, 0, 0},
    {1, MenuCam02, "camera02_idle02", MenuCam02Up, 0, 0, 1, 0},
    {1, MenuCam02, "camera02_idle03", MenuCam02Up, 0, 0, 1, 0},
    {1, MenuCam02, "camera02_idle04", MenuCam02Up, 0, 0, 1, 0},
    {1, MenuCam02, "camera02_idle07", MenuCam02Up, 0, 0, 1, 0},
    {1, MenuCam02, "camera02_idle08", MenuCam02Up, 0, 0, 1, 0},
    {1, MenuCam02, "camera02_idle10", MenuCam02Up, 0, 0, 1, 0},
    {1, MenuCam02, "camera02_idle12", MenuCam02Up, 0, 0, 1, 0},
    {1, MenuCam02, "camera02_idle14", MenuCam02Up, 0, 0, 1, 0},
    {2, "CameraNewGarage_UpNode", nullptr, nullptr, 0, 0, 0, 0},
    {3, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {6, nullptr, nullptr, nullptr, 0, 0, 0, 0},
    {1, MenuCamScript, MenuCamScriptAnim, nullptr, 0, 0, 0, 0},
    {1, MenuCamScript, MenuCamScriptAnim, nullptr, 0, 1, 0, 0},
    {9, "PreviewCam_node", "trackpreview", nullptr, 0, 1, 0, 0},
    {-2, MenuCam02, "camera02_anim01", MenuCam02Up, 0, 0, 1, 2},
    {-2, MenuCam02, "camera02_anim02", MenuCam02Up, 0, 0, 2, 3},
    {-2, MenuCam02, "camera02_anim06", MenuCam02Up, 0, 0, 2, 5},
    {-2, MenuCam02, "camera02_anim18", MenuCam02Up, 0, 0, 2, 8},
    {-2, MenuCam02, "camera02_anim16", MenuCam02Up, 0, 0, 2, 6},
    {-2, MenuCam02, "camera02_anim05", MenuCam02Up, 0, 0, 3, 2},
    {-2, MenuCam02, "camera02_anim03", MenuCam02Up, 0, 0, 3, 4},
    {-2, MenuCam02, "camera02_anim04", MenuCam02Up, 0, 0, 4, 3},
    {-2, MenuCam02, "camera02_anim15", MenuCam02Up, 0, 0, 5, 2},
    {-2, MenuCam02, "camera02_anim19", MenuCam02Up, 0, 0, 8, 2},
    {-2, MenuCam02, "camera02_anim17", MenuCam02Up, 0, 0, 6, 2},
    {-2, MenuCam02, "camera02_anim07", MenuCam02Up, 0, 0, 5, 6},
    {-2, MenuCam02, "camera02_anim08", MenuCam02Up, 0, 0, 6, 5},
    {-2, MenuCam02, "camera02_anim09", MenuCam02Up, 0, 0, 5, 7},
    {-2, MenuCam02, "camera02_anim10", MenuCam02Up, 0, 0, 7, 5},
    {-2, MenuCam02, "camera02_anim11", MenuCam02Up, 0, 0, 5, 8},
    {-2, MenuCam02, "camera02_anim12", MenuCam02Up, 0, 0, 8, 5},
    {-2, MenuCam02, "camera02_anim13", MenuCam02Up, 0, 0, 5, 9},
    {-2, MenuCam02, "camera02_anim14", MenuCam02Up, 0, 0, 9, 5},
};

// Compares addresses, not contents, so a copy of a row gives -1.
int sCameraInfo::GetRowIndex() const
{
    for (int row = 0; row < CAM_INFO_COUNT; ++row)
    {
        if (&aCamInfoData[row] == this)
            return row;
    }
    return -1;
}

// The row it is called on is the destination. Row 2 with lastRow 1 finds the "camera02_anim01"
// row; row 1 with lastRow 2 finds nothing, as pairs work one way and no transition leads to row 1.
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

// Row 0 is the empty row, so index 0 means no camera; 34 is the last index that gives a row.
const sCameraInfo* GetMenuCameraRow(int index)
{
    return index > 0 && index < CAM_INFO_COUNT ? &aCamInfoData[index] : nullptr;
}
