#pragma once

#include "engine/video/SRenderState.h"
#include "engine/video/gles2/CCommonGLDriverBase.h"
#include "engine/video/gles2/CRenderTargetBase.h"
#include "engine/video/textures/CTextureManager.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace travik::video
{

class CImage;

// The OpenGL ES 2.0 driver's GL side: start-up (versions, extensions,
// limits, the pixel-format capability table), the state setters that talk to
// GL only when a value changes, buffer clearing and viewports, and the GL
// objects behind the engine's buffers, textures and render targets.
class CCommonGLDriver : public CCommonGLDriverBase
{
public:
    class CBuffer;
    class CTexture;
    class CRenderBuffer;
    class CRenderTarget;
    class CFramebuffer;

    // What a GL buffer was last filled with, so that a lost context can fill
    // it again.
    struct SBufferMapRecord
    {
        std::uint32_t Target = 0;
        std::uint32_t Usage = 0;
        std::uint32_t Size = 0;
        // Null when the buffer was created without data.
        std::unique_ptr<std::uint8_t[]> Data;
    };

    CCommonGLDriver(IDevice* device, const SDriverParameters& parameters, IShaderManager* shaderManager);
    ~CCommonGLDriver() override;

    // Starts the driver on the current GL context with the device's window
    // size.
    bool initDriver();
    // False when GL or GLSL ES is too old; nothing is set up then.
    bool genericDriverInit(const core::dimension2d<std::int32_t>& screenSize, bool unused);

    std::uint32_t getMaximalPrimitiveCount() const override { return 65535; }
    std::uint32_t getMaxUserClipPlanes() const override { return 6; }
    std::uint16_t queryMaxLightCount() const { return 8; }
    bool swapBuffers(std::int32_t clearFlags) override { return swapBuffersImpl(clearFlags); }
    // With the current material's first texture the source rectangle picks
    // its texels and the clip moves texels and colours with the edges;
    // without one the destination is cut to the clip.
    void draw2DRectangle(const core::rect<std::int32_t>& destination, const core::rect<std::int32_t>& source,
                         const SColor* colors, const core::rect<std::int32_t>* clip) override;
    // Clears with the flags after a swap; false when the swap failed.
    virtual bool swapBuffersImpl(std::int32_t clearFlags);

    void setBlendEnable(bool enable) override;
    void setBlendEquation(E_BLEND_EQUATION equation) override;
    void setBlendFunc(E_BLEND_FACTOR source, E_BLEND_FACTOR destination) override;
    void setBlendColor(SColor color) override;
    void setColorMask(bool red, bool green, bool blue, bool alpha) override;
    void setClearColor(SColor color) override;
    void setCullFaceEnable(bool enable) override;
    void setCullFace(E_FACE_SIDE side) override;
    void setFrontFace(E_FACE_WINDING winding) override;
    void setDepthTestEnable(bool enable) override;
    void setDepthFunc(E_COMPARE_FUNC function) override;
    void setDepthMask(bool enable) override;
    void setClearDepth(float depth) override;
    void setDepthRange(float zNear, float zFar) override;
    void setDitherEnable(bool enable) override;
    void setLineWidth(float width) override;
    void setPointSize(float size) override;
    void setPolygonModeFront(E_POLYGON_MODE mode) override;
    void setPolygonModeBack(E_POLYGON_MODE mode) override;
    void setPolygonOffsetFillEnable(bool enable) override;
    // GL ES has no line or point offset: nothing changes.
    void setPolygonOffsetLineEnable(bool) override {}
    void setPolygonOffsetPointEnable(bool) override {}
    void setPolygonOffset(float factor, float units) override;
    void setSampleAlphaToCoverageEnable(bool enable) override;
    void setSampleCoverageEnable(bool enable) override;
    void setSampleCoverageValue(float value) override;
    void setSampleCoverageInvert(bool invert) override;
    void setScissorEnable(bool enable) override;
    void setScissor(const core::rect<std::int32_t>& area) override;
    void setStencilTestEnable(bool enable) override;
    void setStencilFunc(E_COMPARE_FUNC function) override;
    void setStencilFuncRef(std::uint8_t reference) override;
    void setStencilFuncMask(std::uint8_t mask) override;
    void setStencilOpFail(E_STENCIL_OP operation) override;
    void setStencilOpZFail(E_STENCIL_OP operation) override;
    void setStencilOpZPass(E_STENCIL_OP operation) override;
    void setStencilMask(std::uint8_t mask) override;
    void setClearStencil(std::uint8_t value) override;
    // Applies the driver-wide state without drawing the pending batch.
    void setRenderState(const detail::driver::SRenderState& state) override;
    void setViewportImpl(const core::rect<std::int32_t>& viewport) override;
    // Bit 0 colour, bit 1 depth, bit 2 stencil.
    void clearBuffers(std::int32_t flags) override;

    // Sends the pass's fixed-function state, changed values only; no flush.
    // Applying the state applied last, with no setter run since, is one
    // comparison of the two images.
    void applyRenderState(const detail::renderpass::SRenderState& state)
    {
        if (!RenderStateApplied || !sameImage(state, AppliedRenderState))
            sendRenderState(state);
    }
    // Sends the whole cached state to GL, whatever GL holds.
    void restoreRenderState();
    void disableRenderStateBlend();
    void disableRenderStateCullFace();
    void disableRenderStateDepthTest();
    void disableRenderStatePolygonOffset();
    void disableRenderStateSampleCoverage();

    boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size,
                                               void* data, bool ownsData) override;
    boost::intrusive_ptr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) override;
    // Binds the texture to the unit for drawing; false for a unit past the
    // driver's count. Null only empties the cache slot.
    bool setTexture(std::uint32_t unit, ITexture* texture, E_TEXTURE_TYPE type);
    bool disableTextures(std::uint32_t firstUnit);
    // Null without framebuffer objects or for a format no render buffer
    // can have.
    boost::intrusive_ptr<IRenderBuffer> createRenderBuffer(const core::dimension2d<std::int32_t>& size,
                                                           E_PIXEL_FORMAT format) override;
    // A target drawing into the texture's level; null when the texture's
    // format cannot be rendered to.
    boost::intrusive_ptr<IMultipleRenderTarget>
    createRenderTarget(const boost::intrusive_ptr<ITexture>& texture, std::uint32_t level) override;
    boost::intrusive_ptr<IMultipleRenderTarget> createMultipleRenderTarget() override;
    // The current render target as an R8G8B8 image, top row first; null
    // when GL could not read it. The screen is read as the device holds it,
    // whatever the screen orientation.
    boost::intrusive_ptr<CImage> createScreenShot() override;

    std::uint32_t getGLVersion() const { return GLVersion; }
    float getMaxAnisotropy() const { return MaxAnisotropy; }
    std::uint32_t getTextureUnitCount() const { return TextureUnitCount; }
    ITexture* getBoundTexture(E_TEXTURE_TYPE type, std::uint32_t unit) const;
    const std::map<std::uint32_t, SBufferMapRecord>& getBufferMap() const { return BufferMap; }

    // Keeps what a GL buffer was last filled with; null data copies
    // nothing. A name kept already takes the new contents.
    void registerBufferMap(std::uint32_t name, std::uint32_t target, std::uint32_t usage, std::uint32_t size,
                           const void* data) override;
    void unregisterBufferMap(std::uint32_t name) override;

    // Recovery after the GL context was lost, run with the new context
    // current. Forgets the GL names of textures, render buffers and
    // framebuffer objects (they died with the old context: nothing is
    // deleted), sends the whole cached GL state again and rebuilds every
    // shader program. Textures and render targets come back at their next
    // use; buffers keep their names, which ReloadbufferMap fills again.
    bool ReinitDriver() override;
    void reloadShaders() override;
    // Puts the texture reload at the texture manager's first texture.
    void resetTexturesLoader() override;
    // Restores one texture per call so that the work can be spread over
    // frames; true while textures remain.
    bool reloadTexturesData() override;
    // Fills every recorded GL buffer again from its kept copy; the current
    // buffers are bound again afterwards.
    void ReloadbufferMap() override;
    void clearBufferMap() override;
    std::uint32_t getReloadedTextureCount() const { return TexturesReloaded; }

