/*
 * Implements a scrolling text table with a header strip, sorting, column resizing, selection,
 * saving and loading. Each row holds one cell per column, in column order, and cells are indexed
 * on that trust, so adding or removing a column must touch every row. A cell keeps its full text
 * and a shortened copy, which is the one drawn and must be rebuilt when text or width changes.
 * Changes of size go through recalculateHeights or recalculateWidths, which total the items and
 * let checkScrollbars settle the bars. OnEvent turns mouse input into selecting, sorting or
 * dragging and notifies the parent.
 */
#include "engine/gui/CGUITable.h"

#include "engine/core/SEvent.h"
#include "engine/gui/GUIElementKeys.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IAttributes.h"

#include <algorithm>
#include <utility>

namespace travik::gui
{

// The position of a name is the enum value it stands for: loading casts the found position
// straight to the enum, so the names must stay in the enum's order. The extra entry is the closing
// null.
const char* const GUIColumnOrderingNames[EGCO_COUNT + 1] = {"none", "custom", "ascend", "descend",
                                                            "ascend_descend", nullptr};
// Written by name for all three orderings; older files named only the two
// sorted ones and are read by the same names.
const char* const GUIOrderingModeNames[EGOM_COUNT + 1] = {"none", "ascending", "descending", nullptr};

namespace
{

// Texts compare by character code over the shorter length, then by length.
bool before(const core::stringw& a, const core::stringw& b)
{
    // A strict order: equal texts are not before each other, which orderRows needs to keep equal
    // rows in place. Digits compare as characters, so "10" comes before "9", and "ab" comes before
    // "abc".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// A cell's key: the decimal form, and the older one with each index as one
// character of that code (which ends the key at a 0 index).
core::stringc cellKey(std::uint32_t row, std::uint32_t column, const char* suffix)
{
    // The inner key is a temporary that lives until the end of this whole expression, so its
    // c_str() is still valid while the outer key is built.
    return numberedKey("Row", row, numberedKey("cell", column, suffix).c_str());
}

core::stringc olderCellKey(std::uint32_t row, std::uint32_t column, const char* suffix)
{
    core::stringc key = olderNumberedKey("Row", row, "cell");
    // Only the low byte counts, so rows 0, 256 and 512 all stop here. For such a row the key is
    // the same whatever the column and suffix.
    if ((row & 0xFF) != 0)
        key = olderNumberedKey(key.c_str(), column, suffix);
    return key;
}

core::stringc presentCellKey(const io::IAttributes* in, std::uint32_t row, std::uint32_t column, const char* suffix)
{
    // The decimal key wins when both forms are present. An empty result means neither is there,
    // and the caller then uses a default.
    core::stringc key = cellKey(row, column, suffix);
    if (in->existsAttribute(key.c_str()))
        return key;
    key = olderCellKey(row, column, suffix);
    return in->existsAttribute(key.c_str()) ? key : core::stringc();
}

} // namespace

CGUITable::CGUITable(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                     const core::rect<std::int32_t>& rectangle, bool clip, bool drawBack, bool moveOverSelect)
    : IGUITable(environment, parent, id, rectangle), m_clip(clip), m_drawBack(drawBack),
      m_moveOverSelect(moveOverSelect)
{
    // Without an environment no bars are made, which is why the rest of the code tests both bar
    // pointers for null.
    if (m_environment != nullptr)
    {
        m_verticalScrollBar = m_environment->addScrollBar(false, {0, 0, 100, 100}, this, -1);
        m_horizontalScrollBar = m_environment->addScrollBar(true, {0, 0, 100, 100}, this, -1);
    }
    for (IGUIScrollBar* bar : {m_verticalScrollBar, m_horizontalScrollBar})
    {
        if (bar != nullptr)
        {
            // The table's own reference, given back in the destructor; it keeps the pointers valid
            // even if the bar is let go elsewhere.
            bar->grab();
            bar->setNotClipped(false);
            bar->setSubElement(true);
        }
    }
    refreshControls();
}

CGUITable::~CGUITable()
{
    for (IGUIScrollBar* bar : {m_verticalScrollBar, m_horizontalScrollBar})
    {
        if (bar != nullptr)
            bar->drop();
    }
    if (m_font != nullptr)
        m_font->drop();
}

// Asks the skin afresh on each call, while m_font stays the font last measured. recalculateHeights
// compares the two to notice a changed font.
IGUIFont* CGUITable::skinFont() const
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    return skin != nullptr ? skin->getFont(EGDF_DEFAULT) : nullptr;
}

void CGUITable::addColumn(const wchar_t* caption, std::int32_t columnIndex)
{
    Column column;
    column.name = caption != nullptr ? caption : L"";
    const std::int32_t captionWidth = m_font != nullptr ? m_font->getDimension(column.name.c_str()).width : 0;
    // Room for the caption, 15 more and the padding on both sides: a caption 40 wide with a
    // padding of 5 gives 40 + 15 + 10 = 65. Before a font is known the caption counts as 0.
    column.width = static_cast<std::uint32_t>(std::max(0, captionWidth + 15 + 2 * m_cellWidthPadding));
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    column.textColor = skin != nullptr ? skin->getColor(EGDC_BUTTON_TEXT) : video::SColor(0xFF000000);
    Cell empty;
    empty.color = column.textColor;
    // An index outside the present columns, such as -1, appends. In both branches every row gets
    // an empty cell at the same place as the new column, so cells and columns stay paired.
    if (columnIndex >= 0 && columnIndex < getColumnCount())
    {
        m_columns.insert(m_columns.begin() + columnIndex, column);
        for (Row& row : m_rows)
            row.items.insert(row.items.begin() + columnIndex, empty);
    }
    else
    {
        m_columns.push_back(column);
        for (Row& row : m_rows)
            row.items.push_back(empty);
    }
    // The first column added becomes the active one; later ones leave the choice alone.
    if (m_activeTab == -1)
        m_activeTab = 0;
    recalculateWidths();
}

void CGUITable::removeColumn(std::uint32_t columnIndex)
{
    if (columnIndex < m_columns.size())
    {
        m_columns.erase(m_columns.begin() + columnIndex);
        for (Row& row : m_rows)
            row.items.erase(row.items.begin() + columnIndex);
    }
    // An active column at or to the right of the removed one falls back to column 0, or to -1 when
    // none is left. With column 2 active, removing column 1 makes 0 active; with column 0 active,
    // nothing changes.
    if (m_activeTab >= 0 && static_cast<std::uint32_t>(m_activeTab) >= columnIndex)
        m_activeTab = m_columns.empty() ? -1 : 0;
    recalculateWidths();
}

bool CGUITable::setActiveColumn(std::int32_t idx, bool doOrder)
{
    if (idx < 0 || idx >= getColumnCount())
        return false;
    const std::int32_t old = m_activeTab;
    m_activeTab = idx;
    if (doOrder)
    {
        // m_currentOrdering is one value for the whole table, not one per column, so the column's
        // mode decides here how the next sort runs.
        switch (m_columns[static_cast<std::size_t>(idx)].orderingMode)
        {
        case EGCO_NONE:
            m_currentOrdering = EGOM_NONE;
            break;
        case EGCO_CUSTOM:
            // The table does not sort such a column itself: the ordering is none, so orderRows
            // below returns at once, and the parent is told so that it can arrange the rows.
            m_currentOrdering = EGOM_NONE;
            postToParent(EGUIE_TABLE_HEADER_CHANGED);
            break;
        case EGCO_ASCENDING:
            m_currentOrdering = EGOM_ASCENDING;
            break;
        case EGCO_DESCENDING:
            m_currentOrdering = EGOM_DESCENDING;
            break;
        default:
            // Flips on each call: ascending becomes descending, and anything else, none included,
            // becomes ascending. Because the ordering is shared, choosing another column of this
            // kind also flips it.
            m_currentOrdering = m_currentOrdering == EGOM_ASCENDING ? EGOM_DESCENDING : EGOM_ASCENDING;
            break;
        }
        orderRows(m_activeTab, m_currentOrdering);
    }
    if (idx != old)
        postToParent(EGUIE_TABLE_HEADER_CHANGED);
    return true;
}

void CGUITable::setColumnWidth(std::uint32_t columnIndex, std::uint32_t width)
{
    if (columnIndex < m_columns.size())
    {
        Column& column = m_columns[columnIndex];
        const std::int32_t minimum =
            (m_font != nullptr ? m_font->getDimension(column.name.c_str()).width : 0) + 2 * m_cellWidthPadding;
        // Never narrower than the caption plus its padding: with a caption 40 wide and a padding
        // of 5, a request for 30 gives 50.
        column.width = std::max(width, static_cast<std::uint32_t>(std::max(0, minimum)));
        // The shortened texts were cut for the old width, so each cell of this column is cut again
        // from its full text.
        for (Row& row : m_rows)
            row.items[columnIndex].brokenText = breakText(row.items[columnIndex].text, column.width);
    }
    recalculateWidths();
}

void CGUITable::setColumnOrdering(std::uint32_t columnIndex, EGUI_COLUMN_ORDERING mode)
{
    if (columnIndex < m_columns.size())
        m_columns[columnIndex].orderingMode = mode;
}

void CGUITable::addRow(std::uint32_t rowIndex)
{
    // An index equal to the row count appends; a larger one is ignored, as it would leave a gap.
    if (rowIndex > m_rows.size())
        return;
    Row row;
    // One cell per column from the start, since later access indexes the cells by column without a
    // size check.
    row.items.resize(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        row.items[i].color = m_columns[i].textColor;
    m_rows.insert(m_rows.begin() + rowIndex, std::move(row));
    recalculateHeights();
}

void CGUITable::removeRow(std::uint32_t rowIndex)
{
    if (rowIndex >= m_rows.size())
        return;
    m_rows.erase(m_rows.begin() + rowIndex);
    // Keeps the selection inside the table: with three rows and row 2 selected, a removal leaves
    // row 1 selected. Removing the last remaining row gives 0 - 1 = -1, no selection.
    if (m_selected >= getRowCount())
        m_selected = getRowCount() - 1;
    recalculateHeights();
}

void CGUITable::clearRows()
{
    m_rows.clear();
    // checkScrollbars resets a position only when a hidden bar is shown again, while selectNew and
    // getRowColumn add the position even of a hidden bar. An old offset left here would shift the
    // rows picked after a refill.
    if (m_verticalScrollBar != nullptr)
        m_verticalScrollBar->setPos(0);
    recalculateHeights();
}

void CGUITable::clear()
{
    m_rows.clear();
    m_columns.clear();
    for (IGUIScrollBar* bar : {m_verticalScrollBar, m_horizontalScrollBar})
    {
        if (bar != nullptr)
            bar->setPos(0);
    }
    recalculateHeights();
    recalculateWidths();
}

void CGUITable::swapRows(std::uint32_t a, std::uint32_t b)
{
    if (a >= m_rows.size() || b >= m_rows.size())
        return;
    std::swap(m_rows[a], m_rows[b]);
    // The selection is an index, so it has to follow the row it marked: with row 3 selected,
    // swapping 3 and 4 makes it 4. orderRows relies on this while sorting.
    if (m_selected == static_cast<std::int32_t>(a))
        m_selected = static_cast<std::int32_t>(b);
    else if (m_selected == static_cast<std::int32_t>(b))
        m_selected = static_cast<std::int32_t>(a);
}

void CGUITable::orderRows(std::int32_t columnIndex, EGUI_ORDERING_MODE mode)
{
    // -1 means the active column, which may itself be -1 in a table without one; the range test
    // has to come after this step to catch that.
    if (columnIndex == -1)
        columnIndex = m_activeTab;
    if (columnIndex < 0 || columnIndex >= getColumnCount() || (mode != EGOM_ASCENDING && mode != EGOM_DESCENDING))
        return;
    const auto column = static_cast<std::size_t>(columnIndex);
    // Adjacent pairs exchanged only when strictly out of order: a stable sort.
    // The selection rides along with its row.
    const std::size_t count = m_rows.size();
    // Written as pass + 1 < count because count is unsigned: count - 1 would wrap round for an
    // empty table. Each pass carries the last text in order to the end, so the next pass can stop
    // one row earlier.
    for (std::size_t pass = 0; pass + 1 < count; ++pass)
    {
        bool swapped = false;
        for (std::size_t j = 0; j + 1 < count - pass; ++j)
        {
            const core::stringw& upper = m_rows[j].items[column].text;
            const core::stringw& lower = m_rows[j + 1].items[column].text;
            if (mode == EGOM_ASCENDING ? before(lower, upper) : before(upper, lower))
            {
                swapRows(static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(j + 1));
                swapped = true;
            }
        }
        // A pass without an exchange proves the rows are in order, so a table that is already
        // sorted costs a single pass.
        if (!swapped)
            break;
    }
}

std::int32_t CGUITable::columnsLeft() const
{
    // The x where column 0 starts on screen. With the element at x 10 and the horizontal bar at 30
    // this is 11 - 30 = -19, so part of the columns lies left of the element. A hidden bar's
    // position is not counted.
    std::int32_t left = m_absoluteRect.x0 + 1;
    if (m_horizontalScrollBar != nullptr && m_horizontalScrollBar->isVisible())
        left -= m_horizontalScrollBar->getPos();
    return left;
}

void CGUITable::getRowColumn(std::uint32_t ux, std::uint32_t uy, std::int32_t& row, std::int32_t& column) const
{
    const auto x = static_cast<std::int32_t>(ux);
    const auto y = static_cast<std::int32_t>(uy);
    // A point in the header, or a missing skin, returns before either output is written, so the
    // caller must set row and column beforehand.
    if (m_environment == nullptr || m_environment->getSkin() == nullptr || y < m_absoluteRect.y0 + m_itemHeight)
        return;
    const std::int32_t scroll = m_verticalScrollBar != nullptr ? m_verticalScrollBar->getPos() : 0;
    // With the top at 100, an item height of 20 and no scrolling, y = 145 gives (145 - 100 - 20 -
    // 1) / 20 = 1, the second row. A point below the last row gives -1, where selectNew would take
    // the last row.
    row = m_itemHeight != 0 ? (y + scroll - m_absoluteRect.y0 - m_itemHeight - 1) / m_itemHeight : 0;
    if (row < 0 || row >= getRowCount())
        row = -1;
    // Walks from the right edge of the last column to the left. Each column takes its left edge
    // but not its right one, so neighbours never both match. If none matches, column keeps the
    // caller's value.
    std::int32_t right = columnsLeft() + m_totalItemWidth;
    for (std::int32_t i = getColumnCount() - 1; i >= 0; --i)
    {
        const auto width = static_cast<std::int32_t>(m_columns[static_cast<std::size_t>(i)].width);
        if (right - width <= x && x < right)
        {
            column = i;
            return;
        }
        right -= width;
    }
}

void CGUITable::setCellText(std::uint32_t rowIndex, std::uint32_t columnIndex, const wchar_t* text)
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    // The indices are checked before the call because the fallback colour is read from the cell
    // itself. With a skin present, this form replaces a colour set earlier through setCellColor;
    // the form with a colour argument avoids that.
    if (rowIndex < m_rows.size() && columnIndex < m_columns.size())
    {
        setCellText(rowIndex, columnIndex, text,
                    skin != nullptr ? skin->getColor(EGDC_BUTTON_TEXT) : m_rows[rowIndex].items[columnIndex].color);
    }
}

void CGUITable::setCellText(std::uint32_t rowIndex, std::uint32_t columnIndex, const wchar_t* text,
                            video::SColor color)
{
    if (rowIndex >= m_rows.size() || columnIndex >= m_columns.size())
        return;
    Cell& cell = m_rows[rowIndex].items[columnIndex];
    cell.text = text != nullptr ? text : L"";
    // draw shows only this shortened copy, so it has to be renewed together with the text.
    cell.brokenText = breakText(cell.text, m_columns[columnIndex].width);
    cell.color = color;
}

void CGUITable::setCellData(std::uint32_t rowIndex, std::uint32_t columnIndex, void* data)
{
    // The pointer travels with its row when rows are sorted or swapped, but serializeAttributes
    // does not write it.
    if (rowIndex < m_rows.size() && columnIndex < m_columns.size())
        m_rows[rowIndex].items[columnIndex].data = data;
}

void CGUITable::setCellColor(std::uint32_t rowIndex, std::uint32_t columnIndex, video::SColor color)
{
    if (rowIndex < m_rows.size() && columnIndex < m_columns.size())
        m_rows[rowIndex].items[columnIndex].color = color;
}

const CGUITable::Cell* CGUITable::cell(std::uint32_t row, std::uint32_t column) const
{
    return row < m_rows.size() && column < m_columns.size() ? &m_rows[row].items[column] : nullptr;
}

const wchar_t* CGUITable::getCellText(std::uint32_t rowIndex, std::uint32_t columnIndex) const
{
    const Cell* c = cell(rowIndex, columnIndex);
    // Points into the cell's own string: it holds only until that text changes or the rows are
    // added to, removed or reordered. Null means the indices are out of range, whereas an empty
    // cell gives an empty text.
    return c != nullptr ? c->text.c_str() : nullptr;
}

void* CGUITable::getCellData(std::uint32_t rowIndex, std::uint32_t columnIndex) const
{
    const Cell* c = cell(rowIndex, columnIndex);
    return c != nullptr ? c->data : nullptr;
}

void CGUITable::refreshControls()
{
    updateAbsolutePosition();
    for (IGUIScrollBar* bar : {m_verticalScrollBar, m_horizontalScrollBar})
    {
        // Hidden first so that checkScrollbars takes a bar it shows again for a new one and puts
        // it back to 0.
        if (bar != nullptr)
            bar->setVisible(false);
    }
    recalculateHeights();
    recalculateWidths();
}

void CGUITable::recalculateHeights()
{
    m_totalItemHeight = 0;
    IGUIFont* font = skinFont();
    // The item height is measured only when the skin's font differs from the one held. A change of
    // padding alone does not get past this test, which is why loading first lets go of m_font.
    if (font != m_font)
    {
        if (m_font != nullptr)
            m_font->drop();
        m_font = font;
        if (m_font != nullptr)
            m_font->grab();
        m_itemHeight = m_font != nullptr ? m_font->getDimension(L"A").height + 2 * m_cellHeightPadding : 0;
    }
    m_totalItemHeight = m_itemHeight * getRowCount();
    checkScrollbars();
}

void CGUITable::recalculateWidths()
{
    m_totalItemWidth = 0;
    for (const Column& column : m_columns)
        m_totalItemWidth += static_cast<std::int32_t>(column.width);
    checkScrollbars();
}

void CGUITable::checkScrollbars()
{
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    if (m_verticalScrollBar == nullptr || m_horizontalScrollBar == nullptr || skin == nullptr)
        return;
    const std::int32_t s = skin->getSize(EGDS_SCROLLBAR_SIZE);
    // Remembered before both bars are hidden, because further down a bar starts at 0 only if it
    // was not visible before; one that stays visible keeps its position.
    const bool wasVertical = m_verticalScrollBar->isVisible();
    const bool wasHorizontal = m_horizontalScrollBar->isVisible();
    m_verticalScrollBar->setVisible(false);
    m_horizontalScrollBar->setVisible(false);
    const std::int32_t left = m_absoluteRect.x0 + 1;
    const std::int32_t top = m_absoluteRect.y0;
    const std::int32_t right = m_absoluteRect.x1;
    std::int32_t bottom = m_absoluteRect.y1;
    // The bar's maximum is the part of the columns that does not fit. Lowering bottom by the bar's
    // size leaves less room for rows in the test that follows.
    if (m_totalItemWidth > right - left)
    {
        m_horizontalScrollBar->setVisible(true);
        m_horizontalScrollBar->setMax(m_totalItemWidth - (right - left));
        bottom -= s;
    }
    // Rows get the height less the header and 2 more: an element 100 high with items of 20 leaves
    // 78. Five rows need 100, so the vertical bar appears with a maximum of 22.
    if (m_totalItemHeight > bottom - top - m_itemHeight - 2)
    {
        m_verticalScrollBar->setVisible(true);
        m_verticalScrollBar->setMax(m_totalItemHeight - (bottom - top - m_itemHeight - 2));
        // The vertical bar takes width, so columns that fitted before may no longer do so. In an
        // element 200 wide with a bar size of 16, a total of 190 fits into 199 but not into 183,
        // so the horizontal bar appears with a maximum of 7.
        if (!m_horizontalScrollBar->isVisible() && m_totalItemWidth > right - s - left)
        {
            m_horizontalScrollBar->setVisible(true);
            m_horizontalScrollBar->setMax(m_totalItemWidth - (right - s - left));
        }
    }
    const std::int32_t w = m_relativeRect.getWidth();
    const std::int32_t h = m_relativeRect.getHeight();
    if (m_verticalScrollBar->isVisible())
    {
        if (!wasVertical)
            m_verticalScrollBar->setPos(0);
        // Each bar stops short of the corner when the other one is visible, so that they do not
        // overlap there.
        m_verticalScrollBar->setRelativePosition(
            {w - s, 1, w - 1, h - 1 - (m_horizontalScrollBar->isVisible() ? s : 0)});
    }
    if (m_horizontalScrollBar->isVisible())
    {
        if (!wasHorizontal)
            m_horizontalScrollBar->setPos(0);
        m_horizontalScrollBar->setRelativePosition(
            {1, h - s, w - 1 - (m_verticalScrollBar->isVisible() ? s : 0), h - 1});
    }
}

// Gives the first line of the text, whole if it fits, otherwise cut and ended with dots. With
// characters 10 wide, dots 30 wide and room for 60, "ABCDEF" stays whole and "ABCDEFG" becomes
// "ABC...". Without a font the result is empty.
core::stringw CGUITable::breakText(const core::stringw& text, std::uint32_t cellWidth) const
{
    IGUIFont* font = skinFont();
    if (font == nullptr || m_font == nullptr)
        return core::stringw();
    const auto maxLength = static_cast<std::uint32_t>(static_cast<std::int32_t>(cellWidth) - 2 * m_cellWidthPadding);
    const std::int32_t maxLengthDots = static_cast<std::int32_t>(maxLength) - font->getDimension(L"...").width;
    core::stringw line;
    core::stringw lineDots;
    bool dotsPlaced = false;
    std::uint32_t size = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i)
    {
        const wchar_t c = text[i];
        if (c == L'\n')
            break;
        const wchar_t single[2] = {c, 0};
        // The running sum of single characters decides whether the text fits at all; the test
        // against the dots below measures the joined text instead.
        size += static_cast<std::uint32_t>(font->getDimension(single).width);
        if (size > maxLength)
            break;
        const core::stringw with = line + c;
        // The dotted line is the longest start that leaves room for the dots:
        // taken once, where the first character no longer fits beside them.
        if (!dotsPlaced && font->getDimension(with.c_str()).width > maxLengthDots)
        {
            lineDots = line;
            dotsPlaced = true;
        }
        line = with;
    }
    // The loop reached the end, so there was no line break and nothing too wide: no dots are
    // needed.
    if (i == text.size())
        return line;
    // Cut at a line break: what came before it stays when it fits beside the
    // dots, rather than the dots alone.
    if (text[i] == L'\n' && font->getDimension(line.c_str()).width <= maxLengthDots)
        return line + L"...";
    return lineDots + L"...";
}

