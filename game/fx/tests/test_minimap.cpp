// The minimap's placement and transforms on the game tests' GL context,
// without map assets: the quad, the window centre ahead of the player, the
// icons' texture rectangles, out-of-lives cars and the track-id check.
#include "game/fx/CMinimapManager.h"

#include "game/fx/tests/FxMesaFixture.h"

#include <cmath>
#include <vector>

namespace
{

struct FakeCar
{
    float x, z, heading;
    bool outOfLives;
};

class FakeCars : public MinimapCarSource
{
public:
    int GetCarCount() const override { return static_cast<int>(cars.size()); }
    bool HasCar(int i) const override { return i >= 0 && i < GetCarCount(); }
    travik::core::vector3d<float> GetCarPosition(int i) const override { return {cars[i].x, 0.0f, cars[i].z}; }
    float GetCarHeading(int i) const override { return cars[i].heading; }
    bool IsOutOfLives(int i) const override { return cars[i].outOfLives; }
    std::vector<FakeCar> cars;
};

// The texture point the transform gives at quad coordinates (u, v).
void textureAt(const travik::core::CMatrix4<float>& m, float u, float v, float& tu, float& tv)
{
    tu = m[0] * u + m[4] * v + m[8];
    tv = m[1] * u + m[5] * v + m[9];
}

class MinimapOnMesa : public FxMesaTest
{
protected:
    void SetUp() override
    {
        FxMesaTest::SetUp();
        m_minimap.SetDriver(m_driver.get());
        m_minimap.SetCarSource(&m_cars);
    }
    void TearDown() override
    {
        m_minimap.ReleaseMinimap();
        m_minimap.SetDriver(nullptr);
        FxMesaTest::TearDown();
    }

    CMinimapManager m_minimap;
    FakeCars m_cars;
};

TEST_F(MinimapOnMesa, QuadLiesNearTheLeftEdge)
{
    m_minimap.InitBuffers();
    EXPECT_EQ(m_minimap.GetScreenRect(), travik::core::rect<float>(-12.0f, 47.0f, 93.0f, 152.0f));
    const CMinimapManager::Vertex* v = m_minimap.GetVertices();
    const float expected[4][7] = {{93, 152, 0, 1, 1, 1, 1},
                                  {93, 47, 0, 1, 0, 1, 0},
                                  {-12, 152, 0, 0, 1, 0, 1},
                                  {-12, 47, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        const float got[7] = {v[i].x, v[i].y, v[i].z, v[i].u0, v[i].v0, v[i].u1, v[i].v1};
        for (int j = 0; j < 7; ++j)
            EXPECT_FLOAT_EQ(got[j], expected[i][j]) << i << "," << j;
    }
}

TEST_F(MinimapOnMesa, IconsSitAroundTheWindowCentre)
{
    m_minimap.InitMinimap(1); // New Orleans: offsets (-300, 250)
    EXPECT_EQ(m_minimap.GetMinimapIndex(), 1);
    m_minimap.SetEnabled(true);
    const float a = 0.0f;
    // Car 1 stands exactly at the window centre: 1/14 map unit ahead of
    // car 0, i.e. 310000 / 14 world units along +z.
    m_cars.cars = {{1000.0f, 2000.0f, a, false},
                   {1000.0f, 2000.0f + 310000.0f / 14.0f, 0.0f, false},
                   {0.0f, 0.0f, 0.0f, true}};
    m_minimap.RenderMinimap();
    EXPECT_FLOAT_EQ(m_minimap.GetCarPosition(0).x, (1000.0f - 30000.0f) / 310000.0f);
    EXPECT_FLOAT_EQ(m_minimap.GetCarPosition(0).z, (2000.0f + 25000.0f) / 310000.0f);
    // The out-of-lives car has no icon; the player's comes last.
    ASSERT_EQ(m_minimap.m_lastIconCount, 2);
    EXPECT_EQ(m_minimap.m_lastIconCars[0], 1);
    EXPECT_EQ(m_minimap.m_lastIconCars[1], 0);
    // The icon's texture spans quad coordinates 0.425 .. 0.575.
    float u0, v0, u1, v1;
    const travik::core::CMatrix4<float>& icon = m_minimap.m_lastIconTransforms[0];
    textureAt(icon, 0.425f, 0.425f, u0, v0);
    textureAt(icon, 0.575f, 0.575f, u1, v1);
    EXPECT_NEAR(u0, 0.0f, 1e-4f);
    EXPECT_NEAR(v0, 0.0f, 1e-4f);
    EXPECT_NEAR(u1, 1.0f, 1e-4f);
    EXPECT_NEAR(v1, 1.0f, 1e-4f);
    // The map window's centre lies at the quad's centre.
    float cu, cv;
    textureAt(m_minimap.m_lastMapTransform, 0.5f, 0.5f, cu, cv);
    EXPECT_NEAR(cu, m_minimap.m_lastCentreX + 0.5f, 1e-4f);
    EXPECT_NEAR(cv, m_minimap.m_lastCentreZ + 0.5f, 1e-4f);
}

TEST_F(MinimapOnMesa, WithoutCarZeroTheLastPositionStays)
{
    m_minimap.InitMinimap(8); // Tokyo: scale 410000
    m_minimap.SetEnabled(true);
    m_cars.cars = {{410000.0f, 0.0f, 0.0f, false}};
    m_minimap.RenderMinimap();
    EXPECT_FLOAT_EQ(m_minimap.GetCarPosition(0).x, (410000.0f + 12500.0f) / 410000.0f);
    m_cars.cars.clear();
    m_minimap.RenderMinimap();
    EXPECT_FLOAT_EQ(m_minimap.GetCarPosition(0).x, (410000.0f + 12500.0f) / 410000.0f);
    EXPECT_FLOAT_EQ(m_minimap.m_lastCentreZ, m_minimap.GetCarPosition(0).z + 1.0f / 14.0f);
}

TEST_F(MinimapOnMesa, TrackIdsOutsideTheTableGetNoMinimap)
{
    for (int track : {-1, 12, 100})
    {
        m_minimap.InitMinimap(track);
        EXPECT_EQ(m_minimap.GetMinimapIndex(), -1) << track;
    }
    CMinimapManager::s_trackIdOf = [](int) { return 0; };
    m_minimap.InitMinimap(0);
    EXPECT_EQ(m_minimap.GetMinimapIndex(), -1);
    CMinimapManager::s_trackIdOf = nullptr;
    m_minimap.InitMinimap(11);
    EXPECT_EQ(m_minimap.GetMinimapIndex(), 11);
}

} // namespace
