// Script values: conversions, loose equality, type names, assignment and
// properties.
#include "flash/tests/flint_test_support.h"
#include "flash/tests/script_test_support.h"

#include <cinttypes>
#include <cmath>
#include <limits>
#include <sstream>

using namespace flint;
using flint_test::script_test;

namespace
{

class value_text_test : public flint_test::temp_folder_test
{
};

// Number to text against python's '%.14g' (the C library's rule), NaN being
// the one text of our own.
TEST_F(value_text_test, NumbersFormatLikePythonPercentG14)
{
    struct sample
    {
        const char* python;
        double value;
    };
    const sample samples[] = {
        {"1e21", 1e21},
        {"0.1 + 0.2", 0.1 + 0.2},
        {"-0.0", -0.0},
        {"1.0 / 3", 1.0 / 3},
        {"1.2345678901234568e17", 1.2345678901234568e17},
        {"0.1", 0.1},
        {"123456789012345678.0", 123456789012345678.0},
        {"5e-324", 5e-324},
        {"-2.5", -2.5},
        {"float('inf')", std::numeric_limits<double>::infinity()},
        {"-float('inf')", -std::numeric_limits<double>::infinity()},
        {"1e-5", 1e-5},
        {"100000000000000.0", 100000000000000.0},
    };
    std::string script = "with open('expected.txt', 'w') as out:\n";
    for (const sample& s : samples)
        script += std::string("    out.write('%.14g\\n' % (") + s.python + "))\n";
    ASSERT_EQ(run_python(script), 0);
    std::istringstream expected(read_text("expected.txt"));
    for (const sample& s : samples)
    {
        std::string line;
        std::getline(expected, line);
        rt_string buffer;
        EXPECT_EQ(std::string(as_value(s.value).to_string(buffer).c_str()), line) << s.python;
    }
    rt_string buffer;
    EXPECT_STREQ(as_value(std::numeric_limits<double>::quiet_NaN()).to_string(buffer).c_str(), "NaN");
}

class value_test : public script_test
{
};

TEST_F(value_test, ConversionsOfEveryKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    as_value null_value(static_cast<as_object*>(nullptr));
    struct number_case
    {
        as_value value;
        double expected;
    };
    const number_case numbers[] = {
        {as_value("12"), 12},      {as_value(" 12"), 12},   {as_value("12 "), nan}, {as_value(""), nan},
        {as_value("0x1A"), 26},    {null_value, nan},       {as_value(), nan},      {as_value(true), 1},
        {as_value(false), 0},      {as_value("-1.5e2"), -150}, {as_value("1x"), nan},
        {as_value(new_object()), nan},
    };
    for (const number_case& c : numbers)
    {
        const double got = c.value.to_number();
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << text(c.value);
        else
            EXPECT_EQ(got, c.expected) << text(c.value);
    }

    struct bool_case
    {
        as_value value;
        bool expected;
    };
    const bool_case bools[] = {
        {as_value(nan), true},   {as_value("0"), true}, {as_value("false"), true}, {as_value(""), false},
        {null_value, false},     {as_value(), false},   {as_value(0.0), false},    {as_value(new_object()), true},
    };
    for (const bool_case& c : bools)
        EXPECT_EQ(c.value.to_bool(), c.expected) << text(c.value);

    EXPECT_EQ(text(as_value()), "undefined");
    EXPECT_EQ(text(null_value), "null");
    EXPECT_EQ(text(as_value(true)), "true");
    EXPECT_EQ(text(as_value(new_object())), "[object Object]");
    // The view without a buffer converts nothing.
    EXPECT_STREQ(as_value(5).to_string(), "");
    EXPECT_STREQ(as_value("five").to_string(), "five");
    EXPECT_STREQ(as_value(L"h\u00e9").to_tu_string().c_str(), "h\xc3\xa9");
}

TEST_F(value_test, LooseEqualityMatrix)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    smart_ptr<as_object> o = new_object();
    smart_ptr<as_object> other = new_object();
    const as_value null_value(static_cast<as_object*>(nullptr));
    struct equality_case
    {
        as_value a;
        as_value b;
        bool expected;
    };
    const equality_case cases[] = {
        {as_value(), as_value(), true},
        {as_value(), null_value, true},
        {null_value, as_value(), true},
        {null_value, null_value, true},
        {null_value, as_value(false), false},
        {as_value(), as_value(false), false},
        {as_value(), as_value(0), false},
        {as_value(), as_value(""), false},
        {as_value(), as_value(o.get_ptr()), false},
        {as_value(true), as_value(true), true},
        {as_value(true), as_value(false), false},
        // A boolean against a number compares with the number's truth value.
        {as_value(true), as_value(2), true},
        {as_value(true), as_value(0.5), true},
        {as_value(false), as_value(nan), false},
        {as_value(false), as_value(0), true},
        // ... while a number against a boolean compares numbers.
        {as_value(2), as_value(true), false},
        {as_value(1), as_value(true), true},
        {as_value("1"), as_value(true), true},
        {as_value(true), as_value("1"), true},
        {as_value(false), as_value(""), false},
        {as_value(1), as_value("1.0"), true},
        {as_value("1.0"), as_value(1), true},
        {as_value(nan), as_value(nan), false},
        {as_value(0.0), as_value(-0.0), true},
        {as_value("a"), as_value("a"), true},
        {as_value("a"), as_value("A"), false},
        {as_value("1"), as_value("1.0"), false},
        {as_value(o.get_ptr()), as_value(o.get_ptr()), true},
        {as_value(o.get_ptr()), as_value(other.get_ptr()), false},
        {as_value(o.get_ptr()), null_value, false},
        {as_value(o.get_ptr()), as_value("[object Object]"), false},
        {as_value(o.get_ptr()), as_value(true), false},
        {as_value("x"), as_value(o.get_ptr()), false},
    };
    for (const equality_case& c : cases)
    {
        EXPECT_EQ(c.a == c.b, c.expected) << text(c.a) << " == " << text(c.b);
        EXPECT_EQ(c.a != c.b, !c.expected) << text(c.a) << " != " << text(c.b);
    }
}

