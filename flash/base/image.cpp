/*
 * Allocates, edits, shrinks and writes out the pixel buffers behind the image types. The three
 * create functions share one path: the row size is worked out, the buffer is allocated, and an
 * image object takes it over and frees it in its destructor. Readers find rows through scanline,
 * which steps by the stored pitch, so width, height and pitch must change together, as they do in
 * the mipmap step. Neither scanline nor the set_pixel methods check coordinates; callers keep them
 * inside the image.
 */
#include "flash/base/image.h"

#include "flash/base/rt_file.h"

#include <algorithm>
#include <climits>

namespace flint
{

namespace
{

// Rounds three bytes per pixel up to a multiple of 4: width 5 gives 15, plus 3 is 18, masked to
// 16. The sum is 64-bit, so a huge width is seen as too large and gives -1 instead of wrapping.
int rgb_pitch(int width)
{
    const long long pitch = (3LL * width + 3) & ~3LL;
    return pitch > INT_MAX ? -1 : static_cast<int>(pitch);
}

int pitch_for(image_base::id_image type, int width)
{
    const long long pitch = type == image_base::RGB ? rgb_pitch(width)
                            : type == image_base::RGBA ? 4LL * width
                                                      : static_cast<long long>(width);
    // A -1 from rgb_pitch arrives here as a negative pitch and is passed on as -1.
    return pitch > INT_MAX || pitch < 0 ? -1 : static_cast<int>(pitch);
}

std::uint8_t* allocate_pixels(image_base::id_image type, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const int pitch = pitch_for(type, width);
    const long long bytes = static_cast<long long>(pitch) * height;
    // With a pitch of -1 the product is negative and would pass the size test, so the pitch is
    // tested as well.
    if (pitch < 0 || bytes > INT_MAX)
        return nullptr;
    return static_cast<std::uint8_t*>(malloc_internal(static_cast<std::size_t>(bytes)));
}

template <class Image>
Image* create(image_base::id_image type, int width, int height)
{
    std::uint8_t* data = allocate_pixels(type, width, height);
    if (!data)
        return nullptr;
    Image* image = new Image(data, width, height);
    // Until the image exists nothing else owns the buffer, so it is released here.
    if (!image)
        free_internal(data);
    return image;
}

} // namespace

image_base::image_base(std::uint8_t* data, int width, int height, int pitch, id_image type)
    : m_type(type), m_data(data), m_width(width), m_height(height), m_pitch(pitch)
{
}

image_base::~image_base()
{
    free_internal(m_data);
}

image_rgb::image_rgb(std::uint8_t* data, int width, int height)
    : image_base(data, width, height, rgb_pitch(width), RGB)
{
}

image_rgba::image_rgba(std::uint8_t* data, int width, int height) : image_base(data, width, height, width * 4, RGBA)
{
}

void image_rgba::set_pixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    std::uint8_t* pixel = scanline(this, y) + 4 * x;
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = a;
}

image_alpha::image_alpha(std::uint8_t* data, int width, int height) : image_base(data, width, height, width, ALPHA)
{
}

void image_alpha::set_pixel(int x, int y, std::uint8_t value)
{
    scanline(this, y)[x] = value;
}

// Mixes in the width and height before the rows, so the shape counts as well as the bytes. Images
// that compare equal hash equal. The sizes are hashed as raw memory, so the result depends on the
// machine's byte order.
std::uint32_t image_alpha::compute_hash() const
{
    std::uint32_t h = 5381;
    const auto mix = [&h](const std::uint8_t* bytes, int count) {
        for (int k = count - 1; k >= 0; --k)
            h = (h * 33) ^ bytes[k];
    };
    mix(reinterpret_cast<const std::uint8_t*>(&m_width), sizeof m_width);
    mix(reinterpret_cast<const std::uint8_t*>(&m_height), sizeof m_height);
    for (int y = 0; y < m_height; ++y)
        mix(scanline(this, y), m_width);
    return h;
}

