// The game's shared numbers by name: the menus of the menu table, the race
// types, the places of a car's attribute words and the attribute positions
// of every level-object kind. The values are those of the data files and the
// menu table; a name never changes its value.
#pragma once

// Every screen of the game is a menu: the index of its row in the menu table
// (game/states/MenuData.cpp).
enum eMenus
{
    MENU_NONE = 0,
    MENU_INIT = 1,
    MENU_VIDEO = 2,
    MENU_MAIN = 3,
    MENU_SPLASH = 4,
    MENU_MAIN_RETURN = 5, // the main menu that the other menus go back to
    MENU_MAIN_SUBMENUS = 6,
    MENU_CAREER = 7,
    MENU_MULTIPLAYER = 8,
    MENU_CAR_SELECTION = 9,
    MENU_TUNING_TRANSITION = 10,
    MENU_TUNING = 11,
    MENU_TUNING_FREE_VIEW = 12,
    MENU_CAR_CUSTOM = 13,
    MENU_TUNING_SHOP = 14,
    MENU_MP_CAR_SELECTION = 15,
    MENU_MP_CAR_CUSTOM = 16,
    MENU_MP_TUNING_SHOP = 17,
    MENU_OPTIONS = 18,
    MENU_GARAGE = 19,
    MENU_GARAGE_CAR_VIEW = 20,
    MENU_QUICK_RACE = 21,
    MENU_FIRST_LANGUAGE = 22,
    MENU_INFO = 23,
    MENU_RACE_TRACK_PREVIEW = 24,
    MENU_RACE_HINTS = 25,
    MENU_RACE_START = 26,
    MENU_RACE_COUNTDOWN = 27,
    MENU_RACE_NORMAL = 28,
    MENU_RACE_CRASH = 29,
    MENU_RACE_CRASH_AI = 30,
    MENU_RACE_SCRIPTED_EVENT = 31,
    MENU_RACE_JUMP = 32,
    MENU_RACE_WIN = 33,
    MENU_RACE_LOSE = 34,
    MENU_RESULT = 35,
    MENU_MP_RESULT = 36,
    MENU_UNLOCK = 37,
    MENU_NEXT_EVENT = 38,
    MENU_RETRY_EVENT = 39,
    MENU_INIT_AGAIN = 40,
    MENU_MAIN_BARE = 41, // the main-menu state without camera set-up or movies
    MENU_COUNT = 42,
};

// The race types (6 and 7 are not used).
enum eRaceType
{
    RACE_NORMAL = 0,
    RACE_LAST_MAN_STANDING = 1,
    RACE_TIME_ATTACK = 2,
    RACE_DUEL = 3,
    RACE_UNDER_PRESSURE = 4,
    RACE_BEAT_THEM_ALL = 5,
    RACE_COLLECTOR = 8,
    RACE_DRIFT = 9,
    RACE_TYPE_LIMIT = 10, // race types are below this
};

