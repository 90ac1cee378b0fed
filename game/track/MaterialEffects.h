// The track's colour flash: the diffuse colour of the track's materials is
// multiplied by a colour of the track, faded in and out, for takedowns,
// crashes and ferovin mode; and the track light's colours for the player car
// in shadow and for a car effect's light colour. Applying a colour to the
// materials goes through a target (the scene's materials with a "Diffuse
// Color" parameter), so that the fading is independent of the renderer.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/vector4d.h"

class MaterialEffectTarget
{
public:
    virtual ~MaterialEffectTarget() = default;
    // Every recorded material back to opaque white.
    virtual void RestoreColors() = 0;
    // Multiplies the materials of effect node 0..4 (and, for node -1, of
    // the level objects) by the factor.
    virtual void SetNodeColor(int node, const travik::core::vector4df& factor) = 0;
};

class MaterialEffectManager
{
public:
    explicit MaterialEffectManager(MaterialEffectTarget* target = nullptr) : m_target(target) {}
    void SetTarget(MaterialEffectTarget* target) { m_target = target; }

    static travik::core::vector4df ConvertRGBInt2Vector4df(int rgb);
    void StartEffect(int rampUp, int rampDown, const travik::core::vector4df& a, const travik::core::vector4df& b,
                     const travik::core::vector4df& c);
    void StartEffect(int rampUp, int rampDown, int rgbA, int rgbB, int rgbC);
    void StopEffect() { m_active = false; }
    void SetRampUpTime(int ms);
    void SetRampDownTime(int ms) { m_rampDownTime = ms; }
    void UpdateEffect(int dt);
    void SetSceneMaterial();

    bool IsActive() const { return m_active; }
    int GetRampTimer() const { return m_rampTimer; }
    int GetRampLength() const { return m_rampLength; }

    travik::core::vector4df m_colorA{255.0f, 255.0f, 255.0f, 255.0f};
    travik::core::vector4df m_colorB{255.0f, 255.0f, 255.0f, 255.0f};
    travik::core::vector4df m_colorC{255.0f, 255.0f, 255.0f, 255.0f};

private:
    void restore();

    MaterialEffectTarget* m_target = nullptr;
    int m_rampUpTime = 200;
    int m_rampDownTime = 1400;
    int m_rampLength = 200;
    int m_rampTimer = 0;
    bool m_active = false;
};

// The track light's three colours from the stored bytes.
struct TrackLightColors
{
    travik::video::SColorf ambient;
    travik::video::SColorf diffuse;
    travik::video::SColorf specular;
};

// In shadow the ambient and diffuse bytes are scaled by lightScale and the
// specular by specularScale; out of it the stored colours hold.
TrackLightColors CarInShadowLight(bool inShadow, float lightScale, float specularScale,
                                  travik::video::SColor ambient, travik::video::SColor diffuse,
                                  travik::video::SColor specular);
// A car effect's light colour c at scale x.
TrackLightColors ColoredTrackLight(travik::video::SColor c, float x, travik::video::SColor ambient,
                                   travik::video::SColor diffuse);
