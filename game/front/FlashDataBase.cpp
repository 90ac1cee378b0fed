/*
 * Keeps one script value per label and converts between the kinds that game code and Flash movies
 * use. Construction fills the slots with defaults, then gives the car control a static hook to
 * read its options from them. Movies send members in through WriteToDBFromFlash, matched by label
 * name, and fetch groups by title through ReadFromDBFromFlash, which takes part of the options
 * from the player profile. Game code uses typed readers and writers that check the label's range.
 * The kind last stored decides which reader sees a value, and names and groups depend on the order
 * of the label enum.
 */
#include "game/front/FlashDataBase.h"

#include "flash/script/flint_object.h"
#include "game/base/Game.h"
#include "game/car/CarControl.h"
#include "game/career/ProfileManager.h"
#include "game/front/T_SWFManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Entry i is the member name for enum value i, so a label must be added to, removed from or moved
// in both lists alike. Otherwise movies would read and write the wrong slots.
const char* const BaseFlashDataBase::DB_LABELS[FDB_LABEL_COUNT] = {
    "buttonClick", "sound_master_lvl", "sound_music_lvl", "sound_sfx_lvl", "sound_engine_lvl",
    "sound_co_driver_lvl", "joysticX", "joysticY", "xDelta", "yDelta", "hud_raceType", "hud_multiMsg",
    "hud_wrongway", "hud_trophy", "hud_trophyState", "hud_trophyState2", "hud_carSpeed", "hud_nitroValue",
    "hud_playerPosition", "hud_playerLap", "hud_playerLife", "hud_nitroLevel", "hud_emp", "PrimeText", "SecText",
    "ThirdText", "TimerText", "Label1", "Label2", "DriftText", "DriftSum", "RPM", "totalPlayers", "totalLap",
    "current_takedown", "objective_takedown", "GforceValue", "mini_map_option", "turnPercent",
    "manufacturerName", "modelName", "startGame", "trackID", "control_type", "control_sensitivity",
    "steering_control", "steering_sensitivity", "steering_calibration", "throttle_control",
    "throttle_sensitivity", "throttle_calibration", "gearShift_control", "stabilityControl", "tractionControl",
    "horizonCalibration", "camera_type", "switch_opponent_positions", "units_kmh", "car_prim_RGB",
    "car_prim_preset_colors", "car_sec_RGB", "car_sec_preset_colors", "car_window_RGB", "car_decal_layer",
    "car_decal_type", "car_decal_index", "car_decal_RGB", "car_nb_decals_full", "car_nb_decals_custom",
    "car_neon_RGB", "car_lights_RGB", "car_rim_RGB", "selectedCup", "selectedEvent", "multi_trackID",
    "multi_gameModeID", "multi_lapID", "multi_roomID", "multi_private", "multi_addAI", "player_position",
    "my_track", "my_track_name", "my_race_type", "my_race_type_string", "my_eventType", "prize_cash",
    "takedown_cash", "drif_cash", "jump_cash", "other_cash", "wrecked_cash", "totalRace_cash",
    "totalCareer_cash", "takedown_total", "drift_total", "jump_total", "wrecked_total", "unlock_required",
    "unlock_type", "unlock_icon", "car_name", "car_stat_1", "car_stat_2", "car_stat_3", "car_stat_4",
    "car_stat_5", "career_cash", "car_price", "buy_now", "tuning_kit_name", "decal_name", "event_name",
    "cup_name", "sponsor_name", "map_name", "current_event", "color_index", "r_value", "g_value", "b_value",
    "decal_family", "decal_specific",
};

