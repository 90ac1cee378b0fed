#include "flash/base/rt_loadlib.h"
#include "flash/base/rt_random.h"
#include "flash/base/rt_timer.h"
#include "flash/flint_allocator.h"
#include "flash/flint_log.h"
#include "flint_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using namespace flint;

TEST(Log, MessagesAreCutAt499BytesAndANullCallbackFormatsNothing)
{
    flint_test::log_capture log;
    const std::string long_text(600, 'x');
    log_msg("%s", long_text.c_str());
    log_error("%d%%", 5);
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_EQ(log.messages()[0], "M:" + std::string(499, 'x'));
    EXPECT_EQ(log.messages()[1], "E:5%");

    register_log_callback(nullptr);
    // With no callback the arguments are not even read: a bad pointer is safe.
    log_msg("%s", reinterpret_cast<const char*>(8));
    register_log_callback(standard_logger);
}

// Movie text reaches the log as an argument; the standard logger must print
// it as it stands, never read it as a format.
TEST(Log, StandardLoggerPrintsMovieTextVerbatim)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const char* movie_text = "100% %s %n %x done\n";
    log_msg("%s", movie_text);
    log_error("%s", movie_text);
    standard_logger(false, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), movie_text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), movie_text);
}

TEST(Allocator, ReallocationAlwaysMovesAndCopiesTheSmallerSize)
{
    auto* block = static_cast<unsigned char*>(malloc_internal(40));
    for (int k = 0; k < 40; ++k)
        block[k] = static_cast<unsigned char>(k);
    auto* smaller = static_cast<unsigned char*>(realloc_internal(block, 24, 40));
    ASSERT_NE(smaller, nullptr);
    for (int k = 0; k < 24; ++k)
        ASSERT_EQ(smaller[k], k);
    // Under the address sanitizer, a copy of more than 24 bytes out of the
    // 24-byte block would be reported here.
    auto* larger = static_cast<unsigned char*>(realloc_internal(smaller, 40, 24));
    for (int k = 0; k < 24; ++k)
        ASSERT_EQ(larger[k], k);
    free_internal(larger);
    free_internal(nullptr);

    struct record
    {
        int value = 7;
    };
    record* r = new (swf::MemHint_None) record;
    EXPECT_EQ(r->value, 7);
    destruct(r);
}

// Worked by `date -u -d @N`; the calendar getters read local time, here UTC.
TEST(Timer, CalendarGettersAgreeWithDate)
{
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    for (std::uint64_t instant : {0ull, 951782400ull, 1234567890ull, 1700000000ull, 4102444799ull, 5000000000ull})
    {
        SCOPED_TRACE(instant);
        const std::string command = "TZ=UTC date -d @" + std::to_string(instant) + " '+%Y %m %d %w %H %M %S'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        int year, month, day, weekday, hour, minute, second;
        ASSERT_EQ(std::fscanf(pipe, "%d %d %d %d %d %d %d", &year, &month, &day, &weekday, &hour, &minute, &second), 7);
        pclose(pipe);
        EXPECT_EQ(rt_timer::get_fullyear(instant), year);
        EXPECT_EQ(rt_timer::get_year(instant), year - 1900);
        EXPECT_EQ(rt_timer::get_month(instant), month - 1);
        EXPECT_EQ(rt_timer::get_date(instant), day);
        EXPECT_EQ(rt_timer::get_day(instant), weekday);
        EXPECT_EQ(rt_timer::get_hours(instant), hour);
        EXPECT_EQ(rt_timer::get_minutes(instant), minute);
        EXPECT_EQ(rt_timer::get_seconds(instant), second);
        EXPECT_EQ(rt_timer::get_milli(instant), 0);
        EXPECT_EQ(rt_timer::get_time(instant), instant * 1000);
    }
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // A real clock is long past 2^32 milliseconds after 1970.
    EXPECT_GT(rt_timer::get_ticks(), 0x100000000ull);
    EXPECT_NEAR(static_cast<double>(rt_timer::get_ticks() / 1000), static_cast<double>(rt_timer::get_systime()), 2);
    EXPECT_DOUBLE_EQ(rt_timer::profile_ticks_to_seconds(2500000), 2.5);
    EXPECT_DOUBLE_EQ(rt_timer::profile_ticks_to_milliseconds(2500), 2.5);
}

// The first numbers of the default seed, stepped by python with unbounded
// integers (so the 32-bit wraps are written out, not inherited).
TEST(Random, SequenceFromTheSeedAndUnitFloats)
{
    rt_random::generator first(12345);
    rt_random::generator zero(0);
    for (int k = 0; k < 20; ++k)
        ASSERT_EQ(first.next_random(), zero.next_random()) << "seed 0 is taken as 12345";

    rt_random::generator g(987654321);
    std::array<std::uint32_t, 3> got{g.next_random(), g.next_random(), g.next_random()};
    FILE* pipe = popen("/usr/bin/python3 -c \""
                       "M=0xFFFFFFFF\n"
                       "s=987654321; Q=[]\n"
                       "for k in range(8):\n"
                       "  s^=(s<<13)&M; s^=s>>17; s^=(s<<5)&M; Q.append(s)\n"
                       "c=362436; i=7; out=[]\n"
                       "for n in range(3):\n"
                       "  i=(i+1)&7; t=716514398*Q[i]+c; c=t>>32; x=(t+c)&M\n"
                       "  if x<c: x=(x+1)&M; c+=1\n"
                       "  Q[i]=(0xFFFFFFFE-x)&M; out.append(Q[i])\n"
                       "print(*out)\"",
                       "r");
    ASSERT_NE(pipe, nullptr);
    unsigned long a = 0, b = 0, c = 0;
    ASSERT_EQ(std::fscanf(pipe, "%lu %lu %lu", &a, &b, &c), 3);
    pclose(pipe);
    EXPECT_EQ(got, (std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                                                 static_cast<std::uint32_t>(c)}));

    rt_random::generator fresh;
    EXPECT_EQ(fresh.next_random(), static_cast<std::uint32_t>(a)) << "the default seed is 987654321";
    for (int k = 0; k < 1000; ++k)
    {
        const float f = rt_random::get_unit_float();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}

// A library named by a movie is never opened, even one that exists on the
// system with the symbol asked for.
TEST(LoadLib, NamedLibraryIsNeverLoaded)
{
    testing::internal::CaptureStdout();
    rt_loadlib library("z");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't load shared library 'libz.so'\n");
    EXPECT_EQ(library.get_function("inflate"), nullptr);
    EXPECT_STREQ(library.get_file_name().c_str(), "libz.so");
}
