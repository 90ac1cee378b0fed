// Lines of debug text that any part of the game puts on the screen for one
// frame: queued during the update, drawn and forgotten at the end of the
// frame's render.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/rect.h"

#include <cstdint>
#include <string>

enum ePrintColor
{
    PRINT_BLACK = 0,
    PRINT_WHITE = 1,
    PRINT_RED = 2,
    PRINT_GREEN = 3,
    PRINT_BLUE = 4,
    PRINT_YELLOW = 5,
};

struct sPrintScreenDebug
{
    int x;
    int y;
    ePrintColor color;
    std::wstring text;
    // Drawn over an opaque dark band across the screen, whatever lies
    // behind it (a notice the player must read).
    bool boxed = false;
};

// What draws the lines: the default font of the engine GUI's skin.
class IPrintScreenFont
{
public:
    virtual ~IPrintScreenFont() = default;
    // Draws the text with its top-left corner at the rectangle's upper-left
    // corner, not centred, not clipped.
    virtual void draw(const wchar_t* text, const travik::core::rect<std::int32_t>& position,
                      travik::video::SColor color) = 0;
};

void PrintScreen(const wchar_t* text, int x, int y, ePrintColor color);
// Each byte becomes one wide character; null gives an empty line.
void PrintScreen(const char* text, int x, int y, ePrintColor color);
// A notice the player must read, in UTF-8 (each character decoded; a byte
// that is no UTF-8 stands for itself): white on an opaque dark band across
// the screen, from 8 pixels above y to 24 below.
void PrintScreenNotice(const char* utf8, int x, int y);
// The colour of the notice's band.
inline constexpr std::uint32_t PRINT_NOTICE_BAND = 0xFF101820u;
// The colour of the frame-rate line by the frame's load (draw calls x 200
// plus primitives): green below 12000, yellow below 20000, red above.
ePrintColor FpsLineColor(std::uint32_t drawCalls, std::uint32_t primitives);
// Draws every queued line in a 2D scene of the game's video driver, in queue
// order, and empties the queue; touches nothing when no line is queued.
void PrintScreenDraw();

// The font the lines are drawn with; without one the lines are dropped
// unseen (the 2D scene is still opened and closed).
void SetPrintScreenFont(IPrintScreenFont* font);
IPrintScreenFont* GetPrintScreenFont();
std::size_t PrintScreenQueued();
