// The texture file chosen for a texture a database names, by the game's
// rules, and the sampling every returned texture gets.
#include "game/base/CustomResFactory.h"

#include "engine/core/InitializationSteps.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/textures/ITexture.h"
#include "game/app/Application.h"
#include "game/base/LoadingRefresh.h"
#include "game/base/DeviceConfig.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

using travik::video::ITexture;

// Logs every try and finds only the file names it is given.
class LoggingResFactory : public CustomResFactory
{
public:
    // Notes both names before deciding, so a miss is logged as well as a hit. Only the file name
    // decides a hit; the registry name is recorded for comparison and nothing else.
    boost::intrusive_ptr<ITexture> tryTexture(const travik::core::stringc&, travik::io::IReadFile*,
                                              travik::video::CTextureManager*, const std::string& fileName,
                                              const std::string& registryName) override
    {
        tries.emplace_back(fileName, registryName);
        if (existing.count(fileName) == 0)
        {
            return nullptr;
        }
        // The size is arbitrary, but HasMipmaps matters: the minification filter a texture ends up
        // with depends on it.
        travik::video::STextureDesc desc;
        desc.Width = 4;
        desc.Height = 4;
        desc.HasMipmaps = mipmaps;
        return new travik::video::test::CRecordingTexture(fileName.c_str(), driver, desc);
    }

    // File name first, registry name second, in the order tried. Nothing in this class empties the
    // list, so a test clears it before the look-up it wants to measure.
    std::vector<std::pair<std::string, std::string>> tries;
    // Empty by default, which makes each try miss and lets a look-up run through its whole
    // candidate list.
    std::set<std::string> existing;
    // Borrowed from the fixture, which sets it in SetUp; it has to be valid whenever a try can
    // hit, since the new texture is built on it.
    travik::video::IVideoDriver* driver = nullptr;
    bool mipmaps = true;
};

// A texture whose pending sampling bits a test can clear.
class ClearableTexture : public travik::video::test::CRecordingTexture
{
public:
    using CRecordingTexture::CRecordingTexture;
    void clearSampling() { clearDirtyFlags(travik::video::ETDF_SAMPLING); }
};

using Tries = std::vector<std::pair<std::string, std::string>>;

// Gives each test a fresh driver and factory. The look-up settings are statics that outlive the
// fixture object, so they are put back by hand afterwards.
class TextureLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        driver = std::make_unique<travik::video::test::CCountingDriver>();
        factory.driver = driver.get();
    }
    void TearDown() override
    {
        // Without these resets, a test that switches a setting would change the candidates seen by
        // the tests run after it. The driver is then destroyed while the engine is still
        // initialised, before travik::exit().
        Application::m_TextureHashnameUpper = true;
        Application::m_CheckForMipmap = false;
        DeviceConfig::s_isLowResPlatform = false;
        driver.reset();
        travik::exit();
    }

    // Returns the candidates of this one look-up as a copy. The texture itself is dropped, so this
    // suits tests that leave the existing set empty and care only about names and order.
    Tries lookup(const char* name)
    {
        factory.tries.clear();
        factory.getTexture(name, "data", nullptr, nullptr);
        return factory.tries;
    }

    std::unique_ptr<travik::video::test::CCountingDriver> driver;
    LoggingResFactory factory;
};

