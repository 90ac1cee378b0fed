// Matrix, Point, Color, ColorTransform, Transform, AsBroadcaster, the flash
// package and the Sound and Net stubs as scripts use them, on byte code from
// the SWF writer. Matrix products and inverses are numpy's (float64, within
// float precision); the other values are worked by hand from the rules.
#include "builtin_test_support.h"

#include "flash/player/flint_broadcaster.h"
#include "flash/player/flint_transform.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

using geometry_test = builtin_test;

// Python: var = new flash.geom.Matrix(args) (python literals, in argument order).
std::string new_matrix(const std::string& var, const std::vector<std::string>& args)
{
    // The constructor's arguments must lie last first on the stack, hence the reverse walk.
    // new_matrix("m", {"2"}) pushes 'm', 2, 1: the name at the bottom for set_var, then the
    // argument and the count. The text starts with "w.Asm()", seven characters, which callers
    // remove with substr(7) to append it to a program already begun.
    std::string pushed;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        pushed += ", " + *it;
    return "w.Asm().push('" + var + "'" + pushed + ", " + std::to_string(args.size()) +
           ").push('flash').op('get_var').push('geom').op('get_member').push('Matrix').op('new_method', 'set_var')";
}

// Python: var.method(a variable's value).
std::string call_var_with(const std::string& var, const std::string& method, const std::string& arg_var)
{
    // For arguments that are objects and so have no Python literal; the value is read from the
    // variable when the program runs. The count is fixed at one.
    return ".push('" + arg_var + "').op('get_var').push(1).push('" + var + "').op('get_var').push('" + method +
           "').op('call_method')";
}

// Python: var.method(args).
std::string call_var(const std::string& var, const std::string& method, const std::string& args, int count)
{
    // args is written last first, so translate(7, -3) is passed as "-3, 7". The result stays on
    // the stack, and callers that don't want it add a pop.
    return push_args(args, count) + ".push('" + var + "').op('get_var').push('" + method + "').op('call_method')";
}

// cells lists six values row by row, which is not the constructor's order. Matrix(1, 2, 3, 4, 5,
// 6) is stored as rows 1, 2, 5 and 3, 4, 6, with the translation last in each row.
void expect_cells(const as_value& v, const std::vector<double>& cells, const std::string& what)
{
    const as_matrix* m = cast_to<as_matrix>(v.to_object());
    // In a helper, ASSERT returns from the helper alone; the calling test goes on with its next
    // matrix.
    ASSERT_TRUE(m) << what;
    const double got[6] = {m->m_matrix.m_[0][0], m->m_matrix.m_[0][1], m->m_matrix.m_[0][2],
                           m->m_matrix.m_[1][0], m->m_matrix.m_[1][1], m->m_matrix.m_[1][2]};
    // The tolerance grows with the value because the results have float precision: a zero cell may
    // be off by 0.0001, a cell of 264 by about 0.026.
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(got[k], cells[k], 1e-4 * (1 + std::abs(cells[k]))) << what << " cell " << k;
}

