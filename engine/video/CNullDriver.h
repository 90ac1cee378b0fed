/*
 * Implements the driver interface with empty or constant bodies, so code written for a real driver
 * can create resources, set states, draw and swap without a graphics API behind it. The nested
 * buffer, texture and framebuffer types answer their base classes' implementation hooks the same
 * way, which leaves the bases' client memory as the storage. Render-state setters and getters are
 * not connected: a getter gives the same answer whatever was set before it. Transforms differ in
 * having a member array behind them. The methods are virtual, so a derived driver replaces just
 * those it needs.
 */
#pragma once

#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

namespace travik::video
{

// The driver that draws nothing: resources live in client memory, state
// changes are dropped, state queries answer fixed values and every scene step
// succeeds. Headless runs of the engine draw their frames on it, and the
// batching driver builds on it with the constructor that wraps another driver.
class CNullDriver : public IVideoDriver
{
public:
    // The bytes live in the client memory that IBuffer holds. There is no second copy on a
    // driver's side, so binding and unbinding have nothing to transfer or release.
    class CBuffer : public IBuffer
    {
    public:
        // The bool becomes the base's EBF_OWNS_DATA flag and so decides who is responsible for the
        // bytes. With false the caller must keep data alive for as long as the buffer is in use.
        CBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size, void* data, bool ownsData)
            : IBuffer(type, usage, size, data, ownsData ? EBF_OWNS_DATA : 0)
        {
        }

        void bindImpl(bool) override {}
        void unbindImpl() override {}
        // Null because there is no driver-side storage to expose; unmapImpl therefore has nothing
        // to undo.
        void* mapImpl(E_BUFFER_MAP_ACCESS) const override { return nullptr; }
        void unmapImpl() const override {}
        void* getMappedPtr() const override { return nullptr; }
        // Points at the same client memory without owning it; IBuffer::clone
        // gives the clone its own bytes when this buffer owns them.
        boost::intrusive_ptr<IBuffer> cloneImpl() const override;
    };

    // Keeps serving mappings from its client copy: it never gets a driver
    // object.
    class CTexture : public ITexture
    {
    public:
        CTexture(const char* name, IVideoDriver* driver, const STextureDesc& desc) : ITexture(name, driver, desc) {}

        // Nothing to upload: the data counts as sent.
        bool bindImpl(bool) override;
        void unbindImpl() override {}
        // Null for every level and face, since no driver object exists that could be mapped.
        void* mapImpl(std::uint8_t, E_TEXTURE_CUBE_MAP_FACE, std::uint8_t) override { return nullptr; }
        void unmapImpl() const override {}
        void* getMappedPtr() const override { return nullptr; }
        // Computes nothing: smaller levels are not derived from the top level here.
        void generateMipmapsImpl() override {}
    };

    // Takes the base constructors as they are, so it is built with the same arguments as an
    // IFramebuffer. Binding can be empty because no draw of this driver writes pixels.
    class CFramebuffer : public IFramebuffer
    {
    public:
        using IFramebuffer::IFramebuffer;

        void bind() override {}
        void unbind() override {}
    };

    // The driver of the device's null driver type.
    CNullDriver(IDevice* device, const SDriverParameters& parameters);
    // Shares the other driver's device, parameters and default light.
    explicit CNullDriver(IVideoDriver* other);

    // Logs the driver's name.
    void printVersion() const;

