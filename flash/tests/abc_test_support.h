// Support for the ActionScript 3 tests: blocks written by the python block
// writer (tools/swfwriter/abcwriter.py) in a temporary folder, read into an
// abc_def over a player with the built-in tables filled.
#pragma once

#include "flash/script/abc/flint_abc.h"
#include "flash/script/abc/flint_avm2.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"
#include "flint_test_support.h"

#include <string>
#include <vector>

namespace flint_test
{

class abc_test : public temp_folder_test
{
protected:
    void SetUp() override
    {
        temp_folder_test::SetUp();
        flint::standard_method_map_init();
        m_player = new flint::player();
    }
    void TearDown() override
    {
        m_player = nullptr;
        flint::clear_standard_method_map();
        flint::clear_standard_property_map();
        temp_folder_test::TearDown();
    }

    // Runs the script with `w` the writer module and `a` a fresh block, and
    // returns the block's bytes.
    std::vector<std::uint8_t> write(const std::string& script)
    {
        const int rc = run_python("import abcwriter as w\na = w.Abc()\n" + script +
                                  "\nopen('block.abc', 'wb').write(a.bytes())\n");
        EXPECT_EQ(rc, 0);
        const std::string data = read_text("block.abc");
        return std::vector<std::uint8_t>(data.begin(), data.end());
    }

    flint::smart_ptr<flint::abc_def> read(const std::vector<std::uint8_t>& bytes, bool expect_whole = true)
    {
        flint::smart_ptr<flint::abc_def> block = new flint::abc_def(m_player.get_ptr());
        EXPECT_EQ(block->read(bytes.data(), static_cast<int>(bytes.size())), expect_whole);
        return block;
    }

    flint::smart_ptr<flint::abc_def> load(const std::string& script, bool expect_whole = true)
    {
        return read(write(script), expect_whole);
    }

    static std::string str(const flint::abc_def* block, int index)
    {
        const flint::rt_string* text = block->get_string(index);
        return text ? text->c_str() : "<none>";
    }

    flint::smart_ptr<flint::player> m_player;
};

} // namespace flint_test
