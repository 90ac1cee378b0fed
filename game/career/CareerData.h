// Reading the career's data files ("file01e.bin", "file01c.bin"): the whole
// file through the engine's file system, then little-endian 32-bit values
// taken one by one, never past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace career_data
{

// The bytes of a data file found through the game's file system; false when
// there is no game, no file system or no such file, or it cannot be read.
bool ReadDataFile(const char* name, std::vector<std::uint8_t>& bytes);

// Logs that a data file was refused and why.
void Refuse(const char* name, const char* why);

class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}
    // False, with nothing read, when fewer than four bytes are left.
    bool Int(std::int32_t& value)
    {
        if (m_left < 4)
            return false;
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_data[0]) |
                                          static_cast<std::uint32_t>(m_data[1]) << 8 |
                                          static_cast<std::uint32_t>(m_data[2]) << 16 |
                                          static_cast<std::uint32_t>(m_data[3]) << 24);
        m_data += 4;
        m_left -= 4;
        return true;
    }
    // A count then that many values. False for a negative count or one that
    // the bytes left cannot hold, so a damaged count never sizes memory.
    bool List(std::vector<std::int32_t>& values)
    {
        std::int32_t count = 0;
        if (!Int(count) || count < 0 || static_cast<std::size_t>(count) > m_left / 4)
            return false;
        values.resize(static_cast<std::size_t>(count));
        for (std::int32_t& value : values)
            Int(value);
        return true;
    }
    // A count of records of at least minSize bytes each, checked the same way.
    bool Count(std::int32_t& count, std::size_t minSize)
    {
        return Int(count) && count >= 0 && static_cast<std::size_t>(count) <= m_left / minSize;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

} // namespace career_data