void CGUITable::selectNew(std::int32_t y, bool onlyHover)
{
    if (m_environment == nullptr || m_environment->getSkin() == nullptr || y < m_absoluteRect.y0 + m_itemHeight)
        return;
    // Kept so that the notice below can tell a new selection from a repeated one.
    const std::int32_t old = m_selected;
    if (m_itemHeight != 0)
    {
        const std::int32_t scroll = m_verticalScrollBar != nullptr ? m_verticalScrollBar->getPos() : 0;
        m_selected = (y - m_absoluteRect.y0 - 1 - m_itemHeight + scroll) / m_itemHeight;
    }
    // A click below the last row selects the last row. In an empty table any result from 0 up
    // becomes 0 - 1 = -1, so no row is selected.
    if (m_selected >= getRowCount())
        m_selected = getRowCount() - 1;
    else if (m_selected < 0)
        m_selected = 0;
    if (!onlyHover)
        postToParent(m_selected == old ? EGUIE_TABLE_SELECTED_AGAIN : EGUIE_TABLE_CHANGED);
}

void CGUITable::selectColumn(std::int32_t x, bool onlyHover)
{
    if (!m_selectableColumn)
        return;
    std::int32_t left = columnsLeft();
    // An x outside all columns leaves the selected column as it was and posts nothing.
    for (std::int32_t i = 0; i < getColumnCount(); ++i)
    {
        const auto width = static_cast<std::int32_t>(m_columns[static_cast<std::size_t>(i)].width);
        if (left <= x && x < left + width)
        {
            const std::int32_t old = m_selectedColumn;
            m_selectedColumn = i;
            if (!onlyHover)
                postToParent(i == old ? EGUIE_TABLE_SELECTED_AGAIN : EGUIE_TABLE_CHANGED);
            return;
        }
        left += width;
    }
}

