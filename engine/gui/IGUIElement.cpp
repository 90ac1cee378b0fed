/*
 * Implements the GUI's element tree: ownership, geometry, event passing, hit testing, tab order
 * and attribute storage. A parent holds a reference on its children, which point back with a plain
 * pointer. Geometry flows downwards: the desired rectangle follows the parent's size by alignment,
 * size limits turn it into the relative rectangle, and the parent's position and clipping give the
 * absolute ones. Unhandled events flow upwards through the parents. The child list is also the
 * stacking order, drawn front to back of the list and hit tested from its end.
 */
#include "engine/gui/IGUIElement.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace travik::gui
{

// The entries stand in the order of the enum, 0 for "button" to 21 for "window"; a new kind has to
// go into the same place in both.
const char* const GUIElementTypeNames[EGUIET_COUNT + 1] = {
    "button",      "checkBox", "comboBox",    "contextMenu", "menu",      "editBox",
    "fileOpenDialog", "colorSelectDialog", "inOutFader", "image", "listBox", "meshViewer",
    "messageBox",  "modalScreen", "scrollBar", "spinBox",     "staticText", "tab",
    "tabControl",  "table",    "toolBar",     "window",      nullptr};

const char* const GUIAlignmentNames[5] = {"upperLeft", "lowerRight", "center", "scale", nullptr};

namespace
{

// One edge moved by its alignment for a change d of the parent's size, or
// set from the scale base and the edge's fraction.
std::int32_t alignedEdge(std::int32_t edge, EGUI_ALIGNMENT alignment, std::int32_t d, float base, float fraction)
{
    switch (alignment)
    {
    case EGUIA_LOWERRIGHT:
        return edge + d;
    case EGUIA_CENTER:
        // Integer division drops the odd unit: a parent that grows by 5 moves the edge by 2.
        return edge + d / 2;
    case EGUIA_SCALE:
    {
        // Fractions come from rectangles that files choose; a product outside
        // the int range (or not a number) would make the conversion undefined.
        const double product = static_cast<double>(base * fraction);
        // Written as a negated comparison so that a product that is not a number, for which every
        // ordering test is false, also ends up here and gives 0.
        if (!(product > -2147483648.0))
        {
            return product != product ? 0 : INT32_MIN;
        }
        return product < 2147483647.0 ? static_cast<std::int32_t>(product) : INT32_MAX;
    }
    default:
        return edge;
    }
}

// Files may hold any int; geometry stays well inside the int range so that
// no sum or difference of edges overflows.
constexpr std::int32_t MaxCoordinate = 1 << 24;

// For example, 2000000000 becomes 16777216, so two limited edges are at most 33554432 apart.
std::int32_t limited(std::int32_t value)
{
    return std::clamp(value, -MaxCoordinate, MaxCoordinate);
}

} // namespace

// The rectangle is relative to the parent. With a parent at (100, 50), a rectangle from (10, 10)
// to (60, 30) becomes (110, 60) to (160, 80) on the screen. Without a parent the coordinates are
// taken as absolute.
IGUIElement::IGUIElement(EGUI_ELEMENT_TYPE type, IGUIEnvironment* environment, IGUIElement* parent,
                         std::int32_t id, const core::rect<std::int32_t>& rectangle)
    : m_relativeRect(rectangle), m_absoluteRect(rectangle), m_absoluteClippingRect(rectangle),
      m_desiredRect(rectangle), m_id(id), m_environment(environment), m_type(type)
{
    if (parent != nullptr)
    {
        parent->addChild(this);
    }
    if (m_parent != nullptr)
    {
        // Remembered so that the first recalculation finds no change of the parent's size and
        // leaves the edges alone.
        m_lastParentRect = m_parent->getAbsolutePosition();
        m_absoluteRect = m_absoluteRect + m_lastParentRect.getUpperLeft();
        m_absoluteClippingRect = m_absoluteRect;
        m_absoluteClippingRect.clipAgainst(m_parent->getAbsoluteClippingRect());
    }
}

// Children that only this element holds give their own children to the
// walk before they go, so that releasing a deep tree never recurses.
IGUIElement::~IGUIElement()
{
    std::vector<IGUIElement*> pending(m_children.begin(), m_children.end());
    m_children.clear();
    while (!pending.empty())
    {
        IGUIElement* child = pending.back();
        pending.pop_back();
        // Cleared before the drop, because a child that others still hold outlives this parent.
        child->m_parent = nullptr;
        // A count of 1 means that the drop below destroys the child. Its list is emptied after
        // copying, so the references pass to pending and the child's own destructor finds nothing
        // left to release.
        if (child->getReferenceCount() == 1)
        {
            pending.insert(pending.end(), child->m_children.begin(), child->m_children.end());
            child->m_children.clear();
        }
        child->drop();
    }
}

// The default handler uses nothing itself; an event that no ancestor handles ends at the root with
// false.
bool IGUIElement::OnEvent(const SEvent& event)
{
    return m_parent != nullptr ? m_parent->OnEvent(event) : false;
}

void IGUIElement::updateAbsolutePosition()
{
    // The element comes before its children, since they read its new absolute and clipping
    // rectangles.
    recalculateAbsolutePosition();
    for (IGUIElement* child : m_children)
    {
        child->updateAbsolutePosition();
    }
}

void IGUIElement::recalculateAbsolutePosition()
{
    core::rect<std::int32_t> parentRect;
    core::rect<std::int32_t> clip;
    if (m_parent != nullptr)
    {
        parentRect = m_parent->getAbsolutePosition();
        clip = m_parent->getAbsoluteClippingRect();
        // An element with this flag is clipped by the root's area instead of its parent's, so it
        // may reach beyond its parent.
        if (m_noClip)
        {
            const IGUIElement* top = this;
            while (top->m_parent != nullptr)
            {
                top = top->m_parent;
            }
            clip = top->getAbsoluteClippingRect();
        }
    }

    // The change of size since the last calculation, not since creation. If the parent's width
    // goes from 200 to 260, a lower-right edge at 150 moves to 210, a centred one to 180, and an
    // upper-left one stays.
    const std::int32_t dw = parentRect.getWidth() - m_lastParentRect.getWidth();
    const std::int32_t dh = parentRect.getHeight() - m_lastParentRect.getHeight();
    // Scale edges are computed from the parent's whole width rather than from the change: the
    // fraction 0.25 of 260 gives 65.
    const float sx = m_alignLeft == EGUIA_SCALE || m_alignRight == EGUIA_SCALE
                         ? static_cast<float>(parentRect.getWidth())
                         : 0.0f;
    const float sy = m_alignTop == EGUIA_SCALE || m_alignBottom == EGUIA_SCALE
                         ? static_cast<float>(parentRect.getHeight())
                         : 0.0f;

    // The moved edges are stored back into the desired rectangle, so later changes add to them.
    // Size limits are left out of it: with a desired width of 50 and a minimum of 80 the element
    // is shown 80 wide, while 50 stays the wish.
    m_desiredRect.x0 = alignedEdge(m_desiredRect.x0, m_alignLeft, dw, sx, m_scaleLeft);
    m_desiredRect.x1 = alignedEdge(m_desiredRect.x1, m_alignRight, dw, sx, m_scaleRight);
    m_desiredRect.y0 = alignedEdge(m_desiredRect.y0, m_alignTop, dh, sy, m_scaleTop);
    m_desiredRect.y1 = alignedEdge(m_desiredRect.y1, m_alignBottom, dh, sy, m_scaleBottom);

    m_relativeRect = m_desiredRect;
    const std::int32_t w = m_relativeRect.getWidth();
    const std::int32_t h = m_relativeRect.getHeight();
    if (m_minSize.width > w)
    {
        m_relativeRect.x1 = m_relativeRect.x0 + m_minSize.width;
    }
    if (m_minSize.height > h)
    {
        m_relativeRect.y1 = m_relativeRect.y0 + m_minSize.height;
    }
    // A maximum of 0 means no limit in that direction.
    if (m_maxSize.width != 0 && m_maxSize.width < w)
    {
        m_relativeRect.x1 = m_relativeRect.x0 + m_maxSize.width;
    }
    if (m_maxSize.height != 0 && m_maxSize.height < h)
    {
        m_relativeRect.y1 = m_relativeRect.y0 + m_maxSize.height;
    }
    m_relativeRect.repair();

    m_absoluteRect = m_relativeRect + parentRect.getUpperLeft();
    if (m_parent == nullptr)
    {
        // A root has nothing above it to clip against, so its own rectangle is the limit for the
        // tree.
        clip = m_absoluteRect;
    }
    m_absoluteClippingRect = m_absoluteRect;
    if (!m_ignoreAllClipping)
    {
        m_absoluteClippingRect.clipAgainst(clip);
    }
    // Stored last, after the differences were taken; otherwise the next call would apply the same
    // resize again.
    m_lastParentRect = parentRect;
}

// Tests the clipped rectangle, so parts cut off by an ancestor do not react to the mouse.
bool IGUIElement::isPointInside(const core::position2d<std::int32_t>& point) const
{
    return m_absoluteClippingRect.isPointInside(point);
}

// Takes the child from its former parent, if any, and puts it on top of its new siblings. The
// absolute rectangles are not recomputed here; that waits for the next updateAbsolutePosition.
void IGUIElement::addChild(IGUIElement* child)
{
    if (child == nullptr)
    {
        return;
    }
    // Grabbed before the removal, because the former parent's reference may be the last one.
    child->grab();
    child->remove();
    // The new parent's size becomes the base for alignment, so a difference in size between the
    // old and new parent does not count as a resize.
    child->m_lastParentRect = getAbsolutePosition();
    child->m_parent = this;
    m_children.push_back(child);
}

// Ignores an element that is not a direct child. The drop may destroy the child, so a caller that
// goes on using it needs a reference of its own.
void IGUIElement::removeChild(IGUIElement* child)
{
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end())
    {
        return;
    }
    m_children.erase(found);
    child->m_parent = nullptr;
    child->drop();
}

