/*
 * Gives the I/O tests their shared aliases and a way to run the datapack tool from the binary
 * directory.
 */
#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/io/IReadFile.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace travik::io::test
{

namespace fs = std::filesystem;

using FilePtr = boost::intrusive_ptr<IReadFile>;

using travik::adopt;
using travik::test::TempFolderTest;

// Runs the data packing tool that prepares stored data files; true on success.
inline bool runDatapack(const std::vector<std::string>& arguments)
{
    std::string command = travik::test::binaryDir() + "/tools/datapack/datapack";
    for (const std::string& argument : arguments)
    {
        // The single quotes keep an argument with spaces in one piece for the shell, so an
        // argument must not contain a single quote itself.
        command += " '" + argument + "'";
    }
    return std::system(command.c_str()) == 0;
}

} // namespace travik::io::test
