#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/rect.h"
#include "engine/core/math/triangle3d.h"
#include "engine/core/math/vector3d.h"
#include "engine/video/CFPSCounter.h"
#include "engine/video/CLight.h"
#include "engine/video/EDriverTypes.h"
#include "engine/video/ERenderStateTypes.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/IBuffer.h"
#include "engine/video/IRenderBuffer.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/textures/ITexture.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace travik
{
class IBatchBaker;
class IDevice;
} // namespace travik

namespace travik::io
{
class IFileSystem;
} // namespace travik::io

namespace travik::scene
{
class CMeshBuffer;
} // namespace travik::scene

namespace travik::video
{

class C2DDriver;
class CDriverBinding;
class CImage;
class CGlobalMaterialParameterManager;
class CMaterial;
class CMaterialRenderer;
class CMaterialRendererManager;
class CPrimitiveStream;
class IShader;
class IShaderManager;
class CTextureManager;
class ITexture;
struct STextureDesc;
class CVertexAttributeMap;
class CVertexStreams;
class IAppendBuffer;
class IBatchingFactory;

// Kinds of process buffers: scratch vertex buffers into which prepared
// vertices are written before drawing.
enum E_PROCESS_BUFFER_TYPE : std::uint32_t
{
    // A spare client-only buffer of the driver's pool, lent for one use.
    EPBT_SCRATCH = 0,
    // The buffer a drawable's binding keeps between frames.
    EPBT_BINDING = 1
};

// Results of the process-buffer operations.
enum E_DRIVER_ALLOCATION_RESULT : std::uint32_t
{
    // The streams point at a buffer holding the requested range.
    EDAR_OK = 4,
    // The streams point straight at the vertices of a baked batch.
    EDAR_BATCH = 5,
    // Empty range or no attributes: nothing was set up.
    EDAR_NO_BUFFER = 8,
    // The binding holds a buffer of another range and no new one was allowed.
    EDAR_RANGE_CHANGED = 9,
    EDAR_UNAVAILABLE = 16
};

// Option bits of the driver.
enum E_VIDEO_DRIVER_OPTION : std::uint32_t
{
    EVDO_GENERATE_MIPMAPS = 0x10,
    EVDO_BATCHING = 0x100,
    EVDO_KEEP_BATCH_ON_DIRECT_DRAW = 0x200,
    EVDO_TEXTURE_WARMUP = 0x2000
};

enum E_VIDEO_DRIVER_FEATURE : std::uint32_t
{
    EVDF_0 = 0,
    EVDF_MULTITEXTURE,
    EVDF_MIPMAP_GENERATION,
    EVDF_3,
    EVDF_TEXTURE_NON_SQUARE,
    EVDF_TEXTURE_NPOT,
    EVDF_TEXTURE_2D,
    EVDF_TEXTURE_3D,
    EVDF_TEXTURE_CUBE_MAP,
    EVDF_TEXTURE_RECTANGLE,
    EVDF_10,
    EVDF_FRAMEBUFFER_OBJECT,
    EVDF_12,
    EVDF_13,
    EVDF_14,
    EVDF_15,
    EVDF_16,
    EVDF_TEXTURE_ANISOTROPY,
    EVDF_BLEND_EQUATION,
    EVDF_19,
    EVDF_20,
    EVDF_21,
    EVDF_22,
    EVDF_23,
    EVDF_MISSING_ATTRIBUTE_STREAM,
    EVDF_COUNT
};

// Rotation of the screen image relative to the device.
enum E_ORIENTATION : std::uint32_t
{
    EO_0 = 0,
    EO_90,
    EO_180,
    EO_270,
    EO_COUNT
};

// "0", "90", "180", "270", then a null entry.
const char* const* getStringsInternal(E_ORIENTATION*);

enum E_TRANSFORMATION_STATE : std::uint32_t
{
    ETS_VIEW = 0,
    ETS_WORLD,
    ETS_PROJECTION,
    ETS_COUNT
};

// Bits of the driver's state word.
enum E_VIDEO_DRIVER_STATE_FLAG : std::uint32_t
{
    // The next clear first clears the whole screen.
    EVDSF_PENDING_SCREEN_CLEAR = 0x1,
    EVDSF_DRAWING = 0x2,
    EVDSF_PUSHING_RENDER_TARGET = 0x4,
    EVDSF_APPEND_BUFFER_UNCONFIGURED = 0x8,
    EVDSF_OWNS_MATERIAL_RENDERER_MANAGER = 0x10,
    EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS = 0x20
};

namespace detail::driver
{

// The driver-wide state that is not part of a material pass; the Flash
// renderer saves it before its frames and restores it afterwards.
struct SRenderState
{
    // Bits 0-7 stencil reference, 8-15 stencil function mask, 16-23 stencil
    // write mask, 24-31 clear stencil.
    std::uint32_t StencilValues = 0;
    // Bits 0-3 colour writes, 4-6 stencil function, 7-9, 10-12 and 13-15 the
    // stencil operations, 16 dither, 17 scissor test, 18 stencil test.
    std::uint32_t Flags = 0;
    SColor ClearColor;
    float ClearDepth = 0.0f;
    float DepthNear = 0.0f;
    float DepthFar = 0.0f;
    core::rect<std::int32_t> Scissor;
};

} // namespace detail::driver

// What a driver takes from the device that creates it.
struct SDriverParameters
{
    core::dimension2d<std::int32_t> WindowSize;
    // Sizes of each of the two append buffers of the batching path.
    std::uint32_t AppendVertexBufferSize = 0x10000;
    std::uint32_t AppendIndexBufferSize = 0x2000;
    // Where shader description files and textures are read from.
    io::IFileSystem* FileSystem = nullptr;
    // Makes the append buffers and bakers of the batching path; without one
    // batching never engages.
    const IBatchingFactory* BatchingFactory = nullptr;
};

// The video driver interface and the part of every driver that does not
// depend on a graphics API: options and features, the render-target stack
// with the screen framebuffer at its bottom, the screen orientation, the frame
// statistics, and the process buffers that drawables write prepared vertices
// into.
class IVideoDriver : public IReferenceCounted
{
public:
    // The screen: a render target placed in an area of the full device
    // screen. The full screen is (width + margin x) by (height + margin y).
    class IFramebuffer : public IRenderTarget
    {
    public:
        IFramebuffer(IVideoDriver* driver, const core::dimension2d<std::int32_t>& size)
            : IRenderTarget(driver, size)
        {
        }

