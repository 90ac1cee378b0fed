#pragma once

#include "engine/gui/IGUISpinBox.h"

namespace travik::gui
{

class IGUIButton;

class CGUISpinBox : public IGUISpinBox
{
public:
    // More decimals than this are not shown; the text stays short.
    static constexpr std::int32_t MaxDecimalPlaces = 20;

    CGUISpinBox(const wchar_t* text, IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle);
    ~CGUISpinBox() override;

    IGUIEditBox* getEditBox() const override { return m_editBox; }
    void setValue(float value) override;
    float getValue() const override;
    void setRange(float min, float max) override;
    float getMin() const override { return m_min; }
    float getMax() const override { return m_max; }
    void setStepSize(float step) override { m_step = step; }
    void setDecimalPlaces(std::int32_t places) override;
    float getStepSize() const override { return m_step; }
    // Puts a value outside the range onto the bound it passed.
    void verifyValueRange();
    void setText(const wchar_t* text) override;
    const wchar_t* getText() const override;

    bool OnEvent(const SEvent& event) override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    IGUIButton* getUpButton() const { return m_upButton; }
    IGUIButton* getDownButton() const { return m_downButton; }
    std::int32_t getDecimalPlaces() const { return m_decimalPlaces; }

    // The spin box's reading of a number: an optional '-', digits, and only
    // after a '.' and its digits an 'e' with an optional '-' and digits.
    static float parse(const char* text);

private:
    IGUIEditBox* m_editBox = nullptr;
    IGUIButton* m_upButton = nullptr;
    IGUIButton* m_downButton = nullptr;
    float m_step = 1.0f;
    float m_min = -3.40282347e+38f;
    float m_max = 3.40282347e+38f;
    core::stringw m_format = L"%f";
    std::int32_t m_decimalPlaces = -1;
};

} // namespace travik::gui
