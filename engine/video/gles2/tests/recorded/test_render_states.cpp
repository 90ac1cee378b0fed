// The shadowed render state: GL hears of a value only when it changes, and
// the pending batch is drawn first.
#include "engine/video/gles2/tests/TextureTarget.h"
#include "engine/video/gles2/tests/recorded/ScriptedDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace travik::video::test
{
namespace
{

namespace gl = ::travik::test::gl;

using Lines = std::vector<std::string>;

// One row of the setter table: the same setter called with the value a started driver already
// holds and with a different one.
struct SSetterCase
{
    const char* Name;
    // Null in the rows added by ReapplyingAPassStateUndoesEveryDriverSetterRunSince, which never
    // calls it.
    std::function<void(CCountingDriver&)> SetDefault;
    std::function<void(CCountingDriver&)> SetOther;
    // The one GL call that SetOther must cause on a fresh driver. The added rows leave it empty,
    // as their test does not read it.
    const char* Call;
};

// Every driver-wide state setter, moving its state off GL's start value.
std::vector<SSetterCase> setterCases()
{
    // SetDefault repeats the started driver's own values, such as depth testing on with
    // less-or-equal, and polygon offset units of 1. Where one GL call carries several values, the
    // setter changes one and the rest go out unchanged: a stencil reference of 7 gives
    // glStencilFunc(0x0207, 7, 255). Colour channels are divided by 255, so 51 becomes 0.2.
    return {
        {"blend", [](auto& d) { d.setBlendEnable(false); }, [](auto& d) { d.setBlendEnable(true); },
         "glEnable(0x0BE2)"},
        {"blend equation", [](auto& d) { d.setBlendEquation(EBE_ADD); },
         [](auto& d) { d.setBlendEquation(EBE_SUBTRACT); }, "glBlendEquation(0x800A)"},
        {"blend function", [](auto& d) { d.setBlendFunc(EBF_ONE, EBF_ZERO); },
         [](auto& d) { d.setBlendFunc(EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA); },
         "glBlendFunc(0x0302, 0x0303)"},
        {"blend colour", [](auto& d) { d.setBlendColor(SColor(0, 0, 0, 0)); },
         [](auto& d) { d.setBlendColor(SColor(255, 0, 51, 255)); }, "glBlendColor(1, 0, 0.2, 1)"},
        {"colour mask", [](auto& d) { d.setColorMask(true, true, true, true); },
         [](auto& d) { d.setColorMask(true, false, true, true); }, "glColorMask(1, 0, 1, 1)"},
        {"clear colour", [](auto& d) { d.setClearColor(SColor(0, 0, 0, 255)); },
         [](auto& d) { d.setClearColor(SColor(0, 255, 0, 255)); }, "glClearColor(0, 1, 0, 1)"},
        {"cull", [](auto& d) { d.setCullFaceEnable(false); }, [](auto& d) { d.setCullFaceEnable(true); },
         "glEnable(0x0B44)"},
        {"cull side", [](auto& d) { d.setCullFace(EFS_BACK); }, [](auto& d) { d.setCullFace(EFS_FRONT); },
         "glCullFace(0x0404)"},
        {"front face", [](auto& d) { d.setFrontFace(EFW_COUNTERCLOCKWISE); },
         [](auto& d) { d.setFrontFace(EFW_CLOCKWISE); }, "glFrontFace(0x0900)"},
        {"depth test", [](auto& d) { d.setDepthTestEnable(true); },
         [](auto& d) { d.setDepthTestEnable(false); }, "glDisable(0x0B71)"},
        {"depth function", [](auto& d) { d.setDepthFunc(ECF_LESS_OR_EQUAL); },
         [](auto& d) { d.setDepthFunc(ECF_LESS); }, "glDepthFunc(0x0201)"},
        {"depth mask", [](auto& d) { d.setDepthMask(true); }, [](auto& d) { d.setDepthMask(false); },
         "glDepthMask(0)"},
        {"clear depth", [](auto& d) { d.setClearDepth(1.0f); }, [](auto& d) { d.setClearDepth(0.5f); },
         "glClearDepthf(0.5)"},
        {"depth range", [](auto& d) { d.setDepthRange(0.0f, 1.0f); },
         [](auto& d) { d.setDepthRange(0.25f, 0.75f); }, "glDepthRangef(0.25, 0.75)"},
        {"dither", [](auto& d) { d.setDitherEnable(false); }, [](auto& d) { d.setDitherEnable(true); },
         "glEnable(0x0BD0)"},
        {"line width", [](auto& d) { d.setLineWidth(1.0f); }, [](auto& d) { d.setLineWidth(2.0f); },
         "glLineWidth(2)"},
        {"polygon offset fill", [](auto& d) { d.setPolygonOffsetFillEnable(false); },
         [](auto& d) { d.setPolygonOffsetFillEnable(true); }, "glEnable(0x8037)"},
        {"polygon offset", [](auto& d) { d.setPolygonOffset(0.0f, 1.0f); },
         [](auto& d) { d.setPolygonOffset(1.0f, 2.0f); }, "glPolygonOffset(1, 2)"},
        {"alpha to coverage", [](auto& d) { d.setSampleAlphaToCoverageEnable(false); },
         [](auto& d) { d.setSampleAlphaToCoverageEnable(true); }, "glEnable(0x809E)"},
        {"sample coverage", [](auto& d) { d.setSampleCoverageEnable(false); },
         [](auto& d) { d.setSampleCoverageEnable(true); }, "glEnable(0x80A0)"},
        {"coverage value", [](auto& d) { d.setSampleCoverageValue(1.0f); },
         [](auto& d) { d.setSampleCoverageValue(0.5f); }, "glSampleCoverage(0.5, 0)"},
        {"coverage invert", [](auto& d) { d.setSampleCoverageInvert(false); },
         [](auto& d) { d.setSampleCoverageInvert(true); }, "glSampleCoverage(1, 1)"},
        {"scissor test", [](auto& d) { d.setScissorEnable(false); },
         [](auto& d) { d.setScissorEnable(true); }, "glEnable(0x0C11)"},
        // A 320 x 480 screen: GL counts rows from the bottom.
        {"scissor", [](auto& d) { d.setScissor(d.getScissor()); },
         [](auto& d) {
             // The rectangle is left, top, right, bottom, counted from the top. Its width is 110 -
             // 10 = 100, its height 70 - 20 = 50, and its lower edge lies 480 - 70 = 410 rows
             // above the bottom.
             d.setScissor({10, 20, 110, 70});
         },
         "glScissor(10, 410, 100, 50)"},
        {"stencil test", [](auto& d) { d.setStencilTestEnable(false); },
         [](auto& d) { d.setStencilTestEnable(true); }, "glEnable(0x0B90)"},
        {"stencil function", [](auto& d) { d.setStencilFunc(ECF_ALWAYS); },
         [](auto& d) { d.setStencilFunc(ECF_EQUAL); }, "glStencilFunc(0x0202, 0, 255)"},
        {"stencil reference", [](auto& d) { d.setStencilFuncRef(0); },
         [](auto& d) { d.setStencilFuncRef(7); }, "glStencilFunc(0x0207, 7, 255)"},
        {"stencil function mask", [](auto& d) { d.setStencilFuncMask(0xFF); },
         [](auto& d) { d.setStencilFuncMask(0x0F); }, "glStencilFunc(0x0207, 0, 15)"},
        {"stencil fail", [](auto& d) { d.setStencilOpFail(ESO_KEEP); },
         [](auto& d) { d.setStencilOpFail(ESO_ZERO); }, "glStencilOp(0x0000, 0x1E00, 0x1E00)"},
        {"stencil depth fail", [](auto& d) { d.setStencilOpZFail(ESO_KEEP); },
         [](auto& d) { d.setStencilOpZFail(ESO_REPLACE); }, "glStencilOp(0x1E00, 0x1E01, 0x1E00)"},
        {"stencil depth pass", [](auto& d) { d.setStencilOpZPass(ESO_KEEP); },
         [](auto& d) { d.setStencilOpZPass(ESO_INCREMENT_WRAP); }, "glStencilOp(0x1E00, 0x1E00, 0x8507)"},
        {"stencil mask", [](auto& d) { d.setStencilMask(0xFF); }, [](auto& d) { d.setStencilMask(0x0F); },
         "glStencilMask(15)"},
        {"clear stencil", [](auto& d) { d.setClearStencil(0); }, [](auto& d) { d.setClearStencil(3); },
         "glClearStencil(3)"},
    };
}

TEST(GLES2RenderStates, SettersCallGLOnceForAChangeAndNeverForTheCachedValue)
{
    for (const SSetterCase& c : setterCases())
    {
        SCOPED_TRACE(c.Name);
        // Each row gets a new driver, so it starts from the default values and no earlier row's
        // state can hide or add a call.
        const auto driver = startDriver();
        ASSERT_NE(driver, nullptr);
        // Setting the cached value must return before the flush as well as before the GL call;
        // otherwise redundant setters would break up batches.
        c.SetDefault(*driver);
        EXPECT_EQ(gl::calls(), Lines{});
        EXPECT_EQ(driver->Flushes, 0);
        // The second call finds the value in the cache. One GL call and one flush are therefore
        // expected for the pair.
        c.SetOther(*driver);
        c.SetOther(*driver);
        EXPECT_EQ(gl::calls(), Lines{c.Call});
        EXPECT_EQ(driver->Flushes, 1);
    }
}

TEST(GLES2RenderStates, StatesGLESLacksChangeOnlyTheCache)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    // These three have no GL ES call, yet each change draws the pending batch and updates the
    // cache.
    driver->setPointSize(4.0f);
    driver->setPolygonModeFront(EPM_LINE);
    driver->setPolygonModeBack(EPM_POINT);
    EXPECT_EQ(driver->Flushes, 3);
    // The offset enables for lines and points behave differently: they neither flush nor change
    // the cache, so the getter below still gives false.
    driver->setPolygonOffsetLineEnable(true);
    driver->setPolygonOffsetPointEnable(true);
    EXPECT_EQ(driver->Flushes, 3);
    EXPECT_EQ(gl::calls(), Lines{});
    EXPECT_EQ(driver->getPolygonModeFront(), EPM_LINE);
    EXPECT_EQ(driver->getPointSize(), 4.0f);
    EXPECT_FALSE(driver->getPolygonOffsetLineEnable());
}

// The cache keeps the winding the caller asked for. While a texture target is pushed, GL is sent
// the opposite one, so every change of target between screen and texture has to send it again.
TEST(GLES2RenderStates, AnOffscreenTargetFlipsTheWindingSentToGL)
{
    SScript script;
    script.Extensions = "GL_OES_rgb8_rgba8";
    const auto driver = startDriver(script);
    ASSERT_NE(driver, nullptr);
    // The cached winding is counterclockwise, and on the screen clockwise is sent as 0x0900. Here
    // pushing the target alone sends 0x0900, the flipped value.
    ASSERT_NE(pushTextureTarget(*driver, 16).Target, nullptr);
    EXPECT_EQ(gl::callsOf("glFrontFace"), Lines{"glFrontFace(0x0900)"});
    gl::clearCalls();
    // Compared with the cache and not with the flipped value in GL, so this is no change.
    driver->setFrontFace(EFW_COUNTERCLOCKWISE);
    EXPECT_EQ(gl::calls(), Lines{});
    driver->setFrontFace(EFW_CLOCKWISE);
    EXPECT_EQ(gl::calls(), Lines{"glFrontFace(0x0901)"});
    // The getter gives the caller's winding, although GL was just told 0x0901.
    EXPECT_EQ(driver->getFrontFace(), EFW_CLOCKWISE);
    gl::clearCalls();
    // Back on the screen, the cached clockwise winding is sent unflipped. Framebuffer 0 is the
    // screen's.
    driver->popRenderTarget();
    EXPECT_EQ(gl::callsOf("glFrontFace"), Lines{"glFrontFace(0x0900)"});
    EXPECT_EQ(gl::callsOf("glBindFramebuffer"), Lines{"glBindFramebuffer(0x8D40, 0)"});
}

// glClear honours the write masks, so a closed depth mask or a partial stencil mask would leave
// old values behind. The driver opens both for the clear and then puts them back.
TEST(GLES2RenderStates, ClearingDepthUnderAClosedDepthMaskLeavesItClosed)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    driver->setDepthMask(false);
    driver->setStencilMask(0x0F);
    gl::clearCalls();
    driver->clearBuffers(7);
    // 7 selects all three buffers: 0x4500 is colour 0x4000, stencil 0x0400 and depth 0x0100
    // together. The masks must open before the clear and be restored after it, here to 0 and 15.
    EXPECT_EQ(gl::calls(), (Lines{"glDepthMask(1)", "glStencilMask(255)", "glClear(0x4500)", "glDepthMask(0)",
                                  "glStencilMask(15)"}));
    // The masks were opened in GL alone; the cached value never changed.
    EXPECT_FALSE(driver->getDepthMask());
}

