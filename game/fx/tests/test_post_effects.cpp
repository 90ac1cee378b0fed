// The post-effect set on Mesa with the effects of posteffects.py (no lens
// database, so kind 6 has no slot): effect switching, the quads' geometry,
// the dynamic ratio, the ferovin and crash blur ramps, the radial blur of a
// known picture against numpy, and a frame with the chain off.
#include "game/fx/PostEffects.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/core/Timer.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "game/base/GameClock.h"
#include "game/fx/tests/FxMesaFixture.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace
{

using travik::video::CMaterial;

std::uint64_t g_fakeMicros = 0;
std::uint64_t fakeMicros() { return g_fakeMicros; }
std::uint32_t g_fakeMillis = 0;
bool g_inRace = true;
bool raceState() { return g_inRace; }

// The flags and values the track scene owns, as a race starts.
void resetRaceGlobals()
{
    k_isFerovinModeActive = false;
    k_FerovinState = 0;
    k_FerovinModeTimeToFinish = 0;
    k_isBlurImpactModeActive = false;
    k_BlurImpactState = 0;
    k_BlurRadialValue = 0.0f;
    BlurImpact_centerX = 0.50731f;
    BlurImpact_centerY = 0.33222f;
    k_BlurImpactValue = 0.02f;
}

class PostEffectsOnMesa : public FxMesaTest
{
protected:
    void SetUp() override
    {
        FxMesaTest::SetUp();
        resetRaceGlobals();
        g_inRace = true;
        PostEffects::s_isRaceState = raceState;
        travik::os::Timer::setClock(fakeMicros);
        GameClock::SetSource([] { return g_fakeMillis; });
        DeviceConfig::s_renderTargetScreenRatio = 0.9f;
        m_savedDynamic = DeviceConfig::s_useDynamicScreenRatio;
        m_effects = std::make_unique<PostEffects>(m_scene.get());
    }

    void TearDown() override
    {
        m_effects.reset();
        m_sceneMaterial = nullptr;
        m_sceneStreams = nullptr;
        m_sceneBuffer = nullptr;
        PostEffects::s_isRaceState = nullptr;
        travik::os::Timer::setClock(nullptr);
        GameClock::SetSource({});
        DeviceConfig::s_useDynamicScreenRatio = m_savedDynamic;
        resetRaceGlobals();
        FxMesaTest::TearDown();
    }

    // A clip-space quad over the current viewport showing the picture's
    // texels 0..921 x 0..540 through the copy effect.
    void drawScene()
    {
        using namespace travik::video;
        if (m_sceneMaterial == nullptr)
        {
            const travik::collada::CColladaDatabase database("PostEffect.bdae");
            m_sceneMaterial = CMaterial::allocate(database.constructEffect(m_driver.get(), "Null"), nullptr, 0);
            boost::intrusive_ptr<ITexture> picture;
            {
                const SScopedDriverOption noMipMaps(m_driver.get(), EVDO_GENERATE_MIPMAPS, false);
                picture = m_driver->getTextureManager()->getTexture("picture.png");
            }
            ASSERT_NE(picture, nullptr);
            picture->setMinFilter(ETFT_LINEAR);
            picture->setMagFilter(ETFT_LINEAR);
            m_sceneMaterial->setParameter(m_sceneMaterial->getMaterialRenderer()->getParameterID("texture0"), 0u,
                                          picture);
            const float u = 921.0f / 1024.0f, v = 540.0f / 1024.0f;
            const float quad[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, u, 0}, {-1, 1, 0, 0, v}, {1, 1, 0, u, v}};
            std::memcpy(m_sceneVertices, quad, sizeof quad);
            m_sceneBuffer = m_driver->createBuffer(EBT_VERTEX, EBU_CLIENT_ONLY, sizeof m_sceneVertices,
                                                   m_sceneVertices, false);
            const SVertexStreamData records[] = {{m_sceneBuffer, 0, EVAVT_FLOAT, 3, 20},
                                                 {m_sceneBuffer, 12, EVAVT_FLOAT, 2, 20}};
            const std::uint32_t mask = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0);
            m_sceneStreams = CVertexStreams::allocate(mask);
            m_sceneStreams->setupStreams(records, mask, false);
            m_sceneStreams->updateHomogeneityInternal(true);
            m_sceneStreams->VertexCount = 4;
        }
        const travik::core::CMatrix4<float> identity;
        m_driver->setTransform(ETS_WORLD, identity);
        m_driver->setTransform(ETS_VIEW, identity);
        m_driver->setTransform(ETS_PROJECTION, identity);
        m_driver->setMaterial(m_sceneMaterial, 0, nullptr);
        CPrimitiveStream strip;
        strip.IndexCount = 4;
        strip.VertexEnd = 4;
        strip.IndexType = static_cast<E_INDEX_TYPE>(255);
        strip.PrimitiveType = EPT_TRIANGLE_STRIP;
        m_driver->draw(*m_sceneStreams, strip, nullptr, nullptr);
    }

    void frame(bool chain)
    {
        m_driver->beginScene();
        m_driver->setClearColor(travik::video::SColor(10, 20, 30, 255));
        m_driver->clearBuffers(3);
        if (chain)
            m_effects->PreDraw();
        drawScene();
        if (chain)
            m_effects->PostDraw();
        m_driver->endScene();
        glFinish();
    }

    static std::vector<std::uint8_t> readScreen(int width, int height)
    {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }

    void writeRaw(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::unique_ptr<PostEffects> m_effects;
    boost::intrusive_ptr<CMaterial> m_sceneMaterial;
    boost::intrusive_ptr<travik::video::IBuffer> m_sceneBuffer;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_sceneStreams;
    float m_sceneVertices[4][5] = {};
    bool m_savedDynamic = false;
};

