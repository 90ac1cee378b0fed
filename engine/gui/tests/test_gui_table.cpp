// The table: column widths, cut texts, sorting, selection, resizing, scroll
// bars and GUI files.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUITable.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IAttributes.h"
#include "engine/testing/TestPaths.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace travik::gui::test
{
namespace
{

// Checks a table end to end, through direct calls, posted mouse events and saved files. The
// fixture puts a 300 x 200 table at (10, 10) under a parent that records the events reaching it,
// so tests can read both the table's state and what it announced. The helpers work in screen
// coordinates and depend on that placement: moving the table means changing rowY and the sums
// starting at 10 or 11 in the tests. Expected widths come from the skin's own font, so no test
// depends on a particular typeface.
class GuiTable : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 640, 480});
        // Gives up the reference from new; the environment holds the element as its child, which
        // keeps the plain pointer usable.
        parent->drop();
        table = static_cast<CGUITable*>(environment->addTable({10, 10, 310, 210}, parent, 2, true));
        font = environment->getSkin()->getFont();
    }

    std::int32_t width(const wchar_t* text) const { return font->getDimension(text).width; }

    // A press and release at the point, as the environment delivers them.
    void click(std::int32_t x, std::int32_t y)
    {
        environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, x, y));
        environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, x, y));
    }

    // The y of the middle of a row.
    std::int32_t rowY(std::int32_t row) const
    {
        // Table top 10, border 1, then a header as high as one row, then the rows. With an item
        // height of 20, row 1 gives 10 + 1 + 20 + 20 + 10 = 61. Scrolling is not counted, so this
        // holds while the table is at its top.
        return 10 + 1 + table->getItemHeight() + row * table->getItemHeight() + table->getItemHeight() / 2;
    }

    void fill(const std::vector<std::vector<const wchar_t*>>& rows)
    {
        for (std::size_t r = 0; r < rows.size(); ++r)
        {
            // The row has to exist before its cells are set. Columns must already be there too,
            // and a list shorter than the column count leaves the remaining cells untouched.
            table->addRow(static_cast<std::uint32_t>(r));
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                table->setCellText(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), rows[r][c]);
        }
    }

    CRecordingElement* parent = nullptr;
    CGUITable* table = nullptr;
    IGUIFont* font = nullptr;
};

TEST_F(GuiTable, ColumnWidthsFollowTheirCaptions)
{
    ASSERT_NE(font, nullptr);
    table->addColumn(L"Name");
    // Inserted at index 0, so "Lap" becomes column 0 and "Name" moves to column 1; the widths
    // below are therefore checked in the reverse of the adding order.
    table->addColumn(L"Lap", 0);
    EXPECT_EQ(table->getColumnCount(), 2);
    // A new column gets its caption's width, 15 more, and a padding of 5 on each side: a caption
    // 20 wide gives 20 + 15 + 10 = 45. The minimum checked below leaves out the 15 and would be
    // 30.
    EXPECT_EQ(table->getColumnWidth(0), static_cast<std::uint32_t>(width(L"Lap") + 15 + 2 * 5));
    EXPECT_EQ(table->getColumnWidth(1), static_cast<std::uint32_t>(width(L"Name") + 15 + 2 * 5));
    EXPECT_EQ(table->getActiveColumn(), 0);
    table->setColumnWidth(1, 1);
    EXPECT_EQ(table->getColumnWidth(1), static_cast<std::uint32_t>(width(L"Name") + 2 * 5)) << "the minimum";
    table->setColumnWidth(1, 200);
    EXPECT_EQ(table->getColumnWidth(1), 200u);
    EXPECT_EQ(table->getItemHeight(), font->getDimension(L"A").height + 2 * 2);

    table->addRow(0);
    table->setCellText(0, 1, L"x");
    // Takes the cells of column 0 out of the row as well: the "x" set at (0, 1) is then found at
    // (0, 0), and column 1 no longer exists, so asking for it returns null.
    table->removeColumn(0);
    EXPECT_STREQ(table->getCellText(0, 0), L"x") << "the cells moved with their column";
    EXPECT_EQ(table->getCellText(0, 1), nullptr);
    // With the last column gone no index is valid, so the active column falls back to -1.
    table->removeColumn(0);
    EXPECT_EQ(table->getActiveColumn(), -1);
}

