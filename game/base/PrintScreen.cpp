#include "game/base/PrintScreen.h"

#include "engine/device/IDevice.h"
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
        queue.clear();
        return;
    }
    driver->beginScene2D();
    travik::video::SColor color = kPrintColors[PRINT_BLACK];
    while (!queue.empty())
    {
        const sPrintScreenDebug line = std::move(queue.front());
        queue.pop_front();
        if (line.color >= PRINT_BLACK && line.color <= PRINT_YELLOW)
            color = kPrintColors[line.color];
        if (IPrintScreenFont* font = printFont())
            font->draw(line.text.c_str(), travik::core::rect<std::int32_t>(line.x, line.y, 0, 0), color);
    }
    driver->endScene2D();
}

ePrintColor FpsLineColor(std::uint32_t drawCalls, std::uint32_t primitives)
{
    const std::uint64_t load = static_cast<std::uint64_t>(drawCalls) * 200u + primitives;
    if (load < 12000)
        return PRINT_GREEN;
    if (load < 20000)
        return PRINT_YELLOW;
    return PRINT_RED;
}

void SetPrintScreenFont(IPrintScreenFont* font)
{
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
