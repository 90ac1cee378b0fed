/*
 * Turns an asset file into live scene content: once the name check accepts a file, createMesh has
 * the database build a node tree and hangs it under the manager's root node. The returned mesh is
 * null even on success, so the result shows only in the tree.
 */
#include "engine/collada/CColladaBinaryFileLoader.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/CSceneManager.h"

#include <cstring>

namespace travik::scene
{

CColladaBinaryFileLoader::CColladaBinaryFileLoader(CSceneManager* manager, io::IFileSystem* fileSystem)
    : m_manager(manager), m_fileSystem(fileSystem)
{
}

CColladaBinaryFileLoader::~CColladaBinaryFileLoader() = default;

bool CColladaBinaryFileLoader::isALoadableFileExtension(const char* fileName) const
{
    return fileName != nullptr && std::strstr(fileName, ".bdae") != nullptr;
}

boost::intrusive_ptr<IAnimatedMesh> CColladaBinaryFileLoader::createMesh(io::IReadFile* file)
{
    if (m_manager == nullptr || file == nullptr)
    {
        return nullptr;
    }
    collada::CRootSceneNode* root =
        collada::CColladaDatabase::constructScene(m_manager->getVideoDriver(), file, false, nullptr);
    if (root != nullptr)
    {
        m_manager->getRootSceneNode()->addChild(root);
        // Gives up the creator's reference; this must follow addChild, whose own reference then
        // keeps the root alive.
        root->drop();
    }
    return nullptr;
}

IMeshLoader* CColladaBinaryFileLoader::make(CSceneManager& manager, io::IFileSystem* fileSystem)
{
    return new CColladaBinaryFileLoader(&manager, fileSystem);
}

} // namespace travik::scene
