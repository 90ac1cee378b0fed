#pragma once

// The menu camera table: the camera rows (views, idle animations and the
// animated transitions between views) that the menu table names by row
// index.

// A camera row: type (-2 a transition row, 0 an empty row), node,
// animation and up-node names, the set-up flag, a second flag, and for a
// transition the rows it leads from and to.
struct sCameraInfo
{
    int type;
    const char* nodeName;
    const char* animName;
    const char* upNodeName;
    unsigned char setUpFlag;
    unsigned char secondFlag;
    int fromRow;
    int toRow;

    // Called on the row of the menu being entered: the transition row from
    // the previous menu's camera row (lastRow, the camera's last row index),
    // or null.
    const sCameraInfo* GetTransition(int lastRow) const;
    // This row's index in aCamInfoData, -1 for a row outside it.
    int GetRowIndex() const;
};

constexpr int CAM_INFO_COUNT = 35;
extern const sCameraInfo aCamInfoData[CAM_INFO_COUNT];

// The camera row of a menu's camera index: null for 0 or below (and past
// the table).
const sCameraInfo* GetMenuCameraRow(int index);
