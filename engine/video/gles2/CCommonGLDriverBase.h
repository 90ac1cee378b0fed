#pragma once

#include "engine/video/IBuffer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/gles2/EGLExtension.h"
#include "engine/video/textures/EPixelFormat.h"
#include "engine/video/textures/ITexture.h"

#include <cstdint>

namespace travik::video
{

// The part of the OpenGL ES 2.0 driver that calls no GL: the cache of the
// render state that GL holds, so that every setter can skip a call that
// changes nothing, the transformation matrices, and the conversions of
// screen rectangles and projections into GL's conventions.
class CCommonGLDriverBase : public IVideoDriver
{
public:
    class CRenderTargetBase;

    // How GL takes a pixel format: the formats a texture and a render target
    // of it are made in (EPF_UNKNOWN: cannot be made) and the GL values of
    // the upload and of a render buffer (0: none).
    struct SPixelFormatCaps
    {
        std::uint16_t textureFormat = EPF_UNKNOWN;
        std::uint16_t renderTargetFormat = EPF_UNKNOWN;
        std::uint32_t internalFormat = 0;
        std::uint32_t format = 0;
        std::uint32_t type = 0;
        std::uint32_t renderBufferFormat = 0;
    };

    // What is bound in GL, so that binding calls can be skipped.
    struct SCommonShadowState
    {
        // GL buffer names by E_BUFFER_TYPE.
        std::uint32_t BoundBuffers[EBT_COUNT] = {};
        std::uint32_t ActiveTextureUnit = 0;
        // GL's own start value of GL_UNPACK_ALIGNMENT.
        std::uint32_t UnpackAlignment = 4;
        // Bit i: vertex attribute array i is enabled.
        std::uint32_t EnabledVertexAttributes = 0;

        // What glVertexAttribPointer last set for the first 32 locations,
        // valid where the bit of KnownArrays is set.
        struct SVertexArray
        {
            const void* Pointer = nullptr;
            std::uint32_t Buffer = 0;
            std::int32_t Stride = 0;
            // E_VERTEX_ATTRIBUTE_VALUE_TYPE, component count.
            std::uint8_t ValueType = 0;
            std::uint16_t Size = 0;
            bool Normalised = false;
        };
        static constexpr std::uint32_t CachedVertexArrays = 32;
        SVertexArray VertexArrays[CachedVertexArrays];
        std::uint32_t KnownArrays = 0;
        // The constant value glVertexAttrib4f last set, valid where the bit of
        // KnownConstants is set. GL leaves it undefined once an array feeds
        // that location in a draw.
        float ConstantAttributes[CachedVertexArrays][4] = {};
        std::uint32_t KnownConstants = 0;
        // Moves whenever the arrays or constants above are forgotten, so
        // that a draw that remembers the arrays it set up can tell whether
        // they still hold. Never 0.
        std::uint64_t ArrayEpoch = 1;
    };

    // The vertex of drawQuads, in the layout of the quad vertex streams.
    struct SQuadVertex
    {
        float U = 0.0f;
        float V = 0.0f;
        SColor Color;
        float X = 0.0f;
        float Y = 0.0f;
        float Z = 0.0f;
    };

    // A GL texture: the base maps the client copy, the GL driver does the rest.
    class CTextureBase : public ITexture
    {
    public:
        CTextureBase(const char* name, CCommonGLDriverBase* driver, const STextureDesc& desc);

        // Maps the client copy, making a new one when it was released.
        void* mapImpl(std::uint8_t access, E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) override;
        void unmapImpl() const override {}
        // The base never maps GL memory.
        void* getMappedPtr() const override { return nullptr; }

        std::uint32_t GLName = 0;
        // Raised when a lost context needs the texture uploaded again.
        bool NeedsReload = false;
    };

    // A GL buffer object.
    class CBufferBase : public IBuffer
    {
    public:
        CBufferBase(CCommonGLDriverBase* driver, E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size,
                    void* data, std::uint8_t flags);

        void* getMappedPtr() const override { return MappedPointer; }

        CCommonGLDriverBase* Driver;
        std::uint32_t GLName = 0;
        mutable void* MappedPointer = nullptr;
    };

    // A GL framebuffer object; unbinding it leaves GL alone.
    class CFramebufferBase : public IFramebuffer
    {
    public:
        CFramebufferBase(CCommonGLDriverBase* driver, const core::dimension2d<std::int32_t>& size);

