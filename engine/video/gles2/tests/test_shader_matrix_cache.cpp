// The shader matrix cache against GLM: every derived slot of random
// invertible matrices, which slots each source change makes stale, that a
// stale slot is recomputed once and only when read, and the quantised
// position fold.
#include "engine/video/gles2/CShaderMatrixCache.h"
#include "engine/video/gles2/tests/test_shader_commit_support.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace travik::video
{
namespace
{

using Matrix = core::CMatrix4<float>;
using Cache = CShaderMatrixCache;
using test::toMatrix;

::testing::AssertionResult near(const Matrix& actual, const glm::mat4& expected, float tolerance = 1e-4f)
{
    // Returns an AssertionResult instead of asserting, so a test can also expect a mismatch with
    // EXPECT_FALSE. It stops at the first element that is off and names it.
    const float* values = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i)
    {
        const float scale = std::max(1.0f, std::abs(values[i]));
        if (std::abs(actual[i] - values[i]) > tolerance * scale)
        {
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << actual[i] << " expected " << values[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// A well-conditioned random matrix: a rotation, scale and translation, with
// a perspective-like bottom row for the projection.
glm::mat4 randomMatrix(std::mt19937& random, bool perspective)
{
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    // Keeping each factor between 0.5 and 2 holds the determinant of the scale between 0.125 and
    // 8, well away from a singular matrix.
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    std::uniform_real_distribution<float> shift(-5.0f, 5.0f);
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(shift(random), shift(random), shift(random)));
    // The fixed third component keeps the axis from being the zero vector, which cannot be
    // normalised.
    m = glm::rotate(m, angle(random), glm::normalize(glm::vec3(shift(random), shift(random), 1.0f)));
    m = glm::scale(m, glm::vec3(scale(random), scale(random), scale(random)));
    if (perspective)
    {
        // Multiplied on the left, so the projection applies after the affine part and the bottom
        // row is no longer 0 0 0 1. An inverse that assumed an affine matrix would fail on it.
        m = glm::perspectiveLH_ZO(scale(random), scale(random), 0.5f, 80.0f) * m;
    }
    return m;
}

// The tests fill this by position, so the order matters: the perspective matrix goes third, and
// load passes it to setProjection.
struct SMatrices
{
    glm::mat4 V, M, P;
};

// Each derived slot as GLM computes it, with the sources it depends on.
struct SDerived
{
    Cache::E_SLOT slot;
    // These flags are what the staleness test builds its expected masks from, so a wrong flag
    // fails there even when the matrix itself matches.
    bool world, view, projection;
    std::function<glm::mat4(const SMatrices&)> expected;
};

// Products apply right to left, so P * V * M transforms by the world first. The two
// view-projection inverse rows use V * P instead, an order that has its own test below. A new
// derived slot needs a row here, or its bit is absent from the expected masks.
const SDerived Derived[] = {
    {Cache::ES_MODEL_VIEW, true, true, false, [](const SMatrices& s) { return s.V * s.M; }},
    {Cache::ES_MODEL_VIEW_PROJECTION, true, true, true, [](const SMatrices& s) { return s.P * s.V * s.M; }},
    {Cache::ES_MODEL_INVERSE, true, false, false, [](const SMatrices& s) { return glm::inverse(s.M); }},
    {Cache::ES_VIEW_INVERSE, false, true, false, [](const SMatrices& s) { return glm::inverse(s.V); }},
    {Cache::ES_VIEW_PROJECTION_INVERSE, false, true, true,
     [](const SMatrices& s) { return glm::inverse(s.V * s.P); }},
    {Cache::ES_MODEL_VIEW_INVERSE, true, true, false,
     [](const SMatrices& s) { return glm::inverse(s.V * s.M); }},
    {Cache::ES_MODEL_VIEW_PROJECTION_INVERSE, true, true, true,
     [](const SMatrices& s) { return glm::inverse(s.P * s.V * s.M); }},
    {Cache::ES_MODEL_INVERSE_TRANSPOSE, true, false, false,
     [](const SMatrices& s) { return glm::transpose(glm::inverse(s.M)); }},
    {Cache::ES_VIEW_INVERSE_TRANSPOSE, false, true, false,
     [](const SMatrices& s) { return glm::transpose(glm::inverse(s.V)); }},
    {Cache::ES_VIEW_PROJECTION_INVERSE_TRANSPOSE, false, true, true,
     [](const SMatrices& s) { return glm::transpose(glm::inverse(s.V * s.P)); }},
    {Cache::ES_MODEL_VIEW_INVERSE_TRANSPOSE, true, true, false,
     [](const SMatrices& s) { return glm::transpose(glm::inverse(s.V * s.M)); }},
    {Cache::ES_MODEL_VIEW_PROJECTION_INVERSE_TRANSPOSE, true, true, true,
     [](const SMatrices& s) { return glm::transpose(glm::inverse(s.P * s.V * s.M)); }},
    {Cache::ES_MODEL_TRANSPOSE, true, false, false, [](const SMatrices& s) { return glm::transpose(s.M); }},
    {Cache::ES_VIEW_TRANSPOSE, false, true, false, [](const SMatrices& s) { return glm::transpose(s.V); }},
    {Cache::ES_MODEL_VIEW_TRANSPOSE, true, true, false,
     [](const SMatrices& s) { return glm::transpose(s.V * s.M); }},
    {Cache::ES_MODEL_VIEW_PROJECTION_TRANSPOSE, true, true, true,
     [](const SMatrices& s) { return glm::transpose(s.P * s.V * s.M); }},
    {Cache::ES_PROJECTION_INVERSE, false, false, true, [](const SMatrices& s) { return glm::inverse(s.P); }},
    {Cache::ES_PROJECTION_TRANSPOSE, false, false, true,
     [](const SMatrices& s) { return glm::transpose(s.P); }},
    {Cache::ES_PROJECTION_INVERSE_TRANSPOSE, false, false, true,
     [](const SMatrices& s) { return glm::transpose(glm::inverse(s.P)); }},
};

// Leaves each slot of the table stale, since each row depends on at least one of the three
// sources.
void load(Cache& cache, const SMatrices& s)
{
    cache.setView(toMatrix(s.V));
    cache.setWorld(toMatrix(s.M));
    cache.setProjection(toMatrix(s.P));
}

TEST(ShaderMatrixCache, DerivedSlotsMatchGlm)
{
    // The fixed seed repeats the same matrices on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 random(2026);
    for (int round = 0; round < 20; ++round)
    {
        const SMatrices s{randomMatrix(random, false), randomMatrix(random, false),
                          randomMatrix(random, true)};
        // A new cache each round keeps results of the previous matrices from being mistaken for
        // fresh ones.
        Cache cache;
        load(cache, s);
        for (const SDerived& derived : Derived)
        {
            EXPECT_TRUE(near(cache.get(derived.slot), derived.expected(s))) << "slot " << int(derived.slot);
        }
        // A slot that was neither read by the loop nor refreshed on the way to another would still
        // have its bit set here.
        EXPECT_EQ(cache.getDirtyBits(), 0u);
    }
}

TEST(ShaderMatrixCache, ViewProjectionInverseIsViewTimesProjection)
{
    // The product order matters for these matrices: the other order would
    // be told apart.
    std::mt19937 random(5);
    // The world is the identity because this slot depends on the view and the projection alone.
    const SMatrices s{randomMatrix(random, false), glm::mat4(1.0f), randomMatrix(random, true)};
    Cache cache;
    load(cache, s);
    const Matrix& sent = cache.get(Cache::ES_VIEW_PROJECTION_INVERSE);
    EXPECT_TRUE(near(sent, glm::inverse(s.V * s.P)));
    // The wider tolerance makes this check stricter: the other order has to miss by more than 1%,
    // so rounding alone cannot satisfy it.
    EXPECT_FALSE(near(sent, glm::inverse(s.P * s.V), 1e-2f));
}

TEST(ShaderMatrixCache, EachSourceMakesItsDependentSlotsStale)
{
    std::uint32_t world = 0, view = 0, projection = 0;
    for (const SDerived& derived : Derived)
    {
        // Bits count from the first derived slot: ES_MODEL_VIEW is bit 0, value 1, and a slot
        // three places later is bit 3, value 8. The numbering breaks if a source slot is placed
        // after ES_MODEL_VIEW.
        const std::uint32_t bit = 1u << (derived.slot - Cache::ES_MODEL_VIEW);
        world |= derived.world ? bit : 0;
        view |= derived.view ? bit : 0;
        projection |= derived.projection ? bit : 0;
    }
    Cache cache;
    // A new cache already holds the identity as its world, so this also requires the setter to
    // mark slots stale without comparing old and new values.
    cache.setWorld(core::IdentityMatrix);
    EXPECT_EQ(cache.getDirtyBits(), world);
    // The first check ties the cache's behaviour to the table, this one ties the published mask to
    // it, so all three have to change together. A separate cache for each source keeps its bits
    // from mixing with the others.
    EXPECT_EQ(world, Cache::WorldDirtyMask);
    Cache viewCache;
    viewCache.setView(core::IdentityMatrix);
    EXPECT_EQ(viewCache.getDirtyBits(), view);
    EXPECT_EQ(view, Cache::ViewDirtyMask);
    Cache projectionCache;
    projectionCache.setProjection(core::IdentityMatrix);
    EXPECT_EQ(projectionCache.getDirtyBits(), projection);
    EXPECT_EQ(projection, Cache::ProjectionDirtyMask);
}

TEST(ShaderMatrixCache, StaleSlotsAreRecomputedOnceAndOnlyWhenRead)
{
    std::mt19937 random(11);
    SMatrices s{randomMatrix(random, false), randomMatrix(random, false), randomMatrix(random, true)};
    Cache cache;
    load(cache, s);
    // Copied by value, because the slot is compared later with what it held at this point.
    const Matrix viewInverse = cache.get(Cache::ES_VIEW_INVERSE);
    const std::uint32_t afterViewInverse = cache.getRecomputeCount();
    // Exactly one: the three setters in load compute nothing, and the read computes just the slot
    // asked for.
    EXPECT_EQ(afterViewInverse, 1u);

    // A world change leaves the view inverse clean: reading it again
    // recomputes nothing.
    s.M = randomMatrix(random, false);
    cache.setWorld(toMatrix(s.M));
    EXPECT_EQ(cache.getDirtyBits() & Cache::getDirtyBit(Cache::ES_VIEW_INVERSE), 0u);
    EXPECT_TRUE(near(cache.get(Cache::ES_VIEW_INVERSE), glm::inverse(s.V)));
    EXPECT_EQ(cache.getRecomputeCount(), afterViewInverse);
    // Exact equality, not near: the stored elements must be untouched.
    EXPECT_EQ(cache.get(Cache::ES_VIEW_INVERSE), viewInverse);

    // The model-view-projection is the kept view-projection times the
    // world: the model-view is not needed on the way and stays stale.
    EXPECT_TRUE(near(cache.get(Cache::ES_MODEL_VIEW_PROJECTION), s.P * s.V * s.M));
    // The count goes from 1 to 2, so bringing the kept view-projection up to date is not counted
    // as a recompute.
    EXPECT_EQ(cache.getRecomputeCount(), afterViewInverse + 1);
    // The first read finds a clean slot, the second computes the stale model-view and the third
    // finds it clean, so the count ends at 3.
    cache.get(Cache::ES_MODEL_VIEW_PROJECTION);
    cache.get(Cache::ES_MODEL_VIEW);
    cache.get(Cache::ES_MODEL_VIEW);
    EXPECT_EQ(cache.getRecomputeCount(), afterViewInverse + 2);
}

// One cache through a run of single changes, each source in turn, a
// quantised fold among them: the kept view-projection must follow every new
// view and projection, and a new world must not need it recomputed.
TEST(ShaderMatrixCache, ModelViewProjectionFollowsEachSourceChangedAlone)
{
    std::mt19937 random(31);
    SMatrices s{randomMatrix(random, false), randomMatrix(random, false), randomMatrix(random, true)};
    Cache cache;
    load(cache, s);
    // Twelve rounds run the four kinds of change three times. The local matrices mirror each
    // change, so the expected products are built independently of the cache.
    for (int round = 0; round < 12; ++round)
    {
        switch (round % 4)
        {
        case 0:
            s.V = randomMatrix(random, false);
            cache.setView(toMatrix(s.V));
            break;
        case 1:
            s.M = randomMatrix(random, false);
            cache.setWorld(toMatrix(s.M));
            break;
        case 2:
            s.P = randomMatrix(random, true);
            cache.setProjection(toMatrix(s.P));
            break;
        default:
        {
            // The scale comes first and the offset second. For y, a stored 2 becomes 0.5 * 2 - 3 =
            // -2.
            const CVertexStreams::SScaleOffset record{{2.0f, 0.5f, 4.0f}, {1.0f, -3.0f, 0.25f}};
            cache.foldScaleOffset(record);
            // The glm calls multiply on the right, giving M * T * S: a position is scaled, then
            // offset, and then transformed by the old world. Folds do not pile up, because the
            // world is replaced before the next one.
            s.M = glm::scale(glm::translate(s.M, glm::vec3(1.0f, -3.0f, 0.25f)), glm::vec3(2.0f, 0.5f, 4.0f));
            break;
        }
        }
        SCOPED_TRACE(round);
        // Reading after each change leaves these slots clean, so the next round passes just when
        // its single setter or fold marks them stale again.
        EXPECT_TRUE(near(cache.get(Cache::ES_MODEL_VIEW_PROJECTION), s.P * s.V * s.M, 1e-3f));
        EXPECT_TRUE(near(cache.get(Cache::ES_MODEL_VIEW_PROJECTION_TRANSPOSE), glm::transpose(s.P * s.V * s.M), 1e-3f));
        EXPECT_TRUE(near(cache.get(Cache::ES_MODEL_VIEW), s.V * s.M, 1e-3f));
    }
}

TEST(ShaderMatrixCache, SingularSourceKeepsThePreviousInverse)
{
    const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    Cache cache;
    cache.setWorld(toMatrix(world));
    // Fatal on failure, because the checks below compare against the inverse stored by this read.
    ASSERT_TRUE(near(cache.get(Cache::ES_MODEL_INVERSE), glm::inverse(world)));

    // A zero y scale makes the determinant 1 * 0 * 1 = 0, so there is no inverse to compute. The
    // slot must go on holding the translation by (-1, -2, -3).
    cache.setWorld(toMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 1.0f))));
    EXPECT_TRUE(near(cache.get(Cache::ES_MODEL_INVERSE), glm::inverse(world)));
    // The failed inversion still clears the bit, so later reads do not try again until the world
    // changes.
    EXPECT_EQ(cache.getDirtyBits() & Cache::getDirtyBit(Cache::ES_MODEL_INVERSE), 0u);
    // The inverse transpose follows the inverse that was kept.
    EXPECT_TRUE(near(cache.get(Cache::ES_MODEL_INVERSE_TRANSPOSE), glm::transpose(glm::inverse(world))));
}

TEST(ShaderMatrixCache, QuantisedFoldScalesAndMovesTheWorld)
{
    // The first case can be checked by hand: a stored (1, 0, 0) becomes 2 * 1 + 1 = 3 in x. The
    // second combines a rotation with unequal scales, so applying the scale on the wrong side of
    // the rotation would show.
    const struct
    {
        glm::mat4 world;
        glm::vec3 scale, offset;
    } cases[] = {
        {glm::mat4(1.0f), {2.0f, 2.0f, 2.0f}, {1.0f, 0.0f, 0.0f}},
        {glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, -1.0f, 2.0f)), 0.7f, glm::vec3(0, 1, 0)),
         {0.5f, 3.0f, 1.5f},
         {-2.0f, 1.0f, 0.25f}},
    };
    for (const auto& c : cases)
    {
        Cache cache;
        cache.setWorld(toMatrix(c.world));
        // This read makes the inverse clean before the fold, so the full mask expected afterwards
        // shows that the fold marked it stale again.
        cache.get(Cache::ES_MODEL_INVERSE);
        cache.foldScaleOffset({{c.scale.x, c.scale.y, c.scale.z}, {c.offset.x, c.offset.y, c.offset.z}});
        // Stored positions p become world positions W (s p + o).
        const glm::mat4 expected = glm::scale(glm::translate(c.world, c.offset), c.scale);
        EXPECT_TRUE(near(cache.peek(Cache::ES_WORLD), expected));
        EXPECT_EQ(cache.getDirtyBits(), Cache::WorldDirtyMask);
        EXPECT_TRUE(near(cache.get(Cache::ES_MODEL_INVERSE), glm::inverse(expected)));
    }
    Cache cache;
    // Folding into the identity world of a new cache leaves just the scale and offset to see.
    cache.foldScaleOffset({{2.0f, 2.0f, 2.0f}, {1.0f, 0.0f, 0.0f}});
    // Laid out column by column, with the scale at 0, 5 and 10 and the offset from 12. Element 12
    // is 1 because the offset is not scaled; multiplying in the other order would give 2.
    const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
    {
        // These values are exact in floating point, so no tolerance is needed.
        EXPECT_EQ(cache.peek(Cache::ES_WORLD)[i], expected[i]) << i;
    }
}

} // namespace
} // namespace travik::video
