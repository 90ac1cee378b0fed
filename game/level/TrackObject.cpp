/*
 * Reads level-object files into TrackObject records and converts their typed attributes to and
 * from bytes. ReadTrackObjects takes the header, then for each record its type, name, position,
 * rotation, scale and attributes; makeAttribute picks the class for a kind byte and that object
 * reads its own id and value. Numbers are little-endian whatever the machine. Each reader returns
 * whether its field came whole, and the callers gather this in a flag while the missing fields
 * become zero. The getters look attributes up by their place in the record and check the kind
 * before casting.
 */
#include "game/level/TrackObject.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"

#include <cmath>
#include <cstring>

namespace
{

// Reads one field of count bytes into buffer; a field the file cuts short
// reads as zero in full. True when all of it came.
bool readBytes(travik::io::IReadFile* file, void* buffer, std::uint32_t count)
{
    if (count == 0)
    {
        return true;
    }
    // The count of bytes that came is compared as a signed number, so a negative result fails like
    // a short one.
    const std::int32_t got = file->read(buffer, count);
    if (got != static_cast<std::int32_t>(count))
    {
        std::memset(buffer, 0, count);
        return false;
    }
    return true;
}

// Reads a text field of count bytes into a buffer cleared first: a field
// the file cuts short keeps the bytes that came (the rest stay zero). True
// when all of it came.
bool readTextBytes(travik::io::IReadFile* file, std::uint8_t* buffer, std::uint32_t count)
{
    std::memset(buffer, 0, count);
    if (count == 0)
    {
        return true;
    }
    const std::int32_t got = file->read(buffer, count);
    // A result outside 0 to count says nothing usable about the buffer, so it is cleared again and
    // the text becomes empty.
    if (got < 0 || got > static_cast<std::int32_t>(count))
    {
        std::memset(buffer, 0, count);
        return false;
    }
    return got == static_cast<std::int32_t>(count);
}

bool readU8(travik::io::IReadFile* file, std::uint8_t& value)
{
    return readBytes(file, &value, 1);
}

bool readS32(travik::io::IReadFile* file, std::int32_t& value)
{
    std::uint8_t bytes[4];
    const bool whole = readBytes(file, bytes, 4);
    // The lowest byte comes first: 44, 1, 0, 0 gives 300. Each byte is widened to unsigned before
    // its shift, so that the top one can reach bit 31 without signed overflow.
    value = static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                      std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
    return whole;
}

bool readF32(travik::io::IReadFile* file, float& value)
{
    std::int32_t bits = 0;
    const bool whole = readS32(file, bits);
    // Copies the bit pattern rather than converting the number. A field cut short has zero bits
    // and so reads as 0.0f.
    std::memcpy(&value, &bits, sizeof value);
    return whole;
}

bool readVector(travik::io::IReadFile* file, travik::core::vector3df& vector)
{
    bool whole = readF32(file, vector.x);
    // The read stands before the && so that it runs even after a failure; the other way round, a
    // short x would leave y and z unset.
    whole = readF32(file, vector.y) && whole;
    return readF32(file, vector.z) && whole;
}

// Up to the first zero byte.
std::string textOf(const std::uint8_t* bytes, std::size_t length)
{
    // Five bytes holding a, b, zero, c, d give "ab"; without a zero byte the full length is taken.
    const void* zero = std::memchr(bytes, 0, length);
    const std::size_t end = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes)
                                            : length;
    return std::string(reinterpret_cast<const char*>(bytes), end);
}

bool writeBytes(travik::io::IWriteFile* file, const void* data, std::uint32_t count)
{
    // An empty field succeeds without touching the file, so a string of length 0 is just its
    // length byte.
    return count == 0 || file->write(data, count) == static_cast<std::int32_t>(count);
}

bool writeS32(travik::io::IWriteFile* file, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return writeBytes(file, bytes, 4);
}

// Returns null for an unknown kind. The caller must then stop reading, since the size of such an
// attribute cannot be known.
std::unique_ptr<Attribute> makeAttribute(std::uint8_t kind)
{
    switch (kind)
    {
    case ATTRIBUTE_INT:
        return std::make_unique<AttributeInt>();
    case ATTRIBUTE_FLOAT:
        return std::make_unique<AttributeFloat>();
    case ATTRIBUTE_STRING:
        return std::make_unique<AttributeString>();
    case ATTRIBUTE_BOOL:
        return std::make_unique<AttributeBool>();
    default:
        return nullptr;
    }
}