// A cut text is the longest start that fits beside "..." in the column less
// its padding; a line break ends the text shown.
TEST_F(GuiTable, CellTextsAreCutToTheirColumn)
{
    table->addColumn(L"C");
    table->setColumnWidth(0, 80);
    table->addRow(0);
    const std::int32_t room = 80 - 2 * 5;
    const wchar_t* longText = L"Downtown Speedway Sprint";
    table->setCellText(0, 0, longText);
    // Copied, because the cell's text is set again further down.
    const core::stringw shown = table->cell(0, 0)->brokenText;
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), L"...");
    const core::stringw start = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(core::stringw(longText).substr(0, start.size()), start);
    EXPECT_LE(width(shown.c_str()), room);
    // One more character before the dots must overflow the 70 pixels. Together with the check
    // above that the shown text fits, this pins the cut to exactly one length.
    const core::stringw oneMore = core::stringw(longText).substr(0, start.size() + 1) + L"...";
    EXPECT_GT(width(oneMore.c_str()), room) << "the start is the longest that fits";
    EXPECT_STREQ(table->getCellText(0, 0), longText) << "the full text is kept";

    const struct
    {
        const wchar_t* text;
        const wchar_t* shown;
    } cases[] = {{L"ab", L"ab"}, {L"ab\ncd", L"ab..."}, {L"", L""}};
    // "ab" fits and stays whole, "ab\ncd" gets the dots for its hidden second line although "ab"
    // alone would fit, and an empty text gets no dots. A failure prints the text's length: 2, 5 or
    // 0.
    for (const auto& c : cases)
    {
        table->setCellText(0, 0, c.text);
        EXPECT_EQ(table->cell(0, 0)->brokenText, core::stringw(c.shown)) << core::stringw(c.text).size();
    }
}

// Sorting is stable: rows of equal text keep their order, checked against
// std::stable_sort on random texts with many repeats; the selection rides
// along with its row.
TEST_F(GuiTable, SortingIsStableAndKeepsTheSelection)
{
    table->addColumn(L"Key");
    table->addColumn(L"Index");
    // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    // Six keys over 40 rows guarantee repeats. They include an empty text, a text that starts
    // another (a, ab) and a pair differing only in case.
    const wchar_t* keys[] = {L"b", L"a", L"ab", L"", L"B", L"ba"};
    std::vector<core::stringw> texts;
    for (std::uint32_t i = 0; i < 40; ++i)
    {
        texts.emplace_back(keys[random() % 6]);
        table->addRow(i);
        table->setCellText(i, 0, texts.back().c_str());
        // Column 1 carries the row's original index as its identity, since equal texts cannot tell
        // rows apart. It is stored plus one so that row 0 is not a null pointer; readers subtract
        // the one again.
        table->setCellData(i, 1, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)));
    }
    table->swapRows(0, 0);
    // Row 5 must be in view without scrolling for the click to reach it.
    click(20, rowY(5));
    ASSERT_EQ(table->getSelected(), 5);
    for (const auto mode : {EGOM_ASCENDING, EGOM_DESCENDING})
    {
        std::vector<std::uint32_t> order(texts.size());
        std::iota(order.begin(), order.end(), 0u);
        // Which original row sits at each position now. It is read again in each round because the
        // descending sort starts from what the ascending one left, and stability is judged against
        // that order.
        std::vector<std::uint32_t> before(texts.size());
        for (std::uint32_t r = 0; r < texts.size(); ++r)
            before[r] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(table->getCellData(r, 1)) - 1);
        // Descending swaps the operands instead of negating the result, so equal texts compare
        // false both ways and keep their order. For b, a, b the expected positions are 1, 0, 2
        // ascending and 0, 2, 1 descending.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return mode == EGOM_ASCENDING ? texts[before[a]] < texts[before[b]] : texts[before[b]] < texts[before[a]];
        });
        // The selected row is at position 5 at the start of both rounds. For the second, the swap
        // at the end of the loop brings it back there, so this also relies on the selection
        // following a swap.
        const std::uint32_t selectedData = before[5];
        table->orderRows(0, mode);
        for (std::uint32_t r = 0; r < texts.size(); ++r)
        {
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(table->getCellData(r, 1)) - 1, before[order[r]]) << r;
        }
        ASSERT_GE(table->getSelected(), 0);
        // The sort may have moved the selection to another index, so the row is recognised by its
        // stored identity and not by its position.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table->getCellData(static_cast<std::uint32_t>(table->getSelected()), 1)) - 1,
                  selectedData);
        // Keep the selected row at 5 for the next round's bookkeeping.
        table->swapRows(static_cast<std::uint32_t>(table->getSelected()), 5);
    }
}

