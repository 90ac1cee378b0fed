#pragma once

#include "engine/core/SIDedCollection.h"
#include "engine/core/coreUtil.h"
#include "engine/video/material/IBatchBaker.h"
#include "engine/video/material/IShader.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{

namespace detail::shadermanager
{

// Beside each shader: its batch baker, made on first request.
struct SShaderProperties
{
    boost::intrusive_ptr<IBatchBaker> BatchBaker;
};

using Collection =
    core::detail::SIDedCollection<boost::intrusive_ptr<IShader>, std::uint16_t, SShaderProperties>;

} // namespace detail::shadermanager

// Every shader of one video driver by name and 16-bit id; loads and saves
// ".shd" description files along its search paths. The driver owns it.
class IShaderManager : public detail::shadermanager::Collection
{
public:
    IShaderManager() = default;
    // Detaches the shaders it holds from the driver, which goes with it.
    virtual ~IShaderManager();
    IShaderManager(const IShaderManager&) = delete;
    IShaderManager& operator=(const IShaderManager&) = delete;

    // Stores the driver and takes the file system's working directory as the
    // shader path (and, with addWorkingDirectory, as a search path).
    virtual void init(IVideoDriver* driver, bool addWorkingDirectory);
    // Removes the shaders nothing outside the manager holds.
    virtual void removeUnusedShaders() { removeAll(false); }
    virtual void clearDriverSpecificResources();
    // A new driver-specific shader with id 0, an empty name and no program.
    virtual boost::intrusive_ptr<IShader> createEmptyShader(const char* name) = 0;
    // The baker batching uses for the shader's layout: the one the driver's
    // batching factory makes; none without a factory.
    virtual boost::intrusive_ptr<IBatchBaker> createBatchBaker(IShader* shader) const;

    // Registers under the shader's own name (which must then not change).
    bool addShader(const boost::intrusive_ptr<IShader>& shader);
    // Registers under a copy of name.
    bool addShader(const char* name, const boost::intrusive_ptr<IShader>& shader);
    // Reads "<path>/<name>" from the last search path that holds it; name
    // must end in ".shd".
    bool loadShader(const char* name);
    // Writes the shader below the shader path as name, ".shd" appended when
    // missing. Names that climb out of the folder are refused.
    bool serializeShader(const boost::intrusive_ptr<IShader>& shader, const char* name);
    // front: lowest precedence; otherwise highest. A known path stays put.
    void addShaderSearchPath(const char* path, bool front);

    const std::vector<core::stringc>& getShaderSearchPaths() const { return m_searchPaths; }
    const char* getShaderPath() const { return m_shaderPath.c_str(); }
    IVideoDriver* getDriver() const { return m_driver; }

private:
    IVideoDriver* m_driver = nullptr;
    std::vector<core::stringc> m_searchPaths;
    core::stringc m_shaderPath = ".";
};

} // namespace travik::video