        std::int32_t AreaX = 0;
        std::int32_t AreaY = 0;
        std::int32_t MarginX = 0;
        std::int32_t MarginY = 0;

    private:
        friend class IVideoDriver;
    };

    // Attribute stream of each attribute when no attribute map is current:
    // none.
    static const std::uint8_t DefaultAttribMap[EVA_COUNT];

    // The driver owns the shader manager; null texture and parameter
    // managers and a null light are created here (the managers then owned).
    IVideoDriver(IDevice* device, const SDriverParameters& parameters, IShaderManager* shaderManager,
                 CMaterialRendererManager* rendererManager, CTextureManager* textureManager,
                 CGlobalMaterialParameterManager* globalParameters, boost::intrusive_ptr<CLight> light);

    // Registers the global parameters of the dynamic lights, the ambient
    // light and the four fogs.
    void init(std::uint16_t hardwareLightCount, std::uint16_t dynamicLightCount, std::uint8_t stencilBits);

    // Up to the registered number per frame; more are ignored.
    void addDynamicLight(const boost::intrusive_ptr<CLight>& light);
    // The light of slot index, or a null light for a slot not filled.
    boost::intrusive_ptr<CLight> getDynamicLight(std::uint16_t index) const;
    // Every filled slot takes the default light again.
    void deleteAllDynamicLights();
    std::uint16_t getDynamicLightCount() const { return DynamicLightCount; }
    std::uint16_t getMaxDynamicLights() const { return MaxDynamicLights; }
    std::uint16_t getFirstDynamicLightId() const { return FirstDynamicLightId; }
    std::uint16_t getSceneAmbientLightId() const { return SceneAmbientLightId; }
    // "FogColor<i>"; density and start-end follow it.
    std::uint16_t getFogParameterId(std::uint32_t fog) const
    {
        return fog < 4 ? FogParameterIds[fog] : 0xFFFF;
    }
    ~IVideoDriver() override;

    // Frame brackets. The interface's own bodies keep the frame counters.
    virtual bool beginScene();
    virtual bool endScene();
    virtual bool beginScene2D() = 0;
    virtual bool endScene2D() = 0;

    // Draws the streams with the current material; nothing for an empty
    // primitive stream.
    virtual void draw(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                      CDriverBinding** binding, const scene::CMeshBuffer* meshBuffer);
    virtual E_DRIVER_TYPE getDriverType() const = 0;
    virtual std::uint32_t getMaximalPrimitiveCount() const { return 0xFFFFFFFFu; }
    virtual bool checkDriverReset() { return false; }
    // Pixel format of the screen.
    virtual std::uint32_t getColorFormat() const = 0;
    virtual void setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix) = 0;
    virtual const core::CMatrix4<float>& getTransform(E_TRANSFORMATION_STATE state) const = 0;
    virtual void restoreShadowState() = 0;

