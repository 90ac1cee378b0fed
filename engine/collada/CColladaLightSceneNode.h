#pragma once

#include "engine/collada/IColladaObject.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/scene/CLightSceneNode.h"

namespace travik::collada
{

// A scene light set up from a light record; found by the record's id.
class CLightSceneNode : public scene::CLightSceneNode, public IObject
{
public:
    CLightSceneNode(const CColladaDatabase& database, const SLight* record);
    ~CLightSceneNode() override;

    const char* getUID() const override;
    const SLight* getLightID() const { return m_lightData; }

private:
    const SLight* m_lightData;
};

} // namespace travik::collada
