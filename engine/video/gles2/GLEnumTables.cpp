/*
 * Translates engine enumeration values to GL enums through constant tables. The position in a
 * table is the numeric engine value, so reordering an enumeration without its table would silently
 * yield wrong GL state. The toGL overloads pick their table by argument type and all go through
 * one bounds-checked lookup. Some entries come from GL ES extensions, and nothing here checks that
 * the context offers them.
 */
#include "engine/video/gles2/GLEnumTables.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <array>

namespace travik::video::gles2
{

namespace
{

// N is deduced from the table, so the bound follows its size. Past the end the result is 0: with
// five blend equations, 4 gives GL_MAX_EXT and 5 gives 0.
template <std::size_t N> std::uint32_t lookUp(const std::array<std::uint32_t, N>& table, std::uint32_t value)
{
    return value < N ? table[value] : 0;
}

// GL_ZERO is itself 0, so a caller cannot tell the first factor from one past the table by the
// result.
constexpr std::array<std::uint32_t, 15> BlendFactorMap = {GL_ZERO,
                                                          GL_ONE,
                                                          GL_SRC_COLOR,
                                                          GL_ONE_MINUS_SRC_COLOR,
                                                          GL_SRC_ALPHA,
                                                          GL_ONE_MINUS_SRC_ALPHA,
                                                          GL_DST_COLOR,
                                                          GL_ONE_MINUS_DST_COLOR,
                                                          GL_DST_ALPHA,
                                                          GL_ONE_MINUS_DST_ALPHA,
                                                          GL_CONSTANT_COLOR,
                                                          GL_ONE_MINUS_CONSTANT_COLOR,
                                                          GL_CONSTANT_ALPHA,
                                                          GL_ONE_MINUS_CONSTANT_ALPHA,
                                                          GL_SRC_ALPHA_SATURATE};
constexpr std::array<std::uint32_t, 5> BlendEquationMap = {GL_FUNC_ADD, GL_FUNC_SUBTRACT,
                                                           GL_FUNC_REVERSE_SUBTRACT, GL_MIN_EXT, GL_MAX_EXT};
constexpr std::array<std::uint32_t, 3> FaceCullingMap = {GL_BACK, GL_FRONT, GL_FRONT_AND_BACK};
constexpr std::array<std::uint32_t, 2> FaceWindingMap = {GL_CCW, GL_CW};
constexpr std::array<std::uint32_t, 8> CompareFuncMap = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                                         GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// GL_INCR and GL_DECR stop at the ends of the stencil range, while the wrapping forms carry on
// from the other end. GL_ZERO is a real operation here, not a missing entry.
constexpr std::array<std::uint32_t, 8> StencilOpMap = {GL_KEEP,      GL_ZERO, GL_REPLACE,   GL_INCR,
                                                       GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};
// The zeros hold the places of engine types without a GL ES 2.0 target; glBindBuffer does not
// accept 0 as a target.
constexpr std::array<std::uint32_t, 5> BufferTypeMap = {GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, 0, 0, 0};
constexpr std::array<std::uint32_t, 5> BufferUsageMap = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_DRAW, 0,
                                                         0};
constexpr std::array<std::uint32_t, 6> BufferAccessMap = {0, 0, GL_WRITE_ONLY_OES, 0x88BA, 0, 0};
// The rectangle target is desktop GL's.
constexpr std::array<std::uint32_t, 4> TextureTypeMap = {GL_TEXTURE_2D, GL_TEXTURE_3D_OES,
                                                         GL_TEXTURE_CUBE_MAP, 0x84F5};
// Only the first two are legal as a magnification filter; the four mipmap filters are for
// minification and need a complete mipmap chain.
constexpr std::array<std::uint32_t, 6> TextureFilterMap = {GL_NEAREST,
                                                           GL_LINEAR,
                                                           GL_NEAREST_MIPMAP_NEAREST,
                                                           GL_LINEAR_MIPMAP_NEAREST,
                                                           GL_NEAREST_MIPMAP_LINEAR,
                                                           GL_LINEAR_MIPMAP_LINEAR};
// Border clamping and mirroring keep the look the content was made with:
// edge clamping and repeating.
constexpr std::array<std::uint32_t, 5> TextureWrapModeMap = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                                                             GL_CLAMP_TO_EDGE, GL_REPEAT};

} // namespace

std::uint32_t toGL(E_BLEND_FACTOR factor)
{
    return lookUp(BlendFactorMap, factor);
}

std::uint32_t toGL(E_BLEND_EQUATION equation)
{
    return lookUp(BlendEquationMap, equation);
}

std::uint32_t toGL(E_FACE_SIDE side)
{
    return lookUp(FaceCullingMap, side);
}

std::uint32_t toGL(E_FACE_WINDING winding)
{
    return lookUp(FaceWindingMap, winding);
}

std::uint32_t toGL(E_COMPARE_FUNC function)
{
    return lookUp(CompareFuncMap, function);
}

std::uint32_t toGL(E_STENCIL_OP operation)
{
    return lookUp(StencilOpMap, operation);
}

std::uint32_t toGL(E_BUFFER_TYPE type)
{
    return lookUp(BufferTypeMap, type);
}

std::uint32_t toGL(E_BUFFER_USAGE usage)
{
    return lookUp(BufferUsageMap, usage);
}

std::uint32_t toGL(E_TEXTURE_TYPE type)
{
    return lookUp(TextureTypeMap, type);
}

std::uint32_t toGL(E_TEXTURE_FILTER_TYPE filter)
{
    return lookUp(TextureFilterMap, filter);
}

std::uint32_t toGL(E_TEXTURE_CLAMP mode)
{
    return lookUp(TextureWrapModeMap, mode);
}

// The argument is a plain integer, so its type does not show which enumeration it came from.
// Access 2 gives GL_WRITE_ONLY_OES; 0, 1, 4, 5 and anything from 6 up give 0.
std::uint32_t bufferAccessToGL(std::uint32_t access)
{
    return lookUp(BufferAccessMap, access);
}

} // namespace travik::video::gles2
