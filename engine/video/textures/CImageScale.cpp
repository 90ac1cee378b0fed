/*
 * Resizes images with a box filter that works on four 8-bit channels. copyToScaling turns equal
 * sizes without bias into a plain conversion; otherwise it brings source and target to 4-byte
 * pixels, through temporary copies where needed, and runs CBoxFilter between them. The filter uses
 * integer sums when both sizes shrink by whole factors and falls back to weighted float sums for
 * the rest. Channel reordering happens inside the filter, through a table that names the source
 * channel for each output channel.
 */
#include "engine/video/textures/CImage.h"

#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/video/textures/ImagePixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace travik::video
{

namespace
{

// Box filter over 4-byte pixels: every target pixel averages the source area
// it covers, partial rows and columns weighted by the part they cover.
class CBoxFilter
{
public:
    // Entry k of the table names the source channel written to output channel k, so 2, 1, 0, 3
    // swaps the first and third. An entry of 4 or more reads no channel and counts as zero. The
    // source is only borrowed and must outlive the filter.
    CBoxFilter(const std::uint8_t* source, std::size_t sourcePitch, int sourceWidth, int sourceHeight,
               const std::uint8_t table[4], int bias)
        : m_source(source), m_sourcePitch(sourcePitch), m_sourceWidth(sourceWidth),
          m_sourceHeight(sourceHeight), m_bias(static_cast<float>(bias))
    {
        std::copy(table, table + 4, m_table);
        m_identity = m_table[0] == 0 && m_table[1] == 1 && m_table[2] == 2 && m_table[3] == 3;
    }

    void run(std::uint8_t* target, std::size_t targetPitch, unsigned targetWidth, unsigned targetHeight) const
    {
        // A false result means nothing has been written yet, so the general path below can start
        // from scratch. That also covers a failed scratch allocation.
        if (runWholeFactors(target, targetPitch, targetWidth, targetHeight))
        {
            return;
        }
        // Source pixels per target pixel: shrinking 5 columns to 2 gives 2.5, so the first target
        // pixel covers 0 to 2.5 and column 2 is shared half and half.
        const float sx = static_cast<float>(m_sourceWidth) / static_cast<float>(targetWidth);
        const float sy = static_cast<float>(m_sourceHeight) / static_cast<float>(targetHeight);
        float y0 = 0.0f;
        for (unsigned y = 1; y <= targetHeight; ++y)
        {
            // Each edge is computed from the index instead of adding up steps, so rounding errors
            // do not grow along the image. The end of one span is the start of the next, leaving
            // no gap between them.
            const float y1 = static_cast<float>(y) * sy;
            std::uint8_t* out = target + (y - 1) * targetPitch;
            float x0 = 0.0f;
            for (unsigned x = 1; x <= targetWidth; ++x)
            {
                const float x1 = static_cast<float>(x) * sx;
                average(x0, x1, y0, y1, out + (x - 1) * 4);
                x0 = x1;
            }
            y0 = y1;
        }
    }

private:
    static std::uint8_t toByte(std::int64_t value)
    {
        return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
    }

    // Whole reduction factors give every source pixel the weight 1, so sums
    // of whole numbers give the result of the weighted sums exactly. Rows
    // of a block are summed first, then the columns of each target pixel.
    bool runWholeFactors(std::uint8_t* target, std::size_t targetPitch, unsigned targetWidth,
                         unsigned targetHeight) const
    {
        // Both target sizes must be nonzero, which copyToScaling ensures. Enlarging never passes
        // this test, because the remainder is then the source size itself.
        if (m_sourceWidth % targetWidth != 0 || m_sourceHeight % targetHeight != 0)
        {
            return false;
        }
        const int factorX = m_sourceWidth / static_cast<int>(targetWidth);
        const int factorY = m_sourceHeight / static_cast<int>(targetHeight);
        const std::size_t values = static_cast<std::size_t>(m_sourceWidth) * 4;
        const core::SScopedEnableProcessBufferHeapExcess excess(true);
        const core::SScopedProcessArray<std::uint32_t> sums(values);
        if (sums.get() == nullptr)
        {
            return false;
        }
        // The shortcut gives the same bytes as the general sums: four values added up and divided
        // by 4, rounded down. It needs the identity table and no bias, because halveRow handles
        // neither.
        const bool plainHalving = factorX == 2 && factorY == 2 && m_identity && m_bias == 0.0f;
        for (unsigned y = 0; y < targetHeight; ++y)
        {
            const std::uint8_t* first = m_source + static_cast<std::size_t>(y) * factorY * m_sourcePitch;
            std::uint8_t* out = target + y * targetPitch;
            if (plainHalving)
            {
                halveRow(first, first + m_sourcePitch, out, targetWidth);
                continue;
            }
            sumRows(sums.get(), first, factorY, values);
            writeRow(sums.get(), out, targetWidth, factorX, static_cast<std::int64_t>(factorX) * factorY);
        }
        return true;
    }

    // Leaves one sum per byte column in sums, each at most 255 times the number of rows. The first
    // row is assigned rather than added, which clears what the previous block left there.
    void sumRows(std::uint32_t* __restrict sums, const std::uint8_t* first, int rows,
                 std::size_t values) const
    {
        for (std::size_t i = 0; i < values; ++i)
        {
            sums[i] = first[i];
        }
        for (int r = 1; r < rows; ++r)
        {
            const std::uint8_t* __restrict row = first + static_cast<std::size_t>(r) * m_sourcePitch;
            for (std::size_t i = 0; i < values; ++i)
            {
                sums[i] += row[i];
            }
        }
    }

    // Halving without bias or reordering: the bytes of each channel are
    // summed in 16-bit lanes, two pixels of a row per 64-bit word; averages
    // of bytes never exceed 255.
    static void halveRow(const std::uint8_t* __restrict upper, const std::uint8_t* __restrict lower,
                         std::uint8_t* __restrict out, unsigned width)
    {
        // Selects every second byte and leaves 8 free bits above each, which is the room the sums
        // need.
        constexpr std::uint64_t Lanes = 0x00FF00FF00FF00FF;
        for (unsigned x = 0; x < width; ++x)
        {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, upper + x * 8, 8);
            std::memcpy(&b, lower + x * 8, 8);
            // Two of a pixel's four channels go into each word: bytes 0 and 2 here, bytes 1 and 3
            // in the other. After adding the two rows a lane holds at most 510.
            const std::uint64_t even = (a & Lanes) + (b & Lanes);
            const std::uint64_t odd = ((a >> 8) & Lanes) + ((b >> 8) & Lanes);
            // Folding the upper half onto the lower adds the two neighbouring pixels. A lane now
            // reaches at most 1020, still within 16 bits, so nothing carries into the next
            // channel.
            const auto evenSum = static_cast<std::uint32_t>(even + (even >> 32));
            const auto oddSum = static_cast<std::uint32_t>(odd + (odd >> 32));
            // The shift divides by 4 but also pushes two bits of the upper lane into the top of
            // the lower one; the mask removes them. Bytes 10, 20, 30 and 41 sum to 101 and give
            // 25.
            const std::uint32_t result = ((evenSum >> 2) & 0x00FF00FF) | (((oddSum >> 2) & 0x00FF00FF) << 8);
            std::memcpy(out + x * 4, &result, 4);
        }
    }

    // count is the number of source pixels in a block, factorX times factorY, while sums already
    // holds the block's rows added together.
    void writeRow(const std::uint32_t* sums, std::uint8_t* out, unsigned width, int factorX,
                  std::int64_t count) const
    {
        const auto bias = static_cast<std::int64_t>(m_bias);
        for (unsigned x = 0; x < width; ++x)
        {
            std::int64_t channels[4] = {0, 0, 0, 0};
            const std::uint32_t* block = sums + static_cast<std::size_t>(x) * factorX * 4;
            for (int i = 0; i < factorX * 4; ++i)
            {
                channels[i % 4] += block[i];
            }
            for (int k = 0; k < 4; ++k)
            {
                const std::int64_t sum = m_table[k] < 4 ? channels[m_table[k]] : 0;
                // The bias joins the sum before the division, as in average, so both paths agree:
                // a bias of 8 on a 2 x 2 block raises the result by 2. The signed arithmetic lets
                // a negative bias go below zero, and toByte then stops it at 0.
                out[x * 4 + k] = toByte((bias + sum) / count);
            }
        }
    }

    // Gives the share of a cell that lies within the span. For the span 2.5 to 5, cell 2 counts
    // 0.5 and cells 3 and 4 count 1; for 0 to 2.5, cell 2 counts the 0.5 before the end.
    static float coverage(int cell, float from, float to)
    {
        if (from > static_cast<float>(cell))
        {
            return static_cast<float>(cell) + 1.0f - from;
        }
        if (static_cast<float>(cell) + 1.0f > to)
        {
            return to - static_cast<float>(cell);
        }
        return 1.0f;
    }

    void average(float x0, float x1, float y0, float y1, std::uint8_t* out) const
    {
        float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float total = 0.0f;
        // Rounding of the spans may reach past the last row or column; the
        // source ends there.
        const int firstRow = std::min(static_cast<int>(std::floor(y0 + 0.0001f)), m_sourceHeight - 1);
        // The small offset absorbs rounding: a start of 2.99995 is taken as column 3, not as a
        // sliver of column 2.
        const int firstColumn = std::min(static_cast<int>(std::floor(x0 + 0.0001f)), m_sourceWidth - 1);
        for (int r = firstRow; static_cast<float>(r) < y1 && r < m_sourceHeight; ++r)
        {
            const float rowWeight = coverage(r, y0, y1);
            const std::uint8_t* row = m_source + static_cast<std::size_t>(r) * m_sourcePitch;
            for (int c = firstColumn; static_cast<float>(c) < x1 && c < m_sourceWidth; ++c)
            {
                // The row and column shares multiply to the covered area, so a pixel half covered
                // both ways weighs 0.25.
                const float weight = rowWeight * coverage(c, x0, x1);
                const std::uint8_t* p = row + static_cast<std::size_t>(c) * 4;
                for (int k = 0; k < 4; ++k)
                {
                    sums[k] += static_cast<float>(p[k]) * weight;
                }
                total += weight;
            }
        }
        // A span can end up covering nothing after the rounding and clamping above. The nearest
        // source pixel is then taken with weight 1, which also avoids dividing by zero.
        if (total <= 0.0f)
        {
            std::fill(sums, sums + 4, 0.0f);
            const std::uint8_t* p =
                m_source + static_cast<std::size_t>(firstRow) * m_sourcePitch + firstColumn * 4;
            std::copy(p, p + 4, sums);
            total = 1.0f;
        }
        for (int k = 0; k < 4; ++k)
        {
            const float sum = m_table[k] < 4 ? sums[m_table[k]] : 0.0f;
            // A bias that would pass full scale or zero stops there.
            const float value = std::trunc((m_bias + sum) / total);
            out[k] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
        }
    }

    const std::uint8_t* m_source;
    std::size_t m_sourcePitch;
    int m_sourceWidth;
    int m_sourceHeight;
    float m_bias;
    std::uint8_t m_table[4];
    bool m_identity;
};

// The filter averages byte by byte, so it can work directly only on 32-bit formats that are not
// flagged as packed.
bool isScalableFormat(E_PIXEL_FORMAT format)
{
    const pixel_format::SPixelFormatDesc& desc = pixel_format::getDesc(format);
    return (desc.flags & pixel_format::EPFF_PACKED) == 0 && desc.bitsPerPixel == 32;
}

} // namespace

