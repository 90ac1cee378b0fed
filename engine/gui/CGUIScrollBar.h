#pragma once

#include "engine/gui/IGUIScrollBar.h"

namespace travik::gui
{

class IGUIButton;

// The track repeats a press every RepeatMs of wall-clock time, moving the
// position toward the pointer by the large step.
class CGUIScrollBar : public IGUIScrollBar
{
public:
    static constexpr std::uint32_t RepeatMs = 200;

    CGUIScrollBar(bool horizontal, IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                  const core::rect<std::int32_t>& rectangle, bool noClip = false);
    ~CGUIScrollBar() override;

    std::int32_t getMax() const override { return m_max; }
    void setMax(std::int32_t max) override;
    std::int32_t getSmallStep() const override { return m_smallStep; }
    void setSmallStep(std::int32_t step) override { m_smallStep = step > 0 ? step : 10; }
    std::int32_t getLargeStep() const override { return m_largeStep; }
    void setLargeStep(std::int32_t step) override { m_largeStep = step > 0 ? step : 50; }
    std::int32_t getPos() const override { return m_pos; }
    void setPos(std::int32_t pos) override;

    // The position under a screen point, not clamped; 0 when the track has
    // no usable length (the bar no longer than three thicknesses).
    std::int32_t getPosFromMousePos(std::int32_t x, std::int32_t y) const;
    // Makes the step buttons when missing and lays them out for the
    // orientation.
    void refreshControls();
    bool isHorizontal() const { return m_horizontal; }
    IGUIButton* getUpButton() const { return m_upButton; }
    IGUIButton* getDownButton() const { return m_downButton; }
    std::int32_t getThumbOffset() const { return m_thumbOffset; }
    const core::rect<std::int32_t>& getThumbRect() const { return m_thumbRect; }

    bool OnEvent(const SEvent& event) override;
    void updateAbsolutePosition() override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    std::int32_t thickness() const;
    std::int32_t length() const;
    void updateThumb();
    bool onDrag(const SEvent& event);

    IGUIButton* m_upButton = nullptr;
    IGUIButton* m_downButton = nullptr;
    core::rect<std::int32_t> m_thumbRect;
    bool m_dragging = false;
    bool m_horizontal;
    bool m_draggedBySlider = false;
    bool m_trayClick = false;
    std::int32_t m_pos = 0;
    std::int32_t m_thumbOffset = 0;
    std::int32_t m_thumbLength = 0;
    std::int32_t m_max = 100;
    std::int32_t m_smallStep = 10;
    std::int32_t m_largeStep = 50;
    std::int32_t m_desiredPos = 0;
    std::uint32_t m_lastChange = 0;
};

} // namespace travik::gui
