/*
 * Keeps compiled shader stages by name and lends those names one shared configuration text. The
 * driver must be set before that text is read, because the file system comes from it. The text
 * must be loaded before names are made: a name built earlier lacks it and matches a later one only
 * if the text is empty.
 */
#include "engine/video/material/ICodeShaderManager.h"

#include "engine/core/Printer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>

namespace travik::video
{

std::atomic<bool> ICodeShaderManager::WarnOnce{true};

ICodeShaderManager::~ICodeShaderManager()
{
    m_codes.removeAll(true);
}

void ICodeShaderManager::init(IVideoDriver* driver, bool addWorkingDirectory)
{
    m_videoDriver = driver;
    IShaderManager::init(driver, addWorkingDirectory);
}

void ICodeShaderManager::removeUnusedShaders()
{
    // A code still held by an unused program counts as used, so the reverse order would leave it
    // behind until the next call.
    IShaderManager::removeUnusedShaders();
    removeUnusedShaderCodes();
}

boost::intrusive_ptr<IShaderCode> ICodeShaderManager::getShaderCode(const char* name) const
{
    return m_codes.get(m_codes.getId(name));
}

std::uint16_t ICodeShaderManager::addShaderCode(const boost::intrusive_ptr<IShaderCode>& code)
{
    if (!code)
    {
        return CShaderCodeManager::InvalidId;
    }
    return m_codes.insert(code->getName(), code);
}

std::string ICodeShaderManager::makeShaderCodeName(const char* first, const char* second,
                                                   const char* third) const
{
    std::string name(first ? first : "");
    name += second ? second : "";
    name += third ? third : "";
    if (m_configLength >= 0)
    {
        // First "lit", second null, third "FOG" and a loaded text "A" give "litFOGA".
        name += m_config;
    }
    return name;
}

void ICodeShaderManager::initAdditionalConfig(const char* fileName)
{
    // An empty file gives length 0, which counts as read; only -1 leads to another attempt.
    if (m_configLength != -1)
    {
        return;
    }
    io::IFileSystem* fileSystem = m_videoDriver ? m_videoDriver->getFileSystem() : nullptr;
    io::IReadFile* file = fileSystem ? fileSystem->createAndOpenFile(fileName) : nullptr;
    if (!file)
    {
        // The exchange reads and clears the flag in one step, so two threads cannot both log.
        if (WarnOnce.exchange(false))
        {
            os::Printer::logf(ELL_WARNING, "%s not found; if you do not need one, create an empty one",
                              fileName);
        }
        return;
    }
    const std::int32_t size = std::max(file->getSize(), 0);
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::int32_t read = size > 0 ? file->read(text.data(), static_cast<std::uint32_t>(size)) : 0;
    file->drop();
    // A short read keeps what arrived; the text is free-form.
    text.resize(static_cast<std::size_t>(std::max(read, 0)));
    // A file holding "A^B" becomes two lines of source text.
    std::replace(text.begin(), text.end(), '^', '\n');
    m_config = std::move(text);
    m_configLength = static_cast<std::int32_t>(m_config.size());
}

} // namespace travik::video
