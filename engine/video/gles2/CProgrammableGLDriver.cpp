/*
 * Runs the programmable part of the GL driver. Start-up checks the GLSL ES version and reads the
 * attribute limit; after that setTransform feeds the matrix cache that the parameter commit reads,
 * and commitShader selects the program whose uniforms are loaded. The pass commits work on the
 * current material and shader and do nothing when either is missing. beginScene2D and endScene2D
 * share a single set of saved values, so they must be paired and not nested. Changes that could
 * make a noted draw stale move the draw stamp.
 */
#include "engine/video/gles2/CProgrammableGLDriver.h"

#include "engine/core/Printer.h"
#include "engine/core/Timer.h"
#include "engine/core/fast_atof.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/textures/CTextureManager.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace travik::video
{

namespace
{

// "OpenGL ES GLSL ES 1.00 build 1" becomes "1.00": from one character before
// the first "." to the next blank.
std::string cutVersion(const std::string& text)
{
    const std::size_t dot = text.find('.');
    // Without a character before the dot there is nothing to cut from, so the text is returned
    // whole.
    if (dot == std::string::npos || dot == 0)
        return text;
    // In the example above the dot is at 19 and the next blank at 22, so four characters are taken
    // from 18. Only one digit of the major number is kept.
    const std::size_t blank = text.find(' ', dot);
    return text.substr(dot - 1, blank == std::string::npos ? std::string::npos : blank - (dot - 1));
}

// The GL name of a program; 0 for shaders that are not GLSL programs.
GLuint programOf(const IShader* shader)
{
    return shader != nullptr ? shader->getDriverProgram() : 0;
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
    // "3.20" gives 3 * 100 + 2 = 302 and "1.00" gives 100. The lower bound keeps a negative number
    // from being converted to unsigned.
    ShaderLanguageVersion = static_cast<std::uint32_t>(std::max(0.0f, whole * 100.0f + tenths));
    if (ShaderLanguageVersion < 100)
        return false;
    os::Printer::log(("    GLSL|ES version" + version).c_str(), ELL_INFORMATION);
    GLint count = 0;
    glGetIntegerv(GL_NUM_SHADER_BINARY_FORMATS, &count);
    os::Printer::logf(ELL_INFORMATION, "    GLSL|ES number of binary shader format supported %d", count);
    if (count <= 0)
        return true;
    // glGetIntegerv writes one value per format, so the vector must have its full size before the
    // call.
    std::vector<GLint> formats(static_cast<std::size_t>(count));
    glGetIntegerv(GL_SHADER_BINARY_FORMATS, formats.data());
    for (const GLint format : formats)
        os::Printer::logf(ELL_INFORMATION, "     - Shader binary format %d", format);
    return true;
}

CProgrammableGLDriver::CProgrammableGLDriver(IDevice* device, const SDriverParameters& parameters)
    : CCommonGLDriver(device, parameters, new CGLSLShaderManager(this))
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
    // A negative value turned unsigned would become a huge loop bound in restoreShadowState.
    MaxVertexAttributes = static_cast<std::uint32_t>(std::max(attributes, 0));
    SceneMode = 2;
    moveDrawStamp();
    return true;
}

bool CProgrammableGLDriver::beginScene2D()
{
    // What is still batched belongs to the 3D scene and has to be drawn before the option,
    // matrices and scene mode change.
    flush();
    SavedBatchOption = hasOption(EVDO_BATCHING);
    setOption(EVDO_BATCHING, true);
    // The slots hold projection, world and view in that order; endScene2D reads them back by the
    // same indices.
    Saved2DTransforms[0] = getTransform(ETS_PROJECTION);
    Saved2DTransforms[1] = getTransform(ETS_WORLD);
    Saved2DTransforms[2] = getTransform(ETS_VIEW);
    const core::CMatrix4<float> identity;
    setTransform(ETS_VIEW, identity);
    setTransform(ETS_WORLD, identity);
    // The scene mode is 1 between the two 2D calls and 2 otherwise. Moving the stamp with it keeps
    // a draw noted in one mode from being repeated in the other.
    SceneMode = 1;
    moveDrawStamp();
    set2DProjection();
    return true;
}

bool CProgrammableGLDriver::endScene2D()
{
    // The 2D batch must go out while its own matrices and scene mode are still in place.
    flush();
    if (!SavedBatchOption)
    {
        setOption(EVDO_BATCHING, false);
    }
    SceneMode = 2;
    moveDrawStamp();
    setTransform(ETS_WORLD, Saved2DTransforms[1]);
    setTransform(ETS_VIEW, Saved2DTransforms[2]);
    setTransform(ETS_PROJECTION, Saved2DTransforms[0]);
    return true;
}

bool CProgrammableGLDriver::endScene()
{
    flush();
    // Starts GL on the queued commands without waiting for them to finish.
    glFlush();
    return CCommonGLDriver::endScene();
}

void CProgrammableGLDriver::setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix)
{
    switch (state)
    {
    // Unlike the other two, a world change does not flush here; the 2D calls flush for themselves
    // before they replace it.
    case ETS_WORLD:
        Transforms[state] = matrix;
        ShaderMatrices.setWorld(matrix);
        break;
    case ETS_VIEW:
        flush();
        Transforms[state] = matrix;
        ShaderMatrices.setView(matrix);
        break;
    case ETS_PROJECTION:
    {
        flush();
        Transforms[state] = matrix;
        // The fix-up works on a copy, so Transforms keeps the matrix as it was passed. A stored
        // matrix that already had the fix-up would get it twice if it were set again.
        core::CMatrix4<float> fixedUp = matrix;
        fixUpProjectionMatrix(fixedUp);
        ShaderMatrices.setProjection(fixedUp);
        break;
    }
    default:
        break;
    }
}