TEST(GLES2RenderStates, APendingScreenClearClearsColourToBlackOnce)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    // Red makes the caller's clear colour differ from the black of the pending clear, so the
    // restoring call can be seen.
    driver->setClearColor(SColor(255, 0, 0, 255));
    driver->setScissorEnable(true);
    // Setting the screen framebuffer leaves a clear pending, which the next clearBuffers carries
    // out even when it is asked for no buffers.
    driver->setFramebufferScreen({0, 0, 320, 480});
    gl::clearCalls();
    driver->clearBuffers(0);
    // The scissor limits glClear, so it is switched off to reach the whole screen. Afterwards the
    // caller's clear colour and scissor test are put back.
    EXPECT_EQ(gl::calls(), (Lines{"glDisable(0x0C11)", "glClearColor(0, 0, 0, 0)", "glClear(0x4000)",
                                  "glClearColor(1, 0, 0, 1)", "glEnable(0x0C11)"}));
    gl::clearCalls();
    // The pending clear has been carried out, so a second call with no buffers sends nothing.
    driver->clearBuffers(0);
    EXPECT_EQ(gl::calls(), Lines{});
}

TEST(GLES2RenderStates, ViewportIsResentWhenOnlyTheOrientationChanges)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    const core::rect<std::int32_t> viewport = driver->getScreenFramebuffer()->getViewport();
    // The rectangle is the current one, so GL hears nothing, yet the batch is still drawn, as the
    // flush count shows.
    driver->setViewportImpl(viewport);
    EXPECT_EQ(gl::count("glViewport"), 0u);
    EXPECT_EQ(driver->Flushes, 1);
    // The rectangle sent is still 0, 0, 320, 480. Comparing rectangles alone would miss the
    // change, so the orientation has to count as well.
    driver->setOrientation(EO_180);
    EXPECT_EQ(gl::callsOf("glViewport"), Lines{"glViewport(0, 0, 320, 480)"});
    // A viewport without width is not sent: the count stays at the one call made for the
    // orientation.
    driver->setViewportImpl({0, 0, 0, 10});
    EXPECT_EQ(gl::count("glViewport"), 1u);
}