TEST_F(geometry_test, matrices_against_numpy_and_the_worked_cases)
{
    // As rows, a is 1.5, -0.25, 120 and 0.75, 2, -40. Its determinant is 3 + 0.1875 = 3.1875, so
    // it can be inverted.
    const std::vector<std::string> a = {"1.5", "-0.25", "0.75", "2", "120", "-40"};
    const std::vector<std::string> b = {"0.5", "1", "-1", "0.25", "10", "30"};
    // Each program ends by pushing its matrix and pops the results of the calls before it. The
    // products in the comments multiply from the left, so a later call acts on the outcome of the
    // earlier ones: translate(7, -3) comes first, then rotate(0.5), then scale(2, -3).
    const auto stacks = run_programs({
        new_matrix("m", {}) + ".push('m').op('get_var')",
        new_matrix("m", {"2"}) + ".push('m').op('get_var')",
        // numpy: B @ A
        new_matrix("m", a) + new_matrix("n", b).substr(7) + call_var_with("m", "concat", "n") +
            ".op('pop').push('m').op('get_var')",
        // numpy: inv(A)
        new_matrix("m", a) + call_var("m", "invert", "", 0) + ".op('pop').push('m').op('get_var')",
        // numpy: S(2, -3) @ R(0.5) @ T(7, -3) @ A
        new_matrix("m", a) + call_var("m", "translate", "-3, 7", 2) + ".op('pop')" +
            call_var("m", "rotate", "0.5", 1) + ".op('pop')" + call_var("m", "scale", "-3, 2", 2) +
            ".op('pop').push('m').op('get_var')",
        new_matrix("m", {}) + call_var("m", "translate", "0, 10", 2) + ".op('pop')" +
            call_var("m", "scale", "2, 2", 2) + ".op('pop').push('m').op('get_var')",
        new_matrix("m", {"2", "0", "0", "2", "10", "20"}) + call_var("m", "invert", "", 0) +
            ".op('pop').push('m').op('get_var')",
        new_matrix("m", {"0", "0", "0", "0", "3", "4"}) + call_var("m", "invert", "", 0) +
            ".op('pop').push('m').op('get_var')",
        // clone is a copy: changing it leaves m.
        new_matrix("m", {"1", "2", "3", "4", "5", "6"}) + ".push('c')" + call_var("m", "clone", "", 0) +
            ".op('set_var')" + call_var("c", "invert", "", 0) + ".op('pop').push('m').op('get_var')",
    });
    ASSERT_EQ(stacks.size(), 9u);
    // Exactly one value per program, because the checks below read index 0. A missing pop would
    // fail here and not as a puzzling wrong cell.
    for (const auto& s : stacks)
        ASSERT_EQ(s.size(), 1u);
    expect_cells(stacks[0][0], {1, 0, 0, 0, 1, 0}, "identity");
    // With a single argument the first cell is set and the other cells keep their identity values.
    expect_cells(stacks[1][0], {2, 0, 0, 0, 1, 0}, "one argument");
    // The argument is applied after the matrix itself. The first cell is 0.5 x 1.5 + 1 x 0.75 =
    // 1.5, and the first translation is 0.5 x 120 + 1 x -40 + 10 = 30. The other order would give
    // different cells.
    expect_cells(stacks[2][0], {1.5, 1.875, 30.0, -1.3125, 0.75, -100.0}, "concat");
    expect_cells(stacks[3][0],
                 {0.6274509803921569, 0.0784313725490196, -72.15686274509804, -0.23529411764705882,
                  0.47058823529411764, 47.05882352941177},
                 "invert");
    expect_cells(stacks[4][0],
                 {1.9136093777648138, -2.3564934353619984, 264.1365670401161, -4.131975687972252,
                  -4.9059262173890845, -69.45297972434327},
                 "translate, rotate, scale");
    // Scaling also scales the translation made before it, so 10 becomes 20. With the calls the
    // other way round it would stay 10.
    expect_cells(stacks[5][0], {2, 0, 20, 0, 2, 0}, "translate then scale");
    // Undoing a doubling and a move by (10, 20) halves and moves by -10 / 2 = -5 and -20 / 2 =
    // -10.
    expect_cells(stacks[6][0], {0.5, 0, -5, 0, 0.5, -10}, "invert by hand");
    // The determinant is 0 and no inverse exists. The result is then the identity with the
    // translation negated, so (3, 4) becomes (-3, -4).
    expect_cells(stacks[7][0], {1, 0, -3, 0, 1, -4}, "singular");
    // c was inverted after the copy. Had clone shared the cells, m would hold the inverse here.
    expect_cells(stacks[8][0], {1, 2, 5, 3, 4, 6}, "clone");
}