    bool beginScene() override { return true; }
    bool endScene() override;
    bool beginScene2D() override { return true; }
    bool endScene2D() override { return true; }
    // A derived driver that callers must tell apart from this one has to override the type.
    E_DRIVER_TYPE getDriverType() const override { return EDT_NULL; }
    // False means no reset took place, so callers have no reason to rebuild their resources.
    bool checkDriverReset() override { return false; }
    // R5G6B5.
    std::uint32_t getColorFormat() const override { return 5; }
    void setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix) override;
    // The result is a reference, so copy the matrix if its value must outlast a later change of
    // the same state.
    const core::CMatrix4<float>& getTransform(E_TRANSFORMATION_STATE state) const override;
    void restoreShadowState() override {}
    boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size,
                                               void* data, bool ownsData) override;
    // Nothing is presented and the argument is ignored, so this call does not pace a frame loop.
    bool swapBuffers(std::int32_t) override { return true; }
    void clearBuffers(std::int32_t) override {}

    // From here on a setter has no effect on its getter: setBlendEnable(true) followed by
    // getBlendEnable() still gives false. Code that saves a state, changes it and restores it runs
    // unharmed, but code that reads back its own change does not see it.
    bool getBlendEnable() const override { return false; }
    void setBlendEnable(bool) override {}
    SColor getBlendColor() const override { return SColor(0, 0, 0, 0); }
    void setBlendColor(SColor) override {}
    E_BLEND_EQUATION getBlendEquation() const override { return EBE_ADD; }
    void setBlendEquation(E_BLEND_EQUATION) override {}
    void getBlendFunc(E_BLEND_FACTOR& source, E_BLEND_FACTOR& destination) const override;
    void setBlendFunc(E_BLEND_FACTOR, E_BLEND_FACTOR) override {}
    void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const override;
    void setColorMask(bool, bool, bool, bool) override {}
    SColor getClearColor() const override { return SColor(0, 0, 0, 0); }
    void setClearColor(SColor) override {}
    bool getCullFaceEnable() const override { return false; }
    void setCullFaceEnable(bool) override {}
    E_FACE_SIDE getCullFace() const override { return EFS_BACK; }
    void setCullFace(E_FACE_SIDE) override {}
    E_FACE_WINDING getFrontFace() const override { return EFW_COUNTERCLOCKWISE; }
    void setFrontFace(E_FACE_WINDING) override {}
    bool getDepthTestEnable() const override { return false; }
    void setDepthTestEnable(bool) override {}
    E_COMPARE_FUNC getDepthFunc() const override { return ECF_LESS; }
    void setDepthFunc(E_COMPARE_FUNC) override {}
    // True although the depth test reads as disabled: the two answers are independent constants,
    // so neither may be deduced from the other.
    bool getDepthMask() const override { return true; }
    void setDepthMask(bool) override {}
    float getClearDepth() const override { return 0.0f; }
    void setClearDepth(float) override {}
    void getDepthRange(float& zNear, float& zFar) const override;
    void setDepthRange(float, float) override {}
    bool getDitherEnable() const override { return false; }
    void setDitherEnable(bool) override {}
    float getLineWidth() const override { return 1.0f; }
    void setLineWidth(float) override {}
    float getPointSize() const override { return 1.0f; }
    void setPointSize(float) override {}
    E_POLYGON_MODE getPolygonModeFront() const override { return EPM_FILL; }
    void setPolygonModeFront(E_POLYGON_MODE) override {}
    E_POLYGON_MODE getPolygonModeBack() const override { return EPM_FILL; }
    void setPolygonModeBack(E_POLYGON_MODE) override {}
    bool getPolygonOffsetFillEnable() const override { return false; }
    void setPolygonOffsetFillEnable(bool) override {}
    bool getPolygonOffsetLineEnable() const override { return false; }
    void setPolygonOffsetLineEnable(bool) override {}
    bool getPolygonOffsetPointEnable() const override { return false; }
    void setPolygonOffsetPointEnable(bool) override {}
    void getPolygonOffset(float& factor, float& units) const override;
    void setPolygonOffset(float, float) override {}
    bool getSampleAlphaToCoverageEnable() const override { return false; }
    void setSampleAlphaToCoverageEnable(bool) override {}
    bool getSampleCoverageEnable() const override { return false; }
    void setSampleCoverageEnable(bool) override {}
    bool getSampleCoverageInvert() const override { return false; }
    void setSampleCoverageInvert(bool) override {}
    float getSampleCoverageValue() const override { return 0.0f; }
    void setSampleCoverageValue(float) override {}
    bool getScissorEnable() const override { return false; }
    void setScissorEnable(bool) override {}
    // The current render target's viewport.
    const core::rect<std::int32_t>& getScissor() const override;
    // The rectangle is dropped, so getScissor does not report it afterwards.
    void setScissor(const core::rect<std::int32_t>&) override {}
    bool getStencilTestEnable() const override { return false; }
    void setStencilTestEnable(bool) override {}
    E_COMPARE_FUNC getStencilFunc() const override { return ECF_ALWAYS; }
    void setStencilFunc(E_COMPARE_FUNC) override {}
    // Nothing is written through the bool pointer, here or in the two stencil mask getters. A
    // caller that reads the bool after the call must have initialised it before.
    std::uint8_t getStencilFuncRef(bool*) const override { return 0; }
    void setStencilFuncRef(std::uint8_t) override {}
    // 0xFF has all eight bits of the std::uint8_t set, so no stencil bit counts as masked out.
    std::uint8_t getStencilFuncMask(bool*) const override { return 0xFF; }
    void setStencilFuncMask(std::uint8_t) override {}
    E_STENCIL_OP getStencilOpFail() const override { return ESO_KEEP; }
    void setStencilOpFail(E_STENCIL_OP) override {}
    E_STENCIL_OP getStencilOpZFail() const override { return ESO_KEEP; }
    void setStencilOpZFail(E_STENCIL_OP) override {}
    E_STENCIL_OP getStencilOpZPass() const override { return ESO_KEEP; }
    void setStencilOpZPass(E_STENCIL_OP) override {}
    std::uint8_t getStencilMask(bool*) const override { return 0xFF; }
    void setStencilMask(std::uint8_t) override {}
    std::uint8_t getClearStencil() const override { return 0; }
    void setClearStencil(std::uint8_t) override {}
    // Leaves the record as it is.
    void getRenderState(detail::driver::SRenderState&) const override {}
    // Since getRenderState writes nothing either, a save followed by a restore has no effect. A
    // caller that looks into the record in between finds what it put there itself, so the record
    // must be initialised first.
    void setRenderState(const detail::driver::SRenderState&) override {}

    void setViewportImpl(const core::rect<std::int32_t>&) override {}
    // Zero tells callers that there is no user clip plane to enable.
    std::uint32_t getMaxUserClipPlanes() const override { return 0; }
    // Neither the vertex nor the index data is read, and nothing is stored through the binding
    // pointer. Callers must not count on a draw to produce a binding.
    void drawImpl(const CVertexStreams&, const CPrimitiveStream&, CDriverBinding**) override {}
    void draw2DLine(const core::position2d<std::int32_t>&, const core::position2d<std::int32_t>&, SColor) override {}
    boost::intrusive_ptr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override;
    void commitCurrentMaterial() override {}
    void commitMaterialRenderer(CMaterialRenderer*) override {}

    // Operations of its own that the batching driver builds on.
    virtual bool setRenderTarget(const boost::intrusive_ptr<ITexture>&, std::int32_t) { return false; }
    // Empty rather than pure, so callers can bracket their work with beginCompile and endCompile
    // on this driver too; the pointer is ignored.
    virtual void beginCompile(void*) {}
    virtual void endCompile() {}

private:
    // Stacks the screen framebuffer, the size of the device's window.
    void initDriver();

    // One matrix for each transformation state below ETS_COUNT. The state is the index, so
    // ETS_COUNT itself is already past the end.
    core::CMatrix4<float> Matrices[ETS_COUNT];
};

// The device's driver for the null driver type; the caller holds the one
// reference.
IVideoDriver* createNullDriver(IDevice* device, const SDriverParameters& parameters);

} // namespace travik::video
