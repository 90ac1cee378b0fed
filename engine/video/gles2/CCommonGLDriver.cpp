/*
 * Brings an OpenGL ES driver up on the current context and keeps copies of buffer contents by GL
 * name. genericDriverInit is the spine, and its order matters: the parsed version decides whether
 * to go on, the extension list feeds the feature bits and the pixel-format table, and the limits
 * read from GL are clamped before other steps use them. Only then does the subclass start its own
 * part, after which the cached state is sent to GL and the screen is cleared. The destructor walks
 * the sets of live GL objects to detach them from the driver.
 */
#include "engine/video/gles2/CCommonGLDriver.h"

#include "engine/core/Printer.h"
#include "engine/video/gles2/CCommonGLDriverObjects.h"
#include "engine/video/gles2/GLEnumTables.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace travik::video
{

namespace
{

// A8L8 has no GL upload of its own: every field of its row has all bits set.
constexpr std::uint32_t GLInternalFormatAll = 0xFFFFFFFFu;
// Desktop float formats, used as they are where the half-float or float
// extensions exist.
constexpr std::uint32_t GLRGB16F = 0x881B;
constexpr std::uint32_t GLRGBA16F = 0x881A;
constexpr std::uint32_t GLRGB32F = 0x8815;
constexpr std::uint32_t GLRGBA32F = 0x8814;
constexpr std::uint32_t GLATCRGB = 0x8C92;
constexpr std::uint32_t GLATCRGBAExplicit = 0x8C93;
constexpr std::uint32_t GLATCRGBAInterpolated = 0x87EE;

const char* toText(const GLubyte* text)
{
    return reinterpret_cast<const char*>(text);
}

// Major x 100 + minor of the first "major.minor" in the text; 0 without one.
std::uint32_t parseGLVersion(const char* text)
{
    if (text == nullptr)
        return 0;
    // Skips a prefix such as "OpenGL ES " to reach the number. The cast matters because isdigit is
    // undefined for negative char values.
    while (*text != '\0' && std::isdigit(static_cast<unsigned char>(*text)) == 0)
        ++text;
    unsigned major = 0;
    unsigned minor = 0;
    // One number is enough, the minor then stays 0: "OpenGL ES 3.2" gives 302, "OpenGL ES-CM 1.1"
    // gives 101 and a bare "3" gives 300. Text without digits leaves both at 0.
    if (std::sscanf(text, "%u.%u", &major, &minor) >= 1)
        major *= 100;
    return major + minor;
}

} // namespace

// Start-up waits for initDriver because genericDriverInit calls the pure virtual doVersionCheck
// and driverInit, which cannot reach a subclass from this constructor.
CCommonGLDriver::CCommonGLDriver(IDevice* device, const SDriverParameters& parameters,
                                 IShaderManager* shaderManager)
    : CCommonGLDriverBase(device, parameters, shaderManager)
{
}

// Objects that outlive the driver keep only their GL names to delete.
CCommonGLDriver::~CCommonGLDriver()
{
    // orphan() must not take the object out of the container being walked, since that would
    // invalidate the loop's iterator.
    for (CBuffer* buffer : Buffers)
        buffer->orphan();
    for (CTexture* texture : Textures)
        texture->orphan();
    for (CRenderBuffer* buffer : RenderBuffers)
        buffer->orphan();
    for (CRenderTarget* target : OffscreenTargets)
        target->orphan();
}

bool CCommonGLDriver::initDriver()
{
    return genericDriverInit(Parameters.WindowSize, false);
}

void CCommonGLDriver::readGLVersion()
{
    GLVersion = parseGLVersion(toText(glGetString(GL_VERSION)));
    // Version 1.0 parses to 100 and a missing version to 0, so both warn, while 1.1 gives 101.
    // This only logs; refusing the context is left to doVersionCheck.
    if (GLVersion <= 100)
        os::Printer::log("    Warning: OpenGL|ES driver version is not 1.1 or better.", ELL_WARNING);
    else
        os::Printer::log("    OpenGL|ES driver version is 1.1 or better.", ELL_INFORMATION);
}

bool CCommonGLDriver::genericDriverInit(const core::dimension2d<std::int32_t>& screenSize, bool)
{
    readGLVersion();
    if (!doVersionCheck())
        return false;
    // Has to come before the first queryExtension, on which the anisotropy limit, the feature bits
    // and the format table depend.
    initExtensions(glGetString(GL_EXTENSIONS));
    // GL knows this limit only with the extension; without it the query would raise
    // GL_INVALID_ENUM, so MaxAnisotropy keeps its initial value.
    if (queryExtension(EGLE_EXT_TEXTURE_FILTER_ANISOTROPIC))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &MaxAnisotropy);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // At most 8 because BoundTextures has eight slots per type, at least 1 because
    // getLastTextureUnit subtracts one from the unsigned count. A device with 16 units gets 8, and
    // a failed query, which leaves 0, gets 1.
    TextureUnitCount = static_cast<std::uint32_t>(std::clamp(units, 1, 8));
    const std::uint8_t stencilBits = setFeatures();
    MaxColorAttachments = 1;
    fillPixelFormatCaps();
    // Runs after MaxAnisotropy was read, because it may lower that limit again.
    logDriverInformation();
    init(queryMaxLightCount(), std::min<std::uint16_t>(queryMaxLightCount(), 8), stencilBits);
    pushRenderTarget(new CFramebuffer(this, screenSize));
    // Rows are uploaded without padding: at GL's default of 4, an RGB8 row of three pixels would
    // be read as 12 bytes instead of 9. The call bypasses the setters, so the shadow is updated by
    // hand.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ShadowState.UnpackAlignment = 1;
    if (!driverInit(screenSize))
        return false;
    // Makes GL agree with the shadow state before the first clear: glClear obeys the scissor and
    // the write masks and uses the clear values. Flag 1 clears colour only.
    rebindCurrentBuffers();
    restoreShadowState();
    clearBuffers(1);
    initImplementationDependentData();
    return true;
}

