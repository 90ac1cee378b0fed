// The weather's settings and its update without a scene: clamps, the
// screen drops that follow the speed, their fade per frame time, the wind's
// drift and the particles' fall.
#include "game/fx/CWeatherManager.h"

#include "game/base/GameClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class WeatherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameRandom::Seed(1234);
        m_weather = std::make_unique<CWeatherManager>();
    }

    std::unique_ptr<CWeatherManager> m_weather;
};

TEST_F(WeatherTest, SettingsAreClampedAndTypesApplied)
{
    EXPECT_FALSE(m_weather->IsEnabled());
    m_weather->SetWeatherType(1, 20, 800, 90, 3);
    EXPECT_TRUE(m_weather->IsEnabled());
    EXPECT_EQ(m_weather->GetScreenDropCount(), 15);
    EXPECT_EQ(m_weather->GetParticleCount(), 500);
    EXPECT_FLOAT_EQ(m_weather->GetFallSpeed(), 2120.0f);
    EXPECT_EQ(m_weather->GetHalfWidth(), 3);
    m_weather->SetWeatherType(2, 4, 100, 0, 0);
    EXPECT_FLOAT_EQ(m_weather->GetFallSpeed(), 500.0f);
    EXPECT_EQ(m_weather->GetHalfWidth(), 25);
    EXPECT_EQ(m_weather->GetParticleCount(), 100);
    // Type 3 is stored and changes nothing else.
    m_weather->SetWeatherType(3, 1, 1, 0, 0);
    EXPECT_EQ(m_weather->GetWeatherType(), 3);
    EXPECT_TRUE(m_weather->IsEnabled());
    EXPECT_EQ(m_weather->GetParticleCount(), 100);
    m_weather->SetWeatherType(0, 15, 500, 90, 3);
    EXPECT_FALSE(m_weather->IsEnabled());
}

// Each row: speed, screen drops updated (15 at most).
TEST_F(WeatherTest, ActiveScreenDropsFollowTheSpeed)
{
    m_weather->SetWeatherType(1, 15, 500, 90, 3);
    const struct
    {
        float speed;
        int drops;
    } rows[] = {{-50.0f, 0}, {-20.0f, 0}, {0.0f, 0}, {140.0f, 7}, {300.0f, 15}, {1000.0f, 15}};
    for (const auto& row : rows)
    {
        m_weather->UpdateWeather(16, row.speed);
        EXPECT_EQ(m_weather->GetActiveScreenDrops(), row.drops) << row.speed;
    }
}

TEST_F(WeatherTest, ZeroFrameTimeChangesNothing)
{
    m_weather->SetWeatherType(1, 15, 500, 90, 3);
    m_weather->GetParticle(7) = {1.0f, 2.0f, 3.0f, 500, 1, 1};
    m_weather->UpdateWeather(0, 300.0f);
    EXPECT_FLOAT_EQ(m_weather->GetParticle(7).y, 2.0f);
    EXPECT_EQ(m_weather->GetParticle(7).life, 500);
    EXPECT_EQ(m_weather->GetActiveScreenDrops(), 15);
}

// k = integer part of dt x 0.30321047 (rain) or dt x 0.18181819 (snow).
TEST_F(WeatherTest, ScreenDropsFadeByFrameTime)
{
    const struct
    {
        int type, dt, loss;
    } rows[] = {{1, 3, 0}, {1, 16, 4}, {2, 16, 2}, {2, 5, 0}, {3, 16, 4}};
    for (const auto& row : rows)
    {
        m_weather->SetWeatherType(1, 15, 500, 90, 3);
        m_weather->SetWeatherType(row.type, 15, 500, 90, 3);
        m_weather->GetScreenDrop(0).life = 120;
        m_weather->UpdateWeather(row.dt, 300.0f);
        EXPECT_EQ(m_weather->GetScreenDrop(0).life, 120 - row.loss) << row.type << " " << row.dt;
    }
    // A drop whose life runs out respawns with the type's alpha range.
    m_weather->SetWeatherType(2, 15, 500, 90, 3);
    for (int i = 0; i < 50; ++i)
    {
        m_weather->GetScreenDrop(0).life = 1;
        m_weather->UpdateWeather(16, 300.0f);
        EXPECT_GE(m_weather->GetScreenDrop(0).life, 150);
        EXPECT_LE(m_weather->GetScreenDrop(0).life, 200);
        EXPECT_LE(m_weather->GetScreenDrop(0).variant, 3);
    }
}

// Wind 3 at 90 degrees drifts 3 along +z and 0 along x per update; the
// particle falls fall speed x dt / 1000 and its triangle is written from
// the position before the move.
TEST_F(WeatherTest, ParticlesDriftWithTheWindAndFall)
{
    m_weather->SetWeatherType(1, 15, 500, 90, 3);
    m_weather->UpdateWeather(16, 100.0f); // every particle respawns once
    CWeatherManager::Particle& p = m_weather->GetParticle(0);
    EXPECT_EQ(p.driftX, 0);
    EXPECT_EQ(p.driftZ, 3);
    EXPECT_GE(p.life, 1200);
    EXPECT_LE(p.life, 2000);
    p = {10.0f, 500.0f, -20.0f, 1500, 0, 3};
    m_weather->UpdateWeather(10, 100.0f);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 500.0f - 21.2f);
    EXPECT_FLOAT_EQ(p.z, -17.0f);
    EXPECT_EQ(p.life, 1490);
    const CWeatherManager::Vertex* v = m_weather->GetVertices();
    EXPECT_FLOAT_EQ(v[2].y, 540.0f);
    // Without a camera the view axis is +z: the sides lie along -x and +x.
    EXPECT_FLOAT_EQ(v[0].x, 10.0f - 3.0f);
    EXPECT_FLOAT_EQ(v[1].x, 10.0f + 3.0f);
    EXPECT_FLOAT_EQ(v[0].u, 1.083f);
    EXPECT_FLOAT_EQ(v[2].v, -0.098f);
}

} // namespace