// The position of a name is its result from GetDataID and must agree with the FDBS_ constants.
// "btn_to_career_menu" stands at 70 and again at 73; the search stops at the first, which is the
// value of FDBS_btn_to_career_menu.
const char* const BaseFlashDataBase::STRINGDATA[FDBS_COUNT] = {
    "btnMultiplayer", "btn_find_friend", "btn_leaderboard", "btn_play_now", "btn_host_game", "btn_join_game",
    "btn_option_online", "btn_option_local", "btn_wifi", "btn_bluetooth", "btn_next_host", "btn_next_join",
    "btn_CarSelect", "btn_readyStart", "btn_back_host", "btn_back_join", "btn_back_lobby", "btn_comfirm_loggin",
    "btn_back_loggin", "btn_back_search", "btnGarage", "btnMoreGames", "btnOptions", "btnCareer",
    "btnQuickRace", "btn_nitro", "btn_brake", "btn_pedal", "btn_gear_up", "btn_gear_down", "btn_info",
    "btn_music", "EMP_btn", "btn_igm", "restart_btn", "return_btn", "btn_lostConnectionOk", "resume_btn",
    "btnEject", "playlist_btn", "mute_btn", "btn_back", "back_btn", "btn_back_main", "btn_next_vehicle",
    "btn_previous_vehicle", "btn_race", "btn_normal_race", "btn_last_man_standing", "btn_beat_them_all",
    "btn_under_pressure", "btn_duel", "btn_time_attack", "btn_collector", "btn_drift_challenge", "btn_exit",
    "btn_i", "BtnTrack", "btn_color", "btn_free_view", "result_next_btn", "btn_back_to_main", "btn_next",
    "btn_buy", "btn_next_event", "btn_custom_color", "btn_custom_color_prim", "btn_custom_color_sec",
    "btn_color_window", "btn_lost_retry", "btn_to_career_menu", "btn_to_main_menu", "btn_retry",
    "btn_to_career_menu", "btn_replay", "btn_tunning", "btn_kick", "btnLobby", "btnMainMenu", "btn_QUENLO",
    "btn_createAccount", "btn_retreivePassword", "btn_Twitter", "custom_controls_btn",
    "back_custom_controls_btn", "reset_controls_pos_btn", "Normal Race", "Elimination", "", "", "",
    "Beat'Em All", "", "", "", "", "btn_Academy_Ranking",
};

// ReadFromDBFromFlash switches on these positions as bare numbers (2, 3 and 4), so reordering the
// titles means changing its cases too.
const char* const BaseFlashDataBase::GETGDTITLE_ELEMENTS[5] = {"InGameHud", "select_vehicle", "end_race",
                                                               "unlockables", "Option Menu"};

const char* const BaseFlashDataBase::SETGDTITLE_ELEMENTS[13] = {
    "buttonClick", "buttonPress", "FPV_move", "joystic", "steeringWheel", "startGame", "selector",
    "controls", "career_menu", "Multiplayer", "select_paint", "custom_color", "Option Menu"};

// One row per control type of the profile: the steering control first, then the throttle control.
// Type 1, for example, gives steering 1 and throttle 0.
const std::int32_t BaseFlashDataBase::CAR_CONTROLS_TYPE[4][2] = {{1, 2}, {1, 0}, {2, 2}, {0, 2}};

namespace
{

// The labels as the runtime's member names, made once on first use.
const flint::rt_stringi& memberName(int label)
{
    // A function-local static is initialised once, on the first call, so later lookups skip
    // building 123 strings for each movie message.
    static const auto* names = []
    {
        // The array is deliberately left allocated for the life of the process, so the references
        // handed out stay good.
        auto* list = new flint::rt_stringi[FDB_LABEL_COUNT];
        for (int i = 0; i < FDB_LABEL_COUNT; ++i)
            list[i] = flint::rt_stringi(BaseFlashDataBase::DB_LABELS[i]);
        return list;
    }();
    // There is no range check here; the caller must pass a label from 0 to FDB_LABEL_COUNT - 1.
    return names[label];
}

// The player of the movie that a Flash file shows, or null.
flint::player* playerOfFile(int flashFile)
{
    // Each link of the chain may be missing, for example when the movie is not loaded, and a null
    // then runs through to the result.
    T_SWFManager* swf = T_SWFManager::Peek();
    flint::FlashFX* fx = swf ? swf->GetFxByByFlashFile(flashFile) : nullptr;
    flint::character* root = fx ? fx->GetFlashRoot() : nullptr;
    return root ? root->get_player() : nullptr;
}

// Puts one value into a movie's data object under the label's own name. The label indexes
// DB_LABELS unchecked, so it must be a real one.
void setGameDataMember(flint::FlashFX::Data& data, int label, const flint::as_value& value)
{
    data[BaseFlashDataBase::DB_LABELS[label]] = value;
}

} // namespace