void CCommonGLDriver::rebindCurrentBuffers()
{
    for (std::uint32_t type = 0; type < EBT_COUNT; ++type)
    {
        const std::uint32_t target = gles2::toGL(static_cast<E_BUFFER_TYPE>(type));
        // Calls GL directly because bindBuffer would skip names the shadow already holds. Types
        // without a GL target map to 0 and are passed over; name 0 unbinds.
        if (target != 0)
            glBindBuffer(target, ShadowState.BoundBuffers[type]);
    }
}

std::uint8_t CCommonGLDriver::setFeatures()
{
    const auto any = [this](std::initializer_list<E_GL_EXTENSION> extensions)
    {
        return std::any_of(extensions.begin(), extensions.end(),
                           [this](E_GL_EXTENSION extension) { return queryExtension(extension); });
    };
    setFeature(EVDF_0, true);
    setFeature(EVDF_MULTITEXTURE, TextureUnitCount > 1);
    setFeature(EVDF_MIPMAP_GENERATION, true);
    setFeature(EVDF_FRAMEBUFFER_OBJECT, true);
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    setFeature(EVDF_3, true);
    setFeature(EVDF_TEXTURE_NON_SQUARE, true);
    // The limited Apple extension counts too, although it allows neither repeat wrapping nor
    // mipmaps for such sizes, so the bit promises no more than that.
    setFeature(EVDF_TEXTURE_NPOT, any({EGLE_ARB_TEXTURE_NON_POWER_OF_TWO, EGLE_OES_TEXTURE_NPOT,
                                       EGLE_APPLE_TEXTURE_2D_LIMITED_NPOT}));
    setFeature(EVDF_TEXTURE_3D, any({EGLE_EXT_TEXTURE3D, EGLE_OES_TEXTURE_3D}));
    setFeature(EVDF_TEXTURE_CUBE_MAP, true);
    setFeature(EVDF_TEXTURE_RECTANGLE, any({EGLE_ARB_TEXTURE_RECTANGLE, EGLE_NV_TEXTURE_RECTANGLE}));
    setFeature(EVDF_12, true);
    setFeature(EVDF_TEXTURE_ANISOTROPY, queryExtension(EGLE_EXT_TEXTURE_FILTER_ANISOTROPIC));
    for (const E_VIDEO_DRIVER_FEATURE feature :
         {EVDF_BLEND_EQUATION, EVDF_19, EVDF_21, EVDF_MISSING_ATTRIBUTE_STREAM})
        setFeature(feature, true);
    // Passed back so that genericDriverInit can hand it to init; the zero start value covers a
    // failed query.
    return static_cast<std::uint8_t>(stencilBits);
}