    // A new buffer of this driver; with ownsData the buffer frees data with
    // array delete.
    virtual boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage,
                                                       std::uint32_t size, void* data, bool ownsData) = 0;
    virtual void setMaxTextureSize(const core::dimension2d<std::int32_t>& size) { MaxTextureSize = size; }
    // An image a render target draws into but never samples; null when the
    // driver has none of that format. The interface, like a driver without a
    // graphics API, has no render buffers, targets or screen pictures.
    virtual boost::intrusive_ptr<IRenderBuffer>
    createRenderBuffer(const core::dimension2d<std::int32_t>& size, E_PIXEL_FORMAT format);
    // A target drawing into the texture's level; null when the driver cannot
    // draw into that texture.
    virtual boost::intrusive_ptr<IMultipleRenderTarget>
    createRenderTarget(const boost::intrusive_ptr<ITexture>& texture, std::uint32_t level);
    // A target without attachments.
    virtual boost::intrusive_ptr<IMultipleRenderTarget> createMultipleRenderTarget();

    // Render-target stack; the screen framebuffer stays at its bottom.
    virtual void pushRenderTarget(const boost::intrusive_ptr<IRenderTarget>& target);
    // The removed target; the screen framebuffer itself when it is alone.
    virtual boost::intrusive_ptr<IRenderTarget> popRenderTarget();
    // The device screen took a new size.
    virtual void onResize(const core::dimension2d<std::int32_t>& size);
    // What the current render target shows, as an R8G8B8 image with its top
    // row first; null when the driver cannot read it.
    virtual boost::intrusive_ptr<CImage> createScreenShot();

    // Recovery after the graphics context was lost, run with the new context
    // current. ReinitDriver starts it: every object of the old context is
    // forgotten (the objects died with it), the whole state is sent again
    // and the shader programs are rebuilt. ReloadbufferMap fills the buffers
    // again from the driver's copies of their latest contents. The textures
    // come back one per reloadTexturesData call after resetTexturesLoader,
    // so that the work can be spread over frames; it is true while textures
    // remain. The interface loses nothing: it succeeds at once and has no
    // texture left to reload.
    virtual bool ReinitDriver() { return true; }
    virtual bool reloadTexturesData() { return false; }
    virtual void reloadShaders() {}
    virtual void resetTexturesLoader() {}
    // The driver's copy of what a buffer object holds, by the object's name.
    virtual void registerBufferMap(std::uint32_t name, std::uint32_t target, std::uint32_t usage,
                                   std::uint32_t size, const void* data)
    {
    }
    virtual void ReloadbufferMap() {}
    virtual void unregisterBufferMap(std::uint32_t name) {}
    virtual void clearBufferMap() {}

    // Switches option bits; switching batching off draws the pending batch.
    virtual void setOption(std::uint32_t mask, bool on);
    virtual bool swapBuffers(std::int32_t clearFlags) = 0;
    virtual void clearBuffers(std::int32_t flags) = 0;

    // Render-state accessors.
    virtual bool getBlendEnable() const = 0;
    virtual void setBlendEnable(bool enable) = 0;
    virtual SColor getBlendColor() const = 0;
    virtual void setBlendColor(SColor color) = 0;
    virtual E_BLEND_EQUATION getBlendEquation() const = 0;
    virtual void setBlendEquation(E_BLEND_EQUATION equation) = 0;
    virtual void getBlendFunc(E_BLEND_FACTOR& source, E_BLEND_FACTOR& destination) const = 0;
    virtual void setBlendFunc(E_BLEND_FACTOR source, E_BLEND_FACTOR destination) = 0;
    virtual void getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const = 0;
    virtual void setColorMask(bool red, bool green, bool blue, bool alpha) = 0;
    virtual SColor getClearColor() const = 0;
    virtual void setClearColor(SColor color) = 0;
    virtual bool getCullFaceEnable() const = 0;
    virtual void setCullFaceEnable(bool enable) = 0;
    virtual E_FACE_SIDE getCullFace() const = 0;
    virtual void setCullFace(E_FACE_SIDE side) = 0;
    virtual E_FACE_WINDING getFrontFace() const = 0;
    virtual void setFrontFace(E_FACE_WINDING winding) = 0;
    virtual bool getDepthTestEnable() const = 0;
    virtual void setDepthTestEnable(bool enable) = 0;
    virtual E_COMPARE_FUNC getDepthFunc() const = 0;
    virtual void setDepthFunc(E_COMPARE_FUNC function) = 0;
    virtual bool getDepthMask() const = 0;
    virtual void setDepthMask(bool enable) = 0;
    virtual float getClearDepth() const = 0;
    virtual void setClearDepth(float depth) = 0;
    virtual void getDepthRange(float& zNear, float& zFar) const = 0;
    virtual void setDepthRange(float zNear, float zFar) = 0;
    virtual bool getDitherEnable() const = 0;
    virtual void setDitherEnable(bool enable) = 0;
    virtual float getLineWidth() const = 0;
    virtual void setLineWidth(float width) = 0;
    virtual float getPointSize() const = 0;
    virtual void setPointSize(float size) = 0;
    virtual E_POLYGON_MODE getPolygonModeFront() const = 0;
    virtual void setPolygonModeFront(E_POLYGON_MODE mode) = 0;
    virtual E_POLYGON_MODE getPolygonModeBack() const = 0;
    virtual void setPolygonModeBack(E_POLYGON_MODE mode) = 0;
    virtual bool getPolygonOffsetFillEnable() const = 0;
    virtual void setPolygonOffsetFillEnable(bool enable) = 0;
    virtual bool getPolygonOffsetLineEnable() const = 0;
    virtual void setPolygonOffsetLineEnable(bool enable) = 0;
    virtual bool getPolygonOffsetPointEnable() const = 0;
    virtual void setPolygonOffsetPointEnable(bool enable) = 0;
    virtual void getPolygonOffset(float& factor, float& units) const = 0;
    virtual void setPolygonOffset(float factor, float units) = 0;
    virtual bool getSampleAlphaToCoverageEnable() const = 0;
    virtual void setSampleAlphaToCoverageEnable(bool enable) = 0;
    virtual bool getSampleCoverageEnable() const = 0;
    virtual void setSampleCoverageEnable(bool enable) = 0;
    virtual bool getSampleCoverageInvert() const = 0;
    virtual void setSampleCoverageInvert(bool invert) = 0;
    virtual float getSampleCoverageValue() const = 0;
    virtual void setSampleCoverageValue(float value) = 0;
    virtual bool getScissorEnable() const = 0;
    virtual void setScissorEnable(bool enable) = 0;
    virtual const core::rect<std::int32_t>& getScissor() const = 0;
    virtual void setScissor(const core::rect<std::int32_t>& area) = 0;
    virtual bool getStencilTestEnable() const = 0;
    virtual void setStencilTestEnable(bool enable) = 0;
    virtual E_COMPARE_FUNC getStencilFunc() const = 0;
    virtual void setStencilFunc(E_COMPARE_FUNC function) = 0;
    virtual std::uint8_t getStencilFuncRef(bool* unused) const = 0;
    virtual void setStencilFuncRef(std::uint8_t reference) = 0;
    virtual std::uint8_t getStencilFuncMask(bool* unused) const = 0;
    virtual void setStencilFuncMask(std::uint8_t mask) = 0;
    virtual E_STENCIL_OP getStencilOpFail() const = 0;
    virtual void setStencilOpFail(E_STENCIL_OP operation) = 0;
    virtual E_STENCIL_OP getStencilOpZFail() const = 0;
    virtual void setStencilOpZFail(E_STENCIL_OP operation) = 0;
    virtual E_STENCIL_OP getStencilOpZPass() const = 0;
    virtual void setStencilOpZPass(E_STENCIL_OP operation) = 0;
    virtual std::uint8_t getStencilMask(bool* unused) const = 0;
    virtual void setStencilMask(std::uint8_t mask) = 0;
    virtual std::uint8_t getClearStencil() const = 0;
    virtual void setClearStencil(std::uint8_t value) = 0;
    virtual void getRenderState(detail::driver::SRenderState& state) const = 0;
    virtual void setRenderState(const detail::driver::SRenderState& state) = 0;

    // Sends the current target's viewport to the graphics API.
    virtual void setViewportImpl(const core::rect<std::int32_t>& viewport) = 0;
    virtual std::uint32_t getMaxUserClipPlanes() const = 0;

    // Points the attributes of the mask in streams at a buffer holding the
    // vertex range [first, end).
    virtual E_DRIVER_ALLOCATION_RESULT getProcessBuffer(E_PROCESS_BUFFER_TYPE type, std::uint32_t first,
                                                        std::uint32_t end, std::uint32_t attributeMask,
                                                        CVertexStreams& streams, CDriverBinding** binding,
                                                        bool allowNew);
    // Gives back a process buffer that streams (or, without streams, the
    // binding) point at.
    virtual void releaseProcessBuffer(E_PROCESS_BUFFER_TYPE type,
                                      const boost::intrusive_ptr<CVertexStreams>& streams,
                                      std::uint32_t firstVertex, std::uint32_t attributeMask,
                                      CDriverBinding* binding);
    virtual CDriverBinding* createBinding();
    // Draws the pending batch.
    virtual void flush();
    virtual void drawImpl(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                          CDriverBinding** binding) = 0;
    virtual boost::intrusive_ptr<ITexture> createTextureImpl(const char* name, const STextureDesc& desc) = 0;
    // Sends the whole state of the current material and technique.
    virtual void commitCurrentMaterial() = 0;
    // Sends the render states of the passes of the current technique again.
    virtual void commitMaterialRenderer(CMaterialRenderer* renderer) = 0;
    // Releases the materials, renderers and textures nobody else holds.
    virtual void removeUnused();

    // Makes the material and its technique current, sending only what the
    // graphics API does not hold yet. A null material leaves none current.
    void setMaterial(const boost::intrusive_ptr<CMaterial>& material, std::uint8_t technique,
                     const boost::intrusive_ptr<CVertexAttributeMap>* attributeMap);
    CMaterial* getCurrentMaterial() const { return CurrentMaterial; }
    std::uint8_t getCurrentTechnique() const { return CurrentTechnique; }
    const boost::intrusive_ptr<CVertexAttributeMap>* getCurrentAttributeMap() const
    {
        return CurrentAttributeMap;
    }

    // Draws one point with the texture so that the driver finishes its
    // upload at once; nothing while the warm-up option is off. The current
    // material, technique and attribute map are put back afterwards.
    virtual void forceCommitTexture(const boost::intrusive_ptr<ITexture>& texture);

    // Immediate drawing with the current material. The scratch buffers point
    // at the caller's arrays (or the helper's own) only for the one draw.
    virtual void draw3DLine(const core::vector3d<float>& start, const core::vector3d<float>& end,
                            SColor color);
    // Two 16-bit indices per line.
    virtual void draw3DLines(const core::vector3d<float>* positions, const std::uint16_t* indices,
                             const SColor* colors, std::uint32_t vertexCount, std::uint32_t lineCount);
    // The outline of the triangle.
    virtual void draw3DTriangle(const core::triangle3d<float>& triangle, SColor color);
    // The twelve edges of the box.
    virtual void draw3DBox(const core::aabbox3d<float>& box, SColor color);
    virtual void draw2DLine(const core::position2d<std::int32_t>& start,
                            const core::position2d<std::int32_t>& end, SColor color);
    virtual void draw2DLines(const core::position2d<std::int32_t>* positions, const std::uint16_t* indices,
                             const SColor* colors, std::uint32_t vertexCount, std::uint32_t lineCount);
    // A screen rectangle with the current material: the source rectangle
    // picks texels of the material's first texture, the colours (upper left,
    // lower left, lower right, upper right; null for white) tint the corners,
    // and a clip rectangle cuts it. The interface draws nothing.
    virtual void draw2DRectangle(const core::rect<std::int32_t>& destination,
                                 const core::rect<std::int32_t>& source, const SColor* colors,
                                 const core::rect<std::int32_t>* clip)
    {
    }
    // Copies the area of the current target into the texture's level at
    // the position; the interface copies nothing.
    virtual bool captureFramebufferImpl(const boost::intrusive_ptr<ITexture>& texture,
                                        const core::position2d<std::int32_t>& position,
                                        const core::rect<std::int32_t>& area, std::uint8_t level,
                                        E_TEXTURE_CUBE_MAP_FACE face, bool flag)
    {
        return false;
    }
    // Four corners over the whole target, with identity transforms; the
    // caller's transforms are put back afterwards. Corner colours: (-1, -1),
    // (-1, 1), (1, -1), (1, 1).
    void drawFullScreenQuad(SColor c0, SColor c1, SColor c2, SColor c3);
    // Cuts the destination to the clip rectangle, moving the source edges
    // and the corner colours (upper left, lower left, lower right, upper
    // right; may be null) by the same fractions. False, with nothing
    // changed, when the two do not overlap.
    static bool clip(core::rect<std::int32_t>& destination, core::rect<float>& source,
                     const core::rect<std::int32_t>& clip, SColor* colors);
    // Checks the texture, level, face and position, keeps the area inside
    // the current target's viewport and copies it through
    // captureFramebufferImpl.
    bool captureFramebuffer(const boost::intrusive_ptr<ITexture>& texture,
                            core::position2d<std::int32_t> position, core::rect<std::int32_t> area,
                            std::uint8_t level, E_TEXTURE_CUBE_MAP_FACE face, bool flag);
    // The device's 2D drawing helper over this driver (not owned); the device
    // sets it when it makes the helper.
    C2DDriver* get2DDriver() const { return TwoDDriver; }
    void set2DDriver(C2DDriver* driver) { TwoDDriver = driver; }

    // The managers the material side reaches through its driver.
    virtual IShaderManager* getShaderManager() const { return ShaderManager; }
    virtual CGlobalMaterialParameterManager* getGlobalMaterialParameterManager() const
    {
        return GlobalMaterialParameterManager;
    }
    virtual CMaterialRendererManager* getMaterialRendererManager() const { return MaterialRendererManager; }
    virtual io::IFileSystem* getFileSystem() const { return Parameters.FileSystem; }
    // The driver forgets a shader or material that dies while current.
    virtual void onShaderDestroyed(IShader* shader);
    virtual void onMaterialDestroyed(CMaterial* material);
    // Draws the pending batch, then drops the batch baker and batch material
    // the driver holds.
    virtual void clearBatchingState();

    // What texture references written as text need of the driver's texture
    // manager. The texture registered under name or, when there is none, the
    // one loaded from fileName and registered under name; null when neither.
    virtual boost::intrusive_ptr<ITexture> getTexture(const char* fileName, const char* name);
    // The file from which the texture registered under id was loaded; "" when
    // the id holds no texture or its texture came from no file.
    virtual const char* getTextureSourceFile(std::uint16_t id) const;

    // Scratch geometry and the process-buffer pool; after construction and
    // before the first frame.
    void initImplementationDependentData();
    // Gives back what depends on the graphics API; the driver may be
    // initialised again afterwards.
    void clearImplementationDependentData();

    // Batching: small draws are baked into two append buffers used in turn
    // and drawn with one call each.
    // Bakes the draw into the current append buffer, or draws it at once
    // when it cannot join the batch. Always true.
    bool appendBatch(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                     CDriverBinding** binding);
    // Draws what the current append buffer holds with an identity world
    // transform and moves on to the other buffer. Always true.
    bool drawPendingBatch();
    // Takes the baker and batch material for the material's technique; a
    // null material drops both.
    void resetBatchMaterial(CMaterial* material, std::uint8_t technique);
    // Makes the append buffers and the bakers; set before
    // initImplementationDependentData.
    void setBatchingFactory(const IBatchingFactory* factory) { BatchingFactory = factory; }
    const IBatchingFactory* getBatchingFactory() const { return BatchingFactory; }
    IAppendBuffer* getCurrentAppendBuffer() const { return CurrentAppendBuffer; }
    std::uint32_t getCurrentAppendBufferIndex() const { return CurrentAppendBufferIndex; }
    std::size_t getAppendBufferCount() const { return AppendBuffers.size(); }
    CMaterial* getBatchMaterial() const { return BatchMaterial.get(); }
    IBatchBaker* getBatchBaker() const { return BatchBaker.get(); }
    CMaterial* getBatchSource() const { return BatchSource; }
    CMaterial* getBatchSourceCopy() const { return BatchSourceCopy; }

    bool queryFeature(E_VIDEO_DRIVER_FEATURE feature) const;
    // A new texture of this driver; null, with an error logged, for a
    // description the driver cannot make.
    boost::intrusive_ptr<ITexture> createTexture(const char* name, const STextureDesc& desc);
    CTextureManager* getTextureManager() const { return TextureManager; }
    std::uint32_t getOptions() const { return Options; }
    // Draws of more vertices than this are never merged into a batch.
    std::uint32_t getMaxBatchVertices() const { return MaxBatchVertices; }
    bool hasOption(std::uint32_t mask) const { return (Options & mask) != 0; }

    // False, with an error logged, when count primitives are more than one
    // draw may hold.
    bool checkPrimitiveCount(std::uint32_t count) const;
    // The binding of the slot, created on first use.
    CDriverBinding* ensureBinding(CDriverBinding** binding);

    // Screen orientation and placement.
    void setOrientation(E_ORIENTATION orientation);
    E_ORIENTATION getOrientation() const { return Orientation; }
    void fixUpProjectionMatrixOrientation(core::CMatrix4<float>& matrix) const;
    // Places the drawing area on the full screen (screen coordinates).
    void setFramebufferScreen(const core::rect<std::int32_t>& area);
    core::dimension2d<std::int32_t> setFramebufferScreenInternal(const core::rect<std::int32_t>& area);
    void screen2DevicePos(std::int32_t& x, std::int32_t& y) const;
    void screen2DevicePos(float& x, float& y) const;
    void device2ScreenPos(std::int32_t& x, std::int32_t& y) const;
    void device2ScreenPos(float& x, float& y) const;
    void screen2Device(core::rect<std::int32_t>& area) const;
    void screen2Device(core::rect<float>& area) const;
    void device2Screen(core::rect<std::int32_t>& area) const;
    void device2Screen(core::rect<float>& area) const;

    // The bottom of the stack; null before the concrete driver pushed it.
    IFramebuffer* getScreenFramebuffer() const;
    IRenderTarget* getCurrentRenderTarget() const;
    std::size_t getRenderTargetCount() const { return RenderTargets.size(); }

    // Statistics of the last registered frame.
    std::uint32_t getFPS() const { return static_cast<std::uint32_t>(FPSCounter.getFPS()); }
    std::uint32_t getDrawCallCount() const { return FPSCounter.getDrawCalls(); }
    std::uint32_t getDrawCall2DCount() const { return FPSCounter.getDrawCalls2D(); }
    std::uint32_t getTextureBindingCount() const { return FPSCounter.getTextureBindings(); }
    // Kind 0: last frame; 1: per second over the last window; else the total.
    std::uint32_t getPrimitiveCountDrawn(std::uint32_t kind) const;
    std::uint32_t getFrameStamp() const { return FrameStamp; }

    IDevice* getDevice() const { return Device; }
    const SDriverParameters& getParameters() const { return Parameters; }
    const std::string& getName() const { return DriverName; }
    const std::string& getVendorName() const { return VendorName; }
    const boost::intrusive_ptr<CLight>& getDefaultLight() const { return DefaultLight; }
    const core::dimension2d<std::int32_t>& getMaxTextureSize() const { return MaxTextureSize; }
    std::uint32_t getStateFlags() const { return StateFlags; }
    std::size_t getProcessBufferPoolSize() const { return ProcessBuffers.size(); }
    // Sets the default light back to a black ambient light.
    void resetDefaultDynamicLight();

