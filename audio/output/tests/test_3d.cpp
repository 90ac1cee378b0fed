// 3D factors of a mono source against values worked out by hand.
#include "audio/output/DriverQSA.h"
#include "audio/testing/FakePcm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace melto
{
namespace
{

// Holds a driver without an output thread and one mono source, so nothing mixes unless a test
// calls FillBuffer. Tests change the listener or general members and then call publish for the
// source to see them.
class Source3DTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::FakePcm::reset();
        driver = std::make_unique<DriverQSA>(test::FakePcm::api(), false);
        TrackParams track{1, 32000, 16, 0};
        // The driver owns the source and deletes it in its destructor. The downcast gives access
        // to the factor getters, which the plain source interface lacks.
        source = static_cast<DriverCallbackSourceInterface*>(driver->CreateDriverSource(&track, nullptr, 0));
        ASSERT_NE(source, nullptr);
        // The published state is static and outlives each test, so every test has to start by
        // overwriting it.
        publish();
    }

    void publish() { DriverCallbackSourceInterface::Set3DParameters(listener, general); }

    void setFloat(int id, float value) { source->Set3DParameter(id, &value); }
    void setVector(int id, float x, float y, float z)
    {
        float v[3] = {x, y, z};
        source->Set3DParameter(id, v);
    }

    std::unique_ptr<DriverQSA> driver;
    DriverCallbackSourceInterface* source = nullptr;
    // Forward is -z and up is +y, so forward x up makes +x the listener's right.
    ListenerParameters listener{{0, 0, 0}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    Melto3DGeneralParameters general;
};

TEST_F(Source3DTest, DistanceModels)
{
    struct Case
    {
        int model;
        float ref, max, rolloff, distance;
        // The second case is 1/4 = 4096; the third clamps 50 to 10 and gives 1/10 = 1638. Model 3
        // at distance 0 is left unclamped and reaches 1.1, or 18022, where model 4 stops at 16384.
        int expected;
    } cases[] = {
        {2, 1, 10, 1, 0.5f, 16384}, {2, 1, 10, 1, 4, 4096}, {2, 1, 10, 1, 50, 1638}, {3, 1, 11, 1, 6, 8192},
        {3, 1, 11, 1, 0, 18022},    {3, 1, 11, 1, 20, 0},   {1, 1, 10, 1, 3, 5461},  {4, 1, 11, 1, 0, 16384},
        {0, 1, 10, 1, 50, 16384},   {6, 1, 10, 1, 2, 8192}, {5, 2, 10, 2, 4, 4096},
    };
    for (const Case& c : cases)
    {
        general.distanceModel = c.model;
        publish();
        setFloat(SOURCE_3D_REFERENCE_DISTANCE, c.ref);
        setFloat(SOURCE_3D_MAX_DISTANCE, c.max);
        setFloat(SOURCE_3D_ROLLOFF, c.rolloff);
        setVector(SOURCE_3D_POSITION, 0, 0, -c.distance);
        EXPECT_EQ(source->GetDistanceGain(), c.expected) << "model " << c.model << " at " << c.distance;
    }
}

TEST_F(Source3DTest, ExponentModelAtTheListenerIsHeldAtAFiniteGain)
{
    int model = 5;
    // The driver gets the same model as the published parameters, so the later fill and the direct
    // getter call agree.
    driver->Set3DParameter(DRIVER_3D_DISTANCE_MODEL, &model);
    general.distanceModel = model;
    publish();
    setVector(SOURCE_3D_POSITION, 0, 0, 0);
    EXPECT_EQ(source->GetDistanceGain(), 4 * 16384);
    // A source with that gain mixes without overflowing: 32767 x 4 x 0.7071 saturates.
    std::vector<short> block(64, 32767);
    // 64 mono samples of two bytes each; the fill below writes 64 stereo frames, hence 128 shorts.
    source->UploadData(block.data(), 128);
    source->Play();
    std::vector<short> out(128);
    driver->FillBuffer(out.data(), 64);
    EXPECT_EQ(out[0], 32767);
}

TEST_F(Source3DTest, NonPositionalDefaultsPlayAtFullGainInTheCentre)
{
    int relative = 1;
    source->Set3DParameter(SOURCE_3D_RELATIVE, &relative);
    // The source sits at distance 0, which model 6 clamps up to the reference distance. The ratio
    // is then 1, and the gain is full whatever the rolloff.
    setFloat(SOURCE_3D_REFERENCE_DISTANCE, 1000);
    EXPECT_EQ(source->GetDistanceGain(), 16384);
    int left = 0;
    int right = 0;
    source->GetStereoPanning(&left, &right);
    // sqrt(0.5) x 16384 = 11585 on each side.
    EXPECT_EQ(left, 11585);
    EXPECT_EQ(right, 11585);
}

TEST_F(Source3DTest, PanFollowsTheListenersRightAxis)
{
    setVector(SOURCE_3D_POSITION, 5, 0, 0);
    int left = -1;
    int right = -1;
    source->GetStereoPanning(&left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 16384);
    setVector(SOURCE_3D_POSITION, -5, 0, 0);
    source->GetStereoPanning(&left, &right);
    EXPECT_EQ(left, 16384);
    EXPECT_EQ(right, 0);
    // Turning the listener around swaps the sides.
    listener.forward = {0, 0, 1};
    // Forward +z turns the right axis to -x, so the source still at x = -5 is now on the right.
    publish();
    source->GetStereoPanning(&left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 16384);
}

TEST_F(Source3DTest, ConeGain)
{
    setFloat(SOURCE_3D_CONE_INNER, 90);
    setFloat(SOURCE_3D_CONE_OUTER, 180);
    setFloat(SOURCE_3D_CONE_OUTER_GAIN, 0.25f);
    setVector(SOURCE_3D_DIRECTION, 0, 0, 1);
    const struct
    {
        double degrees;
        int expected;
    } cases[] = {{0, 16384}, {30, 16384}, {67.5, 10240}, {120, 4096}, {180, 4096}};
    for (const auto& c : cases)
    {
        // The listener circles the source at radius 10, starting on the cone's +z axis, so the
        // angle in the table is the angle off that axis. The half-angles are 45 and 90 degrees.
        const double radians = c.degrees * M_PI / 180.0;
        listener.position = {static_cast<float>(10 * std::sin(radians)), 0,
                             static_cast<float>(10 * std::cos(radians))};
        publish();
        // The tolerance absorbs float rounding in the sine, cosine and acos.
        EXPECT_NEAR(source->GetDirectionalGain(), c.expected, 2) << c.degrees << " degrees";
    }
    setVector(SOURCE_3D_DIRECTION, 0, 0, 0);
    EXPECT_EQ(source->GetDirectionalGain(), 16384) << "no direction, no cone";
}

// A near source (distance gain held at 4.0) heard from behind its cone with
// an outer gain of 8: a cone never makes a source louder, so the mix weight
// is 4.0 x the centre pan, 46340. Worked by hand: 8000 x 46340 >> 14 = 22626,
// and a full-scale sample saturates without overflowing the product.
TEST_F(Source3DTest, ConeOuterGainIsHeldToOneAndTheCombinedGainToFour)
{
    int model = 3;
    float listenerAt[3] = {0, 0, -0.5f};
    driver->Set3DParameter(DRIVER_3D_DISTANCE_MODEL, &model);
    driver->Set3DParameter(DRIVER_3D_LISTENER_POSITION, listenerAt);
    general.distanceModel = model;
    // At distance 0.5 the linear model gives 1 + 9.5 x rolloff, which passes the 4.0 cap for any
    // rolloff above about 0.32.
    setFloat(SOURCE_3D_REFERENCE_DISTANCE, 10);
    setFloat(SOURCE_3D_MAX_DISTANCE, 11);
    setFloat(SOURCE_3D_CONE_INNER, 90);
    setFloat(SOURCE_3D_CONE_OUTER, 180);
    setVector(SOURCE_3D_DIRECTION, 0, 0, 1);
    listener.position = {0, 0, -0.5f};
    publish();
    // The listener is straight behind the cone, so the gain read back is the outer gain as stored:
    // -3 is held at 0 and 8 at 1.
    setFloat(SOURCE_3D_CONE_OUTER_GAIN, -3.0f);
    EXPECT_EQ(source->GetDirectionalGain(), 0);
    setFloat(SOURCE_3D_CONE_OUTER_GAIN, 8.0f);
    EXPECT_EQ(source->GetDirectionalGain(), 16384);
    EXPECT_EQ(source->GetDistanceGain(), 4 * 16384);

    std::vector<short> block = {8000, 32767, -32768, 0};
    source->UploadData(block.data(), 8);
    source->Play();
    std::vector<short> out(8);
    driver->FillBuffer(out.data(), 4);
    // Output is interleaved: indices 0 and 1 are both channels of the first sample, while 2 and 4
    // are the left channel of the second and third.
    EXPECT_EQ(out[0], 22626);
    EXPECT_EQ(out[1], 22626);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[4], -32768);
}

