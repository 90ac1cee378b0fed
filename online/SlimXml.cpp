/*
 * Parses XML text into an owned tree of nodes, searches that tree and writes it back as indented
 * text. loadFromMemory empties the document, turns away some inputs by their first bytes and hands
 * the rest to parse, which takes labels one by one from findLabel, has parseLabel fill in each new
 * element, and tracks the innermost open element and its depth. Nodes and attributes draw their
 * memory from per-thread pools, while teardown and writing use explicit stacks in place of
 * recursion. The UTF-8 and UTF-16 helpers at the end work on plain buffers, apart from the tree.
 */
#include "online/SlimXml.h"

#include <cstring>
#include <vector>

namespace slim {

namespace {
// Children are destroyed without recursion: a hostile feed nested a million
// levels deep must not exhaust the stack on its way out.
void DestroyIteratively(NodeList& children)
{
    std::vector<std::unique_ptr<XmlNode>> pending;
    for (auto& child : children)
        pending.push_back(std::move(child));
    children.clear();
    while (!pending.empty()) {
        std::unique_ptr<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        // The children move to pending before node goes out of scope, so the destructor that then
        // runs meets an empty list and goes no deeper.
        auto& grand = const_cast<NodeList&>(node->children());
        for (auto& child : grand)
            pending.push_back(std::move(child));
        grand.clear();
    }
}

// A null wanted name counts as the empty name and so matches unnamed nodes; the length test comes
// first so that memcmp is not given a null pointer.
bool SameName(const std::string& name, const char* wanted)
{
    const size_t length = wanted ? std::strlen(wanted) : 0;
    return name.size() == length && (length == 0 || std::memcmp(name.data(), wanted, length) == 0);
}
// A free list of blocks of one size, per thread; at most kKept blocks are
// kept for reuse, the rest go back to the general allocator.
template <std::size_t Size> class BlockPool
{
public:
    static constexpr std::size_t kKept = 1 << 14;
    ~BlockPool()
    {
        while (m_free) {
            Block* next = m_free->next;
            ::operator delete(m_free);
            m_free = next;
        }
    }
    void* Take()
    {
        if (!m_free)
            return ::operator new(Size);
        Block* block = m_free;
        m_free = block->next;
        --m_count;
        return block;
    }
    void Give(void* memory)
    {
        // The cap of 16384 blocks limits what one pool holds on to after a large tree is freed.
        if (m_count >= kKept) {
            ::operator delete(memory);
            return;
        }
        // A free block stores the list link in its own first bytes, so the list needs no extra
        // memory; the static_assert below makes sure that the link fits.
        Block* block = static_cast<Block*>(memory);
        block->next = m_free;
        m_free = block;
        ++m_count;
    }

private:
    struct Block
    {
        Block* next;
    };
    static_assert(Size >= sizeof(Block));
    Block* m_free = nullptr;
    std::size_t m_count = 0;
};

// Under AddressSanitizer every block goes back to the general allocator, so
// that a use after free is still caught.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLIM_NO_POOL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SLIM_NO_POOL 1
#endif
#ifdef SLIM_NO_POOL
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

// Being thread_local, the pool needs no lock. A block freed on another thread joins that thread's
// pool, which works because all blocks come from the same general allocator.
template <std::size_t Size> BlockPool<Size>& Pool()
{
    thread_local BlockPool<Size> pool;
    return pool;
}

// A block of T from the pool (T's own size only; a derived class's larger
// objects come from the general allocator).
template <typename T> void* PooledNew(std::size_t size)
{
    return kPooled && size == sizeof(T) ? Pool<sizeof(T)>().Take() : ::operator new(size);
}

template <typename T> void PooledDelete(void* block, std::size_t size)
{
    // This test must mirror the one in PooledNew: a block of another size given to the pool would
    // later be handed out by Take as if it had Size bytes.
    if (kPooled && size == sizeof(T))
        Pool<sizeof(T)>().Give(block);
    else
        ::operator delete(block);
}
} // namespace

void* XmlAttribute::operator new(std::size_t size) { return PooledNew<XmlAttribute>(size); }

void XmlAttribute::operator delete(void* block, std::size_t size) { PooledDelete<XmlAttribute>(block, size); }

void* XmlNode::operator new(std::size_t size) { return PooledNew<XmlNode>(size); }

void XmlNode::operator delete(void* block, std::size_t size) { PooledDelete<XmlNode>(block, size); }

XmlNode::~XmlNode() { DestroyIteratively(m_children); }

void XmlNode::clearChild() { DestroyIteratively(m_children); }

XmlNode* XmlNode::addChild(const char* name, NodeType type)
{
    // Only elements and comments can be children; any other type gives null and leaves the tree
    // unchanged.
    if (type != ELEMENT && type != COMMENT)
        return nullptr;
    auto node = std::make_unique<XmlNode>(type, this);
    node->m_name = name ? name : "";
    m_children.push_back(std::move(node));
    // The pointer stays good when m_children grows, since the vector moves the owning pointers and
    // not the nodes. It ends with clearChild or the parent's destruction.
    return m_children.back().get();
}

XmlAttribute* XmlNode::addAttribute(const char* name, const char* value)
{
    auto attribute = std::make_unique<XmlAttribute>();
    attribute->setName(name ? name : "");
    attribute->setValue(value ? value : "");
    m_attributes.push_back(std::move(attribute));
    return m_attributes.back().get();
}

const XmlNode* XmlNode::findChild(const char* name) const
{
    for (const auto& child : m_children)
        if (SameName(child->m_name, name))
            return child.get();
    return nullptr;
}

const XmlNode* XmlNode::findFirstChild(const char* name, NodeIterator& iter) const
{
    // iter is left on the match, which is where findNextChild resumes. Adding or clearing children
    // between the two calls invalidates it.
    for (iter = m_children.begin(); iter != m_children.end(); ++iter)
        if (SameName((*iter)->m_name, name))
            return iter->get();
    return nullptr;
}

const XmlNode* XmlNode::findNextChild(const char* name, NodeIterator& iter) const
{
    // After a failed search iter stands at the end, and advancing it from there would be
    // undefined, so repeated calls keep returning null.
    if (iter == m_children.end())
        return nullptr;
    for (++iter; iter != m_children.end(); ++iter)
        if (SameName((*iter)->m_name, name))
            return iter->get();
    return nullptr;
}

const XmlAttribute* XmlNode::findAttribute(const char* name) const
{
    for (const auto& attribute : m_attributes)
        if (SameName(attribute->getName(), name))
            return attribute.get();
    return nullptr;
}

void XmlNode::writeNode(std::string& out, int indent) const
{
    // With an indent of -1 the node itself is left out and its children are written at indent 0,
    // which suits a document that has no tag of its own.
    if (indent < 0) {
        writeChildNodes(out, indent);
        return;
    }
    // Depth-first with an explicit stack (no recursion on data depth): an
    // element with children is visited twice, to open and to close it.
    struct Step
    {
        const XmlNode* node;
        int indent;
        bool closing;
    };
    std::vector<Step> stack{{this, indent, false}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const XmlNode& n = *step.node;
        out.append(static_cast<size_t>(step.indent), '\t');
        if (step.closing) {
            out += "</" + n.m_name + ">\r\n";
            continue;
        }
        if (n.m_type == COMMENT) {
            out += "<!--" + n.m_name + "-->\r\n";
            continue;
        }
        out += "<" + n.m_name;
        for (const auto& attribute : n.m_attributes)
            out += " " + attribute->getName() + "=\"" + attribute->getValue() + "\"";
        // Children take precedence over a value: the text of an element that has both is not
        // written.
        if (!n.m_children.empty()) {
            out += ">\r\n";
            // The stack is last in, first out, so the closing step goes in first and the children
            // in reverse. For a node with children x and y the pops are x, y, then the closing
            // tag, with each child's whole subtree finished before the next.
            stack.push_back({&n, step.indent, true});
            for (auto it = n.m_children.rbegin(); it != n.m_children.rend(); ++it)
                stack.push_back({it->get(), step.indent + 1, false});
        } else if (!n.m_value.empty()) {
            out += ">" + n.m_value + "</" + n.m_name + ">\r\n";
        } else {
            out += "/>\r\n";
        }
    }
}

void XmlNode::writeChildNodes(std::string& out, int indent) const
{
    for (const auto& child : m_children)
        child->writeNode(out, indent + 1);
}

int XmlDocument::loadFromMemory(const char* text, unsigned size)
{
    clearChild();
    // The minimum of three bytes also covers the reads of b[0] to b[2] below.
    if (!text || size <= 2)
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    // Text that starts with a UTF-16 byte order mark of either order, or with the UTF-8 one, is
    // refused; the document has already been emptied by then.
    if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE) ||
        (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF))
        return 0;
    return parse(text, size);
}

