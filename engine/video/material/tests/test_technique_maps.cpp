/*
 * Tests that technique maps loaded from XML redirect the techniques of renderers as their rules
 * say. The fixture builds two renderers, feeds XML text to the manager through a memory file, and
 * reads back the effective technique of each as a string of digits. With no redirection that
 * string is "01201": Lit's three techniques, then Other's two. Further tests cover scope errors,
 * rejected files, effect urls, renderers built during a load, materials, memory use and reused
 * renderer ids. The active map is state of the manager, so the helpers that set one switch it off
 * again.
 */
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/testing/LogCatcher.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/tests/test_material_support.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Compilers announce the address sanitizer in different ways, through a feature test or through
// this macro. If both apply, repeating an identical definition is allowed.
#define NL_TEST_ASAN 1
#endif
#ifdef NL_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace travik::video
{
namespace
{

using detail::renderpass::SRenderState;

// Bytes the heap holds for the program right now.
std::size_t heapInUse()
{
#ifdef NL_TEST_ASAN
    // The sanitizer replaces the allocator, so the C library's own statistics would not describe
    // these allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped separately and are missing from the first number, so both are added.
    return info.uordblks + info.hblkhd;
#endif
}

class CTechniqueMapDriver : public test::CMaterialTestDriver
{
public:
    using CMaterialTestDriver::CMaterialTestDriver;
    CMaterialRendererManager* getMaterialRendererManager() const override { return manager; }
    // Set after construction, because the manager itself is built from the driver's address. Null
    // until then.
    CMaterialRendererManager* manager = nullptr;
};

// Two renderers, "Lit" (lit, unlit, "*") and "Other" (unlit, lit): in name
// order Lit's techniques take bytes 0 to 2 of a row and Other's 3 and 4.
class CTechniqueMapTest : public ::testing::Test
{
protected:
    CTechniqueMapTest()
    {
        // The driver must know its manager before the shaders and passes below are built.
        m_driver.manager = &m_manager;
        build("Lit", {"lit", "unlit", "*"});
        build("Other", {"unlit", "lit"});
    }

    // A fatal assertion returns from the function it stands in, which must therefore return void.
    // That is why the steps live here and not in the constructor. A failure ends this function,
    // but the caller goes on.
    void build(const char* name, std::initializer_list<const char*> techniques)
    {
        ASSERT_TRUE(m_manager.beginMaterialRenderer(name, true));
        for (const char* technique : techniques)
        {
            ASSERT_TRUE(m_manager.beginTechnique(technique, true));
            // Each technique gets one pass with an empty shader, enough to make it exist. Passes
            // go between beginTechnique and endTechnique, and techniques between the begin and end
            // of their renderer.
            ASSERT_TRUE(m_manager.addRenderPass(new test::CTestShader(&m_driver, "s", {}), SRenderState()));
            ASSERT_TRUE(m_manager.endTechnique(false, 0));
        }
        // 0xFFFF is the id that means no renderer.
        ASSERT_NE(m_manager.endMaterialRenderer(), 0xFFFF);
    }

    bool load(const std::string& text)
    {
        // The trailing false makes the pointer adopt the reference the new object already has
        // instead of adding one. The file reads from the caller's text, which outlives this call.
        const boost::intrusive_ptr<io::IReadFile> file(
            new io::CMemoryReadFile(text.data(), static_cast<std::int32_t>(text.size()), "maps.xml", false),
            false);
        return m_manager.loadMaterialTechniqueMaps(file.get());
    }

    // What each technique of Lit, then of Other, draws as under the map for
    // the group, as digits.
    std::string row(const char* map, std::int32_t group)
    {
        // Second argument of getNameID: 0 looks up a map, 1 a group. An unknown name gives -1.
        m_manager.setActiveTechniqueMap(m_manager.getNameID(map, 0));
        std::string digits;
        for (const char* name : {"Lit", "Other"})
        {
            const std::uint16_t id = m_manager.getId(name);
            for (std::uint8_t t = 0; t < m_manager.get(id)->getTechniqueCount(); ++t)
            {
                // A digit is the technique's index within its own renderer, so this works for up
                // to ten techniques each.
                digits +=
                    static_cast<char>('0' + m_manager.getEffectiveTechnique(
                                                *m_manager.get(id), static_cast<std::uint8_t>(group), t));
            }
        }
        // Leaves no map active, so one reading cannot affect what the test checks next.
        m_manager.setActiveTechniqueMap(-1);
        return digits;
    }

    io::CFileSystem* m_fileSystem = new io::CFileSystem();
    // Keeps the file system alive for the driver, which stores a plain pointer to it.
    boost::intrusive_ptr<io::IFileSystem> m_fileSystemRef{m_fileSystem};
    CTechniqueMapDriver m_driver{m_fileSystem};
    // Declared after the driver, so the manager is destroyed while the driver still exists.
    CMaterialRendererManager m_manager{&m_driver};
    ::travik::test::CLogCatcher m_log;
};

// Wraps rules in map "low" and group "default", and declares that map first. The renderer argument
// is a whole attribute, such as ref="Lit", so that a test can use url instead.
std::string inLowDefault(const std::string& renderer, const std::string& rules)
{
    return "<map id=\"low\"/><renderer " + renderer + "><map ref=\"low\"><group ref=\"default\">" + rules +
           "</group></map></renderer>";
}

struct SSnippet
{
    const char* name;
    std::string body;  // inside the root element
    const char* error; // "" when nothing is logged
    const char* group; // the group the row is read for
    // An empty row skips the check.
    const char* row;   // Lit's three techniques, then Other's two
};

TEST_F(CTechniqueMapTest, SnippetTable)
{
    // Start from 01201. In Lit, lit is 0 and unlit is 1, so the plain rule gives 11201. A star
    // matches every technique and gives 11101, while the escaped star names the technique called
    // "*", number 2, and gives 01001. Other lists the two names the other way round, so with the
    // renderer wildcard its lit, number 1, becomes 0 and the row is 11200.
    const SSnippet cases[] = {
        {"declared map maps to itself", "<map id=\"low\"/>", "", "default", "01201"},
        {"rule", inLowDefault("ref=\"Lit\"", "<rule from=\"lit\" to=\"unlit\"/>"), "", "default", "11201"},
        {"every technique", inLowDefault("ref=\"Lit\"", "<rule from=\"*\" to=\"unlit\"/>"), "", "default",
         "11101"},
        {"escaped star", inLowDefault("ref=\"Lit\"", "<rule from=\"\\*\" to=\"lit\"/>"), "", "default",
         "01001"},
        {"renderer wildcard", inLowDefault("ref=\"*\"", "<rule from=\"lit\" to=\"unlit\"/>"), "", "default",
         "11200"},
        {"wildcard skips renderers without the technique",
         inLowDefault("ref=\"*\"", "<rule from=\"\\*\" to=\"unlit\"/>"), "", "default", "01101"},
        {"url with the registry's effect",
         inLowDefault("url=\"#Other\"", "<rule from=\"lit\" to=\"unlit\"/>"), "", "default", "01200"},
        {"rule outside map and group",
         "<map id=\"low\"/><renderer ref=\"Lit\"><rule from=\"lit\" to=\"unlit\"/></renderer>",
         "rule: presence in wrong scope", "default", "01201"},
        {"unknown technique", inLowDefault("ref=\"Lit\"", "<rule from=\"shiny\" to=\"unlit\"/>"),
         "rule: unknown technique name:shiny in renderer Lit", "default", "01201"},
        {"missing rule attribute", inLowDefault("ref=\"Lit\"", "<rule from=\"lit\"/>"),
         "rule: missing rule attribute:to", "default", "01201"},
        {"unknown renderer", inLowDefault("ref=\"Nope\"", "<rule from=\"lit\" to=\"unlit\"/>"),
         "renderer: renderer not found:Nope", "default", "01201"},
        {"missing effect file", inLowDefault("url=\"fx/missing.dae#Fx\"", ""),
         "renderer: effect file not found:fx/missing.dae#Fx", "default", "01201"},
        {"group without an entry keeps the technique",
         "<group id=\"night\"/>" + inLowDefault("ref=\"Lit\"", "<rule from=\"lit\" to=\"unlit\"/>"), "",
         "night", "01201"},
        {"map and group of a rule",
         "<map id=\"low\"/><group id=\"night\"/><renderer ref=\"Lit\"><map ref=\"low\"><group ref=\"night\">"
         "<rule from=\"*\" to=\"unlit\"/></group></map></renderer>",
         "", "night", "11101"},
        {"default group renamed", "<default_group id=\"base\"/>" + inLowDefault("ref=\"Lit\"", ""), "",
         "base", "01201"},
        {"misplaced default group", "<map id=\"low\"/><default_group id=\"base\"/>",
         "default_group: misplaced default_group", "default", "01201"},
        {"wildcard default group", "<default_group id=\"*\"/><map id=\"low\"/>",
         "default_group: wildcard not allowed", "", ""},
    };
    // All cases share one manager, so each also shows that a load replaces the rules of the case
    // before.
    for (const SSnippet& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_log.entries.clear();
        // The load succeeds even in the cases that log an error.
        EXPECT_TRUE(load("<TRAVIKTECHNIQUEMAPS>" + c.body + "</TRAVIKTECHNIQUEMAPS>"));
        // Compares the whole log, so a second message would fail the case too.
        EXPECT_EQ(m_log.joined(), *c.error ? std::string(c.error) + "\n" : "");
        if (*c.row)
        {
            EXPECT_EQ(row("low", m_manager.getNameID(c.group, 1)), c.row);
        }
    }
}

TEST_F(CTechniqueMapTest, ScopeErrorsAndWhatTheyIgnore)
{
    // The inner map's end clears the error and closes the outer map too.
    EXPECT_TRUE(load("<TRAVIKTECHNIQUEMAPS><map id=\"low\"><map id=\"x\"><map id=\"y\"/></map>"
                     "<group id=\"g\"/></map></TRAVIKTECHNIQUEMAPS>"));
    // The map x inside low raises the error, and y is ignored while the error stands. The end tag
    // of x then returns to the top level, where g is accepted.
    EXPECT_TRUE(m_log.contains("map: presence in wrong scope"));
    EXPECT_EQ(m_manager.getNameID("x", 0), -1);
    EXPECT_EQ(m_manager.getNameID("y", 0), -1);
    // The default group has index 0, so the first declared group gets 1.
    EXPECT_EQ(m_manager.getNameID("g", 1), 1); // declared at top level again

    // An error in default_group is never cleared.
    EXPECT_TRUE(load("<TRAVIKTECHNIQUEMAPS><map id=\"low\"/><default_group id=\"b\"/><map id=\"high\"/>"
                     "</TRAVIKTECHNIQUEMAPS>"));
    // What was read before the error stays; the map after it is ignored.
    EXPECT_EQ(m_manager.getNameID("low", 0), 0);
    EXPECT_EQ(m_manager.getNameID("high", 0), -1);
}

TEST_F(CTechniqueMapTest, FilesThatAreNotMapsAndEmptyFiles)
{
    ASSERT_TRUE(load("<TRAVIKTECHNIQUEMAPS><map id=\"low\"/></TRAVIKTECHNIQUEMAPS>"));
    // A file with another root element is refused and leaves the loaded maps in place.
    EXPECT_FALSE(load("<OTHER><map id=\"high\"/></OTHER>"));
    EXPECT_TRUE(m_log.contains("not a Travik Technique Maps file"));
    EXPECT_EQ(m_manager.getNameID("low", 0), 0);
    EXPECT_FALSE(load(""));
    EXPECT_FALSE(m_manager.loadMaterialTechniqueMaps("no/such/maps.xml"));
    // The cast picks the file overload, since a bare null pointer would also fit the path
    // overload.
    EXPECT_FALSE(m_manager.loadMaterialTechniqueMaps(static_cast<io::IReadFile*>(nullptr)));

    // A root without maps clears what was loaded.
    EXPECT_TRUE(load("<TRAVIKTECHNIQUEMAPS/>"));
    EXPECT_EQ(m_manager.getNameID("low", 0), -1);
    // Even the default group's name is gone, not just the declared ones.
    EXPECT_EQ(m_manager.getNameID("default", 1), -1);
}

// Effect files named by a map are data: a name that leaves the data folder is
// refused even when the file is there.
TEST_F(CTechniqueMapTest, EffectUrlsStayInTheDataFolder)
{
    // The process id keeps test runs at the same time from sharing a file.
    const std::string outside = ::testing::TempDir() + "techmaps_effect_" + std::to_string(::getpid()) + ".dae";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the first load.
    std::ofstream(outside) << "<COLLADA/>";
    // Tries the absolute path and a relative one that climbs out: "/tmp/x" becomes "../tmp/x".
    for (const std::string& file : {outside, std::string("../") + outside.substr(1)})
    {
        SCOPED_TRACE(file);
        m_log.entries.clear();
        EXPECT_TRUE(load("<TRAVIKTECHNIQUEMAPS>" + inLowDefault("url=\"" + file + "#Fx\"", "") +
                         "</TRAVIKTECHNIQUEMAPS>"));
        // The message must be about the file. One about the renderer would mean the file had been
        // opened and searched.
        EXPECT_TRUE(m_log.contains("renderer: effect file not found:" + file + "#Fx"));
        EXPECT_FALSE(m_log.contains("renderer not found"));
    }
    std::remove(outside.c_str());
}

// The asset database's loader builds a url's renderer during the load: its
// rules hold from that load on, and touch no other renderer's bytes.
class CLateRendererTest;
// The loader function receives no user argument, so it finds the running fixture through this
// pointer.
CLateRendererTest* g_lateTest = nullptr;
std::vector<std::string> g_lateRequests;

// Declared ahead because the fixture's constructor takes its address, while its body needs the
// complete fixture class.
bool buildLateRenderer(IVideoDriver*, const char* file, const char* const* names, std::uint32_t count,
                       boost::intrusive_ptr<CMaterialRenderer>* renderers);

class CLateRendererTest : public CTechniqueMapTest
{
protected:
    CLateRendererTest()
    {
        g_lateTest = this;
        g_lateRequests.clear();
        // The hook is static and so shared by all managers. The old value is saved here and put
        // back in the destructor, or later tests would call into a fixture that is gone.
        m_previous = CMaterialRendererManager::BuiltInEffectLoader;
        CMaterialRendererManager::BuiltInEffectLoader = &buildLateRenderer;
    }
    ~CLateRendererTest() override
    {
        CMaterialRendererManager::BuiltInEffectLoader = m_previous;
        g_lateTest = nullptr;
    }

public:
    // Public because the free loader function calls it. It registers the renderer with the manager
    // in the middle of that manager's load.
    boost::intrusive_ptr<CMaterialRenderer> buildLate(const char* name)
    {
        build(name, {"lit", "unlit"});
        return m_manager.get(m_manager.getId(name));
    }

private:
    CMaterialRendererManager::EffectFileLoader m_previous = nullptr;
};

bool buildLateRenderer(IVideoDriver*, const char* file, const char* const* names, std::uint32_t count,
                       boost::intrusive_ptr<CMaterialRenderer>* renderers)
{
    // Returning false makes the load report the effect file as not found.
    if (std::string(file) != "fx/late.bdae")
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        g_lateRequests.push_back(std::string(file) + "#" + names[i]);
        // Results go into the caller's array, at the same position as the requested name.
        renderers[i] = g_lateTest->buildLate(names[i]);
    }
    return true;
}

TEST_F(CLateRendererTest, AUrlRendererIsBuiltAndItsRulesHoldAtOnceTouchingNoOtherRenderer)
{
    // Map high is declared after the renderer element, so it is read when Late already exists.
    const std::string maps = "<TRAVIKTECHNIQUEMAPS>" +
                             inLowDefault("url=\"fx/late.bdae#Late\"", "<rule from=\"lit\" to=\"unlit\"/>") +
                             "<map id=\"high\"/></TRAVIKTECHNIQUEMAPS>";
    // What Late's techniques draw as under a map, as digits.
    const auto lateRow = [&](const char* map)
    {
        m_manager.setActiveTechniqueMap(m_manager.getNameID(map, 0));
        const CMaterialRenderer& late = *m_manager.get(m_manager.getId("Late"));
        std::string digits;
        for (std::uint8_t t = 0; t < late.getTechniqueCount(); ++t)
        {
            // Group 0 is the default group. Under low, lit becomes 1 and unlit stays 1, giving
            // "11"; under high nothing changes, giving "01".
            digits += static_cast<char>('0' + m_manager.getEffectiveTechnique(late, 0, t));
        }
        m_manager.setActiveTechniqueMap(-1);
        return digits;
    };
    EXPECT_TRUE(load(maps));
    EXPECT_EQ(m_log.joined(), "");
    EXPECT_EQ(g_lateRequests, std::vector<std::string>{"fx/late.bdae#Late"});
    ASSERT_NE(m_manager.getId("Late"), 0xFFFF);
    EXPECT_EQ(lateRow("low"), "11") << "the rule holds from the load that built the renderer";
    EXPECT_EQ(lateRow("high"), "01") << "a map declared after the renderer was built";
    // Late comes before Lit by name, yet the digits of Lit and Other stay as they were.
    EXPECT_EQ(row("low", 0), "01201");

    // Loaded again, the registry's renderer is used, with the same result.
    EXPECT_TRUE(load(maps));
    EXPECT_EQ(m_log.joined(), "");
    // Still one request: the second load did not call the loader.
    EXPECT_EQ(g_lateRequests.size(), 1u);
    EXPECT_EQ(lateRow("low"), "11");
    EXPECT_EQ(lateRow("high"), "01");
    EXPECT_EQ(row("low", 0), "01201");
    // A file the loader cannot read is reported as before.
    m_log.entries.clear();
    EXPECT_TRUE(load("<TRAVIKTECHNIQUEMAPS>" + inLowDefault("url=\"fx/other.bdae#Fx\"", "") +
                     "</TRAVIKTECHNIQUEMAPS>"));
    EXPECT_EQ(m_log.joined(), "renderer: effect file not found:fx/other.bdae#Fx\n");
}

TEST_F(CTechniqueMapTest, MaterialsDrawWithTheActiveMap)
{
    ASSERT_TRUE(load("<TRAVIKTECHNIQUEMAPS>" +
                     inLowDefault("ref=\"Lit\"", "<rule from=\"lit\" to=\"unlit\"/>") +
                     "</TRAVIKTECHNIQUEMAPS>"));
    const boost::intrusive_ptr<CMaterial> material =
        CMaterial::allocate(m_manager.get(m_manager.getId("Lit")), nullptr, 0);
    EXPECT_EQ(material->getTechnique(), 0); // loading leaves no map active
    ASSERT_TRUE(m_manager.setActiveTechniqueMap(m_manager.getNameID("low", 0)));
    // The map is applied when the technique is asked for; the stored value below does not change.
    EXPECT_EQ(material->getTechnique(), 1);
    EXPECT_EQ(material->getStoredTechnique(), 0);
    // A group index without an entry falls back to the stored technique.
    material->setTechniqueMapIndex(200); // no such group
    EXPECT_EQ(material->getTechnique(), 0);
    // One map is loaded, with index 0, so index 5 is refused.
    EXPECT_FALSE(m_manager.setActiveTechniqueMap(5));
    material->setTechniqueMapIndex(0);
    // With group 0 back, an active low would give 1 again. The 0 shows that the refused call left
    // no map active.
    EXPECT_EQ(material->getTechnique(), 0);
}

TEST_F(CTechniqueMapTest, MemoryFollowsTheFileNotMapsTimesGroups)
{
    // 2000 maps and 2000 groups, each declared once: a few tens of bytes a
    // name, where a table of every map and group takes millions of entries.
    std::string text = "<TRAVIKTECHNIQUEMAPS>";
    for (int i = 0; i < 2000; ++i)
    {
        text += "<map id=\"m" + std::to_string(i) + "\"/><group id=\"g" + std::to_string(i) + "\"/>";
    }
    text += inLowDefault("ref=\"Lit\"", "<rule from=\"lit\" to=\"unlit\"/>") + "</TRAVIKTECHNIQUEMAPS>";
    // Measured after the text is built, so the text itself is not counted.
    const std::size_t before = heapInUse();
    ASSERT_TRUE(load(text));
    const std::size_t kept = heapInUse() - before;
    // The text is about 70,000 bytes, so the limit is about 1.4 million. A full table would need
    // 2001 times 2001, or about 4 million, entries.
    EXPECT_LT(kept, 20 * text.size()) << "file " << text.size() << " bytes, kept " << kept;
    // The default group takes index 0, which moves g1999 to 2000.
    EXPECT_EQ(m_manager.getNameID("g1999", 1), 2000);
    EXPECT_EQ(row("low", 0), "11201");
    EXPECT_EQ(row("m1999", 0), "01201");
    EXPECT_EQ(row("m1999", 5), "01201");
}

TEST_F(CTechniqueMapTest, AMaterialOfARemovedRendererKeepsItsTechniqueWhenTheIdIsReused)
{
    const std::uint16_t otherId = m_manager.getId("Other");
    // The material is made before its renderer is removed and still refers to it afterwards.
    const boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(m_manager.get(otherId), nullptr, 0);
    ASSERT_TRUE(m_manager.remove(otherId, true));
    // "Big" takes the freed id; its map sends technique 0 to technique 3,
    // which the material's own renderer (two techniques) does not have.
    build("Big", {"a", "b", "c", "d"});
    // The test means something only if the id really is reused, so this is fatal.
    ASSERT_EQ(m_manager.getId("Big"), otherId);
    ASSERT_TRUE(load("<TRAVIKTECHNIQUEMAPS>" + inLowDefault("ref=\"Big\"", "<rule from=\"a\" to=\"d\"/>") +
                     "</TRAVIKTECHNIQUEMAPS>"));
    ASSERT_TRUE(m_manager.setActiveTechniqueMap(m_manager.getNameID("low", 0)));
    const boost::intrusive_ptr<CMaterial> big = CMaterial::allocate(m_manager.get(otherId), nullptr, 0);
    EXPECT_EQ(big->getTechnique(), 3);
    // Looking up by id alone would give 3 here as well, an index past this renderer's two
    // techniques.
    EXPECT_EQ(material->getTechnique(), 0);
    EXPECT_LT(material->getTechnique(), material->getMaterialRenderer()->getTechniqueCount());
}

} // namespace
} // namespace travik::video