        void unbind() override {}

        std::uint32_t GLName = 0;
    };

    // What GL holds of the fixed-function state, at GL's start values except
    // the depth function, which the engine starts at "Less or Equal".
    struct SRenderStateCache
    {
        bool BlendEnable = false;
        bool CullFaceEnable = false;
        bool DepthTestEnable = true;
        bool DepthMask = true;
        bool DitherEnable = false;
        bool PolygonOffsetFillEnable = false;
        bool PolygonOffsetLineEnable = false;
        bool PolygonOffsetPointEnable = false;
        bool SampleAlphaToCoverageEnable = false;
        bool SampleCoverageEnable = false;
        bool SampleCoverageInvert = false;
        bool ScissorEnable = false;
        bool StencilTestEnable = false;
        E_FACE_SIDE CullFace = EFS_BACK;
        E_FACE_WINDING FrontFace = EFW_COUNTERCLOCKWISE;
        E_COMPARE_FUNC DepthFunc = ECF_LESS_OR_EQUAL;
        E_POLYGON_MODE PolygonModeFront = EPM_FILL;
        E_POLYGON_MODE PolygonModeBack = EPM_FILL;
        // Red, green, blue and alpha writes, one byte each.
        std::uint8_t ColorMask[4] = {1, 1, 1, 1};
        E_COMPARE_FUNC StencilFunc = ECF_ALWAYS;
        std::uint8_t StencilFuncRef = 0;
        std::uint8_t StencilFuncMask = 0xFF;
        E_STENCIL_OP StencilOpFail = ESO_KEEP;
        E_STENCIL_OP StencilOpZFail = ESO_KEEP;
        E_STENCIL_OP StencilOpZPass = ESO_KEEP;
        std::uint8_t StencilMask = 0xFF;
        std::uint8_t ClearStencil = 0;
        E_BLEND_EQUATION BlendEquation = EBE_ADD;
        E_BLEND_FACTOR BlendSource = EBF_ONE;
        E_BLEND_FACTOR BlendDestination = EBF_ZERO;
        SColor BlendColor = SColor(0, 0, 0, 0);
        SColor ClearColor = SColor(0, 0, 0, 255);
        float ClearDepth = 1.0f;
        float DepthNear = 0.0f;
        float DepthFar = 1.0f;
        float LineWidth = 1.0f;
        float PointSize = 1.0f;
        float PolygonOffsetFactor = 0.0f;
        float PolygonOffsetUnits = 1.0f;
        float SampleCoverageValue = 1.0f;
        core::rect<std::int32_t> Scissor;
        // The orientation under which the rectangles were last sent.
        std::uint32_t ScissorOrientation = 0;
        core::rect<std::int32_t> Viewport;
        std::uint32_t ViewportOrientation = 0;
    };

    CCommonGLDriverBase(IDevice* device, const SDriverParameters& parameters, IShaderManager* shaderManager);

    // R8G8B8 until the GL start-up reads the surface's format.
    std::uint32_t getColorFormat() const override { return ColorFormat; }
    const core::CMatrix4<float>& getTransform(E_TRANSFORMATION_STATE state) const override;

