#pragma once

#include "engine/video/gles2/CGLSLShaderCode.h"
#include "engine/video/material/IShader.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{

// A linked GLSL program of one vertex and one fragment code. Linking
// describes it: the vertex attributes it reads and a parameter definition
// (semantic, value type, array size, location) per active uniform, with the
// parameters the driver computes itself first.
class CGLSLShader : public IShader
{
public:
    // Makes the program and attaches both codes; with linkNow a failed link
    // deletes the program and leaves the shader invalid.
    CGLSLShader(std::uint16_t id, const char* name, const boost::intrusive_ptr<CGLSLShaderCode>& vertex,
                const boost::intrusive_ptr<CGLSLShaderCode>& fragment, IVideoDriver* driver, bool linkNow);
    // An empty program: id 0, no name, no codes, no program object.
    explicit CGLSLShader(IVideoDriver* driver);
    ~CGLSLShader() override;

    void serializeAttributes(io::IAttributes*) const override {}
    void deserializeAttributes(io::IAttributes*) override {}
    void releaseDriverSpecificResources() override;

    bool createProgram();
    // Links and describes the program; every failure clears the valid flag.
    bool linkProgram();
    bool compileAndLink();
    // For a new graphics context: compiles both codes again and makes, links
    // and describes a new program.
    bool rmRegenerateShader(IVideoDriver* driver);
    // Forgets the description.
    void deleteInfo();
    void releaseShaderCode();

    std::uint32_t getProgram() const { return m_program; }
    std::uint32_t getDriverProgram() const override { return m_program; }
    bool isDescribed() const { return m_described != 0; }
    const boost::intrusive_ptr<CGLSLShaderCode>& getVertexCode() const { return m_vertexCode; }
    const boost::intrusive_ptr<CGLSLShaderCode>& getFragmentCode() const { return m_fragmentCode; }

private:
    bool failLink(const char* detail);
    void attachCodes();
    void describeAttributes(std::uint32_t count);
    void describeUniforms(std::uint32_t count);
    void deleteProgram();

    boost::intrusive_ptr<CGLSLShaderCode> m_vertexCode;
    boost::intrusive_ptr<CGLSLShaderCode> m_fragmentCode;
    std::vector<SVertexAttributeDef> m_attributes;
    std::vector<SShaderParameterDef> m_parameters;
    std::uint32_t m_program = 0;
    std::uint8_t m_described = 0;
};

} // namespace travik::video
