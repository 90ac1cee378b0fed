/*
 * Implements the GL ES 2 side of the driver's resources: buffers, textures, render buffers,
 * off-screen targets, the screen framebuffer and screen capture. Buffers, textures and render
 * buffers start without a GL name; the first bind creates the name and uploads the client data,
 * and later binds send what is marked dirty. Deleting a GL object puts its owner back into that
 * first state, so the next bind rebuilds it. ShadowState and BoundTextures mirror GL's bindings,
 * so code that binds or deletes must change them in step with GL. Off-screen targets pull in their
 * attachments while they are rebuilt, which can trigger texture uploads.
 */
#include "engine/video/gles2/CCommonGLDriverObjects.h"

#include "engine/core/Printer.h"
#include "engine/video/gles2/GLEnumTables.h"
#include "engine/video/textures/CImage.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace travik::video
{

namespace
{

// Token from the GL_APPLE_texture_max_level extension. updateParameters() sends it only after
// querying for that extension, since GL would otherwise raise an invalid enum error.
constexpr GLenum GLTextureMaxLevelApple = 0x813D;
// Framebuffer status messages from GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT on.
constexpr const char* FramebufferStatusMessages[] = {
    "Some attachments are incomplete", "Some attachments are missing",           nullptr,
    "Dimensions are not the same",     "Some attachments formats are not legal", "Draw buffer is not set",
    "Read buffer is not set",          "Framebuffer objects are not supported"};

// Drops errors left by earlier calls, so that the next test sees only the
// upload's own. A lost context reports errors forever: the loop is bounded.
void clearGLErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
    {
    }
}

// Clearing the lowest set bit leaves 0 only for a single-bit value: 64 & 63 is 0, while 96 & 95 is
// 64. Zero has no set bit and is excluded by hand.
bool isPowerOfTwo(std::uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// The attribute makes the compiler check the arguments against the format text. It stands on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string formatText(const char* text, ...) __attribute__((format(printf, 1, 2)));

// Formats in two passes: the first measures, the second writes into a string of that size. "%dx%d"
// with 64 and 32 measures 5, and the second pass may then write 6 bytes, the last being the
// terminator that the string reserves anyway.
std::string formatText(const char* text, ...)
{
    va_list args;
    va_start(args, text);
    // A va_list is used up by the call that reads it, so the measuring pass works on a copy and
    // leaves the original for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, text, copy);
    va_end(copy);
    // vsnprintf returns a negative length on an encoding error; that becomes an empty string
    // instead of a huge unsigned size.
    std::string result(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(result.data(), result.size() + 1, text, args);
    va_end(args);
    return result;
}

const char* typeName(E_TEXTURE_TYPE type)
{
    // The typed null pointer is never read; its type alone selects the overload that returns the
    // names of this enum.
    const char* const* names = getStringsInternal(static_cast<E_TEXTURE_TYPE*>(nullptr));
    return type <= ETT_RECTANGLE ? names[type] : "unknown";
}

} // namespace

// Buffers.

CCommonGLDriver::CBuffer::CBuffer(CCommonGLDriver* driver, E_BUFFER_TYPE type, E_BUFFER_USAGE usage,
                                  std::uint32_t size, void* data, bool ownsData)
    : CBufferBase(driver, type, usage, size, data, ownsData ? EBF_OWNS_DATA : 0)
{
    // The driver keeps a raw pointer here, so the destructor has to take it out again before the
    // memory goes.
    driver->Buffers.insert(this);
}

CCommonGLDriver::CBuffer::~CBuffer()
{
    // Without a driver there is no table to leave and no shadow state to correct; only the GL name
    // remains to be deleted. glDeleteBuffers ignores the name 0, so a buffer that was never bound
    // passes through here too.
    if (Driver == nullptr)
    {
        glDeleteBuffers(1, &GLName);
        return;
    }
    getGLDriver()->Buffers.erase(this);
    // Unmapping binds the buffer by its name, so it has to come before unbindImpl() deletes that
    // name.
    if (hasFlags(EBF_DRIVER_MAPPED))
        unmapImpl();
    if (hasFlags(EBF_DRIVER_OBJECT))
        unbindImpl();
}

std::uint32_t CCommonGLDriver::CBuffer::getTarget() const
{
    return gles2::toGL(getType());
}

// Makes the buffer usable by GL. A buffer that already has a name only sends dirty contents;
// otherwise a name is generated, the whole store is specified and EBF_DRIVER_OBJECT is set. With
// releaseClientData the client memory is given up once GL has its own copy.
void CCommonGLDriver::CBuffer::bindImpl(bool releaseClientData)
{
    if (GLName != 0)
    {
        if (hasFlags(EBF_DIRTY))
            update();
        if (releaseClientData && getData() != nullptr)
        {
            releaseClientCopy();
            clearFlags(EBF_DIRTY);
        }
        return;
    }
    const std::uint32_t target = getTarget();
    // This buffer type has no GL binding point. The buffer keeps the name 0 and does not become a
    // driver object.
    if (target == 0)
        return;
    glGenBuffers(1, &GLName);
    if (GLName == 0)
        return;
    // An empty buffer gets a name but no store. It still counts as a driver object below, so that
    // unbindImpl() later deletes the name.
    if (getSize() != 0)
    {
        CCommonGLDriver* driver = getGLDriver();
        driver->bindBuffer(getType(), GLName);
        clearGLErrors();
        const std::uint32_t usage = gles2::toGL(getUsage());
        glBufferData(target, getSize(), getData(), usage);
        // The record is made before the error test; when the upload failed, failUpload() removes
        // it again.
        driver->registerBufferMap(GLName, target, usage, getSize(), getData());
        if (glGetError() != GL_NO_ERROR)
        {
            failUpload();
            return;
        }
        if (releaseClientData)
            releaseClientCopy();
        clearFlags(EBF_DIRTY);
    }
    setFlags(EBF_DRIVER_OBJECT);
}

// Undoes an upload that GL refused, typically for lack of memory: the name is deleted and the
// buffer continues as client-only. Both bindImpl() and update() end up here.
void CCommonGLDriver::CBuffer::failUpload()
{
    CCommonGLDriver* driver = getGLDriver();
    // Deleting a bound buffer makes GL fall back to buffer 0, so the shadow binding has to be
    // cleared as well. GLName itself must keep its value until unregisterBufferMap() has used it
    // as the key.
    driver->forgetBuffer(getType(), GLName);
    glDeleteBuffers(1, &GLName);
    driver->unregisterBufferMap(GLName);
    GLName = 0;
    if (getUsage() != EBU_CLIENT_ONLY)
    {
        setFlags(EBF_DRIVER_FAILED);
        if (getData() != nullptr)
            setFlags(EBF_DIRTY);
    }
    if (hasFlags(EBF_DRIVER_OBJECT))
        unbindImpl();
    // Set last, because the test above needs the usage the buffer had when the upload was tried.
    setUsage(EBU_CLIENT_ONLY);
}

void CCommonGLDriver::CBuffer::update()
{
    CCommonGLDriver* driver = getGLDriver();
    driver->bindBuffer(getType(), GLName);
    const std::uint32_t usage = gles2::toGL(getUsage());
    // Dirty contents specify the store anew, which may also change its size and can fail for lack
    // of memory. Otherwise the existing store is overwritten in place, which requires that its
    // size still matches getSize().
    if (!hasFlags(EBF_DIRTY))
    {
        glBufferSubData(getTarget(), 0, getSize(), getData());
    }
    else
    {
        clearGLErrors();
        glBufferData(getTarget(), getSize(), getData(), usage);
        if (glGetError() != GL_NO_ERROR)
        {
            failUpload();
            return;
        }
        clearFlags(EBF_DIRTY);
    }
    // A lost context gets these contents back, not the first ones.
    driver->registerBufferMap(GLName, getTarget(), usage, getSize(), getData());
}

// Passes the current size along with a null pointer: the client memory goes, while the length of
// the GL store stays known.
void CCommonGLDriver::CBuffer::releaseClientCopy()
{
    reset(getSize(), nullptr, true);
}

// Hands out the client copy; no GL mapping takes place. Read accesses are recorded as
// EBMA_READ_CLIENT. Write accesses up to EBMA_READ_WRITE are recorded as the enumerator two places
// further on, and later ones as they are given.
void* CCommonGLDriver::CBuffer::mapImpl(E_BUFFER_MAP_ACCESS access) const
{
    if (getTarget() != 0 && gles2::bufferAccessToGL(access) != 0 &&
        !(access == EBMA_READ_WRITE && getData() != nullptr))
        getGLDriver()->bindBuffer(getType(), GLName);
    if (access <= EBMA_READ_CLIENT)
    {
        setMappingState(1, EBMA_READ_CLIENT);
        return getData();
    }
    // The caller is about to write to client memory that GL cannot see. The dirty mark makes the
    // next bindImpl() upload it.
    markDirty();
    const auto kind = access <= EBMA_READ_WRITE ? static_cast<E_BUFFER_MAP_ACCESS>(access + 2) : access;
    setMappingState(1, kind);
    return getData();
}

void CCommonGLDriver::CBuffer::unmapImpl() const
{
    getGLDriver()->bindBuffer(getType(), GLName);
    MappedPointer = nullptr;
    clearFlags(EBF_DRIVER_MAPPED);
}

// Deletes the GL buffer and returns the object to its state before the first bind. The shadow
// state is corrected first, while GLName still tells which binding and which cached arrays are
// meant.
void CCommonGLDriver::CBuffer::unbindImpl()
{
    CCommonGLDriver* driver = getGLDriver();
    driver->forgetBuffer(getType(), GLName);
    glDeleteBuffers(1, &GLName);
    driver->unregisterBufferMap(GLName);
    GLName = 0;
    clearFlags(EBF_DRIVER_OBJECT | EBF_DRIVER_FAILED);
    // No GL store holds the contents any more, so they count as not uploaded. An empty buffer has
    // nothing to send.
    if (getSize() != 0)
        markDirty();
}

// GL ES reads nothing back from a buffer: without a client copy there is
// nothing to clone.
boost::intrusive_ptr<IBuffer> CCommonGLDriver::CBuffer::cloneImpl() const
{
    if (getData() == nullptr)
        return nullptr;
    return new CBuffer(getGLDriver(), getType(), getUsage(), getSize(), getData(), false);
}

boost::intrusive_ptr<IBuffer> CCommonGLDriver::createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage,
                                                            std::uint32_t size, void* data, bool ownsData)
{
    return new CBuffer(this, type, usage, size, data, ownsData);
}

// Sends the binding without comparing it with the shadow copy. The type is used directly as an
// index, so it has to be below EBT_COUNT.
void CCommonGLDriver::sendBufferBinding(E_BUFFER_TYPE type, std::uint32_t name)
{
    ShadowState.BoundBuffers[type] = name;
    moveDrawStamp();
    glBindBuffer(gles2::toGL(type), name);
}

// Removes a buffer name from the cached GL state: the binding for its type and the vertex arrays
// that read from it. Callers run it when they delete the name.
void CCommonGLDriver::forgetBuffer(E_BUFFER_TYPE type, std::uint32_t name)
{
    if (type < EBT_COUNT && ShadowState.BoundBuffers[type] == name)
    {
        ShadowState.BoundBuffers[type] = 0;
        moveDrawStamp();
    }
    // Arrays cached with buffer 0 do not depend on a buffer object, so no deletion can make them
    // stale.
    if (name == 0)
        return;
    // The name may come back from glGenBuffers for another buffer: an array
    // cached on it would then look current while GL reads from buffer 0.
    for (std::uint32_t known = ShadowState.KnownArrays; known != 0; known &= known - 1)
    {
        // The loop visits the set bits from the lowest up. With known at 9 the first location is
        // 0; 9 & 8 leaves 8, which gives location 3; 8 & 7 is 0 and ends it. It walks a copy, so
        // clearing bits in KnownArrays does not disturb it.
        const auto location = static_cast<std::uint32_t>(std::countr_zero(known));
        if (ShadowState.VertexArrays[location].Buffer == name)
        {
            ShadowState.KnownArrays &= ~(1u << location);
            ++ShadowState.ArrayEpoch;
            moveDrawStamp();
        }
    }
}

// Forgets all cached arrays and constant attributes at once, where forgetBuffer() drops just those
// of one buffer. The raised epoch and the moved stamp show that state remembered earlier no longer
// holds.
void CCommonGLDriver::forgetVertexArrays()
{
    ShadowState.KnownArrays = 0;
    ShadowState.KnownConstants = 0;
    ++ShadowState.ArrayEpoch;
    moveDrawStamp();
}

// Textures.

CCommonGLDriver::CTexture::CTexture(const char* name, CCommonGLDriver* driver, const STextureDesc& desc)
    : CTextureBase(name, driver, desc), GLDriver(driver)
{
    driver->Textures.insert(this);
}

CCommonGLDriver::CTexture::~CTexture()
{
    // As with buffers, an object without a driver only has its GL name to delete, and GL ignores
    // the name 0.
    if (GLDriver == nullptr)
    {
        glDeleteTextures(1, &GLName);
        return;
    }
    GLDriver->Textures.erase(this);
    if (hasStatus(ETS_MAPPED_BY_DRIVER))
        unmapImpl();
    if (GLName != 0)
        unbindImpl();
}

std::uint32_t CCommonGLDriver::CTexture::getTarget() const
{
    return gles2::toGL(getType());
}

bool CCommonGLDriver::CTexture::isCompressed() const
{
    return pixel_format::isCompressed(getPixelFormat());
}

// Creates the GL texture on the first call and sends dirty parameters and data on later ones. The
// result tells whether data was uploaded; it is false when GL gave no name or refused the data,
// and ETS_BIND_FAILED then tells this apart from having nothing to do.
bool CCommonGLDriver::CTexture::bindImpl(bool releaseClientData)
{
    CCommonGLDriver* driver = getGLDriver();
    bool uploaded = false;
    if (GLName == 0)
    {
        clearStatus(ETS_BIND_FAILED);
        glGenTextures(1, &GLName);
        if (GLName == 0)
        {
            setStatus(ETS_BIND_FAILED);
            return false;
        }
        // The binding is forced because setTexture() may have entered this texture in its slot
        // already, although GL has not yet seen the new name.
        driver->bindForUpdate(this, true);
        // Levels beyond 0 are complete only under a mipmap filter while they
        // are first specified; the texture's own filter follows at its next
        // bind.
        const E_TEXTURE_FILTER_TYPE filter = getMinFilter();
        const bool substitute = getMipmapCount() >= 2 &&
                                !(hasStatus(ETS_ONLY_CLIENT_LEVEL0) && isCompressed()) &&
                                filter <= ETFT_LINEAR;
        if (substitute)
            setMinFilter(ETFT_NEAREST_MIPMAP_NEAREST);
        setStatus(ETS_BOUND);
        if ((getDirtyFlags() & ETDF_SAMPLING) != 0)
            updateParameters();
        if ((getDirtyFlags() & ETDF_DATA) != 0)
            uploaded = updateData(true);
        // Only the member is put back here. The GL texture keeps the substitute filter until the
        // dirty parameters are sent again.
        if (substitute)
            setMinFilter(filter);
    }
    else
    {
        driver->bindForUpdate(this, false);
        uploaded = update(NeedsReload);
    }
    // GL refused the data: nothing was uploaded, and no warm-up draw may
    // use the texture.
    if (hasStatus(ETS_BIND_FAILED))
    {
        unbindImpl();
        // Set a second time because unbindImpl() has just cleared it through forgetGLName().
        setStatus(ETS_BIND_FAILED);
        return false;
    }
    // Runs only after the failure test, so a refused texture keeps its client data and can be
    // tried again.
    if (releaseClientData && getData() != nullptr)
        setData(nullptr, true, hasStatus(ETS_ONLY_CLIENT_LEVEL0));
    return uploaded;
}

bool CCommonGLDriver::CTexture::update(bool fullUpload)
{
    if ((getDirtyFlags() & ETDF_SAMPLING) != 0)
        updateParameters();
    if ((getDirtyFlags() & ETDF_DATA) != 0)
        return updateData(fullUpload);
    return false;
}

// Derives GL's row alignment from the row pitch of the top level. An odd pitch such as 15 gives 1,
// a pitch of 6 gives 4 - 2 = 2, and 12 gives 4 - 0 = 4. The setting is global to the context, so
// it is shadowed in the driver and sent only when it changes.
void CCommonGLDriver::CTexture::setUnpackAlignment()
{
    const std::size_t pitch =
        pixel_format::computePitch(getPixelFormat(), static_cast<std::uint32_t>(getWidth()));
    const std::uint32_t alignment = pitch % 2 != 0 ? 1u : 4u - static_cast<std::uint32_t>(pitch % 4);
    const std::uint32_t wanted = alignment == 0 ? 4u : alignment;
    CCommonGLDriver* driver = getGLDriver();
    if (driver->ShadowState.UnpackAlignment == wanted)
        return;
    driver->ShadowState.UnpackAlignment = wanted;
    glPixelStorei(GL_UNPACK_ALIGNMENT, static_cast<GLint>(wanted));
}

// Sends one level of one face and reports whether GL accepted it. updateData() clears old errors
// beforehand, so the test at the end speaks for this upload. A full upload with a null pointer
// reserves storage with undefined contents.
bool CCommonGLDriver::CTexture::uploadLevel(std::uint32_t face, std::uint8_t level, bool fullUpload)
{
    const auto cubeFace = static_cast<E_TEXTURE_CUBE_MAP_FACE>(face);
    const std::uint8_t* data = nullptr;
    if (getData() != nullptr)
    {
        // With level 0 as the only client level there is no chain to step through, so the data
        // begins at the face itself.
        const std::size_t levelOffset = hasStatus(ETS_ONLY_CLIENT_LEVEL0) ? 0 : getLevelOffset(level);
        data = static_cast<const std::uint8_t*>(getData()) + getClientFaceOffset(cubeFace) + levelOffset;
    }
    // Each level halves the size, but no side drops below 1: at level 7 a 256x64 texture is 2x1,
    // because 64 >> 7 would be 0.
    const GLsizei width = std::max(getWidth() >> level, 1);
    const GLsizei height = std::max(getHeight() >> level, 1);
    // Cube faces have consecutive targets in GL, so face 3 is GL_TEXTURE_CUBE_MAP_NEGATIVE_Y.
    const GLenum target = getType() == ETT_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : getTarget();
    const SPixelFormatCaps& caps = getGLDriver()->getPixelFormatCaps(getPixelFormat());
    const GLint glLevel = level;
    if (!isCompressed())
    {
        if (fullUpload)
            glTexImage2D(target, glLevel, static_cast<GLint>(caps.internalFormat), width, height, 0,
                         caps.format, caps.type, data);
        else
            glTexSubImage2D(target, glLevel, 0, 0, width, height, caps.format, caps.type, data);
    }
    else
    {
        const auto size = static_cast<GLsizei>(getLevelSize(level));
        if (fullUpload)
            glCompressedTexImage2D(target, glLevel, caps.internalFormat, width, height, 0, size, data);
        else
            glCompressedTexSubImage2D(target, glLevel, 0, 0, width, height, caps.internalFormat, size, data);
    }
    return glGetError() == GL_NO_ERROR;
}

// Uploads the dirty levels of each face, then builds the smaller levels when the client supplied
// level 0 only. The result is true even after a refused upload; the failure is reported through
// ETS_BIND_FAILED, which bindImpl() tests.
bool CCommonGLDriver::CTexture::updateData(bool fullUpload)
{
    const bool level0Only = hasStatus(ETS_ONLY_CLIENT_LEVEL0);
    if (getData() != nullptr)
        setUnpackAlignment();
    clearGLErrors();
    const bool powerOfTwo = isPowerOfTwo(static_cast<std::uint32_t>(getWidth())) &&
                            isPowerOfTwo(static_cast<std::uint32_t>(getHeight())) && isPowerOfTwo(getDepth());
    // Sub-image updates of compressed data need whole blocks: other sizes
    // are always specified anew.
    if (isCompressed() && !level0Only && !powerOfTwo)
        fullUpload = true;
    const std::uint8_t levels = level0Only ? 1 : getMipmapCount();
    bool failed = false;
    for (std::uint32_t face = 0; face < getFaceCount(); ++face)
    {
        const auto cubeFace = static_cast<E_TEXTURE_CUBE_MAP_FACE>(face);
        for (std::uint8_t level = 0; level < levels; ++level)
        {
            if (!isLevelDirty(cubeFace, level))
                continue;
            // Marked clean before the result is known. After a failure bindImpl() drops the GL
            // texture, and forgetGLName() marks the data dirty again.
            setLevelDirty(cubeFace, level, false);
            if (getType() != ETT_3D && !uploadLevel(face, level, fullUpload))
                failed = true;
        }
    }
    // Has to precede the mipmap generation below: that calls setTexture(), which would find the
    // data still dirty and enter this method again.
    clearDirtyFlags(ETDF_DATA | ETDF_LEVELS_REGENERATED);
    if (failed)
    {
        setStatus(ETS_BIND_FAILED);
        return true;
    }
    if (getMipmapCount() >= 2 && level0Only)
    {
        if (isCompressed())
            os::Printer::log(
                formatText("texture %s: mipmap generation with compressed pixel format not supported; "
                           "provide full data",
                           getName().c_str())
                    .c_str(),
                ELL_WARNING);
        else if (getData() != nullptr && getGLDriver()->queryFeature(EVDF_MIPMAP_GENERATION))
            generateMipmapsImpl();
    }
    return true;
}

// Sends the minification filter. A compressed texture with level 0 only cannot get its smaller
// levels generated, so a filter other than nearest is replaced, in the member as well as in GL.
void CCommonGLDriver::CTexture::updateMinFilter()
{
    if (hasStatus(ETS_ONLY_CLIENT_LEVEL0) && isCompressed() && getMinFilter() != ETFT_NEAREST)
    {
        os::Printer::log(
            formatText("texture %s: mipmap filtering with level 0 only data and %s not supported; "
                       "using %s instead",
                       getName().c_str(), "compressed pixel format", "Nearest")
                .c_str(),
            ELL_ERROR);
        setMinFilter(ETFT_NEAREST);
    }
    glTexParameteri(getTarget(), GL_TEXTURE_MIN_FILTER, static_cast<GLint>(gles2::toGL(getMinFilter())));
}

// Sends the sampling parameters that are marked dirty to the texture bound on the active unit. The
// caller must have bound this texture first, since glTexParameter takes a target and not a name.
void CCommonGLDriver::CTexture::updateParameters()
{
    // Read once up front, because updateMinFilter() may change the filter while the flags are
    // being worked through.
    const std::uint16_t dirty = getDirtyFlags();
    const GLenum target = getTarget();
    const auto parameter = [target](GLenum name, std::uint32_t value)
    { glTexParameteri(target, name, static_cast<GLint>(value)); };
    CCommonGLDriver* driver = getGLDriver();
    if ((dirty & ETDF_MIN_FILTER) != 0)
        updateMinFilter();
    if ((dirty & ETDF_MAG_FILTER) != 0)
        parameter(GL_TEXTURE_MAG_FILTER, gles2::toGL(getMagFilter()));
    if ((dirty & ETDF_WRAP_S) != 0)
        parameter(GL_TEXTURE_WRAP_S, gles2::toGL(getWrapS()));
    if ((dirty & ETDF_WRAP_T) != 0)
        parameter(GL_TEXTURE_WRAP_T, gles2::toGL(getWrapT()));
    if ((dirty & ETDF_WRAP_R) != 0 && driver->queryFeature(EVDF_TEXTURE_3D))
        parameter(GL_TEXTURE_WRAP_R_OES, gles2::toGL(getWrapR()));
    // The request is limited to what the device offers: 16 asked for with a maximum of 8 gives 8.
    if ((dirty & ETDF_ANISOTROPY) != 0 && driver->queryFeature(EVDF_TEXTURE_ANISOTROPY))
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        std::min(driver->getMaxAnisotropy(), getAnisotropy()));
    if ((dirty & ETDF_MAX_LOD) != 0 && driver->queryExtension(EGLE_APPLE_TEXTURE_MAX_LEVEL))
    {
        const E_TEXTURE_FILTER_TYPE filter = getMinFilter();
        const bool linearBetweenLevels =
            filter == ETFT_NEAREST_MIPMAP_LINEAR || filter == ETFT_LINEAR_MIPMAP_LINEAR;
        const float maxLOD = getMaxLOD();
        // Blending between levels also needs the next smaller one, so a limit of 2.3 becomes level
        // 3 there. Without blending the nearest level is enough: 2.3 + 0.5 is cut to 2, and 2.5 +
        // 0.5 gives 3.
        const auto level =
            static_cast<std::uint32_t>(linearBetweenLevels ? std::ceil(maxLOD) : maxLOD + 0.5f);
        parameter(GLTextureMaxLevelApple, level);
    }
    // Clears the flags of skipped parameters too, so that one the device lacks is not tried again
    // at each bind.
    clearDirtyFlags(ETDF_SAMPLING);
}

