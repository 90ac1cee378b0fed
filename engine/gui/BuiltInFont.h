#pragma once

#include <cstddef>

namespace travik::gui
{

// The environment's built-in font: a 4-bit Windows bitmap in the marker
// layout of font images (glyph k is character 32 + k; glyphs 225 to 246 are
// the skin's default icons). Written by tools/fontgen/fontgen.py.
extern const unsigned char BuiltInFontData[];
extern const std::size_t BuiltInFontDataSize;

} // namespace travik::gui
