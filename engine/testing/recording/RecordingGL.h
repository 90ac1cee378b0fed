// The recording GL library: every OpenGL ES 2.0 entry point the engine calls
// (and the EGL swap), each writing one line to a call log and answering from
// a script, so that tests can count the calls the driver makes and provoke
// answers (versions, extensions, limits, upload errors) that a real
// implementation never gives on demand. Link it instead of libGLESv2.
//
// Log lines read like the call: "glBlendFunc(0x0302, 0x0303)". Enums and
// bit masks are written as 0x%04X, counts, sizes, names and locations in
// decimal, floats with %g, pointers as "data" or "null".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace travik::test::gl
{

// Forgets the log and the script: strings null, integers 0, no errors,
// object names counting from 1 again, swaps succeeding, framebuffers complete.
void reset();

const std::vector<std::string>& calls();
void clearCalls();
// The number of logged calls of the entry point (the name before "(").
std::size_t count(const char* function);
// The logged lines of the entry point, in order.
std::vector<std::string> callsOf(const char* function);

// What glGetString answers for the name; null by default.
void setString(std::uint32_t name, const char* value);
// What glGetIntegerv writes for the name; more than one value for lists.
void setIntegers(std::uint32_t name, std::vector<std::int32_t> values);
void setInteger(std::uint32_t name, std::int32_t value);
void setFloat(std::uint32_t name, float value);
// The next call of the entry point leaves error pending for glGetError.
void failNextCall(const char* function, std::uint32_t error);
// The next glGen* call of that entry point writes name 0.
void failNextGen(const char* function);
void setSwapResult(bool succeeds);
void setFramebufferStatus(std::uint32_t status);
// The RGBA bytes glReadPixels writes into every pixel it reads.
void setReadPixel(std::uint32_t rgba);
// Buffer names given back by glDeleteBuffers come out of glGenBuffers again
// (last freed first), as real implementations do; off after reset().
void reuseDeletedBufferNames(bool reuse);

// What each call does: Log (the default) writes the line; Count only counts
// the calls by entry point; Silent does nothing but hand out names and
// answers, for benchmarks that time the caller alone.
enum class EMode
{
    Log,
    Count,
    Silent
};
void setMode(EMode mode);
// The calls counted in Count mode, by entry point; cleared by clearCounts.
std::vector<std::pair<std::string, std::size_t>> counts();
void clearCounts();

} // namespace travik::test::gl
