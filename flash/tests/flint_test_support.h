// Support shared by the Flash runtime's tests: the host's file callbacks over
// stdio, a log capture, a temporary folder and a way to run python.
#pragma once

#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/script/flint_action.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace flint_test
{

namespace fs = std::filesystem;

// Tests check what scripts do, not how fast: the scripts' time budget is off
// unless a test sets it (the sanitizer build runs scripts many times slower,
// and the machine may be busy).
inline const bool k_script_time_budget_off = (flint::set_script_time_limit(0), true);

// The host's file callbacks as the game provides them, over stdio.
inline void install_stdio_host_files()
{
    flint::host_file_callbacks callbacks;
    callbacks.open = [](const char* path, const char* mode) -> void* { return std::fopen(path, mode); };
    callbacks.read = [](void* dst, int bytes, void* data) {
        return static_cast<int>(std::fread(dst, 1, static_cast<std::size_t>(bytes), static_cast<FILE*>(data)));
    };
    callbacks.write = [](const void*, int, void*) { return 0; };
    callbacks.seek = [](int position, void* data) { return std::fseek(static_cast<FILE*>(data), position, SEEK_SET); };
    callbacks.seek_to_end = [](void* data) { return std::fseek(static_cast<FILE*>(data), 0, SEEK_END); };
    callbacks.tell = [](const void* data) {
        return static_cast<int>(std::ftell(static_cast<FILE*>(const_cast<void*>(data))));
    };
    callbacks.get_eof = [](void* data) {
        FILE* file = static_cast<FILE*>(data);
        const long here = std::ftell(file);
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, here, SEEK_SET);
        return here >= size;
    };
    callbacks.close = [](void* data) {
        std::fclose(static_cast<FILE*>(data));
        return 0;
    };
    flint::register_host_file_callbacks(callbacks);
}

// Collects what the runtime logs while it lives, and restores the standard
// logger afterwards.
class log_capture
{
public:
    log_capture()
    {
        s_messages().clear();
        flint::register_log_callback([](bool error, const char* message) {
            s_messages().push_back((error ? "E:" : "M:") + std::string(message));
        });
    }
    ~log_capture() { flint::register_log_callback(flint::standard_logger); }
    const std::vector<std::string>& messages() const { return s_messages(); }

private:
    static std::vector<std::string>& s_messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }
};

// A fresh folder under the system's temporary folder, removed afterwards.
class temp_folder_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = fs::temp_directory_path() /
                   ("flint_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                    std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path path(const std::string& name) const { return m_folder / name; }

    // Runs a python script with the folder as its working directory; the SWF
    // writer is importable as swfwriter.
    int run_python(const std::string& script) const
    {
        const fs::path file = m_folder / "script.py";
        std::ofstream(file) << "import sys\nsys.path.insert(0, '" + travik::test::sourceDir() + "/tools/swfwriter')\n" << script;
        const std::string command = "cd '" + m_folder.string() + "' && /usr/bin/python3 script.py";
        return std::system(command.c_str());
    }

    std::string read_text(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_folder;
};

} // namespace flint_test
