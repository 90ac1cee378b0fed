/*
 * Lets the shared GL driver code run in a plain process without a GL context. CGLBaseDriver
 * answers driver operations with empty bodies or fixed results, and createBuffer hands out
 * CGLBaseBuffer objects whose GL hooks are just as empty. What stays real is the client-side state
 * of the base classes, such as flags, transforms and limits, which a test sets through small
 * setters and reads back. Construction pushes one CScreen, so a driver has a render target of the
 * requested size from the start.
 */
#pragma once

#include "engine/video/CNullShader.h"
#include "engine/video/gles2/CCommonGLDriverBase.h"

namespace travik::video::test
{

// A GL buffer whose GL side does nothing; clean() stands for an upload.
class CGLBaseBuffer : public CCommonGLDriverBase::CBufferBase
{
public:
    using CBufferBase::CBufferBase;

    void bindImpl(bool) override {}
    void unbindImpl() override {}
    // There is no GL memory to map, so null comes back whatever access is asked for.
    void* mapImpl(E_BUFFER_MAP_ACCESS) const override { return nullptr; }
    void unmapImpl() const override {}
    boost::intrusive_ptr<IBuffer> cloneImpl() const override { return nullptr; }
    // Drops the dirty bit alone, so a later draw that sets it again can be told from one that does
    // not.
    void clean() { clearFlags(EBF_DIRTY); }
};

// The GL base with every GL operation left out: setters do nothing and the
// projection it is given is kept as it arrives.
class CGLBaseDriver : public CCommonGLDriverBase
{
public:
    class CScreen : public IFramebuffer
    {
    public:
        using IFramebuffer::IFramebuffer;
        void bind() override {}
        void unbind() override {}
    };

    // The screen size goes into the base's parameters and into the render target, which keeps the
    // two equal. The push happens in the body because CScreen takes a pointer to this driver,
    // whose base must be built first.
    explicit CGLBaseDriver(core::dimension2d<std::int32_t> screen)
        : CCommonGLDriverBase(nullptr, SDriverParameters{screen}, new CNullShaderManager)
    {
        pushRenderTarget(new CScreen(this, screen));
    }

    void setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix) override
    {
        // The state is used directly as the index, unchecked here, so it has to name a real slot.
        // RenderTargetFlip plays no part in what is stored.
        Transforms[state] = matrix;
    }
    void flip(bool on) { RenderTargetFlip = on; }
    void setColorAttachments(std::uint8_t count) { MaxColorAttachments = count; }
    void setFramebufferObjects(bool on) { setFeature(EVDF_FRAMEBUFFER_OBJECT, on); }

    // Reporting success lets callers that check the result carry on.
    bool beginScene2D() override { return true; }
    bool endScene2D() override { return true; }
    E_DRIVER_TYPE getDriverType() const override { return EDT_OGLES2; }
    void restoreShadowState() override {}
    boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size,
                                               void* data, bool ownsData) override
    {
        // ownsData becomes EBF_OWNS_DATA or no flag at all; the raw pointer turns into a counted
        // reference on return.
        return new CGLBaseBuffer(this, type, usage, size, data, ownsData ? EBF_OWNS_DATA : 0);
    }
    bool swapBuffers(std::int32_t) override { return true; }
    void clearBuffers(std::int32_t) override {}
    void setBlendEnable(bool) override {}
    void setBlendColor(SColor) override {}
    void setBlendEquation(E_BLEND_EQUATION) override {}
    void setBlendFunc(E_BLEND_FACTOR, E_BLEND_FACTOR) override {}
    void setColorMask(bool, bool, bool, bool) override {}
    void setClearColor(SColor) override {}
    void setCullFaceEnable(bool) override {}
    void setCullFace(E_FACE_SIDE) override {}
    void setFrontFace(E_FACE_WINDING) override {}
    void setDepthTestEnable(bool) override {}
    void setDepthFunc(E_COMPARE_FUNC) override {}
    void setDepthMask(bool) override {}
    void setClearDepth(float) override {}
    void setDepthRange(float, float) override {}
    void setDitherEnable(bool) override {}
    void setLineWidth(float) override {}
    void setPointSize(float) override {}
    void setPolygonModeFront(E_POLYGON_MODE) override {}
    void setPolygonModeBack(E_POLYGON_MODE) override {}
    void setPolygonOffsetFillEnable(bool) override {}
    void setPolygonOffsetLineEnable(bool) override {}
    void setPolygonOffsetPointEnable(bool) override {}
    void setPolygonOffset(float, float) override {}
    void setSampleAlphaToCoverageEnable(bool) override {}
    void setSampleCoverageEnable(bool) override {}
    void setSampleCoverageInvert(bool) override {}
    void setSampleCoverageValue(float) override {}
    void setScissorEnable(bool) override {}
    void setScissor(const core::rect<std::int32_t>&) override {}
    void setStencilTestEnable(bool) override {}
    void setStencilFunc(E_COMPARE_FUNC) override {}
    void setStencilFuncRef(std::uint8_t) override {}
    void setStencilFuncMask(std::uint8_t) override {}
    void setStencilOpFail(E_STENCIL_OP) override {}
    void setStencilOpZFail(E_STENCIL_OP) override {}
    void setStencilOpZPass(E_STENCIL_OP) override {}
    void setStencilMask(std::uint8_t) override {}
    void setClearStencil(std::uint8_t) override {}
    void setRenderState(const detail::driver::SRenderState&) override {}
    void setViewportImpl(const core::rect<std::int32_t>&) override {}
    std::uint32_t getMaxUserClipPlanes() const override { return 0; }
    void drawImpl(const CVertexStreams&, const CPrimitiveStream&, CDriverBinding**) override {}
    boost::intrusive_ptr<ITexture> createTextureImpl(const char*, const STextureDesc&) override
    {
        // Null for any description; a test that needs a texture constructs one itself, as
        // makeCubeMap does.
        return nullptr;
    }
    void commitCurrentMaterial() override {}
    void commitMaterialRenderer(CMaterialRenderer*) override {}
};

} // namespace travik::video::test
