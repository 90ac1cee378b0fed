// The constant configuration of the menus' movies: the movie files, the
// controller clips, the screen objects of the 3D menu scene that show
// movies, which movie each of the six planes shows in each menu, and the
// fonts, with the font-file resolver the Flash text renderer calls.
#pragma once

#include <cstdint>

enum eFlashFiles
{
    FLASH_FILE_NONE = 0,
    FLASH_FILE_SPLASH_SCREEN,
    FLASH_FILE_MAIN_MENU,
    FLASH_FILE_CAREER_MODE_MENU,
    FLASH_FILE_MENU_MULTIPLAYER,
    FLASH_FILE_QUICKRACE,
    FLASH_FILE_MAIN_MENU_2D_HUD,
    FLASH_FILE_CAR_SELECTION,
    FLASH_FILE_HUD,
    FLASH_FILE_LOADING,
    FLASH_FILE_LOADING2_IPAD,
    FLASH_FILE_IG_MENU,
    FLASH_FILE_RESULT_SCREEN,
    FLASH_FILE_END_RACE_MULTI,
    FLASH_FILE_UNLOCKS_SCREEN,
    FLASH_FILE_END_RACE_SINGLE,
    FLASH_FILE_END_RACE_SINGLE_2,
    FLASH_FILE_ALL_TUNNING_MENU,
    FLASH_FILE_TUNING_SHOP,
    FLASH_FILE_MAIN_MENU_OPTION,
    FLASH_FILE_FIRST_LANGUAGE,
    FLASH_FILE_INFO_MENU,
    FLASH_FILE_COUNT
};

enum eFlashControllers
{
    FLASH_CONTROLLER_ROOT = 0,
    FLASH_CONTROLLER_MAIN_MENU,
    FLASH_CONTROLLER_MAIN_MENU_2D,
    FLASH_CONTROLLER_SELECT_VEHICLE_CAR_INFO,
    FLASH_CONTROLLER_HUD,
    FLASH_CONTROLLER_TABLE_STACK,
    FLASH_CONTROLLER_COUNT
};

// The states the planes' controller clips are put into (those the tables
// name; 99 is sent while a menu camera transition plays).
enum eFlashStates
{
    FLASH_STATE_NONE = 0,
    FLASH_STATE_1 = 1,
    FLASH_STATE_2 = 2,
    FLASH_STATE_3 = 3,
    FLASH_STATE_8 = 8,
    FLASH_STATE_HUD_80 = 80,
    FLASH_STATE_HUD_81 = 81,
    FLASH_STATE_HUD_82 = 82,
    FLASH_STATE_HUD_83 = 83,
    FLASH_STATE_TRANSITION = 99
};

struct sFlashFileInfo
{
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t controllerCount;
    std::int32_t controller;
    std::uint8_t textBuffering;
    std::uint8_t ipadVariant;
};

struct sFlashObjectInfo
{
    const char* meshName;
    // Bit 1 swaps the screen axes, bit 2 mirrors the first, bit 4 the second.
    std::int32_t rayCastFlags;
};

struct sFlashConfig
{
    static constexpr int PLANES = 6;
    // Object -1: drawn flat; 0: loaded but hidden; 1 to 9: on that screen object.
    std::int32_t file[PLANES];
    std::int32_t state[PLANES];
    std::int32_t object[PLANES];

    // The plane must be 0 to 5; the accessors answer null, 0 or false for
    // any other.
    const sFlashFileInfo* GetFlash(int plane) const;
    const sFlashObjectInfo* GetFlashObject(int plane) const;
    const std::int32_t* GetFlashState(int plane) const;
    const char* GetFlashMeshName(int plane) const;
    std::int32_t GetRayCastFlags(int plane) const;
    bool IsFlashObject2D(int plane) const;
};

struct sFontData
{
    const char* face;
    const char* file;
    std::uint8_t bold;
    std::uint8_t italic;

    static const sFontData* getFontData(const char* face, bool bold, bool italic);
    static const sFontData* getDefaultFontData(int language);
    static const char* getPath() { return ""; }
};

constexpr int FLASH_OBJECT_COUNT = 10;
constexpr int FLASH_CONFIG_COUNT = 33;
constexpr int FONT_DATA_COUNT = 6;

extern const sFlashFileInfo aFlashFileData[FLASH_FILE_COUNT];
extern const char* const aFlashControllerData[FLASH_CONTROLLER_COUNT];
extern const sFlashObjectInfo aFlashObjectData[FLASH_OBJECT_COUNT];
extern const sFlashConfig aFlashConfig[FLASH_CONFIG_COUNT];
extern const sFontData aFontData[FONT_DATA_COUNT];

// The font file of a face, written into path (cut to size bytes with its
// end); true when that file opens through the Flash runtime's files. In
// Japanese, Chinese and Korean every face is drawn with the language's font.
bool get_fontfile(const char* face, bool bold, bool italic, char* path, int size);
