/*
 * Fills a scene light from a database light record, once, in the constructor. The record's
 * intensity and colour bytes give one colour, and the record's type decides which light fields
 * receive it. Point and spot lights also read a block of floats from the database's file for
 * attenuation and cone. The record pointer is kept, not copied, so the id can be looked up later.
 */
#include "engine/collada/CColladaLightSceneNode.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/video/CLight.h"

#include <typeinfo>

namespace travik::collada
{
namespace
{

enum E_RECORD_LIGHT : std::uint32_t
{
    ERL_AMBIENT = 0,
    ERL_POINT = 1,
    ERL_SPOT = 2,
    ERL_DIRECTIONAL = 3,
};

} // namespace

CLightSceneNode::CLightSceneNode(const CColladaDatabase& database, const SLight* record)
    : scene::CLightSceneNode(false), collada::IObject(database), m_lightData(record)
{
    declareBaseTransform(typeid(CLightSceneNode));
    if (!record)
    {
        return;
    }
    // The intensity scales the colour bytes, which the division brings to 0..1.
    const float k = record->intensity / 255.0f;
    // With intensity 2, a byte of 128 gives 128 * 2 / 255, about 1.004: values above 1 are not
    // clamped, and alpha is scaled too.
    const video::SColorf c(record->color[0] * k, record->color[1] * k, record->color[2] * k,
                           record->color[3] * k);
    video::CLight& light = *getLightData();
    light.SpecularColor = c;
    const CResFile* file = database.getResFile();
    // A spot light needs two floats more than the rest, its cone angle and falloff. They are
    // requested together, so an unreadable block leaves attenuation and cone untouched.
    const std::uint32_t parameterCount = record->type == ERL_SPOT ? 5 : 3;
    const float* parameters = file ? file->get(record->parameters, parameterCount) : nullptr;
    const video::SColorf none(0.0f, 0.0f, 0.0f, 0.0f);
    switch (record->type)
    {
    case ERL_AMBIENT:
        light.Type = video::ELT_AMBIENT;
        light.AmbientColor = c;
        light.DiffuseColor = none;
        // Undoes the specular colour set before the switch.
        light.SpecularColor = none;
        break;
    case ERL_POINT:
    case ERL_SPOT:
        light.Type = record->type == ERL_SPOT ? video::ELT_SPOT : video::ELT_POINT;
        light.DiffuseColor = c;
        if (parameters)
        {
            light.Attenuation = core::vector3df(parameters[0], parameters[1], parameters[2]);
            if (record->type == ERL_SPOT)
            {
                light.OuterConeAngle = parameters[3];
                light.Falloff = parameters[4];
            }
        }
        break;
    case ERL_DIRECTIONAL:
        light.Type = video::ELT_DIRECTIONAL;
        light.DiffuseColor = c;
        break;
    default:
        break;
    }
    doLightRecalc();
}

CLightSceneNode::~CLightSceneNode() = default;

const char* CLightSceneNode::getUID() const
{
    const CResFile* file = m_database.getResFile();
    const char* id = m_lightData && file ? file->getString(m_lightData->id) : nullptr;
    return id ? id : "";
}

} // namespace travik::collada
