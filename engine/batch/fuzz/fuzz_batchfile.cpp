// Feeds bytes to the batch file loader and walks whatever it accepts: the
// boxes of every static segment are computed from the geometry, which reads
// every segment's vertex range. Inputs whose first byte is odd are not an
// archive but the entries themselves, cut at the 16-bit lengths that lead
// the input and packed with the engine's zip writer, so that mutations reach
// the entries' contents past the archive's checksums.
#include "engine/batch/CBatchMesh.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/archive/CZipWriter.h"
#include "engine/video/CNullDriver.h"

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

std::vector<std::uint8_t> pack(const std::uint8_t* data, std::size_t size)
{
    static const char* const Names[] = {"header.bin", "segments_table.bin", "batch_info.bin",
                                        "segments_info.bin", "batch_data.bin"};
    constexpr std::size_t Lengths = 2 * 4;
    std::size_t at = std::min(size, 1 + Lengths);
    travik::io::CMemoryWriteFile file(256);
    {
        travik::io::CZipWriter zip(&file);
        for (std::size_t entry = 0; entry < 5; ++entry)
        {
            std::size_t length = size - at;
            if (entry < 4)
            {
                const std::size_t field = 1 + 2 * entry;
                length = field + 1 < size ? std::size_t{data[field]} | std::size_t{data[field + 1]} << 8 : 0;
                length = std::min(length, size - at);
            }
            zip.addNewFile(Names[entry], data + at, static_cast<std::uint32_t>(length));
            at += length;
        }
        zip.close();
    }
    return std::vector<std::uint8_t>(file.getBuffer(), file.getBuffer() + file.getBufferSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = (travik::init(), true);
    (void)initialised;
    static travik::video::CNullDriver driver(nullptr, travik::video::SDriverParameters{});
    if (size > 0x1000000)
    {
        return 0;
    }
    std::vector<std::uint8_t> packed;
    if (size > 0 && (data[0] & 1) != 0)
    {
        packed = pack(data, size);
        data = packed.data();
        size = packed.size();
    }
    travik::io::CMemoryReadFile file(data, static_cast<std::int32_t>(size), "fuzz", false);
    boost::intrusive_ptr<travik::scene::CBatchMesh> mesh(new travik::scene::CBatchMesh);
    if (mesh->load(&file, &driver))
    {
        mesh->initStaticSegmentBoundingBoxes();
        (void)mesh->getBoundingBox();
        mesh->sort(&driver);
    }
    return 0;
}