// Returns what the parent's handler answers, or false without a parent. That handler may remove
// this element, so code that continues afterwards should keep it alive, for instance with
// CElementHold.
bool IGUIElement::postToParent(EGUI_EVENT_TYPE type)
{
    if (m_parent == nullptr)
    {
        return false;
    }
    SEvent event{};
    event.EventType = EET_GUI_EVENT;
    event.GUIEvent.Caller = this;
    event.GUIEvent.Element = nullptr;
    event.GUIEvent.EventType = type;
    return m_parent->OnEvent(event);
}

void IGUIElement::remove()
{
    if (m_parent != nullptr)
    {
        m_parent->removeChild(this);
    }
}

void IGUIElement::draw()
{
    if (!m_isVisible)
    {
        return;
    }
    // Stepped past before the child draws: a widget that reports a change
    // while drawing (a scroll bar's track repeat) may be removed by its
    // parent's handler.
    for (auto it = m_children.begin(); it != m_children.end();)
    {
        IGUIElement* child = *it++;
        child->draw();
    }
}

// A hidden element keeps the call from its whole subtree, as in draw.
void IGUIElement::OnPostRender(std::uint32_t timeMs)
{
    if (!m_isVisible)
    {
        return;
    }
    for (IGUIElement* child : m_children)
    {
        child->OnPostRender(timeMs);
    }
}

