#pragma once

#include "engine/core/ILogger.h"
#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"

#include <boost/intrusive_ptr.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace travik::io::test
{

namespace fs = std::filesystem;

using FilePtr = boost::intrusive_ptr<IReadFile>;

// Takes over the reference the engine handed out.
template <class T> boost::intrusive_ptr<T> adopt(T* object)
{
    return boost::intrusive_ptr<T>(object, false);
}

// A fresh folder under the system's temporary folder, removed with the
// fixture. The process's current folder is put back as well, since the file
// system changes it.
class TempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_startFolder = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "nl-io-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }

    void TearDown() override
    {
        fs::current_path(m_startFolder);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path path(const std::string& relative) const { return m_root / relative; }

    // Writes the bytes into a file below the folder, making its folders.
    fs::path writeFile(const std::string& relative, const std::string& bytes) const
    {
        const fs::path file = path(relative);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    static std::string readFile(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_root;

private:
    fs::path m_startFolder;
};

// Runs the data packing tool that prepares stored data files; true on success.
inline bool runDatapack(const std::vector<std::string>& arguments)
{
    std::string command = NL_BINARY_DIR "/tools/datapack/datapack";
    for (const std::string& argument : arguments)
    {
        command += " '" + argument + "'";
    }
    return std::system(command.c_str()) == 0;
}

// Keeps the messages given to it while it is the engine's logger.
class CCapturingLogger : public ILogger
{
public:
    CCapturingLogger() { os::Printer::Logger.store(this); }
    ~CCapturingLogger() override { os::Printer::Logger.store(nullptr); }

    ELOG_LEVEL getLogLevel() const override { return ELL_INFORMATION; }
    void setLogLevel(ELOG_LEVEL) override {}
    void log(const char* text, ELOG_LEVEL) override { messages.push_back(text); }
    void log(const char* text, const char* hint, ELOG_LEVEL) override
    {
        messages.push_back(std::string(text) + ": " + hint);
    }
    void log(const wchar_t*, const wchar_t*, ELOG_LEVEL) override {}
    void log(const wchar_t*, ELOG_LEVEL) override {}
    void vlogf(ELOG_LEVEL, const char* format, va_list) override { messages.push_back(format); }

    std::vector<std::string> messages;
};

} // namespace travik::io::test