TEST_F(value_test, TypeNamesAndPrimitiveInstances)
{
    smart_ptr<as_object> o = new_object();
    smart_ptr<as_function> f = new as_c_function(player(), as_global_object_ctor);
    EXPECT_STREQ(as_value()._typeof(), "undefined");
    EXPECT_STREQ(as_value(static_cast<as_object*>(nullptr))._typeof(), "null");
    EXPECT_STREQ(as_value(1)._typeof(), "number");
    EXPECT_STREQ(as_value("s")._typeof(), "string");
    EXPECT_STREQ(as_value(false)._typeof(), "boolean");
    EXPECT_STREQ(as_value(o.get_ptr())._typeof(), "object");
    EXPECT_STREQ(as_value(f.get_ptr())._typeof(), "function");

    smart_ptr<as_function> object_ctor = new as_c_function(player(), as_global_object_ctor);
    smart_ptr<as_function> number_ctor = new as_c_function(player(), as_global_number_ctor);
    smart_ptr<as_function> string_ctor = new as_c_function(player(), as_global_string_ctor);
    EXPECT_TRUE(as_value(5).is_instance_of(number_ctor.get_ptr()));
    EXPECT_FALSE(as_value(5).is_instance_of(string_ctor.get_ptr()));
    EXPECT_TRUE(as_value("s").is_instance_of(string_ctor.get_ptr()));
    EXPECT_TRUE(as_value("s").is_instance_of(object_ctor.get_ptr()));
    EXPECT_TRUE(as_value(true).is_instance_of(object_ctor.get_ptr()));
    EXPECT_FALSE(as_value().is_instance_of(object_ctor.get_ptr()));
    EXPECT_FALSE(as_value(static_cast<as_object*>(nullptr)).is_instance_of(object_ctor.get_ptr()));
}

TEST_F(value_test, PrimitivesAnswerTheirBuiltInMethods)
{
    as_value method;
    EXPECT_TRUE(as_value(5).get_member("TOSTRING", &method));
    EXPECT_EQ(text(call(method, as_value(5.5))), "5.5");
    EXPECT_TRUE(as_value(5).get_member("valueOf", &method));
    EXPECT_FALSE(as_value(5).get_member("length", &method));
    EXPECT_FALSE(as_value().get_member("toString", &method));

    // The length of a string is a property read with the string as this; it
    // counts bytes, not characters.
    const as_value s("h\xc3\xa9llo");
    as_value length;
    ASSERT_TRUE(s.get_member("length", &length));
    ASSERT_TRUE(length.is_property());
    as_value n;
    length.get_property(s, &n);
    EXPECT_EQ(n.to_number(), 6);

    // Once the tables are cleared, nothing answers.
    clear_standard_method_map();
    EXPECT_FALSE(s.get_member("length", &length));
    standard_method_map_init();
}