namespace
{

// The car control's option values as the options page leaves them in the
// table (the steering and throttle kinds come from the profile).
void readCarControlOptionValues(CarControlSettings& s)
{
    // Without a table the settings stay exactly as the caller passed them in.
    const FlashDataBase* db = FlashDataBase::Peek();
    if (db == nullptr)
        return;
    // Only 1 (manual) means anything; a movie's odd number is automatic
    // rather than an out-of-range conversion.
    s.m_gearShift = db->ReadFromDBDouble(FDB_gearShift_control) == 1.0 ? 1 : 0;
    // Limited to 0 to 100, so 150 becomes 100. The reader has already turned NaN into 0, so the
    // clamp has an ordered value to compare.
    s.m_controlSensitivity = static_cast<float>(std::clamp(db->ReadFromDBDouble(FDB_control_sensitivity), 0.0, 100.0));
    s.m_steeringCalibration = static_cast<float>(db->ReadFromDBDouble(FDB_steering_calibration));
    s.m_throttleSensitivity =
        static_cast<float>(std::clamp(db->ReadFromDBDouble(FDB_throttle_sensitivity), 0.0, 100.0));
    s.m_throttleCalibration = static_cast<float>(db->ReadFromDBDouble(FDB_throttle_calibration));
    s.m_stabilityControl = static_cast<float>(db->ReadFromDBDouble(FDB_stabilityControl));
    // Only a slot of the boolean kind can switch this on; a number in it, even 1, reads as false.
    s.m_tractionControl = db->ReadFromDBBool(FDB_tractionControl) ? 1 : 0;
}

} // namespace

// The defaults go in before the hook is set, so a car control that calls it finds a filled table.
// The hook looks the table up again at each call and keeps no pointer to this object.
FlashDataBase::FlashDataBase()
{
    InitDB();
    CarControl::s_readOptionValues = &readCarControlOptionValues;
}

// Puts every slot back to its default, so a later call discards whatever movies and game code have
// stored. The general fill must come first because the lines after it overwrite single slots.
void BaseFlashDataBase::InitDB()
{
    GameTrace::Note("BaseFlashDataBase::InitDB");
    // Zero makes every slot a number at first, so a slot without its own default below reads as an
    // empty string or false through the other readers.
    for (int i = 0; i < FDB_LABEL_COUNT; ++i)
        m_values[i].set_double(0);
    // Relies on the four levels from music to co-driver being neighbours in the enum (2 to 5). The
    // master level at 1 lies outside the loop and gets its own value.
    for (int i = FDB_sound_music_lvl; i <= FDB_sound_co_driver_lvl; ++i)
        m_values[i].set_double(100);
    m_values[FDB_sound_master_lvl].set_double(70);
    // Covers the seven neighbouring text slots 23 to 29. They must be strings for the string
    // reader to see them as such.
    for (int i = FDB_PrimeText; i <= FDB_DriftText; ++i)
        m_values[i].set_string("");
    // The same "not sent yet" mark that FlashDBResetHud uses.
    m_values[FDB_DriftSum].set_double(-1);
    m_values[FDB_GforceValue].set_double(100);
    // Stored as a boolean and not as 1, since ReadFromDBBool accepts no other kind.
    m_values[FDB_mini_map_option].set_bool(true);
    m_values[FDB_trackID].set_double(Game::m_defaultTrackID);
    m_values[FDB_steering_sensitivity].set_double(50);
    m_values[FDB_throttle_sensitivity].set_double(50);
    m_values[FDB_throttle_calibration].set_double(40);
    m_values[FDB_stabilityControl].set_double(100);
    m_values[FDB_tractionControl].set_bool(true);
    m_values[FDB_switch_opponent_positions].set_bool(false);
    m_values[FDB_units_kmh].set_bool(false);
    // Colours are plain numbers of the form 0xRRGGBB, which a double holds exactly. This one
    // splits into red 155, green 22 and blue 22.
    m_values[FDB_car_prim_RGB].set_double(0x9B1616);
    m_values[FDB_car_sec_RGB].set_double(0xF5F5F5);
    m_values[FDB_car_window_RGB].set_double(0x808080);
    m_values[FDB_car_decal_index].set_double(-1);
    m_values[FDB_car_decal_RGB].set_double(0xF46D00);
    m_values[FDB_car_lights_RGB].set_double(0xFFFFFF);
    m_values[FDB_car_rim_RGB].set_double(0x808080);
    m_values[FDB_current_event].set_double(-1);
    m_values[FDB_color_index].set_double(-1);
    m_values[FDB_decal_specific].set_double(-1);
}

