// Materials from material records and the checked writing of their values,
// over the effects database of tools/bdaegen (effects.py) on the null driver.
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaMaterial.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/tests/MaterialTestSupport.h"

#include "engine/video/material/CMaterialRenderer.h"

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;
using video::E_SHADER_PARAMETER_VALUE_TYPE;

// The byte offset has no member here because valuesRenderer derives it from the order of the rows.
struct SDef
{
    const char* name;
    video::E_SHADER_PARAMETER_TYPE type;
    E_SHADER_PARAMETER_VALUE_TYPE valueType;
    std::uint32_t arraySize;
};

// A renderer whose parameters are those the "mat-values" record sets, with
// two techniques "first" and "second".
boost::intrusive_ptr<video::CMaterialRenderer> valuesRenderer(video::IVideoDriver& driver)
{
    // The cast is unchecked, so the driver passed in must be one whose shader manager really is a
    // CNullShaderManager.
    auto* shaders = static_cast<video::CNullShaderManager*>(driver.getShaderManager());
    video::detail::material_renderer_manager::STechniqueList list;
    video::detail::material_renderer_manager::SBuiltPass pass;
    pass.Shader = shaders->createShader("values");
    // Both techniques hold the same pass and differ only in name and position. "first" is index 0
    // and "second" index 1, which the stored technique checked by the record test relies on.
    list.Techniques.push_back({"first", {pass}});
    list.Techniques.push_back({"second", {pass}});
    // The row order is the parameter index, and the record test addresses parameters by number: 0
    // is "Short", 1 "Narrow", 2 "Kept", 3 "Moved", 4 "Counts" and 5 "Map". Inserting or moving a
    // row shifts those numbers.
    const SDef wanted[] = {
        {"Short", video::ESPT_CONSTANT, video::ESPVT_FLOAT4, 2},
        {"Narrow", video::ESPT_CONSTANT, video::ESPVT_FLOAT4, 1},
        {"Kept", video::ESPT_CONSTANT, video::ESPVT_FLOAT4X4, 1},
        {"Moved", video::ESPT_CONSTANT, video::ESPVT_FLOAT4X4, 1},
        {"Counts", video::ESPT_CONSTANT, video::ESPVT_INT4, 2},
        {"Map", video::ESPT_TEXTURE, video::ESPVT_SAMPLER2D, 1},
        {"Nowhere", video::ESPT_LIGHT, video::ESPVT_LIGHT, 1},
        {"Lamps", video::ESPT_LIGHT, video::ESPVT_LIGHT, 2},
    };
    // Sized once, before the loop, because pointers keeps the addresses of the elements. Growing
    // this vector later could move them and leave those addresses dangling.
    std::vector<video::SShaderParameterDef> defs(std::size(wanted));
    std::vector<const video::SShaderParameterDef*> pointers;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < defs.size(); ++i)
    {
        defs[i].Name = wanted[i].name;
        defs[i].Type = wanted[i].type;
        defs[i].ValueType = wanted[i].valueType;
        defs[i].ArraySize = wanted[i].arraySize;
        // The offset is stored before the sum grows, so the first parameter starts at 0 and the
        // next ones where their predecessor ended. The size is asked for only after value type and
        // array size are filled in. After the loop the sum is the total handed to allocate.
        defs[i].Offset = offset;
        offset += defs[i].getByteSize();
        pointers.push_back(&defs[i]);
    }
    return video::CMaterialRenderer::allocate(&driver, 0, "values", list, static_cast<std::uint16_t>(defs.size()),
                                              pointers.data(), offset, 0, nullptr);
}

// Adds a root scene node over the base fixture's database, which material creation uses to look up
// materials and to queue URLs.
class MaterialValuesTest : public EffectsDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the root is built from m_db.
        EffectsDatabaseTest::SetUp();
        m_root = adopt(new CRootSceneNode(m_db));
    }

    void TearDown() override
    {
        // The reverse of SetUp: the root is released before the base takes down the database it
        // was built from.
        m_root = nullptr;
        EffectsDatabaseTest::TearDown();
    }

    boost::intrusive_ptr<CRootSceneNode> m_root;
};