// Fills one row per format: the format to use for a texture, the one to use for a render target,
// then the GL internal format, format and type for uploads and the GL render buffer format. When
// the device lacks a format, its row names a substitute, whose own row holds the GL values. A zero
// means that GL has no value for that use. Needs the extension list to be read already.
void CCommonGLDriver::fillPixelFormatCaps()
{
    const auto has = [this](E_GL_EXTENSION extension) { return queryExtension(extension); };
    const bool rgba8 = has(EGLE_OES_RGB8_RGBA8) || has(EGLE_ARM_RGBA8);
    const bool bgra = has(EGLE_EXT_TEXTURE_FORMAT_BGRA8888) || has(EGLE_APPLE_TEXTURE_FORMAT_BGRA8888) ||
                      has(EGLE_IMG_TEXTURE_FORMAT_BGRA8888);
    const bool dxt1 = has(EGLE_EXT_TEXTURE_COMPRESSION_DXT1) || has(EGLE_EXT_TEXTURE_COMPRESSION_S3TC);
    const bool s3tc = has(EGLE_EXT_TEXTURE_COMPRESSION_S3TC);
    const bool pvrtc = has(EGLE_IMG_TEXTURE_COMPRESSION_PVRTC);
    const bool flt = has(EGLE_ARB_TEXTURE_FLOAT) || has(EGLE_OES_TEXTURE_FLOAT);
    const bool oesHalf = has(EGLE_OES_TEXTURE_HALF_FLOAT);
    const bool half =
        (has(EGLE_ARB_TEXTURE_FLOAT) && (has(EGLE_ARB_HALF_FLOAT_PIXEL) || has(EGLE_NV_HALF_FLOAT))) ||
        oesHalf;
    const bool rgb8 = has(EGLE_OES_RGB8_RGBA8);
    const bool depthTexture = has(EGLE_OES_DEPTH_TEXTURE);
    const bool depth24 = has(EGLE_OES_DEPTH24);
    const bool packedDepthStencil = has(EGLE_EXT_PACKED_DEPTH_STENCIL) || has(EGLE_NV_PACKED_DEPTH_STENCIL) ||
                                    has(EGLE_OES_PACKED_DEPTH_STENCIL);
    const auto pick = [](bool condition, E_PIXEL_FORMAT yes, E_PIXEL_FORMAT no)
    { return condition ? yes : no; };
    const auto gl = [](bool condition, std::uint32_t value) { return condition ? value : 0u; };
    const E_PIXEL_FORMAT rgba8Or4444 = pick(rgba8, EPF_R8G8B8A8, EPF_R4G4B4A4);
    // Nested picks read as first supported wins: RGB8, then RGBA8 where only the ARM extension
    // exists, then a 16-bit format. The second variant ends in R4G4B4A4 instead of R5G6B5 and so
    // keeps some alpha.
    const E_PIXEL_FORMAT rgb8Target =
        pick(rgb8, EPF_R8G8B8, pick(has(EGLE_ARM_RGBA8), EPF_R8G8B8A8, EPF_R5G6B5));
    const E_PIXEL_FORMAT rgb8Target4444 =
        pick(rgb8, EPF_R8G8B8, pick(has(EGLE_ARM_RGBA8), EPF_R8G8B8A8, EPF_R4G4B4A4));
    const auto row = [this](E_PIXEL_FORMAT format, E_PIXEL_FORMAT texture, E_PIXEL_FORMAT target,
                            std::uint32_t internal, std::uint32_t glFormat, std::uint32_t type,
                            std::uint32_t renderBuffer)
    {
        PixelFormatCaps[format] = {static_cast<std::uint16_t>(texture),
                                   static_cast<std::uint16_t>(target),
                                   internal,
                                   glFormat,
                                   type,
                                   renderBuffer};
    };
    const auto logS3TC = [](bool set, const char* name)
    { os::Printer::log((std::string(set ? "Setting " : "NO Setting ") + name).c_str(), ELL_WARNING); };

    row(EPF_L8, EPF_L8, pick(rgba8, EPF_R8G8B8A8, EPF_R5G6B5), GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE,
        0);
    row(EPF_L16, EPF_L8, pick(rgba8, EPF_R8G8B8A8, EPF_R5G6B5), 0, 0, 0, 0);
    row(EPF_A8, EPF_A8, EPF_R8G8B8A8, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 0);
    row(EPF_A8L8, EPF_L8A8, rgba8Or4444, GLInternalFormatAll, GLInternalFormatAll, GLInternalFormatAll, 0);
    row(EPF_L8A8, EPF_L8A8, rgba8Or4444, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 0);
    row(EPF_R5G6B5, EPF_R5G6B5, EPF_R5G6B5, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565);
    // The upload fields are zero because ES 2.0 has no such channel order; pixels go in as
    // R4G4B4A4. The other reordered formats below follow the same pattern.
    row(EPF_A4R4G4B4, EPF_R4G4B4A4, EPF_R4G4B4A4, 0, 0, 0, 0);
    row(EPF_R4G4B4A4, EPF_R4G4B4A4, EPF_R4G4B4A4, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA4);
    row(EPF_A1R5G5B5, EPF_R5G5B5A1, EPF_R5G5B5A1, 0, 0, 0, 0);
    row(EPF_R5G5B5A1, EPF_R5G5B5A1, EPF_R5G5B5A1, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1);
    row(EPF_R8G8B8, EPF_R8G8B8, rgb8Target, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, gl(rgb8, GL_RGB8_OES));
    row(EPF_B8G8R8, EPF_R8G8B8, rgb8Target, 0, 0, 0, 0);
    row(EPF_A8R8G8B8, EPF_R8G8B8A8, EPF_R8G8B8A8, 0, 0, 0, 0);
    // The Apple extension wants GL_RGBA as the internal format with BGRA data, while the EXT and
    // IMG ones want GL_BGRA_EXT for both. Without any of them the texture becomes R8G8B8A8.
    row(EPF_B8G8R8A8, pick(bgra, EPF_B8G8R8A8, EPF_R8G8B8A8), pick(rgba8, EPF_R8G8B8A8, EPF_A4R4G4B4),
        has(EGLE_APPLE_TEXTURE_FORMAT_BGRA8888) ? GL_RGBA : gl(bgra, GL_BGRA_EXT), gl(bgra, GL_BGRA_EXT),
        gl(bgra, GL_UNSIGNED_BYTE), 0);
    row(EPF_R8G8B8A8, EPF_R8G8B8A8, rgba8Or4444, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, gl(rgba8, GL_RGBA8_OES));
    row(EPF_A8B8G8R8, EPF_R8G8B8A8, rgba8Or4444, 0, 0, 0, 0);
    const bool rev = has(EGLE_EXT_TEXTURE_TYPE_2_10_10_10_REV);
    row(EPF_A2B10G10R10, pick(rev, EPF_A2B10G10R10, EPF_R8G8B8A8), pick(rgba8, EPF_R8G8B8A8, EPF_R5G5B5A1),
        gl(rev, GL_RGBA), GL_RGBA, gl(rev, GL_UNSIGNED_INT_2_10_10_10_REV_EXT), 0);
    // Compressed uploads take only an internal format, hence the zero format and type. Without
    // DXT1 the opaque variant becomes R5G6B5, while the RGBA one becomes R5G5B5A1, whose single
    // alpha bit matches what DXT1 can store.
    row(EPF_COMPRESSED_RGB_S3TC_DXT1, pick(dxt1, EPF_COMPRESSED_RGB_S3TC_DXT1, EPF_R5G6B5), EPF_R5G6B5,
        gl(dxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT), 0, 0, 0);
    logS3TC(dxt1, "EPF_COMPRESSED_RGBA_S3TC_DXT1");
    row(EPF_COMPRESSED_RGBA_S3TC_DXT1, pick(dxt1, EPF_COMPRESSED_RGBA_S3TC_DXT1, EPF_R5G5B5A1), EPF_R8G8B8A8,
        gl(dxt1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), 0, 0, 0);
    logS3TC(s3tc, "EPF_COMPRESSED_RGBA_S3TC_DXT3");
    row(EPF_COMPRESSED_RGBA_S3TC_DXT3, pick(s3tc, EPF_COMPRESSED_RGBA_S3TC_DXT3, EPF_R8G8B8A8), EPF_R8G8B8A8,
        gl(s3tc, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), 0, 0, 0);
    logS3TC(s3tc, "EPF_COMPRESSED_RGBA_S3TC_DXT5");
    row(EPF_COMPRESSED_RGBA_S3TC_DXT5, pick(s3tc, EPF_COMPRESSED_RGBA_S3TC_DXT5, EPF_R8G8B8A8), EPF_R8G8B8A8,
        gl(s3tc, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), 0, 0, 0);
    row(EPF_COMPRESSED_RGB_PVRTC_2BPP, pick(pvrtc, EPF_COMPRESSED_RGB_PVRTC_2BPP, EPF_R8G8B8A8), EPF_R5G6B5,
        gl(pvrtc, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG), 0, 0, 0);
    row(EPF_COMPRESSED_RGBA_PVRTC_2BPP, pick(pvrtc, EPF_COMPRESSED_RGBA_PVRTC_2BPP, EPF_R8G8B8A8),
        EPF_R4G4B4A4, gl(pvrtc, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG), 0, 0, 0);
    row(EPF_COMPRESSED_RGB_PVRTC_4BPP, pick(pvrtc, EPF_COMPRESSED_RGB_PVRTC_4BPP, EPF_R8G8B8A8), EPF_R5G6B5,
        gl(pvrtc, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG), 0, 0, 0);
    row(EPF_COMPRESSED_RGBA_PVRTC_4BPP, pick(pvrtc, EPF_COMPRESSED_RGBA_PVRTC_4BPP, EPF_R8G8B8A8),
        EPF_R4G4B4A4, gl(pvrtc, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG), 0, 0, 0);
    // Float textures fall back to the other float width before dropping to 8 bits: with only half
    // floats, RGB32F becomes RGBA16F. Render targets for these formats are never float.
    const bool oesFloat = has(EGLE_OES_TEXTURE_FLOAT);
    row(EPF_RGB16F, pick(half, EPF_RGB16F, pick(oesFloat, EPF_RGB32F, EPF_R8G8B8A8)), rgb8Target,
        gl(oesHalf, GLRGB16F), gl(oesHalf, GL_RGB), gl(oesHalf, GL_HALF_FLOAT_OES), 0);
    row(EPF_RGBA16F, pick(half, EPF_RGBA16F, pick(oesFloat, EPF_RGBA32F, EPF_R8G8B8A8)), rgb8Target4444,
        gl(oesHalf, GLRGBA16F), gl(oesHalf, GL_RGBA), gl(oesHalf, GL_HALF_FLOAT_OES), 0);
    row(EPF_RGB32F, pick(flt, EPF_RGBA32F, pick(oesHalf, EPF_RGBA16F, EPF_R8G8B8A8)), rgb8Target,
        gl(oesFloat, GLRGB32F), gl(flt, GL_RGB), gl(flt, GL_FLOAT), 0);
    row(EPF_RGBA32F, pick(flt, EPF_RGBA32F, pick(oesHalf, EPF_RGBA16F, EPF_R8G8B8A8)), rgba8Or4444,
        gl(flt, GLRGBA32F), gl(flt, GL_RGBA), gl(flt, GL_FLOAT), 0);
    // A 16-bit depth render buffer is core in ES 2.0, but sampling depth needs the extension;
    // EPF_UNKNOWN marks that no texture is possible.
    row(EPF_DEPTH16, pick(depthTexture, EPF_DEPTH16, EPF_UNKNOWN), EPF_DEPTH16,
        gl(depthTexture, GL_DEPTH_COMPONENT), gl(depthTexture, GL_DEPTH_COMPONENT),
        gl(depthTexture, GL_UNSIGNED_SHORT), GL_DEPTH_COMPONENT16);
    // The depth texture extension has 16-bit and 32-bit types only, so a 24-bit depth texture
    // becomes a 16-bit one.
    row(EPF_DEPTH24, pick(depthTexture, EPF_DEPTH16, EPF_UNKNOWN), pick(depth24, EPF_DEPTH24, EPF_DEPTH16), 0,
        0, 0, gl(depth24, GL_DEPTH_COMPONENT24_OES));
    const bool depth32 = has(EGLE_OES_DEPTH32);
    row(EPF_DEPTH32, pick(depthTexture, EPF_DEPTH32, EPF_UNKNOWN),
        pick(depth32, EPF_DEPTH32, pick(depth24, EPF_DEPTH24, EPF_DEPTH16)),
        gl(depthTexture, GL_DEPTH_COMPONENT), gl(depthTexture, GL_DEPTH_COMPONENT),
        gl(depthTexture, GL_UNSIGNED_INT), gl(depth32, GL_DEPTH_COMPONENT32_OES));
    row(EPF_DEPTH24_STENCIL8, EPF_UNKNOWN, pick(packedDepthStencil, EPF_DEPTH24_STENCIL8, EPF_UNKNOWN), 0, 0,
        0, gl(packedDepthStencil, GL_DEPTH24_STENCIL8_OES));
    const bool stencil1 = has(EGLE_OES_STENCIL1);
    const bool stencil4 = has(EGLE_OES_STENCIL4);
    const bool stencil8 = has(EGLE_OES_STENCIL8);
    // Larger stencil sizes are tried before smaller ones: with 4 and 8 bits available, a request
    // for 1 bit gets 4.
    row(EPF_STENCIL1, EPF_UNKNOWN,
        pick(stencil1, EPF_STENCIL1, pick(stencil4, EPF_STENCIL4, pick(stencil8, EPF_STENCIL8, EPF_UNKNOWN))),
        0, 0, 0, gl(stencil1, GL_STENCIL_INDEX1_OES));
    row(EPF_STENCIL4, EPF_UNKNOWN,
        pick(stencil4, EPF_STENCIL4, pick(stencil8, EPF_STENCIL8, pick(stencil1, EPF_STENCIL1, EPF_UNKNOWN))),
        0, 0, 0, gl(stencil4, GL_STENCIL_INDEX4_OES));
    row(EPF_STENCIL8, EPF_UNKNOWN, EPF_STENCIL8, 0, 0, 0, GL_STENCIL_INDEX8);
    // The two first ATC formats are entered whatever the extensions say.
    row(EPF_COMPRESSED_ATC_RGB, EPF_COMPRESSED_ATC_RGB, EPF_R5G6B5, GLATCRGB, 0, 0, 0);
    row(EPF_COMPRESSED_ATC_RGBA, EPF_COMPRESSED_ATC_RGBA, EPF_R4G4B4A4, GLATCRGBAExplicit, 0, 0, 0);
    const bool atc = has(EGLE_AMD_COMPRESSED_ATC_TEXTURE);
    row(EPF_COMPRESSED_ATC_RGBI, pick(atc, EPF_COMPRESSED_ATC_RGBI, EPF_R8G8B8A8), EPF_R4G4B4A4,
        gl(atc, GLATCRGBAInterpolated), 0, 0, 0);
}

