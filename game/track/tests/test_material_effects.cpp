// The colour flash's ramps and the track light's colours, against a target
// that records what the materials are given.
#include "game/track/MaterialEffects.h"
#include "game/track/TrackFlashEffects.h"

#include <string>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Stands in for the car's materials: it counts restores, logs each node number in call order and
// keeps the last colour given to nodes 0 and 1, so a test can read a ramp's level from node0 or
// node1.
class FlashRecorder : public MaterialEffectTarget
{
public:
    void RestoreColors() override
    {
        ++restores;
        // Only node0 returns to white here. node1 keeps its last factor, so checks made after a
        // restore have to read node0.
        node0 = travik::core::vector4df(1, 1, 1, 1);
    }
    void SetNodeColor(int node, const travik::core::vector4df& factor) override
    {
        // Logged before the node is filtered, so nodes without a stored colour, -1 among them,
        // still show up in the order.
        nodes.push_back(node);
        if (node == 0)
            node0 = factor;
        if (node == 1)
            node1 = factor;
    }
    int restores = 0;
    std::vector<int> nodes;
    travik::core::vector4df node0{1, 1, 1, 1};
    travik::core::vector4df node1{1, 1, 1, 1};
};

} // namespace

TEST(MaterialEffects, OneMillisecondRampsAndNodeOrder)
{
    FlashRecorder target;
    MaterialEffectManager effects(&target);
    effects.UpdateEffect(16); // idle: nothing touched
    EXPECT_EQ(target.restores, 0);

    // With a 1 ms ramp-up, the 16 ms step below passes the whole ramp, so node 0 shows 0xFF8000 at
    // full strength: 255, 128 and 0 over 255.
    effects.StartEffect(1, 1, 0xFF8000, 0x000000, 0x0000FF);
    effects.UpdateEffect(16);
    EXPECT_FLOAT_EQ(target.node0.x, 1.0f);
    EXPECT_NEAR(target.node0.y, 128.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(target.node0.z, 0.0f);
    EXPECT_FLOAT_EQ(target.node1.z, 1.0f); // node 1 takes colour C
    EXPECT_FLOAT_EQ(target.node1.x, 0.0f);
    // The exact list also proves that the idle update set no node and that one step visits each
    // node once.
    EXPECT_EQ(target.nodes, (std::vector<int>{0, 1, 2, 3, 4, -1}));
    // Held: nothing more is done.
    const int restores = target.restores;
    effects.UpdateEffect(16);
    EXPECT_EQ(target.restores, restores);

    effects.StopEffect();
    // Cleared after the stop, so the list holds only what the next update sends.
    target.nodes.clear();
    effects.UpdateEffect(16);
    EXPECT_TRUE(target.nodes.empty()); // back to white at once
    EXPECT_FLOAT_EQ(target.node0.y, 1.0f);
    EXPECT_EQ(effects.GetRampTimer(), 0);
}

TEST(MaterialEffects, StopDuringRampUpFadesFromTheLevelReached)
{
    FlashRecorder target;
    MaterialEffectManager effects(&target);
    effects.StartEffect(200, 1400, 0x000000, 0x000000, 0x000000);
    effects.UpdateEffect(50);
    // 50 of 200 ms is 0.25 of the ramp, and white to black gives 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(target.node0.x, 0.75f); // a quarter of the way to black
    effects.StopEffect();
    effects.UpdateEffect(25);
    // 25 of 200 ms gives back 0.125. At the 1400 ms ramp-down speed it would be only about 0.018.
    EXPECT_FLOAT_EQ(target.node0.x, 0.875f); // back at the ramp-up speed
    effects.UpdateEffect(25);
    EXPECT_FLOAT_EQ(target.node0.x, 1.0f);
    EXPECT_EQ(effects.GetRampTimer(), 0);
    EXPECT_EQ(effects.GetRampLength(), 200);

    // A full ramp-up, then a stop: the fade takes the ramp-down time.
    effects.StartEffect(200, 1400, 0x000000, 0x000000, 0x000000);
    // 50 ms more than the ramp needs: the level has to stop at full black and not run on to -0.25.
    effects.UpdateEffect(250);
    EXPECT_FLOAT_EQ(target.node0.x, 0.0f);
    effects.StopEffect();
    effects.UpdateEffect(700);
    // 700 of 1400 ms is half the fade, so black has come back to 0.5.
    EXPECT_FLOAT_EQ(target.node0.x, 0.5f);
    // A new effect restarts the ramp from 0 with its own colours.
    effects.StartEffect(100, 100, 0xFFFFFF, 0xFFFFFF, 0x000000);
    effects.UpdateEffect(50);
    // Read from node 1 because colour C is the only black one. Node 0 fades from white to white
    // and would show 1 at any level.
    EXPECT_FLOAT_EQ(target.node1.x, 0.5f);
}

TEST(MaterialEffects, TrackLight)
{
    using travik::video::SColor;
    const SColor ambient(100, 200, 50, 255), diffuse(255, 128, 10, 255), specular(40, 80, 120, 255);
    // The first factor scales ambient and diffuse (100 to 50, 128 to 64), the second scales
    // specular (120 to 240).
    const TrackLightColors shadow = CarInShadowLight(true, 0.5f, 2.0f, ambient, diffuse, specular);
    EXPECT_FLOAT_EQ(shadow.ambient.r, 50.0f / 255.0f);
    EXPECT_FLOAT_EQ(shadow.diffuse.g, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(shadow.diffuse.b, 5.0f / 255.0f);
    EXPECT_FLOAT_EQ(shadow.specular.b, 240.0f / 255.0f);
    EXPECT_FLOAT_EQ(shadow.specular.a, 1.0f); // 510 capped at 255
    const TrackLightColors lit = CarInShadowLight(false, 0.5f, 2.0f, ambient, diffuse, specular);
    // Without the shadow flag the factors are ignored: red stays 255, where 0.5 would have halved
    // it.
    EXPECT_FLOAT_EQ(lit.diffuse.r, 1.0f);

    const SColor c(255, 51, 0, 255);
    const TrackLightColors black = ColoredTrackLight(c, 0.0f, ambient, diffuse);
    EXPECT_FLOAT_EQ(black.ambient.g, 0.0f);
    EXPECT_FLOAT_EQ(black.diffuse.r, 0.0f);
    // Specular takes the light's own colour without the intensity, so 51 survives a factor of 0.
    EXPECT_FLOAT_EQ(black.specular.g, 51.0f / 255.0f);
    const TrackLightColors tinted = ColoredTrackLight(c, 1.5f, ambient, diffuse);
    // Ambient is scaled and then tinted: 100 x 1.5 x 255/255 = 150.
    EXPECT_FLOAT_EQ(tinted.ambient.r, 150.0f / 255.0f);
    EXPECT_FLOAT_EQ(tinted.diffuse.g, 38.0f / 255.0f); // 192 x 0.2 = 38.4
    EXPECT_FLOAT_EQ(tinted.diffuse.b, 0.0f);
}

TEST(MaterialEffects, FerovinModeTakedownAndCrash)
{
    // Built without a target, so this test reads the manager's colour and active flag directly.
    MaterialEffectManager effects;
    bool active = false;
    // -1 differs from every state checked below, so a state that is never written fails the test.
    std::int32_t state = -1;
    std::uint32_t finish = 0;
    bool blur = false;
    std::int32_t blurState = -1;
    float blurValue = 0, blurX = 0, blurY = 0;
    std::vector<std::string> calls;
    FlashHooks hooks;
    // The hooks point at the locals above and the lambdas capture calls by reference, so these
    // must outlive flash.
    hooks.ferovinModeActive = &active;
    hooks.ferovinState = &state;
    hooks.ferovinTimeToFinish = &finish;
    hooks.blurImpactActive = &blur;
    hooks.blurImpactState = &blurState;
    hooks.blurImpactValue = &blurValue;
    hooks.blurImpactCenterX = &blurX;
    hooks.blurImpactCenterY = &blurY;
    hooks.activateRadialBlur = [&] { calls.push_back("blur"); };
    hooks.swapTrailTexture = [&](int t) { calls.push_back("trail " + std::to_string(t)); };
    hooks.activateNitroLine = [&](bool on) { calls.push_back(on ? "line on" : "line off"); };
    hooks.hyperSpeedSound = [&](bool on) { calls.push_back(on ? "sound on" : "sound off"); };
    // A fixed clock lets the finish time be compared exactly.
    hooks.nowMs = [] { return 4242u; };
    hooks.useFerovinNitro = true;
    TrackFlashColors colors;
    colors.ferovin[0] = 0x00FF00;
    colors.crash[0] = 0xFF0000;
    TrackFlashEffects flash(effects, colors, hooks);

    flash.SetFerovinModeActivated(true, true);
    flash.SetFerovinModeActivated(true, true); // twice: nothing more
    EXPECT_TRUE(active);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(flash.m_ferovinActivations, 1);
    EXPECT_TRUE(effects.IsActive());
    EXPECT_FLOAT_EQ(effects.m_colorA.y, 1.0f);
    EXPECT_FLOAT_EQ(effects.m_colorA.x, 0.0f);
    // The whole list is compared: a first start has no blur, and the repeated call adds no second
    // set.
    EXPECT_EQ(calls, (std::vector<std::string>{"trail 2", "line on", "sound on"}));

    flash.SetFerovinModeActivated(false, false);
    EXPECT_FALSE(effects.IsActive());
    EXPECT_EQ(state, 1);
    EXPECT_EQ(finish, 4242u);
    // On again while the post effect still fades out: state 2 and the blur.
    calls.clear();
    flash.SetFerovinModeActivated(true, false);
    EXPECT_EQ(state, 2);
    // This restart passes false as its second argument and leaves the count at 1.
    EXPECT_EQ(flash.m_ferovinActivations, 1);
    EXPECT_EQ(calls.front(), "blur");

    flash.SetCrashEffect(true);
    EXPECT_TRUE(blur);
    EXPECT_EQ(blurState, 0);
    EXPECT_FLOAT_EQ(blurValue, 0.02f);
    EXPECT_FLOAT_EQ(blurX, 0.50731f);
    EXPECT_FLOAT_EQ(blurY, 0.33222f);
    // The crash red replaces the green that Ferovin mode had set.
    EXPECT_FLOAT_EQ(effects.m_colorA.x, 1.0f);
    flash.SetCrashEffect(false);
    // Ferovin mode has not been switched off since its restart, yet ending the crash leaves no
    // flash running.
    EXPECT_FALSE(effects.IsActive());
    flash.SetTakeDownEffect(true);
    EXPECT_TRUE(effects.IsActive());

    // Called with Ferovin mode still on and one activation counted, so both checks below see a
    // real change.
    flash.ResetTrack();
    EXPECT_FALSE(flash.m_ferovinActive);
    EXPECT_EQ(flash.m_ferovinActivations, 0);
}
