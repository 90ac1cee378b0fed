// The level-object file: one record per object placed on a track (bonuses,
// checkpoints, props, triggers, camera and sound markers, the level
// settings), each with a short list of typed attributes that the object's
// kind reads by their place in the list. All values are little-endian and
// unpadded:
//
//   file:      u16 (ignored), s16 object count N, N records
//   record:    u8 kind code, u8 name length L, L name bytes, 3 floats
//              position, 3 floats rotation (Euler degrees about x, y, z),
//              3 floats scale, u8 attribute count M, M attributes
//   attribute: u8 value kind (0 int, 1 float, 2 string, 3 bool), u8 id,
//              then s32 / f32 / (u8 length S, S bytes) / u8
//
// Names and string values end at their first zero byte. tools/levelgen
// writes such files.
#pragma once

#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace travik::io
{
class IReadFile;
class IWriteFile;
} // namespace travik::io

// The kind codes of the records; codes above 23 name no kind.
enum eTrackObjectType : std::uint8_t
{
    TOT_LEVEL = 0,
    TOT_BONUS_NITRO = 1,
    TOT_NITRO_ACADEMY_BLUE = 2,
    TOT_NITRO_ACADEMY_GOLD = 3,
    TOT_BONUS_POWER = 4,
    TOT_BONUS_CASH = 5,
    TOT_BONUS_EMP = 6,
    TOT_BONUS_RAGE = 7,
    TOT_CHECKPOINT = 8,
    TOT_ELIMINATION_CHECKPOINT = 9,
    TOT_COLLECTIBLE_ITEM = 10,
    TOT_SCENE_OBJECT = 11,
    TOT_BREAKABLE_OBJECT = 12,
    TOT_ANIMATED_SCENE_OBJECT = 13,
    TOT_TRIGGER_OBJECT = 14,
    TOT_CUSTOM_SPLINE = 15,
    TOT_CUSTOM_TRAFFIC = 16,
    TOT_CONTROLLABLE_ANIMATED_SCENE_OBJECT = 17,
    TOT_JUMP_CAM_TRIGGER = 18,
    TOT_JUMP_CAM_POSITION = 19,
    TOT_CAMERA_SCRIPT = 20,
    TOT_SOUND_TRIGGER = 21,
    TOT_SOUND_SWITCH = 22,
    TOT_WEATHER_TRIGGER = 23,
    TOT_COUNT = 24
};

// The value kinds of attributes, as stored before each attribute.
enum eAttributeKind : std::uint8_t
{
    ATTRIBUTE_INT = 0,
    ATTRIBUTE_FLOAT = 1,
    ATTRIBUTE_STRING = 2,
    ATTRIBUTE_BOOL = 3
};

// One typed attribute. read and write handle the id byte and the value; the
// kind byte in front of them belongs to the record. read answers false when
// the file ended before the attribute did (what is missing reads as zero).
class Attribute
{
public:
    virtual ~Attribute() = default;
    virtual bool write(travik::io::IWriteFile* file) const;
    virtual bool read(travik::io::IReadFile* file);
    virtual eAttributeKind kind() const = 0;

    std::string name;
    std::uint8_t id = 0;
};

class AttributeInt : public Attribute
{
public:
    bool write(travik::io::IWriteFile* file) const override;
    bool read(travik::io::IReadFile* file) override;
    eAttributeKind kind() const override { return ATTRIBUTE_INT; }

    std::int32_t value = 0;
};

class AttributeFloat : public Attribute
{
public:
    bool write(travik::io::IWriteFile* file) const override;
    bool read(travik::io::IReadFile* file) override;
    eAttributeKind kind() const override { return ATTRIBUTE_FLOAT; }

    float value = 0.0f;
};

class AttributeBool : public Attribute
{
public:
    bool write(travik::io::IWriteFile* file) const override;
    bool read(travik::io::IReadFile* file) override;
    eAttributeKind kind() const override { return ATTRIBUTE_BOOL; }

    std::uint8_t value = 0;
};

// The format keeps at most 255 bytes of a string; write cuts longer values
// there, so what is written always reads back.
class AttributeString : public Attribute
{
public:
    static constexpr std::size_t MaxLength = 255;

    bool write(travik::io::IWriteFile* file) const override;
    bool read(travik::io::IReadFile* file) override;
    eAttributeKind kind() const override { return ATTRIBUTE_STRING; }

    std::string value;
};

// One placed object as read from the file.
class TrackObject
{
public:
    std::uint8_t type = 0;
    std::string name;
    std::vector<std::unique_ptr<Attribute>> attributes;
    travik::core::vector3df position = travik::core::vector3df(0.0f, 0.0f, 0.0f);
    // Euler angles in degrees, as read.
    travik::core::vector3df rotation = travik::core::vector3df(0.0f, 0.0f, 0.0f);
    travik::core::vector3df scale = travik::core::vector3df(0.0f, 0.0f, 0.0f);
    travik::core::quaternion rotationQuat;

    // The attribute at a position, read as the kind expects it there. A
    // position of -1, past the list, or holding another value kind gives
    // -1, false and null respectively.
    std::int32_t GetAttributeInt(int position) const;
    bool GetAttributeBool(int position) const;
    const char* GetAttributeString(int position) const;
};

// The unit quaternion (x, y, z, w) of Euler angles in degrees about x, y and
// z, worked out in double precision.
travik::core::quaternion EulerDegreesToQuaternion(const travik::core::vector3df& degrees);

// Reads the records of a level-object file, in file order, into records.
// Records of a kind code above 23 are read and dropped. The load stops, with
// one log line, at an attribute of an unknown value kind (the size of its
// value is unknown: the record holding it is dropped, those before it kept)
// and when the file ends: a number or vector cut short reads as zero in
// full, a name or string value cut short keeps the bytes that are there, the
// record holding it is kept, and no record is made past the end whatever
// the count says. Answers false when the file was damaged in one of these
// ways.
bool ReadTrackObjects(travik::io::IReadFile* file, std::vector<std::unique_ptr<TrackObject>>& records);
