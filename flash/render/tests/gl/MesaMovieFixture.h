/*
 * Builds and takes down the surroundings of a movie test. The GL context lives for a whole suite,
 * while folder, file system, driver and databases are made anew for each test. SetUp first has the
 * Python scripts write their files, then creates the objects in the order they depend on each
 * other and registers the runtime's tables; TearDown clears the tables and releases the objects in
 * reverse.
 */
#pragma once

// What the render handler's Mesa tests share: an off-screen context of the
// movie's size for the suite, and per test a fresh folder with the
// blend-mode effects (and whatever a reference script writes), the engine's
// file system, GL driver and asset databases, the runtime's tag loaders and
// built-ins, and movies read through stdio.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "flash/base/rt_file.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_standard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace flint::test
{

// A file that cannot be opened gives an empty vector, so callers should check the size before they
// index into it.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void use_stdio_file_callbacks()
{
    host_file_callbacks callbacks;
    callbacks.open = [](const char* path, const char* mode) -> void* { return std::fopen(path, mode); };
    callbacks.read = [](void* dst, int bytes, void* data) {
        // With an element size of 1, fread's result is the number of bytes read.
        return static_cast<int>(std::fread(dst, 1, static_cast<std::size_t>(bytes), static_cast<FILE*>(data)));
    };
    // Movies are only read here, so a write stores nothing and reports 0.
    callbacks.write = [](const void*, int, void*) { return 0; };
    callbacks.seek = [](int position, void* data) { return std::fseek(static_cast<FILE*>(data), position, SEEK_SET); };
    callbacks.seek_to_end = [](void* data) { return std::fseek(static_cast<FILE*>(data), 0, SEEK_END); };
    callbacks.tell = [](const void* data) {
        return static_cast<int>(std::ftell(static_cast<FILE*>(const_cast<void*>(data))));
    };
    // Compares positions because feof turns true only after a read has gone past the end: at byte
    // 100 of 100 this already reports the end. The old position is put back before returning.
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
    register_host_file_callbacks(callbacks);
}

// Width and height are the movie's frame in pixels; the reference script
// (tests/gl/ beside this header, or none) writes its files into the folder.
template <int Width, int Height> class mesa_movie_test : public travik::test::TempFolderTest
{
protected:
    // The pointer is kept, not the text, so the name must outlive the fixture, as a string literal
    // does.
    explicit mesa_movie_test(const char* referenceScript) : m_referenceScript(referenceScript) {}

    static void SetUpTestSuite() { s_gl = std::make_unique<travik::test::COffscreenGL>(Width, Height); }
    static void TearDownTestSuite() { s_gl.reset(); }

    void SetUp() override
    {
        // Must come first: the commands below write into m_root.
        TempFolderTest::SetUp();
        ASSERT_TRUE(s_gl->valid()) << s_gl->failure();
        // The quote opened here is closed after each script's name, which keeps a path with spaces
        // in one piece for the shell.
        const std::string python = "/usr/bin/python3 '" + travik::test::sourceDir();
        std::string make = python + "/tools/bdaegen/flinteffects.py' '" + m_root.string() + "'";
        // The reference script runs only if the effects were written, and a failure of either
        // makes the exit status below nonzero.
        if (m_referenceScript != nullptr)
            make += " && " + python + "/flash/render/tests/gl/" + m_referenceScript + "' '" + m_root.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        m_files = travik::adopt(new travik::io::CFileSystem);
        // From here on, relative names given to this file system are looked up in the test's
        // folder.
        ASSERT_TRUE(m_files->changeWorkingDirectoryTo(m_root.c_str()));
        travik::video::SDriverParameters parameters;
        parameters.WindowSize = {Width, Height};
        parameters.FileSystem = m_files.get();
        m_driver = travik::adopt(travik::video::createOpenGLES2Driver(nullptr, parameters));
        ASSERT_NE(m_driver, nullptr);
        m_databases =
            travik::adopt(new travik::collada::CResFileManager(m_files.get(), m_driver->getTextureManager()));
        use_stdio_file_callbacks();
        ensure_loaders_registered();
        standard_method_map_init();
        register_display_factories();
    }

    void TearDown() override
    {
        // The tests' handlers are local to the test body and gone by now, also when a failed
        // ASSERT left it early, so the global pointer must not keep one.
        set_render_handler(nullptr);
        clear_standard_method_map();
        clear_standard_property_map();
        // The databases were built on the file system and the driver's texture manager, and the
        // driver on the file system, so they are released in that order.
        m_databases = nullptr;
        m_driver = nullptr;
        m_files = nullptr;
        TempFolderTest::TearDown();
    }

    // Each pair of Width and Height has its own context variable; fixtures of equal size share it,
    // one suite after the other.
    static inline std::unique_ptr<travik::test::COffscreenGL> s_gl;
    boost::intrusive_ptr<travik::io::CFileSystem> m_files;
    boost::intrusive_ptr<travik::video::IVideoDriver> m_driver;
    boost::intrusive_ptr<travik::collada::CResFileManager> m_databases;

private:
    const char* m_referenceScript;
};

} // namespace flint::test