TEST_F(TextureLookupTest, CandidatesFollowTheDeviceAndTheSettings)
{
    // Each row holds the settings, the name asked for and the full list expected, with order
    // included. An empty list means the name is refused before a single try is made.
    const struct
    {
        // The upper flag changes only the registry name: "car_a.tga" is still opened as given but
        // registered as "CAR_A.TGA".
        bool upper, mipmap, lowRes, lowDetail;
        const char* name;
        Tries tries;
    } cases[] = {
        {true, false, false, false, "car_a.tga", {{"car_a.tga", "CAR_A.TGA"}}},
        // Only the first "pvrtc4" halves; the file name stays as given.
        {true, true, true, false, "t_pvrtc4_PVRTC4.tga",
         {{"lowRes_t_pvrtc2_PVRTC4.tga", "LOWRES_T_PVRTC2_PVRTC4.TGA"}, {"t_pvrtc4_PVRTC4.tga", "T_PVRTC2_PVRTC4.TGA"}}},
        {false, false, true, false, "a_PVRTC4_PVRTC4.tga", {{"a_PVRTC4_PVRTC4.tga", "a_PVRTC2_PVRTC4.tga"}}},
        // The marker and the character after it go.
        {true, true, false, false, "roadNOMIPMAP_.tga", {{"road.tga", "ROAD.TGA"}, {"roadNOMIPMAP_.tga", "ROADNOMIPMAP_.TGA"}}},
        // At position 0 "NOMIPMAP" is no marker, unless "nomipmap" follows.
        {true, true, false, false, "NOMIPMAP_road.tga", {{"NOMIPMAP_road.tga", "NOMIPMAP_ROAD.TGA"}}},
        {true, true, false, false, "NOMIPMAP_anomipmap_b.tga",
         {{"NOMIPMAP_ab.tga", "NOMIPMAP_AB.TGA"}, {"NOMIPMAP_anomipmap_b.tga", "NOMIPMAP_ANOMIPMAP_B.TGA"}}},
        {true, true, true, false, "aNOMIPMAP_b.tga",
         {{"lowRes_aNOMIPMAP_b.tga", "LOWRES_ANOMIPMAP_B.TGA"}, {"lowRes_ab.tga", "LOWRES_AB.TGA"},
          {"ab.tga", "AB.TGA"}, {"aNOMIPMAP_b.tga", "ANOMIPMAP_B.TGA"}}},
        // Mipmap check off: no lowRes_ tries.
        {true, false, true, false, "aNOMIPMAP_b.tga", {{"aNOMIPMAP_b.tga", "ANOMIPMAP_B.TGA"}}},
        // Upper case hides the car rules.
        {true, false, false, true, "Car_Body.tga", {{"Car_Body.tga", "CAR_BODY.TGA"}}},
        {false, false, false, true, "Car_Body.tga", {{"Car_Body_low.tga", "Car_Body_low.tga"}}},
        {false, false, false, true, "_Body.tga", {{"_Body.tga", "_Body.tga"}}},
        {false, false, false, false, "Car_Body.tga", {{"Car_Body.tga", "Car_Body.tga"}}},
        {false, false, false, false, "Car_Body_Reflection.PVRTC4.tga",
         {{"Car_Body_Reflection._Fixed.PVRTC4.tga", "Car_Body_Reflection._Fixed.PVRTC4.tga"}}},
        {true, false, false, false, "Car_Body_Reflection.PVRTC4.tga",
         {{"Car_Body_Reflection.PVRTC4.tga", "CAR_BODY_REFLECTION.PVRTC4.TGA"}}},
        // Names that would leave the database's folder are never opened.
        {true, false, false, false, "../secret.tga", {}},
        {true, false, false, false, "a/../../b.tga", {}},
        {true, false, false, false, "/etc/x.tga", {}},
        {true, false, false, false, "C:x.tga", {}},
        {true, false, false, false, "sub/ok..tga", {{"sub/ok..tga", "SUB/OK..TGA"}}},
    };
    for (const auto& c : cases)
    {
        // All four settings are written for each row, so no row depends on the one before it.
        Application::m_TextureHashnameUpper = c.upper;
        Application::m_CheckForMipmap = c.mipmap;
        DeviceConfig::s_isLowResPlatform = c.lowRes;
        factory.m_lowDetailCar = c.lowDetail;
        EXPECT_EQ(lookup(c.name), c.tries) << c.name << " upper " << c.upper << " mipmap " << c.mipmap
                                           << " lowRes " << c.lowRes << " lowDetail " << c.lowDetail;
    }
}

