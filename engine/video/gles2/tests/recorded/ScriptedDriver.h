// A GL driver started on the recording GL library with scripted answers.
#pragma once

#include "engine/testing/LogCatcher.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/testing/recording/RecordingGL.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace travik::video::test
{

struct SScript
{
    const char* Version = "OpenGL ES 2.0";
    const char* ShadingLanguage = "OpenGL ES GLSL ES 1.00";
    const char* Extensions = "";
    const char* Renderer = "Scripted";
    const char* Vendor = "Nobody";
    std::int32_t TextureUnits = 8;
    std::int32_t StencilBits = 8;
};

// Counts the batches the setters draw before a state change.
class CCountingDriver : public COpenGLES2Driver
{
public:
    CCountingDriver() : COpenGLES2Driver(nullptr, makeParameters()) {}

    static SDriverParameters makeParameters()
    {
        SDriverParameters parameters;
        parameters.WindowSize = {320, 480};
        return parameters;
    }

    void flush() override { ++Flushes; }

    using CCommonGLDriverBase::getPixelFormatCaps;
    using CCommonGLDriverBase::queryExtension;

    int Flushes = 0;
};

inline void applyScript(const SScript& script)
{
    namespace gl = ::travik::test::gl;
    gl::reset();
    gl::setString(GL_VERSION, script.Version);
    gl::setString(GL_SHADING_LANGUAGE_VERSION, script.ShadingLanguage);
    gl::setString(GL_EXTENSIONS, script.Extensions);
    gl::setString(GL_RENDERER, script.Renderer);
    gl::setString(GL_VENDOR, script.Vendor);
    gl::setInteger(GL_MAX_TEXTURE_IMAGE_UNITS, script.TextureUnits);
    gl::setInteger(GL_STENCIL_BITS, script.StencilBits);
    gl::setInteger(GL_MAX_VERTEX_ATTRIBS, 16);
}

// A started driver, or null when the start-up failed. The start-up fills GL
// buffer 1 (the constant stream of missing vertex attributes): objects the
// tests create are named from 2 on.
inline boost::intrusive_ptr<CCountingDriver> startDriver(const SScript& script = {})
{
    applyScript(script);
    boost::intrusive_ptr<CCountingDriver> driver(new CCountingDriver, false);
    if (!driver->initDriver())
        return nullptr;
    ::travik::test::gl::clearCalls();
    driver->Flushes = 0;
    return driver;
}

} // namespace travik::video::test