// Whether anything is left to read.
bool atEnd(travik::io::IReadFile* file)
{
    return file->getPos() >= file->getSize();
}

} // namespace

// Writes the id alone. The kind byte, which ReadTrackObjects takes before it calls read, is not
// part of this, so whoever writes a whole record has to put it in front.
bool Attribute::write(travik::io::IWriteFile* file) const
{
    return writeBytes(file, &id, 1);
}

bool Attribute::read(travik::io::IReadFile* file)
{
    return readU8(file, id);
}

bool AttributeInt::write(travik::io::IWriteFile* file) const
{
    return Attribute::write(file) && writeS32(file, value);
}

// The value is read even when the id was cut short, which sets it to zero instead of leaving it as
// it was.
bool AttributeInt::read(travik::io::IReadFile* file)
{
    const bool whole = Attribute::read(file);
    return readS32(file, value) && whole;
}

bool AttributeFloat::write(travik::io::IWriteFile* file) const
{
    std::int32_t bits = 0;
    // The float travels as its bit pattern in the integer layout, which is what readF32 undoes.
    std::memcpy(&bits, &value, sizeof bits);
    return Attribute::write(file) && writeS32(file, bits);
}

bool AttributeFloat::read(travik::io::IReadFile* file)
{
    const bool whole = Attribute::read(file);
    return readF32(file, value) && whole;
}

bool AttributeBool::write(travik::io::IWriteFile* file) const
{
    return Attribute::write(file) && writeBytes(file, &value, 1);
}

bool AttributeBool::read(travik::io::IReadFile* file)
{
    const bool whole = Attribute::read(file);
    return readU8(file, value) && whole;
}

bool AttributeString::write(travik::io::IWriteFile* file) const
{
    // The length has to fit one byte, so text beyond MaxLength is cut off without the result
    // showing it.
    const auto length = static_cast<std::uint8_t>(std::min(value.size(), MaxLength));
    return Attribute::write(file) && writeBytes(file, &length, 1) && writeBytes(file, value.data(), length);
}

bool AttributeString::read(travik::io::IReadFile* file)
{
    bool whole = Attribute::read(file);
    std::uint8_t length = 0;
    whole = readU8(file, length) && whole;
    std::uint8_t buffer[MaxLength + 1];
    whole = readTextBytes(file, buffer, length) && whole;
    // Text is kept up to its first zero byte, so a string with a zero inside does not come back
    // whole after write and read.
    value = textOf(buffer, length);
    return whole;
}

// The position is the attribute's place in file order, not its id. A place out of range or an
// attribute of another kind gives -1, which a caller cannot tell from a stored -1.
std::int32_t TrackObject::GetAttributeInt(int position) const
{
    if (position < 0 || static_cast<std::size_t>(position) >= attributes.size() ||
        attributes[static_cast<std::size_t>(position)]->kind() != ATTRIBUTE_INT)
    {
        return -1;
    }
    return static_cast<const AttributeInt&>(*attributes[static_cast<std::size_t>(position)]).value;
}

bool TrackObject::GetAttributeBool(int position) const
{
    if (position < 0 || static_cast<std::size_t>(position) >= attributes.size() ||
        attributes[static_cast<std::size_t>(position)]->kind() != ATTRIBUTE_BOOL)
    {
        return false;
    }
    // Any byte but 0 counts as true; a missing attribute and one of another kind read as false.
    return static_cast<const AttributeBool&>(*attributes[static_cast<std::size_t>(position)]).value != 0;
}

// The pointer leads into the attribute's own string, so it holds only while the record lives and
// that value is unchanged. Null means no string attribute at this place, whereas an empty text
// gives a valid pointer.
const char* TrackObject::GetAttributeString(int position) const
{
    if (position < 0 || static_cast<std::size_t>(position) >= attributes.size() ||
        attributes[static_cast<std::size_t>(position)]->kind() != ATTRIBUTE_STRING)
    {
        return nullptr;
    }
    return static_cast<const AttributeString&>(*attributes[static_cast<std::size_t>(position)]).value.c_str();
}