bool CGUITable::selectColumnHeader(std::int32_t x, std::int32_t y)
{
    if (y > m_absoluteRect.y0 + m_itemHeight)
        return false;
    std::int32_t left = columnsLeft();
    for (std::int32_t i = 0; i < getColumnCount(); ++i)
    {
        const auto width = static_cast<std::int32_t>(m_columns[static_cast<std::size_t>(i)].width);
        if (left <= x && x < left + width)
            return setActiveColumn(i, true);
        left += width;
    }
    // The header strip to the right of the last column belongs to no column, so OnEvent goes on as
    // if the press were not on the header.
    return false;
}

bool CGUITable::dragColumnStart(std::int32_t x, std::int32_t y)
{
    if (!m_resizableColumns || y > m_absoluteRect.y0 + m_itemHeight)
        return false;
    // Starts at the right edge of the last column and steps left. Where two edges lie close
    // together or coincide, the column further right is taken.
    std::int32_t edge = columnsLeft() + m_totalItemWidth;
    for (std::int32_t i = getColumnCount() - 1; i >= 0; --i)
    {
        // The edge can be caught a little to either side: an edge at 120 is taken from x 117 up to
        // and including 122.
        if (edge - 3 <= x && x < edge + 3)
        {
            m_currentResizedColumn = i;
            m_resizeStart = x;
            return true;
        }
        edge -= static_cast<std::int32_t>(m_columns[static_cast<std::size_t>(i)].width);
    }
    return false;
}

