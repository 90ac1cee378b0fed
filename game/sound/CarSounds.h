/*
 * Carries a car's sound settings and per-frame input to the class that plays them, and holds its
 * playback state. The constructors of the settings records size their arrays, the caller fills
 * them in, and Init and AddTurboSounds take over the values. The calls go in that order, followed
 * by one Update per frame. Members with "previous" in their names hold the last running update's
 * values, or the last state, and serve to detect changes.
 */
#pragma once

// The sound of one car's engine: two sets of looping samples (on load and
// off load) cross-faded and pitched by the engine speed, an optional
// deceleration rumble, start-up and gear-change one-shots, and an optional
// turbo (whine, hiss, blow-off). It drives its emitters on the audio engine
// directly; the track scene configures it once and updates it every frame.
#include "audio/engine/EmitterObj.h"
#include "audio/engine/Handle.h"
#include "engine/core/math/vector3d.h"

#include <vector>

struct CSUpdateParameters
{
    // 0 stopped, 1 paused, 2 running.
    int state = 0;
    // Read as a level, not an edge: if it stays true, the start-up sound begins again after it
    // ends.
    bool startupTrigger = false;
    // Passed through the low-pass filter if that is on, then clamped to the limits given to Init.
    int rpm = 0;
    int gear = 0;
    // Multiplies the gain of every sound, for one-shots and blow-offs only at the moment they
    // start.
    float gainScale = 1.0f;
    int unused[2] = {};
    // Non-zero while the accelerator is pressed.
    int load = 0;
    // Already in the camera's frame.
    travik::core::vector3df position;
    travik::core::vector3df direction;
    travik::core::vector3df velocity;
};

// Entries must be ordered by rising rpm, because each loop takes its fade ramps from the limits of
// the entries just before and after it.
struct CSLoopSetParameters
{
    int count = 0;
    melto::DataHandle data[10];
    float gain = 1.0f;
    // The rpm at which a loop plays at pitch 1; an entry of 0 is treated as 1.
    std::vector<int> referenceRpm;
    std::vector<int> lowRpm;
    std::vector<int> highRpm;
    float unused[2] = {0.45f, 0.55f};
};

struct CSInitParameters
{
    // Loop counts above 10 are taken as 10.
    CSInitParameters(int onLoadCount, int offLoadCount);

    melto::Melto3DEmitterParameters params3D{0, 3.4028235e38f, 1.0f, 1.0f, 360.0f, 360.0f, 0.0f, 3.4028235e38f};
    travik::core::vector3df position;
    travik::core::vector3df direction;
    travik::core::vector3df velocity;
    int startupPriority = 100;
    int loopPriority = 50;
    int minRpm = 0;
    int maxRpm = 0;
    int initialRpm = 0;
    // How far outside its rpm range a loop or rumble that already plays is still followed, which
    // prevents flicker at the edges.
    int rangeMargin = 20;
    // Share of the accumulated rpm change kept at each update; smaller values let the cross-fade
    // return to 0.5 sooner.
    float crossFadeDecay = 0.5f;
    // Counted in hundreds of rpm: 5 means that a change of 500 rpm adds 1 before the decay.
    float crossFadeScale = 5.0f;
    float crossFadeMargin = 0.04f;
    int initialGear = 0;
    // Changes into or out of these gears make no gear-change sound.
    int ignoredGears[2] = {-100, -100};
    CSLoopSetParameters onLoad;
    CSLoopSetParameters offLoad;
    bool rumbleOn = false;
    bool rumblePitchFollowsRpm = false;
    melto::DataHandle rumbleData;
    float rumbleGain = 1.0f;
    int rumbleReferenceRpm = 1;
    int rumbleFullRpm = 0;
    int rumbleLowRpm = 0;
    int rumbleHighRpm = 0;
    // Cross-fade values, where 0.5 is steady speed and lower is deceleration: full gain up to the
    // start value, silence from the end value on.
    float rumbleFadeStart = 0.2f;
    float rumbleFadeEnd = 0.3f;
    bool startupOn = false;
    melto::DataHandle startupData;
    float startupGain = 1.0f;
    bool gearChangeOn = false;
    melto::DataHandle gearChangeData;
    float gearChangeGain = 1.0f;
    bool rpmFilterOn = false;
    // Higher values follow the rpm faster: at 1 about 83 percent of each new value is taken in, at
    // 0.1 about 27 percent.
    float rpmFilterCutoff = 0.1f;
};