// ---------------------------------------------------------------- readers

double BaseFlashDataBase::ReadFromDBDouble(int label) const
{
    // Kinds are not converted: a boolean true reads as 0 here, not 1.
    const flint::as_value* slot = GetSlot(label);
    if (!slot || !slot->is_number())
        return 0;
    const double value = slot->to_number();
    // NaN can arrive from a movie's arithmetic. Callers that clamp or compare the result rely on
    // never seeing it.
    return std::isnan(value) ? 0 : value;
}

bool BaseFlashDataBase::ReadFromDBBool(int label) const
{
    const flint::as_value* slot = GetSlot(label);
    return slot && slot->is_bool() && slot->to_bool();
}

// A number is not turned into digits; anything but a string gives empty text, so callers never
// have to test for null.
const char* BaseFlashDataBase::ReadFromDBString(int label) const
{
    const flint::as_value* slot = GetSlot(label);
    return slot && slot->is_string() ? slot->to_string() : "";
}

namespace
{

// Makes the conversion to an integer well defined, since casting a double outside the target's
// range is undefined in C++. For example, 10163734.9 gives 0x9B1616. The test is written as "not
// above zero" so that NaN also ends up as 0.
std::uint32_t colourOf(double value)
{
    // Truncated; negative values give black, too large ones white.
    if (!(value > 0))
        return 0;
    // The limit is the largest 32-bit value, so everything past this test fits the cast.
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

} // namespace

template <>
void BaseFlashDataBase::ReadFromDBColor<unsigned char>(int label, unsigned char& red, unsigned char& green,
                                                       unsigned char& blue) const
{
    // The byte casts keep the low eight bits of each shifted value, so bits above the 24 colour
    // bits drop out. 0xF46D00 gives 244, 109 and 0.
    const std::uint32_t colour = colourOf(ReadFromDBDouble(label));
    red = static_cast<unsigned char>(colour >> 16);
    green = static_cast<unsigned char>(colour >> 8);
    blue = static_cast<unsigned char>(colour);
}

template <> void BaseFlashDataBase::ReadFromDBColor<int>(int label, int& red, int& green, int& blue) const
{
    // Green and blue are masked to a byte, while red takes everything above bit 15. It lies
    // between 0 and 255 for colours up to 0xFFFFFF.
    const std::uint32_t colour = colourOf(ReadFromDBDouble(label));
    red = static_cast<int>(colour >> 16);
    green = static_cast<int>((colour >> 8) & 0xFF);
    blue = static_cast<int>(colour & 0xFF);
}

// ---------------------------------------------------------------- writers

template <> void BaseFlashDataBase::WriteToDB<double>(int label, double value)
{
    // Setting a value also changes the slot's kind, so a slot that held text is a number from here
    // on.
    if (flint::as_value* slot = Slot(label))
        slot->set_double(value);
}

// Integers are stored as doubles, the number kind that ReadFromDBDouble accepts, and every 32-bit
// integer survives that exactly.
template <> void BaseFlashDataBase::WriteToDB<int>(int label, int value)
{
    if (flint::as_value* slot = Slot(label))
        slot->set_double(value);
}

// Flags must be written through this version: the integer 1 would make the slot a number, which
// ReadFromDBBool reports as false.
template <> void BaseFlashDataBase::WriteToDB<bool>(int label, bool value)
{
    if (flint::as_value* slot = Slot(label))
        slot->set_bool(value);
}

template <> void BaseFlashDataBase::WriteToDB<const char*>(int label, const char* value)
{
    // A null text is stored as an empty string, so the slot is still of the string kind.
    if (flint::as_value* slot = Slot(label))
        slot->set_string(value ? value : "");
}

namespace
{

// Shared body of the vector writers; convert turns one element into a script value. Afterwards the
// slot holds an object, so the typed readers give 0, false or empty text and the array is reached
// through GetSlot.
template <class T, class Convert>
void writeArray(flint::as_value* slot, const std::vector<T>* values, int flashFile,
                Convert convert)
{
    if (!slot)
        return;
    // The smart pointer holds the new array while it is being filled and until the slot has been
    // set.
    flint::smart_ptr<flint::as_array> array(new flint::as_array(playerOfFile(flashFile)));
    // Writing at the current size appends, so the order is kept: {3, 7} lands at indices 0 and 1.
    // A null vector leaves the array empty but still replaces the old slot value.
    if (values)
        for (const auto& value : *values)
            array->set_element(array->size(), convert(value));
    slot->set_as_object(array.get_ptr());
}

} // namespace

template <>
void BaseFlashDataBase::WriteToDBVector<double>(int label, const std::vector<double>* values, int flashFile)
{
    writeArray(Slot(label), values, flashFile, [](double v) { return flint::as_value(v); });
}

template <> void BaseFlashDataBase::WriteToDBVector<bool>(int label, const std::vector<bool>* values, int flashFile)
{
    // A vector of bool packs its elements and yields plain bools when read as const, which the
    // shared loop's const reference can bind to.
    writeArray(Slot(label), values, flashFile, [](bool v) { return flint::as_value(v); });
}

template <>
void BaseFlashDataBase::WriteToDBVector<const char*>(int label, const std::vector<const char*>* values,
                                                     int flashFile)
{
    writeArray(Slot(label), values, flashFile,
               [](const char* v)
               {
                   // A null entry becomes an empty string instead of being skipped, so the indices
                   // still match those of the vector.
                   flint::as_value text;
                   text.set_string(v ? v : "");
                   return text;
               });
}

// ---------------------------------------------------------------- lookups

int BaseFlashDataBase::GetGDElementID(const char* title) const
{
    if (!title)
        return -1;
    // The match is exact, including case and the space in "Option Menu".
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(GETGDTITLE_ELEMENTS[i], title) == 0)
            return i;
    return -1;
}

