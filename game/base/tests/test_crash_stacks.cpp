// The game's test executable reports a crash with the stack of every thread:
// the test runs the executable again as a child that crashes one way or
// another (a pure virtual call from a constructor and from a destructor, an
// abort, a write to a bad address) beside a thread of its own that waits,
// and reads the child's stderr. The functions named below are the child's
// own, outside any anonymous namespace, so that the executable exports
// their names.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace crash_stacks_test
{

std::atomic<bool> g_parked{false};
// A small address no page lies at.
volatile std::uintptr_t g_badAddress = 8;

[[gnu::noinline]] void ParkedThreadWaits()
{
    g_parked = true;
    for (;;)
        pause();
}

// Base classes whose constructor or destructor reaches their own pure
// virtual function through another member: the derived part is not there.
struct CallsInConstructor
{
    CallsInConstructor() { Reach(); }
    virtual ~CallsInConstructor() = default;
    virtual void Step() = 0;
    [[gnu::noinline]] void Reach() { Step(); }
};
struct BuiltStep : CallsInConstructor
{
    void Step() override {}
};
struct CallsInDestructor
{
    virtual ~CallsInDestructor() { Reach(); }
    virtual void Step() = 0;
    [[gnu::noinline]] void Reach() { Step(); }
};
struct DestroyedStep : CallsInDestructor
{
    void Step() override {}
};

[[gnu::noinline]] void PureVirtualCallFromConstructor()
{
    BuiltStep step;
}

[[gnu::noinline]] void PureVirtualCallFromDestructor()
{
    CallsInDestructor* step = new DestroyedStep;
    delete step;
}

[[gnu::noinline]] void AbortsOnPurpose()
{
    std::abort();
}

[[gnu::noinline]] void WritesToABadAddress()
{
    *reinterpret_cast<volatile int*>(g_badAddress) = 1;
}

volatile bool g_deeper = true;

// Calls itself until its thread's stack runs out.
[[gnu::noinline]] int OverflowsItsStack(int depth)
{
    volatile char frame[1024];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return (g_deeper ? OverflowsItsStack(depth + 1) : 0) + frame[0];
}

[[gnu::noinline]] void OverflowsTheStackOfAThread()
{
    std::thread overflowing([] { OverflowsItsStack(0); });
    overflowing.join();
}

std::atomic<bool> g_crashTogether{false};

[[gnu::noinline]] void WritesToABadAddressBesideAnAbort()
{
    while (!g_crashTogether)
    {
    }
    WritesToABadAddress();
}

// A thread writes to a bad address while this one aborts.
[[gnu::noinline]] void AbortsWhileAnotherThreadFaults()
{
    std::thread faulting(WritesToABadAddressBesideAnAbort);
    g_crashTogether = true;
    std::abort();
}

} // namespace crash_stacks_test

namespace
{

constexpr const char* kChildVariable = "NL_CRASH_STACKS_CHILD";

struct Crash
{
    const char* kind;
    void (*crash)();
    int signal;
    const char* function;
    // The report's first line, up to the thread's number.
    const char* heading;
};

constexpr const char* kAbortHeading = "*** abort (SIGABRT) in thread ";

const Crash kCrashes[] = {
    {"pure_virtual_in_constructor", crash_stacks_test::PureVirtualCallFromConstructor, SIGABRT,
     "PureVirtualCallFromConstructor", kAbortHeading},
    {"pure_virtual_in_destructor", crash_stacks_test::PureVirtualCallFromDestructor, SIGABRT,
     "PureVirtualCallFromDestructor", kAbortHeading},
    {"abort", crash_stacks_test::AbortsOnPurpose, SIGABRT, "AbortsOnPurpose", kAbortHeading},
    {"bad_address", crash_stacks_test::WritesToABadAddress, SIGSEGV, "WritesToABadAddress",
     "*** bad memory access (SIGSEGV) at address 0x8 in thread "},
    // A thread's stack overflow is reported on the thread's own alternate
    // signal stack.
    {"thread_stack_overflow", crash_stacks_test::OverflowsTheStackOfAThread, SIGSEGV, "OverflowsItsStack",
     "*** bad memory access (SIGSEGV) at address 0x"},
};

// Both crash at once; either may report, and the report names both.
const Crash kTogether{"crash_together", crash_stacks_test::AbortsWhileAnotherThreadFaults, 0, nullptr, nullptr};

// The child: a named thread parked in a function of its own, then the
// crash. The root folder the game tests' environment made for the child is
// removed first: a process that dies leaves no tear-down.
[[noreturn]] void crashAsTheChild(const std::string& kind)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::current_path(ignored), ignored);
    std::thread parked(crash_stacks_test::ParkedThreadWaits);
    pthread_setname_np(parked.native_handle(), "parked-helper");
    parked.detach();
    while (!crash_stacks_test::g_parked)
        std::this_thread::yield();
    for (const Crash& crash : kCrashes)
        if (kind == crash.kind)
            crash.crash();
    if (kind == kTogether.kind)
        kTogether.crash();
    std::_Exit(3);
}

