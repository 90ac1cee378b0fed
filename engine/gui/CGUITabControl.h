/*
 * Declares a tab page that carries its own number and colours, and a control that keeps such pages
 * in one vector and shows one of them as active. The control also holds what is needed when the
 * tab buttons outgrow its width: two scroll buttons, their area width and the first visible tab.
 * The simple getters and setters here only read or store a value, so a setter does nothing further
 * by itself.
 */
#pragma once

#include "engine/gui/IGUITabControl.h"

#include <vector>

namespace travik::gui
{

class IGUIButton;

class CGUITab : public IGUITab
{
public:
    CGUITab(std::int32_t number, IGUIEnvironment* environment, IGUIElement* parent,
            const core::rect<std::int32_t>& rectangle, std::int32_t id);

    std::int32_t getNumber() const override { return m_number; }
    // Stores the number and nothing else: the tab keeps its place in the control's m_tabs, so a
    // changed number does not reorder tabs that are already attached.
    virtual void setNumber(std::int32_t number) { m_number = number; }
    void setDrawBackground(bool draw) override { m_drawBackground = draw; }
    void setBackgroundColor(video::SColor color) override { m_backgroundColor = color; }
    bool isDrawingBackground() const override { return m_drawBackground; }
    video::SColor getBackgroundColor() const override { return m_backgroundColor; }
    void setTextColor(video::SColor color) override { m_textColor = color; }
    video::SColor getTextColor() const override { return m_textColor; }

    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    std::int32_t m_number;
    bool m_drawBackground = false;
    video::SColor m_backgroundColor{0};
    video::SColor m_textColor;
};

class CGUITabControl : public IGUITabControl
{
public:
    // The largest tab number attached as it stands.
    static constexpr std::int32_t MaxTabNumber = 1023;

    CGUITabControl(IGUIEnvironment* environment, IGUIElement* parent, const core::rect<std::int32_t>& rectangle,
                   bool fillBackground, bool border, std::int32_t id);
    ~CGUITabControl() override;

    // The default id comes from the static type of the object, so a call through IGUITabControl
    // uses the default declared there. A bare nullptr fits this overload and the CGUITab one
    // equally well and does not compile without a cast.
    IGUITab* addTab(const wchar_t* caption, std::int32_t id = -1) override;
    // Attaches a tab at its number (the end when unassigned); a tab holding
    // that number moves to the end. Does not re-parent the tab.
    virtual void addTab(CGUITab* tab);
    std::int32_t getTabCount() const override;
    IGUITab* getTab(std::int32_t index) const override;
    bool setActiveTab(std::int32_t index) override;
    bool setActiveTab(IGUIElement* tab) override;
    std::int32_t getActiveTab() const override { return m_activeTab; }
    void setTabHeight(std::int32_t height) override;
    std::int32_t getTabHeight() const override { return m_tabHeight; }
    void setTabVerticalAlignment(EGUI_ALIGNMENT alignment) override;
    EGUI_ALIGNMENT getTabVerticalAlignment() const override { return m_verticalAlignment; }
    void setTabExtraWidth(std::int32_t extraWidth) override;
    std::int32_t getTabExtraWidth() const override { return m_tabExtraWidth; }

    bool OnEvent(const SEvent& event) override;
    void updateAbsolutePosition() override;
    void removeChild(IGUIElement* child) override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    // Whether the buttons from the start tab on run past the right edge (less
    // the scroll buttons' area when withButtons).
    bool needScrollControl(std::int32_t start, bool withButtons) const;
    bool selectTab(const core::position2d<std::int32_t>& p);
    void recalculateScrollBar();
    void scrollLeft();
    void scrollRight();

    // Null until a button has been stored, since both button pointers start as nullptr; a caller
    // has to test the result.
    IGUIButton* getUpButton() const { return m_upButton; }
    IGUIButton* getDownButton() const { return m_downButton; }

private:
    IGUIButton* makeScrollButton(std::uint32_t icon);
    std::int32_t captionWidth(const CGUITab* tab) const;

    std::vector<CGUITab*> m_tabs; // one reference each; may hold nulls
    // -1 is not an index into m_tabs, so a control starts out with no active tab.
    std::int32_t m_activeTab = -1;
    // This flag and the next have no default here, unlike m_scrollControl, so the constructor has
    // to set both.
    bool m_border;
    bool m_fillBackground;
    bool m_scrollControl = false;
    std::int32_t m_tabHeight = 32;
    EGUI_ALIGNMENT m_verticalAlignment = EGUIA_UPPERLEFT;
    IGUIButton* m_upButton = nullptr;
    IGUIButton* m_downButton = nullptr;
    std::int32_t m_buttonAreaWidth = 0;
    std::int32_t m_firstVisibleTab = 0;
    std::int32_t m_tabExtraWidth = 20;
};

} // namespace travik::gui