void CCommonGLDriver::CTexture::unbindImpl()
{
    glDeleteTextures(1, &GLName);
    forgetGLName();
}

// Drops the name without deleting it; unbindImpl() does that beforehand. Parameters and data
// become dirty because a new GL texture starts with default parameters and no image.
void CCommonGLDriver::CTexture::forgetGLName()
{
    getGLDriver()->forgetTexture(this);
    GLName = 0;
    clearStatus(ETS_BOUND | ETS_BIND_FAILED);
    setDirtyFlags(ETDF_SAMPLING);
    markDataDirty();
}

// Lets GL compute the smaller levels from level 0. glGenerateMipmap works on the active unit, so
// the texture is first placed on the last one.
void CCommonGLDriver::CTexture::generateMipmapsImpl()
{
    CCommonGLDriver* driver = getGLDriver();
    const std::uint32_t unit = driver->getLastTextureUnit();
    driver->setTexture(unit, this, getType());
    // setTexture() returns without selecting the unit when the slot already holds this texture and
    // nothing is dirty.
    driver->selectTextureUnit(unit);
    const GLenum target = getTarget();
    if (getMinFilter() > ETFT_LINEAR)
    {
        glGenerateMipmap(target);
    }
    else
    {
        // For a filter without mipmaps, a mipmap filter is set while the levels are generated and
        // the texture's own is restored afterwards. These calls bypass the members, so no dirty
        // flag is raised.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glGenerateMipmap(target);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(gles2::toGL(getMinFilter())));
    }
    // The client holds a full chain here, and GL's smaller levels may now differ from it. The flag
    // records this until the next data upload.
    if (!hasStatus(ETS_ONLY_CLIENT_LEVEL0))
        setDirtyFlags(ETDF_LEVELS_REGENERATED);
}

