// The game's movie handle: lifecycle, finding characters and changing them.
#include "fx_test_support.h"

#include <cmath>
#include <unistd.h>

using namespace flint_test;
using flint::character;

namespace
{

class game_movie_test : public fx_test
{
};

TEST_F(game_movie_test, LoadsMovieAndCallsScripts)
{
    write_menu("menu.swf");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    EXPECT_EQ(fx.GetContext(), fx.GetFlashRoot());
    fx.Update(0, false);
    character* a = fx.Find("btn_a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->is(flint::AS_SPRITE));
    const flint::as_value args[3] = {flint::as_value(1), flint::as_value(2), flint::as_value("x")};
    EXPECT_TRUE(fx.InvokeASCallback("_root", "onReceiveKeyState", args, 3));
    EXPECT_EQ(root_log(fx), "onReceiveKeyState(1,2,x) ");
}

} // namespace
