#pragma once

#include "engine/video/material/ICodeShaderManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace travik::video
{

class IVideoDriver;

// One GLSL vertex or fragment shader object. It keeps copies of its source
// strings so that it can be compiled again after the graphics context was
// lost.
class CGLSLShaderCode : public IShaderCode
{
public:
    // sources ends with a null entry; type EST_VERTEX_SHADER makes a vertex
    // shader, any other value a fragment shader.
    CGLSLShaderCode(const char* name, const char* const* sources, E_SHADER_TYPE type, IVideoDriver* driver,
                    bool compileNow);
    // An empty code: no name, no shader object, not compiled.
    explicit CGLSLShaderCode(IVideoDriver* driver);
    ~CGLSLShaderCode() override;

    void serializeAttributes(io::IAttributes*) const override {}
    void deserializeAttributes(io::IAttributes*) override {}

    // Makes the shader object when there is none and gives it the strings.
    void createShader(std::uint32_t kind, const char* const* sources, std::uint32_t count);
    // False without a call when the code compiled already; a failure logs
    // the compiler's message.
    bool compileShader();
    // For a new graphics context: forgets the old object (without deleting
    // it), makes a new one from the kept sources and compiles it.
    bool rmRecompileShader();

    std::uint32_t getShaderObject() const { return m_shader; }
    std::uint32_t getShaderKind() const { return m_kind; }
    bool isCompiled() const { return m_compiled != 0; }
    IVideoDriver* getDriver() const { return m_driver; }
    const std::vector<std::string>& getSources() const { return m_sources; }

private:
    std::vector<const char*> sourcePointers() const;

    std::vector<std::string> m_sources;
    std::uint32_t m_kind;
    IVideoDriver* m_driver;
    std::uint32_t m_shader = 0;
    std::uint8_t m_compiled = 0;
};

} // namespace travik::video