// Checks the description against the device and adjusts what can be replaced. Unsupported types,
// sizes and formats return null with an error; a replaceable format or layout gives a warning and
// goes on. No GL texture is created here, that waits for the first bind.
boost::intrusive_ptr<ITexture> CCommonGLDriver::createTextureImpl(const char* name, const STextureDesc& desc)
{
    // The depth counts only for 3D textures, so a 64x64 2D texture passes whatever its depth field
    // says.
    const bool powerOfTwo = isPowerOfTwo(static_cast<std::uint32_t>(desc.Width)) &&
                            isPowerOfTwo(static_cast<std::uint32_t>(desc.Height)) &&
                            (desc.Type != ETT_3D || isPowerOfTwo(desc.Depth));
    if (queryExtension(EGLE_APPLE_TEXTURE_2D_LIMITED_NPOT) && desc.Type != ETT_2D &&
        desc.Type != ETT_RECTANGLE && !powerOfTwo)
    {
        os::Printer::log(formatText("creating %s: %s NPOT (%dx%dx%u) texture not supported", name,
                                    typeName(desc.Type), desc.Width, desc.Height, desc.Depth)
                             .c_str(),
                         ELL_ERROR);
        return nullptr;
    }
    const std::uint32_t flags = pixel_format::getDesc(desc.Format).flags;
    if ((flags & (pixel_format::EPFF_DEPTH | pixel_format::EPFF_STENCIL)) != 0 && desc.Type != ETT_2D &&
        desc.Type != ETT_CUBE_MAP)
    {
        os::Printer::log(formatText("creating %s: %s formats can only be used with 2D textures", name,
                                    pixel_format::getName(desc.Format))
                             .c_str(),
                         ELL_ERROR);
        return nullptr;
    }
    const SPixelFormatCaps& caps = getPixelFormatCaps(desc.Format);
    // The capability table names the format to use in place of the requested one: the same format
    // when it is supported, EPF_UNKNOWN when there is no substitute. Render targets have their own
    // column.
    const auto effective =
        static_cast<E_PIXEL_FORMAT>(desc.IsRenderTarget ? caps.renderTargetFormat : caps.textureFormat);
    if (effective == EPF_UNKNOWN)
    {
        os::Printer::log(
            formatText("creating %s: pixel format %s not supported", name, pixel_format::getName(desc.Format))
                .c_str(),
            ELL_ERROR);
        return nullptr;
    }
    STextureDesc adjusted = desc;
    if (effective != desc.Format)
    {
        os::Printer::log(formatText("creating %s: %s is not a supported %s pixel format; using %s instead",
                                    name, pixel_format::getName(desc.Format),
                                    desc.IsRenderTarget ? "render target" : "texture",
                                    pixel_format::getName(effective))
                             .c_str(),
                         ELL_WARNING);
        adjusted.Format = effective;
    }
    if (adjusted.Layout == ETL_TILED_32)
    {
        os::Printer::log(formatText("creating %s: %s layout not supported", name, "Tiled 32").c_str(),
                         ELL_ERROR);
        return nullptr;
    }
    // Tested before the layout is replaced by linear below, so a swizzled 48x64 texture is refused
    // and not converted.
    if (adjusted.Layout == ETL_SWIZZLED && !powerOfTwo)
    {
        os::Printer::log(
            formatText("creating %s: swizzled textures must have power-of-two size (provided: %dx%dx%u)",
                       name, desc.Width, desc.Height, desc.Depth)
                .c_str(),
            ELL_ERROR);
        return nullptr;
    }
    if (adjusted.Layout != ETL_LINEAR)
    {
        const char* const* layouts = getStringsInternal(static_cast<E_TEXTURE_LAYOUT*>(nullptr));
        const char* layout = adjusted.Layout <= ETL_SWIZZLED ? layouts[adjusted.Layout] : "unknown";
        os::Printer::log(
            formatText("creating %s: %s layout not supported (will convert to linear)", name, layout).c_str(),
            ELL_WARNING);
        adjusted.Layout = ETL_LINEAR;
    }
    return new CTexture(name, this, adjusted);
}