bool image_alpha::operator==(const image_alpha& other) const
{
    if (m_width != other.m_width || m_height != other.m_height)
        return false;
    for (int y = 0; y < m_height; ++y)
        if (!std::equal(scanline(this, y), scanline(this, y) + m_width, scanline(&other, y)))
            return false;
    return true;
}

image_rgb* create_rgb(int width, int height)
{
    return create<image_rgb>(image_base::RGB, width, height);
}

image_rgba* create_rgba(int width, int height)
{
    return create<image_rgba>(image_base::RGBA, width, height);
}

image_alpha* create_alpha(int width, int height)
{
    return create<image_alpha>(image_base::ALPHA, width, height);
}

std::uint8_t* scanline(image_base* image, int y)
{
    return image->m_data + static_cast<std::ptrdiff_t>(y) * image->m_pitch;
}

const std::uint8_t* scanline(const image_base* image, int y)
{
    return image->m_data + static_cast<std::ptrdiff_t>(y) * image->m_pitch;
}

void make_next_miplevel(image_base* image)
{
    if (!image || (image->m_type != image_base::RGB && image->m_type != image_base::RGBA))
        return;
    const int channels = image->m_type == image_base::RGB ? 3 : 4;
    const int new_width = std::max(1, image->m_width / 2);
    const int new_height = std::max(1, image->m_height / 2);
    const int new_pitch = pitch_for(image->m_type, new_width);
    // 8x4 passes and is filtered to 4x2. 5x4 does not (new width 2, and 2 * 2 is not 5), nor does
    // a side of 1, which stays 1.
    if (image->m_width == new_width * 2 && image->m_height == new_height * 2)
    {
        // Each new row lies at or before the rows it is made from, so the
        // filter can write in place.
        for (int y = 0; y < new_height; ++y)
        {
            const std::uint8_t* top = scanline(image, 2 * y);
            const std::uint8_t* bottom = top + image->m_pitch;
            // Output rows use the new pitch while source rows still use the old one: an RGB image
            // 6 wide has pitch 20 and shrinks to width 3 with pitch 12. So m_pitch must not change
            // until the loop is over.
            std::uint8_t* out = image->m_data + static_cast<std::ptrdiff_t>(y) * new_pitch;
            for (int x = 0; x < new_width; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    const int left = 2 * x * channels + c;
                    const int right = left + channels;
                    // Four bytes add up to at most 1020, and 1020 >> 2 is 255, so the average fits
                    // a byte; fractions are dropped.
                    out[x * channels + c] =
                        static_cast<std::uint8_t>((top[left] + top[right] + bottom[left] + bottom[right]) >> 2);
                }
        }
    }
    image->m_width = new_width;
    image->m_height = new_height;
    image->m_pitch = new_pitch;
}

void write_tga(rt_file* out, const image_rgba* image)
{
    // The header holds 16-bit sizes.
    if (!out || !image || image->m_width > 0xFFFF || image->m_height > 0xFFFF)
        return;
    std::uint8_t header[18] = {};
    // Type 2 is uncompressed true colour. Sizes are stored low byte first: 300 (0x012C) becomes
    // 0x2C, 0x01. The last header byte stays zero, which places the origin at the bottom left, so
    // the loop below must start from the last row.
    header[2] = 2;
    header[12] = static_cast<std::uint8_t>(image->m_width & 0xFF);
    header[13] = static_cast<std::uint8_t>((image->m_width >> 8) & 0xFF);
    header[14] = static_cast<std::uint8_t>(image->m_height & 0xFF);
    header[15] = static_cast<std::uint8_t>((image->m_height >> 8) & 0xFF);
    header[16] = 32;
    out->write_bytes(header, sizeof header);
    for (int y = image->m_height - 1; y >= 0; --y)
    {
        const std::uint8_t* row = scanline(image, y);
        for (int x = 0; x < image->m_width; ++x)
        {
            const std::uint8_t* p = row + 4 * x;
            const std::uint8_t bgra[4] = {p[2], p[1], p[0], p[3]};
            out->write_bytes(bgra, 4);
        }
    }
}

} // namespace flint