// Unlike the setters, applyRenderState never flushes here. It compares the pass's values with the
// cache and sends those that differ.
TEST(GLES2RenderStates, PassStatesSendOnlyWhatDiffersWithoutDrawingTheBatch)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    detail::renderpass::SRenderState blended;
    blended.BlendEnable = 1;
    blended.BlendFactorSrc = EBF_SRC_ALPHA;
    blended.BlendFactorDest = EBF_ONE_MINUS_SRC_ALPHA;
    blended.CullFaceEnable = 1;
    blended.LineWidth = 3.0f;
    driver->applyRenderState(blended);
    EXPECT_EQ(gl::calls(), (Lines{"glEnable(0x0BE2)", "glBlendFunc(0x0302, 0x0303)", "glEnable(0x0B44)",
                                  "glLineWidth(3)"}));
    gl::clearCalls();
    driver->applyRenderState(blended);
    EXPECT_EQ(gl::calls(), Lines{});

    // Turns blending and culling off by its defaults. The blend factors also differ from the
    // cached ones but are not sent, because values under an enable count only while it is on.
    detail::renderpass::SRenderState plain;
    plain.DepthTestEnable = 0;
    // GL ES has no enable for line offset, so no glEnable is expected. The flag still makes the
    // offset values count, and factor 2 goes out with the default units of 1.
    plain.PolygonOffsetLineEnable = 1;
    plain.PolygonOffsetFactor = 2.0f;
    driver->applyRenderState(plain);
    EXPECT_EQ(gl::calls(), (Lines{"glDisable(0x0BE2)", "glDisable(0x0B44)", "glDisable(0x0B71)",
                                  "glPolygonOffset(2, 1)", "glLineWidth(1)"}));
    EXPECT_EQ(driver->Flushes, 0);
}