// Turns scale edges into fractions of the parent's size: x0 at 50 in a parent 200 wide gives 0.25,
// which becomes 75 when the parent is 300 wide. Other edges, and elements without a parent, keep
// their stored fractions.
void IGUIElement::updateScaleFractions(const core::rect<std::int32_t>& rectangle)
{
    if (m_parent == nullptr)
    {
        return;
    }
    const core::rect<std::int32_t>& parentRect = m_parent->getAbsolutePosition();
    const float width = static_cast<float>(parentRect.getWidth());
    const float height = static_cast<float>(parentRect.getHeight());
    // A parent without width or height gives every scale edge the fraction 0.
    const auto fraction = [](std::int32_t edge, float size) {
        return size != 0.0f ? static_cast<float>(edge) / size : 0.0f;
    };
    if (m_alignLeft == EGUIA_SCALE)
    {
        m_scaleLeft = fraction(rectangle.x0, width);
    }
    if (m_alignRight == EGUIA_SCALE)
    {
        m_scaleRight = fraction(rectangle.x1, width);
    }
    if (m_alignTop == EGUIA_SCALE)
    {
        m_scaleTop = fraction(rectangle.y0, height);
    }
    if (m_alignBottom == EGUIA_SCALE)
    {
        m_scaleBottom = fraction(rectangle.y1, height);
    }
}