// Header clicks: "ascend_descend" alternates; "none"
// only makes the column active; "custom" tells the parent.
TEST_F(GuiTable, HeaderClicksOrderTheRows)
{
    table->addColumn(L"Car");
    table->addColumn(L"Plain");
    table->addColumn(L"Own");
    table->setColumnOrdering(0, EGCO_FLIP_ASCENDING_DESCENDING);
    table->setColumnOrdering(2, EGCO_CUSTOM);
    // Texts go into column 0 only, and out of order, so that the first ascending sort has to move
    // a row to the top.
    fill({{L"b"}, {L"c"}, {L"a"}});
    const std::int32_t headerY = 10 + 3;
    // Five pixels past the boundary between columns 0 and 1, outside the 3-pixel zone left of it
    // where a press would start a resize. The next sum keeps the same distance from the following
    // boundary.
    const std::int32_t column1X = 11 + static_cast<std::int32_t>(table->getColumnWidth(0)) + 5;
    const std::int32_t column2X = column1X + static_cast<std::int32_t>(table->getColumnWidth(1));
    const struct
    {
        std::int32_t x;
        EGUI_ORDERING_MODE ordering;
        const wchar_t* first;
        std::int32_t active;
    } steps[] = {{20, EGOM_ASCENDING, L"a", 0},
                 {20, EGOM_DESCENDING, L"c", 0},
                 {20, EGOM_ASCENDING, L"a", 0},
                 {column1X, EGOM_NONE, L"a", 1}};
    // The steps build on each other: b, c, a is sorted to start with a, then c, then a again. The
    // press on the plain column reports no ordering but leaves the rows as they were, so "a" is
    // still first.
    for (const auto& step : steps)
    {
        // No release is posted: the press alone orders the rows.
        environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, step.x, headerY));
        EXPECT_EQ(table->getActiveColumnOrdering(), step.ordering);
        EXPECT_STREQ(table->getCellText(0, 0), step.first);
        EXPECT_EQ(table->getActiveColumn(), step.active);
    }
    // Drops what the earlier header presses recorded, so the count covers the custom column's
    // press alone.
    parent->events.clear();
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, column2X + 5, headerY));
    EXPECT_EQ(std::count(parent->events.begin(), parent->events.end(), EGUIE_TABLE_HEADER_CHANGED), 2)
        << "a custom column newly active is announced twice";

}

TEST_F(GuiTable, RowClicksSelectAndRemovalsKeepTheSelectionInside)
{
    table->addColumn(L"Car");
    fill({{L"a"}, {L"b"}, {L"c"}});
    parent->events.clear();
    click(20, rowY(1));
    // The same row again: the selection stays at 1, but the parent is told with a different event
    // than for the first click.
    click(20, rowY(1));
    EXPECT_EQ(table->getSelected(), 1);
    const std::vector<std::int32_t> expected = {EGUIE_TABLE_CHANGED, EGUIE_TABLE_SELECTED_AGAIN};
    std::vector<std::int32_t> tableEvents;
    // Other kinds of event may reach the parent as well; keeping these two in their order of
    // arrival makes the comparison exact.
    for (std::int32_t e : parent->events)
    {
        if (e == EGUIE_TABLE_CHANGED || e == EGUIE_TABLE_SELECTED_AGAIN)
            tableEvents.push_back(e);
    }
    EXPECT_EQ(tableEvents, expected);
    click(20, rowY(2));
    // Removing the selected last row moves the selection from 2 to 1. The two removals after it
    // empty the table, which leaves -1.
    table->removeRow(2);
    EXPECT_EQ(table->getSelected(), 1) << "the new last row";
    table->removeRow(0);
    table->removeRow(0);
    EXPECT_EQ(table->getSelected(), -1);
    click(20, rowY(7));
    EXPECT_EQ(table->getSelected(), -1) << "no rows: nothing to select";
}

