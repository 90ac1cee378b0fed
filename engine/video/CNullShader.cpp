/*
 * Keeps shader descriptions by name for a driver that compiles nothing. The manager looks a name
 * up first and constructs a shader on a miss; the shader then caches its id as its hash.
 */
#include "engine/video/CNullShader.h"

#include "engine/video/CNullDriver.h"

namespace travik::video
{

CNullShader::CNullShader(CNullDriver* driver) : IShader(0, "", driver) {}

CNullShader::CNullShader(std::uint16_t id, const char* name, CNullDriver* driver) : IShader(id, name, driver)
{
    updateHash();
    // No definitions are passed, just the mask with the position bit.
    setVertexAttributeDefs(nullptr, 0, 1u << EVA_POSITION);
}

void CNullShader::deserializeAttributes(io::IAttributes* in)
{
    IShader::deserializeAttributes(in);
    // The hash copies the id, so it is taken again once the base has read its attributes.
    updateHash();
}

void CNullShader::updateHash() const
{
    m_hashValue = getId();
    m_hashDirty = false;
}

std::uint32_t CNullShader::getHashValue() const
{
    if (m_hashDirty)
    {
        updateHash();
    }
    return m_hashValue;
}

std::uint32_t CNullShader::getShaderSize() const
{
    if (m_hashDirty)
    {
        updateHash();
    }
    return m_shaderSize;
}

boost::intrusive_ptr<IShader> CNullShaderManager::createShader(const char* name)
{
    const std::uint16_t id = getId(name);
    if (id != InvalidId)
    {
        return get(id);
    }
    boost::intrusive_ptr<IShader> shader(
        new CNullShader(getNextId(), name, static_cast<CNullDriver*>(getDriver())));
    addShader(shader);
    return shader;
}

boost::intrusive_ptr<IShader> CNullShaderManager::createEmptyShader(const char*)
{
    // Each call makes a new shader with id 0 that is not registered, so no lookup finds it.
    return new CNullShader(static_cast<CNullDriver*>(getDriver()));
}

} // namespace travik::video
