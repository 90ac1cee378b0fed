// A Flash bitmap on an engine texture. Until its first layout it holds the
// pixels on the CPU (or the bytes of an image file); layout makes the
// texture, registers it with the engine's texture manager and lets the CPU
// copy go.
#pragma once

#include "flash/loader/flint_character_def.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CImage;
class IMultipleRenderTarget;
class ITexture;
class IVideoDriver;
} // namespace travik::video

namespace flint
{

class membuf;
struct image_rgb;
struct image_rgba;

class bitmap_info_ogl : public bitmap_info
{
public:
    // Empty: no pixels, no texture, size 0.
    explicit bitmap_info_ogl(travik::video::IVideoDriver* driver);
    // Draws the texture (a reference is taken), sized from it.
    bitmap_info_ogl(travik::video::IVideoDriver* driver, travik::video::ITexture* texture);
    // 8-bit coverage; pixels may be null (left 0).
    bitmap_info_ogl(travik::video::IVideoDriver* driver, int width, int height, const std::uint8_t* pixels);
    bitmap_info_ogl(travik::video::IVideoDriver* driver, const image_rgba* image);
    bitmap_info_ogl(travik::video::IVideoDriver* driver, const image_rgb* image);
    // The bytes of an image file, taken over (the buffer is left empty).
    bitmap_info_ogl(travik::video::IVideoDriver* driver, int width, int height, membuf* file_bytes);
    // A bitmap to draw into: an R8G8B8A8 texture with a render target.
    static bitmap_info_ogl* create_target(travik::video::IVideoDriver* driver, int width, int height);
    ~bitmap_info_ogl() override;

    void layout() override;
    void unlayout() override { release(); }
    void set_writable() override { m_writable = true; }
    std::uint8_t* lock() override;
    void unlock() override;
    // Draws the engine texture from now on; a texture the caller made is
    // never unregistered by this bitmap.
    void set_texture(void* texture) override;
    void set_min_filter(filter_mode filter) override;
    void set_mag_filter(filter_mode filter) override;
    bool is_layout() const override { return m_texture != nullptr; }
    int get_internal_width() const override;
    int get_internal_height() const override;

    const boost::intrusive_ptr<travik::video::ITexture>& get_engine_texture() const { return m_texture; }
    const boost::intrusive_ptr<travik::video::IMultipleRenderTarget>& get_render_target() const
    {
        return m_target;
    }
    const boost::intrusive_ptr<travik::video::CImage>& get_image() const { return m_image; }
    bool is_registered() const { return m_registered; }

private:
    void release();
    void apply_filters();

    bool m_writable = false;
    bool m_registered = false;
    boost::intrusive_ptr<travik::video::ITexture> m_texture;
    boost::intrusive_ptr<travik::video::IMultipleRenderTarget> m_target;
    boost::intrusive_ptr<travik::video::CImage> m_image;
    membuf* m_file_bytes = nullptr;
    travik::video::IVideoDriver* m_driver;
    filter_mode m_min_filter = FILTER_LINEAR;
    filter_mode m_mag_filter = FILTER_LINEAR;
};

// The engine texture a Flash bitmap draws with; null for a bitmap of
// another kind or one without texture. Lays the bitmap out first.
travik::video::ITexture* layout_texture(bitmap_info* bitmap);

} // namespace flint