TEST_F(geometry_test, points_and_transform_point)
{
    // push('p', 4, 3, 2) names the variable, gives y before x and ends with the count, so it makes
    // Point(3, 4), whose length is 5. Each program makes its points anew, as normalize changes the
    // point it is called on.
    const auto got = run_described({
        "w.Asm().push('p', 4, 3, 2).push('flash').op('get_var').push('geom').op('get_member').push('Point').op('new_method', 'set_var')"
        ".push('p').op('get_var').push('length').op('get_member')"
        ".push('p').op('get_var').push('X').op('get_member')",
        "w.Asm().push('p', 3, 1).push('flash').op('get_var').push('geom').op('get_member').push('Point').op('new_method', 'set_var')"
        ".push('p').op('get_var').push('x').op('get_member')",
        "w.Asm().push('p', 4, 3, 2).push('flash').op('get_var').push('geom').op('get_member').push('Point').op('new_method', 'set_var')" + call_var("p", "normalize", "10", 1) +
            ".op('pop').push('p').op('get_var').push('x').op('get_member')"
            ".push('p').op('get_var').push('y').op('get_member')",
        "w.Asm().push('p', 4, 3, 2).push('flash').op('get_var').push('geom').op('get_member').push('Point').op('new_method', 'set_var')" + call_var("p", "normalize", "0", 1) +
            ".op('pop').push('p').op('get_var').push('x').op('get_member')",
        // Writing "length" stores a member that reads never see.
        "w.Asm().push('p', 4, 3, 2).push('flash').op('get_var').push('geom').op('get_member').push('Point').op('new_method', 'set_var')"
        ".push('p').op('get_var').push('length', 1).op('set_member')"
        ".push('p').op('get_var').push('length').op('get_member')",
        "w.Asm().push('p', 4, 3, 2).push('flash').op('get_var').push('geom').op('get_member').push('Point').op('new_method', 'set_var').push('q', 1, 1, 2).push('flash').op('get_var').push('geom').op('get_member').push('Point')"
        ".op('new_method', 'set_var')" +
            call_var_with("p", "add", "q") + ".push('y').op('get_member')" + call_var_with("p", "subtract", "q") +
            ".push('x').op('get_member')" + call_var("p", "add", "5", 1) + ".op('type_of')",
        // (1, 0.5, 0, 1, 0, 0) maps (0, 2) to (1, 2); a number is no Point.
        new_matrix("m", {"1", "0.5", "0", "1", "0", "0"}) + ".push('p', 2, 0, 2).push('flash').op('get_var').push('geom').op('get_member').push('Point').op('new_method', 'set_var')" +
            call_var_with("m", "transformPoint", "p") +
            ".op('dup').push('x').op('get_member').op('swap').push('y').op('get_member')" +
            call_var("m", "transformPoint", "5", 1) + ".op('type_of')",
    });
    ASSERT_EQ(got.size(), 7u);
    // The member is asked for as 'X' and still finds x, so names are matched without regard to
    // case.
    EXPECT_EQ(got[0], "number:5, number:3");
    // A single argument is not used as x: Point(3) has x at 0.
    EXPECT_EQ(got[1], "number:0");
    // normalize(10) scales (3, 4) by 10 / 5 = 2.
    EXPECT_EQ(got[2], "number:6, number:8");
    // A length of 0 leaves the point as it was and does not shrink it to the origin.
    EXPECT_EQ(got[3], "number:3");
    EXPECT_EQ(got[4], "number:5");
    // (3, 4) + (1, 1) has y = 5, and (3, 4) - (1, 1) has x = 2. Adding a number gives undefined.
    EXPECT_EQ(got[5], "number:5, number:2, string:undefined");
    // x is 1 x 0 + 0.5 x 2 = 1 and y is 0 x 0 + 1 x 2 = 2, which also fixes the second constructor
    // argument as the share of y that goes into x.
    EXPECT_EQ(got[6], "number:1, number:2, string:undefined");
}

// Python: c = new Color(this) on the program's clip.
const char* const k_new_color = "w.Asm().push('c').push('this').op('get_var').push(1, 'Color').op('swfnew', 'set_var')";

