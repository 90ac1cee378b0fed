/*
 * Turns one car's engine speed, accelerator and gear into looping and one-shot emitters on the
 * audio engine. Init copies the settings, AddTurboSounds may add a turbo after it, and Update then
 * runs per frame. While running, Update filters and clamps the rpm, derives the cross-fade value,
 * and feeds the loop sets, rumble, one-shots and turbo in that order. These steps detect changes
 * against the previous load, rpm, gear and state, so Update stores those last. Emitters are made
 * on demand, and stopping one clears its handle so that the next use makes a new one.
 */
#include "game/sound/CarSounds.h"

#include "audio/engine/MeltoEngine.h"

#include <algorithm>
#include <cmath>

namespace
{

// These match the fixed array sizes in the header (10 loops per set, 3 blow-offs). Raising one
// without the arrays would let the copy loops run past their end.
constexpr int MaxLoops = 10;
constexpr int MaxBlowOffs = 3;
// SwitchFade is used when a load change swaps the loop sets, StopFade when all sounds stop or
// pause.
constexpr float SwitchFade = 0.25f;
constexpr float StopFade = 0.2f;
constexpr float Pi = 3.14159265358979f;

// The engine facade is asked at each use: it may be made anew (between
// tests, or after a shutdown), which a reference kept from start-up would
// not follow.
melto::MeltoEngine& engine()
{
    // An engine must exist at each call, since the pointer is dereferenced as it comes.
    return *melto::MeltoEngine::GetMeltoEngine();
}

int clampCount(int count, int most)
{
    // Negative counts become 0, so the later casts to std::size_t cannot turn them into huge
    // sizes.
    return std::clamp(count, 0, most);
}

} // namespace

CSInitParameters::CSInitParameters(int onLoadCount, int offLoadCount)
{
    // Sizes the three rpm arrays to the clamped count so that the caller can fill them by index:
    // asking for 12 loops gives 10 entries. The reference rpm starts at 1 because the pitch
    // divides by it.
    for (auto [set, count] : {std::pair{&onLoad, onLoadCount}, std::pair{&offLoad, offLoadCount}})
    {
        set->count = clampCount(count, MaxLoops);
        set->referenceRpm.assign(static_cast<std::size_t>(set->count), 1);
        set->lowRpm.assign(static_cast<std::size_t>(set->count), 0);
        set->highRpm.assign(static_cast<std::size_t>(set->count), 0);
    }
}

TurboSoundSettings::TurboSoundSettings(int count) : blowOffCount(clampCount(count, MaxBlowOffs))
{
    // N blow-offs need N + 1 band edges; with no blow-off the vector stays empty.
    if (blowOffCount >= 1)
    {
        blowOffThresholds.assign(static_cast<std::size_t>(blowOffCount) + 1, 0);
    }
}

CarSounds::~CarSounds()
{
    // Stopping comes first because RemoveTurboSounds only drops the data handles and stops no
    // emitter. On an object that never had Init, both calls return before they touch the engine.
    StopAllSounds();
    RemoveTurboSounds();
}

float CarSounds::InterpolateLinear(int x0, int x1, int x, float y0, float y1)
{
    // A zero-width range would divide by zero; it counts as already crossed and gives y1, whereas
    // the curved versions below give y0.
    if (x1 == x0)
    {
        return y1;
    }
    // x is not clamped, so a value outside x0..x1 extrapolates; the callers in this class test the
    // range first.
    return y0 + static_cast<float>(x - x0) * (y1 - y0) / static_cast<float>(x1 - x0);
}