TEST(PostEffectHelpers, RoundUpToNearestPowerOfTwo)
{
    const std::uint32_t cases[][2] = {{600, 1024}, {1024, 1024}, {1025, 2048}, {1, 1}, {0, 0}, {3, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(roundUpToNearestPOW2(c[0]), c[1]) << c[0];
}

TEST_F(PostEffectsOnMesa, BuildsTheCopyAndBlurSlotsAndLeavesAMissingLensEmpty)
{
    EXPECT_EQ(m_effects->GetCurrentEffect(), PostEffects::EPE_NULL);
    EXPECT_NE(m_effects->GetEffectParam(0), nullptr);
    EXPECT_NE(m_effects->GetEffectParam(8), nullptr);
    // No "LensAnimation.bdae": the slot stays empty instead of holding an
    // effect without a material.
    EXPECT_EQ(m_effects->GetEffectParam(6), nullptr);
    EXPECT_EQ(PostEffects::k_screenSize[0], 1024);
    EXPECT_EQ(PostEffects::k_screenSize[1], 600);
    ASSERT_NE(m_effects->GetColorTexture(), nullptr);
    EXPECT_EQ(m_driver->getTextureManager()->findTexture("MRTColorTarget"), m_effects->GetColorTexture());
}

// Each row: the call, its kind, the kind before, the kind after.
TEST_F(PostEffectsOnMesa, EffectSwitching)
{
    struct Row
    {
        bool set;
        std::int32_t kind, before, after;
    } const rows[] = {
        {false, -1, 8, 0},  // ActivateEffect(-1) returns to the plain copy
        {true, -1, 0, -1},  // SetEffect(-1) stops the redirection
        {false, 18, 8, 0},  // above the table: deactivate
        {true, 18, 8, 0},   {true, -2, 8, 0}, {false, 8, 0, 8},
        {true, 8, -1, 8},   {true, 0, 8, 0},
        {false, 6, 8, 0},   // an empty slot acts as a deactivation
    };
    for (const Row& row : rows)
    {
        m_effects->SetEffect(static_cast<PostEffects::EPostEffects>(row.before));
        ASSERT_EQ(m_effects->GetCurrentEffect(), row.before);
        const auto kind = static_cast<PostEffects::EPostEffects>(row.kind);
        if (row.set)
            m_effects->SetEffect(kind);
        else
            m_effects->ActivateEffect(kind);
        EXPECT_EQ(m_effects->GetCurrentEffect(), row.after) << (row.set ? "Set " : "Activate ") << row.kind;
    }
    EXPECT_EQ(m_effects->GetActiveEffectParam(), m_effects->GetEffectParam(0));
    m_effects->SetEffect(PostEffects::EPE_NONE);
    EXPECT_EQ(m_effects->GetActiveEffectParam(), nullptr);

    // The crash blur keeps kind 8 until its ramp ends it.
    m_effects->ActivateEffect(PostEffects::EPE_RADIAL_BLUR);
    k_isBlurImpactModeActive = true;
    m_effects->DesactivateEffect();
    EXPECT_EQ(m_effects->GetCurrentEffect(), 8);
}

TEST_F(PostEffectsOnMesa, OutsideTheRaceNothingIsRedirected)
{
    g_inRace = false;
    m_effects->SetEffect(PostEffects::EPE_NULL);
    m_effects->PreDraw();
    EXPECT_EQ(m_effects->GetCurrentEffect(), PostEffects::EPE_NONE);
    EXPECT_EQ(m_driver->getRenderTargetCount(), 1u);
    m_effects->PostDraw();
    EXPECT_EQ(m_driver->getRenderTargetCount(), 1u);
}

TEST_F(PostEffectsOnMesa, ScreenQuadAndChainQuadsAtRatioNineTenths)
{
    const float* screen = m_effects->GetQuadVertices(8);
    ASSERT_NE(screen, nullptr);
    // (R, B), (R, T), (L, B), (L, T).
    const float expected[4][5] = {{1024, 600, 0, 921.5f / 1024, 540.5f / 1024},
                                  {1024, 0, 0, 921.5f / 1024, 0.5f / 1024},
                                  {0, 600, 0, 0.5f / 1024, 540.5f / 1024},
                                  {0, 0, 0, 0.5f / 1024, 0.5f / 1024}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_FLOAT_EQ(screen[i * 5 + j], expected[i][j]) << i << "," << j;
    EXPECT_EQ(m_effects->GetSourceRect(), travik::core::rect<std::int32_t>(0, 0, 921, 540));

    const int widths[8] = {512, 256, 128, 64, 32, 16, 8, 4};
    const int rows[8][2] = {{0, 300}, {300, 450}, {450, 525}, {525, 562}, {562, 580}, {580, 589}, {589, 593}, {593, 595}};
    for (int i = 0; i < 8; ++i)
    {
        const float* quad = m_effects->GetQuadVertices(static_cast<std::uint32_t>(i));
        ASSERT_NE(quad, nullptr);
        EXPECT_FLOAT_EQ(quad[0], static_cast<float>(widths[i])) << i;  // right
        EXPECT_FLOAT_EQ(quad[1], static_cast<float>(rows[i][1])) << i; // bottom
        EXPECT_FLOAT_EQ(quad[15], 0.0f) << i;                           // left
        EXPECT_FLOAT_EQ(quad[16], static_cast<float>(rows[i][0])) << i; // top
        EXPECT_FLOAT_EQ(quad[2], 1.0f / static_cast<float>(i + 1)) << i;
        // Source: the previous quad's rectangle, inset by half a texel.
        const float sw = i == 0 ? 2048.0f : 1024.0f;
        const float right = i == 0 ? 1280.0f : static_cast<float>(widths[i - 1]);
        const float top = i == 0 ? 0.0f : static_cast<float>(rows[i - 1][0]);
        const float bottom = i == 0 ? 800.0f : static_cast<float>(rows[i - 1][1]);
        EXPECT_FLOAT_EQ(quad[3], (right - 0.5f) / sw) << i;
        EXPECT_FLOAT_EQ(quad[4], (bottom - 0.5f) / 1024.0f) << i;
        EXPECT_FLOAT_EQ(quad[18], 0.5f / sw) << i;
        EXPECT_FLOAT_EQ(quad[19], (top + 0.5f) / 1024.0f) << i;
    }
    EXPECT_EQ(PostEffects::m_textureSize[0], 1024);
    EXPECT_EQ(PostEffects::m_textureSize[1], 1024);
}

TEST_F(PostEffectsOnMesa, DynamicRatioFollowsTheFrameTime)
{
    DeviceConfig::s_useDynamicScreenRatio = true;
    struct Row
    {
        std::uint64_t elapsed;
        float ratio;
    } const rows[] = {{16665, 1.0f}, {16667, 16666.0f / 16667.0f}, {33332, 0.75f}, {40000, 0.75f}, {1000, 1.0f}};
    g_fakeMicros = 1'000'000;
    m_effects->PreDraw();
    m_effects->PostDraw();
    for (const Row& row : rows)
    {
        g_fakeMicros += row.elapsed;
        m_effects->PreDraw();
        EXPECT_FLOAT_EQ(m_effects->GetScreenRatio(), row.ratio) << row.elapsed;
        m_effects->PostDraw();
    }
    // At 0.75 the viewport is 768 x 450.
    g_fakeMicros += 33332;
    m_effects->PreDraw();
    EXPECT_EQ(m_effects->GetViewportRect(), travik::core::rect<std::int32_t>(0, 0, 768, 450));
    m_effects->PostDraw();
}

TEST_F(PostEffectsOnMesa, CrashBlurRampsDownAndReturnsToTheCopy)
{
    m_effects->ActivateEffect(PostEffects::EPE_RADIAL_BLUR);
    k_isBlurImpactModeActive = true;
    k_BlurImpactState = 0;
    int frames = 0;
    float previous = k_BlurImpactValue;
    while (k_isBlurImpactModeActive && frames < 100)
    {
        m_effects->PreDraw();
        m_effects->PostDraw();
        ++frames;
        if (k_isBlurImpactModeActive)
        {
            EXPECT_LT(k_BlurImpactValue, previous);
            previous = k_BlurImpactValue;
        }
    }
    // 0.02 falls by 0.0008 through the floors 0.013333333, 0.0066666664
    // and 0 (9 + 8 + 9 frames in float), and the next frame ends it.
    EXPECT_EQ(frames, 27);
    EXPECT_EQ(k_BlurImpactState, -1);
    EXPECT_FLOAT_EQ(k_BlurImpactValue, 0.02f);
    EXPECT_FLOAT_EQ(k_BlurRadialValue, 0.0001f);
    EXPECT_EQ(m_effects->GetCurrentEffect(), PostEffects::EPE_NULL);
}

TEST_F(PostEffectsOnMesa, FerovinBlurRisesThenFadesOverOneSecond)
{
    m_effects->ActivateEffect(PostEffects::EPE_RADIAL_BLUR);
    k_isFerovinModeActive = true;
    k_FerovinState = 2;
    k_BlurRadialValue = 0.0001f;
    for (int i = 0; i < 400; ++i)
        m_effects->PostDraw();
    EXPECT_GE(k_BlurRadialValue, 0.035f);
    EXPECT_LT(k_BlurRadialValue, 0.035f + 0.00012f);

    // Switched off at 10000 ms; each row is a clock reading and the blur.
    k_FerovinModeTimeToFinish = 10000;
    k_FerovinState = 1;
    g_fakeMillis = 10000;
    m_effects->PostDraw();
    EXPECT_FLOAT_EQ(k_BlurRadialValue, 0.025f);
    EXPECT_EQ(k_FerovinState, 3);
    g_fakeMillis = 10500;
    m_effects->PostDraw();
    EXPECT_FLOAT_EQ(k_BlurRadialValue, 0.0125f);
    EXPECT_TRUE(k_isFerovinModeActive);
    EXPECT_EQ(m_effects->GetCurrentEffect(), 8);

    for (std::uint32_t late : {11001u, 9999u})
    {
        m_effects->ActivateEffect(PostEffects::EPE_RADIAL_BLUR);
        k_isFerovinModeActive = true;
        k_FerovinState = 3;
        k_BlurRadialValue = 0.02f;
        g_fakeMillis = late;
        m_effects->PostDraw();
        EXPECT_FALSE(k_isFerovinModeActive) << late;
        EXPECT_EQ(k_BlurRadialValue, 0.0f) << late;
        EXPECT_EQ(k_FerovinState, 0) << late;
        EXPECT_EQ(m_effects->GetCurrentEffect(), PostEffects::EPE_NULL) << late;
    }
}

// The blur's scale and centre reach the material: ferovin mode takes the
// fixed centre and k_BlurRadialValue, a crash the impact values.
TEST_F(PostEffectsOnMesa, RadialBlurWritesItsCentreAndScale)
{
    auto* blur = static_cast<EffectParamRadialBlur*>(m_effects->GetEffectParam(8));
    ASSERT_NE(blur, nullptr);
    const auto& material = blur->GetMaterial();
    const auto read = [&](const char* name) {
        float value = -1.0f;
        material->getParameter(material->getMaterialRenderer()->getParameterID(name), 0u, value);
        return value;
    };
    k_BlurRadialValue = 0.03f;
    blur->Apply();
    EXPECT_FLOAT_EQ(read("center_x"), 0.50731f);
    EXPECT_FLOAT_EQ(read("center_y"), 0.33222f);
    EXPECT_FLOAT_EQ(read("scale"), 0.03f);
    k_isBlurImpactModeActive = true;
    BlurImpact_centerX = 0.25f;
    BlurImpact_centerY = 0.75f;
    k_BlurImpactValue = 0.02f;
    blur->Apply();
    EXPECT_FLOAT_EQ(read("center_x"), 0.25f);
    EXPECT_FLOAT_EQ(read("center_y"), 0.75f);
    EXPECT_FLOAT_EQ(read("scale"), 0.02f);
}

TEST_F(PostEffectsOnMesa, BlurOfAKnownPictureMatchesNumpy)
{
    const std::string script =
        "/usr/bin/python3 '" + travik::test::sourceDir() + "/game/fx/tests/gl/radial_blur_reference.py' ";
    ASSERT_EQ(std::system((script + "picture '" + m_root.string() + "'").c_str()), 0);
    m_effects->ActivateEffect(PostEffects::EPE_RADIAL_BLUR);
    k_BlurRadialValue = 0.03f;
    // The first redirected frame clears the colour texture once.
    frame(true);
    frame(true);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> screen = readScreen(ScreenWidth, ScreenHeight);
    m_driver->pushRenderTarget(m_driver->createRenderTarget(m_effects->GetColorTexture(), 0));
    const std::vector<std::uint8_t> target = readScreen(1024, 1024);
    m_driver->popRenderTarget();
    writeRaw("screen.raw", screen);
    writeRaw("target.raw", target);
    const std::string compare = script + "compare '" + m_root.string() + "' 0.50731 0.33222 0.03 8";
    EXPECT_EQ(std::system(compare.c_str()), 0) << compare;
    // For a person to look at: top row first.
    std::vector<std::uint8_t> topFirst(screen.size());
    const std::size_t row = static_cast<std::size_t>(ScreenWidth) * 4;
    for (int y = 0; y < ScreenHeight; ++y)
        std::memcpy(&topFirst[static_cast<std::size_t>(y) * row],
                    &screen[static_cast<std::size_t>(ScreenHeight - 1 - y) * row], row);
    travik::test::writeRgbaPng((std::filesystem::temp_directory_path() / "nitrolane_radial_blur.png").c_str(),
                               topFirst, ScreenWidth, ScreenHeight);
}

// With the chain switched off the frame is the one drawn without it, and a
// redirected frame gives the driver back as it found it.
TEST_F(PostEffectsOnMesa, ChainOffEqualsNoChainAndTheDriverIsRestored)
{
    const std::string script =
        "/usr/bin/python3 '" + travik::test::sourceDir() + "/game/fx/tests/gl/radial_blur_reference.py' ";
    ASSERT_EQ(std::system((script + "picture '" + m_root.string() + "'").c_str()), 0);
    frame(false);
    const std::vector<std::uint8_t> plain = readScreen(ScreenWidth, ScreenHeight);
    m_effects->SetEffect(PostEffects::EPE_NONE);
    frame(true);
    EXPECT_EQ(readScreen(ScreenWidth, ScreenHeight), plain);

    m_effects->SetEffect(PostEffects::EPE_NULL);
    travik::core::CMatrix4<float> world;
    world.setTranslation({1.0f, 2.0f, 3.0f});
    m_driver->setTransform(travik::video::ETS_WORLD, world);
    const auto viewport = m_driver->getCurrentRenderTarget()->getViewport();
    m_effects->PreDraw();
    EXPECT_EQ(m_driver->getRenderTargetCount(), 2u);
    EXPECT_EQ(m_driver->getCurrentRenderTarget()->getViewport(), travik::core::rect<std::int32_t>(0, 0, 921, 540));
    m_effects->PostDraw();
    EXPECT_EQ(m_driver->getRenderTargetCount(), 1u);
    EXPECT_EQ(m_driver->getCurrentRenderTarget(), m_driver->getScreenFramebuffer());
    EXPECT_EQ(m_driver->getCurrentRenderTarget()->getViewport(), viewport);
    EXPECT_EQ(m_driver->getTransform(travik::video::ETS_WORLD), world);

    // A frame drawn after the chain lands on the screen as before.
    frame(false);
    EXPECT_EQ(readScreen(ScreenWidth, ScreenHeight), plain);
}

} // namespace

namespace
{

// After a lost context the set makes a new colour texture, registers it
// under the same name, gives it to its effects and draws through it.
TEST_F(PostEffectsOnMesa, ReloadReplacesTheColourTarget)
{
    EXPECT_EQ(m_effects->GetColorTexture()->getMinFilter(), travik::video::ETFT_LINEAR);
    m_effects->Reload();
    const boost::intrusive_ptr<travik::video::ITexture>& fresh = m_effects->GetColorTexture();
    ASSERT_NE(fresh, nullptr);
    // The new texture is made with the Nearest minifying filter.
    EXPECT_EQ(fresh->getMinFilter(), travik::video::ETFT_NEAREST);
    EXPECT_EQ(m_driver->getTextureManager()->findTexture("MRTColorTarget"), fresh);
    for (std::int32_t kind : {0, 8})
    {
        const auto& material = m_effects->GetEffectParam(kind)->GetMaterial();
        boost::intrusive_ptr<travik::video::ITexture> bound;
        material->getParameter(material->getMaterialRenderer()->getParameterID("texture0"), 0u, bound);
        EXPECT_EQ(bound, fresh) << kind;
    }
    m_effects->PreDraw();
    EXPECT_EQ(m_driver->getRenderTargetCount(), 2u);
    m_effects->PostDraw();
    EXPECT_EQ(m_driver->getRenderTargetCount(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace

namespace
{

// With "LensAnimation.bdae" (a 500 ms clip) kind 6 plays the lens once,
// then hands over to the rising radial blur; activating it again rewinds,
// re-activating the current kind does not.
TEST_F(PostEffectsOnMesa, LensPlaysOnceThenTheBlurRises)
{
    const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bdaegen/posteffects.py' '" +
                             m_root.string() + "' --lens";
    ASSERT_EQ(std::system(make.c_str()), 0);
    m_effects.reset();
    m_effects = std::make_unique<PostEffects>(m_scene.get());
    ASSERT_NE(m_effects->GetEffectParam(6), nullptr);
    ASSERT_NE(m_effects->GetLensScene(), nullptr);

    k_isFerovinModeActive = true;
    k_FerovinState = 0;
    g_fakeMicros = 5'000'000;
    m_effects->ActivateEffect(PostEffects::EPE_LENS);
    int frames = 0;
    while (m_effects->GetCurrentEffect() == PostEffects::EPE_LENS && frames < 100)
    {
        m_effects->PreDraw();
        m_effects->PostDraw();
        g_fakeMicros += 50'000;
        ++frames;
        if (frames == 3)
        {
            // Activating the current kind again does not rewind.
            m_effects->ActivateEffect(PostEffects::EPE_LENS);
        }
    }
    // The first frame starts the clock, ten more of 50 ms reach the clip's
    // end at 500 ms, and the next PreDraw sees it: a rewind at frame 3
    // would take two frames more.
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(m_effects->GetCurrentEffect(), PostEffects::EPE_RADIAL_BLUR);
    EXPECT_EQ(k_FerovinState, 2);
    // The handover set 0.0001 and the same frame's PostDraw added a step.
    EXPECT_FLOAT_EQ(k_BlurRadialValue, 0.0001f + 0.00012f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Kind 6 again plays the whole clip again.
    m_effects->ActivateEffect(PostEffects::EPE_LENS);
    int again = 0;
    while (m_effects->GetCurrentEffect() == PostEffects::EPE_LENS && again < 100)
    {
        m_effects->PreDraw();
        m_effects->PostDraw();
        g_fakeMicros += 50'000;
        ++again;
    }
    EXPECT_EQ(again, 12);
}

} // namespace