TEST_F(Source3DTest, DopplerIsClamped)
{
    const float c = general.speedOfSound;
    listener.position = {0, 0, 10};
    listener.velocity = {0, 0, 2 * c}; // moving away at twice the speed of sound
    publish();
    // The listener's speed is capped at that of sound, which makes the ratio 0 and lands on the
    // lower limit.
    EXPECT_EQ(source->GetDopplerPitch(), 16);

    listener.velocity = {0, 0, 0};
    publish();
    setVector(SOURCE_3D_VELOCITY, 0, 0, c); // approaching at the speed of sound
    // The denominator is exactly 0 here, so the pitch falls back to unchanged instead of the upper
    // limit.
    EXPECT_EQ(source->GetDopplerPitch(), 16384);
    setVector(SOURCE_3D_VELOCITY, 0, 0, 0.9f * c); // ratio 10
    EXPECT_EQ(source->GetDopplerPitch(), 47513);
    setVector(SOURCE_3D_VELOCITY, 0, 0, -0.5f * c); // receding: ratio 1 / 1.5
    EXPECT_NEAR(source->GetDopplerPitch(), 10922, 1);

    general.dopplerFactor = 0;
    publish();
    // The source is still receding, so only the zero Doppler factor can account for the unchanged
    // pitch.
    EXPECT_EQ(source->GetDopplerPitch(), 16384);
}

} // namespace
} // namespace melto