// glBindTexture and the upload calls act on the active unit, so this has to run before them.
// Changing the unit elsewhere without updating the shadow copy would send later uploads to the
// wrong texture.
void CCommonGLDriver::selectTextureUnit(std::uint32_t unit)
{
    if (ShadowState.ActiveTextureUnit == unit)
        return;
    ShadowState.ActiveTextureUnit = unit;
    glActiveTexture(GL_TEXTURE0 + unit);
}

// Binds a texture so that it can be changed. It stays on the active unit if it is bound there;
// otherwise the last unit is used, which leaves the bindings of the other units alone.
void CCommonGLDriver::bindForUpdate(CTexture* texture, bool always)
{
    const std::uint32_t type = texture->getType();
    const std::uint32_t active = ShadowState.ActiveTextureUnit;
    const std::uint32_t unit = BoundTextures[type][active] == texture ? active : getLastTextureUnit();
    selectTextureUnit(unit);
    if (BoundTextures[type][unit] == texture && !always)
        return;
    BoundTextures[type][unit] = texture;
    glBindTexture(texture->getTarget(), texture->GLName);
}

// GL unbinds a deleted texture by itself, and the slots have to follow. A slot left behind would
// keep a dangling pointer, and a new texture at the same address would look bound already.
void CCommonGLDriver::forgetTexture(ITexture* texture)
{
    for (ITexture*& slot : BoundTextures[texture->getType() & 3])
    {
        if (slot == texture)
            slot = nullptr;
    }
}

