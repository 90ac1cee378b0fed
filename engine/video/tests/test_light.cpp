/*
 * Checks how a light keeps, writes, reads back and copies its settings, and where its absolute
 * matrix comes from. Settings travel from serializeAttributes through an attribute list to
 * deserializeAttributes, and expectSameSettings then compares the two lights. A free light owns a
 * matrix taken from a shared pool, while an attached light reads whatever matrix its
 * transformation source points at. The pool is shared state: the release test depends on no other
 * matrix being taken or given back between the last release and its own malloc.
 */
#include "engine/core/coreUtil.h"
#include "engine/core/memory/memoryPools.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/CLight.h"

#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>

#include <cfloat>

namespace travik::video
{
namespace
{

// Passing false makes the pointer adopt the reference the new list already carries. Adding another
// would leave the count above zero after the last pointer is gone.
boost::intrusive_ptr<io::CAttributes> makeList()
{
    return boost::intrusive_ptr<io::CAttributes>(new io::CAttributes(), false);
}

// Floats are compared exactly, because settings are stored and copied and never recomputed. The
// matrix is left out on purpose: a clone has the same settings but not the same transformation.
void expectSameSettings(const CLight& a, const CLight& b)
{
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.AmbientColor, b.AmbientColor);
    EXPECT_EQ(a.DiffuseColor, b.DiffuseColor);
    EXPECT_EQ(a.SpecularColor, b.SpecularColor);
    EXPECT_EQ(a.Attenuation, b.Attenuation);
    EXPECT_EQ(a.Radius, b.Radius);
    EXPECT_EQ(a.InnerConeAngle, b.InnerConeAngle);
    EXPECT_EQ(a.OuterConeAngle, b.OuterConeAngle);
    EXPECT_EQ(a.Falloff, b.Falloff);
    EXPECT_EQ(a.CastShadows, b.CastShadows);
}

// Each of the ten settings differs from the value a new light has, for example radius 250 against
// FLT_MAX and shadows off against on. A setting that is forgotten in a copy or a read therefore
// shows up as a mismatch.
boost::intrusive_ptr<CLight> makeSpot()
{
    boost::intrusive_ptr<CLight> light = CLight::allocate();
    light->Type = ELT_SPOT;
    light->AmbientColor = SColorf(0.1f, 0.2f, 0.3f, 0.4f);
    light->DiffuseColor = SColorf(0.5f, 0.25f, 0.125f, 1.0f);
    light->SpecularColor = SColorf(0.0f, 1.0f, 0.0f, 0.5f);
    light->Attenuation = core::vector3d<float>(0.5f, 0.25f, 0.0625f);
    light->Radius = 250.0f;
    light->InnerConeAngle = 10.0f;
    light->OuterConeAngle = 30.0f;
    light->Falloff = 4.0f;
    light->CastShadows = false;
    return light;
}

TEST(LightTest, DefaultLightWritesItsDefaults)
{
    boost::intrusive_ptr<CLight> light = CLight::allocate();
    EXPECT_EQ(light->getReferenceCount(), 1);
    auto list = makeList();
    light->serializeAttributes(list.get(), nullptr);
    const char* const order[] = {"Type",        "AmbientColor", "DiffuseColor",   "SpecularColor",
                                 "Attenuation", "Radius",       "InnerConeAngle", "OuterConeAngle",
                                 "Falloff",     "CastShadows"};
    // A wrong count ends the test here, so the loop below never asks for an index the list does
    // not have.
    ASSERT_EQ(list->getAttributeCount(), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(list->getAttributeName(i), order[i]);
    }
    EXPECT_STREQ(list->getEnum("Type"), "Point");
    EXPECT_EQ(list->getColorf("AmbientColor"), SColorf(0, 0, 0, 1));
    EXPECT_EQ(list->getColorf("DiffuseColor"), SColorf(1, 1, 1, 1));
    EXPECT_EQ(list->getColorf("SpecularColor"), SColorf(1, 1, 1, 1));
    EXPECT_EQ(list->getVector3d("Attenuation"), core::vector3d<float>(1, 0, 0));
    EXPECT_EQ(list->getFloat("Radius"), FLT_MAX);
    EXPECT_EQ(list->getFloat("InnerConeAngle"), 0.0f);
    EXPECT_EQ(list->getFloat("OuterConeAngle"), 45.0f);
    EXPECT_EQ(list->getFloat("Falloff"), 2.0f);
    EXPECT_TRUE(list->getBool("CastShadows"));
}

TEST(LightTest, SettingsRoundTripThroughAnAttributeList)
{
    boost::intrusive_ptr<CLight> spot = makeSpot();
    auto list = makeList();
    spot->serializeAttributes(list.get(), nullptr);
    // The reading light starts with the defaults, so it can only match the spot through values
    // that came from the list.
    boost::intrusive_ptr<CLight> read = CLight::allocate();
    read->deserializeAttributes(list.get(), nullptr);
    expectSameSettings(*read, *spot);

    // The same light is read into each time, going from spot to point, directional and ambient. As
    // each type differs from the one before, a name that failed to resolve would leave the old
    // type and be noticed.
    for (E_LIGHT_TYPE type : {ELT_POINT, ELT_DIRECTIONAL, ELT_AMBIENT})
    {
        spot->Type = type;
        auto typed = makeList();
        spot->serializeAttributes(typed.get(), nullptr);
        read->deserializeAttributes(typed.get(), nullptr);
        EXPECT_EQ(read->Type, type);
    }
}

TEST(LightTest, UnknownOrMissingTypeKeepsTheTypeAndMissingValuesReadAsDefaults)
{
    // Starting from a spot tells a kept type apart from a reset one, which would read as point.
    boost::intrusive_ptr<CLight> light = makeSpot();
    auto list = makeList();
    const char* const names[] = {"Laser", nullptr};
    list->addEnum("Type", "Laser", names, false);
    light->deserializeAttributes(list.get(), nullptr);
    EXPECT_EQ(light->Type, ELT_SPOT);
    EXPECT_EQ(light->AmbientColor, SColorf(0, 0, 0, 1));
    // A missing value takes the list's default and not the light's: diffuse becomes black with
    // alpha 1 where a new light has white, and the radius becomes 0 instead of FLT_MAX.
    EXPECT_EQ(light->DiffuseColor, SColorf(0, 0, 0, 1));
    EXPECT_EQ(light->Attenuation, core::vector3d<float>(0, 0, 0));
    EXPECT_EQ(light->Radius, 0.0f);
    EXPECT_EQ(light->OuterConeAngle, 0.0f);
    EXPECT_FALSE(light->CastShadows);

    // Directional is neither the default nor the type used above, so it can only survive by being
    // left alone.
    light->Type = ELT_DIRECTIONAL;
    auto empty = makeList();
    light->deserializeAttributes(empty.get(), nullptr);
    EXPECT_EQ(light->Type, ELT_DIRECTIONAL);
}

TEST(LightTest, CloneCopiesSettingsButStartsFromTheIdentity)
{
    boost::intrusive_ptr<CLight> light = makeSpot();
    core::CMatrix4<float> moved;
    moved.setTranslation(core::vector3d<float>(1, 2, 3));
    ASSERT_TRUE(light->setAbsoluteTransformation(moved));
    EXPECT_EQ(light->getAbsoluteTransformation()->getTranslation(), core::vector3d<float>(1, 2, 3));

    boost::intrusive_ptr<CLight> copy = light->clone();
    EXPECT_EQ(copy->getReferenceCount(), 1);
    expectSameSettings(*copy, *light);
    ASSERT_NE(copy->getAbsoluteTransformation(), nullptr);
    // Two separate matrices are needed, or moving the copy would move the original too.
    EXPECT_NE(copy->getAbsoluteTransformation(), light->getAbsoluteTransformation());
    EXPECT_TRUE(copy->getAbsoluteTransformation()->isIdentity());
    // The matrix carries a flag besides its elements, and both have to say identity.
    EXPECT_TRUE(copy->getAbsoluteTransformation()->getIdentityFlag());
}

TEST(LightTest, AttachedLightFollowsItsOwnersMatrixAndRefusesItsOwn)
{
    STransformationSource* source = nullptr;
    // Handing over a slot makes the light attached and fills the slot with its source. The source
    // has no matrix yet, so the light reports null until one is set.
    boost::intrusive_ptr<CLight> light = CLight::allocate(&source);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(light->isAttached());
    EXPECT_EQ(light->getAbsoluteTransformation(), nullptr);

    core::CMatrix4<float> nodeMatrix;
    nodeMatrix.setTranslation(core::vector3d<float>(4, 5, 6));
    source->Matrix = &nodeMatrix;
    EXPECT_EQ(light->getAbsoluteTransformation()->getTranslation(), core::vector3d<float>(4, 5, 6));

    // The catcher is created just before the refused call, so the single entry can be put down to
    // that call.
    travik::test::CLogCatcher log;
    EXPECT_FALSE(light->setAbsoluteTransformation(core::IdentityMatrix));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text,
              "Can not set absolute transform on light attached to a transformation source");
    EXPECT_EQ(log.entries[0].level, ELL_ERROR);
    // The refusal must also leave the owner's matrix untouched, since the light reaches it by
    // pointer.
    EXPECT_EQ(nodeMatrix.getTranslation(), core::vector3d<float>(4, 5, 6));

