#pragma once

// Helpers of the image loader and writer tests: fixture files made by outside
// tools, files in memory and pixel comparison.
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/ImageCodecs.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace travik::video::test
{

using travik::test::CLogCatcher;
using Bytes = std::vector<std::uint8_t>;

inline const std::string& fixtureScript()
{
    static const std::string script = travik::test::sourceDir() + "/engine/video/tests/make_image_fixtures.py";
    return script;
}

// The folder of fixtures, made once per test run by the outside tools.
inline const std::string& fixtureFolder()
{
    static const std::string folder = []
    {
        const std::string dir = ::testing::TempDir() + "nl_image_fixtures_" + std::to_string(::getpid());
        const std::string command = "/usr/bin/python3 '" + fixtureScript() + "' '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return dir;
    }();
    return folder;
}

inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A file in memory that keeps its own copy of the bytes.
inline boost::intrusive_ptr<io::IReadFile> memoryFile(const Bytes& bytes, const char* name = "image")
{
    auto* copy = new std::uint8_t[bytes.size() + 1];
    std::copy(bytes.begin(), bytes.end(), copy);
    return boost::intrusive_ptr<io::IReadFile>(
        new io::CMemoryReadFile(copy, static_cast<std::int32_t>(bytes.size()), name, true), false);
}

struct SPixels
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;
};

// An outside decoder's pixels: width, height, then RGBA rows.
inline SPixels readReference(const std::string& path)
{
    const Bytes bytes = readBytes(path + ".rgba");
    SPixels pixels;
    if (bytes.size() < 8)
    {
        ADD_FAILURE() << "no reference pixels for " << path;
        return pixels;
    }
    std::memcpy(&pixels.width, bytes.data(), 4);
    std::memcpy(&pixels.height, bytes.data() + 4, 4);
    pixels.rgba.assign(bytes.begin() + 8, bytes.end());
    return pixels;
}

// The image's pixels expanded to R8G8B8A8.
inline Bytes toRGBA(const CImage& image)
{
    Bytes out(static_cast<std::size_t>(image.width) * image.height * 4);
    EXPECT_TRUE(pixel_format::convert(image.format, image.data, image.pitch, EPF_R8G8B8A8, out.data(), 0,
                                      static_cast<std::uint32_t>(image.width),
                                      static_cast<std::uint32_t>(image.height), false));
    return out;
}

// Compares colour channels after dropping colourShift low bits (the bits a
// 16-bit format does not keep), alpha exactly, each within a tolerance.
inline ::testing::AssertionResult samePixels(const Bytes& expected, const Bytes& actual, int tolerance = 0,
                                             int colourShift = 0)
{
    if (expected.size() != actual.size())
    {
        return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const int shift = (i % 4) == 3 ? 0 : colourShift;
        const int difference = (expected[i] >> shift) - (actual[i] >> shift);
        if (difference > tolerance || difference < -tolerance)
        {
            return ::testing::AssertionFailure()
                   << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): expected "
                   << int(expected[i]) << ", got " << int(actual[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

// A write file over a byte vector that records the size of every write and
// can be made to fail once a number of bytes is reached.
class CRecordingWriteFile : public io::IWriteFile
{
public:
    explicit CRecordingWriteFile(std::size_t capacity = SIZE_MAX) : m_capacity(capacity) {}

    std::int32_t write(const void* data, std::uint32_t count) override
    {
        writes.push_back(count);
        const std::size_t room = m_capacity - std::min(m_capacity, bytes.size());
        const std::size_t written = std::min<std::size_t>(count, room);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + written);
        return static_cast<std::int32_t>(written);
    }
    void flush() override {}
    bool seek(std::int32_t, bool) override { return false; }
    std::int32_t getPos() const override { return static_cast<std::int32_t>(bytes.size()); }
    const char* getFileName() const override { return "written"; }
    const char* getFullPath() const override { return "written"; }

    Bytes bytes;
    std::vector<std::uint32_t> writes;

private:
    std::size_t m_capacity;
};

// The image in the given format, filled from RGBA pixels.
inline boost::intrusive_ptr<CImage> makeImage(E_PIXEL_FORMAT format, std::uint32_t width,
                                              std::uint32_t height, const Bytes& rgba)
{
    boost::intrusive_ptr<CImage> image(
        new CImage(format, core::dimension2d<int>(static_cast<int>(width), static_cast<int>(height))));
    EXPECT_TRUE(pixel_format::convert(EPF_R8G8B8A8, rgba.data(), 0, format, image->data, image->pitch, width,
                                      height, false));
    return image;
}

} // namespace travik::video::test