int s_getter_calls = 0;
as_object* s_getter_this = nullptr;
void counting_getter(const fn_call& call)
{
    ++s_getter_calls;
    s_getter_this = call.this_ptr;
    call.result->set_double(s_getter_calls * 10);
}

TEST_F(value_test, AssignmentCopiesBoundPropertiesAsValuesAndFlagsAlong)
{
    as_value getter;
    getter.set_as_c_function(counting_getter);
    smart_ptr<as_property> property = new as_property(getter, as_value());
    smart_ptr<as_object> o = new_object();
    s_getter_calls = 0;

    as_value unbound;
    unbound.set_property(property.get_ptr());
    as_value shared;
    shared = unbound;
    EXPECT_TRUE(shared.is_property());
    EXPECT_EQ(shared.to_property(), property.get_ptr());
    EXPECT_EQ(s_getter_calls, 0);

    as_value bound = unbound;
    bound.set_property_target(o.get_ptr());
    as_value copy;
    copy = bound;
    EXPECT_TRUE(copy.is_number());
    EXPECT_EQ(copy.to_number(), 10);
    EXPECT_EQ(s_getter_this, o.get_ptr());
    EXPECT_EQ(bound.to_number(), 20); // every conversion asks the getter again
    EXPECT_EQ(text(bound), "30");

    // A property without getter reads as undefined through every conversion.
    smart_ptr<as_property> empty = new as_property(as_value(5), as_value());
    as_value no_getter;
    no_getter.set_property(empty.get_ptr());
    no_getter.set_property_target(o.get_ptr());
    EXPECT_TRUE(std::isnan(no_getter.to_number()));
    EXPECT_FALSE(no_getter.to_bool());
    EXPECT_EQ(text(no_getter), "undefined");
    EXPECT_STREQ(no_getter._typeof(), "undefined");

    as_value flagged(7);
    flagged.set_flags(as_value::DONT_ENUM | as_value::READ_ONLY);
    as_value target("old");
    target = flagged;
    EXPECT_EQ(target.get_flags(), as_value::DONT_ENUM | as_value::READ_ONLY);
    // Content setters keep the flags; an undefined source clears them.
    target.set_string("text");
    EXPECT_EQ(target.get_flags(), as_value::DONT_ENUM | as_value::READ_ONLY);
    target = as_value();
    EXPECT_EQ(target.get_flags(), 0);
}

TEST_F(value_test, StringsShareConstantsAndCopyTheRest)
{
    const rt_string* constant = player()->get_const_string("name");
    as_value a;
    a.set_tu_string(*constant);
    EXPECT_EQ(&a.to_tu_string(), constant);
    as_value b;
    b = a;
    EXPECT_EQ(&b.to_tu_string(), constant);

    as_value c("owned");
    as_value d;
    d = c;
    EXPECT_NE(&d.to_tu_string(), &c.to_tu_string());
    EXPECT_FALSE(d.to_tu_string().is_constant());
    c.set_string("changed");
    EXPECT_STREQ(d.to_string(), "owned");

    smart_ptr<as_string> shared = new as_string("shared");
    as_value e;
    e.set_string(shared.get_ptr());
    as_value f;
    f = e;
    EXPECT_EQ(&f.to_tu_string(), &shared->m_string);
    EXPECT_EQ(shared->get_ref_count(), 3);
    // Assigning a value its own text keeps it.
    d.set_tu_string(d.to_tu_string());
    EXPECT_STREQ(d.to_string(), "owned");
}

// The debugging text of an object value carries the whole address, also on
// 64-bit where it is longer than 16 bytes.
TEST_F(value_test, DebugTextHoldsTheWholeAddress)
{
    smart_ptr<as_object> o = new_object();
    std::ostringstream expected;
    expected << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(o.get_ptr());
    EXPECT_EQ(std::string(as_value(o.get_ptr()).to_xstring()), expected.str());
    EXPECT_STREQ(as_value("t").to_xstring(), "t");
    EXPECT_STREQ(as_value(3).to_xstring(), "");
}

} // namespace
