/*
 * Stands in for the OpenGL ES 2.0 library and a few EGL calls: the functions at the end carry the
 * real entry points' names, so code linked with them draws nothing and leaves a trace instead. A
 * test scripts answers through the setters, runs its code, then reads the trace. Nearly every
 * entry point hands its arguments to one recorder, which stores a line, bumps a counter or does
 * nothing, depending on the mode. Answers, armed failures and the log share one script object that
 * can be reset whole; the mode and counters live outside it. Nothing is locked, so use it from one
 * thread at a time.
 */
#include "engine/testing/recording/RecordingGL.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>

namespace travik::test::gl
{

namespace
{

// Holds what a test has scripted and what was logged since the last reset. The initial values
// describe a GL that works: no error pending, swaps succeed and framebuffers are complete.
struct SScript
{
    std::vector<std::string> Calls;
    // An entry without a value is a scripted null. glGetString answers null for a name with no
    // entry too, so the empty entry matters when it replaces an earlier string.
    std::map<std::uint32_t, std::optional<std::string>> Strings;
    // One table serves glGetIntegerv, glGetBooleanv, glGetProgramiv and glGetShaderiv. Only the
    // first of these returns the full list; the others use its first value.
    std::map<std::uint32_t, std::vector<std::int32_t>> Integers;
    std::map<std::uint32_t, float> Floats;
    // Keyed by function name, so a function has at most one armed error, and arming it again
    // replaces the code.
    std::map<std::string, std::uint32_t> FailingCalls;
    // A list, so a function entered twice fails two calls.
    std::vector<std::string> FailingGens;
    // A single slot: a second failure before glGetError is called overwrites the first.
    std::uint32_t PendingError = GL_NO_ERROR;
    // Starts at 1 because GL reserves name 0. All object kinds draw from this one counter: a
    // buffer, a texture and a shader made in that order get 1, 2 and 3, so a name bound as the
    // wrong kind of object can be spotted in the log.
    std::uint32_t NextName = 1;
    bool SwapSucceeds = true;
    std::uint32_t FramebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    // Packed as 0xRRGGBBAA, with red in the top byte.
    std::uint32_t ReadPixel = 0;
    bool ReuseBufferNames = false;
    // Used as a stack, so the name deleted last is handed out first.
    std::vector<std::uint32_t> FreeBufferNames;
};

// Kept apart from the script: a benchmark sets it once around resets.
EMode Mode = EMode::Log;
// Count mode: calls by the log format of the entry point (one per point).
std::unordered_map<const char*, std::size_t>& formatCounts()
{
    // Built on first use, so a GL call made during static initialisation elsewhere finds it ready.
    // The map hashes the pointer and not the text, which spares formatting and string comparison
    // per call; in return an entry point has to pass the same literal each time.
    static std::unordered_map<const char*, std::size_t> counted;
    return counted;
}

// Gives access to the one script object. A reference to the object itself survives reset(), which
// assigns to it, but iterators and pointers into its containers do not.
SScript& script()
{
    static SScript instance;
    return instance;
}

// Cuts a line at its first parenthesis: "glUseProgram(7)" gives "glUseProgram". Text without a
// parenthesis comes back whole, because find() then returns npos, and counts() relies on that for
// the bare names that generate() counts.
std::string functionOf(const std::string& line)
{
    return line.substr(0, line.find('('));
}

// The attribute makes the compiler check the arguments of each call against its format. It stands
// on a separate declaration because GCC does not accept it in this place on a definition.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Takes a call's printf format and arguments. In Log mode it builds the line, turns an armed
// failure into the pending error and stores the line. The other modes return before that, so an
// error armed with failNextCall() neither fires nor is used up in them.
void record(const char* format, ...)
{
    if (Mode == EMode::Silent)
        return;
    if (Mode == EMode::Count)
    {
        // A format seen for the first time enters the map at zero and becomes 1.
        ++formatCounts()[format];
        return;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // The arguments are walked twice, once to measure and once to write, and a va_list cannot be
    // reused after vsnprintf has consumed it.
    va_copy(copy, args);
    // With no buffer and size 0, vsnprintf just returns the length without the terminator: 15 for
    // "glUseProgram(7)".
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length reports a formatting error; it is clamped to 0 so that the cast cannot
    // turn it into a huge size.
    std::string line(static_cast<std::size_t>(std::max(length, 0)), '\0');
    // The extra byte is for the terminating zero, which lands on the string's own terminator.
    std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    SScript& s = script();
    // The whole name has to match: an error armed for glTexImage2D does not fire on
    // glTexSubImage2D.
    const auto failing = s.FailingCalls.find(functionOf(line));
    if (failing != s.FailingCalls.end())
    {
        s.PendingError = failing->second;
        // Erased at once, so one arming fails one call.
        s.FailingCalls.erase(failing);
    }
    // A failing call is logged like any other, and the entry point still goes on to its scripted
    // answer; the failure shows only through glGetError.
    s.Calls.push_back(std::move(line));
}

// Reduces an address to "data" or "null", since real addresses differ from run to run and would
// make log lines impossible to compare. For arguments that are offsets into a bound buffer, offset
// 0 reads as "null" and any other as "data".
const char* pointer(const void* p)
{
    return p != nullptr ? "data" : "null";
}

// Shared body of the four glGen functions. Fills names from the reuse stack or the counter, or
// with zeros if a failure was armed by failNextGen(), and then records the call. Names are handed
// out and an armed failure is used up in every mode, Silent included.
void generate(const char* function, GLsizei n, GLuint* names)
{
    SScript& s = script();
    // Compares text, since the list holds strings. One match is removed per call, so the remaining
    // entries wait for later calls.
    const auto failing = std::find(s.FailingGens.begin(), s.FailingGens.end(), function);
    const bool fails = failing != s.FailingGens.end();
    if (fails)
        s.FailingGens.erase(failing);
    // Recycling is limited to buffers; other object kinds get a fresh number each time.
    const bool reuse = s.ReuseBufferNames && std::strcmp(function, "glGenBuffers") == 0;
    for (GLsizei i = 0; i < n; ++i)
    {
        if (fails)
            names[i] = 0;
        else if (reuse && !s.FreeBufferNames.empty())
        {
            // After names 3 and 4 were deleted in that order, a request for three yields 4, 3 and
            // then the next unused number.
            names[i] = s.FreeBufferNames.back();
            s.FreeBufferNames.pop_back();
        }
        else
            names[i] = s.NextName++;
    }
    // record() would count under its format, and "%s(%d)" is the same literal for all four
    // functions, so they would merge into one entry. Counting under the function name keeps them
    // apart.
    if (Mode == EMode::Count)
        ++formatCounts()[function];
    else
        record("%s(%d)", function, static_cast<int>(n));
}

// First scripted value for a queried name, or 0 when nothing or an empty list was set. Status
// queries therefore report failure until the test scripts them, for example
// setInteger(GL_COMPILE_STATUS, 1).
std::int32_t integer(std::uint32_t name)
{
    const auto found = script().Integers.find(name);
    return found == script().Integers.end() || found->second.empty() ? 0 : found->second.front();
}

} // namespace

// Drops the log, the scripted answers and the armed failures, and restarts object names at 1.
// Objects made before a reset may therefore share names with later ones. The mode and the counters
// stay as they are.
void reset()
{
    script() = SScript{};
}

// Returns the live list, not a copy: it grows with further GL calls and empties on clearCalls() or
// reset(), so copy it to compare two moments.
const std::vector<std::string>& calls()
{
    return script().Calls;
}

// Turning this off keeps the names already collected, and turning it on again hands them out.
// Names deleted while it is off are not collected.
void reuseDeletedBufferNames(bool reuse)
{
    script().ReuseBufferNames = reuse;
}

// Switching modes clears nothing: lines logged and calls counted earlier remain until they are
// cleared by their own functions.
void setMode(EMode mode)
{
    Mode = mode;
}

// Function names with their number of calls in Count mode. Only functions called at least once
// since clearCounts() appear.
std::vector<std::pair<std::string, std::size_t>> counts()
{
    std::vector<std::pair<std::string, std::size_t>> result;
    for (const auto& [format, count] : formatCounts())
        result.emplace_back(functionOf(format), count);
    // The map's order depends on addresses, so the result is sorted by name to be the same on
    // every run.
    std::sort(result.begin(), result.end());
    return result;
}

// Needed between measurements, because reset() leaves the counters alone.
void clearCounts()
{
    formatCounts().clear();
}

// Empties the log but keeps answers, armed failures and object names, so a test can skip the calls
// of its setup and look at what follows.
void clearCalls()
{
    script().Calls.clear();
}

// Searches the stored lines, so it sees calls made in Log mode; the totals of Count mode come from
// counts(). The name is given without parentheses and must match in full.
std::size_t count(const char* function)
{
    const auto& all = script().Calls;
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const std::string& line) { return functionOf(line) == function; }));
}