void IGUIElement::move(core::position2d<std::int32_t> offset)
{
    m_desiredRect = m_desiredRect + offset;
    // Needed before the update, which computes scale edges from their fractions and would
    // otherwise put them back where they were.
    updateScaleFractions(m_desiredRect);
    updateAbsolutePosition();
}

void IGUIElement::setRelativePosition(const core::rect<std::int32_t>& rectangle)
{
    updateScaleFractions(rectangle);
    m_desiredRect = rectangle;
    updateAbsolutePosition();
}

void IGUIElement::setMaxSize(core::dimension2d<std::int32_t> size)
{
    m_maxSize = size;
    updateAbsolutePosition();
}

// The floor of 1 gives even an empty rectangle one unit in each direction.
void IGUIElement::setMinSize(core::dimension2d<std::int32_t> size)
{
    m_minSize = {std::max(size.width, 1), std::max(size.height, 1)};
    updateAbsolutePosition();
}

// Moves nothing by itself; the new alignment takes effect at the next position update. The
// fractions come after the assignments because they are computed just for edges already marked as
// scaled.
void IGUIElement::setAlignment(EGUI_ALIGNMENT left, EGUI_ALIGNMENT right, EGUI_ALIGNMENT top,
                               EGUI_ALIGNMENT bottom)
{
    m_alignLeft = left;
    m_alignRight = right;
    m_alignTop = top;
    m_alignBottom = bottom;
    updateScaleFractions(m_desiredRect);
}

// Only direct children can be raised; for others the answer is false. Splicing relinks the list
// node, so the reference count stays as it is.
bool IGUIElement::bringToFront(IGUIElement* child)
{
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end())
    {
        return false;
    }
    m_children.splice(m_children.end(), m_children, found);
    return true;
}

// This element is not tested itself. When an id occurs more than once, the first in list order
// wins, with a child's subtree searched before its next sibling.
IGUIElement* IGUIElement::getElementFromId(std::int32_t id, bool searchChildren) const
{
    // Pre-order over the subtree (or the children alone), without recursion.
    std::vector<std::pair<ElementList::const_iterator, ElementList::const_iterator>> stack;
    stack.emplace_back(m_children.begin(), m_children.end());
    while (!stack.empty())
    {
        auto& [at, end] = stack.back();
        if (at == end)
        {
            stack.pop_back();
            continue;
        }
        IGUIElement* child = *at;
        // Advanced before the push below, which may reallocate the stack and leave at and end
        // dangling.
        ++at;
        if (child->getID() == id)
        {
            return child;
        }
        if (searchChildren)
        {
            stack.emplace_back(child->m_children.begin(), child->m_children.end());
        }
    }
    return nullptr;
}

// The range check matters for EGUIET_ELEMENT: its value 23 lies past the table's null entry at 22,
// so it gets the empty name.
const char* IGUIElement::getTypeName() const
{
    return m_type >= 0 && m_type < EGUIET_COUNT ? GUIElementTypeNames[m_type] : "";
}

