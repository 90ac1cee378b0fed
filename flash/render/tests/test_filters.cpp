// Filter lists read from movie bytes, and the raster filters: the blur
// against scipy's correlate1d with the same kernel, the apply table, blend,
// drop shadow and prepare against hand computations.
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "flash/base/rt_file.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/player/flint_filter_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <vector>

namespace flint
{
namespace
{

using bytes = std::vector<std::uint8_t>;

// A 16.16 value, little-endian.
bytes fixed(double v)
{
    const auto raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0)));
    return {std::uint8_t(raw), std::uint8_t(raw >> 8), std::uint8_t(raw >> 16), std::uint8_t(raw >> 24)};
}

bytes join(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads one filter list from data; answers the byte after it.
int read_list(const bytes& data, effect* out)
{
    rt_file file(rt_file::memory_buffer, static_cast<int>(data.size()), data.data());
    stream in(&file);
    read_filter_list(&in, out);
    return in.read_u8();
}

constexpr std::uint8_t sentinel = 0x77;

TEST(filter_list, records_are_read_as_their_bytes_say)
{
    // Blur 2.5 x 1.0, passes byte 0x2B (5 bits: 5); a bevel of 27 bytes is
    // skipped; a glow of colour (1, 2, 3, 4), blur 4 x 6, strength 2 and
    // flags 0x81 (inner, 1 pass) always has one blur pass.
    effect list;
    EXPECT_EQ(read_list(join({{3, 1}, fixed(2.5), fixed(1.0), {0x2B, 3}, bytes(27, 0xEE), {2, 1, 2, 3, 4},
                              fixed(4), fixed(6), {2, 0x81, 0x55, sentinel}}),
                        &list),
              sentinel);
    ASSERT_EQ(list.m_filters.size(), 2);
    const filter& blur = list.m_filters[0];
    EXPECT_EQ(blur.m_id, 1);
    EXPECT_EQ(blur.m_blur_x, 2.5f);
    EXPECT_EQ(blur.m_blur_y, 1.0f);
    EXPECT_EQ(blur.m_blur_passes, 5u);
    const filter& glow = list.m_filters[1];
    EXPECT_EQ(glow.m_id, 2);
    EXPECT_EQ(glow.m_color, 0x04010203u);
    EXPECT_EQ(glow.m_blur_x, 4.0f);
    EXPECT_EQ(glow.m_blur_y, 6.0f);
    EXPECT_EQ(glow.m_strength, 2.0f);
    EXPECT_TRUE(glow.m_inner && !glow.m_knockout && !glow.m_composite);
    EXPECT_EQ(glow.m_passes, 1u);
    EXPECT_EQ(glow.m_blur_passes, 1u);

    // A drop shadow read red 10, green 20, blue 30, alpha 40 lies in memory
    // as 30, 20, 10, 40; strength 0xFF is -1; 0xA3 is inner, composite and
    // 3 passes; the byte after is kept whole.
    effect shadow_list;
    EXPECT_EQ(read_list(join({{1, 0, 10, 20, 30, 40}, fixed(1.5), fixed(2), fixed(0.75), fixed(-3),
                              {0xFF, 0xA3, 0x5C, sentinel}}),
                        &shadow_list),
              sentinel);
    ASSERT_EQ(shadow_list.m_filters.size(), 1);
    const filter& shadow = shadow_list.m_filters[0];
    std::uint8_t in_memory[4];
    std::memcpy(in_memory, &shadow.m_color, 4);
    EXPECT_EQ(bytes(in_memory, in_memory + 4), (bytes{30, 20, 10, 40}));
    EXPECT_EQ(shadow.m_blur_x, 1.5f);
    EXPECT_EQ(shadow.m_blur_y, 2.0f);
    EXPECT_EQ(shadow.m_angle, 0.75f);
    EXPECT_EQ(shadow.m_distance, -3.0f);
    EXPECT_EQ(shadow.m_strength, -1.0f);
    EXPECT_TRUE(shadow.m_inner && !shadow.m_knockout && shadow.m_composite);
    EXPECT_EQ(shadow.m_passes, 3u);
    EXPECT_EQ(shadow.m_flag_byte, 0x5C);
}

TEST(filter_list, an_empty_list_keeps_no_storage_and_an_unknown_kind_ends_the_list)
{
    effect list;
    list.m_filters.resize(3);
    EXPECT_EQ(read_list({0, sentinel}, &list), sentinel);
    EXPECT_EQ(list.m_filters.size(), 0);
    EXPECT_EQ(list.m_filters.capacity(), 0);

    // Kind 9 has no known size: nothing after its id is read as part of a
    // record, and what was read before it stays.
    effect cut;
    EXPECT_EQ(read_list(join({{3, 1}, fixed(1), fixed(1), {0x08, 9, sentinel}}), &cut), sentinel);
    ASSERT_EQ(cut.m_filters.size(), 1);
    EXPECT_EQ(cut.m_filters[0].m_id, 1);
}

// ---- rasters

filter_engine::raster raster_of(std::uint8_t* data, int x, int y, int width, int height, int pitch, int bpp)
{
    filter_engine::raster r;
    r.m_data = data;
    r.m_x = x;
    r.m_y = y;
    r.m_width = width;
    r.m_height = height;
    r.m_pitch = pitch;
    r.m_bpp = bpp;
    return r;
}

class blur_test : public travik::test::TempFolderTest
{
protected:
    struct job
    {
        bytes pixels;
        int width, height, bpp, radius;
        char axis;
    };

    // scipy's sums for each pass over its width x height pixels, from one
    // run of the script.
    std::vector<std::vector<double>> scipy_passes(const std::vector<job>& jobs)
    {
        std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() + "/flash/render/tests/blur_reference.py'";
        for (std::size_t k = 0; k < jobs.size(); ++k)
        {
            const job& j = jobs[k];
            const std::string in = path("in" + std::to_string(k)).string();
            std::ofstream(in, std::ios::binary)
                .write(reinterpret_cast<const char*>(j.pixels.data()), static_cast<std::streamsize>(j.pixels.size()));
            command += " '" + in + "' " + std::to_string(j.width) + " " + std::to_string(j.height) + " " +
                       std::to_string(j.bpp) + " " + std::to_string(j.radius) + " " + j.axis + " '" +
                       path("out" + std::to_string(k)).string() + "'";
        }
        if (std::system(command.c_str()) != 0)
            return {};
        std::vector<std::vector<double>> all;
        for (std::size_t k = 0; k < jobs.size(); ++k)
        {
            std::vector<double> sums(jobs[k].pixels.size());
            std::ifstream(path("out" + std::to_string(k)), std::ios::binary)
                .read(reinterpret_cast<char*>(sums.data()), static_cast<std::streamsize>(sums.size() * sizeof(double)));
            all.push_back(std::move(sums));
        }
        return all;
    }

    // Truncated sums; where a sum lies within float rounding of a whole
    // number, either side is taken.
    static int mismatches(const std::vector<std::uint8_t>& got, const std::vector<double>& sums)
    {
        int bad = 0;
        for (std::size_t k = 0; k < sums.size(); ++k)
        {
            const double want = std::min(255.0, std::floor(sums[k]));
            const bool near_whole = std::fabs(sums[k] - std::round(sums[k])) < 1e-3;
            const int d = std::abs(int(got[k]) - int(want));
            bad += near_whole ? d > 1 : d != 0;
        }
        return bad;
    }
};

bytes noise(std::size_t count, std::uint32_t seed)
{
    bytes out(count);
    for (std::uint8_t& b : out)
    {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return out;
}

TEST_F(blur_test, one_byte_passes_equal_scipy_correlate1d_with_the_same_kernel)
{
    // A 40 x 12 rectangle at (3, 2) in a buffer of pitch 50, so that rows,
    // offsets and the kernel's cut at every edge all count.
    constexpr int width = 40, height = 12, pitch = 50, x = 3, y = 2;
    const bytes rect = noise(width * height, 7);
    std::vector<job> jobs;
    std::vector<bytes> results;
    for (const int radius : {1, 2, 5, 17})
        for (const char axis : {'h', 'v'})
        {
            bytes source(pitch * (height + 4), 0xAA);
            bytes target(source.size(), 0x55);
            for (int r = 0; r < height; ++r)
                std::memcpy(&source[(y + r) * pitch + x], &rect[r * width], width);
            filter f;
            f.m_id = 1;
            (axis == 'h' ? f.m_blur_x : f.m_blur_y) = static_cast<float>(radius) + 0.25f;
            filter_engine::params p;
            p.m_filter = &f;
            p.m_source = raster_of(source.data(), x, y, width, height, pitch, 1);
            p.m_destination = raster_of(target.data(), x, y, width, height, pitch, 1);
            if (axis == 'h')
                filter_engine::apply_blur_h(p);
            else
                filter_engine::apply_blur_v(p);
            bytes got;
            for (int r = 0; r < height; ++r)
                got.insert(got.end(), &target[(y + r) * pitch + x], &target[(y + r) * pitch + x] + width);
            // Nothing outside the rectangle is touched.
            EXPECT_EQ(target[0], 0x55);
            EXPECT_EQ(target[(y + height) * pitch + x], 0x55);
            jobs.push_back({rect, width, height, 1, radius, axis});
            results.push_back(std::move(got));
        }
    const std::vector<std::vector<double>> sums = scipy_passes(jobs);
    ASSERT_EQ(sums.size(), jobs.size());
    for (std::size_t k = 0; k < jobs.size(); ++k)
        EXPECT_EQ(mismatches(results[k], sums[k]), 0) << "radius " << jobs[k].radius << " along " << jobs[k].axis;
}

TEST_F(blur_test, four_byte_passes_premultiply_by_alpha_and_large_radii_hold_at_128)
{
    constexpr int width = 9, height = 3;
    const bytes pixels = noise(width * height * 4, 99);
    filter f;
    f.m_id = 1;
    f.m_blur_x = 2.0f;
    bytes target(pixels.size(), 0);
    bytes source = pixels;
    filter_engine::params p;
    p.m_filter = &f;
    p.m_source = raster_of(source.data(), 0, 0, width, height, width * 4, 4);
    p.m_destination = raster_of(target.data(), 0, 0, width, height, width * 4, 4);
    filter_engine::apply_blur_h(p);

    // Past the kernel's 257 weights the radius is 128: a blur of 300 and
    // one of 128 give the same row, and that row is scipy's at 128.
    constexpr int wide = 300;
    const bytes row = noise(wide, 3);
    bytes at_300(wide), at_128(wide);
    bytes input = row;
    for (const float size : {300.0f, 128.0f})
    {
        filter big;
        big.m_id = 1;
        big.m_blur_x = size;
        filter_engine::params q;
        q.m_filter = &big;
        q.m_source = raster_of(input.data(), 0, 0, wide, 1, wide, 1);
        q.m_destination = raster_of(size > 200 ? at_300.data() : at_128.data(), 0, 0, wide, 1, wide, 1);
        filter_engine::apply_blur_h(q);
    }
    EXPECT_EQ(at_300, at_128);
    const std::vector<std::vector<double>> sums =
        scipy_passes({{pixels, width, height, 4, 2, 'h'}, {row, wide, 1, 1, 128, 'h'}});
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(mismatches(target, sums[0]), 0);
    EXPECT_EQ(mismatches(at_128, sums[1]), 0);
}

TEST(filter_kernel, weights_sum_to_one_and_follow_the_gaussian)
{
    float values[257];
    for (const int radius : {1, 2, 7, 64, 128})
    {
        gaussian_kernel(values, radius);
        const float sum = std::accumulate(values, values + 2 * radius + 1, 0.0f);
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << radius;
        EXPECT_EQ(values[0], values[2 * radius]) << radius;
    }
    // Radius 2, sigma 1: exp(-i^2 / 2) / 2.50662 scaled by 1 / 0.99087
    // (by hand).
    gaussian_kernel(values, 2);
    EXPECT_NEAR(values[2], 0.40262f, 1e-5f);
    EXPECT_NEAR(values[1], 0.24420f, 1e-5f);
    EXPECT_NEAR(values[0], 0.05449f, 1e-5f);
}

TEST(filter_apply, the_result_lands_where_the_record_says)
{
    const bytes row = {0, 0, 255, 0, 0, 0, 0};
    struct
    {
        const char* name;
        int id;
        float blur_x, blur_y;
        // Where the result is, and its first three bytes.
        bool in_source_buffer;
        bytes first;
    } cases[] = {
        // Radius 3, sigma 1.5: weights exp(-i^2 / 4.5) over their sum
        // 3.69438 give 255 x 0.11128, 0.21675, 0.27068 (by hand) at 2, 1
        // and 0 pixels from the 255.
        {"blur x 3", 1, 3.0f, 0.0f, false, {28, 55, 69}},
        {"blur 0 x 0", 1, 0.0f, 0.0f, true, {0, 0, 255}},
        // A size under 0.5 runs a pass that writes nothing: the result is
        // what the destination held.
        {"blur 0.3", 1, 0.3f, 0.0f, false, {9, 9, 9}},
        // The rasters are exchanged, then the destination cleared.
        {"glow", 2, 4.0f, 4.0f, true, {0, 0, 0}},
        {"shadow", 0, 4.0f, 4.0f, false, {0, 0, 255}},
    };
    for (const auto& c : cases)
    {
        bytes source = row;
        bytes target(row.size(), 9);
        filter f;
        f.m_id = c.id;
        f.m_blur_x = c.blur_x;
        f.m_blur_y = c.blur_y;
        filter_engine::params p;
        p.m_filter = &f;
        p.m_source = raster_of(source.data(), 0, 0, 7, 1, 7, 1);
        p.m_destination = raster_of(target.data(), 0, 0, 7, 1, 7, 1);
        filter_engine::apply(p);
        EXPECT_EQ(p.m_destination.m_data, c.in_source_buffer ? source.data() : target.data()) << c.name;
        EXPECT_EQ(bytes(p.m_destination.m_data, p.m_destination.m_data + 3), c.first) << c.name;
    }
}

TEST(filter_raster, blend_shadow_and_prepare_follow_the_hand_computations)
{
    // Blend: opaque replaces, alpha 0 leaves, half alpha adds the
    // destination times 127 / 255, cut.
    bytes source = {1, 2, 3, 255, 50, 60, 70, 0, 50, 60, 70, 128};
    bytes target = {200, 100, 0, 255, 200, 100, 0, 255, 200, 100, 0, 255};
    filter_engine::blend(raster_of(source.data(), 0, 0, 3, 1, 12, 4), raster_of(target.data(), 0, 0, 3, 1, 12, 4));
    EXPECT_EQ(target, (bytes{1, 2, 3, 255, 200, 100, 0, 255, 149, 109, 70, 255}));

    // Shadow of colour b, g, r, a = 10, 20, 30, 200 one pixel to the right:
    // an opaque source pixel gives alpha 200, one of alpha 128 gives 100.
    bytes shadow_source = {9, 9, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 128};
    bytes shadow_target(4 * 3 * 2, 0);
    filter shadow;
    shadow.m_id = 0;
    shadow.m_color = 0xC81E140Au;
    shadow.m_distance = 1.0f;
    filter_engine::params p;
    p.m_filter = &shadow;
    p.m_source = raster_of(shadow_source.data(), 0, 0, 2, 2, 8, 4);
    p.m_destination = raster_of(shadow_target.data(), 0, 0, 3, 2, 12, 4);
    filter_engine::apply_shadow(p);
    bytes expected(4 * 3 * 2, 0);
    const bytes full = {10, 20, 30, 200};
    const bytes half = {10, 20, 30, 100};
    std::copy(full.begin(), full.end(), expected.begin() + 4);
    std::copy(half.begin(), half.end(), expected.begin() + 12 + 8);
    EXPECT_EQ(shadow_target, expected);

    // A distance far outside the destination writes nothing at all.
    shadow.m_distance = 1.0e6f;
    std::fill(shadow_target.begin(), shadow_target.end(), 0);
    filter_engine::apply_shadow(p);
    EXPECT_EQ(shadow_target, bytes(shadow_target.size(), 0));

    // Prepare: a shadow at distance 4 along 0 with blur 3 x 3 moves the
    // rectangle by (4 - 1, 0 - 1) and grows it by (4 + 3, 0 + 3); a glow
    // grows by 2 more and its blur.
    shadow.m_distance = 4.0f;
    shadow.m_blur_x = shadow.m_blur_y = 3.0f;
    p.m_source = raster_of(nullptr, 0, 0, 10, 6, 40, 4);
    filter_engine::prepare(p);
    EXPECT_EQ(p.m_destination.m_x, 3);
    EXPECT_EQ(p.m_destination.m_y, -1);
    EXPECT_EQ(p.m_destination.m_width, 17);
    EXPECT_EQ(p.m_destination.m_height, 9);
    filter glow;
    glow.m_id = 2;
    glow.m_blur_x = 2.0f;
    glow.m_blur_y = 0.0f;
    p.m_filter = &glow;
    filter_engine::prepare(p);
    EXPECT_EQ(p.m_destination.m_x, -1);
    EXPECT_EQ(p.m_destination.m_y, 0);
    EXPECT_EQ(p.m_destination.m_width, 14);
    EXPECT_EQ(p.m_destination.m_height, 8);
}

} // namespace
} // namespace flint