// Full lines of one function in call order, as copies that stay valid after the log is cleared.
std::vector<std::string> callsOf(const char* function)
{
    std::vector<std::string> lines;
    for (const std::string& line : script().Calls)
    {
        if (functionOf(line) == function)
            lines.push_back(line);
    }
    return lines;
}

// Null is accepted and makes glGetString return null, which lets a test play a context that
// reports nothing for that name.
void setString(std::uint32_t name, const char* value)
{
    script().Strings[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Replaces the whole list for the name. Give as many values as GL would write, four for
// GL_VIEWPORT for instance, because glGetIntegerv copies the list in full.
void setIntegers(std::uint32_t name, std::vector<std::int32_t> values)
{
    script().Integers[name] = std::move(values);
}

// Also the way to script glGetProgramiv and glGetShaderiv. The value belongs to the queried name
// alone, so it is the same for each program or shader.
void setInteger(std::uint32_t name, std::int32_t value)
{
    setIntegers(name, {value});
}

// Kept apart from the integers: a value set here is seen by glGetFloatv and not by glGetIntegerv.
void setFloat(std::uint32_t name, float value)
{
    script().Floats[name] = value;
}

// Arms an error that the function's next logged call leaves for glGetError. It changes neither
// return values nor outputs; a glGenBuffers failed this way still yields usable names, unlike with
// failNextGen(). It has no effect on functions that do not record themselves, such as glGetError.
void failNextCall(const char* function, std::uint32_t error)
{
    script().FailingCalls[function] = error;
}

// Makes the next call of that glGen function return zeros for all its names. No GL error is
// raised; combine it with failNextCall() where the code under test checks glGetError too.
void failNextGen(const char* function)
{
    script().FailingGens.emplace_back(function);
}

// Stays in force for all later swaps until changed or reset, unlike the one-shot failures.
void setSwapResult(bool succeeds)
{
    script().SwapSucceeds = succeeds;
}

// Applies to whichever framebuffer is bound, and lasts until changed or reset.
void setFramebufferStatus(std::uint32_t status)
{
    script().FramebufferStatus = status;
}

// One colour, packed 0xRRGGBBAA, for every pixel that glReadPixels returns.
void setReadPixel(std::uint32_t rgba)
{
    script().ReadPixel = rgba;
}

} // namespace travik::test::gl

using travik::test::gl::generate;
using travik::test::gl::integer;
using travik::test::gl::pointer;
using travik::test::gl::record;
using travik::test::gl::script;

// The entry points, in the order of the GLES2 header.

const GLubyte* GL_APIENTRY glGetString(GLenum name)
{
    record("glGetString(0x%04X)", static_cast<unsigned>(name));
    const auto found = script().Strings.find(name);
    if (found == script().Strings.end() || !found->second)
        return nullptr;
    // The pointer goes into the script's own string. Map entries do not move when others are
    // added, so it holds until the same name is set again or the script is reset.
    return reinterpret_cast<const GLubyte*>(found->second->c_str());
}

void GL_APIENTRY glGetIntegerv(GLenum pname, GLint* data)
{
    record("glGetIntegerv(0x%04X)", static_cast<unsigned>(pname));
    const auto found = script().Integers.find(pname);
    if (found == script().Integers.end())
    {
        *data = 0;
        // A name that was not scripted writes a single 0, even where GL would write several
        // values.
        return;
    }
    // Copies as many values as were scripted with no size to check against, so the caller's array
    // has to be at least that long.
    std::copy(found->second.begin(), found->second.end(), data);
}

// An unscripted name reads as 0, even if an integer was set for it.
void GL_APIENTRY glGetFloatv(GLenum pname, GLfloat* data)
{
    record("glGetFloatv(0x%04X)", static_cast<unsigned>(pname));
    const auto found = script().Floats.find(pname);
    *data = found == script().Floats.end() ? 0.0f : found->second;
}

// Reads the integer table, so setInteger() scripts this query; any value other than 0 is true.
void GL_APIENTRY glGetBooleanv(GLenum pname, GLboolean* data)
{
    record("glGetBooleanv(0x%04X)", static_cast<unsigned>(pname));
    *data = integer(pname) != 0 ? GL_TRUE : GL_FALSE;
}

// Returns the pending error and clears it, so a second call reports none. It is not recorded:
// error checks add nothing to the log or the counts.
GLenum GL_APIENTRY glGetError()
{
    const GLenum error = script().PendingError;
    script().PendingError = GL_NO_ERROR;
    return error;
}

// The answer is the scripted status and takes no account of what was attached before.
GLenum GL_APIENTRY glCheckFramebufferStatus(GLenum target)
{
    record("glCheckFramebufferStatus(0x%04X)", static_cast<unsigned>(target));
    return script().FramebufferStatus;
}

void GL_APIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                              void* pixels)
{
    record("glReadPixels(%d, %d, %d, %d, 0x%04X, 0x%04X, %s)", x, y, width, height,
           static_cast<unsigned>(format), static_cast<unsigned>(type), pointer(pixels));
    // Pixels are written for RGBA bytes only. Any other format or type, a null target or an empty
    // area is logged but leaves the caller's memory untouched.
    if (format != GL_RGBA || type != GL_UNSIGNED_BYTE || pixels == nullptr || width <= 0 || height <= 0)
        return;
    const std::uint32_t rgba = script().ReadPixel;
    // The value is taken apart by shifts, so the byte order does not depend on the machine:
    // 0x11223344 gives 11 22 33 44, that is red, green, blue, alpha.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(rgba >> 24),
                                   static_cast<std::uint8_t>(rgba >> 16),
                                   static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
    auto* out = static_cast<std::uint8_t*>(pixels);
    // The product is formed in size_t so that large areas do not overflow an int. Rows follow each
    // other without gaps, whatever glPixelStorei was told.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i)
        std::memcpy(out + 4 * i, bytes, 4);
}