ITexture* CCommonGLDriver::getBoundTexture(E_TEXTURE_TYPE type, std::uint32_t unit) const
{
    return type < 4 && unit < 8 ? BoundTextures[type][unit] : nullptr;
}

// Puts a texture on a unit and brings it up to date. Returns false only for a unit or type out of
// range. Null just empties the slot: GL keeps its old binding, and the next texture set there is
// sent because the slot differs.
bool CCommonGLDriver::setTexture(std::uint32_t unit, ITexture* texture, E_TEXTURE_TYPE type)
{
    if (unit >= TextureUnitCount || type > ETT_RECTANGLE)
        return false;
    ITexture*& slot = BoundTextures[type][unit];
    auto* glTexture = static_cast<CTexture*>(texture);
    if (slot != texture)
    {
        // Filled before the bind below, so that bindForUpdate() finds the texture on this unit and
        // creates it here instead of on the last one. If the creation fails, forgetTexture()
        // empties the slot again.
        slot = texture;
        if (texture == nullptr)
            return true;
        ++TextureBindingCount;
        selectTextureUnit(unit);
        if (glTexture->GLName == 0)
        {
            texture->bind(false);
            return true;
        }
        glBindTexture(gles2::toGL(type), glTexture->GLName);
        glTexture->update(false);
        return true;
    }
    // The binding is unchanged, but the texture may have been modified since; the changes are sent
    // without binding it again.
    if (texture != nullptr && (texture->getDirtyFlags() & (ETDF_DATA | ETDF_SAMPLING)) != 0)
    {
        selectTextureUnit(unit);
        glTexture->update(false);
    }
    return true;
}