// A press within 3 pixels of a column's right edge in the header starts a
// resize; the horizontal bar shows once the columns no longer fit.
TEST_F(GuiTable, DraggingAColumnEdgeResizesItAndShowsTheScrollBars)
{
    table->addColumn(L"Car");
    const std::uint32_t start = table->getColumnWidth(0);
    const std::int32_t edge = 11 + static_cast<std::int32_t>(start);
    // Two pixels inside the edge, so the press grabs it. Widths then follow the distance from this
    // point and not from the edge: moving to edge + 8 adds 10, and edge + 400 adds 402.
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, edge - 2, 12));
    environment->postEventFromUser(mouseEvent(EMIE_MOUSE_MOVED, edge + 8, 12));
    EXPECT_EQ(table->getColumnWidth(0), start + 10);
    EXPECT_FALSE(table->getHorizontalScrollBar()->isVisible());
    environment->postEventFromUser(mouseEvent(EMIE_MOUSE_MOVED, edge + 400, 12));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, edge + 400, 12));
    EXPECT_EQ(table->getColumnWidth(0), start + 402);
    EXPECT_TRUE(table->getHorizontalScrollBar()->isVisible());
    environment->postEventFromUser(mouseEvent(EMIE_MOUSE_MOVED, edge + 500, 12));
    EXPECT_EQ(table->getColumnWidth(0), start + 402) << "the drag ended with the release";

    // Forty rows are far more than a height of 200 can show, which brings up the vertical bar as
    // well.
    for (std::uint32_t i = 0; i < 40; ++i)
        table->addRow(i);
    EXPECT_TRUE(table->getVerticalScrollBar()->isVisible());
    EXPECT_EQ(table->getVerticalScrollBar()->getPos(), 0);
    const std::int32_t s = environment->getSkin()->getSize(EGDS_SCROLLBAR_SIZE);
    // With both bars showing, each stops short of the other and leaves the corner free. For a bar
    // size of 16 the vertical one is {284, 1, 299, 183} and the horizontal one {1, 184, 283, 199}.
    EXPECT_EQ(table->getVerticalScrollBar()->getRelativePosition(), (recti{300 - s, 1, 299, 199 - s}));
    EXPECT_EQ(table->getHorizontalScrollBar()->getRelativePosition(), (recti{1, 200 - s, 299 - s, 199}));
}

// Written with decimal keys, read back whole (row 0 and column 0 included),
// and the written file read by xmllint and python as the table says.
TEST_F(GuiTable, GuiFilesKeepColumnsAndCells)
{
    table->addColumn(L"Car");
    table->addColumn(L"Lap");
    table->addColumn(L"Best");
    table->setColumnOrdering(1, EGCO_DESCENDING);
    table->setColumnOrdering(2, EGCO_FLIP_ASCENDING_DESCENDING);
    // Made active while there are no rows to rearrange, so the table is in descending order mode
    // but the rows filled in next stay as written; the file is expected to start with r0c0.
    table->setActiveColumn(1, true);
    fill({{L"r0c0", L"r0c1", L"r0c2"}, {L"r1c0", L"r1c1", L"r1c2"}, {L"r2c0", L"r2 \u00E9", L"r2c2"}});
    table->setCellColor(2, 1, argb(0xFF102030));
    // A pointer means nothing in a file: after loading, the data of each cell is expected to be
    // null.
    table->setCellData(1, 1, this);
    table->setColumnWidth(2, 300);
    table->setName("t");
    ASSERT_TRUE(environment->saveGUI("table.xml", table));

    const std::string utf8 = utf8Copy(path("table.xml").string());
    EXPECT_EQ(run("xmllint --noout '" + utf8 + "'"), 0);
    // Looks values up by element kind and name, so a value written under another type fails too.
    // The bytes C3 A9 in the expected output are the UTF-8 form of the U+00E9 set above.
    EXPECT_EQ(python("import sys, xml.etree.ElementTree as T\n"
                     "a = T.parse(sys.argv[1]).getroot().find('attributes')\n"
                     "v = lambda kind, name: a.find(kind + '[@name=\"' + name + '\"]').get('value')\n"
                     "print(v('int', 'ColumnCount'), v('int', 'RowCount'), v('string', 'Column0name'),\n"
                     "      v('enum', 'Column2OrderingMode'), v('int', 'Column2width'), v('string', 'Row2cell1text'),\n"
                     "      v('string', 'Row0cell0text'), v('enum', 'CurrentOrdering'))\n",
                     utf8),
              "3 3 Car ascend_descend 300 r2 \xC3\xA9 r0c0 descending\n");

    // Empties the environment so that the lookup by name can find only the loaded table. The
    // fixture's table and parent pointers must not be used after this.
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("table.xml"));
    auto* loaded = static_cast<CGUITable*>(environment->getElementByName("t"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getType(), EGUIET_TABLE);
    ASSERT_EQ(loaded->getColumnCount(), 3);
    ASSERT_EQ(loaded->getRowCount(), 3);
    EXPECT_EQ(loaded->getColumnWidth(2), 300u);
    EXPECT_STREQ(loaded->getCellText(2, 1), L"r2 \u00E9");
    for (std::uint32_t r = 0; r < 3; ++r)
    {
        for (std::uint32_t c = 0; c < 3; ++c)
        {
            // Cell (2, 1) holds the accented text instead of the pattern and was compared above.
            if (r != 2 || c != 1)
                EXPECT_EQ(std::wstring(loaded->getCellText(r, c)),
                          L"r" + std::to_wstring(r) + L"c" + std::to_wstring(c));
            EXPECT_EQ(loaded->getCellData(r, c), nullptr);
        }
    }
    EXPECT_EQ(loaded->cell(2, 1)->color, argb(0xFF102030));
    EXPECT_EQ(loaded->getSelected(), -1);
    // Column 1 was active when saved, but neither the active column nor a selection comes back;
    // the ordering mode does.
    EXPECT_EQ(loaded->getActiveColumn(), -1);
    EXPECT_EQ(loaded->getActiveColumnOrdering(), EGOM_DESCENDING);
    EXPECT_TRUE(loaded->hasResizableColumns());
    EXPECT_EQ(loaded->getDrawFlags(), 7);
    EXPECT_FALSE(loaded->cell(0, 0)->brokenText.empty()) << "the texts as drawn are rebuilt";
}