void GL_APIENTRY glGenBuffers(GLsizei n, GLuint* buffers)
{
    generate("glGenBuffers", n, buffers);
}

void GL_APIENTRY glGenFramebuffers(GLsizei n, GLuint* framebuffers)
{
    generate("glGenFramebuffers", n, framebuffers);
}

void GL_APIENTRY glGenRenderbuffers(GLsizei n, GLuint* renderbuffers)
{
    generate("glGenRenderbuffers", n, renderbuffers);
}

void GL_APIENTRY glGenTextures(GLsizei n, GLuint* textures)
{
    generate("glGenTextures", n, textures);
}

// Programs and shaders take their name from the shared counter directly, not through generate(),
// so failNextGen() does not reach them and they never come back as 0.
GLuint GL_APIENTRY glCreateProgram()
{
    record("glCreateProgram()");
    return script().NextName++;
}

GLuint GL_APIENTRY glCreateShader(GLenum type)
{
    record("glCreateShader(0x%04X)", static_cast<unsigned>(type));
    return script().NextName++;
}

// The same answer serves every program. An info log length that was not scripted reads as 0.
void GL_APIENTRY glGetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    record("glGetProgramiv(%u, 0x%04X)", program, static_cast<unsigned>(pname));
    *params = integer(pname);
}

// Compiling changes nothing here, so the compile status is whatever the test set, before or after
// glCompileShader.
void GL_APIENTRY glGetShaderiv(GLuint shader, GLenum pname, GLint* params)
{
    record("glGetShaderiv(%u, 0x%04X)", shader, static_cast<unsigned>(pname));
    *params = integer(pname);
}

// A made-up handle that differs from EGL_NO_DISPLAY, so code asking whether a display is current
// gets a yes. It points at nothing and must not be dereferenced. The query is not recorded.
EGLDisplay EGLAPIENTRY eglGetCurrentDisplay()
{
    return reinterpret_cast<EGLDisplay>(1);
}

// Same kind of made-up handle, identical for the draw and the read surface.
EGLSurface EGLAPIENTRY eglGetCurrentSurface(EGLint)
{
    return reinterpret_cast<EGLSurface>(1);
}

// The result comes from setSwapResult(). Arming this name with failNextCall() sets a GL error but
// does not change the result.
EGLBoolean EGLAPIENTRY eglSwapBuffers(EGLDisplay, EGLSurface)
{
    record("eglSwapBuffers()");
    return script().SwapSucceeds ? EGL_TRUE : EGL_FALSE;
}

// Entry points that only log.

void GL_APIENTRY glActiveTexture(GLenum texture)
{
    // Enumerants are logged in hex as in the GL headers: texture unit 1 is GL_TEXTURE0 + 1 and
    // reads 0x84C1.
    record("glActiveTexture(0x%04X)", static_cast<unsigned>(texture));
}

void GL_APIENTRY glAttachShader(GLuint program, GLuint shader)
{
    record("glAttachShader(%u, %u)", static_cast<unsigned>(program), static_cast<unsigned>(shader));
}

void GL_APIENTRY glBindAttribLocation(GLuint program, GLuint index, const GLchar* name)
{
    // The name shows as "data", so the log tells which index was bound but not to which attribute.
    record("glBindAttribLocation(%u, %u, %s)", static_cast<unsigned>(program), static_cast<unsigned>(index),
           pointer(name));
}

void GL_APIENTRY glBindBuffer(GLenum target, GLuint buffer)
{
    // Object names are decimal while targets are hex; unbinding an array buffer reads
    // "glBindBuffer(0x8892, 0)".
    record("glBindBuffer(0x%04X, %u)", static_cast<unsigned>(target), static_cast<unsigned>(buffer));
}

