#pragma once

#include <cstdint>

namespace travik::video
{

// The fixed-function state of a render pass is made of these enumerations.
// Each has a table of display names indexed by value; the names are the texts
// attribute lists store. Some tables end with "Separate" after the last value
// a pass can hold.

enum E_BLEND_FACTOR : std::uint8_t
{
    EBF_ZERO = 0,
    EBF_ONE,
    EBF_SRC_COLOR,
    EBF_ONE_MINUS_SRC_COLOR,
    EBF_SRC_ALPHA,
    EBF_ONE_MINUS_SRC_ALPHA,
    EBF_DST_COLOR,
    EBF_ONE_MINUS_DST_COLOR,
    EBF_DST_ALPHA,
    EBF_ONE_MINUS_DST_ALPHA,
    EBF_CONSTANT_COLOR,
    EBF_ONE_MINUS_CONSTANT_COLOR,
    EBF_CONSTANT_ALPHA,
    EBF_ONE_MINUS_CONSTANT_ALPHA,
    EBF_SRC_ALPHA_SATURATE,
    EBF_SEPARATE
};

enum E_BLEND_EQUATION : std::uint8_t
{
    EBE_ADD = 0,
    EBE_SUBTRACT,
    EBE_REVERSE_SUBTRACT,
    EBE_MIN,
    EBE_MAX,
    EBE_SEPARATE
};

enum E_FACE_SIDE : std::uint8_t
{
    EFS_BACK = 0,
    EFS_FRONT,
    EFS_FRONT_AND_BACK
};

enum E_FACE_WINDING : std::uint8_t
{
    EFW_COUNTERCLOCKWISE = 0,
    EFW_CLOCKWISE
};

enum E_COMPARE_FUNC : std::uint8_t
{
    ECF_NEVER = 0,
    ECF_LESS,
    ECF_EQUAL,
    ECF_LESS_OR_EQUAL,
    ECF_GREATER,
    ECF_NOT_EQUAL,
    ECF_GREATER_OR_EQUAL,
    ECF_ALWAYS,
    ECF_SEPARATE
};

enum E_POLYGON_MODE : std::uint8_t
{
    EPM_FILL = 0,
    EPM_LINE,
    EPM_POINT
};

enum E_STENCIL_OP : std::uint8_t
{
    ESO_KEEP = 0,
    ESO_ZERO,
    ESO_REPLACE,
    ESO_INCREMENT,
    ESO_INCREMENT_WRAP,
    ESO_DECREMENT,
    ESO_DECREMENT_WRAP,
    ESO_INVERT,
    ESO_SEPARATE
};

const char* const* getStringsInternal(E_BLEND_FACTOR*);
const char* const* getStringsInternal(E_BLEND_EQUATION*);
const char* const* getStringsInternal(E_FACE_SIDE*);
const char* const* getStringsInternal(E_FACE_WINDING*);
const char* const* getStringsInternal(E_COMPARE_FUNC*);
const char* const* getStringsInternal(E_POLYGON_MODE*);
const char* const* getStringsInternal(E_STENCIL_OP*);

} // namespace travik::video