TEST_F(MaterialValuesTest, RecordValuesAreCheckedAndWrittenOverTheDefaults)
{
    const auto renderer = valuesRenderer(*m_driver);
    ASSERT_NE(renderer, nullptr);
    const core::vector4d<float> narrowDefault(3.0f, 3.0f, 3.0f, 3.0f);
    core::CMatrix4<float> keptDefault;
    keptDefault.setTranslation(core::vector3d<float>(1.0f, 2.0f, 3.0f));
    // The defaults are set on the renderer before the material exists, and the material is
    // expected to start from them. Each is a recognisable value, so a parameter that was left
    // alone can be told from one that was written.
    ASSERT_TRUE(renderer->setParameter(0, 0u, core::vector4d<float>(1.0f, 2.0f, 3.0f, 4.0f)));
    ASSERT_TRUE(renderer->setParameter(1, 0u, narrowDefault));
    ASSERT_TRUE(renderer->setParameter(2, 0u, keptDefault));
    // "Moved" gets the same translation (1, 2, 3) as "Kept", so the two matrices can differ
    // afterwards only through what the record wrote.
    ASSERT_TRUE(renderer->setParameter(3, 0u, keptDefault));

    // Created after the defaults are set, so the count below covers the creation of the material
    // alone.
    CLogCatcher log;
    const auto material = createMaterial(m_db, m_driver.get(), renderer, m_db.getMaterial("mat-values"), m_root.get());
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->getName().c_str(), "mat-values");

    // Too few elements and a float3 for a float4: logged, nothing written.
    EXPECT_TRUE(log.contains("Not enough elements in parameter array \"mat-values/Short\""));
    EXPECT_TRUE(log.contains("parameter type mismatch when setting \"mat-values/Narrow\": want float4, got float3"));
    // The exact count also shows that the values passed over for other reasons, such as the
    // near-identity matrix, the "#" URL and the missing technique, are not reported as errors.
    EXPECT_EQ(log.count(ELL_ERROR), 2u) << log.joined();
    core::vector4d<float> v;
    ASSERT_TRUE(material->getParameter(0, 0u, v));
    EXPECT_EQ(v, core::vector4d<float>(1.0f, 2.0f, 3.0f, 4.0f));
    ASSERT_TRUE(material->getParameter(1, 0u, v));
    EXPECT_EQ(v, narrowDefault);

    // A matrix within 0.000001 of the identity is not written; one moved by
    // 0.00001 is.
    core::CMatrix4<float> m;
    ASSERT_TRUE(material->getParameter(2, 0u, m));
    EXPECT_EQ(m, keptDefault);
    ASSERT_TRUE(material->getParameter(3, 0u, m));
    // Elements 12 and 13 are the x and y translation. Element 13 held 2 by default, so finding 0
    // there shows that the matrix was replaced as a whole and not just in the element that differs
    // from the identity.
    EXPECT_FLOAT_EQ(m[12], 0.00001f);
    EXPECT_FLOAT_EQ(m[13], 0.0f);

    // int4 element by element.
    core::vector4d<std::int32_t> counts;
    // The second argument picks the array element. The record's eight integers fill two int4
    // elements: 1 to 4 go to element 0 and 5 to 8 to element 1.
    ASSERT_TRUE(material->getParameter(4, 0u, counts));
    EXPECT_EQ(counts, core::vector4d<std::int32_t>(1, 2, 3, 4));
    ASSERT_TRUE(material->getParameter(4, 1u, counts));
    EXPECT_EQ(counts, core::vector4d<std::int32_t>(5, 6, 7, 8));

    // The sampler takes the texture of image 0, which ImageMagick drew.
    boost::intrusive_ptr<video::ITexture> texture;
    ASSERT_TRUE(material->getParameter(5, 0u, texture));
    ASSERT_NE(texture, nullptr);
    // Compares addresses: the material must share the texture object the resource file holds, not
    // an equal one.
    EXPECT_EQ(texture.get(), m_db.getResFile()->getTexture(m_db.getImage(0)));

    // "#" queues nothing; the second list stops at its empty URL.
    EXPECT_EQ(m_root->getPendingURLCount(), 1u);
    // "Pick" chose technique "second"; "PickMissing" changed nothing after it.
    EXPECT_EQ(material->getStoredTechnique(), 1);
}

TEST_F(MaterialValuesTest, TypeTableNamesStridesAndSources)
{
    // Each row gives a type's name, its size in bytes and two targets, one it may be written to
    // and one it may not. The strides follow from four-byte components: int3 takes 3 * 4 = 12 and
    // float4x4 takes 16 * 4 = 64. URLs and techniques have stride 0.
    const struct
    {
        std::int32_t type;
        const char* name;
        std::uint32_t stride;
        video::E_SHADER_PARAMETER_VALUE_TYPE feeds;
        // The refused targets cover different reasons. A float3 has too few components for a
        // float4, a float4 does not feed an int, and a color feeds a float4 but not a float3.
        video::E_SHADER_PARAMETER_VALUE_TYPE refuses;
    } cases[] = {
        {SParam::EPT_INT, "int", 4, video::ESPVT_FLOAT, video::ESPVT_INT2},
        {SParam::EPT_INT3, "int3", 12, video::ESPVT_COLORF, video::ESPVT_INT4},
        {SParam::EPT_FLOAT3, "float3", 12, video::ESPVT_COLOR, video::ESPVT_FLOAT4},
        {SParam::EPT_FLOAT4, "float4", 16, video::ESPVT_FLOAT, video::ESPVT_INT},
        {SParam::EPT_FLOAT4X4, "float4x4", 64, video::ESPVT_FLOAT4X4, video::ESPVT_FLOAT3X3},
        {SParam::EPT_SAMPLERCUBE, "samplerCube", 4, video::ESPVT_SAMPLERCUBE, video::ESPVT_SAMPLER2D},
        {SParam::EPT_COLOR, "color", 4, video::ESPVT_FLOAT4, video::ESPVT_FLOAT3},
        {SParam::EPT_URL, "url", 0, video::ESPVT_LIGHT, video::ESPVT_FLOAT},
        {SParam::EPT_TECHNIQUE, "technique", 0, video::ESPVT_NONE, video::ESPVT_LIGHT},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(getParameterString(c.type), c.name);
        EXPECT_EQ(getParameterStride(c.type), c.stride) << c.name;
        // ESPVT_NONE marks a row without an accepted target, as for the technique, so only its
        // refusal is checked.
        if (c.feeds != video::ESPVT_NONE)
        {
            EXPECT_TRUE(isParameterTypeValidSourceFor(c.type, c.feeds)) << c.name;
        }
        EXPECT_FALSE(isParameterTypeValidSourceFor(c.type, c.refuses)) << c.name;
    }
    // The type is a signed number, so the lookup has to hold at both ends: 21 and -1 both give the
    // fallback name.
    EXPECT_STREQ(getParameterString(21), "unknown");
    EXPECT_STREQ(getParameterString(-1), "unknown");
}

