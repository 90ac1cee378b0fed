// The scene manager's registries by type name and its scene files.
#include "engine/core/Printer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/io/attributes/CXMLAttributesReader.h"
#include "engine/io/attributes/CXMLAttributesWriter.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/ISceneNodeFactory.h"
#include "engine/scene/ISceneUserDataSerializer.h"

#include <cwchar>
#include <vector>

namespace travik::scene
{
namespace
{

// These names are the file format: loadScene matches them and the save path writes them, so
// changing one makes that part of earlier files unreadable.
constexpr const wchar_t* SceneElement = L"travik_scene";
constexpr const wchar_t* NodeElement = L"node";
constexpr const wchar_t* AttributesElement = L"attributes";
constexpr const wchar_t* MaterialsElement = L"materials";
constexpr const wchar_t* AnimatorsElement = L"animators";
constexpr const wchar_t* UserDataElement = L"userData";

bool is(const wchar_t* name, const wchar_t* wanted)
{
    return name && std::wcscmp(name, wanted) == 0;
}

// A type name from the file; one with characters outside ASCII names no
// type rather than being narrowed into another one.
bool asciiTypeName(const wchar_t* text, core::stringc& out)
{
    // A null text gives an empty name and true. On a refusal the characters before the offending
    // one stay in out, where the caller's log message shows them.
    out.clear();
    for (; text && *text; ++text)
    {
        // Tested before the cast: 0x163, for instance, could otherwise narrow to 0x63, the letter
        // c.
        if (*text < 0x20 || *text > 0x7E)
        {
            return false;
        }
        out += static_cast<char>(*text);
    }
    return true;
}

// Reads the "attributes" element the reader stands on into a fresh list.
boost::intrusive_ptr<io::IAttributes> readAttributes(io::IXMLReader* reader, video::IVideoDriver* driver)
{
    boost::intrusive_ptr<io::IAttributes> attributes = adopt<io::IAttributes>(new io::CAttributes(driver));
    io::CXMLAttributesReader(reader, true).read(attributes.get());
    return attributes;
}

} // namespace

// Factories are asked from the back of the list, so the one further back wins when two know the
// same type name. A null parent means the root node, and null comes back when no factory makes the
// type.
ISceneNode* CSceneManager::addSceneNode(const char* typeName, ISceneNode* parent)
{
    if (!parent)
    {
        parent = getRootSceneNode();
    }
    for (auto factory = m_sceneNodeFactories.rbegin(); factory != m_sceneNodeFactories.rend(); ++factory)
    {
        if (ISceneNode* node = (*factory)->addSceneNode(typeName, parent))
        {
            return node;
        }
    }
    return nullptr;
}

IMeshSceneNode* CSceneManager::addMeshSceneNode(const char* typeName, ISceneNode* parent)
{
    ISceneNode* node = addSceneNode(typeName, parent);
    auto* mesh = dynamic_cast<IMeshSceneNode*>(node);
    // A node of another kind has already been made under the parent, so it is taken out again
    // before null is returned.
    if (node && !mesh)
    {
        node->remove();
    }
    return mesh;
}

const char* CSceneManager::getSceneNodeTypeName(E_SCENE_NODE_TYPE type) const
{
    for (auto factory = m_sceneNodeFactories.rbegin(); factory != m_sceneNodeFactories.rend(); ++factory)
    {
        if (const char* name = (*factory)->getCreateableSceneNodeTypeName(type))
        {
            return name;
        }
    }
    return nullptr;
}

// Unlike the node factories, these are asked from the front, the same order in which loadScene
// tries them.
const char* CSceneManager::getAnimatorTypeName(E_SCENE_NODE_ANIMATOR_TYPE type) const
{
    for (const auto& factory : m_animatorFactories)
    {
        if (const char* name = factory->getCreateableSceneNodeAnimatorTypeName(type))
        {
            return name;
        }
    }
    return nullptr;
}

// Opens the file, hands it to the overload below and drops it whatever the result, since that
// overload leaves the file's reference with its caller. A null name or a missing file system
// counts as a file that cannot be opened.
bool CSceneManager::loadScene(const char* fileName, ISceneUserDataSerializer* serializer)
{
    io::IReadFile* file = m_fileSystem && fileName ? m_fileSystem->createAndOpenFile(fileName) : nullptr;
    if (!file)
    {
        os::Printer::log("Unable to open scene file", fileName ? fileName : "", ELL_ERROR);
        return false;
    }
    const bool loaded = loadScene(file, serializer);
    file->drop();
    return loaded;
}

// The document is read in one pass with a stack of the open "node" and
// "travik_scene" elements, each standing for a node or for none: a file
// cannot nest deeper than memory allows.
bool CSceneManager::loadScene(io::IReadFile* file, ISceneUserDataSerializer* serializer)
{
    // The result is false only when there is no file or no reader for it; unknown node types and
    // elements are logged and passed over. Nodes are added under the current root, whose existing
    // children are not removed here.
    if (!file)
    {
        os::Printer::log("Unable to open scene file", ELL_ERROR);
        return false;
    }
    io::IXMLReader* created = m_fileSystem ? m_fileSystem->createXMLReader(file) : nullptr;
    if (!created)
    {
        os::Printer::log("Scene is not a valid XML file", file->getFileName(), ELL_ERROR);
        return false;
    }
    const boost::intrusive_ptr<io::IXMLReader> reader = adopt(created);
    // Each open node is held: the serializer may take one out of the scene
    // while its element is still being read.
    std::vector<boost::intrusive_ptr<ISceneNode>> open;
    // Skips to the end of the element of that name, handing each
    // "attributes" list inside it to the visitor.
    const auto readLists = [&](const wchar_t* element, auto visit) {
        // Running out of input ends the loop too. Lists are read even when the visitor ignores
        // them, which moves the reader past their content.
        while (reader->read())
        {
            const wchar_t* name = reader->getNodeName();
            if (reader->getNodeType() == io::EXNT_ELEMENT_END && is(name, element))
            {
                return;
            }
            if (reader->getNodeType() == io::EXNT_ELEMENT && is(name, AttributesElement))
            {
                visit(readAttributes(reader.get(), m_drawDriver));
            }
        }
    };
    while (reader->read())
    {
        const wchar_t* name = reader->getNodeName();
        if (reader->getNodeType() == io::EXNT_ELEMENT_END && (is(name, NodeElement) || is(name, SceneElement)))
        {
            // A closing tag with nothing open is ignored, because back() and pop_back() on an
            // empty vector are undefined.
            if (open.empty())
            {
                continue;
            }
            // The entry is popped before the callback, and the local reference keeps the node
            // alive through it. Because this happens at the closing tag, children are reported
            // before their parent: for a root holding A, which holds B, the order is B, A, root.
            const boost::intrusive_ptr<ISceneNode> node = std::move(open.back());
            open.pop_back();
            if (node && serializer)
            {
                serializer->nodeLoaded(node.get());
            }
            continue;
        }
        if (reader->getNodeType() != io::EXNT_ELEMENT)
        {
            continue;
        }
        if (is(name, NodeElement) || is(name, SceneElement))
        {
            // An entry is pushed below even when this stays null, so that a closing tag pops the
            // entry its own opening tag pushed.
            ISceneNode* node = nullptr;
            if (open.empty())
            {
                // Only an outermost scene element stands for the root. An outermost "node" stands
                // for none, and so does everything nested in it.
                node = is(name, SceneElement) ? getRootSceneNode() : nullptr;
            }
            else if (open.back() && is(name, NodeElement))
            {
                // Reached only below a real node: a null parent would make addSceneNode attach the
                // children of an unknown node to the root instead of leaving them out.
                core::stringc typeName;
                if (asciiTypeName(reader->getAttributeValue(L"type"), typeName))
                {
                    node = addSceneNode(typeName.c_str(), open.back().get());
                }
                if (!node)
                {
                    os::Printer::log("Could not create scene node of unknown type", typeName.c_str(),
                                     ELL_INFORMATION);
                }
            }
            open.emplace_back(node);
            continue;
        }
        if (open.empty())
        {
            continue;
        }
        ISceneNode* node = open.back().get();
        if (is(name, AttributesElement))
        {
            // Read even when there is no node to receive it; otherwise the entries inside would
            // come round the outer loop one by one as unknown elements.
            const boost::intrusive_ptr<io::IAttributes> attributes = readAttributes(reader.get(), m_drawDriver);
            if (node)
            {
                node->deserializeAttributes(attributes.get(), nullptr);
            }
        }
        else if (is(name, MaterialsElement))
        {
            // Materials are not kept in scene files.
            readLists(MaterialsElement, [](const boost::intrusive_ptr<io::IAttributes>&) {});
        }
        else if (is(name, AnimatorsElement))
        {
            readLists(AnimatorsElement, [&](const boost::intrusive_ptr<io::IAttributes>& attributes) {
                if (!node)
                {
                    return;
                }
                // This is the entry writeNodeContent adds ahead of the animator's own values, and
                // it selects the factory.
                const core::stringc type = attributes->getString("Type");
                for (const auto& factory : m_animatorFactories)
                {
                    // The first factory that returns an animator ends the search; a type that none
                    // of them makes is skipped without a message.
                    if (ISceneNodeAnimator* animator = factory->createSceneNodeAnimator(type.c_str(), node))
                    {
                        animator->deserializeAttributes(attributes.get(), nullptr);
                        animator->drop();
                        break;
                    }
                }
            });
        }
        else if (is(name, UserDataElement))
        {
            readLists(UserDataElement, [&](const boost::intrusive_ptr<io::IAttributes>& attributes) {
                if (node && serializer)
                {
                    serializer->userDataLoaded(node, attributes.get());
                }
            });
        }
        else
        {
            os::Printer::log("Found unknown element in travik scene file", core::stringw2stringc(name).c_str(),
                             ELL_INFORMATION);
        }
    }
    return true;
}

bool CSceneManager::saveScene(const char* fileName, ISceneUserDataSerializer* serializer)
{
    io::IWriteFile* file = m_fileSystem && fileName ? m_fileSystem->createAndWriteFile(fileName, false) : nullptr;
    if (!file)
    {
        return false;
    }
    const bool saved = saveScene(file, serializer);
    file->drop();
    return saved;
}

bool CSceneManager::saveScene(io::IWriteFile* file, ISceneUserDataSerializer* serializer)
{
    io::IXMLWriter* created = file && m_fileSystem ? m_fileSystem->createXMLWriter(file) : nullptr;
    if (!created)
    {
        return false;
    }
    const boost::intrusive_ptr<io::IXMLWriter> writer = adopt(created);
    writer->writeXMLHeader();
    writeSceneNode(writer.get(), getRootSceneNode(), serializer);
    return true;
}

// Everything of one node that comes before its children.
void CSceneManager::writeNodeContent(io::IXMLWriter* writer, ISceneNode* node, ISceneUserDataSerializer* serializer)
{
    // The root gets the scene element, which loadScene maps back to the current root rather than
    // creating a node for it.
    if (node == getRootSceneNode())
    {
        writer->writeElement(SceneElement, false);
    }
    else
    {
        const char* typeName = getSceneNodeTypeName(node->getType());
        const core::stringw type = core::stringc2stringw(typeName ? typeName : "");
        writer->writeElement(NodeElement, false, L"type", type.c_str());
    }
    writer->writeLineBreak();
    writer->writeLineBreak();

    const boost::intrusive_ptr<io::IAttributes> attributes = adopt<io::IAttributes>(new io::CAttributes(m_drawDriver));
    node->serializeAttributes(attributes.get(), nullptr);
    if (attributes->getAttributeCount() > 0)
    {
        io::CXMLAttributesWriter(writer, false).write(attributes.get());
        writer->writeLineBreak();
    }
    // The element is written without content: no material values go into the file, and loadScene
    // discards whatever it finds there.
    if (node->getMaterialCount() > 0 && m_drawDriver)
    {
        writer->writeElement(MaterialsElement, false);
        writer->writeLineBreak();
        writer->writeClosingTag(MaterialsElement);
        writer->writeLineBreak();
    }
    if (!node->getAnimators().empty())
    {
        writer->writeElement(AnimatorsElement, false);
        writer->writeLineBreak();
        for (ISceneNodeAnimator* animator : node->getAnimators())
        {
            // One list serves the node and then each animator in turn, so it is emptied first;
            // otherwise values of the node or of the previous animator would be written again.
            attributes->clear();
            const char* type = getAnimatorTypeName(animator->getType());
            attributes->addString("Type", type ? type : "", false);
            animator->serializeAttributes(attributes.get(), nullptr);
            io::CXMLAttributesWriter(writer, false).write(attributes.get());
        }
        writer->writeClosingTag(AnimatorsElement);
        writer->writeLineBreak();
    }
    if (serializer)
    {
        // The serializer hands over a reference along with the list, which is dropped below; null
        // means there is nothing to save for this node. On loading, the list comes back through
        // userDataLoaded.
        if (io::IAttributes* userData = serializer->userDataToSave(node))
        {
            writer->writeLineBreak();
            writer->writeElement(UserDataElement, false);
            writer->writeLineBreak();
            io::CXMLAttributesWriter(writer, false).write(userData);
            writer->writeClosingTag(UserDataElement);
            writer->writeLineBreak();
            writer->writeLineBreak();
            userData->drop();
        }
    }
}

// Depth first with an explicit stack: each frame is a node whose children
// are being written.
void CSceneManager::writeSceneNode(io::IXMLWriter* writer, ISceneNode* node, ISceneUserDataSerializer* serializer)
{
    // A debug object is left out together with everything below it, so nothing at all is written
    // when the starting node is one.
    if (!writer || !node || node->isDebugObject())
    {
        return;
    }
    // Frames point at nodes without holding references, so nothing called while writing may delete
    // a node that is on the stack.
    struct SFrame
    {
        ISceneNode* node;
        ISceneNode::ChildList::const_iterator next;
    };
    std::vector<SFrame> stack;
    writeNodeContent(writer, node, serializer);
    stack.push_back({node, node->getChildren().begin()});
    while (!stack.empty())
    {
        SFrame& frame = stack.back();
        if (frame.next == frame.node->getChildren().end())
        {
            // The same root test as in writeNodeContent picks the name, so that opening and
            // closing tags agree.
            writer->writeClosingTag(frame.node == getRootSceneNode() ? SceneElement : NodeElement);
            writer->writeLineBreak();
            writer->writeLineBreak();
            stack.pop_back();
            continue;
        }
        auto* child = const_cast<ISceneNode*>(&*frame.next);
        // Advanced before anything else: a skipped debug child would otherwise be met again
        // forever, and the push_back below may reallocate the stack and leave frame dangling.
        ++frame.next;
        if (child->isDebugObject())
        {
            continue;
        }
        writeNodeContent(writer, child, serializer);
        stack.push_back({child, child->getChildren().begin()});
    }
}

} // namespace travik::scene
