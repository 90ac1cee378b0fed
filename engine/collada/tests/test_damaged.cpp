// Damaged and hostile databases are refused whole, with a log line, before
// anything is derived from them; none enters the cache.
#include "engine/collada/tests/ColladaTestSupport.h"

#include "engine/io/CMemoryReadFile.h"

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// Each set of bytes goes through both loading paths, since a check made on one of them says
// nothing about the other.
class DamagedDatabaseTest : public ColladaTest
{
protected:
    // Refused from disk (streamed) and from memory (relocated in place).
    void expectRefused(const std::string& bytes, const std::string& what)
    {
        SCOPED_TRACE(what);
        // Every call overwrites the same path. That is sound only because a refused file isn't
        // cached; a kept entry would answer for the next set of bytes.
        writeFile("data/damaged.bdae", bytes);
        {
            // The block ends the first catcher before the second one starts, so errors of the disk
            // load can't pass for errors of the memory load.
            CLogCatcher log;
            EXPECT_EQ(m_manager->get("data/damaged.bdae", true), nullptr);
            EXPECT_GE(log.count(ELL_ERROR), 1u);
        }
        boost::intrusive_ptr<io::IReadFile> memory = adopt(io::createMemoryReadFile(
            bytes.data(), static_cast<std::int32_t>(bytes.size()), "mem.bdae", false));
        CLogCatcher log;
        EXPECT_FALSE(CColladaDatabase(memory.get(), true).isValid());
        EXPECT_GE(log.count(ELL_ERROR), 1u);
        EXPECT_EQ(m_manager->getFileCount(), 0u);
    }
};

TEST_F(DamagedDatabaseTest, HostileDatabasesAreRefused)
{
    for (const char* kind :
         {"bad-name",      "bad-effect-file", "bad-instance-file", "loop",          "overflow",
          "negative",      "outside",         "unterminated",      "mesh-index",    "mesh-range",
          "mesh-reversed", "mesh-below",      "mesh-source",       "mesh-vertices", "mesh-attribute",
          "mesh-separate", "mesh-indices",    "into-table",        "skin-joints",   "skin-million",
          "skin-negative", "skin-influences", "mesh-misaligned",   "mesh-stride",   "morph-misaligned"})
    {
        // The kind "loop" stands for "hostile-loop.bdae", so a new entry in the list needs a
        // fixture of that name.
        const std::string name = std::string("hostile-") + kind + ".bdae";
        expectRefused(fixtureBytes(name), name);
    }
}

TEST_F(DamagedDatabaseTest, TruncatedDatabasesAreRefused)
{
    const std::string whole = fixtureBytes("basic.bdae");
    // The fixed sizes start at an empty file, and the others follow the length of the fixture. The
    // last cut loses a single byte, so a nearly complete file has to be refused too. The braces
    // give all the values one type, which the list needs.
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{59}, std::size_t{60},
                             whole.size() / 3, whole.size() / 2, whole.size() - 1})
    {
        expectRefused(whole.substr(0, size), "cut to " + std::to_string(size));
    }
}

} // namespace
} // namespace travik::collada::test