void GL_APIENTRY glBindFramebuffer(GLenum target, GLuint framebuffer)
{
    record("glBindFramebuffer(0x%04X, %u)", static_cast<unsigned>(target),
           static_cast<unsigned>(framebuffer));
}

void GL_APIENTRY glBindRenderbuffer(GLenum target, GLuint renderbuffer)
{
    record("glBindRenderbuffer(0x%04X, %u)", static_cast<unsigned>(target),
           static_cast<unsigned>(renderbuffer));
}

void GL_APIENTRY glBindTexture(GLenum target, GLuint texture)
{
    record("glBindTexture(0x%04X, %u)", static_cast<unsigned>(target), static_cast<unsigned>(texture));
}

void GL_APIENTRY glBlendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    // A float passed through variadic arguments becomes a double anyway; the casts spell that out.
    // %g keeps six significant digits and drops trailing zeros, so 1.0 reads "1" and 0.5 reads
    // "0.5".
    record("glBlendColor(%g, %g, %g, %g)", static_cast<double>(red), static_cast<double>(green),
           static_cast<double>(blue), static_cast<double>(alpha));
}

void GL_APIENTRY glBlendEquation(GLenum mode)
{
    record("glBlendEquation(0x%04X)", static_cast<unsigned>(mode));
}

void GL_APIENTRY glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha)
{
    record("glBlendEquationSeparate(0x%04X, 0x%04X)", static_cast<unsigned>(modeRGB),
           static_cast<unsigned>(modeAlpha));
}

void GL_APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor)
{
    // Ordinary alpha blending reads "glBlendFunc(0x0302, 0x0303)".
    record("glBlendFunc(0x%04X, 0x%04X)", static_cast<unsigned>(sfactor), static_cast<unsigned>(dfactor));
}

void GL_APIENTRY glBlendFuncSeparate(GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha,
                                     GLenum dfactorAlpha)
{
    record("glBlendFuncSeparate(0x%04X, 0x%04X, 0x%04X, 0x%04X)", static_cast<unsigned>(sfactorRGB),
           static_cast<unsigned>(dfactorRGB), static_cast<unsigned>(sfactorAlpha),
           static_cast<unsigned>(dfactorAlpha));
}

void GL_APIENTRY glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    // The width of GLsizeiptr depends on the platform, so it is widened to match %lld. "null" for
    // the data marks a call that reserves storage without filling it.
    record("glBufferData(0x%04X, %lld, %s, 0x%04X)", static_cast<unsigned>(target),
           static_cast<long long>(size), pointer(data), static_cast<unsigned>(usage));
}

void GL_APIENTRY glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data)
{
    record("glBufferSubData(0x%04X, %lld, %lld, %s)", static_cast<unsigned>(target),
           static_cast<long long>(offset), static_cast<long long>(size), pointer(data));
}

void GL_APIENTRY glClear(GLbitfield mask)
{
    // The mask is a sum of bits: clearing colour (0x4000) and depth (0x0100) together reads
    // 0x4100.
    record("glClear(0x%04X)", static_cast<unsigned>(mask));
}

void GL_APIENTRY glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    record("glClearColor(%g, %g, %g, %g)", static_cast<double>(red), static_cast<double>(green),
           static_cast<double>(blue), static_cast<double>(alpha));
}

void GL_APIENTRY glClearDepthf(GLfloat d)
{
    record("glClearDepthf(%g)", static_cast<double>(d));
}

void GL_APIENTRY glClearStencil(GLint s)
{
    record("glClearStencil(%d)", static_cast<int>(s));
}

void GL_APIENTRY glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha)
{
    // GLboolean is a byte type; converted to unsigned it prints as a number, so masking off alpha
    // reads "glColorMask(1, 1, 1, 0)".
    record("glColorMask(%u, %u, %u, %u)", static_cast<unsigned>(red), static_cast<unsigned>(green),
           static_cast<unsigned>(blue), static_cast<unsigned>(alpha));
}

void GL_APIENTRY glCompileShader(GLuint shader)
{
    record("glCompileShader(%u)", static_cast<unsigned>(shader));
}

void GL_APIENTRY glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                        GLsizei height, GLint border, GLsizei imageSize, const void* data)
{
    // The byte count is part of the line, so a test can check the computed size of a mip level
    // although the contents are not kept.
    record("glCompressedTexImage2D(0x%04X, %d, 0x%04X, %d, %d, %d, %d, %s)", static_cast<unsigned>(target),
           static_cast<int>(level), static_cast<unsigned>(internalformat), static_cast<int>(width),
           static_cast<int>(height), static_cast<int>(border), static_cast<int>(imageSize), pointer(data));
}

void GL_APIENTRY glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                           GLsizei width, GLsizei height, GLenum format, GLsizei imageSize,
                                           const void* data)
{
    record("glCompressedTexSubImage2D(0x%04X, %d, %d, %d, %d, %d, 0x%04X, %d, %s)",
           static_cast<unsigned>(target), static_cast<int>(level), static_cast<int>(xoffset),
           static_cast<int>(yoffset), static_cast<int>(width), static_cast<int>(height),
           static_cast<unsigned>(format), static_cast<int>(imageSize), pointer(data));
}

void GL_APIENTRY glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                                  GLsizei width, GLsizei height, GLint border)
{
    record("glCopyTexImage2D(0x%04X, %d, 0x%04X, %d, %d, %d, %d, %d)", static_cast<unsigned>(target),
           static_cast<int>(level), static_cast<unsigned>(internalformat), static_cast<int>(x),
           static_cast<int>(y), static_cast<int>(width), static_cast<int>(height), static_cast<int>(border));
}

