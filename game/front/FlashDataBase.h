// The table of values that the game and its movies share: 123 script
// values, one per label. Movies hand values in with "setGameData" and ask
// for groups of them with "getGameData"; game code reads and writes single
// values through typed accessors. STRINGDATA turns the button and clip names
// that movies report into small numbers.
#pragma once

#include "flash/fx/flashfx.h"
#include "flash/script/flint_value.h"
#include "game/base/Singleton.h"

#include <cstdint>
#include <vector>

enum eFlashDataBaseLabelIndex
{
    FDB_buttonClick = 0, FDB_sound_master_lvl, FDB_sound_music_lvl, FDB_sound_sfx_lvl, FDB_sound_engine_lvl,
    FDB_sound_co_driver_lvl, FDB_joysticX, FDB_joysticY, FDB_xDelta, FDB_yDelta, FDB_hud_raceType,
    FDB_hud_multiMsg, FDB_hud_wrongway, FDB_hud_trophy, FDB_hud_trophyState, FDB_hud_trophyState2,
    FDB_hud_carSpeed, FDB_hud_nitroValue, FDB_hud_playerPosition, FDB_hud_playerLap, FDB_hud_playerLife,
    FDB_hud_nitroLevel, FDB_hud_emp, FDB_PrimeText, FDB_SecText, FDB_ThirdText, FDB_TimerText, FDB_Label1,
    FDB_Label2, FDB_DriftText, FDB_DriftSum, FDB_RPM, FDB_totalPlayers, FDB_totalLap, FDB_current_takedown,
    FDB_objective_takedown, FDB_GforceValue, FDB_mini_map_option, FDB_turnPercent, FDB_manufacturerName,
    FDB_modelName, FDB_startGame, FDB_trackID, FDB_control_type, FDB_control_sensitivity, FDB_steering_control,
    FDB_steering_sensitivity, FDB_steering_calibration, FDB_throttle_control, FDB_throttle_sensitivity,
    FDB_throttle_calibration, FDB_gearShift_control, FDB_stabilityControl, FDB_tractionControl,
    FDB_horizonCalibration, FDB_camera_type, FDB_switch_opponent_positions, FDB_units_kmh, FDB_car_prim_RGB,
    FDB_car_prim_preset_colors, FDB_car_sec_RGB, FDB_car_sec_preset_colors, FDB_car_window_RGB,
    FDB_car_decal_layer, FDB_car_decal_type, FDB_car_decal_index, FDB_car_decal_RGB, FDB_car_nb_decals_full,
    FDB_car_nb_decals_custom, FDB_car_neon_RGB, FDB_car_lights_RGB, FDB_car_rim_RGB, FDB_selectedCup,
    FDB_selectedEvent, FDB_multi_trackID, FDB_multi_gameModeID, FDB_multi_lapID, FDB_multi_roomID,
    FDB_multi_private, FDB_multi_addAI, FDB_player_position, FDB_my_track, FDB_my_track_name, FDB_my_race_type,
    FDB_my_race_type_string, FDB_my_eventType, FDB_prize_cash, FDB_takedown_cash, FDB_drif_cash, FDB_jump_cash,
    FDB_other_cash, FDB_wrecked_cash, FDB_totalRace_cash, FDB_totalCareer_cash, FDB_takedown_total,
    FDB_drift_total, FDB_jump_total, FDB_wrecked_total, FDB_unlock_required, FDB_unlock_type, FDB_unlock_icon,
    FDB_car_name, FDB_car_stat_1, FDB_car_stat_2, FDB_car_stat_3, FDB_car_stat_4, FDB_car_stat_5,
    FDB_career_cash, FDB_car_price, FDB_buy_now, FDB_tuning_kit_name, FDB_decal_name, FDB_event_name,
    FDB_cup_name, FDB_sponsor_name, FDB_map_name, FDB_current_event, FDB_color_index, FDB_r_value, FDB_g_value,
    FDB_b_value, FDB_decal_family, FDB_decal_specific,
    FDB_LABEL_COUNT
};

// The index of a reported button or clip name in STRINGDATA.
enum eFlashDataBaseStringDataIndex
{
    FDBS_btnMultiplayer = 0,
    FDBS_btn_to_career_menu = 70,
    FDBS_EMPTY = 88,
    FDBS_COUNT = 97
};

class BaseFlashDataBase
{
public:
    static const char* const DB_LABELS[FDB_LABEL_COUNT];
    static const char* const STRINGDATA[FDBS_COUNT];
    static const char* const GETGDTITLE_ELEMENTS[5];
    static const char* const SETGDTITLE_ELEMENTS[13];
    static const std::int32_t CAR_CONTROLS_TYPE[4][2];

    void InitDB();

    // A slot of another kind reads 0, false or the empty string; so does a
    // label outside the table.
    double ReadFromDBDouble(int label) const;
    bool ReadFromDBBool(int label) const;
    const char* ReadFromDBString(int label) const;
    template <class T> void ReadFromDBColor(int label, T& red, T& green, T& blue) const;

    // Writes to a label outside the table are dropped.
    template <class T> void WriteToDB(int label, T value);
    // A new script array of the elements for the player of the movie of
    // that Flash file (an array of no player when the movie is not loaded).
    template <class T> void WriteToDBVector(int label, const std::vector<T>* values, int flashFile);

    int GetGDElementID(const char* title) const;
    int GetDataID(int label) const;

    int WriteToDBFromFlash(const char* title, flint::FlashFX::Data& data);
    int ReadFromDBFromFlash(const char* title, flint::FlashFX::Data& data);

    // The slot itself (null outside the table).
    const flint::as_value* GetSlot(int label) const
    {
        return label >= 0 && label < FDB_LABEL_COUNT ? &m_values[label] : nullptr;
    }

protected:
    flint::as_value* Slot(int label) { return label >= 0 && label < FDB_LABEL_COUNT ? &m_values[label] : nullptr; }

    flint::as_value m_values[FDB_LABEL_COUNT];
};

template <> void BaseFlashDataBase::WriteToDB<double>(int label, double value);
template <> void BaseFlashDataBase::WriteToDB<int>(int label, int value);
template <> void BaseFlashDataBase::WriteToDB<bool>(int label, bool value);
template <> void BaseFlashDataBase::WriteToDB<const char*>(int label, const char* value);
template <>
void BaseFlashDataBase::WriteToDBVector<double>(int label, const std::vector<double>* values, int flashFile);
template <> void BaseFlashDataBase::WriteToDBVector<bool>(int label, const std::vector<bool>* values, int flashFile);
template <>
void BaseFlashDataBase::WriteToDBVector<const char*>(int label, const std::vector<const char*>* values,
                                                     int flashFile);
template <>
void BaseFlashDataBase::ReadFromDBColor<unsigned char>(int label, unsigned char& red, unsigned char& green,
                                                       unsigned char& blue) const;
template <> void BaseFlashDataBase::ReadFromDBColor<int>(int label, int& red, int& green, int& blue) const;

class FlashDataBase : public Singleton<FlashDataBase>, public BaseFlashDataBase
{
public:
    // The table is also where the car control reads its option values.
    FlashDataBase();
    // Every HUD value the race display sends becomes "not sent yet".
    void FlashDBResetHud();
};