    // A copy made with a slot is attached as well; one made without owns a
    // matrix.
    STransformationSource* copySource = nullptr;
    boost::intrusive_ptr<CLight> attachedCopy = light->clone(&copySource);
    EXPECT_EQ(copySource->Matrix, nullptr);
    EXPECT_TRUE(attachedCopy->isAttached());
    EXPECT_FALSE(light->clone()->isAttached());
}

TEST(LightTest, LastReleaseGivesTheOwnedMatrixBackToThePool)
{
    // Kept as a plain address for comparison; once the scope below ends it must not be read
    // through.
    const void* matrix = nullptr;
    {
        boost::intrusive_ptr<CLight> light = CLight::allocate();
        // With two holders the count goes from 2 to 1 to 0 at the end of the scope, and the matrix
        // is given back at 0.
        boost::intrusive_ptr<CLight> second = light;
        EXPECT_EQ(light->getReferenceCount(), 2);
        matrix = light->getAbsoluteTransformation();
    }
    // The pool hands out the block given back last.
    void* reused = memory::Matrix4Pool.malloc();
    EXPECT_EQ(reused, matrix);
    // The block came raw from the pool, so it goes back the same way, with no destructor call.
    memory::Matrix4Pool.free(reused);
}

TEST(LightTest, TypeNames)
{
    const char* const* names = core::getStrings<E_LIGHT_TYPE>();
    EXPECT_STREQ(names[0], "Point");
    EXPECT_STREQ(names[1], "Spot");
    EXPECT_STREQ(names[2], "Directional");
    EXPECT_STREQ(names[3], "Ambient");
    // The null entry ends the table, which lets callers walk the names without a count.
    EXPECT_EQ(names[4], nullptr);
}

} // namespace
} // namespace travik::video
