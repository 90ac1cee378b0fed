/*
 * Supplies the names of blend, face, depth-compare, polygon and stencil settings, one table for
 * each enum. The overloads differ only in the enum pointer they take; they ignore its value and
 * return the matching table. The tables have static storage and end in nullptr, which a reader
 * must test for since no length is passed.
 */
#include "engine/video/ERenderStateTypes.h"

namespace travik::video
{
namespace
{

// Order matters, as a name is found by index: 4 gives "Source Alpha", 15 "Separate", and 16 is the
// terminator.
const char* const BlendFactorNames[] = {"Zero",
                                        "One",
                                        "Source Color",
                                        "1 - Source Color",
                                        "Source Alpha",
                                        "1 - Source Alpha",
                                        "Destination Color",
                                        "1 - Destination Color",
                                        "Destination Alpha",
                                        "1 - Destination Alpha",
                                        "Constant Color",
                                        "1 - Constant Color",
                                        "Constant Alpha",
                                        "1 - Constant Alpha",
                                        "Source Alpha Saturate",
                                        "Separate",
                                        nullptr};

const char* const BlendEquationNames[] = {"Add",      "Subtract", "Reverse Subtract", "Min", "Max",
                                          "Separate", nullptr};

const char* const FaceSideNames[] = {"Back", "Front", "Front and Back", nullptr};

const char* const FaceWindingNames[] = {"Counterclockwise", "Clockwise", nullptr};

// The first eight names follow the order of OpenGL's GL_NEVER to GL_ALWAYS; "Separate", at index
// 8, has no counterpart there.
const char* const CompareFuncNames[] = {
    "Never",  "Less",     "Equal", "Less or Equal", "Greater", "Not Equal", "Greater or Equal",
    "Always", "Separate", nullptr};

const char* const PolygonModeNames[] = {"Fill", "Line", "Point", nullptr};

// In OpenGL terms the plain increment and decrement clamp while the wrap forms roll over:
// incrementing 255 in an 8-bit stencil gives 255 or 0.
const char* const StencilOpNames[] = {"Keep",      "Zero",           "Replace", "Increment", "Increment Wrap",
                                      "Decrement", "Decrement Wrap", "Invert",  "Separate",  nullptr};

} // namespace

const char* const* getStringsInternal(E_BLEND_FACTOR*)
{
    return BlendFactorNames;
}

const char* const* getStringsInternal(E_BLEND_EQUATION*)
{
    return BlendEquationNames;
}

const char* const* getStringsInternal(E_FACE_SIDE*)
{
    return FaceSideNames;
}

const char* const* getStringsInternal(E_FACE_WINDING*)
{
    return FaceWindingNames;
}

const char* const* getStringsInternal(E_COMPARE_FUNC*)
{
    return CompareFuncNames;
}

const char* const* getStringsInternal(E_POLYGON_MODE*)
{
    return PolygonModeNames;
}

const char* const* getStringsInternal(E_STENCIL_OP*)
{
    return StencilOpNames;
}

} // namespace travik::video
