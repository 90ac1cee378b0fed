/*
 * Wraps one GL shader object, from source strings to compiled state. The constructor copies the
 * strings, then createShader makes the object and hands it the sources, and compileShader runs at
 * once only when asked. The kept copies let rmRecompileShader go through the same two steps again
 * on a new context. All GL calls here expect a current context on the calling thread.
 */
#include "engine/video/gles2/CGLSLShaderCode.h"

#include "engine/core/Printer.h"

#include <GLES2/gl2.h>

namespace travik::video
{

namespace
{

const char* stageWord(GLuint shader)
{
    GLint type = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    return type == GL_VERTEX_SHADER ? "vertex" : "fargment";
}

std::string shaderLog(GLuint shader, GLint length)
{
    // The reported length counts the closing null while the written count does not, so the final
    // resize trims it: a length of 12 leaves 11 characters.
    if (length <= 0)
    {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, text.data());
    text.resize(static_cast<std::size_t>(written));
    return text;
}

} // namespace

CGLSLShaderCode::CGLSLShaderCode(const char* name, const char* const* sources, E_SHADER_TYPE type,
                                 IVideoDriver* driver, bool compileNow)
    : IShaderCode(name), m_kind(type == EST_VERTEX_SHADER ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER),
      m_driver(driver)
{
    // A null list is accepted and leaves no sources, the same as a list whose first entry is null.
    for (const char* const* source = sources; source && *source; ++source)
    {
        m_sources.emplace_back(*source);
    }
    // The pointers borrow from m_sources and hold only while its strings stay unchanged. GL copies
    // the text in glShaderSource, so this vector may go away afterwards.
    const std::vector<const char*> pointers = sourcePointers();
    createShader(m_kind, pointers.data(), static_cast<std::uint32_t>(pointers.size()));
    if (compileNow)
    {
        compileShader();
    }
}

CGLSLShaderCode::CGLSLShaderCode(IVideoDriver* driver)
    : IShaderCode(""), m_kind(GL_FRAGMENT_SHADER), m_driver(driver)
{
}

CGLSLShaderCode::~CGLSLShaderCode()
{
    if (m_shader)
    {
        glDeleteShader(m_shader);
    }
}

std::vector<const char*> CGLSLShaderCode::sourcePointers() const
{
    std::vector<const char*> pointers;
    pointers.reserve(m_sources.size());
    for (const std::string& source : m_sources)
    {
        pointers.push_back(source.c_str());
    }
    return pointers;
}

void CGLSLShaderCode::createShader(std::uint32_t kind, const char* const* sources, std::uint32_t count)
{
    if (!m_shader)
    {
        m_shader = glCreateShader(kind);
    }
    glShaderSource(m_shader, static_cast<GLsizei>(count), sources, nullptr);
}

bool CGLSLShaderCode::compileShader()
{
    // False here means that nothing was done, not that compiling failed; isCompiled tells the two
    // apart.
    if (m_compiled)
    {
        return false;
    }
    glCompileShader(m_shader);
    GLint status = GL_FALSE;
    GLint length = 0;
    glGetShaderiv(m_shader, GL_COMPILE_STATUS, &status);
    glGetShaderiv(m_shader, GL_INFO_LOG_LENGTH, &length);
    if (status != GL_TRUE)
    {
        const std::string text = shaderLog(m_shader, length);
        os::Printer::logf(ELL_ERROR, "GLSL %s shader failed to compile\n%s", stageWord(m_shader),
                          text.c_str());
        return false;
    }
    // A length of 1 is just the closing null, so there is no message to fetch.
    if (length > 1)
    {
        const std::string text = shaderLog(m_shader, length);
        const char* word = stageWord(m_shader);
        if (text.find("WARNING") != std::string::npos)
        {
            os::Printer::logf(ELL_WARNING, "GLSL %s shader program have warnings\n%s", word, text.c_str());
        }
    }
    m_compiled = 1;
    return true;
}

bool CGLSLShaderCode::rmRecompileShader()
{
    // With the name zeroed, createShader makes a new object instead of reusing a name from the
    // lost context.
    m_shader = 0;
    const std::vector<const char*> pointers = sourcePointers();
    createShader(m_kind, pointers.data(), static_cast<std::uint32_t>(pointers.size()));
    // Must be cleared before compileShader, which otherwise returns false without compiling.
    m_compiled = 0;
    return compileShader();
}

} // namespace travik::video
