/*
 * Turns an XML document of maps, groups, renderers and rules into processRule calls. load walks
 * the nodes; startElement dispatches to the read methods, which keep the open scope in CurrentId,
 * Wildcard, CurrentRenderer and RendererWildcard, and endElement closes that scope again. A rule
 * is accepted only inside an open renderer and a map and group scope. Errors do not stop the walk:
 * while Error is set, start tags are skipped until the end tag of the map, group, renderer or rule
 * that raised it.
 */
#include "engine/video/material/IMaterialTechniqueMapsReader.h"

#include "engine/core/Printer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <boost/intrusive_ptr.hpp>

#include <cstring>
#include <string>

namespace travik::video
{

namespace
{

constexpr const char* RootName = "TRAVIKTECHNIQUEMAPS";
// Must equal what the manager's getId returns for an unknown name, because its results are
// compared with this directly.
constexpr std::uint16_t NoRenderer = 0xFFFF;

bool equals(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

} // namespace

void IMaterialTechniqueMapsReader::printError(const char* message, const char* detail)
{
    // A rule without its from attribute is logged as "rule: missing rule attribute:from".
    std::string text = std::string(ElementKindText) + ": " + message;
    if (detail && *detail)
    {
        text += ":";
        text += detail;
    }
    os::Printer::log(text.c_str(), ELL_ERROR);
}

void IMaterialTechniqueMapsReader::setError(const char* message, const char* detail)
{
    // Only records the state, so callers must return by themselves. A null message sets it without
    // logging.
    Error = true;
    if (message)
    {
        printError(message, detail);
    }
}

void IMaterialTechniqueMapsReader::scopeError()
{
    setError("presence in wrong scope", nullptr);
}

bool IMaterialTechniqueMapsReader::load(io::IReadFile* file)
{
    if (!file)
    {
        return false;
    }
    // The false makes the pointer adopt the reference the create function returned instead of
    // adding a second one.
    const boost::intrusive_ptr<io::IXMLReaderUTF8> xml(io::createIXMLReaderUTF8(file), false);
    if (!xml)
    {
        return false;
    }
    if (!xml->read())
    {
        os::Printer::log("empty document", ELL_ERROR);
        return false;
    }
    while (!(xml->getNodeType() == io::EXNT_ELEMENT && equals(xml->getNodeName(), RootName)))
    {
        if (!xml->read())
        {
            os::Printer::log("not a Travik Technique Maps file", ELL_ERROR);
            return false;
        }
    }
    // Old contents are cleared only once the root element is found, so a document of another kind
    // leaves them as they were.
    clearIDs(EMG_MAP);
    clearIDs(EMG_GROUP);
    clear();
    // Registered first because a newly declared map is paired with group 0 at once.
    getID(EMG_GROUP, "default");
    // An empty root has no end tag to wait for, so its children are not looked for.
    bool open = !xml->isEmptyElement();
    while (open && xml->read())
    {
        if (xml->getNodeType() == io::EXNT_ELEMENT)
        {
            startElement(*xml);
        }
        else if (xml->getNodeType() == io::EXNT_ELEMENT_END)
        {
            open = !equals(xml->getNodeName(), RootName);
            endElement(xml->getNodeName());
        }
    }
    if (getIDCount(EMG_MAP) > 0)
    {
        postLoad();
    }
    else
    {
        clearIDs(EMG_MAP);
        clearIDs(EMG_GROUP);
    }
    // True means the root element was found; faulty elements inside it do not change the result.
    return true;
}

void IMaterialTechniqueMapsReader::startElement(const io::IXMLReaderUTF8& xml)
{
    // Returning before ElementKindText is overwritten keeps the name of the element that failed,
    // which endElement needs for its comparison.
    if (Error)
    {
        return;
    }
    const char* name = xml.getNodeName();
    // Copies at most one byte less than the buffer holds; the last byte is not written here and
    // must already be zero.
    std::strncpy(ElementKindText, name, sizeof(ElementKindText) - 1);
    ElementKind = ElementKindText;
    if (equals(name, "map"))
    {
        readMapGroup(xml, EMG_MAP);
    }
    else if (equals(name, "group"))
    {
        readMapGroup(xml, EMG_GROUP);
    }
    else if (equals(name, "renderer"))
    {
        readRenderer(xml);
    }
    else if (equals(name, "rule"))
    {
        readRule(xml);
    }
    else if (equals(name, "default_group"))
    {
        readDefaultGroup(xml);
    }
}

void IMaterialTechniqueMapsReader::endElement(const char* name)
{
    // If a rule fails, its own end tag clears the error and the next rule is read. If a renderer
    // fails, the rules in it are skipped and their end tags do not match, so the error lasts until
    // the renderer closes.
    const bool raisedHere = Error && equals(ElementKindText, name);
    if (equals(name, "map") || equals(name, "group"))
    {
        const E_MAP_GROUP kind = equals(name, "map") ? EMG_MAP : EMG_GROUP;
        Error = Error && !raisedHere;
        CurrentId[kind] = -1;
        Wildcard[kind] = false;
        endMapGroup(kind);
    }
    else if (equals(name, "renderer"))
    {
        Error = Error && !raisedHere;
        CurrentRenderer = NoRenderer;
        RendererWildcard = false;
    }
    else if (equals(name, "rule"))
    {
        Error = Error && !raisedHere;
    }
}

const char* IMaterialTechniqueMapsReader::getIdOrRef(const io::IXMLReaderUTF8& xml, E_ID_REF which,
                                                     bool& wildcard)
{
    // Null means either an error or a wildcard, and the caller tells them apart by the flag. The
    // flag is only ever set here, so it must be false beforehand. The value "*" sets it, "\*"
    // returns the literal name "*", and "wood" returns "wood".
    const char* value = xml.getAttributeValue(which == EIR_ID ? "id" : "ref");
    if (!value)
    {
        setError(which == EIR_ID ? "missing id attribute" : "missing ref attribute", nullptr);
        return nullptr;
    }
    if (!*value)
    {
        setError(which == EIR_ID ? "empty id attribute" : "empty ref attribute", nullptr);
        return nullptr;
    }
    if (equals(value, "*"))
    {
        wildcard = true;
        return nullptr;
    }
    return equals(value, "\\*") ? "*" : value;
}

void IMaterialTechniqueMapsReader::readMapGroup(const io::IXMLReaderUTF8& xml, E_MAP_GROUP kind)
{
    const E_MAP_GROUP other = kind == EMG_MAP ? EMG_GROUP : EMG_MAP;
    if (CurrentId[kind] != -1)
    {
        scopeError();
        return;
    }
    // The outermost element declares a name by id; one nested in the other kind or in a renderer
    // refers to a name by ref. A group "g" holding a map with ref "m" thus leads to the pair of m
    // and g.
    const bool otherOpen = CurrentId[other] != -1 || Wildcard[other];
    const bool rendererOpen = CurrentRenderer != NoRenderer || RendererWildcard;
    if (!otherOpen && !rendererOpen)
    {
        const char* name = getIdOrRef(xml, EIR_ID, Wildcard[kind]);
        if (!name)
        {
            return;
        }
        CurrentId[kind] = getID(kind, name);
        if (kind == EMG_MAP && CurrentId[kind] != -1)
        {
            insert({static_cast<std::uint32_t>(CurrentId[EMG_MAP]), 0});
        }
        return;
    }
    const char* name = getIdOrRef(xml, EIR_REF, Wildcard[kind]);
    if (!name)
    {
        return;
    }
    CurrentId[kind] = getID(kind, name);
    if (CurrentId[kind] == -1)
    {
        setError(kind == EMG_MAP ? "undeclared map" : "undeclared group", name);
        return;
    }
    // The other side may be a wildcard or absent, with id -1, which the cast would turn into
    // 4294967295. The pair is map first, whichever element is the outer one.
    if (CurrentId[other] != -1)
    {
        insert({static_cast<std::uint32_t>(CurrentId[EMG_MAP]),
                static_cast<std::uint32_t>(CurrentId[EMG_GROUP])});
    }
}

void IMaterialTechniqueMapsReader::readRenderer(const io::IXMLReaderUTF8& xml)
{
    if (CurrentRenderer != NoRenderer)
    {
        scopeError();
        return;
    }
    if (const char* url = xml.getAttributeValue("url"))
    {
        // False means the error was already reported, so only a lookup that ran through without
        // finding a renderer is reported here.
        if (readRendererUrl(url) && CurrentRenderer == NoRenderer)
        {
            const char* hash = std::strchr(url, '#');
            setError("renderer not found", hash ? hash + 1 : url);
        }
        return;
    }
    const char* name = getIdOrRef(xml, EIR_REF, RendererWildcard);
    if (!name)
    {
        if (!RendererWildcard)
        {
            setError("missing url or ref attribute", nullptr);
        }
        return;
    }
    CurrentRenderer = Manager->getId(name);
    if (CurrentRenderer == NoRenderer)
    {
        setError("renderer not found", name);
    }
}

// False when an error already ended the element's handling. The effect file
// is a data name: it may not leave the data folder.
bool IMaterialTechniqueMapsReader::readRendererUrl(const char* url)
{
    // "a.fx#wood" splits into file "a.fx" and effect "wood"; without a '#' the whole url is the
    // effect name and the file name stays empty.
    const char* hash = std::strchr(url, '#');
    const std::string fileName = hash ? std::string(url, hash) : std::string();
    const char* effect = hash ? hash + 1 : url;
    CurrentRenderer = Manager->getId(effect);
    // A renderer the manager already knows is used without touching the file.
    if (CurrentRenderer != NoRenderer || fileName.empty())
    {
        return true;
    }
    IVideoDriver* driver = Manager->getDriver();
    io::IFileSystem* fileSystem = driver ? driver->getFileSystem() : nullptr;
    if (!fileSystem || !fileSystem->isValidDataName(fileName.c_str()))
    {
        setError("effect file not found", url);
        return false;
    }
    // The asset database's effect loader, which the engine installs, builds
    // the renderer from the file; without it this layer reads no effects.
    const CMaterialRendererManager::EffectFileLoader loader = CMaterialRendererManager::BuiltInEffectLoader;
    if (!loader)
    {
        // Only checks that the file can be opened. CurrentRenderer stays unset, so the caller then
        // reports the renderer as not found.
        io::IReadFile* file = fileSystem->createAndOpenFile(fileName.c_str());
        if (!file)
        {
            setError("effect file not found", url);
            return false;
        }
        file->drop();
        return true;
    }
    boost::intrusive_ptr<CMaterialRenderer> renderer;
    if (!loader(driver, fileName.c_str(), &effect, 1, &renderer))
    {
        setError("effect file not found", url);
        return false;
    }
    // Runs after each successful load, even if no renderer was handed back for the requested
    // effect.
    addNewRenderers();
    if (renderer)
    {
        CurrentRenderer = renderer->getId();
    }
    return true;
}

void IMaterialTechniqueMapsReader::readRule(const io::IXMLReaderUTF8& xml)
{
    const bool rendererOpen = CurrentRenderer != NoRenderer || RendererWildcard;
    // A wildcard on either side is enough; without one, both a map and a group must be open.
    const bool mapGroupOpen =
        Wildcard[EMG_MAP] || Wildcard[EMG_GROUP] || (CurrentId[EMG_MAP] != -1 && CurrentId[EMG_GROUP] != -1);
    if (!rendererOpen || !mapGroupOpen)
    {
        scopeError();
        return;
    }
    const char* from = xml.getAttributeValue("from");
    const char* to = xml.getAttributeValue("to");
    if (!from || !to)
    {
        setError("missing rule attribute", from ? "to" : "from");
        return;
    }
    // Tested before the escape is resolved, or a technique literally named "*" would be taken for
    // all techniques.
    const bool everyTechnique = equals(from, "*");
    if (equals(from, "\\*"))
    {
        from = "*";
    }
    if (RendererWildcard)
    {
        // With no single renderer to look names up in, the names are passed on with 255 for both
        // indices; a null from stands for every technique.
        processRule(everyTechnique ? nullptr : from, 255, to, 255);
        return;
    }
    const CMaterialRenderer& renderer = *Manager->get(CurrentRenderer);
    const std::uint8_t fromIndex = everyTechnique ? 255 : renderer.getTechniqueID(from);
    const std::uint8_t toIndex = renderer.getTechniqueID(to);
    // The from index is exempt when every technique is meant, as 255 is then no lookup result. If
    // both names are unknown, from is reported.
    const char* unknown = (!everyTechnique && fromIndex == InvalidTechnique)
                              ? from
                              : (toIndex == InvalidTechnique ? to : nullptr);
    if (unknown)
    {
        setError("unknown technique name",
                 (std::string(unknown) + " in renderer " + renderer.getName()).c_str());
        return;
    }
    processRule(everyTechnique ? nullptr : from, fromIndex, to, toIndex);
}

void IMaterialTechniqueMapsReader::readDefaultGroup(const io::IXMLReaderUTF8& xml)
{
    // The count may be 1 because load has already registered "default"; a second group or any map
    // means the element comes too late.
    if (DefaultGroupSeen || getIDCount(EMG_MAP) > 0 || getIDCount(EMG_GROUP) > 1)
    {
        setError("misplaced default_group", nullptr);
        return;
    }
    DefaultGroupSeen = true;
    bool wildcard = false;
    const char* name = getIdOrRef(xml, EIR_ID, wildcard);
    // Must come before the null test, since a wildcard also returns a null name.
    if (wildcard)
    {
        setError("wildcard not allowed", nullptr);
        return;
    }
    if (!name)
    {
        return;
    }
    // Removes "default" so that the named group takes its place as the first one.
    clearIDs(EMG_GROUP);
    getID(EMG_GROUP, name);
}

} // namespace travik::video