// getRGB packs the three channels into one number, so the expected values are easiest to read in
// hex. The members ending in a and b are two scales for one multiplier: 50 for ra is 0.5, and 51
// for gb is 51 / 255 = 0.2.
TEST_F(geometry_test, colors_on_the_clip)
{
    // 128, 0 and 255: 0x8000FF = 8388863.
    const auto got = run_described({
        std::string(k_new_color) + call_var("c", "setRGB", "8388863", 1) + ".op('pop')" +
            call_var("c", "getRGB", "", 0),
        std::string(k_new_color) + ".push('t')" + call_var("c", "getTransform", "", 0) + ".op('set_var')" +
            ".push('t').op('get_var').push('ra').op('get_member').push('t').op('get_var').push('rb')"
            ".op('get_member').push('t').op('get_var').push('ab').op('get_member')",
        // setTransform({ra: 50}) after setRGB(0): red halves the saved 1, the
        // others come back to 1.
        std::string(k_new_color) + call_var("c", "setRGB", "0", 1) + ".op('pop')" +
            ".push('ra', 50, 1).op('decl_obj').push(1)" + ".push('c').op('get_var').push('setTransform')"
            ".op('call_method', 'pop')" + call_var("c", "getRGB", "", 0),
        // {gb: 51} gives 0.2; with ga as well, ga wins.
        std::string(k_new_color) + ".push('gb', 51, 1).op('decl_obj').push(1)" +
            ".push('c').op('get_var').push('setTransform').op('call_method', 'pop')" +
            call_var("c", "getRGB", "", 0) + ".push('gb', 51, 'ga', 50, 2).op('decl_obj').push(1)" +
            ".push('c').op('get_var').push('setTransform').op('call_method', 'pop')" +
            call_var("c", "getRGB", "", 0),
        // A multiplier of 2 reads back as 254.
        std::string(k_new_color) + ".push('rb', 510, 1).op('decl_obj').push(1)" +
            ".push('c').op('get_var').push('setTransform').op('call_method', 'pop')" +
            call_var("c", "getRGB", "", 0),
        "w.Asm().push(5, 1, 'Color').op('swfnew', 'type_of')",
    });
    ASSERT_EQ(got.size(), 6u);
    // A colour set with setRGB comes back unchanged.
    EXPECT_EQ(got[0], "number:8388863");
    // An untouched multiplier of 1 reads as 100 through ra and as 255 through rb and ab.
    EXPECT_EQ(got[1], "number:100, number:255, number:255");
    // red ceil(127.5) = 128: 0x80FFFF.
    EXPECT_EQ(got[2], "number:8454143");
    // green 0.2 x 255 = 51: 0xFF33FF; then 0.5: ceil(127.5) = 128, 0xFF80FF.
    EXPECT_EQ(got[3], "number:16724991, number:16744703");
    // 254 * 65536 + 255 * 256 + 255
    EXPECT_EQ(got[4], "number:16711679");
    // The target passed is a number and not a clip, so no colour object is made, and swfnew leaves
    // undefined.
    EXPECT_EQ(got[5], "string:undefined");
}

// A colour must not keep its clip alive, and must still answer once the clip is gone. The
// constructor is called from C++ so that the test controls each reference to the clip.
TEST_F(geometry_test, a_color_of_a_removed_clip_answers_undefined)
{
    smart_ptr<sprite_instance> clip = new sprite_instance(player(), nullptr, nullptr, nullptr, -1);
    as_environment env(player());
    // The constructor reads its argument from the environment's stack, so the clip is pushed first
    // and its position passed as the index of the first argument.
    env.push(as_value(clip.get_ptr()));
    as_value color_value;
    as_global_color_ctor(fn_call(&color_value, nullptr, &env, 1, env.get_top_index()));
    // Takes the argument off the stack again, so that this entry no longer refers to the clip when
    // it is meant to be freed.
    env.drop(1);
    smart_ptr<as_object> color = color_value.to_object();
    ASSERT_TRUE(cast_to<as_color>(color.get_ptr()));
    // Watches the clip without owning it. It has to be made while the clip still exists, before
    // the line that releases it.
    weak_ptr<sprite_instance> gone(clip.get_ptr());
    clip = nullptr;
    // The player's heap holds every script object until a collection.
    player()->set_as_garbage();
    player()->clear_garbage();
    // Proves that the clip is really gone. If anything still held it, the check of getRGB below
    // would say nothing about a removed clip.
    ASSERT_FALSE(gone.get_ptr());
    as_value method;
    ASSERT_TRUE(color->get_member("getRGB", &method));
    as_value result;
    call_method(method, &env, as_value(color.get_ptr()), 0, env.get_top_index(), &result, "getRGB");
    // The method is still found on the colour object and can be called, but with no clip left it
    // gives undefined and not a number such as 0.
    EXPECT_TRUE(result.is_undefined());
}

