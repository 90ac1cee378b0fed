// Built-in material types loaded on first request through the installed
// effects-file loader, here a stand-in that builds one-pass renderers and
// answers an effect the file lacks with one shared fallback renderer.
#include "engine/testing/LogCatcher.h"
#include "engine/video/EMaterialTypes.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/tests/test_material_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace travik::video
{
namespace
{

// The loader is installed as a plain function pointer and gets no test state of its own, so it
// reaches the file's settings and its record of calls through the static current.
struct SStandInFile
{
    // When false, load fails before it records an opening, so openings counts only the calls that
    // found the file.
    bool present = true;
    // Names in this set are answered with the fallback renderer instead of one of their own.
    std::set<std::string> lacking;
    // One entry per successful call, holding the names asked for in request order; tests read both
    // the number of openings and which types were requested.
    std::vector<std::vector<std::string>> openings;
    boost::intrusive_ptr<test::CTestShader> shader;

    // Must point at a live object whenever load can run, since load dereferences it unchecked.
    static SStandInFile* current;

    // Fills renderers[i] for names[i], so the two arrays run in step, and returns false with
    // renderers untouched when the file is absent.
    static bool load(IVideoDriver* driver, const char* fileName, const char* const* names, std::uint32_t count,
                     boost::intrusive_ptr<CMaterialRenderer>* renderers)
    {
        EXPECT_STREQ(fileName, "./DefaultEffects.bdae");
        SStandInFile& file = *current;
        if (!file.present)
        {
            return false;
        }
        // The names are copied into strings, so the record does not depend on the caller's array
        // after the call.
        file.openings.emplace_back(names, names + count);
        CMaterialRendererManager& manager = *driver->getMaterialRendererManager();
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const char* name = file.lacking.count(names[i]) ? "Material PinkWireFrame" : names[i];
            // Looking the name up first is what makes the fallback shared: the first lacking type
            // adds it, and the next one finds that same renderer here instead of adding a second
            // under the same name.
            if (const auto& known = manager.get(manager.getId(name)))
            {
                renderers[i] = known;
                continue;
            }
            detail::material_renderer_manager::STechniqueList list;
            detail::material_renderer_manager::SBuiltPass pass;
            pass.Shader = file.shader;
            list.Techniques.push_back({"Main", {pass}});
            // The manager registers the renderer under the chosen name, so a later getId finds it,
            // and the result goes back to the caller in the matching slot.
            renderers[i] = manager.addMaterialRenderer(name, list, 0, nullptr, 0, 0, nullptr);
        }
        return true;
    }
};

SStandInFile* SStandInFile::current = nullptr;

class BuiltInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file.shader = new test::CTestShader(&m_driver, "plain", {});
        SStandInFile::current = &m_file;
        CMaterialRendererManager::BuiltInEffectLoader = &SStandInFile::load;
        m_manager = m_driver.getMaterialRendererManager();
    }
    // Both pointers are cleared while m_file still exists; left set, current would dangle once the
    // fixture is destroyed and a later load would use it.
    void TearDown() override
    {
        CMaterialRendererManager::BuiltInEffectLoader = nullptr;
        SStandInFile::current = nullptr;
    }

    test::CMaterialTestDriver m_driver;
    // Declared after the driver, so it is destroyed first and gives up its shader reference while
    // the driver is still alive.
    SStandInFile m_file;
    CMaterialRendererManager* m_manager = nullptr;
};

TEST_F(BuiltInTest, FirstRequestLoadsEveryTypeFromOneOpening)
{
    const std::uint16_t first = m_manager->createMaterialRenderer(EMT_UNLIT_NON_TEXTURED);
    ASSERT_NE(first, 0xFFFF);
    ASSERT_EQ(m_file.openings.size(), 1u);
    // The name table has 17 entries, indexes 0 to 16, with a null at 17; leaving out the
    // placeholder gives 16 names in the one request.
    EXPECT_EQ(m_file.openings[0].size(), 16u);
    const char* const* names = getStringsInternal(static_cast<E_MATERIAL_TYPE*>(nullptr));
    for (int type = 0; type < EMT_COUNT; ++type)
    {
        const std::uint16_t id = m_manager->getBuiltInRenderer(static_cast<E_MATERIAL_TYPE>(type));
        if (type == EMT_PLACEHOLDER)
        {
            // The placeholder keeps an empty slot even after a full load, so callers must be ready
            // for 0xFFFF from it.
            EXPECT_EQ(id, 0xFFFF);
            continue;
        }
        ASSERT_NE(id, 0xFFFF) << type;
        EXPECT_STREQ(m_manager->get(id)->getName(), names[type]);
        // The type is written back into the renderer's properties, which ties the slot and the
        // renderer together in both directions.
        EXPECT_EQ(m_manager->getProperties(id).MaterialType, type);
    }
    EXPECT_EQ(names[17], nullptr);
    EXPECT_STREQ(names[8], "Unlit Textured Additive Blend No Depth No Culling");

    // A loaded type is answered from the table, the file left shut.
    EXPECT_EQ(m_manager->createMaterialRenderer(EMT_FORCE_COMMIT_TEXTURE),
              m_manager->getId("Force Commit Texture"));
    EXPECT_EQ(m_manager->createMaterialRenderer(EMT_UNLIT_NON_TEXTURED), first);
    EXPECT_EQ(m_file.openings.size(), 1u);
    EXPECT_NE(m_manager->createMaterialInstance(EMT_UNLIT_TEXTURED_NO_DEPTH), nullptr);
}

