/*
 * Copies career state from the managers into a profile, turns it into a little-endian byte image
 * and writes that to a slot's file; a load does the reverse. Saving runs UpdateProfileForSave,
 * Serialize and writeWhole; loading runs readWhole, Parse and UpdateProfileFromLoad, so Serialize
 * and Parse must handle the same fields in the same order. SetCurrentProfile picks the slot and
 * falls back to another when its load fails. The managers hold the live state, m_profiles the
 * copies, and m_loaded the slots whose load was attempted. SetCurrentProfile has to come before
 * SaveCurrentProfile, since m_current starts at -1, which names no slot.
 */
#include "game/career/ProfileManager.h"

#include "engine/core/Printer.h"
#include "game/base/GameFolders.h"
#include "game/base/IOManager.h"
#include "game/base/StringManager.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/EventManager.h"
#include "game/career/Money.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/catalog/TrackManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>

// Indexed by the Profile enum, so the order here must follow its values.
const char* const ProfileManager::PROFILE_FILES[PROFILE_COUNT] = {"profileInit.sav", "profile1.sav", "profile1.bak"};

namespace
{

// Car record values the profile keeps.
constexpr int kInfoColour = 42;
constexpr int kInfoColourCount = 58;
constexpr int kInfoCustomColour = 89;
constexpr int kMaxColourTriplets = 11; // info 59 + 3k to 61 + 3k stay within the record
// The paint page's own scheme: triplet 10, whose colours are the custom ones
// (info 89 to 91), stored as the car's colour whatever its preset count.
constexpr int kCustomColourScheme = 10;
// Upper bound for the states of tracks, events, cups and the unlockable goods; cars have their own
// bound below.
constexpr int kHighestState = 5;
constexpr int kHighestCarState = BaseCarManager::STATE_OWNED;
constexpr int kHighestStars = 7; // three levels and four bonus objectives

// Appends values to a byte vector it only refers to, so the vector must outlive it. Shifting the
// bytes out keeps the file's byte order the same on any host.
class Writer
{
public:
    explicit Writer(std::vector<std::uint8_t>& out) : m_out(out) {}
    void u32(std::uint32_t v)
    {
        // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void s32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void s16(std::int16_t v)
    {
        // Going through the unsigned type keeps the bit pattern of negative values: -2 becomes
        // 0xFFFE and is stored as FE FF.
        const auto u = static_cast<std::uint16_t>(v);
        m_out.push_back(static_cast<std::uint8_t>(u));
        m_out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    void f32(float v)
    {
        std::uint32_t bits = 0;
        // The float's bits are copied unchanged, so a value comes back from Cursor::f32 exactly as
        // it was saved.
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
    }
    // Zero filler that keeps the next field on its place in the record; Parse passes over it with
    // a skip of the same size.
    void pad(std::size_t size) { m_out.insert(m_out.end(), size, 0); }

private:
    std::vector<std::uint8_t>& m_out;
};

// Reads within bytes whose length was checked before: no bound tests here.
class Cursor
{
public:
    // Parse makes the checks this class relies on: the FILE_BASE_SIZE test covers the version and
    // the counts, and the exact size test covers the rest.
    explicit Cursor(const std::uint8_t* data) : m_p(data) {}
    std::uint32_t u32()
    {
        const std::uint32_t v = static_cast<std::uint32_t>(m_p[0]) | static_cast<std::uint32_t>(m_p[1]) << 8 |
                                static_cast<std::uint32_t>(m_p[2]) << 16 | static_cast<std::uint32_t>(m_p[3]) << 24;
        m_p += 4;
        return v;
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }
    std::int16_t s16()
    {
        const auto v = static_cast<std::uint16_t>(m_p[0] | m_p[1] << 8);
        m_p += 2;
        return static_cast<std::int16_t>(v);
    }
    float f32()
    {
        const std::uint32_t bits = u32();
        float v = 0.0f;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    void bytes(void* out, std::size_t size)
    {
        std::memcpy(out, m_p, size);
        m_p += size;
    }
    void skip(std::size_t size) { m_p += size; }

private:
    const std::uint8_t* m_p;
};

// One 8-byte record per entry: id in 4 bytes, state in 2, then 2 of filler, which adds up to
// OBJECT_STATE_SIZE. Tracks, cups, sponsors, tuning items and decals share this layout.
void writeObjects(Writer& w, const std::vector<PlayerProfile::ObjectState>& records)
{
    for (const auto& r : records)
    {
        w.s32(r.id);
        w.s16(r.state);
        w.pad(2);
    }
}

void readObjects(Cursor& c, std::vector<PlayerProfile::ObjectState>& records, std::uint32_t count)
{
    // The count comes from the file, but Parse has already held it to the game's limit and to the
    // file's size, so it cannot ask for an outsized allocation.
    records.assign(count, {});
    for (auto& r : records)
    {
        r.id = c.s32();
        r.state = c.s16();
        c.skip(2);
    }
}

bool validState(int state)
{
    return state >= 0 && state <= kHighestState;
}

// Brings a volume into 0 to 100: 130 becomes 100 and -5 becomes 0. NaN needs the separate test
// because both comparisons below are false for it and it would pass through; infinity takes the
// fallback too, not 100.
float volumeOr(float value, float fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return value < 0.0f ? 0.0f : value > 100.0f ? 100.0f : value;
}

// Settings from a file index tables or reach the sound and the movies:
// values the game cannot produce go back to their defaults.
void sanitiseSettings(PlayerProfile& p)
{
    // A default-constructed profile supplies the replacement values, so the defaults are kept in
    // one place.
    const PlayerProfile defaults;
    if (p.m_controlType < 0 || p.m_controlType >= PlayerProfile::CONTROL_SCHEME_COUNT)
        p.m_controlType = defaults.m_controlType;
    if (p.m_camera < 0 || p.m_camera > 2)
        p.m_camera = defaults.m_camera;
    if (p.m_unit != 0 && p.m_unit != 1)
        p.m_unit = defaults.m_unit;
    if (!std::isfinite(p.m_controlSensitivity))
        p.m_controlSensitivity = defaults.m_controlSensitivity;
    p.m_masterVolume = volumeOr(p.m_masterVolume, defaults.m_masterVolume);
    p.m_musicVolume = volumeOr(p.m_musicVolume, defaults.m_musicVolume);
    p.m_coDriverVolume = volumeOr(p.m_coDriverVolume, defaults.m_coDriverVolume);
    p.m_effectsVolume = volumeOr(p.m_effectsVolume, defaults.m_effectsVolume);
    p.m_engineVolume = volumeOr(p.m_engineVolume, defaults.m_engineVolume);
    // The name's bytes are copied raw from the file, so the last place is forced to zero to end
    // the text inside the array.
    p.m_name[PlayerProfile::NAME_SIZE - 1] = 0;
}

// A profile's settings reach the menus' values, the sound and the on-screen
// controls (through the hook the game sets).
void applySettings(const PlayerProfile& p)
{
    // The hook is null until the game sets it; until then the settings stay in the profile and go
    // no further.
    if (ProfileManager::s_applySettings)
        ProfileManager::s_applySettings(p);
}

// Matches records to goods by position and does not look at the saved id, so the order of a
// manager's goods is part of the save format. Extra records are ignored, goods without a record
// keep their state, and so does one whose saved state is outside 0 to 5.
void applyUnlockables(IUnlockable* goods, const std::vector<PlayerProfile::ObjectState>& records)
{
    if (!goods)
        return;
    const int count = goods->IUL_GetCount();
    for (std::size_t i = 0; i < records.size() && static_cast<int>(i) < count; ++i)
        if (validState(records[i].state))
            goods->IUL_SetState(static_cast<int>(i), records[i].state);
}

// The counterpart of applyUnlockables: record i holds good i, with i as its id. Without a manager
// the records end up empty.
void storeUnlockables(const IUnlockable* goods, std::vector<PlayerProfile::ObjectState>& records)
{
    const int count = goods ? goods->IUL_GetCount() : 0;
    records.assign(static_cast<std::size_t>(count), {});
    for (int i = 0; i < count; ++i)
        records[static_cast<std::size_t>(i)] = {i, goods->IUL_GetState(i)};
}

} // namespace

// Joins folder and file name without adding a separator, so m_gSavPath has to bring its own. An
// index outside the three slots gives "", which SaveProfile and keepUnreadableSave take as nothing
// to write or move.
std::string ProfileManager::GetRealSaveFilePath(Profile profile) const
{
    if (profile < 0 || profile >= PROFILE_COUNT)
        return std::string();
    return m_gSavPath + PROFILE_FILES[profile];
}

// Gives Parse its limits, in the order the counts stand in the file. A missing manager gives 0, so
// a file with any record of that kind is then refused; managers therefore have to exist before a
// profile is loaded.
ProfileManager::Counts ProfileManager::TableCounts()
{
    Counts c;
    // A negative count would turn into a huge unsigned limit and let any file through, so it
    // becomes 0.
    const auto count = [](int n) { return n > 0 ? static_cast<std::uint32_t>(n) : 0u; };
    const CarManager* cars = CarManager::Peek();
    const EventManager* events = EventManager::Peek();
    const CareerManager* career = CareerManager::Peek();
    const SponsorMng* sponsors = SponsorMng::Peek();
    const TuningManager* tuning = TuningManager::Peek();
    const DecalsManager* decals = DecalsManager::Peek();
    c.n[0] = count(TrackManager::GetTrackCount());
    // The car records are bounded by the game's car places, not by the cars
    // the data brings now: a save made while a car's pack was there still
    // loads while it is missing (its record is kept, not applied).
    c.n[1] = count(cars ? BaseCarManager::CAR_COUNT : 0);
    c.n[2] = count(events ? events->GetEventCount() : 0);
    c.n[3] = count(career ? career->GetCupCount() : 0);
    c.n[4] = count(sponsors ? sponsors->IUL_GetCount() : 0);
    c.n[5] = count(tuning ? tuning->IUL_GetCount() : 0);
    c.n[6] = count(decals ? decals->IUL_GetCount() : 0);
    return c;
}

// Builds the image Parse reads: version, seven counts, fixed fields, the counted records, then
// statistics, track records and garage. A field added, removed or resized here needs the same
// change in Parse and in FILE_BASE_SIZE or the record size, or Parse refuses the result for its
// length.
std::vector<std::uint8_t> ProfileManager::Serialize(const PlayerProfile& p)
{
    std::vector<std::uint8_t> out;
    // Only an estimate that saves reallocations: 128 stands for the object records of all five
    // kinds together, and the vector still grows if there are more.
    out.reserve(FILE_BASE_SIZE + OBJECT_STATE_SIZE * 128 + CAR_STATUS_SIZE * p.m_carStates.size() +
                EVENT_STATE_SIZE * p.m_eventStates.size());
    Writer w(out);
    w.u32(p.m_version);
    w.u32(static_cast<std::uint32_t>(p.m_trackStates.size()));
    w.u32(static_cast<std::uint32_t>(p.m_carStates.size()));
    w.u32(static_cast<std::uint32_t>(p.m_eventStates.size()));
    w.u32(static_cast<std::uint32_t>(p.m_cupStates.size()));
    w.u32(static_cast<std::uint32_t>(p.m_sponsorStates.size()));
    w.u32(static_cast<std::uint32_t>(p.m_tuningStates.size()));
    w.u32(static_cast<std::uint32_t>(p.m_decalStates.size()));
    w.s32(p.m_selectedCar);
    w.s32(p.m_lastUnlockedEvent);
    w.bytes(p.m_name, sizeof p.m_name);
    w.bytes(p.m_playedVFX, sizeof p.m_playedVFX);
    w.bytes(p.m_playedRaceTypes, sizeof p.m_playedRaceTypes);
    w.bytes(p.m_controlSchemesUsed, sizeof p.m_controlSchemesUsed);
    w.s32(p.m_careerCompleteShown);
    w.s32(p.m_language);
    w.s32(p.m_unit);
    w.s32(p.m_camera);
    w.s32(p.m_controlType);
    for (const float* pair : p.m_controls)
    {
        w.f32(pair[0]);
        w.f32(pair[1]);
    }
    w.f32(p.m_controlSensitivity);
    w.f32(p.m_masterVolume);
    w.f32(p.m_musicVolume);
    w.f32(p.m_coDriverVolume);
    w.f32(p.m_effectsVolume);
    w.f32(p.m_engineVolume);
    out.push_back(p.m_miniMap);
    // The mini-map flag takes one byte; three more bring the records after it back to a multiple
    // of four.
    w.pad(3);
    writeObjects(w, p.m_trackStates);
    for (const auto& car : p.m_carStates)
    {
        // A car record is 4 + 2 + 2 + 2 + 2 + 12 bytes up to the custom colours, then 2 for the
        // decal. The tuning bytes follow the decal without filler and take the remaining 10 of
        // CAR_STATUS_SIZE.
        w.s32(car.id);
        w.s16(car.state);
        w.pad(2);
        w.s16(car.colour);
        w.pad(2);
        for (const std::uint32_t colour : car.customColours)
            w.u32(colour);
        w.s16(car.decal);
        w.bytes(car.tuning, sizeof car.tuning);
    }
    for (const auto& e : p.m_eventStates)
    {
        w.s32(e.id);
        w.s16(e.state);
        w.pad(2);
        w.s16(e.stars);
        w.pad(2);
    }
    writeObjects(w, p.m_cupStates);
    writeObjects(w, p.m_sponsorStates);
    writeObjects(w, p.m_tuningStates);
    writeObjects(w, p.m_decalStates);
    w.u32(p.m_racesDriven);
    w.u32(p.m_firsts);
    w.u32(p.m_seconds);
    w.u32(p.m_thirds);
    w.s32(p.m_money);
    w.u32(p.m_takedowns);
    w.u32(p.m_crashes);
    w.bytes(p.m_shortcuts, sizeof p.m_shortcuts);
    w.f32(p.m_longestDrift);
    w.f32(p.m_longestJump);
    w.u32(p.m_mostBonusCash);
    w.u32(p.m_mostTakedowns);
    w.u32(p.m_mostCrashes);
    w.u32(p.m_scriptedTrophies);
    w.u32(p.m_winStreak);
    // Track records and garage slots have a set length that FILE_BASE_SIZE includes, so no count
    // is written for them.
    for (const auto& track : p.m_trackRecords)
    {
        w.s32(track.id);
        w.u32(track.bestLap);
        out.push_back(track.raced);
        w.pad(3);
    }
    for (const auto& slot : p.m_garage)
    {
        w.s32(slot.carId);
        w.s32(slot.slot);
    }
    return out;
}

// Checks the whole shape of the file before it reads a field: minimum size, version, each count
// against its limit, then the exact length. Only memory is filled here; the managers learn of the
// values in UpdateProfileFromLoad.
bool ProfileManager::Parse(const std::uint8_t* data, std::size_t size, const Counts& limits, PlayerProfile& p)
{
    if (size < FILE_BASE_SIZE)
        return false;
    Cursor c(data);
    if (c.u32() != PlayerProfile::VERSION)
        return false;
    Counts counts;
    // Sums up the length the counts call for. With 2 tracks, 1 car, 3 events and nothing else it
    // is 696 + 2*8 + 36 + 3*12 = 784 bytes. The 64-bit type keeps large counts from wrapping round
    // to a matching size.
    std::uint64_t expected = FILE_BASE_SIZE;
    // In the order of the counts: tracks, cars, events, cups, sponsors, tuning items, decals.
    static const std::size_t recordSizes[7] = {OBJECT_STATE_SIZE, CAR_STATUS_SIZE,   EVENT_STATE_SIZE, OBJECT_STATE_SIZE,
                                               OBJECT_STATE_SIZE, OBJECT_STATE_SIZE, OBJECT_STATE_SIZE};
    for (int i = 0; i < 7; ++i)
    {
        counts.n[i] = c.u32();
        // More records than the game has would be read past its tables.
        if (counts.n[i] > limits.n[i])
            return false;
        expected += static_cast<std::uint64_t>(counts.n[i]) * recordSizes[i];
    }
    // A file cut by an interrupted save, or with bytes after its end, is not
    // a profile.
    if (expected != size)
        return false;
    // The fields are read into a copy that replaces p only at the end, so p stays whole if an
    // allocation below throws, and anything the file does not carry keeps p's value.
    PlayerProfile q = p;
    q.m_version = PlayerProfile::VERSION;
    q.m_selectedCar = c.s32();
    q.m_lastUnlockedEvent = c.s32();
    c.bytes(q.m_name, sizeof q.m_name);
    c.bytes(q.m_playedVFX, sizeof q.m_playedVFX);
    c.bytes(q.m_playedRaceTypes, sizeof q.m_playedRaceTypes);
    c.bytes(q.m_controlSchemesUsed, sizeof q.m_controlSchemesUsed);
    q.m_careerCompleteShown = c.s32();
    q.m_language = c.s32();
    q.m_unit = c.s32();
    q.m_camera = c.s32();
    q.m_controlType = c.s32();
    for (float* pair : q.m_controls)
    {
        pair[0] = c.f32();
        pair[1] = c.f32();
    }
    q.m_controlSensitivity = c.f32();
    q.m_masterVolume = c.f32();
    q.m_musicVolume = c.f32();
    q.m_coDriverVolume = c.f32();
    q.m_effectsVolume = c.f32();
    q.m_engineVolume = c.f32();
    c.bytes(&q.m_miniMap, 1);
    c.skip(3);
    readObjects(c, q.m_trackStates, counts.n[0]);
    q.m_carStates.assign(counts.n[1], {});
    for (auto& car : q.m_carStates)
    {
        car.id = c.s32();
        car.state = c.s16();
        c.skip(2);
        car.colour = c.s16();
        c.skip(2);
        for (std::uint32_t& colour : car.customColours)
            colour = c.u32();
        car.decal = c.s16();
        c.bytes(car.tuning, sizeof car.tuning);
    }
    q.m_eventStates.assign(counts.n[2], {});
    for (auto& e : q.m_eventStates)
    {
        e.id = c.s32();
        e.state = c.s16();
        c.skip(2);
        e.stars = c.s16();
        c.skip(2);
    }
    readObjects(c, q.m_cupStates, counts.n[3]);
    readObjects(c, q.m_sponsorStates, counts.n[4]);
    readObjects(c, q.m_tuningStates, counts.n[5]);
    readObjects(c, q.m_decalStates, counts.n[6]);
    q.m_racesDriven = c.u32();
    q.m_firsts = c.u32();
    q.m_seconds = c.u32();
    q.m_thirds = c.u32();
    // Money passes through ClampMoney on its way in; the counters around it are taken as they
    // stand in the file.
    q.m_money = ClampMoney(c.s32());
    q.m_takedowns = c.u32();
    q.m_crashes = c.u32();
    c.bytes(q.m_shortcuts, sizeof q.m_shortcuts);
    q.m_longestDrift = c.f32();
    q.m_longestJump = c.f32();
    q.m_mostBonusCash = c.u32();
    q.m_mostTakedowns = c.u32();
    q.m_mostCrashes = c.u32();
    q.m_scriptedTrophies = c.u32();
    q.m_winStreak = c.u32();
    for (auto& track : q.m_trackRecords)
    {
        track.id = c.s32();
        track.bestLap = c.u32();
        c.bytes(&track.raced, 1);
        c.skip(3);
    }
    for (auto& slot : q.m_garage)
    {
        slot.carId = c.s32();
        slot.slot = c.s32();
    }
    // Runs after the last field is read and before p is replaced, so the caller never sees
    // unchecked settings.
    sanitiseSettings(q);
    p = std::move(q);
    return true;
}

// Rebuilds the profile's record arrays from the managers' present state. The settings, name and
// statistics are not touched: they live in the profile itself and are saved as they are.
void ProfileManager::UpdateProfileForSave(PlayerProfile& p)
{
    p.m_version = PlayerProfile::VERSION;
    TrackManager* tracks = TrackManager::GetInstance();
    p.m_trackStates.assign(static_cast<std::size_t>(TrackManager::GetTrackCount()), {});
    for (int i = 0; i < TrackManager::GetTrackCount(); ++i)
    {
        const ::TrackRecord* record = tracks ? tracks->GetTrackRecord(i) : nullptr;
        // A track without a record gets id 0, and without a track manager the state is 0 as well.
        p.m_trackStates[static_cast<std::size_t>(i)] = {
            record ? record->m_id : 0, static_cast<std::int16_t>(tracks ? tracks->GetTrackState(i) : 0)};
    }
    const CarManager* cars = CarManager::GetInstance();
    const int carCount = cars ? cars->GetCarCount() : 0;
    // The records of cars whose packs are missing now stay in the save, so
    // that the car comes back as the player left it with its pack.
    std::vector<PlayerProfile::CarStatus> absent;
    // Has to run before the clear below, since the old records are the only source for these cars.
    // Records with id 0 are dropped and the first of several with the same id wins. With no car
    // manager every record with an id counts as absent, so the old car records survive such a
    // save.
    for (const PlayerProfile::CarStatus& car : p.m_carStates)
        if (car.id != 0 && (cars == nullptr || cars->GetCarIdxFromId(car.id) < 0) &&
            std::none_of(absent.begin(), absent.end(), [&](const auto& a) { return a.id == car.id; }))
            absent.push_back(car);
    // A record per car of the catalogue; the place of a missing pack has no
    // car to record (the saved record of the car that was there is among
    // those kept above).
    p.m_carStates.clear();
    for (int i = 0; i < carCount; ++i)
    {
        if (!cars->IsCarPresent(i))
            continue;
        PlayerProfile::CarStatus& car = p.m_carStates.emplace_back();
        car.id = cars->GetCarInfo(i, BaseCarManager::INFO_ID);
        car.state = static_cast<std::int16_t>(cars->GetCarState(i));
        car.colour = static_cast<std::int16_t>(cars->GetCarInfo(i, kInfoColour));
        for (int k = 0; k < 3; ++k)
            car.customColours[k] = static_cast<std::uint32_t>(cars->GetCarInfo(i, kInfoCustomColour + k));
        car.decal = static_cast<std::int16_t>(cars->GetCarInfo(i, BaseCarManager::INFO_DECAL));
        for (int k = 0; k < PlayerProfile::TUNING_KINDS; ++k)
            car.tuning[k] = static_cast<std::int8_t>(cars->GetCarInfo(i, BaseCarManager::INFO_TUNING + k));
    }
    // Present cars come first and absent ones fill what room is left. TableCounts limits cars to
    // CAR_COUNT, so one record more would make Parse refuse the whole file on the next load; the
    // absent cars beyond it are dropped instead.
    for (const PlayerProfile::CarStatus& car : absent)
        if (p.m_carStates.size() < static_cast<std::size_t>(BaseCarManager::CAR_COUNT))
            p.m_carStates.push_back(car);
    const EventManager* events = EventManager::GetInstance();
    const int eventCount = events ? events->GetEventCount() : 0;
    p.m_eventStates.assign(static_cast<std::size_t>(eventCount), {});
    for (int i = 0; i < eventCount; ++i)
        p.m_eventStates[static_cast<std::size_t>(i)] = {events->GetEventIDByIndex(i), events->GetEventState(i),
                                                        events->GetEventStar(i)};
    const CareerManager* career = CareerManager::GetInstance();
    const int cupCount = career ? career->GetCupCount() : 0;
    p.m_cupStates.assign(static_cast<std::size_t>(cupCount), {});
    for (int i = 0; i < cupCount; ++i)
        p.m_cupStates[static_cast<std::size_t>(i)] = {career->GetCupIDByIndex(i),
                                                      static_cast<std::int16_t>(career->GetCupState(i))};
    storeUnlockables(SponsorMng::GetInstance(), p.m_sponsorStates);
    storeUnlockables(TuningManager::GetInstance(), p.m_tuningStates);
    storeUnlockables(DecalsManager::GetInstance(), p.m_decalStates);
}

// Pushes a parsed profile into the managers. Tracks, cars, events and cups are found by id, so
// they may change places in the tables between save and load; the unlockable goods go by position.
void ProfileManager::UpdateProfileFromLoad(PlayerProfile& p)
{
    // Every id and value from the file is looked up or range-checked before
    // it reaches a manager; a record the game does not know is skipped.
    if (TrackManager* tracks = TrackManager::GetInstance())
        for (const auto& r : p.m_trackStates)
            if (const int track = tracks->GetTrackIdxFromId(r.id); track >= 0 && validState(r.state))
                tracks->SetTrackState(track, r.state);
    if (CarManager* cars = CarManager::GetInstance())
    {
        for (const auto& r : p.m_carStates)
        {
            const int car = cars->GetCarIdxFromId(r.id);
            if (car < 0)
                continue;
            // The cap keeps the index inside the car record even if the car's own count is larger.
            // With a count of 4, colours 0 to 3 and 10 are taken, while 4 to 9 leave the car's
            // colour as it is.
            const int colours = std::min(cars->GetCarInfo(car, kInfoColourCount), kMaxColourTriplets);
            if ((r.colour >= 0 && r.colour < colours) || r.colour == kCustomColourScheme)
                cars->SetCarInfo(car, kInfoColour, r.colour);
            // Keeps the low 24 bits and drops the top byte: 0xFF112233 becomes 0x112233.
            for (int k = 0; k < 3; ++k)
                cars->SetCarInfo(car, kInfoCustomColour + k, static_cast<int>(r.customColours[k] & 0xFFFFFF));
            if (r.decal >= -1 && r.decal < DecalsManager::DECAL_COUNT)
                cars->SetCarDecal(car, r.decal);
            // A load only raises a car's state, never lowers it. That is why ResetProfile sets the
            // cars back itself rather than counting on the initial snapshot to do it.
            if (r.state >= 0 && r.state <= kHighestCarState && cars->GetCarState(car) < r.state)
                cars->SetCarState(car, r.state);
            for (int k = 0; k < PlayerProfile::TUNING_KINDS; ++k)
                if (r.tuning[k] >= -1 && r.tuning[k] < TuningManager::LEVEL_COUNT)
                    cars->SetTuningLevel(car, k, r.tuning[k]);
        }
    }
    if (EventManager* events = EventManager::GetInstance())
    {
        for (const auto& r : p.m_eventStates)
        {
            const int event = events->GetEventIndexByID(r.id);
            if (event < 0)
                continue;
            if (validState(r.state))
                events->SetEventState(event, r.state);
            if (r.stars >= 0 && r.stars <= kHighestStars)
                events->SetEventStar(event, r.stars);
        }
    }
    if (CareerManager* career = CareerManager::GetInstance())
        for (const auto& r : p.m_cupStates)
            if (const int cup = career->GetCupIndexByID(r.id); cup >= 0 && validState(r.state))
                career->SetCupState(cup, r.state);
    applyUnlockables(SponsorMng::GetInstance(), p.m_sponsorStates);
    applyUnlockables(TuningManager::GetInstance(), p.m_tuningStates);
    applyUnlockables(DecalsManager::GetInstance(), p.m_decalStates);
    applySettings(p);
}

// The profile is refreshed from the managers before the checks, so it is up to date in memory even
// when nothing gets written. The result is false for a bad slot, a missing IOManager, held saves
// or a failed write alike.
bool ProfileManager::SaveProfile(PlayerProfile& profile, Profile slot)
{
    const std::string path = GetRealSaveFilePath(slot);
    UpdateProfileForSave(profile);
    IOManager* io = IOManager::GetInstance();
    if (path.empty() || !io || m_savesHeld)
        return false;
    const std::vector<std::uint8_t> bytes = Serialize(profile);
    return io->writeWhole(path, bytes.data(), bytes.size());
}

void ProfileManager::SaveCurrentProfile()
{
    GameTrace::Note("ProfileManager::SaveCurrentProfile");
    // Held saves have to be caught here: SaveProfile also returns false for them, which below
    // would count as a failed save and bring up the notice.
    if (m_savesHeld)
        return;
    ++m_saves;
    // Null while no slot has been made current. The call is still counted in m_saves, but not as a
    // failure.
    PlayerProfile* profile = GetPlayerProfile(m_current);
    if (!profile)
        return;
    // The companion is written only once the first file is whole: a failed
    // save of "profile1.sav" leaves "profile1.bak" as it was, so both still
    // hold the last save, and the player is told.
    if (SaveProfile(*profile, m_current))
    {
        // The companion's own result is not looked at: the slot's file is already whole, so
        // trouble with the second file brings no notice.
        SaveProfile(*profile, m_current == PROFILE_PLAYER ? PROFILE_BACKUP : PROFILE_INIT);
        // A save that works ends the notice of a failed one; the notice of a
        // save put aside stays its while.
        if (m_saveFailureNoticed)
        {
            m_saveNotice.clear();
            m_saveNoticeLeft = 0;
            m_saveFailureNoticed = false;
        }
        return;
    }
    ++m_failedSaves;
    const std::string path = GetRealSaveFilePath(m_current);
    travik::os::Printer::log("The profile could not be saved; the last save is kept", path.c_str(),
                             travik::ELL_ERROR);
    GameTrace::Note("ProfileManager::SaveCurrentProfile failed");
    IOManager* io = IOManager::GetInstance();
    // The text promises a kept save only if a file is really there; on a first save that fails
    // there is none to keep.
    m_saveNotice = noticeText(io && io->fileExists(path) ? NOTICE_SAVE_FAILED_KEPT : NOTICE_SAVE_FAILED, "");
    m_saveNoticeLeft = SAVE_NOTICE_MS;
    m_saveFailureNoticed = true;
}

std::string ProfileManager::noticeText(Notice notice, const std::string& file)
{
    // In the player's language where the game has the notice in it (German),
    // in English otherwise; the notice must read whatever string pack the
    // data brings, so it is the game's own text.
    const StringManager* strings = StringManager::GetInstance();
    const bool german = strings != nullptr && strings->m_language == GERMAN;
    switch (notice)
    {
    case NOTICE_SAVE_FAILED_KEPT:
        return german ? "Dein Fortschritt konnte nicht gespeichert werden. Der letzte Spielstand bleibt erhalten."
                      : "Your progress could not be saved. The last save is kept.";
    case NOTICE_SAVE_FAILED:
        return german ? "Dein Fortschritt konnte nicht gespeichert werden."
                      : "Your progress could not be saved.";
    case NOTICE_UNREADABLE:
    default:
        return german ? "Dein gespeicherter Fortschritt war nicht lesbar. Ein neues Profil wurde begonnen; der alte "
                        "Spielstand bleibt als " + file + " erhalten."
                      : "Your saved progress could not be read. A new profile was started; the old save is kept as " +
                            file + ".";
    }
}

// Returns the text first and counts down afterwards, so the call that uses up the time still shows
// it. At 16 ms a frame, 8000 ms gives 500 calls with text and null from the 501st. A negative time
// counts as 0. The pointer refers to m_saveNotice and holds only until that string changes.
const char* ProfileManager::SaveNotice(int elapsed)
{
    if (m_saveNoticeLeft <= 0)
        return nullptr;
    const char* notice = m_saveNotice.c_str();
    m_saveNoticeLeft -= elapsed > 0 ? elapsed : 0;
    return notice;
}

// Does nothing but return true when the slot's flag is up, so a caller that wants the file read
// again has to clear m_loaded first, as ResetProfile does.
bool ProfileManager::LoadProfile(Profile slot)
{
    PlayerProfile* profile = GetPlayerProfile(slot);
    if (!profile)
        return false;
    if (m_loaded[slot])
        return true;
    // Raised before the read, so a failed load counts as attempted too: the next call returns true
    // with the profile as this one left it.
    m_loaded[slot] = 1;
    profile->Init(false);
    const std::string path = GetRealSaveFilePath(slot);
    IOManager* io = IOManager::GetInstance();
    if (!io)
        return false;
    if (!io->fileExists(path))
    {
        // The initial snapshot is made on the first start. A missing player
        // profile or backup is a failed load, so that a good backup is read
        // rather than overwritten by a fresh profile.
        if (slot != PROFILE_INIT)
            return false;
        // Saves the current slot, not the one passed in, so this relies on SetCurrentProfile
        // having made the slot current before the call.
        SaveCurrentProfile();
        // No file gives the settings: the fresh profile's are applied.
        applySettings(*profile);
        return true;
    }
    std::vector<std::uint8_t> bytes;
    // A file above FILE_LIMIT, 1 MiB, fails here before any of it is parsed.
    if (!io->readWhole(path, bytes, FILE_LIMIT))
        return false;
    // Parse would refuse another version as well; the test stands here so that the mini-map can be
    // switched on for that case. The top byte is widened to unsigned before its shift because 0x80
    // or more would reach the sign bit of an int. A file under four bytes goes on to Parse, which
    // refuses it for its size.
    if (bytes.size() >= 4 && (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24) !=
                                 PlayerProfile::VERSION)
    {
        profile->m_miniMap = 1;
        return false;
    }
    if (!Parse(bytes.data(), bytes.size(), TableCounts(), *profile))
        return false;
    UpdateProfileFromLoad(*profile);
    return true;
}

// Returns the bare file name without the folder, because it goes into the player's notice. An
// empty result means that nothing was moved.
std::string ProfileManager::keepUnreadableSave(Profile slot)
{
    const std::string path = GetRealSaveFilePath(slot);
    IOManager* io = IOManager::GetInstance();
    if (path.empty() || io == nullptr || m_savesHeld || !io->fileExists(path))
        return std::string();
    const std::string kept = path + ".old";
    std::error_code error;
    // Clears the name for the rename, so only the latest unreadable save is kept. A missing ".old"
    // is no error, and the rename sets the error code anew, so the test below concerns the rename
    // alone.
    std::filesystem::remove(kept, error);
    std::filesystem::rename(path, kept, error);
    if (error)
    {
        travik::os::Printer::log("The unreadable profile could not be put aside", path.c_str(), travik::ELL_ERROR);
        return std::string();
    }
    travik::os::Printer::log("The unreadable profile is kept as", kept.c_str(), travik::ELL_WARNING);
    return std::string(PROFILE_FILES[slot]) + ".old";
}

bool ProfileManager::SetCurrentProfile(Profile slot)
{
    GameTrace::Note("ProfileManager::SetCurrentProfile " + std::to_string(slot));
    if (slot < 0 || slot >= PROFILE_COUNT)
        return false;
    // Set before the load because LoadProfile may save the current slot; the fallback below is
    // made current first for the same reason.
    m_current = slot;
    if (LoadProfile(slot))
        return true;
    // For PROFILE_INIT the fallback is the same slot. Its flag is already up, so the second load
    // succeeds at once and the file is rewritten from the managers' present state.
    const Profile fallback = slot == PROFILE_PLAYER ? PROFILE_BACKUP : PROFILE_INIT;
    m_current = fallback;
    if (LoadProfile(fallback))
    {
        // The slot takes the fallback's content in memory first, so that it
        // holds it even when its file cannot be rewritten.
        if (fallback != slot)
            m_profiles[slot] = m_profiles[fallback];
        // Rewrites the slot's file from the content just loaded, so the next start finds it
        // readable again. The result is ignored because the profile in memory is usable either
        // way.
        SaveProfile(m_profiles[slot], slot);
        m_current = slot;
        m_loaded[slot] = 1;
        return true;
    }
    // Neither file is a profile: a fresh one goes to both, and its settings
    // (the volumes the options show) are applied as a load would. A player's
    // save that is there but cannot be read (damaged, or written for other
    // tables of cars and events) is first put aside under ".old" rather than
    // overwritten, and the player is told.
    m_current = slot;
    // Has to come before the save below, which writes to the same path.
    const std::string unread = slot == PROFILE_PLAYER ? keepUnreadableSave(slot) : std::string();
    SaveCurrentProfile();
    // If the save just made failed, its notice is already running and takes precedence over this
    // one.
    if (!unread.empty() && m_saveNoticeLeft <= 0)
    {
        m_saveNotice = noticeText(NOTICE_UNREADABLE, unread);
        m_saveNoticeLeft = SAVE_NOTICE_MS;
        m_saveFailureNoticed = false;
    }
    // The first attempt left the slot's flag up, so this returns without reading the file. The
    // settings are therefore applied by the next line.
    const bool loaded = LoadProfile(slot);
    applySettings(m_profiles[slot]);
    return loaded;
}

// Loads the initial snapshot into the managers, then saves their state as the player's profile and
// loads that again. The order matters, as each step works on the managers' state left by the one
// before.
void ProfileManager::ResetProfile()
{
    // Clearing the flag makes the snapshot be read from its file even if it was loaded earlier;
    // clearing it again afterwards does the same for the next reset.
    m_loaded[PROFILE_INIT] = 0;
    SetCurrentProfile(PROFILE_INIT);
    m_loaded[PROFILE_INIT] = 0;
    m_current = PROFILE_PLAYER;
    m_profiles[PROFILE_PLAYER].Init(true);
    // Must come before the save, which copies the cars' state from the manager into the player's
    // profile.
    if (CarManager* cars = CarManager::GetInstance())
        cars->ResetAllCarsToDefaultState();
    if (s_resetMenuCar)
        s_resetMenuCar();
    SaveCurrentProfile();
    // Forces a real load of the file just written. It also applies the player's settings again,
    // which the snapshot's load had replaced with its own.
    m_loaded[m_current] = 0;
    SetCurrentProfile(m_current);
}
