#pragma once

#include "engine/core/IEventReceiver.h"
#include "engine/core/SEvent.h"
#include "engine/core/coreUtil.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/rect.h"
#include "engine/gui/EGUITypes.h"
#include "engine/io/IAttributes.h"

#include <list>

namespace travik::gui
{

class IGUIEnvironment;

// The base of every widget and of the environment's root element: a node of
// the element tree with its geometry (desired, relative, absolute and
// clipping rectangles, edge alignment, size limits), its common flags and
// texts, hit testing, drawing over the children, event routing towards the
// root and the common attributes.
class IGUIElement : public IEventReceiver, public virtual io::IAttributeExchangingObject
{
public:
    using ElementList = std::list<IGUIElement*>;

    // Joins the parent (when given) and takes its place inside it. The
    // creator keeps its own reference besides the parent's.
    IGUIElement(EGUI_ELEMENT_TYPE type, IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                const core::rect<std::int32_t>& rectangle);
    ~IGUIElement() override;

    // Unhandled events go to the parent.
    bool OnEvent(const SEvent& event) override;
    // Recomputes this element's rectangles from its parent, then the
    // children's.
    virtual void updateAbsolutePosition();
    // Inside the clipping rectangle, edges included.
    virtual bool isPointInside(const core::position2d<std::int32_t>& point) const;
    // Takes the child from its former parent and puts it on top.
    virtual void addChild(IGUIElement* child);
    virtual void removeChild(IGUIElement* child);
    virtual void remove();
    virtual void draw();
    virtual void OnPostRender(std::uint32_t timeMs);
    // Moves the desired rectangle by the offset.
    virtual void move(core::position2d<std::int32_t> offset);
    virtual bool isVisible() const { return m_isVisible; }
    virtual void setVisible(bool visible) { m_isVisible = visible; }
    virtual bool isSubElement() const { return m_isSubElement; }
    virtual void setSubElement(bool subElement) { m_isSubElement = subElement; }
    virtual bool isEnabled() const { return m_isEnabled; }
    virtual void setEnabled(bool enabled) { m_isEnabled = enabled; }
    virtual void setText(const wchar_t* text) { m_text = text != nullptr ? text : L""; }
    virtual const wchar_t* getText() const { return m_text.c_str(); }
    virtual void setToolTipText(const wchar_t* text) { m_toolTipText = text != nullptr ? text : L""; }
    virtual const core::stringw& getToolTipText() const { return m_toolTipText; }
    virtual std::int32_t getID() const { return m_id; }
    virtual void setID(std::int32_t id) { m_id = id; }
    virtual const char* getName() const { return m_name.c_str(); }
    virtual void setName(const char* name) { m_name = name != nullptr ? name : ""; }
    // Puts the child on top; false when it is not a child.
    virtual bool bringToFront(IGUIElement* child);
    virtual const ElementList& getChildren() const { return m_children; }
    // The first child (or, with searchChildren, descendant in pre-order)
    // with the id; never this element.
    virtual IGUIElement* getElementFromId(std::int32_t id, bool searchChildren = false) const;
    // "" for a type without a name (the root).
    virtual const char* getTypeName() const;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    void setRelativePosition(const core::rect<std::int32_t>& rectangle);
    // The topmost visible element under the point: a child before its
    // parent, later siblings before earlier ones.
    IGUIElement* getElementFromPoint(const core::position2d<std::int32_t>& point);
    // The tab-order search of the subtree below this element: closest is the
    // next order after startOrder (before it when reverse), first the lowest
    // order (highest when reverse) for wrapping around. True when an element
    // of exactly the next order was found.
    bool getNextElement(std::int32_t startOrder, bool reverse, bool group, IGUIElement*& first,
                        IGUIElement*& closest, bool includeInvisible = false) const;