// Builds the sines and cosines of the half angles and combines them as the quaternion product z *
// y * x. Degrees (0, 90, 0) have a half angle of 45 for y, which gives about (0, 0.7071, 0,
// 0.7071).
travik::core::quaternion EulerDegreesToQuaternion(const travik::core::vector3df& degrees)
{
    // Pi as the single-precision constant, widened.
    const double toHalfRadians = static_cast<double>(3.1415927f) / 180.0 * 0.5;
    const double hx = degrees.x * toHalfRadians;
    const double hy = degrees.y * toHalfRadians;
    const double hz = degrees.z * toHalfRadians;
    const double sx = std::sin(hx);
    const double cx = std::cos(hx);
    const double sy = std::sin(hy);
    const double cy = std::cos(hy);
    const double sz = std::sin(hz);
    const double cz = std::cos(hz);
    travik::core::quaternion q(static_cast<float>(sx * cy * cz - cx * sy * sz),
                               static_cast<float>(cx * sy * cz + sx * cy * sz),
                               static_cast<float>(cx * cy * sz - sx * sy * cz),
                               static_cast<float>(cx * cy * cz + sx * sy * sz));
    // Rounding the four parts to float can leave the length slightly off 1, so it is scaled back
    // to unit length.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (n != 1.0f)
    {
        const float inverse = 1.0f / std::sqrt(n);
        q = travik::core::quaternion(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
    }
    return q;
}

// Appends to records without clearing them. On false, the records read before the failure stay in
// the list, so a caller that wants all or nothing must drop them itself.
bool ReadTrackObjects(travik::io::IReadFile* file, std::vector<std::unique_ptr<TrackObject>>& records)
{
    if (file == nullptr)
    {
        return false;
    }
    std::uint8_t header[4];
    if (!readBytes(file, header, 4))
    {
        travik::os::Printer::log("Level-object file ends inside its header", file->getFileName(),
                                 travik::ELL_ERROR);
        return false;
    }
    // Only the last two header bytes are used: 5, 0 means five records. The count is signed, so
    // from 32768 up it turns negative, the loop does not run and the result is true with nothing
    // added.
    const auto count = static_cast<std::int16_t>(std::uint16_t{header[2]} | std::uint16_t{header[3]} << 8);
    for (std::int32_t index = 0; index < count; ++index)
    {
        // Checked before each record so that a file ending between records is reported apart from
        // one ending inside a record.
        if (atEnd(file))
        {
            travik::os::Printer::log("Level-object file holds fewer records than its count",
                                     file->getFileName(), travik::ELL_ERROR);
            return false;
        }
        auto record = std::make_unique<TrackObject>();
        bool whole = readU8(file, record->type);
        std::uint8_t nameLength = 0;
        whole = readU8(file, nameLength) && whole;
        // The length byte goes up to 255, so the name always fits.
        std::uint8_t name[256];
        whole = readTextBytes(file, name, nameLength) && whole;
        record->name = textOf(name, nameLength);
        whole = readVector(file, record->position) && whole;
        whole = readVector(file, record->rotation) && whole;
        record->rotationQuat = EulerDegreesToQuaternion(record->rotation);
        whole = readVector(file, record->scale) && whole;
        std::uint8_t attributeCount = 0;
        whole = readU8(file, attributeCount) && whole;
        // A record already cut short reads no attributes, as the bytes for them cannot be there.
        for (std::uint32_t a = 0; whole && a < attributeCount; ++a)
        {
            std::uint8_t kind = 0;
            if (!readU8(file, kind))
            {
                whole = false;
                break;
            }
            std::unique_ptr<Attribute> attribute = makeAttribute(kind);
            if (attribute == nullptr)
            {
                travik::os::Printer::log("Level-object file holds an attribute of an unknown kind; "
                                         "the records after it are not read",
                                         file->getFileName(), travik::ELL_ERROR);
                // The record being read is dropped here, while the ones before it stay.
                return false;
            }
            whole = attribute->read(file) && whole;
            // Added even when its value was cut short, with zero in place of what is missing, so
            // that places still follow the file order.
            record->attributes.push_back(std::move(attribute));
        }
        // A record of a type from TOT_COUNT up is read to its end and then dropped, which leaves
        // the file at the start of the next one. This stands before the check of whole, so a
        // cut-off record of a known type is still kept, with zeros for its missing numbers.
        if (record->type < TOT_COUNT)
        {
            records.push_back(std::move(record));
        }
        if (!whole)
        {
            travik::os::Printer::log("Level-object file ends inside a record", file->getFileName(),
                                     travik::ELL_ERROR);
            return false;
        }
    }
    return true;
}