// What a pass state decides of the driver's cache, as the getters read it:
// the values under an enable only while the pass turns it on.
std::string passFieldsOf(const CCountingDriver& d, const detail::renderpass::SRenderState& state)
{
    // The state is written out as text, so one comparison covers all fields and a failure shows
    // both sides in readable form.
    std::ostringstream out;
    out << "blend " << d.getBlendEnable() << " cull " << d.getCullFaceEnable() << " depth "
        << d.getDepthTestEnable() << " offset " << d.getPolygonOffsetFillEnable() << d.getPolygonOffsetLineEnable()
        << d.getPolygonOffsetPointEnable() << " coverage " << d.getSampleCoverageEnable() << " winding "
        << d.getFrontFace() << " mask " << d.getDepthMask() << " line " << d.getLineWidth() << " point "
        << d.getPointSize() << " modes " << d.getPolygonModeFront() << d.getPolygonModeBack()
        << " alpha to coverage " << d.getSampleAlphaToCoverageEnable();
    // With blending off, applying a pass leaves the factors, equation and colour as some earlier
    // call set them. Including them would report differences that do not matter; the same goes for
    // the other conditions below.
    if (state.BlendEnable != 0)
    {
        E_BLEND_FACTOR source{};
        E_BLEND_FACTOR destination{};
        d.getBlendFunc(source, destination);
        out << " equation " << d.getBlendEquation() << " factors " << source << ' ' << destination << " colour "
            << d.getBlendColor().color;
    }
    if (state.CullFaceEnable != 0)
        out << " side " << d.getCullFace();
    if (state.DepthTestEnable != 0)
        out << " function " << d.getDepthFunc();
    if (state.PolygonOffsetFillEnable != 0)
    {
        float factor = 0;
        float units = 0;
        d.getPolygonOffset(factor, units);
        out << " offset by " << factor << ' ' << units;
    }
    if (state.SampleCoverageEnable != 0)
        out << " coverage " << d.getSampleCoverageValue() << d.getSampleCoverageInvert();
    return out.str();
}

