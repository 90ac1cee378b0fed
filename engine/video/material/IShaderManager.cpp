/*
 * Registers a driver's shaders, and loads and saves their descriptions as XML files. Loading picks
 * a file from the search paths, fills an empty shader from the parsed attributes and registers it;
 * saving runs the other way, below the shader path. Both need init to have supplied a driver with
 * a file system and return false otherwise. The first part gives the batch baker interface its
 * neutral defaults, which bake nothing and match no material.
 */
#include "engine/video/material/IShaderManager.h"

#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/io/attributes/CXMLAttributesReader.h"
#include "engine/io/attributes/CXMLAttributesWriter.h"
#include "engine/io/IAttributes.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IXMLReader.h"
#include "engine/io/IXMLWriter.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/IAppendBuffer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/IBatchBaker.h"

#include <algorithm>
#include <cstring>

namespace travik
{

std::map<std::uint32_t, IBatchBaker*> BakerMap;

void IBatchBaker::bake(const video::CVertexStreams&, const video::CPrimitiveStream&, const video::CMaterial*,
                       std::uint8_t, const std::uint8_t*, video::CVertexStreams&, video::CPrimitiveStream&,
                       const video::CMaterial*, const std::uint8_t*, const video::IVideoDriver*, std::uint32_t,
                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
}

boost::intrusive_ptr<video::CMaterial> IBatchBaker::getBatchMaterial(const video::CMaterial*, std::uint8_t) const
{
    return nullptr;
}

const boost::intrusive_ptr<video::CVertexAttributeMap>& IBatchBaker::getVertexAttributeMap() const
{
    // The method returns a reference, so the null pointer has to outlive the call; a local one
    // would leave the caller with a dangling reference.
    static const boost::intrusive_ptr<video::CVertexAttributeMap> none;
    return none;
}

void IBatchBaker::configureAppendBuffer(video::IAppendBuffer&) const {}

bool IBatchBaker::isCompatible(const video::CMaterial*, std::uint8_t) const
{
    return false;
}

bool IBatchBaker::bakesMaterialColour(const video::CVertexStreams&, const std::uint8_t*, const video::CMaterial*,
                                      std::uint8_t) const
{
    return false;
}

} // namespace travik

