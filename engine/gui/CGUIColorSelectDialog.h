#pragma once

#include "engine/gui/CGUIDialogFrame.h"
#include "engine/gui/IGUIColorSelectDialog.h"

#include <boost/intrusive_ptr.hpp>

#include <array>

namespace travik::video
{
class CImage;
class ITexture;
} // namespace travik::video

namespace travik::gui
{

class IGUIButton;
class IGUIEditBox;
class IGUIImage;
class IGUIScrollBar;

// The colour-select dialog: the colour ring and seven rows of an edit box
// with a scroll bar that writes its value into it. The ring is one texture,
// "#colorring", made by the first dialog and found by the later ones.
class CGUIColorSelectDialog : public CGUIDialog<IGUIColorSelectDialog>
{
public:
    static constexpr std::int32_t Width = 350;
    static constexpr std::int32_t Height = 300;
    static constexpr std::size_t RowCount = 7;
    static constexpr const char* RingTextureName = "#colorring";

    CGUIColorSelectDialog(const wchar_t* title, IGUIEnvironment* environment, IGUIElement* parent,
                          std::int32_t id);
    ~CGUIColorSelectDialog() override;

    bool OnEvent(const SEvent& event) override;

    // The ring's picture, `size` square (A8R8G8B8): the hues of full
    // saturation at half lightness between half the radius and the full
    // radius, red straight up, alpha fading in and out over 5 % of the
    // radius at both edges; transparent grey elsewhere. Drawn `supersampling`
    // times larger and box-filtered down when that is above 1. Null for a
    // size or factor below 1, or a drawn size (their product) above 4096.
    static boost::intrusive_ptr<video::CImage> makeColorRing(std::int32_t size, std::int32_t supersampling);

    // Rows 0 to 6: A, R, G, B, H, S, L.
    IGUIEditBox* getEditBox(std::size_t row) const { return row < RowCount ? m_battery[row].edit : nullptr; }
    IGUIScrollBar* getScrollBar(std::size_t row) const
    {
        return row < RowCount ? m_battery[row].scrollBar : nullptr;
    }
    IGUIImage* getColorRing() const { return m_colorRing; }

private:
    struct SBatteryItem
    {
        IGUIEditBox* edit = nullptr;
        IGUIScrollBar* scrollBar = nullptr;
    };

    // Registers the ring's texture with the driver and keeps it.
    void buildColorRing(std::int32_t size, std::int32_t supersampling);

    std::array<SBatteryItem, RowCount> m_battery{};
    IGUIImage* m_colorRing = nullptr;
    boost::intrusive_ptr<video::ITexture> m_ringTexture;
};

} // namespace travik::gui