TEST_F(geometry_test, color_transforms_and_transforms)
{
    // The comma before a closing bracket is plain Python and adds no value. The last number in
    // each constructor push is the argument count: 1, 9 and 0 in the first three programs.
    const auto got = run_described({
        "w.Asm().push('t', 0.5, 1, ).push('flash').op('get_var').push('geom').op('get_member').push('ColorTransform').op('new_method', 'set_var')"
        ".push('t').op('get_var').push('redMultiplier').op('get_member')"
        ".push('t').op('get_var').push('GREENmultiplier').op('get_member')",
        "w.Asm().push('t', 9, 8, 7, 6, 5, 4, 3, 2, 1, 9, ).push('flash').op('get_var').push('geom').op('get_member').push('ColorTransform').op('new_method', 'set_var')"
        ".push('t').op('get_var').push('alphaOffset').op('get_member')"
        ".push('t').op('get_var').push('blueMultiplier').op('get_member')",
        // rgb = 0x102030: offsets 16, 32, 48, 255, multipliers 0.
        "w.Asm().push('t', 0, ).push('flash').op('get_var').push('geom').op('get_member').push('ColorTransform').op('new_method', 'set_var')"
        ".push('t').op('get_var').push('rgb', 1056816).op('set_member')"
        ".push('t').op('get_var').push('redOffset').op('get_member')"
        ".push('t').op('get_var').push('greenOffset').op('get_member')"
        ".push('t').op('get_var').push('blueOffset').op('get_member')"
        ".push('t').op('get_var').push('alphaOffset').op('get_member')"
        ".push('t').op('get_var').push('redMultiplier').op('get_member')"
        ".push('t').op('get_var').push('rgb').op('get_member', 'type_of')",
        // A Matrix given to the clip's transform moves the clip; a number
        // changes nothing.
        "w.Asm().push('tr').push('this').op('get_var').push('transform').op('get_member').op('set_var')" +
            new_matrix("m", {"1", "0", "0", "1", "200", "400"}).substr(7) +
            ".push('tr').op('get_var').push('matrix').push('m').op('get_var').op('set_member')"
            ".push('tr').op('get_var').push('matrix', 5).op('set_member')"
            ".push('this').op('get_var').push('_x').op('get_member')"
            ".push('this').op('get_var').push(1).push('flash').op('get_var').push('geom').op('get_member').push('Transform').op('new_method', 'type_of')"
            ".push(2, 1, 2).push('flash').op('get_var').push('geom').op('get_member').push('Transform').op('new_method', 'type_of')",
    });
    ASSERT_EQ(got.size(), 4u);
    // Just the first argument is given, so red takes 0.5 and green keeps the default 1. The odd
    // spelling of the second name shows that case is ignored.
    EXPECT_EQ(got[0], "number:0.5, number:1");
    // Nine arguments, 1 to 9 in call order, are more than the eight values the object holds. None
    // is used: alphaOffset would be 8 and blueMultiplier 3, but both read as the defaults 0 and 1.
    EXPECT_EQ(got[1], "number:0, number:1");
    // 1056816 is 0x102030, or 16, 32 and 48. Setting rgb also zeroes the multipliers, so the
    // offsets alone make the colour. Reading rgb back gives undefined.
    EXPECT_EQ(got[2], "number:16, number:32, number:48, number:255, number:0, string:undefined");
    // 200 twips are 10 pixels; a constructor that makes nothing gives null
    // through new.
    EXPECT_EQ(got[3], "number:10, string:object, string:null");
}

