/*
 * Tests shader look-ups, the saving and loading of shader files, and the life of batch bakers in a
 * shader manager. The file tests work in a temporary folder: a relabelled shader is saved as
 * UTF-32 XML, checked by Python's own parser, loaded back through the manager and compared with
 * the edits. Other cases alter the search path, the file name or single words in the file and
 * expect the right file or a refusal. Shaders come from sample tables whose order matters, because
 * the tests address parameters and attributes by index.
 */
#include "engine/io/attributes/CAttributes.h"
#include "engine/io/CFileSystem.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/tests/test_material_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace travik::video
{
namespace
{

namespace fs = std::filesystem;
using test::CTestShader;

// The last number in each row is the sub id, with 0xFF written for the two rows that have none.
// The helpers below change rows 1 and 2 by index, and the XML test expects the four rows in this
// order.
std::vector<CTestShader::SParameter> sampleStage0()
{
    return {{"WVP", ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4, 1, 0xFF},
            {"DiffuseColor", ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4, 1, 0xFF},
            {"Texture1", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 1},
            {"Light2Position", ESPT_LIGHT_POSITION, ESPVT_FLOAT3, 1, 2}};
}

// The bytes of an ASCII text in the writer's UTF-32 little-endian form.
std::string utf32(const char* text)
{
    // Each ASCII character becomes its own byte followed by three zero bytes, so "A" gives 41 00
    // 00 00 and a text takes four times its length. Characters beyond ASCII would come out wrong.
    std::string bytes;
    for (const char* c = text; *c; ++c)
    {
        bytes += *c;
        bytes.append(3, '\0');
    }
    return bytes;
}

std::vector<CTestShader::SAttribute> sampleAttributes()
{
    return {{"inPosition", EVA_POSITION}, {"inUV", EVA_TEXCOORD0}};
}

// Checks look-ups that succeed and the values that stand for no result: InvalidParameterId for
// parameters, and 0xFF for a vertex attribute or a first light.
TEST(ShaderTest, LookupsByTypeNameAndAttribute)
{
    const boost::intrusive_ptr<CTestShader> shader(
        new CTestShader(nullptr, "s",
                        {{"a", ESPT_CONSTANT, ESPVT_FLOAT, 1, 0xFF},
                         {"m", ESPT_MODEL_MATRIX, ESPVT_FLOAT4X4, 1, 0xFF},
                         {"b", ESPT_CONSTANT, ESPVT_FLOAT, 1, 0xFF}},
                        {}, sampleAttributes()));
    EXPECT_EQ(shader->getParameterID(ESPT_CONSTANT, ESS_STAGE0, 0), 0);
    // The constants sit at 0 and 2 with a matrix between them, so the answer is 2 and not 1.
    EXPECT_EQ(shader->getParameterID(ESPT_CONSTANT, ESS_STAGE0, 1), 2);
    EXPECT_EQ(shader->getParameterID(ESPT_CONSTANT, ESS_STAGE0, 3), InvalidParameterId);
    EXPECT_EQ(shader->getParameterID(ESPT_CONSTANT, ESS_STAGE1, 0), InvalidParameterId);
    EXPECT_EQ(shader->getParameterID("b", ESS_STAGE0, 0), 2);
    EXPECT_EQ(shader->getVertexAttributeDefIndex(EVA_TEXCOORD0), 1);
    EXPECT_EQ(shader->getVertexAttributeDefIndex(EVA_NORMAL), 0xFF);
    EXPECT_EQ(shader->getFirstLight(), 0xFF);

    // A name nobody interned finds nothing and stays uninterned.
    const char* fresh = "neverInternedUniformName42";
    const std::size_t before = core::getSharedStringCount();
    EXPECT_EQ(shader->getParameterID(fresh, ESS_STAGE0, 0), InvalidParameterId);
    EXPECT_EQ(core::getSharedStringCount(), before);
    EXPECT_EQ(core::SSharedString::SData::get(fresh, false), nullptr);
}

// Gives each test an empty folder as working directory, with a file system and driver on top of
// it. Relative shader names in the tests are resolved from that folder.
class CShaderFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nl-shd-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and the pattern holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "early");
        fs::create_directories(m_root / "late");
        // Must be read before the working directory changes, because TearDown returns to it.
        m_previous = fs::current_path();
        m_fileSystem = new io::CFileSystem();
        ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
        m_driver = std::make_unique<test::CMaterialTestDriver>(m_fileSystem.get());
        // Supplies the blank shader that loading fills in. It carries the unedited sample tables,
        // so edited values found after a load have come from the file.
        m_driver->shaders.makeEmpty = [this] {
            return boost::intrusive_ptr<IShader>(
                new CTestShader(m_driver.get(), "", sampleStage0(), {}, sampleAttributes()));
        };
    }

    void TearDown() override
    {
        m_driver.reset();
        // The process leaves the temporary folder before it is deleted, so later tests don't start
        // in a directory that no longer exists.
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }

    // A shader with the template's tables, relabelled as a program would be.
    boost::intrusive_ptr<CTestShader> makeNamed(const char* name)
    {
        boost::intrusive_ptr<CTestShader> shader(
            new CTestShader(m_driver.get(), name, sampleStage0(), {}, sampleAttributes()));
        // These edits make the shader differ from the blank one in an attribute, a parameter type,
        // a sub id and the mask. A loader that ignored one of them would return the sample value
        // and fail the comparison.
        shader->attribute(1).Attribute = EVA_TEXCOORD1;
        shader->attribute(1).Index = 7;
        shader->parameter(ESS_STAGE0, 1).Type = ESPT_SPECULAR_COLOR;
        shader->parameter(ESS_STAGE0, 2).SubID = 5;
        shader->setAttributeMask(0x5);
        return shader;
    }

    static std::string python(const std::string& script, const fs::path& file)
    {
        // The script is wrapped in single quotes for the shell and so must not contain any itself.
        // Error output is merged in, so a Python failure appears in the text that the test
        // compares.
        const std::string command = "python3 -c '" + script + "' " + file.string() + " 2>&1";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[256];
            // Reads at most 255 characters at a time. Longer lines arrive in pieces and are joined
            // again by appending.
            while (std::fgets(buffer, sizeof(buffer), pipe))
            {
                output += buffer;
            }
            pclose(pipe);
        }
        return output;
    }

    fs::path m_root;
    fs::path m_previous;
    // Declared before the driver, which was given its raw pointer, and so destroyed after it.
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
    std::unique_ptr<test::CMaterialTestDriver> m_driver;
};