protected:
    // The GL and GLSL ES version test of the programmable driver.
    virtual bool doVersionCheck() = 0;
    // The programmable driver's own start-up; false stops the driver.
    virtual bool driverInit(const core::dimension2d<std::int32_t>& screenSize) = 0;

    // Makes the buffer name current for its type, binding only on change.
    void bindBuffer(E_BUFFER_TYPE type, std::uint32_t name)
    {
        if (type < EBT_COUNT && ShadowState.BoundBuffers[type] != name)
            sendBufferBinding(type, name);
    }
    void sendBufferBinding(E_BUFFER_TYPE type, std::uint32_t name);
    // A deleted buffer: GL unbinds it everywhere, vertex arrays included.
    void forgetBuffer(E_BUFFER_TYPE type, std::uint32_t name);
    // GL's vertex-array state is no longer what the shadow says (a new
    // context, or state changed behind the driver): send it all again.
    void forgetVertexArrays();
    // Selects the unit, calling GL only on change.
    void selectTextureUnit(std::uint32_t unit);
    // Makes the texture current on the unit where binding work is done (the
    // last one) unless it is bound on the active unit already; GL hears of it
    // only when the unit's slot held another texture, or always.
    void bindForUpdate(CTexture* texture, bool always);
    void forgetTexture(ITexture* texture);
    std::uint32_t getLastTextureUnit() const { return TextureUnitCount - 1; }
    std::uint32_t getOrientationKey() const;
    void sendFrontFace();
    // Binds the driver's current buffer of every type that has a GL target.
    void rebindCurrentBuffers();
    void setFlipped(bool flipped);

    std::map<std::uint32_t, SBufferMapRecord> BufferMap;
    std::vector<CRenderBuffer*> RenderBuffers;
    std::unordered_set<CRenderTarget*> OffscreenTargets;
    // The GL objects alive, told when the driver goes before them.
    std::unordered_set<CBuffer*> Buffers;
    std::unordered_set<CTexture*> Textures;
    // The bound texture of each type and unit (no references held).
    ITexture* BoundTextures[4][8] = {};
    // Where the texture reload resumes; the texture under it must stay in
    // the manager's collection while a reload is in progress.
    std::optional<CTextureManager::TextureCollection::const_iterator> TextureReloadCursor;
    std::uint32_t TexturesReloaded = 0;
    std::size_t TexturesAtReset = 0;

