/*
 * Opens the input bytes as a pak archive, looks up each listed file by its stored name and reads
 * it through to the end.
 */
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/archive/CPakReader.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>

using namespace travik::io;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The false after the pointer adopts the reference that came with creation instead of adding
    // another.
    const boost::intrusive_ptr<IReadFile> file(
        createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.pak", false), false);
    const boost::intrusive_ptr<CPakReader> reader(new CPakReader(file.get(), true, true), false);
    for (std::uint32_t i = 0; i < reader->getFileCount(); ++i)
    {
        reader->findFile(reader->getFileInfo(i)->storedName.c_str());
        const boost::intrusive_ptr<IReadFile> member(reader->openFile(static_cast<std::int32_t>(i)), false);
        std::uint8_t buffer[256];
        // Ends at once for a member that did not open.
        while (member && member->read(buffer, sizeof(buffer)) > 0)
        {
        }
    }
    return 0;
}
