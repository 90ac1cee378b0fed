#pragma once

#include "engine/video/CPrimitiveStream.h"
#include "engine/video/ERenderStateTypes.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/IBuffer.h"
#include "engine/video/textures/ITexture.h"

#include <cstdint>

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
std::uint32_t toGL(E_PRIMITIVE_TYPE type);
std::uint32_t toGL(E_INDEX_TYPE type);
std::uint32_t toGL(E_BUFFER_TYPE type);
std::uint32_t toGL(E_BUFFER_USAGE usage);
std::uint32_t toGL(E_VERTEX_ATTRIBUTE_VALUE_TYPE type);
std::uint32_t toGL(E_TEXTURE_TYPE type);
std::uint32_t toGL(E_TEXTURE_FILTER_TYPE filter);
std::uint32_t toGL(E_TEXTURE_CLAMP mode);
// Indexed by the access kind a buffer mapping records.
std::uint32_t bufferAccessToGL(std::uint32_t access);

} // namespace travik::video::gles2
