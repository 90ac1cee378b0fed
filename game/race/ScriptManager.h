// The race's scripted events: the fixed table of the 28 feats and fines
// that pay cash and nitro during a race (places, takedowns, jumps, drifts,
// near misses, smashed objects, pick-ups, shortcuts, a wreck), the manager
// that pays them into the player's profile and car and keeps the three
// in-game message lines the HUD shows and what the player's place booked,
// and the request of a scripted cutscene (camera, animation, target,
// position) with the keys of the cutscenes launched in this race.
#pragma once

#include "engine/core/math/vector3d.h"
#include "game/base/Singleton.h"

#include <cstdint>
#include <string>
#include <vector>

class CustomAnimator;
class LogicCar;

enum eScriptEvent : int
{
    SCRIPT_EVENT_TAKEDOWN = 2,
    SCRIPT_EVENT_TAKEDOWN_CAM = 3,
    SCRIPT_EVENT_SMASH = 4,
    SCRIPT_EVENT_FIRST = 5,
    SCRIPT_EVENT_SECOND = 6,
    SCRIPT_EVENT_THIRD = 7,
    SCRIPT_EVENT_LEADING = 9,
    SCRIPT_EVENT_LEADING_LAP = 10,
    SCRIPT_EVENT_NITRO_JUMP = 12,
    SCRIPT_EVENT_JUMP = 13,
    SCRIPT_EVENT_CLOSE_ONCOMING = 14,
    SCRIPT_EVENT_CLOSE_OVERTAKE = 15,
    SCRIPT_EVENT_DRIFT = 17,
    SCRIPT_EVENT_OBJECT_SMASHED = 18,
    SCRIPT_EVENT_WRECKED = 21,
    SCRIPT_EVENT_SHORTCUT = 24,
    SCRIPT_EVENT_ONCOMING = 25,
    SCRIPT_EVENT_CASH_PICKUP = 26,
    SCRIPT_EVENT_NITRO_PICKUP = 27,
    SCRIPT_EVENT_COUNT = 28,
};

struct sScriptEventData
{
    std::int32_t cash;
    std::int32_t nitro;
    std::uint8_t repeatable;
    std::int32_t message; // string id, -1 for none
};

extern const sScriptEventData aScriptEventData[SCRIPT_EVENT_COUNT];

// What the race's end booked by the player's place, kept in a network race,
// where a finish that arrives later can still move that place (on the win
// page, and on the results page once the race's scene has gone): the place
// booked (0: nothing to put right), whether the profile counted it among
// its places and in its win streak, the streak before it, and the prize
// paid for it (its scripted event, -1 for none; the race's cash counter of
// it, the race cash and the profile's money it added), the trophies it
// unlocked and those each place earns on the race's counters, and, online,
// the experience before the race's was added (-1: none added).
struct PlaceBooks
{
    static constexpr int PLACES = 6;

    int place = 0;
    bool places = false;
    bool streak = false;
    std::uint32_t streakBefore = 0;
    int prizeEvent = -1;
    std::int32_t prizeCounted = 0;
    float prizeRaceCash = 0.0f;
    std::int32_t prizePaid = 0;
    std::uint32_t trophies = 0;
    std::uint32_t placeTrophies[PLACES] = {}; // places 1 to 6
    std::int32_t experienceBefore = -1;
};

class ScriptManager : public Singleton<ScriptManager>
{
public:
    static constexpr int MESSAGE_TIME = 2000; // ms a message stays after its last event

    ScriptManager();

    // Pays an event for the player's car: once per race unless repeatable,
    // the cash scaled by the career event's multiplier and the sponsor's
    // cash bonus, into the profile, the race cash and the event's counter,
    // the nitro into the car; fills the message lines.
    void FireScriptedEvent(LogicCar* car, eScriptEvent event, float length, float cash, float nitro);
    void FireScriptedEvent(LogicCar* car, eScriptEvent event, float length);
    void FireScriptedEvent(LogicCar* car, eScriptEvent event, float length, float cash);
    // Pays an event's cash with no car to show it on (a place's prize put
    // right once the race has ended): once per race unless repeatable, the
    // cash scaled as above, into the profile and the race cash (not online)
    // and the event's counter; no message, no nitro.
    void PayEventCash(eScriptEvent event);
    // The race's cash: its event counters added up, held to 32 bits.
    std::int32_t RaceCashTotal() const { return CashTotal(m_eventCash); }
    static std::int32_t CashTotal(const std::int32_t (&cash)[SCRIPT_EVENT_COUNT]);

    // Ages the message; 2000 ms after the last event that filled it, it is
    // cleared.
    void ScriptUpdate(int ms);
    // The HUD shows the message lines from this frame on (they wait while
    // the countdown's "GO" stands in their place). A message that tells the
    // player of the lead ("LEADING", "LEADING LAP") and has not shown yet is
    // dropped when the player no longer leads as it comes to show: its
    // cash and nitro were paid when the player led, the message goes.
    void MessageShows(bool playerLeads);
    // Per race: the once-per-race mask, the event counters, the launched
    // cutscenes, the race cash and the place's books start again.
    void ScriptReset();
    void ClearInGameMessages();

    // Records the cutscene's camera set-up, selects the scripted-event
    // page, remembers the key's last "_" part and switches on the dynamic
    // wall and floor sections its ";" parts name.
    void LaunchScriptedCutscene(const char* key, const travik::core::vector3df* position, const char* camera,
                                const char* animation, const char* target);
    bool HasScriptedEventLaunched(const std::string& key) const;

    std::string m_messageLines[3];
    std::uint32_t m_onceMask = 0;
    std::int32_t m_eventCash[SCRIPT_EVENT_COUNT] = {};
    std::int32_t m_messageTimer = 0;
    std::string m_lastTitle;
    // The message's title is a lead's and has not shown yet.
    bool m_leadMessageWaits = false;
    float m_messageCash = 0;
    std::string m_cutsceneCamera;
    std::string m_cutsceneAnimation;
    std::string m_cutsceneTarget;
    CustomAnimator* m_cutsceneAnimator = nullptr;
    travik::core::vector3df m_cutscenePosition{0, 0, 0};
    std::vector<std::string> m_launchedCutscenes;
    float m_raceCash = 0;
    // Kept here, with the race's cash counts, rather than in the race's
    // scene: the network results page shows once the scene has gone.
    PlaceBooks m_placeBooks;

private:
    // False for an event paid once per race that was paid already; else
    // true, and a once-per-race event is marked paid.
    bool takeOnce(eScriptEvent event);
    // The message goes: its lines, its title, its cash and its clock.
    void ClearMessage();
    // An event's cash as it is paid: held to what money can be, scaled by
    // the career event's multiplier and the sponsor's cash bonus.
    static float scaledCash(float cash);
};