namespace travik::video
{

namespace
{

constexpr const char* ShaderFileEnding = ".shd";

bool endsWithShd(const char* name)
{
    const std::size_t length = std::strlen(name);
    // The length test comes first because the pointer would otherwise start before the name: for
    // "shd", length - 4 wraps around. The comparison is case-sensitive, so "A.SHD" does not match.
    return length >= 4 && std::strcmp(name + length - 4, ShaderFileEnding) == 0;
}

// A name written below the shader path must stay below it.
bool isSafeRelativeName(const char* name)
{
    if (name[0] == '/' || name[0] == '\0')
    {
        return false;
    }
    for (const char* part = name; part;)
    {
        const char* slash = std::strchr(part, '/');
        const std::size_t length = slash ? static_cast<std::size_t>(slash - part) : std::strlen(part);
        // Compares whole path parts: "fx/../a" is refused at its second part, while "fx/..a"
        // passes because that part has three characters.
        if (length == 2 && part[0] == '.' && part[1] == '.')
        {
            return false;
        }
        part = slash ? slash + 1 : nullptr;
    }
    return true;
}

} // namespace

boost::intrusive_ptr<IBatchBaker> IShaderManager::createBatchBaker(IShader* shader) const
{
    const IBatchingFactory* factory = m_driver != nullptr ? m_driver->getBatchingFactory() : nullptr;
    return factory != nullptr ? factory->createBatchBaker(shader) : nullptr;
}

void IShaderManager::init(IVideoDriver* driver, bool addWorkingDirectory)
{
    // Stored before the early return, so a driver without a file system is still kept; the shader
    // path then stays at its initial ".".
    m_driver = driver;
    io::IFileSystem* fileSystem = driver ? driver->getFileSystem() : nullptr;
    if (!fileSystem)
    {
        return;
    }
    m_shaderPath = fileSystem->getWorkingDirectory();
    if (addWorkingDirectory)
    {
        addShaderSearchPath(m_shaderPath.c_str(), false);
    }
}

IShaderManager::~IShaderManager()
{
    for (auto node = idBegin(); node != idEnd(); ++node)
    {
        const boost::intrusive_ptr<IShader>& shader = get(node->second.id);
        // A shader made for another driver keeps its link, since only the driver stored here is
        // going away.
        if (shader && shader->getDriver() == m_driver)
        {
            shader->detachFromDriver();
        }
    }
}

void IShaderManager::clearDriverSpecificResources()
{
    for (auto node = idBegin(); node != idEnd(); ++node)
    {
        get(node->second.id)->releaseDriverSpecificResources();
    }
}

bool IShaderManager::addShader(const boost::intrusive_ptr<IShader>& shader)
{
    if (!shader)
    {
        return false;
    }
    // The id is set before insert, so a shader whose insertion fails still carries it, and a later
    // shader may get the same one. IShader::getBatchBaker therefore compares the shader itself and
    // not just its id.
    shader->setId(getNextId());
    return insert(shader->getName(), shader) != InvalidId;
}

bool IShaderManager::addShader(const char* name, const boost::intrusive_ptr<IShader>& shader)
{
    if (!shader || !name)
    {
        return false;
    }
    const std::size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    shader->setId(getNextId());
    // When insertion succeeds the copy stays with the collection as its key; only after a refusal
    // is it still ours to delete.
    if (insert(copy, shader, true) == InvalidId)
    {
        delete[] copy;
        return false;
    }
    return true;
}

void IShaderManager::addShaderSearchPath(const char* path, bool front)
{
    // Adding a known path again does not raise its precedence: with "a" then "b" stored, adding
    // "a" at the back leaves "b" the preferred one.
    if (!path || std::find(m_searchPaths.begin(), m_searchPaths.end(), path) != m_searchPaths.end())
    {
        return;
    }
    m_searchPaths.insert(front ? m_searchPaths.begin() : m_searchPaths.end(), core::stringc(path));
}

bool IShaderManager::loadShader(const char* name)
{
    const core::SScopedEnableProcessBufferHeapExcess excess(true);
    io::IFileSystem* fileSystem = m_driver ? m_driver->getFileSystem() : nullptr;
    if (!name || !fileSystem || !endsWithShd(name))
    {
        return false;
    }
    const boost::intrusive_ptr<io::IFileSystem> holdFileSystem(fileSystem);
    core::stringc candidate;
    // Runs through all paths without stopping, so the last match wins: if "a" and "b" both hold
    // the file, the one in "b" is read.
    for (const core::stringc& searchPath : m_searchPaths)
    {
        const core::stringc path = searchPath + "/" + name;
        if (fileSystem->existFile(path.c_str()))
        {
            candidate = path;
        }
    }
    if (candidate.empty())
    {
        return false;
    }
    const auto file = adopt(fileSystem->createAndOpenFile(candidate.c_str()));
    const boost::intrusive_ptr<IShader> shader = file ? createEmptyShader(name) : nullptr;
    if (!shader)
    {
        return false;
    }
    const auto reader = adopt(fileSystem->createXMLReader(file.get()));
    const auto attributes = adopt(fileSystem->createEmptyAttributes(m_driver));
    if (!reader || !attributes)
    {
        return false;
    }
    io::CXMLAttributesReader attributesReader(reader.get(), false);
    // Validity is asked for here although deserializeAttributes checks it too, because that method
    // returns nothing and a refusal would go unnoticed.
    if (!attributesReader.read(attributes.get()) || !shader->isValidAttributes(attributes.get()))
    {
        return false;
    }
    shader->deserializeAttributes(attributes.get());
    // Has to follow deserializeAttributes, which replaces the shader's name: addShader uses that
    // name as the key, and it must not change once registered.
    return addShader(shader);
}

bool IShaderManager::serializeShader(const boost::intrusive_ptr<IShader>& shader, const char* name)
{
    const core::SScopedEnableProcessBufferHeapExcess excess(true);
    io::IFileSystem* fileSystem = m_driver ? m_driver->getFileSystem() : nullptr;
    if (!shader || !name || !fileSystem || !isSafeRelativeName(name))
    {
        return false;
    }
    core::stringc path = m_shaderPath + "/" + name;
    if (!endsWithShd(name))
    {
        path += ShaderFileEnding;
    }
    const auto writer = adopt(fileSystem->createXMLWriter(path.c_str()));
    if (!writer)
    {
        return false;
    }
    const auto attributes = adopt(fileSystem->createEmptyAttributes(m_driver));
    if (!attributes)
    {
        return false;
    }
    shader->serializeAttributes(attributes.get());
    io::CXMLAttributesWriter attributesWriter(writer.get(), true);
    return attributesWriter.write(attributes.get());
}

} // namespace travik::video
