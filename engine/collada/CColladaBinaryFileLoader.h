#pragma once

#include "engine/scene/IMeshLoader.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::io
{
class IFileSystem;
}

namespace travik::scene
{

class CSceneManager;
class ISceneNode;

// The scene manager's loader of asset databases (".bdae" anywhere in the
// name, letter case as given): a file's scene joins the manager's tree,
// with the database's animator on its root, and the mesh lookup that asked
// sees no mesh.
class CColladaBinaryFileLoader : public IMeshLoader
{
public:
    CColladaBinaryFileLoader(CSceneManager* manager, io::IFileSystem* fileSystem);
    ~CColladaBinaryFileLoader() override;

    bool isALoadableFileExtension(const char* fileName) const override;
    // Builds the file's scene under the manager's root; always null.
    boost::intrusive_ptr<IAnimatedMesh> createMesh(io::IReadFile* file) override;
    // Reads nothing; null.
    virtual ISceneNode* createScene(io::IReadFile* file) { return nullptr; }

    // The maker the device installs in the scene manager.
    static IMeshLoader* make(CSceneManager& manager, io::IFileSystem* fileSystem);

private:
    CSceneManager* m_manager;
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
};

} // namespace travik::scene
