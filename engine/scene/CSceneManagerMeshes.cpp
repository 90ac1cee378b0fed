// The scene manager's meshes by file name: the mesh cache, the mesh loaders
// and the shapes of the default node factory.
#include "engine/core/Printer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/SAnimatedMesh.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace travik::scene
{
namespace
{

// Position, texture coordinates, normal and colour, as the node factory
// builds its shapes.
constexpr std::uint32_t ShapeMeshFormat = 0x60003;

// The shape a cache name of keepShapeMesh stands for: "#cube" or "#sphere",
// alone or followed by '.' and a serial; null for any other name.
const char* shapeOfName(const char* name)
{
    for (const char* shape : {"cube", "sphere"})
    {
        const std::size_t length = std::strlen(shape);
        if (name[0] == '#' && std::strncmp(name + 1, shape, length) == 0 &&
            (name[1 + length] == '\0' || name[1 + length] == '.'))
        {
            return shape;
        }
    }
    return nullptr;
}

boost::intrusive_ptr<IMesh> buildShape(const char* shape, video::IVideoDriver* driver)
{
    if (std::strcmp(shape, "cube") == 0)
    {
        return createCubeMesh(ShapeMeshFormat, driver, 1.0f);
    }
    return createSphereMesh(ShapeMeshFormat, driver, 5.0f, 16, 16);
}

std::string lowered(const char* name)
{
    std::string out(name);
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

const char* CSceneManager::keepShapeMesh(const char* shape, const boost::intrusive_ptr<IMesh>& mesh)
{
    if (mesh == nullptr || m_meshCache == nullptr || shape == nullptr ||
        (std::strcmp(shape, "cube") != 0 && std::strcmp(shape, "sphere") != 0))
    {
        return nullptr;
    }
    // Serials go up per manager and shape; names a manager sharing the cache
    // took are skipped.
    std::uint32_t& serial = m_shapeSerials[std::strcmp(shape, "cube") == 0 ? 0 : 1];
    char name[32];
    do
    {
        if (serial++ == 0)
        {
            std::snprintf(name, sizeof(name), "#%s", shape);
        }
        else
        {
            std::snprintf(name, sizeof(name), "#%s.%u", shape, static_cast<unsigned>(serial));
        }
    } while (m_meshCache->isMeshLoaded(name));
    m_meshCache->addMesh(name, boost::intrusive_ptr<IAnimatedMesh>(new SAnimatedMesh(mesh)));
    return m_meshCache->getMeshFilename(mesh.get());
}

boost::intrusive_ptr<IAnimatedMesh> CSceneManager::getMesh(const char* fileName)
{
    if (fileName == nullptr || m_meshCache == nullptr)
    {
        return nullptr;
    }
    if (boost::intrusive_ptr<IAnimatedMesh> cached = m_meshCache->getMeshByFilename(fileName))
    {
        return cached;
    }
    // A shape the scene was saved with, in a cache that no longer holds it:
    // no file stands behind such a name.
    if (const char* shape = shapeOfName(fileName))
    {
        const boost::intrusive_ptr<IMesh> mesh = buildShape(shape, m_driver.get());
        if (mesh == nullptr)
        {
            return nullptr;
        }
        boost::intrusive_ptr<IAnimatedMesh> animated(new SAnimatedMesh(mesh));
        m_meshCache->addMesh(fileName, animated);
        return animated;
    }
    io::IReadFile* file = m_fileSystem != nullptr ? m_fileSystem->createAndOpenFile(fileName) : nullptr;
    if (file == nullptr)
    {
        os::Printer::log("Could not load mesh, because file could not be opened.", fileName, ELL_ERROR);
        return nullptr;
    }
    boost::intrusive_ptr<IAnimatedMesh> mesh = loadMesh(file, fileName);
    file->drop();
    return mesh;
}

boost::intrusive_ptr<IAnimatedMesh> CSceneManager::getMesh(io::IReadFile* file)
{
    if (file == nullptr || m_meshCache == nullptr)
    {
        return nullptr;
    }
    const char* name = file->getFileName();
    if (boost::intrusive_ptr<IAnimatedMesh> cached = m_meshCache->getMeshByFilename(name))
    {
        return cached;
    }
    return loadMesh(file, name);
}

boost::intrusive_ptr<IAnimatedMesh> CSceneManager::loadMesh(io::IReadFile* file, const char* name)
{
    const std::string lower = lowered(name);
    boost::intrusive_ptr<IAnimatedMesh> mesh;
    // A loader may add loaders or scenes; the list is held by reference
    // while one runs.
    for (std::size_t i = m_meshLoaders.size(); i-- > 0 && mesh == nullptr;)
    {
        const boost::intrusive_ptr<IMeshLoader> loader = m_meshLoaders[i];
        if (!loader->isALoadableFileExtension(lower.c_str()))
        {
            continue;
        }
        file->seek(0);
        mesh = loader->createMesh(file);
        if (mesh != nullptr)
        {
            m_meshCache->addMesh(name, mesh);
        }
    }
    if (mesh != nullptr)
    {
        os::Printer::log("Loaded mesh", name, ELL_INFORMATION);
    }
    else
    {
        os::Printer::log("Could not load mesh, file format seems to be unsupported", name, ELL_ERROR);
    }
    return mesh;
}

} // namespace travik::scene
