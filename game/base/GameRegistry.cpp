// The parts of the Game that stand on base alone: its shared values, the
// race information, the debug font, the orientation, the formatting of times
// and dates, and the getters of base's own managers.
#include "game/base/Game.h"

#include "engine/device/IDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/Accelerometer.h"
#include "game/base/AppHost.h"
#include "game/base/Gyroscope.h"
#include "game/base/IOManager.h"
#include "game/base/StringManager.h"

#include <cstdio>

// Null while no game exists; GetGameDevice and FormatDate test it and fall back.
Game* Game::s_pInstance = nullptr;
std::int32_t Game::NATIVE_SCREEN_WIDTH = 480;
std::int32_t Game::NATIVE_SCREEN_HEIGHT = 320;
std::int32_t Game::m_numberOfOpponents = 5;
std::int32_t Game::s_nSlowMotion = 1;
std::int32_t Game::s_nTrueDT = 0;
std::int32_t Game::m_defaultTrackID = 1;
std::int32_t Game::m_defaultCarID = 42;
std::int32_t Game::s_deviceDriverType = travik::video::EDT_OGLES2;

// Checkpoints count from 1. With two times stored, checkpoint 2 overwrites the second, while
// checkpoint 3 is appended. Any number outside the stored range, zero and negatives included, also
// appends, so a time lands at its own place only when checkpoints arrive in order. Testing for 1
// first keeps a negative number from becoming a huge index.
void Game::RaceInfo::SetCheckPointTime(int checkpoint, int time)
{
    if (checkpoint >= 1 && static_cast<std::size_t>(checkpoint) <= m_checkPointTimes.size())
        m_checkPointTimes[static_cast<std::size_t>(checkpoint) - 1] = time;
    else
        m_checkPointTimes.push_back(time);
}

// The bitmap font of the data folder becomes the GUI skin's default font, in
// which the debug text is drawn; without it the skin keeps its own.
void Game::InitDebugFont()
{
    travik::gui::IGUIEnvironment* gui = m_device ? m_device->getGUIEnvironment() : nullptr;
    travik::gui::IGUISkin* skin = gui ? gui->getSkin() : nullptr;
    if (!skin)
        return;
    if (travik::gui::IGUIFont* font = gui->getFont("font_simple1.bmp"))
    {
        // Only a bitmap font has a sprite bank. Another kind of font skips the filter set-up but
        // still becomes the skin's default.
        auto* bitmapFont = dynamic_cast<travik::gui::IGUIFontBitmap*>(font);
        if (travik::gui::IGUISpriteBank* bank = bitmapFont ? bitmapFont->getSpriteBank() : nullptr)
        {
            for (std::uint32_t i = 0; i < bank->getTextureCount(); ++i)
            {
                if (const auto texture = bank->getTexture(i))
                {
                    texture->setMinFilter(travik::video::ETFT_LINEAR);
                    texture->setMagFilter(travik::video::ETFT_LINEAR);
                }
            }
        }
        skin->setFont(font, travik::gui::EGDF_DEFAULT);
    }
    // Done even when the font file did not load, so debug text then falls back to whatever default
    // font the skin has.
    m_debugFont.m_skin = skin;
    SetPrintScreenFont(&m_debugFont);
}

// The font is looked up on each draw rather than stored, so a later change of the skin's default
// font shows at once. Without a skin or a font nothing is drawn.
void Game::SkinFont::draw(const wchar_t* text, const travik::core::rect<std::int32_t>& position,
                          travik::video::SColor color)
{
    if (travik::gui::IGUIFont* font = m_skin ? m_skin->getFont(travik::gui::EGDF_DEFAULT) : nullptr)
        font->draw(text, position, color, false, false, nullptr);
}

AppHost* Game::GetApp()
{
    return AppHost::Current();
}

Accelerometer* Game::GetAccelerometer() { return Accelerometer::GetInstance(); }

Gyroscope* Game::GetGyroscope() { return Gyroscope::GetInstance(); }

IOManager* Game::GetIOManager() { return IOManager::GetInstance(); }

travik::IDevice* GetGameDevice()
{
    return Game::s_pInstance ? Game::s_pInstance->m_device : nullptr;
}

