// A small, tolerant XML reader and writer for the news feeds: elements with
// double-quoted attributes, the text of leaf elements, comments; declarations
// are skipped, entities stay as written, and the one structural check is that
// every opened element is closed. Nodes own their attributes and children.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace slim {

enum NodeType
{
    DOCUMENT = 0,
    ELEMENT = 1,
    COMMENT = 2,
};

enum Encode
{
    ANSI = 0,
    UTF8 = 1,
    UTF16 = 2,
};

class XmlBase
{
public:
    const std::string& getName() const { return m_name; }
    const std::string& getValue() const { return m_value; }
    void setName(std::string name) { m_name = std::move(name); }
    void setValue(std::string value) { m_value = std::move(value); }

protected:
    std::string m_name;
    std::string m_value;
};

// Nodes and attributes come from a per-thread free list of their size: a
// feed makes and frees thousands of them, and the general allocator's cost
// per block was most of the reader's time.
class XmlAttribute : public XmlBase
{
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);
};

class XmlNode;
using NodeList = std::vector<std::unique_ptr<XmlNode>>;
using NodeIterator = NodeList::const_iterator;

class XmlNode : public XmlBase
{
public:
    XmlNode(NodeType type, XmlNode* parent) : m_type(type), m_parent(parent) {}
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);
    ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    NodeType getType() const { return m_type; }
    XmlNode* getParent() const { return m_parent; }
    const NodeList& children() const { return m_children; }
    const std::vector<std::unique_ptr<XmlAttribute>>& attributes() const { return m_attributes; }

    XmlNode* addChild(const char* name, NodeType type);
    XmlAttribute* addAttribute(const char* name, const char* value);
    const XmlNode* findChild(const char* name) const;
    const XmlNode* findFirstChild(const char* name, NodeIterator& iter) const;
    const XmlNode* findNextChild(const char* name, NodeIterator& iter) const;
    const XmlAttribute* findAttribute(const char* name) const;
    void clearAttribute() { m_attributes.clear(); }
    void clearChild();

    void writeNode(std::string& out, int indent) const;
    void writeChildNodes(std::string& out, int indent) const;

private:
    NodeType m_type;
    std::vector<std::unique_ptr<XmlAttribute>> m_attributes;
    XmlNode* m_parent;
    NodeList m_children;
};

class XmlDocument : public XmlNode
{
public:
    XmlDocument() : XmlNode(DOCUMENT, nullptr) {}

    int loadFromMemory(const char* text, unsigned size);
    int loadFromFile(const char*) { return 0; }
    int loadFromStream(void*) { return 0; }
    int save(const char*, Encode) const { return 1; }

    int parse(const char* text, unsigned size);
    // The next label after the cursor: 1 with its start and length and the
    // cursor just past it, 0 when there is none (or an empty '<>').
    static int findLabel(const char*& cursor, unsigned remaining, const char*& label, unsigned& length);
    static void parseLabel(XmlNode* node, const char* label, unsigned length);
};

unsigned utf8toutf16(const unsigned char* source, unsigned size, char16_t* target, unsigned capacity);
unsigned utf16toutf8(const char16_t* source, unsigned count, unsigned char* target, unsigned capacity);
int detectUtf8(const unsigned char* bytes, unsigned size);

} // namespace slim