// The places of a car's attribute words (the car pack's attribute entry):
// float unless the comment says raw (read from the raw words).
enum eCarAttribute
{
    CAR_ATTR_BODY_LENGTH = 0,
    CAR_ATTR_BODY_WIDTH = 1,
    CAR_ATTR_WHEELBASE = 3,
    CAR_ATTR_FRONT_TRACK = 4,
    CAR_ATTR_REAR_TRACK = 5,
    CAR_ATTR_FRONT_WEIGHT = 6,
    CAR_ATTR_CENTRE_HEIGHT = 7,
    CAR_ATTR_MASS = 8,
    CAR_ATTR_AIR_DRAG = 9,
    CAR_ATTR_ROLLING_RESISTANCE = 10,
    CAR_ATTR_ENGINE_BRAKING = 11,
    CAR_ATTR_LEAN_SPEED = 12,
    CAR_ATTR_FRONT_DOWNFORCE = 13,
    CAR_ATTR_REAR_DOWNFORCE = 14,
    CAR_ATTR_FRONT_LENGTH = 15, // raw, game units
    CAR_ATTR_WIDTH = 16,        // raw, game units
    CAR_ATTR_REAR_LENGTH = 17,  // raw, game units
    CAR_ATTR_HEIGHT = 18,       // raw, game units
    CAR_ATTR_WALL_TOLERANCE = 19,
    CAR_ATTR_DRIVE = 20,        // raw: 0 all-wheel, 1 front-wheel, 2 rear-wheel
    CAR_ATTR_MAX_STEERING = 21, // degrees
    CAR_ATTR_STEERING_A1 = 22,
    CAR_ATTR_STEERING_S1 = 23,
    CAR_ATTR_STEERING_A2 = 24,
    CAR_ATTR_STEERING_S2 = 25,
    CAR_ATTR_DRIFT_STEERING_A0 = 26,
    CAR_ATTR_DRIFT_STEERING_A1 = 27,
    CAR_ATTR_DRIFT_STEERING_A2 = 28,
    CAR_ATTR_NITRO_STEERING = 29,
    CAR_ATTR_FRONT_GRIP = 32,
    CAR_ATTR_REAR_GRIP = 33,
    CAR_ATTR_LONGITUDINAL_TRANSFER = 41,
    CAR_ATTR_LATERAL_TRANSFER = 42,
    CAR_ATTR_BRAKE_TORQUE = 43,
    CAR_ATTR_FRONT_BRAKE = 44,
    CAR_ATTR_FRONT_SURFACE_GRIP = 46, // six: grass, sand, brick, snow, ice, mud
    CAR_ATTR_REAR_SURFACE_GRIP = 53,  // the same six
    CAR_ATTR_SURFACE_RESISTANCE = 59, // seven: grass, sand, brick, snow, ice, thick snow, mud
    CAR_ATTR_NITRO_TORQUE = 66,       // raw, three: nitro levels 0, 1, 2
    CAR_ATTR_NITRO_CONSUMPTION = 69,
    CAR_ATTR_TRACTION_AT_0 = 70,
    CAR_ATTR_TRACTION_AT_SPEED1 = 71,
    CAR_ATTR_TRACTION_AT_SPEED2 = 72,
    CAR_ATTR_TRACTION_SPEED1 = 73,
    CAR_ATTR_TRACTION_SPEED2 = 74,
    CAR_ATTR_SPRING_DOWN = 75,
    CAR_ATTR_SPRING_UP = 76,
    CAR_ATTR_SPRING_STIFFNESS = 77,
    CAR_ATTR_SPRING_DAMPING = 78,
    CAR_ATTR_JOLT_STIFFNESS = 79,
    CAR_ATTR_JOLT_DAMPING = 80,
    CAR_ATTR_JOLT_MAX = 81,
    CAR_ATTR_JOLT_MIN = 82,
    CAR_ATTR_MAX_RPM = 84,        // raw and float
    CAR_ATTR_SHIFT_RPM = 85,      // raw
    CAR_ATTR_SHIFT_RPM_DROP = 87, // raw
    CAR_ATTR_DRIVETRAIN_TORQUE = 88,
    CAR_ATTR_GEAR_COUNT = 89, // raw
    CAR_ATTR_GEAR_RATIO = 90, // 90 reverse, 91 onwards the forward gears
    CAR_ATTR_FINAL_DRIVE = 98,
    CAR_ATTR_NITRO_FINAL_DRIVE = 99, // three: nitro levels 0, 1, 2
    CAR_ATTR_WHEEL_RADIUS = 102,
    CAR_ATTR_WHEEL_INERTIA = 103,
    CAR_ATTR_SHIFT_TIME = 104, // raw, ms
    CAR_ATTR_AWD_FRONT_GRIPPING = 105,
    CAR_ATTR_AWD_FRONT_SLIDING = 106,
    CAR_ATTR_DOWNSHIFT_SPEED = 108,
};

