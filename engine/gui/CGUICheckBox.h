#pragma once

#include "engine/gui/IGUICheckBox.h"

namespace travik::gui
{

// A click with the left button, or space or return pressed and released,
// flips the value and tells the parent; a check box without a parent keeps
// its value.
class CGUICheckBox : public IGUICheckBox
{
public:
    CGUICheckBox(bool checked, IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                 const core::rect<std::int32_t>& rectangle);

    void setChecked(bool checked) override { m_checked = checked; }
    bool isChecked() const override { return m_checked; }
    bool isPressed() const { return m_pressed; }
    std::uint32_t getCheckTime() const { return m_checkTime; }

    bool OnEvent(const SEvent& event) override;
    void draw() override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

private:
    // Flips the value and tells the parent; this element may be gone when
    // the parent's handler returns.
    void postChange();

    bool m_pressed = false;
    bool m_checked;
    std::uint32_t m_checkTime = 0;
};

} // namespace travik::gui