// A material whose effect is missing still gets one: on the pink wire-frame
// renderer, with one error line per call.
TEST_F(MaterialValuesTest, MissingEffectGivesThePinkWireFrameMaterial)
{
    CLogCatcher log;
    // The root is null here, so creation has to work without one.
    const auto material = m_db.getFactory()->createMaterial(m_db, m_driver.get(), m_db.getMaterial("mat-missing"),
                                                             nullptr);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->getMaterialRenderer()->getName(), "Material PinkWireFrame");
    EXPECT_EQ(material->getMaterialRenderer()->getPass(0, 0).RenderState.PolygonModeFront, video::EPM_LINE);
    EXPECT_EQ(log.count(ELL_ERROR), 1u) << log.joined();
    EXPECT_TRUE(log.contains("Effect could not be loaded, using pink wireframe."));
}

// A record whose id the root already has gives the root's material, and no
// renderer is asked for.
TEST_F(MaterialValuesTest, RootMaterialIsReturnedWithoutARenderer)
{
    // Counts the renderer requests and passes them on unchanged, so materials are still built as
    // the base factory builds them.
    struct CCounting : CColladaFactory
    {
        boost::intrusive_ptr<video::CMaterialRenderer> createMaterialRenderer(const CColladaDatabase& d,
                                                                              video::IVideoDriver* v,
                                                                              const SEffect* e, const char* id,
                                                                              const char* f,
                                                                              CRootSceneNode* r) override
        {
            ++calls;
            return CColladaFactory::createMaterialRenderer(d, v, e, id, f, r);
        }
        int calls = 0;
    } factory;
    CLogCatcher quiet;
    // A second database over the same resource file, tied to the counting factory so that requests
    // made through the root reach it. The factory is declared first and therefore outlives both
    // the database and the root.
    const CColladaDatabase db(m_db.getResFile(), &factory);
    const auto root = adopt(new CRootSceneNode(db));
    // The root does not have this material yet, so this request creates it and raises the count to
    // 1.
    const auto first = root->getMaterial("mat-missing", m_driver.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(factory.calls, 1);
    // Goes straight to the factory with the same record and root. The same pointer must come back
    // and the count must stay at 1, which rules out a renderer being built and then dropped.
    EXPECT_EQ(factory.createMaterial(db, m_driver.get(), db.getMaterial("mat-missing"), root.get()), first);
    EXPECT_EQ(factory.calls, 1);
}

} // namespace
} // namespace travik::collada::test

namespace travik::collada::test
{
namespace
{

// The checking pass refuses effects and bindings that would read outside the
// image or name shader files outside the data folder.
TEST_F(MaterialTest, DamagedEffectRecordsAreRefusedAtLoad)
{
    const struct
    {
        const char* fixture;
        // Null where only the refusal and some logged error are checked, not the wording.
        const char* message;
    } cases[] = {
        {"effects-hostile-shader-name.bdae", nullptr},
        {"effects-hostile-value-size.bdae", "a parameter value does not fit the image"},
        {"effects-hostile-stream-table.bdae", "an array does not fit the image (stream binding table)"},
    };
    for (const auto& c : cases)
    {
        // The fixture is put under its data path before the database is constructed, because
        // loading and checking happen in the constructor.
        addFixture(c.fixture, std::string("data/") + c.fixture);
        CLogCatcher log;
        const CColladaDatabase db((std::string("data/") + c.fixture).c_str());
        EXPECT_FALSE(db.isValid()) << c.fixture;
        // At least one, not exactly one: the number of lines a refused load writes is left open.
        EXPECT_GE(log.count(ELL_ERROR), 1u) << c.fixture;
        if (c.message)
        {
            EXPECT_TRUE(log.contains(c.message)) << c.fixture << "\n" << log.joined();
        }
    }
    CLogCatcher log;
    // The counterpart to the cases above: the undamaged effects file must still load, so a check
    // that refused everything would fail here.
    EXPECT_TRUE(CColladaDatabase("data/effects.bdae").isValid()) << log.joined();
}

} // namespace
} // namespace travik::collada::test