// Applying the state applied last skips the field-by-field comparison; any
// setter run in between must make the next apply send the pass's values
// again, or draws would keep the setter's state under the pass's material.
TEST(GLES2RenderStates, ReapplyingAPassStateUndoesEveryDriverSetterRunSince)
{
    detail::renderpass::SRenderState plain;
    // Where a field takes more than two values, this state uses one that the table's setters do
    // not: an offset of 3 and 4 against their 1 and 2, a line width of 5 against 2. A setter run
    // in between therefore shows up as a difference.
    detail::renderpass::SRenderState enabled;
    enabled.BlendEnable = 1;
    enabled.BlendEquation = EBE_MAX;
    enabled.BlendFactorSrc = EBF_DST_COLOR;
    enabled.BlendFactorDest = EBF_SRC_COLOR;
    enabled.BlendColor = SColor(10, 20, 30, 40);
    enabled.CullFaceEnable = 1;
    enabled.CullFace = EFS_FRONT_AND_BACK;
    enabled.DepthFunc = ECF_GREATER;
    enabled.PolygonOffsetFillEnable = 1;
    enabled.PolygonOffsetFactor = 3.0f;
    enabled.PolygonOffsetUnits = 4.0f;
    enabled.SampleCoverageEnable = 1;
    enabled.SampleCoverageValue = 0.25f;
    enabled.SampleCoverageInvert = 1;
    enabled.FrontFace = EFW_CLOCKWISE;
    enabled.LineWidth = 5.0f;
    enabled.PointSize = 6.0f;
    enabled.PolygonModeFront = EPM_LINE;
    enabled.PolygonModeBack = EPM_POINT;
    enabled.SampleAlphaToCoverageEnable = 1;
    enabled.DepthMask = 0;
    // Setters the table lacks, for states GL ES has no call for.
    std::vector<SSetterCase> cases = setterCases();
    cases.push_back({"point size", nullptr, [](auto& d) { d.setPointSize(9.0f); }, ""});
    cases.push_back({"polygon mode front", nullptr, [](auto& d) { d.setPolygonModeFront(EPM_FILL); }, ""});
    cases.push_back({"polygon mode back", nullptr, [](auto& d) { d.setPolygonModeBack(EPM_LINE); }, ""});
    // The table's setters turn offset fill and blending on, which changes nothing under the
    // enabled state. These two rows turn them off, so that the next apply has something to undo
    // there too.
    cases.push_back({"disable offset fill", nullptr, [](auto& d) { d.setPolygonOffsetFillEnable(false); }, ""});
    cases.push_back({"disable blend", nullptr, [](auto& d) { d.setBlendEnable(false); }, ""});
    // Takes the other way into the cache, by writing a whole record, and then runs an ordinary
    // setter. The dither bit is flipped, so the record differs whatever its value was. Dither is
    // not in passFieldsOf; under the enabled state, the cull change is what shows there.
    cases.push_back({"driver state record", nullptr,
                     [](auto& d)
                     {
                         detail::driver::SRenderState record;
                         d.getRenderState(record);
                         record.Flags ^= 1u << 16; // dither
                         d.setRenderState(record);
                         d.setCullFaceEnable(false);
                     },
                     ""});
    for (const detail::renderpass::SRenderState* state : {&plain, &enabled})
    {
        for (const SSetterCase& c : cases)
        {
            SCOPED_TRACE(std::string(c.Name) + (state == &plain ? " under the plain state" : " under the enabled one"));
            const auto driver = startDriver();
            ASSERT_NE(driver, nullptr);
            // The first apply makes this the state applied last, which is what could let the
            // second apply skip its comparison.
            driver->applyRenderState(*state);
            const std::string applied = passFieldsOf(*driver, *state);
            // Setters of state outside the pass, such as the clear colour, run here too. For them
            // the text must simply stay the same.
            c.SetOther(*driver);
            gl::clearCalls();
            driver->applyRenderState(*state);
            // If a setter failed to cancel the shortcut, the second apply would return early and
            // its value would still be in the text.
            EXPECT_EQ(passFieldsOf(*driver, *state), applied);
            // What GL is told: the pass's own value again.
            if (state == &plain && std::string(c.Name) == "blend")
                EXPECT_EQ(gl::calls(), Lines{"glDisable(0x0BE2)"});
            // The setter left a width of 2, so the pass has to send its 5 again, and nothing else.
            if (state == &enabled && std::string(c.Name) == "line width")
                EXPECT_EQ(gl::calls(), Lines{"glLineWidth(5)"});
        }
    }
}