bool CGUITable::dragColumnUpdate(std::int32_t x)
{
    // The column may have been removed during the drag, so its index is checked on each move and
    // the drag ends when it no longer fits.
    if (!m_resizableColumns || m_currentResizedColumn < 0 || m_currentResizedColumn >= getColumnCount())
    {
        m_currentResizedColumn = -1;
        return false;
    }
    const auto column = static_cast<std::uint32_t>(m_currentResizedColumn);
    const std::int32_t width = static_cast<std::int32_t>(m_columns[column].width) + x - m_resizeStart;
    setColumnWidth(column, static_cast<std::uint32_t>(std::max(0, width)));
    // The next move counts from here. A column 80 wide dragged from 120 to 130 becomes 90; with
    // the old start kept, the following move would add those 10 again.
    m_resizeStart = x;
    return false;
}

bool CGUITable::scrollBarTakes(const SEvent& event)
{
    // The bars are offered the event only while the table itself holds the focus.
    if (m_environment == nullptr || !m_environment->hasFocus(this))
        return false;
    const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
    for (IGUIScrollBar* bar : {m_verticalScrollBar, m_horizontalScrollBar})
    {
        // The bar's OnEvent comes last in the chain, so only a visible bar under the pointer ever
        // sees the event. If it declines, the table handles the event itself.
        if (bar != nullptr && bar->isVisible() && bar->getAbsolutePosition().isPointInside(p) && bar->OnEvent(event))
            return true;
    }
    return false;
}