int XmlDocument::findLabel(const char*& cursor, unsigned remaining, const char*& label, unsigned& length)
{
    const char* end = cursor + remaining;
    const char* open = static_cast<const char*>(std::memchr(cursor, '<', remaining));
    if (!open)
        return 0;
    label = open + 1;
    const size_t after = static_cast<size_t>(end - label);
    // Comments get their own search because their text may hold a '>', which would end an ordinary
    // label too early.
    if (after > 6 && label[0] == '!' && label[1] == '-' && label[2] == '-') {
        // "-->" searched from the label's fourth byte.
        for (const char* p = label + 3; p + 3 <= end; ++p) {
            if (p[0] == '-' && p[1] == '-' && p[2] == '>') {
                // The length takes in the two closing dashes but not the '>'. For "<!--hi-->" the
                // label starts at '!', p is label + 5 and the length is 7; parse then takes 7 - 5
                // = 2 characters from label + 3, which is "hi".
                length = static_cast<unsigned>(p + 2 - label);
                cursor = p + 3;
                return 1;
            }
        }
        return 0;
    }
    const char* close = static_cast<const char*>(std::memchr(label, '>', after));
    if (!close)
        return 0;
    length = static_cast<unsigned>(close - label);
    cursor = close + 1;
    return length != 0 ? 1 : 0;
}