struct TurboSoundSettings
{
    // Blow-off counts above 3 are taken as 3.
    explicit TurboSoundSettings(int blowOffCount);

    melto::DataHandle whineData;
    // 1 lets the whine's pitch follow the rpm fully, 0 keeps it constant at 1.
    float whinePitchWeight = 1.0f;
    int unused0 = 0;
    float whineGain = 1.0f;
    int unused1[2] = {};
    bool hissOn = false;
    melto::DataHandle hissData;
    float hissGain = 1.0f;
    int maxRpm = 0;
    int minRpm = 0;
    int blowOffCount = 0;
    melto::DataHandle blowOffData[3];
    // Holds one more entry than blowOffCount, or none if that is 0.
    std::vector<int> blowOffThresholds;
    float blowOffGain = 1.0f;
    float unused2 = 0.5f;
};

class CarSounds
{
public:
    CarSounds() = default;
    ~CarSounds();
    // The object stops its emitters in its destructor, so it must remain their single holder.
    CarSounds(const CarSounds&) = delete;
    CarSounds& operator=(const CarSounds&) = delete;

    void Init(const CSInitParameters* parameters);
    // Ignored before Init.
    void AddTurboSounds(const TurboSoundSettings* settings);
    // Drops the turbo data but stops nothing; sounds still playing are ended by StopAllSounds.
    void RemoveTurboSounds();
    void Update(const CSUpdateParameters* update);
    void StopAllSounds();
    void PauseAllSounds();

    // Each call advances the filter state, so an extra call between updates changes what the next
    // Update hears.
    int FilterRPMValues(int rpm);
    void SetRPMFilterCoefficients(float cutoff);
    static float InterpolateLinear(int x0, int x1, int x, float y0, float y1);
    static float InterpolateLinearf(float x0, float x1, float x, float y0, float y1);
    static float InterpolateFlatEnded(int x0, int x1, int x, float y0, float y1);
    static float InterpolateFlatEndedf(float x0, float x1, float x, float y0, float y1);
    static float InterpolateSine(int x0, int x1, int x, float y0, float y1);

    float GetCrossFade() const { return m_crossFade; }
    int GetRpm() const { return m_rpm; }
    float GetFilterA() const { return m_filterA; }
    float GetFilterB() const { return m_filterB; }
    // Empty until a turbo with blow-offs is added, and again after RemoveTurboSounds.
    const std::vector<int>& GetBlowOffThresholds() const { return m_blowOffThresholds; }
    // Index of the blow-off sample now playing, or -1 for none.
    int GetCurrentBlowOff() const { return m_currentBlowOff; }

private:
    struct LoopSet
    {
        int count = 0;
        melto::DataHandle data[10];
        melto::EmitterHandle emitters[10];
        float gain = 1.0f;
        std::vector<int> referenceRpm;
        std::vector<int> lowRpm;
        std::vector<int> highRpm;
        // 1 while this set is the one chosen by the load. Stopping all sounds does not reset it.
        int active = 0;
    };
    struct OneShot
    {
        bool on = false;
        melto::DataHandle data;
        melto::EmitterHandle emitter;
        // Stays 1 through a pause and returns to 0 when the sound is done or stopped.
        int playing = 0;
        float gain = 1.0f;
    };