TEST_F(TextureLookupTest, TheFirstFoundCandidateEndsTheLookupAndGetsTheSampling)
{
    Application::m_CheckForMipmap = true;
    DeviceConfig::s_isLowResPlatform = true;
    // The candidates for this name are lowRes_aNOMIPMAP_b.tga, lowRes_ab.tga, ab.tga and
    // aNOMIPMAP_b.tga. Only the second exists, so exactly two tries show that the search stopped
    // at the hit.
    factory.existing = {"lowRes_ab.tga"};
    factory.tries.clear();
    boost::intrusive_ptr<ITexture> texture = factory.getTexture("aNOMIPMAP_b.tga", "data", nullptr, nullptr);
    ASSERT_TRUE(texture);
    EXPECT_EQ(factory.tries.size(), 2u);
    EXPECT_EQ(texture->getLODBias(), -2.0f);
    EXPECT_EQ(texture->getMagFilter(), travik::video::ETFT_LINEAR);
    // Linear filtering between levels is expected because the factory's textures have mipmaps by
    // default.
    EXPECT_EQ(texture->getMinFilter(), travik::video::ETFT_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(texture->getAnisotropy(), 4.0f);

    // Every look-up refreshes the loading screen first.
    static int refreshes = 0;
    // The refresh function is shared state, so the earlier one is kept and put back before the
    // check that follows.
    const LoadingRefresh::Function saved = LoadingRefresh::Get();
    LoadingRefresh::Set([] { ++refreshes; });
    factory.getTexture("x.tga", "data", nullptr, nullptr);
    // A refused name still counts as a look-up, which is why two calls must give two refreshes.
    factory.getTexture("../refused.tga", "data", nullptr, nullptr);
    LoadingRefresh::Set(saved);
    EXPECT_EQ(refreshes, 2);

    // A low-detail body without its "_low.tga" file gives nothing at all.
    Application::m_TextureHashnameUpper = false;
    // Upper case has to be off for the car rules to apply. The full-detail file does exist here,
    // so a null result proves that it is not used as a fallback.
    factory.m_lowDetailCar = true;
    factory.existing = {"Car_Body.tga"};
    EXPECT_FALSE(factory.getTexture("Car_Body.tga", "data", nullptr, nullptr));
}

TEST_F(TextureLookupTest, SamplingMarksOnlyWhatChanges)
{
    travik::video::STextureDesc desc;
    desc.Width = 4;
    desc.Height = 4;
    desc.HasMipmaps = true;
    boost::intrusive_ptr<ClearableTexture> texture = new ClearableTexture("t", driver.get(), desc);
    // Moves the magnification filter away from linear so that setup_tex has something to change.
    // Clearing the bits afterwards leaves only those that setup_tex raises itself.
    texture->setMagFilter(travik::video::ETFT_NEAREST);
    texture->clearSampling();
    setup_tex(texture);
    // Comparing for equality within the sampling mask checks both ways: these four bits must be
    // raised, and no other sampling bit may be.
    const std::uint16_t all = travik::video::ETDF_LOD_BIAS | travik::video::ETDF_MAG_FILTER |
                              travik::video::ETDF_MIN_FILTER | travik::video::ETDF_ANISOTROPY;
    EXPECT_EQ(texture->getDirtyFlags() & travik::video::ETDF_SAMPLING, all);
    // Already set: no bit.
    texture->clearSampling();
    setup_tex(texture);
    EXPECT_EQ(texture->getDirtyFlags() & travik::video::ETDF_SAMPLING, 0);

    // One level keeps its minification filter.
    desc.HasMipmaps = false;
    boost::intrusive_ptr<ClearableTexture> flat = new ClearableTexture("f", driver.get(), desc);
    // Read from the texture instead of written as a constant, so the check holds whatever filter a
    // new texture starts with.
    const auto before = flat->getMinFilter();
    flat->clearSampling();
    setup_tex(flat);
    EXPECT_EQ(flat->getMinFilter(), before);
    EXPECT_EQ(flat->getDirtyFlags() & travik::video::ETDF_MIN_FILTER, 0);
    // A null texture must be accepted; there is nothing to compare, so returning normally is the
    // whole check.
    setup_tex(nullptr);
}

} // namespace
