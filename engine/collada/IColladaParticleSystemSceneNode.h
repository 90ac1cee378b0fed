#pragma once

#include "engine/collada/IColladaObject.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video
{
class CMaterial;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class CMeshBuffer;
} // namespace travik::scene

namespace travik::collada
{

class CRootSceneNode;

// The base of the particle-system nodes built from database emitters: ties
// the node to its database and root, holds the materials the scene builder
// gives it, the particle mesh and the names of the forces acting on it. The
// root lists the node from construction on and holds a reference to it, so
// its list never names a destroyed node.
class IParticleSystemSceneNode : public scene::ISceneNode, public IObject
{
public:
    IParticleSystemSceneNode(const CColladaDatabase& database, const Vector<String>* forceNames,
                             CRootSceneNode* root);
    ~IParticleSystemSceneNode() override;

    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override { return static_cast<std::uint32_t>(m_materials.size()); }
    // Particle nodes are not cloned.
    scene::ISceneNode* clone() override { return nullptr; }

    void addMaterial(const boost::intrusive_ptr<video::CMaterial>& material) { m_materials.push_back(material); }
    const Vector<String>* getForceNames() const { return m_forceNames; }
    CRootSceneNode* getRoot() const { return m_root; }
    const boost::intrusive_ptr<scene::CMeshBuffer>& getParticleMesh() const { return m_particleMesh; }

    // Makes the particle system, as billboards or as a mesh per particle.
    virtual void initParticleSystem(video::IVideoDriver* driver, bool billboards) = 0;
    virtual std::uint32_t getParticleCount() const = 0;
    virtual void* getParticleSystemParameter(const char* name) = 0;
    // The byte size of that parameter: what may be written at its address
    // (0, writing nothing, when unknown).
    virtual std::uint32_t getParticleSystemParameterSize(const char* name) { return 0; }
    virtual void setParticleMesh(boost::intrusive_ptr<scene::CMeshBuffer> mesh) = 0;
    // Finishes the node once the scene builder has given its materials.
    virtual void init() = 0;
    // Resolves the force names under the root.
    virtual void attach(scene::ISceneNode* root) = 0;

    // While set, animators leave the matching particle parameter alone.
    std::uint8_t sizeScaleFlag = 0;
    std::uint8_t speedScaleFlag = 0;
    std::uint8_t spinScaleFlag = 0;
    std::uint8_t motionRandomScaleFlag = 0;

protected:
    boost::intrusive_ptr<scene::CMeshBuffer> m_particleMesh;
    std::uint32_t m_lastAnimateTime = 0;
    void* m_viewMatrixParameter = nullptr;
    void* m_boxParameter = nullptr;
    const Vector<String>* m_forceNames;
    CRootSceneNode* m_root;
    std::vector<boost::intrusive_ptr<video::CMaterial>> m_materials;
    std::vector<scene::ISceneNode*> m_forces;
    bool m_initialised = false;
    std::uint32_t m_rendererParameter = 0;
};

} // namespace travik::collada
