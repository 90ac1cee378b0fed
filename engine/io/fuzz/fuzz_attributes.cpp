/*
 * Takes the input bytes as an XML attribute list, queries what was read and writes the list out
 * again into memory. One CAttributes object is passed through all three steps, and each step
 * starts from the group the one before left current. The objects are reference counted and
 * released by hand with drop().
 */
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/io/attributes/CXMLAttributesReader.h"
#include "engine/io/attributes/CXMLAttributesWriter.h"
#include "engine/io/xml/CXMLWriter.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{

using namespace travik::io;

// Reads every attribute of the current group as every kind, then the groups
// below it.
void readAll(IAttributes* list)
{
    // Eight units each, so longer values run into the size limit handed over with the call.
    std::uint8_t bytes[8];
    char narrow[8];
    wchar_t wide[8];
    SStringArray literals;
    for (std::int32_t i = 0; i < list->getAttributeCount(); ++i)
    {
        const char* name = list->getAttributeName(i);
        list->getInt(i);
        list->getFloat(i);
        list->getBool(i);
        list->getString(i);
        list->getStringW(i);
        list->getString(name, narrow, sizeof narrow);
        list->getStringW(name, wide, 8);
        list->getBinaryData(i, bytes, sizeof bytes);
        list->getArray(i);
        list->getEnum(i);
        list->getAttributeEnumerationLiteralsOfEnumeration(i, literals);
        list->getColor(i);
        list->getColorf(i);
        list->getVector2di(i);
        list->getVector3di(i);
        list->getVector4di(i);
        list->getVector2d(i);
        list->getVector3d(i);
        list->getVector4d(i);
        list->getPosition2d(i);
        list->getRect(i);
        list->getMatrix(i);
        list->getQuaternion(i);
        list->getBox3d(i);
        list->getPlane3d(i);
        list->getTriangle3d(i);
        list->getLine2d(i);
        list->getLine3d(i);
        list->getUserPointer(i);
    }
    for (std::int32_t g = 0; g < list->getGroupsCount(); ++g)
    {
        // Each descent is undone by pop() before the next index is tried, because g counts the
        // children of this group. The reader's MaxGroupDepth of 256 bounds the recursion.
        list->setGroup(static_cast<std::uint32_t>(g));
        readAll(list);
        list->pop();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The size is passed on as a signed 32-bit number, which a larger input would not fit.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    {
        return 0;
    }
    IReadFile* file = createMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz.xml", false);
    IXMLReader* reader = createIXMLReader(file);
    file->drop();
    auto* list = new CAttributes();
    // The temporary gives up its hold on the reader at the end of this statement. With a null
    // reader, read() only clears the list, and the steps below work on an empty one.
    CXMLAttributesReader(reader, false).read(list);
    if (reader != nullptr)
    {
        reader->drop();
    }
    readAll(list);

    auto* out = new CMemoryWriteFile(256);
    auto* writer = new CXMLWriter(out);
    // write() starts at the current group, so it relies on readAll() having returned to where it
    // began.
    CXMLAttributesWriter(writer, true).write(list);
    writer->drop();
    out->drop();
    list->drop();
    return 0;
}