const core::CMatrix4<float>& CProgrammableGLDriver::getTransformForShader(E_TRANSFORMATION_STATE state) const
{
    switch (state)
    {
    case ETS_WORLD:
        return ShaderMatrices.peek(CShaderMatrixCache::ES_WORLD);
    case ETS_PROJECTION:
        return ShaderMatrices.peek(CShaderMatrixCache::ES_PROJECTION);
    // Any state other than world and projection gets the view matrix.
    default:
        return ShaderMatrices.peek(CShaderMatrixCache::ES_VIEW);
    }
}

void CProgrammableGLDriver::restoreShadowState()
{
    restoreRenderState();
    // GL may no longer hold the automatic uniforms last sent, so they must count as unsent before
    // the next draw.
    ParameterCommit.forgetAutomaticParameters();
    moveDrawStamp();
    if (CurrentShader != nullptr)
        glUseProgram(programOf(CurrentShader));
    // The enabled mask covers the first 32 arrays; the rest stay off. GL is
    // made to match even before any program is current: a context taken
    // over from an earlier driver may still feed a location from an array
    // that a missing attribute's constant must replace.
    const std::uint32_t masked = std::min<std::uint32_t>(32, MaxVertexAttributes);
    for (std::uint32_t index = 0; index < MaxVertexAttributes; ++index)
    {
        // A mask of 5 enables arrays 0 and 2. The bound is tested first because shifting a 32-bit
        // mask by 32 or more is undefined.
        if (index < masked && (ShadowState.EnabledVertexAttributes >> index & 1u) != 0)
            glEnableVertexAttribArray(index);
        else
            glDisableVertexAttribArray(index);
    }
    // Units are cleared before the commit, since commits can bind textures through CCommitHost and
    // the reverse order would undo that.
    disableTextures(0);
    commitCurrentMaterialDirectParameters(0);
}

void CProgrammableGLDriver::commitShader(IShader* program)
{
    // A null program, or one that is not GLSL, gives name 0 and leaves GL with no program in use.
    glUseProgram(programOf(program));
    CurrentShader = program;
}

const SRenderPass* CProgrammableGLDriver::getCurrentPass(std::uint8_t pass) const
{
    if (CurrentMaterial == nullptr || CurrentShader == nullptr)
        return nullptr;
    const CMaterialRenderer& renderer = *CurrentMaterial->getMaterialRenderer();
    const std::uint8_t technique = CurrentMaterial->getTechnique();
    // A pass beyond the technique's count yields null, which turns the commits below into no-ops.
    if (pass >= renderer.getTechnique(technique).PassCount)
        return nullptr;
    return &renderer.getPass(technique, pass);
}

void CProgrammableGLDriver::commitCurrentMaterialDirectParameters(std::uint8_t pass)
{
    if (const SRenderPass* current = getCurrentPass(pass))
        ParameterCommit.commitDirect(*CurrentShader, *CurrentMaterial, *current);
}

std::int32_t CProgrammableGLDriver::commitCurrentMaterialIndirectParameters(std::uint8_t pass,
                                                                            const CVertexStreams* streams,
                                                                            const std::uint8_t* attributeMap)
{
    if (const SRenderPass* current = getCurrentPass(pass))
        ParameterCommit.commitIndirect(*CurrentShader, *CurrentMaterial, *GlobalMaterialParameterManager,
                                       *current, streams, attributeMap);
    return 0;
}

void CProgrammableGLDriver::CCommitHost::bindTexture(std::uint8_t unit, ITexture* texture)
{
    // A null texture has no type to ask for, so the unit is addressed as 2D.
    m_driver.setTexture(unit, texture, texture != nullptr ? texture->getType() : ETT_2D);
}

ITexture* CProgrammableGLDriver::CCommitHost::getPlaceHolder(E_PLACEHOLDER_KIND kind, E_TEXTURE_TYPE type)
{
    CTextureManager* textures = m_driver.getTextureManager();
    // The cast relies on both enums giving the same placeholder the same value; reordering one of
    // them alone would pick the wrong texture.
    return textures != nullptr
               ? textures->getPlaceHolder(static_cast<CTextureManager::E_PLACE_HOLDER>(kind), type)
               : nullptr;
}

core::rect<std::int32_t> CProgrammableGLDriver::CCommitHost::getCurrentViewport() const
{
    const IRenderTarget* target = m_driver.getCurrentRenderTarget();
    // Without a render target the viewport is a default rectangle, so callers must cope with that.
    return target != nullptr ? target->getViewport() : core::rect<std::int32_t>();
}

std::uint32_t CProgrammableGLDriver::CCommitHost::getTimeMilliseconds() const
{
    return os::Timer::getTime();
}

void CProgrammableGLDriver::onShaderDestroyed(IShader* shader)
{
    // A repeated draw compares program addresses: another program may come
    // to live at this one's.
    moveDrawStamp();
    // The stamp has moved even for a program that is not current, because a slot of Repeat may
    // still point to it.
    if (shader == CurrentShader)
        IVideoDriver::onShaderDestroyed(shader);
}

} // namespace travik::video
