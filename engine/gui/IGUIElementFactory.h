#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/gui/EGUITypes.h"

namespace travik::gui
{

class IGUIElement;

// Creates elements by kind or kind name; the environment asks its factories
// in the order they were registered. The element returned belongs to its
// parent (the root when none is given).
class IGUIElementFactory : public virtual IReferenceCounted
{
public:
    virtual IGUIElement* addGUIElement(EGUI_ELEMENT_TYPE type, IGUIElement* parent = nullptr) = 0;
    virtual IGUIElement* addGUIElement(const char* typeName, IGUIElement* parent = nullptr) = 0;
    virtual std::int32_t getCreatableGUIElementTypeCount() const = 0;
    // EGUIET_ELEMENT for an index out of range.
    virtual EGUI_ELEMENT_TYPE getCreateableGUIElementType(std::int32_t index) const = 0;
    // Null for an index or kind out of range.
    virtual const char* getCreateableGUIElementTypeName(std::int32_t index) const = 0;
    virtual const char* getCreateableGUIElementTypeName(EGUI_ELEMENT_TYPE type) const = 0;
};

} // namespace travik::gui