private:
    void readGLVersion();
    // Sets the feature bits; answers GL_STENCIL_BITS.
    std::uint8_t setFeatures();
    void fillPixelFormatCaps();
    void logDriverInformation();
    void applyScissor(const core::rect<std::int32_t>& area, std::uint32_t key);
    void sendStencilFunc();
    void sendStencilOp();
    void sendScissor();
    void clearWholeScreen();
    boost::intrusive_ptr<CImage> readRenderTarget();
    // The context that held the GL objects is gone: every texture, render
    // buffer and framebuffer object lets go of its name without deleting it.
    void forgetLostObjects();
    // The field-by-field part of applyRenderState.
    void sendRenderState(const detail::renderpass::SRenderState& state);
    // The state is a gap-free 28-byte image, so equal bytes are equal states.
    // Word by word in registers: copies into arrays would go through the stack.
    static bool sameImage(const detail::renderpass::SRenderState& a, const detail::renderpass::SRenderState& b)
    {
        static_assert(3 * sizeof(std::uint64_t) + sizeof(std::uint32_t) == sizeof(detail::renderpass::SRenderState));
        const auto* pa = reinterpret_cast<const unsigned char*>(&a);
        const auto* pb = reinterpret_cast<const unsigned char*>(&b);
        const auto differ = [&](std::size_t offset, auto word)
        {
            decltype(word) wa;
            decltype(word) wb;
            std::memcpy(&wa, pa + offset, sizeof wa);
            std::memcpy(&wb, pb + offset, sizeof wb);
            return static_cast<std::uint64_t>(wa ^ wb);
        };
        return (differ(0, std::uint64_t{}) | differ(8, std::uint64_t{}) | differ(16, std::uint64_t{}) |
                differ(24, std::uint32_t{})) == 0;
    }
    // Everything that writes the cached fixed-function state outside
    // applyRenderState calls this, so that the next apply compares field by
    // field again.
    void forgetAppliedRenderState() { RenderStateApplied = false; }

    // The image of the state applyRenderState left the cache holding, valid
    // while RenderStateApplied.
    detail::renderpass::SRenderState AppliedRenderState;
    bool RenderStateApplied = false;
};

} // namespace travik::video