// Turns the name stored under a label into its index in STRINGDATA, or -1 if it is not listed. The
// first match wins, and a slot of another kind is looked up as empty text.
int BaseFlashDataBase::GetDataID(int label) const
{
    const char* name = ReadFromDBString(label);
    for (int i = 0; i < FDBS_COUNT; ++i)
        if (std::strcmp(STRINGDATA[i], name) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------- movies

int BaseFlashDataBase::WriteToDBFromFlash(const char*, flint::FlashFX::Data& data)
{
    // The title plays no part: every label is tried, so a movie may send any subset. The result is
    // 1 once at least one value was taken.
    int taken = 0;
    flint::as_value member;
    for (int i = 0; i < FDB_LABEL_COUNT; ++i)
    {
        // The same variable serves all labels, so it is cleared first; a failed lookup cannot then
        // pass on the previous label's value.
        member.set_undefined();
        // Members that are absent or undefined leave their slots as they were.
        if (!data.value.get_member(memberName(i), &member) || member.is_undefined())
            continue;
        // The table outlives the movie: a string keeps its own copy rather
        // than the movie's interned text, which goes with its player.
        if (member.is_string())
            m_values[i].set_string(member.to_string());
        else
            m_values[i] = member;
        taken = 1;
    }
    return taken;
}

int BaseFlashDataBase::ReadFromDBFromFlash(const char* title, flint::FlashFX::Data& data)
{
    switch (GetGDElementID(title))
    {
    // For "end_race": the 18 neighbouring slots from the player position to the wrecked total. A
    // label inserted between them in the enum would be sent as well.
    case 2:
        for (int i = FDB_player_position; i <= FDB_wrecked_total; ++i)
            setGameDataMember(data, i, m_values[i]);
        return 1;
    // For "unlockables": again a run of the enum. FDB_unlock_required stands just before its start
    // and is not sent.
    case 3:
        for (int i = FDB_unlock_type; i <= FDB_map_name; ++i)
            setGameDataMember(data, i, m_values[i]);
        return 1;
    // For "Option Menu": the sound levels and gear shift come from the table, the other options
    // from the current profile.
    case 4:
    {
        for (int i = FDB_sound_master_lvl; i <= FDB_sound_co_driver_lvl; ++i)
            setGameDataMember(data, i, m_values[i]);
        ProfileManager* profiles = ProfileManager::Peek();
        const PlayerProfile* profile = profiles ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
        // Without a profile type 0 is assumed, so the movie still gets a steering and throttle
        // pair, here 1 and 2.
        const int controlType = profile ? profile->GetControlTypeUsed() : 0;
        // A control type outside the table (a damaged profile) sends no row.
        if (controlType >= 0 && controlType < 4)
        {
            // Type 2, for example, sends steering 2 and throttle 2. These come from the fixed
            // table, not from the slots of the same labels.
            setGameDataMember(data, FDB_steering_control, flint::as_value(CAR_CONTROLS_TYPE[controlType][0]));
            setGameDataMember(data, FDB_throttle_control, flint::as_value(CAR_CONTROLS_TYPE[controlType][1]));
        }
        setGameDataMember(data, FDB_gearShift_control, m_values[FDB_gearShift_control]);
        // With no profile these members are not set at all, and the movie's data keeps what it
        // had.
        if (profile)
        {
            // The profile keeps the unit as a number, while the movie receives a boolean: anything
            // but 0 is true.
            setGameDataMember(data, FDB_units_kmh, flint::as_value(profile->GetUnitUsed() != 0));
            setGameDataMember(data, FDB_camera_type, flint::as_value(profile->GetCameraUsed()));
            setGameDataMember(data, FDB_control_type, flint::as_value(profile->GetControlTypeUsed()));
            setGameDataMember(data, FDB_control_sensitivity,
                      flint::as_value(static_cast<double>(profile->GetControlSensitivity())));
            setGameDataMember(data, FDB_mini_map_option, flint::as_value(profile->GetMiniMapEnabled()));
        }
        return 1;
    }
    // Reached for an unknown or null title (-1) and also for the first two known titles, which
    // have no group here. The data is left untouched.
    default:
        return 0;
    }
}

void FlashDataBase::FlashDBResetHud()
{
    // These go to -1, whatever kind they held. The G-force value therefore drops from its default
    // of 100 as well.
    static const int numbers[] = {FDB_hud_raceType,       FDB_hud_wrongway,      FDB_hud_carSpeed,
                                  FDB_RPM,                FDB_GforceValue,       FDB_hud_nitroValue,
                                  FDB_hud_playerLap,      FDB_totalLap,          FDB_hud_playerPosition,
                                  FDB_totalPlayers,       FDB_hud_playerLife,    FDB_current_takedown,
                                  FDB_objective_takedown, FDB_DriftSum,          FDB_hud_trophyState,
                                  FDB_hud_trophyState2};
    // Text slots use the empty string as their mark, which also turns hud_multiMsg and hud_trophy
    // from their initial number 0 into strings.
    static const int texts[] = {FDB_hud_multiMsg, FDB_hud_trophy, FDB_PrimeText, FDB_SecText,  FDB_ThirdText,
                                FDB_TimerText,    FDB_Label1,     FDB_Label2,    FDB_DriftText};
    // The labels are indexed directly without a range check, so both lists may hold only real enum
    // labels.
    for (int label : numbers)
        m_values[label].set_double(-1);
    for (int label : texts)
        m_values[label].set_string("");
}