void GL_APIENTRY glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x,
                                     GLint y, GLsizei width, GLsizei height)
{
    record("glCopyTexSubImage2D(0x%04X, %d, %d, %d, %d, %d, %d, %d)", static_cast<unsigned>(target),
           static_cast<int>(level), static_cast<int>(xoffset), static_cast<int>(yoffset), static_cast<int>(x),
           static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
}

void GL_APIENTRY glCullFace(GLenum mode)
{
    record("glCullFace(0x%04X)", static_cast<unsigned>(mode));
}

// Besides logging, this feeds the reuse stack that generate() draws from. The names themselves do
// not appear in the line, just how many there were.
void GL_APIENTRY glDeleteBuffers(GLsizei n, const GLuint* buffers)
{
    auto& s = script();
    // The switch is part of the loop condition, so nothing is collected while reuse is off. A null
    // array is skipped too.
    for (GLsizei i = 0; s.ReuseBufferNames && buffers != nullptr && i < n; ++i)
    {
        // GL ignores 0 in a delete. If it were collected, a later glGenBuffers would hand out 0 as
        // though it had failed.
        if (buffers[i] != 0)
            s.FreeBufferNames.push_back(buffers[i]);
    }
    record("glDeleteBuffers(%d, %s)", static_cast<int>(n), pointer(buffers));
}

// The names are not collected, so a deleted framebuffer's number does not return before a reset.
void GL_APIENTRY glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers)
{
    record("glDeleteFramebuffers(%d, %s)", static_cast<int>(n), pointer(framebuffers));
}

void GL_APIENTRY glDeleteProgram(GLuint program)
{
    record("glDeleteProgram(%u)", static_cast<unsigned>(program));
}

void GL_APIENTRY glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers)
{
    record("glDeleteRenderbuffers(%d, %s)", static_cast<int>(n), pointer(renderbuffers));
}

void GL_APIENTRY glDeleteShader(GLuint shader)
{
    record("glDeleteShader(%u)", static_cast<unsigned>(shader));
}

void GL_APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures)
{
    record("glDeleteTextures(%d, %s)", static_cast<int>(n), pointer(textures));
}

void GL_APIENTRY glDepthFunc(GLenum func)
{
    record("glDepthFunc(0x%04X)", static_cast<unsigned>(func));
}

void GL_APIENTRY glDepthMask(GLboolean flag)
{
    record("glDepthMask(%u)", static_cast<unsigned>(flag));
}

void GL_APIENTRY glDepthRangef(GLfloat n, GLfloat f)
{
    record("glDepthRangef(%g, %g)", static_cast<double>(n), static_cast<double>(f));
}

void GL_APIENTRY glDetachShader(GLuint program, GLuint shader)
{
    record("glDetachShader(%u, %u)", static_cast<unsigned>(program), static_cast<unsigned>(shader));
}

void GL_APIENTRY glDisable(GLenum cap)
{
    record("glDisable(0x%04X)", static_cast<unsigned>(cap));
}

void GL_APIENTRY glDisableVertexAttribArray(GLuint index)
{
    record("glDisableVertexAttribArray(%u)", static_cast<unsigned>(index));
}

void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    record("glDrawArrays(0x%04X, %d, %d)", static_cast<unsigned>(mode), static_cast<int>(first),
           static_cast<int>(count));
}

void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    // With an index buffer bound, the last argument is an offset: a draw from its start reads
    // "null", one from further in reads "data".
    record("glDrawElements(0x%04X, %d, 0x%04X, %s)", static_cast<unsigned>(mode), static_cast<int>(count),
           static_cast<unsigned>(type), pointer(indices));
}

void GL_APIENTRY glEnable(GLenum cap)
{
    record("glEnable(0x%04X)", static_cast<unsigned>(cap));
}

void GL_APIENTRY glEnableVertexAttribArray(GLuint index)
{
    record("glEnableVertexAttribArray(%u)", static_cast<unsigned>(index));
}

void GL_APIENTRY glFinish()
{
    record("glFinish()");
}

void GL_APIENTRY glFlush()
{
    record("glFlush()");
}

void GL_APIENTRY glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                           GLuint renderbuffer)
{
    // Detaching shows as a renderbuffer name of 0 at the end of the line.
    record("glFramebufferRenderbuffer(0x%04X, 0x%04X, 0x%04X, %u)", static_cast<unsigned>(target),
           static_cast<unsigned>(attachment), static_cast<unsigned>(renderbuffertarget),
           static_cast<unsigned>(renderbuffer));
}

void GL_APIENTRY glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                        GLint level)
{
    record("glFramebufferTexture2D(0x%04X, 0x%04X, 0x%04X, %u, %d)", static_cast<unsigned>(target),
           static_cast<unsigned>(attachment), static_cast<unsigned>(textarget),
           static_cast<unsigned>(texture), static_cast<int>(level));
}

void GL_APIENTRY glFrontFace(GLenum mode)
{
    record("glFrontFace(0x%04X)", static_cast<unsigned>(mode));
}

void GL_APIENTRY glGenerateMipmap(GLenum target)
{
    record("glGenerateMipmap(0x%04X)", static_cast<unsigned>(target));
}

// Only the log is written: length, size, type and name stay as the caller left them, so code that
// loops over attributes has to initialise them to get a defined result. Whether an output was
// asked for can be seen in the line, as "data" or "null".
void GL_APIENTRY glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                   GLint* size, GLenum* type, GLchar* name)
{
    record("glGetActiveAttrib(%u, %u, %d, %s, %s, %s, %s)", static_cast<unsigned>(program),
           static_cast<unsigned>(index), static_cast<int>(bufSize), pointer(length), pointer(size),
           pointer(type), pointer(name));
}

void GL_APIENTRY glGetActiveUniform(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                    GLint* size, GLenum* type, GLchar* name)
{
    record("glGetActiveUniform(%u, %u, %d, %s, %s, %s, %s)", static_cast<unsigned>(program),
           static_cast<unsigned>(index), static_cast<int>(bufSize), pointer(length), pointer(size),
           pointer(type), pointer(name));
}

// Neither the count nor the array is filled in, whatever was attached before.
void GL_APIENTRY glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders)
{
    record("glGetAttachedShaders(%u, %d, %s, %s)", static_cast<unsigned>(program), static_cast<int>(maxCount),
           pointer(count), pointer(shaders));
}

GLint GL_APIENTRY glGetAttribLocation(GLuint program, const GLchar* name)
{
    record("glGetAttribLocation(%u, %s)", static_cast<unsigned>(program), pointer(name));
    // 0 is a valid location, so every attribute counts as found, and all of them share index 0 if
    // the caller looks them up this way.
    return 0;
}

