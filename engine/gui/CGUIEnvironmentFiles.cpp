// The environment's caches of fonts and sprite banks, and GUI files.
#include "engine/core/Printer.h"
#include "engine/gui/BuiltInFont.h"
#include "engine/gui/CGUIEnvironment.h"
#include "engine/gui/CGUIFont.h"
#include "engine/gui/CGUISpriteBank.h"
#include "engine/gui/CGUITTFont.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/io/IXMLReader.h"
#include "engine/io/IXMLWriter.h"
#include "engine/io/attributes/CXMLAttributesReader.h"
#include "engine/io/attributes/CXMLAttributesWriter.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace travik::gui
{

// These names are the file format shared by writeGUIElement and readGUIElement; after a change to
// one, files saved earlier no longer find their targets.
const wchar_t* const TRAVIK_XML_FORMAT_GUI_ENV = L"travik_gui";
const wchar_t* const TRAVIK_XML_FORMAT_GUI_ELEMENT = L"element";
// Carries the element's type name out on saving, and back into addGUIElement on loading.
const wchar_t* const TRAVIK_XML_FORMAT_GUI_ELEMENT_ATTR_TYPE = L"type";

namespace
{

// Cache keys: ASCII upper-case letters folded, every other byte kept.
core::stringc lowerCased(const char* name)
{
    // Null is treated as an empty name, so callers can build a key without a test of their own.
    core::stringc key = name != nullptr ? name : "";
    for (char& c : key)
    {
        if (c >= 'A' && c <= 'Z')
        {
            // 'A' is 65 and becomes 97, which is 'a'. Two names that differ only in ASCII case
            // therefore share one cache entry.
            c = static_cast<char>(c + 32);
        }
    }
    return key;
}

// Both tags open a level in readGUIElement. Its pushing, popping and skip counting share this
// test; if they disagreed on a name, the stack would lose step with the file.
bool isElementNode(const wchar_t* name)
{
    return std::wcscmp(name, TRAVIK_XML_FORMAT_GUI_ELEMENT) == 0 || std::wcscmp(name, TRAVIK_XML_FORMAT_GUI_ENV) == 0;
}

} // namespace

void CGUIEnvironment::loadBuiltInFont()
{
    // Remembers whether the option was on. It is off during the load and is switched back at the
    // end after success and failure alike, but only if it was on before.
    const bool committing = m_driver != nullptr && m_driver->hasOption(video::EVDO_TEXTURE_WARMUP);
    if (committing)
    {
        m_driver->setOption(video::EVDO_TEXTURE_WARMUP, false);
    }
    // Without a file system the file stays null, and the test before load then leads to the error
    // branch.
    io::IReadFile* file =
        m_fileSystem != nullptr
            ? m_fileSystem->createMemoryReadFile(BuiltInFontData, static_cast<std::int32_t>(BuiltInFontDataSize),
                                                 "#DefaultFont", false)
            : nullptr;
    auto* font = new CGUIFont(this, "#DefaultFont");
    if (file != nullptr && font->load(file))
    {
        // The list takes over the reference from new, so this path has no drop.
        m_fonts.push_back({"#DefaultFont", font});
    }
    else
    {
        os::Printer::log("Error: Could not load built-in Font. Did you compile without the BMP loader?", ELL_ERROR);
        font->drop();
    }
    if (file != nullptr)
    {
        file->drop();
    }
    if (committing)
    {
        m_driver->setOption(video::EVDO_TEXTURE_WARMUP, true);
    }
}

IGUIFont* CGUIEnvironment::getBuiltInFont() const
{
    // Works by position, not by name, and so depends on loadBuiltInFont having filled the first
    // place.
    return m_fonts.empty() ? nullptr : m_fonts.front().Font;
}

// The key folds the letter case, but the file is opened by the name as
// given: on a file system that tells cases apart, only that name finds it.
IGUIFont* CGUIEnvironment::getFont(const char* fileName)
{
    const char* name = fileName != nullptr ? fileName : "";
    const core::stringc key = lowerCased(name);
    // A cached font is returned before the file system is asked, so it stays available even if its
    // file has gone.
    for (const SFont& entry : m_fonts)
    {
        if (entry.NamedPath == key)
        {
            return entry.Font;
        }
    }
    if (m_fileSystem == nullptr || !m_fileSystem->existFile(name))
    {
        os::Printer::log("Could not load font because the file does not exist", key.c_str(), ELL_ERROR);
        return nullptr;
    }

    CGUIFont* font = nullptr;
    // The file is tried as an XML description first; when no reader can be made, the plain load
    // further down takes over.
    if (io::IXMLReader* xml = m_fileSystem->createXMLReader(name))
    {
        bool found = false;
        bool vector = false;
        bool bitmap = false;
        // Stops at the first font element and leaves the reader standing on it, because
        // CGUIFont::load is then given this same reader. Later font elements are not looked at.
        while (!found && xml->read())
        {
            if (xml->getNodeType() == io::EXNT_ELEMENT && std::wcscmp(xml->getNodeName(), L"font") == 0)
            {
                found = true;
                vector = std::wcscmp(xml->getAttributeValueSafe(L"type"), L"vector") == 0;
                bitmap = std::wcscmp(xml->getAttributeValueSafe(L"type"), L"bitmap") == 0;
            }
        }
        if (vector)
        {
            // Only logs: font stays null, so the plain load below is still tried.
            os::Printer::log("Unable to load font, XML vector fonts are not supported yet", key.c_str(), ELL_ERROR);
        }
        else if (bitmap)
        {
            // Textures of the description are named below its folder; the
            // working directory of the process is never changed for them.
            font = new CGUIFont(this, name);
            if (!font->load(xml, m_fileSystem->getFileDir(name).c_str()))
            {
                // Must happen before the second attempt, which creates a font of the same name and
                // needs the name of its bank to be free.
                discardFont(font);
                font = nullptr;
            }
        }
        xml->drop();
    }
    if (font == nullptr)
    {
        // Second attempt, reached when there was no XML reader, no font element of type bitmap, or
        // a description that failed to load. The file is still opened by the name as given.
        font = new CGUIFont(this, key.c_str());
        if (!font->load(name))
        {
            discardFont(font);
            return nullptr;
        }
    }
    // Only a loaded font gets here, so the list holds no null fonts.
    m_fonts.push_back({key, font});
    return font;
}

// A font that failed to load takes the bank made for it along: left in the
// list, the bank would keep the name taken, and no later font of that name
// could have one.
void CGUIEnvironment::discardFont(CGUIFont* font)
{
    // Fetched before the drop at the end, after which the font may no longer exist.
    IGUISpriteBank* bank = font->getSpriteBank();
    // The bank is matched by pointer, not by name. A font without a bank gives null, which the
    // predicate rejects for each entry.
    const auto entry =
        std::find_if(m_banks.begin(), m_banks.end(),
                     [bank](const SSpriteBank& b) { return bank != nullptr && b.Bank == bank; });
    if (entry != m_banks.end())
    {
        // The entry holds a bare pointer, so erase alone would not release the list's reference.
        entry->Bank->drop();
        m_banks.erase(entry);
    }
    font->drop();
}

// One face per lower-cased name, loaded from the name as given (or from the
// file); one font per face and size.
IGUITTFont* CGUIEnvironment::getTTFont(const char* name, io::IReadFile* file, std::uint32_t size)
{
    const core::stringc key = lowerCased(name);
    // The face is looked up before the font, because a new size of a known face needs no loading
    // from the file.
    auto face = std::find_if(m_faces.begin(), m_faces.end(), [&](const SFace& f) { return f.NamedPath == key; });
    if (face == m_faces.end())
    {
        auto* loaded = new CGUITTFace;
        // A given file takes precedence over the name. On failure nothing is listed, and a later
        // call can try again.
        if (!(file != nullptr ? loaded->load(file) : loaded->load(name != nullptr ? name : "")))
        {
            loaded->drop();
            return nullptr;
        }
        m_faces.push_back({key, loaded});
        // push_back may move the storage and invalidate the old iterator, so it is set anew to the
        // last entry.
        face = m_faces.end() - 1;
    }
    // With "a.ttf" cached at 12, a request for 12 ends here, while one for 16 goes on to attach a
    // second font to the same face.
    for (const STTFont& entry : m_ttFonts)
    {
        if (entry.NamedPath == key && entry.Size == size)
        {
            return entry.Font;
        }
    }
    auto* font = new CGUITTFont(m_driver);
    if (!font->attach(face->Face, size, 0, video::SColor(0)))
    {
        // Only the font is given up; the face stays listed and serves the next request for that
        // name.
        font->drop();
        return nullptr;
    }
    m_ttFonts.push_back({key, size, font});
    return font;
}

IGUITTFont* CGUIEnvironment::getTTFont(const char* fileName, std::uint32_t size)
{
    return getTTFont(fileName, nullptr, size);
}

IGUITTFont* CGUIEnvironment::getTTFont(io::IReadFile* file, std::uint32_t size)
{
    // The name is taken from the file below, so null has to be turned away first.
    if (file == nullptr)
    {
        return nullptr;
    }
    return getTTFont(file->getFileName(), file, size);
}

bool CGUIEnvironment::removeTTFont(const char* fileName, std::uint32_t size)
{
    const core::stringc key = lowerCased(fileName);
    if (std::none_of(m_faces.begin(), m_faces.end(), [&](const SFace& f) { return f.NamedPath == key; }))
    {
        return false;
    }
    const auto font = std::find_if(m_ttFonts.begin(), m_ttFonts.end(),
                                   [&](const STTFont& f) { return f.NamedPath == key && f.Size == size; });
    if (font == m_ttFonts.end())
    {
        return false;
    }
    // The drop comes before erase, which destroys the entry, and before the face is let go, since
    // the font was attached to that face.
    font->Font->drop();
    m_ttFonts.erase(font);
    // The result is ignored, as false just means that other sizes remain. With sizes 12 and 16
    // listed, removing 12 keeps the face and removing 16 then drops it. The key is a local copy,
    // so it survives the erased entries, and folding it again changes nothing.
    removeTTFontFace(key.c_str());
    return true;
}

bool CGUIEnvironment::removeTTFont(io::IReadFile* file, std::uint32_t size)
{
    return removeTTFont(file != nullptr ? file->getFileName() : "", size);
}

bool CGUIEnvironment::removeTTFontFace(const char* fileName)
{
    const core::stringc key = lowerCased(fileName);
    const auto face = std::find_if(m_faces.begin(), m_faces.end(), [&](const SFace& f) { return f.NamedPath == key; });
    // An unknown face and a face still in use both give false; a caller cannot tell the two apart.
    if (face == m_faces.end() ||
        std::any_of(m_ttFonts.begin(), m_ttFonts.end(), [&](const STTFont& f) { return f.NamedPath == key; }))
    {
        return false;
    }
    face->Face->drop();
    m_faces.erase(face);
    return true;
}

bool CGUIEnvironment::removeTTFontFace(io::IReadFile* file)
{
    return removeTTFontFace(file != nullptr ? file->getFileName() : "");
}

IGUISpriteBank* CGUIEnvironment::getSpriteBank(const char* name) const
{
    const core::stringc key = lowerCased(name);
    for (const SSpriteBank& entry : m_banks)
    {
        if (entry.NamedPath == key)
        {
            return entry.Bank;
        }
    }
    // The file check only decides whether a message is logged; a name without a listed bank gives
    // null either way.
    if (m_fileSystem == nullptr || !m_fileSystem->existFile(key.c_str()))
    {
        os::Printer::log("Could not load sprite bank because the file does not exist", name != nullptr ? name : "",
                         ELL_ERROR);
    }
    return nullptr;
}

// Banks are kept under the folded name that getSpriteBank looks for.
IGUISpriteBank* CGUIEnvironment::addEmptySpriteBank(const char* name)
{
    const core::stringc key = lowerCased(name);
    for (const SSpriteBank& entry : m_banks)
    {
        if (entry.NamedPath == key)
        {
            // Handing out the existing bank here would let two users fill one bank without knowing
            // of each other.
            return nullptr;
        }
    }
    IGUISpriteBank* bank = new CGUISpriteBank(this);
    // The list keeps the reference from new, and the caller gets the pointer without one.
    m_banks.push_back({key, bank});
    return bank;
}

bool CGUIEnvironment::saveGUI(const char* fileName, IGUIElement* start)
{
    io::IWriteFile* file = m_fileSystem != nullptr && fileName != nullptr
                               ? m_fileSystem->createAndWriteFile(fileName, false)
                               : nullptr;
    if (file == nullptr)
    {
        return false;
    }
    const bool saved = saveGUI(file, start);
    // This overload opened the file and so drops it whatever the result; the overload taking a
    // file leaves it to its caller.
    file->drop();
    return saved;
}

bool CGUIEnvironment::saveGUI(io::IWriteFile* file, IGUIElement* start)
{
    if (file == nullptr || m_fileSystem == nullptr)
    {
        return false;
    }
    io::IXMLWriter* writer = m_fileSystem->createXMLWriter(file);
    if (writer == nullptr)
    {
        return false;
    }
    writer->writeXMLHeader();
    writeGUIElement(writer, start != nullptr ? start : this);
    // The writer is released before control returns to the caller, who may then drop the file it
    // writes to.
    writer->drop();
    return true;
}

bool CGUIEnvironment::loadGUI(const char* fileName, IGUIElement* parent)
{
    io::IReadFile* file = m_fileSystem != nullptr && fileName != nullptr
                              ? m_fileSystem->createAndOpenFile(fileName)
                              : nullptr;
    if (file == nullptr)
    {
        os::Printer::log("Unable to open gui file", fileName != nullptr ? fileName : "", ELL_ERROR);
        return false;
    }
    const bool loaded = loadGUI(file, parent);
    file->drop();
    return loaded;
}

bool CGUIEnvironment::loadGUI(io::IReadFile* file, IGUIElement* parent)
{
    if (file == nullptr)
    {
        os::Printer::log("Unable to open GUI file", ELL_ERROR);
        return false;
    }
    io::IXMLReader* reader = m_fileSystem != nullptr ? m_fileSystem->createXMLReader(file) : nullptr;
    if (reader == nullptr)
    {
        // A null file system ends here as well, since no reader can be made without one.
        os::Printer::log("GUI is not a valid XML file", file->getFileName(), ELL_ERROR);
        return false;
    }
    while (reader->read())
    {
        // An element is consumed here together with its whole content, so this loop sees only the
        // nodes at the top of the file. Other kinds of node, such as comments, return at once.
        readGUIElement(reader, parent);
    }
    reader->drop();
    return true;
}

// Written without recursion: each open element keeps its place among its
// children on a stack.
void CGUIEnvironment::writeGUIElement(io::IXMLWriter* writer, IGUIElement* element)
{
    if (writer == nullptr || element == nullptr || m_fileSystem == nullptr)
    {
        return;
    }
    // One level of the walk. The child lists must not change during a write, because next points
    // into them.
    struct SOpen
    {
        IGUIElement* element;
        ElementList::const_iterator next;
        // Remembers whether a start tag was written, so that an end tag follows in exactly those
        // cases.
        bool opened;
    };
    std::vector<SOpen> stack;
    const auto open = [&](IGUIElement* node) {
        // With the driver, a texture attribute is written as the name it is
        // registered under, so an image finds its texture again when loaded.
        io::IAttributes* attributes = m_fileSystem->createEmptyAttributes(m_driver);
        node->serializeAttributes(attributes, nullptr);
        // An element without attributes gets no tags of its own.
        const bool opened = attributes->getAttributeCount() != 0;
        if (opened)
        {
            if (node == this)
            {
                writer->writeElement(TRAVIK_XML_FORMAT_GUI_ENV, false);
            }
            else
            {
                const core::stringw type = core::stringc2stringw(node->getTypeName());
                writer->writeElement(TRAVIK_XML_FORMAT_GUI_ELEMENT, false, TRAVIK_XML_FORMAT_GUI_ELEMENT_ATTR_TYPE,
                                     type.c_str());
            }
            writer->writeLineBreak();
            writer->writeLineBreak();
            // The block lies inside the open element: no declaration of its own.
            io::CXMLAttributesWriter attributesWriter(writer, false, nullptr);
            attributesWriter.write(attributes);
            writer->writeLineBreak();
        }
        attributes->drop();
        // Pushed even if no tag was written, so its children are still visited; they then appear
        // inside the nearest ancestor that has a tag.
        stack.push_back({node, node->getChildren().begin(), opened});
    };
    open(element);
    while (!stack.empty())
    {
        SOpen& top = stack.back();
        if (top.next != top.element->getChildren().end())
        {
            IGUIElement* child = *top.next;
            // Must advance before open, which pushes to the stack and may move it, leaving top
            // dangling. The continue below fetches the top afresh.
            ++top.next;
            // A sub-element is left out together with everything below it, as it never reaches the
            // stack.
            if (!child->isSubElement())
            {
                open(child);
            }
            continue;
        }
        if (top.opened)
        {
            // Reached once the children are done, so inner tags close first: for a root holding
            // one window, the window's end tag is written before travik_gui is closed.
            writer->writeClosingTag(top.element == this ? TRAVIK_XML_FORMAT_GUI_ENV : TRAVIK_XML_FORMAT_GUI_ELEMENT);
            writer->writeLineBreak();
            writer->writeLineBreak();
        }
        stack.pop_back();
    }
}

// Read without recursion: one target per open element of the file. Elements
// nested past MaxFileDepth are skipped with everything inside them.
void CGUIEnvironment::readGUIElement(io::IXMLReader* reader, IGUIElement* parent)
{
    if (reader == nullptr)
    {
        return;
    }
    const io::E_XML_NODE_TYPE nodeType = reader->getNodeType();
    if (nodeType == io::EXNT_NONE || nodeType == io::EXNT_ELEMENT_END || nodeType == io::EXNT_UNKNOWN)
    {
        return;
    }
    // Picks the object that receives the attributes and children of the current node. The
    // environment itself is chosen only for travik_gui with no parent; null stands for a node with
    // no usable target.
    const auto targetFor = [&](IGUIElement* under) -> IGUIElement* {
        const wchar_t* name = reader->getNodeName();
        if (under == nullptr && std::wcscmp(name, TRAVIK_XML_FORMAT_GUI_ENV) == 0)
        {
            return this;
        }
        if (std::wcscmp(name, TRAVIK_XML_FORMAT_GUI_ELEMENT) != 0)
        {
            return nullptr;
        }
        const core::stringc type =
            core::stringw2stringc(reader->getAttributeValueSafe(TRAVIK_XML_FORMAT_GUI_ELEMENT_ATTR_TYPE));
        IGUIElement* created = addGUIElement(type.c_str(), under);
        if (created == nullptr)
        {
            os::Printer::log("Could not create GUI element of unknown type", type.c_str(), ELL_INFORMATION);
        }
        return created;
    };

    // Nothing but an element (the file's first element) opens a level.
    if (nodeType != io::EXNT_ELEMENT)
    {
        return;
    }
    // The first level may be null too. The stack starts with one entry and is empty again when
    // that element's end tag is read.
    std::vector<IGUIElement*> targets{targetFor(parent)};
    // Number of open levels inside a part that is being left out; zero means normal reading.
    std::int32_t skipped = 0;
    while (reader->read())
    {
        const io::E_XML_NODE_TYPE type = reader->getNodeType();
        const wchar_t* name = reader->getNodeName();
        if (skipped > 0)
        {
            if (isElementNode(name))
            {
                // Counts nested starts and ends. An omitted element with one child goes 1, 2, 1,
                // 0, and reading resumes behind its own end tag.
                skipped += type == io::EXNT_ELEMENT ? 1 : type == io::EXNT_ELEMENT_END ? -1 : 0;
            }
            continue;
        }
        if (type == io::EXNT_ELEMENT)
        {
            if (std::wcscmp(name, L"attributes") == 0)
            {
                io::IAttributes* attributes = m_fileSystem->createEmptyAttributes(m_driver);
                io::CXMLAttributesReader attributesReader(reader, true, nullptr);
                attributesReader.read(attributes);
                // The block is read even without a target, and its values are then discarded.
                if (targets.back() != nullptr)
                {
                    targets.back()->deserializeAttributes(attributes, nullptr);
                }
                attributes->drop();
            }
            else if (isElementNode(name))
            {
                // The first element makes the size 1, so 256 levels are accepted and the 257th is
                // left out. Its siblings meet the same test, while shallower elements after it are
                // read as usual.
                if (targets.size() >= static_cast<std::size_t>(MaxFileDepth))
                {
                    os::Printer::log("GUI file nested too deeply, element left out", ELL_WARNING);
                    // An empty element is followed by its end as well.
                    skipped = 1;
                    continue;
                }
                // A null target is pushed as well: the end tag pops a level in any case, and
                // without this entry it would remove the parent's.
                targets.push_back(targetFor(targets.back()));
            }
            else
            {
                os::Printer::log("Found unknown element in travik GUI file", core::stringw2stringc(name).c_str(),
                                 ELL_INFORMATION);
            }
        }
        else if (type == io::EXNT_ELEMENT_END && isElementNode(name))
        {
            // The end of the first element empties the stack and returns to the caller, leaving
            // what follows in the file unread.
            targets.pop_back();
            if (targets.empty())
            {
                return;
            }
        }
    }
}

} // namespace travik::gui
