#include "engine/testing/CrashStacks.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

// Everything below runs inside a signal handler once installed: only calls
// that are safe there (write, open, read, the thread calls of the kernel,
// nanosleep, sigaction, raise), no allocation, no locks, no stdio. glibc's
// backtrace loads its unwinder on its first call, so install() makes that
// call; backtrace_symbols_fd writes each frame's module, function and
// address without allocating (names come from the dynamic symbol table: the
// executable exports its own with -rdynamic, ENABLE_EXPORTS in CMake).
//
// A stack overflow is reported on an alternate signal stack: the main
// thread's is installed with the handlers, and every thread started after
// that (through pthread_create, which this file wraps for the executable and
// every library it loads) gets one of its own at its start.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NL_CRASH_STACKS_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NL_CRASH_STACKS_UNDER_SANITIZER 1
#endif

namespace travik::test
{

#ifndef NL_CRASH_STACKS_UNDER_SANITIZER
namespace crash_stacks
{
namespace
{

constexpr int kMaxFrames = 100;
// How long the reporting thread waits for another thread's stack.
constexpr long kAnswerNanoseconds = 2'000'000'000L;
constexpr long kPollNanoseconds = 1'000'000L;
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The signal that asks a thread for its stack (set at install).
int s_askSignal = 0;
// The thread that reports, the thread asked for its stack, and its answer.
std::atomic<long> s_reporter{0};
std::atomic<long> s_asked{0};
std::atomic<bool> s_answered{false};
constexpr std::size_t kAlternateStackBytes = 256 * 1024;
alignas(16) char s_alternateStack[kAlternateStackBytes];
// A grace the report gives a thread crashing in the same moment to be named.
constexpr long kOtherCrashNanoseconds = 200'000'000L;
std::atomic<bool> s_installed{false};

// Threads that crashed while another reported: each waits in its handler
// and is named at the report's end.
struct OtherCrash
{
    std::atomic<long> thread{0};
    std::atomic<int> signal{0};
    std::atomic<std::uintptr_t> address{0};
    std::atomic<bool> ready{false};
};
OtherCrash s_otherCrashes[8];

long threadId()
{
    return syscall(SYS_gettid);
}

std::size_t length(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

void say(const char* text)
{
    const std::size_t n = length(text);
    std::size_t done = 0;
    while (done < n)
    {
        const ssize_t wrote = write(STDERR_FILENO, text + done, n - done);
        if (wrote <= 0 && errno != EINTR)
            return;
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
    }
}

void sayNumber(unsigned long long value, unsigned base = 10)
{
    char digits[32];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    do
    {
        const unsigned digit = static_cast<unsigned>(value % base);
        digits[--at] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && at > 0);
    say(digits + at);
}

// Reads a small file of the process into out (zero-ended); false when it
// cannot be read.
bool readProcFile(const char* path, char* out, std::size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t used = 0;
    while (used + 1 < size)
    {
        const ssize_t got = read(fd, out + used, size - 1 - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    close(fd);
    out[used] = '\0';
    return used > 0;
}

// "/proc/self/task/<tid>/<leaf>"
void taskPath(long tid, const char* leaf, char* out)
{
    const char* head = "/proc/self/task/";
    std::size_t at = 0;
    for (const char* c = head; *c; ++c)
        out[at++] = *c;
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + tid % 10);
        tid /= 10;
    } while (tid > 0);
    while (n > 0)
        out[at++] = digits[--n];
    out[at++] = '/';
    for (const char* c = leaf; *c; ++c)
        out[at++] = *c;
    out[at] = '\0';
}

void sayThread(long tid)
{
    char path[96];
    char name[64];
    taskPath(tid, "comm", path);
    say("--- thread ");
    sayNumber(static_cast<unsigned long long>(tid));
    if (readProcFile(path, name, sizeof name))
    {
        for (char* c = name; *c; ++c)
            if (*c == '\n')
                *c = '\0';
        say(" \"");
        say(name);
        say("\"");
    }
}

// Whether the thread blocks the signal that asks for its stack (the
// "SigBlk:" line of its status, a hexadecimal mask of signals 1 to 64).
bool blocksAsking(long tid)
{
    char path[96];
    char status[4096];
    taskPath(tid, "status", path);
    if (!readProcFile(path, status, sizeof status))
        return false;
    const char* key = "SigBlk:";
    for (const char* line = status; *line; ++line)
    {
        if (line != status && line[-1] != '\n')
            continue;
        std::size_t k = 0;
        while (key[k] && line[k] == key[k])
            ++k;
        if (key[k] != '\0')
            continue;
        const char* c = line + k;
        while (*c == ' ' || *c == '\t')
            ++c;
        std::uint64_t mask = 0;
        for (; (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'); ++c)
            mask = mask << 4 | static_cast<std::uint64_t>(*c <= '9' ? *c - '0' : *c - 'a' + 10);
        return (mask >> (s_askSignal - 1) & 1u) != 0;
    }
    return false;
}

void writeOwnStack()
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Past the first, each frame is a return address: the instruction after
    // a call. A call that never returns (abort, a failed assertion) may be
    // its function's last instruction, and the address after it another
    // function's; one byte back lies inside the call.
    for (int i = 1; i < count; ++i)
        frames[i] = static_cast<char*>(frames[i]) - 1;
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void onAsked(int)
{
    const int saved = errno;
    if (s_asked.load() == threadId())
    {
        writeOwnStack();
        s_answered.store(true);
    }
    errno = saved;
}

bool waitForAnswer()
{
    for (long waited = 0; waited < kAnswerNanoseconds; waited += kPollNanoseconds)
    {
        if (s_answered.load())
            return true;
        timespec pause{0, kPollNanoseconds};
        nanosleep(&pause, nullptr);
    }
    return s_answered.load();
}

// Every other thread of the process, one after the other: its name, then
// its stack as it writes it when asked.
void writeOtherStacks(long self)
{
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
    {
        say("(the process's threads cannot be listed)\n");
        return;
    }
    alignas(8) char entries[4096];
    for (;;)
    {
        const long got = syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long at = 0; at < got;)
        {
            // struct linux_dirent64: inode, offset, record length, type, name.
            const auto* record = reinterpret_cast<const unsigned char*>(entries + at);
            unsigned short recordLength = 0;
            __builtin_memcpy(&recordLength, record + 16, sizeof recordLength);
            const char* name = reinterpret_cast<const char*>(record + 19);
            at += recordLength;
            long tid = 0;
            bool number = *name != '\0';
            for (const char* c = name; *c; ++c)
            {
                number = number && *c >= '0' && *c <= '9';
                tid = tid * 10 + (*c - '0');
            }
            if (!number || tid == self)
                continue;
            sayThread(tid);
            if (blocksAsking(tid))
            {
                say(": blocks the signal that asks for its stack\n");
                continue;
            }
            say(":\n");
            s_answered.store(false);
            s_asked.store(tid);
            if (syscall(SYS_tgkill, getpid(), tid, s_askSignal) != 0)
                say("(ended)\n");
            else if (!waitForAnswer())
                say("(no answer within two seconds)\n");
            s_asked.store(0);
        }
    }
    close(dir);
}

const char* signalName(int signal)
{
    switch (signal)
    {
    case SIGABRT:
        return "abort (SIGABRT)";
    case SIGSEGV:
        return "bad memory access (SIGSEGV)";
    case SIGBUS:
        return "bus error (SIGBUS)";
    case SIGFPE:
        return "arithmetic fault (SIGFPE)";
    case SIGILL:
        return "illegal instruction (SIGILL)";
    default:
        return "fatal signal";
    }
}

void dieOf(int signal)
{
    struct sigaction usual{};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    // Blocked while its handler runs: it ends the process as the handler
    // returns (a fault's instruction would also fault again).
    raise(signal);
}

void saySignal(int signal, std::uintptr_t address, long thread)
{
    say(signalName(signal));
    if (signal != SIGABRT)
    {
        say(" at address 0x");
        sayNumber(address, 16);
    }
    say(" in thread ");
    sayNumber(static_cast<unsigned long long>(thread));
}

// Names the threads that crashed while this one reported, after a grace
// for those crashing in the same moment.
void sayOtherCrashes()
{
    timespec grace{0, kOtherCrashNanoseconds};
    while (nanosleep(&grace, &grace) != 0 && errno == EINTR)
    {
    }
    for (OtherCrash& crash : s_otherCrashes)
    {
        if (!crash.ready.load())
            continue;
        say("*** also ");
        saySignal(crash.signal.load(), crash.address.load(), crash.thread.load());
        say("\n");
    }
}

void onFatal(int signal, siginfo_t* info, void*)
{
    const long self = threadId();
    const std::uintptr_t address = info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    long expected = 0;
    if (!s_reporter.compare_exchange_strong(expected, self))
    {
        if (expected == self)
        {
            // A fault while reporting: end without the rest.
            dieOf(signal);
            return;
        }
        // Another thread reports; this one leaves its signal to be named,
        // answers when asked and waits for the end of the process.
        for (OtherCrash& crash : s_otherCrashes)
        {
            long free = 0;
            if (!crash.thread.compare_exchange_strong(free, self))
                continue;
            crash.signal.store(signal);
            crash.address.store(address);
            crash.ready.store(true);
            break;
        }
        for (;;)
            pause();
    }
    say("\n*** ");
    saySignal(signal, address, self);
    say(": the stack of every thread follows\n");
    sayThread(self);
    say(", where the signal came:\n");
    writeOwnStack();
    writeOtherStacks(self);
    sayOtherCrashes();
    say("*** end of the stacks\n");
    dieOf(signal);
}

struct ThreadStart
{
    void* (*routine)(void*);
    void* argument;
};

void releaseAlternateStack(void* stack)
{
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(stack, kAlternateStackBytes);
}

// A thread's start: its alternate signal stack, then its routine; the
// stack goes when the thread ends, however it ends.
void* startWithAlternateStack(void* raw)
{
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    std::free(raw);
    void* stack =
        mmap(nullptr, kAlternateStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return start.routine(start.argument);
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kAlternateStackBytes;
    sigaltstack(&alternate, nullptr);
    void* result = nullptr;
    pthread_cleanup_push(releaseAlternateStack, stack);
    result = start.routine(start.argument);
    pthread_cleanup_pop(1);
    return result;
}

} // namespace
} // namespace crash_stacks

// Every thread started once the handlers are installed starts on
// startWithAlternateStack; before that, and when its start cannot be
// handed over, a thread starts as the C library starts it.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (real == nullptr)
        return EAGAIN;
    using namespace crash_stacks;
    if (!s_installed.load())
        return real(thread, attributes, routine, argument);
    auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (start == nullptr)
        return real(thread, attributes, routine, argument);
    *start = ThreadStart{routine, argument};
    const int result = real(thread, attributes, startWithAlternateStack, start);
    if (result != 0)
        std::free(start);
    return result;
}
#endif

void printStacksOnCrash()
{
#ifndef NL_CRASH_STACKS_UNDER_SANITIZER
    using namespace crash_stacks;
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Loads the unwinder now, outside any handler.
    void* warm[4];
    backtrace(warm, 4);
    // A stack overflow of the main thread still reaches the handler; the
    // threads started from now on get theirs as they start.
    s_installed = true;
    stack_t alternate{};
    alternate.ss_sp = s_alternateStack;
    alternate.ss_size = sizeof s_alternateStack;
    sigaltstack(&alternate, nullptr);
    s_askSignal = SIGRTMIN + 5;
    struct sigaction asked{};
    asked.sa_handler = onAsked;
    asked.sa_flags = SA_RESTART;
    sigemptyset(&asked.sa_mask);
    sigaction(s_askSignal, &asked, nullptr);
    struct sigaction fatal{};
    fatal.sa_sigaction = onFatal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (const int signal : kFatalSignals)
        sigaction(signal, &fatal, nullptr);
#endif
}

} // namespace travik::test