bool CCommonGLDriver::disableTextures(std::uint32_t firstUnit)
{
    bool result = true;
    for (std::uint32_t type = 0; type < 4; ++type)
    {
        // The call stands before the && so that an earlier false cannot skip it; the remaining
        // slots are emptied in any case.
        for (std::uint32_t unit = firstUnit; unit < TextureUnitCount; ++unit)
            result = setTexture(unit, nullptr, static_cast<E_TEXTURE_TYPE>(type)) && result;
    }
    return result;
}

// Render buffers and targets.

CCommonGLDriver::CRenderBuffer::CRenderBuffer(CCommonGLDriver* driver, E_PIXEL_FORMAT format,
                                              const core::dimension2d<std::int32_t>& size)
    : IRenderBuffer(format, size), Driver(driver)
{
    Driver->RenderBuffers.push_back(this);
}

CCommonGLDriver::CRenderBuffer::~CRenderBuffer()
{
    unbind();
    if (Driver == nullptr)
        return;
    auto& buffers = Driver->RenderBuffers;
    buffers.erase(std::remove(buffers.begin(), buffers.end(), this), buffers.end());
}

// Creates the render buffer and its storage once; later calls return at once, and the storage
// keeps the size and format given at construction.
void CCommonGLDriver::CRenderBuffer::bind()
{
    if (GLName != 0)
        return;
    glGenRenderbuffers(1, &GLName);
    glBindRenderbuffer(GL_RENDERBUFFER, GLName);
    glRenderbufferStorage(GL_RENDERBUFFER, Driver->getPixelFormatCaps(getPixelFormat()).renderBufferFormat,
                          getSize().width, getSize().height);
}

