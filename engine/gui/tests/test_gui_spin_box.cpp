// The spin box: reading and formatting its number, its range, its buttons
// and Return, and GUI attributes. Python's own formatting is the measure of
// the decimal places.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUISpinBox.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/io/IAttributes.h"

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <sstream>

namespace travik::gui::test
{
namespace
{

class GuiSpinBox : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 300, 300});
        parent->drop();
        spin = static_cast<CGUISpinBox*>(environment->addSpinBox(L"5", {10, 10, 110, 30}, parent, 2));
    }

    long changes() const
    {
        return std::count(parent->events.begin(), parent->events.end(), EGUIE_SPIN_BOX_CHANGED);
    }

    void click(IGUIButton* button) { spin->OnEvent(guiEvent(button, EGUIE_BUTTON_CLICKED)); }

    CRecordingElement* parent = nullptr;
    CGUISpinBox* spin = nullptr;
};

TEST_F(GuiSpinBox, ReadsTheNumberAsItsOwnParse)
{
    const struct
    {
        const char* text;
        float value;
    } cases[] = {
        {"abc", 0.0f},   {"+5", 0.0f},     {" 5", 0.0f},   {"12abc", 12.0f}, {"1e3", 1.0f},
        {"1.5e2", 150.0f}, {"2.e-1", 0.2f}, {"-3.25", -3.25f}, {".5", 0.5f},   {"", 0.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(CGUISpinBox::parse(c.text), c.value) << c.text;
    }
}

// Two decimals print as python prints the same single-precision value.
TEST_F(GuiSpinBox, DecimalPlacesFormatAsPrintf)
{
    const float values[] = {3.14159f, -0.005f, 2.675f, 1234.5f, 0.125f, 99.999f};
    std::ostringstream script;
    script << "import struct\nfor x in [";
    for (const float v : values)
    {
        script.precision(9);
        script << v << ",";
    }
    script << "]:\n    print('%.2f' % struct.unpack('f', struct.pack('f', x))[0])\n";
    std::ofstream("format.py") << script.str();
    ASSERT_EQ(run("python3 format.py > expected.txt"), 0);
    std::ifstream expected("expected.txt");
    spin->setDecimalPlaces(2);
    for (const float v : values)
    {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        spin->setValue(v);
        EXPECT_EQ(core::stringw2stringc(spin->getText()), core::stringc(line.c_str())) << v;
    }
    spin->setDecimalPlaces(-1);
    spin->setValue(1.0f);
    EXPECT_STREQ(spin->getText(), L"1.000000");
}

// The constructor's text stays as given; the buttons step and post; a step
// past the range lands on the bound and still posts; Return checks the range.
TEST_F(GuiSpinBox, ButtonsAndReturn)
{
    EXPECT_STREQ(spin->getText(), L"5");
    click(spin->getUpButton());
    EXPECT_STREQ(spin->getText(), L"6.000000");
    spin->setRange(0.0f, 10.0f);
    spin->setValue(10.0f);
    click(spin->getUpButton());
    EXPECT_FLOAT_EQ(spin->getValue(), 10.0f);
    EXPECT_EQ(changes(), 2);

    spin->getEditBox()->setText(L"25");
    EXPECT_EQ(changes(), 2) << "typing alone posts nothing";
    spin->getEditBox()->OnEvent(keyEvent(KEY_RETURN, true));
    EXPECT_FLOAT_EQ(spin->getValue(), 10.0f);
    EXPECT_EQ(changes(), 3);
    spin->setStepSize(2.0f);
    spin->setDecimalPlaces(1);
    EXPECT_EQ(changes(), 3) << "setters post nothing";
}

// Ranges the format cannot show, crossed bounds and extreme decimal counts
// settle at once.
TEST_F(GuiSpinBox, EveryRangeSettles)
{
    spin->setRange(5.0f, 1.0f);
    EXPECT_LE(spin->getMin(), spin->getMax());
    EXPECT_FLOAT_EQ(spin->getValue(), 5.0f);

    spin->setDecimalPlaces(0);
    spin->setRange(0.5f, 2.0f);
    spin->setValue(0.0f);
    spin->setText(L"-4");
    click(spin->getDownButton());
    EXPECT_LE(std::wcslen(spin->getText()), 3u);

    spin->setRange(-3.0e38f, 3.0e38f);
    spin->setDecimalPlaces(1000);
    spin->setValue(-3.0e38f);
    EXPECT_GT(std::wcslen(spin->getText()), 40u);
    EXPECT_LT(std::wcslen(spin->getText()), 99u);
    spin->setDecimalPlaces(-7);
    EXPECT_EQ(spin->getDecimalPlaces(), -1);
}

// Without a skin the buttons are 16 pixels wide with "+" and "-"; a spin
// box read from attributes without its keys has the range 0 to 0.
TEST_F(GuiSpinBox, WithoutSkinOrAttributes)
{
    environment->setSkin(nullptr);
    auto* bare = static_cast<CGUISpinBox*>(environment->addSpinBox(L"1", {0, 0, 100, 20}, parent));
    EXPECT_EQ(bare->getUpButton()->getRelativePosition(), (recti{84, 0, 100, 10}));
    EXPECT_EQ(bare->getDownButton()->getRelativePosition(), (recti{84, 11, 100, 20}));
    EXPECT_STREQ(bare->getUpButton()->getText(), L"+");
    EXPECT_STREQ(bare->getDownButton()->getText(), L"-");

    io::IAttributes* attributes = fileSystem->createEmptyAttributes(nullptr);
    bare->deserializeAttributes(attributes, nullptr);
    attributes->drop();
    EXPECT_FLOAT_EQ(bare->getMin(), 0.0f);
    EXPECT_FLOAT_EQ(bare->getMax(), 0.0f);
    EXPECT_STREQ(bare->getText(), L"0");
    bare->OnEvent(guiEvent(bare->getUpButton(), EGUIE_BUTTON_CLICKED));
    EXPECT_STREQ(bare->getText(), L"0");
}

} // namespace
} // namespace travik::gui::test