bool CGUITable::OnEvent(const SEvent& event)
{
    if (!isEnabled())
        return sendToParent(event);
    CElementHold hold(this);
    if (event.EventType == EET_GUI_EVENT)
    {
        if (event.GUIEvent.EventType == EGUIE_FOCUS_LOST)
        {
            // The button may be released while another element has the focus, so a drag or
            // selection in progress ends here instead of going on when the pointer returns.
            m_currentResizedColumn = -1;
            m_selecting = false;
        }
        else if (event.GUIEvent.EventType == EGUIE_SCROLL_BAR_CHANGED &&
                 (event.GUIEvent.Caller == m_verticalScrollBar || event.GUIEvent.Caller == m_horizontalScrollBar))
        {
            // Drawing and hit tests read the bar positions afresh each time, so a moved bar needs
            // no further work and the event stops here.
            return true;
        }
        return sendToParent(event);
    }
    if (event.EventType != EET_MOUSE_INPUT_EVENT)
        return sendToParent(event);
    const core::position2d<std::int32_t> p(event.MouseInput.X, event.MouseInput.Y);
    switch (event.MouseInput.Event)
    {
    case EMIE_MOUSE_WHEEL:
        // A wheel value of 1 lowers the position by 10, towards the first row; -1 raises it by 10.
        if (m_verticalScrollBar != nullptr)
            m_verticalScrollBar->setPos(m_verticalScrollBar->getPos() +
                                        static_cast<std::int32_t>(event.MouseInput.Wheel) * -10);
        return true;
    case EMIE_LMOUSE_PRESSED_DOWN:
        if (scrollBarTakes(event))
            return true;
        // Tried before the header because both accept the same strip: near an edge the press would
        // otherwise sort the column instead of starting a resize.
        if (dragColumnStart(p.x, p.y))
        {
            m_environment->setFocus(this);
            return true;
        }
        if (selectColumnHeader(p.x, p.y))
            return true;
        m_selecting = true;
        m_environment->setFocus(this);
        return true;
    case EMIE_LMOUSE_LEFT_UP:
        // Cleared before any of the returns below, so a release ends the drag wherever the pointer
        // is.
        m_currentResizedColumn = -1;
        m_selecting = false;
        if (!m_absoluteRect.isPointInside(p))
            m_environment->removeFocus(this);
        if (scrollBarTakes(event))
            return true;
        selectNew(p.y, false);
        selectColumn(p.x, false);
        return true;
    case EMIE_MOUSE_MOVED:
        // Does not return: a drag also lets the move go on to the selection test or to the parent.
        if (m_currentResizedColumn >= 0)
            dragColumnUpdate(p.x);
        if ((m_selecting || m_moveOverSelect) && m_absoluteRect.isPointInside(p))
        {
            selectNew(p.y, false);
            return true;
        }
        return sendToParent(event);
    default:
        return sendToParent(event);
    }
}

