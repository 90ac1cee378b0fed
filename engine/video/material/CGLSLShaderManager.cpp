/*
 * Turns shader files into compiled codes and linked, registered programs. A request by file names
 * goes through createShaderCode for the vertex stage, then the fragment stage, and both results go
 * to createShaderInternal, which links and registers them. Shaders are looked up by name and codes
 * by a name built from file and defines, so work already done is reused before a file is read. A
 * failure at any stage comes back as a null pointer.
 */
#include "engine/video/material/CGLSLShaderManager.h"

#include "engine/core/Printer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/gles2/CGLSLShader.h"

#include <string>

namespace travik::video
{

namespace
{

constexpr const char* ConfigFileName = "glsl.config";

// Driver option bits that select prologue defines.
constexpr std::uint32_t OptionHighPrecision = 0x400;
constexpr std::uint32_t OptionBias = 0x800;
constexpr std::uint32_t OptionForceBias = 0x1000;

// Gives an empty string rather than null when the option is off or there is no driver: the source
// list ends at its first null, so a null here would cut off the shader text.
const char* optionDefine(const IVideoDriver* driver, std::uint32_t option, const char* define)
{
    return driver && driver->hasOption(option) ? define : "";
}

} // namespace

boost::intrusive_ptr<IShader> CGLSLShaderManager::createEmptyShader(const char*)
{
    return new CGLSLShader(getVideoDriver());
}

// A size of zero or less gives an empty text and counts as success. If the file reports 100 bytes
// and 60 arrive, the method logs and returns false.
bool CGLSLShaderManager::readSource(const char* fileName, io::IReadFile* file, std::string& text) const
{
    const std::int32_t size = file->getSize();
    text.assign(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    const std::int32_t read =
        text.empty() ? 0 : file->read(text.data(), static_cast<std::uint32_t>(text.size()));
    // The comparison is signed, so a negative result from read also counts as short.
    if (read < static_cast<std::int32_t>(text.size()))
    {
        os::Printer::logf(ELL_ERROR, "error reading %s", fileName);
        return false;
    }
    return true;
}

boost::intrusive_ptr<CGLSLShaderCode> CGLSLShaderManager::createShaderCode(const char* fileName,
                                                                           E_SHADER_TYPE type,
                                                                           const char* defines,
                                                                           io::IReadFile* file)
{
    // A length of -1 means the configuration has not been set up yet; it has to be before
    // getAdditionalConfig is used below.
    if (getAdditionalConfigLength() == -1)
    {
        initAdditionalConfig(ConfigFileName);
    }
    // The defines are part of the name, so one file compiled with two sets of defines gives two
    // separate codes.
    const std::string codeName = makeShaderCodeName(fileName, nullptr, defines);
    if (const boost::intrusive_ptr<IShaderCode> known = getShaderCode(codeName.c_str()))
    {
        return static_cast<CGLSLShaderCode*>(known.get());
    }
    IVideoDriver* driver = getVideoDriver();
    // Remembers only a file opened here. A file passed in stays the caller's and is not dropped.
    io::IReadFile* opened = nullptr;
    if (!file)
    {
        // Shader names come from data: they stay below the data folder.
        io::IFileSystem* fileSystem = driver ? driver->getFileSystem() : nullptr;
        if (!fileSystem || !fileName || !fileSystem->isValidDataName(fileName))
        {
            return nullptr;
        }
        opened = fileSystem->createAndOpenFile(fileName);
        if (!opened)
        {
            return nullptr;
        }
        file = opened;
    }
    std::string text;
    const bool complete = readSource(fileName ? fileName : "", file, text);
    // Dropped before the result is checked, so a failed read releases the file too.
    if (opened)
    {
        opened->drop();
    }
    if (!complete)
    {
        return nullptr;
    }
    const char* config = getAdditionalConfig();
    // The defines stand before the file's text so that its conditionals see them. The lone newline
    // closes caller defines that lack one: "#define A" would otherwise swallow the file's first
    // line.
    const char* const sources[] = {optionDefine(driver, OptionHighPrecision, "#define TRAVIK_USE_HIGHP\n"),
                                   optionDefine(driver, OptionBias, "#define TRAVIK_USE_BIAS\n"),
                                   optionDefine(driver, OptionForceBias, "#define TRAVIK_FORCE_USE_BIAS\n"),
                                   "#define TRAVIK_OPENGLES_2\n",
                                   config ? config : "",
                                   defines ? defines : "",
                                   "\n",
                                   text.c_str(),
                                   nullptr};
    boost::intrusive_ptr<CGLSLShaderCode> code(
        new CGLSLShaderCode(codeName.c_str(), sources, type, driver, true));
    return code->isCompiled() ? code : nullptr;
}

boost::intrusive_ptr<IShader>
CGLSLShaderManager::createShader(const char* name, const char* vertexFileName, const char* vertexDefines,
                                 const char* fragmentFileName, const char* fragmentDefines,
                                 io::IReadFile* vertexFile, io::IReadFile* fragmentFile)
{
    // A registered name wins: the file names, defines and open files are then ignored.
    if (const boost::intrusive_ptr<IShader>& known = get(getId(name)))
    {
        return known;
    }
    const boost::intrusive_ptr<CGLSLShaderCode> vertex =
        createShaderCode(vertexFileName, EST_VERTEX_SHADER, vertexDefines, vertexFile);
    if (!vertex)
    {
        return nullptr;
    }
    const boost::intrusive_ptr<CGLSLShaderCode> fragment =
        createShaderCode(fragmentFileName, EST_FRAGMENT_SHADER, fragmentDefines, fragmentFile);
    if (!fragment)
    {
        return nullptr;
    }
    return createShaderInternal(name, vertex, fragment);
}

boost::intrusive_ptr<IShader>
CGLSLShaderManager::createShader(const char* name, const boost::intrusive_ptr<CGLSLShaderCode>& vertex,
                                 const boost::intrusive_ptr<CGLSLShaderCode>& fragment)
{
    if (const boost::intrusive_ptr<IShader>& known = get(getId(name)))
    {
        return known;
    }
    // Checked after the lookup, so a registered name is still found when a code is null.
    if (!vertex || !fragment)
    {
        return nullptr;
    }
    return createShaderInternal(name, vertex, fragment);
}

boost::intrusive_ptr<IShader>
CGLSLShaderManager::createShaderInternal(const char* name,
                                         const boost::intrusive_ptr<CGLSLShaderCode>& vertex,
                                         const boost::intrusive_ptr<CGLSLShaderCode>& fragment)
{
    const std::uint16_t id = getNextId();
    if (id == InvalidId)
    {
        return nullptr;
    }
    // The shader is built with its id before it is registered. If it is not valid or addShader
    // refuses it, the local pointer lets it go and the caller gets null.
    boost::intrusive_ptr<IShader> shader(new CGLSLShader(id, name, vertex, fragment, getVideoDriver(), true));
    if (!shader->isValid() || !addShader(shader))
    {
        return nullptr;
    }
    return shader;
}

} // namespace travik::video