float CarSounds::InterpolateLinearf(float x0, float x1, float x, float y0, float y1)
{
    if (x1 == x0)
    {
        return y1;
    }
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

float CarSounds::InterpolateFlatEnded(int x0, int x1, int x, float y0, float y1)
{
    if (y1 == y0 || x1 == x0)
    {
        return y0;
    }
    // Half a cosine wave, level at both ends, so a gain leaves y0 and reaches y1 without a kink. A
    // quarter of the way gives about 0.15 of the step, halfway exactly half.
    return y0 + (y1 - y0) * (1.0f - std::cos(Pi * static_cast<float>(x - x0) / static_cast<float>(x1 - x0))) / 2.0f;
}

float CarSounds::InterpolateFlatEndedf(float x0, float x1, float x, float y0, float y1)
{
    if (y1 == y0 || x1 == x0)
    {
        return y0;
    }
    return y0 + (y1 - y0) * (1.0f - std::cos(Pi * (x - x0) / (x1 - x0))) / 2.0f;
}

float CarSounds::InterpolateSine(int x0, int x1, int x, float y0, float y1)
{
    if (y1 == y0 || x1 == x0)
    {
        return y0;
    }
    // A quarter sine wave: steep at x0 and level at x1, so halfway already gives about 0.71 of the
    // step.
    return y0 + (y1 - y0) * std::sin(Pi / 2.0f * static_cast<float>(x - x0) / static_cast<float>(x1 - x0));
}

void CarSounds::SetRPMFilterCoefficients(float cutoff)
{
    // Coefficients of a one-pole low-pass filter. x is at least 1 for any cutoff, which keeps the
    // square root real. Cutoff 0.1 gives x of about 1.049, A of about -0.732 and B of about 0.268.
    const float x = 2.0f - std::cos(cutoff * Pi);
    m_filterA = std::sqrt(x * x - 1.0f) - x;
    m_filterB = m_filterA + 1.0f;
}

int CarSounds::FilterRPMValues(int rpm)
{
    // As B = 1 + A, this is a weighted mean of the new rpm and the last output, so a steady input
    // is reproduced in the end. With cutoff 0.1 and a start at 0, an input of 3000 gives 803, then
    // 1391. The state keeps its fraction; only the returned value is truncated.
    m_filterY = m_filterB * static_cast<float>(rpm) - m_filterA * m_filterY;
    return static_cast<int>(m_filterY);
}

void CarSounds::Init(const CSInitParameters* p)
{
    if (p == nullptr)
    {
        return;
    }
    m_params3D = p->params3D;
    m_position = p->position;
    m_direction = p->direction;
    m_velocity = p->velocity;
    m_startupPriority = p->startupPriority;
    m_loopPriority = p->loopPriority;
    m_minRpm = p->minRpm;
    m_maxRpm = p->maxRpm;
    m_rangeMargin = p->rangeMargin;
    // Both start equal, so the first cross-fade step measures the change from the initial speed
    // and not from 0.
    m_rpm = m_previousRpm = p->initialRpm;
    m_crossFadeDecay = p->crossFadeDecay;
    m_crossFadeMargin = p->crossFadeMargin;
    // The rpm change is divided by this, so it is held at 1 or more. The default setting of 5
    // becomes 500.
    m_crossFadeScale = std::max(1.0f, p->crossFadeScale * 100.0f);
    m_crossFade = 0.5f;
    m_crossFadeAccumulator = 0;
    // A negative value marks that no load has been seen yet, which makes the first running update
    // count as a load change and choose a loop set.
    m_previousLoad = -1;
    m_gear = m_previousGear = p->initialGear;
    m_ignoredGears[0] = p->ignoredGears[0];
    m_ignoredGears[1] = p->ignoredGears[1];
    m_gearChanged = false;
    m_filterOn = p->rpmFilterOn;
    m_filterCutoff = p->rpmFilterCutoff;
    if (m_filterOn)
    {
        SetRPMFilterCoefficients(m_filterCutoff);
        m_filterY = 0;
    }
    for (auto [set, from] : {std::pair{&m_onLoad, &p->onLoad}, std::pair{&m_offLoad, &p->offLoad}})
    {
        // Arrays shorter than the count (a record filled by hand) cap it.
        set->count = std::min({clampCount(from->count, MaxLoops), static_cast<int>(from->referenceRpm.size()),
                               static_cast<int>(from->lowRpm.size()), static_cast<int>(from->highRpm.size())});
        set->gain = from->gain;
        for (int i = 0; i < set->count; ++i)
        {
            set->data[i] = from->data[i];
        }
        set->referenceRpm.assign(from->referenceRpm.begin(), from->referenceRpm.begin() + set->count);
        set->lowRpm.assign(from->lowRpm.begin(), from->lowRpm.begin() + set->count);
        set->highRpm.assign(from->highRpm.begin(), from->highRpm.begin() + set->count);
        set->active = 0;
    }
    m_rumbleOn = p->rumbleOn;
    if (m_rumbleOn)
    {
        m_rumblePitchFollowsRpm = p->rumblePitchFollowsRpm;
        m_rumbleData = p->rumbleData;
        m_rumbleGain = p->rumbleGain;
        m_rumbleReferenceRpm = p->rumbleReferenceRpm;
        m_rumbleFullRpm = p->rumbleFullRpm;
        m_rumbleLowRpm = p->rumbleLowRpm;
        m_rumbleHighRpm = p->rumbleHighRpm;
        m_rumbleFadeStart = p->rumbleFadeStart;
        m_rumbleFadeEnd = p->rumbleFadeEnd;
    }
    // A fresh record also clears the emitter handle and the playing mark, so the next trigger can
    // start the sound.
    m_startup = OneShot{};
    m_startup.on = p->startupOn;
    if (m_startup.on)
    {
        m_startup.data = p->startupData;
        m_startup.gain = p->startupGain;
    }
    m_startupTrigger = false;
    m_gearChange = OneShot{};
    m_gearChange.on = p->gearChangeOn;
    if (m_gearChange.on)
    {
        m_gearChange.data = p->gearChangeData;
        m_gearChange.gain = p->gearChangeGain;
    }
    m_initialised = true;
}

void CarSounds::AddTurboSounds(const TurboSoundSettings* s)
{
    // Init has to come first because the rpm limits below are shares of the maximum rpm it stored.
    if (!m_initialised || s == nullptr)
    {
        return;
    }
    const int m = m_maxRpm;
    m_turboOn = true;
    m_hissOn = s->hissOn;
    m_turboRpm = m_rpm;
    // With a maximum of 8000 rpm the whine is silent up to 640, has its natural pitch at 2400 and
    // full gain from 4800.
    m_whinePitchRpm = static_cast<int>(0.3 * m);
    m_whineFullRpm = static_cast<int>(0.6 * m);
    m_whineZeroRpm = static_cast<int>(0.08 * m);
    // Stored inverted, as the share of the constant pitch 1 in the blend made by
    // UpdateTurboSounds.
    m_whinePitchWeight = 1.0f - s->whinePitchWeight;
    m_whineGain = s->whineGain;
    m_whineData = s->whineData;
    if (m_hissOn)
    {
        m_hissFullRpm = m;
        m_hissZeroRpm = 0;
        m_hissData = s->hissData;
        m_hissGain = s->hissGain;
    }
    m_blowOffCount = clampCount(s->blowOffCount, MaxBlowOffs);
    m_blowOffThresholds.clear();
    if (m_blowOffCount >= 1)
    {
        m_currentBlowOff = -1;
        for (int i = 0; i < m_blowOffCount; ++i)
        {
            m_blowOffData[i] = s->blowOffData[i];
        }
        // Equal bands up to the maximum rpm: with 3, 0, M - 2d, M - d, M.
        m_blowOffThresholds.assign(static_cast<std::size_t>(m_blowOffCount) + 1, 0);
        // The division drops the remainder, and since the edges are counted down from the top, the
        // lowest band takes it up: 8000 rpm with 3 blow-offs gives d = 2666 and the edges 0, 2668,
        // 5334, 8000.
        const int d = m / m_blowOffCount;
        m_blowOffThresholds[static_cast<std::size_t>(m_blowOffCount)] = m;
        for (int i = m_blowOffCount - 1; i >= 1; --i)
        {
            m_blowOffThresholds[static_cast<std::size_t>(i)] = m_blowOffThresholds[static_cast<std::size_t>(i) + 1] - d;
        }
        m_blowOffRpm = m_rpm;
        m_blowOffGain = s->blowOffGain;
    }
}

void CarSounds::RemoveTurboSounds()
{
    if (!m_turboOn)
    {
        return;
    }
    // With this off, Update no longer calls UpdateTurboSounds, which would otherwise read the ends
    // of the threshold vector cleared below.
    m_turboOn = false;
    m_whineData = melto::DataHandle();
    m_hissData = melto::DataHandle();
    for (melto::DataHandle& data : m_blowOffData)
    {
        data = melto::DataHandle();
    }
    m_blowOffThresholds.clear();
}

bool CarSounds::ensureEmitter(melto::EmitterHandle& emitter, melto::DataHandle& data, int priority)
{
    // A valid emitter is reused as it is; data and priority matter only when a new one is made.
    if (engine().IsValid(emitter))
    {
        return true;
    }
    emitter = engine().CreateEmitter(data, priority, nullptr);
    if (!engine().IsValid(emitter))
    {
        return false;
    }
    // Set once per emitter, so a later change of m_params3D reaches only emitters made after it.
    engine().Set3DEmitterParameters(emitter, m_params3D);
    return true;
}

void CarSounds::place(melto::EmitterHandle& emitter)
{
    // Loops are placed again at each update that adjusts them, one-shots and blow-offs only when
    // they start.
    engine().Set3DEmitterPosition(emitter, m_position.x, m_position.y, m_position.z);
    engine().Set3DEmitterDirection(emitter, m_direction.x, m_direction.y, m_direction.z);
    engine().Set3DEmitterVelocity(emitter, m_velocity.x, m_velocity.y, m_velocity.z);
}

void CarSounds::stopEmitter(melto::EmitterHandle& emitter, float fade)
{
    if (engine().IsPlaying(emitter))
    {
        engine().Stop(emitter, fade);
    }
    // Cleared at once, even if a fade was asked for, so a restart during the fade gets its own
    // emitter instead of the one fading out.
    emitter = melto::EmitterHandle();
}

void CarSounds::pauseEmitter(melto::EmitterHandle& emitter)
{
    // The handle is kept, unlike in stopEmitter, so the same emitter can be continued later.
    if (engine().IsPlaying(emitter))
    {
        engine().Pause(emitter, StopFade);
    }
}

void CarSounds::Update(const CSUpdateParameters* u)
{
    if (u == nullptr || !m_initialised)
    {
        return;
    }
    m_state = u->state;
    if (m_state == 2)
    {
        m_position = u->position;
        m_direction = u->direction;
        m_velocity = u->velocity;
        m_gainScale = u->gainScale;
        m_gear = u->gear;
        const auto ignored = [&](int gear) { return gear == m_ignoredGears[0] || gear == m_ignoredGears[1]; };
        // A change into or out of an ignored gear is silent. With gear 0 ignored, going 1, 0, 2
        // makes no sound at either step, while 1 to 2 directly does.
        m_gearChanged = m_gear != m_previousGear && !ignored(m_gear) && !ignored(m_previousGear);
        int rpm = u->rpm;
        if (m_filterOn)
        {
            rpm = FilterRPMValues(rpm);
        }
        // The upper bound is raised to the lower one if the limits are reversed, because
        // std::clamp requires low <= high.
        m_rpm = std::clamp(rpm, m_minRpm, std::max(m_minRpm, m_maxRpm));
        // Runs before the sound updates because it sets m_load and m_crossFade, which they read.
        UpdateOnOffCrossFadeParameter(u->load);
        UpdateOffSoundsExclusive();
        UpdateOnSoundsExclusive();
        if (m_rumbleOn)
        {
            UpdateRumbleSound();
        }
        m_startupTrigger = u->startupTrigger;
        if (m_startup.on)
        {
            UpdateStartupSound();
        }
        if (m_gearChange.on)
        {
            UpdateClutchSound();
        }
        if (m_turboOn)
        {
            m_turboRpm = m_blowOffRpm = m_rpm;
            UpdateTurboSounds();
        }
        // Stored after all the sound updates: the loop sets and the blow-off compare m_load with
        // the previous value, and storing it earlier would hide the change from them.
        m_previousLoad = m_load;
        m_previousGear = u->gear;
        m_previousRpm = m_rpm;
    }
    else if (m_state == 0 && m_previousState != 0)
    {
        StopAllSounds();
    }
    else if (m_state == 1 && m_previousState == 2)
    {
        PauseAllSounds();
    }
    // Written last, so that during the first running update after a pause it still reads 1, which
    // is what resumes the one-shots and the blow-off.
    m_previousState = m_state;
}

void CarSounds::UpdateOnOffCrossFadeParameter(int load)
{
    m_load = load;
    // Only the rumble reads the cross-fade value, so without a rumble it stays at 0.5.
    if (!m_rumbleOn)
    {
        return;
    }
    // A decaying sum of rpm changes. With scale 500 and decay 0.5, a first drop of 100 rpm gives
    // (-0.2 + 0) * 0.5 = -0.1, hence a cross-fade of 0.4; if the same drop goes on, it settles at
    // 0.3. Only the result is clamped, not the sum.
    m_crossFadeAccumulator =
        (static_cast<float>(m_rpm - m_previousRpm) / m_crossFadeScale + m_crossFadeAccumulator) * m_crossFadeDecay;
    m_crossFade = std::clamp(m_crossFadeAccumulator + 0.5f, 0.0f, 1.0f);
}

void CarSounds::UpdateLoopSet(LoopSet& set, bool onLoad)
{
    bool& activatedNow = m_activatedNow[onLoad ? 1 : 0];
    activatedNow = false;
    // The last test covers the first update after Init, when the previous load is still -1.
    const bool loadChanged = (m_load != 0) != (m_previousLoad > 0) || m_previousLoad < 0;
    if (loadChanged)
    {
        // Only a change between zero and non-zero counts; the set that now
        // plays fades in, the other fades out.
        const bool plays = onLoad ? m_load != 0 : m_load == 0;
        if (!plays)
        {
            for (int i = 0; i < set.count; ++i)
            {
                stopEmitter(set.emitters[i], SwitchFade);
            }
            // An inactive set is skipped by later updates until the load changes back.
            set.active = 0;
            return;
        }
        if (set.active == 0)
        {
            set.active = 1;
            activatedNow = true;
        }
    }
    if (set.active == 0)
    {
        return;
    }
    const float g = set.gain * m_gainScale;
    const int rpm = m_rpm;
    for (int i = 0; i < set.count; ++i)
    {
        const std::size_t k = static_cast<std::size_t>(i);
        const int low = set.lowRpm[k];
        const int high = set.highRpm[k];
        // The neighbours' limits define the overlaps. The first loop has no predecessor and so no
        // fade-in ramp, and the last one holds its gain up to the maximum rpm.
        const int prevHigh = i > 0 ? set.highRpm[k - 1] : 0;
        const int nextLow = i + 1 < set.count ? set.lowRpm[k + 1] : m_maxRpm;
        melto::EmitterHandle& emitter = set.emitters[i];
        const bool wasPlaying = engine().IsPlaying(emitter);
        // A loop starts only inside its own range, but once playing it is still adjusted within
        // the margin, so an rpm hovering at the edge does not switch it back and forth. With a
        // margin of 20, a loop for 1000 to 3000 starts there and is followed from 980 to 3020.
        const bool inRange = wasPlaying ? (low - m_rangeMargin <= rpm && rpm <= high + m_rangeMargin)
                                        : (low <= rpm && rpm <= high);
        if (!inRange || !ensureEmitter(emitter, set.data[i], m_loopPriority))
        {
            continue;
        }
        float gain;
        if (rpm <= low)
        {
            gain = 0;
        }
        else if (rpm < prevHigh)
        {
            // Fades in across the overlap while the loop below fades out. With loops at 1000 to
            // 3000 and 2500 to 5000, 2750 rpm gives each half of g, so the two gains add up to g.
            gain = InterpolateLinear(low, prevHigh, rpm, 0, g);
        }
        else if (rpm <= nextLow)
        {
            gain = g;
        }
        else if (rpm >= high)
        {
            gain = 0;
        }
        else
        {
            gain = InterpolateLinear(nextLow, high, rpm, g, 0);
        }
        // Replaces a zero reference, which would divide by zero in the pitch. A loop with
        // reference 2000 played at 3000 rpm gets pitch 1.5.
        const int reference = set.referenceRpm[k] != 0 ? set.referenceRpm[k] : 1;
        place(emitter);
        engine().SetGain(emitter, gain, 0);
        engine().SetPitch(emitter, static_cast<float>(rpm) / static_cast<float>(reference), 0);
        if (!wasPlaying)
        {
            // The fade applies only when a load change has just activated the set. A loop entered
            // by a change of rpm starts without one, as the gain ramp already brings it in.
            engine().Play(emitter, true, activatedNow ? SwitchFade : 0.0f);
        }
    }
}

void CarSounds::UpdateRumbleSound()
{
    const float c = m_crossFade;
    const int rpm = m_rpm;
    const bool playing = engine().IsPlaying(m_rumbleEmitter);
    if (playing)
    {
        // The limits for keeping the rumble are wider than those for starting it: by default it
        // starts below a cross-fade of 0.3 and is kept until 0.34, silent in between.
        const bool keep = m_rumbleLowRpm - m_rangeMargin <= rpm && rpm <= m_rumbleHighRpm + m_rangeMargin &&
                          c < m_rumbleFadeEnd + m_crossFadeMargin;
        if (!keep)
        {
            engine().Stop(m_rumbleEmitter, 0);
            m_rumbleEmitter = melto::EmitterHandle();
            return;
        }
    }
    else if (!(m_rumbleLowRpm <= rpm && rpm <= m_rumbleHighRpm && c < m_rumbleFadeEnd))
    {
        return;
    }
    if (!ensureEmitter(m_rumbleEmitter, m_rumbleData, m_loopPriority))
    {
        return;
    }
    const float full = m_rumbleGain * m_gainScale;
    // A low cross-fade value means falling rpm, so the gain grows as c drops: with the defaults,
    // 0.25 gives half and 0.2 or less gives full gain.
    const float g1 = c <= m_rumbleFadeStart ? full
                     : c >= m_rumbleFadeEnd ? 0.0f
                                            : InterpolateLinearf(m_rumbleFadeStart, m_rumbleFadeEnd, c, full, 0);
    // The second ramp scales the first. With c giving half gain, an rpm midway between the low and
    // full limits leaves a quarter.
    const float gain = rpm <= m_rumbleLowRpm    ? 0.0f
                       : rpm >= m_rumbleFullRpm ? g1
                                                : InterpolateLinear(m_rumbleLowRpm, m_rumbleFullRpm, rpm, 0, g1);
    const float pitch = m_rumblePitchFollowsRpm && m_rumbleReferenceRpm != 0
                            ? static_cast<float>(rpm) / static_cast<float>(m_rumbleReferenceRpm)
                            : 1.0f;
    place(m_rumbleEmitter);
    engine().SetGain(m_rumbleEmitter, gain, 0);
    engine().SetPitch(m_rumbleEmitter, pitch, 0);
    if (!playing)
    {
        engine().Play(m_rumbleEmitter, true, 0);
    }
}

void CarSounds::UpdateOneShot(OneShot& shot, bool trigger, int priority)
{
    if (shot.playing == 0)
    {
        // The trigger is looked at only while nothing plays, so a gear change during the sound of
        // the last one is dropped.
        if (!trigger)
        {
            return;
        }
        shot.emitter = engine().CreateEmitter(shot.data, priority, nullptr);
        if (!engine().IsValid(shot.emitter))
        {
            // The playing mark is still 0 here, so a trigger that stays set tries again at the
            // next update.
            return;
        }
        shot.playing = 1;
        engine().Set3DEmitterParameters(shot.emitter, m_params3D);
        place(shot.emitter);
        // Gain is fixed at the start; later changes of the gain scale do not reach a one-shot
        // already playing.
        engine().SetGain(shot.emitter, shot.gain * m_gainScale, 0);
        engine().Play(shot.emitter, false, 0);
        return;
    }
    if (engine().IsDone(shot.emitter))
    {
        // The update that finds the sound finished only clears it; a new one can start at the
        // following update at the earliest.
        shot.emitter = melto::EmitterHandle();
        shot.playing = 0;
    }
    else if (m_previousState == 1)
    {
        // One-shots need an explicit resume, because Play is called only when they are first
        // triggered.
        engine().Resume(shot.emitter, 0);
    }
}

void CarSounds::UpdateTurboSounds()
{
    const int r = m_turboRpm;
    if (ensureEmitter(m_whineEmitter, m_whineData, m_loopPriority))
    {
        const float full = m_whineGain * m_gainScale;
        // Below the zero limit the whine goes on playing at gain 0 instead of stopping. With a
        // maximum of 8000 rpm, 2720 is midway between 640 and 4800 and gives half gain.
        const float gain = r >= m_whineFullRpm   ? full
                           : r <= m_whineZeroRpm ? 0.0f
                                                 : InterpolateFlatEnded(m_whineZeroRpm, m_whineFullRpm, r, 0, full);
        const float p = m_whinePitchRpm != 0 ? static_cast<float>(r) / static_cast<float>(m_whinePitchRpm) : 1.0f;
        const bool playing = engine().IsPlaying(m_whineEmitter);
        place(m_whineEmitter);
        engine().SetGain(m_whineEmitter, gain, 0);
        // Blends the rpm ratio p with the constant pitch 1. At twice the pitch rpm with a setting
        // of 0.5, this is 2 + (1 - 2) * 0.5 = 1.5.
        engine().SetPitch(m_whineEmitter, p + (1.0f - p) * m_whinePitchWeight, 0);
        if (!playing)
        {
            engine().Play(m_whineEmitter, true, 0);
        }
    }
    if (m_hissOn && ensureEmitter(m_hissEmitter, m_hissData, m_loopPriority))
    {
        const float full = m_hissGain * m_gainScale;
        const float gain = r >= m_hissFullRpm   ? full
                           : r <= m_hissZeroRpm ? 0.0f
                                                : InterpolateFlatEnded(m_hissZeroRpm, m_hissFullRpm, r, 0, full);
        const bool playing = engine().IsPlaying(m_hissEmitter);
        place(m_hissEmitter);
        engine().SetGain(m_hissEmitter, gain, 0);
        if (!playing)
        {
            engine().Play(m_hissEmitter, true, 0);
        }
    }
    if (m_blowOffCount < 1)
    {
        return;
    }
    // Only one blow-off sounds at a time: until the current one is done, this block returns before
    // the release test below.
    if (m_currentBlowOff >= 0)
    {
        if (engine().IsDone(m_blowOffEmitter))
        {
            m_blowOffEmitter = melto::EmitterHandle();
            m_currentBlowOff = -1;
        }
        else if (m_previousState == 1)
        {
            engine().Resume(m_blowOffEmitter, 0);
        }
        return;
    }
    const auto& t = m_blowOffThresholds;
    const int rpm = m_blowOffRpm;
    // Fires in the one update where the load falls from positive to zero, and only strictly
    // between the outer edges, so not at 0 rpm or at the maximum.
    if (!(m_load == 0 && m_previousLoad > 0 && t.front() < rpm && rpm < t.back()))
    {
        return;
    }
    // Finds the first band whose upper edge is not below the rpm, so an edge belongs to the band
    // under it. With edges 0, 2668, 5334, 8000, both 4000 and 5334 rpm give k = 2 and sample 1.
    int k = 1;
    while (k < m_blowOffCount && t[static_cast<std::size_t>(k)] < rpm)
    {
        ++k;
    }
    m_blowOffEmitter = engine().CreateEmitter(m_blowOffData[k - 1], m_loopPriority, nullptr);
    if (!engine().IsValid(m_blowOffEmitter))
    {
        return;
    }
    engine().Set3DEmitterParameters(m_blowOffEmitter, m_params3D);
    place(m_blowOffEmitter);
    engine().SetGain(m_blowOffEmitter, m_blowOffGain * m_gainScale, 0);
    engine().Play(m_blowOffEmitter, false, 0);
    // Set only once an emitter exists; after a failed creation it stays at -1 and a later release
    // can try again.
    m_currentBlowOff = k - 1;
}

void CarSounds::StopAllSounds()
{
    // Before Init there is nothing to stop, and returning here also keeps the destructor of an
    // unused object away from the engine.
    if (!m_initialised)
    {
        return;
    }
    for (LoopSet* set : {&m_onLoad, &m_offLoad})
    {
        for (int i = 0; i < set->count; ++i)
        {
            stopEmitter(set->emitters[i], StopFade);
        }
    }
    stopEmitter(m_rumbleEmitter, StopFade);
    stopEmitter(m_startup.emitter, StopFade);
    stopEmitter(m_gearChange.emitter, StopFade);
    stopEmitter(m_whineEmitter, StopFade);
    stopEmitter(m_hissEmitter, StopFade);
    stopEmitter(m_blowOffEmitter, StopFade);
    // The marks must be cleared with the handles, or the next update would take the one-shots for
    // still playing. The loop sets keep their active flag, so the same set can start again when
    // the car runs.
    m_startup.playing = 0;
    m_gearChange.playing = 0;
    m_currentBlowOff = -1;
}

void CarSounds::PauseAllSounds()
{
    if (!m_initialised)
    {
        return;
    }
    for (LoopSet* set : {&m_onLoad, &m_offLoad})
    {
        for (int i = 0; i < set->count; ++i)
        {
            pauseEmitter(set->emitters[i]);
        }
    }
    // The playing marks are left as they are, because UpdateOneShot relies on them to find and
    // resume the paused sound.
    if (m_startup.on && m_startup.playing != 0)
    {
        pauseEmitter(m_startup.emitter);
    }
    if (m_gearChange.on && m_gearChange.playing != 0)
    {
        pauseEmitter(m_gearChange.emitter);
    }
    if (m_rumbleOn)
    {
        pauseEmitter(m_rumbleEmitter);
    }
    pauseEmitter(m_whineEmitter);
    if (m_hissOn)
    {
        pauseEmitter(m_hissEmitter);
    }
    // The index is kept through the pause too, so UpdateTurboSounds takes its resume branch
    // instead of waiting for a new release.
    if (m_currentBlowOff >= 0)
    {
        pauseEmitter(m_blowOffEmitter);
    }
}
