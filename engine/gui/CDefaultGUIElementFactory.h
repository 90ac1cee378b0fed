#pragma once

#include "engine/gui/IGUIElementFactory.h"

namespace travik::gui
{

class IGUIEnvironment;

// The factory every environment registers first: the built-in kinds,
// made through the environment's add operations with fixed defaults. Kinds
// the engine has no widget for yet make nothing.
class CDefaultGUIElementFactory : public IGUIElementFactory
{
public:
    explicit CDefaultGUIElementFactory(IGUIEnvironment* environment) : m_environment(environment) {}

    IGUIElement* addGUIElement(EGUI_ELEMENT_TYPE type, IGUIElement* parent = nullptr) override;
    IGUIElement* addGUIElement(const char* typeName, IGUIElement* parent = nullptr) override;
    std::int32_t getCreatableGUIElementTypeCount() const override { return EGUIET_COUNT; }
    EGUI_ELEMENT_TYPE getCreateableGUIElementType(std::int32_t index) const override;
    const char* getCreateableGUIElementTypeName(std::int32_t index) const override;
    const char* getCreateableGUIElementTypeName(EGUI_ELEMENT_TYPE type) const override;

    // Exact, case-sensitive; EGUIET_ELEMENT when no name matches.
    static EGUI_ELEMENT_TYPE getTypeFromName(const char* name);

private:
    IGUIEnvironment* m_environment;
};

} // namespace travik::gui