// Checks the saved file with an independent parser first and then with the engine's loader, so an
// error shared by writer and reader would still be noticed.
TEST_F(CShaderFileTest, SavedFileIsXmlAndReadsBack)
{
    const auto shader = makeNamed("lit");
    ASSERT_TRUE(m_driver->shaders.serializeShader(shader, "lit"));
    const fs::path file = m_root / "lit.shd";
    ASSERT_TRUE(fs::exists(file));

    // An outside XML parser sees the groups and values.
    const std::string seen = python(
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.fromstring(open(sys.argv[1], \"rb\").read().decode(\"utf-32\"))\n"
        "print(r.tag)\n"
        "for e in r.iter():\n"
        "  n = e.get(\"name\"); v = e.get(\"value\")\n"
        "  if n in (\"Name\", \"VertexAttributeMask\", \"ParameterCount\", \"SubID\", \"Type\"): print(n, v)\n",
        file);
    // The writer puts a group's values before its subgroups; type 40 is
    // written with the text one place early.
    EXPECT_EQ(seen, "attributes\nName lit\nVertexAttributeMask 5\nType Position\nType TexCoord1\n"
                    "ParameterCount 4\nType Model Matrix Inverse\nSubID 255\nType Specular Color\n"
                    "SubID 255\nType Texture\nSubID 5\nType Light Position\nSubID 2\nParameterCount 0\n");

    // Saving with the ending writes the same file.
    fs::remove(file);
    ASSERT_TRUE(m_driver->shaders.serializeShader(shader, "lit.shd"));
    ASSERT_TRUE(fs::exists(file));

    ASSERT_TRUE(m_driver->shaders.loadShader("lit.shd"));
    const std::uint16_t id = m_driver->shaders.getId("lit");
    ASSERT_NE(id, InvalidParameterId);
    const IShader* loaded = m_driver->shaders.get(id).get();
    EXPECT_EQ(loaded->getId(), id);
    EXPECT_EQ(loaded->getVertexAttributeMask(), 0x5u);
    EXPECT_EQ(loaded->getVertexAttributeDefs()[1].Attribute, EVA_TEXCOORD1);
    EXPECT_EQ(loaded->getVertexAttributeDefs()[1].Index, 7);
    EXPECT_EQ(loaded->getParameterDefs(ESS_STAGE0)[1].Type, ESPT_SPECULAR_COLOR);
    EXPECT_EQ(loaded->getParameterDefs(ESS_STAGE0)[2].SubID, 5);
}

// Saves two shaders under one file name in two folders. Their inner names differ, so the name
// registered after loading tells which file was read.
TEST_F(CShaderFileTest, LaterSearchPathWinsAndPathsAreKeptOnce)
{
    auto& shaders = m_driver->shaders;
    shaders.addShaderSearchPath((m_root / "early").c_str(), false);
    shaders.addShaderSearchPath((m_root / "late").c_str(), false);
    shaders.addShaderSearchPath((m_root / "early").c_str(), true);
    // Two different folders were added, one of them twice, and three entries are expected, so one
    // path was there beforehand. The repeated folder gets no second entry and is still found at
    // index 1.
    ASSERT_EQ(shaders.getShaderSearchPaths().size(), 3u);
    EXPECT_STREQ(shaders.getShaderSearchPaths()[1].c_str(), (m_root / "early").c_str());

    ASSERT_TRUE(shaders.serializeShader(makeNamed("fromEarly"), "early/same"));
    ASSERT_TRUE(shaders.serializeShader(makeNamed("fromLate"), "late/same"));
    ASSERT_TRUE(shaders.loadShader("same.shd"));
    EXPECT_NE(shaders.getId("fromLate"), InvalidParameterId);
    EXPECT_EQ(shaders.getId("fromEarly"), InvalidParameterId);
}

// Covers names and files that must be turned away, and one long name that must not be. None of it
// may leave a shader registered.
TEST_F(CShaderFileTest, RefusedNamesAndFiles)
{
    auto& shaders = m_driver->shaders;
    const auto shader = makeNamed("kept");
    ASSERT_TRUE(shaders.serializeShader(shader, "kept"));
    // Without the ending, a missing file, or a name that climbs out.
    EXPECT_FALSE(shaders.loadShader("kept"));
    EXPECT_FALSE(shaders.loadShader("missing.shd"));
    EXPECT_FALSE(shaders.serializeShader(shader, "../outside"));
    // The climb is hidden in the middle: sub/.. cancels out and the second .. leaves the root, so
    // looking at the start of the name is not enough.
    EXPECT_FALSE(shaders.serializeShader(shader, "sub/../../outside"));
    EXPECT_FALSE(shaders.serializeShader(shader, "/tmp/absolute"));
    EXPECT_FALSE(fs::exists(m_root.parent_path() / "outside.shd"));
    // A long name is formatted whole rather than cut at a fixed length.
    const std::string folder(120, 'd');
    fs::create_directories(m_root / folder / folder);
    const std::string longName = folder + "/" + folder + "/" + std::string(120, 'n');
    ASSERT_TRUE(shaders.serializeShader(shader, longName.c_str()));
    EXPECT_TRUE(fs::exists(m_root / (longName + ".shd")));
    // Saving does not register a shader and neither does a refused load, so the manager is still
    // empty.
    EXPECT_EQ(shaders.size(), 0);

    // Every enumeration read must be known: an attribute name, a parameter
    // type or a value type out of range refuses the whole file.
    const std::string text = [&] {
        std::ifstream in(m_root / "kept.shd", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    const struct
    {
        const char* from;
        const char* to;
    } edits[] = {{"TexCoord1", "TexCoord99"}, {"Specular Color", "Specular Colour"}, {"float4", "float5"}};
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.to);
        std::string broken = text;
        // The file is UTF-32, so both the search text and its replacement have to be converted
        // first. The first match is replaced.
        const std::size_t at = broken.find(utf32(edit.from));
        ASSERT_NE(at, std::string::npos);
        broken.replace(at, utf32(edit.from).size(), utf32(edit.to));
        // The temporary stream is closed at the end of this statement, so the complete file is on
        // disk before it is loaded.
        std::ofstream(m_root / "broken.shd", std::ios::binary) << broken;
        EXPECT_FALSE(shaders.loadShader("broken.shd"));
        EXPECT_EQ(shaders.size(), 0);
    }
}

// Counts how many bakers are requested. The counter is mutable because the overridden method is
// const.
class CBakingShaderManager : public test::CTestShaderManager
{
public:
    boost::intrusive_ptr<IBatchBaker> createBatchBaker(IShader*) const override
    {
        ++made;
        // The false makes the pointer take over the reference the new object starts with and not
        // add another, which would keep the baker from being freed.
        return boost::intrusive_ptr<IBatchBaker>(new IBatchBaker(), false);
    }
    mutable int made = 0;
};

// Follows a baker from absent to cached, removed and made again, then checks which shaders survive
// a clean-up.
TEST(ShaderManagerTest, BakersAreMadeOnceAndRemovedOnRequest)
{
    // Lets the driver hand out the baking manager. The pointer is filled in afterwards because the
    // manager's init in turn needs the driver.
    struct CDriver : test::CMaterialTestDriver
    {
        IShaderManager* getShaderManager() const override { return manager; }
        IShaderManager* manager = nullptr;
    } driver;
    CBakingShaderManager shaders;
    driver.manager = &shaders;
    shaders.init(&driver, false);

    const boost::intrusive_ptr<CTestShader> shader(new CTestShader(&driver, "baked", sampleStage0()));
    // A shader that has not been added to the manager has no baker yet.
    EXPECT_EQ(shader->getBatchBaker(), nullptr);
    ASSERT_TRUE(shaders.addShader(shader));
    const auto first = shader->getBatchBaker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shader->getBatchBaker(), first);
    EXPECT_EQ(shaders.made, 1);
    // Removal drops the cached baker, and the next request makes a new one, which brings the count
    // to 2.
    shader->removeBatchBaker();
    EXPECT_NE(shader->getBatchBaker(), nullptr);
    EXPECT_EQ(shaders.made, 2);

    // Releasing driver resources visits every shader; unused ones go.
    ASSERT_TRUE(shaders.addShader("second", new CTestShader(&driver, "other", sampleStage0())));
    shaders.clearDriverSpecificResources();
    EXPECT_EQ(shader->releases, 1);
    shaders.removeUnusedShaders();
    EXPECT_EQ(shaders.size(), 1);
    EXPECT_EQ(shaders.getId("second"), InvalidParameterId);
    EXPECT_EQ(driver.destroyedShaders.size(), 1u);
}

} // namespace
} // namespace travik::video