void CCommonGLDriver::logDriverInformation()
{
    os::Printer::log("Driver informations:", ELL_INFORMATION);
    const char* version = toText(glGetString(GL_VERSION));
    DriverName = version != nullptr ? version : "";
    // Names that already contain the prefix stay as they are: "OpenGL ES 2.0" is kept, "2.1 Mesa"
    // becomes "OpenGL 2.1 Mesa".
    if (DriverName.find("OpenGL ") == std::string::npos)
        DriverName = "OpenGL " + DriverName;
    os::Printer::log(("    Driver " + DriverName).c_str(), ELL_INFORMATION);
    const char* renderer = toText(glGetString(GL_RENDERER));
    const char* vendor = toText(glGetString(GL_VENDOR));
    // Leaves VendorName and the anisotropy limit untouched when GL gives no answer.
    if (renderer == nullptr || vendor == nullptr)
        return;
    os::Printer::log((std::string("    Renderer ") + renderer).c_str(), ELL_INFORMATION);
    os::Printer::log((std::string("    Vendor ") + vendor).c_str(), ELL_INFORMATION);
    VendorName = vendor;
    // A software rasterizer filters anisotropically texel by texel: a
    // textured ground at four samples costs it more than ten times the
    // frame, so textures keep plain trilinear filtering there.
    const std::string name = renderer;
    if (MaxAnisotropy > 1.0f && (name.find("llvmpipe") != std::string::npos ||
                                 name.find("softpipe") != std::string::npos ||
                                 name.find("swrast") != std::string::npos))
    {
        // 1 means no anisotropic filtering. The feature bit from setFeatures stays set, so the
        // limit is what tells.
        MaxAnisotropy = 1.0f;
        os::Printer::log("    Anisotropic filtering off on a software rasterizer", ELL_INFORMATION);
    }
}