void XmlDocument::parseLabel(XmlNode* node, const char* label, unsigned length)
{
    const char* end = label + length;
    const char* p = label;
    while (p < end && *p != ' ' && *p != '/' && *p != '>')
        ++p;
    node->setName(std::string(label, p));
    // A name ended by '/' or by the end of the label has no attributes after it.
    if (p >= end || *p != ' ')
        return;
    while (p < end) {
        while (p < end && *p == ' ')
            ++p;
        const char* nameStart = p;
        while (p < end && *p != ' ' && *p != '=' && *p != '/' && *p != '>')
            ++p;
        const std::string name(nameStart, p);
        // The value is whatever lies between the next two quotes, so spaces around '=' do no harm.
        // In a label such as img src="a" / the pass after the attribute finds no further quote and
        // returns, which also disposes of the closing slash.
        const char* q1 = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (!q1)
            return;
        const char* q2 = static_cast<const char*>(std::memchr(q1 + 1, '"', static_cast<size_t>(end - q1 - 1)));
        if (!q2)
            return;
        node->addAttribute(name.c_str(), std::string(q1 + 1, q2).c_str());
        p = q2 + 1;
    }
}

// Adds to the children already present; loadFromMemory is the one that clears first. Nodes made
// before a failure stay in the tree, so the result has to be checked before the tree is used.
int XmlDocument::parse(const char* text, unsigned size)
{
    if (!text)
        return 0;
    XmlNode* current = this;
    unsigned depth = 0;
    const char* cursor = text;
    const char* end = text + size;
    while (cursor < end) {
        // Remembers where the text after the last label begins. For "<a>hi</a>" it points at 'h'
        // when "/a" is found, and label - 1 is the '<', so the value becomes "hi".
        const char* previous = cursor;
        const char* label = nullptr;
        unsigned length = 0;
        if (!findLabel(cursor, static_cast<unsigned>(end - cursor), label, length))
            break;
        switch (label[0]) {
        case '/':
            // At depth 0 current is the document, whose parent is null, so a stray closing label
            // must stop here before current is replaced.
            if (depth == 0)
                return 0;
            if (current->getType() == ELEMENT && current->children().empty())
                current->setValue(std::string(previous, label - 1));
            current = current->getParent();
            --depth;
            break;
        case '?':
            break;
        case '!':
            // The marks "!--" and "--" take five characters; with fewer, the unsigned length - 5
            // below would wrap.
            if (length < 5)
                return 0;
            current->addChild(std::string(label + 3, length - 5).c_str(), COMMENT);
            break;
        default: {
            XmlNode* element = current->addChild(nullptr, ELEMENT);
            parseLabel(element, label, length);
            // findLabel reports success only for a length of at least 1, so the last character
            // exists. A '/' there marks an element that closes itself: current and depth stay as
            // they are.
            if (label[length - 1] != '/') {
                current = element;
                ++depth;
            }
            break;
        }
        }
    }
    return depth == 0 ? 1 : 0;
}