void GL_APIENTRY glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params)
{
    record("glGetBufferParameteriv(0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<unsigned>(pname), pointer(params));
}

void GL_APIENTRY glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum pname,
                                                       GLint* params)
{
    record("glGetFramebufferAttachmentParameteriv(0x%04X, 0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<unsigned>(attachment), static_cast<unsigned>(pname), pointer(params));
}

// Leaves the text and its length unwritten; a caller that prints the log must have put a
// terminator into the buffer beforehand.
void GL_APIENTRY glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog)
{
    record("glGetProgramInfoLog(%u, %d, %s, %s)", static_cast<unsigned>(program), static_cast<int>(bufSize),
           pointer(length), pointer(infoLog));
}

void GL_APIENTRY glGetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params)
{
    record("glGetRenderbufferParameteriv(0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<unsigned>(pname), pointer(params));
}

void GL_APIENTRY glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog)
{
    record("glGetShaderInfoLog(%u, %d, %s, %s)", static_cast<unsigned>(shader), static_cast<int>(bufSize),
           pointer(length), pointer(infoLog));
}

// Range and precision are not written, so they keep the caller's initial values.
void GL_APIENTRY glGetShaderPrecisionFormat(GLenum shadertype, GLenum precisiontype, GLint* range,
                                            GLint* precision)
{
    record("glGetShaderPrecisionFormat(0x%04X, 0x%04X, %s, %s)", static_cast<unsigned>(shadertype),
           static_cast<unsigned>(precisiontype), pointer(range), pointer(precision));
}

void GL_APIENTRY glGetShaderSource(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source)
{
    record("glGetShaderSource(%u, %d, %s, %s)", static_cast<unsigned>(shader), static_cast<int>(bufSize),
           pointer(length), pointer(source));
}

void GL_APIENTRY glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params)
{
    record("glGetTexParameterfv(0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<unsigned>(pname), pointer(params));
}

void GL_APIENTRY glGetTexParameteriv(GLenum target, GLenum pname, GLint* params)
{
    record("glGetTexParameteriv(0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<unsigned>(pname), pointer(params));
}

void GL_APIENTRY glGetUniformfv(GLuint program, GLint location, GLfloat* params)
{
    record("glGetUniformfv(%u, %d, %s)", static_cast<unsigned>(program), static_cast<int>(location),
           pointer(params));
}

void GL_APIENTRY glGetUniformiv(GLuint program, GLint location, GLint* params)
{
    record("glGetUniformiv(%u, %d, %s)", static_cast<unsigned>(program), static_cast<int>(location),
           pointer(params));
}

GLint GL_APIENTRY glGetUniformLocation(GLuint program, const GLchar* name)
{
    record("glGetUniformLocation(%u, %s)", static_cast<unsigned>(program), pointer(name));
    // Every uniform is found at location 0 and none reports -1. The glUniform lines of different
    // uniforms therefore show the same location and have to be told apart by function, value or
    // order.
    return 0;
}

void GL_APIENTRY glGetVertexAttribfv(GLuint index, GLenum pname, GLfloat* params)
{
    record("glGetVertexAttribfv(%u, 0x%04X, %s)", static_cast<unsigned>(index), static_cast<unsigned>(pname),
           pointer(params));
}

void GL_APIENTRY glGetVertexAttribiv(GLuint index, GLenum pname, GLint* params)
{
    record("glGetVertexAttribiv(%u, 0x%04X, %s)", static_cast<unsigned>(index), static_cast<unsigned>(pname),
           pointer(params));
}

void GL_APIENTRY glGetVertexAttribPointerv(GLuint index, GLenum pname, void** pointers)
{
    record("glGetVertexAttribPointerv(%u, 0x%04X, %s)", static_cast<unsigned>(index),
           static_cast<unsigned>(pname), pointer(pointers));
}

void GL_APIENTRY glHint(GLenum target, GLenum mode)
{
    record("glHint(0x%04X, 0x%04X)", static_cast<unsigned>(target), static_cast<unsigned>(mode));
}

GLboolean GL_APIENTRY glIsBuffer(GLuint buffer)
{
    record("glIsBuffer(%u)", static_cast<unsigned>(buffer));
    // Reads as GL_FALSE even for a name that glGenBuffers just gave out; the script keeps no list
    // of live objects. The same goes for the other glIs functions.
    return 0;
}

GLboolean GL_APIENTRY glIsEnabled(GLenum cap)
{
    record("glIsEnabled(0x%04X)", static_cast<unsigned>(cap));
    // glEnable and glDisable leave no state behind, so each capability reads as off.
    return 0;
}

GLboolean GL_APIENTRY glIsFramebuffer(GLuint framebuffer)
{
    record("glIsFramebuffer(%u)", static_cast<unsigned>(framebuffer));
    return 0;
}

GLboolean GL_APIENTRY glIsProgram(GLuint program)
{
    record("glIsProgram(%u)", static_cast<unsigned>(program));
    return 0;
}

GLboolean GL_APIENTRY glIsRenderbuffer(GLuint renderbuffer)
{
    record("glIsRenderbuffer(%u)", static_cast<unsigned>(renderbuffer));
    return 0;
}

GLboolean GL_APIENTRY glIsShader(GLuint shader)
{
    record("glIsShader(%u)", static_cast<unsigned>(shader));
    return 0;
}

GLboolean GL_APIENTRY glIsTexture(GLuint texture)
{
    record("glIsTexture(%u)", static_cast<unsigned>(texture));
    return 0;
}

void GL_APIENTRY glLineWidth(GLfloat width)
{
    record("glLineWidth(%g)", static_cast<double>(width));
}

void GL_APIENTRY glLinkProgram(GLuint program)
{
    // Has no outcome of its own: the link status is the value scripted for GL_LINK_STATUS.
    record("glLinkProgram(%u)", static_cast<unsigned>(program));
}

void GL_APIENTRY glPixelStorei(GLenum pname, GLint param)
{
    // Logged and not applied. The parameter is a plain number, so an unpack alignment of 1 reads
    // "glPixelStorei(0x0CF5, 1)".
    record("glPixelStorei(0x%04X, %d)", static_cast<unsigned>(pname), static_cast<int>(param));
}

void GL_APIENTRY glPolygonOffset(GLfloat factor, GLfloat units)
{
    record("glPolygonOffset(%g, %g)", static_cast<double>(factor), static_cast<double>(units));
}

void GL_APIENTRY glReleaseShaderCompiler()
{
    record("glReleaseShaderCompiler()");
}

void GL_APIENTRY glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height)
{
    record("glRenderbufferStorage(0x%04X, 0x%04X, %d, %d)", static_cast<unsigned>(target),
           static_cast<unsigned>(internalformat), static_cast<int>(width), static_cast<int>(height));
}

void GL_APIENTRY glSampleCoverage(GLfloat value, GLboolean invert)
{
    record("glSampleCoverage(%g, %u)", static_cast<double>(value), static_cast<unsigned>(invert));
}

void GL_APIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height)
{
    record("glScissor(%d, %d, %d, %d)", static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
           static_cast<int>(height));
}