// The two landscape cases are a half turn apart, 270 and 90 degrees. Portrait and any unlisted
// value give no rotation.
int Game::FromUIOrientToOrthoOrient(eInterfaceOrient orientation)
{
    switch (orientation)
    {
    case ORIENT_PORTRAIT_UPSIDE_DOWN:
        return travik::video::EO_180;
    case ORIENT_LANDSCAPE_LEFT:
        return travik::video::EO_270;
    case ORIENT_LANDSCAPE_RIGHT:
        return travik::video::EO_90;
    default:
        return travik::video::EO_0;
    }
}

void Game::OnOrientationChange(eInterfaceOrient orientation)
{
    // Stored before the driver is looked up, so the orientation is remembered even when there is
    // no driver to turn.
    m_interfaceOrient = orientation;
    travik::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
    if (driver)
        driver->setOrientation(
            static_cast<travik::video::E_ORIENTATION>(FromUIOrientToOrthoOrient(orientation)));
}

// The names are consecutive strings from id (6 << 16) + 4, so race type 9 reads id 393229. A type
// out of range, a missing string manager or a missing string gives an empty text, never null.
const char* Game::GetRaceTypeString(int raceType)
{
    if (raceType < 0 || raceType >= RACE_TYPE_LIMIT)
        return "";
    const StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString((6 << 16) + 4 + raceType) : nullptr;
    return text ? text : "";
}

// Scans from the highest button down and reports just one: with bits 2 and 4 set the result is 4.
// No active button gives -1.
int Game::GetCurrentSingleUserAction(eGamePadActions action) const
{
    // Bit 31 reads as a negative mask and is never active.
    for (int button = 31; button >= 0; --button)
        if (IsGamePadButtonActive(action, 1u << button, 0))
            return button;
    return -1;
}

travik::video::SColor Game::MemoryWarningColor(int level)
{
    static const travik::video::SColor levelColors[3] = {
        travik::video::SColor(0, 255, 0, 255),
        travik::video::SColor(200, 130, 0, 255),
        travik::video::SColor(255, 0, 0, 255),
    };
    // The double remainder wraps any level into 0 to 2, negatives included: 4 gives entry 1, and
    // -1 gives entry 2, where a single % would index before the array.
    return levelColors[(level % 3 + 3) % 3];
}

// 125043 ms becomes "02:05.043". Minutes are not wrapped into hours and may take more than two
// digits. The buffer must hold TIME_TEXT_SIZE characters; the same pointer is returned so the call
// can be used as an argument.
char* Game::FormatPrecisionTimeNotFake(unsigned int ms, char* buffer)
{
    std::snprintf(buffer, TIME_TEXT_SIZE, "%02u:%02u.%03u", ms / 60000u, ms / 1000u % 60u, ms % 1000u);
    return buffer;
}

// The date is packed in decimal as year, month, day: 20110305 splits into day 5, month 3 and year
// 2011.
char* Game::FormatDate(int date, char* buffer)
{
    return FormatDate(date % 100, date % 10000 / 100, date / 10000, buffer);
}

// The profile language picks order and separator. For 5 March 2011, languages 2, 4 and 5 give
// "05/03/2011", 3 gives "05.03.2011", 6 gives "2011.03.05" and the rest "03/05/2011". Without a
// game the language is -1, which takes the last form. The buffer must hold DATE_TEXT_SIZE
// characters.
char* Game::FormatDate(int day, int month, int year, char* buffer)
{
    const int language = s_pInstance ? s_pInstance->GetProfileLanguage() : -1;
    const char* separator = language == 3 || language == 6 ? "." : "/";
    if (language >= 2 && language <= 5)
        std::snprintf(buffer, DATE_TEXT_SIZE, "%02d%s%02d%s%04d", day, separator, month, separator, year);
    else if (language == 6)
        std::snprintf(buffer, DATE_TEXT_SIZE, "%04d%s%02d%s%02d", year, separator, month, separator, day);
    else
        std::snprintf(buffer, DATE_TEXT_SIZE, "%02d%s%02d%s%04d", month, separator, day, separator, year);
    return buffer;
}
