/*
 * Holds a bitmap's pixels or file bytes until a texture is needed, then trades them for an engine
 * texture. The constructors convert the caller's data and set the size; layout makes the texture,
 * and lock and layout_texture call it first. A bitmap that already has a texture, wrapped or made
 * as a target, passes through layout unchanged. m_registered tells release whether to take the
 * texture out of the manager. set_writable must come before the first layout, because the flag is
 * read only while the texture is made.
 */
#include "flash/render/flint_bitmap_info_ogl.h"

#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/EPixelFormat.h"
#include "engine/video/textures/ITexture.h"
#include "flash/base/image.h"
#include "flash/base/membuf.h"

#include <cstdio>
#include <cstring>

namespace flint
{

using namespace travik::video;

namespace
{

// Texture names are serial: an address could be reused by a later bitmap, and
// on 64-bit its low half could name two bitmaps at once.
std::uint32_t s_bitmap_texture_serial = 0;

// The manager's dynamic-usage flag follows the bitmap's writable flag while
// a texture is made, and mipmaps are not generated for it.
class texture_making_scope
{
public:
    // Members are initialised in the order of their declaration, so m_saved can read the flag
    // through m_manager before the body changes it. Without a manager nothing is saved or changed.
    texture_making_scope(IVideoDriver* driver, bool writable)
        : m_option(driver, EVDO_GENERATE_MIPMAPS, false), m_manager(driver->getTextureManager()),
          m_saved(m_manager && m_manager->getFlag(ETMF_DYNAMIC_USAGE))
    {
        if (m_manager)
            m_manager->setFlag(ETMF_DYNAMIC_USAGE, writable);
    }
    ~texture_making_scope()
    {
        if (m_manager)
            m_manager->setFlag(ETMF_DYNAMIC_USAGE, m_saved);
    }
    texture_making_scope(const texture_making_scope&) = delete;
    texture_making_scope& operator=(const texture_making_scope&) = delete;

private:
    SScopedDriverOption m_option;
    CTextureManager* m_manager;
    bool m_saved;
};

// Gives null without a driver or manager, for an empty size, or when the image has no data or
// format. The constructors then keep the size but no pixels, and layout makes no texture.
boost::intrusive_ptr<CImage> make_image(IVideoDriver* driver, E_PIXEL_FORMAT format, int width, int height)
{
    CTextureManager* manager = driver ? driver->getTextureManager() : nullptr;
    if (!manager || width <= 0 || height <= 0)
        return nullptr;
    boost::intrusive_ptr<CImage> image = manager->createImage(format, {width, height});
    if (!image || !image->data || image->format == EPF_UNKNOWN)
        return nullptr;
    return image;
}

} // namespace

bitmap_info_ogl::bitmap_info_ogl(IVideoDriver* driver) : m_driver(driver) {}

bitmap_info_ogl::bitmap_info_ogl(IVideoDriver* driver, ITexture* texture) : m_texture(texture), m_driver(driver)
{
    if (texture)
        set_dimension(texture->getWidth(), texture->getHeight());
}

bitmap_info_ogl::bitmap_info_ogl(IVideoDriver* driver, int width, int height, const std::uint8_t* pixels)
    : m_driver(driver)
{
    set_dimension(width, height);
    m_image = make_image(driver, EPF_A8, width, height);
    if (!m_image)
        return;
    // New images are not cleared: without pixels the bitmap starts clear.
    if (!pixels)
    {
        std::memset(m_image->data, 0, static_cast<std::size_t>(m_image->pitch) * static_cast<std::size_t>(height));
        return;
    }
    // Source rows are packed while image rows lie pitch bytes apart, so each is copied alone: with
    // width 5 and pitch 8, row 2 goes from byte 10 to byte 16.
    for (int y = 0; y < height; ++y)
        std::memcpy(m_image->data + static_cast<std::size_t>(y) * m_image->pitch,
                    pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(width));
}

bitmap_info_ogl::bitmap_info_ogl(IVideoDriver* driver, const image_rgba* image) : m_driver(driver)
{
    if (!image)
        return;
    set_dimension(image->m_width, image->m_height);
    m_image = make_image(driver, EPF_A8R8G8B8, image->m_width, image->m_height);
    if (!m_image)
        return;
    // Alpha moves to the front: the source pixel 10, 20, 30, 40 is stored as 40, 10, 20, 30.
    for (int y = 0; y < image->m_height; ++y)
    {
        const std::uint8_t* in = image->m_data + static_cast<std::size_t>(y) * image->m_pitch;
        std::uint8_t* out = m_image->data + static_cast<std::size_t>(y) * m_image->pitch;
        for (int x = 0; x < image->m_width; ++x, in += 4, out += 4)
        {
            out[0] = in[3];
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
    }
}

bitmap_info_ogl::bitmap_info_ogl(IVideoDriver* driver, const image_rgb* image) : m_driver(driver)
{
    if (!image)
        return;
    set_dimension(image->m_width, image->m_height);
    m_image = make_image(driver, EPF_A8R8G8B8, image->m_width, image->m_height);
    if (!m_image)
        return;
    for (int y = 0; y < image->m_height; ++y)
    {
        const std::uint8_t* in = image->m_data + static_cast<std::size_t>(y) * image->m_pitch;
        std::uint8_t* out = m_image->data + static_cast<std::size_t>(y) * m_image->pitch;
        // Three bytes become four with an opaque alpha first: 10, 20, 30 is stored as 255, 10, 20,
        // 30.
        for (int x = 0; x < image->m_width; ++x, in += 3, out += 4)
        {
            out[0] = 255;
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
    }
}

// Nothing is decoded here, so the size is what the caller says it is. With null bytes the bitmap
// has a size but no source to lay out.
bitmap_info_ogl::bitmap_info_ogl(IVideoDriver* driver, int width, int height, membuf* file_bytes) : m_driver(driver)
{
    set_dimension(width, height);
    if (!file_bytes)
        return;
    m_file_bytes = new membuf(*file_bytes);
    file_bytes->resize(0);
}

// The bitmap is returned even if no texture could be made, so callers have to test its texture or
// render target rather than the pointer.
bitmap_info_ogl* bitmap_info_ogl::create_target(IVideoDriver* driver, int width, int height)
{
    auto* bitmap = new bitmap_info_ogl(driver);
    bitmap->set_dimension(width, height);
    CTextureManager* manager = driver ? driver->getTextureManager() : nullptr;
    if (!manager || width <= 0 || height <= 0)
        return bitmap;
    char name[40];
    std::snprintf(name, sizeof(name), "flint_target_%u", ++s_bitmap_texture_serial);
    bitmap->m_texture = manager->addTexture({width, height}, name, EPF_R8G8B8A8, false);
    if (!bitmap->m_texture)
        return bitmap;
    bitmap->m_registered = true;
    bitmap->m_target = driver->createRenderTarget(bitmap->m_texture, 0);
    return bitmap;
}

bitmap_info_ogl::~bitmap_info_ogl()
{
    release();
    m_target = nullptr;
}

void bitmap_info_ogl::layout()
{
    if (m_texture || !m_driver || !m_driver->getTextureManager())
        return;
    CTextureManager* manager = m_driver->getTextureManager();
    char name[40];
    std::snprintf(name, sizeof(name), "bitmap_info_ogl_%u", ++s_bitmap_texture_serial);
    texture_making_scope scope(m_driver, m_writable);
    if (!m_image && m_file_bytes)
    {
        const boost::intrusive_ptr<travik::io::IReadFile> file = travik::adopt(
            travik::io::createMemoryReadFile(m_file_bytes->data(), m_file_bytes->size(), name, false));
        // The bytes are freed whatever comes back, so a load that fails is not tried again. The
        // registered flag has no effect then, since release tests m_texture first.
        m_texture = manager->getTexture(file.get(), nullptr, false);
        apply_filters();
        m_registered = true;
        delete m_file_bytes;
        m_file_bytes = nullptr;
        return;
    }
    if (!m_image)
        return;
    const bool uniform_pitch = m_writable && m_driver->queryFeature(EVDF_13) && m_driver->queryFeature(EVDF_14) &&
                               !pixel_format::isCompressed(m_image->format) && m_image->mipLevelCount == 0;
    m_texture = manager->addTexture(name, m_image, false, uniform_pitch ? ETL_LINEAR_UNIFORM_PITCH : ETL_LINEAR);
    m_registered = true;
    apply_filters();
    m_image = nullptr;
}

// A texture the caller handed in only loses this bitmap's reference. The pixels and file bytes go
// as well, so layout cannot rebuild the texture afterwards.
void bitmap_info_ogl::release()
{
    if (m_texture && m_registered)
    {
        if (CTextureManager* manager = m_driver ? m_driver->getTextureManager() : nullptr)
            manager->removeTexture(m_texture);
    }
    m_texture = nullptr;
    m_image = nullptr;
    delete m_file_bytes;
    m_file_bytes = nullptr;
}

std::uint8_t* bitmap_info_ogl::lock()
{
    layout();
    return m_texture ? static_cast<std::uint8_t*>(m_texture->lock(false)) : nullptr;
}

void bitmap_info_ogl::unlock()
{
    if (m_texture)
        m_texture->unlock();
}

// The pointer must have been an ITexture pointer when it became void, as the cast checks nothing.
// The set size stays; the internal width and height follow the new texture.
void bitmap_info_ogl::set_texture(void* texture)
{
    release();
    m_texture = static_cast<ITexture*>(texture);
    // The caller made this texture: only what layout made is unregistered.
    m_registered = false;
}

void bitmap_info_ogl::set_min_filter(filter_mode filter)
{
    m_min_filter = filter;
    if (!m_texture)
        return;
    const auto wanted = static_cast<E_TEXTURE_FILTER_TYPE>(filter);
    // Modes other than nearest and linear need more than one mip level. On a single-level texture
    // they are not passed on, though m_min_filter still remembers them.
    const bool usable = m_texture->getMipmapCount() > 1 || filter == FILTER_NEAREST || filter == FILTER_LINEAR;
    if (m_texture->getMinFilter() != wanted && usable)
        m_texture->setMinFilter(wanted);
}

void bitmap_info_ogl::set_mag_filter(filter_mode filter)
{
    m_mag_filter = filter;
    const auto wanted = static_cast<E_TEXTURE_FILTER_TYPE>(filter);
    if (m_texture && m_texture->getMagFilter() != wanted)
        m_texture->setMagFilter(wanted);
}

void bitmap_info_ogl::apply_filters()
{
    if (!m_texture)
        return;
    set_min_filter(m_min_filter);
    set_mag_filter(m_mag_filter);
}

// A bitmap given as file bytes reports the caller's width before layout and the texture's own
// width after it, and the two may differ.
int bitmap_info_ogl::get_internal_width() const
{
    if (m_texture)
        return m_texture->getWidth();
    return m_image ? m_image->width : get_width();
}

int bitmap_info_ogl::get_internal_height() const
{
    if (m_texture)
        return m_texture->getHeight();
    return m_image ? m_image->height : get_height();
}

// A null bitmap gives null too. The pointer carries no reference of its own, so the bitmap must
// stay alive and laid out while it is used.
ITexture* layout_texture(bitmap_info* bitmap)
{
    auto* ogl = dynamic_cast<bitmap_info_ogl*>(bitmap);
    if (!ogl)
        return nullptr;
    ogl->layout();
    return ogl->get_engine_texture().get();
}

} // namespace flint
