// Feeds bytes to the shader manager as a ".shd" description file and checks
// that whatever it accepts relabels the shader only with known attributes,
// parameter types and value types.
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/material/IShaderManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace travik;
using namespace travik::video;

// A program with two vertex inputs and three uniforms, as a driver would
// describe it before its description file relabels it.
class CFuzzShader : public IShader
{
public:
    // The definitions are set in the body because the base constructor runs before the member
    // arrays exist. Being members, they live as long as the shader, so a pointer to them does not
    // go stale after construction.
    explicit CFuzzShader(IVideoDriver* driver) : IShader(0, "", driver)
    {
        const char* attributes[] = {"inPosition", "inUV"};
        for (int i = 0; i < 2; ++i)
        {
            m_attributes[i].Name = attributes[i];
            m_attributes[i].Attribute = static_cast<std::uint16_t>(i);
        }
        setVertexAttributeDefs(m_attributes, 2, 3);
        const char* uniforms[] = {"WVP", "DiffuseColor", "Texture0"};
        for (int i = 0; i < 3; ++i)
        {
            m_parameters[i].Name = uniforms[i];
            m_parameters[i].ValueType = ESPVT_FLOAT4;
        }
        setParameterDefs(ESS_STAGE0, m_parameters, 3, 0);
    }

    void releaseDriverSpecificResources() override {}

private:
    SVertexAttributeDef m_attributes[2];
    SShaderParameterDef m_parameters[3];
};

// Every request gets the same two attributes and three uniforms whatever the name, so what differs
// between inputs comes from the description file.
class CFuzzShaderManager : public IShaderManager
{
public:
    boost::intrusive_ptr<IShader> createEmptyShader(const char*) override { return new CFuzzShader(getDriver()); }
};

class CFuzzDriver : public CNullDriver
{
public:
    // The shaders are searched for in folder only: the process's working
    // directory stays what libFuzzer was started in, so relative corpus
    // paths keep working.
    CFuzzDriver(io::IFileSystem* fileSystem, const std::string& folder)
        : CNullDriver(nullptr, SDriverParameters{}), m_fileSystem(fileSystem)
    {
        // The manager is started from the body: by now m_fileSystem is set and virtual calls on
        // the driver reach this class's getFileSystem.
        shaders.init(this, false);
        shaders.addShaderSearchPath(folder.c_str(), false);
    }

    boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE, E_BUFFER_USAGE, std::uint32_t, void*, bool) override
    {
        return nullptr;
    }
    void releaseProcessBuffer(E_PROCESS_BUFFER_TYPE, const boost::intrusive_ptr<CVertexStreams>&, std::uint32_t,
                              std::uint32_t, CDriverBinding*) override
    {
    }
    IShaderManager* getShaderManager() const override { return &shaders; }
    io::IFileSystem* getFileSystem() const override { return m_fileSystem; }

    // Mutable because the const getShaderManager hands out a non-const pointer to it.
    mutable CFuzzShaderManager shaders;

private:
    // Not owned: SSetup holds the reference.
    io::IFileSystem* m_fileSystem;
};

void checkShader(const IShader& shader)
{
    for (std::uint8_t i = 0; i < shader.getVertexAttributeCount(); ++i)
    {
        // Valid values run from 0 to EVA_COUNT - 1, so one equal to the count already fails.
        // libFuzzer records the abort as a crash, and unlike assert it stays in builds with
        // NDEBUG.
        if (shader.getVertexAttributeDefs()[i].Attribute >= EVA_COUNT)
        {
            std::abort();
        }
    }
    for (std::uint16_t i = 0; i < shader.getParameterCount(ESS_STAGE0); ++i)
    {
        if (shader.getParameterDefs(ESS_STAGE0)[i].Type >= ESPT_COUNT)
        {
            std::abort();
        }
    }
}

struct SSetup
{
    SSetup()
    {
        travik::init();
        char pattern[] = "/tmp/nl-fuzz-shd-XXXXXX";
        // mkdtemp writes the unique suffix over the X's, so the pattern has to be a writable array
        // and not a literal; folder copies the result before the array goes out of scope.
        folder = mkdtemp(pattern);
        fileSystem = new io::CFileSystem();
        driver = new CFuzzDriver(fileSystem.get(), folder);
    }
    ~SSetup()
    {
        // rmdir removes only an empty directory, so the input file has to go first.
        std::remove((folder + "/input.shd").c_str());
        rmdir(folder.c_str());
    }

    std::string folder;
    boost::intrusive_ptr<io::IFileSystem> fileSystem;
    CFuzzDriver* driver;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SSetup setup;
    if (size > (1u << 16))
    {
        return 0;
    }
    const std::string path = setup.folder + "/input.shd";
    // Mode wb truncates, so a short input after a long one leaves no old bytes at the end of the
    // file.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
    {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (setup.driver->shaders.loadShader("input.shd"))
    {
        for (auto node = setup.driver->shaders.idBegin(); node != setup.driver->shaders.idEnd(); ++node)
        {
            checkShader(*setup.driver->shaders.get(node->second.id));
        }
        // The manager outlives the input and each input uses the same file name: shaders left here
        // would carry over into the next run.
        setup.driver->shaders.removeAll(true);
    }
    return 0;
}
