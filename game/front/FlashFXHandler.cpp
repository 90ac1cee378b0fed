/*
 * Passes a movie's requests to the game's managers and turns a missing manager, name or file into
 * a plain failure result in most places. Sounds and texts are looked up by name, while game data
 * goes through the shared table in both directions. A language change runs through texts, fonts,
 * profile and movies in turn. The size queries choose between the live render target and the
 * file's configured size.
 */
#include "game/front/FlashFXHandler.h"

#include "engine/device/IDevice.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/sound/SoundManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"

#include <cstring>

namespace
{

// The parts of a "TABLE:label" text are kept below this length.
constexpr std::size_t kTextPartSize = 64;

travik::video::IVideoDriver* handlerDriver()
{
    // Both the game and its device may be missing; the null is passed on and ends as a size of 0
    // by 0.
    Game* game = Game::s_pInstance;
    return game && game->GetDevice() ? game->GetDevice()->getVideoDriver() : nullptr;
}

// The size of the driver's current render target (the screen), or 0.
travik::core::dimension2d<std::int32_t> currentTargetSize()
{
    travik::video::IVideoDriver* driver = handlerDriver();
    const travik::video::IRenderTarget* target = driver ? driver->getCurrentRenderTarget() : nullptr;
    return target ? target->getSize() : travik::core::dimension2d<std::int32_t>(0, 0);
}

} // namespace

FlashFXHandler::FlashFXHandler()
{
    // All four controllers, 0 to 3, start enabled.
    for (int i = 0; i < 4; ++i)
        SetControllerEnabled(i, true);
}

void FlashFXHandler::SetFileName(const char* name)
{
    if (!name)
    {
        // An empty name is what IsFree tests, so passing null also marks the handler as free.
        m_fileName[0] = '\0';
        return;
    }
    std::strncpy(m_fileName, name, NAME_SIZE - 1);
    // strncpy writes no terminator when the name has 255 characters or more, so it is added here.
    m_fileName[NAME_SIZE - 1] = '\0';
}

bool FlashFXHandler::StartSound(const SoundEvent& event)
{
    SoundManager* sounds = SoundManager::GetInstance();
    // A missing manager, a null name and an unknown sound all end as -1, which is reported as
    // false.
    const int id = sounds && event.name ? sounds->GetSoundID(event.name) : -1;
    if (id == -1)
        return false;
    sounds->Play2D(id, event.flag, 0, false);
    return true;
}

bool FlashFXHandler::StopSound(const SoundEvent& event)
{
    SoundManager* sounds = SoundManager::GetInstance();
    if (!sounds)
        return true;
    // No name means all sounds, not none.
    if (!event.name || event.name[0] == '\0')
        sounds->StopAllSounds();
    else
        sounds->Stop(sounds->GetSoundID(event.name), 50, -1);
    return true;
}

const char* FlashFXHandler::GetString(const char*, const char* text)
{
    // Both parts must fit the fixed buffers the lookup always had; a longer
    // part would have been cut to another name, so it finds nothing.
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon)
        return nullptr;
    // Split at the first colon: "MENU:A:B" gives table "MENU" with length 4 and label "A:B" with
    // length 3.
    const std::size_t tableLength = static_cast<std::size_t>(colon - text);
    const std::size_t labelLength = std::strlen(colon + 1);
    if (tableLength >= kTextPartSize || labelLength >= kTextPartSize)
        return nullptr;
    char table[kTextPartSize];
    char label[kTextPartSize];
    std::memcpy(table, text, tableLength);
    table[tableLength] = '\0';
    // The extra byte copies the terminator; with at most 63 characters it still fits.
    std::memcpy(label, colon + 1, labelLength + 1);
    StringManager* strings = StringManager::GetInstance();
    return strings ? strings->GetString(table, label) : nullptr;
}

bool FlashFXHandler::SetLanguage(const char* name)
{
    StringManager* strings = StringManager::GetInstance();
    if (strings)
    {
        // The texts switch first, because the profile below stores the language that the string
        // manager then holds, not the name passed in.
        strings->SetLanguage(name);
        strings->RefreshPacks(1);
    }
    ZavovoZO::ClearFonts(nullptr);
    Game* game = Game::s_pInstance;
    ProfileManager* profiles = game ? game->GetProfileManager() : nullptr;
    if (profiles && strings)
    {
        if (PlayerProfile* profile = profiles->GetPlayerProfile(profiles->GetCurrentProfile()))
            profile->SetCurrentLanguage(strings->m_language);
        profiles->SaveCurrentProfile();
    }
    T_SWFManager::GetInstance()->SWFChangeLanguage(name);
    return true;
}

bool FlashFXHandler::GetGameData(const char* title, Data& data)
{
    FlashDataBase* db = FlashDataBase::GetInstance();
    return db && db->ReadFromDBFromFlash(title, data) != 0;
}

bool FlashFXHandler::SetGameData(const char* title, Data& data)
{
    FlashDataBase* db = FlashDataBase::GetInstance();
    // The table is filled before the game is told, so its handler can already read the new values
    // there.
    const bool written = db && db->WriteToDBFromFlash(title, data) != 0;
    // The game hears of every message, even one that held no known label; the result tells only
    // whether the table took something.
    if (Game* game = Game::s_pInstance)
        game->OnSetGameData(title, data);
    return written;
}

void FlashFXHandler::OnEvent(ZavovoZO::Event& event)
{
    if (Game* game = Game::s_pInstance)
        game->OnFlashEvent(event);
}

int FlashFXHandler::GetW() const
{
    if (m_2D)
        return currentTargetSize().width;
    // The id is checked before it indexes the file table, so a handler without a file has width 0.
    return m_fileId > FLASH_FILE_NONE && m_fileId < FLASH_FILE_COUNT ? aFlashFileData[m_fileId].width : 0;
}

int FlashFXHandler::GetH() const
{
    // Follows the same choice as GetW, so width and height come from the same source.
    if (m_2D)
        return currentTargetSize().height;
    return m_fileId > FLASH_FILE_NONE && m_fileId < FLASH_FILE_COUNT ? aFlashFileData[m_fileId].height : 0;
}
