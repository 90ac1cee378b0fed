/*
 * Draws into level 0 of a software image: solid or blended rectangles, lines, and copies that
 * blend a source of the same format, optionally tinted. Rectangles and copies go through blit,
 * which picks a routine by blend mode and destination format, clips both axes, packs pointers,
 * pitches and colour into an SBlitJob and runs the routine on it. The pixel routines check no
 * bounds, so clipping has to come first. Lines bypass blit: their endpoints are clipped, then
 * integer error terms step from pixel to pixel. Where no routine fits the format, nothing is
 * written.
 */
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/ImagePixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace travik::video
{

using detail::image::load16;
using detail::image::store16;
using detail::image::toA1R5G5B5;
using detail::image::toImageOrder;

namespace
{

// The two texture modes read a source image; the two colour modes only fill, and blit then leaves
// the job's source pointer null.
enum E_BLITTER
{
    EBLIT_COLOR = 1,
    EBLIT_COLOR_ALPHA = 2,
    EBLIT_TEXTURE_BLEND = 3,
    EBLIT_TEXTURE_BLEND_COLOR = 4
};

// Everything a routine needs for one blit, already clipped: the pointers address the first pixel
// to touch, and width and height are positive pixel counts.
struct SBlitJob
{
    // The colour in the destination's byte order.
    std::uint32_t argb;
    // Alpha as 0 to 255, whatever the destination format.
    std::uint32_t alpha;
    // The colour packed for A1R5G5B5; 0 for other destinations, whose routines don't read it.
    std::uint16_t argb16;
    // Alpha cut to 0 to 31 for the five-bit blend, so 128 becomes 16 and 255 becomes 31.
    std::uint16_t alpha16;
    // Null for the colour modes.
    const std::uint8_t* src;
    std::uint8_t* dst;
    int width;
    int height;
    // Pitches are in bytes and may exceed the width times the pixel size, so rows are reached
    // through them and not by running on from the previous row.
    std::size_t srcPitch;
    std::size_t dstPitch;
    unsigned srcPixelBytes;
    unsigned dstPixelBytes;
};

using BlitRoutine = void (*)(const SBlitJob&);

// Calls fn(source pixel, destination pixel) row by row. Without a source the first argument is
// null, so only the colour routines, which ignore it, may run on such a job.
template <class Fn> void forEachPixel(const SBlitJob& job, Fn fn)
{
    for (int y = 0; y < job.height; ++y)
    {
        std::uint8_t* d = job.dst + static_cast<std::size_t>(y) * job.dstPitch;
        const std::uint8_t* s = job.src ? job.src + static_cast<std::size_t>(y) * job.srcPitch : nullptr;
        for (int x = 0; x < job.width; ++x)
        {
            fn(s ? s + x * job.srcPixelBytes : nullptr, d + x * job.dstPixelBytes);
        }
    }
}

// d + (c - d) x a / 2^bits, rounded down, per channel.
int lerp(int d, int c, int a, int bits)
{
    // The difference may be negative, and the shift then rounds down: d 10, c 5, a 128 and 8 bits
    // give -640 >> 8 = -3, so 7. Only a = 2^bits reaches c exactly; 255 of 256 between 0 and 255
    // stops at 254.
    return d + (((c - d) * a) >> bits);
}

// Blends the three five-bit channels separately so that no carry runs into a neighbour. a5 counts
// in 32nds, and the result always has its alpha bit set.
std::uint16_t blend16(std::uint16_t d, std::uint16_t c, int a5)
{
    const int r = lerp((d >> 10) & 0x1F, (c >> 10) & 0x1F, a5, 5);
    const int g = lerp((d >> 5) & 0x1F, (c >> 5) & 0x1F, a5, 5);
    const int b = lerp(d & 0x1F, c & 0x1F, a5, 5);
    return static_cast<std::uint16_t>(0x8000 | (r << 10) | (g << 5) | b);
}

// The colour bytes of a 32-bit pixel blended towards c, alpha made opaque.
template <bool AlphaFirst> void blend32(std::uint8_t* d, const std::uint8_t* c, int a)
{
    constexpr int AlphaAt = AlphaFirst ? 0 : 3;
    for (int i = 0; i < 4; ++i)
    {
        d[i] = i == AlphaAt ? 255 : static_cast<std::uint8_t>(lerp(d[i], c[i], a, 8));
    }
}

void executeBlit_Color_16_to_16(const SBlitJob& job)
{
    forEachPixel(job, [&](const std::uint8_t*, std::uint8_t* d) { store16(d, job.argb16); });
}

// The word is already in the destination's byte order, so a plain copy works without knowing where
// alpha lies. The colour's alpha is stored too.
void executeBlit_Color_32_to_32(const SBlitJob& job)
{
    forEachPixel(job, [&](const std::uint8_t*, std::uint8_t* d) { std::memcpy(d, &job.argb, 4); });
}

void executeBlit_ColorAlpha_16_to_16(const SBlitJob& job)
{
    forEachPixel(job, [&](const std::uint8_t*, std::uint8_t* d)
                 { store16(d, blend16(load16(d), job.argb16, job.alpha16)); });
}

// The fill colour is split into bytes once, in the same order as the destination pixels, so
// blend32 can pair them by index.
template <bool AlphaFirst> void executeBlit_ColorAlpha_32_to_32(const SBlitJob& job)
{
    std::uint8_t colour[4];
    std::memcpy(colour, &job.argb, 4);
    forEachPixel(job, [&](const std::uint8_t*, std::uint8_t* d)
                 { blend32<AlphaFirst>(d, colour, static_cast<int>(job.alpha)); });
}

// A source pixel with its alpha bit set replaces the destination; without it
// the source bits are ORed into the destination colour, which leaves the
// destination unchanged for the usual transparent pixel 0.
std::uint16_t textureBlend16(std::uint16_t d, std::uint16_t s)
{
    const std::uint16_t mask = (s & 0x8000) ? 0x8000 : 0x7FFF;
    return static_cast<std::uint16_t>((d & mask) | s);
}

// Source-over for one pixel, using the source's own alpha. The result is opaque in each of the
// three cases.
template <bool AlphaFirst> void textureBlend32(std::uint8_t* d, const std::uint8_t* s)
{
    constexpr int AlphaAt = AlphaFirst ? 0 : 3;
    const int a = s[AlphaAt];
    if (a == 0)
    {
        // A fully transparent source keeps the destination's colour bytes but still makes the
        // pixel opaque.
        d[AlphaAt] = 255;
        return;
    }
    if (a == 255)
    {
        std::memcpy(d, s, 4);
        return;
    }
    // Adding the top bit stretches the upper half of the range towards 256, the divisor in the
    // blend: 127 stays 127, 128 becomes 129 and 254 becomes 255.
    blend32<AlphaFirst>(d, s, a + (a >> 7));
}

// Multiplies channel by channel and divides by 32, so 31 times 31 gives 961 >> 5 = 30. The alpha
// bit survives only if both inputs have it.
std::uint16_t modulate16(std::uint16_t s, std::uint16_t c)
{
    const int r = (((s >> 10) & 0x1F) * ((c >> 10) & 0x1F)) >> 5;
    const int g = (((s >> 5) & 0x1F) * ((c >> 5) & 0x1F)) >> 5;
    const int b = ((s & 0x1F) * (c & 0x1F)) >> 5;
    return static_cast<std::uint16_t>((s & c & 0x8000) | (r << 10) | (g << 5) | b);
}

void executeBlit_TextureBlend_16_to_16(const SBlitJob& job)
{
    forEachPixel(job, [](const std::uint8_t* s, std::uint8_t* d)
                 { store16(d, textureBlend16(load16(d), load16(s))); });
}

template <bool AlphaFirst> void executeBlit_TextureBlend_32_to_32(const SBlitJob& job)
{
    forEachPixel(job, [](const std::uint8_t* s, std::uint8_t* d) { textureBlend32<AlphaFirst>(d, s); });
}

void executeBlit_TextureBlendColor_16_to_16(const SBlitJob& job)
{
    forEachPixel(job, [&](const std::uint8_t* s, std::uint8_t* d)
                 { store16(d, textureBlend16(load16(d), modulate16(load16(s), job.argb16))); });
}

// Tints the source pixel, alpha included, before blending it. The tint's alpha thus scales the
// source's coverage.
template <bool AlphaFirst> void executeBlit_TextureBlendColor_32_to_32(const SBlitJob& job)
{
    std::uint8_t colour[4];
    std::memcpy(colour, &job.argb, 4);
    forEachPixel(job,
                 [&](const std::uint8_t* s, std::uint8_t* d)
                 {
                     std::uint8_t modulated[4];
                     for (int i = 0; i < 4; ++i)
                     {
                         // Dividing by 256 keeps the product in a byte, but 255 times 255 gives
                         // 254. A tinted pixel therefore goes through the blend in textureBlend32
                         // and not its opaque copy.
                         modulated[i] = static_cast<std::uint8_t>((s[i] * colour[i]) >> 8);
                     }
                     textureBlend32<AlphaFirst>(d, modulated);
                 });
}

// Maps a mode and destination format to a routine. Null means the pair isn't supported, which blit
// turns into a false return.
BlitRoutine chooseRoutine(E_BLITTER blitter, E_PIXEL_FORMAT destination)
{
    // The format names follow the byte order in memory here: alpha is byte 0 for A8R8G8B8 and byte
    // 3 for the two formats that end in A8.
    const bool alphaFirst = destination == EPF_A8R8G8B8;
    const bool alphaLast = destination == EPF_B8G8R8A8 || destination == EPF_R8G8B8A8;
    const bool is16 = destination == EPF_A1R5G5B5;
    switch (blitter)
    {
    case EBLIT_COLOR:
        if (is16)
        {
            return executeBlit_Color_16_to_16;
        }
        return destination == EPF_A8R8G8B8 || destination == EPF_R8G8B8A8 ? executeBlit_Color_32_to_32
                                                                          : nullptr;
    case EBLIT_COLOR_ALPHA:
        return is16         ? executeBlit_ColorAlpha_16_to_16
               : alphaFirst ? executeBlit_ColorAlpha_32_to_32<true>
               : alphaLast  ? executeBlit_ColorAlpha_32_to_32<false>
                            : nullptr;
    case EBLIT_TEXTURE_BLEND:
        return is16         ? executeBlit_TextureBlend_16_to_16
               : alphaFirst ? executeBlit_TextureBlend_32_to_32<true>
               : alphaLast  ? executeBlit_TextureBlend_32_to_32<false>
                            : nullptr;
    case EBLIT_TEXTURE_BLEND_COLOR:
        return is16         ? executeBlit_TextureBlendColor_16_to_16
               : alphaFirst ? executeBlit_TextureBlendColor_32_to_32<true>
               : alphaLast  ? executeBlit_TextureBlendColor_32_to_32<false>
                            : nullptr;
    }
    return nullptr;
}

// One axis of a copy: destination start, source start and length, cut to
// [low, high) on the destination or on the source side.
struct SSpan
{
    int destination;
    int source;
    int length;

    void clipDestination(int low, int high) { clip(destination, low, high); }
    void clipSource(int low, int high) { clip(source, low, high); }

private:
    // start is a reference to destination or source, so the shift below also moves it to low
    // before the length is measured. Destination -5, source 10, length 20 cut to [0, 8) becomes 0,
    // 15 and 8. A span wholly outside ends with a length of 0 or less, which the caller must test.
    void clip(int& start, int low, int high)
    {
        if (start < low)
        {
            const int cut = low - start;
            destination += cut;
            source += cut;
            length -= cut;
        }
        length = std::min(length, high - start);
    }
};

// Fills in the colour fields of the job. For A1R5G5B5 the word is read as an SColor; for other
// formats it must already be in the destination's byte order.
void setColour(SBlitJob& job, E_PIXEL_FORMAT destination, std::uint32_t colour)
{
    job.argb = colour;
    if (destination == EPF_A1R5G5B5)
    {
        const SColor c(colour);
        job.alpha = c.getAlpha();
        job.argb16 = toA1R5G5B5(c);
    }
    else
    {
        // Where the destination keeps alpha, which A8R8G8B8 has first.
        std::uint8_t table[4] = {0, 1, 2, 3};
        pixel_format::computeRelativeSwizzleTable(destination, EPF_A8R8G8B8, table);
        // The table entry is a byte index, turned into a shift of 0, 8, 16 or 24; the mask keeps
        // it in that range.
        job.alpha = (colour >> (8 * (table[0] & 3))) & 0xFF;
        job.argb16 = 0;
    }
    job.alpha16 = static_cast<std::uint16_t>(job.alpha >> 3);
}

// Shared path of rectangle fills and blended copies. Returns false, with nothing written, for a
// missing image, an unsupported format, differing formats or an empty area after clipping. A null
// clip means the whole image, a null position the upper left corner.
bool blit(E_BLITTER blitter, CImage* destination, const core::rect<int>* destinationClip,
          const core::position2d<int>* destinationPosition, const CImage* source,
          const core::rect<int>* sourceClip, std::uint32_t colour)
{
    if (destination == nullptr || destination->data == nullptr)
    {
        return false;
    }
    const BlitRoutine routine = chooseRoutine(blitter, destination->format);
    const bool needsSource = blitter == EBLIT_TEXTURE_BLEND || blitter == EBLIT_TEXTURE_BLEND_COLOR;
    if (routine == nullptr || (needsSource && (source == nullptr || source->data == nullptr ||
                                               source->format != destination->format)))
    {
        return false;
    }
    const core::rect<int> sourceRect = sourceClip ? *sourceClip
                                       : source   ? core::rect<int>(0, 0, source->width, source->height)
                                                  : core::rect<int>();
    const core::position2d<int> at = destinationPosition ? *destinationPosition : core::position2d<int>(0, 0);
    core::rect<int> clip(0, 0, destination->width, destination->height);
    if (destinationClip != nullptr)
    {
        clip.clipAgainst(*destinationClip);
    }
    // The upper left corner of the source rectangle lands on the position. Each axis is clipped
    // alone, and a cut at the start moves both sides together, keeping source and destination
    // aligned.
    SSpan columns{at.x, sourceRect.x0, sourceRect.getWidth()};
    SSpan rows{at.y, sourceRect.y0, sourceRect.getHeight()};
    columns.clipDestination(clip.x0, clip.x1);
    rows.clipDestination(clip.y0, clip.y1);
    // A fill has no source to clip against; its rectangle only supplies the size. Clipping the
    // source second can't push the destination out again, since a cut at the start shortens the
    // length by as much.
    if (needsSource)
    {
        // The source rectangle never reaches outside the source either.
        columns.clipSource(0, source->width);
        rows.clipSource(0, source->height);
    }
    // This must precede the pointer arithmetic: only a non-empty clipped span has start
    // coordinates that are sure to lie inside the image.
    if (columns.length <= 0 || rows.length <= 0)
    {
        return false;
    }
    SBlitJob job{};
    setColour(job, destination->format, colour);
    job.width = columns.length;
    job.height = rows.length;
    job.dstPitch = destination->pitch;
    job.dstPixelBytes = pixel_format::getDesc(destination->format).bytesPerPixel;
    job.dst = destination->data + static_cast<std::size_t>(rows.destination) * job.dstPitch +
              static_cast<std::size_t>(columns.destination) * job.dstPixelBytes;
    if (needsSource)
    {
        job.srcPitch = source->pitch;
        job.srcPixelBytes = pixel_format::getDesc(source->format).bytesPerPixel;
        job.src = source->data + static_cast<std::size_t>(rows.source) * job.srcPitch +
                  static_cast<std::size_t>(columns.source) * job.srcPixelBytes;
    }
    routine(job);
    return true;
}

// Outcodes of the line clipper: 1 below, 2 above, 4 left, 8 right.
int outcode(std::int64_t x, std::int64_t y, int width, int height)
{
    int code = 0;
    code |= y > height - 1 ? 1 : 0;
    code |= y < 0 ? 2 : 0;
    code |= x < 0 ? 4 : 0;
    code |= x > width - 1 ? 8 : 0;
    return code;
}

// Moves the endpoints onto the image edges, one edge per pass, until both outcodes are 0. On a 10
// by 10 image the line (-5, 0) to (5, 10) first becomes (0, 5) to (5, 10), then (0, 5) to (4, 9).
// Returns false if nothing is visible.
bool clipLine(std::int64_t& x0, std::int64_t& y0, std::int64_t& x1, std::int64_t& y1, int width, int height)
{
    int code0 = outcode(x0, y0, width, height);
    int code1 = outcode(x1, y1, width, height);
    while ((code0 | code1) != 0)
    {
        // A shared bit puts both ends beyond the same edge, so the line can't cross the image.
        // Past this test the ends differ in the coordinate of the edge being cut, which keeps the
        // divisions below from dividing by zero.
        if ((code0 & code1) != 0)
        {
            return false;
        }
        const int code = code0 ? code0 : code1;
        std::int64_t x;
        std::int64_t y;
        if (code & 1)
        {
            y = height - 1;
            x = x0 + (x1 - x0) * (y - y0) / (y1 - y0);
        }
        else if (code & 2)
        {
            y = 0;
            x = x0 + (x1 - x0) * (y - y0) / (y1 - y0);
        }
        else if (code & 8)
        {
            x = width - 1;
            y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
        else
        {
            x = 0;
            y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
        }
        // code is non-zero, so it can't match a code0 of 0; a match means the first endpoint was
        // the one moved.
        if (code == code0)
        {
            x0 = x;
            y0 = y;
            code0 = outcode(x0, y0, width, height);
        }
        else
        {
            x1 = x;
            y1 = y;
            code1 = outcode(x1, y1, width, height);
        }
    }
    return true;
}

} // namespace

// Draws with Bresenham's algorithm, blending by the colour's alpha. Formats other than the two
// tested here are left untouched.
void CImage::drawLine(const core::position2d<int>& from, const core::position2d<int>& to,
                      const SColor& colour)
{
    if ((format != EPF_A1R5G5B5 && format != EPF_A8R8G8B8) || data == nullptr)
    {
        return;
    }
    std::int64_t x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
    if (!clipLine(x0, y0, x1, y1, width, height))
    {
        return;
    }
    // Widens alpha to 0 to 256. Only 255 becomes 256, so that value marks an opaque line, which
    // plot writes without blending.
    const int a = static_cast<int>(colour.getAlpha() + (colour.getAlpha() >> 7));
    const std::uint32_t word = toImageOrder(format, colour);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &word, 4);
    const std::uint16_t colour16 = toA1R5G5B5(colour);
    auto plot = [&](std::int64_t x, std::int64_t y)
    {
        std::uint8_t* p = data + static_cast<std::size_t>(y) * pitch +
                          static_cast<std::size_t>(x) * pixel_format::getDesc(format).bytesPerPixel;
        if (format != EPF_A8R8G8B8)
        {
            // Here a is at most 255 when blending, so the shift gives 0 to 31.
            store16(p, a == 256 ? colour16 : blend16(load16(p), colour16, a >> 3));
        }
        else if (a == 256)
        {
            std::memcpy(p, bytes, 4);
        }
        else
        {
            blend32<true>(p, bytes, a);
        }
    };
    const std::int64_t dx = x1 - x0;
    const std::int64_t dy = y1 - y0;
    const std::int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    const std::int64_t stepX = dx < 0 ? -1 : 1;
    const std::int64_t stepY = dy < 0 ? -1 : 1;
    // The longer axis advances on every step, the shorter one only when the error calls for it; a
    // tie counts as along x.
    const bool alongX = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major = alongX ? std::llabs(dx) : std::llabs(dy);
    const std::int64_t minor = alongX ? std::llabs(dy) : std::llabs(dx);
    // Doubled values keep the half-pixel test in integers. From (0, 0) to (4, 2) the error starts
    // at 0 and the pixels are (0, 0), (1, 0), (2, 1) and (3, 1).
    std::int64_t error = 2 * minor - major;
    std::int64_t x = x0, y = y0;
    // Plots before stepping, so the final endpoint isn't drawn and a line of zero length draws
    // nothing.
    for (std::int64_t i = 0; i < steps; ++i)
    {
        plot(x, y);
        if (error > 0)
        {
            (alongX ? y : x) += alongX ? stepY : stepX;
            error -= 2 * major;
        }
        error += 2 * minor;
        (alongX ? x : y) += alongX ? stepX : stepY;
    }
}

void CImage::drawRectangle(const core::rect<int>& rectangle, const SColor& colour)
{
    const core::position2d<int> at = rectangle.getUpperLeft();
    // Opaque colours need the plain fill because the blend weighs alpha 255 as 255/256 and would
    // fall just short. The rectangle is passed as the source clip to give the size, and its corner
    // as the position.
    blit(colour.getAlpha() == 255 ? EBLIT_COLOR : EBLIT_COLOR_ALPHA, this, nullptr, &at, nullptr, &rectangle,
         toImageOrder(format, colour));
}

void CImage::copyToWithAlpha(const boost::intrusive_ptr<CImage>& target,
                             const core::position2d<int>& position, const core::rect<int>& sourceRect,
                             const SColor& colour, const core::rect<int>* clipRect)
{
    if (!target)
    {
        return;
    }
    // Opaque white selects the untinted routine, since multiplying by 255 and dividing by 256
    // would darken the pixels slightly.
    const E_BLITTER blitter = colour.color == 0xFFFFFFFF ? EBLIT_TEXTURE_BLEND : EBLIT_TEXTURE_BLEND_COLOR;
    // The tint is put in the target's byte order because it is multiplied with the pixels byte by
    // byte; blit requires both images to share that format.
    blit(blitter, target.get(), clipRect, &position, this, &sourceRect, toImageOrder(target->format, colour));
}

} // namespace travik::video