    void UpdateOnOffCrossFadeParameter(int load);
    // The loop set that plays on load (or off load).
    void UpdateLoopSet(LoopSet& set, bool onLoad);
    void UpdateOffSoundsExclusive() { UpdateLoopSet(m_offLoad, false); }
    void UpdateOnSoundsExclusive() { UpdateLoopSet(m_onLoad, true); }
    void UpdateRumbleSound();
    void UpdateOneShot(OneShot& shot, bool trigger, int priority);
    void UpdateStartupSound() { UpdateOneShot(m_startup, m_startupTrigger, m_startupPriority); }
    void UpdateClutchSound() { UpdateOneShot(m_gearChange, m_gearChanged, m_loopPriority); }
    void UpdateTurboSounds();
    // A live emitter on data (created when none is alive); false when the
    // engine gives none.
    bool ensureEmitter(melto::EmitterHandle& emitter, melto::DataHandle& data, int priority);
    void place(melto::EmitterHandle& emitter);
    void stopEmitter(melto::EmitterHandle& emitter, float fade);
    void pauseEmitter(melto::EmitterHandle& emitter);

    int m_state = 0;
    int m_previousState = 0;
    bool m_initialised = false;
    float m_gainScale = 1.0f;
    melto::Melto3DEmitterParameters m_params3D;
    travik::core::vector3df m_position;
    travik::core::vector3df m_direction;
    travik::core::vector3df m_velocity;
    int m_startupPriority = 100;
    int m_loopPriority = 50;
    int m_minRpm = 0;
    int m_maxRpm = 0;
    int m_rpm = 0;
    int m_previousRpm = 0;
    int m_rangeMargin = 20;
    int m_load = 0;
    // -1 until the first running update after Init, which forces a loop set to be chosen.
    int m_previousLoad = -1;
    float m_crossFade = 0.5f;
    float m_crossFadeDecay = 0.5f;
    float m_crossFadeScale = 500.0f;
    // Sum behind m_crossFade, without the 0.5 offset and unclamped.
    float m_crossFadeAccumulator = 0;
    float m_crossFadeMargin = 0.04f;
    bool m_filterOn = false;
    float m_filterCutoff = 0.1f;
    // Last filter output with its fraction; truncating it here would make the filter stall short
    // of its target.
    float m_filterY = 0;
    float m_filterB = 0;
    float m_filterA = 0;
    int m_gear = 0;
    int m_previousGear = 0;
    int m_ignoredGears[2] = {-100, -100};
    bool m_gearChanged = false;
    // Whether the set changed activation in this update (its loops fade in).
    bool m_activatedNow[2] = {false, false};
    LoopSet m_onLoad;
    LoopSet m_offLoad;
    bool m_rumbleOn = false;
    bool m_rumblePitchFollowsRpm = false;
    melto::DataHandle m_rumbleData;
    melto::EmitterHandle m_rumbleEmitter;
    float m_rumbleGain = 1.0f;
    int m_rumbleReferenceRpm = 1;
    int m_rumbleFullRpm = 0;
    int m_rumbleLowRpm = 0;
    int m_rumbleHighRpm = 0;
    float m_rumbleFadeStart = 0.2f;
    float m_rumbleFadeEnd = 0.3f;
    bool m_startupTrigger = false;
    OneShot m_startup;
    OneShot m_gearChange;
    bool m_turboOn = false;
    int m_turboRpm = 0;
    int m_blowOffRpm = 0;
    melto::DataHandle m_whineData;
    melto::EmitterHandle m_whineEmitter;
    // One minus the setting: the weight of the constant pitch, not of the rpm.
    float m_whinePitchWeight = 0;
    int m_whinePitchRpm = 0;
    int m_whineFullRpm = 0;
    int m_whineZeroRpm = 0;
    float m_whineGain = 1.0f;
    bool m_hissOn = false;
    melto::DataHandle m_hissData;
    melto::EmitterHandle m_hissEmitter;
    float m_hissGain = 1.0f;
    int m_hissFullRpm = 0;
    int m_hissZeroRpm = 0;
    int m_blowOffCount = 0;
    melto::DataHandle m_blowOffData[3];
    melto::EmitterHandle m_blowOffEmitter;
    // While this is 0 or more, no other blow-off can start.
    int m_currentBlowOff = -1;
    std::vector<int> m_blowOffThresholds;
    float m_blowOffGain = 1.0f;
};