// Deletes the GL render buffer and does not merely unbind it. The next bind() allocates new
// storage with undefined contents, and needsRebuild() notices the name 0.
void CCommonGLDriver::CRenderBuffer::unbind()
{
    if (GLName != 0)
        glDeleteRenderbuffers(1, &GLName);
    GLName = 0;
}

boost::intrusive_ptr<IRenderBuffer>
CCommonGLDriver::createRenderBuffer(const core::dimension2d<std::int32_t>& size, E_PIXEL_FORMAT format)
{
    if (!queryFeature(EVDF_FRAMEBUFFER_OBJECT))
        return nullptr;
    const auto effective = static_cast<E_PIXEL_FORMAT>(getPixelFormatCaps(format).renderTargetFormat);
    if (effective == EPF_UNKNOWN)
    {
        os::Printer::log("Render buffer format not supported", pixel_format::getName(format), ELL_ERROR);
        return nullptr;
    }
    if (effective != format)
        os::Printer::log("Render buffer format not supported",
                         formatText("using %s instead of %s", pixel_format::getName(effective),
                                    pixel_format::getName(format))
                             .c_str(),
                         ELL_ERROR);
    return new CRenderBuffer(this, effective, size);
}

// Wraps one level of an existing texture as a colour target. The format cannot be replaced as in
// createTextureImpl(), because the texture already exists; one that the device cannot render to
// returns null, and the log names the suggested format.
boost::intrusive_ptr<IMultipleRenderTarget>
CCommonGLDriver::createRenderTarget(const boost::intrusive_ptr<ITexture>& texture, std::uint32_t level)
{
    // No texture has a level past what a byte holds.
    if (texture == nullptr || level > 0xFF)
        return nullptr;
    const E_PIXEL_FORMAT own = texture->getPixelFormat();
    const auto suggested = static_cast<E_PIXEL_FORMAT>(getPixelFormatCaps(own).renderTargetFormat);
    if (suggested != own)
    {
        os::Printer::log("Texture has an unsupported render target pixel format",
                         formatText("%s (%s is suggested instead)", pixel_format::getName(own),
                                    pixel_format::getName(suggested))
                             .c_str(),
                         ELL_ERROR);
        return nullptr;
    }
    boost::intrusive_ptr<IMultipleRenderTarget> target = new CRenderTarget(this);
    target->addTarget(IRenderTarget::EAT_COLOR, texture, 0, static_cast<std::uint8_t>(level));
    return target;
}

boost::intrusive_ptr<IMultipleRenderTarget> CCommonGLDriver::createMultipleRenderTarget()
{
    return new CRenderTarget(this);
}

CCommonGLDriver::CRenderTarget::CRenderTarget(CCommonGLDriver* driver) : CRenderTargetBase(driver)
{
    driver->OffscreenTargets.insert(this);
}

CCommonGLDriver::CRenderTarget::~CRenderTarget()
{
    if (Driver != nullptr)
        getGLDriver()->OffscreenTargets.erase(this);
    if (FramebufferName != 0)
        glDeleteFramebuffers(1, &FramebufferName);
}

// Makes no GL call. The name 0 and the raised flag make the next bind() generate a framebuffer and
// attach everything again.
void CCommonGLDriver::CRenderTarget::forgetGLName()
{
    FramebufferName = 0;
    AttachmentsChanged = true;
}

// Tells whether an attachment has lost its GL object since the framebuffer was built, as happens
// after its texture was unbound. A colour slot without an object also asks for a rebuild; a depth
// or stencil slot of neither kind does not.
bool CCommonGLDriver::CRenderTarget::needsRebuild() const
{
    const auto missing = [](const SAttachment& attachment)
    {
        if (attachment.Kind == EAK_TEXTURE)
            return static_cast<const CTexture*>(attachment.Object.get())->GLName == 0;
        if (attachment.Kind == EAK_RENDER_BUFFER)
            return static_cast<const CRenderBuffer*>(attachment.Object.get())->getGLName() == 0;
        return false;
    };
    for (std::uint32_t i = 0; i < ColorAttachmentCount; ++i)
    {
        if (ColorAttachments[i].Object == nullptr || missing(ColorAttachments[i]))
            return true;
    }
    return missing(DepthAttachment) || missing(StencilAttachment);
}

// Directs drawing to this target. Without framebuffer objects only the viewport and the flip are
// set, drawing goes to the current surface, and unbind() copies the picture into the texture.
void CCommonGLDriver::CRenderTarget::bind()
{
    CCommonGLDriver* driver = getGLDriver();
    driver->setViewportImpl(getViewport());
    if (driver->queryFeature(EVDF_FRAMEBUFFER_OBJECT))
    {
        if (needsRebuild() || haveAttachmentsChanged())
            rebuild();
        glBindFramebuffer(GL_FRAMEBUFFER, FramebufferName);
    }
    driver->setFlipped(true);
}

void CCommonGLDriver::CRenderTarget::rebuild()
{
    if (FramebufferName == 0)
        glGenFramebuffers(1, &FramebufferName);
    glBindFramebuffer(GL_FRAMEBUFFER, FramebufferName);
    for (std::uint32_t i = 0; i < ColorAttachmentCount; ++i)
        compileAttachment(GL_COLOR_ATTACHMENT0 + i, ColorAttachments[i]);
    compileAttachment(GL_DEPTH_ATTACHMENT, DepthAttachment);
    compileAttachment(GL_STENCIL_ATTACHMENT, StencilAttachment);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The status codes follow each other from here, so the difference is the table index:
    // GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS is 3 above and finds "Dimensions are not the same".
    // GL_FRAMEBUFFER_COMPLETE lies one below and logs nothing.
    const GLenum first = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    if (status >= first && status - first < std::size(FramebufferStatusMessages) &&
        FramebufferStatusMessages[status - first] != nullptr)
        os::Printer::log(FramebufferStatusMessages[status - first], ELL_ERROR);
    clearAttachmentsChanged();
}

