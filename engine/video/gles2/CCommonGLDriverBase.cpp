/*
 * Serves state queries from the driver's cache and converts the engine's conventions into GL's:
 * screen rectangles get a bottom-left origin and projections get GL's depth range. A 2D quad is
 * written into a member array as a four-vertex strip, marked for upload through the immediate
 * buffer and passed to draw, so each quad overwrites the one before. Texture mapping hands out
 * client memory and marks existing data dirty.
 */
#include "engine/video/gles2/CCommonGLDriverBase.h"

#include "engine/core/Printer.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

#include <new>
#include <utility>

namespace travik::video
{

namespace
{

// Bits 0 to 18, or 0x7FFFF: the bits getRenderState packs itself.
constexpr std::uint32_t UsedRenderStateFlags = (1u << 19) - 1;

// The five floats take 20 bytes, so this holds only while SColor is four bytes and nothing is
// padded.
static_assert(sizeof(CCommonGLDriverBase::SQuadVertex) == 24,
              "the quad vertex streams read 24-byte vertices");

// The access kinds a texture mapping records: write, and read and write.
constexpr std::uint8_t TextureMapWrite = 4;
constexpr std::uint8_t TextureMapReadWrite = 5;

// The index type of a primitive stream that draws its vertices in order.
constexpr auto NoIndices = static_cast<E_INDEX_TYPE>(0xFF);

} // namespace

CCommonGLDriverBase::CCommonGLDriverBase(IDevice* device, const SDriverParameters& parameters,
                                         IShaderManager* shaderManager)
    : IVideoDriver(device, parameters, shaderManager, nullptr, nullptr, nullptr, nullptr)
{
}

const core::CMatrix4<float>& CCommonGLDriverBase::getTransform(E_TRANSFORMATION_STATE state) const
{
    // A state out of range falls back to the view matrix instead of reading past the array.
    return Transforms[state < ETS_COUNT ? state : ETS_VIEW];
}

void CCommonGLDriverBase::getBlendFunc(E_BLEND_FACTOR& source, E_BLEND_FACTOR& destination) const
{
    source = Cache.BlendSource;
    destination = Cache.BlendDestination;
}

void CCommonGLDriverBase::getColorMask(bool& red, bool& green, bool& blue, bool& alpha) const
{
    red = Cache.ColorMask[0] != 0;
    green = Cache.ColorMask[1] != 0;
    blue = Cache.ColorMask[2] != 0;
    alpha = Cache.ColorMask[3] != 0;
}

void CCommonGLDriverBase::getDepthRange(float& zNear, float& zFar) const
{
    zNear = Cache.DepthNear;
    zFar = Cache.DepthFar;
}

void CCommonGLDriverBase::getPolygonOffset(float& factor, float& units) const
{
    factor = Cache.PolygonOffsetFactor;
    units = Cache.PolygonOffsetUnits;
}

void CCommonGLDriverBase::getRenderState(detail::driver::SRenderState& state) const
{
    // One byte each, lowest first: the start values 0, 0xFF, 0xFF and 0 pack to 0x00FFFF00. The
    // casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a
    // signed int.
    state.StencilValues = static_cast<std::uint32_t>(Cache.StencilFuncRef) |
                          static_cast<std::uint32_t>(Cache.StencilFuncMask) << 8 |
                          static_cast<std::uint32_t>(Cache.StencilMask) << 16 |
                          static_cast<std::uint32_t>(Cache.ClearStencil) << 24;
    std::uint32_t flags = 0;
    for (std::uint32_t channel = 0; channel < 4; ++channel)
    {
        flags |= Cache.ColorMask[channel] != 0 ? 1u << channel : 0u;
    }
    // Each three-bit field starts where the last one ends, at bits 4, 7, 10 and 13; masking with 7
    // keeps a value from spilling into its neighbour.
    flags |= static_cast<std::uint32_t>(Cache.StencilFunc & 7) << 4;
    flags |= static_cast<std::uint32_t>(Cache.StencilOpFail & 7) << 7;
    flags |= static_cast<std::uint32_t>(Cache.StencilOpZFail & 7) << 10;
    flags |= static_cast<std::uint32_t>(Cache.StencilOpZPass & 7) << 13;
    flags |= Cache.DitherEnable ? 1u << 16 : 0u;
    flags |= Cache.ScissorEnable ? 1u << 17 : 0u;
    flags |= Cache.StencilTestEnable ? 1u << 18 : 0u;
    // The old flags are read here, so the caller must have set them before the call.
    state.Flags = (state.Flags & ~UsedRenderStateFlags) | flags;
    state.ClearColor = Cache.ClearColor;
    state.ClearDepth = Cache.ClearDepth;
    state.DepthNear = Cache.DepthNear;
    state.DepthFar = Cache.DepthFar;
    state.Scissor = Cache.Scissor;
}

bool CCommonGLDriverBase::fixUpScreenArea(const core::rect<std::int32_t>& area, std::int32_t& x,
                                          std::int32_t& y, std::int32_t& width, std::int32_t& height,
                                          bool acceptEmpty, bool alwaysConvert) const
{
    // The size is written before the empty test, so a false result leaves width and height changed
    // but x and y untouched.
    width = area.getWidth();
    height = area.getHeight();
    if (!acceptEmpty && (width <= 0 || height <= 0))
    {
        return false;
    }
    const IFramebuffer* screen = getScreenFramebuffer();
    // Unless alwaysConvert is set, the top-left corner passes through unconverted when the render
    // target count is not one.
    if (screen == nullptr || (getRenderTargetCount() != 1 && !alwaysConvert))
    {
        x = area.x0;
        y = area.y0;
        return true;
    }
    core::rect<std::int32_t> device = area;
    screen2Device(device);
    std::int32_t frameHeight = screen->getSize().height + screen->MarginY;
    // An odd orientation turns the screen by a quarter, so the frame's width becomes the height to
    // flip against, and the rectangle's sides swap with it.
    if (getRenderTargetCount() <= 1 && (getOrientation() & 1u) != 0)
    {
        frameHeight = screen->getSize().width + screen->MarginX;
        std::swap(width, height);
    }
    x = device.x0;
    // GL measures up to the lower edge: in a frame 320 high, a rectangle with y0 at 10 and height
    // 50 starts at 320 - 10 - 50 = 260.
    y = frameHeight - device.y0 - height;
    return true;
}

void CCommonGLDriverBase::set2DProjection()
{
    const IRenderTarget* target = getCurrentRenderTarget();
    if (target == nullptr)
    {
        return;
    }
    const auto w = static_cast<float>(target->getViewport().getWidth());
    const auto h = static_cast<float>(target->getViewport().getHeight());
    core::CMatrix4<float> matrix = core::buildProjectionMatrixOrtho(0.0f, w, h, 0.0f, -1.0f, 1.0f);
    // Scaling the offset by the matrix's own x and y factors moves the result as if every vertex
    // had been shifted by 0.375 before projection.
    matrix[12] = matrix[12] + 0.375f * matrix[0];
    matrix[13] = matrix[13] + 0.375f * matrix[5];
    setTransform(ETS_PROJECTION, matrix);
}

void CCommonGLDriverBase::fixUpProjectionMatrix(core::CMatrix4<float>& matrix) const
{
    // The elements are edited in place below, so the matrix can no longer be taken for an
    // identity.
    matrix.setIdentityFlag(false);
    // GL's depth is twice the engine's minus w. A non-zero element 11 marks a perspective matrix,
    // where w follows z, so the 1 comes off element 10; otherwise w is constant and it comes off
    // element 14. With elements 10 and 14 at 1 and 0 in the second case, depths 0 and 1 become -1
    // and 1.
    if (matrix[11] != 0.0f)
    {
        matrix[10] = 2.0f * matrix[10] - 1.0f;
        matrix[14] = 2.0f * matrix[14];
    }
    else
    {
        matrix[14] = 2.0f * matrix[14] - 1.0f;
        matrix[10] = 2.0f * matrix[10];
    }
    if (RenderTargetFlip)
    {
        // These four elements produce the clip-space y, so negating them all mirrors the picture
        // vertically and leaves x, depth and w alone.
        for (const int element : {1, 5, 9, 13})
        {
            matrix[element] = -matrix[element];
        }
    }
    fixUpProjectionMatrixOrientation(matrix);
}

const CCommonGLDriverBase::SPixelFormatCaps&
CCommonGLDriverBase::getPixelFormatCaps(E_PIXEL_FORMAT format) const
{
    // Static because a reference to it is returned; EPF_UNKNOWN is also the table's length, so it
    // must not be used as an index.
    static const SPixelFormatCaps none;
    return format < EPF_UNKNOWN ? PixelFormatCaps[format] : none;
}

void CCommonGLDriverBase::drawQuads(const core::rect<std::int32_t>& destination,
                                    const core::rect<float>& textureCoordinates, const SColor* colors)
{
    const auto& d = destination;
    const auto& t = textureCoordinates;
    const auto f = [](std::int32_t v) { return static_cast<float>(v); };
    // The strip runs bottom-right, top-right, bottom-left, top-left, so its two triangles share
    // the diagonal from top-right to bottom-left. The colours arrive in another order, hence the
    // indices 2, 3, 1, 0.
    QuadVertices[0] = {t.x1, t.y1, colors[2], f(d.x1), f(d.y1), 0.0f};
    QuadVertices[1] = {t.x1, t.y0, colors[3], f(d.x1), f(d.y0), 0.0f};
    QuadVertices[2] = {t.x0, t.y1, colors[1], f(d.x0), f(d.y1), 0.0f};
    QuadVertices[3] = {t.x0, t.y0, colors[0], f(d.x0), f(d.y0), 0.0f};
    if (ImmediateVertexBuffer == nullptr || QuadVertexStreams == nullptr)
    {
        return;
    }
    ImmediateVertexBuffer->reset(sizeof(QuadVertices), QuadVertices, false);
    // Resetting to the pointer the buffer already holds leaves it clean; an
    // empty write mapping marks the new vertices for upload.
    if (ImmediateVertexBuffer->getMappingCount() == 0 &&
        ImmediateVertexBuffer->map(EBMA_WRITE_CLIENT) != nullptr)
    {
        ImmediateVertexBuffer->unmap();
    }
    QuadVertexStreams->VertexCount = 4;
    CPrimitiveStream primitives;
    // With no index buffer this counts vertices, and VertexEnd is one past the last of them.
    primitives.IndexCount = 4;
    primitives.VertexStart = 0;
    primitives.VertexEnd = 4;
    primitives.IndexType = NoIndices;
    primitives.PrimitiveType = EPT_TRIANGLE_STRIP;
    draw(*QuadVertexStreams, primitives, nullptr, nullptr);
}

CCommonGLDriverBase::CTextureBase::CTextureBase(const char* name, CCommonGLDriverBase* driver,
                                                const STextureDesc& desc)
    : ITexture(name, driver, desc)
{
}

void* CCommonGLDriverBase::CTextureBase::mapImpl(std::uint8_t access, E_TEXTURE_CUBE_MAP_FACE face,
                                                 std::uint8_t level)
{
    const bool onlyLevel0 = hasStatus(ETS_ONLY_CLIENT_LEVEL0);
    if (getData() != nullptr)
    {
        setDirtyFlags(ETDF_DATA);
        setLevelDirty(face, level, true);
    }
    else
    {
        // The nothrow form turns a failed allocation into a null result for the caller; the new
        // bytes are not initialised.
        auto* buffer = new (std::nothrow) std::uint8_t[getSizeInBytes()];
        if (buffer == nullptr)
        {
            os::Printer::log("CTexture::mapImpl", "out of memory for client data", ELL_ERROR);
            return nullptr;
        }
        setData(buffer, true, onlyLevel0);
        os::Printer::log("CTexture::mapImpl", "reallocating client data", ELL_WARNING);
    }
    // When only level 0 is kept there are no further levels to skip, so the level offset stays
    // zero.
    const std::size_t offset = getClientFaceOffset(face) + (onlyLevel0 ? 0 : getLevelOffset(level));
    // Only bit 0 of the access is looked at: set, the mapping is recorded as read and write;
    // clear, as write.
    setMapping(1, (access & 1) != 0 ? TextureMapReadWrite : TextureMapWrite);
    setMappedLevel(face, level);
    if (face == ETCMF_POSITIVE_X && level == 0)
    {
        setStatus(ETS_LEVEL0_MAPPED);
    }
    return static_cast<std::uint8_t*>(getData()) + offset;
}

// Keeps a plain pointer to the driver and makes no GL object, so GLName starts at 0.
CCommonGLDriverBase::CBufferBase::CBufferBase(CCommonGLDriverBase* driver, E_BUFFER_TYPE type,
                                              E_BUFFER_USAGE usage, std::uint32_t size, void* data,
                                              std::uint8_t flags)
    : IBuffer(type, usage, size, data, flags), Driver(driver)
{
}

CCommonGLDriverBase::CFramebufferBase::CFramebufferBase(CCommonGLDriverBase* driver,
                                                        const core::dimension2d<std::int32_t>& size)
    : IFramebuffer(driver, size)
{
}

} // namespace travik::video
