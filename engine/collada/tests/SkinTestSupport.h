/*
 * Compares the engine's skinning and morphing with values computed by a Python script. SkinTest
 * opens the skin database; controller() builds a mesh straight from it, while skinOf() finds one
 * in a finished scene. reference() writes joint matrices to a text file and run() executes the
 * script and parses its answer, which tests hold against readVertex() results through
 * expectNear(). The shader and driver classes let tests vary attributes, parameters and texture
 * support without real shaders.
 */
#pragma once
// The skin and morph databases of tools/bdaegen (skins.py) on a null driver,
// renderers of described shaders for the technique choice, and the numpy
// references of skin_reference.py.
#include "engine/collada/CColladaMeshSceneNode.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/CColladaSkinnedMesh.h"
#include "engine/collada/tests/ColladaTestSupport.h"
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/testing/TestPaths.h"

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace travik::collada::test
{

// A shader described by its attribute mask and its stage-0 parameters.
class CDescribedShader : public video::IShader
{
public:
    // An aggregate with defaults at the end, so a test can list just name, type and value type for
    // a parameter that is not an array.
    struct SParameter
    {
        const char* name;
        video::E_SHADER_PARAMETER_TYPE type;
        video::E_SHADER_PARAMETER_VALUE_TYPE valueType;
        std::uint32_t arraySize = 1;
        std::uint8_t subId = 0xFF;
    };

    CDescribedShader(video::IVideoDriver* driver, const char* name, std::uint32_t attributes,
                     const std::vector<SParameter>& parameters)
        : video::IShader(0, name, driver)
    {
        for (std::uint16_t a = 0; a < 32; ++a)
        {
            if (attributes & (1u << a))
            {
                // Bit a of the mask becomes an attribute with id a, and the last field numbers the
                // entries found so far. A mask of 0x9 gives id 0 at position 0 and id 3 at
                // position 1.
                m_attributes.push_back({"attribute", a, static_cast<std::uint16_t>(m_attributes.size())});
            }
        }
        // The vectors are members and are complete before their data pointers are handed over,
        // because a later push_back could move the storage.
        setVertexAttributeDefs(m_attributes.data(), static_cast<std::uint8_t>(m_attributes.size()), attributes);
        for (const SParameter& p : parameters)
        {
            video::SShaderParameterDef def;
            def.Name = p.name;
            def.Type = p.type;
            def.ValueType = p.valueType;
            def.ArraySize = p.arraySize;
            def.SubID = p.subId;
            // The offset is the parameter's index, not a byte position: three parameters get 0, 1
            // and 2 whatever their types and array sizes.
            def.Offset = static_cast<std::uint32_t>(m_parameters.size());
            m_parameters.push_back(def);
        }
        setParameterDefs(video::ESS_STAGE0, m_parameters.empty() ? nullptr : m_parameters.data(),
                         static_cast<std::uint16_t>(m_parameters.size()), 0);
    }
    void releaseDriverSpecificResources() override {}

private:
    std::vector<video::SVertexAttributeDef> m_attributes;
    std::vector<video::SShaderParameterDef> m_parameters;
};

// A null driver without non-power-of-two textures.
class CPowerOfTwoDriver : public CTextureDriver
{
public:
    explicit CPowerOfTwoDriver(io::IFileSystem* fileSystem) : CTextureDriver(fileSystem)
    {
        // The base constructor has already switched this feature on, so it is turned off here,
        // after it. Non-square textures stay enabled.
        setFeature(video::EVDF_TEXTURE_NPOT, false);
    }
};

// Keyed by the index given on each output line, so an index the script did not print has no entry.
// Looking one up with [] would add it; use find() or at() to notice the gap.
struct SSkinReference
{
    std::map<int, std::array<float, 16>> matrices;
    std::map<int, std::array<float, 8>> quaternions;
    std::map<int, core::vector3df> positions;
    std::map<int, core::vector3df> normals;
};

class SkinTest : public ColladaTest
{
protected:
    void SetUp() override
    {
        // The engine is initialised before the base creates its objects and shut down in
        // TearDown() after the base has released them.
        travik::init();
        ColladaTest::SetUp();
        addFixture("skins.bdae", "data/skins.bdae");
        travik::test::CLogCatcher quiet;
        m_db = CColladaDatabase("data/skins.bdae");
        ASSERT_TRUE(m_db.isValid());
    }

    void TearDown() override
    {
        m_db = CColladaDatabase();
        ColladaTest::TearDown();
        travik::exit();
    }

    // Looks only at the first child of the node with this UID. A null root, an unknown UID, a node
    // without children or a mesh of another type all give null. The result is borrowed from the
    // tree, so the scene must stay alive while it is used.
    static CSkinnedMesh* skinOf(scene::ISceneNode* root, const char* holder)
    {
        scene::ISceneNode* node = root ? root->getSceneNodeFromUID(holder) : nullptr;
        if (!node || node->getChildren().empty())
        {
            return nullptr;
        }
        auto* meshNode = dynamic_cast<CMeshSceneNode*>(const_cast<scene::ISceneNode*>(&node->getChildren().front()));
        return meshNode ? dynamic_cast<CSkinnedMesh*>(meshNode->getColladaMesh().get()) : nullptr;
    }

    boost::intrusive_ptr<IMesh> controller(const char* id) const
    {
        return m_db.constructController(m_driver.get(), m_db.getController(id), nullptr);
    }

    // Reads three floats at vertex times stride, for example at byte 64 for vertex 2 and a stride
    // of 32. The stream must hold float data there, and the index is not checked. If mapping
    // fails, the result is (0, 0, 0).
    static core::vector3df readVertex(const video::SVertexStream& stream, std::uint32_t vertex)
    {
        const auto* data = static_cast<const std::uint8_t*>(stream.mapBuffer(video::EBRMA_READ_CLIENT));
        float v[3] = {0, 0, 0};
        if (data)
        {
            std::memcpy(v, data + std::size_t{vertex} * stream.Stride, sizeof(v));
            stream.unmapBuffer();
        }
        return core::vector3df(v[0], v[1], v[2]);
    }

    // Runs skin_reference.py over the joint matrices (null: no node; all
    // of them with identity set: identity skinning matrices).
    SSkinReference reference(const std::vector<const core::matrix4*>& joints, int influences = 4,
                             bool identity = false) const
    {
        const std::string jointsFile = path("joints.txt").string();
        const std::string outFile = path("reference.txt").string();
        {
            // The enclosing block closes the file, and so flushes it, before the script reads it.
            std::ofstream out(jointsFile);
            // Nine significant digits are enough for a float to survive the trip through text
            // unchanged.
            out.precision(9);
            for (const core::matrix4* joint : joints)
            {
                // One line per joint: "0" for a null joint, "1" and 16 numbers for a real one.
                // With identity set the mark is "I", still followed by the numbers if there is a
                // joint.
                out << (identity ? "I" : joint ? "1" : "0");
                for (int i = 0; joint && i < 16; ++i)
                {
                    out << ' ' << joint->pointer()[i];
                }
                out << '\n';
            }
        }
        return run("'" + jointsFile + "' '" + outFile + "' " + std::to_string(influences), outFile);
    }

    SSkinReference run(const std::string& arguments, const std::string& outFile) const
    {
        const std::string command =
            "/usr/bin/python3 '" + travik::test::sourceDir() + "/engine/collada/tests/skin_reference.py' " + arguments;
        // ASSERT_EQ needs a void function, so a failed script does not stop here. If it wrote no
        // file, the loop below reads nothing and the maps come back empty.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        SSkinReference result;
        std::ifstream in(outFile);
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream words(line);
            char kind = 0;
            int index = 0;
            // A line is a letter, an index and values: "P 3 0.5 1 2" stores (0.5, 1, 2) as
            // position 3. Lines with other letters, and empty ones, are skipped.
            words >> kind >> index;
            if (kind == 'M')
            {
                for (float& v : result.matrices[index])
                {
                    words >> v;
                }
            }
            else if (kind == 'Q')
            {
                for (float& v : result.quaternions[index])
                {
                    words >> v;
                }
            }
            else if (kind == 'P' || kind == 'N')
            {
                core::vector3df v;
                words >> v.x >> v.y >> v.z;
                (kind == 'P' ? result.positions : result.normals)[index] = v;
            }
        }
        return result;
    }

    CColladaDatabase m_db;
};

// The tolerance holds for each axis, not for the distance: with 0.01, an error of 0.008 on all
// three axes passes although the points are about 0.014 apart.
inline void expectNear(const core::vector3df& actual, const core::vector3df& expected, float tolerance,
                       const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

} // namespace travik::collada::test