struct ChildRun
{
    std::string err;
    int status = 0;
};

// This test again, as a child crashing the given way: its stderr (with its
// stdout) and its wait status.
ChildRun runChild(const char* kind)
{
    ChildRun run;
    int out[2];
    if (pipe(out) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{exe.data(), filter.data(), nullptr};
    std::vector<std::string> variables{std::string(kChildVariable) + "=" + kind};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(kChildVariable, 0) != 0)
            variables.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0)
    {
        close(out[0]);
        return run;
    }
    // The child ends by itself; two minutes bound a child that hangs.
    for (int waited = 0; waited < 120000;)
    {
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
        {
            waited += 1000;
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    kill(child, SIGKILL);
    waitpid(child, &run.status, 0);
    return run;
}

// The lines of a thread's part of the report: from its "--- thread" line to
// the next one or the report's end.
std::string threadPart(const std::string& report, const std::string& heading)
{
    const std::size_t start = report.find(heading);
    if (start == std::string::npos)
        return "";
    std::size_t end = report.find("\n--- thread ", start + 1);
    if (end == std::string::npos)
        end = report.find("\n*** end of the stacks", start);
    return report.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(CrashStacks, AnAbortOrAFatalSignalWritesTheStackOfEveryThread)
{
    if (const char* kind = std::getenv(kChildVariable))
        crashAsTheChild(kind);
    for (const Crash& crash : kCrashes)
    {
        SCOPED_TRACE(crash.kind);
        const ChildRun run = runChild(crash.kind);
        // The process still ends by the signal.
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
        EXPECT_EQ(WTERMSIG(run.status), crash.signal) << run.err;
        if (std::string(crash.kind).rfind("pure_virtual", 0) == 0)
            EXPECT_NE(run.err.find("pure virtual method called"), std::string::npos) << run.err;
        const std::size_t report = run.err.find(crash.heading);
        ASSERT_NE(report, std::string::npos) << run.err;
        const std::string stacks = run.err.substr(report);
        EXPECT_NE(stacks.find("\n*** end of the stacks\n"), std::string::npos) << stacks;
        // The crashing thread's stack names the function that crashed, the
        // parked thread's the function it waits in.
        const std::string crashed = threadPart(stacks, "--- thread ");
        EXPECT_NE(crashed.find(", where the signal came:\n"), std::string::npos) << stacks;
        EXPECT_NE(crashed.find(crash.function), std::string::npos) << stacks;
        const std::string parked = threadPart(stacks, "\"parked-helper\":\n");
        EXPECT_NE(parked.find("ParkedThreadWaits"), std::string::npos) << stacks;
        // Every thread is there: with its stack, or with why it has none.
        int threads = 0;
        for (std::size_t at = stacks.find("\n--- thread "); at != std::string::npos;
             at = stacks.find("\n--- thread ", at + 1))
        {
            ++threads;
            const std::string part = threadPart(stacks, stacks.substr(at + 1, stacks.find('\n', at + 1) - at));
            const bool framed = part.find(")[0x") != std::string::npos;
            const bool told = part.find("blocks the signal that asks for its stack") != std::string::npos ||
                              part.find("(ended)") != std::string::npos;
            EXPECT_TRUE(framed || told) << part;
        }
        EXPECT_GE(threads, 2) << stacks;
    }
}

// Two threads crash at once: one reports, and the other, waiting in its
// handler, is named with its signal at the report's end.
TEST(CrashStacks, TwoThreadsCrashingAtOnceAreBothNamed)
{
    if (const char* kind = std::getenv(kChildVariable))
        crashAsTheChild(kind);
    const ChildRun run = runChild(kTogether.kind);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.err;
    const int signal = WTERMSIG(run.status);
    EXPECT_TRUE(signal == SIGABRT || signal == SIGSEGV) << run.err;
    const std::size_t report = run.err.find("\n*** ");
    ASSERT_NE(report, std::string::npos) << run.err;
    const std::string stacks = run.err.substr(report);
    const std::size_t end = stacks.find("\n*** end of the stacks\n");
    ASSERT_NE(end, std::string::npos) << stacks;
    const std::string abort = "abort (SIGABRT) in thread ";
    const std::string fault = "bad memory access (SIGSEGV) at address 0x8 in thread ";
    // The reporter's heading names its own signal, the line before the end
    // the other's.
    const bool abortReports = stacks.find("\n*** " + abort) == 0;
    EXPECT_EQ(stacks.find("\n*** " + (abortReports ? abort : fault)), 0u) << stacks;
    EXPECT_NE(stacks.find("\n*** also " + (abortReports ? fault : abort)), std::string::npos) << stacks;
    EXPECT_EQ(WTERMSIG(run.status), abortReports ? SIGABRT : SIGSEGV) << stacks;
}

} // namespace