// Returns the number of units written and adds no terminator. It stops early when the target is
// full, when a sequence is cut off by the end of the source, or at a lead byte that is not of the
// one, two or three byte form.
unsigned utf8toutf16(const unsigned char* source, unsigned size, char16_t* target, unsigned capacity)
{
    unsigned read = 0;
    unsigned written = 0;
    while (read < size && written < capacity) {
        const unsigned char lead = source[read];
        if (lead < 0x80) {
            target[written++] = lead;
            read += 1;
        } else if ((lead & 0xE0) == 0xC0 && read + 1 < size) {
            // The lead gives the upper five bits and the next byte the lower six: C3 A9 becomes
            // 0xC0 | 0x29 = 0xE9.
            target[written++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (source[read + 1] & 0x3F));
            read += 2;
        } else if ((lead & 0xF0) == 0xE0 && read + 2 < size) {
            target[written++] = static_cast<char16_t>(((lead & 0x0F) << 12) | ((source[read + 1] & 0x3F) << 6) |
                                                      (source[read + 2] & 0x3F));
            read += 3;
        } else {
            break;
        }
    }
    return written;
}

// Returns the number of bytes written, without a terminator. Room for the whole sequence is
// checked before its first byte goes out, so a full target ends on a complete sequence.
unsigned utf16toutf8(const char16_t* source, unsigned count, unsigned char* target, unsigned capacity)
{
    unsigned written = 0;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned unit = source[i];
        if (unit < 0x80) {
            if (written + 1 > capacity)
                break;
            target[written++] = static_cast<unsigned char>(unit);
        } else if (unit < 0x800) {
            if (written + 2 > capacity)
                break;
            target[written++] = static_cast<unsigned char>(0xC0 | (unit >> 6));
            target[written++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        } else {
            if (written + 3 > capacity)
                break;
            // Four, six and six bits: 0x20AC becomes E2 82 AC.
            target[written++] = static_cast<unsigned char>(0xE0 | (unit >> 12));
            target[written++] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
            target[written++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        }
    }
    return written;
}

// Checks lead bytes and the count and form of the bytes that follow them, not the code points they
// encode. Empty input and plain ASCII both give 1.
int detectUtf8(const unsigned char* bytes, unsigned size)
{
    unsigned i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        unsigned more = 0;
        if (lead < 0x80)
            more = 0;
        else if ((lead & 0xF0) == 0xE0)
            more = 2;
        else if ((lead & 0xE0) == 0xC0)
            more = 1;
        else if ((lead & 0xF8) == 0xF0)
            more = 3;
        else
            return 0;
        // Tested before the following bytes are read; i is below size here, so the unsigned
        // subtraction cannot wrap.
        if (size - i - 1 < more)
            return 0;
        for (unsigned k = 1; k <= more; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return 0;
        i += more + 1;
    }
    return 1;
}

} // namespace slim
