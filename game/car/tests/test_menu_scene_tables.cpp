// The menu scene's camera transitions and selectable nodes.
#include "game/car/MenuSceneTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(MenuSceneTables, TransitionsBetweenCameraRows)
{
    struct Case
    {
        int to, from, row;
    };
    // The lookup starts from the destination row and takes the origin as argument, so {3, 2, 17}
    // expects aCamInfoData[3].GetTransition(2) to be row 17. A row of -1 means the pair has no
    // transition, as with {3, 9}.
    const Case cases[] = {
        {3, 2, 17}, {3, 4, 23}, {3, 9, -1}, {2, 1, 16}, {5, 8, 32}, {9, 5, 33}, {1, 0, -1}, {16, 1, -1},
    };
    for (const Case& c : cases)
    {
        const sCameraInfo* transition = aCamInfoData[c.to].GetTransition(c.from);
        if (c.row < 0)
        {
            EXPECT_EQ(transition, nullptr) << c.to << " from " << c.from;
            continue;
        }
        // Fatal, because the checks below read through the pointer.
        ASSERT_NE(transition, nullptr) << c.to << " from " << c.from;
        EXPECT_EQ(transition->GetRowIndex(), c.row);
        EXPECT_EQ(transition->type, -2);
    }
    EXPECT_STREQ(aCamInfoData[17].animName, "camera02_anim02");
    // Row 0, a negative row and 35 all give null, so a caller has to test the result before using
    // it.
    EXPECT_EQ(GetMenuCameraRow(0), nullptr);
    EXPECT_EQ(GetMenuCameraRow(-3), nullptr);
    EXPECT_EQ(GetMenuCameraRow(35), nullptr);
    ASSERT_NE(GetMenuCameraRow(15), nullptr);
    EXPECT_STREQ(GetMenuCameraRow(15)->nodeName, "PreviewCam_node");
    EXPECT_EQ(GetMenuCameraRow(15)->type, 9);
    // Every transition row leads between two view rows.
    for (const sCameraInfo& row : aCamInfoData)
    {
        // Type -2 marks a transition; the row it leads to must have a positive type and an index
        // below 16.
        if (row.type == -2)
        {
            EXPECT_GT(row.fromRow, 0);
            EXPECT_LT(row.toRow, 16);
            EXPECT_GT(aCamInfoData[row.toRow].type, 0);
        }
    }
}

TEST(MenuSceneTables, SelectableObjects)
{
    EXPECT_EQ(aSelectableObjData[0].nodeName, nullptr);
    EXPECT_STREQ(aSelectableObjData[1].pickWithChildren, "LowRes");
    EXPECT_EQ(aSelectableObjData[2].pickWithChildren, nullptr);
    EXPECT_STREQ(aSelectableObjData[4].nodeName, "MenuFlashScreenConsole_node");
    // Starts at 1 because row 0 has no node name.
    for (int row = 1; row < SELECTABLE_OBJECT_COUNT; ++row)
    {
        ASSERT_NE(aSelectableObjData[row].callback, nullptr);
        // Each callback gets its own row; only returning without a crash is tested, not any
        // effect.
        aSelectableObjData[row].callback(TOUCH_RELEASE, &aSelectableObjData[row]);
    }
}

} // namespace