// Older files carry each index as one character of that code; they are read
// where no decimal key is present. A width below the caption's minimum is
// kept as stored, and an unknown ordering literal reads as "none".
TEST_F(GuiTable, OlderKeysAreRead)
{
    io::IAttributes* in = fileSystem->createEmptyAttributes(nullptr);
    in->addInt("ColumnCount", 2, false);
    in->addString("Column", L"first", false); // index 0 ends the key
    in->addString("Column\x01name", L"second", false);
    in->addInt("Column\x01width", 3, false);
    in->addEnum("Column\x01OrderingMode", "sideways", GUIColumnOrderingNames, false);
    in->addInt("RowCount", 2, false);
    // Row 0's index is a zero character, which ends each of its keys right after "Row". Both cells
    // of row 0 therefore find this one value.
    in->addString("Row", L"zero", false);
    // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part
    // of the escape. Cell 0's own index ends this key in the same way.
    in->addString("Row\x01" "cell", L"one-zero", false);
    in->addString("Row\x01" "cell\x01text", L"one-one", false);
    in->addInt("DrawFlags", 7, false);
    table->deserializeAttributes(in, nullptr);
    in->drop();
    ASSERT_EQ(table->getColumnCount(), 2);
    EXPECT_EQ(table->getColumnWidth(1), 3u);
    EXPECT_STREQ(table->getCellText(1, 0), L"one-zero");
    EXPECT_STREQ(table->getCellText(1, 1), L"one-one");
    EXPECT_STREQ(table->getCellText(0, 1), L"zero") << "row 0's keys all read \"Row\"";

    // Saving again uses decimal keys; the unknown ordering is written as "none" and the narrow
    // width 3 is not raised.
    io::IAttributes* out = fileSystem->createEmptyAttributes(nullptr);
    table->serializeAttributes(out, nullptr);
    EXPECT_STREQ(out->getEnum("Column1OrderingMode"), "none");
    EXPECT_EQ(out->getInt("Column1width"), 3);
    out->drop();

    // Two huge counts in a list of just two attributes: the columns made must not exceed what the
    // list holds.
    io::IAttributes* hostile = fileSystem->createEmptyAttributes(nullptr);
    hostile->addInt("ColumnCount", 2000000000, false);
    hostile->addInt("RowCount", 2000000000, false);
    table->deserializeAttributes(hostile, nullptr);
    hostile->drop();
    EXPECT_LE(table->getColumnCount(), 2) << "counts are bounded by the list";
}

// A file that asks for 3,200 columns and 3,200 rows but names only its
// columns (xml.etree's, kept in the GUI-file fuzz corpus) gets the cells its
// own size pays for: the columns and one row, not ten million cells, which
// took minutes and most of a gigabyte to build.
TEST_F(GuiTable, CellsAreBoundedByTheFilesSize)
{
    // Shared with the fuzz corpus in the source tree, so changing or removing the file there
    // affects this test. The table in it must keep the name "big".
    const std::string file = travik::test::sourceDir() + "/engine/gui/fuzz/corpus_gui_file/table-3200x3200.xml";
    ASSERT_TRUE(environment->loadGUI(file.c_str()));
    auto* loaded = static_cast<CGUITable*>(environment->getElementByName("big"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getColumnCount(), 3200);
    EXPECT_EQ(loaded->getRowCount(), 1);
}

} // namespace
} // namespace travik::gui::test
