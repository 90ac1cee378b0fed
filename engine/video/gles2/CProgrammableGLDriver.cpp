#include "engine/video/gles2/CProgrammableGLDriver.h"

#include "engine/core/Printer.h"
#include "engine/core/fast_atof.h"
#include "engine/video/CNullShader.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <string>
#include <vector>

namespace travik::video
{

namespace
{

// The shader manager the driver owns. The GLSL one takes its place once it
// exists; until then shaders are the null driver's.
IShaderManager* createShaderManager()
{
    return new CNullShaderManager;
}

// "OpenGL ES GLSL ES 1.00 build 1" becomes "1.00": from one character before
// the first "." to the next blank.
std::string cutVersion(const std::string& text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0)
        return text;
    const std::size_t blank = text.find(' ', dot);
    return text.substr(dot - 1, blank == std::string::npos ? std::string::npos : blank - (dot - 1));
}

} // namespace

bool CGLSLShaderHandler::doVersionCheck(std::uint32_t glVersion)
{
    if (glVersion < 200)
        return false;
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    const std::string version = cutVersion(text != nullptr ? text : "");
    const float number = core::fast_atof(version.c_str());
    const float whole = std::floor(number);
    // The tenths round up; the tolerance keeps "3.20" from reading as 3.2000005.
    const float tenths = std::ceil((number - whole) * 10.0f - 1e-4f);
    ShaderLanguageVersion = static_cast<std::uint32_t>(std::max(0.0f, whole * 100.0f + tenths));
    if (ShaderLanguageVersion < 100)
        return false;
    os::Printer::log(("    GLSL|ES version" + version).c_str(), ELL_INFORMATION);
    GLint count = 0;
    glGetIntegerv(GL_NUM_SHADER_BINARY_FORMATS, &count);
    os::Printer::logf(ELL_INFORMATION, "    GLSL|ES number of binary shader format supported %d", count);
    if (count <= 0)
        return true;
    std::vector<GLint> formats(static_cast<std::size_t>(count));
    glGetIntegerv(GL_SHADER_BINARY_FORMATS, formats.data());
    for (const GLint format : formats)
        os::Printer::logf(ELL_INFORMATION, "     - Shader binary format %d", format);
    return true;
}

CProgrammableGLDriver::CProgrammableGLDriver(IDevice* device, const SDriverParameters& parameters)
    : CCommonGLDriver(device, parameters, createShaderManager())
{
}

bool CProgrammableGLDriver::doVersionCheck()
{
    return ShaderHandler.doVersionCheck(GLVersion);
}

bool CProgrammableGLDriver::driverInit(const core::dimension2d<std::int32_t>&)
{
    ShaderHandler.initShaderHandler(ShaderManager);
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    MaxVertexAttributes = static_cast<std::uint32_t>(std::max(attributes, 0));
    SceneMode = 2;
    return true;
}

bool CProgrammableGLDriver::beginScene2D()
{
    flush();
    SceneMode = 1;
    set2DProjection();
    return true;
}

bool CProgrammableGLDriver::endScene2D()
{
    flush();
    SceneMode = 2;
    return true;
}

void CProgrammableGLDriver::setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix)
{
    if (state >= ETS_COUNT)
        return;
    Transforms[state] = matrix;
    StateMatrices[state] = matrix;
    if (state == ETS_PROJECTION)
        fixUpProjectionMatrix(StateMatrices[state]);
    TransformDirty = 0xFFFFFFFFu;
}

void CProgrammableGLDriver::restoreShadowState()
{
    restoreRenderState();
}

void CProgrammableGLDriver::onShaderDestroyed(IShader* shader)
{
    if (shader == CurrentShader)
        IVideoDriver::onShaderDestroyed(shader);
}

} // namespace travik::video
