#pragma once

#include "engine/gui/IGUIElement.h"

namespace travik::gui
{

// Makes its children modal: covers its parent, takes every event that
// reaches it, keeps the focus inside itself and blinks frames around its
// children when something tries to take the focus away. Goes when its last
// child goes.
class CGUIModalScreen : public IGUIElement
{
public:
    static constexpr std::uint32_t BlinkMs = 300;
    static constexpr std::uint32_t BlinkPhaseMs = 70;

    CGUIModalScreen(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id);

    bool OnEvent(const SEvent& event) override;
    void updateAbsolutePosition() override;
    void addChild(IGUIElement* child) override;
    void removeChild(IGUIElement* child) override;
    void draw() override;
    // A screen is not written: its children stand at its level in a file.
    void serializeAttributes(io::IAttributes*, io::SAttributeReadWriteOptions*) const override {}
    void deserializeAttributes(io::IAttributes*, io::SAttributeReadWriteOptions*) override {}
    std::uint32_t getMouseDownTime() const { return m_mouseDownTime; }

private:
    // The element is this screen or lies inside it.
    bool holds(const IGUIElement* element) const;

    std::uint32_t m_mouseDownTime = 0;
};

} // namespace travik::gui