void CGUITable::draw()
{
    if (!isVisible())
        return;
    IGUISkin* skin = m_environment != nullptr ? m_environment->getSkin() : nullptr;
    IGUIFont* font = skinFont();
    if (skin == nullptr || font == nullptr)
        return;
    const std::int32_t s = skin->getSize(EGDS_SCROLLBAR_SIZE);
    const bool vertical = m_verticalScrollBar != nullptr && m_verticalScrollBar->isVisible();
    const bool horizontal = m_horizontalScrollBar != nullptr && m_horizontalScrollBar->isVisible();
    // The area inside the border, less the bars that are showing. The header uses it as its clip,
    // while rows use the smaller clientClip, which keeps scrolled rows from being drawn over the
    // header.
    core::rect<std::int32_t> table(m_absoluteRect.x0 + 1, m_absoluteRect.y0 + 1, m_absoluteRect.x1,
                                   m_absoluteRect.y1);
    if (vertical)
        table.x1 -= s;
    if (horizontal)
        table.y1 -= s;
    const std::int32_t headerBottom = table.y0 + m_itemHeight;
    const core::rect<std::int32_t> clientClip(table.x0, headerBottom + 1, table.x1, table.y1);
    skin->draw3DSunkenPane(this, skin->getColor(EGDC_3D_HIGH_LIGHT), true, m_drawBack, m_absoluteRect,
                           m_clip ? &m_absoluteClippingRect : nullptr);

    core::rect<std::int32_t> row;
    row.x0 = table.x0 - (horizontal ? m_horizontalScrollBar->getPos() : 0);
    row.x1 = row.x0 + m_totalItemWidth;
    // With the element's top at 100, items of 20 and a scroll of 50, the first row starts at 122 -
    // 50 = 72, and the third, at 112, is cut by clientClip at 122.
    row.y0 = headerBottom + 1 - (vertical ? m_verticalScrollBar->getPos() : 0);
    row.y1 = row.y0 + m_itemHeight;
    const std::int32_t left = row.x0;
    // The row rectangle advances in the loop header, so rows skipped by continue still move it on.
    for (std::size_t i = 0; i < m_rows.size(); ++i, row.y0 += m_itemHeight, row.y1 += m_itemHeight)
    {
        if (row.y1 < m_absoluteRect.y0 || row.y0 > m_absoluteRect.y1)
            continue;
        const bool selected = static_cast<std::int32_t>(i) == m_selected;
        if ((m_drawFlags & EGTDF_ROWS) != 0)
            skin->draw2DRectangle(this, skin->getColor(EGDC_3D_SHADOW), {row.x0, row.y1 - 1, row.x1, row.y1},
                                  &clientClip);
        if (selected && (m_drawFlags & EGTDF_ACTIVE_ROW) != 0)
            skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT), row, &clientClip);
        std::int32_t x = row.x0;
        for (std::size_t j = 0; j < m_columns.size(); ++j)
        {
            const auto width = static_cast<std::int32_t>(m_columns[j].width);
            const core::rect<std::int32_t> textRect(x + m_cellWidthPadding, row.y0, x + width - m_cellWidthPadding,
                                                    row.y1);
            const Cell& cell = m_rows[i].items[j];
            // Being disabled outranks being selected, and the cell's own colour counts only when
            // neither applies.
            const video::SColor color = !isEnabled() ? skin->getColor(EGDC_GRAY_TEXT)
                                        : selected   ? skin->getColor(EGDC_HIGH_LIGHT_TEXT)
                                                     : cell.color;
            font->draw(cell.brokenText.c_str(), textRect, color, false, true, &clientClip);
            x += width;
        }
    }

    std::int32_t x = left;
    for (std::size_t j = 0; j < m_columns.size(); ++j)
    {
        const auto width = static_cast<std::int32_t>(m_columns[j].width);
        skin->draw3DButtonPaneStandard(this, {x, table.y0, x + width, headerBottom}, &table);
        if ((m_drawFlags & EGTDF_COLUMNS) != 0)
            skin->draw2DRectangle(this, skin->getColor(EGDC_3D_SHADOW), {x, headerBottom + 1, x + 1, table.y1},
                                  &table);
        if (m_selectableColumn && static_cast<std::int32_t>(j) == m_selectedColumn)
            skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT), {x, table.y0, x + width, table.y1}, &table);
        font->draw(m_columns[j].name.c_str(), {x + m_cellWidthPadding, table.y0, x + width, headerBottom},
                   skin->getColor(isEnabled() ? EGDC_BUTTON_TEXT : EGDC_GRAY_TEXT), false, true, &table);
        if (static_cast<std::int32_t>(j) == m_activeTab)
        {
            // The up icon stands for ascending order; any other ordering, none included, gets the
            // down icon.
            skin->drawIcon(this, m_currentOrdering == EGOM_ASCENDING ? EGDI_CURSOR_UP : EGDI_CURSOR_DOWN,
                           {x + width - m_cellWidthPadding - 5, table.y0 + 7}, 0, 0, false, &table);
        }
        x += width;
    }
    // x now stands at the end of the last column, so this pane fills the rest of the header: with
    // columns ending at 180 and the table at 300, it covers 180 to 300.
    skin->draw3DButtonPaneStandard(this, {x, table.y0, table.x1, headerBottom}, &table);
    // Runs last, so whatever the base class draws lies over the table.
    IGUIElement::draw();
}

