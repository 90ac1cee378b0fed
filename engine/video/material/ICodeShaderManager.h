#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SIDedCollection.h"
#include "engine/core/coreUtil.h"
#include "engine/video/material/IShaderManager.h"

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace travik::io
{
class IAttributes;
class IReadFile;
} // namespace travik::io

namespace travik::video
{

// The kind of a shader code object as the shader manager asks for it.
enum E_SHADER_TYPE : std::uint32_t
{
    EST_VERTEX_SHADER = 4,
    EST_FRAGMENT_SHADER = 14
};

// One compiled stage of a program, known by the name its manager gave it.
class IShaderCode : public IReferenceCounted
{
public:
    explicit IShaderCode(const char* name) : IReferenceCounted(0), m_name(name ? name : "") {}

    virtual void serializeAttributes(io::IAttributes* out) const = 0;
    virtual void deserializeAttributes(io::IAttributes* in) = 0;

    const char* getName() const { return m_name.c_str(); }

private:
    core::stringc m_name;
};

// A shader manager whose programs are built from code objects compiled from
// text: it keeps codes by name and the text of the additional configuration
// file that goes into every source.
class ICodeShaderManager : public IShaderManager
{
public:
    // The codes given to addShaderCode by name and id.
    class CShaderCodeManager
        : public core::detail::SIDedCollection<boost::intrusive_ptr<IShaderCode>, std::uint16_t>
    {
    };

    // init, which the driver calls once it is built, sets the driver again.
    explicit ICodeShaderManager(IVideoDriver* driver) : m_videoDriver(driver) {}
    ~ICodeShaderManager() override;

    void init(IVideoDriver* driver, bool addWorkingDirectory) override;

    // The programs nothing else holds, then the codes only they held.
    void removeUnusedShaders() override;

    // The registered shader of that name, else one built from the two files
    // (or the open files given for them) and registered; null on failure.
    virtual boost::intrusive_ptr<IShader> createShader(const char* name, const char* vertexFileName,
                                                       const char* vertexDefines,
                                                       const char* fragmentFileName,
                                                       const char* fragmentDefines, io::IReadFile* vertexFile,
                                                       io::IReadFile* fragmentFile) = 0;

    // Null when no code of that name was added.
    boost::intrusive_ptr<IShaderCode> getShaderCode(const char* name) const;
    // Registered under its own name at the lowest free id, which is returned.
    std::uint16_t addShaderCode(const boost::intrusive_ptr<IShaderCode>& code);
    void removeUnusedShaderCodes() { m_codes.removeAll(false); }

    // The three texts (the last two may be null), then the configuration text
    // when one is loaded.
    std::string makeShaderCodeName(const char* first, const char* second, const char* third) const;
    // Reads the configuration file once; until it exists, every call looks
    // again, and only the first miss of the process is logged.
    void initAdditionalConfig(const char* fileName);

    // Null until the configuration file was read.
    const char* getAdditionalConfig() const { return m_configLength < 0 ? nullptr : m_config.c_str(); }
    std::int32_t getAdditionalConfigLength() const { return m_configLength; }
    IVideoDriver* getVideoDriver() const { return m_videoDriver; }

    // Set at start; the first missing configuration file of the process
    // clears it.
    static std::atomic<bool> WarnOnce;

private:
    IVideoDriver* m_videoDriver;
    CShaderCodeManager m_codes;
    std::string m_config;
    std::int32_t m_configLength = -1;
};

} // namespace travik::video
