#pragma once

#include "IoTestSupport.h"
#include "engine/io/CReadFile.h"
#include "engine/io/IReadFile.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace travik::io::test
{

// Everything from the file's position to its end, read in small chunks so that
// short reads are exercised too.
inline std::string readAll(IReadFile* file)
{
    std::string bytes;
    char buffer[777];
    for (std::int32_t got = 0; (got = file->read(buffer, sizeof(buffer))) > 0;)
    {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Bytes that deflate neither well nor badly: a noisy run and a repeated one.
inline std::string sampleBytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(i % 3 == 0 ? seed >> 24 : 'a' + i % 7);
    }
    return bytes;
}

// Archives are made in the test folder by tools that have nothing to do with
// the readers: python's zipfile and struct, and Info-ZIP's zip.
class ArchiveTest : public TempFolderTest
{
protected:
    // Runs the shell command inside the test folder; true when it succeeded.
    bool run(const std::string& command) const
    {
        return std::system(("cd '" + m_root.string() + "' && " + command).c_str()) == 0;
    }

    bool runPython(const std::string& script) const
    {
        writeFile("make.py", script);
        return run("/usr/bin/python3 make.py");
    }

    FilePtr openDisk(const std::string& relative) const
    {
        return adopt(createReadFile(path(relative).c_str()));
    }
};

} // namespace travik::io::test
