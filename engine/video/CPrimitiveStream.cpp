/*
 * Converts a draw description to and from named attributes, and supplies the name tables for its
 * two enums. Writing and reading both branch on whether an index buffer is attached, so attach it
 * before deserializing, or the index type, offset and vertex end are skipped.
 */
#include "engine/video/CPrimitiveStream.h"

#include "engine/core/coreUtil.h"
#include "engine/io/IAttributes.h"

namespace travik::video
{

namespace
{

// The position in the table is the enum value, so the order must follow E_PRIMITIVE_TYPE: entry 6,
// "Triangles", is EPT_TRIANGLES. The null marks the end.
const char* const PrimitiveTypeNames[] = {"Points",         "Line Strip",   "Line Loop", "Lines",
                                          "Triangle Strip", "Triangle Fan", "Triangles", "Quad Strip",
                                          "Quads",          nullptr};
const char* const IndexTypeNames[] = {"u8", "u16", "u32", nullptr};

} // namespace

// The pointer argument is unused; its type selects the overload.
const char* const* getStringsInternal(E_PRIMITIVE_TYPE*)
{
    return PrimitiveTypeNames;
}

const char* const* getStringsInternal(E_INDEX_TYPE*)
{
    return IndexTypeNames;
}

void CPrimitiveStream::serializeAttributes(io::IAttributes* out, const io::SAttributeReadWriteOptions*) const
{
    out->addEnum("PrimitiveType", PrimitiveType, core::getStrings<E_PRIMITIVE_TYPE>(), false);
    // Derived from IndexCount and the primitive type, so reading ignores it: 12 indices of
    // EPT_TRIANGLES are written as 4.
    const auto primitiveCount = static_cast<std::int32_t>(getPrimitiveCount());
    if (IndexBuffer == nullptr)
    {
        out->addInt("VertexStart", static_cast<std::int32_t>(VertexStart), false);
        out->addInt("IndexCount", static_cast<std::int32_t>(IndexCount), false);
        out->addInt("PrimitiveCount", primitiveCount, true);
        return;
    }
    out->addEnum("IndexType", IndexType, core::getStrings<E_INDEX_TYPE>(), false);
    out->addInt("Offset", static_cast<std::int32_t>(Offset), false);
    out->addInt("IndexCount", static_cast<std::int32_t>(IndexCount), false);
    out->addInt("PrimitiveCount", primitiveCount, true);
    out->addInt("VertexStart", static_cast<std::int32_t>(VertexStart), false);
    out->addInt("VertexEnd", static_cast<std::int32_t>(VertexEnd), false);
}

void CPrimitiveStream::deserializeAttributes(io::IAttributes* in, const io::SAttributeReadWriteOptions*)
{
    // An unknown primitive name reads as -1, which no primitive type matches.
    PrimitiveType =
        static_cast<E_PRIMITIVE_TYPE>(in->getEnum("PrimitiveType", core::getStrings<E_PRIMITIVE_TYPE>()));
    IndexCount = static_cast<std::uint32_t>(in->getInt("IndexCount"));
    VertexStart = static_cast<std::uint32_t>(in->getInt("VertexStart"));
    if (IndexBuffer == nullptr)
    {
        return;
    }
    // An absent attribute leaves the member as it was, here and for the two below.
    if (const std::int32_t index = in->findAttribute("IndexType"); index >= 0)
    {
        IndexType = static_cast<E_INDEX_TYPE>(in->getEnum(index, core::getStrings<E_INDEX_TYPE>()));
    }
    if (const std::int32_t index = in->findAttribute("Offset"); index >= 0)
    {
        Offset = static_cast<std::uint32_t>(in->getInt(index));
    }
    if (const std::int32_t index = in->findAttribute("VertexEnd"); index >= 0)
    {
        VertexEnd = static_cast<std::uint32_t>(in->getInt(index));
    }
}

} // namespace travik::video
