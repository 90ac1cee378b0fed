#pragma once

#include "engine/gui/IGUIElement.h"
#include "engine/core/SColor.h"

namespace travik::gui
{

// One page of a tab control: a child element filling the control's body;
// its text is the caption on its tab button.
class IGUITab : public IGUIElement
{
public:
    IGUITab(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
            const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_TAB, environment, parent, id, rectangle)
    {
    }

    // The tab's index in its control; -1 while unassigned.
    virtual std::int32_t getNumber() const = 0;
    virtual void setDrawBackground(bool draw) = 0;
    virtual void setBackgroundColor(video::SColor color) = 0;
    virtual bool isDrawingBackground() const = 0;
    virtual video::SColor getBackgroundColor() const = 0;
    virtual void setTextColor(video::SColor color) = 0;
    virtual video::SColor getTextColor() const = 0;
};

// A row of tab buttons along the top (or bottom) edge above the active
// tab's page; a click on a button makes its tab active and posts
// EGUIE_TAB_CHANGED to the parent. Two scroll buttons shift the row when it
// does not fit.
class IGUITabControl : public IGUIElement
{
public:
    IGUITabControl(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                   const core::rect<std::int32_t>& rectangle)
        : IGUIElement(EGUIET_TAB_CONTROL, environment, parent, id, rectangle)
    {
    }

    // Null without a skin.
    virtual IGUITab* addTab(const wchar_t* caption, std::int32_t id = -1) = 0;
    // Entries may be null (numbers not taken).
    virtual std::int32_t getTabCount() const = 0;
    virtual IGUITab* getTab(std::int32_t index) const = 0;
    virtual bool setActiveTab(std::int32_t index) = 0;
    virtual bool setActiveTab(IGUIElement* tab) = 0;
    virtual std::int32_t getActiveTab() const = 0;
    virtual void setTabHeight(std::int32_t height) = 0;
    virtual std::int32_t getTabHeight() const = 0;
    // Upper left: the row along the top edge; anything else: the bottom.
    virtual void setTabVerticalAlignment(EGUI_ALIGNMENT alignment) = 0;
    virtual EGUI_ALIGNMENT getTabVerticalAlignment() const = 0;
    virtual void setTabExtraWidth(std::int32_t extraWidth) = 0;
    virtual std::int32_t getTabExtraWidth() const = 0;
};

} // namespace travik::gui