// Visits children from last to first and an element after its children, so the topmost hit wins.
// Since a parent's area is not tested before descending, a child reaching beyond its parent can
// still be found. Hidden elements are skipped with their subtrees.
IGUIElement* IGUIElement::getElementFromPoint(const core::position2d<std::int32_t>& point)
{
    if (!isVisible())
    {
        return nullptr;
    }
    struct SFrame
    {
        IGUIElement* element;
        ElementList::reverse_iterator next;
    };
    std::vector<SFrame> stack{{this, m_children.rbegin()}};
    while (!stack.empty())
    {
        SFrame& frame = stack.back();
        if (frame.next != frame.element->m_children.rend())
        {
            IGUIElement* child = *frame.next;
            // Stepped before the push, after which frame may no longer be valid.
            ++frame.next;
            if (child->isVisible())
            {
                stack.push_back({child, child->m_children.rbegin()});
            }
            continue;
        }
        IGUIElement* element = frame.element;
        stack.pop_back();
        if (element->isPointInside(point))
        {
            return element;
        }
    }
    return nullptr;
}

// Returns true on finding the order directly next to startOrder. Otherwise closest holds the
// nearest order beyond it and first the one to wrap around to. With orders 1, 4 and 7 and a start
// of 4, going forward gives closest 7 and first 1, and going in reverse gives closest 1 and first
// 7. Callers set both pointers to null beforehand, since existing values take part in the
// comparison.
bool IGUIElement::getNextElement(std::int32_t startOrder, bool reverse, bool group, IGUIElement*& first,
                                 IGUIElement*& closest, bool includeInvisible) const
{
    std::int32_t wanted = reverse ? startOrder - 1 : startOrder + 1;
    // A reverse search from -1 has no order in front of it. Non-negative orders cannot be below -1
    // either, so closest stays unset and first collects the highest order, which setTabOrder
    // relies on.
    if (wanted == -2)
    {
        wanted = 1073741824;
    }
    std::vector<std::pair<ElementList::const_iterator, ElementList::const_iterator>> stack;
    stack.emplace_back(m_children.begin(), m_children.end());
    while (!stack.empty())
    {
        auto& [at, end] = stack.back();
        if (at == end)
        {
            stack.pop_back();
            continue;
        }
        IGUIElement* child = *at;
        ++at;
        const bool topLevel = stack.size() == 1;
        // A skipped child takes its subtree with it. Nested tab groups are left out unless groups
        // are searched, because their contents are ordered separately; includeInvisible admits
        // hidden direct children but no deeper ones.
        if ((!child->isVisible() && !(includeInvisible && topLevel)) || (!group && child->isTabGroup()))
        {
            continue;
        }
        if (child->isTabStop() && child->isTabGroup() == group)
        {
            const std::int32_t order = child->getTabOrder();
            if (order == wanted)
            {
                closest = child;
                return true;
            }
            if (closest == nullptr)
            {
                if (reverse ? order < startOrder : order > startOrder)
                {
                    closest = child;
                }
            }
            else if (reverse ? closest->getTabOrder() < order && order < startOrder
                             : startOrder < order && order < closest->getTabOrder())
            {
                closest = child;
            }
            if (first == nullptr ||
                (reverse ? order > first->getTabOrder() : order < first->getTabOrder()))
            {
                first = child;
            }
        }
        stack.emplace_back(child->m_children.begin(), child->m_children.end());
    }
    return false;
}

// The search starts with the element itself and gives null when no ancestor is a group.
IGUIElement* IGUIElement::getTabGroup()
{
    IGUIElement* element = this;
    while (element != nullptr && !element->isTabGroup())
    {
        element = element->m_parent;
    }
    return element;
}

