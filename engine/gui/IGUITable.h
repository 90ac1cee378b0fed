#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// What a click on a column's header does.
enum EGUI_COLUMN_ORDERING : std::int32_t
{
    EGCO_NONE = 0,     // nothing but making it the active column
    EGCO_CUSTOM,       // the parent is told and sorts as it likes
    EGCO_ASCENDING,
    EGCO_DESCENDING,
    EGCO_FLIP_ASCENDING_DESCENDING,
    EGCO_COUNT
};
extern const char* const GUIColumnOrderingNames[EGCO_COUNT + 1];

// The order the rows are kept in.
enum EGUI_ORDERING_MODE : std::int32_t
{
    EGOM_NONE = 0,
    EGOM_ASCENDING,
    EGOM_DESCENDING,
    EGOM_COUNT
};
extern const char* const GUIOrderingModeNames[EGOM_COUNT + 1];

// Draw-flag bits.
enum EGUI_TABLE_DRAW_FLAGS : std::int32_t
{
    EGTDF_ROWS = 1,        // a line under each row
    EGTDF_COLUMNS = 2,     // a line at each column's left edge
    EGTDF_ACTIVE_ROW = 4,  // the selected row filled with the highlight
    EGTDF_COUNT
};

// A grid of text cells under a header of columns; rows sorted by a column
// when its header is clicked, column edges dragged to resize.
class IGUITable : public IGUIElement
{
public:
    IGUITable(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
              const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_TABLE, environment, parent, id, rectangle)
    {
    }

    // Before the index when it names a column, else appended.
    virtual void addColumn(const wchar_t* caption, std::int32_t columnIndex = -1) = 0;
    virtual void removeColumn(std::uint32_t columnIndex) = 0;
    virtual std::int32_t getColumnCount() const = 0;
    // False for an index out of range; order sorts the rows by the column's mode.
    virtual bool setActiveColumn(std::int32_t idx, bool doOrder = false) = 0;
    virtual std::int32_t getActiveColumn() const = 0;
    virtual EGUI_ORDERING_MODE getActiveColumnOrdering() const = 0;
    // At least the caption's width with its padding.
    virtual void setColumnWidth(std::uint32_t columnIndex, std::uint32_t width) = 0;
    virtual void setResizableColumns(bool resizable) = 0;
    virtual bool hasResizableColumns() const = 0;
    virtual void setColumnOrdering(std::uint32_t columnIndex, EGUI_COLUMN_ORDERING mode) = 0;
    virtual std::int32_t getSelected() const = 0;
    virtual std::int32_t getSelectedColumn() const = 0;
    virtual std::int32_t getRowCount() const = 0;
    virtual void addRow(std::uint32_t rowIndex) = 0;
    virtual void removeRow(std::uint32_t rowIndex) = 0;
    virtual void clearRows() = 0;
    virtual void swapRows(std::uint32_t rowIndexA, std::uint32_t rowIndexB) = 0;
    // Column -1 is the active column; a stable sort by the cells' full texts.
    virtual void orderRows(std::int32_t columnIndex = -1, EGUI_ORDERING_MODE mode = EGOM_NONE) = 0;
    // Row -1 when the point lies on no row; the column is left alone when on none.
    virtual void getRowColumn(std::uint32_t x, std::uint32_t y, std::int32_t& row, std::int32_t& column) const = 0;
    virtual void setCellText(std::uint32_t rowIndex, std::uint32_t columnIndex, const wchar_t* text) = 0;
    virtual void setCellText(std::uint32_t rowIndex, std::uint32_t columnIndex, const wchar_t* text,
                             video::SColor color) = 0;
    // The caller's data; never owned by the table.
    virtual void setCellData(std::uint32_t rowIndex, std::uint32_t columnIndex, void* data) = 0;
    virtual void setCellColor(std::uint32_t rowIndex, std::uint32_t columnIndex, video::SColor color) = 0;
    // Null out of range.
    virtual const wchar_t* getCellText(std::uint32_t rowIndex, std::uint32_t columnIndex) const = 0;
    virtual void* getCellData(std::uint32_t rowIndex, std::uint32_t columnIndex) const = 0;
    virtual void clear() = 0;
    virtual void setDrawFlags(std::int32_t flags) = 0;
    virtual std::int32_t getDrawFlags() const = 0;
    virtual void setSelectableColumn(bool selectable) = 0;
    virtual bool getSelectableColumn() const = 0;
};

} // namespace travik::gui
