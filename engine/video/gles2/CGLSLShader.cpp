/*
 * Builds a GL program from a vertex and a fragment shader code object and describes its inputs to
 * the engine. The program is created, the codes are attached and linkProgram links it; a
 * successful link then lists the active attributes and uniforms, guesses their meaning from their
 * names and passes the tables to the base class. Linking happens in the constructor, or later
 * through compileAndLink. After a lost context rmRegenerateShader goes through the same steps with
 * a new program.
 */
#include "engine/video/gles2/CGLSLShader.h"

#include "engine/core/Printer.h"
#include "engine/video/material/ShaderParameterNames.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <string>

namespace travik::video
{

namespace
{

// The ES 2.0 header has no names for these two sampler types, so their values are spelled out.
constexpr GLenum SamplerVolume = 0x8B5F;
constexpr GLenum SamplerRectangle = 0x8B63;

// Booleans share the integer types, since GL lets bool uniforms be set through the integer calls.
// A type not listed gives ESPVT_NONE.
E_SHADER_PARAMETER_VALUE_TYPE valueTypeOf(GLenum type)
{
    switch (type)
    {
    case GL_INT:
    case GL_BOOL:
        return ESPVT_INT;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
        return ESPVT_INT2;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
        return ESPVT_INT3;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
        return ESPVT_INT4;
    case GL_FLOAT:
        return ESPVT_FLOAT;
    case GL_FLOAT_VEC2:
        return ESPVT_FLOAT2;
    case GL_FLOAT_VEC3:
        return ESPVT_FLOAT3;
    case GL_FLOAT_VEC4:
        return ESPVT_FLOAT4;
    case GL_FLOAT_MAT2:
        return ESPVT_FLOAT2X2;
    case GL_FLOAT_MAT3:
        return ESPVT_FLOAT3X3;
    case GL_FLOAT_MAT4:
        return ESPVT_FLOAT4X4;
    case GL_SAMPLER_2D:
        return ESPVT_SAMPLER2D;
    case SamplerVolume:
        return ESPVT_SAMPLER3D;
    case GL_SAMPLER_CUBE:
        return ESPVT_SAMPLERCUBE;
    case SamplerRectangle:
        return ESPVT_SAMPLERRECT;
    default:
        return ESPVT_NONE;
    }
}

GLint programValue(GLuint program, GLenum name)
{
    // GL writes nothing when the query fails, so the start value makes a failed query read as 0.
    GLint value = 0;
    glGetProgramiv(program, name, &value);
    return value;
}

std::string programLog(GLuint program)
{
    const GLint length = programValue(program, GL_INFO_LOG_LENGTH);
    if (length <= 0)
    {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, length, &written, text.data());
    // The length GL reports includes the terminating null, the written count does not: for a log
    // of "abc" they are 4 and 3, and the resize removes the extra character.
    text.resize(static_cast<std::size_t>(written));
    return text;
}

} // namespace

CGLSLShader::CGLSLShader(std::uint16_t id, const char* name,
                         const boost::intrusive_ptr<CGLSLShaderCode>& vertex,
                         const boost::intrusive_ptr<CGLSLShaderCode>& fragment, IVideoDriver* driver,
                         bool linkNow)
    : IShader(id, name, driver), m_vertexCode(vertex), m_fragmentCode(fragment)
{
    createProgram();
    attachCodes();
    // Without linkNow the program stays created but unlinked until compileAndLink. A failed link
    // deletes it at once, which leaves m_program at 0.
    if (linkNow && !linkProgram())
    {
        deleteProgram();
    }
}

CGLSLShader::CGLSLShader(IVideoDriver* driver) : IShader(0, "", driver) {}

CGLSLShader::~CGLSLShader()
{
    deleteProgram();
    deleteInfo();
    m_fragmentCode.reset();
    m_vertexCode.reset();
}

bool CGLSLShader::createProgram()
{
    m_program = glCreateProgram();
    return true;
}

// Either code may be null and is then skipped. The program must already exist.
void CGLSLShader::attachCodes()
{
    if (m_vertexCode)
    {
        glAttachShader(m_program, m_vertexCode->getShaderObject());
    }
    if (m_fragmentCode)
    {
        glAttachShader(m_program, m_fragmentCode->getShaderObject());
    }
}

void CGLSLShader::deleteProgram()
{
    if (m_program)
    {
        glDeleteProgram(m_program);
        // The zero makes a second call harmless, as when the destructor runs after
        // releaseDriverSpecificResources.
        m_program = 0;
    }
}

// Returns false in all cases, so linkProgram can log, mark the shader invalid and leave in one
// statement.
bool CGLSLShader::failLink(const char* detail)
{
    os::Printer::log(getName(), detail, ELL_ERROR);
    // A program that cannot describe itself is as unusable as one that did
    // not link: the manager must not keep it.
    setValid(false);
    return false;
}

bool CGLSLShader::linkProgram()
{
    // Linking gives every uniform its start value again.
    setAutomaticStamp(0);
    glLinkProgram(m_program);
    if (programValue(m_program, GL_LINK_STATUS) != GL_TRUE)
    {
        os::Printer::logf(ELL_ERROR, "%s : GLSL shader program failed to link\n%s", getName(),
                          programLog(m_program).c_str());
        setValid(false);
        return false;
    }
    // A length of 1 is only the terminating null, so a warning is logged from 2 upwards.
    if (programValue(m_program, GL_INFO_LOG_LENGTH) > 1)
    {
        os::Printer::logf(ELL_WARNING, "%s : GLSL shader program has warnings\n%s", getName(),
                          programLog(m_program).c_str());
    }
    const GLint attributeCount = programValue(m_program, GL_ACTIVE_ATTRIBUTES);
    const GLint uniformCount = programValue(m_program, GL_ACTIVE_UNIFORMS);
    // Drops the tables of an earlier link, whose locations need not hold for the new one.
    deleteInfo();
    if (uniformCount > 0 && programValue(m_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH) == 0)
    {
        return failLink("failed to find attribute information");
    }
    if (programValue(m_program, GL_ACTIVE_UNIFORM_MAX_LENGTH) == 0)
    {
        return failLink("failed to find uniform information");
    }
    // The limits match the 8-bit attribute count and 16-bit uniform count passed on later. A count
    // of 300 attributes would become 44 in 8 bits; clamped it is 255.
    describeAttributes(static_cast<std::uint32_t>(std::clamp(attributeCount, 0, 255)));
    describeUniforms(static_cast<std::uint32_t>(std::clamp(uniformCount, 0, 0xFFFF)));
    return true;
}

void CGLSLShader::describeAttributes(std::uint32_t count)
{
    const GLint maxLength = programValue(m_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH);
    std::string name(static_cast<std::size_t>(maxLength) + 1, '\0');
    std::uint32_t mask = 0;
    m_attributes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(m_program, i, maxLength + 1, &length, &size, &type, name.data());
        const std::string text(name.data(), static_cast<std::size_t>(length));
        SVertexAttributeDef& def = m_attributes[i];
        def.Name = text.c_str();
        // The location is asked for by name because it need not equal i, the position in GL's list
        // of active attributes.
        def.Index = static_cast<std::uint16_t>(glGetAttribLocation(m_program, text.c_str()));
        // An input the engine has no semantic for keeps EVA_COUNT and feeds
        // from no stream.
        const E_VERTEX_ATTRIBUTE attribute = guessShaderVertexAttribute(text.c_str());
        if (attribute < EVA_COUNT)
        {
            def.Attribute = attribute;
            // One bit per semantic: an attribute with value 3 adds 8 to the mask.
            mask |= 1u << attribute;
        }
    }
    setVertexAttributeDefs(m_attributes.empty() ? nullptr : m_attributes.data(),
                           static_cast<std::uint8_t>(count), mask);
}