// A pass state is compared with the one applied last word by word: a
// change confined to any one word of it must still reach the cache.
TEST(GLES2RenderStates, APassStateDifferingInOneFieldIsApplied)
{
    // The three enables are on because blend colour, offset and coverage values are applied and
    // read back only under them. Without these, their rows could not show a change.
    detail::renderpass::SRenderState base;
    base.BlendEnable = 1;
    base.PolygonOffsetFillEnable = 1;
    base.SampleCoverageEnable = 1;
    using State = detail::renderpass::SRenderState;
    const std::pair<const char*, void (*)(State&)> cases[] = {
        {"depth function (packed word)", [](State& s) { s.DepthFunc = ECF_GREATER; }},
        {"blend colour", [](State& s) { s.BlendColor = SColor(1, 2, 3, 4); }},
        {"line width", [](State& s) { s.LineWidth = 2.0f; }},
        {"point size", [](State& s) { s.PointSize = 2.0f; }},
        {"offset factor", [](State& s) { s.PolygonOffsetFactor = 2.0f; }},
        {"offset units", [](State& s) { s.PolygonOffsetUnits = 2.0f; }},
        {"coverage value", [](State& s) { s.SampleCoverageValue = 0.5f; }},
    };
    for (const auto& [name, change] : cases)
    {
        const auto driver = startDriver();
        ASSERT_NE(driver, nullptr);
        // A copy of base with one field altered, so a comparison that overlooked that field would
        // take the two states for equal.
        State changed = base;
        change(changed);
        driver->applyRenderState(base);
        // Read after base has been applied, but with the enables of the changed state, so that
        // both texts list the same fields.
        const std::string before = passFieldsOf(*driver, changed);
        driver->applyRenderState(changed);
        // Equal texts would mean that the second apply was skipped or that the field never reached
        // the cache.
        EXPECT_NE(passFieldsOf(*driver, changed), before) << name;
    }
}

