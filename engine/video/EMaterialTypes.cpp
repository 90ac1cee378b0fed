/*
 * Supplies the material type names as an array of C strings. The pointer parameter is never read;
 * its type alone selects the overload, so a null pointer of that type is enough. The array has
 * static storage, so callers must not free it.
 */
#include "engine/video/EMaterialTypes.h"

namespace travik::video
{
namespace
{

// No count is returned, so the closing nullptr is what ends a walk over the names. Position
// identifies a name: index 6 is "Unlit Textured Blend", and inserting an entry before it would
// make that 7.
const char* const MaterialTypeNames[] = {"Unlit Non Textured",
                                         "Unlit Non Textured Blend",
                                         "Unlit Non Textured Blend Material Color",
                                         "Unlit Non Textured No Depth",
                                         "Unlit Non Textured Blend No Depth",
                                         "**** TODO ****",
                                         "Unlit Textured Blend",
                                         "Unlit Textured Blend No Depth",
                                         "Unlit Textured Additive Blend No Depth No Culling",
                                         "Unlit Textured Blend Texture Alpha No Culling",
                                         "Unlit Textured Blend Texture Alpha No Culling No Depth",
                                         "Unlit Textured No Depth",
                                         "Unlit Cube Map No Depth",
                                         "Unlit Textured Blend Color Filter",
                                         "Unlit Multi Textured Blend",
                                         "Unlit Two Texture Lerp No Matrices",
                                         "Force Commit Texture",
                                         nullptr};

} // namespace

const char* const* getStringsInternal(E_MATERIAL_TYPE*)
{
    return MaterialTypeNames;
}

} // namespace travik::video
