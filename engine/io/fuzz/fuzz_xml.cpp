/*
 * Runs the input bytes through the UTF-8 reader and then the wide one, querying each node on the
 * way.
 */
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/IXMLReader.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{

using namespace travik::io;

// Walks every node and asks for everything the reader can say about it.
template <class char_type> void exercise(ITravikXMLReader<char_type>* reader)
{
    if (reader == nullptr)
    {
        return;
    }
    while (reader->read())
    {
        reader->getNodeType();
        reader->getNodeName();
        reader->isEmptyElement();
        // Goes one index beyond either end: with two attributes, i takes -1, 0, 1 and 2. The name
        // found at such an index is passed on to the lookups by name too.
        for (int i = -1; i <= reader->getAttributeCount(); ++i)
        {
            const char_type* name = reader->getAttributeName(i);
            reader->getAttributeValue(i);
            reader->getAttributeValueAsInt(i);
            reader->getAttributeValueSafe(name);
            reader->getAttributeValueAsInt(name);
        }
    }
    // The caller's reference is used up here, so the reader must not be touched after the call.
    reader->drop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    {
        return 0;
    }
    IReadFile* file = createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.xml", false);
    exercise(createIXMLReaderUTF8(file));
    // The second reader has to start from the first byte again.
    file->seek(0);
    exercise(createIXMLReader(file));
    file->drop();
    return 0;
}
