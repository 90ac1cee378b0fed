/*
 * Checks which movie URLs become host commands: a name has to be registered, and match in upper
 * and lower case, before the callback hears of it. Callback and known names are set through free
 * functions and outlive a single test, so the fixture installs a recorder before each test and
 * undoes both afterwards. The tests send URLs through dispatch_get_url or call dispatch_fscommand
 * directly, then compare the recorded lines.
 */
#include "flash/player/flint_fscommand.h"
#include "flash/script/flint_environment.h"
#include "root_test_support.h"

namespace flint_test
{
namespace
{

std::vector<std::string>& commands()
{
    // The callback is a plain function without a context argument, so it cannot reach the fixture;
    // this static list is what both share.
    static std::vector<std::string> list;
    return list;
}

void record_command(flint::character* movie, const char* command, const char* arguments)
{
    // Only a non-null movie without a parent is written as "root "; null or a nested clip gives "?
    // ". The command quit with args from the root movie becomes "root quit|args".
    commands().push_back(std::string(movie && !movie->get_parent() ? "root " : "? ") + command + "|" + arguments);
}

class FsCommands : public root_test
{
protected:
    void SetUp() override
    {
        root_test::SetUp();
        commands().clear();
        flint::register_fscommand_callback(record_command);
    }
    void TearDown() override
    {
        flint::register_fscommand_callback(nullptr);
        // Names left over from one test would still be known in the next, and
        // NoCommandIsKnownUntilTheHostNamesIt has to start with none.
        flint::clear_known_fscommands();
        root_test::TearDown();
    }
};

TEST_F(FsCommands, OnlyKnownCommandsReachTheHostAndOtherAddressesStayUnderTheDataFolder)
{
    flint::register_known_fscommand("quit");
    flint::register_known_fscommand("showMenu");
    flint::register_known_fscommand("");
    flint::root* r = make_root("", "m.add(w.define_sprite(3, 1, [w.show_frame()]), "
                                   "w.place_object2(1, 3, name='clip'), w.show_frame())");
    ASSERT_TRUE(r);
    flint::character* clip = r->get_root_movie()->get_display_list()->get_character_by_name("clip");
    ASSERT_TRUE(clip);
    flint::as_environment* env = r->get_root_movie()->get_environment();
    ASSERT_TRUE(env);

    const struct
    {
        const char* url;
        const char* command; // what the host receives, or "" for nothing
        const char* message; // a log line that must appear, or ""
    } cases[] = {
        {"FSCommand:quit", "root quit|args", ""},
        {"FSCommand:showMenu", "root showMenu|args", ""},
        {"FSCommand:QUIT", "", "not a known command"},
        {"FSCommand:", "", "not a known command"},
        {"FSCommand:quit;rm -rf /", "", "not a known command"},
        {"FSCommand:../../bin/sh", "", "not a known command"},
        // not the command prefix: an address to load, refused outside the folder
        {"fscommand:quit", "", "refused to load"},
        {"/bin/sh", "", "refused to load"},
        {"../../etc/passwd", "", "refused to load"},
    };
    for (const auto& c : cases)
    {
        log_capture log;
        commands().clear();
        // The target is the clip, yet accepted commands are expected as "root": the callback gets
        // the movie of the environment, not the load target.
        flint::dispatch_get_url(env, c.url, flint::as_value(clip), "args");
        EXPECT_EQ(commands(), *c.command ? std::vector<std::string>({c.command}) : std::vector<std::string>())
            << c.url;
        if (*c.message)
            EXPECT_EQ(count_messages(log, c.message), 1) << c.url;
    }
    // The refused loads left the target clip in place.
    EXPECT_EQ(r->get_root_movie()->get_display_list()->get_character_by_name("clip"), clip);

    // A known command without a host callback goes nowhere.
    flint::register_fscommand_callback(nullptr);
    EXPECT_FALSE(flint::dispatch_fscommand(clip, "quit", "x"));
    EXPECT_TRUE(commands().empty());
}

TEST_F(FsCommands, NoCommandIsKnownUntilTheHostNamesIt)
{
    EXPECT_FALSE(flint::is_known_fscommand("quit"));
    EXPECT_FALSE(flint::dispatch_fscommand(nullptr, "quit", ""));
    flint::register_known_fscommand("quit");
    // Null arguments have to reach record_command as empty text, because it appends the pointer to
    // a string.
    EXPECT_TRUE(flint::dispatch_fscommand(nullptr, "quit", nullptr));
    EXPECT_EQ(commands(), std::vector<std::string>({"? quit|"}));
    flint::clear_known_fscommands();
    EXPECT_FALSE(flint::is_known_fscommand("quit"));
}

} // namespace
} // namespace flint_test