protected:
    // Concrete drivers report what they support.
    void setFeature(E_VIDEO_DRIVER_FEATURE feature, bool on);
    void setStateFlags(std::uint32_t mask) { StateFlags |= mask; }
    void clearStateFlags(std::uint32_t mask) { StateFlags &= ~mask; }
    // Drops every target from the stack; concrete drivers call it before
    // their framebuffers lose the objects they bind.
    void clearRenderTargets() { RenderTargets.clear(); }

    std::string DriverName;
    std::string VendorName;
    std::uint16_t FirstDynamicLightId = 0xFFFF;
    std::uint16_t DynamicLightCount = 0;
    std::uint16_t MaxDynamicLights = 0;
    std::uint16_t HardwareLightCount = 0;
    boost::intrusive_ptr<CLight> DefaultLight;
    core::dimension2d<std::int32_t> MaxTextureSize;
    std::uint32_t TextureUnitCount = 8;
    std::uint32_t FrameStamp = 0;
    CFPSCounter FPSCounter;
    std::uint32_t PrimitiveCount = 0;
    std::uint32_t DrawCallCount = 0;
    std::uint32_t DrawCall2DCount = 0;
    std::uint32_t TextureBindingCount = 0;
    std::uint32_t Options = EVDO_GENERATE_MIPMAPS;
    std::uint32_t Features = 1u << EVDF_TEXTURE_2D;
    std::uint32_t SceneMode = 0;
    boost::intrusive_ptr<CVertexStreams> LineVertexStreams;
    boost::intrusive_ptr<CVertexStreams> LineListVertexStreams;
    boost::intrusive_ptr<CVertexStreams> QuadVertexStreams;
    boost::intrusive_ptr<IBuffer> ImmediateVertexBuffer;
    boost::intrusive_ptr<IBuffer> ImmediateColorBuffer;
    boost::intrusive_ptr<IBuffer> ImmediateIndexBuffer;
    std::vector<boost::intrusive_ptr<IBuffer>> ProcessBuffers;
    std::vector<boost::intrusive_ptr<IRenderTarget>> RenderTargets;
    IDevice* Device;
    SDriverParameters Parameters;
    IShaderManager* ShaderManager;
    CMaterialRendererManager* MaterialRendererManager;
    CTextureManager* TextureManager;
    CGlobalMaterialParameterManager* GlobalMaterialParameterManager;
    // Moves whenever state a repeated draw takes as unchanged moves: the
    // options, the technique in use, the scene mode, a material or program
    // destroyed (another may take its address), and in GL drivers their
    // bindings and array state. The material, map and program in use are
    // compared instead.
    void moveDrawStamp() { ++DrawStamp; }
    std::uint64_t DrawStamp = 1;
    const boost::intrusive_ptr<CVertexAttributeMap>* CurrentAttributeMap = nullptr;
    CMaterial* CurrentMaterial = nullptr;
    CMaterial* CommittedMaterial = nullptr;
    IShader* CurrentShader = nullptr;
    std::uint8_t CurrentTechnique = 255;
    std::uint8_t CommittedTechnique = 255;
    std::uint16_t FogParameterIds[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint16_t SceneAmbientLightId = 0xFFFF;
    std::uint32_t MaxBatchVertices = 175;
    std::uint8_t StencilBits = 0;
    std::uint32_t StateFlags = 0;
    E_ORIENTATION Orientation = EO_0;
    boost::intrusive_ptr<CVertexStreams> MissingAttributeStreams;
    boost::intrusive_ptr<CVertexAttributeMap> MissingAttributeMaps[4];
    C2DDriver* TwoDDriver = nullptr;

    // Batching state.
    std::vector<boost::intrusive_ptr<IAppendBuffer>> AppendBuffers;
    std::uint32_t CurrentAppendBufferIndex = 0;
    IAppendBuffer* CurrentAppendBuffer = nullptr;
    boost::intrusive_ptr<CMaterial> BatchMaterial;
    boost::intrusive_ptr<IBatchBaker> BatchBaker;
    // A private copy, in process-buffer memory, of the material whose draws
    // are being batched; draws that cannot be batched commit it.
    CMaterial* BatchSourceCopy = nullptr;
    CMaterial* BatchSource = nullptr;
    std::uint8_t BatchSourceTechnique = 255;
    const IBatchingFactory* BatchingFactory = nullptr;
    // Stream index of every attribute of a batched draw without a current
    // attribute map.
    std::uint8_t BatchAttributeTable[EVA_COUNT] = {};
    // The pending batch's vertices carry the material's diffuse colour
    // (IBatchBaker::bakesMaterialColour).
    bool BatchTakesMaterialColour = false;

    // While it lives, the batch material's "Diffuse Color" is white when the
    // pending batch's vertices already carry it; the value is put back at
    // the end.
    class CBatchColourScope
    {
    public:
        explicit CBatchColourScope(const IVideoDriver& driver);
        ~CBatchColourScope();
        CBatchColourScope(const CBatchColourScope&) = delete;
        CBatchColourScope& operator=(const CBatchColourScope&) = delete;
        // Whether the colour was changed.
        bool active() const { return Material != nullptr; }

    private:
        CMaterial* Material = nullptr;
        std::uint16_t Id = 0xFFFF;
        std::uint32_t Type = 0;
        alignas(16) std::uint8_t Saved[16] = {};
    };
    // Whether the draw's baked vertices would carry the material's colour
    // (takesColour); true when the pending batch holds draws of the other
    // kind and must be closed before the draw joins a batch.
    bool closesBatchOfOtherColourKind(const CVertexStreams& streams, const std::uint8_t* sourceMap,
                                      bool& takesColour) const;

    // Shared with the compile pass's batch driver.
    // The attribute-to-stream table of a batched draw: the current attribute
    // map's, or one made from the streams' order.
    const std::uint8_t* getBatchAttributeTable(const CVertexStreams& streams);
    // The append buffers, the batch material and the batch source copy.
    void releaseAppendBuffers();

private:
    // Batching parts of setMaterial, draw and the data lifecycle.
    void setBatchMaterial(CMaterial* material, std::uint8_t technique,
                          const boost::intrusive_ptr<CVertexAttributeMap>* attributeMap);
    void takeBatchSource(CMaterial* material, std::uint8_t technique);
    void releaseBatchSourceCopy();
    void configureAppendBufferIfNeeded();
    void drawDirectly(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                      CDriverBinding** binding);
    bool fitsAppendBuffer(std::uint32_t vertices, std::uint32_t triangles, bool empty) const;
    void createAppendBuffers();
    void clearTechniqueDirty(CMaterial* material, std::uint8_t technique);

    void makeMaterialCurrent(CMaterial* material, std::uint8_t technique,
                             const boost::intrusive_ptr<CVertexAttributeMap>* attributeMap);
    // Drops the driver's hold on the light and fog parameters.
    void dropGlobalParameters();
    // The full screen: the framebuffer's size plus its margins.
    core::dimension2d<std::int32_t> getFullScreen() const;
    template <class T> void screen2DevicePosT(T& x, T& y) const;
    template <class T> void device2ScreenPosT(T& x, T& y) const;
    template <class T> void screen2DeviceT(core::rect<T>& area) const;
    template <class T> void device2ScreenT(core::rect<T>& area) const;
};

// Holds one driver option in a wanted state for a scope and puts it back
// afterwards.
class SScopedDriverOption
{
public:
    SScopedDriverOption(IVideoDriver* driver, std::uint32_t mask, bool on);
    ~SScopedDriverOption();
    SScopedDriverOption(const SScopedDriverOption&) = delete;
    SScopedDriverOption& operator=(const SScopedDriverOption&) = delete;

private:
    IVideoDriver* m_driver;
    std::uint32_t m_mask;
    bool m_saved;
};

// Sets the colour writes of the driver that the material's renderer belongs
// to; the Flash renderer's mask drawing switches them with its materials.
void setColorMask(CMaterial& material, bool red, bool green, bool blue, bool alpha);

} // namespace travik::video
