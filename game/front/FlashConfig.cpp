/*
 * Holds the fixed tables behind the Flash menus and the lookups that read them. A row of
 * aFlashConfig gives six planes a file, an object and a state number, and the sFlashConfig
 * accessors check the plane and turn those numbers into table rows or null. The tables are linked
 * by position alone, so a row inserted in one of them also needs its enum or the numbers that
 * index it changed. Fonts are separate: get_fontfile picks a row of aFontData by face and style or
 * by language, copies out its file name and tests that the file opens.
 */
#include "game/front/FlashConfig.h"

#include "flash/base/rt_file.h"
#include "game/base/StringManager.h"

#include <cstring>

// Rows follow eFlashFiles in order, with an empty row for FLASH_FILE_NONE. "End_Race_Single.swf"
// stands twice because FLASH_FILE_END_RACE_SINGLE and FLASH_FILE_END_RACE_SINGLE_2 are separate
// file numbers for the same movie.
const sFlashFileInfo aFlashFileData[FLASH_FILE_COUNT] = {
    {nullptr, 0, 0, 0, 0, 0, 0},
    {"splash_screen.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 1},
    {"main_menu.swf", 256, 256, 1, FLASH_CONTROLLER_MAIN_MENU, 1, 0},
    {"career_mode_menu.swf", 1024, 512, 1, FLASH_CONTROLLER_TABLE_STACK, 1, 0},
    {"menu_multiplayer.swf", 1024, 512, 0, FLASH_CONTROLLER_TABLE_STACK, 0, 0},
    {"quickrace.swf", 1024, 512, 1, FLASH_CONTROLLER_TABLE_STACK, 0, 0},
    {"main_menu_2d_hud.swf", 16, 16, 1, FLASH_CONTROLLER_MAIN_MENU_2D, 1, 1},
    {"car_selection.swf", 16, 16, 1, FLASH_CONTROLLER_TABLE_STACK, 1, 0},
    {"hud.swf", 16, 16, 1, FLASH_CONTROLLER_HUD, 1, 1},
    {"loading.swf", 16, 16, 0, FLASH_CONTROLLER_ROOT, 1, 1},
    {"loading2_IPAD.swf", 16, 16, 0, FLASH_CONTROLLER_ROOT, 1, 1},
    {"igMenu.swf", 16, 16, 0, FLASH_CONTROLLER_ROOT, 0, 0},
    {"result_screen.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 1},
    {"End_Race_Multi.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 0, 0},
    {"unlocks_screen.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 0},
    {"End_Race_Single.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 1},
    {"End_Race_Single.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 1},
    {"all_tunning_menu.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 1},
    {"tuning_shop.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 1},
    {"main_menu_option.swf", 1024, 512, 1, FLASH_CONTROLLER_ROOT, 1, 0},
    {"First_Language.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 1, 0},
    {"info_menu.swf", 16, 16, 1, FLASH_CONTROLLER_ROOT, 0, 1},
};

// In the order of eFlashControllers, the enum that the controller column of aFlashFileData uses.
const char* const aFlashControllerData[FLASH_CONTROLLER_COUNT] = {
    "_root",
    "main_menu_movie_controller",
    "main_menu_2d_movie_controller",
    "select_vehicle_car_info_movie_clip_controller",
    "hud_movie_clip_controller",
    "table_stack_movieClipController",
};

// Indexed by the object number of a plane. Row 0 only fills the place of the hidden value, and
// GetFlashObject does not return it. Flags of 3 combine bits 1 and 2: the axes are swapped and the
// first is mirrored.
const sFlashObjectInfo aFlashObjectData[FLASH_OBJECT_COUNT] = {
    {nullptr, 0},
    {"MenuFlash_Screen_node03", 1},
    {"MenuOfficeDesk_Screen_node", 3},
    {"MenuFlash_Screen_node02", 1},
    {"MenuFlash_Screen_node", 0},
    {"Garage_DisplayMenuWall_node", 0},
    {"MenuFlash_TVBaseScreen_node", 3},
    {"MenuFlashScreenTable_node", 3},
    {"MenuFlashScreenConsole_node", 0},
    {"MenuFlashScreenSound_node", 0},
};

namespace
{

// One plane of a configuration row: its movie, its object and its state.
struct ConfigPlane
{
    // The order here is file, object, state, whereas sFlashConfig stores file, state, object. The
    // braces in aFlashConfig follow this order, so {kFileHud2D, kFlat, 3} means object -1 and
    // state 3.
    int file = 0;
    int object = 0;
    int state = 0;
};

constexpr int kFlat = -1;
constexpr int kHidden = 0;

// Planes left out of a call default to zeros: no file, hidden, state 0. Fields are copied by name,
// which keeps the rows independent of the member order in sFlashConfig.
constexpr sFlashConfig configRow(ConfigPlane p0 = {}, ConfigPlane p1 = {}, ConfigPlane p2 = {}, ConfigPlane p3 = {},
                                 ConfigPlane p4 = {}, ConfigPlane p5 = {})
{
    const ConfigPlane planes[sFlashConfig::PLANES] = {p0, p1, p2, p3, p4, p5};
    sFlashConfig config{};
    for (int i = 0; i < sFlashConfig::PLANES; ++i)
    {
        config.file[i] = planes[i].file;
        config.object[i] = planes[i].object;
        config.state[i] = planes[i].state;
    }
    return config;
}

constexpr int kFileHud2D = FLASH_FILE_MAIN_MENU_2D_HUD;
constexpr int kFileCars = FLASH_FILE_CAR_SELECTION;
constexpr int kFileTuning = FLASH_FILE_ALL_TUNNING_MENU;
constexpr int kFileShop = FLASH_FILE_TUNING_SHOP;
constexpr int kFileMulti = FLASH_FILE_MENU_MULTIPLAYER;
constexpr int kFileHud = FLASH_FILE_HUD;
constexpr int kFileIgMenu = FLASH_FILE_IG_MENU;

} // namespace

// A plane may name an object without a file: {0, 2} gives a mesh name through GetFlashMeshName but
// null from GetFlash. In {FLASH_FILE_MAIN_MENU_OPTION, 7} the 7 is the object
// "MenuFlashScreenTable_node", not a state, which stays 0. The planes' order within a row matters
// too, as callers ask for them by index.
const sFlashConfig aFlashConfig[FLASH_CONFIG_COUNT] = {
    configRow(),
    configRow({FLASH_FILE_SPLASH_SCREEN, kFlat}, {kFileHud2D, kHidden}),
    configRow({kFileHud2D, kFlat, 3}, {FLASH_FILE_MAIN_MENU, 1}, {0, 2}),
    configRow({kFileHud2D, kFlat, 3}, {FLASH_FILE_MAIN_MENU, 1}, {0, 7}, {FLASH_FILE_CAREER_MODE_MENU, kHidden},
        {FLASH_FILE_QUICKRACE, kHidden}, {FLASH_FILE_MAIN_MENU_OPTION, kHidden}),
    configRow({kFileHud2D, kFlat}, {0, 1}, {FLASH_FILE_CAREER_MODE_MENU, 2}, {kFileCars, kHidden}),
    configRow({0, kFlat}, {0, 1}, {kFileMulti, 2}, {kFileHud2D, kHidden}),
    configRow({kFileHud2D, kFlat}, {0, 1}, {FLASH_FILE_QUICKRACE, 2}, {kFileCars, kHidden}),
    configRow({kFileHud2D, kFlat}, {0, 1}, {kFileCars, 2, 1}),
    configRow({kFileHud2D, kFlat, 2}, {0, 1}, {0, 2},
              {kFileTuning, kHidden}, {kFileCars, kHidden}, {kFileShop, kHidden}),
    configRow({kFileHud2D, kFlat}, {kFileTuning, kFlat}, {0, 1}, {0, 2}, {kFileCars, kHidden}, {kFileShop, kHidden}),
    configRow({kFileHud2D, kFlat}, {kFileShop, kFlat}, {0, 1}, {0, 2}, {kFileTuning, kHidden}, {kFileCars, kHidden}),
    configRow({kFileHud2D, kFlat, 2}, {kFileCars, kFlat}, {kFileTuning, kHidden},
              {kFileMulti, kHidden}, {kFileShop, kHidden}),
    configRow({kFileHud2D, kFlat}, {kFileTuning, kFlat}, {kFileCars, kFlat},
              {kFileMulti, kHidden}, {kFileShop, kHidden}),
    configRow({kFileHud2D, kFlat}, {kFileShop, kFlat}, {kFileCars, kFlat}, {kFileMulti, kHidden}),
    configRow({kFileHud2D, kFlat}, {0, 1}, {FLASH_FILE_MAIN_MENU_OPTION, 7}),
    configRow({kFileHud2D, kFlat, 1}),
    configRow({kFileHud2D, kFlat, 8}),
    configRow({kFileHud2D, kFlat}),
    configRow({kFileHud, kFlat, 82}, {kFileIgMenu, kFlat}),
    configRow({kFileHud, kFlat, 82}, {kFileIgMenu, kFlat}),
    configRow({kFileHud, kFlat, 82}, {kFileIgMenu, kFlat}),
    configRow({kFileHud, kFlat, 1}, {kFileIgMenu, kFlat}),
    configRow({kFileHud, kFlat}, {kFileIgMenu, kFlat}),
    configRow({kFileHud, kFlat, 80}, {kFileIgMenu, kFlat}),
    configRow({kFileHud, kFlat, 81}, {kFileIgMenu, kFlat}),
    configRow({kFileHud, kFlat, 83}, {kFileIgMenu, kFlat}),
    configRow({FLASH_FILE_RESULT_SCREEN, kFlat}),
    configRow({FLASH_FILE_END_RACE_MULTI, kFlat}),
    configRow({FLASH_FILE_UNLOCKS_SCREEN, kFlat}),
    configRow({FLASH_FILE_END_RACE_SINGLE, kFlat}),
    configRow({FLASH_FILE_END_RACE_SINGLE_2, kFlat}),
    configRow({FLASH_FILE_FIRST_LANGUAGE, kFlat}),
    configRow({FLASH_FILE_INFO_MENU, kFlat}),
};

// Rows 0 to 3 are also picked by index in getDefaultFontData, so they must keep their places. No
// row is italic, so an italic request finds no match by face and ends at a default row.
const sFontData aFontData[FONT_DATA_COUNT] = {
    {"Hemi Head FourTwentySix", "hemi_head_426.otf", 0, 0},
    {"japanese", "CezanneProDB.ttf", 0, 0},
    {"chinese", "wqyzenhei.ttf", 0, 0},
    {"korean", "NanumGothic.ttf", 0, 0},
    {"Bitstream Vera Sans", "Vera.ttf", 0, 0},
    {"Bitstream Vera Sans", "Vera-Bold.ttf", 1, 0},
};

// ---------------------------------------------------------------- rows

namespace
{

bool isConfigPlane(int plane)
{
    return plane >= 0 && plane < sFlashConfig::PLANES;
}

} // namespace

const sFlashFileInfo* sFlashConfig::GetFlash(int plane) const
{
    // File 0 means no movie, so it answers null instead of the empty first row.
    if (!isConfigPlane(plane) || file[plane] <= 0 || file[plane] >= FLASH_FILE_COUNT)
        return nullptr;
    return &aFlashFileData[file[plane]];
}

const sFlashObjectInfo* sFlashConfig::GetFlashObject(int plane) const
{
    // Flat planes (-1) and hidden ones (0) have no screen object and both give null here; the mesh
    // name and ray-cast lookups rely on that.
    if (!isConfigPlane(plane) || object[plane] < 1 || object[plane] >= FLASH_OBJECT_COUNT)
        return nullptr;
    return &aFlashObjectData[object[plane]];
}

const std::int32_t* sFlashConfig::GetFlashState(int plane) const
{
    // Points into this row, so it is valid as long as the row is. A plane without a file still
    // gives a pointer, to its state number.
    return isConfigPlane(plane) ? &state[plane] : nullptr;
}

const char* sFlashConfig::GetFlashMeshName(int plane) const
{
    const sFlashObjectInfo* info = GetFlashObject(plane);
    return info ? info->meshName : nullptr;
}

std::int32_t sFlashConfig::GetRayCastFlags(int plane) const
{
    const sFlashObjectInfo* info = GetFlashObject(plane);
    // A 0 does not show whether there is an object: object 4 exists and has flags 0 as well.
    return info ? info->rayCastFlags : 0;
}

bool sFlashConfig::IsFlashObject2D(int plane) const
{
    // Tests the object number alone, so a flat plane with no file, such as {0, kFlat}, also
    // answers true.
    return isConfigPlane(plane) && object[plane] == -1;
}

// ---------------------------------------------------------------- fonts

const sFontData* sFontData::getFontData(const char* face, bool bold, bool italic)
{
    if (!face)
        return nullptr;
    // The face must match exactly, including case, and so must both style flags. "Vera.ttf" and
    // "Vera-Bold.ttf" share a face and are told apart by bold alone.
    for (const sFontData& row : aFontData)
        if (std::strcmp(row.face, face) == 0 && (row.bold != 0) == bold && (row.italic != 0) == italic)
            return &row;
    return nullptr;
}

const sFontData* sFontData::getDefaultFontData(int language)
{
    // The same three language numbers are tested in get_fontfile; a language with its own font has
    // to be added in both places.
    switch (language)
    {
    case 6:
        return &aFontData[1];
    case 8:
        return &aFontData[2];
    case 9:
        return &aFontData[3];
    default:
        return &aFontData[0];
    }
}

bool get_fontfile(const char* face, bool bold, bool italic, char* path, int size)
{
    const StringManager* strings = StringManager::GetInstance();
    const int language = strings ? strings->m_language : 0;
    const sFontData* row = sFontData::getFontData(face, bold, italic);
    // A nonzero language implies that strings is not null, because a missing StringManager gives 0
    // above. The row found by face is replaced even when this second lookup finds nothing.
    if (language == 6 || language == 8 || language == 9)
        row = sFontData::getFontData(strings->GetLanguageString(), bold, italic);
    // The default lookup has a row for any language number, so row is not null from here on. Bold
    // "Hemi Head FourTwentySix" in language 0, for example, has no bold row and comes back to the
    // plain file in row 0.
    if (!row)
        row = sFontData::getDefaultFontData(language);
    if (!path || size <= 0)
        return false;
    const std::size_t length = std::strlen(row->file);
    // A name that does not fit is not cut into another file's name.
    if (length >= static_cast<std::size_t>(size))
    {
        path[0] = '\0';
        return false;
    }
    std::memcpy(path, row->file, length + 1);
    // Opened just to learn whether the file is there. If it is not, the answer is false but path
    // still holds the name.
    flint::rt_file file(path, "rb");
    return file.get_error() == 0;
}