// A negative index asks for a place at the end: with orders 0, 1 and 4 in use the element gets 5.
// A plain element is numbered within its nearest tab group, a group among the groups of the whole
// tree.
void IGUIElement::setTabOrder(std::int32_t index)
{
    if (index >= 0)
    {
        m_tabOrder = index;
        return;
    }
    // Reset before the search, which may meet this element too and would count its old order.
    m_tabOrder = 0;
    IGUIElement* root = nullptr;
    if (!m_isTabGroup)
    {
        root = m_parent != nullptr ? m_parent->getTabGroup() : nullptr;
    }
    else if (m_parent != nullptr)
    {
        root = m_parent;
        while (root->m_parent != nullptr)
        {
            root = root->m_parent;
        }
    }
    if (root == nullptr)
    {
        return;
    }
    IGUIElement* first = nullptr;
    IGUIElement* closest = nullptr;
    root->getNextElement(-1, true, m_isTabGroup, first, closest, true);
    if (first != nullptr)
    {
        m_tabOrder = first->getTabOrder() + 1;
    }
}

void IGUIElement::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addInt("Id", m_id, false);
    out->addString("Name", m_name.c_str(), false);
    out->addString("Caption", getText(), false);
    // Stores the wish before size limits, so that a limited size is not read back as the desired
    // one.
    out->addRect("Rect", m_desiredRect, false);
    out->addPosition2d("MinSize", core::position2d<std::int32_t>(m_minSize.width, m_minSize.height), false);
    out->addPosition2d("MaxSize", core::position2d<std::int32_t>(m_maxSize.width, m_maxSize.height), false);
    out->addBool("NoClip", m_noClip, false);
    out->addBool("IgnoreAllClipping", m_ignoreAllClipping, false);
    out->addEnum("LeftAlign", m_alignLeft, GUIAlignmentNames, false);
    out->addEnum("RightAlign", m_alignRight, GUIAlignmentNames, false);
    out->addEnum("TopAlign", m_alignTop, GUIAlignmentNames, false);
    out->addEnum("BottomAlign", m_alignBottom, GUIAlignmentNames, false);
    out->addBool("Visible", m_isVisible, false);
    out->addBool("Enabled", m_isEnabled, false);
    out->addBool("TabStop", m_isTabStop, false);
    out->addBool("TabGroup", m_isTabGroup, false);
    out->addInt("TabOrder", m_tabOrder, false);
}

void IGUIElement::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    setID(in->getInt("Id"));
    setName(in->getString("Name").c_str());
    setText(in->getStringW("Caption").c_str());
    setVisible(in->getBool("Visible"));
    setEnabled(in->getBool("Enabled"));
    m_isTabStop = in->getBool("TabStop");
    m_isTabGroup = in->getBool("TabGroup");
    // Assigned directly, because setTabOrder would replace a negative value with a computed order.
    m_tabOrder = in->getInt("TabOrder");
    const core::position2d<std::int32_t> maxSize = in->getPosition2d("MaxSize");
    setMaxSize({std::clamp(maxSize.x, 0, MaxCoordinate), std::clamp(maxSize.y, 0, MaxCoordinate)});
    const core::position2d<std::int32_t> minSize = in->getPosition2d("MinSize");
    // The lower bound is left to setMinSize, which raises anything below 1.
    setMinSize({std::min(minSize.x, MaxCoordinate), std::min(minSize.y, MaxCoordinate)});
    m_noClip = in->getBool("NoClip");
    m_ignoreAllClipping = in->getBool("IgnoreAllClipping");
    // An alignment the list does not name keeps the edge where it is.
    const auto alignment = [in](const char* name) {
        const std::int32_t value = in->getEnum(name, GUIAlignmentNames);
        return value < 0 ? EGUIA_UPPERLEFT : static_cast<EGUI_ALIGNMENT>(value);
    };
    setAlignment(alignment("LeftAlign"), alignment("RightAlign"), alignment("TopAlign"), alignment("BottomAlign"));
    const core::rect<std::int32_t> rect = in->getRect("Rect");
    // Comes after the alignments, because the scale fractions are computed from this rectangle for
    // the edges they mark.
    setRelativePosition({limited(rect.x0), limited(rect.y0), limited(rect.x1), limited(rect.y1)});
}

} // namespace travik::gui
