/*
 * Opens the input bytes as a zip archive twice, with different reader settings, and reads its
 * members while several are held open.
 */
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/archive/CZipReader.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace travik::io;

namespace
{

void readWhole(IReadFile* file)
{
    std::uint8_t buffer[512];
    while (file->read(buffer, sizeof(buffer)) > 0)
    {
    }
}

// Opens every member, keeping up to three open at once so that a pooled reader
// hands out, swaps and releases its handles.
void openEveryMember(CZipReader& reader)
{
    std::vector<boost::intrusive_ptr<IReadFile>> open;
    for (std::uint32_t i = 0; i < reader.getFileCount(); ++i)
    {
        if (open.size() == 3)
        {
            // The list holds exactly three here, so i % 3 is a valid slot. If every member opens,
            // i = 3, 4, 5 drop slots 0, 1, 2.
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i % 3));
            reader.releaseUnusedPoolHandles();
        }
        IReadFile* file = reader.openFile(static_cast<std::int32_t>(i));
        if (!file)
        {
            continue;
        }
        readWhole(file);
        file->seek(0);
        // Adopts the reference from openFile(), so erasing the entry releases it.
        open.emplace_back(file, false);
        reader.findFile(reader.getFileInfo(i)->storedName.c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const boost::intrusive_ptr<IReadFile> file(
        createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.zip", false), false);
    // The result is not used, so input that fails this check still reaches the reader.
    CZipReader::isValid(file.get());
    // The passes use the arguments (true, false, 0) and (false, true, 1).
    for (const std::uint32_t pool : {0u, 1u})
    {
        file->seek(0);
        const boost::intrusive_ptr<CZipReader> reader(new CZipReader(file.get(), pool == 0, pool == 1, pool),
                                                      false);
        openEveryMember(*reader);
    }
    return 0;
}
