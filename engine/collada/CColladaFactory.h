#pragma once

#include "engine/collada/SColladaRecords.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterialRenderer;
class IVideoDriver;
} // namespace travik::video

namespace travik::scene
{
class ISceneNode;
} // namespace travik::scene

namespace travik::collada
{

class CColladaDatabase;

// The hooks through which database objects are built; the game overrides them.
// The defaults build nothing.
class CColladaFactory
{
public:
    virtual ~CColladaFactory() = default;

    // A material for a material record.
    virtual boost::intrusive_ptr<video::CMaterial>
    createMaterial(const CColladaDatabase& database, const SMaterial* record, video::IVideoDriver* driver)
    {
        return nullptr;
    }
    // The light node that a light parameter's URL names outside the database's
    // own lights.
    virtual scene::ISceneNode* getExternalLightSceneNode(const CColladaDatabase& database,
                                                         video::CMaterial* material, std::uint16_t parameter,
                                                         std::uint32_t index, const char* url)
    {
        return nullptr;
    }
    virtual scene::ISceneNode* getExternalLightSceneNode(const CColladaDatabase& database,
                                                         video::CMaterialRenderer* renderer,
                                                         std::uint16_t parameter, std::uint32_t index,
                                                         const char* url)
    {
        return nullptr;
    }
};

} // namespace travik::collada