    bool getBlendEnable() const override { return Cache.BlendEnable; }
    SColor getBlendColor() const override { return Cache.BlendColor; }
    E_BLEND_EQUATION getBlendEquation() const override { return Cache.BlendEquation; }
    void getBlendFunc(E_BLEND_FACTOR& source, E_BLEND_FACTOR& destination) const override;
    void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const override;
    SColor getClearColor() const override { return Cache.ClearColor; }
    bool getCullFaceEnable() const override { return Cache.CullFaceEnable; }
    E_FACE_SIDE getCullFace() const override { return Cache.CullFace; }
    E_FACE_WINDING getFrontFace() const override { return Cache.FrontFace; }
    bool getDepthTestEnable() const override { return Cache.DepthTestEnable; }
    E_COMPARE_FUNC getDepthFunc() const override { return Cache.DepthFunc; }
    bool getDepthMask() const override { return Cache.DepthMask; }
    float getClearDepth() const override { return Cache.ClearDepth; }
    void getDepthRange(float& zNear, float& zFar) const override;
    bool getDitherEnable() const override { return Cache.DitherEnable; }
    float getLineWidth() const override { return Cache.LineWidth; }
    float getPointSize() const override { return Cache.PointSize; }
    E_POLYGON_MODE getPolygonModeFront() const override { return Cache.PolygonModeFront; }
    E_POLYGON_MODE getPolygonModeBack() const override { return Cache.PolygonModeBack; }
    bool getPolygonOffsetFillEnable() const override { return Cache.PolygonOffsetFillEnable; }
    bool getPolygonOffsetLineEnable() const override { return Cache.PolygonOffsetLineEnable; }
    bool getPolygonOffsetPointEnable() const override { return Cache.PolygonOffsetPointEnable; }
    void getPolygonOffset(float& factor, float& units) const override;
    bool getSampleAlphaToCoverageEnable() const override { return Cache.SampleAlphaToCoverageEnable; }
    bool getSampleCoverageEnable() const override { return Cache.SampleCoverageEnable; }
    bool getSampleCoverageInvert() const override { return Cache.SampleCoverageInvert; }
    float getSampleCoverageValue() const override { return Cache.SampleCoverageValue; }
    bool getScissorEnable() const override { return Cache.ScissorEnable; }
    const core::rect<std::int32_t>& getScissor() const override { return Cache.Scissor; }
    bool getStencilTestEnable() const override { return Cache.StencilTestEnable; }
    E_COMPARE_FUNC getStencilFunc() const override { return Cache.StencilFunc; }
    std::uint8_t getStencilFuncRef(bool*) const override { return Cache.StencilFuncRef; }
    std::uint8_t getStencilFuncMask(bool*) const override { return Cache.StencilFuncMask; }
    E_STENCIL_OP getStencilOpFail() const override { return Cache.StencilOpFail; }
    E_STENCIL_OP getStencilOpZFail() const override { return Cache.StencilOpZFail; }
    E_STENCIL_OP getStencilOpZPass() const override { return Cache.StencilOpZPass; }
    std::uint8_t getStencilMask(bool*) const override { return Cache.StencilMask; }
    std::uint8_t getClearStencil() const override { return Cache.ClearStencil; }
    // Fills the record from the cache; bits 19-31 of its flags keep what the
    // caller's record held.
    void getRenderState(detail::driver::SRenderState& state) const override;

    // The GL window rectangle (origin bottom left) of a screen rectangle
    // (origin top left); false for an empty one unless acceptEmpty.
    bool fixUpScreenArea(const core::rect<std::int32_t>& area, std::int32_t& x, std::int32_t& y,
                         std::int32_t& width, std::int32_t& height, bool acceptEmpty,
                         bool alwaysConvert) const;
    // Sets the projection that maps the current target's viewport in pixels,
    // shifted by 0.375 pixel right and down.
    void set2DProjection();
    // Turns a projection of the engine's depth range 0..1 into GL's -1..1,
    // with the off-screen flip and the screen orientation applied.
    void fixUpProjectionMatrix(core::CMatrix4<float>& matrix) const;
    // Draws one screen rectangle with the current material through the
    // driver's quad buffer; the colours are top-left, bottom-left,
    // bottom-right and top-right.
    void drawQuads(const core::rect<std::int32_t>& destination, const core::rect<float>& textureCoordinates,
                   const SColor* colors);

    void initExtensions(const unsigned char* text) { Extensions.init(text); }
    bool queryExtension(E_GL_EXTENSION extension) const { return Extensions.query(extension); }
    const SPixelFormatCaps& getPixelFormatCaps(E_PIXEL_FORMAT format) const;

protected:
    SRenderStateCache Cache;
    std::uint32_t ColorFormat = 10;
    core::CMatrix4<float> Transforms[ETS_COUNT];
    // Set while an off-screen target is bound: the y axis is flipped.
    bool RenderTargetFlip = false;
    std::uint8_t MaxColorAttachments = 0;
    // Major x 100 + minor.
    std::uint32_t GLVersion = 0;
    float MaxAnisotropy = 0.0f;
    SPixelFormatCaps PixelFormatCaps[EPF_UNKNOWN];
    CGLExtensionSet Extensions;
    SCommonShadowState ShadowState;
    SQuadVertex QuadVertices[4];
};

} // namespace travik::video
