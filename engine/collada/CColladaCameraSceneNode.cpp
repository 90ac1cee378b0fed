/*
 * Configures a scene camera once from its file record, then aims it again at each registration,
 * before the base class registers it. The constructor sets the up axis, the projection and the
 * clip planes. Without a record or a file it stops early and the base class's settings stand.
 */
#include "engine/collada/CColladaCameraSceneNode.h"

#include "engine/collada/CColladaDatabase.h"

#include <cmath>
#include <typeinfo>

namespace travik::collada
{

CCameraSceneNode::CCameraSceneNode(const CColladaDatabase& database, const SCamera* record)
    : scene::CCameraSceneNode(-1, core::vector3df(0, 0, 0), core::vector3df(0, 0, 100), false),
      collada::IObject(database), m_cameraData(record)
{
    declareBaseTransform(typeid(CCameraSceneNode));
    const CResFile* file = database.getResFile();
    if (!record || !file)
    {
        return;
    }
    setObjectUID(file->getString(record->id));
    const SCollada* root = database.getRoot();
    static const core::vector3df Up[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // An axis outside 0 to 2 leaves the up vector as the base class set it.
    if (root && root->upAxis >= 0 && root->upAxis < 3)
    {
        setUpVector(Up[root->upAxis]);
    }
    // With 90 degrees across and an aspect ratio of 2, tan(45 degrees) / 2 is 0.5, so the camera
    // gets 2 * atan(0.5), about 0.927 radians.
    if (record->projection == 0)
    {
        // The record gives the horizontal angle in degrees; the camera takes
        // the vertical one in radians.
        setFOV(2.0f * std::atan(std::tan(record->xFovOrMag * 0.017453292f * 0.5f) / record->aspectRatio));
    }
    else
    {
        m_isOrthogonal = true;
        setAspectRatio(record->aspectRatio);
        setMAG(record->xFovOrMag / record->aspectRatio);
    }
    setNearValue(record->zNear);
    setFarValue(record->zFar);
}

CCameraSceneNode::~CCameraSceneNode() = default;

bool CCameraSceneNode::onRegisterSceneNode()
{
    if (m_targetNode)
    {
        setTarget(m_targetNode->getAbsolutePosition());
        updateAbsolutePosition(false);
    }
    else
    {
        core::vector3df ahead(0, 0, -100);
        getAbsoluteTransformation().transformVect(ahead);
        setTarget(ahead);
    }
    return scene::CCameraSceneNode::onRegisterSceneNode();
}

} // namespace travik::collada