void CGUITable::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    IGUITable::serializeAttributes(out, options);
    out->addInt("ColumnCount", getColumnCount(), false);
    for (std::uint32_t i = 0; i < m_columns.size(); ++i)
    {
        const Column& column = m_columns[i];
        out->addString(numberedKey("Column", i, "name").c_str(), column.name.c_str(), false);
        out->addColor(numberedKey("Column", i, "color").c_str(), column.textColor, false);
        out->addInt(numberedKey("Column", i, "width").c_str(), static_cast<std::int32_t>(column.width), false);
        out->addEnum(numberedKey("Column", i, "OrderingMode").c_str(), column.orderingMode, GUIColumnOrderingNames,
                     false);
    }
    out->addInt("RowCount", getRowCount(), false);
    for (std::uint32_t i = 0; i < m_rows.size(); ++i)
    {
        for (std::uint32_t j = 0; j < m_rows[i].items.size(); ++j)
        {
            // The full text is saved, not the shortened copy, which depends on font and padding
            // and is rebuilt on loading.
            out->addString(cellKey(i, j, "text").c_str(), m_rows[i].items[j].text.c_str(), false);
            out->addColor(cellKey(i, j, "color").c_str(), m_rows[i].items[j].color, false);
        }
    }
    out->addBool("Clip", m_clip, false);
    out->addBool("DrawBack", m_drawBack, false);
    out->addBool("MoveOverSelect", m_moveOverSelect, false);
    out->addBool("ResizableColumns", m_resizableColumns, false);
    out->addInt("CellWidthPadding", m_cellWidthPadding, false);
    out->addInt("CellHeightPadding", m_cellHeightPadding, false);
    out->addEnum("CurrentOrdering", m_currentOrdering, GUIOrderingModeNames, false);
    out->addInt("DrawFlags", m_drawFlags, false);
}