// Checks that a transform follows later changes of the parent and does not keep the colour found
// at the first read.
TEST_F(geometry_test, the_transform_reads_world_colour_again_each_time)
{
    smart_ptr<sprite_instance> parent = new sprite_instance(player(), nullptr, nullptr, nullptr, -1);
    smart_ptr<sprite_instance> child = parent->add_empty_movieclip("child", 1);
    ASSERT_TRUE(child.get_ptr());
    smart_ptr<as_transform> transform = new as_transform(player(), child.get_ptr());
    as_value first, second;
    // This first read happens before the parent changes. It gives the transform a value it could
    // wrongly hold on to.
    ASSERT_TRUE(transform->get_member("concatenatedColorTransform", &first));
    cxform half;
    // One cell is changed, and on the parent alone. The child's own colour stays as it was, so a
    // different result can come just from combining the two.
    half.m_[0][0] = 0.5f;
    parent->set_cxform(half);
    ASSERT_TRUE(transform->get_member("concatenatedColorTransform", &second));
    // Both reads return the same object, brought up to date in place. A script that keeps the
    // first result therefore sees the new colour too.
    EXPECT_EQ(first.to_object(), second.to_object());
    const as_color_transform* cx = cast_to<as_color_transform>(second.to_object());
    ASSERT_TRUE(cx);
    // The parent's 0.5 times the child's untouched 1.
    EXPECT_FLOAT_EQ(cx->m_cxform.m_[0][0], 0.5f);
}

TEST_F(geometry_test, flash_package_and_the_sound_and_net_stubs)
{
    log_capture capture;
    // The arguments of connect and setVolume are checked through both results and log lines, so
    // each bad call appears here once, next to a good one.
    const auto got = run_described({
        "w.Asm().push('flash').op('get_var').push('Events').op('get_member').push('MouseEvent').op('get_member')"
        ".push('CLICK').op('get_member')",
        "w.Asm().push('n', 0, 'NetConnection').op('swfnew', 'set_var')"
        ".push(None, 1).push('n').op('get_var').push('connect').op('call_method')"
        ".push('x', 1).push('n').op('get_var').push('connect').op('call_method')"
        ".push(0).push('n').op('get_var').push('connect').op('call_method')"
        ".push(0, 'NetStream').op('swfnew', 'type_of')",
        // Without a sound handler nothing sounds; position reads undefined.
        "w.Asm().push('s', 0, 'Sound').op('swfnew', 'set_var')"
        ".push(50, 1).push('s').op('get_var').push('setVolume').op('call_method', 'pop')"
        ".push(0).push('s').op('get_var').push('setVolume').op('call_method', 'pop')"
        ".push(0).push('s').op('get_var').push('start').op('call_method', 'pop')"
        ".push('s').op('get_var').push('position').op('get_member', 'type_of')",
    });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "string:click");
    // connect accepts null alone: a string gives false, and so does a call without arguments. new
    // NetStream makes no object and leaves undefined.
    EXPECT_EQ(got[1], "boolean:true, boolean:false, boolean:false, string:undefined");
    EXPECT_EQ(got[2], "string:undefined");
    int netstream = 0, volume = 0;
    for (const std::string& m : capture.messages())
    {
        // A comparison counts as 0 or 1, so the sums are the numbers of matching messages. Exact
        // counts are needed: setVolume(50) must stay silent while the call without an argument
        // logs once.
        netstream += m == "E:video requires FFMPEG library\n";
        volume += m == "E:set volume of sound needs one argument\n";
    }
    EXPECT_EQ(netstream, 1);
    EXPECT_EQ(volume, 1);

    // "flash" holds exactly geom and Events, both hidden from for..in.
    as_value flash;
    ASSERT_TRUE(player()->get_global()->get_member("flash", &flash));
    // Counted through members() from C++, since a script's for..in would skip both hidden members
    // and find none.
    int members = 0;
    for (auto it = flash.to_object()->members().begin(); it != flash.to_object()->members().end(); ++it)
        ++members;
    EXPECT_EQ(members, 2);
}

} // namespace