void CImage::copyToScaling(void* target, unsigned targetWidth, unsigned targetHeight,
                           E_PIXEL_FORMAT targetFormat, unsigned targetPitch, int bias)
{
    // Bad arguments end the call silently and leave the target as it was. The checks also protect
    // the divisions by the target size in CBoxFilter.
    if (target == nullptr || targetWidth == 0 || targetHeight == 0 || data == nullptr || width <= 0 ||
        height <= 0 || !pixel_format::isSizeSupported(targetWidth, targetHeight))
    {
        return;
    }
    if (targetPitch == 0)
    {
        targetPitch = static_cast<unsigned>(pixel_format::computePitch(targetFormat, targetWidth));
    }
    // With a bias the filter has to run even at equal sizes, since convert takes no bias.
    if (targetWidth == static_cast<unsigned>(width) && targetHeight == static_cast<unsigned>(height) &&
        bias == 0)
    {
        pixel_format::convert(format, data, pitch, targetFormat, target, targetPitch, targetWidth,
                              targetHeight, false);
        return;
    }
    // The filter reads and writes 4-byte pixels; other formats go through
    // R8G8B8A8 copies.
    const std::uint8_t* source = data;
    std::size_t sourcePitch = pitch;
    E_PIXEL_FORMAT sourceFormat = format;
    std::unique_ptr<std::uint8_t[]> sourceCopy;
    if (!isScalableFormat(format))
    {
        sourcePitch = static_cast<std::size_t>(width) * 4;
        // The copy must stay alive until the filter has run, because source will point into it.
        sourceCopy.reset(new (std::nothrow) std::uint8_t[sourcePitch * static_cast<std::size_t>(height)]);
        if (sourceCopy == nullptr ||
            !pixel_format::convert(format, data, pitch, EPF_R8G8B8A8, sourceCopy.get(), 0,
                                   static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                   false))
        {
            return;
        }
        source = sourceCopy.get();
        sourceFormat = EPF_R8G8B8A8;
    }
    auto* out = static_cast<std::uint8_t*>(target);
    std::size_t outPitch = targetPitch;
    E_PIXEL_FORMAT outFormat = targetFormat;
    std::unique_ptr<std::uint8_t[]> targetCopy;
    // A target that already has 4-byte pixels is filtered in place of a copy, straight into the
    // caller's memory with the caller's pitch.
    if (!isScalableFormat(targetFormat))
    {
        outPitch = static_cast<std::size_t>(targetWidth) * 4;
        targetCopy.reset(new (std::nothrow) std::uint8_t[outPitch * targetHeight]);
        out = targetCopy.get();
        outFormat = EPF_R8G8B8A8;
    }
    // out is null here only when the temporary target could not be allocated; both the filter and
    // the final conversion are then skipped.
    if (out != nullptr)
    {
        std::uint8_t table[4] = {0, 1, 2, 3};
        // Built from the formats the filter really sees, so a channel swap between source and
        // target costs no separate pass.
        pixel_format::computeRelativeSwizzleTable(sourceFormat, outFormat, table);
        CBoxFilter(source, sourcePitch, width, height, table, bias)
            .run(out, outPitch, targetWidth, targetHeight);
    }
    if (targetCopy != nullptr)
    {
        pixel_format::convert(EPF_R8G8B8A8, targetCopy.get(), static_cast<std::uint32_t>(outPitch),
                              targetFormat, target, targetPitch, targetWidth, targetHeight, false);
    }
}

void CImage::copyToScaling(const boost::intrusive_ptr<CImage>& target, int bias)
{
    if (!target)
    {
        return;
    }
    // Equal sizes need no filtering, so copyTo handles them.
    if (target->width == width && target->height == height)
    {
        copyTo(target, {0, 0}, 0);
        return;
    }
    // Negative sizes become 0, which the other overload rejects; cast directly, they would turn
    // into huge unsigned values. The pitch of 0 makes it derive the row size from the target's
    // format and width.
    copyToScaling(target->data, static_cast<unsigned>(std::max(target->width, 0)),
                  static_cast<unsigned>(std::max(target->height, 0)), target->format, 0, bias);
}

// Gives the same result as copyToScaling, which already uses the box filter.
void CImage::copyToScalingBoxFilter(const boost::intrusive_ptr<CImage>& target, int bias)
{
    copyToScaling(target, bias);
}

} // namespace travik::video
