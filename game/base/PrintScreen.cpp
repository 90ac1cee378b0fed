/*
 * Collects lines of text in one queue and draws them together in a single 2D scene. Plain and
 * notice lines share that queue, the notices marked as boxed so that a band is laid under them.
 * Text is turned into wide characters when it is queued, and the font is looked up only when a
 * line is drawn, so it may be set after lines are waiting.
 */
#include "game/base/PrintScreen.h"

#include "engine/device/IDevice.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"

#include <deque>

namespace
{

std::deque<sPrintScreenDebug>& _PrintScreenMsg()
{
    static std::deque<sPrintScreenDebug> queue;
    return queue;
}

IPrintScreenFont*& printFont()
{
    static IPrintScreenFont* font = nullptr;
    return font;
}

const travik::video::SColor kPrintColors[6] = {
    {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255},
};

} // namespace

void PrintScreen(const wchar_t* text, int x, int y, ePrintColor color)
{
    _PrintScreenMsg().push_back({x, y, color, text ? std::wstring(text) : std::wstring()});
}

void PrintScreen(const char* text, int x, int y, ePrintColor color)
{
    std::wstring wide;
    // Widened byte by byte, sign-extended as the engine widens text.
    for (const char* c = text; c && *c; ++c)
        wide.push_back(static_cast<wchar_t>(static_cast<signed char>(*c)));
    PrintScreen(wide.c_str(), x, y, color);
}

void PrintScreenNotice(const char* utf8, int x, int y)
{
    std::wstring wide;
    const auto* c = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
    while (*c != 0)
    {
        // The high bits of the first byte give the sequence length; 0 marks a byte that cannot
        // begin one, such as 0x80.
        const int length = *c < 0x80 ? 1 : (*c & 0xE0) == 0xC0 ? 2 : (*c & 0xF0) == 0xE0 ? 3 : (*c & 0xF8) == 0xF0 ? 4 : 0;
        // The lead byte gives its payload bits and each following byte adds six: C3 A9 becomes 3,
        // then 3 * 64 + 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? *c : length == 2 ? (*c & 0x1Fu) : length == 3 ? (*c & 0x0Fu) : (*c & 0x07u);
        int taken = 1;
        // The closing zero is no continuation byte, so a sequence cut off at the end of the text
        // stops here without reading past it.
        for (; taken < length && (c[taken] & 0xC0) == 0x80; ++taken)
            code = code << 6 | (c[taken] & 0x3Fu);
        // Only one byte is consumed after a broken sequence, so the bytes behind it are decoded
        // afresh and a good character there is not lost.
        if (length == 0 || taken < length)
        {
            code = *c;
            taken = 1;
        }
        wide.push_back(static_cast<wchar_t>(code));
        c += taken;
    }
    sPrintScreenDebug line{x, y, PRINT_WHITE, std::move(wide)};
    line.boxed = true;
    _PrintScreenMsg().push_back(std::move(line));
}

void PrintScreenDraw()
{
    auto& queue = _PrintScreenMsg();
    if (queue.empty())
        return;
    Game* game = Game::s_pInstance;
    travik::video::IVideoDriver* driver =
        game && game->m_device ? game->m_device->getVideoDriver() : nullptr;
    if (!driver)
    {
        // Lines that cannot be drawn are discarded, or the queue would grow with every frame that
        // has no driver.
        queue.clear();
        return;
    }
    driver->beginScene2D();
    travik::video::SColor color = kPrintColors[PRINT_BLACK];
    while (!queue.empty())
    {
        const sPrintScreenDebug line = std::move(queue.front());
        queue.pop_front();
        // A colour outside the enumeration leaves the previous line's colour in force, or black
        // for the first line.
        if (line.color >= PRINT_BLACK && line.color <= PRINT_YELLOW)
            color = kPrintColors[line.color];
        if (line.boxed)
            if (travik::video::C2DDriver* flat = driver->get2DDriver())
            {
                const std::int32_t width = driver->getCurrentRenderTarget() != nullptr
                                               ? static_cast<std::int32_t>(driver->getCurrentRenderTarget()->getSize().width)
                                               : 4096;
                // The band must come before the text, as it is opaque and would cover it.
                flat->draw2DRectangle(travik::video::SColor(PRINT_NOTICE_BAND),
                                      travik::core::rect<std::int32_t>(0, line.y - 8, width, line.y + 24), nullptr);
            }
        if (IPrintScreenFont* font = printFont())
            font->draw(line.text.c_str(), travik::core::rect<std::int32_t>(line.x, line.y, 0, 0), color);
    }
    driver->endScene2D();
}

ePrintColor FpsLineColor(std::uint32_t drawCalls, std::uint32_t primitives)
{
    // The sum is 64 bits wide so that huge counts cannot wrap round to green. With 50 draw calls,
    // 1999 primitives give 11999 and green, while 2000 give 12000 and yellow.
    const std::uint64_t load = static_cast<std::uint64_t>(drawCalls) * 200u + primitives;
    if (load < 12000)
        return PRINT_GREEN;
    if (load < 20000)
        return PRINT_YELLOW;
    return PRINT_RED;
}

void SetPrintScreenFont(IPrintScreenFont* font)
{
    // Only the pointer is kept, so the font must be replaced or set to null here before it is
    // destroyed.
    printFont() = font;
}

IPrintScreenFont* GetPrintScreenFont()
{
    return printFont();
}

std::size_t PrintScreenQueued()
{
    return _PrintScreenMsg().size();
}