void CGLSLShader::describeUniforms(std::uint32_t count)
{
    const GLint maxLength = programValue(m_program, GL_ACTIVE_UNIFORM_MAX_LENGTH);
    std::string name(static_cast<std::size_t>(maxLength) + 1, '\0');
    m_parameters.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(m_program, i, maxLength + 1, &length, &size, &type, name.data());
        const std::string text(name.data(), static_cast<std::size_t>(length));
        SShaderParameterDef& def = m_parameters[i];
        def.Name = text.c_str();
        def.ValueType = valueTypeOf(type);
        E_SHADER_PARAMETER_TYPE semantic = guessShaderParameterType(text);
        // A name with no known meaning is sorted by its type instead: samplers become textures,
        // all else plain constants.
        if (semantic == ESPT_NONE)
        {
            semantic = detail::isSamplerValueType(def.ValueType) ? ESPT_TEXTURE : ESPT_CONSTANT;
        }
        def.Type = semantic;
        // Built-in uniforms have no location; GL's -1 is then stored as 0xFFFFFFFF.
        def.Offset = static_cast<std::uint32_t>(glGetUniformLocation(m_program, text.c_str()));
        def.SubID = guessSubIdFromName(text.c_str(), semantic);
        def.ArraySize = static_cast<std::uint32_t>(size);
    }
    m_described = 1;
    // Comes before setParameterDefs, which receives both the array in its final order and the
    // count returned here.
    const std::uint16_t automatic = sortParameters(m_parameters.data(), static_cast<std::uint16_t>(count));
    setParameterDefs(ESS_STAGE0, m_parameters.empty() ? nullptr : m_parameters.data(),
                     static_cast<std::uint16_t>(count), automatic);
    updateFirstLight();
}

// Compile results are not looked at here: a code that failed to compile makes the link fail, and
// linkProgram reports that.
bool CGLSLShader::compileAndLink()
{
    if (m_vertexCode)
    {
        m_vertexCode->compileShader();
    }
    if (m_fragmentCode)
    {
        m_fragmentCode->compileShader();
    }
    return linkProgram();
}

// The codes are recompiled first, because attachCodes needs their new shader objects. The old
// program name is dropped without a delete, since in the new context the same number could belong
// to another object.
bool CGLSLShader::rmRegenerateShader(IVideoDriver*)
{
    if (m_vertexCode)
    {
        m_vertexCode->rmRecompileShader();
    }
    if (m_fragmentCode)
    {
        m_fragmentCode->rmRecompileShader();
    }
    // The old program went with the old context.
    m_program = 0;
    createProgram();
    attachCodes();
    const bool linked = linkProgram();
    if (!linked)
    {
        deleteProgram();
    }
    return linked;
}

void CGLSLShader::deleteInfo()
{
    // The base gets empty tables before the vectors are cleared, so it is not left with pointers
    // into them. The attribute mask is handed back unchanged.
    setVertexAttributeDefs(nullptr, 0, getVertexAttributeMask());
    setParameterDefs(ESS_STAGE0, nullptr, 0, 0);
    m_attributes.clear();
    m_parameters.clear();
}

// Drops this shader's references only. Afterwards both codes are null, and compileAndLink or
// rmRegenerateShader would have nothing to compile.
void CGLSLShader::releaseShaderCode()
{
    m_vertexCode.reset();
    m_fragmentCode.reset();
}

void CGLSLShader::releaseDriverSpecificResources()
{
    deleteProgram();
    releaseShaderCode();
}

} // namespace travik::video