void GL_APIENTRY glShaderBinary(GLsizei count, const GLuint* shaders, GLenum binaryFormat, const void* binary,
                                GLsizei length)
{
    record("glShaderBinary(%d, %s, 0x%04X, %s, %d)", static_cast<int>(count), pointer(shaders),
           static_cast<unsigned>(binaryFormat), pointer(binary), static_cast<int>(length));
}

void GL_APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                                const GLint* length)
{
    // The source text is not kept, so tests can check how many strings were passed but not what
    // they say, and glGetShaderSource has nothing to return.
    record("glShaderSource(%u, %d, %s, %s)", static_cast<unsigned>(shader), static_cast<int>(count),
           pointer(string), pointer(length));
}

void GL_APIENTRY glStencilFunc(GLenum func, GLint ref, GLuint mask)
{
    // The mask is decimal, unlike the hex mask of glClear: 0xFF reads 255 and an all-ones mask
    // 4294967295.
    record("glStencilFunc(0x%04X, %d, %u)", static_cast<unsigned>(func), static_cast<int>(ref),
           static_cast<unsigned>(mask));
}

void GL_APIENTRY glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask)
{
    record("glStencilFuncSeparate(0x%04X, 0x%04X, %d, %u)", static_cast<unsigned>(face),
           static_cast<unsigned>(func), static_cast<int>(ref), static_cast<unsigned>(mask));
}

void GL_APIENTRY glStencilMask(GLuint mask)
{
    record("glStencilMask(%u)", static_cast<unsigned>(mask));
}

void GL_APIENTRY glStencilMaskSeparate(GLenum face, GLuint mask)
{
    record("glStencilMaskSeparate(0x%04X, %u)", static_cast<unsigned>(face), static_cast<unsigned>(mask));
}

void GL_APIENTRY glStencilOp(GLenum fail, GLenum zfail, GLenum zpass)
{
    record("glStencilOp(0x%04X, 0x%04X, 0x%04X)", static_cast<unsigned>(fail), static_cast<unsigned>(zfail),
           static_cast<unsigned>(zpass));
}

void GL_APIENTRY glStencilOpSeparate(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass)
{
    record("glStencilOpSeparate(0x%04X, 0x%04X, 0x%04X, 0x%04X)", static_cast<unsigned>(face),
           static_cast<unsigned>(sfail), static_cast<unsigned>(dpfail), static_cast<unsigned>(dppass));
}

void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const void* pixels)
{
    // The internal format is a signed GLint in this signature and is logged in decimal, while the
    // format is in hex: an RGBA image shows 6408 in third place and 0x1908 in seventh, the same
    // value twice.
    record("glTexImage2D(0x%04X, %d, %d, %d, %d, %d, 0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<int>(level), static_cast<int>(internalformat), static_cast<int>(width),
           static_cast<int>(height), static_cast<int>(border), static_cast<unsigned>(format),
           static_cast<unsigned>(type), pointer(pixels));
}

void GL_APIENTRY glTexParameterf(GLenum target, GLenum pname, GLfloat param)
{
    // An enumerant passed as a float prints as its decimal value, GL_LINEAR as 9729.
    record("glTexParameterf(0x%04X, 0x%04X, %g)", static_cast<unsigned>(target), static_cast<unsigned>(pname),
           static_cast<double>(param));
}

void GL_APIENTRY glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params)
{
    record("glTexParameterfv(0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<unsigned>(pname), pointer(params));
}

void GL_APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param)
{
    // The parameter is decimal as well, because it may be a plain number or an enumerant:
    // GL_LINEAR (0x2601) reads 9729.
    record("glTexParameteri(0x%04X, 0x%04X, %d)", static_cast<unsigned>(target), static_cast<unsigned>(pname),
           static_cast<int>(param));
}

void GL_APIENTRY glTexParameteriv(GLenum target, GLenum pname, const GLint* params)
{
    record("glTexParameteriv(0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<unsigned>(pname), pointer(params));
}

void GL_APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, GLenum type, const void* pixels)
{
    record("glTexSubImage2D(0x%04X, %d, %d, %d, %d, %d, 0x%04X, 0x%04X, %s)", static_cast<unsigned>(target),
           static_cast<int>(level), static_cast<int>(xoffset), static_cast<int>(yoffset),
           static_cast<int>(width), static_cast<int>(height), static_cast<unsigned>(format),
           static_cast<unsigned>(type), pointer(pixels));
}

void GL_APIENTRY glUniform1f(GLint location, GLfloat v0)
{
    // The location is signed, so a -1 passed for a missing uniform stays visible as -1.
    record("glUniform1f(%d, %g)", static_cast<int>(location), static_cast<double>(v0));
}