// Attaches one render buffer or texture to the framebuffer that is currently bound. The attached
// object needs a GL name first, so a missing one is created on the way; an attachment of another
// kind is left out.
void CCommonGLDriver::CRenderTarget::compileAttachment(std::uint32_t point, const SAttachment& attachment)
{
    if (attachment.Kind == EAK_RENDER_BUFFER)
    {
        auto* buffer = static_cast<CRenderBuffer*>(attachment.Object.get());
        buffer->bind();
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, buffer->getGLName());
        return;
    }
    if (attachment.Kind != EAK_TEXTURE)
        return;
    auto* texture = static_cast<CTexture*>(attachment.Object.get());
    CCommonGLDriver* driver = getGLDriver();
    // Going through setTexture() creates the texture or sends its pending changes before it is
    // attached.
    if (texture->getDirtyFlags() != 0 || texture->GLName == 0)
        driver->setTexture(driver->getLastTextureUnit(), texture, texture->getType());
    const GLenum target = texture->getType() == ETT_CUBE_MAP
                              ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + attachment.Face
                              : texture->getTarget();
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, target, texture->GLName, attachment.Level);
}

// With framebuffer objects the texture already holds the picture.
void CCommonGLDriver::CRenderTarget::unbind()
{
    CCommonGLDriver* driver = getGLDriver();
    if (driver->queryFeature(EVDF_FRAMEBUFFER_OBJECT))
        return;
    for (std::uint32_t i = 0; i < ColorAttachmentCount; ++i)
    {
        if (ColorAttachments[i].Kind != EAK_TEXTURE)
            continue;
        // Only the first colour texture receives the copy; the loop returns after it.
        auto* texture = static_cast<CTexture*>(ColorAttachments[i].Object.get());
        const std::uint32_t unit = driver->getLastTextureUnit();
        driver->setTexture(unit, texture, texture->getType());
        driver->selectTextureUnit(unit);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, Size.width, Size.height);
        return;
    }
}

CCommonGLDriver::CFramebuffer::CFramebuffer(CCommonGLDriver* driver,
                                            const core::dimension2d<std::int32_t>& size)
    : CFramebufferBase(driver, size)
{
    readBinding();
}

// The screen is not framebuffer 0 on every platform; on iOS it is an ordinary framebuffer object.
// The name is therefore taken from GL, which requires the screen's framebuffer to be bound when
// this runs.
void CCommonGLDriver::CFramebuffer::readBinding()
{
    if (!static_cast<CCommonGLDriver*>(Driver)->queryFeature(EVDF_FRAMEBUFFER_OBJECT))
        return;
    GLint name = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    GLName = static_cast<std::uint32_t>(name);
}

// Returns drawing to the screen. Without framebuffer objects the off-screen targets were drawn on
// this same surface, so their picture is cleared away first.
void CCommonGLDriver::CFramebuffer::bind()
{
    auto* driver = static_cast<CCommonGLDriver*>(Driver);
    if (driver->queryFeature(EVDF_FRAMEBUFFER_OBJECT))
        glBindFramebuffer(GL_FRAMEBUFFER, GLName);
    else
        driver->clearBuffers(7);
    driver->setViewportImpl(getViewport());
    driver->setFlipped(false);
}

// Screen capture.

boost::intrusive_ptr<CImage> CCommonGLDriver::createScreenShot()
{
    flush();
    // The screen is read as the device holds it: under a quarter turn its
    // sides are the device's exchanged, and reading it so would reach past
    // the surface.
    const bool screen = getRenderTargetCount() == 1;
    const E_ORIENTATION orientation = getOrientation();
    if (screen)
        setOrientation(EO_0);
    boost::intrusive_ptr<CImage> image = readRenderTarget();
    // Restored whether or not an image was read, since readRenderTarget() reports failure by
    // returning null and not by leaving early.
    if (screen)
        setOrientation(orientation);
    return image;
}

// Reads the current target into a new R8G8B8 image. Null is returned when there is no target, the
// size is empty, the area does not fit, or GL or the conversion fails.
boost::intrusive_ptr<CImage> CCommonGLDriver::readRenderTarget()
{
    const IRenderTarget* target = getCurrentRenderTarget();
    if (target == nullptr)
        return nullptr;
    const core::dimension2d<std::int32_t> size = target->getSize();
    if (size.width <= 0 || size.height <= 0)
        return nullptr;
    boost::intrusive_ptr<CImage> image = new CImage(EPF_R8G8B8, size);
    if (image->data == nullptr)
        return nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The area must come through at full size. A clipped one would fill only part of the image, so
    // it counts as a failure.
    if (!fixUpScreenArea(core::rect<std::int32_t>(0, 0, size.width, size.height), x, y, width, height, false,
                         false) ||
        width != size.width || height != size.height)
        return nullptr;
    // GL ES guarantees only RGBA reads; rows are packed without padding.
    const auto columns = static_cast<std::size_t>(width);
    // Four bytes per pixel, computed as size_t: 320x240 takes 307200 bytes, in rows of 1280, the
    // pitch given to the conversion below.
    std::vector<std::uint8_t> rgba(columns * static_cast<std::size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    clearGLErrors();
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR)
        return nullptr;
    // GL's first row is the screen's bottom one; off-screen targets are
    // drawn upside down, so there it is the top one already.
    const bool flip = target == getScreenFramebuffer();
    if (!pixel_format::convert(EPF_R8G8B8A8, rgba.data(), static_cast<std::uint32_t>(columns * 4), EPF_R8G8B8,
                               image->data, image->pitch, static_cast<std::uint32_t>(width),
                               static_cast<std::uint32_t>(height), flip))
        return nullptr;
    return image;
}

} // namespace travik::video
