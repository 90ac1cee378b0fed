/*
 * Declares a table control that stores its cells by row: m_rows holds the rows, and each row holds
 * a vector of cells. Captions, widths and ordering modes sit apart in m_columns, so a change to
 * the set of columns concerns both vectors. The inline accessors only read or store a member and
 * start no recalculation. Row and column state is kept in signed indices, where -1 can stand for
 * none, while the methods that address cells take unsigned ones, so test for -1 before passing one
 * on.
 */
#pragma once

#include "engine/gui/IGUITable.h"

#include <vector>

namespace travik::gui
{

class IGUIFont;
class IGUIScrollBar;

class CGUITable : public IGUITable
{
public:
    struct Cell
    {
        // The full text stays beside the cut one because a cut can't be undone: when the column
        // gets wider, brokenText has to be built again from this.
        core::stringw text;
        core::stringw brokenText; // as drawn: cut to the column, "..." when cut
        video::SColor color;
        // A bare pointer: destroying or overwriting a Cell doesn't free what it points to.
        void* data = nullptr;
    };
    struct Row
    {
        // Nothing in the type ties the number of cells to the number of columns, so check a column
        // index against items.size() before using it.
        std::vector<Cell> items;
    };
    struct Column
    {
        core::stringw name;
        video::SColor textColor;
        std::uint32_t width = 0;
        EGUI_COLUMN_ORDERING orderingMode = EGCO_NONE;
    };

    CGUITable(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
              const core::rect<std::int32_t>& rectangle, bool clip = true, bool drawBack = false,
              bool moveOverSelect = true);
    ~CGUITable() override;

    void addColumn(const wchar_t* caption, std::int32_t columnIndex = -1) override;
    void removeColumn(std::uint32_t columnIndex) override;
    std::int32_t getColumnCount() const override { return static_cast<std::int32_t>(m_columns.size()); }
    bool setActiveColumn(std::int32_t idx, bool doOrder = false) override;
    std::int32_t getActiveColumn() const override { return m_activeTab; }
    EGUI_ORDERING_MODE getActiveColumnOrdering() const override { return m_currentOrdering; }
    void setColumnWidth(std::uint32_t columnIndex, std::uint32_t width) override;
    void setResizableColumns(bool resizable) override { m_resizableColumns = resizable; }
    bool hasResizableColumns() const override { return m_resizableColumns; }
    void setColumnOrdering(std::uint32_t columnIndex, EGUI_COLUMN_ORDERING mode) override;
    std::int32_t getSelected() const override { return m_selected; }
    std::int32_t getSelectedColumn() const override { return m_selectedColumn; }
    std::int32_t getRowCount() const override { return static_cast<std::int32_t>(m_rows.size()); }
    void addRow(std::uint32_t rowIndex) override;
    void removeRow(std::uint32_t rowIndex) override;
    void clearRows() override;
    void swapRows(std::uint32_t rowIndexA, std::uint32_t rowIndexB) override;
    void orderRows(std::int32_t columnIndex = -1, EGUI_ORDERING_MODE mode = EGOM_NONE) override;
    void getRowColumn(std::uint32_t x, std::uint32_t y, std::int32_t& row, std::int32_t& column) const override;
    void setCellText(std::uint32_t rowIndex, std::uint32_t columnIndex, const wchar_t* text) override;
    void setCellText(std::uint32_t rowIndex, std::uint32_t columnIndex, const wchar_t* text,
                     video::SColor color) override;
    void setCellData(std::uint32_t rowIndex, std::uint32_t columnIndex, void* data) override;
    void setCellColor(std::uint32_t rowIndex, std::uint32_t columnIndex, video::SColor color) override;
    const wchar_t* getCellText(std::uint32_t rowIndex, std::uint32_t columnIndex) const override;
    void* getCellData(std::uint32_t rowIndex, std::uint32_t columnIndex) const override;
    void clear() override;
    // Replaces the whole mask. To add one flag, combine it with getDrawFlags() first, or the
    // others are switched off.
    void setDrawFlags(std::int32_t flags) override { m_drawFlags = flags; }
    std::int32_t getDrawFlags() const override { return m_drawFlags; }
    void setSelectableColumn(bool selectable) override { m_selectableColumn = selectable; }
    bool getSelectableColumn() const override { return m_selectableColumn; }

    bool OnEvent(const SEvent& event) override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    void refreshControls();
    void checkScrollbars();

    // The text as drawn in a column of that width, "..." where it is cut.
    core::stringw breakText(const core::stringw& text, std::uint32_t cellWidth) const;
    // Cells live inside nested vectors, so a pointer to one can dangle once rows or columns are
    // added or removed. Fetch it again after such a call.
    const Cell* cell(std::uint32_t row, std::uint32_t column) const;
    std::int32_t getItemHeight() const { return m_itemHeight; }
    // An index past the end gives 0 instead of reading outside the vector. With three columns,
    // index 3 gives 0, and so does -1, which becomes 4294967295 as an unsigned value. A column
    // whose width is 0 looks the same to the caller.
    std::uint32_t getColumnWidth(std::uint32_t column) const
    {
        return column < m_columns.size() ? m_columns[column].width : 0;
    }
    IGUIScrollBar* getVerticalScrollBar() const { return m_verticalScrollBar; }
    IGUIScrollBar* getHorizontalScrollBar() const { return m_horizontalScrollBar; }

private:
    void recalculateHeights();
    void recalculateWidths();
    void selectNew(std::int32_t y, bool onlyHover);
    void selectColumn(std::int32_t x, bool onlyHover);
    bool selectColumnHeader(std::int32_t x, std::int32_t y);
    bool dragColumnStart(std::int32_t x, std::int32_t y);
    bool dragColumnUpdate(std::int32_t x);
    bool scrollBarTakes(const SEvent& event);
    std::int32_t columnsLeft() const;
    IGUIFont* skinFont() const;

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    // Plain pointers hold no reference by themselves, so a grab() on one of these three needs its
    // own drop().
    IGUIFont* m_font = nullptr;
    IGUIScrollBar* m_verticalScrollBar = nullptr;
    IGUIScrollBar* m_horizontalScrollBar = nullptr;
    // These three have no initialiser here, so the constructor has to set them before anything
    // reads them.
    bool m_clip;
    bool m_drawBack;
    bool m_moveOverSelect;
    bool m_selecting = false;
    std::int32_t m_currentResizedColumn = -1;
    std::int32_t m_resizeStart = 0;
    bool m_resizableColumns = true;
    bool m_selectableColumn = false;
    std::int32_t m_itemHeight = 0;
    std::int32_t m_totalItemHeight = 0;
    std::int32_t m_totalItemWidth = 0;
    std::int32_t m_selected = -1;
    std::int32_t m_selectedColumn = 0;
    std::int32_t m_cellHeightPadding = 2;
    std::int32_t m_cellWidthPadding = 5;
    std::int32_t m_activeTab = -1;
    EGUI_ORDERING_MODE m_currentOrdering = EGOM_NONE;
    std::int32_t m_drawFlags = EGTDF_ROWS | EGTDF_COLUMNS | EGTDF_ACTIVE_ROW;
};

} // namespace travik::gui