bool CCommonGLDriver::swapBuffersImpl(std::int32_t clearFlags)
{
    // Nothing is presented at this level; it only clears, and flags of 0 leave the buffers alone.
    if (clearFlags != 0)
        clearBuffers(clearFlags);
    return true;
}

void CCommonGLDriver::registerBufferMap(std::uint32_t name, std::uint32_t target, std::uint32_t usage,
                                        std::uint32_t size, const void* data)
{
    SBufferMapRecord& record = BufferMap[name];
    record.Target = target;
    record.Usage = usage;
    // Without data only the copy is dropped: target, usage and size are still recorded.
    if (data == nullptr || size == 0)
        record.Data.reset();
    else
    {
        // A buffer refilled at the same size keeps its block.
        if (record.Data == nullptr || record.Size != size)
            record.Data = std::make_unique<std::uint8_t[]>(size);
        std::memcpy(record.Data.get(), data, size);
    }
    // Stored last because the test above compares the new size with the old one. Set earlier, it
    // would keep a 512-byte block for a 1024-byte refill and the copy would overrun it.
    record.Size = size;
}

void CCommonGLDriver::unregisterBufferMap(std::uint32_t name)
{
    // GL may hand a deleted name out again, so a record left behind would describe the wrong
    // buffer. Erasing an unknown name does nothing.
    BufferMap.erase(name);
}

} // namespace travik::video