void CGUITable::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    IGUITable::deserializeAttributes(in, options);
    // Counts come from the file: no more columns than the list holds
    // entries, and no more cells either (a saved table writes two entries a
    // cell), so what a file asks for grows with the file, not with the
    // product of two numbers in it.
    const std::int32_t limit = in->getAttributeCount();
    m_columns.clear();
    // A negative count passes through min unchanged and simply keeps the loop from running.
    const std::int32_t columns = std::min(in->getInt("ColumnCount"), limit);
    for (std::int32_t i = 0; i < columns; ++i)
    {
        const auto index = static_cast<std::uint32_t>(i);
        Column column;
        const core::stringc nameKey = presentNumberedKey(in, "Column", index, "name");
        column.name = nameKey.empty() ? core::stringw() : in->getStringW(nameKey.c_str());
        const core::stringc colorKey = presentNumberedKey(in, "Column", index, "color");
        column.textColor = colorKey.empty() ? video::SColor(0) : in->getColor(colorKey.c_str());
        const core::stringc widthKey = presentNumberedKey(in, "Column", index, "width");
        // A negative width in the file becomes 0 before the cast, which would otherwise turn it
        // into a huge unsigned width.
        column.width = widthKey.empty() ? 0 : static_cast<std::uint32_t>(std::max(0, in->getInt(widthKey.c_str())));
        const core::stringc orderKey = presentNumberedKey(in, "Column", index, "OrderingMode");
        const std::int32_t mode = orderKey.empty() ? 0 : in->getEnum(orderKey.c_str(), GUIColumnOrderingNames);
        column.orderingMode = mode > 0 ? static_cast<EGUI_COLUMN_ORDERING>(mode) : EGCO_NONE;
        m_columns.push_back(column);
    }
    m_rows.clear();
    // With 40 entries and 4 columns at most 10 rows are read, even if the file asks for a million.
    // Without columns the division would be by zero, so the entry count itself is the limit.
    const std::int32_t rows =
        std::min(in->getInt("RowCount"), m_columns.empty() ? limit : limit / static_cast<std::int32_t>(m_columns.size()));
    for (std::int32_t r = 0; r < rows; ++r)
    {
        Row row;
        for (std::size_t j = 0; j < m_columns.size(); ++j)
        {
            Cell cell;
            const auto ri = static_cast<std::uint32_t>(r);
            const auto cj = static_cast<std::uint32_t>(j);
            const core::stringc textKey = presentCellKey(in, ri, cj, "text");
            cell.text = textKey.empty() ? core::stringw() : in->getStringW(textKey.c_str());
            const core::stringc colorKey = presentCellKey(in, ri, cj, "color");
            cell.color = colorKey.empty() ? video::SColor(0) : in->getColor(colorKey.c_str());
            row.items.push_back(std::move(cell));
        }
        m_rows.push_back(std::move(row));
    }
    m_itemHeight = 0;
    m_totalItemHeight = 0;
    m_totalItemWidth = 0;
    // With m_font null, any font of the skin counts as changed, so refreshControls measures the
    // item height again with the paddings read below.
    if (m_font != nullptr)
    {
        m_font->drop();
        m_font = nullptr;
    }
    m_clip = in->getBool("Clip");
    m_drawBack = in->getBool("DrawBack");
    m_moveOverSelect = in->getBool("MoveOverSelect");
    m_currentResizedColumn = -1;
    m_resizeStart = 0;
    m_resizableColumns = in->getBool("ResizableColumns");
    // The selection and the active column are not saved. Both go to -1, as old indices may not
    // exist among the loaded rows and columns.
    m_selected = -1;
    m_cellWidthPadding = in->getInt("CellWidthPadding");
    m_cellHeightPadding = in->getInt("CellHeightPadding");
    m_activeTab = -1;
    m_selecting = false;
    const std::int32_t ordering = in->existsAttribute("CurrentOrdering")
                                      ? in->getEnum("CurrentOrdering", GUIOrderingModeNames)
                                      : -1;
    // A missing entry gives -1 and ends as no ordering, like the name at position 0. The loaded
    // rows keep the order they had in the file.
    m_currentOrdering = ordering > 0 ? static_cast<EGUI_ORDERING_MODE>(ordering) : EGOM_NONE;
    m_drawFlags = in->getInt("DrawFlags");
    // Has to follow the paddings, which the item height uses, and precede the loop below, since
    // breakText gives an empty text while m_font is null.
    refreshControls();
    // The texts as drawn follow the restored font and paddings.
    for (Row& row : m_rows)
    {
        for (std::size_t j = 0; j < m_columns.size(); ++j)
            row.items[j].brokenText = breakText(row.items[j].text, m_columns[j].width);
    }
}

} // namespace travik::gui