TEST(GLES2RenderStates, DriverStateRecordAppliesChangesOnly)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    detail::driver::SRenderState state;
    // Reading the record and writing it back unchanged must send nothing, which shows that both
    // directions agree on how it is packed.
    driver->getRenderState(state);
    driver->setRenderState(state);
    EXPECT_EQ(gl::calls(), Lines{});

    state.Flags |= 1u << 18; // stencil test
    // The low byte holds the stencil reference. Clearing it alone keeps the rest of the word, so
    // the call below still has function 0x0207 and mask 255 beside the new reference of 9.
    state.StencilValues = (state.StencilValues & ~0xFFu) | 9u;
    state.ClearColor = SColor(0, 0, 255, 255);
    driver->setRenderState(state);
    // Three changed fields give three calls; the rest of the record matches the cache and is left
    // out.
    EXPECT_EQ(gl::calls(),
              (Lines{"glEnable(0x0B90)", "glStencilFunc(0x0207, 9, 255)", "glClearColor(0, 0, 1, 1)"}));
    EXPECT_EQ(driver->getStencilFuncRef(nullptr), 9);
    // Like a pass state, a record is applied without drawing the pending batch.
    EXPECT_EQ(driver->Flushes, 0);
}

TEST(GLES2RenderStates, RestoreSendsTheWholeCacheAgain)
{
    const auto driver = startDriver();
    ASSERT_NE(driver, nullptr);
    // A value other than the default shows that the restore sends what is cached and does not
    // reset GL to start values.
    driver->setBlendFunc(EBF_ONE, EBF_ONE);
    gl::clearCalls();
    driver->restoreRenderState();
    EXPECT_EQ(gl::callsOf("glBlendFunc"), Lines{"glBlendFunc(0x0001, 0x0001)"});
    // The blend equation was never changed, but it is sent all the same: a restore does not
    // compare with the cache, since GL may no longer match it.
    EXPECT_EQ(gl::count("glBlendEquation"), 1u);
    EXPECT_EQ(gl::count("glBindBuffer"), 2u);
    // The stencil function and the viewport are not among the values this call sends.
    EXPECT_EQ(gl::count("glStencilFunc"), 0u);
    EXPECT_EQ(gl::count("glViewport"), 0u);
}

} // namespace
} // namespace travik::video::test