    IGUIElement* getParent() const { return m_parent; }
    EGUI_ELEMENT_TYPE getType() const { return m_type; }
    IGUIEnvironment* getEnvironment() const { return m_environment; }
    const core::rect<std::int32_t>& getRelativePosition() const { return m_relativeRect; }
    const core::rect<std::int32_t>& getAbsolutePosition() const { return m_absoluteRect; }
    const core::rect<std::int32_t>& getAbsoluteClippingRect() const { return m_absoluteClippingRect; }
    const core::rect<std::int32_t>& getDesiredRect() const { return m_desiredRect; }
    core::dimension2d<std::int32_t> getMaxSize() const { return m_maxSize; }
    core::dimension2d<std::int32_t> getMinSize() const { return m_minSize; }
    void setMaxSize(core::dimension2d<std::int32_t> size);
    // Components below 1 count as 1.
    void setMinSize(core::dimension2d<std::int32_t> size);
    void setAlignment(EGUI_ALIGNMENT left, EGUI_ALIGNMENT right, EGUI_ALIGNMENT top, EGUI_ALIGNMENT bottom);
    EGUI_ALIGNMENT getAlignLeft() const { return m_alignLeft; }
    EGUI_ALIGNMENT getAlignRight() const { return m_alignRight; }
    EGUI_ALIGNMENT getAlignTop() const { return m_alignTop; }
    EGUI_ALIGNMENT getAlignBottom() const { return m_alignBottom; }
    void setNotClipped(bool noClip) { m_noClip = noClip; }
    bool isNotClipped() const { return m_noClip; }
    void setIgnoreAllClipping(bool ignore) { m_ignoreAllClipping = ignore; }
    bool isIgnoringAllClipping() const { return m_ignoreAllClipping; }
    void setTabStop(bool enable) { m_isTabStop = enable; }
    bool isTabStop() const { return m_isTabStop; }
    // A negative order asks for the next free order of the element's group.
    void setTabOrder(std::int32_t index);
    std::int32_t getTabOrder() const { return m_tabOrder; }
    void setTabGroup(bool isGroup) { m_isTabGroup = isGroup; }
    bool isTabGroup() const { return m_isTabGroup; }
    // The nearest element from this one upwards that is a tab group.
    IGUIElement* getTabGroup();

protected:
    // The parent's answer to the event; false without a parent.
    bool sendToParent(const SEvent& event) { return m_parent != nullptr ? m_parent->OnEvent(event) : false; }
    // Tells the parent (when there is one) of a change with a GUI event from
    // this element; the parent's answer (false without a parent), which
    // most callers ignore. The parent's handler may remove this element:
    // callers hold it or touch nothing of it afterwards.
    bool postToParent(EGUI_EVENT_TYPE type);
    // The geometry of this element alone (the children are not touched).
    void recalculateAbsolutePosition();
    void updateScaleFractions(const core::rect<std::int32_t>& rectangle);
    void setEnvironment(IGUIEnvironment* environment) { m_environment = environment; }

    ElementList m_children;
    core::stringc m_name;
    IGUIElement* m_parent = nullptr;
    core::rect<std::int32_t> m_relativeRect;
    core::rect<std::int32_t> m_absoluteRect;
    core::rect<std::int32_t> m_absoluteClippingRect;
    core::rect<std::int32_t> m_desiredRect;
    core::rect<std::int32_t> m_lastParentRect;
    float m_scaleLeft = 0.0f;
    float m_scaleTop = 0.0f;
    float m_scaleRight = 0.0f;
    float m_scaleBottom = 0.0f;
    core::dimension2d<std::int32_t> m_maxSize{0, 0};
    core::dimension2d<std::int32_t> m_minSize{1, 1};
    bool m_isVisible = true;
    bool m_isEnabled = true;
    bool m_isSubElement = false;
    bool m_noClip = false;
    bool m_ignoreAllClipping = false;
    core::stringw m_text;
    core::stringw m_toolTipText;
    std::int32_t m_id;
    bool m_isTabStop = false;
    std::int32_t m_tabOrder = -1;
    bool m_isTabGroup = false;
    EGUI_ALIGNMENT m_alignLeft = EGUIA_UPPERLEFT;
    EGUI_ALIGNMENT m_alignRight = EGUIA_UPPERLEFT;
    EGUI_ALIGNMENT m_alignTop = EGUIA_UPPERLEFT;
    EGUI_ALIGNMENT m_alignBottom = EGUIA_UPPERLEFT;
    IGUIEnvironment* m_environment;
    EGUI_ELEMENT_TYPE m_type;
};

} // namespace travik::gui