// The attribute positions of the level-object kinds (the level-object file):
// every kind reads its attributes by their place in the record's list.
// Kind 0, the level settings (its first record only).
enum eLevelAttr
{
    LEVEL_ATTR_SKY_TEXTURE = 1,
    LEVEL_ATTR_AMBIENT_SOUND = 2,
    LEVEL_ATTR_OPPOSITE_SIDE = 4,
};
// Kinds 1 to 7 (the bonuses) and 8 and 10 (checkpoints, collectibles) share
// the first places.
enum eBonusAttr
{
    BONUS_ATTR_AMOUNT = 0,
    BONUS_ATTR_PINNED = 1,
    BONUS_ATTR_RESPAWN = 2,
    BONUS_ATTR_MESH = 3,
    BONUS_ATTR_ANIMATION = 4, // four: behaviours 0 to 3
    BONUS_ATTR_SOUND = 8,
    CHECKPOINT_ATTR_ANIMATION_START = 4,
    CHECKPOINT_ATTR_ANIMATION = 5, // behaviours 1 and 2
    CHECKPOINT_ATTR_SOUND = 8,
    CHECKPOINT_ATTR_RULE = 9,
    COLLECTIBLE_ATTR_SOUND = 9,
    COLLECTIBLE_ATTR_NAV_LINE = 10,
};
// Kind 9, the elimination checkpoint.
enum eEliminationAttr
{
    ELIMINATION_ATTR_RADIUS = 4,
    ELIMINATION_ATTR_SOUND = 5,
};
// Kind 11, the scene object.
enum eSceneObjectAttr
{
    SCENE_OBJECT_ATTR_LINK = 0,
    SCENE_OBJECT_ATTR_PINNED = 1,
    SCENE_OBJECT_ATTR_MESH = 2,
    SCENE_OBJECT_ATTR_ANIMATION = 3, // four: behaviours 0 to 3
    SCENE_OBJECT_ATTR_SOUND = 7,
    SCENE_OBJECT_ATTR_ALWAYS_VISIBLE = 8,
    SCENE_OBJECT_ATTR_CUT_CAMERA = 9,
    SCENE_OBJECT_ATTR_CUT_ANIMATION = 10,
    SCENE_OBJECT_ATTR_CUT_NAME = 11,
    SCENE_OBJECT_ATTR_SOUND_2D = 12,
    SCENE_OBJECT_ATTR_AI_IGNORES = 13,
};
// Kind 12, the breakable object.
enum eBreakableAttr
{
    BREAKABLE_ATTR_PINNED = 0,
    BREAKABLE_ATTR_MESH = 1,
    BREAKABLE_ATTR_ANIMATION_START = 2,
    BREAKABLE_ATTR_ANIMATION_PICKUP = 3,
    BREAKABLE_ATTR_ANIMATION_AFTER = 4,
    BREAKABLE_ATTR_SOUND = 5,
    BREAKABLE_ATTR_SOUND_VARIANTS = 6,
    BREAKABLE_ATTR_RADIUS = 7,
    BREAKABLE_ATTR_BOX_A = 8,
    BREAKABLE_ATTR_BOX_B = 10,
    BREAKABLE_ATTR_CULLING = 11,
};
// Kind 13, the animated scene object.
enum eAnimatedAttr
{
    ANIMATED_ATTR_PINNED = 0,
    ANIMATED_ATTR_MESH = 1,
    ANIMATED_ATTR_ANIMATION = 2,
    ANIMATED_ATTR_CULLING_GROUP = 3,
    ANIMATED_ATTR_CULLING = 4,
    ANIMATED_ATTR_IN_INTRO = 5,
};
// Kind 14, the trigger volume.
enum eTriggerAttr
{
    TRIGGER_ATTR_LINK = 0,
    TRIGGER_ATTR_RADIUS = 1,
    TRIGGER_ATTR_BOX_B = 2,
    TRIGGER_ATTR_BOX_A = 4,
    TRIGGER_ATTR_CHANCE = 5,
    TRIGGER_ATTR_CHANCE_STEP = 6,
    TRIGGER_ATTR_LAP = 7,
    TRIGGER_ATTR_MESH = 8,
};
// Kinds 15 and 16, the custom spline and the custom traffic line.
enum eCustomLineAttr
{
    CUSTOM_LINE_ATTR_NAME = 0,
    SPLINE_ATTR_CHANCE = 1,
    SPLINE_ATTR_EVENT = 2,
    SPLINE_ATTR_NO_RECORD = 3,
    TRAFFIC_ATTR_MAX = 1,
    TRAFFIC_ATTR_CAR = 2,
    TRAFFIC_ATTR_OPEN = 3,
};
// Kind 17, the controllable animated object.
enum eControllableAttr
{
    CONTROLLABLE_ATTR_MESH = 0,
    CONTROLLABLE_ATTR_PINNED = 1,
    CONTROLLABLE_ATTR_ANIMATION = 3,
    CONTROLLABLE_ATTR_ANIMATION_PICKUP = 4,
};
// Kinds 18 and 19, the jump camera's trigger and positions.
enum eJumpCamAttr
{
    JUMP_TRIGGER_ATTR_MESH = 0,
    JUMP_TRIGGER_ATTR_MIN_SPEED = 3,
    JUMP_TRIGGER_ATTR_RESPAWN = 4,
    JUMP_TRIGGER_ATTR_RADIUS = 5,
    JUMP_TRIGGER_ATTR_POSITION = 6,
    JUMP_POSITION_ATTR_MESH = 0,
    JUMP_POSITION_ATTR_NUMBER = 1,
};
// Kind 20, the camera script.
enum eCameraScriptAttr
{
    CAMERA_SCRIPT_ATTR_ID = 1,
    CAMERA_SCRIPT_ATTR_NAME = 2,
    CAMERA_SCRIPT_ATTR_LOOK_AT_PLAYER = 3,
    CAMERA_SCRIPT_ATTR_RACE_CAMERA = 4,
    CAMERA_SCRIPT_ATTR_PREVIEW = 5,
    CAMERA_SCRIPT_ATTR_DURATION = 7,
    CAMERA_SCRIPT_ATTR_BLEND_PERCENT = 8,
    CAMERA_SCRIPT_ATTR_BLEND_FROM = 10,
};
// Kinds 21, 22 and 23, the sound triggers and switches and the weather
// trigger.
enum eTriggerMarkAttr
{
    MARK_ATTR_MESH = 0,
    SOUND_ATTR_NAME = 1,
    SOUND_ATTR_VARIANTS = 2,
    SOUND_ATTR_MIN_SPEED = 3,
    SOUND_ATTR_RESPAWN = 4,
    SOUND_ATTR_LOOPING = 5, // kind 21 also keeps its marker shown by it
    WEATHER_ATTR_TYPE = 1,
    WEATHER_ATTR_VALUE_2 = 2,
    WEATHER_ATTR_VALUE_3 = 3,
    WEATHER_ATTR_WIND_ROTATION = 4,
    WEATHER_ATTR_WIND_SPEED = 5,
    WEATHER_ATTR_MIN_SPEED = 6,
    WEATHER_ATTR_RADIUS = 7,
    WEATHER_ATTR_RESPAWN = 8,
};
