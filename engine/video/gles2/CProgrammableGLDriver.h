#pragma once

#include "engine/video/gles2/CCommonGLDriver.h"

#include <cstdint>

namespace travik::video
{

// The shading-language side of the driver start-up: the GLSL ES version.
class CGLSLShaderHandler
{
public:
    // Reads GL_SHADING_LANGUAGE_VERSION; false for GL below 2.0 or GLSL ES
    // below 1.00.
    bool doVersionCheck(std::uint32_t glVersion);
    bool initShaderHandler(IShaderManager*) { return true; }
    // Major x 100 + minor (1.00 gives 100); 0 before the check.
    std::uint32_t getShaderLanguageVersion() const { return ShaderLanguageVersion; }

private:
    std::uint32_t ShaderLanguageVersion = 0;
};

// The programmable pipeline of the GL driver: the shader manager, the
// shading-language version, the vertex-attribute limit and the matrices the
// shaders read. Drawing and the shader-parameter commit build on it.
class CProgrammableGLDriver : public CCommonGLDriver
{
public:
    // Matrices kept for the shaders: the three transformation states, then
    // the ones derived from them.
    static constexpr std::uint32_t StateMatrixCount = 3;
    static constexpr std::uint32_t DerivedMatrixCount = 18;

    CProgrammableGLDriver(IDevice* device, const SDriverParameters& parameters);

    E_DRIVER_TYPE getDriverType() const override { return static_cast<E_DRIVER_TYPE>(120); }
    std::uint32_t getShaderLanguageVersion() const { return ShaderHandler.getShaderLanguageVersion(); }
    std::uint32_t getMaxVertexAttributes() const { return MaxVertexAttributes; }
    std::uint32_t getTransformDirtyMask() const { return TransformDirty; }

    bool beginScene2D() override;
    bool endScene2D() override;
    void setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix) override;
    // Sends every cached GL state again, for after GL was used behind the
    // driver's back.
    void restoreShadowState() override;
    // The draw path is not part of the driver yet: nothing is drawn.
    void drawImpl(const CVertexStreams&, const CPrimitiveStream&, CDriverBinding**) override {}
    void commitCurrentMaterial() override {}
    void commitMaterialRenderer(CMaterialRenderer*) override {}
    // Forgets the shader only when it is the one in use.
    void onShaderDestroyed(IShader* shader) override;

protected:
    bool doVersionCheck() override;
    bool driverInit(const core::dimension2d<std::int32_t>& screenSize) override;

    CGLSLShaderHandler ShaderHandler;
    std::uint32_t MaxVertexAttributes = 0;
    core::CMatrix4<float> StateMatrices[StateMatrixCount];
    core::CMatrix4<float> DerivedMatrices[DerivedMatrixCount];
    // Bit i: matrix i must be recomputed before the shaders read it.
    std::uint32_t TransformDirty = 0xFFFFFFFFu;
};

} // namespace travik::video