void GL_APIENTRY glUniform1fv(GLint location, GLsizei count, const GLfloat* value)
{
    record("glUniform1fv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniform1i(GLint location, GLint v0)
{
    record("glUniform1i(%d, %d)", static_cast<int>(location), static_cast<int>(v0));
}

void GL_APIENTRY glUniform1iv(GLint location, GLsizei count, const GLint* value)
{
    record("glUniform1iv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniform2f(GLint location, GLfloat v0, GLfloat v1)
{
    record("glUniform2f(%d, %g, %g)", static_cast<int>(location), static_cast<double>(v0),
           static_cast<double>(v1));
}

void GL_APIENTRY glUniform2fv(GLint location, GLsizei count, const GLfloat* value)
{
    record("glUniform2fv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniform2i(GLint location, GLint v0, GLint v1)
{
    record("glUniform2i(%d, %d, %d)", static_cast<int>(location), static_cast<int>(v0), static_cast<int>(v1));
}

void GL_APIENTRY glUniform2iv(GLint location, GLsizei count, const GLint* value)
{
    record("glUniform2iv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2)
{
    record("glUniform3f(%d, %g, %g, %g)", static_cast<int>(location), static_cast<double>(v0),
           static_cast<double>(v1), static_cast<double>(v2));
}

void GL_APIENTRY glUniform3fv(GLint location, GLsizei count, const GLfloat* value)
{
    record("glUniform3fv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniform3i(GLint location, GLint v0, GLint v1, GLint v2)
{
    record("glUniform3i(%d, %d, %d, %d)", static_cast<int>(location), static_cast<int>(v0),
           static_cast<int>(v1), static_cast<int>(v2));
}

void GL_APIENTRY glUniform3iv(GLint location, GLsizei count, const GLint* value)
{
    record("glUniform3iv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniform4f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3)
{
    record("glUniform4f(%d, %g, %g, %g, %g)", static_cast<int>(location), static_cast<double>(v0),
           static_cast<double>(v1), static_cast<double>(v2), static_cast<double>(v3));
}

void GL_APIENTRY glUniform4fv(GLint location, GLsizei count, const GLfloat* value)
{
    // The count is in vectors, not floats: "glUniform4fv(0, 2, data)" stands for eight floats. The
    // values are not logged.
    record("glUniform4fv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniform4i(GLint location, GLint v0, GLint v1, GLint v2, GLint v3)
{
    record("glUniform4i(%d, %d, %d, %d, %d)", static_cast<int>(location), static_cast<int>(v0),
           static_cast<int>(v1), static_cast<int>(v2), static_cast<int>(v3));
}

void GL_APIENTRY glUniform4iv(GLint location, GLsizei count, const GLint* value)
{
    record("glUniform4iv(%d, %d, %s)", static_cast<int>(location), static_cast<int>(count), pointer(value));
}

void GL_APIENTRY glUniformMatrix2fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    record("glUniformMatrix2fv(%d, %d, %u, %s)", static_cast<int>(location), static_cast<int>(count),
           static_cast<unsigned>(transpose), pointer(value));
}

void GL_APIENTRY glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    record("glUniformMatrix3fv(%d, %d, %u, %s)", static_cast<int>(location), static_cast<int>(count),
           static_cast<unsigned>(transpose), pointer(value));
}

void GL_APIENTRY glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)
{
    // The transpose flag is logged as passed. A value other than 0 raises no error here, although
    // OpenGL ES 2.0 demands GL_FALSE, so a test has to look at the line.
    record("glUniformMatrix4fv(%d, %d, %u, %s)", static_cast<int>(location), static_cast<int>(count),
           static_cast<unsigned>(transpose), pointer(value));
}

void GL_APIENTRY glUseProgram(GLuint program)
{
    record("glUseProgram(%u)", static_cast<unsigned>(program));
}

void GL_APIENTRY glValidateProgram(GLuint program)
{
    record("glValidateProgram(%u)", static_cast<unsigned>(program));
}

void GL_APIENTRY glVertexAttrib1f(GLuint index, GLfloat x)
{
    record("glVertexAttrib1f(%u, %g)", static_cast<unsigned>(index), static_cast<double>(x));
}

void GL_APIENTRY glVertexAttrib1fv(GLuint index, const GLfloat* v)
{
    // The scalar form above logs its value; this array form logs only whether a pointer was given.
    record("glVertexAttrib1fv(%u, %s)", static_cast<unsigned>(index), pointer(v));
}

void GL_APIENTRY glVertexAttrib2f(GLuint index, GLfloat x, GLfloat y)
{
    record("glVertexAttrib2f(%u, %g, %g)", static_cast<unsigned>(index), static_cast<double>(x),
           static_cast<double>(y));
}

void GL_APIENTRY glVertexAttrib2fv(GLuint index, const GLfloat* v)
{
    record("glVertexAttrib2fv(%u, %s)", static_cast<unsigned>(index), pointer(v));
}

void GL_APIENTRY glVertexAttrib3f(GLuint index, GLfloat x, GLfloat y, GLfloat z)
{
    record("glVertexAttrib3f(%u, %g, %g, %g)", static_cast<unsigned>(index), static_cast<double>(x),
           static_cast<double>(y), static_cast<double>(z));
}

void GL_APIENTRY glVertexAttrib3fv(GLuint index, const GLfloat* v)
{
    record("glVertexAttrib3fv(%u, %s)", static_cast<unsigned>(index), pointer(v));
}

void GL_APIENTRY glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    record("glVertexAttrib4f(%u, %g, %g, %g, %g)", static_cast<unsigned>(index), static_cast<double>(x),
           static_cast<double>(y), static_cast<double>(z), static_cast<double>(w));
}

void GL_APIENTRY glVertexAttrib4fv(GLuint index, const GLfloat* v)
{
    record("glVertexAttrib4fv(%u, %s)", static_cast<unsigned>(index), pointer(v));
}

void GL_APIENTRY glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                       GLsizei stride, const void* pointers)
{
    // With a vertex buffer bound, the pointer is an offset. For three floats at the start of a 20
    // byte vertex the line reads "glVertexAttribPointer(0, 3, 0x1406, 0, 20, null)"; at offset 12
    // it would end in "data", as it does for any other offset but 0.
    record("glVertexAttribPointer(%u, %d, 0x%04X, %u, %d, %s)", static_cast<unsigned>(index),
           static_cast<int>(size), static_cast<unsigned>(type), static_cast<unsigned>(normalized),
           static_cast<int>(stride), pointer(pointers));
}

void GL_APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    // Signed formats keep a negative origin readable, for a viewport that starts outside the
    // surface.
    record("glViewport(%d, %d, %d, %d)", static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
           static_cast<int>(height));
}
