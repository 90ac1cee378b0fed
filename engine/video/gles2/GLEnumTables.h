#pragma once

#include "engine/video/CPrimitiveStream.h"
#include "engine/video/ERenderStateTypes.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/IBuffer.h"
#include "engine/video/textures/ITexture.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <iterator>

namespace travik::video::gles2
{

// The GL enum of each engine enumeration value; 0 where GL ES cannot express
// the value. Callers pass values inside their enumerations.
std::uint32_t toGL(E_BLEND_FACTOR factor);
std::uint32_t toGL(E_BLEND_EQUATION equation);
std::uint32_t toGL(E_FACE_SIDE side);
std::uint32_t toGL(E_FACE_WINDING winding);
std::uint32_t toGL(E_COMPARE_FUNC function);
std::uint32_t toGL(E_STENCIL_OP operation);
std::uint32_t toGL(E_BUFFER_TYPE type);
std::uint32_t toGL(E_BUFFER_USAGE usage);
std::uint32_t toGL(E_TEXTURE_TYPE type);
std::uint32_t toGL(E_TEXTURE_FILTER_TYPE filter);
std::uint32_t toGL(E_TEXTURE_CLAMP mode);
// Indexed by the access kind a buffer mapping records.
std::uint32_t bufferAccessToGL(std::uint32_t access);

// The ones every draw asks for, inline.
inline std::uint32_t toGL(E_PRIMITIVE_TYPE type)
{
    // Quad strips draw as triangle strips; quads have no GL type.
    static constexpr std::uint32_t Map[] = {GL_POINTS,         GL_LINE_STRIP,   GL_LINE_LOOP,
                                     GL_LINES,          GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                                     GL_TRIANGLES,      GL_TRIANGLE_STRIP, 0};
    return static_cast<std::uint32_t>(type) < std::size(Map) ? Map[type] : 0;
}

inline std::uint32_t toGL(E_INDEX_TYPE type)
{
    // GL ES 2.0 has no 32-bit indices.
    static constexpr std::uint32_t Map[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, 0};
    return static_cast<std::uint32_t>(type) < std::size(Map) ? Map[type] : 0;
}

inline std::uint32_t toGL(E_VERTEX_ATTRIBUTE_VALUE_TYPE type)
{
    // Two of the value types have no GL type.
    static constexpr std::uint32_t Map[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, 0, 0, GL_FLOAT};
    return static_cast<std::uint32_t>(type) < std::size(Map) ? Map[type] : 0;
}

} // namespace travik::video::gles2
