/*
 * Tints a target's materials over time and computes track light colours. In the effect manager,
 * StartEffect sets colours and ramp times and UpdateEffect moves one timer, whose ratio to the
 * current ramp length is the strength SetSceneMaterial applies. The free functions at the end keep
 * no state.
 */
#include "game/track/MaterialEffects.h"

#include <algorithm>
#include <cmath>

using travik::core::vector4df;
using travik::video::SColor;
using travik::video::SColorf;

// Reads red from bits 16 to 23, green from 8 to 15 and blue from the lowest 8; higher bits are
// ignored and alpha is 1. 0xFF8000 gives about (1, 0.502, 0, 1).
vector4df MaterialEffectManager::ConvertRGBInt2Vector4df(int rgb)
{
    return vector4df(static_cast<float>((rgb >> 16) & 255) / 255.0f, static_cast<float>((rgb >> 8) & 255) / 255.0f,
                     static_cast<float>(rgb & 255) / 255.0f, 1.0f);
}

void MaterialEffectManager::StartEffect(int rampUp, int rampDown, const vector4df& a, const vector4df& b,
                                        const vector4df& c)
{
    // A restart begins again from zero strength. The length is set here because it may hold the
    // ramp-down time, and SetRampUpTime leaves it alone when the ramp-up time is unchanged.
    if (m_active || m_rampTimer > 0)
    {
        m_rampTimer = 0;
        m_rampLength = rampUp;
    }
    m_active = true;
    SetRampUpTime(rampUp);
    SetRampDownTime(rampDown);
    m_colorA = a;
    m_colorB = b;
    m_colorC = c;
}

void MaterialEffectManager::StartEffect(int rampUp, int rampDown, int rgbA, int rgbB, int rgbC)
{
    StartEffect(rampUp, rampDown, ConvertRGBInt2Vector4df(rgbA), ConvertRGBInt2Vector4df(rgbB),
                ConvertRGBInt2Vector4df(rgbC));
}

void MaterialEffectManager::SetRampUpTime(int ms)
{
    if (ms != m_rampUpTime)
        m_rampLength = ms;
    m_rampUpTime = ms;
}

void MaterialEffectManager::restore()
{
    if (m_target)
        m_target->RestoreColors();
}

void MaterialEffectManager::UpdateEffect(int dt)
{
    // Nothing moves at full strength while active or at zero while inactive, so the target's
    // colours are left as they are.
    if ((m_active && m_rampTimer == m_rampLength) || (!m_active && m_rampTimer == 0))
        return;
    restore();
    if (!m_active)
    {
        if (m_rampTimer <= 0)
            return;
        m_rampTimer -= dt;
        if (m_rampTimer > 0)
        {
            SetSceneMaterial();
        }
        else
        {
            // The fade has ended: restore() above has already brought the original colours back,
            // and the length is made ready for the next ramp up.
            m_rampTimer = 0;
            m_rampLength = m_rampUpTime;
        }
        return;
    }
    m_rampTimer += dt;
    if (m_rampTimer >= m_rampUpTime)
    {
        // At the top the timer switches to the ramp-down scale. With 200 up and 500 down, reaching
        // 200 sets 500 of 500, still full strength, and a later fade counts down from there.
        m_rampTimer = m_rampDownTime;
        m_rampLength = m_rampDownTime;
    }
    SetSceneMaterial();
}

void MaterialEffectManager::SetSceneMaterial()
{
    restore();
    if (!m_target)
        return;
    // A ramp length of 0 (a zero ramp time) counts as full strength.
    const float t = m_rampLength != 0 ? static_cast<float>(m_rampTimer) / static_cast<float>(m_rampLength) : 1.0f;
    // Blends from 1, which leaves a colour unchanged, towards c: at half strength a channel of 0.5
    // becomes 0.75.
    auto blend = [t](const vector4df& c) {
        return vector4df(1.0f + t * (c.x - 1.0f), 1.0f + t * (c.y - 1.0f), 1.0f + t * (c.z - 1.0f),
                         1.0f + t * (c.w - 1.0f));
    };
    const vector4df a = blend(m_colorA);
    const vector4df b = blend(m_colorB);
    const vector4df c = blend(m_colorC);
    m_target->SetNodeColor(0, a);
    // The second and third colours cross over here: index 1 takes C and index 2 takes B.
    m_target->SetNodeColor(1, c);
    m_target->SetNodeColor(2, b);
    m_target->SetNodeColor(3, a);
    m_target->SetNodeColor(4, a);
    m_target->SetNodeColor(-1, a);
}

namespace
{

float lightChannel(float scale, std::uint32_t byte)
{
    // Fractions are dropped before clamping: 0.5 times 255 gives 127, 1.5 times 200 gives 255, and
    // a negative scale gives 0.
    const double v = std::trunc(static_cast<double>(scale) * byte);
    return static_cast<float>(std::clamp(v, 0.0, 255.0));
}

SColorf scaledLight(float scale, SColor c)
{
    return SColorf(lightChannel(scale, c.getRed()) / 255.0f, lightChannel(scale, c.getGreen()) / 255.0f,
                   lightChannel(scale, c.getBlue()) / 255.0f, lightChannel(scale, c.getAlpha()) / 255.0f);
}

} // namespace

TrackLightColors CarInShadowLight(bool inShadow, float lightScale, float specularScale, SColor ambient,
                                  SColor diffuse, SColor specular)
{
    // Outside shadow both scales are ignored.
    if (!inShadow)
        return {SColorf(ambient), SColorf(diffuse), SColorf(specular)};
    return {scaledLight(lightScale, ambient), scaledLight(lightScale, diffuse), scaledLight(specularScale, specular)};
}

TrackLightColors ColoredTrackLight(SColor c, float x, SColor ambient, SColor diffuse)
{
    auto tinted = [x](std::uint32_t d, std::uint32_t channel) {
        // The scaled light is clamped before the tint: diffuse 200 at x 0.5 is 100, and a channel
        // of 102 brings it to 40.
        const double v = std::trunc(lightChannel(x, d) * (channel / 255.0));
        return static_cast<float>(std::min(v, 255.0)) / 255.0f;
    };
    // Ambient is scaled but not tinted, while the specular colour is c itself, unscaled.
    return {scaledLight(x, ambient),
            SColorf(tinted(diffuse.getRed(), c.getRed()), tinted(diffuse.getGreen(), c.getGreen()),
                    tinted(diffuse.getBlue(), c.getBlue()), tinted(diffuse.getAlpha(), c.getAlpha())),
            SColorf(c)};
}