// The first placeholder request still loads the other types and so opens the file once. The second
// finds nothing left to ask for and adds no opening.
TEST_F(BuiltInTest, PlaceholderTypeNeverLoadsAndReopensTheFile)
{
    ::travik::test::CLogCatcher quiet;
    EXPECT_EQ(m_manager->createMaterialRenderer(EMT_PLACEHOLDER), 0xFFFF);
    EXPECT_EQ(m_manager->createMaterialRenderer(EMT_PLACEHOLDER), 0xFFFF);
    ASSERT_EQ(m_file.openings.size(), 1u);
    EXPECT_EQ(m_manager->getBuiltInRenderer(EMT_PLACEHOLDER), 0xFFFF);
    // EMT_COUNT is one past the last type and gets the same 0xFFFF answer as a type without a
    // renderer.
    EXPECT_EQ(m_manager->createMaterialRenderer(EMT_COUNT), 0xFFFF);
}

TEST_F(BuiltInTest, RemovedRendererIsReloadedAlone)
{
    m_manager->createMaterialRenderer(EMT_UNLIT_NON_TEXTURED);
    const std::uint16_t removed = m_manager->getBuiltInRenderer(EMT_UNLIT_NON_TEXTURED_NO_DEPTH);
    const std::uint16_t kept = m_manager->getBuiltInRenderer(EMT_UNLIT_TEXTURED_BLEND);
    ASSERT_TRUE(m_manager->remove(removed));
    EXPECT_EQ(m_manager->getBuiltInRenderer(EMT_UNLIT_NON_TEXTURED_NO_DEPTH), 0xFFFF);

    // One slot is empty at this point, yet requests for types that are loaded must not trigger a
    // reload.
    EXPECT_NE(m_manager->createMaterialRenderer(EMT_UNLIT_TEXTURED_BLEND), 0xFFFF);
    EXPECT_EQ(m_file.openings.size(), 1u) << "a loaded type opened the file";
    EXPECT_NE(m_manager->createMaterialRenderer(EMT_FORCE_COMMIT_TEXTURE), 0xFFFF);
    EXPECT_EQ(m_file.openings.size(), 1u);

    const std::uint16_t again = m_manager->createMaterialRenderer(EMT_UNLIT_NON_TEXTURED_NO_DEPTH);
    ASSERT_EQ(m_file.openings.size(), 2u);
    // Only the empty slot's name is requested. Asking for the whole set again could disturb ids
    // already handed out, which the check of kept below guards against.
    EXPECT_EQ(m_file.openings[1], std::vector<std::string>{"Unlit Non Textured No Depth"});
    EXPECT_NE(again, 0xFFFF);
    EXPECT_EQ(m_manager->getBuiltInRenderer(EMT_UNLIT_TEXTURED_BLEND), kept);
}

TEST_F(BuiltInTest, MissingFileLeavesEverySlotEmpty)
{
    ::travik::test::CLogCatcher logs;
    m_file.present = false;
    EXPECT_EQ(m_manager->createMaterialRenderer(EMT_UNLIT_TEXTURED_NO_DEPTH), 0xFFFF);
    // With no renderer to build on, the instance request gives null instead of failing harder.
    EXPECT_EQ(m_manager->createMaterialInstance(EMT_UNLIT_TEXTURED_NO_DEPTH), nullptr);
    EXPECT_TRUE(logs.contains("DefaultEffects.bdae"));
    for (int type = 0; type < EMT_COUNT; ++type)
    {
        EXPECT_EQ(m_manager->getBuiltInRenderer(static_cast<E_MATERIAL_TYPE>(type)), 0xFFFF);
    }
    // Without an installed loader it is the same.
    CMaterialRendererManager::BuiltInEffectLoader = nullptr;
    EXPECT_EQ(m_manager->createMaterialRenderer(EMT_UNLIT_NON_TEXTURED), 0xFFFF);

    // The file appears: the next request loads.
    CMaterialRendererManager::BuiltInEffectLoader = &SStandInFile::load;
    m_file.present = true;
    // The earlier failures are not remembered: the slots stayed empty, so this request tries the
    // loader again.
    EXPECT_NE(m_manager->createMaterialRenderer(EMT_UNLIT_NON_TEXTURED), 0xFFFF);
}

// The fallback renderer stands for every type the file lacks; once it is
// removed none of those slots may keep its id, which a later renderer can
// take over.
TEST_F(BuiltInTest, FallbackSharedByTwoTypesLeavesBothSlotsWhenRemoved)
{
    m_file.lacking = {"Unlit Cube Map No Depth", "Unlit Multi Textured Blend"};
    m_manager->createMaterialRenderer(EMT_UNLIT_NON_TEXTURED);
    const std::uint16_t pink = m_manager->getId("Material PinkWireFrame");
    // Without this check, two empty slots would equal a missing fallback, 0xFFFF on both sides,
    // and the comparisons below would prove nothing.
    ASSERT_NE(pink, 0xFFFF);
    EXPECT_EQ(m_manager->getBuiltInRenderer(EMT_UNLIT_CUBE_MAP_NO_DEPTH), pink);
    EXPECT_EQ(m_manager->getBuiltInRenderer(EMT_UNLIT_MULTI_TEXTURED_BLEND), pink);
    // A renderer has room for one MaterialType, so of two types sharing it only one is named here.
    EXPECT_EQ(m_manager->getProperties(pink).MaterialType, EMT_UNLIT_MULTI_TEXTURED_BLEND);

    ASSERT_TRUE(m_manager->remove(pink));
    // This is the slot MaterialType does not name. Clearing only the named type's slot on removal
    // would leave a stale id here.
    EXPECT_EQ(m_manager->getBuiltInRenderer(EMT_UNLIT_CUBE_MAP_NO_DEPTH), 0xFFFF);
    EXPECT_EQ(m_manager->getBuiltInRenderer(EMT_UNLIT_MULTI_TEXTURED_BLEND), 0xFFFF);
}

} // namespace
} // namespace travik::video
